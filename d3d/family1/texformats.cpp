// The texture-format list of family 1 (devices 2 and 6; device 1 has no
// texture unit): both palettes are native, there is no 8:8:8 row.
#include "d3d/hal.h"

DWORD WINAPI BuildTextureFormatsFamily1(DriverBlock* block) {
  const TextureFormatSettings s = ReadTextureFormatSettings();
  ClearTextureFormats(block);
  DWORD n = ListTextureFormat(block, 0, kRgb555);
  n = ListTextureFormat(block, n, kPalette4);
  if (block->lpBoard->dwDeviceId == 6) n = ListTextureFormat(block, n, kPalette8);
  return ListSharedTextureFormats(block, n, s, true);
}
