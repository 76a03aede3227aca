/*
 * Builds the memory a driver finds when it starts on a simulated board. The constructor allocates
 * the zeroed regions, fills the BoardBlock, then the DMA buffers and the first context page, then
 * one DriverBlock per display, and creates the chip last, over finished memory. Blocks hold raw
 * addresses into the regions, so the regions must live as long as the board. The runtime's heap
 * lists are built later, on first request, because they depend on settings the driver makes in its
 * DriverBlock.
 */
#include "sim/board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ddk/surface.h"
#include "sim/chip.h"
#include "sim/videoheap_sim.h"
#include "sim/world.h"

namespace sim {

// aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up to whole
// pages: 65600 bytes allocate 69632. A zero n still gets one page. size keeps the unrounded n,
// which is what Contains and the bounds checks use.
Region::Region(size_t n) : size(n) {
  const size_t rounded = (n + 4095) & ~size_t{4095};
  data = static_cast<BYTE*>(std::aligned_alloc(4096, rounded ? rounded : 4096));
  memset(data, 0, rounded ? rounded : 4096);
}

// A moved-from region holds null, which free accepts, so vectors of regions can grow without
// freeing the memory twice.
Region::~Region() { std::free(data); }

namespace {

// Registers the kernel driver's templates save and restore, as window
// offsets of core registers.
constexpr WORD CoreOffset(WORD reg) { return static_cast<WORD>(0x8000 + 8 * reg); }
// The counts given to putTemplate (2, 16 and 8) are written by hand and must follow the lengths of
// these tables. CoreOffset(0x014) gives 0x80A0.
constexpr WORD kDirectDrawTemplate[] = {
    CoreOffset(0x014), CoreOffset(0x018), CoreOffset(0x030), CoreOffset(0x031),
    CoreOffset(0x032), CoreOffset(0x033), CoreOffset(0x102), CoreOffset(0x103),
    CoreOffset(0x105), CoreOffset(0x110), CoreOffset(0x118), CoreOffset(0x134),
    CoreOffset(0x150), CoreOffset(0x152), CoreOffset(0x157), CoreOffset(0x15a)};
constexpr WORD kClientTemplate[] = {CoreOffset(0x014), CoreOffset(0x018), CoreOffset(0x102),
                                    CoreOffset(0x103), CoreOffset(0x150), CoreOffset(0x152),
                                    CoreOffset(0x157), CoreOffset(0x15a)};
constexpr WORD kDisplayTemplate[] = {CoreOffset(0x014), CoreOffset(0x018)};

}  // namespace

Board::Board(const BoardConfig& c, DWORD firstContext)
    : config(c),
      boardMem(sizeof(BoardBlock)),
      window(0x10000),
      frameBuffer(c.frameBufferSize),
      localBuffer(c.localBufferSize) {
  BoardBlock* bb = board();
  bb->dwFlags = c.flags;
  bb->dwFrameBufferSize = c.frameBufferSize;
  bb->dwLocalBufferSize = c.localBufferSize;
  bb->bLockAllowed = 1;
  bb->wRefreshRate = c.refreshRate;
  bb->bPrimary = c.primary ? 1 : 0;
  bb->dwDeviceId = c.deviceId;
  bb->dwChipRevision = c.chipRevision;
  bb->dwChipFamily = c.family;
  bb->dwDmaFlags = DMAF_IDLE;
  // This value is also the slot number that FormatFirstContextPage fills for the display driver;
  // the two must agree.
  bb->dwCurrentContext = 3;  // the display driver's context
  bb->dwCommandPath = PATH_FIFO;
  // Cut to the field, always terminated.
  std::snprintf(bb->szRegistryKey, sizeof bb->szRegistryKey, "%s", c.registryKey.c_str());

  const DWORD count = c.dmaBufferCount < MAX_DMA_BUFFERS ? c.dmaBufferCount : MAX_DMA_BUFFERS;
  bb->dwDmaBufferSize = c.dmaBufferSize;
  bb->wDmaBufferCount = static_cast<WORD>(count);
  // One bit per buffer: two buffers give 3, so both look taken.
  bb->wDmaBufferInUse = static_cast<WORD>((1u << count) - 1);  // left over from before
  for (DWORD i = 0; i < count; ++i) {
    dmaBuffers.emplace_back(c.dmaBufferSize + 64);  // room for an overrun sentinel
    // Bases lie 16 MB apart, so buffer 1 starts at 0x21000000; the ranges stay distinct while no
    // buffer is larger than that.
    bb->adwDmaBufferPhys[i] = kDmaPhysBase + i * 0x01000000;
    // The address survives growth of the vector, since moving a Region hands over its pointer and
    // leaves the bytes in place.
    bb->afpDmaBuffer[i] = reinterpret_cast<FLATPTR>(dmaBuffers.back().data);
  }
  FormatFirstContextPage();

  for (DWORD d = 0; d < (c.displays ? c.displays : 1); ++d) {
    blockMem.emplace_back(sizeof(DriverBlock));
    contexts.push_back(firstContext + d);
    FillDisplay(block(d));
  }
  chip = std::make_unique<Chip>(*this);
}

// Defined here because unique_ptr needs the complete Chip to delete it, and the header only
// declares that class.
Board::~Board() = default;

void Board::FillDisplay(DriverBlock* b) {
  const DisplayMode& m = config.mode;
  b->lpRegisterWindowIn = window.data;
  // blockMem already contains this display's block, so the first display gets 0x5a0001.
  b->dwKernelDeviceId = 0x5a0000 + static_cast<DWORD>(blockMem.size());
  b->fpFrameBuffer = reinterpret_cast<FLATPTR>(frameBuffer.data);
  b->fpLocalBuffer = reinterpret_cast<FLATPTR>(localBuffer.data);
  b->dwScreenWidth = m.width;
  b->dwScreenHeight = m.height;
  b->dwExtentWidth = m.width;
  b->dwExtentHeight = m.height;
  b->dwPixelSizeCode = m.pixelSizeCode;
  static constexpr DWORD kBits[] = {8, 16, 32, 4, 24};
  // Shift and mask turn pixels into dwords: at 8 bits a dword holds four pixels, hence shift 2 and
  // mask 3. At 24 and 32 bits both are 0.
  static constexpr DWORD kShift[] = {2, 1, 0, 3, 0};
  static constexpr DWORD kMask[] = {3, 1, 0, 7, 0};
  // An unknown code falls back to the 8-bit entry of the tables, while dwPixelSizeCode keeps the
  // configured value.
  const DWORD code = m.pixelSizeCode < PSIZE_COUNT ? m.pixelSizeCode : 0;
  b->dwPixelShift = kShift[code];
  b->dwPixelMask = kMask[code];
  DDPIXELFORMAT& pf = b->ddpfDisplay;
  pf.dwSize = sizeof pf;
  pf.dwFlags = 0x40 | (kBits[code] == 8 ? 0x20 : 0);  // RGB, palettised at 8 bits
  pf.dwRGBBitCount = kBits[code];
  if (kBits[code] == 16) {
    pf.dwRBitMask = m.redMask;
    pf.dwGBitMask = m.redMask == 0x7C00 ? 0x03E0 : 0x07E0;
    pf.dwBBitMask = 0x001F;
  } else if (kBits[code] >= 24) {
    pf.dwRBitMask = 0xFF0000;
    pf.dwGBitMask = 0x00FF00;
    pf.dwBBitMask = 0x0000FF;
  }
  b->lpBoard = board();
  b->dwDisplayCaps = config.displayCaps;
  b->dwDXVersion = config.dxVersion;
  // The heap manages the framebuffer beyond the visible screen.
  const DWORD screenBytes = m.width * m.height * kBits[code] / 8;
  // The start is rounded up to a page: 800 by 600 at 16 bits takes 960000 bytes, so the heap
  // starts at 962560. The end is the last usable byte, not one past it.
  b->fpHeapStart[0] = b->fpFrameBuffer + ((screenBytes + 4095) & ~4095u);
  b->fpHeapStart[1] = b->fpFrameBuffer + config.frameBufferSize - 1;
  FormatVideoHeap(b);
}

// A block that is not found resolves to the last display. Each list is built once and kept, even
// when empty, so later changes to bRectAlloc have no effect on it. The lists sit behind
// unique_ptr, so a returned reference stays valid.
std::vector<RuntimeHeap>& Board::RuntimeHeaps(const DriverBlock* b) {
  DWORD display = 0;
  while (display + 1 < blockMem.size() && block(display) != b) ++display;
  runtimeHeaps_.resize(blockMem.size());
  std::unique_ptr<std::vector<RuntimeHeap>>& listed = runtimeHeaps_[display];
  if (listed) return *listed;
  listed = std::make_unique<std::vector<RuntimeHeap>>();
  DriverBlock* d = block(display);
  const DWORD family = config.family;
  const bool driverPlaces = family == FAMILY_10 || (family == FAMILY_4 && !d->bRectAlloc);
  if (driverPlaces) return *listed;
  // Textures and Z buffers of family 1 live in the local buffer; the
  // framebuffer takes every other surface, laid out as the display is (a
  // rectangular heap: the surfaces share the display's pitch).
  const DWORD localKinds = family == FAMILY_1 ? DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER : 0;
  const FLATPTR first = d->fpHeapStart[0], last = d->fpHeapStart[1];
  if (first <= last) {
    const DWORD range = static_cast<DWORD>(last - first + 1);
    // Dividing before multiplying keeps the product within 32 bits. A range of 7774208 bytes gives
    // 5830656, cut to 5828608 for whole pages. The heap is listed only if TrimVideoHeapTop gives
    // up that share.
    const DWORD share = (range / 4 * 3) & ~4095u;
    if (share && TrimVideoHeapTop(d, share))
      listed->push_back({"framebuffer", last + 1 - share, share, 0, localKinds, last + 1 - share,
                         static_cast<LONG>(d->dwScreenWidth * d->ddpfDisplay.dwRGBBitCount / 8)});
  }
  // The framebuffer refuses exactly the caps this heap takes, so on family 1 a surface fits one of
  // the two and never both.
  if (localKinds) {
    const FLATPTR base = reinterpret_cast<FLATPTR>(localBuffer.data);
    listed->push_back(
        {"local buffer", base, static_cast<DWORD>(localBuffer.size), localKinds, 0, base});
  }
  return *listed;
}

void Board::FormatFirstContextPage() {
  contextPages.emplace_back(kContextPageBytes);
  auto* page = reinterpret_cast<ContextPage*>(contextPages.back().data);
  page->lpNext = nullptr;
  page->wNextData = static_cast<WORD>((CONTEXT_PAGE_HEADER + 3) & ~3u);
  page->wFreeBytes = static_cast<WORD>(kContextPageBytes - page->wNextData);
  // Appends one slot's data at wNextData and moves the free space along. Null bytes leave the
  // zeros of the new page. Nothing checks the room left; the six slots below use 148 bytes.
  auto put = [&](DWORD slot, const void* bytes, DWORD size, WORD tmpl, WORD type) {
    page->awDataOffset[slot] = page->wNextData;
    page->asDataSize[slot] = static_cast<int16_t>(size);
    page->awTemplate[slot] = tmpl;
    page->awType[slot] = type;
    if (bytes) memcpy(reinterpret_cast<BYTE*>(page) + page->wNextData, bytes, size);
    page->wNextData = static_cast<WORD>(page->wNextData + size);
    page->wFreeBytes = static_cast<WORD>(page->wFreeBytes - size);
  };
  // A template is stored as its register count followed by that many offsets, so slot 0 holds the
  // words 2, 0x80A0 and 0x80C0, six bytes.
  auto putTemplate = [&](DWORD slot, const WORD* regs, WORD n) {
    std::vector<WORD> list(1 + n);
    list[0] = n;
    memcpy(list.data() + 1, regs, n * 2);
    put(slot, list.data(), (1 + n) * 2u, static_cast<WORD>(slot), 0);
  };
  putTemplate(0, kDisplayTemplate, 2);
  putTemplate(1, kDirectDrawTemplate, 16);
  putTemplate(HWCTX_TEMPLATE_CLIENT, kClientTemplate, 8);
  put(3, nullptr, 2 * 4, 0, CTXT_NOSAVE);  // the display driver's context
  putTemplate(4, kClientTemplate, 8);      // a spare template
  // One dword for each of the 16 registers of template 1, which the slot names as its template.
  put(HWCTX_DIRECTDRAW, nullptr, 16 * 4, 1, 0);
  page->wSlotsUsed = 6;
  page->wSlotsLive = 6;
  board()->lpContextPages = page;
}

// Needs the first page to exist already. lpNext and the slot counts of the new page are zero
// because Region clears its memory.
ContextPage* Board::AddContextPage() {
  contextPages.emplace_back(kContextPageBytes);
  auto* page = reinterpret_cast<ContextPage*>(contextPages.back().data);
  page->wNextData = static_cast<WORD>((CONTEXT_PAGE_HEADER + 3) & ~3u);
  page->wFreeBytes = static_cast<WORD>(kContextPageBytes - page->wNextData);
  ContextPage* last = board()->lpContextPages;
  while (last->lpNext) last = last->lpNext;
  last->lpNext = page;
  return page;
}

FLATPTR Board::PhysToLinear(DWORD physical, DWORD bytes) const {
  const BoardBlock* bb = board();
  for (DWORD i = 0; i < bb->wDmaBufferCount; ++i) {
    const DWORD base = bb->adwDmaBufferPhys[i];
    // Comparing by subtraction avoids wrap-around. In a 65536-byte buffer at 0x20000000, address
    // 0x2000FF00 allows 256 bytes and no more; the 64 sentinel bytes never count.
    if (physical >= base && physical - base <= config.dmaBufferSize &&
        bytes <= config.dmaBufferSize - (physical - base))
      return bb->afpDmaBuffer[i] + (physical - base);
  }
  return 0;
}

// Reads the window memory directly, without going through the chip as QovaBusRead32 does. The
// offset is not checked and may be at most 0xFFFC.
DWORD Board::WindowRead(DWORD offset) const {
  DWORD v;
  memcpy(&v, window.data + offset, 4);
  return v;
}

void Board::WindowWrite(DWORD offset, DWORD value) { memcpy(window.data + offset, &value, 4); }

}  // namespace sim
