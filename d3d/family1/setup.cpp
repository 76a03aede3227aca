// Family 1: a new context's register state and hooks.
#include "core/cmdstream.h"
#include "d3d/renderstate.h"
#include "d3d/rendertarget.h"
#include "d3d/validate.h"

namespace {
// Gives a new family 1 context its starting register state and installs its validation and
// render-state hooks. Most words are edited in the context's shadows by clearing a mask and
// setting bits, so bits outside both keep their earlier value, and are then sent. The render
// target is bound first through SetRenderTargetFamily1; the setup unit and texture unit parts run
// only where the context or device has them.
constexpr DWORD kDeviceNoTexture = 1;
constexpr DWORD kDeviceColourKey = 6;
// Bit 0 on, log2 of 256 in the width (bits 1-4) and height (bits 5-8) fields.
constexpr DWORD kTexReadSize = 0x1 | 8u << 1 | 8u << 5;
}  // namespace

DWORD WINAPI SetupContextFamily1(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  const DWORD device = block->lpBoard->dwDeviceId;

  ctx->dwDitherControl = (ctx->dwDitherControl & ~0x3c0u) | 0x401;
  // Blending starts off (bit 0), with source code 1 and destination code 0, the codes SrcBlend 2
  // and DestBlend 1 produce. These three edits must precede the target call, which sends the
  // words; nothing below sends them again.
  ctx->dwAlphaBlendState = (ctx->dwAlphaBlendState & ~0xd0fdu) | 0x32002;
  ctx->dwDepthReadControl &= ~0x70600u;

  SetRenderTargetFamily1(ctx, ctx->lpTarget, ctx->lpZBuffer);

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x200>();  // 29 pairs at most: 232 bytes

  cmd.Charge(16);  // 8 pairs
  ctx->dwShadow111 = (ctx->dwShadow111 & ~0x1fffdu) | 0x2;
  cmd.Write(reg::Reg0x111DepthGroup, ctx->dwShadow111);
  cmd.Write(reg::Reg0x119DepthGroup, ctx->dwShadow111);
  SetPitchCode(block, ctx->dwFramebufferReadControl, static_cast<LONG>(block->dwScreenWidth));
  // Clears the destination-read bit 0x400 among others, in step with blending being off.
  ctx->dwFramebufferReadControl &= ~0x18600u;
  cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
  ctx->dwShadow157 = (ctx->dwShadow157 & ~0x6u) | 0x1;
  cmd.Write(reg::Reg0x157, ctx->dwShadow157);
  ctx->dwDepthWriteControl |= 0x1;
  cmd.Write(reg::DepthWriteControl, ctx->dwDepthWriteControl);
  // Mask 13 clears bits 0, 2 and 3 and 0x72 sets the other four, so the low seven bits always end
  // as 0x72.
  ctx->dwDepthTestControl = (ctx->dwDepthTestControl & ~13u) | 0x72;
  cmd.Write(reg::DepthTestControl, ctx->dwDepthTestControl);
  ctx->dwShadow131 &= ~0x1807fu;
  cmd.Write(reg::Reg0x131DepthGroup, ctx->dwShadow131);
  ctx->dwShadow0d2 = (ctx->dwShadow0d2 & ~0x2u) | 0x1;
  cmd.Write(reg::Reg0x0d2FogGroup, ctx->dwShadow0d2);

  cmd.Charge(16);  // 7 pairs, then the setup unit's
  ctx->dwRenderFlags &= ~RF_FOG;
  ctx->dwShadow130 &= ~0x7ffffu;
  cmd.Write(reg::Reg0x130DepthGroup, ctx->dwShadow130);
  cmd.Write(reg::Reg0x09dTex, 0);
  cmd.Write(reg::Reg0x09eTex, 0);
  cmd.Write(reg::Reg0x095, 0);
  ctx->dwShadow100 = (ctx->dwShadow100 & ~0xff7u) | 0x8;
  cmd.Write(reg::Reg0x100, ctx->dwShadow100);
  // The low twelve bits end as 0x009 against 0x008 in dwShadow100. The loader sends this word
  // while a colour key is active and the other one otherwise.
  ctx->dwShadow100Tex = (ctx->dwShadow100Tex & ~0xff6u) | 0x9;  // sent by the texture loader
  ctx->dwShadow1e3 = (ctx->dwShadow1e3 & ~0x5u) | 0xa;
  cmd.Write(reg::Reg0x1e3TexelControl, ctx->dwShadow1e3);
  cmd.Write(reg::Reg0x034, 0x25);
  if (ctx->bSetupUnit == 1) {
    DWORD& setup = ctx->dwSetupUnitControl;
    // Bits 0, 5 and 15 end set with a texture unit and clear without one; the next line touches
    // none of them.
    setup = device == kDeviceNoTexture ? setup & ~0xc123u : (setup & ~0x4302u) | 0x8021;
    setup = (setup & ~0x13080u) | 0xc5c;
    cmd.Write(reg::SetupUnitControl, setup);
  }

  if (device != kDeviceNoTexture) {
    cmd.Charge(16);  // 5 pairs
    ctx->dwTexCoordControl1 = (ctx->dwTexCoordControl1 & ~0x1d4u) | 0x2002b;
    cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl1);
    ctx->dwFam1TexReadControl = (ctx->dwFam1TexReadControl & ~0x1ffu) | kTexReadSize;
    // Keeps the size bits just set. Both address fields become 1 (wrap), while the magnify, minify
    // and mip-map bits are cleared, which is nearest filtering.
    ctx->dwFam1TexReadControl = (ctx->dwFam1TexReadControl & 0xf95401ffu) | 0x9540800;
    cmd.Write(reg::Fam1TexReadControl, ctx->dwFam1TexReadControl);
    ctx->dwShadow091 = (ctx->dwShadow091 & ~0x803e1u) | 0x4001e;
    cmd.Write(reg::Reg0x091TexFamily1, ctx->dwShadow091);
    // Together with the cleared bits 5-6 of dwShadow091, this matches what texture blend mode 2
    // sets on device 2.
    ctx->dwTexColourMode = (ctx->dwTexColourMode & ~0x7eu) | 0x1;
    cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode);
    cmd.Write(reg::Reg0x092Tex, 3);
    cmd.Charge(10);  // 4 pairs, 6 on device 6
    cmd.Write(reg::Reg0x0cd, 0);
    cmd.Write(reg::Reg0x0a0Tex, 0);
    cmd.Write(reg::Reg0x0a1Tex, 0);
    cmd.Write(reg::Reg0x108TexFamily1, 1);
    if (device == kDeviceColourKey) {
      // Turns the low four bits from 0xa, sent above, into 0x9 for this device.
      ctx->dwShadow1e3 = (ctx->dwShadow1e3 & ~0x6u) | 0x9;
      cmd.Write(reg::Reg0x1e3TexelControl, ctx->dwShadow1e3);
      ctx->dwShadow09c = (ctx->dwShadow09c & ~0x2u) | 0x5;
      cmd.Write(reg::Reg0x09cTexFamily1, ctx->dwShadow09c);
    }
    ctx->dwRenderFlags |= RF_TEXTURE;
  }
  cmd.Commit();

  ctx->pfnValidate = ValidateStateFamily1;
  ctx->pfnRenderState = RenderStateFamily1;
  return 1;
}
