// The family-1 Blt callback: fills, uploads, copies and stretches, each
// handed to one engine once the surfaces are ones it can address.
#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/blt_entry.h"
#include "ddraw/family1/blt.h"

using namespace ddblt;

bool Blt1FrameSurface(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWSURFACE_GBL* g = surface->lpGbl;
  const DWORD bits = block->ddpfDisplay.dwRGBBitCount;
  // The 2D engine has 8, 16 and 32-bit pixels; offsets count display pixels.
  if (HasCaps(surface, DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM) ||
      (bits != 8 && bits != 16 && bits != 32) || block->dwPixelSizeCode > PSIZE_32BPP ||
      SurfaceBitCount(surface) != bits)
    return false;
  const uint64_t pitch = uint64_t{block->dwScreenWidth} * (bits / 8);
  return g->lPitch > 0 && static_cast<uint64_t>(g->lPitch) == pitch &&
         InsideAperture(g, block->fpFrameBuffer, block->lpBoard->dwFrameBufferSize) &&
         (g->fpVidMem - block->fpFrameBuffer) % (bits / 8) == 0;
}

bool Blt1LocalSurface(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWSURFACE_GBL* g = surface->lpGbl;
  if (HasCaps(surface, DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM) ||
      !InsideAperture(g, block->fpLocalBuffer, block->lpBoard->dwLocalBufferSize) ||
      (g->fpVidMem - block->fpLocalBuffer) % 4 != 0 || g->lPitch % 4 != 0)
    return false;
  const DWORD units = static_cast<DWORD>(g->lPitch) / 4;
  return PitchOfCode(Blt1LocalPitchCode(block, surface)) == units;
}

DWORD Blt1LocalPitchCode(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DWORD units = static_cast<DWORD>(surface->lpGbl->lPitch) / 4;
  if ((units >> 5) >= PARTIAL_PRODUCT_ENTRIES) return 0;
  return block->adwPartialProducts[units >> 5] & 0x1FF;
}

namespace {

// Pixels of the display from the framebuffer base to a surface.
DWORD FrameOffset(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* s) {
  return static_cast<DWORD>(s->lpGbl->fpVidMem - block->fpFrameBuffer) >> block->dwPixelSizeCode;
}

// Display pixels from a destination to a source (negative when the source
// lies below it in memory).
LONG FrameDistance(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* src,
                   const DDRAWI_DDRAWSURFACE_LCL* dst) {
  const int64_t bytes =
      static_cast<int64_t>(src->lpGbl->fpVidMem) - static_cast<int64_t>(dst->lpGbl->fpVidMem);
  return static_cast<LONG>(bytes >> block->dwPixelSizeCode);
}

DWORD PatchedFlag(const DDRAWI_DDRAWSURFACE_LCL* s) {
  const SurfacePrivate* p = SurfacePrivateOf(s);
  return p ? p->dwFlags & SPF_PATCHED : 0;
}

// Pixels per 32-bit unit of a local-buffer copy; 0 for a depth the depth
// unit cannot copy.
DWORD PixelsPerUnit(DWORD bits) {
  return bits == 4 ? 8 : bits == 8 ? 4 : bits == 16 ? 2 : bits == 32 ? 1 : 0;
}

BltOutcome Fills(DriverBlock* block, DDHAL_BLTDATA* request, BltOp op, DWORD fill, RECTL* rDst) {
  DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;
  const PixelFormatDesc* dstFmt = GetSurfacePixelFormat(dst);
  // Textures and depth buffers live in the local buffer.
  const bool local = op == BltOp::DepthFill || HasCaps(dst, DDSCAPS_TEXTURE);
  if (local ? !Blt1LocalSurface(block, dst) : !Blt1FrameSurface(block, dst))
    return BltOutcome::NotHandled;
  ClipToSurface(rDst, dst->lpGbl);
  if (Empty(*rDst)) return BltOutcome::Handled;
  if (!local) {
    FillRectFamily1(block, dst, dstFmt, rDst, FrameOffset(block, dst), fill);
    return BltOutcome::Handled;
  }
  const SurfacePrivate* priv = SurfacePrivateOf(dst);
  if (op == BltOp::DepthFill && priv && (priv->dwFlags & SPF_Z32))
    fill = fill << 16 | (fill & 0xFFFF);
  const DWORD localOffset =
      static_cast<DWORD>(dst->lpGbl->fpVidMem - block->fpLocalBuffer) >> block->dwLocalBufferShift;
  FillLocalBufferFamily1(block, dst, dstFmt, rDst, localOffset, fill);
  return BltOutcome::Handled;
}

BltOutcome Dispatch(DriverBlock* block, DDHAL_BLTDATA* request, RECTL* rSrc, RECTL* rDst) {
  MakeDirectDrawCurrent(block);
  DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;
  if (HasCaps(dst, DDSCAPS_SYSTEMMEMORY)) return BltOutcome::NotHandled;
  DWORD fill = 0;
  const BltOp op = ClassifyBlt(request, &fill);
  if (op == BltOp::NotHandled) return BltOutcome::NotHandled;
  if (op != BltOp::SourceCopy) return Fills(block, request, op, fill, rDst);

  DDRAWI_DDRAWSURFACE_LCL* src = request->lpDDSrcSurface;
  if (!src || !src->lpGbl) return BltOutcome::NotHandled;
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  const PixelFormatDesc* srcFmt = GetSurfacePixelFormat(src);
  const PixelFormatDesc* dstFmt = GetSurfacePixelFormat(dst);
  const bool oneToOne = SameSize(*rSrc, *rDst);
  // Neither the chip nor the processor touches pixels outside the two
  // surfaces: a 1:1 request is clipped in step, a stretch must lie inside.
  if (oneToOne) {
    if (!ClipInStep(rSrc, rDst, sg, dg)) return BltOutcome::Handled;
  } else if (Empty(*rSrc) || Empty(*rDst)) {
    return BltOutcome::Handled;
  } else if (!InsideSurface(*rSrc, sg) || !InsideSurface(*rDst, dg)) {
    return BltOutcome::BadRect;
  }

  // Uploads from system memory copy 1:1 into a surface the driver knows.
  if (HasCaps(src, DDSCAPS_SYSTEMMEMORY)) {
    if (!HasCaps(dst, DDSCAPS_VIDEOMEMORY) || !oneToOne || !SurfacePrivateOf(dst) || !sg->fpVidMem)
      return BltOutcome::NotHandled;
    if (HasCaps(dst, DDSCAPS_TEXTURE)) {
      if (!TextureUploadFits(block, src, dst, rSrc, rDst)) return BltOutcome::NotHandled;
      UploadTextureFamily1(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    } else {
      if (!Blt1FrameSurface(block, dst) || SurfaceBitCount(src) != SurfaceBitCount(dst))
        return BltOutcome::NotHandled;
      UploadSurfaceFamily1(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    }
    return BltOutcome::Handled;
  }

  const bool keyed = request->dwFlags & DDBLT_KEYSRCOVERRIDE;
  const bool mirror = Mirroring(request);
  if (keyed || !oneToOne || mirror) {
    // The source-read and texture paths read and write framebuffer surfaces
    // of the display's format.
    if (!Blt1FrameSurface(block, src) || !Blt1FrameSurface(block, dst))
      return BltOutcome::NotHandled;
    const bool stretch = !oneToOne || mirror;
    // The texture coordinates start in 11.21 fixed point.
    if (stretch && (rSrc->right > FIXED21_MAX_COORD + 1 || rSrc->bottom > FIXED21_MAX_COORD + 1))
      return BltOutcome::NotHandled;
    const DWORD dstOffset = FrameOffset(block, dst);
    const LONG base = FrameDistance(block, src, dst);
    if (!stretch)
      CopyRectKeyedFamily1(block, src, dst, srcFmt, dstFmt, request, rSrc, rDst, dstOffset, base);
    else if (keyed)
      StretchRectKeyedFamily1(block, src, dst, srcFmt, dstFmt, request, rSrc, rDst, dstOffset,
                              static_cast<DWORD>(base));
    else
      StretchRectFamily1(block, src, dst, srcFmt, dstFmt, request, rSrc, rDst, dstOffset,
                         FrameOffset(block, src));
    return BltOutcome::Handled;
  }

  // 1:1 without a key. Converting between the plain and the patched layout
  // is the runtime's: the engines copy one layout.
  if (PatchedFlag(src) != PatchedFlag(dst)) return BltOutcome::NotHandled;
  const DWORD localCaps = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER;
  if (!HasCaps(src, localCaps) && !HasCaps(dst, localCaps)) {
    if (!Blt1FrameSurface(block, src) || !Blt1FrameSurface(block, dst))
      return BltOutcome::NotHandled;
    CopyRectFamily1(block, src, dst, srcFmt, dstFmt, rSrc, rDst,
                    static_cast<LONG>(block->dwScreenWidth), FrameOffset(block, dst),
                    FrameDistance(block, src, dst), RopToLogicOp[ROP_SRCCOPY & 0xF]);
    return BltOutcome::Handled;
  }
  // The depth unit copies whole 32-bit units between local-buffer surfaces
  // of one depth and one pitch: it reads and writes with the one pitch its
  // read control word gives (a destination of another pitch would be
  // written at the source's, past its lines).
  const DWORD bits = SurfaceBitCount(dst);
  const DWORD unit = PixelsPerUnit(bits);
  if (!unit || SurfaceBitCount(src) != bits || sg->lPitch != dg->lPitch ||
      !Blt1LocalSurface(block, src) || !Blt1LocalSurface(block, dst) || rSrc->left % unit ||
      rDst->left % unit || rDst->right % unit)
    return BltOutcome::NotHandled;
  const DWORD localOffset = static_cast<DWORD>(dg->fpVidMem - block->fpLocalBuffer) / 4;
  const LONG distance = static_cast<LONG>(
      (static_cast<int64_t>(sg->fpVidMem) - static_cast<int64_t>(dg->fpVidMem)) / 4);
  CopyRectConvertFamily1(block, src, dst, srcFmt, dstFmt, rSrc, rDst, localOffset, distance,
                         RopToLogicOp[ROP_SRCCOPY & 0xF]);
  return BltOutcome::Handled;
}

}  // namespace

DWORD WINAPI BltFamily1(DDHAL_BLTDATA* request) { return RunBlt(request, Dispatch); }
