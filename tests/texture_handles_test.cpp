// Texture handles and records: the buckets, the four callbacks, the level
// counts and the chip addresses of each mip level.
#include <cstring>

#include "tests/texture_fixture.h"

namespace {

class TextureHandles : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    Start(FAMILY_4, 9);
  }
  sim::Surface& Tex(DWORD w, DWORD h, DWORD levels = 1) {
    return Make(dd->Texture(w, h, sim::Rgb565(), levels))[0];
  }
};

// Handles count from 1 per context; 1 and 257 share bucket 1, the newer one
// at its head, and both stay reachable.
TEST_F(TextureHandles, CountFromOneAndChainNewestFirst) {
  sim::Surface& a = Tex(8, 8);
  sim::Surface& b = Tex(16, 16);
  EXPECT_EQ(CreateTexture(a), 1u);
  for (DWORD h = 2; h <= 256; ++h) ASSERT_EQ(CreateTexture(a), h);
  EXPECT_EQ(CreateTexture(b), 257u);

  TextureRecord* head = ctx->TextureBuckets[1];
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->dwTexHandle, 257u);
  ASSERT_NE(head->lpBucketNext, nullptr);
  EXPECT_EQ(head->lpBucketNext->dwTexHandle, 1u);
  EXPECT_EQ(head->lpBucketNext->lpBucketPrev, head);
  EXPECT_EQ(head->dwMagic, TEXTURE_MAGIC);
  EXPECT_EQ(head->dwOwnerContext, handle);
  EXPECT_EQ(GetSurf(257), std::make_pair(DD_OK, &b.intf));
  EXPECT_EQ(GetSurf(1), std::make_pair(DD_OK, &a.intf));
}

// Destroying unlinks the record wherever it sits in its chain; a destroyed
// handle is gone for every callback.
TEST_F(TextureHandles, DestroyUnlinksAndForgets) {
  sim::Surface& a = Tex(8, 8);
  for (DWORD h = 1; h <= 513; ++h) CreateTexture(a);  // 1, 257, 513 in bucket 1
  const size_t blocks = world().heapBlocks.size();
  EXPECT_EQ(Destroy(257), DD_OK);  // the middle of the chain
  EXPECT_EQ(world().heapBlocks.size(), blocks - 1);
  EXPECT_EQ(GetSurf(257).first, E_INVALIDARG);
  EXPECT_EQ(Destroy(257), E_INVALIDARG);
  EXPECT_EQ(Swap(257, 1), E_INVALIDARG);
  EXPECT_EQ(GetSurf(513).first, DD_OK);
  EXPECT_EQ(GetSurf(1).first, DD_OK);
  EXPECT_EQ(Destroy(513), DD_OK);  // the head
  EXPECT_EQ(ctx->TextureBuckets[1]->dwTexHandle, 1u);
  EXPECT_EQ(ctx->TextureBuckets[1]->lpBucketPrev, nullptr);
  EXPECT_EQ(Destroy(1), DD_OK);
  EXPECT_EQ(ctx->TextureBuckets[1], nullptr);
}

// Binding: a new record or a destroyed one under the stage-0 handle, and a
// destroyed record the chip still holds, make the loader run again.
TEST_F(TextureHandles, StageZeroChangesMarkForReload) {
  sim::Surface& a = Tex(8, 8);
  ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE] = 2;
  ctx->dwDirty = 0;
  CreateTexture(a);
  EXPECT_EQ(ctx->dwDirty & DIRTY_TEXTURE, 0u);
  CreateTexture(a);
  EXPECT_NE(ctx->dwDirty & DIRTY_TEXTURE, 0u);

  ctx->dwDirty = 0;
  ctx->lpLoadedTexture = Record(1);  // loaded earlier, no longer bound
  EXPECT_EQ(Destroy(1), DD_OK);
  EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
  EXPECT_NE(ctx->dwDirty & DIRTY_TEXTURE, 0u);
}

// Swap exchanges contents, not places: each handle names the other texture
// and stays in its own chain.
TEST_F(TextureHandles, SwapExchangesContentsNotPlaces) {
  sim::Surface& a = Tex(8, 8);
  sim::Surface& b = Tex(32, 16);
  const DWORD ha = CreateTexture(a), hb = CreateTexture(b);
  TextureRecord* ra = Record(ha);
  TextureRecord* rb = Record(hb);
  ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE] = ha;
  ctx->dwDirty = 0;
  EXPECT_EQ(Swap(ha, hb), DD_OK);
  EXPECT_EQ(Record(ha), ra);
  EXPECT_EQ(Record(hb), rb);
  EXPECT_EQ(ra->wTexWidth, 32);
  EXPECT_EQ(rb->wTexWidth, 8);
  EXPECT_EQ(GetSurf(ha).second, &b.intf);
  EXPECT_EQ(GetSurf(hb).second, &a.intf);
  EXPECT_NE(ctx->dwDirty & DIRTY_TEXTURE, 0u);
  EXPECT_EQ(block->lpBoard->dwFlags & BF_DRIVER_BUSY, 0u);

  TextureRecord before;
  memcpy(&before, ra, sizeof before);
  EXPECT_EQ(Swap(ha, ha), DD_OK);
  EXPECT_EQ(memcmp(&before, ra, sizeof before), 0);

  ctx->dwDirty = 0;
  EXPECT_EQ(Swap(ha, 99), E_INVALIDARG);
  EXPECT_NE(ctx->dwDirty & DIRTY_TEXTURE, 0u);
}

// A handle that names no live context: 0x200 from every callback, nothing
// changed; a record with the alternate magic is no live context either.
TEST_F(TextureHandles, DeadContexts) {
  sim::Surface& a = Tex(8, 8);
  CreateTexture(a);
  for (DWORD context : {0u, handle + 1, 200u}) {
    D3DHAL_TEXTURECREATEDATA c{context, &a.intf, 0, -1};
    EXPECT_EQ(Hal().TextureCreate(&c), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(c.ddrval, D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(Destroy(1, context), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(Swap(1, 1, context), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(GetSurf(1, context).first, D3DHAL_CONTEXT_BAD);
  }
  EXPECT_EQ(ctx->dwLastTextureHandle, 1u);

  ctx->dwMagic = kAltContextMagic;
  EXPECT_EQ(GetSurf(1).first, D3DHAL_CONTEXT_BAD);
  EXPECT_EQ(Swap(1, 1), D3DHAL_CONTEXT_BAD);
  EXPECT_EQ(Destroy(1), D3DHAL_CONTEXT_BAD);
  EXPECT_EQ(ctx->dwMagic, kAltContextMagic);
  ctx->dwMagic = D3DCONTEXT_MAGIC;
  EXPECT_EQ(Destroy(1), DD_OK);
}

// No memory for the record: E_OUTOFMEMORY, and the handle stays used. No
// surface: E_INVALIDARG and no handle.
TEST_F(TextureHandles, CreateFailures) {
  sim::Surface& a = Tex(8, 8);
  world().failHeapAllocs = 1;
  CreateTexture(a, E_OUTOFMEMORY);
  EXPECT_EQ(CreateTexture(a), 2u);
  D3DHAL_TEXTURECREATEDATA r{handle, nullptr, 0, -1};
  Hal().TextureCreate(&r);
  EXPECT_EQ(r.ddrval, E_INVALIDARG);
  EXPECT_EQ(ctx->dwLastTextureHandle, 2u);
}

// Destroying the context frees the records it owns.
TEST_F(TextureHandles, ContextDestroyFreesItsTextures) {
  sim::Surface& a = Tex(8, 8);
  const size_t before = world().heapBlocks.size();
  for (int i = 0; i < 300; ++i) CreateTexture(a);
  EXPECT_EQ(world().heapBlocks.size(), before + 300);
  D3DHAL_CONTEXTDESTROYDATA r{handle, -1};
  Hal().ContextDestroy(&r);
  EXPECT_EQ(r.ddrval, DD_OK);
  ctx = nullptr;
  EXPECT_EQ(world().heapBlocks.size(), before);
}

// --- Levels ---

TEST(TextureSizes, Tables) {
  const DWORD code[][2] = {{4, 3}, {8, 0}, {16, 1}, {24, 4}, {32, 2}, {12, 0}, {64, 0}, {0, 0}};
  for (auto [bpp, c] : code) EXPECT_EQ(SizeCodeByBpp(bpp), c) << bpp;
  const DWORD shift[][2] = {{8, 0}, {16, 1}, {24, 0}, {32, 2}, {4, 0}, {64, 0}};
  for (auto [bpp, s] : shift) EXPECT_EQ(ByteShiftByBpp(bpp), s) << bpp;
  const DWORD log[][2] = {{0, 1}, {1, 0}, {2, 1}, {3, 2}, {64, 6}, {65, 7}, {8192, 13}};
  for (auto [n, l] : log) EXPECT_EQ(CeilLog2(n), l) << n;
}

// A 256x64 mip-mapped texture counts 9 levels; with only 256 and 128
// attached, levels 2..11 repeat level 1.
TEST_F(TextureHandles, MissingLevelsRepeatTheSmallest) {
  sim::SurfaceGroup& g = Make(dd->Texture(256, 64, sim::Rgb565(), 2));
  TextureRecord* t = Record(CreateTexture(g[0]));
  EXPECT_EQ(t->dwLevelCount, 9u);
  EXPECT_EQ(t->bMipMapped, 1u);
  EXPECT_EQ(t->TexLevels[1].lpLevelSurface, &g[1].lcl);
  EXPECT_EQ(t->TexLevels[1].dwLog2Width, 7u);
  EXPECT_EQ(t->TexLevels[1].dwLog2Height, 5u);
  for (DWORD i = 2; i < TEXTURE_LEVELS; ++i)
    EXPECT_EQ(memcmp(&t->TexLevels[i], &t->TexLevels[1], sizeof(TextureLevel)), 0) << i;
  EXPECT_NE(t->TexLevels[0].dwLevelAddress, t->TexLevels[1].dwLevelAddress);
}

TEST_F(TextureHandles, MipMapWithoutLevelsIsOneLevel) {
  sim::Surface& s = Tex(64, 64);
  s.lcl.ddsCaps.dwCaps |= DDSCAPS_MIPMAP;
  TextureRecord* t = Record(CreateTexture(s));
  EXPECT_EQ(t->bMipMapped, 0u);
  EXPECT_EQ(t->dwLevelCount, 1u);
}

// Level addresses in texels from the framebuffer: 24 bpp divides the byte
// offset by 3, 4 bpp doubles it; the layout carries the size code and the
// pitch's partial products.
TEST_F(TextureHandles, LevelAddressesByDepth) {
  struct Case {
    DDPIXELFORMAT format;
    DWORD code;
  };
  const Case cases[] = {{sim::PaletteFormat(4), PSIZE_4BPP},
                        {sim::PaletteFormat(8), PSIZE_8BPP},
                        {sim::Rgb565(), PSIZE_16BPP},
                        {sim::RgbFormat(24, 0xff0000, 0xff00, 0xff), PSIZE_24BPP},
                        {sim::Argb8888(), PSIZE_32BPP}};
  Make(dd->Texture(8, 8, sim::Rgb565()));  // nothing at offset 0 below
  for (const Case& c : cases) {
    sim::Surface& s = Make(dd->Texture(64, 32, c.format))[0];
    const TextureRecord* t = Record(CreateTexture(s));
    const DWORD offset = static_cast<DWORD>(s.gbl.fpVidMem - block->fpFrameBuffer);
    const DWORD texels = c.code == PSIZE_24BPP   ? offset / 3
                         : c.code == PSIZE_4BPP  ? offset * 2
                         : c.code == PSIZE_16BPP ? offset / 2
                         : c.code == PSIZE_32BPP ? offset / 4
                                                 : offset;
    const TextureLevel& l = t->TexLevels[0];
    EXPECT_EQ(l.dwLevelOffset, offset) << c.code;
    EXPECT_EQ(l.dwLevelAddress, texels) << c.code;
    EXPECT_EQ(l.dwLevelLayout >> LAYOUT_SIZE_SHIFT, c.code);
    EXPECT_EQ(l.dwLevelLayout & LAYOUT_PP_MASK, l.dwPP0 | l.dwPP1 << 3 | l.dwPP2 << 6);
    EXPECT_NE(l.dwLevelLayout & LAYOUT_PP_MASK, 0u);
    EXPECT_FLOAT_EQ(l.fLevelScaleU, 64.0f / 2048);
    EXPECT_FLOAT_EQ(l.fLevelScaleV, 32.0f / 2048);
  }
}

// An AGP level is measured from the AGP window and carries bit 30; a window
// move followed by a refresh measures it from the new base.
TEST_F(TextureHandles, AgpLevelsFromTheWindow) {
  AnnounceAgpHeap();
  dd->agpNext += 0x10000;
  sim::Surface& s = Make(dd->AgpTexture(64, 64, sim::Rgb565()))[0];
  ASSERT_TRUE(s.caps() & DDSCAPS_NONLOCALVIDMEM);
  TextureRecord* t = Record(CreateTexture(s));
  const DWORD off = s.more.fpPhysicalVidMem - block->dwAgpWindowDev;
  EXPECT_EQ(t->dwMemoryKind, TEXMEM_AGP);
  EXPECT_EQ(t->dwAgpBase, block->dwAgpWindowDev);
  EXPECT_EQ(t->TexLevels[0].dwLevelOffset, off);
  EXPECT_EQ(t->TexLevels[0].dwLevelAddress, off / 2 | LEVEL_AGP);

  block->dwAgpWindowDev += 0x8000;
  t->dwPaletteSource = 5;
  RefreshTextureLevels(block, t);
  EXPECT_EQ(t->TexLevels[0].dwLevelAddress, (off - 0x8000) / 2 | LEVEL_AGP);
  EXPECT_EQ(t->dwPaletteSource, 0u);
}

// A surface that moved: the refresh follows it along the whole chain.
TEST_F(TextureHandles, RefreshFollowsTheChain) {
  sim::SurfaceGroup& g = Make(dd->Texture(64, 64, sim::Rgb565(), 7));
  TextureRecord* t = Record(CreateTexture(g[0]));
  EXPECT_EQ(t->dwLevelCount, 7u);
  for (size_t i = 0; i < g.size(); ++i) g[i].gbl.fpVidMem += 0x100;
  RefreshTextureLevels(block, t);
  for (DWORD i = 0; i < 7; ++i)
    EXPECT_EQ(t->TexLevels[i].dwLevelAddress,
              static_cast<DWORD>(g[i].gbl.fpVidMem - block->fpFrameBuffer) / 2)
        << i;
  for (DWORD i = 7; i < TEXTURE_LEVELS; ++i) EXPECT_EQ(t->TexLevels[i].lpLevelSurface, nullptr);
}

// Families 1 and 10 report 4096 and 8192 textures: their 13 and 14 levels
// are bounded to the 12 the record holds, and nothing beyond is written.
class TextureLevelBound : public TextureTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(TextureLevelBound, LevelCountIsBounded) {
  Start(GetParam(), GetParam() == FAMILY_1 ? 6 : 1);
  for (DWORD side : {4096u, 8192u}) {
    // Records only: the levels are never drawn, so they need no memory.
    sim::SurfaceGroup& g = dd->Texture(side, side, sim::Rgb565(), CeilLog2(side) + 1);
    for (size_t i = 0; i < g.size(); ++i) g[i].gbl.fpVidMem = block->fpLocalBuffer + 64 * i;
    TextureRecord* t = Record(CreateTexture(g[0]));
    EXPECT_EQ(t->dwLevelCount, TEXTURE_LEVELS) << side;
    EXPECT_EQ(t->bMipMapped, 1u);
    EXPECT_EQ(t->PrivateCopy.dwMagic, SURFACE_PRIVATE_MAGIC);
    EXPECT_EQ(t->dwTopLog2Width, CeilLog2(side));
    RefreshTextureLevels(block, t);
    EXPECT_EQ(t->dwTopLog2Height, CeilLog2(side));
    EXPECT_EQ(t->dwLevelCount, TEXTURE_LEVELS);
  }
}
INSTANTIATE_TEST_SUITE_P(Families, TextureLevelBound, ::testing::Values(FAMILY_1, FAMILY_10));

}  // namespace
