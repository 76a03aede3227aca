// SetupUnit triangle renderers: solid triangles through the setup unit's
// vertex slots and colour banks, one StartTriangle each.
//
// Word budgets per triangle (dwords, the room of 0x200 bytes covers all):
//   TriSetupUnit       fog 6, coordinates 12, stipple 9, colours 15, draw 2 = 44
//   TriSetupUnitTex    vertices 21, fog 6, stipple 9, colours 15, draw 2    = 53
//   TriSetupUnitTexMip level words 6, then as TriSetupUnitTex               = 59
// FIFO charges (entries) precede each group, as the pacing counts them.
#include <bit>

#include "core/pixelformat.h"
#include "render/setup/protocol.h"
#include "render/setup/renderers.h"

namespace {

inline void SendFogPairs(CommandWriter& cmd, const Triangle& t) {
  for (DWORD k = 0; k < 3; ++k) cmd.Write(FogValueReg(k), FogValueWord(t.v[k]->specular));
}

// Gouraud colours of three slots: R, G, B (and A) in banks 0, 1, 2.
inline void SendColourBanks(CommandWriter& cmd, const DWORD c[3], bool alpha) {
  for (DWORD k = 0; k < 3; ++k) SendColourBank(cmd, k, c[k], alpha);
}

// The raw pixel of a fast fill in the target's 16-bit layout: each of red,
// green and blue takes the top bits of its 8-bit component that its mask
// holds. A target whose layout names no colour bits gets 5:5:5.
struct Pack16 {
  DWORD shift[3];  // red, green, blue
  DWORD width[3];
};
Pack16 Pack16Of(const D3DContext* ctx) {
  const DDPIXELFORMAT* f = SurfacePixelFormat(ctx->lpTarget);
  if (!f) f = &ctx->lpDriverBlock->ddpfDisplay;
  const DWORD masks[3] = {f->dwRBitMask & 0xffff, f->dwGBitMask & 0xffff, f->dwBBitMask & 0xffff};
  if (!masks[0] || !masks[1] || !masks[2]) return {{10, 5, 0}, {5, 5, 5}};
  Pack16 p;
  for (int i = 0; i < 3; ++i) {
    p.shift[i] = static_cast<DWORD>(std::countr_zero(masks[i]));
    const DWORD w = static_cast<DWORD>(std::popcount(masks[i]));
    p.width[i] = w > 8 ? 8 : w;
  }
  return p;
}
inline DWORD PackPixel16(const Pack16& p, DWORD c) {
  const DWORD comp[3] = {(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff};
  DWORD px = 0;
  for (int i = 0; i < 3; ++i) px |= (comp[i] >> (8 - p.width[i])) << p.shift[i];
  px &= 0xffff;
  return px | px << 16;
}

}  // namespace

// Fast flat fill: the untextured, unshaded triangles without depth, fog or
// blending, filled by the block-fill path while ShadingControl is 0. The
// bracket around the records is written whatever happens to them: all
// culled, or a STARTFLAT run that ends the call early.
void WINAPI TriSetupUnitFlatFill(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                                 const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | DRAW_BLOCK_FILL;
  const bool sixteen = ctx->dwBytesPerPixel == 2;
  const Pack16 pack = sixteen ? Pack16Of(ctx) : Pack16{};
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);

  cmd.Reserve<8>();
  cmd.Charge(1);
  cmd.Write(reg::ShadingControl, 0);
  cmd.Commit();

  ForEachTriangle<WITH_STARTFLAT>(ctx, cmd, ins, vertices, records, [&](const Triangle& t, float) {
    DWORD c = t.v[0]->color;
    if (rf & RF_SPECULAR) c = SaturatingSpecularAdd(c, t.v[0]->specular);
    cmd.Charge(6);
    for (DWORD k = 0; k < 3; ++k) SendXY(cmd, k, *t.v[k]);
    cmd.Charge(2);
    cmd.Write(reg::BlockFillColour, sixteen ? PackPixel16(pack, c) : c & 0x00ffffff);
    cmd.Write(reg::StartTriangle, w);
  });

  cmd.Reserve<8>();
  cmd.Charge(1);
  cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
  cmd.Commit();
}

// Untextured triangles: flat or Gouraud, specular added, fog values,
// stippled alpha.
void WINAPI TriSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                         const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | (rf & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0);
  const DWORD mask = BlendClassMask(ctx, rf);
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  ForEachTriangle<WITH_STARTFLAT>(ctx, cmd, ins, vertices, records, [&](const Triangle& t, float) {
    DWORD c[3] = {SpecularAdded(rf, *t.v[0]), SpecularAdded(rf, *t.v[1]),
                  SpecularAdded(rf, *t.v[2])};
    if (rf & RF_FOG) {
      cmd.Charge(3);
      SendFogPairs(cmd, t);
    }
    cmd.Charge(6);
    for (DWORD k = 0; k < 3; ++k) SendXYZ(cmd, k, *t.v[k]);
    if (rf & RF_STIPPLEDALPHA) SendStipplePattern(ctx, cmd, t.v[0]->color);
    if (!(rf & RF_GOURAUD)) {
      cmd.Charge(1);
      cmd.Write(reg::FlatColour, FlatColourWord(c[0]));
    } else if (rf & RF_ALPHABLEND) {
      for (DWORD& x : c) x &= mask;
      cmd.Charge(9);
      SendColourBanks(cmd, c, true);
    } else {
      cmd.Charge(6);
      SendColourBanks(cmd, c, false);
    }
    cmd.Charge(1);
    cmd.Write(reg::StartTriangle, w);
  });
}

namespace {

// The four textured members share one body; they differ in the fog the
// slots carry (fog values in the colour banks, or specular as fog in the
// slots), in the per-triangle mip level, and in their flat colour.
template <bool SpecAsFog, bool Mip>
void TexturedTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                       const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD o = rf & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA | (rf & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0) |
                  (SpecAsFog ? DRAW_FOGGED : 0);
  const DWORD mask = BlendClassMask(ctx, rf);
  const DWORD flatMask = ctx->dwBlendClass == 1 ? CLASS1_MASK : 0xffffffffu;
  DriverBlock* block = ctx->lpDriverBlock;
  // Without mip-mapping family 4 scales by the texture size; family 1 sends
  // the coordinates as they are.
  const bool family4 = block->lpBoard->dwChipFamily == FAMILY_4;
  float scaleU = family4 ? ctx->fTexScaleU : 1.0f;
  float scaleV = family4 ? ctx->fTexScaleV : 1.0f;
  TextureRecord* tex = ctx->lpLoadedTexture;
  MipChoice mip{};
  LONG lastLevel = -1;
  if constexpr (Mip) mip = MipChoiceFor(ctx, tex);

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect);
  // The mip members skip no STARTFLAT runs.
  ForEachTriangle<!Mip>(ctx, cmd, ins, vertices, records, [&](const Triangle& t, float a) {
    if constexpr (Mip) {
      const LONG level = SelectMipLevel(mip, a, *t.v[0], *t.v[1], *t.v[2]);
      if (level != lastLevel) {
        SendMipLevelWords(ctx, cmd, tex, level);
        lastLevel = level;
        const TextureLevel& l = tex->TexLevels[level];
        scaleU = l.fLevelScaleU;
        scaleV = l.fLevelScaleV;
      }
    }
    DWORD c[3] = {t.v[0]->color | o, t.v[1]->color | o, t.v[2]->color | o};
    const TriangleTex tc = TexCoordSteps(ctx, rf, t.v, scaleU, scaleV);

    if constexpr (SpecAsFog) {
      float f[3];
      f[0] = SpecularFog(t.v[0]->specular);
      f[1] = rf & RF_GOURAUD ? SpecularFog(t.v[1]->specular) : f[0];
      f[2] = rf & RF_GOURAUD ? SpecularFog(t.v[2]->specular) : f[0];
      cmd.Charge(8);
      SendSTQFXYZ(cmd, 0, tc.v[0], f[0], *t.v[0]);
      SendSTQFXYZ(cmd, 1, tc.v[1], f[1], *t.v[1]);
      cmd.Charge(4);
      SendSTQFXYZ(cmd, 2, tc.v[2], f[2], *t.v[2]);
    } else {
      cmd.Charge(12);
      for (DWORD k = 0; k < 3; ++k) SendSTQXYZ(cmd, k, tc.v[k], *t.v[k]);
      if (rf & RF_FOG) {
        cmd.Charge(3);
        SendFogPairs(cmd, t);
      }
    }
    if (rf & RF_STIPPLEDALPHA) SendStipplePattern(ctx, cmd, t.v[0]->color);

    if (rf & RF_GOURAUD) {
      for (DWORD& x : c) x = ColourCurve(x);
      if (rf & RF_ALPHABLEND) {
        for (DWORD& x : c) x &= mask;
        cmd.Charge(8);
        SendColourBanks(cmd, c, true);
      } else {
        cmd.Charge(6);
        SendColourBanks(cmd, c, false);
      }
    } else {
      // Specular as fog sends V1's colour past the curve: without the opaque
      // alpha in the plain member, with it in the mip member.
      const DWORD flat = !SpecAsFog ? ColourCurve(c[0]) : Mip ? c[0] : t.v[0]->color;
      cmd.Charge(1);
      cmd.Write(reg::FlatColour, FlatColourWord(flat & flatMask));
    }
    cmd.Charge(1);
    cmd.Write(reg::StartTriangle, w);
  });
}

}  // namespace

void WINAPI TriSetupUnitTex(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                            const void* records) {
  TexturedTriangles<false, false>(ctx, ins, vertices, records);
}

void WINAPI TriSetupUnitTexSpecAsFog(D3DContext* ctx, const D3DINSTRUCTION* ins,
                                     D3DTLVERTEX* vertices, const void* records) {
  TexturedTriangles<true, false>(ctx, ins, vertices, records);
}

void WINAPI TriSetupUnitTexMip(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                               const void* records) {
  TexturedTriangles<false, true>(ctx, ins, vertices, records);
}

void WINAPI TriSetupUnitTexMipSpecAsFog(D3DContext* ctx, const D3DINSTRUCTION* ins,
                                        D3DTLVERTEX* vertices, const void* records) {
  TexturedTriangles<true, true>(ctx, ins, vertices, records);
}
