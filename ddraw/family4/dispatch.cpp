// The family-4 Blt callback: brings the chip into the 2D state, checks the
// request against the surfaces, and hands it to one engine.
#include <algorithm>

#include "core/cmdstream.h"
#include "core/hwcontext.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/blt_entry.h"
#include "ddraw/family4/blt.h"
#include "ddraw/family4/copy.h"
#include "ddraw/family4/fill.h"
#include "ddraw/videoport.h"

using namespace ddblt;

namespace {

// The AGP texture window of device 9.
constexpr int64_t AGP_WINDOW_BYTES = 0x800000;

// The texel unit walks its source in 12.20 fixed point: a source rectangle
// that reaches column or line 4096 would wrap the start and step words, so
// such a request is left to the runtime rather than drawn from wrong texels.
constexpr LONG TEXEL_COORDINATE_END = 4096;
bool TexelReachable(const RECTL& r) {
  return r.right < TEXEL_COORDINATE_END && r.bottom < TEXEL_COORDINATE_END;
}

// A signed byte distance in pixels of a format's size code.
LONG SignedBytesBySizeCode(int64_t bytes, DWORD sizeCode) {
  return static_cast<LONG>(sizeCode == PSIZE_24BPP ? bytes / 3 : bytes >> (sizeCode & 31));
}

// Moves the AGP window to start at a source's device address. The chip may
// still fetch texels through the old window: everything written so far is
// handed over and executed before the new base reaches the chip.
void MoveAgpWindow(DriverBlock* block, DWORD physical) {
  block->dwAgpWindowDev = physical;
  block->fpAgpWindow = block->fpGARTLin + (physical - block->fpGARTDev);
  DWORD* resume = FlushCommandStream(block);
  DrainAndSync(block);
  WriteRegister(block, RW_AgpWindowBase, block->dwAgpWindowDev);
  block->lpBoard->pWrite = resume;
}

using StretchEngine = void (*)(DriverBlock*, DDRAWI_DDRAWSURFACE_LCL*, DDRAWI_DDRAWSURFACE_LCL*,
                               const PixelFormatDesc*, const PixelFormatDesc*, DDHAL_BLTDATA*,
                               RECTL*, RECTL*, DWORD, DWORD);

// An overlapping stretch within one surface: the source rectangle is copied
// into scratch video memory and stretched from there. False when no buffer
// could be had (the caller goes on with its next choice).
bool StretchThroughBuffer(DriverBlock* block, const Blt4Surface& src, const Blt4Surface& dst,
                          DDHAL_BLTDATA* request, RECTL* rSrc, RECTL* rDst, StretchEngine stretch) {
  // The copy into the buffer walks display pixels through the framebuffer:
  // only a local source of the display's depth can take this road.
  if (HasCaps(src.lcl, DDSCAPS_NONLOCALVIDMEM) || src.sizeCode != block->dwPixelSizeCode)
    return false;
  const LONG sw = Width(*rSrc), sh = Height(*rSrc);
  DWORD pitch = 0;
  const FLATPTR buffer = AllocateRectBuffer(block, static_cast<DWORD>(sw), static_cast<DWORD>(sh),
                                            src.sizeCode, src.lcl->ddsCaps.dwCaps, &pitch);
  if (!buffer) return false;

  // The scratch surface: the source's records with the buffer's memory,
  // pitch and size, in local video memory.
  DDRAWI_DDRAWSURFACE_GBL gbl = *src.lcl->lpGbl;
  DDRAWI_DDRAWSURFACE_LCL lcl = *src.lcl;
  gbl.fpVidMem = buffer;
  gbl.lPitch = static_cast<LONG>(pitch);
  gbl.wWidth = static_cast<WORD>(sw);
  gbl.wHeight = static_cast<WORD>(sh);
  lcl.lpGbl = &gbl;
  RECTL scratch = {0, 0, sw, sh};

  // The buffer holds pixels of the source's depth and counts them like
  // every surface offset: a 24-bit format row carries the 32-bit size code.
  const DWORD bufferOffset =
      Blt4BytesBySizeCode(static_cast<DWORD>(buffer - block->fpFrameBuffer), src.sizeCode);
  const LONG base = SignedBytesBySizeCode(
      static_cast<int64_t>(src.lcl->lpGbl->fpVidMem) - static_cast<int64_t>(buffer), src.sizeCode);
  CopyRectFamily4(block, src.lcl, &lcl, src.format, src.format, Blt4PixelPitch(&lcl),
                  src.pixelPitch, rSrc, &scratch, bufferOffset, base, 0);
  stretch(block, &lcl, dst.lcl, src.format, dst.format, request, &scratch, rDst, dst.pixelOffset,
          bufferOffset);
  FreeRectBuffer(block, buffer);
  return true;
}

using Outcome = BltOutcome;

// Colour and depth fills (every request but a SRCCOPY), inlined into the
// callback: it runs from the entry to the fill's words in one function.
// `dst` holds the destination's placement (Blt4Surface::PlacementOf).
inline __attribute__((always_inline)) Outcome DispatchFill(DriverBlock* block,
                                                           DDHAL_BLTDATA* request, RECTL* rDst,
                                                           const Blt4Surface& dst) {
  const DWORD flags = request->dwFlags;
  DDRAWI_DDRAWSURFACE_LCL* dstLcl = request->lpDDDestSurface;
  MakeDirectDrawCurrent(block);

  // The engines address local video memory through the framebuffer; the
  // runtime fills system memory and AGP memory itself.
  const DWORD dstCaps = dstLcl->ddsCaps.dwCaps;
  if (dstCaps & DDSCAPS_SYSTEMMEMORY) return Outcome::NotHandled;
  DWORD fill;
  bool depthFill = false;
  const DWORD rop = RopByte(request->bltFX.dwROP);
  if (!(flags & DDBLT_ROP)) {
    if (flags & DDBLT_COLORFILL) {
      fill = request->bltFX.dwFillColor;
    } else if (flags & DDBLT_DEPTHFILL) {
      depthFill = true;
      fill = request->bltFX.dwFillDepth;
    } else {
      return Outcome::NotHandled;
    }
  } else if (rop == ROP_BLACKNESS || rop == ROP_WHITENESS) {
    fill = rop == ROP_BLACKNESS ? 0 : 0xFFFFFFFFu;
  } else {
    // Any other ROP (SRCCOPY is the copies').
    if (RopUsesPattern(rop)) request->ddRVal = DDERR_NORASTEROPHW;
    return Outcome::NotHandled;
  }
  if (dstCaps & DDSCAPS_NONLOCALVIDMEM) return Outcome::NotHandled;
  // The depth fill walks 16-bit pixels.
  if (!dst.addressable || (depthFill && dst.bits != 16)) return Outcome::NotHandled;
  // The usual rectangle lies inside its surface: nothing to clip.
  const DDRAWI_DDRAWSURFACE_GBL* dg = dstLcl->lpGbl;
  if (!InsideSurface(*rDst, dg)) ClipToSurface(rDst, dg);
  if (Empty(*rDst)) return Outcome::Handled;
  if (!depthFill) {
    blt4::EmitFill(block, dst.sizeCode, dst.pitchCode, rDst, dst.pixelOffset, fill);
  } else {
    RECTL r = *rDst;  // the colour fill's rectangle stays in registers
    DepthFillFamily4(block, dst.lcl, dst.format, &r, dst.pixelOffset, fill);
  }
  return Outcome::Handled;
}

// The usual SRCCOPY's values, for its words.
struct PlainCopy {
  DDRAWI_DDRAWSURFACE_LCL* src;
  DDRAWI_DDRAWSURFACE_LCL* dst;
  DWORD srcPitchCode, dstPitchCode;
  LONG srcLeft;
  RECTL rDst;
  DWORD dstOffset;
  LONG offset;  // CopySourceOffset
};

// The rectangles of the usual 1:1 copy: every edge between 0 and its
// surface's size (at most 65535), so that their sizes compare in 32 bits
// without wrapping, the destination not empty and the source of its size.
// Nothing to clip.
inline __attribute__((always_inline)) bool UsualCopyRects(const RECTL& rs, const RECTL& rd,
                                                          const DDRAWI_DDRAWSURFACE_GBL* sg,
                                                          const DDRAWI_DDRAWSURFACE_GBL* dg) {
  // rd.right and rd.bottom need no sign test: they lie above rd.left and
  // rd.top.
  return (rs.left | rs.top | rs.right | rs.bottom | rd.left | rd.top) >= 0 &&
         rs.right <= sg->wWidth && rs.bottom <= sg->wHeight && rd.right <= dg->wWidth &&
         rd.bottom <= dg->wHeight && rd.right > rd.left && rd.bottom > rd.top &&
         rs.right - rs.left == rd.right - rd.left && rs.bottom - rs.top == rd.bottom - rd.top;
}

DWORD PatchedFlag(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const SurfacePrivate* record = SurfacePrivateOf(surface);
  return record ? record->dwFlags & SPF_PATCHED : 0;
}

// The usual SRCCOPY, told from the request and the surfaces' records alone
// (before the busy flag, like the surfaces' values below): no key and no
// effects, both surfaces in local video memory inside the framebuffer, one
// format of 8, 16 or 32 bits at the display's depth with the display's red
// mask and not YUY2, pitches the partial-products table holds, both
// records alike in SPF_PATCHED, two rectangles of one size inside their
// surfaces. DispatchCopy takes such a request to the packed copy with the
// values set here; for any other request, false (DispatchCopy decides it).
inline __attribute__((always_inline)) bool PlainCopyOf(const DriverBlock* block,
                                                       const DDHAL_BLTDATA* request, PlainCopy* c) {
  DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;
  DDRAWI_DDRAWSURFACE_LCL* src = request->lpDDSrcSurface;
  if (!src || !src->lpGbl) return false;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  // The rare requests in one test.
  constexpr DWORD kRareFlags = DDBLT_KEYSRCOVERRIDE | DDBLT_DDFX;
  constexpr DWORD kRareCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM;
  if ((request->dwFlags & kRareFlags) | ((dst->ddsCaps.dwCaps | src->ddsCaps.dwCaps) & kRareCaps))
    return false;

  // At 8, 16 and 32 bits a pixel is bytes >> its size code: the display's,
  // since the copy engine walks display pixels.
  const DWORD shift = block->dwPixelSizeCode;
  const DDPIXELFORMAT* pf = SurfacePixelFormat(dst);
  const DDPIXELFORMAT* srcPf = SurfacePixelFormat(src);
  if (!pf || !srcPf || shift > PSIZE_32BPP || pf->dwRGBBitCount != 8u << shift) return false;
  const PixelFormatDesc* row = PixelFormatRowOf(pf);
  const PixelFormatDesc* srcRow = row;  // usually both have the display's format record
  if (srcPf != pf) {
    if (srcPf->dwRGBBitCount != pf->dwRGBBitCount) return false;
    srcRow = PixelFormatRowOf(srcPf);
  }
  if (row->dwRMask != block->ddpfDisplay.dwRBitMask || srcRow->dwRMask != row->dwRMask ||
      row->dwSizeCode != shift || srcRow->dwChipFormat == PixelFormatTable[PFROW_YUY2].dwChipFormat)
    return false;
  // Usually neither surface has a driver record.
  if ((sg->dwReserved1 | dg->dwReserved1) && PatchedFlag(src) != PatchedFlag(dst)) return false;

  const RECTL& rs = request->rSrc;
  const RECTL& rd = request->rDest;
  if (!UsualCopyRects(rs, rd, sg, dg)) return false;

  const FLATPTR frameBuffer = block->fpFrameBuffer;
  const LONG dstPitch = dg->lPitch >> shift;
  const LONG srcPitch = sg->lPitch >> shift;
  if (dg->fpVidMem < frameBuffer || sg->fpVidMem < frameBuffer || !Blt4PitchCodeKnown(dstPitch) ||
      !Blt4PitchCodeKnown(srcPitch))
    return false;
  const LONG base = static_cast<LONG>(
      (static_cast<int64_t>(sg->fpVidMem) - static_cast<int64_t>(dg->fpVidMem)) >> shift);
  *c = {src,
        dst,
        Blt4KnownPitchCode(block, srcPitch),
        Blt4KnownPitchCode(block, dstPitch),
        rs.left,
        rd,
        static_cast<DWORD>(dg->fpVidMem - frameBuffer) >> shift,
        blt4::CopySourceOffset(shift, srcPitch, rs.left, rs.top, rd.left, rd.top, base)};
  return true;
}

// The roads of a SRCCOPY.
enum class CopyRoad {
  Runtime,       // left to the runtime (ddRVal as it was)
  YuvToYuv,      // left to the runtime, answered DD_OK
  Done,          // nothing left to draw once clipped
  BadRect,       // a stretch reaching outside its surfaces
  Upload,        // from system memory
  Yuv,           // a YUY2 source through the texel unit's colour conversion
  KeyedCopy,     // a source colour key, 1:1 between surfaces of one format
  KeyedStretch,  // a source colour key, any other
  Scratch,       // an overlapping stretch within one surface, through scratch video memory
  Copy,          // 1:1 through the copy engines
  Stretch,       // through the texel unit
};

struct CopyRoute {
  CopyRoad road;
  bool moveAgpWindow = false;  // the AGP window moves to the source first
};

// A surface's SPF_PATCHED (0 without a driver record).
DWORD Patched(const Blt4Surface& s) { return s.priv ? s.priv->dwFlags & SPF_PATCHED : 0; }

// The AGP window of device 9 must cover the whole of an AGP source.
bool AgpWindowMissesSource(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_GBL* sg) {
  const int64_t d = static_cast<int64_t>(sg->lpGblMore->fpPhysicalVidMem) -
                    static_cast<int64_t>(block->dwAgpWindowDev);
  return d < 0 || d + int64_t{sg->wHeight} * sg->lPitch >= AGP_WINDOW_BYTES;
}

// Which road a SRCCOPY with a source takes, with its rectangles clipped as
// the road needs: a 1:1 request is clipped in step to both surfaces, so
// neither the chip nor the processor touches pixels outside them; a
// stretch must lie inside them. Where the AGP window must move first, the
// source's values are those before the move, and the road is taken only
// when the moved source is addressable.
CopyRoute ClassifyCopy(const DriverBlock* block, const DDHAL_BLTDATA* request, RECTL* rSrc,
                       RECTL* rDst, const Blt4Surface& dst, const Blt4Surface& src) {
  const DWORD dstCaps = dst.lcl->ddsCaps.dwCaps;
  const DWORD srcCaps = src.lcl->ddsCaps.dwCaps;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst.lcl->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* sg = src.lcl->lpGbl;
  const bool usual = UsualCopyRects(*rSrc, *rDst, sg, dg);
  const bool oneToOne = usual || SameSize(*rSrc, *rDst);
  const bool sameShape = oneToOne && src.format->dwRMask == dst.format->dwRMask &&
                         dst.format->dwRMask == block->ddpfDisplay.dwRBitMask;
  const bool overlapping = !sameShape && sg->fpVidMem == dg->fpVidMem &&
                           rSrc->bottom >= rDst->top && rSrc->top <= rDst->bottom &&
                           rSrc->right >= rDst->left && rSrc->left <= rDst->right;

  if (oneToOne) {
    if (!usual) ClipInStep(rSrc, rDst, sg, dg);
    if (Empty(*rDst)) return {CopyRoad::Done};
  } else if (Empty(*rSrc) || Empty(*rDst)) {
    return {CopyRoad::Done};
  } else if (!InsideSurface(*rSrc, sg) || !InsideSurface(*rDst, dg)) {
    return {CopyRoad::BadRect};
  }

  const bool dstAgp = (dstCaps & DDSCAPS_NONLOCALVIDMEM) != 0;
  if (srcCaps & DDSCAPS_SYSTEMMEMORY) {
    // A system-memory source can reach video memory only through the
    // uploads, which copy 1:1 texels of one size; converting between
    // depths is the runtime's (an engine would otherwise draw nothing and
    // report success). Only the AGP upload is the processor's; the others
    // address the destination through the chip.
    if (!(dstCaps & DDSCAPS_VIDEOMEMORY) || !oneToOne || src.bits != dst.bits ||
        src.sizeCode == PSIZE_UNSUPPORTED || (!dstAgp && !dst.addressable))
      return {CopyRoad::Runtime};
    return {CopyRoad::Upload};
  }
  // The 2D and texture engines write only local video memory.
  if (dstAgp || !dst.addressable) return {CopyRoad::Runtime};

  CopyRoute route{CopyRoad::Runtime};
  const bool srcAgp = (srcCaps & DDSCAPS_NONLOCALVIDMEM) != 0;
  route.moveAgpWindow =
      srcAgp && IsDevice9(block->lpBoard) && sg->lpGblMore && AgpWindowMissesSource(block, sg);
  if (!route.moveAgpWindow && !src.addressable) return route;

  // The texel unit's roads need a source it reaches; the copy engines do
  // not.
  const bool reachable = TexelReachable(*rSrc);
  const bool mirror = Mirroring(request);
  if (src.format->dwChipFormat == PixelFormatTable[PFROW_YUY2].dwChipFormat) {
    route.road = dst.format->dwChipFormat == src.format->dwChipFormat ? CopyRoad::YuvToYuv
                 : reachable                                          ? CopyRoad::Yuv
                                                                      : CopyRoad::Runtime;
  } else if (request->dwFlags & DDBLT_KEYSRCOVERRIDE) {
    route.road = !reachable             ? CopyRoad::Runtime
                 : overlapping          ? CopyRoad::Scratch
                 : sameShape && !mirror ? CopyRoad::KeyedCopy
                                        : CopyRoad::KeyedStretch;
  } else {
    // The copy engines walk display pixels: a surface of another depth is
    // stretched 1:1 by the texel unit instead. A 4-bit copy between the
    // two layouts is the processor's.
    const bool copies = sameShape && !srcAgp && !mirror &&
                        ((dst.format->dwSizeCode == PSIZE_4BPP && Patched(src) != Patched(dst)) ||
                         dst.sizeCode == block->dwPixelSizeCode);
    route.road = copies        ? CopyRoad::Copy
                 : !reachable  ? CopyRoad::Runtime
                 : overlapping ? CopyRoad::Scratch
                               : CopyRoad::Stretch;
  }
  return route;
}

// The uploads from system memory (CopyRoad::Upload).
void Upload(DriverBlock* block, const Blt4Surface& src, const Blt4Surface& dst, RECTL* rSrc,
            RECTL* rDst) {
  const BoardBlock* board = block->lpBoard;
  DDRAWI_DDRAWSURFACE_LCL* srcLcl = src.lcl;
  DDRAWI_DDRAWSURFACE_LCL* dstLcl = dst.lcl;
  const DWORD dstCaps = dstLcl->ddsCaps.dwCaps;
  const bool dma = board->dwCommandPath == PATH_DMA && board->dwQueueLength > 2;
  if (dstCaps & DDSCAPS_NONLOCALVIDMEM) {
    UploadToAgpSurface(srcLcl, dstLcl, src.format, dst.format, rSrc, rDst);
  } else if (dstCaps & DDSCAPS_TEXTURE) {
    if (IsDevice9(board)) {
      (dma ? UploadTextureDma : UploadTexture)(block, srcLcl, dstLcl, src.format, dst.format, rSrc,
                                               rDst);
    } else if (dst.format->dwSizeCode == PSIZE_4BPP && dst.priv &&
               (dst.priv->dwFlags & SPF_PATCHED)) {
      SwizzleCopyBytes(block, srcLcl, dstLcl, src.format, dst.format, rSrc, rDst);
    } else {
      UploadTexture(block, srcLcl, dstLcl, src.format, dst.format, rSrc, rDst);
    }
  } else if (dma && IsDevice9(board)) {
    UploadSurfaceDma(block, srcLcl, dstLcl, src.format, dst.format, rSrc, rDst);
  } else {
    UploadSurface(block, srcLcl, dstLcl, src.format, dst.format, rSrc, rDst);
  }
}

// A 1:1 copy through the copy engines (CopyRoad::Copy).
void Copy(DriverBlock* block, const Blt4Surface& src, const Blt4Surface& dst, RECTL* rSrc,
          RECTL* rDst) {
  DDRAWI_DDRAWSURFACE_LCL* srcLcl = src.lcl;
  DDRAWI_DDRAWSURFACE_LCL* dstLcl = dst.lcl;
  // In pixels of the destination's depth, like its offset and pitch: a
  // 24-bit format row carries the 32-bit size code.
  const LONG base = SignedBytesBySizeCode(
      static_cast<int64_t>(srcLcl->lpGbl->fpVidMem) - static_cast<int64_t>(dstLcl->lpGbl->fpVidMem),
      dst.sizeCode);
  const DWORD srcPatched = Patched(src), dstPatched = Patched(dst);
  if (dst.format->dwSizeCode == PSIZE_4BPP && srcPatched != dstPatched)
    SwizzleCopyDwords(block, srcLcl, dstLcl, src.format, dst.format, rSrc, rDst);
  else if (srcPatched == dstPatched)
    blt4::EmitCopy(block, srcLcl, dstLcl, dst.sizeCode, src.pixelPitch, src.pitchCode,
                   dst.pitchCode, rSrc, rDst, dst.pixelOffset, base);
  else
    CopyRectConvertFamily4(block, srcLcl, dstLcl, src.format, dst.format, dst.pixelPitch,
                           src.pixelPitch, rSrc, rDst, dst.pixelOffset, base, 3);
}

// SRCCOPY: the road, then its engine.
Outcome DispatchCopy(DriverBlock* block, DDHAL_BLTDATA* request, RECTL* rSrc, RECTL* rDst,
                     const Blt4Surface& dst, const Blt4Surface* srcValues) {
  if (!srcValues) return Outcome::NotHandled;
  Blt4Surface src = *srcValues;
  const CopyRoute route = ClassifyCopy(block, request, rSrc, rDst, dst, src);
  if (route.moveAgpWindow) {
    MoveAgpWindow(block, src.lcl->lpGbl->lpGblMore->fpPhysicalVidMem);
    src = Blt4Surface::Of(block, src.lcl, dst);  // its offset counts from the new window
    if (!src.addressable) return Outcome::NotHandled;
  }
  DDRAWI_DDRAWSURFACE_LCL* srcLcl = src.lcl;
  DDRAWI_DDRAWSURFACE_LCL* dstLcl = dst.lcl;
  const bool keyed = (request->dwFlags & DDBLT_KEYSRCOVERRIDE) != 0;
  const StretchEngine stretch = keyed ? StretchRectKeyedFamily4 : StretchRectFamily4;
  switch (route.road) {
    case CopyRoad::Runtime: return Outcome::NotHandled;
    case CopyRoad::YuvToYuv: request->ddRVal = DD_OK; return Outcome::NotHandled;
    case CopyRoad::Done: return Outcome::Handled;
    case CopyRoad::BadRect: return Outcome::BadRect;
    case CopyRoad::Upload: Upload(block, src, dst, rSrc, rDst); break;
    case CopyRoad::Yuv:
      BltYuvStretch(block, srcLcl, dstLcl, src.format, dst.format, &request->bltFX, rSrc, rDst,
                    dst.pixelOffset, src.pixelOffset);
      break;
    case CopyRoad::KeyedCopy:
      CopyRectKeyedFamily4(block, srcLcl, dstLcl, src.format, dst.format, request, rSrc, rDst,
                           dst.pixelOffset, src.pixelOffset);
      break;
    case CopyRoad::Scratch:
      if (StretchThroughBuffer(block, src, dst, request, rSrc, rDst, stretch)) break;
      // No buffer to be had: stretched from the surface itself.
      [[fallthrough]];
    case CopyRoad::KeyedStretch:
    case CopyRoad::Stretch:
      stretch(block, srcLcl, dstLcl, src.format, dst.format, request, rSrc, rDst, dst.pixelOffset,
              src.pixelOffset);
      break;
    case CopyRoad::Copy: Copy(block, src, dst, rSrc, rDst); break;
  }
  return Outcome::Handled;
}

// Every SRCCOPY but the usual one: the surfaces' values, then the copy
// dispatch inside the Blt frame (a destination in system memory is left
// to the runtime).
__attribute__((noinline)) DWORD BltCopy(DriverBlock* block, DDHAL_BLTDATA* request) {
  DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;
  DDRAWI_DDRAWSURFACE_LCL* src = request->lpDDSrcSurface;
  const Blt4Surface d = Blt4Surface::Of(block, dst);
  const bool hasSource = src && src->lpGbl;
  const Blt4Surface s = hasSource ? Blt4Surface::Of(block, src, d) : Blt4Surface{};
  return RunBltDispatchInline(
      block, request,
      [&d, &s, hasSource](DriverBlock* block, DDHAL_BLTDATA* request, RECTL* rSrc, RECTL* rDst) {
        MakeDirectDrawCurrent(block);
        // The runtime copies into system memory itself.
        if (d.lcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) return Outcome::NotHandled;
        return DispatchCopy(block, request, rSrc, rDst, d, hasSource ? &s : nullptr);
      });
}

}  // namespace

DWORD WINAPI BltFamily4(DDHAL_BLTDATA* request) {
  DriverBlock* block = BltBlock(request);
  if (!block) return DDHAL_DRIVER_NOTHANDLED;
  DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;

  // The video port may still be filling the buffer this Blt touches.
  DDRAWI_DDRAWSURFACE_LCL* src = request->lpDDSrcSurface;
  if (block->videoPort.bRunning == 1 &&
      (HasCaps(dst, DDSCAPS_VIDEOPORT) ||
       ((request->bltFX.dwROP >> 16) == ROP_SRCCOPY && HasCaps(src, DDSCAPS_VIDEOPORT))) &&
      block->videoPort.dwCurrentBuffer == ReadRegister(block, RW_VpHwBuffer)) {
    if (CheckVideoPortActivity(block, 0)) {
      request->ddRVal = DDERR_WASSTILLDRAWING;
      return DDHAL_DRIVER_HANDLED;
    }
    request->ddRVal = DD_OK;
  }

  // The surfaces' values come from the runtime's records and the mode's
  // values alone: read before the busy flag is taken, their loads overlap
  // the flag's locked operation. The fills need the destination's
  // placement; the usual SRCCOPY goes straight to its words, any other
  // takes the whole copy dispatch.
  const bool copy = (request->dwFlags & DDBLT_ROP) && RopByte(request->bltFX.dwROP) == ROP_SRCCOPY;
  if (!copy) {
    const Blt4Surface placed = Blt4Surface::PlacementOf(block, dst);
    return RunBltDispatchInline(
        block, request,
        [&placed](DriverBlock* block, DDHAL_BLTDATA* request, RECTL* rSrc, RECTL* rDst) {
          return DispatchFill(block, request, rDst, placed);
        });
  }
  PlainCopy c;
  if (!PlainCopyOf(block, request, &c)) return BltCopy(block, request);
  DriverBusy busy(block);
  MakeDirectDrawCurrent(block);
  blt4::SelectDisplayPixelSize(block);
  blt4::CopyWords(block, c.src, c.dst, c.srcPitchCode, c.dstPitchCode, c.srcLeft, c.rDst,
                  c.dstOffset, c.offset);
  request->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}
