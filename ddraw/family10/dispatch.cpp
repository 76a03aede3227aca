// The family-10 Blt callback: fills, uploads and 1:1 copies through the
// rectangle unit. Stretches and mirrors are left to the runtime: the unit's
// words for them are not the driver's to guess.
#include "core/globals.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/blt_entry.h"
#include "ddraw/family1/blt.h"
#include "ddraw/family10/blt.h"

using namespace ddblt;

// Passing here is the precondition of the rectangle-unit engines, which don't test the surface
// again. It compares with the display's depth because the engines select the display's pixel size
// before they draw.
bool Blt10Surface(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWSURFACE_GBL* g = surface->lpGbl;
  const DWORD bits = block->ddpfDisplay.dwRGBBitCount;
  if (HasCaps(surface, DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM) ||
      (bits != 8 && bits != 16 && bits != 32) || SurfaceBitCount(surface) != bits)
    return false;
  // The depth test above leaves bits / 8 as 1, 2 or 4, so these remainders never divide by zero.
  // At 16 bits a pitch of 1023 bytes or an odd offset is refused; PixelPitch in rect.cpp relies on
  // this for an exact division.
  return InsideAperture(g, block->fpFrameBuffer, block->lpBoard->dwFrameBufferSize) &&
         g->lPitch % (bits / 8) == 0 && (g->fpVidMem - block->fpFrameBuffer) % (bits / 8) == 0;
}

namespace {

// A surface without private data counts as plain, so it compares equal to one whose flag is clear.
DWORD PatchedFlag(const DDRAWI_DDRAWSURFACE_LCL* s) {
  const SurfacePrivate* p = SurfacePrivateOf(s);
  return p ? p->dwFlags & SPF_PATCHED : 0;
}

// Refusals come before an engine is called, so NotHandled means that no engine has drawn. Both
// rectangles are clipped in place, and the engines receive the clipped ones.
BltOutcome Dispatch(DriverBlock* block, DDHAL_BLTDATA* request, RECTL* rSrc, RECTL* rDst) {
  MakeDirectDrawCurrent(block);
  DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;
  if (HasCaps(dst, DDSCAPS_SYSTEMMEMORY)) return BltOutcome::NotHandled;
  const PixelFormatDesc* dstFmt = GetSurfacePixelFormat(dst);
  DWORD fill = 0;
  const BltOp op = ClassifyBlt(request, &fill);
  if (op == BltOp::NotHandled) return BltOutcome::NotHandled;
  if (op != BltOp::SourceCopy) {
    // A depth buffer is filled as a framebuffer surface.
    if (!Blt10Surface(block, dst)) return BltOutcome::NotHandled;
    ClipToSurface(rDst, dst->lpGbl);
    // A fill clipped to nothing is still Handled, since no pixels remain for anyone to draw.
    if (!Empty(*rDst)) FillRectFamily10(block, dst, dstFmt, rDst, 0, fill);
    return BltOutcome::Handled;
  }

  DDRAWI_DDRAWSURFACE_LCL* src = request->lpDDSrcSurface;
  if (!src || !src->lpGbl) return BltOutcome::NotHandled;
  const PixelFormatDesc* srcFmt = GetSurfacePixelFormat(src);
  // No stretch and no mirror: the runtime draws those.
  if (!SameSize(*rSrc, *rDst) || Mirroring(request)) return BltOutcome::NotHandled;
  if (!ClipInStep(rSrc, rDst, src->lpGbl, dst->lpGbl)) return BltOutcome::Handled;

  if (HasCaps(src, DDSCAPS_SYSTEMMEMORY)) {
    if (!HasCaps(dst, DDSCAPS_VIDEOMEMORY) || !SurfacePrivateOf(dst) || !src->lpGbl->fpVidMem)
      return BltOutcome::NotHandled;
    // The texture path takes only whole textures in the local buffer; whatever it refuses may
    // still qualify as a framebuffer upload below.
    if (g.dwPatchMode != 2 && HasCaps(dst, DDSCAPS_TEXTURE) &&
        TextureUploadFits(block, src, dst, rSrc, rDst)) {
      UploadTextureFamily1(block, src, dst, srcFmt, dstFmt, rSrc,
                           rDst);  // the family-10 texture upload
      return BltOutcome::Handled;
    }
    // The upload is sent as one rectangle, not in tiles, so a 4096-pixel side is refused here
    // while the copies below would split it.
    if (!Blt10Surface(block, dst) || SurfaceBitCount(src) != SurfaceBitCount(dst) ||
        Width(*rDst) > FAM10_MAX_SIDE || Height(*rDst) > FAM10_MAX_SIDE)
      return BltOutcome::NotHandled;
    UploadSurfaceFamily10(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    return BltOutcome::Handled;
  }

  // The subtraction is done in 64 bits so that it can't overflow. The range matters because
  // WriteCopySource keeps 16 bits per axis: a delta of 32768 would turn into -32768.
  if (!Blt10Surface(block, src) || !Blt10Surface(block, dst) ||
      !Fam10DeltaFits(int64_t{rSrc->left} - rDst->left, int64_t{rSrc->top} - rDst->top))
    return BltOutcome::NotHandled;
  if (request->dwFlags & DDBLT_KEYSRCOVERRIDE) {
    CopyRectKeyedFamily10(block, src, dst, srcFmt, dstFmt, request, rSrc, rDst, 0, 0);
    return BltOutcome::Handled;
  }
  // Converting between the plain and the patched layout is the runtime's.
  if (PatchedFlag(src) != PatchedFlag(dst)) return BltOutcome::NotHandled;
  CopyRectFamily10(block, src, dst, srcFmt, dstFmt, rSrc, rDst, 0, 0, 0, 3);
  return BltOutcome::Handled;
}

}  // namespace

DWORD WINAPI BltFamily10(DDHAL_BLTDATA* request) { return RunBlt(request, Dispatch); }
