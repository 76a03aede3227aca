// Loading a context's bound texture into the chip: the per-family loaders
// the validation hooks call when DIRTY_TEXTURE is set, and the steps they
// share (the usable-record test, the contents-stamp refresh, palettes, the
// colour-key range and the re-base limits the renderers read).
//
// A loader never fails its caller: an unusable texture leaves bTextureValid
// 0 and DIRTY_TEXTURE set, and the batch that needed it is refused.
#pragma once

#include "core/cmdstream.h"
#include "core/pixelformat.h"
#include "d3d/texture.h"

// --- Family 4 (d3d/family4/texture_load.cpp) ---
void LoadTextureStateFamily4(D3DContext* ctx);
// Keeps an AGP texture (and the palette room after it) inside device 9's
// 8 MB AGP window. AGP_WINDOW_KEPT or AGP_WINDOW_MOVED (the caller then
// drains, synchronises and writes the new base to the chip), or
// AGP_WINDOW_NO_FIT for a texture no window position can hold.
constexpr DWORD AGP_WINDOW_KEPT = 0;
constexpr DWORD AGP_WINDOW_MOVED = 1;
constexpr DWORD AGP_WINDOW_NO_FIT = 2;
constexpr DWORD AGP_WINDOW_BYTES = 0x800000;
// Window bases step in three GART pages from the heap's base, so every
// surface the heap placed at a multiple of its texel size (12 bytes at
// 24 bpp) keeps a whole texel offset in the moved window.
constexpr DWORD AGP_WINDOW_STEP = 0x3000;
DWORD MoveAgpTextureWindow(DriverBlock* block, D3DContext* ctx, TextureRecord* tex,
                           DDRAWI_DDRAWSURFACE_LCL* surface);
// Places an 8-bit texture's palette after its image and sets
// dwPaletteSource; false (nothing written) when the surface has no room
// for it.
bool DownloadTextureFamily4(DriverBlock* block, D3DContext* ctx, TextureRecord* tex);

// --- Family 1 (d3d/family1/texture_load.cpp) ---
void LoadTextureStateDevice2(D3DContext* ctx);
void LoadTextureStateDevice6(D3DContext* ctx);
// The palette into the local buffer after the image (device 6, family 10);
// false when the surface has no room for it.
bool DownloadTextureFamily1(DriverBlock* block, D3DContext* ctx, TextureRecord* tex);

// --- Family 10 (d3d/family10/texture_units.cpp) ---
void LoadTextureStateFamily10(D3DContext* ctx);
void LoadTextureUnitFamily10(DriverBlock* block, DWORD unit, D3DContext* ctx, TextureRecord* tex,
                             D3DContext* shadows);
void SetTextureStageBlend(const TextureStageState* stage, D3DContext* shadows, DWORD unit);
void TextureStageStub();

// --- Shared steps (d3d/texture_load.cpp) ---

// The colour key of a surface as the chip's texel range bounds (A B G R,
// red in bits 0-7). usePalette: a palette format's key is an index into the
// surface's palette. False, bounds untouched, for a format with no rule or a
// palette key without a palette.
bool ColourKeyToTexelRange(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface,
                           DWORD keyLow, DWORD keyHigh, DWORD* lower, DWORD* upper,
                           DWORD usePalette);

// The record a stage handle names when it can be loaded: TEXTURE_MAGIC, a
// surface that exists and is not lost (lpTexSurface refreshed from
// lpTexDDS). Otherwise nullptr, with the context marked: bTextureValid 0,
// lpLoadedTexture 0, DIRTY_TEXTURE.
TextureRecord* TextureForLoad(D3DContext* ctx, DWORD handle);
// The same test for a record already found (or nullptr).
TextureRecord* UsableTexture(D3DContext* ctx, TextureRecord* tex);
void MarkTextureUnusable(D3DContext* ctx);

// Level addresses again when the runtime is older than 0x500 (it keeps no
// stamps) or when the surface's contents stamp is 0 or changed.
void RefreshChangedLevels(DriverBlock* block, TextureRecord* tex, bool always);
// A palette's change since the last load: the stamp is taken and the
// texture's downloaded palette forgotten.
void CheckPaletteStamp(DriverBlock* block, TextureRecord* tex);

// The surface's palette colour table, or nullptr.
const PALETTEENTRY* SurfacePalette(const DDRAWI_DDRAWSURFACE_LCL* surface);
// A palette entry as the chip takes it: opaque, A B G R.
inline DWORD PaletteWord(const PALETTEENTRY& e) {
  return 0xff000000u | DWORD{e.peBlue} << 16 | DWORD{e.peGreen} << 8 | e.peRed;
}
// The 1 KB after the image that holds an 8-bit palette is part of the
// surface's allocation (the surface was created with palette lines).
constexpr DWORD PALETTE_BYTES = 0x400;
// The 256 entries of an 8-bit palette into local memory: four hold packets
// of 64 words to LocalBufferPort, each in a reservation of its own.
void SendPaletteToLocalMemory(CommandWriter& cmd, const PALETTEENTRY* table);
// The FIFO disconnect around a palette download on the FIFO path. On
// switches it on once the FIFO has room for an entry and returns the free
// count it saw; Off waits until the FIFO has drained back to that count, so
// the caller's FIFO credit, taken before the download, still holds.
DWORD PaletteDisconnectOn(CommandWriter& cmd, DriverBlock* block);
void PaletteDisconnectOff(CommandWriter& cmd, DriverBlock* block, DWORD freeBefore);
bool SurfaceHasPaletteRoom(const DDRAWI_DDRAWSURFACE_LCL* surface);
// Bytes of a surface's image: pitch x height.
DWORD ImageBytes(const DDRAWI_DDRAWSURFACE_LCL* surface);

// A D3DTSS_ADDRESSU/V mode into a 2-bit field at `shift`: wrap 1, mirror
// 2, clamp `clamp` (0 or 3 by register); other modes leave the word.
inline DWORD AddressModeBits(DWORD mode, DWORD shift, DWORD word, DWORD clamp) {
  const DWORD field = mode == D3DTADDRESS_WRAP     ? 1
                      : mode == D3DTADDRESS_MIRROR ? 2
                      : mode == D3DTADDRESS_CLAMP  ? clamp
                                                   : 4;
  return field == 4 ? word : (word & ~(3u << shift)) | field << shift;
}

// The palette words of device 6 and of family-10 unit 0: an 8-bit palette
// downloaded into the local buffer when it is not there yet (false when the
// surface has no room for it), a 4-bit one in the 16 palette registers.
bool LoadLocalBufferPalette(DriverBlock* block, D3DContext* ctx, TextureRecord* tex,
                            CommandWriter& cmd);

// fTexWidth, fTexHeight and the re-base limits (2048 div the size).
void SetTextureExtent(D3DContext* ctx, const TextureRecord* tex);
// The texture's size for the renderers' level choice: 4 ^ (adjust - bias).
float LodScale(const D3DContext* ctx);
