// Family 10's DirectDraw capabilities: the Blt engines with mip-maps, and
// the overlay and video port on revision 10.
#include "ddraw/caps.h"

void FillCoreCapsFamily10(const DriverBlock* block, DDCORECAPS& c) {
  FillBltEngineCoreCaps(block, c, true);
  if (block->lpBoard->dwChipRevision == 10) {
    FillOverlayCoreCaps(c, 1, 0);
    c.dwCaps |= OVERLAY_DDCAPS;
    c.dwCKeyCaps = SRCKEY_DDCKEYCAPS | DDCKEYCAPS_DESTOVERLAY;
  }
  FillColourControlCoreCaps(c);
}
