// The steps the DrawPrimitive renderers share on top of the setup-unit
// protocol and the device-9 steps: the colour masks of a call, the
// bTexAdjust word and the slot coordinate words.
#pragma once

#include <cstring>

#include "render/setup/device9/packed.h"
#include "render/setup/protocol.h"

constexpr DWORD SLOT_STQ = 0x0007;
constexpr DWORD CLASS2_OR = 0xc0000000u, CLASS2_AND = 0xc07f7f7fu;

// The colour masks of a call, (c | orMask) & andMask: the class-1 rule
// under alpha blending drops the alpha, class 2 halves the colour and pins
// the alpha, RF_OPAQUE_ALPHA forces it to 0xff otherwise.
struct ColourMasks {
  DWORD orMask, andMask;
  DWORD operator()(DWORD c) const { return (c | orMask) & andMask; }
};
inline ColourMasks MasksOf(const D3DContext* ctx, DWORD rf) {
  const DWORD o = rf & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0;
  if ((rf & RF_ALPHABLEND) && ctx->dwBlendClass == 1) return {o, CLASS1_MASK};
  if (ctx->dwBlendClass == 2) return {CLASS2_OR, CLASS2_AND};
  return {o, 0xffffffffu};
}

// X, Y, Z of a slot's vertex (X and Y doubled in the twins).
template <bool AA>
inline void SendSlotXYZ(CommandWriter& cmd, const D3DTLVERTEX& v) {
  cmd.Data(Bits(ScreenX<AA>(v)));
  cmd.Data(Bits(ScreenY<AA>(v)));
  cmd.Data(Bits(v.sz));
}

// The per-call mip state: the texture, its level choice and the level last
// sent in this call (none at the start).
struct MipState {
  bool on = false;
  TextureRecord* tex = nullptr;
  MipChoice choice{};
  LONG level = -1;
};
inline MipState MipStateOf(const D3DContext* ctx, DWORD rf) {
  MipState m;
  m.on = (rf & RF_TEXTURE) && (rf & RF_MIPMAP);
  m.tex = ctx->lpLoadedTexture;
  if (m.on) m.choice = MipChoiceFor(ctx, m.tex);
  return m;
}

// What a solid walk's triangles share within one call: the flags, the
// colour masks, the draw word (DRAW_STIPPLE on every triangle under
// RF_STIPPLEDALPHA) and the mip state.
class SolidCall {
 protected:
  explicit SolidCall(D3DContext* ctx)
      : ctx_(ctx),
        rf_(ctx->dwRenderFlags),
        textured_(rf_ & RF_TEXTURE),
        masks_(MasksOf(ctx, rf_)),
        draw_(ctx->dwDrawCommand | DRAW_AREA | (rf_ & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0)),
        mip_(MipStateOf(ctx, rf_)) {}

  // A vertex's colour as the slots receive it: its specular added on
  // untextured triangles under RF_SPECULAR, then masked.
  DWORD Colour(const D3DTLVERTEX& v) const {
    return masks_(!textured_ && (rf_ & RF_SPECULAR) ? SaturatingSpecularAdd(v.color, v.specular)
                                                    : v.color);
  }

  D3DContext* ctx_;
  DWORD rf_;
  bool textured_;
  ColourMasks masks_;
  DWORD draw_;
  MipState mip_;
};

// What the re-base and the wrap rule moved in one triangle.
struct TexMarks {
  bool rebased, wrappedU, wrappedV;
};

inline bool Moved(const float a[3], const float b[3]) {
  return Bits(a[0]) != Bits(b[0]) || Bits(a[1]) != Bits(b[1]) || Bits(a[2]) != Bits(b[2]);
}

// The re-base and the wrap rule on the u and v of a triangle's vertices, in
// the order given, into `u` and `t`; what they moved.
inline TexMarks AdjustTexCoords(const D3DContext* ctx, const D3DTLVERTEX* const v[3], float u[3],
                                float t[3]) {
  for (int k = 0; k < 3; ++k) u[k] = v[k]->tu, t[k] = v[k]->tv;
  const float u0[3] = {u[0], u[1], u[2]}, t0[3] = {t[0], t[1], t[2]};
  RebaseTexCoords(ctx, u, t);
  TexMarks marks;
  marks.rebased = Moved(u, u0) || Moved(t, t0);
  const float u1[3] = {u[0], u[1], u[2]}, t1[3] = {t[0], t[1], t[2]};
  WrapTexCoords(ctx, u, t);
  marks.wrappedU = Moved(u, u1);
  marks.wrappedV = Moved(t, t1);
  return marks;
}

// S, T, Q and the specular intensity of a textured triangle's vertices, in
// the order given: re-base, wrap, the level (its words sent when it
// changes), scale, perspective. `a` is the triangle's undoubled area; the
// level is chosen from it unless `given` names one. The intensity is each
// vertex's specular luminance under RF_GOURAUD, the first vertex's on all
// three otherwise, 0 without RF_SPECULAR.
constexpr LONG MIP_CHOOSE = -1;
inline TexMarks TriangleTexCoords(D3DContext* ctx, CommandWriter& cmd, DWORD rf, MipState& mip,
                                  const D3DTLVERTEX* const v[3], float a, TexValues stq[3],
                                  float lum[3], LONG given = MIP_CHOOSE) {
  float u[3], t[3];
  const TexMarks marks = AdjustTexCoords(ctx, v, u, t);
  float su = ctx->fTexScaleU, sv = ctx->fTexScaleV;
  if (mip.on) {
    const LONG l = given >= 0 ? given : SelectMipLevel(mip.choice, a, *v[0], *v[1], *v[2]);
    if (l != mip.level) {
      mip.level = l;
      SendMipLevelWords(ctx, cmd, mip.tex, l);
    }
    su = mip.tex->TexLevels[l].fLevelScaleU;
    sv = mip.tex->TexLevels[l].fLevelScaleV;
  }
  for (int k = 0; k < 3; ++k) {
    const float q = rf & RF_PERSPECTIVE ? v[k]->rhw : 1.0f;
    stq[k] = rf & RF_PERSPECTIVE ? TexValues{u[k] * su * q, t[k] * sv * q, q}
                                 : TexValues{u[k] * su, t[k] * sv, 1.0f};
    lum[k] = rf & RF_SPECULAR
                 ? SpecularLuminance((k == 0 || (rf & RF_GOURAUD) ? v[k] : v[0])->specular)
                 : 0.0f;
  }
  return marks;
}

// A textured slot's seven registers: S, T, Q, intensity, X, Y, Z.
template <bool AA>
inline void SendSlotFull(CommandWriter& cmd, DWORD s, const D3DTLVERTEX& v, const TexValues& t,
                         float lum) {
  cmd.Burst(SlotGroup(s), SLOT_STQSXYZ);
  cmd.Data(Bits(t.s));
  cmd.Data(Bits(t.t));
  cmd.Data(Bits(t.q));
  cmd.Data(Bits(lum));
  SendSlotXYZ<AA>(cmd, v);
}

// The triangles of a strip, fan or list walk, V(i) through the index array
// or in order; a vertex past the array is null and drops its triangles.
struct WalkVertices {
  const D3DTLVERTEX* base;
  const WORD* indices;
  DWORD limit;  // vertices in the array
  const D3DTLVERTEX* operator()(DWORD i) const {
    const DWORD k = indices ? indices[i] : i;
    return k < limit ? base + k : nullptr;
  }
};

// The walk's cull rule on a triangle in walk order: the cull rule, on the
// area negated for an odd strip triangle (`flip`), whose vertices run the
// other way round.
inline bool WalkCulled(const D3DContext* ctx, float a, bool flip) {
  return CullDrops(ctx->dwCullMode, flip ? -a : a);
}

// Calls body(a, b, c, area) for every triangle that passes the cull rule,
// in walk order: a fan's (V(0), V(k+1), V(k+2)), a list's separate triples
// (trailing vertices short of a triangle ignored), any other type's strip
// triangles (V(k), V(k+1), V(k+2)).
template <typename Body>
inline void ForEachWalkTriangle(const D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V,
                                Body&& body) {
  if (n < 3) return;
  const bool list = type == D3DPT_TRIANGLELIST, fan = type == D3DPT_TRIANGLEFAN;
  const DWORD step = list ? 3 : 1;
  for (DWORD i = 0; i + 3 <= n; i += step) {
    const D3DTLVERTEX* v[3] = {fan ? V(0) : V(i), V(i + 1), V(i + 2)};
    if (!v[0] || !v[1] || !v[2]) continue;
    const float a = TriangleSignedArea(*v[0], *v[1], *v[2]);
    if (WalkCulled(ctx, a, !list && !fan && (i & 1))) continue;
    body(v, a);
  }
}

// A walker, its antialias twin and the four adaptors that put them into
// the DrawPrimitive slots, from one template over the doubling:
// impl<AA>(ctx, type, vertex count, vertices).
#define QOVA_WALKER_TWINS(name, impl)                                                            \
  void WINAPI name(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,                     \
                   const WORD* indices) {                                                        \
    impl<SCREEN>(ctx, data->PrimitiveType, data->dwNumVertices,                                  \
                 {static_cast<const D3DTLVERTEX*>(data->lpvVertices), indices,                   \
                  indices ? 0x10000u : data->dwNumVertices});                                    \
  }                                                                                              \
  void WINAPI name##AA(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,                 \
                       const WORD* indices) {                                                    \
    impl<DOUBLED>(ctx, data->PrimitiveType, data->dwNumVertices,                                 \
                  {static_cast<const D3DTLVERTEX*>(data->lpvVertices), indices,                  \
                   indices ? 0x10000u : data->dwNumVertices});                                   \
  }                                                                                              \
  void WINAPI DrawPrim##name(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {               \
    name(ctx, data, nullptr);                                                                    \
  }                                                                                              \
  void WINAPI DrawPrim##name##AA(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {           \
    name##AA(ctx, data, nullptr);                                                                \
  }                                                                                              \
  void WINAPI DrawIndexedPrim##name(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) { \
    impl<SCREEN>(ctx, data->PrimitiveType, data->dwNumIndices,                                   \
                 {static_cast<const D3DTLVERTEX*>(data->lpvVertices), data->lpwIndices,          \
                  data->dwNumVertices});                                                         \
  }                                                                                              \
  void WINAPI DrawIndexedPrim##name##AA(D3DContext* ctx,                                         \
                                        D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {              \
    impl<DOUBLED>(ctx, data->PrimitiveType, data->dwNumIndices,                                  \
                  {static_cast<const D3DTLVERTEX*>(data->lpvVertices), data->lpwIndices,         \
                   data->dwNumVertices});                                                        \
  }
