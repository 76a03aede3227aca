#include "ddraw/service_surfaces.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/mmio.h"
#include "core/pixelformat.h"
#include "ddraw/surface.h"
#include "platform/ddk/palette.h"

namespace {

// A surface list longer than this is taken for a damaged (cyclic) one.
constexpr DWORD kMaxListedSurfaces = 0x10000;

DDRAWI_DDRAWSURFACE_INT* FirstSurface(const DriverBlock* block) {
  const DDRAWI_DIRECTDRAW_GBL* dd = block->lpDDGlobal;
  return dd ? static_cast<DDRAWI_DDRAWSURFACE_INT*>(dd->dsList) : nullptr;
}

// The number of surfaces in the DirectDraw object's list; false for a list
// that does not end.
bool CountSurfaces(const DriverBlock* block, DWORD* count) {
  DWORD n = 0;
  for (const DDRAWI_DDRAWSURFACE_INT* s = FirstSurface(block); s; s = s->lpLink)
    if (++n > kMaxListedSurfaces) return false;
  *count = n;
  return true;
}

// Code 10: one record per surface; an entry without its local or global
// record is all zeros.
void DescribeSurface(const DDRAWI_DDRAWSURFACE_INT* entry, ServiceSurfaceRecord* out) {
  memset(out, 0, sizeof *out);
  const DDRAWI_DDRAWSURFACE_LCL* lcl = entry->lpLcl;
  if (!lcl || !lcl->lpGbl) return;
  const DDRAWI_DDRAWSURFACE_GBL* gbl = lcl->lpGbl;
  const PixelFormatDesc* pf = GetSurfacePixelFormat(lcl);
  const SurfacePrivate* record = SurfacePrivateOf(lcl);
  out->dwCaps = lcl->ddsCaps.dwCaps;
  out->dwImageBytes = gbl->wHeight * ServiceRowBytes(lcl);
  out->dwWidth = gbl->wWidth;
  out->lPitch = gbl->lPitch;
  out->dwHeight = gbl->wHeight;
  out->dwBitCount = pf->dwBitCount;
  out->dwRMask = pf->dwRMask;
  out->dwGMask = pf->dwGMask;
  out->dwBMask = pf->dwBMask;
  out->dwAMask = pf->dwAMask;
  out->bConverted =
      (lcl->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) && record && (record->dwFlags & SPF_CONVERTED);
  out->fpVidMem = static_cast<DWORD>(gbl->fpVidMem);
  out->dwChipFormat = pf->dwChipFormat;
  const DWORD entries = pf->dwChipFormat == 14 ? 256 : pf->dwChipFormat == 15 ? 16 : 0;
  const DDRAWI_DDRAWPALETTE_INT* palette = lcl->lpDDPalette;
  if (entries && palette && palette->lpLcl && palette->lpLcl->lpGbl &&
      palette->lpLcl->lpGbl->lpColorTable) {
    const PALETTEENTRY* table = palette->lpLcl->lpGbl->lpColorTable;
    for (DWORD i = 0; i < entries; ++i)
      out->adwPalette[i] = static_cast<DWORD>(table[i].peFlags) << 24 |
                           static_cast<DWORD>(table[i].peRed) << 16 |
                           static_cast<DWORD>(table[i].peGreen) << 8 | table[i].peBlue;
  }
  out->lpSurface = static_cast<DWORD>(reinterpret_cast<uintptr_t>(lcl));
}

// Code 11, p = {byte count, destination, description record}.
LONG ReadSurfaceImage(DriverBlock* block, const DWORD* p) {
  const DWORD bytes = p[0];
  const auto* description = RequestAddress<const ServiceSurfaceRecord>(p[2]);
  if (!description) return QSVC_FAILED;
  DrainAndSync(block);
  // Only a surface of the list is read: the description names it by its
  // local record, and a record the list does not hold matches nothing.
  const DDRAWI_DDRAWSURFACE_LCL* surface = nullptr;
  DWORD n = 0;
  for (const DDRAWI_DDRAWSURFACE_INT* s = FirstSurface(block); s && n < kMaxListedSurfaces;
       s = s->lpLink, ++n)
    if (s->lpLcl && s->lpLcl->lpGbl &&
        static_cast<DWORD>(reinterpret_cast<uintptr_t>(s->lpLcl)) == description->lpSurface) {
      surface = s->lpLcl;
      break;
    }
  if (!surface) return QSVC_FAILED;
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  const DWORD rowBytes = ServiceRowBytes(surface);
  const DWORD height = gbl->wHeight;
  if (static_cast<uint64_t>(height) * rowBytes != bytes) return QSVC_FAILED;
  if (height == 0) return QSVC_OK;
  BYTE* out = RequestAddress<BYTE>(p[1]);
  if (!out) return QSVC_FAILED;
  for (DWORD y = 0; y < height; ++y) {
    const FLATPTR row = gbl->fpVidMem + static_cast<FLATPTR>(static_cast<int64_t>(gbl->lPitch) * y);
    const void* source = reinterpret_cast<const void*>(row);
    if (IsBadReadPtr(source, rowBytes)) return QSVC_FAILED;
    memcpy(out + static_cast<size_t>(y) * rowBytes, source, rowBytes);
  }
  return QSVC_OK;
}

}  // namespace

DWORD ServiceRowBytes(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DWORD width = surface->lpGbl->wWidth;
  switch (SurfaceBitCount(surface)) {
    case 24: return width * 3;
    case 4: return width / 2;
    case 16: return width << 1;
    case 32: return width << 2;
    default: return width;
  }
}

LONG RunSurfaceService(DriverBlock* block, DWORD code, DWORD* p) {
  if (!p) return QSVC_FAILED;
  switch (code) {
    case QSVC_COUNT_SURFACES: {
      DWORD n;
      if (!CountSurfaces(block, &n)) return QSVC_FAILED;
      p[0] = n;
      return QSVC_OK;
    }
    case QSVC_DESCRIBE_SURFACES: {
      DWORD n;
      if (!CountSurfaces(block, &n) || p[0] != n) return QSVC_FAILED;
      auto* out = RequestAddress<ServiceSurfaceRecord>(p[1]);
      if (n != 0 && !out) return QSVC_FAILED;
      for (const DDRAWI_DDRAWSURFACE_INT* s = FirstSurface(block); s; s = s->lpLink)
        DescribeSurface(s, out++);
      return QSVC_OK;
    }
    case QSVC_READ_SURFACES: {
      DriverBusy busy(block);
      return ReadSurfaceImage(block, p);
    }
    case QSVC_SURFACES_CHANGED:
      p[0] = block->bSurfacesChanged ? 1 : 0;
      block->bSurfacesChanged = 0;
      return QSVC_OK;
    default: return QSVC_FAILED;
  }
}
