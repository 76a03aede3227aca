// The family-4 texture loader: the register streams for bound and unbound
// textures, the texel range tests, the colour-key conversion, palettes and
// the AGP window of device 9.
#include <cstring>

#include "core/globals.h"
#include "core/pixelformat.h"
#include "tests/texture_fixture.h"

namespace {

constexpr DWORD kTexReadMagLinear = 0x20000;

class Texture4 : public TextureTest, public ::testing::WithParamInterface<bool> {
 protected:
  DriverBlock* Start4(DWORD device = 9, bool dma = false) { return Start(FAMILY_4, device, dma); }
  Writes LoadNow() { return Load(LoadTextureStateFamily4); }
  // Stage 0 as a typical application leaves it.
  void Stage(DWORD u, DWORD v, DWORD mag, DWORD min, DWORD mip) {
    DWORD* s = ctx->TextureStage[0].dwState;
    s[D3DTSS_ADDRESSU] = u;
    s[D3DTSS_ADDRESSV] = v;
    s[D3DTSS_MAGFILTER] = mag;
    s[D3DTSS_MINFILTER] = min;
    s[D3DTSS_MIPFILTER] = mip;
  }
  DWORD BindNew(sim::Surface& s) {
    const DWORD h = CreateTexture(s);
    Bind(h);
    return h;
  }
};

// Unbinding: the texture registers lose their enable bits, the palette and
// range tests are undone, RF_TEXTURE and RF_OPAQUE_ALPHA go and every other
// flag stays.
TEST_F(Texture4, UntexturedStream) {
  Start4();
  ctx->dwTexCoordControl = 3;
  ctx->dwTexReadControl = 0x1a01;
  ctx->dwTexColourMode = 1 | 3 << 1;  // blend field 3
  ctx->dwShadingControl = 2;
  ctx->dwTexelTestControl = 7;
  ctx->bColourKeyTest = 1;
  ctx->dwRenderFlags = RF_GOURAUD | RF_MIPMAP | RF_TEXTURE | RF_OPAQUE_ALPHA | RF_FOG;
  ctx->dwDrawCommand |= DRAW_TEXTURED;
  const Writes w = LoadNow();
  const Writes expected = {{reg::TexCoordControl, 2},     {reg::TexFetchControl, 0x1a00},
                           {reg::TexelCombineMode, 6},    {reg::TexLevelAddress, 0},
                           {reg::Reg0x09bPaletteMode, 0}, {reg::SetupUnitControl, 0x40},
                           {reg::ShadingControl, 3},      {reg::TexelTestControl, 0}};
  EXPECT_EQ(w, expected);
  EXPECT_EQ(ctx->dwRenderFlags, RF_GOURAUD | RF_MIPMAP | RF_FOG);
  EXPECT_EQ(ctx->dwDrawCommand & DRAW_TEXTURED, 0u);
  EXPECT_EQ(ctx->bColourKeyTest, 0u);
  EXPECT_EQ(ctx->bTextureValid, 1u);
}

// A bound 64x32 5:6:5 texture: the whole stream, and what the renderers are
// left (scales, re-base limits).
TEST_F(Texture4, TexturedStream) {
  Start4();
  sim::Surface& s = Make(dd->Texture(64, 32, sim::Rgb565()))[0];
  const DWORD h = BindNew(s);
  const TextureRecord* t = Record(h);
  Stage(D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTFG_LINEAR, D3DTFN_LINEAR, D3DTFP_NONE);
  ctx->dwTexColourMode = 2 << 1;
  ctx->dwRenderState[D3DRENDERSTATE_TEXTUREMAPBLEND] = 4;
  const DWORD shading = ctx->dwShadingControl | 1;
  const Writes w = LoadNow();

  const DWORD chip565 = PixelFormatTable[PFROW_RGB565].dwChipFormat;
  const TextureLevel& l = t->TexLevels[0];
  const Writes expected = {
      {reg::SetupUnitControl, 0},
      {reg::TexLevelAddress, static_cast<DWORD>(s.gbl.fpVidMem - block->fpFrameBuffer) / 2},
      {reg::Reg0x0cfTexLoad, 0},
      {reg::TexFetchControl, 1 | 2 | 6 << 9 | 5 << 13 | kTexReadMagLinear},
      {reg::TexelFormat, (chip565 & 0xf) | (chip565 >> 4 & 1) << 6 | 0x10 | 0x20},
      {reg::ShadingControl, shading},
      {reg::TexLevelLayout, (l.dwLevelLayout & LAYOUT_PP_MASK) | PSIZE_16BPP << LAYOUT_SIZE_SHIFT},
      {reg::TexelCombineMode, 1 | 4},
      {reg::TexelTestControl, 0},
      {reg::TexCoordControl, 1}};
  EXPECT_EQ(w, expected);
  EXPECT_EQ(ctx->lpLoadedTexture, t);
  EXPECT_EQ(ctx->bTextureValid, 1u);
  EXPECT_EQ(ctx->dwRenderFlags & (RF_TEXTURE | RF_MIPMAP | RF_OPAQUE_ALPHA), RF_TEXTURE);
  EXPECT_NE(ctx->dwDrawCommand & DRAW_TEXTURED, 0u);
  EXPECT_EQ(ctx->fRebaseLimitU, 32.0f);
  EXPECT_EQ(ctx->iRebaseU, 31);
  EXPECT_EQ(ctx->fRebaseLimitV, 64.0f);
  EXPECT_EQ(ctx->iRebaseV, 63);
  EXPECT_EQ(ctx->fTexScaleU, 64.0f / 2048);
  EXPECT_EQ(ctx->fTexScaleV, 32.0f / 2048);
  EXPECT_EQ(ctx->fTexWidth, 64.0f);
  EXPECT_EQ(ctx->bMagLinear, 1u);
}

// The texel range that stands in for the alpha test, per comparison.
TEST_F(Texture4, AlphaTestRanges) {
  Start4();
  sim::Surface& s = Make(dd->Texture(16, 16, sim::Argb4444()))[0];
  BindNew(s);
  struct Case {
    DWORD func, ref, lower, upper;
    bool drop;
  };
  const Case cases[] = {
      {D3DCMP_NEVER, 0x8001, 0, 0xffffffff, true},
      {D3DCMP_LESS, 0, 0, 0xffffffff, true},
      {D3DCMP_LESS, 0x8001, 0, 0x7fffffff, false},
      {D3DCMP_EQUAL, 0x8001, 0x80000000, 0x80000000, false},
      {D3DCMP_LESSEQUAL, 0x8001, 0, 0x80ffffff, false},
      {D3DCMP_GREATER, 0xff01, 0, 0xffffffff, true},
      {D3DCMP_GREATER, 0x8001, 0x81000000, 0xffffffff, false},
      {D3DCMP_NOTEQUAL, 0x8001, 0x80000000, 0x80000000, true},
      {D3DCMP_GREATEREQUAL, 0x8001, 0x80000000, 0xffffffff, false},
      {D3DCMP_ALWAYS, 0x8001, 0, 0xffffffff, false},
  };
  ctx->dwRenderState[D3DRENDERSTATE_ALPHATESTENABLE] = 1;
  for (const Case& c : cases) {
    ctx->dwRenderState[D3DRENDERSTATE_ALPHAFUNC] = c.func;
    ctx->dwRenderState[D3DRENDERSTATE_ALPHAREF] = c.ref;
    MarkTextureForReload(ctx);
    const Writes w = LoadNow();
    EXPECT_EQ(ValuesOf(w, reg::TexelTestLower), std::vector<DWORD>{c.lower})
        << c.func << " " << c.ref;
    EXPECT_EQ(ValuesOf(w, reg::TexelTestUpper), std::vector<DWORD>{c.upper})
        << c.func << " " << c.ref;
    EXPECT_EQ(ValuesOf(w, reg::TexelTestControl).back() & 6, c.drop ? 4u : 2u) << c.func;
    EXPECT_EQ(ctx->bColourKeyTest, 1u);
  }
  ctx->dwRenderState[D3DRENDERSTATE_ALPHATESTENABLE] = 0;
  MarkTextureForReload(ctx);
  const Writes w = LoadNow();
  EXPECT_FALSE(Wrote(w, reg::TexelTestLower));
  EXPECT_EQ(ValuesOf(w, reg::TexelTestControl).back() & 6, 0u);
  EXPECT_EQ(ctx->bColourKeyTest, 0u);
}

// Colour keys in the chip's texel order, per format.
TEST_F(Texture4, ColourKeyConversion) {
  Start4();
  sim::Palette& pal = dd->NewPalette();
  struct Case {
    const char* name;
    DDPIXELFORMAT format;
    DWORD keyLow, keyHigh, usePalette, lower, upper;
  };
  const Case cases[] = {
      {"565", sim::Rgb565(), 0xf800, 0xf800, 1, 0x000000ff, 0xff0000ff},
      {"555", sim::Rgb555(), 0x001f, 0x001f, 1, 0x00ff0000, 0xffff0000},
      {"1555", sim::Argb1555(), 0x83e0, 0x03e0, 1, 0xff00ff00, 0x0000ff00},
      {"4444", sim::Argb4444(), 0x1234, 0x1234, 1, 0x11443322, 0x11443322},
      {"332", sim::RgbFormat(8, 0xe0, 0x1c, 0x03), 0x25, 0x25, 1, 0x00552424, 0xff552424},
      {"2321", sim::RgbFormat(8, 0x60, 0x1c, 0x03, 0x80), 0xa5, 0x25, 1, 0xff552455, 0x00552455},
      {"8888", sim::Argb8888(), 0x80123456, 0x80123456, 1, 0x80563412, 0x80563412},
      {"888", sim::RgbFormat(24, 0xff0000, 0xff00, 0xff), 0x123456, 0x123456, 1, 0x563412,
       0xff563412},
      {"8-bit index", sim::PaletteFormat(8), 0x105, 0x7, 0, 0x050505, 0xff070707},
      {"8-bit entry", sim::PaletteFormat(8), 0x105, 0x7, 1, 0x0ffa05, 0xff0ffa05},
      {"4-bit entry", sim::PaletteFormat(4), 0x13, 0x7, 1, 0x09fc03, 0xff09fc03},
  };
  for (const Case& c : cases) {
    sim::Surface& s = dd->Texture(8, 8, c.format)[0];
    dd->SetPalette(s, &pal);
    DWORD lower = 1, upper = 1;
    ASSERT_TRUE(
        ColourKeyToTexelRange(block, &s.lcl, c.keyLow, c.keyHigh, &lower, &upper, c.usePalette))
        << c.name;
    EXPECT_EQ(lower, c.lower) << c.name;
    EXPECT_EQ(upper, c.upper) << c.name;
  }
  // No rule: a palette key without a palette, a 12-bit format.
  sim::Surface& bare = dd->Texture(8, 8, sim::PaletteFormat(8))[0];
  sim::Surface& odd = dd->Texture(8, 8, sim::RgbFormat(12, 0xf00, 0xf0, 0xf))[0];
  DWORD lower = 1, upper = 1;
  EXPECT_FALSE(ColourKeyToTexelRange(block, &bare.lcl, 1, 1, &lower, &upper, 1));
  EXPECT_FALSE(ColourKeyToTexelRange(block, &odd.lcl, 1, 1, &lower, &upper, 1));
  EXPECT_EQ(lower, 1u);
}

// A keyed texture with COLORKEYENABLE drops the keyed texels.
TEST_F(Texture4, ColourKeyedTexture) {
  Start4();
  sim::Surface& s = Make(dd->Texture(16, 16, sim::Rgb565()))[0];
  dd->SetColorKey(s, DDCKEY_SRCBLT, {0xf800, 0xf800});
  BindNew(s);
  ctx->dwTexelFormat = 0x180;
  ctx->dwRenderState[D3DRENDERSTATE_COLORKEYENABLE] = 1;
  const Writes w = LoadNow();
  EXPECT_EQ(ValuesOf(w, reg::TexelTestUpper), std::vector<DWORD>{0xff0000ff});
  EXPECT_EQ(ValuesOf(w, reg::TexelTestLower), std::vector<DWORD>{0x000000ff});
  EXPECT_EQ(ValuesOf(w, reg::TexelTestControl).back() & 6, 4u);
  EXPECT_EQ(ValuesOf(w, reg::TexelFormat).back() & 0x180, 0u);
  EXPECT_EQ(ctx->bColourKeyTest, 1u);

  ctx->dwRenderState[D3DRENDERSTATE_COLORKEYENABLE] = 0;
  MarkTextureForReload(ctx);
  EXPECT_FALSE(Wrote(LoadNow(), reg::TexelTestUpper));
}

// An 8-bit palette is downloaded after the image at the first load and after
// every palette change, and not again while the stamp stands.
TEST_P(Texture4, PaletteDownloadFollowsTheStamp) {
  Start4(9, GetParam());
  sim::Palette& pal = dd->NewPalette();
  sim::Surface& s = Make(dd->Texture(32, 32, sim::PaletteFormat(8)))[0];
  dd->SetPalette(s, &pal);
  BindNew(s);
  const DWORD dest =
      static_cast<DWORD>(s.gbl.fpVidMem + 32 * s.gbl.lPitch - block->fpFrameBuffer) / 4;
  auto expectDownload = [&](const Writes& w) {
    EXPECT_EQ(ValuesOf(w, reg::Reg0x11eDownload), std::vector<DWORD>{dest});
    const std::vector<DWORD> words = ValuesOf(w, reg::LocalBufferPort);
    ASSERT_EQ(words.size(), 256u);
    for (DWORD i = 0; i < 256; ++i) EXPECT_EQ(words[i], PaletteWord(pal.entries[i])) << i;
  };
  Writes w = LoadNow();
  expectDownload(w);
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09aPaletteSource), std::vector<DWORD>{dest});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09bPaletteMode), std::vector<DWORD>{0x10000});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x0cfTexLoad), std::vector<DWORD>{1});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x098PaletteLoad), std::vector<DWORD>{0});
  EXPECT_EQ(ctx->bTextureValid, 1u);

  MarkTextureForReload(ctx);
  w = LoadNow();
  EXPECT_FALSE(Wrote(w, reg::LocalBufferPort));
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09aPaletteSource), std::vector<DWORD>{dest});

  pal.SetEntry(3, 1, 2, 3);
  MarkTextureForReload(ctx);
  w = LoadNow();
  expectDownload(w);
  EXPECT_EQ(ValuesOf(w, reg::LocalBufferPort)[3], 0xff030201u);
}

// A download on the FIFO path runs under the FIFO disconnect and waits, before
// switching it off, until the FIFO has drained back to the free count it
// found: the rest of the load goes on by the credit it took before.
TEST_F(Texture4, PaletteDownloadLeavesTheFifoAsFound) {
  Start4();
  sim::Palette& pal = dd->NewPalette();
  sim::Surface& s = Make(dd->Texture(32, 32, sim::PaletteFormat(8)))[0];
  dd->SetPalette(s, &pal);
  BindNew(s);
  {
    DriverBusy busy(block);
    MakeContextCurrent(ctx);
  }
  chip().ClearTrace();
  // The load's first group, the download's start, then the FIFO still full
  // of palette words once, then drained.
  chip().fifoSpaceScript = {64, 62, 30, 62};
  {
    DriverBusy busy(block);
    LoadTextureStateFamily4(ctx);
  }
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 4u);
  std::vector<DWORD> disconnect;
  for (const sim::TraceRecord& r : chip().trace)
    if (r.kind == sim::TraceRecord::WindowWrite && r.reg == RW_FifoDisconnect)
      disconnect.push_back(r.value);
  EXPECT_EQ(disconnect, (std::vector<DWORD>{1, 0}));
  EXPECT_EQ(ValuesOf(CoreWrites(), reg::LocalBufferPort).size(), 256u);
}

// An AGP palette texture: the processor writes the palette into AGP memory
// after the image; no command word carries it.
TEST_F(Texture4, AgpPaletteWrittenByTheProcessor) {
  Start4();
  AnnounceAgpHeap();
  sim::Palette& pal = dd->NewPalette();
  sim::Surface& s = Make(dd->Texture(32, 32, sim::PaletteFormat(8), 1, DDSCAPS_NONLOCALVIDMEM))[0];
  ASSERT_TRUE(s.inAgp);
  dd->SetPalette(s, &pal);
  BindNew(s);
  const DWORD image = 32 * static_cast<DWORD>(s.gbl.lPitch);
  const Writes w = LoadNow();
  EXPECT_FALSE(Wrote(w, reg::LocalBufferPort));
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09aPaletteSource),
            std::vector<DWORD>{(s.more.fpPhysicalVidMem - block->dwAgpWindowDev + image) / 4});
  const DWORD* after = reinterpret_cast<const DWORD*>(s.gbl.fpVidMem + image);
  for (DWORD i = 0; i < 256; ++i) EXPECT_EQ(after[i], PaletteWord(pal.entries[i])) << i;
  EXPECT_EQ(ctx->bTextureValid, 1u);
}

// Device 4 makes 8-bit textures without the palette lines: the palette is
// not written past the surface, and the texture cannot be drawn.
TEST_F(Texture4, NoPaletteWhereTheSurfaceHasNoRoom) {
  Start4(4);
  sim::Palette& pal = dd->NewPalette();
  sim::Surface& s = Make(dd->Texture(32, 32, sim::PaletteFormat(8)))[0];
  dd->SetPalette(s, &pal);
  BindNew(s);
  const Writes w = LoadNow();
  EXPECT_FALSE(Wrote(w, reg::LocalBufferPort));
  EXPECT_FALSE(Wrote(w, reg::Reg0x11eDownload));
  EXPECT_EQ(ctx->bTextureValid, 0u);
  EXPECT_NE(ctx->dwDirty & DIRTY_TEXTURE, 0u);
  EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
}

// A 4-bit palette travels in the 16 palette registers.
TEST_F(Texture4, FourBitPalette) {
  Start4();
  sim::Palette& pal = dd->NewPalette();
  sim::Surface& s = Make(dd->Texture(32, 32, sim::PaletteFormat(4)))[0];
  dd->SetPalette(s, &pal);
  BindNew(s);
  const Writes w = LoadNow();
  for (DWORD i = 0; i < 16; ++i)
    EXPECT_EQ(ValuesOf(w, reg::PaletteEntry0 + i), std::vector<DWORD>{PaletteWord(pal.entries[i])});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x098PaletteLoad), std::vector<DWORD>{0});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09bPaletteMode), std::vector<DWORD>{0});
}

// Quality 0 samples points and never mip-maps; quality 1 honours the stage.
TEST_F(Texture4, QualityZeroPointSamples) {
  Start4();
  sim::Surface& s = Make(dd->Texture(64, 64, sim::Rgb565(), 7))[0];
  BindNew(s);
  Stage(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTFG_LINEAR, D3DTFN_LINEAR, D3DTFP_LINEAR);
  Writes w = LoadNow();
  EXPECT_NE(ValuesOf(w, reg::TexFetchControl).back() & kTexReadMagLinear, 0u);
  EXPECT_NE(ctx->dwRenderFlags & RF_MIPMAP, 0u);
  EXPECT_EQ(ctx->bMipInterpolate, 1u);

  g.lQuality = 0;
  MarkTextureForReload(ctx);
  w = LoadNow();
  EXPECT_EQ(ValuesOf(w, reg::TexFetchControl).back() & kTexReadMagLinear, 0u);
  EXPECT_EQ(ctx->dwRenderFlags & RF_MIPMAP, 0u);
  EXPECT_EQ(ctx->bMagLinear, 0u);
  EXPECT_EQ(ctx->bMipInterpolate, 0u);
}

// The LOD bias is the float the runtime stores in the state's word.
TEST_F(Texture4, LodBiasIsAFloat) {
  Start4();
  sim::Surface& s = Make(dd->Texture(64, 64, sim::Rgb565(), 7))[0];
  BindNew(s);
  const float biases[][2] = {{0.0f, 1.0f}, {1.0f, 0.25f}, {-0.5f, 2.0f}};
  for (auto [bias, scale] : biases) {
    memcpy(&ctx->TextureStage[0].dwState[D3DTSS_MIPMAPLODBIAS], &bias, 4);
    MarkTextureForReload(ctx);
    LoadNow();
    EXPECT_FLOAT_EQ(ctx->fLodScale, scale) << bias;
  }
  ctx->TextureStage[0].dwState[D3DTSS_MIPMAPLODBIAS] = 0;
  ctx->fLodBiasAdjust = 1.0f;
  MarkTextureForReload(ctx);
  LoadNow();
  EXPECT_FLOAT_EQ(ctx->fLodScale, 4.0f);
}

// Unusable textures: a lost surface writes nothing; a system-memory one
// loads its state but cannot be drawn.
TEST_F(Texture4, UnusableTextures) {
  Start4();
  sim::Surface& lost = Make(dd->Texture(16, 16, sim::Rgb565()))[0];
  BindNew(lost);
  lost.lcl.dwFlags |= DDRAWISURF_INVALID;
  EXPECT_TRUE(LoadNow().empty());
  EXPECT_EQ(ctx->bTextureValid, 0u);
  EXPECT_NE(ctx->dwDirty & DIRTY_TEXTURE, 0u);

  Bind(99);
  EXPECT_TRUE(LoadNow().empty());
  EXPECT_EQ(ctx->bTextureValid, 0u);

  sim::Surface& sys = dd->Texture(16, 16, sim::Rgb565())[0];
  sys.lcl.ddsCaps.dwCaps &= ~DDSCAPS_VIDEOMEMORY;
  sys.lcl.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
  BindNew(sys);
  EXPECT_TRUE(Wrote(LoadNow(), reg::TexFetchControl));
  EXPECT_EQ(ctx->bTextureValid, 0u);
  EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
}

// --- The AGP window of device 9 ---

class Texture4Agp : public Texture4 {
 protected:
  // A 64x64 5:6:5 AGP texture 64 KB into the AGP heap.
  sim::Surface& AgpTexture() {
    Start4(9, GetParam());
    AnnounceAgpHeap();
    dd->agpNext += 0x10000;
    sim::Surface& s = Make(dd->AgpTexture(64, 64, sim::Rgb565()))[0];
    BindNew(s);
    return s;
  }
  std::vector<DWORD> WindowWrites() {
    std::vector<DWORD> out;
    for (const sim::TraceRecord& r : chip().trace)
      if (r.kind == sim::TraceRecord::WindowWrite && r.reg == RW_AgpWindowBase)
        out.push_back(r.value);
    return out;
  }
};

// Image plus 1 KB ending exactly at the window's end moves the window (to
// the heap step at or below the texture, after a drain and a sync); one
// byte less does not.
TEST_P(Texture4Agp, MovesAtTheEightMegabyteBoundary) {
  sim::Surface& s = AgpTexture();
  const DWORD phys = s.more.fpPhysicalVidMem;
  const DWORD size = 64 * static_cast<DWORD>(s.gbl.lPitch) + 0x400;
  const DWORD base = phys - (phys - block->fpGARTDev) % AGP_WINDOW_STEP;

  block->dwAgpWindowDev = phys + size - AGP_WINDOW_BYTES + 1;  // ends one byte inside
  Writes w = LoadNow();
  EXPECT_TRUE(WindowWrites().empty());
  EXPECT_FALSE(Wrote(w, reg::SyncMarker));

  block->dwAgpWindowDev = phys + size - AGP_WINDOW_BYTES;  // ends exactly at the boundary
  MarkTextureForReload(ctx);
  w = LoadNow();
  EXPECT_EQ(WindowWrites(), std::vector<DWORD>{base});
  EXPECT_EQ(block->dwAgpWindowDev, base);
  EXPECT_EQ(block->fpAgpWindow, block->fpGARTLin + (base - block->fpGARTDev));
  EXPECT_EQ(Record(1)->dwAgpBase, base);
  EXPECT_EQ(ValuesOf(w, reg::TexLevelAddress), std::vector<DWORD>{(phys - base) / 2 | LEVEL_AGP});
  // The sync ran before the new base, the texture's words after it.
  size_t sync = 0, window = 0, level = 0;
  for (size_t i = 0; i < chip().trace.size(); ++i) {
    const sim::TraceRecord& r = chip().trace[i];
    if (r.kind == sim::TraceRecord::CoreWrite && r.reg == reg::SyncMarker) sync = i;
    if (r.kind == sim::TraceRecord::WindowWrite && r.reg == RW_AgpWindowBase) window = i;
    if (r.kind == sim::TraceRecord::CoreWrite && r.reg == reg::TexLevelAddress) level = i;
  }
  EXPECT_LT(sync, window);
  EXPECT_LT(window, level);

  block->dwAgpWindowDev = phys + 0x1000;  // the texture below the window
  MarkTextureForReload(ctx);
  LoadNow();
  EXPECT_EQ(WindowWrites(), std::vector<DWORD>{base});
}

// A texture that with its palette room is as large as the window fits no
// window position: it is refused and the window stays.
TEST_P(Texture4Agp, TextureLargerThanTheWindowIsRefused) {
  Start4(9, GetParam());
  AnnounceAgpHeap();
  sim::Surface& s = dd->AgpTexture(2048, 2048, sim::Rgb565())[0];  // 8 MB: records only
  s.gbl.lPitch = 4096;
  s.gbl.fpVidMem = reinterpret_cast<FLATPTR>(dd->agp.data);
  s.more.fpPhysicalVidMem = dd->agpDeviceBase;
  BindNew(s);
  const DWORD window = block->dwAgpWindowDev;
  EXPECT_TRUE(LoadNow().empty());
  EXPECT_EQ(ctx->bTextureValid, 0u);
  EXPECT_NE(ctx->dwDirty & DIRTY_TEXTURE, 0u);
  EXPECT_EQ(block->dwAgpWindowDev, window);
}

INSTANTIATE_TEST_SUITE_P(Paths, Texture4, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Dma" : "Fifo"; });
INSTANTIATE_TEST_SUITE_P(Paths, Texture4Agp, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Dma" : "Fifo"; });

// FIFO and DMA: the same register effects for the same loads.
class Texture4Differential : public TextureTest {
 protected:
  Writes Run(bool dma) {
    Start(FAMILY_4, 9, dma);
    AnnounceAgpHeap();
    sim::Palette& pal = dd->NewPalette();
    sim::Surface& p8 = Make(dd->Texture(32, 32, sim::PaletteFormat(8)))[0];
    dd->SetPalette(p8, &pal);
    sim::Surface& p4 = Make(dd->Texture(16, 16, sim::PaletteFormat(4)))[0];
    dd->SetPalette(p4, &pal);
    sim::Surface& agp = Make(dd->AgpTexture(64, 64, sim::Argb4444()))[0];
    dd->SetColorKey(agp, DDCKEY_SRCBLT, {0x0f00, 0x0f00});
    ctx->dwRenderState[D3DRENDERSTATE_COLORKEYENABLE] = 1;
    Writes all;
    auto step = [&](DWORD handle) {
      Bind(handle);
      const Writes w = WithoutSync(Load(LoadTextureStateFamily4));
      all.insert(all.end(), w.begin(), w.end());
    };
    const DWORD h8 = CreateTexture(p8), h4 = CreateTexture(p4), ha = CreateTexture(agp);
    block->dwAgpWindowDev += 0x10;  // the AGP texture lies below the window: it moves
    step(h8);
    step(h4);
    step(ha);
    step(0);
    step(h8);
    return all;
  }
};

TEST_F(Texture4Differential, FifoAndDmaAgree) {
  const Writes fifo = Run(false);
  TearDown();
  SetUp();
  const Writes dma = Run(true);
  EXPECT_EQ(fifo, dma);
  EXPECT_GT(fifo.size(), 300u);
}

}  // namespace
