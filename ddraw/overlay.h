// The emulated overlay. The chip has no overlay scaler: the driver redraws
// the overlay surface into its destination (the primary surface) through
// the texture unit, one clip rectangle of the destination's clipper at a
// time, converting YUV to RGB on the way, and with a destination colour key
// in two passes through a scratch buffer. This header holds the callbacks
// that change the overlay's state, the two refresh exports, the teardown,
// and the redraw the display, lock and refresh paths trigger.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/overlay.h"
#include "platform/win32/win32.h"

// Results of the two refresh exports.
constexpr HRESULT OVERLAY_STATUS_REDRAWN = static_cast<HRESULT>(0x8876005Au);
constexpr HRESULT OVERLAY_STATUS_UNCHANGED = static_cast<HRESULT>(0x88760230u);

// Frames the display side redraws the overlay for on its own after the
// application last touched it.
constexpr DWORD OVERLAY_AUTOUPDATE_FRAMES = 30;
constexpr DWORD OVERLAY_AUTOUPDATE_MODE = 4;

// Display escape that tells the 16-bit display driver to read the board's
// overlay fields again.
constexpr int OVERLAY_ESCAPE = 10030;

// The private UpdateOverlay command a refresh component sends instead of
// calling the exports: DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX
// with this destination key (low value, one of the two high values).
constexpr DWORD OVERLAY_COMMAND_FLAGS = DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX;
constexpr DWORD OVERLAY_COMMAND_KEY = 0x51A0E7C3u;
constexpr DWORD OVERLAY_COMMAND_AUTOFLIP = 0x0A7F11B0u;
constexpr DWORD OVERLAY_COMMAND_AUTOUPDATE = 0x0A7D0DA7u;

// Clip rectangles may reach this far past the destination rectangle.
constexpr LONG OVERLAY_CLIP_SLACK = 5;
// The texture unit addresses sources up to this size (12.20 coordinates).
constexpr LONG OVERLAY_MAX_SOURCE = 2048;
// Redraws between two key-mask captures of a keyed overlay.
constexpr LONG OVERLAY_CAPTURE_PERIOD = 15;

// --- Key conversions ---
// A 5:5:5 key as 8:8:8 with each component in the top of its byte, red in
// the low byte.
constexpr DWORD KeyBgrOf555(DWORD k) {
  return (k >> 10 & 0x1F) << 3 | (k >> 5 & 0x1F) << 11 | (k & 0x1F) << 19;
}
// A 32-bit key with its red and blue bytes exchanged, bits 24-31 clear.
constexpr DWORD KeyBgrOf888(DWORD k) { return (k & 0xFF) << 16 | (k & 0xFF00) | (k >> 16 & 0xFF); }

// --- Callbacks (families 4 and 10) ---
DWORD WINAPI UpdateOverlay(DDHAL_UPDATEOVERLAYDATA* request);
DWORD WINAPI SetOverlayPosition(DDHAL_SETOVERLAYPOSITIONDATA* request);

// Other components' refresh requests, on the primary block.
QOVA_EXPORT HRESULT WINAPI QOVA_AutoflipOverlay();
QOVA_EXPORT HRESULT WINAPI QOVA_AutoupdateOverlay();

// Hides the overlay: state reset, clip-list and scratch buffers freed, the
// display driver told. UpdateOverlay and DestroySurface use it.
void TearDownOverlay(DriverBlock* block);

// --- Drawing (overlay_draw.cpp) ---
// The destination clipper's clip list of the destination rectangle in the
// block's clip-list buffer (grown on demand), its bound recomputed; nullptr
// when there is no clipper, no list or no memory.
RGNDATA* GetOverlayClipList(DriverBlock* block);
// Redraws the overlay from `source`; `periodic` is 1 for the redraws of
// Unlock and the refresh exports, 0 for Flip, UpdateOverlay and
// SetOverlayPosition. Draws nothing when there is nothing to draw.
void DrawOverlay(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* source, DWORD periodic);
// Redraws the destination rectangle onto itself through the texel range
// test set to the destination key, for the keyed redraw's second pass.
void CaptureOverlayKeyMask(DriverBlock* block);
