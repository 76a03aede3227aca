// The DirectDraw miscellaneous callbacks: the runtime's AGP heap, the
// flip-target alignment of family-1 devices 2 and 6, and the size and free
// space of the driver's video heap.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/surface.h"

DWORD WINAPI UpdateNonLocalHeap(DDHAL_UPDATENONLOCALHEAPDATA* request);
DWORD WINAPI GetHeapAlignment(DDHAL_GETHEAPALIGNMENTDATA* request);
DWORD WINAPI GetAvailDriverMemory(DDHAL_GETAVAILDRIVERMEMORYDATA* request);

// Start alignment of a flip target on the devices that need one.
constexpr DWORD FLIP_TARGET_ALIGNMENT = 8192;
constexpr DWORD HEAP_ALIGNMENT_MAX_HEAP = 2;
