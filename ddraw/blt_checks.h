// What every family's Blt entry checks the same way: surface caps, the ROP,
// mirroring, the walk direction of a blit within one surface, and the
// rectangles against their surfaces. Rectangle arithmetic runs in 64 bits:
// the caller's coordinates are any 32-bit values, and a width or a clip
// computed in 32 bits would wrap for edges near the ends of the range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/blocks.h"
#include "platform/ddk/blt.h"

namespace ddblt {

inline bool HasCaps(const DDRAWI_DDRAWSURFACE_LCL* s, DWORD caps) {
  return s && (s->ddsCaps.dwCaps & caps) != 0;
}

inline int64_t Width(const RECTL& r) { return int64_t{r.right} - r.left; }
inline int64_t Height(const RECTL& r) { return int64_t{r.bottom} - r.top; }
inline bool Empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool SameSize(const RECTL& a, const RECTL& b) {
  return Width(a) == Width(b) && Height(a) == Height(b);
}

inline bool InsideSurface(const RECTL& r, const DDRAWI_DDRAWSURFACE_GBL* g) {
  return r.left >= 0 && r.top >= 0 && r.right <= g->wWidth && r.bottom <= g->wHeight;
}

// Clips a rectangle to its surface.
inline void ClipToSurface(RECTL* r, const DDRAWI_DDRAWSURFACE_GBL* g) {
  r->left = std::max<LONG>(r->left, 0);
  r->top = std::max<LONG>(r->top, 0);
  r->right = std::min<LONG>(r->right, g->wWidth);
  r->bottom = std::min<LONG>(r->bottom, g->wHeight);
}

// Clips two rectangles of one size in step, each to its own surface, so a
// 1:1 copy neither reads nor writes outside them. False, with the
// destination made empty, when nothing is left; otherwise both rectangles
// lie inside their surfaces.
inline bool ClipInStep(RECTL* s, RECTL* d, const DDRAWI_DDRAWSURFACE_GBL* gs,
                       const DDRAWI_DDRAWSURFACE_GBL* gd) {
  // The usual request lies inside both surfaces: nothing to clip.
  if (!Empty(*d) && InsideSurface(*s, gs) && InsideSurface(*d, gd)) return true;
  int64_t sl = s->left, st = s->top, sr = s->right, sb = s->bottom;
  int64_t dl = d->left, dt = d->top, dr = d->right, db = d->bottom;
  const int64_t l = std::max<int64_t>({0, -sl, -dl});
  const int64_t t = std::max<int64_t>({0, -st, -dt});
  const int64_t r = std::max<int64_t>({0, sr - gs->wWidth, dr - gd->wWidth});
  const int64_t b = std::max<int64_t>({0, sb - gs->wHeight, db - gd->wHeight});
  sl += l, dl += l, st += t, dt += t;
  sr -= r, dr -= r, sb -= b, db -= b;
  if (sr <= sl || sb <= st || dr <= dl || db <= dt) {
    d->right = d->left;
    return false;
  }
  // Every edge now lies between 0 and its surface's size.
  *s = {static_cast<LONG>(sl), static_cast<LONG>(st), static_cast<LONG>(sr), static_cast<LONG>(sb)};
  *d = {static_cast<LONG>(dl), static_cast<LONG>(dt), static_cast<LONG>(dr), static_cast<LONG>(db)};
  return true;
}

// A ROP whose result depends on the pattern: its value differs between the
// pattern bit's two halves (bits 0-3 for P = 0, bits 4-7 for P = 1).
constexpr bool RopUsesPattern(DWORD rop) { return (rop & 0xF) != (rop >> 4 & 0xF); }

// Whether a request asks for a mirror.
inline bool Mirroring(const DDHAL_BLTDATA* request) {
  return (request->dwFlags & DDBLT_DDFX) &&
         (request->bltFX.dwDDFX & (DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN));
}

// The walk runs backward (bottom-up, right to left) when the caller's two
// surfaces share memory and the source lies above the destination (or on
// the same lines to its left): a forward walk would overwrite source pixels
// before reading them.
inline bool WalkBackward(const DDHAL_BLTDATA* request, const RECTL* rSrc, const RECTL* rDst) {
  const DDRAWI_DDRAWSURFACE_LCL* s = request->lpDDSrcSurface;
  const DDRAWI_DDRAWSURFACE_LCL* d = request->lpDDDestSurface;
  if (!s || !d || !s->lpGbl || !d->lpGbl || s->lpGbl->fpVidMem != d->lpGbl->fpVidMem) return false;
  return rSrc->top < rDst->top || (rSrc->top == rDst->top && rSrc->left < rDst->left);
}

// Which directions a stretch reverses: a backward walk reverses both unless
// a mirror cancels one, a forward walk reverses what the mirror asks for.
inline void StretchReversals(const DDHAL_BLTDATA* request, bool backward, bool* reverseS,
                             bool* reverseT) {
  const bool fx = (request->dwFlags & DDBLT_DDFX) != 0;
  const bool mirrorUD = fx && (request->bltFX.dwDDFX & DDBLTFX_MIRRORUPDOWN);
  const bool mirrorLR = fx && (request->bltFX.dwDDFX & DDBLTFX_MIRRORLEFTRIGHT);
  *reverseS = backward != mirrorLR;
  *reverseT = backward != mirrorUD;
}

// Pixels of a partial-products pitch code: three 3-bit codes, each c >= 1
// adding 2^(c + 4).
constexpr DWORD PitchOfCode(DWORD code) {
  DWORD pixels = 0;
  for (DWORD i = 0; i < 3; ++i) {
    const DWORD c = (code >> (3 * i)) & 7;
    if (c) pixels += 1u << (c + 4);
  }
  return pixels;
}

// Whether a surface's memory lies inside an aperture: its first byte at or
// above the base, its last line's end within the aperture's size.
inline bool InsideAperture(const DDRAWI_DDRAWSURFACE_GBL* g, FLATPTR base, DWORD size) {
  if (g->fpVidMem < base || g->lPitch <= 0) return false;
  const uint64_t start = g->fpVidMem - base;
  return start + uint64_t{static_cast<DWORD>(g->lPitch)} * g->wHeight <= size;
}

}  // namespace ddblt
