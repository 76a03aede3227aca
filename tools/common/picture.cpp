/*
 * Converts between pixel values and 8-bit RGB in both directions. Masked formats go through
 * Channel and Field, which use Shift to find where a field starts; palettised ones use a fixed
 * 3:3:2 index. PixelsChanged compares the converted RGB, so differing alpha bits do not count.
 */
#include "tools/common/picture.h"

#include <cstring>

namespace tools {
namespace {

DWORD Shift(DWORD mask) {
  DWORD s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// The 8-bit value of a channel whose field is `mask` in `pixel`.
uint8_t Channel(DWORD pixel, DWORD mask) {
  if (!mask) return 0;
  const DWORD shift = Shift(mask);
  const DWORD max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// Rounds to the nearest step, where Channel truncates: 128 in mask 0xF800 gives (128 * 31 + 127) /
// 255 = 16, stored as 0x8000, which Channel reads back as 131.
DWORD Field(uint8_t value, DWORD mask) {
  if (!mask) return 0;
  const DWORD shift = Shift(mask);
  const DWORD max = mask >> shift;
  return ((value * max + 127) / 255) << shift & mask;
}

bool Palettised(const DDPIXELFORMAT& f) {
  return f.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4);
}

}  // namespace

void PaletteColour(DWORD index, uint8_t* r, uint8_t* g, uint8_t* b) {
  *r = static_cast<uint8_t>((index >> 5 & 7) * 255 / 7);
  *g = static_cast<uint8_t>((index >> 2 & 7) * 255 / 7);
  *b = static_cast<uint8_t>((index & 3) * 255 / 3);
}

DWORD PixelOf(const DDPIXELFORMAT& format, uint8_t r, uint8_t g, uint8_t b) {
  if (Palettised(format)) return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6;
  return Field(r, format.dwRBitMask) | Field(g, format.dwGBitMask) | Field(b, format.dwBBitMask) |
         format.dwRGBAlphaBitMask;  // opaque
}

Picture ReadPicture(const BYTE* first, LONG pitch, DWORD width, DWORD height,
                    const DDPIXELFORMAT& format) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t{width} * height * 3);
  const DWORD bytes = format.dwRGBBitCount / 8;
  const bool palette = Palettised(format);
  uint8_t* out = p.rgb.data();
  for (DWORD y = 0; y < height; ++y) {
    // The cast keeps the product signed, so a negative pitch steps to lower addresses.
    const BYTE* line = first + static_cast<ptrdiff_t>(y) * pitch;
    for (DWORD x = 0; x < width; ++x, out += 3) {
      DWORD pixel = 0;
      // Copies only the pixel's own bytes, at any alignment; the rest of `pixel` stays zero.
      std::memcpy(&pixel, line + x * bytes, bytes);
      if (palette) {
        PaletteColour(pixel & 0xff, out, out + 1, out + 2);
      } else {
        out[0] = Channel(pixel, format.dwRBitMask);
        out[1] = Channel(pixel, format.dwGBitMask);
        out[2] = Channel(pixel, format.dwBBitMask);
      }
    }
  }
  return p;
}

DWORD PixelsChanged(const Picture& a, const Picture& b) {
  // Only byte counts are compared; on a mismatch every pixel of `a` counts as changed.
  if (a.rgb.size() != b.rgb.size()) return a.width * a.height;
  DWORD n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) n += std::memcmp(&a.rgb[i], &b.rgb[i], 3) != 0;
  return n;
}

}  // namespace tools
