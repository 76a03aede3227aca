// The per-vertex and per-triangle rules the software-setup renderers share
// with the setup-unit renderers: the saturating specular add, the FlatColour
// byte order, specular as fog, the colour curve, the u/v re-base and the
// three-vertex WRAP rule. They belong with the setup-unit protocol
// (render/setup/); this header holds the few the software set-up uses, by
// the same names, until that protocol is in the tree, and then forwards to
// it.
#pragma once

#include <bit>
#include <cmath>

#include "d3d/context.h"
#include "render/setup/tables.h"

namespace soft_steps {

inline DWORD Bits(float f) { return std::bit_cast<DWORD>(f); }

// Colour plus specular, per component with saturation: each of B, G, R is
// the sum with its lowest bits cleared plus the carry from the one below; an
// overflowing component becomes 0xfe or 0xff. The alpha is the colour's,
// its lowest bit replaced by red's carry.
constexpr DWORD SaturatingSpecularAdd(DWORD c, DWORD s) {
  const DWORD sum = (c & 0xfefefefe) + (s & 0x00fefefe);
  const DWORD k = (sum >> 8) & 0x00010101;
  return sum | ((0x00010100 - 2 * k) & 0x00fefefe);
}

// FlatColour data: the colour with red and blue exchanged (A B G R).
constexpr DWORD FlatColourWord(DWORD c) {
  return (c & 0xff00ff00) | ((c >> 16) & 0xff) | ((c & 0xff) << 16);
}

// The luminance of a specular colour, 0.0..1.0, and specular as fog.
inline float SpecularLuminance(DWORD s) {
  return static_cast<float>(LuminanceWeights.red * ((s >> 16) & 0xff) +
                            LuminanceWeights.green * ((s >> 8) & 0xff) +
                            LuminanceWeights.blue * (s & 0xff));
}
inline float SpecularFog(DWORD s) { return 1.0f - SpecularLuminance(s); }

// Blue, green and red through their columns of the colour curve; alpha kept.
inline DWORD ColourCurve(DWORD c) {
  return (c & 0xff000000) | DWORD{ColourCurveTable[(c >> 16) & 0xff][CURVE_RED]} << 16 |
         DWORD{ColourCurveTable[(c >> 8) & 0xff][CURVE_GREEN]} << 8 |
         ColourCurveTable[c & 0xff][CURVE_BLUE];
}

// Round to nearest, ties to even, in single precision; values of 2^23 and
// more (and non-finite ones) are returned as they are.
inline float RoundEven(float x) {
  constexpr float kWhole = 8388608.0f;  // 2^23
  if (!(std::fabs(x) < kWhole)) return x;
  const float m = std::copysign(kWhole, x);
  return (x + m) - m;
}

// Moves the three coordinates of one axis by whole texture periods when the
// largest reaches the limit (or the smallest its negative). The shift is a
// float: no coordinate goes through an integer conversion, and a non-finite
// shift leaves the three as they are.
inline void RebaseAxis(float c[3], float limit, LONG periods) {
  float hi = c[0], lo = c[0];
  if (c[1] > hi) hi = c[1];
  if (c[2] > hi) hi = c[2];
  if (c[1] < lo) lo = c[1];
  if (c[2] < lo) lo = c[2];
  float k;
  if (hi >= limit)
    k = RoundEven(hi) - static_cast<float>(periods);
  else if (lo <= -limit)
    k = RoundEven(lo) + static_cast<float>(periods);
  else
    return;
  if (!std::isfinite(k)) return;
  c[0] -= k;
  c[1] -= k;
  c[2] -= k;
}

// One axis of the WRAP rule, on the three values in the renderer's order:
// when one vertex lies more than half a period from both others, the
// triangle takes the short way round. Gaps of exactly 0.5 do not count.
inline void WrapAxis(float c[3]) {
  const bool g12 = std::fabs(c[1] - c[0]) > 0.5f;
  const bool g23 = std::fabs(c[2] - c[1]) > 0.5f;
  const bool g31 = std::fabs(c[0] - c[2]) > 0.5f;
  if (g12 && g23) {
    if (c[1] < c[2]) {
      c[1] += 1.0f;
    } else {
      c[0] += 1.0f;
      c[2] += 1.0f;
    }
  } else if (g23 && g31) {
    if (c[2] < c[0]) {
      c[2] += 1.0f;
    } else {
      c[0] += 1.0f;
      c[1] += 1.0f;
    }
  } else if (g31 && g12) {
    if (c[0] < c[1]) {
      c[0] += 1.0f;
    } else {
      c[1] += 1.0f;
      c[2] += 1.0f;
    }
  }
}

constexpr DWORD WRAP_U = 0x1, WRAP_V = 0x2;

// Re-base u with the U fields, v with the V fields; then wrap u and v as
// the WRAP0 render state says.
inline void RebaseTexCoords(const D3DContext* ctx, float u[3], float v[3]) {
  RebaseAxis(u, ctx->fRebaseLimitU, ctx->iRebaseU);
  RebaseAxis(v, ctx->fRebaseLimitV, ctx->iRebaseV);
}
inline void WrapTexCoords(const D3DContext* ctx, float u[3], float v[3]) {
  const DWORD wrap = ctx->dwRenderState[D3DRENDERSTATE_WRAP0];
  if (wrap & WRAP_U) WrapAxis(u);
  if (wrap & WRAP_V) WrapAxis(v);
}

}  // namespace soft_steps
