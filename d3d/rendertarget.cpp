// SetRenderTarget, ProgramRenderTargets and the surface measures the
// families' target code shares.
#include "d3d/rendertarget.h"

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/pixelformat.h"
#include "core/request.h"
#include "ddraw/blt_checks.h"
#include "ddraw/surface.h"

DWORD TargetBitCount(const DDRAWI_DDRAWSURFACE_LCL* surface) { return SurfaceBitCount(surface); }

LONG PitchInPixels(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const LONG pitch = surface->lpGbl->lPitch;
  switch (TargetBitCount(surface)) {
    case 4: return pitch * 2;
    case 16: return pitch >> 1;
    case 24: return pitch / 3;
    case 32: return pitch >> 2;
    default: return pitch;
  }
}

DWORD TargetSizeCode(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  return SizeCodeOfBitCount(TargetBitCount(surface));
}

void SetPitchCode(const DriverBlock* block, DWORD& shadow, LONG pixels) {
  DWORD code;
  if (pixels < 0 || !PitchCodeOfWidth(block, static_cast<DWORD>(pixels), &code)) return;
  shadow = (shadow & ~PITCH_CODE_MASK) | (code & PITCH_CODE_MASK);
}

void SetTargetClipSize(D3DContext* ctx, const DDRAWI_DDRAWSURFACE_LCL* target) {
  const DDRAWI_DDRAWSURFACE_GBL* gbl = target->lpGbl;
  ctx->dwTargetClipSize = (ctx->dwTargetClipSize & ~0x07ff07ffu) | (gbl->wWidth & 0x7ffu) |
                          (gbl->wHeight & 0x7ffu) << 16;
}

namespace {

// Whether a surface lies in local video memory inside the aperture
// [base, base + size) (neither in system nor in AGP memory), with a pitch
// that holds a whole line (a narrower one would draw each line
// into the next and the last past the surface's end).
bool InAperture(const DDRAWI_DDRAWSURFACE_LCL* s, FLATPTR base, DWORD size) {
  return s && s->lpGbl && !(s->ddsCaps.dwCaps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM)) &&
         ddblt::InsideAperture(s->lpGbl, base, size) &&
         uint64_t{s->lpGbl->wWidth} * TargetBitCount(s) <= uint64_t(s->lpGbl->lPitch) * 8;
}

}  // namespace

bool DrawableTarget(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (!InAperture(surface, block->fpFrameBuffer, block->lpBoard->dwFrameBufferSize)) return false;
  // Family 1 draws every target at the display's pitch (its set-up programs
  // the framebuffer pitch of the screen width and no target code changes
  // it): a target of another pitch would be drawn across other memory.
  return block->lpBoard->dwChipFamily != FAMILY_1 ||
         PitchInPixels(surface) == static_cast<LONG>(block->dwScreenWidth);
}

bool DrawableDepth(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const BoardBlock* board = block->lpBoard;
  if (board->dwChipFamily == FAMILY_1)
    return InAperture(surface, block->fpLocalBuffer, board->dwLocalBufferSize);
  return InAperture(surface, block->fpFrameBuffer, board->dwFrameBufferSize);
}

bool DrawablePair(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* target,
                  const DDRAWI_DDRAWSURFACE_LCL* z) {
  if (!DrawableTarget(block, target)) return false;
  if (!z) return true;
  return DrawableDepth(block, z) && z->lpGbl->wWidth >= target->lpGbl->wWidth &&
         z->lpGbl->wHeight >= target->lpGbl->wHeight;
}

namespace {

// What SetRenderTarget asks of a target or Z buffer before it looks the
// context up: a surface the driver created (its record carries the
// driver's magic), not in system memory. Where in video memory it lies is
// asked of the context's display afterwards.
HRESULT CheckSurfaces(const D3DHAL_SETRENDERTARGETDATA* r, DDRAWI_DDRAWSURFACE_LCL** target,
                      DDRAWI_DDRAWSURFACE_LCL** z) {
  *target = r->lpDDS ? r->lpDDS->lpLcl : nullptr;
  *z = r->lpDDSZ ? r->lpDDSZ->lpLcl : nullptr;
  if (!*target || (r->lpDDSZ && !*z)) return E_INVALIDARG;
  if (((*target)->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) ||
      (*z && ((*z)->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)))
    return DDERR_CURRENTLYNOTAVAIL;
  if (!SurfacePrivateOf(*target) || (*z && !SurfacePrivateOf(*z))) return E_INVALIDARG;
  return DD_OK;
}

// The target offset in pixels (families 1 and 4), of the target's own
// size: the chip draws the target with its pixel size (the target code
// sends it), so a target of another depth than the display is counted in
// its own pixels, not the display's. 4-bit pixels are two a byte.
DWORD OffsetInPixels(const DDRAWI_DDRAWSURFACE_LCL* target, DWORD bytes) {
  switch (TargetBitCount(target)) {
    case 4: return bytes * 2;
    case 16: return bytes / 2;
    case 24: return bytes / 3;
    case 32: return bytes / 4;
    default: return bytes;
  }
}

// The chip's word for a target's pixel size: PixelSizeCode (the size
// code) on family 4, PixelSizeSelect (2 for 8 bits, 1 for 16, 0 for 24 and
// 32) on families 1 and 10, as the target code sends them; false for a
// 4-bit target, whose size the target code leaves as it was.
bool TargetPixelSize(DWORD family, const DDRAWI_DDRAWSURFACE_LCL* target, DWORD* which,
                     DWORD* value) {
  const DWORD code = TargetSizeCode(target);
  if (code != PSIZE_8BPP && code != PSIZE_16BPP && code != PSIZE_32BPP && code != PSIZE_24BPP)
    return false;
  if (family == FAMILY_4) {
    *which = reg::PixelSizeCode;
    *value = code;
  } else {
    *which = reg::PixelSizeSelect;
    *value = code == PSIZE_8BPP ? 2 : code == PSIZE_16BPP ? 1 : 0;
  }
  return true;
}

}  // namespace

DWORD WINAPI SetRenderTarget(D3DHAL_SETRENDERTARGETDATA* request) {
  DDRAWI_DDRAWSURFACE_LCL* target;
  DDRAWI_DDRAWSURFACE_LCL* z;
  const HRESULT check = CheckSurfaces(request, &target, &z);
  if (check != DD_OK) {
    request->ddrval = check;
    return DDHAL_DRIVER_HANDLED;
  }
  D3DContext* ctx = LookupContext(request->dwhContext);
  if (!ctx) {
    request->ddrval = D3DHAL_CONTEXT_BAD;
    return DDHAL_DRIVER_HANDLED;
  }
  if (!DrawablePair(ctx->lpDriverBlock, target, z)) return Refuse(request, DDERR_CURRENTLYNOTAVAIL);
  {
    DriverBusy busy(ctx->lpDriverBlock);
    MakeContextCurrent(ctx);
    switch (ctx->lpDriverBlock->lpBoard->dwChipFamily) {
      case FAMILY_10: SetRenderTargetFamily10(ctx, target, z); break;
      case FAMILY_4: SetRenderTargetFamily4(ctx, target, z); break;
      case FAMILY_1: SetRenderTargetFamily1(ctx, target, z); break;
      default: break;
    }
  }
  ctx->dwDirty |= DIRTY_BLEND | DIRTY_DEPTH | DIRTY_TARGET;
  request->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

void WINAPI ProgramRenderTargets(DriverBlock* block, D3DContext* ctx) {
  block->bTargetsMoved = 0;
  const DWORD family = block->lpBoard->dwChipFamily;
  const DDRAWI_DDRAWSURFACE_LCL* target = ctx->lpTarget;
  const DDRAWI_DDRAWSURFACE_LCL* z = ctx->lpZBuffer;
  // A Z buffer is optional; its read pitch then follows the screen, as in
  // the target code.
  const LONG zPitch = z ? PitchInPixels(z) : static_cast<LONG>(block->dwScreenWidth);
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x80>();  // 11 pairs at most: 88 bytes
  cmd.Charge(12);

  if (ctx->dwRenderFlags & RF_ANTIALIAS) {
    // Into the private buffers at twice the width and height. The clip
    // shadow keeps the plain size.
    ctx->dwTargetOffset = ctx->dwAAColourOffset;
    ctx->dwDepthOffset = ctx->dwAADepthOffset;
    cmd.Write(reg::TargetPixelOffset, ctx->dwTargetOffset);
    cmd.Write(reg::LocalBufferOffset, ctx->dwDepthOffset);
    SetPitchCode(block, ctx->dwFramebufferReadControl, 2 * PitchInPixels(target));
    SetPitchCode(block, ctx->dwDepthReadControl, 2 * zPitch);
    cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
    cmd.Write(reg::DepthReadControl, ctx->dwDepthReadControl);
    const DDRAWI_DDRAWSURFACE_GBL* gbl = target->lpGbl;
    cmd.Write(reg::TargetClipSize, ((2u * gbl->wWidth) & 0xffff) | DWORD{gbl->wHeight} << 17);
    if (g.bAllow332Antialias) {
      ctx->dwDitherControl = (ctx->dwDitherControl & ~0x10028u) | 0x14;
      ctx->dwAlphaBlendState = (ctx->dwAlphaBlendState & ~0x10a00u) | 0x500;
      cmd.Write(reg::PixelSizeCode, 0);
      cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendState);
      cmd.Write(reg::DitherControl, ctx->dwDitherControl);
    }
    cmd.Commit();
    return;
  }

  const DWORD targetBytes = target->lpGbl->fpVidMem - block->fpFrameBuffer;
  if (family == FAMILY_10) {
    ctx->dwTargetOffset = targetBytes;
    cmd.Write(reg::Fam10DestOffset, targetBytes);
    cmd.Write(reg::Fam10TargetOffsetB, targetBytes);
    cmd.Write(reg::Fam10SourceOffset, targetBytes);
    const DWORD pitch = static_cast<DWORD>(PitchInPixels(target));
    cmd.Write(reg::Fam10DestPitch, pitch);
    cmd.Write(reg::Fam10TargetPitchB, pitch);
    cmd.Write(reg::Fam10SourcePitch, pitch);
  } else {
    ctx->dwTargetOffset = OffsetInPixels(target, targetBytes);
    cmd.Write(reg::TargetPixelOffset, ctx->dwTargetOffset);
  }
  // The chip draws the target at its own pixel size, which a state reload
  // or a Clear leaves at the display's: a target of another depth sends its
  // size with its address.
  DWORD sizeReg, sizeValue;
  if (TargetSizeCode(target) != block->dwPixelSizeCode &&
      TargetPixelSize(family, target, &sizeReg, &sizeValue))
    cmd.Write(sizeReg, sizeValue);
  if (z) {
    const FLATPTR zAddress = z->lpGbl->fpVidMem;
    if (family == FAMILY_10) {
      ctx->dwDepthOffset = zAddress - block->fpFrameBuffer;
      cmd.Write(reg::Fam10DepthOffsetA, ctx->dwDepthOffset);
      cmd.Write(reg::Fam10DepthOffsetB, ctx->dwDepthOffset);
      cmd.Write(reg::Fam10DepthOffsetC, ctx->dwDepthOffset);
    } else {
      ctx->dwDepthOffset = family == FAMILY_4 ? (zAddress - block->fpFrameBuffer) >> 1
                                              : (zAddress - block->fpLocalBuffer) >> 2;
      cmd.Write(reg::LocalBufferOffset, ctx->dwDepthOffset);
    }
  }
  if (ctx->fpAAColour) {
    // The private buffers stay while antialiasing is off: the target's own
    // pitches and size come back.
    SetPitchCode(block, ctx->dwFramebufferReadControl, PitchInPixels(target));
    SetPitchCode(block, ctx->dwDepthReadControl, zPitch);
    cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
    cmd.Write(reg::DepthReadControl, ctx->dwDepthReadControl);
    const DDRAWI_DDRAWSURFACE_GBL* gbl = target->lpGbl;
    cmd.Write(reg::TargetClipSize, DWORD{gbl->wHeight} << 16 | gbl->wWidth);
    if (g.bAllow332Antialias) {
      // The size-code step of the family-4 target code, without the 8-bit
      // case of a 16-bit target.
      Family4TargetFormat(cmd, block, ctx, target, false);
      cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendState);
      cmd.Write(reg::DitherControl, ctx->dwDitherControl);
    }
  }
  cmd.Commit();
}
