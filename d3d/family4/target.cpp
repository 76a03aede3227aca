// Family 4: the render target's pitches, clip size and pixel format.
#include "core/cmdstream.h"
#include "core/globals.h"
#include "d3d/rendertarget.h"

// Points the chip at a render target and an optional depth buffer: pitches, clip size, pixel size
// and the dither and blend bits that depend on the pixel format. The format step sends only the
// pixel size code and changes the other two registers in their shadows, so the caller must write
// those afterwards. SetRenderTargetFamily4 does so, commits, and then records both surfaces in the
// context.
void Family4TargetFormat(CommandWriter& cmd, DriverBlock* block, D3DContext* ctx,
                         const DDRAWI_DDRAWSURFACE_LCL* target, bool aaSpecialCase) {
  DWORD& dither = ctx->dwDitherControl;
  DWORD& blend = ctx->dwAlphaBlendState;
  switch (TargetSizeCode(target)) {
    case PSIZE_8BPP:
      cmd.Write(reg::PixelSizeCode, PSIZE_8BPP);
      dither = (dither & ~0x10010u) | 0x2c;
      blend = (blend & ~0x10400u) | 0xb00;
      break;
    case PSIZE_16BPP:
      if (aaSpecialCase && ctx->fpAAColour && g.bAllow332Antialias) {
        // Drawn into the 8-bit private buffer.
        cmd.Write(reg::PixelSizeCode, PSIZE_8BPP);
        blend = (blend & ~0x10a00u) | 0x500;
        dither = (dither & ~0x10028u) | 0x16;
      } else {
        cmd.Write(reg::PixelSizeCode, PSIZE_16BPP);
        // The mask tested is the display's, not the target's: red in bits 10-14 means 5:5:5, and
        // any other mask is taken as 5:6:5.
        if (block->ddpfDisplay.dwRBitMask == 0x7c00) {  // 5:5:5
          dither = (dither & ~0x10038u) | 0x4;
          blend = (blend & ~0x10e00u) | 0x100;
        } else {  // 5:6:5
          dither = (dither & ~0x3cu) | 0x10000;
          blend = (blend & ~0xf00u) | 0x10000;
        }
      }
      break;
    case PSIZE_32BPP:
      cmd.Write(reg::PixelSizeCode, PSIZE_32BPP);
      dither &= ~0x1003cu;
      blend &= ~0x10f00u;
      break;
    // Only the size code is sent; the dither and blend bits stay as the last format left them.
    case PSIZE_24BPP: cmd.Write(reg::PixelSizeCode, PSIZE_24BPP); break;
    default: break;  // 4 bits, or no size code: nothing
  }
}

void WINAPI SetRenderTargetFamily4(D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target,
                                   DDRAWI_DDRAWSURFACE_LCL* z) {
  DriverBlock* block = ctx->lpDriverBlock;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x100>();  // 6 pairs: 48 bytes
  cmd.Charge(10);
  const LONG screen = static_cast<LONG>(block->dwScreenWidth);
  SetPitchCode(block, ctx->dwFramebufferReadControl,
               block->bRectAlloc ? screen : PitchInPixels(target));
  cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
  // Without a depth buffer the screen width supplies the pitch, so z may be null.
  SetPitchCode(block, ctx->dwDepthReadControl, z ? PitchInPixels(z) : screen);
  cmd.Write(reg::DepthReadControl, ctx->dwDepthReadControl);
  SetTargetClipSize(ctx, target);
  cmd.Write(reg::TargetClipSize, ctx->dwTargetClipSize);
  Family4TargetFormat(cmd, block, ctx, target, true);
  // Copied only after the format step has put its bits into dwAlphaBlendState; an earlier copy
  // would send the previous target's format.
  ctx->dwAlphaBlendControl = ctx->dwAlphaBlendState;
  cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendControl);
  cmd.Write(reg::DitherControl, ctx->dwDitherControl);
  cmd.Commit();
  ctx->lpZBuffer = z;
  ctx->lpTarget = target;
}
