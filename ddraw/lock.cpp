// Lock hands the processor a pointer into a surface once the chip is done
// with it: no flip away from it pending, the command stream flushed, DMA
// drained and the chip idle. Unlock tells the emulated overlay that the
// shown overlay surface has new pixels.
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/mmio.h"
#include "core/paths2d.h"
#include "core/pixelformat.h"
#include "ddraw/flip.h"
#include "ddraw/overlay.h"
#include "ddraw/surface.h"

namespace {

// Byte shift of a pixel column by bits per pixel / 8 (8 -> 0, 16 -> 1,
// 32 -> 2); 4- and 24-bit surfaces are handled apart.
constexpr DWORD kByteShift[5] = {0, 0, 1, 0, 2};

// The byte offset of the rectangle's first pixel, or false when the
// rectangle is not a non-empty part of the surface or the surface's pixel
// size has no column rule.
bool LockOffset(const DDRAWI_DDRAWSURFACE_LCL* surface, const RECT& r, FLATPTR* offset) {
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
      r.right > static_cast<LONG>(gbl->wWidth) || r.bottom > static_cast<LONG>(gbl->wHeight))
    return false;
  const DWORD bits = SurfaceBitCount(surface);
  const DWORD left = static_cast<DWORD>(r.left);
  DWORD column;
  if (bits == 4)
    column = left >> 1;
  else if (bits == 24)
    column = left * 3;
  else if (bits / 8 < sizeof kByteShift / sizeof kByteShift[0])
    column = left << kByteShift[bits / 8];
  else
    return false;
  *offset =
      static_cast<FLATPTR>(static_cast<DWORD>(r.top) * static_cast<DWORD>(gbl->lPitch)) + column;
  return true;
}

}  // namespace

DWORD WINAPI Lock(DDHAL_LOCKDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  DDRAWI_DDRAWSURFACE_LCL* surface = r->lpDDSurface;
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  // The pointer is checked before anything happens: a rectangle outside the
  // surface would hand the caller memory that is not the surface's.
  FLATPTR offset = 0;
  if (!surface || !surface->lpGbl || (r->bHasRect && !LockOffset(surface, r->rArea, &offset))) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  if (ModeStateStale(block)) RebuildModeState(block);
  const FLATPTR vidMem = surface->lpGbl->fpVidMem;
  // A surface still on display is refused whatever the caller's flags say.
  if ((r->ddRVal = QueryFlipBusy(block, vidMem)) != DD_OK) return DDHAL_DRIVER_HANDLED;
  if (!(r->dwFlags & DDLOCK_WAIT) &&
      ReadRegister(block, RW_InFifoSpace) < FifoRoomThreshold(block->lpBoard)) {
    r->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
  }
  {
    DriverBusy busy(block);
    MakeDirectDrawCurrent(block);
    FlushCommandStream(block);
  }
  r->lpSurfData = reinterpret_cast<LPVOID>(vidMem + offset);
  // With DDLOCK_WAIT the drain and the sync do the waiting.
  DrainAndSync(block);
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI Unlock(DDHAL_UNLOCKDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (block && r->lpDDSurface && block->overlay.bOverlayShown &&
      r->lpDDSurface == block->overlay.lpOverlaySurface) {
    block->overlay.bOverlayUpdated = 1;
    block->lpBoard->dwAutoupdateCountdown = OVERLAY_AUTOUPDATE_FRAMES;
    DrawOverlay(block, r->lpDDSurface, 1);
  }
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}
