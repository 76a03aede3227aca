#include "ddraw/blt_entry.h"

#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/flip.h"
#include "ddraw/surface.h"

DWORD RunBltDispatch(DriverBlock* block, DDHAL_BLTDATA* request, BltDispatch dispatch) {
  return RunBltDispatchInline(block, request, dispatch);
}

DWORD RunBlt(DDHAL_BLTDATA* request, BltDispatch dispatch) {
  DriverBlock* block = BltBlock(request);
  if (!block) return DDHAL_DRIVER_NOTHANDLED;
  const DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;
  // The destination may still be on display until a pending flip ends.
  const HRESULT flip = QueryFlipBusy(block, dst->lpGbl->fpVidMem);
  if (flip != DD_OK) {
    request->ddRVal = flip;
    return DDHAL_DRIVER_HANDLED;
  }
  if ((request->dwFlags & DDBLT_ASYNC) &&
      ReadRegister(block, RW_InFifoSpace) < FifoRoomThreshold(block->lpBoard)) {
    request->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
  }
  return RunBltDispatch(block, request, dispatch);
}

BltOp ClassifyBlt(DDHAL_BLTDATA* request, DWORD* fill) {
  const DWORD flags = request->dwFlags;
  if (!(flags & DDBLT_ROP)) {
    *fill = request->bltFX.dwFillColor;  // also dwFillDepth
    if (flags & DDBLT_COLORFILL) return BltOp::ColourFill;
    if (flags & DDBLT_DEPTHFILL) return BltOp::DepthFill;
    return BltOp::NotHandled;
  }
  if (request->bltFX.dwROP == SRCCOPY) return BltOp::SourceCopy;
  const DWORD rop = RopByte(request->bltFX.dwROP);
  if (rop == ROP_BLACKNESS || rop == ROP_WHITENESS) {
    *fill = rop == ROP_BLACKNESS ? 0 : 0xFFFFFFFFu;
    return BltOp::ColourFill;
  }
  if (ddblt::RopUsesPattern(rop)) request->ddRVal = DDERR_NORASTEROPHW;
  return BltOp::NotHandled;
}
