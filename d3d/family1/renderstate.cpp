// Family 1's render-state hook. Device 1 has no texture unit: its texture
// states are only stored.
#include "d3d/renderstate.h"
#include "core/globals.h"

namespace {

// Applies Direct3D render states to a family 1 context, one state and value at a time.
// RenderStateFamily1 passes Family1State to the shared runner as its callback; StateShared sees
// each state first, and the switch handles what it leaves. A case edits the context's shadow words
// and flags, then either writes the register at once or sets a dirty or reload mark for later
// work. Values outside a state's accepted range mostly leave the old field in place.
constexpr DWORD kDeviceNoTexture = 1;
constexpr DWORD kDevice2 = 2;
constexpr DWORD kDevice6 = 6;

// Fam1TexReadControl fields.
constexpr DWORD kMagLinear = 1u << 14;
constexpr DWORD kMinShift = 15;
constexpr DWORD kMinMask = 7u << kMinShift;
constexpr DWORD kAddressU = 3u << 18;
constexpr DWORD kAddressV = 3u << 20;

// D3DTADDRESS 1 wrap, 3 clamp, anything else mirror, in a 2-bit field.
DWORD AddressField(DWORD value, DWORD shift) {
  // Sets only its own code, so the caller must clear the two-bit field first. At shift 18, wrap
  // gives 0x40000, clamp 0 and mirror 0x80000.
  return value == 1 ? 1u << shift : value == 3 ? 0 : 2u << shift;
}

void WriteTexRead(StateRun& run) {
  run.Write(reg::Fam1TexReadControl, run.ctx->dwFam1TexReadControl);
}

// Turns the blend mode into bits 5-6 of dwShadow091 and bits 0-3 of the combine mode. Register
// 0x091 is not written here, so the reload mark matters: the texture loader sends that word. Modes
// 1 and 7 on device 2 leave the field at 1, which the loader's Decal test looks for.
void TextureMapBlend(StateRun& run, DWORD device, DWORD value) {
  D3DContext* ctx = run.ctx;
  DWORD& mode = ctx->dwTexColourMode;
  if (device == kDevice2) {
    DWORD& s091 = ctx->dwShadow091;
    if (value == 1 || value == 7) {
      s091 = (s091 & ~0x40u) | 0x20;
      mode &= ~0x1u;
    } else if (value == 2 || value == 4) {
      s091 &= ~0x60u;
      mode = (mode & ~0xeu) | 0x1;
    } else if (value == 3) {
      s091 &= ~0x60u;
      mode = (mode & ~0xcu) | 0x3;
    }
    run.Write(reg::TexelCombineMode, mode);
    MarkTextureReload(ctx);
  } else if (device == kDevice6) {
    const DWORD field = (value == 1 || value == 7)   ? 3
                        : (value == 2 || value == 4) ? 0
                        : value == 3                 ? 1
                                                     : 8;
    // 8 marks a mode without a code and keeps the old field. Mode 1 gives 3 << 1 = 0x6; the loader
    // sets bit 0 and sends the word.
    if (field != 8) mode = (mode & ~0xeu) | field << 1;
    MarkTextureReload(ctx);
  }
}

// Device 2 blends without dithering.
bool DitherBlocked(const StateRun& run) {
  return run.board->dwDeviceId == kDevice2 && (run.ctx->dwRenderFlags & RF_ALPHABLEND);
}

void Family1State(StateRun& run, DWORD state, DWORD value) {
  D3DContext* ctx = run.ctx;
  if (StateShared(run, state, value)) return;
  const DWORD device = run.board->dwDeviceId;
  const bool textured = device != kDeviceNoTexture;
  DWORD& texRead = ctx->dwFam1TexReadControl;
  switch (state) {
    case rs::TextureHandle:
      if (textured && StateTextureHandle(ctx, value)) ctx->dwDirty |= DIRTY_RENDERERS;
      break;
    case rs::TextureAddress:
      if (!textured) break;
      // One state drives both axes, so both fields are cleared before the new codes go in: wrap
      // gives 0x140000.
      texRead =
          (texRead & ~(kAddressU | kAddressV)) | AddressField(value, 18) | AddressField(value, 20);
      WriteTexRead(run);
      break;
    case rs::TexturePerspective:
      if (!textured) break;
      SetBit(ctx->dwRenderFlags, RF_PERSPECTIVE, value != 0);
      ctx->dwDirty |= DIRTY_RENDERERS;
      break;
    case rs::ShadeMode: StateShadeMode(run, value); break;
    case rs::ZFunc: StateZFunc(ctx, ctx->dwDepthTestControl, value); break;
    case rs::AlphaBlendEnable: StateAlphaBlendEnable(ctx, value); break;
    case rs::TextureMag:
      if (!textured) break;
      // Magnification has no mip choice, so the six D3D filters shrink to one bit by how they
      // sample within a level.
      if (value == 1 || value == 3 || value == 4)
        texRead &= ~kMagLinear;
      else if (value == 2 || value == 5 || value == 6)
        texRead |= kMagLinear;
      WriteTexRead(run);
      break;
    case rs::TextureMin:
      if (!textured) break;
      // Filters 1 to 6 become codes 0 to 5 in bits 15-17; filter 6 gives 0x28000.
      if (value >= 1 && value <= 6) texRead = (texRead & ~kMinMask) | (value - 1) << kMinShift;
      WriteTexRead(run);
      break;
    case rs::SrcBlend: {
      // D3DBLEND 1..11 to the chip's source codes; 3 and 4 have none.
      static constexpr int kSource[12] = {-1, 0, 1, -1, -1, 4, 5, 6, 7, 2, 3, 8};
      // The range test must come before the table lookup. Value 5 gives code 4, stored as 0x8 in
      // bits 1-4; 0, 3, 4 and anything above 11 keep the previous code.
      if (value < 12 && kSource[value] >= 0)
        ctx->dwAlphaBlendState = (ctx->dwAlphaBlendState & ~0x1eu) | DWORD(kSource[value]) << 1;
      if (ctx->dwRenderFlags & RF_ALPHABLEND) ctx->dwDirty |= DIRTY_BLEND;
      break;
    }
    case rs::DestBlend:
      // Values 1 to 8 fill bits 5-7 as value - 1, so 6 gives 0xa0.
      if (value >= 1 && value <= 8)
        ctx->dwAlphaBlendState = (ctx->dwAlphaBlendState & ~0xe0u) | (value - 1) << 5;
      if (ctx->dwRenderFlags & RF_ALPHABLEND) ctx->dwDirty |= DIRTY_BLEND;
      break;
    case rs::TextureMapBlend: TextureMapBlend(run, device, value); break;
    case rs::CullMode: ctx->dwCullMode = value; break;
    case rs::DitherEnable:
      ctx->bDitherEnable = value ? 1 : 0;
      // bDitherEnable keeps the application's request even when the chip bit is held off by
      // blending or forced on by the global setting.
      SetBit(ctx->dwDitherControl, 0x2, !DitherBlocked(run) && (value || g.bAlwaysDither));
      run.Write(reg::DitherControl, ctx->dwDitherControl);
      break;
    case rs::FogEnable:
      if (value) {
        if (textured) run.Write(reg::FogBlendColour, ctx->dwFogColour);
        ctx->dwRenderFlags |= RF_FOG;
        ctx->dwDrawCommand |= DRAW_FOGGED;
        // Fog and specular are not combined on a textured draw. Only the flag is dropped;
        // bSpecularEnable remembers the request for when fog goes off.
        if ((ctx->dwRenderFlags & (RF_TEXTURE | RF_SPECULAR)) == (RF_TEXTURE | RF_SPECULAR))
          ctx->dwRenderFlags &= ~RF_SPECULAR;
      } else {
        // dwFogColour is left alone, so enabling fog again sends the application's colour.
        if (textured) run.Write(reg::FogBlendColour, 0xffffffff);
        ctx->dwRenderFlags &= ~RF_FOG;
        ctx->dwDrawCommand &= ~DRAW_FOGGED;
        if (ctx->bSpecularEnable == 1) ctx->dwRenderFlags |= RF_SPECULAR;
      }
      MarkTextureReload(ctx);
      ctx->dwDirty |= DIRTY_RENDERERS;
      break;
    case rs::SpecularEnable:
      ctx->bSpecularEnable = value ? 1 : 0;
      // With fog and texture both on, a request for specular is remembered but the flag stays
      // clear. Turning fog off or loading no texture sets it again.
      SetBit(ctx->dwRenderFlags, RF_SPECULAR,
             value && (ctx->dwRenderFlags & (RF_FOG | RF_TEXTURE)) != (RF_FOG | RF_TEXTURE));
      ctx->dwDirty |= DIRTY_RENDERERS;
      break;
    case rs::FogColor:
      ctx->dwFogColour = SwapRedBlue(value);
      // With fog off the colour waits in dwFogColour until FogEnable sends it.
      if (ctx->dwRenderFlags & RF_FOG) run.Write(reg::FogBlendColour, ctx->dwFogColour);
      break;
    case rs::ColorKeyEnable: MarkTextureReload(ctx); break;
    case rs::TextureAddressU:
      if (!textured) break;
      texRead = (texRead & ~kAddressU) | AddressField(value, 18);
      WriteTexRead(run);
      break;
    case rs::TextureAddressV:
      if (!textured) break;
      texRead = (texRead & ~kAddressV) | AddressField(value, 20);
      WriteTexRead(run);
      break;
    default: break;  // only stored
  }
}

}  // namespace

HRESULT WINAPI RenderStateFamily1(D3DContext* ctx, DWORD count, const void* pairs) {
  return RunRenderStates(ctx, count, pairs, Family1State);
}
