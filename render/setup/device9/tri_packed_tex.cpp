// Packed textured triangles: each vertex one burst word whose mask the
// render flags build (S T Q [specular] [fog] X Y Z [colour]).
//
//   TriPackedTex     keeps the chip's three vertex slots from one triangle
//                    to the next and sends only the vertices they lack;
//                    at most 41 dwords per triangle.
//   TriPackedTexMip  the per-triangle mip level and its texture words;
//                    all three vertices, at most 47 dwords.
#include "render/setup/device9/packed.h"
#include "render/setup/device9/renderers.h"

namespace {

constexpr DWORD H_SPECULAR = 0x0008, H_FOG = 0x0200;

// The colour masks: (c | OR) & AND. Blend class 2 overrides both flags.
struct ColourMasks {
  DWORD andMask, orMask;
  DWORD operator()(DWORD c) const { return (c | orMask) & andMask; }
};
inline ColourMasks PackedTexMasks(const D3DContext* ctx, DWORD rf) {
  if (ctx->dwBlendClass == 2) return {0xc07f7f7fu, 0xc0000000u};
  return {BlendClassMask(ctx, rf), rf & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0};
}

// The burst mask of slot 0 from the render flags.
inline DWORD VertexMask(DWORD rf) {
  return SLOT_STQXYZ | (rf & RF_SPECULAR ? H_SPECULAR : 0) | (rf & RF_FOG ? H_FOG : 0) |
         (rf & RF_GOURAUD ? SLOT_COLOUR : 0);
}
static_assert(BurstTag(SlotGroup(0), SLOT_STQXYZ | H_SPECULAR | H_FOG | SLOT_COLOUR) == 0x5e0f8230);

// What one vertex burst carries besides S, T, Q and X, Y, Z.
struct VertexExtras {
  DWORD rf;
  ColourMasks masks;
};

// One vertex burst into `slot` (the data words in register order).
template <bool AA>
inline void SendTexVertex(CommandWriter& cmd, DWORD mask, DWORD slot, const TexValues& tv,
                          float specular, const D3DTLVERTEX& v, const VertexExtras& x) {
  cmd.Burst(SlotGroup(slot), mask);
  cmd.Data(Bits(tv.s));
  cmd.Data(Bits(tv.t));
  cmd.Data(Bits(tv.q));
  if (x.rf & RF_SPECULAR) cmd.Data(Bits(specular));
  if (x.rf & RF_FOG) cmd.Data(Bits(FogRamp32[v.specular >> 27]));
  cmd.Data(Bits(ScreenX<AA>(v)));
  cmd.Data(Bits(ScreenY<AA>(v)));
  cmd.Data(Bits(v.sz));
  if (x.rf & RF_GOURAUD) cmd.Data(x.masks(v.color));
}

// The specular words: each vertex's own luminance with Gouraud shading,
// V1's for all three without it.
inline void Luminances(const Triangle& t, DWORD rf, float l[3]) {
  if (!(rf & RF_SPECULAR)) {
    l[0] = l[1] = l[2] = 0;
    return;
  }
  l[0] = SpecularLuminance(t.v[0]->specular);
  l[1] = rf & RF_GOURAUD ? SpecularLuminance(t.v[1]->specular) : l[0];
  l[2] = rf & RF_GOURAUD ? SpecularLuminance(t.v[2]->specular) : l[0];
}

inline TexValues Perspective(DWORD rf, float s, float t, float rhw) {
  return rf & RF_PERSPECTIVE ? TexValues{s * rhw, t * rhw, rhw} : TexValues{s, t, 1.0f};
}

// The wrap rule on one axis; whether it moved a coordinate.
inline bool WrapMoved(float c[3]) {
  const float before[3] = {c[0], c[1], c[2]};
  WrapAxis(c);
  return before[0] != c[0] || before[1] != c[1] || before[2] != c[2];
}

constexpr int NO_SLOT = -1;

template <bool AA>
void PackedTexTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                        const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | (rf & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0);
  const VertexExtras x{rf, PackedTexMasks(ctx, rf)};
  const DWORD mask = VertexMask(rf);
  const DWORD wrap = ctx->dwRenderState[D3DRENDERSTATE_WRAP0];
  const float scaleU = ctx->fTexScaleU, scaleV = ctx->fTexScaleV;
  const LONG charge = (rf & RF_GOURAUD ? 8 : 7) + (rf & RF_SPECULAR ? 1 : 0);
  std::memset(ctx->bTexAdjust, 0, 4);
  if ((rf & RF_SPECULAR) && !(rf & RF_GOURAUD)) ctx->bTexAdjust[TEX_ADJUST_LEVEL] = 1;
  // bTexAdjust as one word, kept here for the call; only its wrap marks
  // change (the last triangle's), stored back at its end.
  DWORD adjust = AdjustWord(ctx);

  // The vertices of the last triangle drawn and the slot each now lies in.
  const D3DTLVERTEX* last[3] = {nullptr, nullptr, nullptr};
  int slot[3] = {NO_SLOT, NO_SLOT, NO_SLOT};

  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  // 41 dwords at most. Under D3DCULL_NONE neither the cull nor the sliver
  // test runs.
  ForEachPackedTriangleBatched<0x100, 41 * 4, WITH_SLIVERS>(
      ctx, cmd, ins, vertices, records, [&](const Triangle& t, auto paced) QOVA_BODY_INLINE {
        // Which of V1 and V2 the slots still hold.
        bool send[3] = {true, true, true};
        if (adjust == 0) {
          for (int k = 0; k < 2; ++k) {
            if (t.v[k] == last[2]) {
              send[k] = false;
              slot[k] = slot[2];
            } else if (t.v[k] == last[k]) {
              send[k] = false;
            } else {
              slot[k] = NO_SLOT;
            }
          }
          // V1 and V2 the same vertex, both found in slot 2: one slot cannot
          // stand for two corners, so V2 is sent into a slot of its own.
          if (!send[0] && !send[1] && slot[0] == slot[1]) {
            send[1] = true;
            slot[1] = NO_SLOT;
          }
        }

        float u[3] = {t.v[0]->tu, t.v[1]->tu, t.v[2]->tu};
        float v[3] = {t.v[0]->tv, t.v[1]->tv, t.v[2]->tv};
        if (wrap) {
          const DWORD movedU = (wrap & WRAP_U) && WrapMoved(u);
          const DWORD movedV = (wrap & WRAP_V) && WrapMoved(v);
          adjust = (adjust & ~TEX_ADJUST_WRAP_MARKS) | movedU * TexAdjustBit(TEX_ADJUST_WRAPPED_U) |
                   movedV * TexAdjustBit(TEX_ADJUST_WRAPPED_V);
        } else {
          adjust &= ~TEX_ADJUST_WRAP_MARKS;
        }

        if (adjust != 0 || (send[0] && send[1])) {
          send[0] = send[1] = true;
          slot[0] = 0, slot[1] = 1, slot[2] = 2;
        } else {
          // The vertices without a slot take the free ones in increasing
          // order: each the lowest clear bit of the slots taken.
          unsigned taken = 0;
          for (int k = 0; k < 2; ++k)
            if (!send[k]) taken |= 1u << slot[k];
          for (int k = 0; k < 3; ++k) {
            if (!send[k]) continue;
            slot[k] = __builtin_ctz(~taken);
            taken |= 1u << slot[k];
          }
        }
        for (int k = 0; k < 3; ++k) last[k] = t.v[k];

        if (rf & RF_STIPPLEDALPHA) SendStipplePattern(ctx, cmd, t.v[0]->color);
        if (!(rf & RF_GOURAUD)) {
          ChargeIf(cmd, paced, 1);
          cmd.Write(reg::FlatColour, FlatColourWord(x.masks(t.v[0]->color)));
        }
        float l[3];
        Luminances(t, rf, l);
        for (int k = 0; k < 3; ++k) {
          if (!send[k]) continue;
          const TexValues tv = Perspective(rf, u[k] * scaleU, v[k] * scaleV, t.v[k]->rhw);
          ChargeIf(cmd, paced, charge);
          SendTexVertex<AA>(cmd, mask, static_cast<DWORD>(slot[k]), tv, l[k], *t.v[k], x);
        }
        ChargeIf(cmd, paced, 1);
        cmd.Write(reg::StartTriangle, w);
      });
  std::memcpy(&ctx->bTexAdjust[TEX_ADJUST_WRAPPED_U], &adjust, 2);  // the two wrap marks
}

template <bool AA>
void PackedTexMipTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                           const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | (rf & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0);
  const VertexExtras x{rf, PackedTexMasks(ctx, rf)};
  const DWORD mask = VertexMask(rf);
  const LONG charge = (rf & (RF_GOURAUD | RF_SPECULAR)) == (RF_GOURAUD | RF_SPECULAR) ? 9 : 8;
  TextureRecord* tex = ctx->lpLoadedTexture;
  const MipChoice mip = MipChoiceFor(ctx, tex);
  LONG lastLevel = -1;
  float scaleU = 0, scaleV = 0;

  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  TriangleRecords recs(ins, records);
  while (recs.More()) {
    const Triangle t = TakeTriangle(recs, vertices);
    // The cull mask, not the cull mode: 0 under D3DCULL_NONE. The sliver
    // test runs in every mode.
    const float area = PackedArea(t);
    const DWORD bits = Bits(area);
    const DWORD a = bits ^ ctx->dwCullSignFlip;
    if (IsNaNBits(bits) || static_cast<LONG>(a & ctx->dwCullSignMask) < 0) continue;
    if (SliverReject(*t.v[0], *t.v[1], *t.v[2], a)) continue;
    cmd.Reserve<188>();  // level words 6, stipple 9, vertices 30, draw 2

    const LONG level = SelectMipLevel(mip, area, *t.v[0], *t.v[1], *t.v[2]);
    if (level != lastLevel) {
      SendMipLevelWords(ctx, cmd, tex, level);
      lastLevel = level;
      scaleU = tex->TexLevels[level].fLevelScaleU;
      scaleV = tex->TexLevels[level].fLevelScaleV;
    }
    float l[3];
    Luminances(t, rf, l);
    const TriangleTex tc = TexCoordSteps(ctx, rf, t.v, scaleU, scaleV);
    if (rf & RF_STIPPLEDALPHA) SendStipplePattern(ctx, cmd, t.v[0]->color);
    if (!(rf & RF_GOURAUD)) {
      cmd.Charge(1);
      cmd.Write(reg::FlatColour, FlatColourWord(x.masks(t.v[0]->color)));
    }
    for (DWORD k = 0; k < 3; ++k) {
      cmd.Charge(charge);
      SendTexVertex<AA>(cmd, mask, k, tc.v[k], l[k], *t.v[k], x);
    }
    cmd.Charge(1);
    cmd.Write(reg::StartTriangle, w);
    cmd.Commit();
  }
}

}  // namespace

QOVA_TWINS(TriPackedTex, PackedTexTriangles)
QOVA_TWINS(TriPackedTexMip, PackedTexMipTriangles)
