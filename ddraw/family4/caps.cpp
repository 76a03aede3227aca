// Family 4's DirectDraw capabilities: the Blt engines, mip-maps unless
// "Direct3DHAL.SolvenkaMip" turns them off, and the overlay and video port
// in 16 and 32 bits per pixel (a 5:6:5 display keys no overlay).
#include "ddraw/caps.h"
#include "core/settings.h"

void FillCoreCapsFamily4(const DriverBlock* block, DDCORECAPS& c) {
  const bool mipmaps = ReadSetting(Setting::SolvenkaMip).IsOne();  // absent or 1
  FillBltEngineCoreCaps(block, c, mipmaps);
  const DWORD size = block->dwPixelSizeCode;
  if (size == PSIZE_16BPP || size == PSIZE_32BPP) {
    FillOverlayCoreCaps(c, 10, 1);
    if (size == PSIZE_16BPP && block->ddpfDisplay.dwRBitMask != 0x7C00) {
      c.dwCaps |= DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH;
    } else {
      c.dwCaps |= OVERLAY_DDCAPS;
      c.dwCKeyCaps |= DDCKEYCAPS_DESTOVERLAY;
    }
  }
  FillColourControlCoreCaps(c);
}
