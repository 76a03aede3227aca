// Pixels as the simulated chip stores them, and reading them back.
//
// A PixelLayout names where red, green, blue and alpha lie in a pixel of
// 1 to 4 bytes (little-endian). The rasteriser packs its colours with one,
// the texture unit unpacks texels with one, and ReadPixels / ReadSurface
// turn framebuffer memory into plain 8-bit RGB, for tests and for tools
// that write images of what a board drew:
//
//   sim::Image img = sim::ReadSurface(board, surface.lcl);   // the whole surface
//   uint32_t rgb = img.At(x, y);                              // 0x00RRGGBB
//
// ReadSurface takes the layout from the surface's own pixel format, or the
// display's when it has none; 8-bit surfaces without colour masks (the
// palettised display) read as the 3:3:2 pixels the chip draws into them.
// Memory outside the board's framebuffer and local buffer is never read:
// such pixels come back as 0 and `outside` counts them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/blocks.h"
#include "platform/ddk/surface.h"

namespace sim {

class Board;

struct PixelLayout {
  uint8_t bytes = 2;
  // Bit position and width of each component; width 0: not stored (alpha
  // reads as 255).
  uint8_t rShift = 11, rBits = 5, gShift = 5, gBits = 6, bShift = 0, bBits = 5, aShift = 0,
          aBits = 0;

  // 8-bit components (alpha in bits 24-31) to a pixel: each keeps its top
  // bits.
  uint32_t Pack(uint32_t argb) const;
  // A pixel to 8-bit components, each widened by repeating its bits.
  uint32_t Unpack(uint32_t pixel) const;

  static PixelLayout Rgb332();
  static PixelLayout Rgb555();
  static PixelLayout Argb1555();
  static PixelLayout Rgb565();
  static PixelLayout Argb4444();
  static PixelLayout Rgb888();    // 3 bytes
  static PixelLayout Xrgb8888();  // 4 bytes, no alpha
  static PixelLayout Argb8888();
  // From a DirectDraw pixel format's bit count and masks; false when the
  // masks are not contiguous fields of 1 to 4 whole bytes.
  static bool FromFormat(const DDPIXELFORMAT& format, PixelLayout* out);
};

struct Image {
  DWORD width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, row by row
  DWORD outside = 0;          // pixels that lay outside the board's memory
  uint32_t At(DWORD x, DWORD y) const { return rgb[y * width + x]; }
};

// width x height pixels of `layout` from `address` on, lines `pitch` bytes
// apart, out of the board's framebuffer or local buffer.
Image ReadPixels(const Board& board, FLATPTR address, LONG pitch, DWORD width, DWORD height,
                 const PixelLayout& layout);
// A surface's pixels (its whole width and height).
Image ReadSurface(const Board& board, const DDRAWI_DDRAWSURFACE_LCL& surface);
// The layout of a surface's pixels, as ReadSurface uses it.
PixelLayout LayoutOfSurface(const Board& board, const DDRAWI_DDRAWSURFACE_LCL& surface);

}  // namespace sim
