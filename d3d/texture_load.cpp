// The steps every family's texture loader shares.
#include "d3d/texture_load.h"

#include "d3d/lifecycle.h"
#include "ddraw/family4/upload.h"

#include <cmath>
#include <cstring>

namespace {

// An n-bit colour component widened to 8 bits by repeating its bits from the
// top (3-bit 0b001 -> 0x24, 5-bit 0b00001 -> 0x08).
DWORD Widen(DWORD v, DWORD n) {
  v &= (1u << n) - 1;
  DWORD out = 0, bits = 0;
  while (bits < 8) {
    out = out << n | v;
    bits += n;
  }
  return out >> (bits - 8) & 0xff;
}

// A component of a key: n bits at `shift`, widened.
DWORD Field(DWORD key, DWORD shift, DWORD n) { return Widen(key >> shift, n); }

DWORD Texel(DWORD a, DWORD r, DWORD g, DWORD b) { return a << 24 | b << 16 | g << 8 | r; }

// One key value in the chip's texel order; alpha -1 means the format keeps
// none (the bounds then span every alpha).
struct KeyTexel {
  DWORD rgb;
  LONG alpha;
};

bool KeyOfFormat(const DDPIXELFORMAT& pf, DWORD key, KeyTexel* out) {
  const bool alphaMask = pf.dwRGBAlphaBitMask != 0;
  switch (pf.dwRGBBitCount) {
    case 8:
      if (pf.dwRBitMask == 0xe0) {
        *out = {Texel(0, Field(key, 5, 3), Field(key, 2, 3), Field(key, 0, 2)), -1};
      } else {
        *out = {Texel(0, Field(key, 5, 2), Field(key, 2, 3), Field(key, 0, 2)),
                alphaMask ? static_cast<LONG>(Field(key, 7, 1)) : -1};
      }
      return true;
    case 16:
      if (pf.dwRBitMask == 0xf00) {
        *out = {Texel(0, Field(key, 8, 4), Field(key, 4, 4), Field(key, 0, 4)),
                static_cast<LONG>(Field(key, 12, 4))};
      } else if (pf.dwRBitMask == 0x7c00) {
        *out = {Texel(0, Field(key, 10, 5), Field(key, 5, 5), Field(key, 0, 5)),
                alphaMask ? static_cast<LONG>(Field(key, 15, 1)) : -1};
      } else {
        *out = {Texel(0, Field(key, 11, 5), Field(key, 5, 6), Field(key, 0, 5)), -1};
      }
      return true;
    case 24:
    case 32:
      *out = {Texel(0, key >> 16 & 0xff, key >> 8 & 0xff, key & 0xff),
              alphaMask ? static_cast<LONG>(key >> 24) : -1};
      return true;
    default: return false;
  }
}

}  // namespace

bool ColourKeyToTexelRange(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface,
                           DWORD keyLow, DWORD keyHigh, DWORD* lower, DWORD* upper,
                           DWORD usePalette) {
  const DDPIXELFORMAT& pf = (surface->dwFlags & DDRAWISURF_HASPIXELFORMAT)
                                ? surface->lpGbl->ddpfSurface
                                : block->ddpfDisplay;
  if (pf.dwFlags & (DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8)) {
    if (!usePalette) {
      const DWORD lo = keyLow & 0xff, hi = keyHigh & 0xff;
      *lower = lo | lo << 8 | lo << 16;
      *upper = 0xff000000u | hi | hi << 8 | hi << 16;
      return true;
    }
    const PALETTEENTRY* table = SurfacePalette(surface);
    if (!table) return false;
    const DWORD index = keyLow & (pf.dwFlags & DDPF_PALETTEINDEXED8 ? 0xff : 0xf);
    *lower = PaletteWord(table[index]) & 0xffffff;
    *upper = *lower | 0xff000000u;
    return true;
  }
  KeyTexel lo{}, hi{};
  if (!KeyOfFormat(pf, keyLow, &lo) || !KeyOfFormat(pf, keyHigh, &hi)) return false;
  *lower = lo.rgb | (lo.alpha < 0 ? 0 : static_cast<DWORD>(lo.alpha) << 24);
  *upper = hi.rgb | (hi.alpha < 0 ? 0xff000000u : static_cast<DWORD>(hi.alpha) << 24);
  return true;
}

void MarkTextureUnusable(D3DContext* ctx) {
  ctx->bTextureValid = 0;
  ctx->lpLoadedTexture = nullptr;
  ctx->dwDirty |= DIRTY_TEXTURE;
}

TextureRecord* TextureForLoad(D3DContext* ctx, DWORD handle) {
  return UsableTexture(ctx, FindTexture(ctx, handle));
}

TextureRecord* UsableTexture(D3DContext* ctx, TextureRecord* tex) {
  DDRAWI_DDRAWSURFACE_LCL* surface = nullptr;
  if (tex && tex->dwMagic == TEXTURE_MAGIC && tex->lpTexDDS) {
    surface = tex->lpTexDDS->lpLcl;
    tex->lpTexSurface = surface;
  }
  if (!surface || !surface->lpGbl || (surface->dwFlags & DDRAWISURF_INVALID)) {
    MarkTextureUnusable(ctx);
    return nullptr;
  }
  return tex;
}

void RefreshChangedLevels(DriverBlock* block, TextureRecord* tex, bool always) {
  DDRAWI_DDRAWSURFACE_GBL_MORE* more = tex->lpTexSurface->lpGbl->lpGblMore;
  if (!always && more) {
    if (more->dwContentsStamp != 0 && more->dwContentsStamp == more->dwDriverReserved) return;
    more->dwDriverReserved = more->dwContentsStamp;
  }
  RefreshTextureLevels(block, tex);
}

void CheckPaletteStamp(DriverBlock* block, TextureRecord* tex) {
  if (block->dwDXVersion < 0x500) return;
  const DDRAWI_DDRAWSURFACE_LCL* s = tex->lpTexSurface;
  if (!s->lpDDPalette || !s->lpDDPalette->lpLcl || !s->lpDDPalette->lpLcl->lpGbl) return;
  DDRAWI_DDRAWPALETTE_GBL* pal = s->lpDDPalette->lpLcl->lpGbl;
  if (pal->dwDriverReserved != pal->dwContentsStamp) {
    tex->dwPaletteSource = 0;
    pal->dwDriverReserved = pal->dwContentsStamp;
  }
}

const PALETTEENTRY* SurfacePalette(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWPALETTE_INT* p = surface->lpDDPalette;
  if (!p || !p->lpLcl || !p->lpLcl->lpGbl) return nullptr;
  return p->lpLcl->lpGbl->lpColorTable;
}

void SendPaletteToLocalMemory(CommandWriter& cmd, const PALETTEENTRY* table) {
  for (DWORD first = 0; first < 256; first += 64) {
    cmd.Reserve<4 * 65>();  // the tag and 64 entries
    cmd.Hold(reg::LocalBufferPort, 64);
    DWORD* q = cmd.Take(64);
    for (DWORD i = 0; i < 64; ++i) q[i] = PaletteWord(table[first + i]);
  }
}

bool LoadLocalBufferPalette(DriverBlock* block, D3DContext* ctx, TextureRecord* tex,
                            CommandWriter& cmd) {
  constexpr DWORD kPalette4 = 0xF;
  const PixelFormatDesc* pf = GetSurfacePixelFormat(tex->lpTexSurface);
  bool placed = true;
  if (pf->dwChipFormat == CHIPFMT_PALETTE8) {
    CheckPaletteStamp(block, tex);
    if (tex->dwPaletteSource == 0) {
      cmd.Commit();
      placed = DownloadTextureFamily1(block, ctx, tex);
      cmd.Reserve<0x200>();
    }
    cmd.Charge(3);
    cmd.Write(reg::Reg0x09aPaletteSource, tex->dwPaletteSource);
    cmd.Write(reg::Reg0x09bPaletteMode, 0x10000);
  } else if (pf->dwChipFormat == kPalette4) {
    if (const PALETTEENTRY* table = SurfacePalette(tex->lpTexSurface)) {
      cmd.Charge(16);
      for (DWORD i = 0; i < 16; ++i) cmd.Write(reg::PaletteEntry0 + i, PaletteWord(table[i]));
      cmd.Charge(2);
      cmd.Write(reg::Reg0x09bPaletteMode, 0);
      cmd.Write(reg::Reg0x098PaletteLoad, 0);
    }
  } else {
    cmd.Charge(1);
    cmd.Write(reg::Reg0x09bPaletteMode, 0);
  }
  return placed;
}

DWORD PaletteDisconnectOn(CommandWriter& cmd, DriverBlock* block) {
  DWORD free;
  while ((free = cmd.Read(RW_InFifoSpace)) < 1) SpinPause(block);
  cmd.Direct(blt4::FifoDisconnectOffset(block->lpBoard), 1);
  return free;
}

void PaletteDisconnectOff(CommandWriter& cmd, DriverBlock* block, DWORD freeBefore) {
  while (cmd.Read(RW_InFifoSpace) < freeBefore) SpinPause(block);
  cmd.Direct(blt4::FifoDisconnectOffset(block->lpBoard), 0);
}

DWORD ImageBytes(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  return gbl->lPitch > 0 ? static_cast<DWORD>(gbl->lPitch) * gbl->wHeight : 0;
}

bool SurfaceHasPaletteRoom(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  if (gbl->lPitch <= 0 || gbl->fpVidMem == 0) return false;
  const uint64_t allocated =
      uint64_t{gbl->dwBlockSizeX} * (gbl->dwBlockSizeY ? gbl->dwBlockSizeY : 1);
  return allocated >= uint64_t{ImageBytes(surface)} + PALETTE_BYTES;
}

void SetTextureExtent(D3DContext* ctx, const TextureRecord* tex) {
  // The runtime never makes a texture 0 texels wide; a record that says so
  // rebases as a 1-texel one rather than dividing by 0.
  const DWORD w = tex->wTexWidth ? tex->wTexWidth : 1, h = tex->wTexHeight ? tex->wTexHeight : 1;
  ctx->fTexWidth = static_cast<float>(w);
  ctx->fTexHeight = static_cast<float>(h);
  ctx->fRebaseLimitU = static_cast<float>(2048 / w);
  ctx->iRebaseU = static_cast<LONG>(2048 / w) - 1;
  ctx->fRebaseLimitV = static_cast<float>(2048 / h);
  ctx->iRebaseV = static_cast<LONG>(2048 / h) - 1;
}

float LodScale(const D3DContext* ctx) {
  // The runtime hands the bias over as a float in the state's word (1.0 is
  // 0x3f800000); read as an integer that word would scale every texture to
  // nothing. A word that is no finite number counts as no bias.
  float bias;
  const DWORD word = ctx->TextureStage[0].dwState[D3DTSS_MIPMAPLODBIAS];
  memcpy(&bias, &word, sizeof bias);
  if (!std::isfinite(bias)) bias = 0.0f;
  return PowFour(ctx->fLodBiasAdjust - bias);
}
