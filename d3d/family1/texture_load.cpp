// Family-1 texture state (devices 2 and 6; device 1 has no texture unit):
// textures in the local buffer, one level register on device 2 and up to
// twelve on device 6, which also has palettes in the local buffer and a
// colour-key test that rides on the alpha-blend unit.
#include "d3d/texture_load.h"
#include "core/cmdstream.h"

namespace {

constexpr DWORD kBatchBytes = 0x200;  // at most 30 pairs follow any reservation below

constexpr DWORD READ_MIPMAPPED = 0x800000;
constexpr DWORD READ_LEVEL_MASK = 0x2fff;  // on, log2 sizes, texel size, converted
constexpr DWORD COORD_MIP_MASK = 0x1ff80;  // bits 7-8 and the two log2 sizes
constexpr DWORD FBREAD_DESTINATION = 0x400;

bool Decal(const D3DContext* ctx) { return (ctx->dwShadow091 >> 5 & 3) == 1; }

// The read-destination bit follows blending: bit 0 of the blend state.
DWORD FramebufferReadForBlend(const D3DContext* ctx) {
  return (ctx->dwFramebufferReadControl & ~FBREAD_DESTINATION) |
         (ctx->dwAlphaBlendState & 1 ? FBREAD_DESTINATION : 0);
}

void LoadUntextured(D3DContext* ctx, bool device6, CommandWriter& cmd) {
  ctx->dwTexCoordControl1 &= ~1u;
  ctx->dwFam1TexReadControl &= ~1u;
  ctx->dwShadow09c &= ~1u;
  cmd.Charge(device6 ? 9 : 8);
  cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl1);
  cmd.Write(reg::Fam1TexReadControl, ctx->dwFam1TexReadControl);
  cmd.Write(reg::Reg0x09cTexFamily1, ctx->dwShadow09c);
  ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE] = 0;
  ctx->dwRenderFlags &= ~(RF_TEXTURE | RF_OPAQUE_ALPHA);
  if (device6) {
    ctx->dwTexColourMode &= ~1u;
    cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode);
    if (ctx->bColourKeyTest == 1) {
      ctx->dwFramebufferReadControl = FramebufferReadForBlend(ctx);
      cmd.Charge(5);
      cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendState);
      cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
      cmd.Write(reg::Reg0x100, ctx->dwShadow100);
      cmd.Write(reg::Reg0x108TexFamily1, 1);
      cmd.Write(reg::Reg0x1e3TexelControl, 0);
      ctx->bColourKeyTest = 0;
      ctx->dwRenderFlags &= ~RF_COLOURKEY;
    }
  } else if (Decal(ctx)) {
    ctx->dwShadingControl |= 1;
    cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
  }
  if (ctx->bSpecularEnable == 1) ctx->dwRenderFlags |= RF_SPECULAR;
  ctx->bTextureValid = 1;
  ctx->dwDrawCommand &= ~DRAW_TEXTURED;
  ctx->lpLoadedTexture = nullptr;
}

// The device-6 colour key: texels inside the key's bounds are dropped by the
// alpha-blend unit, which blends with the key's own code while blending is
// off. True when the key test is on.
bool LoadColourKey(DriverBlock* block, D3DContext* ctx, const DDRAWI_DDRAWSURFACE_LCL* surface,
                   CommandWriter& cmd) {
  DWORD lower = 0, upper = 0;
  const bool keyed =
      SurfacePrivateOf(surface) && (surface->dwFlags & DDRAWISURF_HASCKEYSRCBLT) &&
      ColourKeyToTexelRange(block, surface, surface->ddckCKSrcBlt.dwColorSpaceLowValue,
                            surface->ddckCKSrcBlt.dwColorSpaceHighValue, &lower, &upper, 1);
  if (!keyed) {
    ctx->bColourKeyTest = 0;
    ctx->dwRenderFlags &= ~RF_COLOURKEY;
    ctx->dwShadow09c &= ~2u;
    ctx->dwFramebufferReadControl = FramebufferReadForBlend(ctx);
    cmd.Charge(4);
    cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendState);
    cmd.Write(reg::Reg0x100, ctx->dwShadow100);
    cmd.Write(reg::Reg0x1e3TexelControl, 0);
    cmd.Write(reg::Reg0x108TexFamily1, 1);
    return false;
  }
  ctx->bColourKeyTest = 1;
  ctx->dwRenderFlags |= RF_COLOURKEY;
  cmd.Charge(4);
  cmd.Write(reg::Reg0x09dTex, upper);
  cmd.Write(reg::Reg0x09eTex, lower);
  ctx->dwTexAlphaBlend1 = ctx->dwAlphaBlendState | 1;
  // Blending off: source 4, destination 5 (bits 3, 5, 7 of the code).
  if (!(ctx->dwRenderFlags & RF_ALPHABLEND))
    ctx->dwTexAlphaBlend1 = (ctx->dwTexAlphaBlend1 & ~0x56u) | 0xa8;
  ctx->dwFramebufferReadControl |= FBREAD_DESTINATION;
  ctx->dwTexColourMode = (ctx->dwTexColourMode & ~0x100u) | 0x280;
  ctx->dwShadow09c |= 2;
  cmd.Write(reg::Reg0x1e3TexelControl, 0);
  cmd.Write(reg::Reg0x108TexFamily1, 0);
  cmd.Charge(2);
  cmd.Write(reg::AlphaBlendControl, ctx->dwTexAlphaBlend1);
  cmd.Write(reg::Reg0x100, ctx->dwShadow100Tex);
  return true;
}

void LoadTextured(D3DContext* ctx, bool device6) {
  DriverBlock* block = ctx->lpDriverBlock;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<kBatchBytes>();
  const DWORD handle = StageTextureHandle(ctx, 0);
  if (handle == 0) {
    LoadUntextured(ctx, device6, cmd);
    return;
  }
  TextureRecord* tex = TextureForLoad(ctx, handle);
  if (!tex) return;
  DDRAWI_DDRAWSURFACE_LCL* surface = tex->lpTexSurface;
  const PixelFormatDesc* pf = GetSurfacePixelFormat(surface);
  const SurfacePrivate* priv = SurfacePrivateOf(surface);
  ctx->lpLoadedTexture = tex;
  RefreshChangedLevels(block, tex, block->dwDXVersion < 0x500);
  bool usable = true;

  ctx->dwTexCoordControl1 |= 1;
  if (!device6) {
    cmd.Charge(10);
    cmd.Write(reg::Reg0x0a0Tex, tex->TexLevels[0].dwLevelAddress << 5);
    cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl1);
  } else {
    const DWORD levels = TextureLevelsUsed(tex);
    cmd.Charge(12);
    for (DWORD i = 0; i < levels; ++i)
      cmd.Write(reg::Reg0x0a0Tex + i, tex->TexLevels[i].dwLevelAddress << 5);
    cmd.Charge(10);
  }

  const bool converted = priv && (priv->dwFlags & SPF_CONVERTED);
  ctx->dwFam1TexReadControl = (ctx->dwFam1TexReadControl & ~READ_LEVEL_MASK) | 1 |
                              (tex->dwTopLog2Width & 0xf) << 1 | (tex->dwTopLog2Height & 0xf) << 5 |
                              (pf->dwTexSizeF1 & 7) << 9 | (converted ? 0x2000 : 0);
  if (device6) {
    if (tex->bMipMapped) {
      ctx->dwFam1TexReadControl |= READ_MIPMAPPED;
      ctx->dwTexCoordControl1 = (ctx->dwTexCoordControl1 & ~COORD_MIP_MASK) | 0x180 |
                                (tex->dwTopLog2Width & 0xf) << 9 |
                                (tex->dwTopLog2Height & 0xf) << 13;
    } else {
      ctx->dwFam1TexReadControl &= ~READ_MIPMAPPED;
      ctx->dwTexCoordControl1 &= ~0x180u;
    }
    cmd.Write(reg::Fam1TexReadControl, ctx->dwFam1TexReadControl);
    cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl1);
  } else {
    cmd.Write(reg::Fam1TexReadControl, ctx->dwFam1TexReadControl);
  }

  SetTextureExtent(ctx, tex);
  ctx->dwRenderFlags |= RF_TEXTURE;
  if (ctx->dwRenderState[D3DRENDERSTATE_TEXTUREMAPBLEND] == 2)
    ctx->dwRenderFlags |= RF_OPAQUE_ALPHA;
  else
    ctx->dwRenderFlags &= ~RF_OPAQUE_ALPHA;
  ctx->dwDrawCommand |= DRAW_TEXTURED;

  ctx->dwShadow091 =
      (ctx->dwShadow091 & ~0x1au) | (pf->dwTexFlagF1 & 1) << 1 | (pf->dwTexModeF1 & 3) << 3;
  cmd.Write(reg::Reg0x091TexFamily1, ctx->dwShadow091);

  const PALETTEENTRY* table = SurfacePalette(surface);
  if (!device6) {
    ctx->dwShadow09c |= 1;
    if (TextureSizeCode(tex) == PSIZE_4BPP && table) {
      cmd.Charge(16);
      for (DWORD i = 0; i < 16; ++i) cmd.Write(reg::PaletteEntry0 + i, PaletteWord(table[i]));
    }
    ctx->dwShadingControl = Decal(ctx) ? ctx->dwShadingControl & ~1u : ctx->dwShadingControl | 1;
    // The untextured load switched the unit off in this register: it is
    // switched on again here.
    cmd.Charge(2);
    cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
    cmd.Write(reg::Reg0x09cTexFamily1, ctx->dwShadow09c);
  } else {
    ctx->dwTexColourMode =
        (ctx->dwTexColourMode & ~0x180u) | 0x201 | (pf->dwTexModeF1 == 3 ? 0x80 : 0);
    if (!LoadLocalBufferPalette(block, ctx, tex, cmd)) usable = false;
    LoadColourKey(block, ctx, surface, cmd);
    ctx->dwShadow09c |= 1;
    cmd.Charge(3);
    cmd.Write(reg::Reg0x09cTexFamily1, ctx->dwShadow09c);
    cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
    cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode);
  }

  if ((ctx->dwRenderFlags & (RF_FOG | RF_SPECULAR)) == (RF_FOG | RF_SPECULAR))
    ctx->dwRenderFlags &= ~RF_SPECULAR;
  if (tex->dwMemoryKind == TEXMEM_SYSTEM || !usable)
    MarkTextureUnusable(ctx);
  else
    ctx->bTextureValid = 1;
  cmd.Commit();
}

}  // namespace

void LoadTextureStateDevice2(D3DContext* ctx) { LoadTextured(ctx, false); }
void LoadTextureStateDevice6(D3DContext* ctx) { LoadTextured(ctx, true); }

bool DownloadTextureFamily1(DriverBlock* block, D3DContext* ctx, TextureRecord* tex) {
  const DDRAWI_DDRAWSURFACE_LCL* surface = tex->lpTexSurface;
  // The palette goes into the 1 KB after the image: only a surface made
  // with that room may take it.
  if (!SurfaceHasPaletteRoom(surface)) return false;
  const bool fifo = block->lpBoard->dwCommandPath != PATH_DMA;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x80>();
  const DWORD dest =
      static_cast<DWORD>(surface->lpGbl->fpVidMem + ImageBytes(surface) - block->fpLocalBuffer) / 4;
  // Under the FIFO disconnect the bus holds the writer back: no pacing.
  const DWORD freeBefore = fifo ? PaletteDisconnectOn(cmd, block) : 0;
  cmd.Write(reg::LocalBufferOffset, dest);
  cmd.Write(reg::Reg0x11eDownload, 0);
  cmd.Write(reg::DepthReadControl, 0);
  tex->dwPaletteSource = dest;
  if (const PALETTEENTRY* table = SurfacePalette(surface)) SendPaletteToLocalMemory(cmd, table);
  // The depth unit's registers carried the download: they are restored.
  cmd.Reserve<16>();
  cmd.Write(reg::DepthReadControl, ctx->dwDepthReadControl);
  cmd.Write(reg::LocalBufferOffset, ctx->dwDepthOffset);
  if (fifo) PaletteDisconnectOff(cmd, block, freeBefore);
  cmd.Commit();
  return true;
}
