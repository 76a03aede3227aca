// Direct3D textures: the record behind a texture handle, the per-context
// handle counter and hash buckets, the four texture callbacks, and the chip
// addresses of each mip level.
//
// The renderers of every family read the records directly (level addresses,
// layouts, log2 sizes), so every field sits at a fixed offset (asserted
// below) and the record is 0x258 bytes.
#pragma once

#include <cstddef>

#include "d3d/context.h"
#include "ddraw/surface.h"
#include "platform/ddk/palette.h"

constexpr DWORD TEXTURE_MAGIC = 0xD3D10100u;
// A magic older records carried; lookups by handle accept it, nothing
// writes it.
constexpr DWORD TEXTURE_MAGIC_ALT = 0xD3D10000u;

// Mip levels a record holds. A 4096 or 8192 texture would have 13 or 14:
// its level count is bounded to this, so the smallest levels are left out.
constexpr DWORD TEXTURE_LEVELS = 12;

// TextureRecord.dwMemoryKind
constexpr DWORD TEXMEM_LOCAL = 0;
constexpr DWORD TEXMEM_SYSTEM = 1;  // not in video memory: loads, but cannot be drawn
constexpr DWORD TEXMEM_AGP = 2;

// Bit 30 of a level address (and of a family-10 level offset): AGP memory.
constexpr DWORD LEVEL_AGP = 0x40000000;
// TextureLevel.dwLevelLayout
constexpr DWORD LAYOUT_PP_MASK = 0x1ff;
constexpr DWORD LAYOUT_CONVERTED = 0x20000;
constexpr DWORD LAYOUT_SIZE_SHIFT = 19;

struct TextureLevel {
  DWORD dwLog2Width;
  DWORD dwLog2Height;
  float fLevelScaleU;  // family 4: width / 2048
  float fLevelScaleV;  // family 4: height / 2048
  DWORD dwPP0;         // family 4: the three partial-product codes of the pitch
  DWORD dwPP1;
  DWORD dwPP2;
  DWORD dwLevelLayout;  // family 4: TexLevelLayout
  DWORD
      dwLevelAddress;  // family 4: texels from the aperture; family 1: dwords from the local buffer
  DWORD dwLevelOffset;  // bytes from the framebuffer (local) or the AGP window
  DDRAWI_DDRAWSURFACE_LCL* lpLevelSurface;
};
static_assert(sizeof(TextureLevel) == 44);
static_assert(offsetof(TextureLevel, dwLevelLayout) == 28);
static_assert(offsetof(TextureLevel, dwLevelAddress) == 32);
static_assert(offsetof(TextureLevel, lpLevelSurface) == 40);

struct TextureRecord {
  DWORD dwMagic;                          // TEXTURE_MAGIC
  DDRAWI_DDRAWSURFACE_LCL* lpTexSurface;  // level 0
  DDRAWI_DDRAWSURFACE_INT* lpTexDDS;      // as given to TextureCreate
  DWORD dwOwnerContext;                   // handle of the creating context
  DWORD dwPaletteSource;  // dword offset of the downloaded palette; 0 = download again
  DWORD dwAgpBase;        // DriverBlock.dwAgpWindowDev the addresses were computed for
  WORD wTexWidth;
  WORD wTexHeight;
  float fTexArea;      // width x height
  DWORD dwMemoryKind;  // TEXMEM_*
  DWORD bMipMapped;
  TextureLevel TexLevels[TEXTURE_LEVELS];
  SurfacePrivate PrivateCopy;  // the surface's record, or one made for it
  DWORD dwTopLog2Width;
  DWORD dwTopLog2Height;
  DWORD dwLevelCount;  // 1..TEXTURE_LEVELS
  DWORD dwTexHandle;
  TextureRecord* lpBucketNext;
  TextureRecord* lpBucketPrev;
};

#define QOVA_TEX(f, off) static_assert(offsetof(TextureRecord, f) == (off), "TextureRecord." #f)
QOVA_TEX(lpTexSurface, 0x04);
QOVA_TEX(lpTexDDS, 0x08);
QOVA_TEX(dwOwnerContext, 0x0c);
QOVA_TEX(dwPaletteSource, 0x10);
QOVA_TEX(dwAgpBase, 0x14);
QOVA_TEX(wTexWidth, 0x18);
QOVA_TEX(wTexHeight, 0x1a);
QOVA_TEX(fTexArea, 0x1c);
QOVA_TEX(dwMemoryKind, 0x20);
QOVA_TEX(bMipMapped, 0x24);
QOVA_TEX(TexLevels, 0x28);
QOVA_TEX(PrivateCopy, 0x238);
QOVA_TEX(dwTopLog2Width, 0x240);
QOVA_TEX(dwTopLog2Height, 0x244);
QOVA_TEX(dwLevelCount, 0x248);
QOVA_TEX(dwTexHandle, 0x24c);
QOVA_TEX(lpBucketNext, 0x250);
QOVA_TEX(lpBucketPrev, 0x254);
#undef QOVA_TEX
static_assert(sizeof(TextureRecord) == 0x258);

// --- Handles ---

// Context creation: no handle issued yet, every bucket empty.
void ResetTextureHandles(D3DContext* ctx);
// The next handle of the context (the first is 1).
DWORD NextTextureHandle(D3DContext* ctx);
// The record a handle names in the context's buckets (either magic), or
// nullptr.
TextureRecord* FindTexture(const D3DContext* ctx, DWORD handle);
// The chip must load the texture state again before the next primitive.
inline void MarkTextureForReload(D3DContext* ctx) {
  ctx->lpLoadedTexture = nullptr;
  ctx->dwLoadedPalette = 0;
  ctx->dwDirty |= DIRTY_TEXTURE;
}
inline DWORD StageTextureHandle(const D3DContext* ctx, DWORD stage) {
  return ctx->TextureStage[stage].dwState[TSS_TEXTUREHANDLE];
}

// --- The callbacks (D3DHAL_CALLBACKS) ---
// All answer DDHAL_DRIVER_HANDLED; ddrval: DD_OK, D3DHAL_CONTEXT_BAD (no
// live context), E_INVALIDARG (no such texture, or no surface given),
// E_OUTOFMEMORY (TextureCreate: no record; the handle stays used).
DWORD WINAPI TextureCreate(D3DHAL_TEXTURECREATEDATA* request);
DWORD WINAPI TextureDestroy(D3DHAL_TEXTUREDESTROYDATA* request);
DWORD WINAPI TextureSwap(D3DHAL_TEXTURESWAPDATA* request);
DWORD WINAPI TextureGetSurf(D3DHAL_TEXTUREGETSURFDATA* request);

// Context destruction: frees every record in the context's buckets that the
// context owns.
void WINAPI FreeContextTextures(D3DContext* ctx);

// --- Level addresses ---

// The address words of level i (i < TEXTURE_LEVELS) from its surface.
void SetupTextureLevel(DriverBlock* block, TextureRecord* tex, DDRAWI_DDRAWSURFACE_LCL* surface,
                       DWORD i);
// SetupTextureLevel, then the level's size and layout words (families 4, 10).
void SetupTextureLevels(DriverBlock* block, TextureRecord* tex, DDRAWI_DDRAWSURFACE_LCL* surface,
                        DWORD i);
// Recomputes every level's address words from the surfaces' current
// addresses and forgets the downloaded palette. The caller stores a new AGP
// window base in dwAgpBase first.
void RefreshTextureLevels(DriverBlock* block, TextureRecord* tex);

// Pixel size code by bits per pixel: 4 -> 3, 8 -> 0, 16 -> 1, 24 -> 4,
// 32 -> 2, any other count 0.
DWORD SizeCodeByBpp(DWORD bpp);
// Byte shift by bits per pixel: 8 -> 0, 16 -> 1, 24 -> 0, 32 -> 2, other 0.
DWORD ByteShiftByBpp(DWORD bpp);
// ceil(log2(n)); 0 for 1, 1 for 0.
DWORD CeilLog2(DWORD n);

// Bits per pixel of level 0, and its size code.
DWORD TextureBitCount(const TextureRecord* tex);
inline DWORD TextureSizeCode(const TextureRecord* tex) {
  return SizeCodeByBpp(TextureBitCount(tex));
}
// The level count every reader may index by: the record lives in shared
// memory, so it is bounded again where it is used.
inline DWORD TextureLevelsUsed(const TextureRecord* tex) {
  return tex->dwLevelCount < TEXTURE_LEVELS ? tex->dwLevelCount : TEXTURE_LEVELS;
}
