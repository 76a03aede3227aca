// The steps the surface callbacks share, the per-surface record and the AGP
// placement rule.
#include <cstdint>

#include "core/globals.h"
#include "core/pixelformat.h"
#include "core/videoheap.h"
#include "ddraw/surface.h"
#include "ddraw/surface_internal.h"

const AgpPlacementRule AgpPlacementRules[AGP_RULE_COUNT] = {
    {2, 256, 256, 1},
    {4, 256, 256, -1},
    {16, 128, 256, -1},
};

void ChooseTexturePatching(DriverBlock* block, SurfacePrivate* record,
                           const DDRAWI_DDRAWSURFACE_LCL* surface) {
  record->dwFlags &= ~SPF_CONVERTED;
  const DWORD caps = surface->ddsCaps.dwCaps;
  if (!(caps & DDSCAPS_TEXTURE)) return;
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  bool patched = gbl->wHeight >= 32;
  // Family 1 tiles only textures whose lines span at least 128 bytes.
  if (block->lpBoard->dwChipFamily == FAMILY_1) patched = patched && (gbl->lPitch & ~3) >= 128;
  patched = patched && (g.dwPatchMode == 1 || (g.dwPatchMode == 0 && (caps & DDSCAPS_ALLOCONLOAD)));
  if (patched)
    record->dwFlags |= SPF_PATCHED;
  else
    record->dwFlags &= ~SPF_PATCHED;
}

SurfacePrivate* AttachSurfacePrivate(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface) {
  DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  SurfacePrivate* record = SurfacePrivateOf(surface);
  if (!record) {
    // No record, or another driver's: a fresh one replaces the pointer.
    record = g.SharedHeap ? static_cast<SurfacePrivate*>(
                                HeapAlloc(g.SharedHeap, HEAP_ZERO_MEMORY, sizeof(SurfacePrivate)))
                          : nullptr;
    if (!record) return nullptr;
    gbl->dwReserved1 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record));
  }
  record->dwMagic = SURFACE_PRIVATE_MAGIC;
  record->dwFlags = 0;
  ChooseTexturePatching(block, record, surface);
  return record;
}

void ReleaseSurfacePrivate(DDRAWI_DDRAWSURFACE_LCL* surface) {
  SurfacePrivate* record = SurfacePrivateOf(surface);
  if (!record) return;
  record->dwMagic = 0;  // a stale pointer elsewhere must not pass for a record
  HeapFree(g.SharedHeap, 0, record);
  surface->lpGbl->dwReserved1 = 0;
}

bool IsZBufferSurface(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (surface->ddsCaps.dwCaps & DDSCAPS_ZBUFFER) return true;
  return (surface->dwFlags & DDRAWISURF_HASPIXELFORMAT) &&
         (surface->lpGbl->ddpfSurface.dwFlags & DDPF_ZBUFFER);
}

DWORD CreateBitCount(DDRAWI_DDRAWSURFACE_LCL* surface, const DDSURFACEDESC* desc) {
  const bool ownFormat = surface->dwFlags & DDRAWISURF_HASPIXELFORMAT;
  DDPIXELFORMAT& pf = surface->lpGbl->ddpfSurface;
  if (IsZBufferSurface(surface)) {
    if (ownFormat && (pf.dwFlags & DDPF_ZBUFFER)) return pf.dwRGBBitCount;
    if (desc && (desc->dwFlags & DDSD_ZBUFFERBITDEPTH)) return desc->dwZBufferBitDepth;
  }
  if (ownFormat && (pf.dwFlags & DDPF_FOURCC)) {
    if (pf.dwFourCC == FOURCC_Y411) pf.dwRGBBitCount = 32;
    if (pf.dwFourCC == FOURCC_YUY2) pf.dwRGBBitCount = 16;
  }
  return SurfaceBitCount(surface);
}

HRESULT SizeSurface(DDRAWI_DDRAWSURFACE_GBL* gbl, DWORD pitch) {
  // The runtime allocates dwBlockSizeX bytes: a size that does not fit the
  // field would hand the surface less memory than it spans.
  const uint64_t bytes = uint64_t{gbl->wHeight} * pitch;
  if (bytes > UINT32_MAX || pitch > static_cast<DWORD>(INT32_MAX)) return DDERR_TOOBIGSIZE;
  gbl->fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
  gbl->dwBlockSizeY = 1;
  gbl->dwBlockSizeX = static_cast<DWORD>(bytes);
  gbl->lPitch = static_cast<LONG>(pitch);
  return DD_OK;
}

HRESULT SizeWithPartialProducts(DDRAWI_DDRAWSURFACE_GBL* gbl, DWORD sizeCode, DWORD topShift,
                                DWORD* pitch) {
  const HRESULT hr = FitPartialProductsPitch(gbl->wWidth, sizeCode, topShift, pitch);
  return hr == DD_OK ? SizeSurface(gbl, *pitch) : hr;
}

HRESULT AddPaletteLines(DDRAWI_DDRAWSURFACE_GBL* gbl, bool sized) {
  constexpr DWORD kPaletteBytes = 1024;
  if (gbl->lPitch <= 0) return DDERR_INVALIDPARAMS;
  const DWORD pitch = static_cast<DWORD>(gbl->lPitch);
  if (!sized) {
    const HRESULT hr = SizeSurface(gbl, pitch);
    if (hr != DD_OK) return hr;
  }
  const DWORD lines = (kPaletteBytes + pitch - 1) / pitch;
  const uint64_t bytes = uint64_t{gbl->dwBlockSizeX} + uint64_t{lines} * pitch;
  if (bytes > UINT32_MAX) return DDERR_TOOBIGSIZE;
  gbl->dwBlockSizeX = static_cast<DWORD>(bytes);
  return DD_OK;
}

bool AgpRuleForcesSurface(DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (g.AgpRuleIndex == AGP_RULE_NONE || block->dwAgpWindowDev == 0) return false;
  auto clear = [] {
    g.AgpRuleIndex = AGP_RULE_NONE;
    g.AgpRuleRemaining = 0;
  };
  if (g.AgpRuleIndex < 0 || g.AgpRuleIndex >= AGP_RULE_COUNT) {
    clear();
    return false;
  }
  const AgpPlacementRule& rule = AgpPlacementRules[g.AgpRuleIndex];
  LONG remaining = static_cast<LONG>(g.AgpRuleRemaining);
  if (remaining == AGP_RULE_RELOAD) {
    remaining = rule.lCount;
    g.AgpRuleRemaining = static_cast<DWORD>(remaining);
  }
  if (remaining <= 0) {
    clear();
    return false;
  }
  const LONG width = surface->lpGbl->wWidth;
  const LONG height = surface->lpGbl->wHeight;
  const LONG chip = static_cast<LONG>(GetSurfacePixelFormat(surface)->dwChipFormat);
  const bool match = (rule.lChipFormat == -1 || rule.lChipFormat == chip) &&
                     rule.lMinSide <= height && rule.lMinSide <= width && rule.lMaxSide >= height &&
                     rule.lMaxSide >= width;
  if (!match) return false;
  remaining -= 1;
  g.AgpRuleRemaining = static_cast<DWORD>(remaining);
  if (remaining == 0) clear();
  return true;
}

HRESULT PlaceSurface(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface, bool sized, DWORD bits) {
  DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  DWORD& caps = surface->ddsCaps.dwCaps;
  const bool texture = caps & DDSCAPS_TEXTURE;
  bool placed = false;
  if (!AgpRuleForcesSurface(block, surface)) {
    const uint64_t bytes =
        sized ? uint64_t{gbl->dwBlockSizeY} * gbl->dwBlockSizeX
              : (gbl->lPitch > 0 ? uint64_t{gbl->wHeight} * static_cast<DWORD>(gbl->lPitch) : 0);
    const DWORD sizeCode = SizeCodeOfBitCount(bits);
    VideoHeapRequest request{};
    request.dwSize = sizeof request;
    request.dwFlags = texture ? TEXTURE_HEAP_FLAGS : SURFACE_HEAP_FLAGS;
    request.dwAlignment = PlacementAlignment(caps, sizeCode);
    request.dwBytes = bytes <= UINT32_MAX ? static_cast<DWORD>(bytes) : 0;
    if (request.dwBytes != 0 && VideoHeapAlloc(block, &request) == VH_OK) {
      gbl->fpVidMem = request.fpResult;
      placed = true;
    }
  }
  if (placed) return DD_OK;
  if (block->dwAgpWindowDev != 0 && texture) {
    // The runtime allocates it in AGP memory, by the size already given.
    caps = (caps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM;
    return DD_OK;
  }
  gbl->fpVidMem = 0;
  return DDERR_OUTOFVIDEOMEMORY;
}

void FixUpMemoryCaps(DDRAWI_DDRAWSURFACE_LCL* surface) {
  DWORD& caps = surface->ddsCaps.dwCaps;
  if ((caps & DDSCAPS_NONLOCALVIDMEM) || ((caps & DDSCAPS_TEXTURE) && g.bForceAgpTextures))
    caps = (caps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM;
  else
    caps = (caps & ~DDSCAPS_NONLOCALVIDMEM) | DDSCAPS_LOCALVIDMEM;
}

void UndoCreate(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL** list, DWORD count,
                bool driverPlaced) {
  for (DWORD i = 0; i < count; ++i) {
    DDRAWI_DDRAWSURFACE_LCL* s = list[i];
    if (!s || !s->lpGbl) continue;
    DDRAWI_DDRAWSURFACE_GBL* gbl = s->lpGbl;
    // Every surface the call reached started with fpVidMem 0; an address
    // other than the block-size request in local memory is a placement of
    // this call.
    if (driverPlaced && !(s->ddsCaps.dwCaps & (DDSCAPS_NONLOCALVIDMEM | DDSCAPS_SYSTEMMEMORY)) &&
        gbl->fpVidMem != 0 && gbl->fpVidMem != DDHAL_PLEASEALLOC_BLOCKSIZE) {
      VideoHeapFree(block, gbl->fpVidMem);
      gbl->fpVidMem = 0;
    }
    ReleaseSurfacePrivate(s);
  }
}
