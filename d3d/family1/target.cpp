// Family 1: the render target's depth pitch, clip size and pixel format.
#include "core/cmdstream.h"
#include "d3d/rendertarget.h"

// Binds a colour and a depth surface to the context by folding their pitch, clip size and pixel
// size into shadow words and sending those. SetupContextFamily1 calls it after preparing the
// dither, blend and depth-read words, which go out from here.
void WINAPI SetRenderTargetFamily1(D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target,
                                   DDRAWI_DDRAWSURFACE_LCL* z) {
  DriverBlock* block = ctx->lpDriverBlock;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x100>();  // 5 pairs: 40 bytes
  cmd.Charge(10);
  // z may be null: the screen width then supplies the pitch.
  SetPitchCode(block, ctx->dwDepthReadControl,
               z ? PitchInPixels(z) : static_cast<LONG>(block->dwScreenWidth));
  cmd.Write(reg::DepthReadControl, ctx->dwDepthReadControl);
  SetTargetClipSize(ctx, target);
  cmd.Write(reg::TargetClipSize, ctx->dwTargetClipSize);
  DWORD& dither = ctx->dwDitherControl;
  DWORD& blend = ctx->dwAlphaBlendState;
  switch (TargetSizeCode(target)) {
    case PSIZE_8BPP:
      // Each size clears the bits the others set, so targets can change format in any order.
      dither = (dither & ~0x4u) | 0x38;
      blend = (blend & ~0x100u) | 0xe00;
      cmd.Write(reg::PixelSizeSelect, 2);
      break;
    case PSIZE_16BPP:
      dither = (dither & ~0x38u) | 0x4;
      blend = (blend & ~0xe00u) | 0x100;
      cmd.Write(reg::PixelSizeSelect, 1);
      break;
    case PSIZE_32BPP:
    case PSIZE_24BPP:
      dither &= ~0x3cu;
      blend &= ~0xf00u;
      cmd.Write(reg::PixelSizeSelect, 0);
      break;
    // An unlisted size leaves PixelSizeSelect unwritten and resends dither and blend unchanged.
    default: break;
  }
  cmd.Write(reg::DitherControl, ctx->dwDitherControl);
  cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendState);
  cmd.Commit();
  ctx->lpZBuffer = z;
  ctx->lpTarget = target;
}
