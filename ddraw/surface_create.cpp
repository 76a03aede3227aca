// CanCreateSurface and the three families' CreateSurface callbacks.
#include "core/globals.h"
#include "core/pixelformat.h"
#include "ddraw/surface.h"
#include "ddraw/surface_internal.h"

namespace {

// The Z depth a CanCreateSurface request asks for: the format's when the
// description carries a Z format, else the description's own depth field.
DWORD RequestedZDepth(const DDSURFACEDESC* desc) {
  const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  if ((desc->dwFlags & DDSD_PIXELFORMAT) && (pf.dwFlags & DDPF_ZBUFFER)) return pf.dwRGBBitCount;
  return desc->dwZBufferBitDepth;
}

HRESULT JudgeSurface(DriverBlock* block, DDSURFACEDESC* desc, bool differentFormat) {
  const BoardBlock* board = block->lpBoard;
  const DWORD family = board->dwChipFamily;
  const DWORD caps = desc->ddsCaps.dwCaps;
  DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  const bool fourcc = pf.dwFlags & DDPF_FOURCC;

  if (IsDevice9(board) && (caps & DDSCAPS_OVERLAY) && differentFormat) {
    if (fourcc && pf.dwFourCC != FOURCC_YUY2) return DDERR_INVALIDPIXELFORMAT;
    if (!fourcc && !(pf.dwFlags & DDPF_RGB)) return DDERR_INVALIDPIXELFORMAT;
  }

  const bool zbuffer = caps & DDSCAPS_ZBUFFER;
  if (zbuffer && (caps & DDSCAPS_VIDEOMEMORY)) {
    const DWORD depth = RequestedZDepth(desc);
    if (family == FAMILY_4 && depth != 16) return DDERR_INVALIDPIXELFORMAT;
    if (family == FAMILY_1 && depth != 32 && (pf.dwFlags & DDPF_ZBUFFER)) pf.dwRGBBitCount = 32;
  }

  if (!differentFormat) return DD_OK;
  // A Z buffer's format is a depth format, never the display's: it is
  // judged by its depth above, not as a colour format.
  if (zbuffer && (pf.dwFlags & DDPF_ZBUFFER)) return DD_OK;
  if (fourcc && (family == FAMILY_4 || family == FAMILY_10)) {
    const DWORD displayCode = block->dwPixelSizeCode;
    if (pf.dwFourCC == FOURCC_Y411) {
      if (displayCode != PSIZE_8BPP) pf.dwRGBBitCount = 32;
      return DDERR_INVALIDPIXELFORMAT;
    }
    if (pf.dwFourCC == FOURCC_YUY2) {
      if (block->bRectAlloc && displayCode >= PSIZE_32BPP && block->dwScreenWidth > 640)
        return DDERR_INVALIDPIXELFORMAT;
      if (displayCode == PSIZE_8BPP) return DDERR_INVALIDPIXELFORMAT;
      pf.dwRGBBitCount = 16;
      return DD_OK;
    }
    return DDERR_INVALIDPIXELFORMAT;
  }
  if (!(pf.dwFlags & DDPF_RGB)) return DDERR_INVALIDPIXELFORMAT;
  // The surface code has pixel sizes only below 48 bits.
  if (SizeCodeOfBitCount(pf.dwRGBBitCount) == PSIZE_UNSUPPORTED) return DDERR_INVALIDPIXELFORMAT;
  return DD_OK;
}

// The list and its surfaces as far as every create callback needs them.
bool ListIsUsable(const DDHAL_CREATESURFACEDATA* r) {
  if (!r->lplpSList) return false;
  for (DWORD i = 0; i < r->dwSCnt; ++i)
    if (!r->lplpSList[i] || !r->lplpSList[i]->lpGbl) return false;
  return true;
}

DWORD Fail(DDHAL_CREATESURFACEDATA* r, HRESULT rv) {
  r->ddRVal = rv;
  return DDHAL_DRIVER_HANDLED;
}

}  // namespace

DWORD WINAPI CanCreateSurface(DDHAL_CANCREATESURFACEDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  block->lpDDGlobal = r->lpDD;
  BeginSurfaceCallback(block);
  r->ddRVal = r->lpDDSurfaceDesc
                  ? JudgeSurface(block, r->lpDDSurfaceDesc, r->bIsDifferentPixelFormat != 0)
                  : DDERR_INVALIDPARAMS;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI CreateSurfaceFamily1(DDHAL_CREATESURFACEDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) return Fail(r, DDERR_GENERIC);
  BeginSurfaceCallback(block);
  if (r->dwSCnt && !ListIsUsable(r)) return Fail(r, DDERR_INVALIDPARAMS);
  const bool device6 = block->lpBoard->dwDeviceId == 6;
  bool applied = false;
  DWORD counted = 0;  // flip surfaces of this call in the low-resolution count
  auto undo = [&](DWORD surfaces) {
    UndoCreate(block, r->lplpSList, surfaces, false);
    block->dwLowResFlipCount -= counted;
  };
  for (DWORD i = 0; i < r->dwSCnt; ++i) {
    DDRAWI_DDRAWSURFACE_LCL* s = r->lplpSList[i];
    DDRAWI_DDRAWSURFACE_GBL* gbl = s->lpGbl;
    const DWORD caps = s->ddsCaps.dwCaps;
    if (block->bLowResFlipMode && (caps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP))) {
      if (block->dwLowResFlipCount >= 2) {
        gbl->fpVidMem = 0;
        undo(i);
        return Fail(r, DDERR_OUTOFVIDEOMEMORY);
      }
      block->dwLowResFlipCount += 1;
      ++counted;
    }
    SurfacePrivate* record = AttachSurfacePrivate(block, s);
    if (!record) {
      undo(i);
      return Fail(r, E_OUTOFMEMORY);
    }
    if (caps & DDSCAPS_SYSTEMMEMORY) continue;  // the runtime's own memory

    const bool ownFormat = s->dwFlags & DDRAWISURF_HASPIXELFORMAT;
    if (ownFormat && (gbl->ddpfSurface.dwFlags & DDPF_ZBUFFER)) {
      // The chip's depth unit works in 32-bit words on this family.
      if (gbl->ddpfSurface.dwRGBBitCount != 32) {
        record->dwFlags |= SPF_Z32;
        gbl->ddpfSurface.dwRGBBitCount = 32;
      }
      DWORD pitch = 0;
      const HRESULT hr = SizeWithPartialProducts(gbl, PSIZE_32BPP, PITCH_TOP_SHIFT_2048, &pitch);
      if (hr != DD_OK) {
        gbl->fpVidMem = 0;
        undo(i + 1);
        return Fail(r, hr);
      }
      record->dwFlags |= SPF_DRIVER_PITCH;
      if (r->lpDDSurfaceDesc) {
        r->lpDDSurfaceDesc->lPitch = static_cast<LONG>(pitch);
        r->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
      }
      applied = true;
    }
    if (device6 && (caps & DDSCAPS_TEXTURE) &&
        GetSurfacePixelFormat(s)->dwChipFormat == CHIPFMT_PALETTE8) {
      const bool sized = record->dwFlags & SPF_DRIVER_PITCH;
      const HRESULT hr = AddPaletteLines(gbl, sized);
      if (hr != DD_OK) {
        undo(i + 1);
        return Fail(r, hr);
      }
      applied = true;
    }
  }
  r->ddRVal = DD_OK;
  if (!applied) return DDHAL_DRIVER_NOTHANDLED;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI CreateSurfaceFamily4(DDHAL_CREATESURFACEDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) return Fail(r, DDERR_GENERIC);
  BeginSurfaceCallback(block);
  const DWORD family = block->lpBoard->dwChipFamily;
  const bool rectAlloc = block->bRectAlloc != 0;
  if (r->dwSCnt == 0) {
    r->ddRVal = DD_OK;
    return rectAlloc ? DDHAL_DRIVER_NOTHANDLED : DDHAL_DRIVER_HANDLED;
  }
  if (!ListIsUsable(r)) return Fail(r, DDERR_INVALIDPARAMS);
  const DWORD topShift = family == FAMILY_4 ? PITCH_TOP_SHIFT_1024 : PITCH_TOP_SHIFT_2048;
  const bool device9 = IsDevice9(block->lpBoard);
  const bool driverPlaces = family == FAMILY_4 && !rectAlloc;
  bool anySized = false;
  for (DWORD i = 0; i < r->dwSCnt; ++i) {
    DDRAWI_DDRAWSURFACE_LCL* s = r->lplpSList[i];
    DDRAWI_DDRAWSURFACE_GBL* gbl = s->lpGbl;
    const DWORD caps = s->ddsCaps.dwCaps;
    const bool sysmem = caps & DDSCAPS_SYSTEMMEMORY;
    if (!sysmem) gbl->fpVidMem = 0;
    SurfacePrivate* record = AttachSurfacePrivate(block, s);
    if (!record) {
      UndoCreate(block, r->lplpSList, i, driverPlaces);
      return Fail(r, E_OUTOFMEMORY);
    }
    if (sysmem) continue;  // the runtime's own memory

    const bool texture = caps & DDSCAPS_TEXTURE;
    const DWORD bits = CreateBitCount(s, r->lpDDSurfaceDesc);
    const DDPIXELFORMAT* pf = SurfacePixelFormat(s);
    const bool yuv = (s->dwFlags & DDRAWISURF_HASPIXELFORMAT) && pf &&
                     (pf->dwFlags & DDPF_FOURCC) &&
                     (pf->dwFourCC == FOURCC_Y411 || pf->dwFourCC == FOURCC_YUY2);
    bool sized = false;
    if (IsZBufferSurface(s) || !rectAlloc || texture || yuv) {
      DWORD pitch = 0;
      const HRESULT hr = SizeWithPartialProducts(gbl, SizeCodeOfBitCount(bits), topShift, &pitch);
      if (hr != DD_OK) {
        UndoCreate(block, r->lplpSList, i + 1, driverPlaces);
        return Fail(r, hr);
      }
      record->dwFlags |= SPF_DRIVER_PITCH;
      sized = anySized = true;
    }
    if (device9 && texture && GetSurfacePixelFormat(s)->dwChipFormat == CHIPFMT_PALETTE8) {
      const HRESULT hr = AddPaletteLines(gbl, sized);
      if (hr != DD_OK) {
        UndoCreate(block, r->lplpSList, i + 1, driverPlaces);
        return Fail(r, hr);
      }
      sized = anySized = true;
    }
    if (driverPlaces && !(caps & (DDSCAPS_NONLOCALVIDMEM | DDSCAPS_PRIMARYSURFACE)) &&
        !(texture && g.bForceAgpTextures)) {
      const HRESULT hr = PlaceSurface(block, s, sized, bits);
      if (hr != DD_OK) {
        UndoCreate(block, r->lplpSList, i + 1, driverPlaces);
        return Fail(r, hr);
      }
    }
    FixUpMemoryCaps(s);
  }
  r->ddRVal = DD_OK;
  return rectAlloc && !anySized ? DDHAL_DRIVER_NOTHANDLED : DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI CreateSurfaceFamily10(DDHAL_CREATESURFACEDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) return Fail(r, DDERR_GENERIC);
  BeginSurfaceCallback(block);
  r->ddRVal = DD_OK;
  if (r->dwSCnt == 0) return DDHAL_DRIVER_NOTHANDLED;
  if (!ListIsUsable(r)) return Fail(r, DDERR_INVALIDPARAMS);
  bool anySized = false;
  for (DWORD i = 0; i < r->dwSCnt; ++i) {
    DDRAWI_DDRAWSURFACE_LCL* s = r->lplpSList[i];
    DDRAWI_DDRAWSURFACE_GBL* gbl = s->lpGbl;
    const DWORD caps = s->ddsCaps.dwCaps;
    const bool sysmem = caps & DDSCAPS_SYSTEMMEMORY;
    if (!sysmem) gbl->fpVidMem = 0;
    if (!AttachSurfacePrivate(block, s)) {
      UndoCreate(block, r->lplpSList, i, true);
      return Fail(r, E_OUTOFMEMORY);
    }
    if (sysmem) continue;

    const bool texture = caps & DDSCAPS_TEXTURE;
    const DWORD bits = CreateBitCount(s, r->lpDDSurfaceDesc);
    const DDPIXELFORMAT* pf = SurfacePixelFormat(s);
    const bool fourcc =
        (s->dwFlags & DDRAWISURF_HASPIXELFORMAT) && pf && (pf->dwFlags & DDPF_FOURCC);
    const bool palette = texture && GetSurfacePixelFormat(s)->dwChipFormat == CHIPFMT_PALETTE8;
    bool sized = false;
    if (fourcc || palette) {
      if (SizeCodeOfBitCount(bits) == PSIZE_UNSUPPORTED) {
        UndoCreate(block, r->lplpSList, i + 1, true);
        return Fail(r, DDERR_INVALIDPIXELFORMAT);
      }
      // Family 10 addresses these linearly: no partial products.
      HRESULT hr = SizeSurface(gbl, gbl->wWidth * bits / 8);
      if (hr == DD_OK && palette) hr = AddPaletteLines(gbl, true);
      if (hr != DD_OK) {
        UndoCreate(block, r->lplpSList, i + 1, true);
        return Fail(r, hr);
      }
      sized = anySized = true;
    }
    if (!(caps & (DDSCAPS_NONLOCALVIDMEM | DDSCAPS_PRIMARYSURFACE)) &&
        !(texture && g.bForceAgpTextures)) {
      const HRESULT hr = PlaceSurface(block, s, sized, bits);
      if (hr != DD_OK) {
        UndoCreate(block, r->lplpSList, i + 1, true);
        return Fail(r, hr);
      }
    }
    FixUpMemoryCaps(s);
  }
  r->ddRVal = DD_OK;
  return anySized ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
}
