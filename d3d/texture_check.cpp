// CheckTextureChanged: colour-key and palette changes the runtime made to
// the loaded texture behind the driver's back, noticed before every
// validation.
#include "d3d/validate.h"

#if __has_include("d3d/texture.h")
#include "d3d/texture.h"
#include "ddraw/surface.h"
#include "core/pixelformat.h"

namespace {

constexpr DWORD kChipPalette8 = 14;  // the palettized chip formats
constexpr DWORD kChipPalette4 = 15;

// The palette's shared record, when the surface has one attached.
DDRAWI_DDRAWPALETTE_GBL* AttachedPalette(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWPALETTE_INT* p = surface->lpDDPalette;
  return p && p->lpLcl ? p->lpLcl->lpGbl : nullptr;
}

}  // namespace

void WINAPI CheckTextureChanged(D3DContext* ctx) {
  TextureRecord* tex = ctx->lpLoadedTexture;
  if (!ctx->bTextureValid || !tex || tex->dwMagic != TEXTURE_MAGIC || !tex->lpTexDDS) return;
  DDRAWI_DDRAWSURFACE_LCL* surface = tex->lpTexDDS->lpLcl;
  tex->lpTexSurface = surface;
  if (!surface || !surface->lpGbl || (surface->dwFlags & DDRAWISURF_INVALID)) return;
  SurfacePrivate* priv = SurfacePrivateOf(surface);
  if (!priv) return;

  // Either change reloads the texture once: the flag and the stamp are
  // taken here, so the next primitive finds nothing new.
  bool reload = false;
  if (priv->dwFlags & SPF_COLORKEY) {
    priv->dwFlags &= ~SPF_COLORKEY;
    reload = true;
  }
  const DriverBlock* block = ctx->lpDriverBlock;
  if (block->dwDXVersion >= 0x500) {
    const DWORD chip = GetSurfacePixelFormat(surface)->dwChipFormat;
    DDRAWI_DDRAWPALETTE_GBL* palette = AttachedPalette(surface);
    if ((chip == kChipPalette8 || chip == kChipPalette4) && palette &&
        palette->dwDriverReserved != palette->dwContentsStamp) {
      palette->dwDriverReserved = palette->dwContentsStamp;
      tex->dwPaletteSource = 0;  // downloaded again with the reload
      reload = true;
    }
  }
  if (reload) {
    ctx->lpLoadedTexture = nullptr;
    ctx->dwLoadedPalette = 0;
    ctx->dwDirty |= DIRTY_TEXTURE;
  }
}

#else

// No texture record can be loaded while the driver has no texture handles:
// lpLoadedTexture stays 0 and there is nothing to check.
void WINAPI CheckTextureChanged(D3DContext*) {}

#endif
