// The emulated overlay's state: show, hide, move and keys, the teardown,
// the two refresh exports and the private command that reaches them
// through UpdateOverlay.
#include "ddraw/overlay.h"

#include <cstdint>
#include <cstring>

#include "core/globals.h"
#include "core/pixelformat.h"
#include "ddraw/surface.h"
#include "ddraw/videoport.h"
#include "platform/win32/gdi.h"

namespace {

constexpr DWORD NO_KEY = 0xFFFFFFFFu;
constexpr DWORD PAD_MASK_555 = 0x80008000u;
constexpr DWORD PAD_MASK_32 = 0xFF000000u;

// The display driver reads the board's overlay fields again.
void TellDisplayDriver() {
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  ExtEscape(dc, OVERLAY_ESCAPE, 0, nullptr, 0, nullptr);
  ReleaseDC(nullptr, dc);
}

void ClearBoardKeys(BoardBlock* board) {
  board->bOverlayKeyed = 0;
  board->dwOverlayKeyBgr = board->dwOverlayKeyPixel = board->dwOverlayKeyPadMask = NO_KEY;
}

void CopyDestToBoard(DriverBlock* block) {
  const OverlayRect& d = block->overlay.rcOverlayDest;
  BoardBlock* board = block->lpBoard;
  board->rcOverlayDest[0] = d.left;
  board->rcOverlayDest[1] = d.right;
  board->rcOverlayDest[2] = d.top;
  board->rcOverlayDest[3] = d.bottom;
}

OverlayRect FromRect(const RECTL& r) { return {r.left, r.right, r.top, r.bottom}; }

bool IsPrivateCommand(const DDHAL_UPDATEOVERLAYDATA* r) {
  const DDCOLORKEY& key = r->overlayFX.dckDestColorkey;
  return (r->dwFlags & OVERLAY_COMMAND_FLAGS) == OVERLAY_COMMAND_FLAGS &&
         key.dwColorSpaceLowValue == OVERLAY_COMMAND_KEY &&
         (key.dwColorSpaceHighValue == OVERLAY_COMMAND_AUTOFLIP ||
          key.dwColorSpaceHighValue == OVERLAY_COMMAND_AUTOUPDATE);
}

// The source rectangle must be a non-empty part of the overlay surface the
// texture unit can address; the destination rectangle must not be empty.
HRESULT CheckRectangles(const DDHAL_UPDATEOVERLAYDATA* r) {
  const RECTL& s = r->rSrc;
  const RECTL& d = r->rDest;
  const DDRAWI_DDRAWSURFACE_GBL* g = r->lpDDSrcSurface->lpGbl;
  if (s.left < 0 || s.top < 0 || s.right <= s.left || s.bottom <= s.top || s.right > g->wWidth ||
      s.bottom > g->wHeight || d.right <= d.left || d.bottom <= d.top)
    return DDERR_INVALIDRECT;
  if (s.right > OVERLAY_MAX_SOURCE || s.bottom > OVERLAY_MAX_SOURCE) return DDERR_OUTOFCAPS;
  return DD_OK;
}

// Every clip rectangle inside the destination rectangle widened by the
// slack; an empty or missing list passes.
bool ClipListFits(DriverBlock* block) {
  const RGNDATA* list = GetOverlayClipList(block);
  if (!list) return true;
  const OverlayRect& d = block->overlay.rcOverlayDest;
  // In 64 bits: the widened rectangle may reach past the ends of the range.
  for (DWORD i = 0; i < list->rdh.nCount; ++i) {
    const RECT& c = list->rects[i];
    if (c.left < int64_t{d.left} - OVERLAY_CLIP_SLACK ||
        c.right > int64_t{d.right} + OVERLAY_CLIP_SLACK ||
        c.top < int64_t{d.top} - OVERLAY_CLIP_SLACK ||
        c.bottom > int64_t{d.bottom} + OVERLAY_CLIP_SLACK)
      return false;
  }
  return true;
}

HRESULT Refuse(DriverBlock* block) {
  TearDownOverlay(block);
  return DDERR_OUTOFCAPS;
}

// The board's key fields for destination key k; false when the display
// cannot key (a 16-bit display other than 5:5:5).
bool SetBoardKey(DriverBlock* block, DWORD k) {
  BoardBlock* board = block->lpBoard;
  if (block->dwPixelSizeCode == PSIZE_16BPP) {
    if (block->ddpfDisplay.dwRBitMask != 0x7C00) return false;
    k &= 0xFFFF;
    board->dwOverlayKeyBgr = KeyBgrOf555(k);
    board->dwOverlayKeyPixel = k | k << 16;
    board->dwOverlayKeyPadMask = PAD_MASK_555;
  } else {
    board->dwOverlayKeyBgr = KeyBgrOf888(k);
    board->dwOverlayKeyPixel = k;
    board->dwOverlayKeyPadMask = PAD_MASK_32;
  }
  board->bOverlayActive = 1;
  board->bOverlayKeyed = 1;
  return true;
}

HRESULT Show(DriverBlock* block, DDHAL_UPDATEOVERLAYDATA* r) {
  OverlayState& o = block->overlay;
  BoardBlock* board = block->lpBoard;
  DDRAWI_DDRAWSURFACE_LCL* src = r->lpDDSrcSurface;
  DDRAWI_DDRAWSURFACE_LCL* dst = r->lpDDDestSurface;

  // 5. Record.
  if (o.fpOverlayScratch) {
    FreeRectBuffer(block, o.fpOverlayScratch);
    o.fpOverlayScratch = 0;
    o.dwOverlayScratchPitch = 0;
  }
  o.bOverlayShown = 1;
  o.rcOverlayDest = FromRect(r->rDest);
  o.rcOverlaySrc = FromRect(r->rSrc);
  o.lpOverlaySurface = src;
  o.lpOverlayDest = dst;
  o.lOverlayCaptureCountdown = 0;
  o.bOverlayFlipped = o.bOverlayUpdated = 0;
  o.dwOverlayDestKey = o.dwOverlaySrcKey = NO_KEY;
  board->bOverlayActive = 1;

  // 6-7. What can be emulated.
  const bool clipper = dst->lpSurfMore && dst->lpSurfMore->lpDDIClipper;
  if ((block->dwPixelSizeCode != PSIZE_16BPP && block->dwPixelSizeCode != PSIZE_32BPP) || !clipper)
    return Refuse(block);
  if (!ClipListFits(block)) return Refuse(block);

  // 8. Keys.
  DWORD destKey = NO_KEY, srcKey = NO_KEY;
  if (r->dwFlags & DDOVER_KEYDEST) destKey = dst->ddckCKDestOverlay.dwColorSpaceLowValue;
  if (r->dwFlags & DDOVER_KEYDESTOVERRIDE)
    destKey = r->overlayFX.dckDestColorkey.dwColorSpaceLowValue;
  if (r->dwFlags & DDOVER_KEYSRC) srcKey = src->ddckCKSrcOverlay.dwColorSpaceLowValue;
  if (r->dwFlags & DDOVER_KEYSRCOVERRIDE) srcKey = r->overlayFX.dckSrcColorkey.dwColorSpaceLowValue;

  if (destKey == NO_KEY) {
    // 9.
    board->bOverlayActive = 1;
    ClearBoardKeys(board);
    TellDisplayDriver();
  } else {
    // 10. The capture below reads the key, so it is recorded first.
    if (block->dwPixelSizeCode == PSIZE_16BPP) destKey &= 0xFFFF;
    if (!SetBoardKey(block, destKey)) return Refuse(block);
    const OverlayRect& d = o.rcOverlayDest;
    const DWORD sizeCode = SizeCodeOfBitCount(SurfaceBitCount(dst));
    o.fpOverlayScratch =
        sizeCode == PSIZE_UNSUPPORTED
            ? 0
            : AllocateRectBuffer(block, static_cast<DWORD>(int64_t{d.right} - d.left),
                                 static_cast<DWORD>(int64_t{d.bottom} - d.top), sizeCode,
                                 dst->ddsCaps.dwCaps, &o.dwOverlayScratchPitch);
    if (!o.fpOverlayScratch) {
      o.dwOverlayScratchPitch = 0;
      return Refuse(block);
    }
    o.dwOverlayDestKey = destKey;
    o.dwOverlaySrcKey = srcKey;
    TellDisplayDriver();
    CaptureOverlayKeyMask(block);
    o.lOverlayCaptureCountdown = 1;
  }

  // 11. Show.
  o.dwOverlayDestKey = destKey;
  o.dwOverlaySrcKey = srcKey;
  CopyDestToBoard(block);
  DrawOverlay(block, src, 0);
  o.bOverlayUpdated = 1;

  // 12. The display side redraws a still overlay on its own; an autoflip
  // overlay is redrawn by the video port's flips.
  if (!(r->dwFlags & DDOVER_AUTOFLIP)) {
    if (board->dwAutoupdateMode == 0) {
      board->dwAutoupdateMode = OVERLAY_AUTOUPDATE_MODE;
      board->dwAutoupdateCountdown = OVERLAY_AUTOUPDATE_FRAMES;
    }
  } else if (board->dwAutoupdateMode) {
    board->dwAutoupdateMode = 0;
    board->dwAutoupdateCountdown = 0;
  }
  return DD_OK;
}

HRESULT AutoflipOverlay(DriverBlock* block) {
  const VideoPortState& vp = block->videoPort;
  if (!vp.bRunning || vp.dwCurrentBuffer >= 3) return DDERR_OUTOFCAPS;
  auto* surface = static_cast<DDRAWI_DDRAWSURFACE_LCL*>(vp.lpBufferSurface[vp.dwCurrentBuffer]);
  if (!surface) return DDERR_OUTOFCAPS;
  if (!surface->lpGbl || !surface->lpGbl->lpDD) return DDERR_GENERIC;
  DrawOverlay(block, surface, 1);
  block->overlay.bOverlayFlipped = 1;
  DDHAL_FLIPVPORTDATA flip{};
  flip.lpDD = surface->lpGbl->lpDD;
  FlipVideoPort(&flip);
  return OVERLAY_STATUS_REDRAWN;
}

HRESULT AutoupdateOverlay(DriverBlock* block) {
  OverlayState& o = block->overlay;
  if (block->videoPort.bRunning) return DDERR_OUTOFCAPS;
  auto* surface = static_cast<DDRAWI_DDRAWSURFACE_LCL*>(o.lpOverlaySurface);
  if (!surface || !surface->lpGbl) return DDERR_OUTOFCAPS;
  if (!surface->lpGbl->lpDD) return DDERR_GENERIC;
  // The application's own redraws since the last call stand for this one.
  const bool redrawn = o.bOverlayFlipped || o.bOverlayUpdated;
  if (!redrawn) DrawOverlay(block, surface, 1);
  o.bOverlayFlipped = o.bOverlayUpdated = 0;
  return redrawn ? OVERLAY_STATUS_UNCHANGED : OVERLAY_STATUS_REDRAWN;
}

}  // namespace

void TearDownOverlay(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  OverlayState& o = block->overlay;
  if (board->dwAutoflipMode) {
    board->dwAutoflipMode = 0;
    board->dwAutoflipCountdown = 0;
  }
  if (board->dwAutoupdateMode) {
    board->dwAutoupdateMode = 0;
    board->dwAutoupdateCountdown = 0;
  }
  if (o.lpOverlayClipList) HeapFree(g.SharedHeap, 0, o.lpOverlayClipList);
  o.lpOverlayClipList = nullptr;
  o.dwOverlayClipListSize = 0;
  o.bOverlayShown = 0;
  o.rcOverlayDest = o.rcOverlaySrc = OverlayRect{};
  o.lpOverlayDest = o.lpOverlaySurface = nullptr;
  o.lOverlayCaptureCountdown = 0;
  o.bOverlayFlipped = o.bOverlayUpdated = 0;
  o.dwOverlayDestKey = o.dwOverlaySrcKey = NO_KEY;
  board->bOverlayActive = 0;
  for (LONG& v : board->rcOverlayDest) v = 0;
  ClearBoardKeys(board);
  if (o.fpOverlayScratch) FreeRectBuffer(block, o.fpOverlayScratch);
  o.fpOverlayScratch = 0;
  o.dwOverlayScratchPitch = 0;
  TellDisplayDriver();
}

DWORD WINAPI UpdateOverlay(DDHAL_UPDATEOVERLAYDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  OverlayState& o = block->overlay;
  DDRAWI_DDRAWSURFACE_LCL* src = r->lpDDSrcSurface;
  if (r->dwFlags & DDOVER_HIDE) {
    if (o.bOverlayShown && src == o.lpOverlaySurface) {
      TearDownOverlay(block);
      r->ddRVal = DD_OK;
    } else {
      r->ddRVal = DDERR_OUTOFCAPS;
    }
    return DDHAL_DRIVER_HANDLED;
  }
  if (!(r->dwFlags & DDOVER_SHOW) && !o.bOverlayShown) {
    r->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  // The private command acts on the block of the DirectDraw object that
  // sent it.
  if (IsPrivateCommand(r)) {
    r->ddRVal = r->overlayFX.dckDestColorkey.dwColorSpaceHighValue == OVERLAY_COMMAND_AUTOFLIP
                    ? AutoflipOverlay(block)
                    : AutoupdateOverlay(block);
    return DDHAL_DRIVER_HANDLED;
  }
  if (o.bOverlayShown && o.lpOverlaySurface != src) {
    r->ddRVal = DDERR_OUTOFCAPS;  // one overlay per display
    return DDHAL_DRIVER_HANDLED;
  }
  if (!src || !src->lpGbl || !r->lpDDDestSurface || !r->lpDDDestSurface->lpGbl) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  if ((r->ddRVal = CheckRectangles(r)) != DD_OK) return DDHAL_DRIVER_HANDLED;
  r->ddRVal = Show(block, r);
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI SetOverlayPosition(DDHAL_SETOVERLAYPOSITIONDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  OverlayState& o = block->overlay;
  if (!o.bOverlayShown || r->lpDDSrcSurface != o.lpOverlaySurface) {
    r->ddRVal = DDERR_OVERLAYNOTVISIBLE;
    return DDHAL_DRIVER_HANDLED;
  }
  // The rectangle keeps its size; one that would end past the 32-bit
  // range cannot be recorded and stays where it is.
  OverlayRect& d = o.rcOverlayDest;
  const int64_t right = int64_t{r->lXPos} + (int64_t{d.right} - d.left);
  const int64_t bottom = int64_t{r->lYPos} + (int64_t{d.bottom} - d.top);
  if (right > INT32_MAX || bottom > INT32_MAX) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  d.right = static_cast<LONG>(right);
  d.bottom = static_cast<LONG>(bottom);
  d.left = r->lXPos;
  d.top = r->lYPos;
  CopyDestToBoard(block);
  if (o.dwOverlayDestKey != NO_KEY) {
    CaptureOverlayKeyMask(block);
    o.lOverlayCaptureCountdown = 1;
  }
  DrawOverlay(block, r->lpDDSrcSurface, 0);
  o.bOverlayUpdated = 1;
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

// Refresh requests of another component. A library whose primary display
// was never set up has no overlay to refresh.
QOVA_EXPORT HRESULT WINAPI QOVA_AutoflipOverlay() {
  return g.PrimaryBlock ? AutoflipOverlay(g.PrimaryBlock) : DDERR_GENERIC;
}

QOVA_EXPORT HRESULT WINAPI QOVA_AutoupdateOverlay() {
  return g.PrimaryBlock ? AutoupdateOverlay(g.PrimaryBlock) : DDERR_GENERIC;
}
