// The family-1 texture loaders of devices 2 and 6: level registers, the
// device-6 colour key and palettes in the local buffer.
#include "core/pixelformat.h"
#include "tests/texture_fixture.h"

namespace {

class Texture1 : public TextureTest {
 protected:
  // A texture group placed in the local buffer at `offset`, one level after
  // the other, as the runtime would place it (with the driver's sizes).
  sim::SurfaceGroup& Placed(sim::SurfaceGroup& g, DWORD offset) {
    dd->Create(g);
    FLATPTR at = block->fpLocalBuffer + offset;
    for (size_t i = 0; i < g.size(); ++i) {
      sim::Surface& s = g[i];
      s.gbl.fpVidMem = at;
      const DWORD bytes = s.gbl.dwBlockSizeX ? s.gbl.dwBlockSizeX : s.gbl.wHeight * s.gbl.lPitch;
      at += (bytes + 63) & ~63u;
    }
    return g;
  }
  DWORD Address(const sim::Surface& s) {
    return static_cast<DWORD>(s.gbl.fpVidMem - block->fpLocalBuffer) / 4;
  }
  Writes LoadNow(DWORD device) {
    return Load(device == 6 ? LoadTextureStateDevice6 : LoadTextureStateDevice2);
  }
};

// Device 6 writes a level register per level (9 for 256x256), device 2 the
// first only.
TEST_F(Texture1, LevelRegistersPerDevice) {
  for (DWORD device : {2u, 6u}) {
    SCOPED_TRACE(device);
    if (device == 6) {
      TearDown();
      SetUp();
    }
    Start(FAMILY_1, device);
    sim::SurfaceGroup& g = Placed(dd->Texture(256, 256, sim::Rgb555(), 9), 0x10000);
    Bind(CreateTexture(g[0]));
    const Writes w = LoadNow(device);
    const DWORD levels = device == 6 ? 9 : 1;
    for (DWORD i = 0; i < 12; ++i) {
      const std::vector<DWORD> v = ValuesOf(w, reg::Reg0x0a0Tex + i);
      if (i < levels)
        EXPECT_EQ(v, std::vector<DWORD>{Address(g[i]) << 5}) << i;
      else
        EXPECT_TRUE(v.empty()) << i;
    }
    const DWORD read = ValuesOf(w, reg::Fam1TexReadControl).back();
    EXPECT_EQ(read & 0x1ff, 1u | 8 << 1 | 8 << 5);
    EXPECT_EQ(read & 0x800000, device == 6 ? 0x800000u : 0u);
    const DWORD coord = ValuesOf(w, reg::TexCoordControl).back();
    EXPECT_EQ(coord, device == 6 ? 1u | 0x180 | 8 << 9 | 8 << 13 : 1u);
    EXPECT_EQ(ctx->bTextureValid, 1u);
  }
}

// Device 2's whole stream; the unit is switched back on after an untextured
// load switched it off.
TEST_F(Texture1, Device2Stream) {
  Start(FAMILY_1, 2);
  sim::Surface& s = Placed(dd->Texture(64, 64, sim::Rgb555()), 0x4000)[0];
  const DWORD h = CreateTexture(s);
  const PixelFormatDesc* pf = GetSurfacePixelFormat(&s.lcl);
  Bind(0);
  Writes w = LoadNow(2);
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09cTexFamily1), std::vector<DWORD>{0});

  Bind(h);
  const DWORD shading = ctx->dwShadingControl | 1;
  w = LoadNow(2);
  const Writes expected = {{reg::Reg0x0a0Tex, Address(s) << 5},
                           {reg::TexCoordControl, 1},
                           {reg::Fam1TexReadControl, 1 | 6 << 1 | 6 << 5 | pf->dwTexSizeF1 << 9},
                           {reg::Reg0x091TexFamily1, pf->dwTexFlagF1 << 1 | pf->dwTexModeF1 << 3},
                           {reg::ShadingControl, shading},
                           {reg::Reg0x09cTexFamily1, 1}};
  EXPECT_EQ(w, expected);
  EXPECT_EQ(ctx->fRebaseLimitU, 32.0f);
  EXPECT_EQ(ctx->iRebaseV, 31);
}

// A keyed texture on device 6: the key's bounds, the blend code 4/5 while
// blending is off (the application's code with blending on), and the
// unkeyed state back when the texture goes.
TEST_F(Texture1, Device6ColourKey) {
  Start(FAMILY_1, 6);
  sim::Surface& s = Placed(dd->Texture(32, 32, sim::Rgb555()), 0x4000)[0];
  dd->SetColorKey(s, DDCKEY_SRCBLT, {0x001f, 0x001f});
  const DWORD h = CreateTexture(s);
  ctx->dwShadow100 = 0x100;
  ctx->dwShadow100Tex = 0x1100;
  ctx->dwFramebufferReadControl = 0x12;
  struct Case {
    DWORD renderFlags, blendState, expectedBlend;
  };
  for (const Case& c : {Case{0, 0x4000, 0x40a9}, Case{RF_ALPHABLEND, 0x4033, 0x4033}}) {
    ctx->dwRenderFlags = c.renderFlags;
    ctx->dwAlphaBlendState = c.blendState;
    Bind(h);
    const Writes w = LoadNow(6);
    EXPECT_EQ(ValuesOf(w, reg::Reg0x09dTex), std::vector<DWORD>{0xffff0000});
    EXPECT_EQ(ValuesOf(w, reg::Reg0x09eTex), std::vector<DWORD>{0x00ff0000});
    EXPECT_EQ(ValuesOf(w, reg::AlphaBlendControl), std::vector<DWORD>{c.expectedBlend});
    EXPECT_EQ(ValuesOf(w, reg::Reg0x100), std::vector<DWORD>{0x1100});
    EXPECT_EQ(ValuesOf(w, reg::Reg0x108TexFamily1), std::vector<DWORD>{0});
    EXPECT_EQ(ValuesOf(w, reg::FramebufferReadControl), std::vector<DWORD>{0x412});
    EXPECT_EQ(ValuesOf(w, reg::Reg0x09cTexFamily1), std::vector<DWORD>{3});
    EXPECT_EQ(ValuesOf(w, reg::TexelCombineMode).back() & 0x381, 0x281u);
    EXPECT_NE(ctx->dwRenderFlags & RF_COLOURKEY, 0u);
    EXPECT_EQ(ctx->bColourKeyTest, 1u);
  }

  ctx->dwAlphaBlendState = 0x4032;  // blending off
  Bind(0);
  const Writes w = LoadNow(6);
  EXPECT_EQ(ValuesOf(w, reg::AlphaBlendControl), std::vector<DWORD>{0x4032});
  EXPECT_EQ(ValuesOf(w, reg::FramebufferReadControl), std::vector<DWORD>{0x12});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x100), std::vector<DWORD>{0x100});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x108TexFamily1), std::vector<DWORD>{1});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x1e3TexelControl), std::vector<DWORD>{0});
  EXPECT_EQ(ctx->dwRenderFlags & RF_COLOURKEY, 0u);
  EXPECT_EQ(ctx->bColourKeyTest, 0u);
}

// RF_OPAQUE_ALPHA follows TEXTUREMAPBLEND 2 whatever the format.
TEST_F(Texture1, OpaqueAlphaFollowsModulate) {
  Start(FAMILY_1, 6);
  sim::Surface& s = Placed(dd->Texture(32, 32, sim::Rgb555()), 0x4000)[0];
  const DWORD h = CreateTexture(s);
  for (DWORD blend : {2u, 4u}) {
    ctx->dwRenderState[D3DRENDERSTATE_TEXTUREMAPBLEND] = blend;
    Bind(h);
    LoadNow(6);
    EXPECT_EQ((ctx->dwRenderFlags & RF_OPAQUE_ALPHA) != 0, blend == 2);
  }
}

// Device 6 puts an 8-bit palette into the local buffer after the image
// through the depth unit's registers, which it restores; a palette change
// brings it again.
TEST_F(Texture1, Device6PaletteDownload) {
  Start(FAMILY_1, 6);
  sim::Palette& pal = dd->NewPalette();
  sim::Surface& s = Placed(dd->Texture(32, 32, sim::PaletteFormat(8)), 0x8000)[0];
  dd->SetPalette(s, &pal);
  ctx->dwDepthReadControl = 0x55;
  ctx->dwDepthOffset = 0x1234;
  Bind(CreateTexture(s));
  const DWORD dest = Address(s) + 32 * s.gbl.lPitch / 4;
  Writes w = LoadNow(6);
  EXPECT_EQ(ValuesOf(w, reg::LocalBufferOffset), (std::vector<DWORD>{dest, 0x1234}));
  EXPECT_EQ(ValuesOf(w, reg::DepthReadControl), (std::vector<DWORD>{0, 0x55}));
  EXPECT_EQ(ValuesOf(w, reg::Reg0x11eDownload), std::vector<DWORD>{0});
  const std::vector<DWORD> words = ValuesOf(w, reg::LocalBufferPort);
  ASSERT_EQ(words.size(), 256u);
  EXPECT_EQ(words[255], PaletteWord(pal.entries[255]));
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09aPaletteSource), std::vector<DWORD>{dest});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09bPaletteMode), std::vector<DWORD>{0x10000});

  MarkTextureForReload(ctx);
  EXPECT_FALSE(Wrote(LoadNow(6), reg::LocalBufferPort));
  pal.SetEntry(0, 9, 9, 9);
  MarkTextureForReload(ctx);
  EXPECT_EQ(ValuesOf(LoadNow(6), reg::LocalBufferPort).size(), 256u);

  // Without the palette lines (a surface the driver did not size) nothing
  // is written past the image, and the texture cannot be drawn.
  s.gbl.dwBlockSizeX = 32 * s.gbl.lPitch;
  pal.SetEntry(0, 1, 1, 1);
  MarkTextureForReload(ctx);
  w = LoadNow(6);
  EXPECT_FALSE(Wrote(w, reg::LocalBufferPort));
  EXPECT_EQ(ctx->bTextureValid, 0u);
}

// A 4096 texture's thirteenth level has no register: device 6 writes 12.
TEST_F(Texture1, LevelRegistersBounded) {
  Start(FAMILY_1, 6);
  sim::SurfaceGroup& g = dd->Texture(4096, 4096, sim::Rgb555(), 13);
  for (size_t i = 0; i < g.size(); ++i) g[i].gbl.fpVidMem = block->fpLocalBuffer + 0x100 * i;
  Bind(CreateTexture(g[0]));
  const Writes w = LoadNow(6);
  for (DWORD i = 0; i < 12; ++i) EXPECT_EQ(ValuesOf(w, reg::Reg0x0a0Tex + i).size(), 1u) << i;
}

class Texture1Differential : public Texture1 {
 protected:
  Writes Run(bool dma) {
    Start(FAMILY_1, 6, dma);
    sim::Palette& pal = dd->NewPalette();
    sim::Surface& p8 = Placed(dd->Texture(32, 32, sim::PaletteFormat(8)), 0x8000)[0];
    dd->SetPalette(p8, &pal);
    sim::Surface& p4 = Placed(dd->Texture(16, 16, sim::PaletteFormat(4)), 0x10000)[0];
    dd->SetPalette(p4, &pal);
    sim::SurfaceGroup& mip = Placed(dd->Texture(64, 64, sim::Rgb555(), 7), 0x20000);
    dd->SetColorKey(mip[0], DDCKEY_SRCBLT, {0x7c00, 0x7c00});
    Writes all;
    for (DWORD h : {CreateTexture(p8), CreateTexture(p4), CreateTexture(mip[0]), 0u, 1u}) {
      Bind(h);
      const Writes w = WithoutSync(Load(LoadTextureStateDevice6));
      all.insert(all.end(), w.begin(), w.end());
    }
    return all;
  }
};

TEST_F(Texture1Differential, FifoAndDmaAgree) {
  const Writes fifo = Run(false);
  TearDown();
  SetUp();
  EXPECT_EQ(fifo, Run(true));
  EXPECT_GT(fifo.size(), 300u);
}

}  // namespace
