// The surface requests of QOVA_Service (codes 9 to 12): the DirectDraw
// object's surface list, a description of each surface, one surface's image.
#pragma once

#include "core/service.h"
#include "platform/ddk/surface.h"

// The surface description of code 10: 270 words per surface.
constexpr DWORD QSVC_SURFACE_WORDS = 270;
constexpr DWORD QSVC_PALETTE_WORDS = 256;
struct ServiceSurfaceRecord {
  DWORD dwCaps;
  DWORD dwImageBytes;  // height x row bytes
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwHeight;
  DWORD dwBitCount;
  DWORD dwRMask, dwGMask, dwBMask, dwAMask;
  DWORD bConverted;  // in video memory, contents already converted
  DWORD fpVidMem;
  DWORD dwChipFormat;
  DWORD adwPalette[QSVC_PALETTE_WORDS];
  DWORD lpSurface;  // the DDRAWI_DDRAWSURFACE_LCL
};
static_assert(sizeof(ServiceSurfaceRecord) == 1080);
static_assert(offsetof(ServiceSurfaceRecord, adwPalette) == 13 * 4);
static_assert(offsetof(ServiceSurfaceRecord, lpSurface) == 269 * 4);

// Bytes of one row of a surface's image as the service copies it.
DWORD ServiceRowBytes(const DDRAWI_DDRAWSURFACE_LCL* surface);

// Codes 9, 10, 11 and 12 on `block`; 0 or -1.
LONG RunSurfaceService(DriverBlock* block, DWORD code, DWORD* p);
