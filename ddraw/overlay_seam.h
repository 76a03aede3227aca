// Where the display and lock callbacks hand over to the emulated overlay.
// The overlay's drawing comes later; until then the redraw does nothing, and
// the callbacks around it keep their own state (bOverlayFlipped,
// bOverlayUpdated, dwAutoupdateCountdown) up to date.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/surface.h"

// Redraws the emulated overlay from `source`; `periodic` is 1 for the
// redraws of Unlock and the overlay-refresh exports, 0 for Flip,
// UpdateOverlay and SetOverlayPosition.
void DrawOverlay(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* source, DWORD periodic);

// Frames the overlay is redrawn for on its own after the application last
// touched it.
constexpr DWORD OVERLAY_AUTOUPDATE_FRAMES = 30;
