// DestroySurface and SetColorKey.
#include "core/globals.h"
#include "core/videoheap.h"
#include "ddraw/overlay.h"
#include "ddraw/surface.h"
#include "ddraw/surface_internal.h"

DWORD WINAPI DestroySurface(DDHAL_DESTROYSURFACEDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  DDRAWI_DDRAWSURFACE_LCL* s = r->lpDDSurface;
  if (!block || !s || !s->lpGbl) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_NOTHANDLED;
  }
  // The chip may still draw into or scan out of the memory: let everything
  // queued for it finish before the memory can be handed out again.
  IdleChipForSurfaceChange(block);

  DDRAWI_DDRAWSURFACE_GBL* gbl = s->lpGbl;
  const DWORD caps = s->ddsCaps.dwCaps;
  block->bSurfacesChanged = 1;
  // The count only holds surfaces created in this mode; a surface from
  // before the mode change must not drive it below zero.
  if (block->bLowResFlipMode && (caps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP)) &&
      block->dwLowResFlipCount > 0)
    block->dwLowResFlipCount -= 1;

  // The overlay's shared state must not outlive its surfaces.
  if (block->overlay.bOverlayShown &&
      (block->overlay.lpOverlaySurface == s || block->overlay.lpOverlayDest == s))
    TearDownOverlay(block);

  if (gbl->dwReserved1) {
    if (!SurfacePrivateOf(s)) {
      r->ddRVal = DDERR_GENERIC;  // another driver's record: nothing of it is ours to free
      return DDHAL_DRIVER_NOTHANDLED;
    }
    ReleaseSurfacePrivate(s);
  }
  gbl->dwReserved1 = 0;

  const DWORD family = block->lpBoard->dwChipFamily;
  r->ddRVal = DD_OK;
  if ((family == FAMILY_4 || family == FAMILY_10) &&
      !(caps & (DDSCAPS_NONLOCALVIDMEM | DDSCAPS_PRIMARYSURFACE))) {
    // Only memory the heap handed out is the driver's to free; anything else
    // (placed by the runtime, or in system memory) the runtime frees itself.
    const DWORD freed = VideoHeapFree(block, gbl->fpVidMem);
    if (freed == VH_OK || freed == VH_STILL_SHARED) {
      gbl->fpVidMem = 0;
      return DDHAL_DRIVER_HANDLED;
    }
  }
  return DDHAL_DRIVER_NOTHANDLED;
}

DWORD WINAPI SetColorKey(DDHAL_SETCOLORKEYDATA* r) {
  // The key values stay in the runtime's local record; the driver only
  // notes that the texture must be reloaded with the new key. A surface
  // without the driver's record has nothing to note.
  if (SurfacePrivate* record = SurfacePrivateOf(r->lpDDSurface)) record->dwFlags |= SPF_COLORKEY;
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}
