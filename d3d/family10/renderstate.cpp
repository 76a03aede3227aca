// Family 10's render-state hook and the stage-0 combiner table.
#include "d3d/renderstate.h"
#include "core/globals.h"
#include "d3d/family10/setup_unit.h"

namespace {

// Turns render-state changes into context words, immediate register writes and dirty bits.
// RenderStateFamily10 passes its pairs to RunRenderStates with Family10State as the per-state
// callback, which offers a state to two common handlers before its own switch. States that live in
// one register word are sent on the spot; those that combine several states, such as blending or
// alpha test, are left to ValidateStateFamily10 through dwDirty. Texture blend modes are rewritten
// as stage-0 entries, which LoadTextureUnitFamily10 later turns into combiner words.
constexpr DWORD kUnchanged = 0xffffffff;
constexpr DWORD kCullBit = 0x20000;       // SetupUnitControl and the draw command
constexpr DWORD kSpecularBit = 0x400000;  // TexelCombineMode

// D3DRENDERSTATE_TEXTUREMAPBLEND as stage-0 combiner entries: COLOROP,
// COLORARG1, COLORARG2, ALPHAOP, ALPHAARG1, ALPHAARG2 (kUnchanged keeps the
// entry), and whether vertex alpha is sent opaque.
struct Combiner {
  DWORD entries[6];
  bool opaqueAlpha;
};
constexpr DWORD kCombinerIndex[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                     D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
// Operation 2 is SELECTARG1 and argument 2 is the texture, so the second arguments are not read
// and can keep their old values.
constexpr Combiner kDecal{{2, 2, kUnchanged, 2, 2, kUnchanged}, false};
// Colour is texture times diffuse. ALPHAOP here is provisional: with RF_OPAQUE_ALPHA set, the unit
// load replaces it by SELECTARG1 (texture) if the format has alpha, else by SELECTARG2 (diffuse).
constexpr Combiner kModulate{{4, 2, 0, 2, 2, 0}, true};
constexpr Combiner kDecalAlpha{{13, 2, 0, 3, 2, 0}, false};
constexpr Combiner kModulateAlpha{{4, 2, 0, 4, 2, 0}, false};
constexpr Combiner kAdd{{7, 2, 0, 3, 2, 0}, false};

// Null means the value is no known blend mode; the caller then leaves the stage entries as they
// are.
const Combiner* CombinerOf(DWORD blend) {
  switch (blend) {
    case 1:
    case 5:
    case 7: return &kDecal;
    case 2:
    case 6: return &kModulate;
    case 3: return &kDecalAlpha;
    case 4: return &kModulateAlpha;
    case 8: return &kAdd;
    default: return nullptr;
  }
}

void TextureMapBlend(D3DContext* ctx, DWORD value) {
  // Cleared before the lookup, so the flag of an earlier modulate mode cannot carry over into a
  // mode that takes its alpha from the combiner.
  ctx->dwRenderFlags &= ~RF_OPAQUE_ALPHA;
  if (const Combiner* c = CombinerOf(value)) {
    DWORD* stage = ctx->TextureStage[0].dwState;
    for (int i = 0; i < 6; ++i)
      if (c->entries[i] != kUnchanged) stage[kCombinerIndex[i]] = c->entries[i];
    if (c->opaqueAlpha) ctx->dwRenderFlags |= RF_OPAQUE_ALPHA;
  }
  MarkTextureReload(ctx);
}

void ShadeMode(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  // RF_GOURAUD is the current mode, and a request that matches it returns without a write. Values
  // 2 and 3 both count as smooth, so going from 2 to 3 does nothing; values outside 1 to 3 are
  // ignored.
  const bool gouraud = ctx->dwRenderFlags & RF_GOURAUD;
  bool to;
  if ((value == 2 || value == 3) && !gouraud)
    to = true;
  else if (value == 1 && gouraud)
    to = false;
  else
    return;
  // From runtime version 0x600 on, flat shading keeps ShadingControl bit 1.
  SetBit(ctx->dwShadingControl, 0x2, to || run.block->dwDXVersion >= 0x600);
  run.Write(reg::ShadingControl, ctx->dwShadingControl);
  if (ctx->bSetupUnit) {
    SetSetupUnitControl10(ctx, ctx->dwSetupUnitControl10 | 0x40);
    SetBit(ctx->dwShadow26a, 0x40, !to);
    SetBit(ctx->dwShadow711, 0x40, !to);
    run.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl10);
    run.Write(reg::Reg0x26aSetupFamily10, ctx->dwShadow26a);
    run.Write(reg::Fam10FetchVertexDwords, ctx->dwShadow711);
  }
  // Updated after the comparison above, which relies on it at the next call. The renderers are
  // chosen again because the flag has changed.
  SetBit(ctx->dwRenderFlags, RF_GOURAUD, to);
  if (ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE]) MarkTextureReload(ctx);
  ctx->dwDirty |= DIRTY_RENDERERS;
}

// Culling lives in SetupUnitControl and the draw command; dwCullMode is
// left alone.
void CullMode(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  // CW and CCW both set the bit in the set-up word and differ in the same bit of dwDrawCommand.
  // NONE therefore clears the set-up bit alone and leaves the winding bit stale.
  DWORD setup = ctx->dwSetupUnitControl10;
  switch (value) {
    case D3DCULL_NONE: setup &= ~kCullBit; break;
    case D3DCULL_CW:
      ctx->dwDrawCommand &= ~kCullBit;
      setup |= kCullBit;
      break;
    case D3DCULL_CCW:
      ctx->dwDrawCommand |= kCullBit;
      setup |= kCullBit;
      break;
    default: break;
  }
  SetSetupUnitControl10(ctx, setup);
  run.Write(reg::SetupUnitControl, setup);
}

void Family10State(StateRun& run, DWORD state, DWORD value) {
  D3DContext* ctx = run.ctx;
  // A true result from either handler ends the work, so a state they claim does not reach the
  // switch.
  if (StateShared(run, state, value) || StateStageWord(ctx, state, value)) return;
  switch (state) {
    case rs::TextureHandle: StateTextureHandle(ctx, value); break;
    case rs::TextureAddress: StateTextureAddress(ctx, value); break;
    case rs::TexturePerspective:
      SetBit(ctx->dwRenderFlags, RF_PERSPECTIVE, value != 0);
      // Bits 0x80 and 0x10 are alternatives: both are cleared, then a nonzero value sets 0x80 and
      // zero sets 0x10.
      ctx->dwShadow26a = (ctx->dwShadow26a & ~0x90u) | (value ? 0x80 : 0x10);
      run.Write(reg::Reg0x26aSetupFamily10, ctx->dwShadow26a);
      break;
    case rs::WrapU:
      // The old wrap states edit bits 0 (U) and 1 (V) of the Wrap0 state, the two bits the unit-0
      // load copies into dwShadow26a.
      SetBit(ctx->dwRenderState[rs::Wrap0], 0x1, value != 0);
      MarkTextureReload(ctx);
      break;
    case rs::WrapV:
      SetBit(ctx->dwRenderState[rs::Wrap0], 0x2, value != 0);
      MarkTextureReload(ctx);
      break;
    case rs::ShadeMode: ShadeMode(run, value); break;
    case rs::AlphaTestEnable:
    case rs::AlphaRef:
    case rs::AlphaFunc: ctx->dwDirty |= DIRTY_ALPHATEST; break;
    case rs::TextureMag: StateTextureMagFilter(ctx, value); break;
    case rs::TextureMin: StateTextureMinFilter(ctx, value); break;
    case rs::SrcBlend:
    case rs::DestBlend: ctx->dwDirty |= DIRTY_BLEND; break;
    case rs::TextureMapBlend: TextureMapBlend(ctx, value); break;
    case rs::CullMode: CullMode(run, value); break;
    case rs::ZFunc: StateZFunc(ctx, ctx->dwDepthTestControl10, value); break;
    case rs::DitherEnable:
      ctx->bDitherEnable = value ? 1 : 0;
      // bDitherEnable keeps the requested value, while the register bit also stays on whenever
      // g.bAlwaysDither is set.
      SetBit(ctx->dwDitherControl, 0x2, value || g.bAlwaysDither);
      run.Write(reg::DitherControl, ctx->dwDitherControl);
      break;
    case rs::AlphaBlendEnable: StateAlphaBlendEnable(ctx, value); break;
    case rs::FogEnable:
      SetBit(ctx->dwRenderFlags, RF_FOG, value != 0);
      SetBit(ctx->dwDrawCommand, DRAW_FOGGED, value != 0);
      MarkTextureReload(ctx);
      ctx->dwDirty |= DIRTY_RENDERERS;
      break;
    case rs::SpecularEnable:
      SetBit(ctx->dwRenderFlags, RF_SPECULAR, value != 0);
      // This word is not sent here; the texture reload writes it to TexelCombineMode, with or
      // without a texture bound.
      SetBit(ctx->dwTexColourMode10, kSpecularBit, value != 0);
      MarkTextureReload(ctx);
      break;
    case rs::FogColor:
      ctx->dwFogColour = SwapRedBlue(value);
      run.Write(reg::FogBlendColour, ctx->dwFogColour);
      break;
    case rs::ColorKeyEnable:
      MarkTextureReload(ctx);
      ctx->dwDirty |= DIRTY_ALPHATEST;
      break;
    default: break;  // only stored
  }
}

}  // namespace

HRESULT WINAPI RenderStateFamily10(D3DContext* ctx, DWORD count, const void* pairs) {
  return RunRenderStates(ctx, count, pairs, Family10State);
}
