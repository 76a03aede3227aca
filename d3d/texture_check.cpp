// CheckTextureChanged: colour-key and palette changes the runtime made to
// the loaded texture behind the driver's back, noticed before every
// validation.
#include "d3d/validate.h"

#include "core/pixelformat.h"
#include "d3d/texture.h"
#include "ddraw/surface.h"

namespace {

constexpr DWORD kChipPalette8 = 14;  // the palettized chip formats
constexpr DWORD kChipPalette4 = 15;

// The palette's shared record, when the surface has one attached.
DDRAWI_DDRAWPALETTE_GBL* AttachedPalette(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWPALETTE_INT* p = surface->lpDDPalette;
  return p && p->lpLcl ? p->lpLcl->lpGbl : nullptr;
}

// The palette of a palettized texture surface, when the runtime keeps
// contents stamps (0x500 and later); nullptr otherwise.
DDRAWI_DDRAWPALETTE_GBL* StampedPalette(const DriverBlock* block,
                                        const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (block->dwDXVersion < 0x500) return nullptr;
  const DWORD chip = GetSurfacePixelFormat(surface)->dwChipFormat;
  if (chip != kChipPalette8 && chip != kChipPalette4) return nullptr;
  return AttachedPalette(surface);
}

// The loaded texture's surface and its driver record, refreshed from the
// interface; false for a texture there is nothing to check on.
bool LoadedSurface(D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL** surface, SurfacePrivate** priv) {
  TextureRecord* tex = ctx->lpLoadedTexture;
  if (!ctx->bTextureValid || !tex || tex->dwMagic != TEXTURE_MAGIC || !tex->lpTexDDS) return false;
  DDRAWI_DDRAWSURFACE_LCL* s = tex->lpTexDDS->lpLcl;
  tex->lpTexSurface = s;
  if (!s || !s->lpGbl || (s->dwFlags & DDRAWISURF_INVALID)) return false;
  *surface = s;
  *priv = SurfacePrivateOf(s);
  return *priv != nullptr;
}

}  // namespace

void NoteTextureLoaded(D3DContext* ctx) {
  DDRAWI_DDRAWSURFACE_LCL* surface;
  SurfacePrivate* priv;
  if (!LoadedSurface(ctx, &surface, &priv)) return;
  // The load took the surface's colour key and palette as they are now.
  priv->dwFlags &= ~SPF_COLORKEY;
  if (DDRAWI_DDRAWPALETTE_GBL* palette = StampedPalette(ctx->lpDriverBlock, surface))
    palette->dwDriverReserved = palette->dwContentsStamp;
}

void WINAPI CheckTextureChanged(D3DContext* ctx) {
  DDRAWI_DDRAWSURFACE_LCL* surface;
  SurfacePrivate* priv;
  if (!LoadedSurface(ctx, &surface, &priv)) return;

  // Either change reloads the texture once: the flag and the stamp are
  // taken here, so the next primitive finds nothing new.
  bool reload = false;
  if (priv->dwFlags & SPF_COLORKEY) {
    priv->dwFlags &= ~SPF_COLORKEY;
    reload = true;
  }
  DDRAWI_DDRAWPALETTE_GBL* palette = StampedPalette(ctx->lpDriverBlock, surface);
  if (palette && palette->dwDriverReserved != palette->dwContentsStamp) {
    palette->dwDriverReserved = palette->dwContentsStamp;
    ctx->lpLoadedTexture->dwPaletteSource = 0;  // downloaded again with the reload
    reload = true;
  }
  if (reload) {
    ctx->lpLoadedTexture = nullptr;
    ctx->dwLoadedPalette = 0;
    ctx->dwDirty |= DIRTY_TEXTURE;
  }
}
