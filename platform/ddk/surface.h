// The DirectDraw surface records as the runtime keeps them, and the request
// records of the surface and miscellaneous callbacks. The driver reads and
// writes these; the runtime (the simulated one on this machine) owns them.
// DDSURFACEDESC has the fixed 108-byte layout the runtime passes around (the
// DriverBlock embeds texture-format descriptions of that size); the other
// records are laid out for this driver and its runtime stand-in.
#pragma once

#include <cstddef>

#include "platform/ddk/ddraw_hal.h"

// --- Result codes of the surface callbacks ---
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x88760091u);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT DDERR_TOOBIGSIZE = static_cast<HRESULT>(0x887602D0u);
constexpr HRESULT DDERR_TOOBIGWIDTH = static_cast<HRESULT>(0x887602E4u);

// fpVidMem written by a driver that sized a surface and wants the runtime to
// allocate dwBlockSizeX x dwBlockSizeY bytes for it.
constexpr FLATPTR DDHAL_PLEASEALLOC_BLOCKSIZE = 2;

// --- Surface capabilities (DDSCAPS.dwCaps) ---
constexpr DWORD DDSCAPS_ALPHA = 0x00000002;
constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
constexpr DWORD DDSCAPS_FLIP = 0x00000010;
constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr DWORD DDSCAPS_OVERLAY = 0x00000080;
constexpr DWORD DDSCAPS_PALETTE = 0x00000100;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr DWORD DDSCAPS_TEXTURE = 0x00001000;
constexpr DWORD DDSCAPS_3DDEVICE = 0x00002000;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr DWORD DDSCAPS_VISIBLE = 0x00008000;
constexpr DWORD DDSCAPS_ZBUFFER = 0x00020000;
constexpr DWORD DDSCAPS_MIPMAP = 0x00400000;
constexpr DWORD DDSCAPS_ALLOCONLOAD = 0x04000000;
constexpr DWORD DDSCAPS_VIDEOPORT = 0x08000000;
constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;
constexpr DWORD DDSCAPS_NONLOCALVIDMEM = 0x20000000;

// --- Pixel-format flags (DDPIXELFORMAT.dwFlags) ---
constexpr DWORD DDPF_ALPHAPIXELS = 0x00000001;
constexpr DWORD DDPF_FOURCC = 0x00000004;
constexpr DWORD DDPF_PALETTEINDEXED4 = 0x00000008;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr DWORD DDPF_RGB = 0x00000040;
constexpr DWORD DDPF_ZBUFFER = 0x00000400;

// Four-character codes, first character in the low byte.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}
constexpr DWORD FOURCC_Y411 = MakeFourCC('Y', '4', '1', '1');
constexpr DWORD FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');

// --- DDSURFACEDESC.dwFlags ---
constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
constexpr DWORD DDSD_ZBUFFERBITDEPTH = 0x00000040;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSD_MIPMAPCOUNT = 0x00020000;

// --- Local surface flags (DDRAWI_DDRAWSURFACE_LCL.dwFlags) ---
constexpr DWORD DDRAWISURF_HASCKEYDESTOVERLAY = 0x00000100;
constexpr DWORD DDRAWISURF_HASCKEYDESTBLT = 0x00000200;
constexpr DWORD DDRAWISURF_HASCKEYSRCOVERLAY = 0x00000400;
constexpr DWORD DDRAWISURF_HASCKEYSRCBLT = 0x00000800;
constexpr DWORD DDRAWISURF_HASPIXELFORMAT = 0x00002000;
constexpr DWORD DDRAWISURF_INVALID = 0x10000000;  // the surface was lost

// --- SetColorKey request flags ---
constexpr DWORD DDCKEY_DESTBLT = 0x2;
constexpr DWORD DDCKEY_DESTOVERLAY = 0x4;
constexpr DWORD DDCKEY_SRCBLT = 0x8;
constexpr DWORD DDCKEY_SRCOVERLAY = 0x10;

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};
static_assert(sizeof(DDCOLORKEY) == 8);

// The surface description an application passes (and the runtime hands the
// driver with every create request). 108 bytes.
struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  union {
    LONG lPitch;
    DWORD dwLinearSize;
  };
  DWORD dwBackBufferCount;
  union {
    DWORD dwMipMapCount;
    DWORD dwZBufferBitDepth;
    DWORD dwRefreshRate;
  };
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};
static_assert(sizeof(DDSURFACEDESC) == 108);
static_assert(offsetof(DDSURFACEDESC, lPitch) == 0x10);
static_assert(offsetof(DDSURFACEDESC, dwZBufferBitDepth) == 0x18);
static_assert(offsetof(DDSURFACEDESC, lpSurface) == 0x24);
static_assert(offsetof(DDSURFACEDESC, ddckCKSrcBlt) == 0x40);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat) == 0x48);
static_assert(offsetof(DDSURFACEDESC, ddsCaps) == 0x68);

struct DDRAWI_DDRAWSURFACE_INT;
struct DDRAWI_DDRAWSURFACE_LCL;
struct DDRAWI_DDRAWSURFACE_GBL;
// Palette and clipper objects belong to their own callbacks' records.
struct DDRAWI_DDRAWPALETTE_INT;
struct DDRAWI_DDRAWCLIPPER_INT;
struct VMEMHEAP;

// One attachment of a surface: a flip chain's next buffer, a mip chain's
// next level, a Z buffer attached to a render target.
struct ATTACHLIST {
  DWORD dwFlags;
  ATTACHLIST* lpLink;  // the next attachment of the same surface
  DDRAWI_DDRAWSURFACE_LCL* lpAttached;
  DDRAWI_DDRAWSURFACE_INT* lpIAttached;
};

// The interface object an application holds for a surface.
struct DDRAWI_DDRAWSURFACE_INT {
  void* lpVtbl;
  DDRAWI_DDRAWSURFACE_LCL* lpLcl;
  DDRAWI_DDRAWSURFACE_INT* lpLink;
  DWORD dwIntRefCnt;
};

// Per-surface data the runtime keeps beside the local record.
struct DDRAWI_DDRAWSURFACE_MORE {
  DWORD dwSize;
  DWORD dwMipMapCount;  // levels below this one in its mip chain
  DDRAWI_DDRAWCLIPPER_INT* lpDDIClipper;
  DWORD dwPageLockCount;
  DWORD dwBytesAllocated;
  DWORD dwSurfaceHandle;
};

// Shared data of a surface that only some runtimes and drivers use.
struct DDRAWI_DDRAWSURFACE_GBL_MORE {
  DWORD dwSize;
  FLATPTR fpPhysicalVidMem;  // device address of a non-local (AGP) surface
  FLATPTR fpAliasedVidMem;
  DWORD dwDriverReserved;  // left to the driver (last contents stamp seen)
  DWORD dwContentsStamp;   // changed by the runtime whenever the contents change
  DWORD dwBytesAllocated;
};

// The surface's memory, shared by every interface and local object.
struct DDRAWI_DDRAWSURFACE_GBL {
  DWORD dwRefCnt;
  DWORD dwGlobalFlags;
  VMEMHEAP* lpVidMemHeap;  // the runtime heap the surface came from, if any
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  FLATPTR fpVidMem;
  union {
    LONG lPitch;
    DWORD dwLinearSize;
  };
  WORD wHeight;
  WORD wWidth;
  DWORD dwUsageCount;
  DWORD dwReserved1;          // left to the driver: its SurfacePrivate record
  DDPIXELFORMAT ddpfSurface;  // valid when the local record has DDRAWISURF_HASPIXELFORMAT
  DWORD dwBlockSizeX;         // with fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE: bytes to allocate
  DWORD dwBlockSizeY;
  DDRAWI_DDRAWSURFACE_GBL_MORE* lpGblMore;
};

// One process's view of a surface.
struct DDRAWI_DDRAWSURFACE_LCL {
  DDRAWI_DDRAWSURFACE_MORE* lpSurfMore;
  DDRAWI_DDRAWSURFACE_GBL* lpGbl;
  DWORD hDDSurface;
  ATTACHLIST* lpAttachList;      // surfaces attached to this one
  ATTACHLIST* lpAttachListFrom;  // surfaces this one is attached to
  DWORD dwLocalRefCnt;
  DWORD dwProcessId;
  DWORD dwFlags;  // DDRAWISURF_*
  DDSCAPS ddsCaps;
  DDRAWI_DDRAWPALETTE_INT* lpDDPalette;
  DDRAWI_DDRAWCLIPPER_INT* lpDDClipper;
  DWORD dwModeCreatedIn;
  DWORD dwBackBufferCount;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKDestOverlay;
  HDC hDC;
  DWORD dwReserved1;  // left to the driver
  DDRAWI_DDRAWSURFACE_INT* lpSurfaceOverlaying;
  RECT rcOverlaySrc;
  RECT rcOverlayDest;
  LONG lOverlayX;
  LONG lOverlayY;
};

// --- Request records ---

struct DDHAL_CANCREATESURFACEDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDSURFACEDESC* lpDDSurfaceDesc;
  DWORD bIsDifferentPixelFormat;
  HRESULT ddRVal;
  DDHAL_CALLBACK CanCreateSurface;
};

struct DDHAL_CREATESURFACEDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDSURFACEDESC* lpDDSurfaceDesc;
  DDRAWI_DDRAWSURFACE_LCL** lplpSList;  // the surfaces of one create call, in order
  DWORD dwSCnt;
  HRESULT ddRVal;
  DDHAL_CALLBACK CreateSurface;
};

struct DDHAL_DESTROYSURFACEDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  HRESULT ddRVal;
  DDHAL_CALLBACK DestroySurface;
};

struct DDHAL_SETCOLORKEYDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  DWORD dwFlags;  // DDCKEY_*
  DDCOLORKEY ckNew;
  HRESULT ddRVal;
  DDHAL_CALLBACK SetColorKey;
};

struct SURFACEALIGNMENT {
  DWORD dwStartAlignment;
  DWORD dwPitchAlignment;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(SURFACEALIGNMENT) == 16);

struct HEAPALIGNMENT {
  DWORD dwSize;
  DDSCAPS ddsCaps;  // the kinds of surface that have alignment requirements
  DWORD dwReserved;
  SURFACEALIGNMENT ExecuteBuffer;
  SURFACEALIGNMENT Overlay;
  SURFACEALIGNMENT Texture;
  SURFACEALIGNMENT ZBuffer;
  SURFACEALIGNMENT AlphaBuffer;
  SURFACEALIGNMENT Offscreen;
  SURFACEALIGNMENT FlipTarget;
};
static_assert(sizeof(HEAPALIGNMENT) == 12 + 7 * 16);

struct DDHAL_GETHEAPALIGNMENTDATA {
  DWORD dwInstance;  // the DriverBlock, 0 = the primary one
  DWORD dwHeap;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetHeapAlignment;
  HEAPALIGNMENT Alignment;
};

struct DDHAL_GETAVAILDRIVERMEMORYDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  struct DDSCAPS DDSCAPS;  // the kind of memory asked about
  DWORD dwTotal;
  DWORD dwFree;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetAvailDriverMemory;
};

struct DDHAL_UPDATENONLOCALHEAPDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DWORD dwHeap;
  FLATPTR fpGARTLin;
  FLATPTR fpGARTDev;
  DWORD ulPolicyMaxBytes;
  HRESULT ddRVal;
  DDHAL_CALLBACK UpdateNonLocalHeap;
};
