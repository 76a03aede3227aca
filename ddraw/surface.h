// DirectDraw surfaces: the driver's per-surface record, the partial-products
// pitch the chip addresses surfaces with, the surface callbacks that size,
// place and free surfaces, and the AGP placement rule the texture
// fingerprint sets.
#pragma once

#include "core/blocks.h"
#include "core/globals.h"
#include "platform/ddk/surface.h"

// --- The driver's record of a surface, hung on DDRAWI_DDRAWSURFACE_GBL.dwReserved1 ---
constexpr DWORD SURFACE_PRIVATE_MAGIC = 0xD3D10110u;

struct SurfacePrivate {
  DWORD dwMagic;  // SURFACE_PRIVATE_MAGIC; any other value is not the driver's record
  DWORD dwFlags;  // SPF_*
};
static_assert(sizeof(SurfacePrivate) == 8);
static_assert(offsetof(SurfacePrivate, dwFlags) == 4);

constexpr DWORD SPF_PATCHED = 0x1;       // texture in the tiled 32x32 layout
constexpr DWORD SPF_DRIVER_PITCH = 0x2;  // the driver chose pitch and size
constexpr DWORD SPF_COLORKEY = 0x4;      // a colour key was set since the texture was loaded
constexpr DWORD SPF_Z32 = 0x20;          // family 1: a Z buffer widened to 32 bits
constexpr DWORD SPF_CONVERTED = 0x40;    // patched contents already converted

// The record of a surface when it carries one with the driver's magic, else
// nullptr (no record, a foreign record, or no global record).
inline SurfacePrivate* SurfacePrivateOf(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (!surface || !surface->lpGbl || !surface->lpGbl->dwReserved1) return nullptr;
  auto* record =
      reinterpret_cast<SurfacePrivate*>(static_cast<uintptr_t>(surface->lpGbl->dwReserved1));
  return record->dwMagic == SURFACE_PRIVATE_MAGIC ? record : nullptr;
}

// The DriverBlock a DirectDraw object belongs to: the block the runtime
// keeps in its dwReserved1, else the primary block (nullptr when neither).
inline DriverBlock* BlockOfDirectDraw(const DDRAWI_DIRECTDRAW_GBL* dd) {
  if (dd && dd->dwReserved1)
    return reinterpret_cast<DriverBlock*>(static_cast<uintptr_t>(dd->dwReserved1));
  return g.PrimaryBlock;
}
// The same for a request record: when there is no block, the request is
// answered with DDERR_GENERIC and nullptr returned.
template <typename Request>
DriverBlock* BlockOfRequest(Request* request) {
  DriverBlock* block = BlockOfDirectDraw(request->lpDD);
  if (!block) request->ddRVal = DDERR_GENERIC;
  return block;
}

// --- The partial-products pitch ---
// Top unit of the pitch (1 << shift pixels); a pitch is at most three
// partial products, so the widest surface a caller can fit is three top
// units.
constexpr DWORD PITCH_TOP_SHIFT_512 = 9;
constexpr DWORD PITCH_TOP_SHIFT_1024 = 10;
constexpr DWORD PITCH_TOP_SHIFT_2048 = 11;
constexpr DWORD PITCH_MAX_TERMS = 3;

// Fits a width (pixels) of a pixel size code to a pitch of at most three
// partial products and returns the pitch in bytes: DD_OK, DDERR_TOOBIGWIDTH
// when the width needs more than three top units, DDERR_INVALIDPARAMS for a
// width of 0 or DDERR_INVALIDPIXELFORMAT for an unknown size code.
HRESULT FitPartialProductsPitch(DWORD width, DWORD sizeCode, DWORD topShift, DWORD* pitchBytes);

// The packed partial-product code of a pitch of `pixels` (a multiple of 32
// up to 8192) from DriverBlock.adwPartialProducts. 0 and nothing written for
// a width the table does not cover.
constexpr DWORD PARTIAL_PRODUCT_ENTRIES = 257;
DWORD PitchCodeOfWidth(const DriverBlock* block, DWORD pixels, DWORD* code);

// --- Surface callbacks ---
DWORD WINAPI CanCreateSurface(DDHAL_CANCREATESURFACEDATA* request);
DWORD WINAPI CreateSurfaceFamily1(DDHAL_CREATESURFACEDATA* request);
DWORD WINAPI CreateSurfaceFamily4(DDHAL_CREATESURFACEDATA* request);
DWORD WINAPI CreateSurfaceFamily10(DDHAL_CREATESURFACEDATA* request);
DWORD WINAPI DestroySurface(DDHAL_DESTROYSURFACEDATA* request);
DWORD WINAPI SetColorKey(DDHAL_SETCOLORKEYDATA* request);

// Sets or clears SPF_PATCHED of a texture's record (and always clears
// SPF_CONVERTED); also used for a copy of the record when the surface has
// none of its own.
void ChooseTexturePatching(DriverBlock* block, SurfacePrivate* record,
                           const DDRAWI_DDRAWSURFACE_LCL* surface);

// A video-memory buffer with a partial-products pitch (intermediate Blt
// buffers, the overlay's scratch buffer): its address, or 0 with *pitch 0.
FLATPTR AllocateRectBuffer(DriverBlock* block, DWORD width, DWORD height, DWORD sizeCode,
                           DWORD caps, DWORD* pitch);
void FreeRectBuffer(DriverBlock* block, FLATPTR address);

// Heap request flags of surface placements: textures first fit from the top
// of the heap (bit 1 tags them), every other surface first fit from the
// bottom, so the two kinds do not fragment each other.
constexpr DWORD SURFACE_HEAP_FLAGS = 0x9;
constexpr DWORD TEXTURE_HEAP_FLAGS = 0xA;
// Start alignment of a placement: video-port surfaces 8 bytes, 24-bit
// surfaces 12 (a whole number of pixels), every other surface 4.
constexpr DWORD PlacementAlignment(DWORD caps, DWORD sizeCode) {
  return (caps & DDSCAPS_VIDEOPORT) ? 8 : sizeCode == PSIZE_24BPP ? 12 : 4;
}

// --- AGP placement rule ---
struct AgpPlacementRule {
  LONG lCount;       // textures to force once the rule is selected
  LONG lMinSide;     // both sides at least this
  LONG lMaxSide;     // both sides at most this
  LONG lChipFormat;  // PixelFormatDesc.dwChipFormat to match, -1 any
};
static_assert(sizeof(AgpPlacementRule) == 16);
constexpr LONG AGP_RULE_COUNT = 3;
constexpr LONG AGP_RULE_NONE = -1;
constexpr LONG AGP_RULE_RELOAD = -1;  // AgpRuleRemaining: load lCount at the next use
extern const AgpPlacementRule AgpPlacementRules[AGP_RULE_COUNT];

// True when the selected rule forces this surface out of video memory (and
// counts it); false leaves the surface to the heap.
bool AgpRuleForcesSurface(DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface);
