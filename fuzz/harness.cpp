/*
 * Builds a simulated board with its driver and a pool of surfaces, runs requests on it, and aborts
 * when one hangs, trips a chip check or changes memory it was not allowed to. The Rig constructor
 * picks the board from the input, starts the driver, creates the surfaces, then seeds and copies
 * the guarded regions. Run works out the allowed ranges, makes the call, lets the chip finish and
 * passes on to Verify, which compares the regions with their copies. Those copies are the shared
 * state: Snapshot, Create and Verify renew them and Before reads them, so guarded memory changed
 * outside Run needs a new copy before the next request.
 */
#include "fuzz/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/videoheap.h"
#include "d3d/context.h"
#include "ddraw/misc.h"
#include "driver/entry.h"
#include "sim/chip.h"
#include "sim/world.h"
#include "tools/common/load.h"

namespace fuzz {

namespace {

// Bytes in front of and behind every system-memory surface that nobody may
// write.
constexpr size_t kGuardBytes = 256;
// Of the runtime's AGP memory, the part handed out plus this much behind it
// is compared.
constexpr size_t kRuntimeTail = 64 * 1024;
// The runtime's AGP memory: room for what the targets create (its local
// video memory lies in the board's framebuffer and local buffer).
constexpr size_t kRuntimeBytes = 512 * 1024;

// The product alone repeats after 256 bytes; the shifted term adds one for each 512, so data moved
// by 512 bytes still shows. Position 0 gives 11, position 1 gives 48, position 512 gives 12.
BYTE Pattern(size_t i) { return static_cast<BYTE>(i * 37 + (i >> 9) + 11); }

// Gives every byte of a range a value of its own position.
void Seed(BYTE* data, size_t bytes, size_t phase = 0) {
  // Built once and kept for the whole process, so that each new Rig seeds its memory with memcpy
  // instead of computing every byte again.
  static const std::vector<BYTE> pattern = [] {
    std::vector<BYTE> p(2u << 20);
    for (size_t i = 0; i < p.size(); ++i) p[i] = Pattern(i);
    return p;
  }();
  // Each pass copies up to the end of the table and then wraps to its start, so a range may be
  // longer than the 2 MiB table.
  for (size_t at = 0; at < bytes;) {
    const size_t from = (at + phase) % pattern.size();
    const size_t n = std::min(bytes - at, pattern.size() - from);
    memcpy(data + at, pattern.data() + from, n);
    at += n;
  }
}

// The nodes of one of the heap's lists (rings that close at their head).
template <class F>
void ForEachNode(DriverBlock* block, const HeapLink& head, F f) {
  HeapNode* first = HeapNodeAt(block, head);
  HeapNode* n = first;
  // A ring that has lost its way back to the first node would never end; the count bounds the
  // walk, and an empty list gives a null first node and no call.
  for (int i = 0; n && i < 100000; ++i) {
    f(n);
    n = HeapNextNode(block, n);
    if (n == first) break;
  }
}

}  // namespace

// --- Bytes ---

LONG Bytes::Coordinate() {
  switch (U8() & 7) {
    case 0:
    case 1:
    case 2:
    case 3:
    // Five of the eight selector values land here, giving -40 to 359.
    case 4: return static_cast<LONG>(U16() % 400) - 40;  // around the surfaces
    case 5: return static_cast<LONG>(U32());
    // The two extreme cases stay within 65535 of the ends of the range, where adding a width or an
    // offset overflows.
    case 6: return INT32_MAX - static_cast<LONG>(U16());
    default: return INT32_MIN + static_cast<LONG>(U16());
  }
}

DWORD Bytes::Value() {
  switch (U8() & 7) {
    case 0:
    case 1:
    case 2: return U8();
    case 3: return 0xFFFFFFFFu - U8();
    // Straddles the sign bit: 0x7FFFFF80 for byte 0, 0x80000000 for 128 and 0x8000007F for 255.
    case 4: return 0x80000000u + U8() - 128;
    default: return U32();
  }
}

// The edges are drawn independently, so a rectangle may be empty or inverted. Separate statements
// fix the order in which the input bytes are used.
RECTL Bytes::Rect() {
  RECTL r;
  r.left = Coordinate();
  r.top = Coordinate();
  r.right = Coordinate();
  r.bottom = Coordinate();
  return r;
}

// --- Reports ---

void Fail(const std::string& what) {
  fprintf(stderr, "\n== broken promise: %s\n", what.c_str());
  for (size_t i = 0; i < sim::World::Get().boards.size(); ++i) {
    sim::Chip& c = *sim::World::Get().boards[i]->chip;
    if (!c.errors.empty()) fprintf(stderr, "board %zu:\n%s", i, c.ErrorReport().c_str());
  }
  // abort() need not flush open streams, so the report is pushed out first.
  fflush(stderr);
  abort();
}

std::string Hex(DWORD v) {
  char b[16];
  snprintf(b, sizeof b, "0x%x", v);
  return b;
}

std::string Str(const RECTL& r) {
  char b[64];
  snprintf(b, sizeof b, "{%ld,%ld,%ld,%ld}", static_cast<long>(r.left), static_cast<long>(r.top),
           static_cast<long>(r.right), static_cast<long>(r.bottom));
  return b;
}

// --- Surfaces ---

Writable::Range Extent(const Station& s, const sim::Surface& surface) {
  // Looks for the heap node that starts exactly at the surface's address. fpEnd is the last byte
  // of the node, hence the + 1: a node from 1000 to 1099 has 100 bytes.
  const FLATPTR at = surface.gbl.fpVidMem;
  DriverBlock* block = s.block;
  Writable::Range found{0, 0};
  ForEachNode(block, block->videoHeap.usedList, [&](HeapNode* n) {
    if (n->fpAddress == at) found = {at, static_cast<size_t>(n->fpEnd - at) + 1};
  });
  if (found.bytes) return found;
  // Without a node, a height of 0 counts as one line and a pitch of 0 or less gives an empty
  // range. A pitch of 128 and 40 lines give 5120 bytes.
  const size_t lines = surface.gbl.wHeight ? surface.gbl.wHeight : 1;
  return {at, static_cast<size_t>(surface.gbl.lPitch > 0 ? surface.gbl.lPitch : 0) * lines};
}

sim::Chip& Station::chip() const { return *board->chip; }

bool DriverInfo(Station& s, const GUID& guid, void* out, DWORD bytes) {
  DDHAL_GETDRIVERINFODATA r{};
  r.dwSize = sizeof r;
  r.guidInfo = guid;
  r.dwExpectedSize = bytes;
  r.lpvData = out;
  r.dwContext = static_cast<DWORD>(reinterpret_cast<uintptr_t>(s.block));
  // Preset to a failure, so a driver that leaves ddRVal alone does not count as having answered.
  r.ddRVal = DDERR_GENERIC;
  s.block->ddHalInfo.GetDriverInfo(&r);
  return r.ddRVal == DD_OK;
}

sim::Surface* Station::Surface(Bytes& in) {
  // The extra choice is the nullptr. With 11 surfaces there are 12 choices: byte 23 gives index
  // 11, which is past the pool. An empty pool always gives nullptr.
  const uint32_t i = in.Pick(static_cast<uint32_t>(surfaces.size()) + 1);
  return i < surfaces.size() ? surfaces[i] : nullptr;
}

const std::vector<BoardKind>& Boards() {
  // The board byte is taken modulo the size of this table, so byte 9 of 7 entries means f4d4.
  // Adding, removing or moving an entry changes the board that saved inputs run on.
  static const std::vector<BoardKind> kinds = {
      {"f1d2", FAMILY_1, 2, PSIZE_16BPP, true, false},
      {"f1d6", FAMILY_1, 6, PSIZE_32BPP, false, false},
      {"f4d4", FAMILY_4, 4, PSIZE_16BPP, false, false},
      {"f4d9fifo", FAMILY_4, 9, PSIZE_16BPP, false, true},
      {"f4d9dma", FAMILY_4, 9, PSIZE_32BPP, true, true},
      {"f4d9p8", FAMILY_4, 9, PSIZE_8BPP, true, false},
      {"f10", FAMILY_10, 0x20, PSIZE_16BPP, true, true},
  };
  return kinds;
}

// --- Guarded memory ---

struct Rig::Guarded {
  // Keeps only a pointer to the memory, so whoever owns the region must outlive the checks on it.
  Guarded(std::string n, BYTE* d, size_t s, const FLATPTR* handedOut = nullptr)
      : name(std::move(n)), data(d), size(s), next(handedOut) {}
  std::string name;
  BYTE* data;
  size_t size;
  // For the runtime's bump-allocated memory: how far it is handed out.
  const FLATPTR* next;
  // The contents as last accepted. It can be shorter than Checked() when more memory has been
  // handed out since it was taken.
  std::vector<BYTE> copy;
  // Follows the allocator through next: with 100 KiB handed out, 164 KiB are checked; with 480
  // KiB, the sum is cut to the region's size.
  size_t Checked() const {
    if (!next) return size;
    const size_t used = static_cast<size_t>(*next - reinterpret_cast<FLATPTR>(data));
    return std::min(size, used + kRuntimeTail);
  }
  bool Holds(FLATPTR p) const {
    const FLATPTR b = reinterpret_cast<FLATPTR>(data);
    // The difference is taken only once p is known to be at or above b, so it cannot wrap.
    return p >= b && p - b < size;
  }
};

Rig::Rig(Bytes& in, const SettingsFromInput& settings) {
  sim::FreshMachine();
  sim::World& world = sim::World::Get();
  const auto& kinds = Boards();
  {
    const size_t i = in.Pick(static_cast<uint32_t>(kinds.size()));
    const BoardKind& k = kinds[i];
    sim::BoardConfig c;
    c.family = k.family;
    c.deviceId = k.device;
    c.mode.width = 256;
    c.mode.height = 160;
    c.mode.pixelSizeCode = k.sizeCode;
    c.frameBufferSize = 512u << 10;
    c.localBufferSize = 256u << 10;
    c.registryKey = "Zuvex" + std::to_string(i);
    if (k.agp) c.displayCaps = DCAPS_AGP;
    sim::Board& board = world.AddBoard(c);
    const std::string key = "SOFTWARE\\" + c.registryKey + "\\DirectX";
    // The registry has to be filled before DriverInit below, which starts the driver on this
    // board.
    if (!k.dma) world.SetText(key, "Direct3DHAL.NoDMA", "1");
    if (settings)
      for (const auto& [name, text] : settings(in, k)) world.SetText(key, name, text);
    // The peers have set the board up: from here on their bytes are theirs.
    for (sim::PeerBytes& p : sim::PeerBytesOf(board)) {
      p.Fill();
      // Filled before DriverInit, so that writes made during the driver's start are caught by the
      // check after the surfaces are created.
      peerBytes_.push_back(std::move(p));
    }
    auto s = std::make_unique<Station>();
    s->name = k.name;
    s->board = &board;
    s->block = DriverInit(board.contexts[0]);
    if (!s->block) Fail(std::string("DriverInit failed on ") + k.name);
    s->dd = std::make_unique<sim::DirectDraw>(s->block, true, kRuntimeBytes);
    board.chip->fifoSpace = 1024;  // room for every device's threshold
    if (k.agp) {
      // The runtime tells the driver where its AGP heap lies.
      DDHAL_UPDATENONLOCALHEAPDATA u{};
      u.lpDD = &s->dd->gbl;
      u.fpGARTLin = reinterpret_cast<FLATPTR>(s->dd->agp.data);
      u.fpGARTDev = s->dd->agpDeviceBase;
      u.ulPolicyMaxBytes = static_cast<DWORD>(s->dd->agp.size);
      // Has to come before the surfaces are created, as an AGP texture may be among them.
      UpdateNonLocalHeap(&u);
    }
    stations.push_back(std::move(s));
  }

  for (auto& sp : stations) {
    Station& s = *sp;
    sim::DirectDraw& dd = *s.dd;
    const DDPIXELFORMAT rgb565 = sim::Rgb565();
    // A depth that differs from the display's: 32 bits on a 16-bit display, 16 bits on the others.
    const DDPIXELFORMAT other =
        sim::FormatOfBits(s.block->ddpfDisplay.dwRGBBitCount == 16 ? 32 : 16);
    // Must be the first group created, because the pool is filled in order and entries 0 and 1 are
    // taken as front and back.
    Create(s, dd.FlipChain(1));
    if (s.surfaces.size() != 2) Fail("no flip chain on " + s.name);
    s.front = s.surfaces[0];
    s.back = s.surfaces[1];
    // From here on the result of Create is ignored: a surface the driver refuses just makes the
    // pool smaller, which also shifts what an input byte picks from it.
    Create(s, dd.Offscreen(64, 40));
    Create(s, dd.Offscreen(37, 23));
    Create(s, dd.Offscreen(48, 16, &other));
    Create(s, dd.Texture(32, 32, rgb565));
    Create(s, dd.Texture(64, 32, rgb565, 1, DDSCAPS_ALLOCONLOAD));
    Create(s, dd.ZBuffer(64, 40, 16));
    // A Z buffer for the back buffer: a smaller one is refused with it.
    Create(s, dd.ZBuffer(s.back->gbl.wWidth, s.back->gbl.wHeight, 16));
    Create(s, dd.SystemMemory(40, 24));
    Create(s, dd.SystemMemory(32, 32, &rgb565));
    if (s.block->dwDisplayCaps & DCAPS_AGP) Create(s, dd.AgpTexture(32, 32, rgb565));

    sim::Board& b = *s.board;
    guarded_.push_back(
        std::make_unique<Guarded>(s.name + " framebuffer", b.frameBuffer.data, b.frameBuffer.size));
    guarded_.push_back(std::make_unique<Guarded>(s.name + " local buffer", b.localBuffer.data,
                                                 b.localBuffer.size));
    guarded_.push_back(std::make_unique<Guarded>(s.name + " runtime AGP memory", dd.agp.data,
                                                 dd.agp.size, &dd.agpNext));
  }
  for (const sim::PeerBytes& p : peerBytes_) {
    const std::string changed = p.Changes();
    if (!changed.empty())
      Fail(
          "DriverInit and the surfaces' creation wrote bytes of the kernel driver or the display "
          "driver:\n" +
          changed);
  }
  // Comes after the creation so that the pattern replaces whatever that left behind. Snapshot must
  // follow at once, or Verify would blame the pattern on the first request.
  for (auto& g : guarded_) Seed(g->data, g->Checked());
  Snapshot();
}

Rig::~Rig() {
  // The stations hold pointers to the world's boards, so they go before the world is reset.
  stations.clear();
  sim::World::Get().Reset();
}

bool Rig::Create(Station& s, sim::SurfaceGroup& g, HRESULT* result) {
  const sim::CallResult r = s.dd->Create(g);
  if (result) *result = r.ddRVal;
  // Only a handled call with an error counts as a refusal; a call the driver did not handle goes
  // on to the surfaces.
  if (r.handled == DDHAL_DRIVER_HANDLED && r.ddRVal != DD_OK) return false;
  for (size_t i = 0; i < g.size(); ++i) {
    sim::Surface& surface = g[i];
    if (surface.caps() & DDSCAPS_SYSTEMMEMORY) {
      // The runtime's pixels, now with guard bytes on both sides.
      const size_t bytes = surface.systemMemory.size();
      // The new buffer holds guard, pixels, guard. It may lie at another address, so fpVidMem is
      // set again below, 256 bytes in.
      surface.systemMemory.assign(bytes + 2 * kGuardBytes, 0);
      Seed(surface.systemMemory.data(), surface.systemMemory.size(), 5);
      surface.gbl.fpVidMem = reinterpret_cast<FLATPTR>(surface.systemMemory.data() + kGuardBytes);
      auto gd =
          std::make_unique<Guarded>(s.name + " system memory " + std::to_string(guarded_.size()),
                                    surface.systemMemory.data(), surface.systemMemory.size());
      // Copied here because a target may create surfaces after the constructor's Snapshot has run.
      gd->copy.assign(gd->data, gd->data + gd->size);
      guarded_.push_back(std::move(gd));
    }
    // A surface with no memory, or still carrying the allocation request in place of an address,
    // has no bytes to aim at and stays out of the pool.
    if (!surface.gbl.fpVidMem || surface.gbl.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE) continue;
    // The pool keeps the address of an element of g, so the group must not move or go away while
    // its surfaces are in use.
    s.surfaces.push_back(&surface);
  }
  return true;
}

sim::CallResult Rig::Destroy(Station& s, sim::Surface& surface) {
  const sim::CallResult r = s.dd->Destroy(surface);
  // The surface leaves the pool whatever the driver answered, so later requests cannot pick it.
  s.surfaces.erase(std::remove(s.surfaces.begin(), s.surfaces.end(), &surface), s.surfaces.end());
  if (s.front == &surface) s.front = nullptr;
  if (s.back == &surface) s.back = nullptr;
  return r;
}

HRESULT Flip(Rig& rig, Station& s, sim::Surface* curr, sim::Surface* targ, DWORD flags) {
  DDHAL_FLIPDATA r{};
  r.lpDD = &s.dd->gbl;
  r.lpSurfCurr = curr ? &curr->lcl : nullptr;
  r.lpSurfTarg = targ ? &targ->lcl : nullptr;
  r.dwFlags = flags;
  // A driver that claims to have handled the flip but writes no result makes this value the return
  // value, which is not DD_OK.
  r.ddRVal = kUntouched;
  r.Flip = s.block->ddSurfaceCallbacks.Flip;
  if (!r.Flip) return DDERR_GENERIC;
  DWORD handled = 0;
  rig.Run(s, "Flip flags " + Hex(flags), {}, [&] { handled = r.Flip(&r); });
  if (handled != DDHAL_DRIVER_HANDLED) return DDERR_GENERIC;
  // Only the front and back pair swaps, in either direction. s.front and s.back keep naming the
  // same two objects; what changes is the memory each one points to.
  if (r.ddRVal == DD_OK && curr && targ && curr != targ &&
      ((curr == s.front && targ == s.back) || (curr == s.back && targ == s.front)))
    std::swap(curr->gbl.fpVidMem, targ->gbl.fpVidMem);
  return r.ddRVal;
}

void Rig::Snapshot() {
  for (auto& g : guarded_) g->copy.assign(g->data, g->data + g->Checked());
}

const BYTE* Rig::Before(FLATPTR address) const {
  // Searched first, because Verify has already put the new bytes of the writable ranges into the
  // copies. The pointer returned is good only until the next Run, which clears before_.
  for (const auto& [at, bytes] : before_)
    if (address >= at && address - at < bytes.size()) return bytes.data() + (address - at);
  for (const auto& g : guarded_)
    if (g->Holds(address)) {
      const size_t at = static_cast<size_t>(address - reinterpret_cast<FLATPTR>(g->data));
      // An address inside a region but beyond its copy has no known old value and gives nullptr.
      return at < g->copy.size() ? g->copy.data() + at : nullptr;
    }
  return nullptr;
}

void Rig::Run(Station& s, const std::string& what, const Writable& may,
              const std::function<void()>& call) {
  // Resolve the surfaces to their bytes now: a request may move them (a
  // flip swaps memory between its surfaces after the call).
  Writable allowed = may;
  for (const sim::Surface* surface : may.surfaces) allowed.ranges.push_back(Extent(s, *surface));
  if (allowed.freeVideoMemory) {
    DriverBlock* b = s.block;
    // Collected before the call, while the blocks the driver may borrow are still on the free
    // list.
    ForEachNode(b, b->videoHeap.freeList, [&](HeapNode* n) {
      allowed.ranges.push_back({n->fpStart, static_cast<size_t>(n->fpEnd - n->fpStart) + 1});
    });
  }
  try {
    call();
    // Everything the request wrote reaches the chip before the checks.
    if (s.block->lpBoard->dwCommandPath == PATH_DMA) FlushCommandStream(s.block);
    // On the DMA path the flush above has to come first, as draining cannot deliver words still
    // held in the command stream.
    DrainDma(s.block);
  } catch (const sim::WatchdogExpired&) {
    Fail(what + " on " + s.name + ": hang, the chip's watchdog ended a busy-wait\n" +
         s.chip().Tail());
  }
  // A context's private antialias buffers, as the request left them.
  for (DWORD handle : allowed.contexts) {
    // A handle out of range, an empty slot or a wrong magic adds no range, so targets may pass
    // handles straight from the input.
    const D3DContext* ctx = handle < CONTEXT_TABLE_SIZE ? g.ContextTable[handle] : nullptr;
    if (!ctx || ctx->dwMagic != D3DCONTEXT_MAGIC) continue;
    for (const FLATPTR at : {ctx->fpAAColour, ctx->fpAADepth})
      if (at)
        ForEachNode(s.block, s.block->videoHeap.usedList, [&](HeapNode* n) {
          if (n->fpAddress == at)
            allowed.ranges.push_back({at, static_cast<size_t>(n->fpEnd - at) + 1});
        });
  }
  Verify(s, what, allowed);
}

void Rig::Verify(Station& s, const std::string& what, const Writable& may) {
  before_.clear();
  // Every station's chip is looked at, not just the one the request went to.
  for (auto& sp : stations) {
    sim::Chip& c = sp->chip();
    c.CheckSentinels();
    if (!c.errors.empty())
      Fail(what + " on " + s.name + ": chip check on " + sp->name + ":\n" + c.ErrorReport() +
           "trace tail:\n" + c.Tail());
  }
  for (const sim::PeerBytes& p : peerBytes_) {
    const std::string changed = p.Changes();
    if (!changed.empty())
      Fail(what + " on " + s.name + ": wrote bytes of the kernel driver or the display driver:\n" +
           changed);
  }
  for (auto& g : guarded_) {
    const FLATPTR base = reinterpret_cast<FLATPTR>(g->data);
    // Memory handed out during the request has no old contents to compare with, so the check stops
    // at the end of the copy.
    const size_t n = std::min(g->Checked(), g->copy.size());
    // The writable parts of this region, in order.
    std::vector<std::pair<size_t, size_t>> open;
    for (const Writable::Range& r : may.ranges) {
      if (r.begin + r.bytes <= base || r.begin >= base + n) continue;
      // Clips the range to the region: with base 1000 and n 500, a range from 900 to 1100 becomes
      // 0 to 100.
      const size_t b = r.begin > base ? static_cast<size_t>(r.begin - base) : 0;
      const size_t e = std::min(n, static_cast<size_t>(r.begin + r.bytes - base));
      open.push_back({b, e});
    }
    // Sorted so that one pass can check the gaps between the ranges.
    std::sort(open.begin(), open.end());
    size_t at = 0;
    auto check = [&](size_t from, size_t to) {
      if (from >= to || !memcmp(g->data + from, g->copy.data() + from, to - from)) return;
      size_t i = from;
      while (g->data[i] == g->copy[i]) ++i;
      std::string owner = "outside every surface";
      // Serves the report only: it names the surface hit, looking just at the station that ran the
      // request.
      for (const sim::Surface* surface : s.surfaces) {
        const Writable::Range e = Extent(s, *surface);
        if (base + i >= e.begin && base + i < e.begin + e.bytes)
          owner = "in the surface at " + Hex(static_cast<DWORD>(e.begin - base)) + " (" +
                  std::to_string(surface->gbl.wWidth) + "x" + std::to_string(surface->gbl.wHeight) +
                  ")";
      }
      Fail(what + " on " + s.name + ": wrote " + g->name + " at offset " +
           Hex(static_cast<DWORD>(i)) + ", " + owner);
    };
    for (const auto& [b, e] : open) {
      check(at, b);
      // The maximum keeps an inner range from moving the position back: after {0,100} and {50,80}
      // it stays at 100, and the next gap begins there.
      at = std::max(at, e);
    }
    check(at, n);
    // What the request was allowed to change is the new "before"; the old
    // one stays readable through Before() until the next request.
    for (const auto& [b, e] : open) {
      // Where two ranges overlap, the second save holds bytes already renewed by the first.
      // Before() takes the first match, which has the old ones.
      before_.push_back({base + b, std::vector<BYTE>(g->copy.data() + b, g->copy.data() + e)});
      memcpy(g->copy.data() + b, g->data + b, e - b);
    }
    // Takes in memory handed out since the last copy, so the next request is checked over it too.
    if (g->copy.size() < g->Checked()) g->copy.assign(g->data, g->data + g->Checked());
  }
}

}  // namespace fuzz
