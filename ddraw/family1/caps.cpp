// Family 1's DirectDraw capabilities: Blts from system memory and two
// Z depths; device 6 also stretches, keys and mip-maps, device 2 keys only
// when "Direct3DHAL.ReportTransparency" says so.
#include "ddraw/caps.h"
#include "core/settings.h"

void FillCoreCapsFamily1(const DriverBlock* block, DDCORECAPS& c) {
  c.dwCaps |= DDCAPS_CANBLTSYSMEM;
  c.dwZBufferBitDepths = DDBD_16 | DDBD_32;
  c.ddsCaps.dwCaps |= DDSCAPS_TEXTURE;
  const DWORD device = block->lpBoard->dwDeviceId;
  if (device == 2 && ReadSetting(Setting::ReportTransparency).IsOne()) {
    c.dwCaps |= DDCAPS_COLORKEY;
    c.dwCKeyCaps = DDCKEYCAPS_SRCBLT | DDCKEYCAPS_SRCBLTCLRSPACE;
  } else if (device == 6) {
    c.dwCaps |= DDCAPS_COLORKEY | DDCAPS_BLTSTRETCH;
    c.dwCKeyCaps = DDCKEYCAPS_SRCBLT | DDCKEYCAPS_SRCBLTCLRSPACE;
    c.dwFXCaps = DDFXCAPS_BLTSHRINKSTRETCHMIRROR;
    c.ddsCaps.dwCaps |= DDSCAPS_MIPMAP;
  }
}
