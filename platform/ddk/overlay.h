// The overlay requests of the DirectDraw driver interface and the clipper a
// destination surface carries, whose clip list the driver asks for. Laid
// out for this driver and its runtime stand-in; the clip list is a region
// record with a 32-byte header followed by its rectangles.
#pragma once

#include <cstddef>

#include "platform/ddk/blt.h"

constexpr HRESULT DDERR_OUTOFCAPS = static_cast<HRESULT>(0x88760168u);
constexpr HRESULT DDERR_OVERLAYNOTVISIBLE = static_cast<HRESULT>(0x88760241u);

// --- DDHAL_UPDATEOVERLAYDATA.dwFlags ---
constexpr DWORD DDOVER_HIDE = 0x00000200;
constexpr DWORD DDOVER_KEYDEST = 0x00000400;
constexpr DWORD DDOVER_KEYDESTOVERRIDE = 0x00000800;
constexpr DWORD DDOVER_KEYSRC = 0x00001000;
constexpr DWORD DDOVER_KEYSRCOVERRIDE = 0x00002000;
constexpr DWORD DDOVER_SHOW = 0x00004000;
constexpr DWORD DDOVER_DDFX = 0x00080000;
constexpr DWORD DDOVER_AUTOFLIP = 0x00100000;

struct DDOVERLAYFX {
  DWORD dwSize;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  DDCOLORKEY dckDestColorkey;
  DDCOLORKEY dckSrcColorkey;
  DWORD dwDDFX;
  DWORD dwFlags;
};
static_assert(offsetof(DDOVERLAYFX, dckDestColorkey) == 0x20);

struct DDHAL_UPDATEOVERLAYDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDDestSurface;
  RECTL rDest;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSrcSurface;
  RECTL rSrc;
  DWORD dwFlags;  // DDOVER_*
  DDOVERLAYFX overlayFX;
  HRESULT ddRVal;
  DDHAL_CALLBACK UpdateOverlay;
};

struct DDHAL_SETOVERLAYPOSITIONDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSrcSurface;
  DDRAWI_DDRAWSURFACE_LCL* lpDDDestSurface;
  LONG lXPos;
  LONG lYPos;
  HRESULT ddRVal;
  DDHAL_CALLBACK SetOverlayPosition;
};

// --- The clipper ---

// A region: the header, then nCount rectangles {left, top, right, bottom}.
struct RGNDATAHEADER {
  DWORD dwSize;  // 32
  DWORD iType;   // RDH_RECTANGLES
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);
static_assert(offsetof(RGNDATAHEADER, nCount) == 8);
static_assert(offsetof(RGNDATAHEADER, rcBound) == 0x10);

struct RGNDATA {
  RGNDATAHEADER rdh;
  RECT rects[1];  // nCount of them
};
static_assert(offsetof(RGNDATA, rects) == 0x20);

constexpr DWORD RDH_RECTANGLES = 1;

struct DDRAWI_DDRAWCLIPPER_INT;

// The clipper's methods, as far as the driver calls them. GetClipList with
// a null list answers the bytes the list of `rect` needs in *size; with a
// list, *size is its room and the list is filled.
struct DirectDrawClipperMethods {
  HRESULT(WINAPI* QueryInterface)(DDRAWI_DDRAWCLIPPER_INT* self, const GUID* id, void** out);
  DWORD(WINAPI* AddRef)(DDRAWI_DDRAWCLIPPER_INT* self);
  DWORD(WINAPI* Release)(DDRAWI_DDRAWCLIPPER_INT* self);
  HRESULT(WINAPI* GetClipList)
  (DDRAWI_DDRAWCLIPPER_INT* self, RECT* rect, RGNDATA* list, DWORD* size);
};

// The interface object of a clipper.
struct DDRAWI_DDRAWCLIPPER_INT {
  const DirectDrawClipperMethods* lpVtbl;
  void* lpLcl;
  DDRAWI_DDRAWCLIPPER_INT* lpLink;
  DWORD dwIntRefCnt;
};
