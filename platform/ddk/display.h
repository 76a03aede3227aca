// The request records of the display-timing, flip, colour-control, lock and
// unlock callbacks, as the DirectDraw runtime hands them to the driver (the
// runtime owns them; the driver writes only the result fields named below).
#pragma once

#include <cstddef>

#include "platform/ddk/surface.h"

// --- Flip ---
constexpr DWORD DDFLIP_WAIT = 0x1;

struct DDHAL_FLIPDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;          // its dwReserved1 is the DriverBlock (0: the primary one)
  DDRAWI_DDRAWSURFACE_LCL* lpSurfCurr;  // the surface on display now
  DDRAWI_DDRAWSURFACE_LCL* lpSurfTarg;  // the surface to show
  DWORD dwFlags;                        // DDFLIP_*
  HRESULT ddRVal;
  DDHAL_CALLBACK Flip;
};
static_assert(sizeof(DDHAL_FLIPDATA) == 24);
static_assert(offsetof(DDHAL_FLIPDATA, ddRVal) == 0x10);

// --- Flip and blit status ---
constexpr DWORD DDGFS_CANFLIP = 0x1;
constexpr DWORD DDGFS_ISFLIPDONE = 0x2;
constexpr DWORD DDGBS_CANBLT = 0x1;
constexpr DWORD DDGBS_ISBLTDONE = 0x2;

struct DDHAL_GETFLIPSTATUSDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  DWORD dwFlags;  // DDGFS_*
  HRESULT ddRVal;
  DDHAL_CALLBACK GetFlipStatus;
};
static_assert(sizeof(DDHAL_GETFLIPSTATUSDATA) == 20);

struct DDHAL_GETBLTSTATUSDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  DWORD dwFlags;  // DDGBS_*
  HRESULT ddRVal;
  DDHAL_CALLBACK GetBltStatus;
};
static_assert(sizeof(DDHAL_GETBLTSTATUSDATA) == 20);

// --- Vertical blank and scan line ---
constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
constexpr DWORD DDWAITVB_BLOCKBEGINEVENT = 0x2;
constexpr DWORD DDWAITVB_BLOCKEND = 0x4;
constexpr DWORD DDWAITVB_I_TESTVB = 0x80000006u;

struct DDHAL_WAITFORVERTICALBLANKDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DWORD dwFlags;  // DDWAITVB_*
  DWORD bIsInVB;  // out: DDWAITVB_I_TESTVB
  DWORD hEvent;
  HRESULT ddRVal;
  DDHAL_CALLBACK WaitForVerticalBlank;
};
static_assert(sizeof(DDHAL_WAITFORVERTICALBLANKDATA) == 24);
static_assert(offsetof(DDHAL_WAITFORVERTICALBLANKDATA, ddRVal) == 0x10);

struct DDHAL_GETSCANLINEDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DWORD dwScanLine;  // out
  HRESULT ddRVal;
  DDHAL_CALLBACK GetScanLine;
};
static_assert(sizeof(DDHAL_GETSCANLINEDATA) == 16);

// --- Colour control ---
constexpr DWORD DDCOLOR_BRIGHTNESS = 0x01;
constexpr DWORD DDCOLOR_CONTRAST = 0x02;
constexpr DWORD DDCOLOR_HUE = 0x04;
constexpr DWORD DDCOLOR_SATURATION = 0x08;
constexpr DWORD DDCOLOR_SHARPNESS = 0x10;
constexpr DWORD DDCOLOR_GAMMA = 0x20;
constexpr DWORD DDCOLOR_COLORENABLE = 0x40;

constexpr DWORD DDRAWI_GETCOLOR = 0x1;
constexpr DWORD DDRAWI_SETCOLOR = 0x2;

struct DDCOLORCONTROL {
  DWORD dwSize;
  DWORD dwFlags;  // DDCOLOR_*: which values are valid
  LONG lBrightness;
  LONG lContrast;
  LONG lHue;
  LONG lSaturation;
  LONG lSharpness;
  LONG lGamma;
  LONG lColorEnable;
  DWORD dwReserved1;
};
static_assert(sizeof(DDCOLORCONTROL) == 40);
static_assert(offsetof(DDCOLORCONTROL, lGamma) == 0x1c);

struct DDHAL_COLORCONTROLDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  DDCOLORCONTROL* lpColorData;
  DWORD dwFlags;  // DDRAWI_GETCOLOR / DDRAWI_SETCOLOR
  HRESULT ddRVal;
  DDHAL_CALLBACK ColorControl;
};
static_assert(sizeof(DDHAL_COLORCONTROLDATA) == 24);

// --- Lock and Unlock ---
constexpr DWORD DDLOCK_WAIT = 0x1;

struct DDHAL_LOCKDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  DWORD bHasRect;
  RECT rArea;         // left, top, right, bottom (right and bottom exclusive)
  LPVOID lpSurfData;  // out: the processor's pointer to the locked pixels
  HRESULT ddRVal;
  DDHAL_CALLBACK Lock;
  DWORD dwFlags;  // DDLOCK_*
};
static_assert(sizeof(DDHAL_LOCKDATA) == 44);
static_assert(offsetof(DDHAL_LOCKDATA, rArea) == 0x0c);
static_assert(offsetof(DDHAL_LOCKDATA, lpSurfData) == 0x1c);
static_assert(offsetof(DDHAL_LOCKDATA, dwFlags) == 0x28);

struct DDHAL_UNLOCKDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  HRESULT ddRVal;
  DDHAL_CALLBACK Unlock;
};
static_assert(sizeof(DDHAL_UNLOCKDATA) == 16);
