// The Blt request record the DirectDraw runtime hands a driver's Blt
// callback, with its effects record DDBLTFX, in the DirectX 5 layout (the
// runtime allocates and fills it; the driver writes only ddRVal).
#pragma once

#include <cstddef>

#include "platform/ddk/surface.h"

// A rectangle that does not fit the surface it names.
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096u);

// A rectangle of a Blt: {left, top, right, bottom}, right and bottom exclusive.
using RECTL = RECT;

// --- DDHAL_BLTDATA.dwFlags ---
constexpr DWORD DDBLT_ALPHADEST = 0x00000001;
constexpr DWORD DDBLT_ASYNC = 0x00000200;
constexpr DWORD DDBLT_COLORFILL = 0x00000400;
constexpr DWORD DDBLT_DDFX = 0x00000800;
constexpr DWORD DDBLT_DDROPS = 0x00001000;
constexpr DWORD DDBLT_KEYDEST = 0x00002000;
constexpr DWORD DDBLT_KEYDESTOVERRIDE = 0x00004000;
constexpr DWORD DDBLT_KEYSRC = 0x00008000;
constexpr DWORD DDBLT_KEYSRCOVERRIDE = 0x00010000;
constexpr DWORD DDBLT_ROP = 0x00020000;
constexpr DWORD DDBLT_ROTATIONANGLE = 0x00040000;
constexpr DWORD DDBLT_ZBUFFER = 0x00080000;
constexpr DWORD DDBLT_WAIT = 0x01000000;
constexpr DWORD DDBLT_DEPTHFILL = 0x02000000;

// --- DDBLTFX.dwDDFX ---
constexpr DWORD DDBLTFX_ARITHSTRETCHY = 0x00000001;
constexpr DWORD DDBLTFX_MIRRORLEFTRIGHT = 0x00000002;
constexpr DWORD DDBLTFX_MIRRORUPDOWN = 0x00000004;
constexpr DWORD DDBLTFX_NOTEARING = 0x00000008;

// --- Raster operations: the ROP byte is bits 16-23 of DDBLTFX.dwROP ---
constexpr DWORD ROP_SRCCOPY = 0xCC;
constexpr DWORD ROP_BLACKNESS = 0x00;
constexpr DWORD ROP_WHITENESS = 0xFF;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD RopByte(DWORD rop) { return rop >> 16 & 0xFF; }

struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;  // DDBLTFX_*
  DWORD dwROP;   // Win32 ternary raster operation, ROP byte in bits 16-23
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  union {
    DWORD dwFillColor;  // colour fill: the pixel value
    DWORD dwFillDepth;  // depth fill: the depth value
    DWORD dwFillPixel;
  };
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};
static_assert(sizeof(DDBLTFX) == 100);
static_assert(offsetof(DDBLTFX, dwDDFX) == 0x04);
static_assert(offsetof(DDBLTFX, dwROP) == 0x08);
static_assert(offsetof(DDBLTFX, dwFillColor) == 0x50);
static_assert(offsetof(DDBLTFX, ddckDestColorkey) == 0x54);
static_assert(offsetof(DDBLTFX, ddckSrcColorkey) == 0x5c);

struct DDHAL_BLTDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;  // its dwReserved1 is the DriverBlock (0: the primary one)
  DDRAWI_DDRAWSURFACE_LCL* lpDDDestSurface;
  RECTL rDest;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSrcSurface;  // null for fills
  RECTL rSrc;
  DWORD dwFlags;  // DDBLT_*
  DWORD dwROPFlags;
  DDBLTFX bltFX;
  HRESULT ddRVal;
  DDHAL_CALLBACK Blt;
  BOOL IsClipped;
  RECTL rOrigDest;
  RECTL rOrigSrc;
  DWORD dwRectCnt;
  RECT* prDestRects;
};
static_assert(sizeof(DDHAL_BLTDATA) == 0xcc);
static_assert(offsetof(DDHAL_BLTDATA, lpDDDestSurface) == 0x04);
static_assert(offsetof(DDHAL_BLTDATA, rDest) == 0x08);
static_assert(offsetof(DDHAL_BLTDATA, lpDDSrcSurface) == 0x18);
static_assert(offsetof(DDHAL_BLTDATA, rSrc) == 0x1c);
static_assert(offsetof(DDHAL_BLTDATA, dwFlags) == 0x2c);
static_assert(offsetof(DDHAL_BLTDATA, bltFX) == 0x34);
static_assert(offsetof(DDHAL_BLTDATA, ddRVal) == 0x98);
static_assert(offsetof(DDHAL_BLTDATA, Blt) == 0x9c);
static_assert(offsetof(DDHAL_BLTDATA, IsClipped) == 0xa0);
static_assert(offsetof(DDHAL_BLTDATA, rOrigSrc) == 0xb4);
static_assert(offsetof(DDHAL_BLTDATA, dwRectCnt) == 0xc4);
