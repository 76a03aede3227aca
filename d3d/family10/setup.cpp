// Family 10: a new context's register state and hooks.
#include <initializer_list>

#include "core/cmdstream.h"
#include "d3d/family10/setup_unit.h"
#include "d3d/renderstate.h"
#include "d3d/rendertarget.h"
#include "d3d/validate.h"

// Gives a new context its starting register words and installs its validation and render-state
// hooks. It first edits the shadows that the target set-up refines, calls SetRenderTargetFamily10,
// then sends the remaining words in charged groups through one writer. Most edits are a mask and
// an OR, so bits outside the mask survive from whatever the shadow held. The blend and alpha-test
// words are not sent here but marked dirty for the first validation. lpDriverBlock and lpTarget
// must be set beforehand; lpZBuffer may be null.
DWORD WINAPI SetupContextFamily10(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;

  ctx->dwDitherControl = (ctx->dwDitherControl & ~0x3c0u) | 0x401;
  ctx->dwShadow5f4 = (ctx->dwShadow5f4 & ~0x1fc0fffu) | 0x30000;
  ctx->dwDepthReadControl &= ~0x70600u;
  ctx->dwShadow5f5 = (ctx->dwShadow5f5 & ~0xfffffu) | 0x4000;
  ctx->dwDirty |= DIRTY_BLEND;
  // The mask keeps bits 0-1, the depth-format code that DepthFormat fills in during the call
  // below.
  ctx->dwShadow111Fam10 &= 0xf00ff803u;
  ctx->dwShadow119Fam10 &= 0xf00ff803u;
  ctx->dwShadow6a4 &= ~0x3ffu;
  ctx->dwShadow6a0 = (ctx->dwShadow6a0 & ~0x3ffu) | 0x1;

  // Runs before the writer below is opened, because it opens and commits one of its own. It also
  // fills the format and pitch fields that the masks further down take care to keep.
  SetRenderTargetFamily10(ctx, ctx->lpTarget, ctx->lpZBuffer);

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x200>();  // 55 pairs: 440 bytes

  cmd.Charge(16);  // 12 pairs
  ctx->dwShadow157 = (ctx->dwShadow157 & ~0x6u) | 0x1;
  cmd.Write(reg::Reg0x157, ctx->dwShadow157);
  ctx->dwShadow5dc = (ctx->dwShadow5dc & ~0x1u) | 0x100;
  cmd.Write(reg::Reg0x5dcFam10, ctx->dwShadow5dc);
  ctx->dwShadow5e0 &= ~0x1u;
  cmd.Write(reg::Reg0x5e0Fam10, ctx->dwShadow5e0);
  // Keeps bits 9-26, where the target call has just put the depth format and pitch.
  ctx->dwDepthWriteControl10 = (ctx->dwDepthWriteControl10 & 0xc7fffe01u) | 0x1;
  cmd.Write(reg::DepthWriteControl, ctx->dwDepthWriteControl10);
  // Bits 7-8, the depth format, are left out of both masks. The constant puts 7 in the compare
  // field (bits 4-6), which ValidateDepth treats as always passing.
  ctx->dwDepthTestControl10 = (ctx->dwDepthTestControl10 & ~0x540du) | 0x2a72;
  cmd.Write(reg::DepthTestControl, ctx->dwDepthTestControl10);
  ctx->dwShadow131 &= ~0x1807fu;
  cmd.Write(reg::Reg0x131DepthGroup, ctx->dwShadow131);
  ctx->dwShadow0d2 = (ctx->dwShadow0d2 & ~0x2u) | 0x1;
  cmd.Write(reg::Reg0x0d2FogGroup, ctx->dwShadow0d2);
  ctx->dwRenderFlags &= ~RF_FOG;
  ctx->dwShadow130 &= ~0x7ffffu;
  cmd.Write(reg::Reg0x130DepthGroup, ctx->dwShadow130);
  cmd.Write(reg::TexelTestUpper, 0);
  cmd.Write(reg::TexelTestLower, 0);
  cmd.Write(reg::Reg0x095, 0);
  cmd.Write(reg::Reg0x09f, 0);

  cmd.Charge(16);  // 12 pairs
  // Leaves the test off with reference 0 and 14, which is 7 << 1, as the compare code:
  // D3DCMP_ALWAYS less D3DCMP_NEVER.
  ctx->dwAlphaTest10 = (ctx->dwAlphaTest10 & ~0xff1u) | 14;
  ctx->dwDirty |= DIRTY_ALPHATEST;
  ctx->dwShadow1e3 = (ctx->dwShadow1e3 & ~0x5u) | 0xa;
  cmd.Write(reg::Reg0x1e3TexelControl, ctx->dwShadow1e3);
  cmd.Write(reg::Reg0x034, 0x25);
  // Starts with the cull bit 0x20000 set and with the depth bit 0x80 and second-unit bit 0x4000000
  // clear; validation raises those two when needed.
  SetSetupUnitControl10(ctx, (ctx->dwSetupUnitControl10 & 0xebe68d7du) | 0x68d7d);
  cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl10);
  cmd.Write(reg::Reg0x290, 0);
  cmd.Write(reg::Reg0x291, 0);
  ctx->dwShadow26a &= ~0xffu;
  cmd.Write(reg::Reg0x26aSetupFamily10, ctx->dwShadow26a);
  ctx->dwTexCoordControl10 = (ctx->dwTexCoordControl10 & ~0x1d4u) | 0x2002b;
  cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl10);
  // Both units' texture size words: size code 8 (log2 of 256) in bits 1-4.
  ctx->dwShadow680 = (ctx->dwShadow680 & 0x800e0200u) | 0xe0310;
  cmd.Write(reg::Reg0x680Fam10Tex, ctx->dwShadow680);
  ctx->dwShadow681 = (ctx->dwShadow681 & 0x801f0200u) | 0x1f0310;
  cmd.Write(reg::Reg0x681Fam10Tex, ctx->dwShadow681);
  ctx->dwShadow667 = (ctx->dwShadow667 & 0xfc207c00u) | 0x207d10;
  cmd.Write(reg::Reg0x667Fam10Tex, ctx->dwShadow667);
  ctx->dwShadow668 = (ctx->dwShadow668 & 0xfc207c00u) | 0x207d10;
  cmd.Write(reg::Reg0x668Fam10Tex, ctx->dwShadow668);
  ctx->dwShadow682 = 0;
  cmd.Write(reg::Reg0x682Fam10Tex, 0);

  cmd.Charge(16);  // 16 pairs
  // Bits 16 and 17 of the four combiner words are settled here, since the combiner code edits
  // lower bits and leaves these two alone.
  for (DWORD* shadow : {&ctx->dwShadow661, &ctx->dwShadow663, &ctx->dwShadow662, &ctx->dwShadow664})
    *shadow = (*shadow & ~0x20001u) | 0x10000;
  cmd.Write(reg::Reg0x661Fam10Tex, ctx->dwShadow661);
  cmd.Write(reg::Reg0x663Fam10Tex, ctx->dwShadow663);
  cmd.Write(reg::Reg0x662Fam10Tex, ctx->dwShadow662);
  cmd.Write(reg::Reg0x664Fam10Tex, ctx->dwShadow664);
  for (DWORD r :
       {reg::Reg0x686Fam10Tex, reg::Reg0x685Fam10Tex, reg::Reg0x690Fam10Tex, reg::Reg0x691Fam10Tex,
        reg::Reg0x692Fam10Tex, reg::Reg0x693Fam10Tex, reg::Reg0x694Fam10Tex, reg::Reg0x695Fam10Tex,
        reg::Reg0x696Fam10Tex, reg::Reg0x697Fam10Tex, reg::Reg0x698Fam10Tex, reg::Reg0x699Fam10Tex})
    cmd.Write(r, 0);
  cmd.Charge(16);  // 8 pairs
  for (DWORD r :
       {reg::Reg0x69aFam10Tex, reg::Reg0x69bFam10Tex, reg::Reg0x66cFam10Tex, reg::Reg0x66dFam10Tex})
    cmd.Write(r, 0);
  cmd.Write(reg::Reg0x615Fam10, 0x80000);
  cmd.Write(reg::Reg0x08aFam10, 0);
  cmd.Write(reg::Reg0x08bFam10, 0);
  cmd.Write(reg::Reg0x66bFam10Tex, 0);

  cmd.Charge(3);  // 2 pairs
  // The cleared bits include 0x400000, so specular starts off.
  ctx->dwTexColourMode10 = (ctx->dwTexColourMode10 & ~0xfbdefeu) | 0x42101;
  cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode10);
  cmd.Write(reg::Reg0x092Tex, 3);
  cmd.Charge(10);  // 5 pairs
  cmd.Write(reg::Reg0x0a0Tex, 0);
  cmd.Write(reg::Reg0x0a1Tex, 0);
  cmd.Write(reg::Reg0x108TexFamily1, 0);
  // Second write to this register: the low four bits were sent as 0xa above and end as 0x9.
  ctx->dwShadow1e3 = (ctx->dwShadow1e3 & ~0x6u) | 0x9;
  cmd.Write(reg::Reg0x1e3TexelControl, ctx->dwShadow1e3);
  // The two constants are complements in the low 16 bits, so that half becomes exactly 0xa0a1,
  // with both units' format fields zero.
  ctx->dwShadow09cFam10 = (ctx->dwShadow09cFam10 & ~0x5f5eu) | 0xa0a1;
  cmd.Write(reg::Reg0x09cTexFamily1, ctx->dwShadow09cFam10);
  cmd.Commit();

  ctx->dwRenderFlags |= RF_TEXTURE;
  ctx->pfnValidate = ValidateStateFamily10;
  ctx->pfnRenderState = RenderStateFamily10;
  return 1;
}
