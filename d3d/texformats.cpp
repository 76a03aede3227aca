// The texture-format list of families 4 and 10, and the pieces every
// family's list is built from.
#include <cstring>

#include "core/settings.h"
#include "d3d/hal.h"

// Must run before the first ListTextureFormat, because it wipes the whole list. It stamps the
// sizes, flags and caps into every entry, used or not, which leaves only the pixel format to fill
// in later.
void ClearTextureFormats(DriverBlock* block) {
  DDSURFACEDESC* list = TextureFormatList(block);
  std::memset(list, 0, sizeof block->ddsdTextureFormats);
  for (DWORD i = 0; i < MAX_TEXTURE_FORMATS; ++i) {
    list[i].dwSize = sizeof(DDSURFACEDESC);
    list[i].dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    list[i].ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    list[i].ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  }
}

// Fills entry `count` and returns the next free index, which callers pass on to the next call. The
// index is not checked, so it must stay below MAX_TEXTURE_FORMATS.
DWORD ListTextureFormat(DriverBlock* block, DWORD count, const TextureFormatRow& row) {
  DDPIXELFORMAT& pf = TextureFormatList(block)[count].ddpfPixelFormat;
  pf.dwFlags = row.dwFlags;
  pf.dwRGBBitCount = row.dwBits;
  pf.dwRBitMask = row.dwR;
  pf.dwGBitMask = row.dwG;
  pf.dwBBitMask = row.dwB;
  pf.dwRGBAlphaBitMask = row.dwA;
  return count + 1;
}

TextureFormatSettings ReadTextureFormatSettings() {
  return {ReadSetting(Setting::Enable8BitRGBTextures).NonZero(),
          ReadSetting(Setting::EnableTrueColorTextures).NonZero(),
          ReadSetting(Setting::DisableAlphaTextures).NonZero()};
}

// RGB565 is added whatever the settings say, while ARGB8888 needs both true colour on and alpha
// not disabled.
DWORD ListSharedTextureFormats(DriverBlock* block, DWORD count, const TextureFormatSettings& s,
                               bool rgb332) {
  if (rgb332 && s.enable8BitRgb) {
    count = ListTextureFormat(block, count, kRgb332);
    if (!s.disableAlpha) count = ListTextureFormat(block, count, kArgb1232);
  }
  if (!s.disableAlpha) {
    count = ListTextureFormat(block, count, kArgb1555);
    count = ListTextureFormat(block, count, kArgb4444);
    if (s.enableTrueColour) count = ListTextureFormat(block, count, kArgb8888);
  }
  return ListTextureFormat(block, count, kRgb565);
}

DWORD WINAPI BuildTextureFormats(DriverBlock* block) {
  const BoardBlock* board = block->lpBoard;
  const TextureFormatSettings s = ReadTextureFormatSettings();
  // Palettes are offered by default, never under PCI id 9 (0x3d07, the same
  // device, keeps them).
  const bool lut = ReadSetting(Setting::EnableLUTTextures).NonZero() && board->dwDeviceId != 9;
  const bool dev4 = IsDevice4(board);
  const bool dev9 = IsDevice9(board);

  ClearTextureFormats(block);
  // List order is fixed by these calls, with RGB555 first and RGB565 last. Device 9 with all
  // optional formats enabled lists ten; with the optional formats off and alpha disabled, just
  // those two remain.
  DWORD n = ListTextureFormat(block, 0, kRgb555);
  if (s.enableTrueColour) n = ListTextureFormat(block, n, kRgb888);
  if ((dev4 || dev9) && lut) n = ListTextureFormat(block, n, kPalette4);
  if (dev9 && lut) n = ListTextureFormat(block, n, kPalette8);
  return ListSharedTextureFormats(block, n, s, dev4 || dev9);
}
