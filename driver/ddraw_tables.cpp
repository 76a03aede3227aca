// The DirectDraw callback tables and DDHALINFO of a DriverBlock: each
// family's Blt and surface creation, and its core capabilities.
#include <cstring>

#include "core/globals.h"
#include "ddraw/caps.h"
#include "ddraw/family1/blt.h"
#include "ddraw/family10/blt.h"
#include "ddraw/family4/blt.h"
#include "ddraw/flip.h"
#include "ddraw/overlay.h"
#include "ddraw/surface.h"
#include "driver/entry.h"
#include "driver/tables.h"

// The result is at most a subset of `flags`: a null entry clears its bit, but a filled entry whose
// bit the caller left out gains none. With flags 0xB and entries 0 and 3 filled but 1 null, bit 1
// goes and 0x9 comes back. Bits at or above `count` pass through unchecked, and the shift needs
// `count` to be at most 32.
DWORD FlagsWithEntries(DWORD flags, const DDHAL_CALLBACK* entries, DWORD count) {
  for (DWORD i = 0; i < count; ++i)
    if (!entries[i]) flags &= ~(1u << i);
  return flags;
}

void FillDirectDrawCallbacks(DriverBlock* block) {
  const DWORD family = block->lpBoard->dwChipFamily;
  DDHAL_DDCALLBACKS& cb = block->ddCallbacks;
  memset(&cb, 0, sizeof cb);
  cb.dwSize = sizeof cb;
  cb.WaitForVerticalBlank = AsCallback(WaitForVerticalBlank);
  cb.CanCreateSurface = AsCallback(CanCreateSurface);
  cb.GetScanLine = AsCallback(GetScanLine);
  // A family that is neither 10 nor 1 gets the family 4 creation, an unknown one included, whereas
  // Blt further down stays null for an unknown family.
  cb.CreateSurface = family == FAMILY_10  ? AsCallback(CreateSurfaceFamily10)
                     : family == FAMILY_1 ? AsCallback(CreateSurfaceFamily1)
                                          : AsCallback(CreateSurfaceFamily4);
  // The walk starts at DestroyDriver, the first callback of the struct, and reads ten consecutive
  // members as an array, so bit positions follow member order.
  cb.dwFlags = FlagsWithEntries(DDHAL_CB32_CREATESURFACE | DDHAL_CB32_WAITFORVERTICALBLANK |
                                    DDHAL_CB32_CANCREATESURFACE | DDHAL_CB32_GETSCANLINE,
                                &cb.DestroyDriver, 10);

  DDHAL_DDSURFACECALLBACKS& sc = block->ddSurfaceCallbacks;
  memset(&sc, 0, sizeof sc);
  sc.dwSize = sizeof sc;
  sc.DestroySurface = AsCallback(DestroySurface);
  sc.Flip = AsCallback(Flip);
  sc.Lock = AsCallback(Lock);
  sc.GetBltStatus = AsCallback(GetBltStatus);
  sc.GetFlipStatus = AsCallback(GetFlipStatus);
  if (IsDevice9(block->lpBoard)) sc.Unlock = AsCallback(Unlock);
  DWORD flags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK |
                DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_GETBLTSTATUS | DDHAL_SURFCB32_GETFLIPSTATUS;
  if (family == FAMILY_4 || family == FAMILY_10) {
    sc.SetColorKey = AsCallback(SetColorKey);
    sc.UpdateOverlay = AsCallback(UpdateOverlay);
    sc.SetOverlayPosition = AsCallback(SetOverlayPosition);
    flags |= DDHAL_SURFCB32_UNLOCK | DDHAL_SURFCB32_SETCOLORKEY | DDHAL_SURFCB32_UPDATEOVERLAY |
             DDHAL_SURFCB32_SETOVERLAYPOSITION;
  }
  if (family == FAMILY_10)
    sc.Blt = AsCallback(BltFamily10);
  else if (family == FAMILY_1)
    sc.Blt = AsCallback(BltFamily1);
  else if (family == FAMILY_4)
    sc.Blt = AsCallback(BltFamily4);
  // Unlock exists only on device 9, Blt only on the known families: their
  // bits go with their entries.
  sc.dwFlags = FlagsWithEntries(flags, &sc.DestroySurface, 14);
}

void BuildHalInfo(DriverBlock* block, DDHALINFO* hal) {
  // Whatever the caller had in `hal` is wiped. The table pointers set next lead into the block
  // itself, so `hal` is usable only as long as the block is, and a later change to either table
  // shows through them.
  memset(hal, 0, sizeof *hal);
  hal->dwSize = sizeof *hal;
  hal->lpDDCallbacks = &block->ddCallbacks;
  hal->lpDDSurfaceCallbacks = &block->ddSurfaceCallbacks;
  DDCORECAPS& caps = hal->ddCaps;
  // The defaults go in before the family step because both write the same caps; in the other order
  // they could overwrite the family's values.
  FillDefaultCoreCaps(caps);
  switch (block->lpBoard->dwChipFamily) {
    case FAMILY_1: FillCoreCapsFamily1(block, caps); break;
    case FAMILY_4: FillCoreCapsFamily4(block, caps); break;
    case FAMILY_10: FillCoreCapsFamily10(block, caps); break;
    default: break;  // an unknown family reports the defaults only
  }
  hal->GetDriverInfo = GetDriverInfo;
  hal->dwFlags |= DDHALINFO_GETDRIVERINFOSET;
}
