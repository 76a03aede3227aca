// The chip's video-port unit: VpControl starts and stops it; while it runs,
// VpLine counts the lines of the field being written and VpHwBuffer moves
// to the next buffer (two, or three with VpControl bit 2) at the end of each
// field. A stalled port (no signal) freezes both. The other video-port
// registers are plain storage, recorded in the chip's trace.
#pragma once

#include <cstdint>

#include "core/blocks.h"

namespace sim {

class VideoPortUnit {
 public:
  // --- The chip's hooks ---
  bool Read(DWORD offset, DWORD* value) const;
  bool Write(DWORD offset, DWORD value);
  void Tick();

  // --- Scripting ---
  DWORD fieldTicks = 1667;  // chip ticks per field (60 fields a second)
  DWORD fieldLines = 240;   // VpLine runs 0 .. fieldLines - 1
  bool stalled = false;     // no signal: line and buffer stand still

  // --- State ---
  DWORD control = 0;
  DWORD hwBuffer = 0;
  DWORD line = 0;
  DWORD fields = 0;  // fields completed since the unit was last started
  bool Running() const { return control & 1; }

 private:
  DWORD inField_ = 0;
};

}  // namespace sim
