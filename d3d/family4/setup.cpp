// Family 4: a new context's register state and hooks.
#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/settings.h"
#include "d3d/fingerprint.h"
#include "d3d/renderstate.h"
#include "d3d/rendertarget.h"
#include "d3d/validate.h"

// Builds the register state of a new context in its shadow fields, sends it to the chip and
// installs the validation and render-state hooks. Most shadows are masked and merged, so bits
// outside the masks keep what the context already held. The fields for the target, depth, blend
// and dither registers come first, because SetRenderTargetFamily4 sends them through a command
// writer of its own and commits before the writer here opens. The remaining registers then go out
// in one reservation, and the function returns 1.
DWORD WINAPI SetupContextFamily4(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  const BoardBlock* board = block->lpBoard;

  ctx->dwDepthReadControl &= ~0x70600u;
  SetBit(ctx->dwDepthReadControl, 0x80000, g.bZPatch != 0);
  ctx->dwFramebufferReadControl &= 0xf98479ffu;
  ctx->dwAlphaBlendState = (ctx->dwAlphaBlendState & ~0x50fdu) | 0x62002;
  ctx->dwDitherControl = (ctx->dwDitherControl & ~0x33c0u) | 0x401;

  SetRenderTargetFamily4(ctx, ctx->lpTarget, ctx->lpZBuffer);

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x200>();  // 23 pairs: 184 bytes

  cmd.Charge(16);  // 13 pairs
  ctx->dwShadow157 = (ctx->dwShadow157 & ~0x8u) | 0x1;
  cmd.Write(reg::Reg0x157, ctx->dwShadow157);
  ctx->dwShadow111 &= ~0xfu;
  cmd.Write(reg::Reg0x111DepthGroup, ctx->dwShadow111);
  cmd.Write(reg::Reg0x119DepthGroup, ctx->dwShadow111);
  ctx->dwDepthWriteControl &= ~0x1u;
  cmd.Write(reg::DepthWriteControl, ctx->dwDepthWriteControl);
  // The two masks together cover 0x7f, so the low seven bits become exactly 0x32 whatever they
  // held.
  ctx->dwDepthTestControl = (ctx->dwDepthTestControl & ~0x4du) | 0x32;
  cmd.Write(reg::DepthTestControl, ctx->dwDepthTestControl);
  ctx->dwShadow131 &= ~0x7fu;
  cmd.Write(reg::Reg0x131DepthGroup, ctx->dwShadow131);
  ctx->dwShadow0d2 |= 0x1;
  cmd.Write(reg::Reg0x0d2FogGroup, ctx->dwShadow0d2);
  ctx->dwShadow130 &= ~0x40018u;
  cmd.Write(reg::Reg0x130DepthGroup, ctx->dwShadow130);
  cmd.Write(reg::TexelTestUpper, 0);
  cmd.Write(reg::TexelTestLower, 0);
  cmd.Write(reg::Reg0x1e3TexelControl, 0xffffffff);
  cmd.Write(reg::Reg0x1e4, 0x11000000);
  cmd.Write(reg::BlockFillColour, 0);

  cmd.Charge(16);  // 9 pairs
  SetBit(ctx->dwTexCoordControl, 0x4, ReadSetting(Setting::FastPerspective).NonZero());
  ctx->dwTexCoordControl |= 0x3;
  SetBit(ctx->dwTexCoordControl, 0x8, IsDevice4(board) && ctx->bSetupUnit == 1);
  cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl);
  // Clearing bits 1-3 leaves the field that BlendField reads at 0.
  ctx->dwTexColourMode = (ctx->dwTexColourMode & ~0x7eu) | 0x1;
  cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode);
  SetPitchCode(block, ctx->dwTexLevelLayout, static_cast<LONG>(block->dwScreenWidth));
  ctx->dwTexLevelLayout = (ctx->dwTexLevelLayout & ~0x330000u) | 0x80000;
  cmd.Write(reg::TexLevelLayout, ctx->dwTexLevelLayout);
  ctx->dwTexelFormat = (ctx->dwTexelFormat & ~0xeu) | 0x31;
  cmd.Write(reg::TexelFormat, ctx->dwTexelFormat);
  cmd.Write(reg::TexLevelAddress, 0);
  // Only bits 5-8 survive here. In the size fields the texture load uses, 0x11000 is 8 << 9 | 8 <<
  // 13, a 256 by 256 texture.
  ctx->dwTexReadControl = (ctx->dwTexReadControl & 0x1e0u) | 0x1100b;
  cmd.Write(reg::TexFetchControl, ctx->dwTexReadControl);
  ctx->dwTexelTestControl &= ~0x3fu;
  cmd.Write(reg::TexelTestControl, ctx->dwTexelTestControl);
  cmd.Write(reg::Reg0x0cfTexLoad, 0);
  cmd.Write(reg::Reg0x034, 1);

  if (ctx->bSetupUnit == 1) {
    cmd.Charge(3);
    // The masks cover the low 17 bits, which become exactly 0x8c76; device 9 then also replaces
    // bits 17 and 18.
    ctx->dwSetupUnitControl = (ctx->dwSetupUnitControl & ~0x17389u) | 0x8c76;
    if (IsDevice9(board)) ctx->dwSetupUnitControl = (ctx->dwSetupUnitControl & ~0x20000u) | 0x40000;
    cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
  }
  cmd.Commit();

  ctx->pfnValidate = ValidateStateFamily4;
  ctx->pfnRenderState = RenderStateFamily4;
  // The fingerprint log is global, so setting up this context restarts it for the others too.
  ResetTextureFingerprint(ctx);
  return 1;
}
