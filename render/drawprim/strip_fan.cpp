// The solid strip and fan walker: the current triangle's three vertices
// stay in the setup unit's slots, so every further triangle of a strip or
// fan sends its one new vertex and StartTriangle. The first triangle of a
// call and the first after a culled one send all three (the full form).
//
// Words of one triangle, full form (the reuse form sends slot s only):
//   level words 6, vertex bursts 24 (12 untextured), fog 6, stipple 9,
//   colours 6 (flat 2), draw 2 = at most 53 dwords in one 0x200-byte room.
#include "render/drawprim/renderers.h"
#include "render/drawprim/walk.h"

namespace {

static_assert(BurstTag(SlotGroup(2), SLOT_COLOUR) == 0x40008250);

// The vertices of a walk: V(i) through the index array or in order. A
// vertex past the array is null, and a triangle with a null slot is dropped.
struct WalkVertices {
  const D3DTLVERTEX* base;
  const WORD* indices;
  DWORD limit;  // vertices in the array
  const D3DTLVERTEX* operator()(DWORD i) const {
    const DWORD k = indices ? indices[i] : i;
    return k < limit ? base + k : nullptr;
  }
};

// The slot order of the reuse form's S, T, Q re-send: the two slots other
// than the new one.
constexpr DWORD kOtherSlots[3][2] = {{1, 2}, {0, 2}, {1, 0}};

template <bool AA>
class SolidWalker {
 public:
  SolidWalker(D3DContext* ctx)
      : ctx_(ctx),
        rf_(ctx->dwRenderFlags),
        textured_(rf_ & RF_TEXTURE),
        mipmap_(textured_ && (rf_ & RF_MIPMAP)),
        masks_(MasksOf(ctx, rf_)),
        draw_(ctx->dwDrawCommand | DRAW_AREA | (rf_ & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0)),
        tex_(ctx->lpLoadedTexture),
        cmd_(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect) {
    if (mipmap_) mip_ = MipChoiceFor(ctx, tex_);
  }

  // One triangle of the slots; `flip` for the odd triangles of a walk,
  // whose slots hold them reversed; `reuse` once the slots hold the last
  // triangle drawn. Returns whether this one was drawn.
  bool Triangle(const D3DTLVERTEX* const slot[3], DWORD newSlot, DWORD firstSlot, bool flip,
                bool reuse) {
    if (!slot[0] || !slot[1] || !slot[2]) return false;
    const float a = TriangleSignedArea(*slot[0], *slot[1], *slot[2]);
    if (a != a) return false;  // never a NaN coordinate to the chip
    if (ctx_->dwCullMode != D3DCULL_NONE) {
      const float t = ctx_->dwCullMode == D3DCULL_CCW ? a : -a;
      if (!(flip ? t < 0.0f : t > 0.0f)) return false;
    }
    cmd_.Reserve<PRIMITIVE_ROOM>();
    TexValues stq[3];
    float lum[3] = {0, 0, 0};
    if (textured_) TexCoords(slot, a, reuse, stq, lum);
    if (reuse)
      Reuse(slot, newSlot, stq, lum);
    else
      Full(slot, stq, lum);
    if (rf_ & RF_STIPPLEDALPHA) SendStipplePattern(ctx_, cmd_, slot[0]->color);
    if (rf_ & RF_GOURAUD) {
      cmd_.Charge(reuse ? 1 : 3);
      for (DWORD s = 0; s < 3; ++s)
        if (!reuse || s == newSlot) SendColour(s, *slot[s]);
    } else {
      cmd_.Charge(1);
      cmd_.Write(reg::FlatColour, FlatColourWord(Colour(*slot[firstSlot])));
    }
    cmd_.Charge(1);
    cmd_.Write(reg::StartTriangle, draw_);
    cmd_.Commit();
    return true;
  }

 private:
  DWORD Colour(const D3DTLVERTEX& v) const {
    return masks_(!textured_ && (rf_ & RF_SPECULAR) ? SaturatingSpecularAdd(v.color, v.specular)
                                                    : v.color);
  }

  // S, T, Q and the specular intensity of the three slots, in slot order;
  // the level words first when the level changes. Only the reuse form
  // records what the re-base and the wrap rule moved.
  void TexCoords(const D3DTLVERTEX* const slot[3], float a, bool reuse, TexValues stq[3],
                 float lum[3]) {
    float u[3] = {slot[0]->tu, slot[1]->tu, slot[2]->tu};
    float v[3] = {slot[0]->tv, slot[1]->tv, slot[2]->tv};
    const float u0[3] = {u[0], u[1], u[2]}, v0[3] = {v[0], v[1], v[2]};
    RebaseTexCoords(ctx_, u, v);
    const bool rebased = Moved(u, u0) || Moved(v, v0);
    const float u1[3] = {u[0], u[1], u[2]}, v1[3] = {v[0], v[1], v[2]};
    const DWORD wrap = ctx_->dwRenderState[D3DRENDERSTATE_WRAP0];
    if (wrap & WRAP_U) WrapAxis(u);
    if (wrap & WRAP_V) WrapAxis(v);
    if (reuse) {
      if (rebased) ctx_->bTexAdjust[2] = 1;
      ctx_->bTexAdjust[0] = Moved(u, u1) ? 1 : 0;
      ctx_->bTexAdjust[1] = Moved(v, v1) ? 1 : 0;
    }
    float su = ctx_->fTexScaleU, sv = ctx_->fTexScaleV;
    if (mipmap_) {
      const LONG l = SelectMipLevel(mip_, a, *slot[0], *slot[1], *slot[2]);
      if (l != level_) {
        level_ = l;
        SendMipLevelWords(ctx_, cmd_, tex_, l);
      }
      su = tex_->TexLevels[l].fLevelScaleU;
      sv = tex_->TexLevels[l].fLevelScaleV;
    }
    for (int k = 0; k < 3; ++k) {
      const float q = rf_ & RF_PERSPECTIVE ? slot[k]->rhw : 1.0f;
      stq[k] = {u[k] * su * q, v[k] * sv * q, q};
    }
    if (rf_ & RF_SPECULAR)
      for (int k = 0; k < 3; ++k)
        lum[k] = SpecularLuminance((k == 0 || (rf_ & RF_GOURAUD) ? slot[k] : slot[0])->specular);
  }

  void SendSlot(DWORD s, const D3DTLVERTEX& v, const TexValues& t, float lum) {
    if (textured_) {
      cmd_.Burst(SlotGroup(s), SLOT_STQSXYZ);
      cmd_.Data(Bits(t.s));
      cmd_.Data(Bits(t.t));
      cmd_.Data(Bits(t.q));
      cmd_.Data(Bits(lum));
    } else {
      cmd_.Burst(SlotGroup(s), SLOT_XYZ);
    }
    SendSlotXYZ<AA>(cmd_, v);
  }
  void SendColour(DWORD s, const D3DTLVERTEX& v) {
    cmd_.Burst(SlotGroup(s), SLOT_COLOUR);
    cmd_.Data(Colour(v));
  }

  void Full(const D3DTLVERTEX* const slot[3], const TexValues stq[3], const float lum[3]) {
    cmd_.Charge(textured_ ? 12 : 6);
    for (DWORD s = 0; s < 3; ++s) SendSlot(s, *slot[s], stq[s], lum[s]);
    if (rf_ & RF_FOG) {
      cmd_.Charge(3);
      for (DWORD s = 0; s < 3; ++s) cmd_.Write(FogValueReg(s), FogValueWord(slot[s]->specular));
    }
  }

  void Reuse(const D3DTLVERTEX* const slot[3], DWORD s, const TexValues stq[3],
             const float lum[3]) {
    if (textured_ && AdjustWord(ctx_) != 0) {
      cmd_.Charge(8);
      for (DWORD o : kOtherSlots[s]) {
        cmd_.Burst(SlotGroup(o), SLOT_STQ);
        cmd_.Data(Bits(stq[o].s));
        cmd_.Data(Bits(stq[o].t));
        cmd_.Data(Bits(stq[o].q));
      }
    } else {
      cmd_.Charge(textured_ ? 4 : 2);
    }
    SendSlot(s, *slot[s], stq[s], lum[s]);
    if (rf_ & RF_FOG) {
      cmd_.Charge(1);
      cmd_.Write(FogValueReg(s), FogValueWord(slot[s]->specular));
    }
  }

  static bool Moved(const float a[3], const float b[3]) {
    return Bits(a[0]) != Bits(b[0]) || Bits(a[1]) != Bits(b[1]) || Bits(a[2]) != Bits(b[2]);
  }

  D3DContext* ctx_;
  DWORD rf_;
  bool textured_, mipmap_;
  ColourMasks masks_;
  DWORD draw_;
  TextureRecord* tex_;
  MipChoice mip_{};
  LONG level_ = -1;
  CommandWriter cmd_;
};

template <bool AA>
void SolidWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  std::memset(ctx->bTexAdjust, 0, sizeof ctx->bTexAdjust);
  if (n < 3) return;
  SolidWalker<AA> w(ctx);
  const D3DTLVERTEX* slot[3];
  if (type == D3DPT_TRIANGLELIST) {
    // Every triple its own triangle, in the full form; trailing indices
    // short of a triangle are ignored.
    for (DWORD i = 0; i + 3 <= n; i += 3) {
      slot[0] = V(i), slot[1] = V(i + 1), slot[2] = V(i + 2);
      w.Triangle(slot, 0, 0, false, false);
    }
    return;
  }
  const bool fan = type == D3DPT_TRIANGLEFAN;
  slot[0] = V(0);
  slot[1] = V(1);
  slot[2] = nullptr;
  bool reuse = false;
  for (DWORD k = 0; k < n - 2; ++k) {
    const bool odd = k & 1;
    const DWORD s = fan ? (odd ? 1 : 2) : (k + 2) % 3;
    const DWORD first = fan ? (odd ? 2 : 1) : k % 3;
    slot[s] = V(k + 2);
    reuse = w.Triangle(slot, s, first, odd, reuse);
  }
}

}  // namespace

#define QOVA_WALKER_TWINS(name, impl)                                                             \
  void WINAPI name(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,                      \
                   const WORD* indices) {                                                         \
    impl<SCREEN>(ctx, data->PrimitiveType, data->dwNumVertices,                                   \
                 {static_cast<const D3DTLVERTEX*>(data->lpvVertices), indices,                    \
                  indices ? 0x10000u : data->dwNumVertices});                                     \
  }                                                                                               \
  void WINAPI name##AA(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,                  \
                       const WORD* indices) {                                                     \
    impl<DOUBLED>(ctx, data->PrimitiveType, data->dwNumVertices,                                  \
                  {static_cast<const D3DTLVERTEX*>(data->lpvVertices), indices,                   \
                   indices ? 0x10000u : data->dwNumVertices});                                    \
  }                                                                                               \
  void WINAPI DrawPrim##name(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {                 \
    name(ctx, data, nullptr);                                                                     \
  }                                                                                               \
  void WINAPI DrawPrim##name##AA(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {             \
    name##AA(ctx, data, nullptr);                                                                 \
  }                                                                                               \
  void WINAPI DrawIndexedPrim##name(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {  \
    impl<SCREEN>(ctx, data->PrimitiveType, data->dwNumIndices,                                    \
                 {static_cast<const D3DTLVERTEX*>(data->lpvVertices), data->lpwIndices,           \
                  data->dwNumVertices});                                                          \
  }                                                                                               \
  void WINAPI DrawIndexedPrim##name##AA(D3DContext* ctx,                                          \
                                        D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {               \
    impl<DOUBLED>(ctx, data->PrimitiveType, data->dwNumIndices,                                   \
                  {static_cast<const D3DTLVERTEX*>(data->lpvVertices), data->lpwIndices,          \
                   data->dwNumVertices});                                                         \
  }

QOVA_WALKER_TWINS(TriStripFan, SolidWalk)
