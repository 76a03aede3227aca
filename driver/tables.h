// The tables the entry fills at set-up: the DirectDraw callback tables and
// DDHALINFO in the DriverBlock, the Direct3D HAL callbacks, and the
// renderer table it hands the Direct3D front end.
#pragma once

#include "core/blocks.h"
#include "d3d/renderers.h"
#include "platform/ddk/d3d_hal.h"

// Every callback takes its own request record; the tables hold them in one
// generic form.
template <typename Request>
DDHAL_CALLBACK AsCallback(DWORD(WINAPI* fn)(Request*)) {
  return reinterpret_cast<DDHAL_CALLBACK>(fn);
}

// A flag bit promises the runtime an entry: never leave a bit set over an
// empty entry. entries[i] pairs with bit (1 << i) of the flags.
DWORD FlagsWithEntries(DWORD flags, const DDHAL_CALLBACK* entries, DWORD count);

// The block's DDHAL_DDCALLBACKS and DDHAL_DDSURFACECALLBACKS, by family.
void FillDirectDrawCallbacks(DriverBlock* block);
// DDHALINFO: the two tables, the core capabilities of the block's family,
// GetDriverInfo.
void BuildHalInfo(DriverBlock* block, DDHALINFO* hal);

// The Direct3D HAL callbacks InitD3DHal hands the runtime; the tracked
// context create and destroy with "Direct3DHAL.AdvancedDebug" = 1.
D3DHAL_CALLBACKS D3DHalCallbacks();

// Every renderer of the renderer floor, for the renderer choice.
extern const RendererTable kDriverRendererTable;
