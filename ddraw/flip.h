// The display-timing callbacks: flips, their status, the vertical blank, the
// scan line and the colour controls, plus Lock and Unlock, which wait for
// flips and the chip before handing the processor a surface.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/display.h"

// --- Flip ---
DWORD WINAPI Flip(DDHAL_FLIPDATA* request);
// Whether the last flip (address 0), or the last flip away from the surface
// at `address`, is still pending: 0 or DDERR_WASSTILLDRAWING. Also used by
// Lock, GetBltStatus and the Blt and DrawPrimitive entries.
HRESULT QueryFlipBusy(DriverBlock* block, FLATPTR address);
// FlipTiming.dwFramePeriodMs from the board's refresh rate; a rate of 0
// counts as 60 Hz.
void ComputeFramePeriod(DriverBlock* block);

constexpr DWORD DEFAULT_REFRESH_HZ = 60;
// Ticks of FreeRunCounter each video-stream wait of a flip gives up after.
constexpr DWORD STREAM_FLIP_WAIT_TICKS = 3000000;

// --- Status and the beam ---
DWORD WINAPI GetFlipStatus(DDHAL_GETFLIPSTATUSDATA* request);
DWORD WINAPI GetBltStatus(DDHAL_GETBLTSTATUSDATA* request);
DWORD WINAPI WaitForVerticalBlank(DDHAL_WAITFORVERTICALBLANKDATA* request);
DWORD WINAPI GetScanLine(DDHAL_GETSCANLINEDATA* request);

// Free input-FIFO entries a flip, blit or lock wants before it goes ahead.
inline DWORD FifoRoomThreshold(const BoardBlock* board) { return IsDevice9(board) ? 258 : 16; }

// Whether the beam is in the vertical blank, by the family's threshold.
bool InVerticalBlank(DriverBlock* block);

// --- Colour control ---
DWORD WINAPI ColorControl(DDHAL_COLORCONTROLDATA* request);

// The values the gamma-ramp arithmetic is defined for: contrast 0 and 20000
// and gamma 0 divide by zero.
constexpr LONG COLOR_BRIGHTNESS_MIN = 0, COLOR_BRIGHTNESS_MAX = 10000;
constexpr LONG COLOR_CONTRAST_MIN = 1, COLOR_CONTRAST_MAX = 19999;
constexpr LONG COLOR_GAMMA_MIN = 1, COLOR_GAMMA_MAX = 500;

// Builds the 3 x 256 ramp (red, green, blue) for the three stored values.
void BuildGammaRamp(LONG brightness, LONG contrast, LONG gamma, WORD ramp[3 * 256]);

// --- Lock and Unlock ---
DWORD WINAPI Lock(DDHAL_LOCKDATA* request);
DWORD WINAPI Unlock(DDHAL_UNLOCKDATA* request);
