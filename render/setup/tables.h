// The constant tables of the setup-unit renderers, shared with the
// DrawPrimitive and software-setup renderers. All of them are built at
// compile time.
#pragma once

#include <array>

#include "platform/win32/win32.h"

namespace tables_detail {

constexpr BYTE kStippleRows[16][4] = {
    {0x00, 0x00, 0x00, 0x00}, {0x88, 0x00, 0x22, 0x00}, {0xaa, 0x00, 0x22, 0x00},
    {0xaa, 0x00, 0xaa, 0x00}, {0xaa, 0x44, 0xaa, 0x00}, {0xaa, 0x44, 0xaa, 0x11},
    {0xaa, 0x55, 0xaa, 0x11}, {0xaa, 0x55, 0xaa, 0x55}, {0xee, 0x55, 0xaa, 0x55},
    {0xee, 0x55, 0xbb, 0x55}, {0xff, 0x55, 0xbb, 0x55}, {0xff, 0x55, 0xff, 0x55},
    {0xff, 0xdd, 0xff, 0x55}, {0xff, 0xdd, 0xff, 0x77}, {0xff, 0xff, 0xff, 0x77},
    {0xff, 0xff, 0xff, 0xff},
};

constexpr DWORD ISqrt(DWORD n) {
  DWORD r = 0;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

template <size_t N>
constexpr std::array<float, N> Ramp() {
  std::array<float, N> r{};
  for (size_t i = 0; i < N; ++i) r[i] = static_cast<float>(i) / static_cast<float>(N - 1);
  return r;
}

}  // namespace tables_detail

// 16 stipple levels of 8 rows, one row of 8 pixels in the low byte of each
// dword (the upper 24 bits 0). Level k >= 1 sets 4 (k + 1) of the 64 bits,
// level 0 none, level 15 all; rows 4-7 repeat rows 0-3.
constexpr DWORD STIPPLE_LEVELS = 16;
constexpr DWORD STIPPLE_ROWS = 8;
inline constexpr std::array<std::array<DWORD, STIPPLE_ROWS>, STIPPLE_LEVELS> StipplePatternTable =
    [] {
      std::array<std::array<DWORD, STIPPLE_ROWS>, STIPPLE_LEVELS> t{};
      for (DWORD k = 0; k < STIPPLE_LEVELS; ++k)
        for (DWORD r = 0; r < STIPPLE_ROWS; ++r) t[k][r] = tables_detail::kStippleRows[k][r & 3];
      return t;
    }();

// 256 rows of three bytes: s = floor(sqrt(255 i)) in column 0, s - 1 and
// s + 1 clamped to 0..255 in columns 1 and 2; row 0 is zero. Blue goes
// through column 0, green through column 1, red through column 2.
constexpr DWORD CURVE_BLUE = 0, CURVE_GREEN = 1, CURVE_RED = 2;
inline constexpr std::array<std::array<BYTE, 3>, 256> ColourCurveTable = [] {
  std::array<std::array<BYTE, 3>, 256> t{};
  for (DWORD i = 1; i < 256; ++i) {
    const DWORD s = tables_detail::ISqrt(255 * i);
    t[i] = {static_cast<BYTE>(s), static_cast<BYTE>(s > 0 ? s - 1 : 0),
            static_cast<BYTE>(s < 255 ? s + 1 : 255)};
  }
  return t;
}();

// i / 31, indexed by specular >> 27 (the top five bits of the fog factor).
inline constexpr std::array<float, 32> FogRamp32 = tables_detail::Ramp<32>();
// i / 47, indexed by (R + G + B) >> 4 of a specular colour (0..47).
inline constexpr std::array<float, 48> SpecularRamp48 = tables_detail::Ramp<48>();

// The BT.601 luma weights scaled to 8-bit components.
struct LuminanceWeightSet {
  double red, green, blue;
};
inline constexpr LuminanceWeightSet LuminanceWeights = {0.299 / 255, 0.587 / 255, 0.114 / 255};
