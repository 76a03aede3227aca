// The solid software-setup triangles: one template over the texture kind,
// Gouraud colour, the depth plane and the vertex-fog plane, and the fast
// fill. RF_SPECULAR, RF_ALPHABLEND and RF_STIPPLEDALPHA are tested per
// triangle from the call's copy of the RenderFlags.
#include "core/pixelformat.h"
#include "render/soft/frame.h"
#include "render/soft/renderers.h"

namespace soft {
namespace {

enum class Tex { None, Affine, Persp };

// The texture planes: re-base and wrap on copies of u and v, the weight q
// from rhw (perspective), S and T in texels, then the burst.
template <Tex T>
QOVA_WRITER_INLINE void TexturePlanes(CommandWriter& cmd, const D3DContext* ctx,
                                      const SoftTriangle& t) {
  float u[3] = {t.v[0]->tu, t.v[1]->tu, t.v[2]->tu};
  float v[3] = {t.v[0]->tv, t.v[1]->tv, t.v[2]->tv};
  RebaseTexCoords(ctx, u, v);
  WrapTexCoords(ctx, u, v);

  float q[3] = {1.0f, 1.0f, 1.0f};
  if constexpr (T == Tex::Persp) {
    const float w1 = t.v[0]->rhw, w2 = t.v[1]->rhw, w3 = t.v[2]->rhw;
    const int m = (w1 > w2 && w1 > w3) ? 0 : (w2 >= w1 && w2 > w3) ? 1 : 2;
    const float wm = t.v[m]->rhw;
    // Without a positive rhw there is no perspective to correct (and no
    // reciprocal to take): every q stays 1.
    if (wm > 0.0f) {
      const float inv = 1.0f / wm;
      for (int i = 0; i < 3; ++i)
        if (i != m) {
          q[i] = t.v[i]->rhw * inv;
          u[i] *= q[i];
          v[i] *= q[i];
        }
    }
  }
  // S, T and Q are the lanes of one plane computation; the conversions of
  // S and T (FloatToFixed12_20) and of Q (FloatToFixed2_30) run on all
  // lanes, and Q's lane takes its own.
  const float w = ctx->fTexWidth, h = ctx->fTexHeight;
  auto lanes = [&](int i) { return _mm_setr_ps(u[i] * w, v[i] * h, q[i], 0.0f); };
  const PlanesX4 p = PlanesOf(t, lanes(0), lanes(1), lanes(2));
  auto convert = [](__m128 x) {
    const __m128i st = FixedX4_12_20(x);
    if constexpr (T != Tex::Persp) return st;
    const __m128i qLane = _mm_setr_epi32(0, 0, -1, 0);
    return _mm_or_si128(_mm_andnot_si128(qLane, st), _mm_and_si128(qLane, FixedX4_2_30(x)));
  };
  const PlaneWords12 words = BurstOrder(convert(p.start), convert(p.stepX), convert(p.stepY));
  if constexpr (T == Tex::Persp) {
    cmd.Charge(10);
    cmd.Data(TAG_TEX_STQ);
    StoreWords<9>(cmd.Take(9), words);
  } else {
    cmd.Charge(7);
    cmd.Data(TAG_TEX_ST);
    StoreWords<6>(cmd.Take(6), words);
  }
}

// Specular as fog (textured members): 1 - luminance per sorted vertex
// (Gouraud) or the record's first vertex's for all three (flat).
template <bool Gouraud>
QOVA_WRITER_INLINE void SpecularFogPlane(CommandWriter& cmd, const SoftTriangle& t) {
  Plane p;
  if constexpr (Gouraud) {
    p = PlaneOf(t, SpecularFog(t.v[0]->specular), SpecularFog(t.v[1]->specular),
                SpecularFog(t.v[2]->specular));
  } else {
    const float f = SpecularFog(t.first->specular);
    p = PlaneOf(t, f, f, f);
  }
  cmd.Charge(4);
  cmd.Data(TAG_FOG);
  PlaneWords<FloatToFixed2_22>(cmd, p);
}

template <Tex T, bool Gouraud, bool Z, bool Fog>
void TriSoft(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* base,
             const void* records) {
  const DWORD flags = ctx->dwRenderFlags;
  const DWORD cull = ctx->dwCullMode;
  DWORD draw = ctx->dwDrawCommand | DRAW_AREA;
  if (T != Tex::None && (flags & RF_SPECULAR)) draw |= DRAW_FOGGED;
  const bool addSpecular = T == Tex::None && (flags & RF_SPECULAR);
  const BYTE* rec = static_cast<const BYTE*>(records);
  const DWORD stride = ins->bSize;
  QOVA_SOFT_WRITER(cmd, ctx);
  QOVA_SOFT_ROOM(room, cmd, ctx, SOFT_TRIANGLE_BYTES);
  for (DWORD n = ins->wCount; n; --n, rec += stride) {
    SoftTriangle t;
    if (!SetUpTriangle(ReadRecord<D3DTRIANGLE>(rec), base, cull, t)) continue;
    const bool batched = room.Take();
    if constexpr (Gouraud) {
      DWORD c[3];
      for (int i = 0; i < 3; ++i) {
        const D3DTLVERTEX& v = *t.v[i];
        c[i] = T != Tex::None ? ColourCurve(v.color)
               : addSpecular  ? SaturatingSpecularAdd(v.color, v.specular)
                              : v.color;
      }
      ColourPlanes(cmd, t, c, flags, ctx->dwBlendClass);
    } else {
      const D3DTLVERTEX& v = *t.first;
      FlatColourPair(cmd, addSpecular ? SaturatingSpecularAdd(v.color, v.specular) : v.color);
    }
    if constexpr (Z) DepthPlane(cmd, t);
    if constexpr (T != Tex::None) {
      TexturePlanes<T>(cmd, ctx, t);
      if (flags & RF_SPECULAR) SpecularFogPlane<Gouraud>(cmd, t);
    }
    if constexpr (Fog) VertexFogPlane(cmd, t);
    Stipple(cmd, ctx, t, flags, draw);
    EdgeWalk(cmd, t, draw);
    room.Done(batched);
  }
  cmd.Commit();
}

// The fast fill's BlockFillColour word: a 16-bit target's own layout (each
// component's top bits into its mask), repeated in both halves; otherwise
// the colour without its alpha. A component's byte goes `right` places
// down (8 - its width, at most 8: a component without bits keeps none of
// its byte) and `left` places up into its mask.
struct FillPacking {
  bool sixteen;
  DWORD right[3], left[3];  // red, green, blue
};

inline FillPacking FillPackingOf(const D3DContext* ctx) {
  FillPacking p{};
  p.sixteen = ctx->dwBytesPerPixel == 2;
  if (!p.sixteen) return p;
  // The render target's format, else the display's.
  const DDPIXELFORMAT* pf = ctx->lpTarget ? SurfacePixelFormat(ctx->lpTarget) : nullptr;
  if (!pf) pf = &ctx->lpDriverBlock->ddpfDisplay;
  DWORD masks[3] = {pf->dwRBitMask, pf->dwGBitMask, pf->dwBBitMask};
  // A 16-bit target whose format carries no 16-bit masks packs 5-5-5.
  if ((masks[0] | masks[1] | masks[2]) == 0 || ((masks[0] | masks[1] | masks[2]) >> 16) != 0) {
    masks[0] = 0x7c00;
    masks[1] = 0x03e0;
    masks[2] = 0x001f;
  }
  for (int i = 0; i < 3; ++i) {
    const DWORD width = static_cast<DWORD>(__builtin_popcount(masks[i]));
    p.right[i] = 8 - (width > 8 ? 8 : width);
    p.left[i] = masks[i] ? static_cast<DWORD>(__builtin_ctz(masks[i])) : 0;
  }
  return p;
}

inline DWORD BlockFillWord(const FillPacking& p, DWORD c) {
  if (!p.sixteen) return c & 0x00ffffff;
  const DWORD pixel =
      ((((c >> 16) & 0xff) >> p.right[0]) << p.left[0] |
       (((c >> 8) & 0xff) >> p.right[1]) << p.left[1] | ((c & 0xff) >> p.right[2]) << p.left[2]) &
      0xffff;
  return pixel | pixel << 16;
}

}  // namespace

// Flat, no depth, no fog, no blending, no stipple: the chip's block fill,
// with the shading unit off for the call.
void FastFill(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* base,
              const void* records) {
  const DWORD flags = ctx->dwRenderFlags;
  const DWORD cull = ctx->dwCullMode;
  DWORD draw = ctx->dwDrawCommand | DRAW_AREA | DRAW_BLOCK_FILL;
  if (ctx->lpDriverBlock->lpBoard->dwChipFamily == FAMILY_4) draw &= ~0x40000u;
  const FillPacking packing = FillPackingOf(ctx);
  const BYTE* rec = static_cast<const BYTE*>(records);
  const DWORD stride = ins->bSize;
  QOVA_SOFT_WRITER(cmd, ctx);
  PairBatch(cmd, reg::ShadingControl, 0);
  QOVA_SOFT_ROOM(room, cmd, ctx, FAST_FILL_BYTES);
  for (DWORD n = ins->wCount; n; --n, rec += stride) {
    SoftTriangle t;
    if (!SetUpTriangle<false>(ReadRecord<D3DTRIANGLE>(rec), base, cull, t)) continue;
    const bool batched = room.Take();
    const D3DTLVERTEX& v = *t.first;
    const DWORD c = flags & RF_SPECULAR ? SaturatingSpecularAdd(v.color, v.specular) : v.color;
    cmd.Charge(2);
    cmd.Write(reg::BlockFillColour, BlockFillWord(packing, c));
    Stipple(cmd, ctx, t, flags, draw);
    EdgeWalk(cmd, t, draw);
    room.Done(batched);
  }
  PairBatch(cmd, reg::ShadingControl, ctx->dwShadingControl);
}

}  // namespace soft

QOVA_SOFT_RENDERER(TriSoftFlatFill) { soft::FastFill(ctx, ins, vertices, records); }

#define QOVA_TRI_SOFT(name, tex, gouraud, z, fog)                                \
  QOVA_SOFT_RENDERER(name) {                                                     \
    soft::TriSoft<soft::Tex::tex, gouraud, z, fog>(ctx, ins, vertices, records); \
  }
// clang-format off
QOVA_TRI_SOFT(TriSoftFlatFillFog,         None,   false, false, true)
QOVA_TRI_SOFT(TriSoftFlatZ,               None,   false, true,  false)
QOVA_TRI_SOFT(TriSoftFlatZFog,            None,   false, true,  true)
QOVA_TRI_SOFT(TriSoftGouraud,             None,   true,  false, false)
QOVA_TRI_SOFT(TriSoftGouraudFog,          None,   true,  false, true)
QOVA_TRI_SOFT(TriSoftGouraudZ,            None,   true,  true,  false)
QOVA_TRI_SOFT(TriSoftGouraudZFog,         None,   true,  true,  true)
QOVA_TRI_SOFT(TriSoftTexPerspFlat,        Persp,  false, false, false)
QOVA_TRI_SOFT(TriSoftTexPerspFlatFog,     Persp,  false, false, true)
QOVA_TRI_SOFT(TriSoftTexPerspFlatZ,       Persp,  false, true,  false)
QOVA_TRI_SOFT(TriSoftTexPerspFlatZFog,    Persp,  false, true,  true)
QOVA_TRI_SOFT(TriSoftTexPerspGouraud,     Persp,  true,  false, false)
QOVA_TRI_SOFT(TriSoftTexPerspGouraudFog,  Persp,  true,  false, true)
QOVA_TRI_SOFT(TriSoftTexPerspGouraudZ,    Persp,  true,  true,  false)
QOVA_TRI_SOFT(TriSoftTexPerspGouraudZFog, Persp,  true,  true,  true)
QOVA_TRI_SOFT(TriSoftTexFlat,             Affine, false, false, false)
QOVA_TRI_SOFT(TriSoftTexFlatFog,          Affine, false, false, true)
QOVA_TRI_SOFT(TriSoftTexFlatZ,            Affine, false, true,  false)
QOVA_TRI_SOFT(TriSoftTexFlatZFog,         Affine, false, true,  true)
QOVA_TRI_SOFT(TriSoftTexGouraud,          Affine, true,  false, false)
QOVA_TRI_SOFT(TriSoftTexGouraudFog,       Affine, true,  false, true)
QOVA_TRI_SOFT(TriSoftTexGouraudZ,         Affine, true,  true,  false)
QOVA_TRI_SOFT(TriSoftTexGouraudZFog,      Affine, true,  true,  true)
// clang-format on
