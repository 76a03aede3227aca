/*
 * Derives the beam from a clock it only reads: the place in the frame is (clock_ + phase_) %
 * frameTicks, so moving the beam changes phase_ alone. Read and Write answer the window registers,
 * while CoreWrite takes the scanout base. A new base stays pending until Tick finds the frame
 * position at 0 and runs BlankStart. That test is for equality, so Tick has to run for each clock
 * step or a blank can be missed.
 */
#include "sim/display.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/mmio.h"
#include "sim/board.h"
#include "sim/world.h"

namespace sim {

DisplayUnit::DisplayUnit(Board& board, const uint64_t& clock) : board_(board), clock_(clock) {
  totalLines = board.config.mode.height + kBlankLines;
  // A zero refresh rate counts as 60 Hz, which gives 100 * 1000 / 60 = 1666 ticks a frame.
  const DWORD hz = board.config.refreshRate ? board.config.refreshRate : 60;
  frameTicks = kTicksPerMs * 1000 / hz;
  // A board that has been displaying: no flip outstanding, the last blank's
  // retrace still flagged.
  if (board.board()->dwFlags & BF_FLIP_IRQ)
    __atomic_fetch_or(&board.board()->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
  // Start inside the display period, a good way from the next blank.
  PlaceBeam(kBlankLines + 10);
}

DWORD DisplayUnit::Line() const {
  if (frameTicks == 0 || totalLines == 0) return 0;
  const uint64_t inFrame = (clock_ + phase_) % frameTicks;
  return static_cast<DWORD>(inFrame * totalLines / frameTicks);
}

bool DisplayUnit::InBlank() const {
  const DWORD threshold = board_.board()->dwChipFamily == FAMILY_4 ? vblankEndFamily4 : vblankEnd;
  return Line() < threshold;
}

void DisplayUnit::PlaceBeam(DWORD line) {
  if (frameTicks == 0 || totalLines == 0) return;
  line %= totalLines;
  // The first tick of the line: ceil(line * frameTicks / totalLines).
  const uint64_t want = (uint64_t{line} * frameTicks + totalLines - 1) / totalLines;
  // Adding frameTicks first keeps the unsigned subtraction from wrapping. With 1000 ticks a frame,
  // want 100 and clock 2300, phase_ becomes 800, and (2300 + 800) % 1000 is 100 again.
  phase_ = (want + frameTicks - clock_ % frameTicks) % frameTicks;
}

void DisplayUnit::BlankAfter(uint64_t ticks) {
  if (frameTicks == 0) return;
  // Zero or a whole number of frames becomes one full frame, so the blank lies ahead of the
  // current tick; 2300 with 1000-tick frames becomes 300.
  ticks = ticks % frameTicks ? ticks % frameTicks : frameTicks;
  // (clock + ticks + phase) % frameTicks == 0
  phase_ = (frameTicks - (clock_ + ticks) % frameTicks) % frameTicks;
}

uint64_t DisplayUnit::TicksUntilLine(DWORD line) const {
  if (frameTicks == 0 || totalLines == 0) return 0;
  line %= totalLines;
  const uint64_t want = (uint64_t{line} * frameTicks + totalLines - 1) / totalLines;
  const uint64_t now = (clock_ + phase_) % frameTicks;
  // Gives 0 when the beam is exactly on the line's first tick.
  return (want + frameTicks - now) % frameTicks;
}

std::vector<DisplayUnit::BaseWrite> DisplayUnit::WritesTo(DWORD offset) const {
  std::vector<BaseWrite> out;
  for (const BaseWrite& w : baseWrites)
    if (w.offset == offset) out.push_back(w);
  return out;
}

bool DisplayUnit::Read(DWORD offset, DWORD* value) {
  switch (offset) {
    case RW_LineCount: *value = Line(); return true;
    case RW_VBlankEnd: *value = vblankEnd; return true;
    case RW_VBlankEndFamily4: *value = vblankEndFamily4; return true;
    case RW_IntFlags: {
      DWORD stored;
      // Window memory holds the other bits; bit 0x10 comes from retraceFlag alone.
      memcpy(&stored, board_.window.data + offset, 4);
      *value = (stored & ~0x10u) | (retraceFlag ? 0x10u : 0);
      return true;
    }
    case RW_FreeRunCounter:
      *value = static_cast<DWORD>(counterBase + clock_ * kCounterPerTick);
      return true;
    case RW_StreamCount:
      // Each read uses up one scripted value, so a polling loop sees the script in order and then
      // the live count.
      if (!streamCountScript.empty()) {
        *value = streamCountScript.front();
        streamCountScript.pop_front();
      } else {
        *value = streamCount;
      }
      return true;
    case RW_StreamFlipPos:
      if (!streamPosScript.empty()) {
        *value = streamPosScript.front();
        streamPosScript.pop_front();
      } else {
        *value = streamPosFixed ? streamPos : Line();
      }
      return true;
    default: return false;
  }
}

bool DisplayUnit::Write(DWORD offset, DWORD value) {
  switch (offset) {
    case RW_IntFlags: {
      // The retrace bit is cleared by writing it; the other bits are plain.
      if (value & 0x10) retraceFlag = false;
      // Bit 0x10 is never stored, and writing it as 0 leaves the flag set.
      const DWORD stored = value & ~0x10u;
      memcpy(board_.window.data + offset, &stored, 4);
      return true;
    }
    case RW_ScreenBase:
      baseWrites.push_back({offset, value, clock_});
      // A second base before the blank replaces the first: both are logged, but one flip is
      // counted.
      basePending = true;
      pendingBase = value;
      return true;
    case RW_BankSelect:
    case RW_StreamBase0:
    case RW_StreamBase1:
    // Logged only; these writes leave the pending base alone.
    case RW_StreamBase2: baseWrites.push_back({offset, value, clock_}); return true;
    case RW_LineCount:
    case RW_VBlankEnd:
    case RW_VBlankEndFamily4:
    case RW_FreeRunCounter:
    case RW_StreamCount:
    case RW_StreamFlipPos: return true;  // read-only: the write is in the trace and changes nothing
    default: return false;
  }
}

void DisplayUnit::CoreWrite(DWORD reg, DWORD value) {
  if (reg != reg::ScanoutBase) return;
  baseWrites.push_back({0, value, clock_});
  basePending = true;
  pendingBase = value;
}

void DisplayUnit::BlankStart() {
  ++blanks;
  retraceFlag = true;
  if (!streamCountFrozen) ++streamCount;
  if (basePending) {
    basePending = false;
    shownBase = pendingBase;
    ++flipsTaken;
    // The kernel side's flip interrupt: the new base is on display.
    BoardBlock* bb = board_.board();
    // The atomic OR keeps changes made to other bits of the shared flags word. Without BF_FLIP_IRQ
    // the base is still taken, but no completion is flagged.
    if (bb->dwFlags & BF_FLIP_IRQ) __atomic_fetch_or(&bb->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
  }
}

void DisplayUnit::Tick() {
  // Milliseconds count ticks separately from phase_, so moving the beam never shifts system time.
  // They advance before a blank on the same tick is handled.
  if (++msTicks_ >= kTicksPerMs) {
    msTicks_ = 0;
    ++World::Get().timeMs;
  }
  if (frameTicks && (clock_ + phase_) % frameTicks == 0) BlankStart();
}

}  // namespace sim
