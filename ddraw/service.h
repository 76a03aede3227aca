// QOVA_Service: the numbered introspection requests of debugging tools,
// on the primary block under the system 16-bit lock.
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

QOVA_EXPORT LONG WINAPI QOVA_Service(DWORD code, DWORD* p);
