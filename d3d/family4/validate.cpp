// The family-4 validation hook: depth, blend, texture, the texel test of
// blend class 2, the renderer choice (with the depth subdivision on device
// 9) and the render target, in that order.
#include "d3d/validate.h"
#include "core/cmdstream.h"
#include "d3d/rendertarget.h"
#include "d3d/texture_load.h"

namespace {

constexpr DWORD kAlphaStartOpaque = 0x7f8000;  // 255.0: no alpha plane
constexpr DWORD kDestinationRead = 0x400;      // FramebufferReadControl: read for blending
constexpr DWORD kBlendCodeField = 0xfe;        // bits 1-7 of AlphaBlendControl

// The blend codes the chip takes as they are or in place of another.
constexpr BlendCodeEntry kBlendCodes[] = {
    {0x11, 1, 1, 0x51}, {0x14, 0, 3, 0x54}, {0x50, 0, 2, 0x54},
    {0x51, 1, 0, 0x51}, {0x54, 0, 0, 0x54},
};

void ValidateBlend(D3DContext* ctx, CommandWriter& cmd) {
  const BlendCodeEntry e = LookupBlendCode(BlendCode(ctx->dwAlphaBlendState));
  DWORD& state = ctx->dwAlphaBlendState;
  if (e.bit4000 == 1) state |= 0x4000;
  if (e.bit4000 == 0) state &= ~0x4000u;
  ctx->dwBlendClass = e.blendClass;
  cmd.Reserve<0x80>();
  cmd.Charge(6);
  if (!(ctx->dwRenderFlags & RF_ALPHABLEND) || e.chipCode == 0) {
    state &= ~1u;
    ctx->dwFramebufferReadControl &= ~kDestinationRead;
    cmd.Write(reg::AlphaStart, kAlphaStartOpaque);
  } else {
    state |= 1;
    ctx->dwFramebufferReadControl |= kDestinationRead;
  }
  ctx->dwAlphaBlendControl = state;
  if (e.blendClass != 0) ctx->dwAlphaBlendControl = (state & ~kBlendCodeField) | e.chipCode << 1;
  cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
  cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendControl);
  ctx->dwDirty |= DIRTY_RENDERERS;
}

}  // namespace

BlendCodeEntry LookupBlendCode(DWORD code) {
  for (const BlendCodeEntry& e : kBlendCodes)
    if (e.code == code) return e;
  return {BLEND_CODE_NONE, -1, 0, 0};
}

void WINAPI ValidateStateFamily4(DriverBlock* block, D3DContext* ctx, DWORD key) {
  const BoardBlock* board = block->lpBoard;
  {
    CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
    if (ctx->dwDirty & DIRTY_DEPTH) ValidateDepthGroup(cmd, ctx, true);
    if (ctx->dwDirty & DIRTY_BLEND) ValidateBlend(ctx, cmd);
  }
  if (ctx->dwDirty & DIRTY_TEXTURE) {
    LoadTextureStateFamily4(ctx);
    ctx->dwDirty |= DIRTY_RENDERERS;
  }
  // The texel test stands in for the substituted blend code of class 2 and
  // is sent with every validation, whatever the texture load left there.
  if (ctx->dwBlendClass == 2) {
    CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
    cmd.Reserve<0x18>();
    cmd.Charge(3);
    cmd.Write(reg::TexelTestControl, 4);
    cmd.Write(reg::TexelTestLower, 0x808080);
    cmd.Write(reg::TexelTestUpper, 0xffffffffu);
    ctx->dwDirty |= DIRTY_RENDERERS;
  }
  if (ctx->dwDirty & DIRTY_RENDERERS) {
    if (IsDevice4(board)) {
      SelectRenderersDev4(ctx, ctx->dwRenderFlags);
    } else if (IsDevice9(board)) {
      SelectRenderersDev9(ctx, ctx->dwRenderFlags, key);
      ApplySubdivisionRule(ctx, key);
    }
    // Another family-4 device has no renderers: its triangle and
    // DrawPrimitive slots stay empty and are never called.
  }
  if (ctx->dwDirty & DIRTY_TARGET) ProgramRenderTargets(block, ctx);
}
