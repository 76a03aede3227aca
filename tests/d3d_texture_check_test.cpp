// CheckTextureChanged through RenderPrimitive: a colour key set on the
// loaded texture and a new palette on a palettized one each load the
// texture exactly once; changes made while another texture was loaded are
// taken by that load.
#include <gtest/gtest.h>

#include "d3d/execute.h"
#include "d3d/texture.h"
#include "tests/validate_fixture.h"

namespace {

int gLoads = 0;
DWORD gHandle = 0;
// Stands for the family's validation: a DIRTY_TEXTURE loads the bound
// record the way the loaders leave it.
void WINAPI LoadingHook(DriverBlock*, D3DContext* ctx, DWORD) {
  if (!(ctx->dwDirty & DIRTY_TEXTURE)) return;
  ++gLoads;
  ctx->lpLoadedTexture = FindTexture(ctx, gHandle);
  ctx->bTextureValid = 1;
}
void WINAPI Draws(D3DContext*, const D3DINSTRUCTION*, D3DTLVERTEX*, const void*) {}

class TextureCheckTest : public ValidateTest {
 protected:
  RuntimeBuffer exe{16};
  RuntimeBuffer tl{64};
  D3DContext* ctx = nullptr;

  DWORD Texture(sim::Surface& s) {
    D3DHAL_TEXTURECREATEDATA r{ctx->dwContextHandle, &s.intf, 0, kUntouched};
    EXPECT_EQ(Hal().TextureCreate(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    return r.dwHandle;
  }
  // One line instruction; the number of loads it caused.
  int Line() {
    exe.Put(0, D3DLINE{0, 1});
    D3DHAL_RENDERPRIMITIVEDATA r{};
    r.dwhContext = ctx->dwContextHandle;
    r.lpExeBuf = &exe.lcl;
    r.lpTLBuf = &tl.lcl;
    r.diInstruction = {D3DOP_LINE, 4, 1};
    const int before = gLoads;
    Hal().RenderPrimitive(&r);
    EXPECT_EQ(r.ddrval, DD_OK);
    return gLoads - before;
  }
  void Bind(DWORD handle) {
    gHandle = handle;
    MarkTextureForReload(ctx);
  }
  // The context drawing lines through the loading hook, and an 8-bit
  // palettized texture with its palette.
  sim::Surface& PalettizedTexture(sim::Palette** palette) {
    ctx->pfnValidate = LoadingHook;
    ctx->pfnLine = Draws;
    sim::Surface& s = *Made(dd->Texture(16, 16, sim::PaletteFormat(8)));
    *palette = &dd->NewPalette();
    dd->SetPalette(s, *palette);
    return s;
  }
};

TEST_F(TextureCheckTest, ColourKeyAndPaletteChangesLoadExactlyOnce) {
  ctx = Fresh(FAMILY_4, 9, /*dma=*/false);
  ASSERT_NE(ctx, nullptr);
  sim::Palette* palette;
  sim::Surface& s = PalettizedTexture(&palette);
  sim::Palette& pal = *palette;
  sim::Surface& other = *Made(dd->Texture(16, 16, sim::Rgb565()));
  const DWORD tex = Texture(s), otherTex = Texture(other);

  Bind(tex);
  EXPECT_EQ(Line(), 1);  // the bind
  EXPECT_EQ(Line(), 0);

  dd->SetColorKey(s, DDCKEY_SRCBLT, {3, 3});
  EXPECT_EQ(Line(), 1);
  EXPECT_EQ(Line(), 0);

  pal.SetEntry(4, 1, 2, 3);
  FindTexture(ctx, tex)->dwPaletteSource = 0x40;
  EXPECT_EQ(Line(), 1);
  EXPECT_EQ(FindTexture(ctx, tex)->dwPaletteSource, 0u);  // downloaded again
  EXPECT_EQ(Line(), 0);

  // Both at once: still one load.
  dd->SetColorKey(s, DDCKEY_SRCBLT, {5, 5});
  pal.SetEntry(5, 1, 2, 3);
  EXPECT_EQ(Line(), 1);
  EXPECT_EQ(Line(), 0);

  // Changed while another texture was loaded: the bind's load takes them.
  Bind(otherTex);
  EXPECT_EQ(Line(), 1);
  dd->SetColorKey(s, DDCKEY_SRCBLT, {6, 6});
  pal.SetEntry(6, 1, 2, 3);
  EXPECT_EQ(Line(), 0);
  Bind(tex);
  EXPECT_EQ(Line(), 1);
  EXPECT_EQ(Line(), 0);
}

// An older runtime keeps no stamps: the palette is not compared.
TEST_F(TextureCheckTest, OlderRuntimesKeepNoPaletteStamps) {
  Restart();
  sim::BoardConfig c = Family(FAMILY_4, 9);
  c.dxVersion = 0x300;
  ASSERT_NE(Start(c, false), nullptr);
  ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  sim::Palette* palette;
  sim::Surface& s = PalettizedTexture(&palette);
  Bind(Texture(s));
  EXPECT_EQ(Line(), 1);
  palette->SetEntry(4, 1, 2, 3);
  EXPECT_EQ(Line(), 0);
}

}  // namespace
