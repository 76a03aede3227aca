/*
 * Converts between 8-bit ARGB and packed pixels, and copies board memory out as RGB images. A
 * layout comes from a fixed constructor or from FromFormat, which turns colour masks into shifts
 * and widths. ReadSurface picks one through LayoutOfSurface and hands it to ReadPixels, which
 * checks each pixel's address against the board's two memory regions before it loads and unpacks
 * the bytes.
 */
#include "sim/pixels.h"

#include <cstring>

#include "sim/board.h"

namespace sim {

namespace {

constexpr PixelLayout Layout(uint8_t bytes, uint8_t rs, uint8_t rb, uint8_t gs, uint8_t gb,
                             uint8_t bs, uint8_t bb, uint8_t as = 0, uint8_t ab = 0) {
  PixelLayout l;
  l.bytes = bytes;
  l.rShift = rs, l.rBits = rb, l.gShift = gs, l.gBits = gb, l.bShift = bs, l.bBits = bb;
  l.aShift = as, l.aBits = ab;
  return l;
}

// An 8-bit component into `bits` bits at `shift`.
uint32_t Put(uint32_t c8, uint8_t shift, uint8_t bits) {
  // Drops the low bits: 0xFF into 5 bits at 11 gives 31 << 11 = 0xF800. The width must not exceed
  // 8, which Field ensures for masks.
  return bits ? (c8 >> (8 - bits)) << shift : 0;
}
// `bits` bits at `shift` widened to 8 by repeating them from the top.
uint32_t Get(uint32_t pixel, uint8_t shift, uint8_t bits) {
  if (!bits) return 255;
  const uint32_t v = (pixel >> shift) & ((1u << bits) - 1);
  uint32_t out = 0;
  // Five bits 10110 first fill the top as 10110000, then add their upper three, 101, to give
  // 10110101 (0xB5). Full scale thus reaches 255, even for a 1-bit alpha.
  for (int filled = 0; filled < 8; filled += bits)
    out |= (filled + bits <= 8 ? v << (8 - filled - bits) : v >> (filled + bits - 8));
  return out & 0xff;
}

// A contiguous mask's position and width; false for a mask with holes.
bool Field(DWORD mask, uint8_t* shift, uint8_t* bits) {
  if (!mask) {
    *shift = *bits = 0;
    return true;
  }
  uint8_t s = 0;
  while (!(mask >> s & 1)) ++s;
  uint8_t n = 0;
  while (s + n < 32 && (mask >> (s + n) & 1)) ++n;
  // Mask 0xF800 gives shift 11 and width 5; 0xF81F stops after 5 bits with more set above and is
  // refused. The s + n < 32 test avoids a shift by the full width of the mask, which C++ leaves
  // undefined.
  if (n > 8 || (s + n < 32 && (mask >> (s + n)) != 0)) return false;
  *shift = s;
  *bits = n;
  return true;
}

}  // namespace

uint32_t PixelLayout::Pack(uint32_t argb) const {
  return Put(argb >> 16 & 0xff, rShift, rBits) | Put(argb >> 8 & 0xff, gShift, gBits) |
         Put(argb & 0xff, bShift, bBits) | Put(argb >> 24, aShift, aBits);
}

uint32_t PixelLayout::Unpack(uint32_t pixel) const {
  return Get(pixel, aShift, aBits) << 24 | Get(pixel, rShift, rBits) << 16 |
         Get(pixel, gShift, gBits) << 8 | Get(pixel, bShift, bBits);
}

PixelLayout PixelLayout::Rgb332() { return Layout(1, 5, 3, 2, 3, 0, 2); }
PixelLayout PixelLayout::Rgb555() { return Layout(2, 10, 5, 5, 5, 0, 5); }
PixelLayout PixelLayout::Argb1555() { return Layout(2, 10, 5, 5, 5, 0, 5, 15, 1); }
PixelLayout PixelLayout::Rgb565() { return Layout(2, 11, 5, 5, 6, 0, 5); }
PixelLayout PixelLayout::Argb4444() { return Layout(2, 8, 4, 4, 4, 0, 4, 12, 4); }
PixelLayout PixelLayout::Rgb888() { return Layout(3, 16, 8, 8, 8, 0, 8); }
PixelLayout PixelLayout::Xrgb8888() { return Layout(4, 16, 8, 8, 8, 0, 8); }
PixelLayout PixelLayout::Argb8888() { return Layout(4, 16, 8, 8, 8, 0, 8, 24, 8); }

bool PixelLayout::FromFormat(const DDPIXELFORMAT& f, PixelLayout* out) {
  if (f.dwRGBBitCount == 0 || f.dwRGBBitCount % 8 || f.dwRGBBitCount > 32) return false;
  PixelLayout l;
  l.bytes = static_cast<uint8_t>(f.dwRGBBitCount / 8);
  if (!f.dwRBitMask && !f.dwGBitMask && !f.dwBBitMask) {
    // Palettised or without masks: the chip's own layouts of the depth.
    switch (l.bytes) {
      case 1: *out = Rgb332(); return true;
      case 2: *out = Rgb565(); return true;
      case 3: *out = Rgb888(); return true;
      default: *out = Xrgb8888(); return true;
    }
  }
  // Fills a local layout, so a refused format leaves the caller's one as it was.
  if (!Field(f.dwRBitMask, &l.rShift, &l.rBits) || !Field(f.dwGBitMask, &l.gShift, &l.gBits) ||
      !Field(f.dwBBitMask, &l.bShift, &l.bBits) || !Field(f.dwRGBAlphaBitMask, &l.aShift, &l.aBits))
    return false;
  *out = l;
  return true;
}

Image ReadPixels(const Board& board, FLATPTR address, LONG pitch, DWORD width, DWORD height,
                 const PixelLayout& layout) {
  Image img;
  img.width = width;
  img.height = height;
  img.rgb.assign(size_t{width} * height, 0);
  const Region* regions[] = {&board.frameBuffer, &board.localBuffer};
  for (DWORD y = 0; y < height; ++y)
    for (DWORD x = 0; x < width; ++x) {
      const FLATPTR p = address + static_cast<FLATPTR>(static_cast<int64_t>(y) * pitch) +
                        x * FLATPTR{layout.bytes};
      bool inside = false;
      // The pixel must lie whole in one region; one that straddles an edge counts as outside.
      for (const Region* r : regions) inside |= r->Contains(p, layout.bytes);
      if (!inside) {
        ++img.outside;
        continue;
      }
      uint32_t v = 0;
      // Starting from 0 leaves the top byte clear for 3-byte pixels, and memcpy needs no
      // alignment.
      std::memcpy(&v, reinterpret_cast<const void*>(p), layout.bytes);
      img.rgb[size_t{y} * width + x] = layout.Unpack(v) & 0xffffff;
    }
  return img;
}

PixelLayout LayoutOfSurface(const Board& board, const DDRAWI_DDRAWSURFACE_LCL& surface) {
  const DDPIXELFORMAT& f = (surface.dwFlags & DDRAWISURF_HASPIXELFORMAT)
                               ? surface.lpGbl->ddpfSurface
                               : board.block(0)->ddpfDisplay;
  PixelLayout l;
  // Reached, for example, by masks wider than 8 bits, as in 10-bit colour; such a surface is then
  // read as 4-byte pixels.
  if (!PixelLayout::FromFormat(f, &l)) l = PixelLayout::Xrgb8888();
  return l;
}

Image ReadSurface(const Board& board, const DDRAWI_DDRAWSURFACE_LCL& surface) {
  const DDRAWI_DDRAWSURFACE_GBL& g = *surface.lpGbl;
  return ReadPixels(board, g.fpVidMem, g.lPitch, g.wWidth, g.wHeight,
                    LayoutOfSurface(board, surface));
}

}  // namespace sim
