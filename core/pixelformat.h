// What the driver knows about DirectDraw pixel formats: one row per format
// the chip can hold, with the chip's codes for it, and the lookup from a
// surface's format (or the display's) to its row.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/surface.h"

struct PixelFormatDesc {
  DWORD dwChipFormat;  // chip colour-format code 0..0x13
  DWORD dwBitCount;    // bits per pixel; 0 in rows that carry only codes
  DWORD dwSizeCode;    // PSIZE_* of the format
  DWORD dwTexModeF1;   // family 1: bits 3-4 of a texture format word
  DWORD dwTexFlagF1;   // family 1: bit 1 of a texture word
  DWORD dwTexSizeF1;   // family 1: texel size code (5 = 32, 4 = 16, 3 = 8, 2 = 4 bits)
  DWORD dwRMask;
  DWORD dwGMask;
  DWORD dwBMask;
  DWORD dwAMask;
  DWORD bAlpha;          // the alpha channel is used
  DWORD dwChipFormat10;  // family-10 texture format code, PIXFMT10_NONE for none
};
static_assert(sizeof(PixelFormatDesc) == 48);
static_assert(offsetof(PixelFormatDesc, dwChipFormat10) == 44);

constexpr DWORD PIXELFORMAT_ROWS = 36;
constexpr DWORD PIXFMT10_NONE = 0xFFFFFFFFu;

// Rows the lookup returns.
constexpr DWORD PFROW_ARGB8888 = 0;
constexpr DWORD PFROW_RGB888 = 1;
constexpr DWORD PFROW_ARGB1555 = 2;
constexpr DWORD PFROW_RGB555 = 3;
constexpr DWORD PFROW_ARGB4444 = 4;
constexpr DWORD PFROW_RGB332 = 10;
constexpr DWORD PFROW_ARGB2321 = 18;
constexpr DWORD PFROW_PALETTE8 = 28;
constexpr DWORD PFROW_PALETTE4 = 29;
constexpr DWORD PFROW_RGB565 = 30;
constexpr DWORD PFROW_Y411 = 34;
constexpr DWORD PFROW_YUY2 = 35;

constexpr DWORD CHIPFMT_PALETTE8 = 0xE;

extern const PixelFormatDesc PixelFormatTable[PIXELFORMAT_ROWS];

// The display format of the primary block, for a surface made without its
// DirectDraw object; nullptr when there is none.
const DDPIXELFORMAT* PrimaryDisplayPixelFormat();

// The surface's own format when its local record carries one, else the
// display format of its DirectDraw object (then of the primary display);
// nullptr when neither can be found. Inline: every Blt engine asks.
inline const DDPIXELFORMAT* SurfacePixelFormat(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (!surface || !surface->lpGbl) return nullptr;
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  if (surface->dwFlags & DDRAWISURF_HASPIXELFORMAT) return &gbl->ddpfSurface;
  if (gbl->lpDD) return &gbl->lpDD->vmiData.ddpfDisplay;
  return PrimaryDisplayPixelFormat();
}
// The row of a surface's format; never null (row 0 for a null surface).
const PixelFormatDesc* GetSurfacePixelFormat(const DDRAWI_DDRAWSURFACE_LCL* surface);
// The row of a format; row 0 for null. Inline: every Blt looks its surfaces up.
inline const PixelFormatDesc* PixelFormatRowOf(const DDPIXELFORMAT* pf) {
  DWORD row = PFROW_ARGB8888;
  if (!pf) return &PixelFormatTable[row];
  if (pf->dwFlags & DDPF_FOURCC) {
    row = pf->dwFourCC == FOURCC_Y411   ? PFROW_Y411
          : pf->dwFourCC == FOURCC_YUY2 ? PFROW_YUY2
                                        : PFROW_ARGB8888;
  } else if (pf->dwFlags & DDPF_PALETTEINDEXED4) {
    row = PFROW_PALETTE4;
  } else if (pf->dwFlags & DDPF_PALETTEINDEXED8) {
    row = PFROW_PALETTE8;
  } else {
    switch (pf->dwRGBBitCount) {
      case 0: row = PFROW_PALETTE8; break;
      case 8: row = pf->dwRBitMask == 0xE0 ? PFROW_RGB332 : PFROW_ARGB2321; break;
      case 16:
        if (pf->dwRBitMask == 0xF00)
          row = PFROW_ARGB4444;
        else if (pf->dwRBitMask == 0x7C00)
          row = pf->dwRGBAlphaBitMask ? PFROW_ARGB1555 : PFROW_RGB555;
        else
          row = PFROW_RGB565;
        break;
      case 24:
      case 32: row = pf->dwRGBAlphaBitMask ? PFROW_ARGB8888 : PFROW_RGB888; break;
      default: row = PFROW_ARGB8888; break;
    }
  }
  return &PixelFormatTable[row];
}

// Bits per pixel of a surface as the surface code counts them (its own
// format's count, else the display's); 0 when no format is known.
inline DWORD SurfaceBitCount(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDPIXELFORMAT* pf = SurfacePixelFormat(surface);
  return pf ? pf->dwRGBBitCount : 0;
}

// Pixel size code of a bit count: 4 -> PSIZE_4BPP, 8 -> PSIZE_8BPP,
// 16 -> PSIZE_16BPP, 24 -> PSIZE_24BPP, 32 -> PSIZE_32BPP, any other count
// below 48 -> PSIZE_8BPP. A count of 48 or more has no code:
// PSIZE_UNSUPPORTED, which callers refuse.
constexpr DWORD PSIZE_UNSUPPORTED = 0xFFFFFFFFu;
constexpr DWORD SIZE_CODE_TABLE_ENTRIES = 12;
// Indexed by bits / 4: only counts below 48 have an entry.
inline constexpr DWORD kSizeCodeOfBitCount[SIZE_CODE_TABLE_ENTRIES] = {
    PSIZE_8BPP,  PSIZE_4BPP, PSIZE_8BPP,  PSIZE_8BPP, PSIZE_16BPP, PSIZE_8BPP,
    PSIZE_24BPP, PSIZE_8BPP, PSIZE_32BPP, PSIZE_8BPP, PSIZE_8BPP,  PSIZE_8BPP};
constexpr DWORD SizeCodeOfBitCount(DWORD bits) {
  const DWORD index = bits / 4;
  return index < SIZE_CODE_TABLE_ENTRIES ? kSizeCodeOfBitCount[index] : PSIZE_UNSUPPORTED;
}
