#include "ddraw/misc.h"

#include "core/globals.h"
#include "core/mmio.h"
#include "core/videoheap.h"
#include "ddraw/surface.h"

DWORD WINAPI UpdateNonLocalHeap(DDHAL_UPDATENONLOCALHEAPDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  block->fpGARTDev = static_cast<DWORD>(r->fpGARTDev);
  block->dwAgpWindowDev = static_cast<DWORD>(r->fpGARTDev);
  block->fpGARTLin = r->fpGARTLin;
  block->fpAgpWindow = r->fpGARTLin;
  // The window base is a direct register write: wait until the chip's input
  // FIFO can take it.
  while (ReadRegister(block, RW_InFifoSpace) < 2) SpinPause(block);
  WriteRegister(block, RW_AgpWindowBase, block->dwAgpWindowDev);
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetHeapAlignment(DDHAL_GETHEAPALIGNMENTDATA* r) {
  // dwInstance is a bare number from the runtime: only a block this library
  // set up is read through it.
  DriverBlock* block = r->dwInstance
                           ? reinterpret_cast<DriverBlock*>(static_cast<uintptr_t>(r->dwInstance))
                           : g.PrimaryBlock;
  if (!block || !IsKnownDriverBlock(block)) {
    r->ddRVal = E_INVALIDARG;
    return DDHAL_DRIVER_NOTHANDLED;
  }
  r->ddRVal = DD_OK;
  const DWORD device = block->lpBoard->dwDeviceId;
  if (device != 2 && device != 6) return DDHAL_DRIVER_HANDLED;
  if (r->dwHeap > HEAP_ALIGNMENT_MAX_HEAP) {
    r->ddRVal = E_INVALIDARG;
    return DDHAL_DRIVER_NOTHANDLED;
  }
  r->Alignment.ddsCaps.dwCaps = DDSCAPS_FLIP;
  r->Alignment.FlipTarget.dwStartAlignment = FLIP_TARGET_ALIGNMENT;
  r->Alignment.FlipTarget.dwPitchAlignment = 0;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetAvailDriverMemory(DDHAL_GETAVAILDRIVERMEMORYDATA* r) {
  r->ddRVal = DD_OK;
  if (r->DDSCAPS.dwCaps & DDSCAPS_NONLOCALVIDMEM) return DDHAL_DRIVER_NOTHANDLED;
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_NOTHANDLED;
  }
  const FLATPTR first = block->fpHeapStart[0];
  const FLATPTR last = block->fpHeapStart[1];
  // Bounds the display driver never filled describe no heap.
  r->dwTotal = last >= first ? static_cast<DWORD>(last - first + 1) : 0;
  r->dwFree = r->dwTotal ? VideoHeapFreeBytes(block) : 0;
  return DDHAL_DRIVER_HANDLED;
}
