// The Blt entry that families 1 and 10 share: the block, the mode rebuild,
// the pending-flip and room tests, the busy flag, the 2D state and the
// caller's rectangles copied for the engines; and the one decision both make
// first, between a fill, a source copy and a request left to the runtime.
#pragma once

#include "core/blocks.h"
#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/surface.h"
#include "platform/ddk/blt.h"

enum class BltOutcome {
  Handled,     // DDHAL_DRIVER_HANDLED, DD_OK
  NotHandled,  // DDHAL_DRIVER_NOTHANDLED, ddRVal as the dispatch left it
  BadRect,     // DDHAL_DRIVER_HANDLED, DDERR_INVALIDRECT, nothing drawn
};

// A family's engine choice. It runs with BF_DRIVER_BUSY set and the 2D state
// current; rSrc and rDst are copies of the request's rectangles.
using BltDispatch = BltOutcome (*)(DriverBlock* block, DDHAL_BLTDATA* request, RECTL* rSrc,
                                   RECTL* rDst);

// The block of a Blt request, with the mode-dependent 2D words rebuilt when
// a mode change left them stale; nullptr, with DDERR_INVALIDPARAMS in
// ddRVal, for a request without a block or a destination.
inline DriverBlock* BltBlock(DDHAL_BLTDATA* request) {
  DriverBlock* block = BlockOfDirectDraw(request->lpDD);
  const DDRAWI_DDRAWSURFACE_LCL* dst = request->lpDDDestSurface;
  if (!block || !dst || !dst->lpGbl) [[unlikely]] {
    request->ddRVal = DDERR_INVALIDPARAMS;
    return nullptr;
  }
  if (ModeStateStale(block)) [[unlikely]]
    RebuildModeState(block);
  return block;
}

// The busy flag around a family's dispatch, which gets copies of the
// request's rectangles; its outcome as the callback's result.
DWORD RunBltDispatch(DriverBlock* block, DDHAL_BLTDATA* request, BltDispatch dispatch);

// The same with the dispatch inlined into the caller (any callable of the
// BltDispatch form): the family-4 callback, whose fills and copies are the
// hot Blt paths. The trace marker names the caller.
template <typename Dispatch>
inline __attribute__((always_inline)) DWORD RunBltDispatchInline(
    DriverBlock* block, DDHAL_BLTDATA* request, Dispatch dispatch,
    const char* entry = __builtin_FUNCTION()) {
  DriverBusy busy(block, entry);
  // The engines get copies of the rectangles, which they may move.
  RECTL rSrc = request->rSrc;
  RECTL rDst = request->rDest;
  const BltOutcome outcome = dispatch(block, request, &rSrc, &rDst);
  if (outcome == BltOutcome::NotHandled) return DDHAL_DRIVER_NOTHANDLED;
  request->ddRVal = outcome == BltOutcome::BadRect ? DDERR_INVALIDRECT : DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

// The Blt callback of families 1 and 10 around their dispatch: the block,
// the pending-flip and FIFO-room tests, the 2D state made current.
DWORD RunBlt(DDHAL_BLTDATA* request, BltDispatch dispatch);

enum class BltOp { ColourFill, DepthFill, SourceCopy, NotHandled };

// What a request asks for: without DDBLT_ROP a colour or depth fill; with
// it, BLACKNESS and WHITENESS as colour fills of 0 and 0xFFFFFFFF, SRCCOPY
// (the whole ROP word) as a source copy, and any other ROP is left to the
// runtime, with DDERR_NORASTEROPHW when it depends on the pattern.
BltOp ClassifyBlt(DDHAL_BLTDATA* request, DWORD* fill);
