// What every fuzz target shares: the fuzzer's bytes read as request fields,
// a simulated board of any family and device (the input's first byte picks
// it) with the driver started and surfaces in every kind of memory, and the
// promises checked after each request:
//   - no sanitizer report (the build's own checks);
//   - no hang (the chip's watchdog ends a busy-wait that never finishes);
//   - every byte of framebuffer, local buffer, the runtime's AGP memory and
//     system memory outside what the request may write left as it was
//     (each surface is surrounded by bytes nobody may write): the simulated
//     chip draws what the 2D and 3D words ask (its rasteriser writes pixels
//     and depths), so a draw, clear or blit outside its target shows here;
//   - no success code for a request that was not carried out (the targets
//     state what a success must have done; Expect* below);
//   - the chip's own checks of the command words silent, its sentinels whole;
//   - no byte of the shared blocks outside the fields the driver knows
//     written (those are the kernel driver's and the display driver's).
// A broken promise prints what was asked and aborts, so the fuzzer keeps the
// input.
//
// A target for a new entry group is a file fuzz/<group>_fuzz.cpp with
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//       fuzz::Bytes in(data, size);
//       fuzz::Rig rig(in);
//       fuzz::Station& s = rig.station();
//       for (int n = 0; in.More() && n < 16; ++n) {
//         ... build a request from `in` and s.surfaces ...
//         rig.Run(s, "what", fuzz::Writable{}.Add(dst), [&] { call; });
//       }
//       return 0;
//     }
// and a seed corpus in fuzz/corpus/<group>/ (a few valid requests; see
// fuzz/seeds.py). An entry a family leaves empty (nullptr in its table) is
// skipped: the runtime never calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/blocks.h"
#include "platform/ddk/blt.h"
#include "platform/ddk/display.h"
#include "sim/board.h"
#include "sim/peer_bytes.h"
#include "sim/surfaces.h"

namespace sim {
class Chip;
}

namespace fuzz {

// The "untouched" sentinel, as the tests name it: the result code a request
// carries in, to see whether the driver wrote it.
constexpr HRESULT kUntouched = static_cast<HRESULT>(0xDEADBEEFu);

// The fuzzer's bytes as a stream of fields; reads past the end give 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool More() const { return p_ < end_; }
  uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  // One of n choices (0 when there are none).
  uint32_t Pick(uint32_t n) {
    const uint8_t b = U8();
    return n ? b % n : 0;
  }
  // A coordinate: mostly a few pixels either side of a surface, sometimes
  // anywhere, sometimes near an end of the 32-bit range.
  LONG Coordinate();
  // A 32-bit field: a small value, an edge value or any pattern.
  DWORD Value();
  RECTL Rect();

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Memory a request may write: address ranges, and, for the Blt roads that
// borrow scratch video memory, the heap's free ranges.
struct Writable {
  struct Range {
    FLATPTR begin;
    size_t bytes;
  };
  std::vector<Range> ranges;
  std::vector<const sim::Surface*> surfaces;  // their bytes as they lie when the request runs
  std::vector<DWORD> contexts;                // Direct3D contexts whose private buffers it may draw
  bool freeVideoMemory = false;
  Writable& Add(FLATPTR begin, size_t bytes) {
    ranges.push_back({begin, bytes});
    return *this;
  }
  // A surface's pixels (nothing for nullptr).
  Writable& Add(const sim::Surface* s) {
    if (s) surfaces.push_back(s);
    return *this;
  }
  // The private antialias buffers of a Direct3D context, as they are once
  // the request has run (a request may allocate them).
  Writable& ContextBuffers(DWORD handle) {
    contexts.push_back(handle);
    return *this;
  }
  // Scratch video memory the driver may borrow and give back.
  Writable& FreeVideoMemory() {
    freeVideoMemory = true;
    return *this;
  }
};

// One board, its driver, the runtime's DirectDraw object and the surfaces it
// holds. surfaces[0] and [1] are the front and back buffer of the primary
// flip chain; the others vary with what the family can create.
struct Station {
  std::string name;
  sim::Board* board = nullptr;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
  std::vector<sim::Surface*> surfaces;
  // The primary flip chain (nullptr once destroyed).
  sim::Surface* front = nullptr;
  sim::Surface* back = nullptr;
  sim::Chip& chip() const;
  // A surface of the pool by the input, or nullptr (one choice more).
  sim::Surface* Surface(Bytes& in);
  // The callback tables DriverInit filled.
  const DDHAL_DDCALLBACKS& dd_callbacks() const { return block->ddCallbacks; }
  const DDHAL_DDSURFACECALLBACKS& surface_callbacks() const { return block->ddSurfaceCallbacks; }
};

struct BoardKind {
  const char* name;
  DWORD family;
  DWORD device;
  DWORD sizeCode;  // display depth, PSIZE_*
  bool dma;        // the command path the driver may choose (false: NoDMA set)
  bool agp;        // an AGP display: the runtime's AGP heap, AGP textures
};
// Every board a target runs on: each family, its devices, FIFO and DMA.
const std::vector<BoardKind>& Boards();

// Registry settings (name, text) a target gives the board before the driver
// starts, read from the input right after the board byte.
using Settings = std::vector<std::pair<std::string, std::string>>;
using SettingsFromInput = std::function<Settings(Bytes& in, const BoardKind& kind)>;

class Rig {
 public:
  // A fresh machine with one board, of the kind the input's first byte
  // picks from Boards() (so a target's inputs cover every family), the
  // settings the target reads from the input next, the driver started on
  // it, its surfaces created through the driver and every guarded byte
  // given a value of its own.
  explicit Rig(Bytes& in, const SettingsFromInput& settings = nullptr);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::vector<std::unique_ptr<Station>> stations;
  Station& station() { return *stations[0]; }

  // Runs one request: the call, then the chip settled (everything written
  // reaches it) and every check. `what` names the request in a report.
  void Run(Station& s, const std::string& what, const Writable& may,
           const std::function<void()>& call);

  // A byte as it was before the last request ran (its destination's old
  // pixels too), for the targets' own expectations.
  const BYTE* Before(FLATPTR address) const;

  // Creates the surfaces of a group through the driver and makes the
  // runtime's memory of each guarded; false when the driver refused.
  bool Create(Station& s, sim::SurfaceGroup& g, HRESULT* result = nullptr);
  // Destroys through the driver; the surface leaves the pool.
  sim::CallResult Destroy(Station& s, sim::Surface& surface);

 private:
  struct Guarded;
  void Snapshot();
  void Verify(Station& s, const std::string& what, const Writable& may);
  std::vector<std::unique_ptr<Guarded>> guarded_;
  std::vector<sim::PeerBytes> peerBytes_;                      // of every station's blocks
  std::vector<std::pair<FLATPTR, std::vector<BYTE>>> before_;  // what the last request overwrote
};

// A flip through the driver; when it reports DD_OK between the front and
// back buffer, the runtime's flip chain turns (their memory swaps), as the
// runtime does. Returns ddRVal (DDERR_GENERIC when no flip entry handled
// it).
HRESULT Flip(Rig& rig, Station& s, sim::Surface* curr, sim::Surface* targ, DWORD flags);
// A flip of the primary chain, front to back.
inline HRESULT FlipChain(Rig& rig, Station& s, DWORD flags) {
  return Flip(rig, s, s.front, s.back, flags);
}

// A record the runtime asks GetDriverInfo for, as it asks (the request
// itself is no fuzz input): true when the driver answered DD_OK.
bool DriverInfo(Station& s, const GUID& guid, void* out, DWORD bytes);

// A broken promise: prints it and aborts.
[[noreturn]] void Fail(const std::string& what);
inline void Expect(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// Formatting for the reports.
std::string Hex(DWORD v);
std::string Str(const RECTL& r);

// The memory a surface's pixels take: its heap range when the driver placed
// it, else pitch times height from its address.
Writable::Range Extent(const Station& s, const sim::Surface& surface);

}  // namespace fuzz
