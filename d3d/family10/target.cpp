// Family 10: the depth buffer's format and pitch, the clip size and the
// target's pixel format.
#include "core/cmdstream.h"
#include "core/pixelformat.h"
#include "d3d/rendertarget.h"

namespace {

// The depth words for the Z buffer's bit count.
void DepthFormat(D3DContext* ctx, DWORD bits) {
  // Six words repeat the depth size. Bits 0-1 of the 0x111 and 0x119 words and bits 7-8 of the
  // depth-test word hold 0, 1 or 2 for 16, 24 or 32 bits; bits 22-26 of the depth-write word hold
  // 3, 7 or 15. The 16-bit case alone sets the extra flags 0x200, 0x400 and 0x800. Other sizes
  // leave the words as they were.
  switch (bits) {
    case 16:
      ctx->dwShadow111Fam10 &= ~0x3u;
      ctx->dwShadow119Fam10 &= ~0x3u;
      ctx->dwShadow6a4 |= 0x400;
      ctx->dwDepthWriteControl10 = (ctx->dwDepthWriteControl10 & 0xf8ffffffu) | 0xc00200;
      ctx->dwDepthTestControl10 &= ~0x180u;
      ctx->dwShadow6a0 |= 0x800;
      break;
    case 24:
      ctx->dwShadow111Fam10 = (ctx->dwShadow111Fam10 & ~0x2u) | 0x1;
      ctx->dwShadow119Fam10 = (ctx->dwShadow119Fam10 & ~0x2u) | 0x1;
      ctx->dwShadow6a0 &= ~0x800u;
      ctx->dwDepthTestControl10 = (ctx->dwDepthTestControl10 & ~0x100u) | 0x80;
      ctx->dwShadow6a4 &= ~0x400u;
      ctx->dwDepthWriteControl10 = (ctx->dwDepthWriteControl10 & ~0x6000200u) | 0x1c00000;
      break;
    case 32:
      ctx->dwShadow119Fam10 = (ctx->dwShadow119Fam10 & ~0x1u) | 0x2;
      ctx->dwShadow111Fam10 = (ctx->dwShadow111Fam10 & ~0x1u) | 0x2;
      ctx->dwShadow6a0 &= ~0x800u;
      ctx->dwDepthTestControl10 = (ctx->dwDepthTestControl10 & ~0x80u) | 0x100;
      ctx->dwShadow6a4 &= ~0x400u;
      ctx->dwDepthWriteControl10 = (ctx->dwDepthWriteControl10 & ~0x4000200u) | 0x3c00000;
      break;
    default: break;
  }
}

}  // namespace

// Records the new surfaces after sending their format words. Without a Z buffer the depth words
// are neither changed nor sent, and the null lpZBuffer makes ValidateDepth switch depth off.
void WINAPI SetRenderTargetFamily10(D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target,
                                    DDRAWI_DDRAWSURFACE_LCL* z) {
  DriverBlock* block = ctx->lpDriverBlock;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x100>();  // 8 pairs: 64 bytes
  cmd.Charge(10);
  if (z) {
    DepthFormat(ctx, TargetBitCount(z));
    // One 12-bit pitch goes to three places: 640 pixels (0x280) become 0xa0000, 0x140000 and
    // 0x280000 after the shifts by 10, 11 and 12.
    const DWORD p = static_cast<DWORD>(PitchInPixels(z)) & 0xfff;
    ctx->dwDepthWriteControl10 = (ctx->dwDepthWriteControl10 & ~(0xfffu << 10)) | p << 10;
    ctx->dwShadow6a4 = (ctx->dwShadow6a4 & ~(0xfffu << 11)) | p << 11;
    ctx->dwShadow6a0 = (ctx->dwShadow6a0 & ~(0xfffu << 12)) | p << 12;
    cmd.Write(reg::Reg0x111DepthGroup, ctx->dwShadow111Fam10);
    cmd.Write(reg::Reg0x119DepthGroup, ctx->dwShadow119Fam10);
    cmd.Write(reg::DepthWriteControl, ctx->dwDepthWriteControl10);
    cmd.Write(reg::Reg0x6a0Fam10, ctx->dwShadow6a0);
    cmd.Write(reg::Reg0x6a4Fam10, ctx->dwShadow6a4);
  }
  SetTargetClipSize(ctx, target);
  cmd.Write(reg::TargetClipSize, ctx->dwTargetClipSize);
  DWORD& dither = ctx->dwDitherControl;
  DWORD& blend = ctx->dwShadow5f4;
  // The same four-bit code goes into dither bits 2-5 and blend bits 12-15: 15 for 8 bpp, 2 for 16
  // bpp, 0 for 24 and 32 bpp.
  switch (TargetSizeCode(target)) {
    case PSIZE_8BPP:
      dither |= 0x3c;
      blend |= 0xf000;
      cmd.Write(reg::PixelSizeSelect, 2);
      break;
    case PSIZE_16BPP:
      dither = (dither & ~0x34u) | 0x8;
      blend = (blend & ~0xd000u) | 0x2000;
      cmd.Write(reg::PixelSizeSelect, 1);
      break;
    case PSIZE_32BPP:
    case PSIZE_24BPP:
      dither &= ~0x3cu;
      blend &= ~0xf000u;
      cmd.Write(reg::PixelSizeSelect, 0);
      break;
    default: break;
  }
  cmd.Write(reg::DitherControl, ctx->dwDitherControl);
  cmd.Commit();
  ctx->lpZBuffer = z;
  ctx->lpTarget = target;
  // dwShadow5f4 was edited above but not sent, so DIRTY_BLEND leaves its write to ValidateBlend.
  ctx->dwDirty |= DIRTY_BLEND | DIRTY_TARGET;
}
