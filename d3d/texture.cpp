// Texture handles and records, and the chip addresses of their mip levels.
#include "d3d/texture.h"

#include <cstring>
#include <utility>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/pixelformat.h"
#include "core/request.h"
#include "d3d/fingerprint.h"

namespace {

bool HasCaps(const DDRAWI_DDRAWSURFACE_LCL* s, DWORD caps) {
  return (s->ddsCaps.dwCaps & caps) != 0;
}

// The next level of a mip chain: the first surface attached to this one.
DDRAWI_DDRAWSURFACE_LCL* NextLevel(const DDRAWI_DDRAWSURFACE_LCL* s) {
  return s->lpAttachList ? s->lpAttachList->lpAttached : nullptr;
}

// Bytes to texels by a size code: logical shifts, an unsigned divide by 3.
DWORD BytesToTexels(DWORD bytes, DWORD sizeCode) {
  // For example, 1024 bytes are 512 texels at 16 bpp, 256 at 32 bpp and 2048 at 4 bpp. Codes not
  // listed count one byte per texel.
  switch (sizeCode) {
    case PSIZE_16BPP: return bytes >> 1;
    case PSIZE_32BPP: return bytes >> 2;
    case PSIZE_4BPP: return bytes << 1;
    case PSIZE_24BPP: return bytes / 3;
    default: return bytes;
  }
}

bool IsFamily1(const DriverBlock* block) { return block->lpBoard->dwChipFamily == FAMILY_1; }

// Family 1 keeps one word per level: its address in dwords from the local
// buffer.
DWORD LocalBufferDwords(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* s) {
  // The difference is narrowed to a DWORD before the division, so the divide is unsigned: a
  // surface 0x1000 bytes into the local buffer gives 0x400.
  return static_cast<DWORD>(s->lpGbl->fpVidMem - block->fpLocalBuffer) / 4;
}

// Family 1 walks a mip chain only off device 2 (which has one level
// register).
bool Family1WalksChain(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* top) {
  return HasCaps(top, DDSCAPS_MIPMAP) && block->lpBoard->dwDeviceId != 2;
}

// Walks the mip chain from level 0, calling set(surface, i) for each level
// found while i < count, and returns the index of the last level set up, or
// `count` when the walk stopped on the count.
template <typename Set>
DWORD WalkChain(DDRAWI_DDRAWSURFACE_LCL* top, DWORD count, Set set) {
  DDRAWI_DDRAWSURFACE_LCL* s = top;
  // Level 0 is set before the count is looked at, so `top` must not be null. With a count of 9, a
  // chain of three surfaces returns 2, one of exactly nine returns 8, and a longer one returns 9.
  for (DWORD i = 0;; ++i) {
    set(s, i);
    s = NextLevel(s);
    if (!s) return i;
    if (i + 1 >= count) return count;
  }
}

// The levels a walk did not reach repeat the smallest one found.
template <typename Copy>
void RepeatLastLevel(DWORD k, DWORD count, Copy copy) {
  // Nothing is copied for a single level or when the walk reached the count. Otherwise the fill
  // runs to the end of the level array, not just to the count: with k = 2, every level from 3 up
  // takes level 2.
  if (k == 0 || k + 1 >= count || k >= TEXTURE_LEVELS) return;
  for (DWORD i = k + 1; i < TEXTURE_LEVELS; ++i) copy(i, k);
}

// The callbacks' first step: a handle that names no live context is
// answered D3DHAL_CONTEXT_BAD.
template <typename Request>
D3DContext* RequestContext(Request* r) {
  // On null the request already carries its error, so the callbacks only have to return
  // DDHAL_DRIVER_HANDLED.
  D3DContext* ctx = LookupContext(r->dwhContext);
  if (!ctx) r->ddrval = D3DHAL_CONTEXT_BAD;
  return ctx;
}

void Unlink(D3DContext* ctx, TextureRecord* tex) {
  // The bucket is picked by masking the handle, exactly as FindTexture and TextureCreate do. The
  // head is a reference because removing the first record has to change the bucket itself.
  TextureRecord*& head = ctx->TextureBuckets[tex->dwTexHandle & (TEXTURE_BUCKETS - 1)];
  if (head == tex) head = tex->lpBucketNext;
  if (tex->lpBucketPrev) tex->lpBucketPrev->lpBucketNext = tex->lpBucketNext;
  if (tex->lpBucketNext) tex->lpBucketNext->lpBucketPrev = tex->lpBucketPrev;
  // The links are gone after this, so a caller walking the chain must have read the next record
  // beforehand.
  tex->lpBucketNext = tex->lpBucketPrev = nullptr;
}

// A record about to be freed: the context must not keep drawing from it.
void ReleaseRecord(D3DContext* ctx, TextureRecord* tex) {
  // The context remembers its loaded texture and palette by record address. The heap may hand the
  // same address to a later record, which would then compare equal to the loaded one.
  if (ctx->lpLoadedTexture == tex || ctx->dwLoadedPalette == reinterpret_cast<uintptr_t>(tex))
    MarkTextureForReload(ctx);
  // FindTexture accepts a record by its magic, so the magic is cleared before the memory goes back
  // to the heap.
  tex->dwMagic = 0;
  HeapFree(g.SharedHeap, 0, tex);
}

// Needs lpTexSurface and dwLevelCount filled in beforehand. A short chain keeps the computed level
// count and has its missing levels filled with copies; only a texture without further levels is
// cut down to one.
void SetupLevelsAtCreation(DriverBlock* block, TextureRecord* tex) {
  DDRAWI_DDRAWSURFACE_LCL* top = tex->lpTexSurface;
  if (IsFamily1(block)) {
    if (!Family1WalksChain(block, top)) {
      tex->bMipMapped = 0;
      tex->dwLevelCount = 1;
      tex->TexLevels[0].dwLevelAddress = LocalBufferDwords(block, top);
      return;
    }
    tex->bMipMapped = 1;
    const DWORD k = WalkChain(top, tex->dwLevelCount, [&](DDRAWI_DDRAWSURFACE_LCL* s, DWORD i) {
      tex->TexLevels[i].dwLevelAddress = LocalBufferDwords(block, s);
    });
    // A surface with the mipmap cap but nothing attached is treated as a plain texture.
    // RepeatLastLevel then does nothing, since k is 0.
    if (k == 0) {
      tex->bMipMapped = 0;
      tex->dwLevelCount = 1;
    }
    RepeatLastLevel(k, tex->dwLevelCount, [&](DWORD i, DWORD from) {
      tex->TexLevels[i].dwLevelAddress = tex->TexLevels[from].dwLevelAddress;
    });
    return;
  }
  if (!HasCaps(top, DDSCAPS_MIPMAP)) {
    tex->bMipMapped = 0;
    tex->dwLevelCount = 1;
    SetupTextureLevels(block, tex, top, 0);
    return;
  }
  tex->bMipMapped = 1;
  const DWORD k = WalkChain(top, tex->dwLevelCount, [&](DDRAWI_DDRAWSURFACE_LCL* s, DWORD i) {
    SetupTextureLevels(block, tex, s, i);
  });
  if (k == 0) {
    tex->bMipMapped = 0;
    tex->dwLevelCount = 1;
  }
  // The whole level is copied here, surface pointer and layout included, whereas family 1 copies
  // just the address.
  RepeatLastLevel(k, tex->dwLevelCount,
                  [&](DWORD i, DWORD from) { tex->TexLevels[i] = tex->TexLevels[from]; });
}

}  // namespace

// --- Size tables ---

DWORD SizeCodeByBpp(DWORD bpp) {
  static constexpr DWORD kByQuarterByte[9] = {0, PSIZE_4BPP,  PSIZE_8BPP, 0,          PSIZE_16BPP,
                                              0, PSIZE_24BPP, 0,          PSIZE_32BPP};
  // The index rounds down, so 16 gives entry 4, while 15 gives entry 3 and yields 0 like other
  // depths without a code.
  return bpp / 4 < 9 ? kByQuarterByte[bpp / 4] : 0;
}

DWORD ByteShiftByBpp(DWORD bpp) {
  // The shift turns texels into bytes: 1 for 16 bpp, 2 for 32 bpp. Three bytes per texel cannot be
  // expressed as a shift, so 24 bpp yields 0, as do depths of a byte or less.
  static constexpr DWORD kByByte[5] = {0, 0, 1, 0, 2};
  return bpp / 8 < 5 ? kByByte[bpp / 8] : 0;
}

DWORD CeilLog2(DWORD n) {
  // The loop finds the rounded-down logarithm and the return adds one unless n is a power of two:
  // 256 gives 8, 300 gives 9, 1 gives 0, and 0 gives 1. The limit of 31 matters because 2u << 31
  // wraps to 0, which would keep the loop going.
  DWORD k = 0;
  while (k < 31 && (2u << k) <= n) ++k;
  return k + ((n & (n - 1)) != 0 || n == 0 ? 1 : 0);
}

DWORD TextureBitCount(const TextureRecord* tex) {
  const DDRAWI_DDRAWSURFACE_LCL* s = tex->lpTexSurface;
  if (!s || !s->lpGbl) return 0;
  // The surface's own pixel format is meaningful only under this flag; without it the depth comes
  // from SurfaceBitCount.
  if (s->dwFlags & DDRAWISURF_HASPIXELFORMAT) return s->lpGbl->ddpfSurface.dwRGBBitCount;
  return SurfaceBitCount(s);
}

// --- Levels ---

void SetupTextureLevel(DriverBlock* block, TextureRecord* tex, DDRAWI_DDRAWSURFACE_LCL* surface,
                       DWORD i) {
  if (i >= TEXTURE_LEVELS) return;
  TextureLevel& level = tex->TexLevels[i];
  level.lpLevelSurface = surface;
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  const bool agp = HasCaps(surface, DDSCAPS_NONLOCALVIDMEM);
  if (agp) {
    const DWORD physical =
        gbl->lpGblMore ? static_cast<DWORD>(gbl->lpGblMore->fpPhysicalVidMem) : 0;
    // AGP levels are measured from the device's view of the AGP window, local ones from the start
    // of the frame buffer.
    level.dwLevelOffset = physical - block->dwAgpWindowDev;
  } else {
    level.dwLevelOffset = static_cast<DWORD>(gbl->fpVidMem - block->fpFrameBuffer);
  }
  // Family 10 keeps its address as a byte offset and stops here. Its dwLevelAddress receives just
  // the AGP flag, not a texel address.
  if (block->lpBoard->dwChipFamily == FAMILY_10) {
    if (agp) {
      level.dwLevelOffset |= LEVEL_AGP;
      level.dwLevelAddress |= LEVEL_AGP;
    }
    return;
  }
  // The conversion works on the plain offset, for example 0x20000 bytes to 0x10000 texels at 16
  // bpp. The AGP flag is added afterwards, since converting it would move the bit.
  level.dwLevelAddress = BytesToTexels(level.dwLevelOffset, TextureSizeCode(tex));
  // Only the converted bit is replaced, so the size and pitch bits set at creation survive a
  // refresh.
  if (const SurfacePrivate* priv = SurfacePrivateOf(surface))
    level.dwLevelLayout = (level.dwLevelLayout & ~LAYOUT_CONVERTED) |
                          (priv->dwFlags & SPF_CONVERTED ? LAYOUT_CONVERTED : 0);
  if (agp) level.dwLevelAddress |= LEVEL_AGP;
}

// Adds the size-dependent fields to SetupTextureLevel. RefreshTextureLevels does not come through
// here, so log sizes, pitch code and scales keep their creation values.
void SetupTextureLevels(DriverBlock* block, TextureRecord* tex, DDRAWI_DDRAWSURFACE_LCL* surface,
                        DWORD i) {
  if (i >= TEXTURE_LEVELS) return;
  SetupTextureLevel(block, tex, surface, i);
  TextureLevel& level = tex->TexLevels[i];
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  level.dwLog2Width = CeilLog2(gbl->wWidth);
  level.dwLog2Height = CeilLog2(gbl->wHeight);
  if (block->lpBoard->dwChipFamily == FAMILY_10) return;

  const DWORD sizeCode = TextureSizeCode(tex);
  DWORD pitch = BytesToTexels(static_cast<DWORD>(gbl->lPitch), sizeCode);
  // Raising small pitches to 32 keeps the table index at 1 or more. A pitch of 256 bytes at 16 bpp
  // is 128 texels and reads entry 4.
  if (pitch < 32) pitch = 32;
  // The table covers pitches up to 8192 texels; a wider one has no code.
  const DWORD pp = pitch / 32 < PARTIAL_PRODUCT_ENTRIES ? block->adwPartialProducts[pitch / 32] : 0;
  // The table value packs three fields, the lower two being three bits each: 0x53 gives PP0 = 3
  // and PP1 = 2, and PP2 takes the masked bits above them.
  level.dwPP0 = pp & 7;
  level.dwPP1 = pp >> 3 & 7;
  level.dwPP2 = (pp & LAYOUT_PP_MASK) >> 6;
  // Scales are fractions of 2048 texels, so a width of 256 gives 0.125.
  level.fLevelScaleU = static_cast<float>(gbl->wWidth) * (1.0f / 2048.0f);
  level.fLevelScaleV = static_cast<float>(gbl->wHeight) * (1.0f / 2048.0f);
  // ORed in rather than assigned, to keep the converted bit that SetupTextureLevel has just
  // stored.
  level.dwLevelLayout |= sizeCode << LAYOUT_SIZE_SHIFT | (pp & LAYOUT_PP_MASK);
}

// Recomputes addresses from where the surfaces are now, without changing the level count or
// bMipMapped. The palette source is reset even when the surface is missing and the levels stay as
// they were.
void RefreshTextureLevels(DriverBlock* block, TextureRecord* tex) {
  DDRAWI_DDRAWSURFACE_LCL* top = tex->lpTexSurface;
  tex->dwPaletteSource = 0;
  if (!top || !top->lpGbl) return;
  if (IsFamily1(block)) {
    if (!Family1WalksChain(block, top)) {
      tex->TexLevels[0].dwLevelAddress = LocalBufferDwords(block, top);
      return;
    }
    const DWORD k =
        WalkChain(top, TextureLevelsUsed(tex), [&](DDRAWI_DDRAWSURFACE_LCL* s, DWORD i) {
          tex->TexLevels[i].dwLevelAddress = LocalBufferDwords(block, s);
        });
    RepeatLastLevel(k, TextureLevelsUsed(tex), [&](DWORD i, DWORD from) {
      tex->TexLevels[i].dwLevelAddress = tex->TexLevels[from].dwLevelAddress;
    });
    return;
  }
  if (!HasCaps(top, DDSCAPS_MIPMAP)) {
    SetupTextureLevel(block, tex, top, 0);
    return;
  }
  const DWORD k = WalkChain(top, TextureLevelsUsed(tex), [&](DDRAWI_DDRAWSURFACE_LCL* s, DWORD i) {
    SetupTextureLevel(block, tex, s, i);
  });
  RepeatLastLevel(k, TextureLevelsUsed(tex),
                  [&](DWORD i, DWORD from) { tex->TexLevels[i] = tex->TexLevels[from]; });
}

// --- Handles ---

void ResetTextureHandles(D3DContext* ctx) {
  // Empties the buckets without freeing any record, so textures still linked here would become
  // unreachable. FreeContextTextures has to run first if there are some.
  ctx->dwLastTextureHandle = 0;
  for (TextureRecord*& head : ctx->TextureBuckets) head = nullptr;
}

// Counting starts at 1 after a reset, which leaves 0 free to mean that no texture is selected, as
// TextureSwap assumes.
DWORD NextTextureHandle(D3DContext* ctx) { return ++ctx->dwLastTextureHandle; }

TextureRecord* FindTexture(const D3DContext* ctx, DWORD handle) {
  // The search ends at the first record with this handle; if its magic is neither of the two
  // accepted values, the answer is null.
  for (TextureRecord* t = ctx->TextureBuckets[handle & (TEXTURE_BUCKETS - 1)]; t;
       t = t->lpBucketNext)
    if (t->dwTexHandle == handle)
      return t->dwMagic == TEXTURE_MAGIC || t->dwMagic == TEXTURE_MAGIC_ALT ? t : nullptr;
  return nullptr;
}

DWORD WINAPI TextureCreate(D3DHAL_TEXTURECREATEDATA* r) {
  D3DContext* ctx = RequestContext(r);
  if (!ctx) return DDHAL_DRIVER_HANDLED;
  DDRAWI_DDRAWSURFACE_LCL* surface = r->lpDDS ? r->lpDDS->lpLcl : nullptr;
  if (!surface || !surface->lpGbl) return Refuse(r, E_INVALIDARG);
  DriverBlock* block = ctx->lpDriverBlock;
  // The texture fingerprint (the AGP placement rules) logs level 0.
  RecordTextureFingerprint(ctx, surface);
  // The number is taken before the allocation, so a failed creation uses up a handle.
  const DWORD handle = NextTextureHandle(ctx);
  auto* tex =
      static_cast<TextureRecord*>(HeapAlloc(g.SharedHeap, HEAP_ZERO_MEMORY, sizeof(TextureRecord)));
  if (!tex) {
    r->ddrval = E_OUTOFMEMORY;
    return DDHAL_DRIVER_HANDLED;
  }
  tex->lpTexDDS = r->lpDDS;
  tex->lpTexSurface = surface;
  tex->dwTexHandle = handle;
  tex->dwPaletteSource = 0;

  // The record holds its own copy of the surface's private data. Without any, the copy starts
  // zeroed from the heap and gets its magic and a patching choice.
  if (const SurfacePrivate* priv = SurfacePrivateOf(surface)) {
    tex->PrivateCopy = *priv;
  } else {
    tex->PrivateCopy.dwMagic = SURFACE_PRIVATE_MAGIC;
    ChooseTexturePatching(block, &tex->PrivateCopy, surface);
  }

  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  tex->wTexWidth = gbl->wWidth;
  tex->wTexHeight = gbl->wHeight;
  // The cast makes the product unsigned; two WORDs would multiply as int and could overflow for
  // very large sizes.
  tex->fTexArea = static_cast<float>(DWORD{gbl->wWidth} * gbl->wHeight);
  tex->dwTopLog2Width = CeilLog2(gbl->wWidth);
  tex->dwTopLog2Height = CeilLog2(gbl->wHeight);
  tex->dwMagic = TEXTURE_MAGIC;
  tex->dwAgpBase = block->dwAgpWindowDev;
  // The longer side sets the full chain length down to one texel: 256 by 64 gives 8 + 1 = 9
  // levels, before the cap at TEXTURE_LEVELS.
  const DWORD levels = CeilLog2(gbl->wWidth > gbl->wHeight ? gbl->wWidth : gbl->wHeight) + 1;
  tex->dwLevelCount = levels < TEXTURE_LEVELS ? levels : TEXTURE_LEVELS;
  tex->dwMemoryKind = !HasCaps(surface, DDSCAPS_VIDEOMEMORY)     ? TEXMEM_SYSTEM
                      : HasCaps(surface, DDSCAPS_NONLOCALVIDMEM) ? TEXMEM_AGP
                                                                 : TEXMEM_LOCAL;
  // Comes after the level count, surface and private copy are in place, as the level set-up works
  // from the record.
  SetupLevelsAtCreation(block, tex);

  // New records go to the front of the bucket; lpBucketPrev is already null from the zeroed
  // allocation.
  TextureRecord*& head = ctx->TextureBuckets[handle & (TEXTURE_BUCKETS - 1)];
  if (head) head->lpBucketPrev = tex;
  tex->lpBucketNext = head;
  head = tex;

  // Stage 0 may already name this handle from before the texture existed, so the texture is looked
  // at again.
  if (StageTextureHandle(ctx, 0) == handle) MarkTextureForReload(ctx);
  tex->dwOwnerContext = r->dwhContext;
  r->dwHandle = handle;
  r->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI TextureDestroy(D3DHAL_TEXTUREDESTROYDATA* r) {
  D3DContext* ctx = RequestContext(r);
  if (!ctx) return DDHAL_DRIVER_HANDLED;
  TextureRecord* tex = FindTexture(ctx, r->dwHandle);
  if (!tex) return Refuse(r, E_INVALIDARG);
  // Unlinking must come first, because ReleaseRecord frees the memory that holds the links.
  Unlink(ctx, tex);
  ReleaseRecord(ctx, tex);
  // ReleaseRecord compares loaded record addresses; this also covers a handle that is selected on
  // stage 0 but not loaded yet.
  if (StageTextureHandle(ctx, 0) == r->dwHandle) MarkTextureForReload(ctx);
  r->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI TextureSwap(D3DHAL_TEXTURESWAPDATA* r) {
  D3DContext* ctx = RequestContext(r);
  if (!ctx) return DDHAL_DRIVER_HANDLED;
  TextureRecord* a = FindTexture(ctx, r->dwHandle1);
  TextureRecord* b = FindTexture(ctx, r->dwHandle2);
  if (!a || !b) {
    // Even a refused swap asks for a texture reload.
    MarkTextureForReload(ctx);
    return Refuse(r, E_INVALIDARG);
  }
  {
    DriverBusy busy(ctx->lpDriverBlock);
    // The contents change places; each handle keeps its place in the chains.
    // A handle swapped with itself names one record: nothing moves (a copy
    // of the record onto itself would overlap).
    if (a != b) {
      TextureRecord t;
      memcpy(&t, a, sizeof t);
      memcpy(a, b, sizeof t);
      memcpy(b, &t, sizeof t);
      // Handle and links are swapped back after the full exchange, so neighbours and bucket heads
      // still point at the right records. With handles 5 and 9, the record for 5 keeps its number
      // and place but now holds the surface and levels of 9.
      std::swap(a->dwTexHandle, b->dwTexHandle);
      std::swap(a->lpBucketNext, b->lpBucketNext);
      std::swap(a->lpBucketPrev, b->lpBucketPrev);
    }
    const DWORD stage0 = StageTextureHandle(ctx, 0);
    if (stage0 != 0 && (stage0 == r->dwHandle1 || stage0 == r->dwHandle2))
      MarkTextureForReload(ctx);
  }
  r->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI TextureGetSurf(D3DHAL_TEXTUREGETSURFDATA* r) {
  D3DContext* ctx = RequestContext(r);
  if (!ctx) return DDHAL_DRIVER_HANDLED;
  const TextureRecord* tex = FindTexture(ctx, r->dwHandle);
  if (!tex) return Refuse(r, E_INVALIDARG);
  // The runtime's interface object: the pointer TextureCreate was given.
  r->lpDDS = tex->lpTexDDS;
  r->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

// The context must still be valid here, since releasing a record reads and may update it. Records
// with another owner stay linked.
void WINAPI FreeContextTextures(D3DContext* ctx) {
  for (TextureRecord*& head : ctx->TextureBuckets) {
    for (TextureRecord* t = head; t;) {
      // Read before Unlink clears the link and ReleaseRecord frees the record.
      TextureRecord* next = t->lpBucketNext;
      if (t->dwOwnerContext == ctx->dwContextHandle) {
        Unlink(ctx, t);
        ReleaseRecord(ctx, t);
      }
      t = next;
    }
  }
}
