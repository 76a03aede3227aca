// The DirectDraw HAL records the driver fills or reads: the HAL description,
// the callback tables and the GetDriverInfo request with the records it
// answers. Layouts follow the DirectX 5 driver interface; sizes are fixed.
#pragma once

#include "platform/win32/win32.h"

// A callback returns one of these to say whether it dealt with the request; the outcome itself
// travels separately, in the result field of the request record.
#define DDHAL_DRIVER_NOTHANDLED 0
#define DDHAL_DRIVER_HANDLED 1

constexpr HRESULT DD_OK = 0;
// Failure codes have the top bit set, so they are negative as HRESULT. The cast is needed because
// such a literal is unsigned and brace or constant contexts would otherwise see a narrowing.
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
// Same value as DDERR_INVALIDPARAMS, so a caller cannot tell the two apart and one switch cannot
// have a case for both.
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DDERR_CURRENTLYNOTAVAIL = static_cast<HRESULT>(0x88760028u);
constexpr HRESULT DDERR_NORASTEROPHW = static_cast<HRESULT>(0x88760118u);
constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = static_cast<HRESULT>(0x88760219u);
// Means the hardware is still busy, not that the request was bad; the caller may try again.
constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

// Comparing raw bytes is valid because the members fill all 16 bytes (4 + 2 + 2 + 8) and leave no
// padding.
inline bool operator==(const GUID& a, const GUID& b) {
  return __builtin_memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The GUIDs of GetDriverInfo requests, as the runtime sends them.
extern "C" const GUID GUID_D3DCallbacks2;
extern "C" const GUID GUID_MiscellaneousCallbacks;
extern "C" const GUID GUID_VideoPortCallbacks;
extern "C" const GUID GUID_VideoPortCaps;
extern "C" const GUID GUID_ColorControlCallbacks;
extern "C" const GUID GUID_KernelCallbacks;
extern "C" const GUID GUID_KernelCaps;
extern "C" const GUID GUID_D3DExtendedCaps;

// dwFlags decides how the other members are read, since the count and masks are shared between
// RGB, YUV, Z and alpha formats. A 5-6-5 RGB format has a count of 16 and masks 0xF800, 0x07E0 and
// 0x001F.
struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  // The four characters are packed with the first in the low byte, so YUY2 is 0x32595559.
  DWORD dwFourCC;
  DWORD dwRGBBitCount;  // also YUV, Z-buffer and alpha bit counts
  DWORD dwRBitMask;     // also Y, stencil-depth mask
  DWORD dwGBitMask;     // also U, Z mask
  DWORD dwBBitMask;     // also V
  DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS {
  DWORD dwCaps;
};

// Video memory description inside DDHALINFO.
struct VIDMEMINFO {
  FLATPTR fpPrimary;
  DWORD dwFlags;
  DWORD dwDisplayWidth;
  DWORD dwDisplayHeight;
  // Bytes from one scanline to the next, not pixels: 1024 pixels of 16 bits need at least 2048.
  LONG lDisplayPitch;
  DDPIXELFORMAT ddpfDisplay;
  DWORD dwOffscreenAlign;
  DWORD dwOverlayAlign;
  DWORD dwTextureAlign;
  DWORD dwZBufferAlign;
  DWORD dwAlphaAlign;
  // Number of entries in pvmList, which is untyped because this header does not declare the heap
  // record.
  DWORD dwNumHeaps;
  void* pvmList;
};
// 5 words, the 32-byte pixel format and 7 words make 80. The sum counts pointers as 4 bytes, so
// the records here hold their layout only in a 32-bit build.
static_assert(sizeof(VIDMEMINFO) == 80);

// Core capabilities inside DDHALINFO.
struct DDCORECAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwAlphaBltConstBitDepths;
  DWORD dwAlphaBltPixelBitDepths;
  DWORD dwAlphaBltSurfaceBitDepths;
  DWORD dwAlphaOverlayConstBitDepths;
  DWORD dwAlphaOverlayPixelBitDepths;
  DWORD dwAlphaOverlaySurfaceBitDepths;
  DWORD dwZBufferBitDepths;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwNumFourCCCodes;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwAlignStrideAlign;
  // One bit for each of the 256 raster operation codes: code c is bit c % 32 of word c / 32.
  // SRCCOPY, 0xCC or 204, is therefore bit 12 of dwRops[6].
  DWORD dwRops[8];
  DDSCAPS ddsCaps;
  // Stretch factors are scaled by 1000, so 1000 means no scaling.
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwMinLiveVideoStretch;
  DWORD dwMaxLiveVideoStretch;
  DWORD dwMinHwCodecStretch;
  DWORD dwMaxHwCodecStretch;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwReserved3;
  // The SVB group covers blits from system to video memory, VSB the reverse and SSB those within
  // system memory. Each has the same shape of 3 capability words and 8 words of raster operation
  // bits.
  DWORD dwSVBCaps;
  DWORD dwSVBCKeyCaps;
  DWORD dwSVBFXCaps;
  DWORD dwSVBRops[8];
  DWORD dwVSBCaps;
  DWORD dwVSBCKeyCaps;
  DWORD dwVSBFXCaps;
  DWORD dwVSBRops[8];
  DWORD dwSSBCaps;
  DWORD dwSSBCKeyCaps;
  DWORD dwSSBFXCaps;
  DWORD dwSSBRops[8];
  DWORD dwMaxVideoPorts;
  DWORD dwCurrVideoPorts;
  // Stands apart from the other SVB members because the layout is fixed; moving it up would shift
  // every member in between.
  DWORD dwSVBCaps2;
};
static_assert(sizeof(DDCORECAPS) == 316);

// DDCORECAPS.dwCaps.
constexpr DWORD DDCAPS_3D = 0x00000001;
constexpr DWORD DDCAPS_BLT = 0x00000040;
constexpr DWORD DDCAPS_BLTQUEUE = 0x00000080;
constexpr DWORD DDCAPS_BLTFOURCC = 0x00000100;
constexpr DWORD DDCAPS_BLTSTRETCH = 0x00000200;
constexpr DWORD DDCAPS_GDI = 0x00000400;
constexpr DWORD DDCAPS_OVERLAY = 0x00000800;
constexpr DWORD DDCAPS_OVERLAYFOURCC = 0x00002000;
constexpr DWORD DDCAPS_OVERLAYSTRETCH = 0x00004000;
constexpr DWORD DDCAPS_READSCANLINE = 0x00020000;
constexpr DWORD DDCAPS_COLORKEY = 0x00400000;
constexpr DWORD DDCAPS_ALPHA = 0x00800000;
constexpr DWORD DDCAPS_COLORKEYHWASSIST = 0x01000000;
constexpr DWORD DDCAPS_BLTCOLORFILL = 0x04000000;
constexpr DWORD DDCAPS_BLTDEPTHFILL = 0x10000000;
constexpr DWORD DDCAPS_CANBLTSYSMEM = 0x80000000;
// DDCORECAPS.dwCaps2.
constexpr DWORD DDCAPS2_VIDEOPORT = 0x00000004;
constexpr DWORD DDCAPS2_CANBOBNONINTERLEAVED = 0x00000020;
constexpr DWORD DDCAPS2_COLORCONTROLPRIMARY = 0x00000080;
// Covers surfaces in AGP memory, which are video memory but not on the board.
constexpr DWORD DDCAPS2_NONLOCALVIDMEM = 0x00000200;
constexpr DWORD DDCAPS2_NOPAGELOCKEDREQUIRED = 0x00000800;
// Lets surfaces be wider than the primary surface.
constexpr DWORD DDCAPS2_WIDESURFACES = 0x00001000;
// DDCORECAPS.dwCKeyCaps.
constexpr DWORD DDCKEYCAPS_DESTOVERLAY = 0x00000010;
constexpr DWORD DDCKEYCAPS_SRCBLT = 0x00000200;
// The key may be a range of colours instead of a single one.
constexpr DWORD DDCKEYCAPS_SRCBLTCLRSPACE = 0x00000400;
constexpr DWORD DDCKEYCAPS_SRCBLTCLRSPACEYUV = 0x00000800;
// DDCORECAPS.dwFXCaps, in the two groups the driver reports: the Blt's
// shrink and stretch in X and Y with both mirrors, and the overlay's
// shrink and stretch.
constexpr DWORD DDFXCAPS_BLTSHRINKSTRETCHMIRROR = 0x0003FCC0;
// Bits 19 to 26, clear of the Blt group's bits 6, 7 and 10 to 17, so both groups can be combined
// in one dwFXCaps.
constexpr DWORD DDFXCAPS_OVERLAYSHRINKSTRETCH = 0x07F80000;
// Depths (dwZBufferBitDepths).
constexpr DWORD DDBD_32 = 0x00000100;
// These are flags, not depths, and the deeper format has the lower bit. Support for both is 0x100
// | 0x400 = 0x500.
constexpr DWORD DDBD_16 = 0x00000400;

// Declared early because the function type below takes a pointer to it, while its definition needs
// GUID and comes later.
struct DDHAL_GETDRIVERINFODATA;
using LPDDHAL_GETDRIVERINFO = DWORD(WINAPI*)(DDHAL_GETDRIVERINFODATA*);

// A callback entry: every HAL callback takes its request record and returns
// DDHAL_DRIVER_HANDLED or DDHAL_DRIVER_NOTHANDLED.
using DDHAL_CALLBACK = DWORD(WINAPI*)(void*);

struct DDHAL_DDCALLBACKS;
struct DDHAL_DDSURFACECALLBACKS;

struct DDHALINFO {
  DWORD dwSize;
  DDHAL_DDCALLBACKS* lpDDCallbacks;
  DDHAL_DDSURFACECALLBACKS* lpDDSurfaceCallbacks;
  void* lpDDPaletteCallbacks;
  VIDMEMINFO vmiData;
  DDCORECAPS ddCaps;
  DWORD dwMonitorFrequency;
  // The runtime looks at this pointer only when dwFlags carries DDHALINFO_GETDRIVERINFOSET, so the
  // two must be set together.
  LPDDHAL_GETDRIVERINFO GetDriverInfo;
  DWORD dwModeIndex;
  // Carries no length of its own; the count is ddCaps.dwNumFourCCCodes.
  DWORD* lpdwFourCC;
  DWORD dwNumModes;
  void* lpModeInfo;
  DWORD dwFlags;
  void* lpPDevice;
  DWORD hInstance;
  // Untyped, like the two pointers after it, so this header needs no Direct3D declarations.
  void* lpD3DGlobalDriverData;
  void* lpD3DHALCallbacks;
  void* lpDDExeBufCallbacks;
};
static_assert(sizeof(DDHALINFO) == 460);

constexpr DWORD DDHALINFO_GETDRIVERINFOSET = 0x4;

// dwFlags tells the runtime which entries are filled in. An entry needs both its pointer and its
// DDHAL_CB32 bit.
struct DDHAL_DDCALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  DDHAL_CALLBACK DestroyDriver;
  DDHAL_CALLBACK CreateSurface;
  DDHAL_CALLBACK SetColorKey;
  DDHAL_CALLBACK SetMode;
  DDHAL_CALLBACK WaitForVerticalBlank;
  DDHAL_CALLBACK CanCreateSurface;
  DDHAL_CALLBACK CreatePalette;
  DDHAL_CALLBACK GetScanLine;
  DDHAL_CALLBACK SetExclusiveMode;
  DDHAL_CALLBACK FlipToGDISurface;
};
static_assert(sizeof(DDHAL_DDCALLBACKS) == 0x30);

// Bits follow the order of the table's entries: GetScanLine is the eighth, hence 1 << 7 = 0x80. A
// new entry's bit must match its position.
constexpr DWORD DDHAL_CB32_DESTROYDRIVER = 0x01;
constexpr DWORD DDHAL_CB32_CREATESURFACE = 0x02;
constexpr DWORD DDHAL_CB32_SETCOLORKEY = 0x04;
constexpr DWORD DDHAL_CB32_SETMODE = 0x08;
constexpr DWORD DDHAL_CB32_WAITFORVERTICALBLANK = 0x10;
constexpr DWORD DDHAL_CB32_CANCREATESURFACE = 0x20;
constexpr DWORD DDHAL_CB32_CREATEPALETTE = 0x40;
constexpr DWORD DDHAL_CB32_GETSCANLINE = 0x80;

struct DDHAL_DDSURFACECALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  DDHAL_CALLBACK DestroySurface;
  DDHAL_CALLBACK Flip;
  DDHAL_CALLBACK SetClipList;
  DDHAL_CALLBACK Lock;
  DDHAL_CALLBACK Unlock;
  DDHAL_CALLBACK Blt;
  // Shares its name with an entry of DDHAL_DDCALLBACKS but has another bit: 0x40 here, 0x04 there.
  DDHAL_CALLBACK SetColorKey;
  DDHAL_CALLBACK AddAttachedSurface;
  DDHAL_CALLBACK GetBltStatus;
  DDHAL_CALLBACK GetFlipStatus;
  DDHAL_CALLBACK UpdateOverlay;
  DDHAL_CALLBACK SetOverlayPosition;
  // Holds its slot so that SetPalette stays at offset 0x3c.
  DDHAL_CALLBACK Reserved4;
  DDHAL_CALLBACK SetPalette;
};
static_assert(sizeof(DDHAL_DDSURFACECALLBACKS) == 0x40);

// Numbered by position in DDHAL_DDSURFACECALLBACKS, not in DDHAL_DDCALLBACKS, so bits of the two
// sets must not be mixed: 0x020 is Blt here and CanCreateSurface there.
constexpr DWORD DDHAL_SURFCB32_DESTROYSURFACE = 0x001;
constexpr DWORD DDHAL_SURFCB32_FLIP = 0x002;
constexpr DWORD DDHAL_SURFCB32_SETCLIPLIST = 0x004;
constexpr DWORD DDHAL_SURFCB32_LOCK = 0x008;
constexpr DWORD DDHAL_SURFCB32_UNLOCK = 0x010;
constexpr DWORD DDHAL_SURFCB32_BLT = 0x020;
constexpr DWORD DDHAL_SURFCB32_SETCOLORKEY = 0x040;
constexpr DWORD DDHAL_SURFCB32_ADDATTACHEDSURFACE = 0x080;
constexpr DWORD DDHAL_SURFCB32_GETBLTSTATUS = 0x100;
constexpr DWORD DDHAL_SURFCB32_GETFLIPSTATUS = 0x200;
constexpr DWORD DDHAL_SURFCB32_UPDATEOVERLAY = 0x400;
constexpr DWORD DDHAL_SURFCB32_SETOVERLAYPOSITION = 0x800;

// guidInfo selects the record wanted, lpvData is where the answer goes and dwExpectedSize is the
// size the runtime expects. The driver reports back through dwActualSize and ddRVal; a GUID it
// does not support is answered with DDERR_CURRENTLYNOTAVAIL.
struct DDHAL_GETDRIVERINFODATA {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidInfo;
  DWORD dwExpectedSize;
  LPVOID lpvData;
  DWORD dwActualSize;
  HRESULT ddRVal;
  DWORD dwContext;  // the DriverBlock, 0 = the primary one
};
static_assert(sizeof(DDHAL_GETDRIVERINFODATA) == 44);

// --- Records GetDriverInfo answers ---

struct D3DHAL_CALLBACKS2 {
  DWORD dwSize;
  DWORD dwFlags;
  DDHAL_CALLBACK SetRenderTarget;
  DDHAL_CALLBACK Clear;
  DDHAL_CALLBACK DrawOnePrimitive;
  DDHAL_CALLBACK DrawOneIndexedPrimitive;
  DDHAL_CALLBACK DrawPrimitives;
};
static_assert(sizeof(D3DHAL_CALLBACKS2) == 28);

// Bits follow the entry order of D3DHAL_CALLBACKS2, from SetRenderTarget at bit 0 to
// DrawPrimitives at bit 4.
constexpr DWORD D3DHAL2_CB32_SETRENDERTARGET = 0x01;
constexpr DWORD D3DHAL2_CB32_CLEAR = 0x02;
constexpr DWORD D3DHAL2_CB32_DRAWONEPRIMITIVE = 0x04;
constexpr DWORD D3DHAL2_CB32_DRAWONEINDEXEDPRIMITIVE = 0x08;
constexpr DWORD D3DHAL2_CB32_DRAWPRIMITIVES = 0x10;

struct DDHAL_DDMISCELLANEOUSCALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  DDHAL_CALLBACK GetAvailDriverMemory;
  DDHAL_CALLBACK UpdateNonLocalHeap;
  DDHAL_CALLBACK GetHeapAlignment;
  DDHAL_CALLBACK GetSysmemBltStatus;
};
static_assert(sizeof(DDHAL_DDMISCELLANEOUSCALLBACKS) == 24);

// Bits follow the entry order of the table above.
constexpr DWORD DDHAL_MISCCB32_GETAVAILDRIVERMEMORY = 0x1;
constexpr DWORD DDHAL_MISCCB32_UPDATENONLOCALHEAP = 0x2;
constexpr DWORD DDHAL_MISCCB32_GETHEAPALIGNMENT = 0x4;

struct DDHAL_DDVIDEOPORTCALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  DDHAL_CALLBACK CanCreateVideoPort;
  DDHAL_CALLBACK CreateVideoPort;
  DDHAL_CALLBACK FlipVideoPort;
  DDHAL_CALLBACK GetVideoPortBandwidth;
  DDHAL_CALLBACK GetVideoPortInputFormats;
  DDHAL_CALLBACK GetVideoPortOutputFormats;
  // Keeps its place so that GetVideoPortField stays at offset 0x24.
  DDHAL_CALLBACK lpReserved1;
  DDHAL_CALLBACK GetVideoPortField;
  DDHAL_CALLBACK GetVideoPortLine;
  DDHAL_CALLBACK GetVideoPortConnectInfo;
  DDHAL_CALLBACK DestroyVideoPort;
  DDHAL_CALLBACK GetVideoPortFlipStatus;
  DDHAL_CALLBACK UpdateVideoPort;
  DDHAL_CALLBACK WaitForVideoPortSync;
  DDHAL_CALLBACK GetVideoSignalStatus;
  DDHAL_CALLBACK ColorControl;
};
static_assert(sizeof(DDHAL_DDVIDEOPORTCALLBACKS) == 72);

struct DDVIDEOPORTCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMaxWidth;
  DWORD dwMaxVBIWidth;
  DWORD dwMaxHeight;
  DWORD dwVideoPortID;
  DWORD dwCaps;
  DWORD dwFX;
  DWORD dwNumAutoFlipSurfaces;
  DWORD dwAlignVideoPortBoundary;
  DWORD dwAlignVideoPortPrescaleWidth;
  DWORD dwAlignVideoPortCropBoundary;
  DWORD dwAlignVideoPortCropWidth;
  DWORD dwPreshrinkXStep;
  DWORD dwPreshrinkYStep;
  DWORD dwNumVBIAutoFlipSurfaces;
  DWORD dwNumPreferredAutoflip;
  // The two 16-bit counts share the last word: 17 words and this pair make 72 bytes.
  WORD wNumFilterTapsX;
  WORD wNumFilterTapsY;
};
static_assert(sizeof(DDVIDEOPORTCAPS) == 72);

// A separate record from the video port table, which has a ColorControl entry too; each is
// requested by its own GUID.
struct DDHAL_DDCOLORCONTROLCALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  DDHAL_CALLBACK ColorControl;
};
static_assert(sizeof(DDHAL_DDCOLORCONTROLCALLBACKS) == 12);

struct DDHAL_DDKERNELCALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  DDHAL_CALLBACK SyncSurfaceData;
  DDHAL_CALLBACK SyncVideoPortData;
};
static_assert(sizeof(DDHAL_DDKERNELCALLBACKS) == 16);

struct DDKERNELCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwIRQCaps;
};
static_assert(sizeof(DDKERNELCAPS) == 12);

// Has no dwFlags, unlike the callback records, so the limits start directly after dwSize.
struct D3DHAL_D3DEXTENDEDCAPS {
  DWORD dwSize;
  DWORD dwMinTextureWidth;
  DWORD dwMinTextureHeight;
  DWORD dwMaxTextureWidth;
  DWORD dwMaxTextureHeight;
  DWORD dwMinStippleWidth;
  DWORD dwMaxStippleWidth;
  DWORD dwMinStippleHeight;
  DWORD dwMaxStippleHeight;
};
static_assert(sizeof(D3DHAL_D3DEXTENDEDCAPS) == 36);

// The runtime's per-display object, as far as the driver reads it: the
// driver keeps its DriverBlock in dwReserved1.
struct DDRAWI_DIRECTDRAW_GBL {
  DWORD dwRefCnt;
  DWORD dwFlags;
  FLATPTR fpPrimaryOrig;
  // Embedded whole, so a change to the size of DDCORECAPS would move every later member,
  // dwReserved1 included.
  DDCORECAPS ddCaps;
  DWORD dwInternal1;
  // Filler that keeps the members after it at their offsets.
  DWORD dwUnused1[9];
  void* lpDDCBtmp;
  void* dsList;
  void* objsList;
  void* dpList;
  void* lpExclusiveOwner;
  DWORD dwRefreshRate;
  DWORD dwNumFourCC;
  DWORD* lpdwFourCC;
  DWORD dwNumModes;
  void* lpModeInfo;
  VIDMEMINFO vmiData;
  void* lpDriverHandle;
  DWORD dwModeIndex;
  DWORD dwModeIndexOrig;
  DWORD dwSaveNumModes;
  void* lpD3DGlobalDriverData;
  void* lpD3DHALCallbacks;
  // Holds the block's address as a 32-bit word, with 0 standing for the primary block. It lies at
  // offset 0x200, which depends on the size of every member before it, even those the driver does
  // not read.
  DWORD dwReserved1;
  DWORD dwReserved2;
};
