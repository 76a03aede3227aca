// The chip's display side: the beam moving down the frame with the chip's
// clock, the vertical-blank thresholds, the retrace flag in IntFlags, the
// free-running counter, the display base registers (ScanoutBase, family-1
// ScreenBase and BankSelect), the video-stream unit and the kernel side's
// BF_FLIP_DONE. It also moves the system millisecond clock (World::timeMs)
// with the chip's ticks, so that waits on timeGetTime end deterministically.
//
// The frame: LineCount runs from 0 (the start of the vertical blank) to
// totalLines - 1; lines below the threshold registers are the blank. A
// frame lasts frameTicks chip ticks (one tick per register access or spin).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/blocks.h"

namespace sim {

class Board;

class DisplayUnit {
 public:
  // Chip ticks per millisecond of the system clock.
  static constexpr DWORD kTicksPerMs = 100;
  // FreeRunCounter counts this many per chip tick (a 100 MHz counter
  // against a 10 us bus access).
  static constexpr DWORD kCounterPerTick = 1000;
  static constexpr DWORD kBlankLines = 45;

  DisplayUnit(Board& board, const uint64_t& clock);

  // --- The chip's hooks ---
  // A window read or write the display side answers; false leaves the
  // access to the rest of the chip.
  bool Read(DWORD offset, DWORD* value);
  bool Write(DWORD offset, DWORD value);
  // A core register write (command word or direct).
  void CoreWrite(DWORD reg, DWORD value);
  // One chip tick has passed.
  void Tick();

  // --- Timing (scriptable) ---
  DWORD totalLines;                      // lines per frame, blank included
  DWORD frameTicks;                      // chip ticks per frame (from the board's refresh rate)
  DWORD vblankEnd = kBlankLines;         // +0x3038
  DWORD vblankEndFamily4 = kBlankLines;  // +0x3040
  // The beam's line now, and whether it is in the blank by the threshold
  // the board's family uses (+0x3040 on family 4, +0x3038 elsewhere).
  DWORD Line() const;
  bool InBlank() const;
  // Puts the beam at the start of `line` now.
  void PlaceBeam(DWORD line);
  // Moves the beam so that the next blank starts `ticks` (at least 1) chip
  // ticks from now.
  void BlankAfter(uint64_t ticks);
  // Chip ticks until the beam next reaches the start of `line`.
  uint64_t TicksUntilLine(DWORD line) const;

  // --- Retrace flag, counter ---
  bool retraceFlag = true;   // IntFlags 0x10: a blank started since it was last cleared
  uint64_t counterBase = 0;  // FreeRunCounter = counterBase + tick * kCounterPerTick
  DWORD blanks = 0;          // blank starts seen

  // --- Video-stream unit ---
  // +0x5a20: frames fetched; counts one per blank unless frozen. The
  // scripts, when not empty, answer one read each first.
  DWORD streamCount = 0;
  bool streamCountFrozen = false;
  std::deque<DWORD> streamCountScript;
  // +0x5a10: follows the beam's line unless a fixed position is set.
  bool streamPosFixed = false;
  DWORD streamPos = 0;
  std::deque<DWORD> streamPosScript;

  // --- What the display side received ---
  struct BaseWrite {
    DWORD offset;  // window offset, or 0 for the ScanoutBase command register
    DWORD value;
    uint64_t tick;
  };
  std::vector<BaseWrite> baseWrites;  // ScanoutBase, ScreenBase, BankSelect, stream bases
  std::vector<BaseWrite> WritesTo(DWORD offset) const;
  // The base the display shows: the last ScanoutBase (or family-1
  // ScreenBase) value that was taken at a blank start.
  DWORD shownBase = 0;
  bool basePending = false;
  DWORD pendingBase = 0;
  DWORD flipsTaken = 0;  // bases taken at a blank

 private:
  void BlankStart();

  Board& board_;
  const uint64_t& clock_;
  uint64_t phase_ = 0;  // added to the clock: where in the frame the beam is
  DWORD msTicks_ = 0;
};

}  // namespace sim
