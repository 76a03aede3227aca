// The family-1 validation hook: blend (with the dither it replaces on
// device 2), texture, depth, the renderer choice and the render target, in
// that order.
#include "d3d/validate.h"
#include "core/cmdstream.h"
#include "d3d/rendertarget.h"
#include "d3d/texture_load.h"

namespace {

constexpr DWORD kDestinationRead = 0x400;  // FramebufferReadControl: read for blending
constexpr DWORD kDitherOn = 0x2;           // DitherControl

void ValidateBlend(D3DContext* ctx, const BoardBlock* board, CommandWriter& cmd) {
  const DWORD code = BlendCode(ctx->dwAlphaBlendState);
  DWORD& state = ctx->dwAlphaBlendState;
  state = code == 0x51 ? state | 0x4000 : state & ~0x4000u;
  const bool device2 = board->dwDeviceId == 2;
  cmd.Reserve<0x40>();
  cmd.Charge(4);
  if (!(ctx->dwRenderFlags & RF_ALPHABLEND) || code == BLEND_CODE_NONE) {
    state &= ~1u;
    ctx->dwFramebufferReadControl &= ~kDestinationRead;
    if ((ctx->bDitherEnable == 1 && device2) || g.bAlwaysDither) {
      ctx->dwDitherControl |= kDitherOn;
      cmd.Write(reg::DitherControl, ctx->dwDitherControl);
    }
  } else {
    state |= 1;
    ctx->dwFramebufferReadControl |= kDestinationRead;
    // Device 2 cannot dither while it blends.
    if (device2 && ctx->bDitherEnable == 1) {
      ctx->dwDitherControl &= ~kDitherOn;
      cmd.Write(reg::DitherControl, ctx->dwDitherControl);
    }
  }
  cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
  cmd.Write(reg::AlphaBlendControl, state);
  // The texture's combine words depend on the blend: load it again.
  ctx->lpLoadedTexture = nullptr;
  ctx->dwLoadedPalette = 0;
  ctx->dwDirty |= DIRTY_RENDERERS | DIRTY_TEXTURE;
}

}  // namespace

void WINAPI ValidateStateFamily1(DriverBlock* block, D3DContext* ctx, DWORD /*key*/) {
  const BoardBlock* board = block->lpBoard;
  if (ctx->dwDirty & DIRTY_BLEND) {
    CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
    ValidateBlend(ctx, board, cmd);
  }
  if (ctx->dwDirty & DIRTY_TEXTURE) {
    // Device 1 has no texture unit.
    if (board->dwDeviceId == 2) LoadTextureStateDevice2(ctx);
    if (board->dwDeviceId == 6) LoadTextureStateDevice6(ctx);
  }
  if (ctx->dwDirty & DIRTY_DEPTH) {
    CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
    ValidateDepthGroup(cmd, ctx, false);
  }
  if (ctx->dwDirty & DIRTY_RENDERERS) SelectRenderersFamily1(ctx, ctx->dwRenderFlags);
  if (ctx->dwDirty & DIRTY_TARGET) ProgramRenderTargets(block, ctx);
}
