// Packed textured triangles: each vertex one burst word whose mask the
// render flags build (S T Q [specular] [fog] X Y Z [colour]).
//
//   TriPackedTex     keeps the chip's three vertex slots from one triangle
//                    to the next and sends only the vertices they lack;
//                    at most 41 dwords per triangle.
//   TriPackedTexMip  the per-triangle mip level and its texture words;
//                    all three vertices, at most 47 dwords.
#include <array>

#include "render/setup/device9/packed.h"
#include "render/setup/device9/renderers.h"

namespace {

constexpr DWORD H_SPECULAR = 0x0008, H_FOG = 0x0200;

// The colour masks: (c | OR) & AND. Blend class 2 overrides both flags.
struct PackedTexColourMasks {
  DWORD andMask, orMask;
  DWORD operator()(DWORD c) const { return (c | orMask) & andMask; }
};
using ColourMasks = PackedTexColourMasks;
inline ColourMasks PackedTexMasks(const D3DContext* ctx, DWORD rf) {
  if (ctx->dwBlendClass == 2) return {0xc07f7f7fu, 0xc0000000u};
  return {BlendClassMask(ctx, rf), rf & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0};
}

// The burst mask of slot 0 from the render flags.
constexpr DWORD VertexMask(DWORD rf) {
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

// The same burst for a form the loop is compiled for (RF_SPECULAR, RF_FOG,
// RF_GOURAUD of PACKED_TEX_FORM), in 16-byte stores: the burst word with S,
// T, Q, then the last extra word before X, Y, Z with them (or X, Y, Z with
// the colour after them).
constexpr DWORD PACKED_TEX_FORM = RF_SPECULAR | RF_FOG | RF_GOURAUD;
template <bool AA, DWORD Form>
QOVA_WRITER_INLINE void SendTexVertexOf(CommandWriter& cmd, DWORD slot, SlotSTQ stq, float specular,
                                        const D3DTLVERTEX& v, const ColourMasks& masks) {
  constexpr bool withSpecular = Form & RF_SPECULAR, fog = Form & RF_FOG, colour = Form & RF_GOURAUD;
  constexpr DWORD mask = VertexMask(Form);
  DWORD* p = cmd.Take(1 + static_cast<DWORD>(__builtin_popcount(mask)));
  Store4(p, FirstAndThree(BurstTag(SlotGroup(slot), mask), stq));
  const __m128 w = VertexWords(v);
  DWORD* q = p + 4;
  if constexpr (withSpecular || fog) {
    const DWORD fogWord = Bits(FogRamp32[v.specular >> 27]);
    if constexpr (withSpecular && fog) *q++ = Bits(specular);
    Store4(q, FirstAndXYZ<AA>(fog ? fogWord : Bits(specular), w));
    if constexpr (colour) q[4] = masks(v.color);
  } else if constexpr (colour) {
    // X, Y, Z and rhw, then the colour over rhw.
    Store4(q, _mm_castps_si128(ScreenWords<AA>(w)));
    q[3] = masks(v.color);
  } else {
    q[0] = Bits(ScreenX<AA>(v));
    q[1] = Bits(ScreenY<AA>(v));
    q[2] = Bits(v.sz);
  }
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

// The wrap rule on one axis; whether it moved a coordinate (compared as
// numbers: a NaN always counts as moved).
inline bool WrapMoved(float c[3]) {
  const float before[3] = {c[0], c[1], c[2]};
  WrapAxis(c);
  return before[0] != c[0] || before[1] != c[1] || before[2] != c[2];
}

// The u, v of a triangle's vertices (lanes 0 and 1 of each) after the wrap
// rule, and its marks in bTexAdjust's word.
struct WrappedUV {
  __m128 uv[3];
  DWORD marks;
};
// The wrap rule one coordinate at a time, out of the loop. The vertices
// are passed by value: a triangle passed by reference would be stored to
// memory on every pass of the loop, for the rare call.
__attribute__((noinline)) WrappedUV WrapUVSlowly(const D3DTLVERTEX* v0, const D3DTLVERTEX* v1,
                                                 const D3DTLVERTEX* v2, DWORD wrap) {
  WrappedUV w{};
  float u[3] = {v0->tu, v1->tu, v2->tu};
  float v[3] = {v0->tv, v1->tv, v2->tv};
  const DWORD movedU = (wrap & WRAP_U) && WrapMoved(u);
  const DWORD movedV = (wrap & WRAP_V) && WrapMoved(v);
  w.marks =
      movedU * TexAdjustBit(TEX_ADJUST_WRAPPED_U) | movedV * TexAdjustBit(TEX_ADJUST_WRAPPED_V);
  for (int k = 0; k < 3; ++k) w.uv[k] = _mm_setr_ps(u[k], v[k], 0.0f, 0.0f);
  return w;
}
inline __m128 VertexUV(const D3DTLVERTEX& v) {
  static_assert(offsetof(D3DTLVERTEX, tu) + 4 == offsetof(D3DTLVERTEX, tv));
  return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v.tu)));
}

// --- The slots from one triangle to the next ---
//
// After a drawn triangle the chip's three slots hold its vertices, corner k
// in slot P(k), P one of the six orders below. The next triangle keeps V1
// (V2) in its slot when it is the last triangle's V3, else when it is the
// last triangle's V1 (V2); V1 and V2 both the last V3 keep it once (one
// slot cannot stand for two corners: V2 is sent). V3 and the vertices not
// kept are sent into the free slots, lowest first, in corner order; when
// neither V1 nor V2 is kept, all three go into slots 0, 1, 2. So the
// outcome follows from P and four comparisons alone (`same`: bit 0 V1 is
// the last V3, bit 1 V1 is the last V1, bit 2 V2 is the last V3, bit 3 V2
// is the last V2), worked out here from the rule for each: the loop then
// makes the four comparisons as one vector compare and looks the outcome
// up, instead of carrying three slot numbers and three flags through its
// registers. Vertices are compared by their indices (one array: the same
// index is the same vertex).
//
// An outcome: the corners sent (bits 0-2), the slot of corner k (bits
// 3 + 2 k, 4 + 2 k) and the first entry of P's row of the table (bits 16
// and up: 16 times the number of P).
constexpr DWORD kPackedOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                       {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
constexpr DWORD PackedOrderOf(const DWORD slot[3]) {
  for (DWORD i = 0; i < 6; ++i)
    if (kPackedOrders[i][0] == slot[0] && kPackedOrders[i][1] == slot[1] &&
        kPackedOrders[i][2] == slot[2])
      return i;
  return 0;
}
constexpr DWORD SentCorners(DWORD o) { return o & 7; }
constexpr DWORD CornerSlot(DWORD o, DWORD k) { return (o >> (3 + 2 * k)) & 3; }
constexpr DWORD OutcomeRow(DWORD o) { return o >> 16; }
constexpr DWORD PackedOutcome(const DWORD slot[3], DWORD sent) {
  return sent | slot[0] << 3 | slot[1] << 5 | slot[2] << 7 | 16 * PackedOrderOf(slot) << 16;
}
constexpr DWORD kInOrder[3] = {0, 1, 2};
// Every corner sent, into slots 0, 1, 2.
constexpr DWORD ALL_SENT = PackedOutcome(kInOrder, 7);

constexpr DWORD PackedSlotOutcome(DWORD order, DWORD same) {
  const DWORD* last = kPackedOrders[order];
  bool send[3] = {true, true, true};
  DWORD slot[3] = {0, 0, 0};
  for (DWORD k = 0; k < 2; ++k) {
    if (same >> (2 * k) & 1) {
      send[k] = false;
      slot[k] = last[2];
    } else if (same >> (2 * k + 1) & 1) {
      send[k] = false;
      slot[k] = last[k];
    }
  }
  if (!send[0] && !send[1] && slot[0] == slot[1]) send[1] = true;
  if (send[0] && send[1]) return ALL_SENT;
  unsigned taken = 0;
  for (DWORD k = 0; k < 2; ++k)
    if (!send[k]) taken |= 1u << slot[k];
  DWORD sent = 0;
  for (DWORD k = 0; k < 3; ++k) {
    if (!send[k]) continue;
    slot[k] = 0;
    while (taken & (1u << slot[k])) ++slot[k];
    taken |= 1u << slot[k];
    sent |= 1u << k;
  }
  return PackedOutcome(slot, sent);
}
// Row P (16 entries) holds the outcomes after order P, by `same`.
inline constexpr auto kPackedSlotOutcomes = [] {
  std::array<DWORD, 6 * 16> t{};
  for (DWORD order = 0; order < 6; ++order)
    for (DWORD same = 0; same < 16; ++same) t[16 * order + same] = PackedSlotOutcome(order, same);
  return t;
}();
// A strip drawn as a list, (0 1 2) then (2 1 3): V1 is the last V3, V2 the
// last V2, V3 goes into slot 0, the one they leave free.
static_assert(kPackedSlotOutcomes[1 | 8] == (4 | 2 << 3 | 1 << 5 | 0 << 7 | 16 * 5 << 16));
// The same vertex as V1 and V2, both the last V3: V2 and V3 are sent.
static_assert(SentCorners(kPackedSlotOutcomes[1 | 4]) == 6);

// The comparisons of `same` in one vector: (V1, V1, V2, V2) against the
// last triangle's (V3, V1, V3, V2), kept as a vector for the next.
struct SlotMatch {
  __m128i last = _mm_set1_epi32(-1);  // no triangle yet: no index matches
  QOVA_WRITER_INLINE DWORD Same(const D3DTRIANGLE& r) {
    const __m128i v12 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(r.v1), _mm_cvtsi32_si128(r.v2));
    const __m128i probe = _mm_shuffle_epi32(v12, _MM_SHUFFLE(1, 1, 0, 0));
    const auto same =
        static_cast<DWORD>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(probe, last))));
    last = _mm_unpacklo_epi32(_mm_shuffle_epi32(_mm_cvtsi32_si128(r.v3), 0), v12);
    return same;
  }
};

template <bool AA, DWORD Form>
void PackedTexTrianglesOf(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                          const void* records) {
  constexpr bool gouraud = Form & RF_GOURAUD;
  constexpr LONG charge = (gouraud ? 8 : 7) + (Form & RF_SPECULAR ? 1 : 0);
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | (rf & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0);
  const ColourMasks masks = PackedTexMasks(ctx, rf);
  const DWORD wrap = ctx->dwRenderState[D3DRENDERSTATE_WRAP0];
  const __m128 scale = _mm_setr_ps(ctx->fTexScaleU, ctx->fTexScaleV, 0.0f, 0.0f);
  const bool perspective = rf & RF_PERSPECTIVE;
  // bTexAdjust as one word, kept here for the call; only its wrap marks
  // change (the last triangle's, and only with the wrap rule on), stored
  // back at its end.
  DWORD adjust = (rf & RF_SPECULAR) && !gouraud ? TexAdjustBit(TEX_ADJUST_LEVEL) : 0;
  DWORD stipple = ctx->dwStippleLevel;

  // The last triangle drawn and the slots it lies in.
  SlotMatch match;
  DWORD row = OutcomeRow(ALL_SENT);

  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  // 41 dwords at most. Under D3DCULL_NONE neither the cull nor the sliver
  // test runs.
  ForEachPackedTriangleBatched<0x100, 41 * 4, WITH_SLIVERS>(
      ctx, cmd, ins, vertices, records, [&](const Triangle& t, auto paced) QOVA_BODY_INLINE {
        // Slots are kept only between two triangles without a mark (nor
        // the level mark of the call).
        WrappedUV wrapped;
        DWORD marked = adjust;
        if (wrap) {
          wrapped = WrapUVSlowly(t.v[0], t.v[1], t.v[2], wrap);
          adjust = (adjust & ~TEX_ADJUST_WRAP_MARKS) | wrapped.marks;
          marked |= adjust;
        }
        const DWORD same = match.Same(t.rec);
        const DWORD outcome = marked == 0 ? kPackedSlotOutcomes[row | same] : ALL_SENT;
        row = OutcomeRow(outcome);

        if (rf & RF_STIPPLEDALPHA) SendStipplePattern(stipple, cmd, t.v[0]->color);
        if constexpr (!gouraud) {
          ChargeIf(cmd, paced, 1);
          cmd.Write(reg::FlatColour, FlatColourWord(masks(t.v[0]->color)));
        }
        float l[3];
        Luminances(t, Form, l);
        for (DWORD k = 0; k < 3; ++k) {
          if (!(outcome & (1u << k))) continue;
          ChargeIf(cmd, paced, charge);
          const __m128 uv = wrap ? wrapped.uv[k] : VertexUV(*t.v[k]);
          SendTexVertexOf<AA, Form>(cmd, CornerSlot(outcome, k),
                                    STQOf(uv, scale, perspective, *t.v[k]), l[k], *t.v[k], masks);
        }
        ChargeIf(cmd, paced, 1);
        cmd.Write(reg::StartTriangle, w);
      });
  StoreAdjust(ctx, adjust);
  ctx->dwStippleLevel = stipple;
}

template <bool AA, DWORD... Forms>
void PackedTexTrianglesFor(DWORD form, D3DContext* ctx, const D3DINSTRUCTION* ins,
                           const D3DTLVERTEX* vertices, const void* records) {
  ((form == Forms ? PackedTexTrianglesOf<AA, Forms>(ctx, ins, vertices, records) : void()), ...);
}

template <bool AA>
void PackedTexTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                        const void* records) {
  constexpr DWORD F = RF_FOG, S = RF_SPECULAR, G = RF_GOURAUD;
  static_assert(PACKED_TEX_FORM == (F | S | G));
  PackedTexTrianglesFor<AA, 0, F, S, F | S, G, G | F, G | S, G | F | S>(
      ctx->dwRenderFlags & PACKED_TEX_FORM, ctx, ins, vertices, records);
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
