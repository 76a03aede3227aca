// Packed untextured triangles: the general member (Z, fog, specular,
// stippled alpha, flat or Gouraud) and the fast flat fill.
//
// Word budgets per triangle (dwords):
//   TriPacked          fog 6, coordinates 12, stipple 9, colours 6, draw 2 = 35
//   TriPackedFlatFill  coordinates 9, fill colour 2, draw 2               = 13
#include "render/setup/device9/packed.h"
#include "render/setup/device9/renderers.h"

namespace {

// The render flags that shape every triangle's words; a call runs the
// loop built for its combination of them.
constexpr DWORD PACKED_FORM = RF_FOG | RF_SPECULAR | RF_GOURAUD;

template <bool AA, DWORD Form>
void PackedTrianglesOf(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                       const void* records) {
  constexpr bool fog = Form & RF_FOG, gouraud = Form & RF_GOURAUD;
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | (rf & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0);
  const DWORD mask = BlendClassMask(ctx, rf);
  const bool stippled = rf & RF_STIPPLEDALPHA;
  // The burst words of colour banks 0 and 1 (lanes 0, 1), of bank 2 and
  // the StartTriangle register (lanes 0, 1), and the draw word.
  const __m128i tags01 =
      _mm_setr_epi32(static_cast<int>(BurstTag(BankGroup(0), BANK_PACKED)),
                     static_cast<int>(BurstTag(BankGroup(1), BANK_PACKED)), 0, 0);
  const __m128i tag2Draw = _mm_setr_epi32(static_cast<int>(BurstTag(BankGroup(2), BANK_PACKED)),
                                          static_cast<int>(reg::StartTriangle), 0, 0);
  const __m128i drawWord = _mm_cvtsi32_si128(static_cast<int>(w));
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  // 35 dwords at most.
  ForEachPackedTriangleBatched<0x100, 35 * 4, NO_SLIVERS>(
      ctx, cmd, ins, vertices, records, [&](const Triangle& t, auto paced) QOVA_BODY_INLINE {
        if constexpr (fog) {
          ChargeIf(cmd, paced, 3);
          for (DWORD k = 0; k < 3; ++k) cmd.Write(FogValueReg(k), FogValueWord(t.v[k]->specular));
        }
        ChargeIf(cmd, paced, 9);
        SendTriangleXYZPacked<AA>(cmd, t);
        if (stippled) SendStipplePattern(ctx, cmd, t.v[0]->color);
        if constexpr (gouraud && !decltype(paced)::value) {
          // Unpaced, the three colour bursts and the draw pair are eight
          // words in a row: two 16-byte stores, the burst words and the
          // colours interleaved lane by lane.
          auto colour = [&](DWORD k) {
            return _mm_cvtsi32_si128(static_cast<int>(SpecularAdded(Form, *t.v[k]) & mask));
          };
          DWORD* p = cmd.Take(8);
          Store4(p, _mm_unpacklo_epi32(tags01, _mm_unpacklo_epi32(colour(0), colour(1))));
          Store4(p + 4, _mm_unpacklo_epi32(tag2Draw, _mm_unpacklo_epi32(colour(2), drawWord)));
          return;
        } else if constexpr (gouraud) {
          ChargeIf(cmd, paced, 3);
          for (DWORD k = 0; k < 3; ++k)
            SendPackedColour(cmd, k, SpecularAdded(Form, *t.v[k]) & mask);
        } else {
          ChargeIf(cmd, paced, 1);
          cmd.Write(reg::FlatColour, FlatColourWord(SpecularAdded(Form, *t.v[0]) & mask));
        }
        ChargeIf(cmd, paced, 1);
        cmd.Write(reg::StartTriangle, w);
      });
}

template <bool AA, DWORD... Forms>
void PackedTrianglesFor(DWORD form, D3DContext* ctx, const D3DINSTRUCTION* ins,
                        const D3DTLVERTEX* vertices, const void* records) {
  ((form == Forms ? PackedTrianglesOf<AA, Forms>(ctx, ins, vertices, records) : void()), ...);
}

template <bool AA>
void PackedTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                     const void* records) {
  constexpr DWORD F = RF_FOG, S = RF_SPECULAR, G = RF_GOURAUD;
  static_assert(PACKED_FORM == (F | S | G));
  PackedTrianglesFor<AA, 0, F, S, F | S, G, G | F, G | S, G | F | S>(
      ctx->dwRenderFlags & PACKED_FORM, ctx, ins, vertices, records);
}

// The raw pixel of a fast fill: 5:5:5 when the display's red mask is
// 0x7c00, else 5:6:5, in both halves; the colour's low 24 bits on every
// other depth.
constexpr DWORD RED_MASK_555 = 0x7c00;
constexpr DWORD FillPixel(DWORD c, DWORD bytesPerPixel, DWORD redMask) {
  if (bytesPerPixel != 2) return c & 0x00ffffff;
  const DWORD r5 = (c >> 19) & 0x1f, b5 = (c >> 3) & 0x1f, g = (c >> 8) & 0xff;
  const DWORD q =
      redMask == RED_MASK_555 ? r5 << 10 | (g >> 3) << 5 | b5 : r5 << 11 | (g >> 2) << 5 | b5;
  return q | q << 16;
}
static_assert(FillPixel(0x00ff8040, 2, 0xf800) == 0xfc08fc08);
static_assert(FillPixel(0x00ff8040, 2, 0x7c00) == 0x7e087e08);
static_assert(FillPixel(0x00ff8040, 4, 0xff0000) == 0x00ff8040);

// The fill runs with ShadingControl 0; the bracket around the records is
// written whatever happens to them (all culled, or a STARTFLAT run that
// ends the call).
template <bool AA>
void PackedFlatFill(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                    const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | DRAW_BLOCK_FILL;
  const DWORD bpp = ctx->dwBytesPerPixel;
  const DWORD redMask = ctx->lpDriverBlock->ddpfDisplay.dwRBitMask;
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);

  cmd.Reserve<8>();
  cmd.Charge(1);
  cmd.Write(reg::ShadingControl, 0);
  cmd.Commit();

  TriangleRecords recs(ins, records);
  bool skip = true;
  while (recs.More()) {
    const Triangle t = TakeTriangle(recs, vertices);
    DWORD a;
    if (PackedCullTest(ctx, t, a)) {
      recs.Skip(SkipStartFlatRun(t.rec, skip));
      skip = true;
      continue;
    }
    if (ctx->dwCullMode != D3DCULL_NONE) skip = false;
    cmd.Reserve<0x200>();
    const DWORD c = SpecularAdded(rf, *t.v[0]);
    cmd.Charge(6);
    for (DWORD k = 0; k < 3; ++k) {
      cmd.Burst(SlotGroup(k), SLOT_XY);
      cmd.Data(Bits(ScreenX<AA>(*t.v[k])));
      cmd.Data(Bits(ScreenY<AA>(*t.v[k])));
    }
    cmd.Charge(1);
    cmd.Write(reg::BlockFillColour, FillPixel(c, bpp, redMask));
    cmd.Charge(1);
    cmd.Write(reg::StartTriangle, w);
    cmd.Commit();
  }

  cmd.Reserve<8>();
  cmd.Charge(1);
  cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
  cmd.Commit();
}

}  // namespace

QOVA_TWINS(TriPacked, PackedTriangles)
QOVA_TWINS(TriPackedFlatFill, PackedFlatFill)
