/*
 * Models a video port's progress through its fields: control writes start or stop it, ticks
 * advance the position, and reads return the line and buffer that the last tick left behind.
 */
#include "sim/videoport.h"

#include "core/mmio.h"

namespace sim {

bool VideoPortUnit::Read(DWORD offset, DWORD* value) const {
  if (offset == RW_VpLine) {
    *value = line;
    return true;
  }
  if (offset == RW_VpHwBuffer) {
    *value = hwBuffer;
    return true;
  }
  return false;
}

bool VideoPortUnit::Write(DWORD offset, DWORD value) {
  if (offset == RW_VpControl) {
    // Counters restart only on the change from stopped to running; writing control again while it
    // runs keeps the current position.
    const bool starting = (value & 1) && !Running();
    control = value;
    if (starting) {
      hwBuffer = 0;
      line = 0;
      fields = 0;
      inField_ = 0;
    }
    return false;  // stored as well
  }
  return offset == RW_VpLine || offset == RW_VpHwBuffer;  // read-only: nothing changes
}

void VideoPortUnit::Tick() {
  if (!Running() || stalled || fieldTicks == 0) return;
  if (++inField_ >= fieldTicks) {
    inField_ = 0;
    ++fields;
    hwBuffer = (hwBuffer + 1) % ((control & 4) ? 3 : 2);
  }
  line = static_cast<DWORD>(uint64_t{inField_} * fieldLines / fieldTicks);
}

}  // namespace sim
