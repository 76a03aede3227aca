// The AGP texture window as the renderers move it, between the level words
// of one triangle.
#include "core/dma.h"
#include "render/setup/protocol.h"

namespace {
constexpr int64_t kWindowBytes = 0x800000;  // the 8 MB window
constexpr int64_t kPaletteRoom = 0x400;     // the palette after the image
}  // namespace

bool AgpWindowStep(DriverBlock* block, TextureRecord* tex, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  // A surface without its device address cannot be reached through any
  // window: the window stays where it is.
  if (!gbl || !gbl->lpGblMore) return false;
  const DWORD p = static_cast<DWORD>(gbl->lpGblMore->fpPhysicalVidMem);
  const int64_t image = int64_t{gbl->wHeight} * gbl->lPitch;
  const int64_t o = int64_t{p} - int64_t{block->dwAgpWindowDev};
  const bool moved = o < 0 || o + image + kPaletteRoom >= kWindowBytes;
  if (moved) {
    block->dwAgpWindowDev = p;
    block->fpAgpWindow = block->fpGARTLin + (p - block->fpGARTDev);
  }
  if (tex->dwAgpBase != block->dwAgpWindowDev) {
    const bool hadPalette = tex->dwPaletteSource != 0;
    tex->dwAgpBase = block->dwAgpWindowDev;
    RefreshTextureLevels(block, tex);
    if (hadPalette)
      tex->dwPaletteSource = static_cast<DWORD>(image + p - block->dwAgpWindowDev) >> 2;
  }
  return moved;
}

void AgpWindowHandOver(DriverBlock* block) {
  FlushCommandStream(block);
  DrainAndSync(block);
  WriteRegister(block, RW_AgpWindowBase, block->dwAgpWindowDev);
}
