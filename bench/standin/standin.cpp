// The stand-in board and the run: every registered row beside its floor.
#include "bench/standin/standin.h"

#include <cstdio>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "core/settings.h"
#include "ddraw/surface.h"

namespace standin {
namespace {

constexpr DWORD kSubBuffers = 32;
constexpr DWORD kSubBufferBytes = 2048;  // a 64 KB DMA buffer, as the kernel driver hands out
constexpr DWORD kDmaPhysical = 0x20000000;
constexpr DWORD kWidth = 1024, kHeight = 768;

alignas(4096) uint8_t window[0x10000];
alignas(4096) uint8_t dmaBuffer[kSubBuffers * kSubBufferBytes];
alignas(4096) uint8_t videoMemory[8u << 20];
DriverBlock theBlock;
BoardBlock theBoard;

// The list is a function-local static, so it is built on first use: registrars in other source
// files run during static initialisation, in no fixed order relative to this file's globals.
std::vector<std::pair<const char*, RowsFn>>& Registry() {
  static std::vector<std::pair<const char*, RowsFn>> rows;
  return rows;
}

}  // namespace

Registrar::Registrar(const char* name, RowsFn fn) { Registry().push_back({name, fn}); }

// Fills the static blocks, which start out zeroed, so fields not set here stay 0, among them the
// current sub-buffer and the queue's head and tail. Every Board shares these blocks and buffers,
// so only one can be in use at a time.
Board::Board() : block(&theBlock), board(&theBoard) {
  block->lpRegisterWindowIn = block->lpRegisterWindow = window;
  block->lpBoard = board;
  *reinterpret_cast<DWORD*>(window + RW_InFifoSpace) = 64;  // the FIFO is always free

  board->dwChipFamily = FAMILY_4;
  board->dwDeviceId = 9;
  board->dwFlags = BF_FLIP_IRQ;
  board->dwDmaBufferSize = sizeof dmaBuffer;
  block->dmaBuffer = {sizeof dmaBuffer, kDmaPhysical, reinterpret_cast<FLATPTR>(dmaBuffer)};
  block->lDmaBufferIndex = 0;
  block->pfnSubmitSubBuffer = SubmitSubBuffer;
  block->dwSubBufferDwords = kSubBufferBytes / 4;
  board->dwSubBufferCount = kSubBuffers;
  // Cuts the ring into equal sub-buffers whose physical and linear starts advance together: entry
  // 1 begins 0x800 bytes in, at physical 0x20000800. The end address is exclusive and equals the
  // next entry's start.
  for (DWORD i = 0; i < kSubBuffers; ++i) {
    SubBufferEntry& e = board->subBuffers[i];
    e.dwPhysical = kDmaPhysical + i * kSubBufferBytes;
    e.fpStart = reinterpret_cast<FLATPTR>(dmaBuffer + i * kSubBufferBytes);
    e.fpEnd = e.fpStart + kSubBufferBytes;
    e.dwStatus = SBS_FREE;
  }
  // Context 5 current with its queue over the whole ring (the interrupt
  // queue on), the DMA path chosen, the 2D state not loaded yet.
  board->dwCommandPath = PATH_DMA;
  board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[0].fpStart);
  board->dwCurrentContext = HWCTX_DIRECTDRAW;
  board->dwLoadedState = LOADED_NONE;
  board->dwQueueLength = kSubBuffers;
  board->dwDmaFlags = DMAF_IDLE | DMAF_IRQ_QUEUE;

  block->fpFrameBuffer = reinterpret_cast<FLATPTR>(videoMemory);
  block->dwScreenWidth = block->dwExtentWidth = kWidth;
  block->dwScreenHeight = block->dwExtentHeight = kHeight;
  block->dwPixelSizeCode = PSIZE_16BPP;
  block->dwPixelShift = 1;
  block->dwPixelMask = 1;
  DDPIXELFORMAT& pf = block->ddpfDisplay;
  pf.dwSize = sizeof pf;
  pf.dwFlags = 0x40;  // RGB
  pf.dwRGBBitCount = 16;
  pf.dwRBitMask = 0xF800;
  pf.dwGBitMask = 0x07E0;
  pf.dwBBitMask = 0x001F;
  block->dwDrawCmdFill = block->dwDrawCmdCopy = block->dwDrawCmdClear = 0x40;
  dd.vmiData.ddpfDisplay = pf;
  dd.dwReserved1 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(block));

  // These calls come after the ring, the write pointer and the pixel format are set, since the
  // state load writes commands through them.
  BuildPartialProductTable(block);
  RebuildModeState(block);  // the mode words, then the 2D state load
  // Offscreen memory begins right after the visible screen: 1024 * 768 * 2 = 0x180000 bytes into
  // the 8 MB.
  nextVidMem_ = block->fpFrameBuffer + kWidth * kHeight * 2;
  table = std::make_unique<bench::FloorTable>(
      reinterpret_cast<uint32_t*>(dmaBuffer),
      reinterpret_cast<uint32_t*>(dmaBuffer + sizeof dmaBuffer));
}

// Takes memory by moving nextVidMem_ forward and never gives it back. Each line uses the full
// screen pitch whatever w is, so a 256x256 surface takes 2048 * 256 = 0x80000 bytes.
Surface* Board::Offscreen(DWORD w, DWORD h) {
  auto* s = new Surface;
  s->gbl.lpDD = &dd;
  s->gbl.fpVidMem = nextVidMem_;
  s->gbl.lPitch = static_cast<LONG>(kWidth * 2);  // a pitch of the partial-products table
  s->gbl.wWidth = static_cast<WORD>(w);
  s->gbl.wHeight = static_cast<WORD>(h);
  s->lcl.lpGbl = &s->gbl;
  s->lcl.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
  nextVidMem_ += static_cast<FLATPTR>(s->gbl.lPitch) * h;
  return s;
}

// The request points into this Board and the surface, so both must outlive it.
DDHAL_BLTDATA Board::Fill(Surface* dst, RECTL r, DWORD colour) {
  DDHAL_BLTDATA q{};
  q.lpDD = &dd;
  q.lpDDDestSurface = &dst->lcl;
  q.rDest = q.rOrigDest = r;
  q.dwFlags = DDBLT_COLORFILL | DDBLT_WAIT;
  q.bltFX.dwSize = sizeof q.bltFX;
  q.bltFX.dwFillColor = colour;
  return q;
}

DDHAL_BLTDATA Board::Copy(Surface* src, RECTL rs, Surface* dst, RECTL rd) {
  DDHAL_BLTDATA q{};
  q.lpDD = &dd;
  q.lpDDDestSurface = &dst->lcl;
  q.lpDDSrcSurface = &src->lcl;
  q.rDest = q.rOrigDest = rd;
  q.rSrc = q.rOrigSrc = rs;
  q.dwFlags = DDBLT_ROP | DDBLT_WAIT;
  q.bltFX.dwSize = sizeof q.bltFX;
  q.bltFX.dwROP = SRCCOPY;
  return q;
}

namespace {
unsigned handedOver = 0;  // dwords of the transfers started (QovaStandinDmaStarted)
}  // namespace

void Board::CountHandedOver() { handedOver = 0; }
unsigned Board::HandedOver() { return handedOver; }

// WordsOf subtracts this from the write pointer to count the words not yet handed over.
const DWORD* Board::CurrentStart() const {
  return reinterpret_cast<const DWORD*>(board->subBuffers[board->dwCurSubBuffer].fpStart);
}

// Flushes only when something was written, so an untouched sub-buffer is not submitted empty.
void Board::StartSubBuffer() {
  const SubBufferEntry& e = board->subBuffers[board->dwCurSubBuffer];
  if (reinterpret_cast<FLATPTR>(board->pWrite) != e.fpStart) FlushCommandStream(block);
}

}  // namespace standin

// The stand-in's DMA engine: the transfer just started is done, and so is
// the interrupt side's work for it.
extern "C" void QovaStandinDmaStarted(DriverBlock* block) {
  // The count register is plain memory here, so it is cleared by hand once its dwords are added to
  // the total.
  auto* count = reinterpret_cast<volatile DWORD*>(block->lpRegisterWindow + RW_DmaCount);
  standin::handedOver += *count;
  *count = 0;
  BoardBlock* b = block->lpBoard;
  if (b->dwDmaFlags & DMAF_IRQ_QUEUE) {
    // A queue length of 0 counts as 1, which keeps the tail at slot 0.
    const DWORD length = b->dwQueueLength ? b->dwQueueLength : 1;
    // Frees each queued sub-buffer until the tail meets the head, wrapping at the end: with length
    // 32, slot 31 is followed by 0.
    while (b->dwQueueTail != b->dwQueueHead) {
      const DWORD t = b->dwQueueTail;
      b->subBuffers[t].dwStatus = SBS_FREE;
      b->dwQueueTail = t + 1 == length ? 0 : t + 1;
    }
  }
  // An atomic OR sets the idle bit and leaves the other flags as they are.
  __atomic_fetch_or(&b->dwDmaFlags, DMAF_IDLE, __ATOMIC_SEQ_CST);
}

int main() {
  standin::Board s;
  // The board must exist first: adding a row already runs its operation once to count its words.
  // Timing waits for Run, when all rows are known.
  for (auto& [name, rows] : standin::Registry()) rows(s);
  std::printf(
      "The driver alone: its sources built without the simulated bus, on a stand-in family-4\n"
      "device-9 board whose chip keeps up (a DMA transfer is done the moment it starts, the\n"
      "FIFO always has room), DMA path. Each row beside its floor, a bare loop storing as many\n"
      "32-bit words into the same DMA ring; rows and floors are timed in short samples,\n"
      "interleaved, and each prints its median.\n");
  s.table->Run();
  return 0;
}
