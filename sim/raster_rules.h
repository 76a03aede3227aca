// The rasteriser's conventions, in one place: where a pixel is sampled,
// which pixels an edge owns, how positions and values are rounded, which
// pixels a line and a point cover, and how a texel is chosen. Every drawing
// path of the simulated chip (the setup unit's triangles, lines and points,
// the edge walk of the processor's set-up, the family-10 vertex arrays)
// takes these rules from here and nowhere else.
//
// What the driver's words fix, the rules follow: the edge walk covers the
// scan lines from the one above its bottom vertex up to its top vertex's,
// its edge words hold an edge's position on the boundary the walk starts
// from, a plane's Start is its value at the walk's first vertex, StepY its
// change per line along the long edge and StepX its change per pixel away
// from it; a point is the one-pixel line from (x, y) to (x, y + 1); a line
// leaves out its last pixel unless ResumeDrawing adds it. Where the words
// leave a choice, the choice is made here once:
//
//   - Pixel (px, py) is sampled at its centre (px + 1/2, py + 1/2), by every
//     path: a triangle covers the pixels whose centres lie inside it, a walk
//     line evaluates its edges and planes half a line from the boundary it
//     starts on, a span covers the pixels whose centres lie between its
//     edges.
//   - Fill rule, top-left: a centre exactly on an edge belongs to the
//     triangle when the edge is a left edge or a horizontal top edge; a
//     span includes a centre on its left end and leaves out one on its
//     right end. Two triangles sharing an edge never both draw a pixel, and
//     no pixel between them is left out.
//   - The setup unit snaps every vertex position to 1/256 pixel (to
//     nearest); coverage is decided exactly on the snapped positions. A
//     vertex beyond +-16384 pixels, or not a number, is outside the setup
//     unit's range: the primitive is not drawn (and counted, below).
//   - Interpolated values are planes through the (snapped) vertices,
//     evaluated at the pixel centre in double precision; texture S, T and Q
//     are interpolated linearly and S/Q, T/Q taken per pixel.
//   - A colour component is the integer part of its interpolated value
//     (0..255), clamped; a depth is the integer part of z x (2^bits - 1),
//     clamped (the software set-up's depth planes already count in those
//     units for a 16-bit buffer). A component written to a narrower field
//     keeps its top bits; nothing is dithered.
//   - A line's pixels are chosen along its major axis (X when |dx| >= |dy|):
//     the pixels whose centres lie from its start (included) to its end
//     (left out), each in the column or row of the minor coordinate at that
//     centre (the pixel that contains it). A point covers the column that
//     contains its x and the row whose centre lies in [y, y + 1), exactly as
//     its one-pixel line does.
//   - The nearest texel is the one containing the texel coordinate (its
//     integer part), then wrapped, mirrored or clamped as the texture's
//     address mode says; a texel's narrower components are widened to 8
//     bits by repeating their bits, and a texel modulates a colour by the
//     product of the two 8-bit components over 255, truncated.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim::raster {

// --- Positions ---
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixel = int64_t{1} << kSubpixelBits;  // 1.0 in snapped units
constexpr int64_t kHalfPixel = kSubpixel / 2;
constexpr double kGuardBand = 16384.0;
// Without a clip rectangle the chip still draws nothing outside the
// 12-bit screen it addresses.
constexpr int kScreenLimit = 4096;

// A vertex coordinate in 1/256 pixel; false outside the setup unit's range.
inline bool Snap(double v, int64_t* out) {
  if (!(v > -kGuardBand && v < kGuardBand)) return false;
  const double t = v * kSubpixel + 0.5;  // within +-2^22: an int32 holds it
  int32_t i = static_cast<int32_t>(t);
  if (i > t) --i;  // toward minus infinity
  *out = i;
  return true;
}
// The centre of pixel p in snapped units.
constexpr int64_t Centre(int64_t p) { return p * kSubpixel + kHalfPixel; }

// The first and one past the last pixel whose centres lie in [lo, hi) of a
// continuous coordinate: the span rule and a line's major axis.
inline int64_t FirstCentreAtOrAbove(double lo) { return static_cast<int64_t>(std::ceil(lo - 0.5)); }

// Top-left rule for a triangle whose vertices run so that its doubled
// signed area (x1 - x0)(y2 - y0) - (y1 - y0)(x2 - x0) is positive
// (clockwise on the screen, y downward): an edge from a to b is a left
// edge when it runs upward (dy < 0) and a top edge when it is horizontal
// and runs to the right. Centres on such an edge are inside.
constexpr bool OwnsEdge(int64_t dx, int64_t dy) { return dy < 0 || (dy == 0 && dx > 0); }

// --- Values ---
inline int Component(double v) {
  if (!(v > 0)) return 0;
  return v >= 255.0 ? 255 : static_cast<int>(v);
}
inline uint32_t DepthOf(double z01, int bits) {
  const double max = std::ldexp(1.0, bits) - 1;
  const double d = z01 * max;
  if (!(d > 0)) return 0;
  return d >= max ? static_cast<uint32_t>(max) : static_cast<uint32_t>(d);
}
// A depth plane of the software set-up counts 1/65535 of the range.
inline uint32_t DepthOfPlane(double units, int bits) {
  if (bits == 16) {
    if (!(units > 0)) return 0;
    return units >= 65535.0 ? 65535u : static_cast<uint32_t>(units);
  }
  return DepthOf(units / 65535.0, bits);
}

// --- Texels ---
// A texel component times a colour component.
constexpr uint32_t Modulate(uint32_t a, uint32_t b) { return a * b / 255; }
static_assert(Modulate(255, 255) == 255 && Modulate(255, 128) == 128 && Modulate(128, 128) == 64);

enum class Address { Wrap, Mirror, Clamp };
// The texel of a coordinate in texels along an axis of 2^log2 texels.
inline int64_t Texel(double c, int log2, Address mode) {
  const int64_t n = int64_t{1} << log2;
  if (!(c > -1e12 && c < 1e12)) c = 0;  // no number, or one no texture reaches
  int64_t i = static_cast<int64_t>(std::floor(c));
  switch (mode) {
    case Address::Wrap: return i & (n - 1);
    case Address::Mirror: {
      const int64_t m = i & (2 * n - 1);
      return m < n ? m : 2 * n - 1 - m;
    }
    case Address::Clamp: return i < 0 ? 0 : i >= n ? n - 1 : i;
  }
  return 0;
}

}  // namespace sim::raster
