// The chip's host-download side, as the uploads from system memory see it:
// the bypass (host-download) DMA unit at RegisterWindow 0x00a0..0x00d8, the
// AGP texture-window base at 0x0090, and the FIFO disconnect (0x0068, or
// 0x0868 with BF_ALT_CONTROL), under which the bus stalls a writer instead
// of letting it overrun the input FIFO.
//
// A bypass transfer reads `lines` staged lines of `lineBytes` bytes each from
// DMA memory and writes them to the framebuffer at a pixel address, one line
// per destination pitch (the pitch comes as a partial-products code). The
// first and last dword of each line are written through byte masks. Linear
// destinations are written pixel for pixel; patched-texture transfers (mode
// bit 0x80) are recorded with their data but not laid out, since the tile
// order of the chip's texture memory is the chip's own.
//
// The unit starts a transfer when the driver writes parameter 5 (0x00d8), or
// when the kernel's interrupt side reaches a queue slot whose first bypass
// parameter is non-zero. It runs for a while (bytesPerTick) and then raises
// the DMA interrupt like the command engine does, so the interrupt side
// moves on to the next slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/blocks.h"

namespace sim {

class Board;
class Chip;

struct BypassTransfer {
  DWORD physical;   // +0xa0: staged data
  DWORD lineBytes;  // +0xb8: bytes per staged line
  DWORD target;     // +0xc0: destination address in pixels
  DWORD lines;      // +0xc8 bits 16-31
  DWORD width;      // +0xc8 bits 0-15: line width in pixels
  DWORD firstMask;  // +0xd0 bits 0-15: byte mask of a line's first dword
  DWORD lastMask;   // +0xd0 bits 16-31: byte mask of a line's last dword
  DWORD control;    // +0xd8: mode | pitch code << 8 | tile position << 17
  int slot;         // DMA queue slot it came from, -1 when started directly
  bool byInterrupt;
  uint64_t tick;
  std::vector<BYTE> data;  // the staged bytes as the unit read them

  DWORD mode() const { return control & 0xff; }
  bool patched() const { return (control & 0x80) != 0; }
  DWORD pitchCode() const { return control >> 8 & 0x1ff; }
  DWORD tilePosition() const { return control >> 17; }
  // Bytes of one pixel by mode: 1 (8 bits), 9 (16), 0x11 (32); 0 for others.
  DWORD pixelBytes() const;
  // Staged byte `i` of line `line`.
  BYTE Staged(DWORD line, DWORD i) const { return data[line * lineBytes + i]; }
};

// The pitch in pixels a family-4 partial-products code stands for: each
// non-zero 3-bit field c adds 2^(c + 4) pixels.
DWORD PitchOfPartialProducts(DWORD code);

class BypassUnit {
 public:
  BypassUnit(Chip& chip, Board& board);

  // Window offsets the unit owns.
  static bool Handles(DWORD offset);
  // A direct write to one of them (the window memory already holds it).
  void Write(DWORD offset, DWORD value);
  // The interrupt side reached queue slot `slot`, a host-download entry.
  void StartQueued(DWORD slot);
  bool Busy() const { return running_; }
  // One tick of time; true when a transfer ended (the DMA interrupt).
  bool Tick();
  // Whether the FIFO disconnect is on: the bus then holds a writer back
  // rather than dropping words, so no free-space polling is needed.
  bool FifoDisconnected() const;

  // --- Scripting ---
  DWORD bytesPerTick = 64;  // 0: every transfer ends at once

  // --- What it saw ---
  std::vector<BypassTransfer> transfers;
  DWORD agpWindowBase = 0;
  std::vector<DWORD> agpWindowMoves;  // every value written to AgpWindowBase

 private:
  void Start(DWORD physical, const DWORD params[5], int slot, bool byInterrupt);
  void Complete();
  void WriteLinear(const BypassTransfer& t);
  void Error(const std::string& what);

  Chip& chip_;
  Board& board_;
  DWORD params_[5] = {};
  bool running_ = false;
  uint64_t ticksLeft_ = 0;
  bool irq_ = false;
  const BYTE* runData_ = nullptr;
  size_t runBytes_ = 0;
  uint64_t runHash_ = 0;
  int runSlot_ = -1;
};

}  // namespace sim
