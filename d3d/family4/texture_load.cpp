// Family-4 texture state: the texture unit set up for the texture bound to
// stage 0, the AGP window kept over an AGP texture (device 9), the palette
// placed after an 8-bit image, and the texel range test that stands in for
// the colour key and the alpha test.
#include <algorithm>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "d3d/texture_load.h"

namespace {

// Turns the texture bound to stage 0, with its filter, blend, colour key and alpha test settings,
// into family-4 register values. The load first brings an AGP texture inside the window, then
// builds the shadow fields, places or sends a palette, chooses the texel test and finally writes
// the shadows in one group. The window move and the palette download share the texture record,
// where a palette source of 0 means that no palette is in place. Code that submits commands of its
// own needs the load's writer committed first and a fresh reservation afterwards.
constexpr DWORD kBatchBytes = 0x200;  // at most 30 pairs follow any reservation below

constexpr DWORD TEXREAD_ON = 0x1;
// Two four-bit fields: log2 of the width in bits 9-12 and log2 of the height in bits 13-16.
constexpr DWORD TEXREAD_SIZE_MASK = 0x1fe00;
constexpr DWORD TEXREAD_MAG_LINEAR = 0x20000;
// The chip format has five bits, but they are split: the low four sit in bits 0-3 and the fifth in
// bit 6.
constexpr DWORD TEXELFMT_FORMAT_MASK = 0x4f;
constexpr DWORD TEXELFMT_NO_ALPHA = 0x10;
constexpr DWORD TEXELFMT_NOT_YUV = 0x20;
constexpr DWORD TEXELFMT_RANGE_MASK = 0x180;
constexpr DWORD TEXELTEST_YUV = 0x1;
constexpr DWORD TEXELTEST_KEEP = 0x2;
constexpr DWORD TEXELTEST_DROP = 0x4;
constexpr DWORD SETUP_GOURAUD = 0x40;
constexpr DWORD SETUP_SPECULAR = 0x100;
constexpr DWORD COMBINE_SPECULAR = 0x48;
constexpr DWORD CHIPFMT_PALETTE4 = 0xF;
constexpr DWORD CHIPFMT_YUV = 0x13;

DWORD BlendField(const D3DContext* ctx) { return ctx->dwTexColourMode >> 1 & 7; }

bool OnFifoPath(const DriverBlock* block) { return block->lpBoard->dwCommandPath != PATH_DMA; }

// The texel range that emulates the alpha test, by D3DCMPFUNC. A function
// outside 1..8 passes every texel.
struct Range {
  DWORD lower, upper;
  // True drops the texels inside the range; false keeps those and drops the rest.
  bool drop;
};
// Reduces the reference to eight bits and places it in the top byte, where the texel's alpha is
// compared. Taking 1 off first keeps 0x10000 at 0xff, where a plain shift and mask would give 0;
// zero is handled apart because 0 - 1 would wrap to 0xff. For example, 0x8000 gives 0x7f, and LESS
// then keeps 0 to 0x7effffff.
Range AlphaTestRange(DWORD func, DWORD alphaRef) {
  const DWORD r = alphaRef == 0 ? 0 : (alphaRef - 1) >> 8 & 0xff;
  constexpr Range never{0, 0xffffffffu, true};
  switch (func) {
    case D3DCMP_NEVER: return never;
    // With r at 0 nothing can be less, and r - 1 would wrap into a range that keeps everything.
    case D3DCMP_LESS: return r == 0 ? never : Range{0, (r - 1) << 24 | 0xffffff, false};
    case D3DCMP_EQUAL: return {r << 24, r << 24, false};
    case D3DCMP_LESSEQUAL: return {0, r << 24 | 0xffffff, false};
    // With r at 0xff, r + 1 would be shifted out of the word and leave a lower bound of 0.
    case D3DCMP_GREATER: return r == 0xff ? never : Range{(r + 1) << 24, 0xffffffffu, false};
    case D3DCMP_NOTEQUAL: return {r << 24, r << 24, true};
    case D3DCMP_GREATEREQUAL: return {r << 24, 0xffffffffu, false};
    default: return {0, 0xffffffffu, false};
  }
}

// Switches texturing off by clearing bit 0 of the three texture shadows, and undoes what a
// textured load left in the shared state: the shading bit, the specular flag and the texel test.
void LoadUntextured(D3DContext* ctx, DriverBlock* block, CommandWriter& cmd) {
  ctx->dwTexCoordControl &= ~1u;
  ctx->dwTexReadControl &= ~1u;
  ctx->dwTexColourMode &= ~1u;
  cmd.Charge(5);
  cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl);
  cmd.Write(reg::TexFetchControl, ctx->dwTexReadControl);
  cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode);
  cmd.Write(reg::TexLevelAddress, 0);
  cmd.Write(reg::Reg0x09bPaletteMode, 0);
  ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE] = 0;
  ctx->dwRenderFlags &= ~(RF_TEXTURE | RF_OPAQUE_ALPHA);
  ctx->dwDrawCommand &= ~DRAW_TEXTURED;
  // A textured load with blend field 3 clears the shading bit, so it has to be set again here.
  if (BlendField(ctx) == 3) {
    if (ctx->bSetupUnit) {
      ctx->dwSetupUnitControl = (ctx->dwSetupUnitControl & ~SETUP_GOURAUD) |
                                (ctx->dwRenderFlags & RF_GOURAUD ? SETUP_GOURAUD : 0);
      cmd.Charge(1);
      cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
    }
    ctx->dwShadingControl |= 1;
    cmd.Charge(1);
    cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
  }
  // On device 4 a textured load drops specular when fog is also on; without a texture it comes
  // back from the context's own setting.
  if (IsDevice4(block->lpBoard) && ctx->bSpecularEnable == 1) ctx->dwRenderFlags |= RF_SPECULAR;
  if (ctx->bColourKeyTest == 1) {
    ctx->dwTexelTestControl &= ~(TEXELTEST_YUV | TEXELTEST_KEEP | TEXELTEST_DROP);
    cmd.Charge(1);
    cmd.Write(reg::TexelTestControl, ctx->dwTexelTestControl);
    ctx->bColourKeyTest = 0;
  }
  ctx->lpLoadedTexture = nullptr;
  // Having no texture is a valid state to draw in, unlike a texture that could not be loaded.
  ctx->bTextureValid = 1;
}

}  // namespace

// Makes sure that the AGP window covers the texture and its palette, and tells the caller whether
// the window stayed, moved or cannot fit. Only the block's fields change here: the caller writes
// the register, after draining the commands that still use the old window. Surfaces outside AGP
// memory and devices other than 9 need no window and report it as kept.
DWORD MoveAgpTextureWindow(DriverBlock* block, D3DContext* ctx, TextureRecord* tex,
                           DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (!(surface->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) || !IsDevice9(block->lpBoard))
    return AGP_WINDOW_KEPT;
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  // A surface outside the AGP heap, or one that with its palette room is
  // larger than the window, can be reached through no window position.
  if (!gbl->lpGblMore || block->fpGARTLin == 0) return AGP_WINDOW_NO_FIT;
  const DWORD phys = static_cast<DWORD>(gbl->lpGblMore->fpPhysicalVidMem);
  // The sum is 64-bit so that a large image cannot wrap round and appear to fit.
  const uint64_t size = uint64_t{ImageBytes(surface)} + PALETTE_BYTES;
  if (phys < block->fpGARTDev || size >= AGP_WINDOW_BYTES) return AGP_WINDOW_NO_FIT;

  DWORD result = AGP_WINDOW_KEPT;
  // Signed, so that a texture below the window gives a negative offset instead of a huge one.
  const int64_t off = int64_t{phys} - int64_t{block->dwAgpWindowDev};
  if (off < 0 || uint64_t(off) + size >= AGP_WINDOW_BYTES) {
    // The new window starts at or just below the texture on a step of the
    // heap, never below the heap's base.
    DWORD base = phys - (phys - block->fpGARTDev) % AGP_WINDOW_STEP;
    // Rounding down can push the end of the palette past the window. Starting exactly at the
    // texture then fits, since size was already checked against the window. A texture two and a
    // half steps into the heap normally gets a base two steps in.
    if (uint64_t{phys - base} + size >= AGP_WINDOW_BYTES) base = phys;
    block->dwAgpWindowDev = base;
    block->fpAgpWindow = block->fpGARTLin + (base - block->fpGARTDev);
    result = AGP_WINDOW_MOVED;
  }
  // Tested even when the window did not move now, because an earlier move for another texture may
  // have left this record with addresses for the old base.
  if (tex->dwAgpBase != block->dwAgpWindowDev) {
    const bool hadPalette = tex->dwPaletteSource != 0;
    tex->dwAgpBase = block->dwAgpWindowDev;
    RefreshTextureLevels(block, tex);
    // The source counts 32-bit words from the window base: a 0x10000-byte image at the very start
    // of the window has its palette at 0x4000. A source of 0 is left alone, so that the load still
    // downloads the palette.
    if (hadPalette) tex->dwPaletteSource = (phys + ImageBytes(surface) - block->dwAgpWindowDev) / 4;
  }
  return result;
}

// Places the 256-entry palette after the image and records where it lies in dwPaletteSource, in
// 32-bit words. For AGP memory that is relative to the window, so the window must be settled
// first; for local memory it is relative to the frame buffer. False means that the surface has no
// room for a palette and that nothing was written.
bool DownloadTextureFamily4(DriverBlock* block, D3DContext* ctx, TextureRecord* tex) {
  DDRAWI_DDRAWSURFACE_LCL* surface = tex->lpTexSurface;
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  // The palette goes into the 1 KB after the image: only a surface made
  // with that room may take it.
  if (!SurfaceHasPaletteRoom(surface)) return false;
  const PALETTEENTRY* table = SurfacePalette(surface);
  const DWORD image = ImageBytes(surface);

  if (surface->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) {
    // The processor writes the palette into AGP memory itself, before any
    // command that reads it is submitted.
    if (table) {
      DWORD* out = reinterpret_cast<DWORD*>(gbl->fpVidMem + image);
      for (DWORD i = 0; i < 256; ++i) out[i] = PaletteWord(table[i]);
    }
    const DWORD phys = gbl->lpGblMore ? static_cast<DWORD>(gbl->lpGblMore->fpPhysicalVidMem) : 0;
    tex->dwPaletteSource = (phys - block->dwAgpWindowDev + image) / 4;
    return true;
  }

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  const bool fifo = OnFifoPath(block);
  cmd.Reserve<0x80>();
  const DWORD dest = static_cast<DWORD>(gbl->fpVidMem + image - block->fpFrameBuffer) / 4;
  // Under the FIFO disconnect the bus holds the writer back: no pacing.
  const DWORD freeBefore = fifo ? PaletteDisconnectOn(cmd, block) : 0;
  cmd.Write(reg::Reg0x11eDownload, dest);
  tex->dwPaletteSource = dest;
  if (table) SendPaletteToLocalMemory(cmd, table);
  cmd.Reserve<8>();
  cmd.Write(reg::Reg0x017, 0);
  if (fifo) PaletteDisconnectOff(cmd, block, freeBefore);
  cmd.Commit();
  FlushCommandStream(block);
  return true;
}

// Runs when validation finds the texture dirty. The shadows are finished before the closing group
// of writes, so a step that changes one of them must come before that group.
void LoadTextureStateFamily4(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  const BoardBlock* board = block->lpBoard;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<kBatchBytes>();
  const DWORD handle = StageTextureHandle(ctx, 0);
  if (handle == 0) {
    LoadUntextured(ctx, block, cmd);
    return;
  }

  // Without a record the load stops before it has changed the context's shadows.
  TextureRecord* tex = TextureForLoad(ctx, handle);
  if (!tex) return;
  DDRAWI_DDRAWSURFACE_LCL* surface = tex->lpTexSurface;
  const SurfacePrivate* priv = SurfacePrivateOf(surface);
  const PixelFormatDesc* pf = GetSurfacePixelFormat(surface);
  const TextureStageState& stage = ctx->TextureStage[0];
  const DWORD* rs = ctx->dwRenderState;
  ctx->lpLoadedTexture = tex;
  bool usable = true;

  if (block->dwDXVersion < 0x500) {
    RefreshChangedLevels(block, tex, true);
  } else {
    const DWORD window = MoveAgpTextureWindow(block, ctx, tex, surface);
    if (window == AGP_WINDOW_NO_FIT) {
      MarkTextureUnusable(ctx);
      return;
    }
    if (window == AGP_WINDOW_MOVED) {
      // Earlier commands still read through the old window: everything
      // written so far runs before the new base reaches the chip.
      cmd.Commit();
      FlushCommandStream(block);
      DrainAndSync(block);
      WriteRegister(block, RW_AgpWindowBase, block->dwAgpWindowDev);
      // The commit closed the earlier reservation, so the writes that follow need a new one.
      cmd.Reserve<kBatchBytes>();
    }
    RefreshChangedLevels(block, tex, false);
  }

  ctx->dwTexCoordControl |= 1;
  ctx->dwTexColourMode |= 1;
  if (IsDevice4(board)) {
    // Device 4 does not combine fog and specular on a textured triangle here; fog wins.
    if ((ctx->dwRenderFlags & (RF_FOG | RF_SPECULAR)) == (RF_FOG | RF_SPECULAR))
      ctx->dwRenderFlags &= ~RF_SPECULAR;
  } else {
    if (ctx->dwRenderFlags & RF_SPECULAR) {
      ctx->dwSetupUnitControl |= SETUP_SPECULAR;
      ctx->dwTexColourMode |= COMBINE_SPECULAR;
    } else {
      ctx->dwSetupUnitControl &= ~SETUP_SPECULAR;
      ctx->dwTexColourMode &= ~COMBINE_SPECULAR;
    }
    cmd.Charge(1);
    cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
  }

  ctx->dwTexReadControl =
      AddressModeBits(stage.dwState[D3DTSS_ADDRESSU], 1, ctx->dwTexReadControl, 0);
  ctx->dwTexReadControl =
      AddressModeBits(stage.dwState[D3DTSS_ADDRESSV], 3, ctx->dwTexReadControl, 0);

  // A filter value not listed leaves both the flag and the register bit as they were.
  switch (stage.dwState[D3DTSS_MAGFILTER]) {
    case D3DTFG_POINT:
      ctx->bMagLinear = 0;
      ctx->dwTexReadControl &= ~TEXREAD_MAG_LINEAR;
      break;
    case D3DTFG_LINEAR:
      ctx->bMagLinear = 1;
      ctx->dwTexReadControl |= TEXREAD_MAG_LINEAR;
      break;
  }
  if (stage.dwState[D3DTSS_MINFILTER] == D3DTFN_POINT) ctx->bMinLinear = 0;
  if (stage.dwState[D3DTSS_MINFILTER] == D3DTFN_LINEAR) ctx->bMinLinear = 1;
  const DWORD mip = stage.dwState[D3DTSS_MIPFILTER];
  if (mip == D3DTFP_NONE || mip == D3DTFP_POINT) ctx->bMipInterpolate = 0;
  if (mip == D3DTFP_LINEAR) ctx->bMipInterpolate = 1;
  const bool lowQuality = g.lQuality < 1;
  // The lowest quality overrides the application's filters, so this comes after them and before
  // LodScale, which is handed the context.
  if (lowQuality) {
    ctx->bMagLinear = 0;
    ctx->bMipInterpolate = 0;
    ctx->dwTexReadControl &= ~TEXREAD_MAG_LINEAR;
  }
  ctx->fLodScale = LodScale(ctx);

  const TextureLevel& top = tex->TexLevels[0];
  const bool converted = priv && (priv->dwFlags & SPF_CONVERTED);
  // Built from nothing rather than merged, so the pitch bits from set-up do not survive. The three
  // level values are packed three bits apart.
  ctx->dwTexLevelLayout = top.dwPP0 | top.dwPP1 << 3 | top.dwPP2 << 6 |
                          (converted ? LAYOUT_CONVERTED : 0) |
                          TextureSizeCode(tex) << LAYOUT_SIZE_SHIFT;
  // A 256 by 64 texture has logs 8 and 6, which gives 0x1000 | 0xc000 | 1 = 0xd001 in these bits.
  ctx->dwTexReadControl = (ctx->dwTexReadControl & ~TEXREAD_SIZE_MASK) |
                          (tex->dwTopLog2Width & 0xf) << 9 | (tex->dwTopLog2Height & 0xf) << 13 |
                          TEXREAD_ON;
  // The scale is a fraction of 2048 texels: a width of 256 gives 0.125.
  ctx->fTexScaleU = static_cast<float>(tex->wTexWidth) * (1.0f / 2048.0f);
  ctx->fTexScaleV = static_cast<float>(tex->wTexHeight) * (1.0f / 2048.0f);
  SetTextureExtent(ctx, tex);
  ctx->dwRenderFlags |= RF_TEXTURE;
  ctx->dwDrawCommand |= DRAW_TEXTURED;

  const DWORD chipFormat = pf->dwChipFormat;
  // Format 0x13, for instance, becomes 0x3 | 0x40 = 0x43.
  ctx->dwTexelFormat = (ctx->dwTexelFormat & ~TEXELFMT_FORMAT_MASK) | (chipFormat & 0xf) |
                       (chipFormat >> 4 & 1) << 6;
  if (!pf->bAlpha) {
    ctx->dwTexelFormat |= TEXELFMT_NO_ALPHA;
    ctx->dwRenderFlags &= ~RF_OPAQUE_ALPHA;
  } else {
    ctx->dwTexelFormat &= ~TEXELFMT_NO_ALPHA;
    if (rs[D3DRENDERSTATE_TEXTUREMAPBLEND] == 2)
      ctx->dwRenderFlags |= RF_OPAQUE_ALPHA;
    else
      ctx->dwRenderFlags &= ~RF_OPAQUE_ALPHA;
  }
  if (BlendField(ctx) == 3)
    ctx->dwShadingControl &= ~1u;
  else
    ctx->dwShadingControl |= 1;

  cmd.Charge(1);
  cmd.Write(reg::TexLevelAddress, top.dwLevelAddress);

  const bool device9 = IsDevice9(board);
  if (chipFormat == CHIPFMT_PALETTE8) {
    CheckPaletteStamp(block, tex);
    if (tex->dwPaletteSource == 0) {
      // The download opens its own writer on the same stream, so this one must be committed before
      // it and must reserve again after it. A failed download does not stop the load; it only
      // marks the texture unusable at the end.
      cmd.Commit();
      if (!DownloadTextureFamily4(block, ctx, tex)) usable = false;
      cmd.Reserve<kBatchBytes>();
    }
    cmd.Charge(3);
    cmd.Write(reg::Reg0x09aPaletteSource, tex->dwPaletteSource);
    cmd.Write(reg::Reg0x09bPaletteMode, 0x10000);
    cmd.Write(reg::Reg0x0cfTexLoad, 1);
    if (device9) {
      cmd.Charge(1);
      cmd.Write(reg::Reg0x098PaletteLoad, 0);
    }
  } else if (chipFormat == CHIPFMT_PALETTE4) {
    cmd.Charge(1);
    cmd.Write(reg::Reg0x0cfTexLoad, 1);
    // Sixteen entries fit in registers, so this palette needs no room after the image.
    if (const PALETTEENTRY* table = SurfacePalette(surface)) {
      cmd.Charge(16);
      for (DWORD i = 0; i < 16; ++i) cmd.Write(reg::PaletteEntry0 + i, PaletteWord(table[i]));
    }
    if (device9) {
      cmd.Charge(2);
      cmd.Write(reg::Reg0x098PaletteLoad, 0);
      cmd.Write(reg::Reg0x09bPaletteMode, 0);
    }
  } else {
    cmd.Charge(1);
    cmd.Write(reg::Reg0x0cfTexLoad, 0);
  }

  DWORD lower = 0, upper = 0;
  // The conversion comes last in the chain, so lower and upper are used only when it has
  // succeeded.
  const bool keyed =
      priv && (surface->dwFlags & DDRAWISURF_HASCKEYSRCBLT) &&
      rs[D3DRENDERSTATE_COLORKEYENABLE] != 0 &&
      ColourKeyToTexelRange(block, surface, surface->ddckCKSrcBlt.dwColorSpaceLowValue,
                            surface->ddckCKSrcBlt.dwColorSpaceHighValue, &lower, &upper, 1);
  // There is one texel range, so the colour key takes it and the alpha test applies only when no
  // key is active.
  if (keyed) {
    ctx->bColourKeyTest = 1;
    if (device9) ctx->dwTexelFormat &= ~TEXELFMT_RANGE_MASK;
    cmd.Charge(2);
    cmd.Write(reg::TexelTestUpper, upper);
    cmd.Write(reg::TexelTestLower, lower);
    ctx->dwTexelTestControl = (ctx->dwTexelTestControl & ~TEXELTEST_KEEP) | TEXELTEST_DROP;
  } else if (rs[D3DRENDERSTATE_ALPHATESTENABLE] == 0) {
    ctx->bColourKeyTest = 0;
    ctx->dwTexelFormat &= ~TEXELFMT_RANGE_MASK;
    ctx->dwTexelTestControl &= ~(TEXELTEST_KEEP | TEXELTEST_DROP);
  } else {
    const Range range = AlphaTestRange(rs[D3DRENDERSTATE_ALPHAFUNC], rs[D3DRENDERSTATE_ALPHAREF]);
    ctx->dwTexelTestControl = (ctx->dwTexelTestControl & ~(TEXELTEST_KEEP | TEXELTEST_DROP)) |
                              (range.drop ? TEXELTEST_DROP : TEXELTEST_KEEP);
    cmd.Charge(2);
    cmd.Write(reg::TexelTestUpper, range.upper);
    cmd.Write(reg::TexelTestLower, range.lower);
    ctx->bColourKeyTest = 1;
  }

  if (!tex->bMipMapped || mip == D3DTFP_NONE || lowQuality) {
    ctx->dwRenderFlags &= ~RF_MIPMAP;
    ctx->dwTexReadControl =
        (ctx->dwTexReadControl & ~TEXREAD_MAG_LINEAR) | (ctx->bMagLinear ? TEXREAD_MAG_LINEAR : 0);
  } else {
    ctx->dwRenderFlags |= RF_MIPMAP;
  }
  if (chipFormat == CHIPFMT_YUV) {
    // The two YUV bits have opposite senses and must change together.
    ctx->dwTexelTestControl |= TEXELTEST_YUV;
    ctx->dwTexelFormat &= ~TEXELFMT_NOT_YUV;
  } else {
    ctx->dwTexelTestControl &= ~TEXELTEST_YUV;
    ctx->dwTexelFormat |= TEXELFMT_NOT_YUV;
  }

  cmd.Charge(7);
  cmd.Write(reg::TexFetchControl, ctx->dwTexReadControl);
  cmd.Write(reg::TexelFormat, ctx->dwTexelFormat);
  cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
  cmd.Write(reg::TexLevelLayout, ctx->dwTexLevelLayout);
  cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode);
  cmd.Write(reg::TexelTestControl, ctx->dwTexelTestControl);
  cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl);

  // The registers have been written in either case; only the context's mark tells a usable texture
  // from an unusable one.
  if (tex->dwMemoryKind == TEXMEM_SYSTEM || !usable)
    MarkTextureUnusable(ctx);
  else
    ctx->bTextureValid = 1;
  cmd.Commit();
}
