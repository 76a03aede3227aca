// TriIndexed and its twins: slot matching and vertex reuse, the cull
// table, the textured words, mip words per call, stipple, the request's
// contract checked, FIFO against DMA.
#include <gtest/gtest.h>

#include "tests/renderer9_fixture.h"

namespace {

TEST_F(DrawPrimRendererTest, ListReusesSlots) {
  Start9();
  Cull(D3DCULL_NONE);
  ctx->dwRenderFlags = RF_GOURAUD;
  const std::vector<D3DTLVERTEX> v = {Vtx(10, 10, 0x80000001), Vtx(50, 10, 0x40000002),
                                      Vtx(10, 50, 0x20000003), Vtx(50, 50, 0x10000004)};
  const auto words = RunIndexed(TriIndexed, v, {0, 1, 2, 2, 1, 3});
  std::vector<DWORD> want;
  for (DWORD s = 0; s < 3; ++s)
    Append(want, {SlotTag(s, SLOT_XYZ), F(v[s].sx), F(v[s].sy), F(v[s].sz)});
  Append(want, {IndexedColourTag(0), 0x80000001, IndexedColourTag(1), 0x80000002,
                IndexedColourTag(2), 0x80000003, reg::StartTriangle, kDrawTriangle});
  // (2, 1, 3): index 2 stays in slot 2 (corner 0), 1 in slot 1, 3 loads
  // into slot 0; every colour carries corner 0's alpha.
  Append(want, {SlotTag(0, SLOT_XYZ), F(v[3].sx), F(v[3].sy), F(v[3].sz)});
  Append(want, {IndexedColourTag(0), 0x20000004, IndexedColourTag(1), 0x20000002,
                IndexedColourTag(2), 0x20000003, reg::StartTriangle, kDrawTriangle});
  EXPECT_EQ(words, want);
  ASSERT_EQ(Drawn(), 2u);
  const sim::DrawnPrimitive& p = chip().primitives[1];
  EXPECT_EQ(p.slot[0].x, 50.0f);
  EXPECT_EQ(p.slot[0].y, 50.0f);
  EXPECT_EQ(p.slot[2].packed, 0x20000003u);
}

// Repeated indices take a slot each; the mesh order (1, 2, 0) after (0, 1,
// 2) sends nothing but colours and the draw word.
TEST_F(DrawPrimRendererTest, SlotMatchingCases) {
  struct Case {
    std::vector<WORD> idx;
    size_t words;  // of the last triangle
  } cases[] = {
      {{5, 5, 6}, 4 * 3 + 8},
      {{0, 1, 2, 1, 2, 0}, 8},
      {{0, 1, 2, 2, 0, 3}, 4 + 8},
      {{0, 1, 2, 3, 4, 5}, 12 + 8},
  };
  for (const Case& c : cases) {
    Start9();
    Cull(D3DCULL_NONE);
    ctx->dwRenderFlags = RF_GOURAUD;
    std::vector<D3DTLVERTEX> v;
    for (int i = 0; i < 7; ++i) v.push_back(Vtx(10.0f * i, 7.0f * i * i, 0xff000000 + i));
    const auto words = RunIndexed(TriIndexed, v, c.idx);
    const size_t tris = c.idx.size() / 3;
    ASSERT_EQ(Drawn(), tris);
    size_t first = tris == 1 ? 0 : 20;
    EXPECT_EQ(words.size() - first, c.words);
    // Whatever was reused, the chip draws the triangle the indices name.
    const sim::DrawnPrimitive& p = chip().primitives.back();
    for (int k = 0; k < 3; ++k) {
      const WORD i = c.idx[c.idx.size() - 3 + k];
      bool found = false;
      for (int s = 0; s < 3; ++s) found |= p.slot[s].x == v[i].sx && p.slot[s].y == v[i].sy;
      EXPECT_TRUE(found) << "corner " << k;
    }
    Restart();
  }
}

TEST_F(DrawPrimRendererTest, CullTable) {
  const float nan = std::nanf("");
  struct Case {
    DWORD mode;
    std::vector<D3DTLVERTEX> v;
    bool drawn;
  } cases[] = {
      {D3DCULL_CCW, Clockwise(), true},
      {D3DCULL_CW, Clockwise(), false},
      {D3DCULL_NONE, Clockwise(), true},
      {D3DCULL_CCW, {Clockwise()[0], Clockwise()[2], Clockwise()[1]}, false},
      {D3DCULL_CW, {Clockwise()[0], Clockwise()[2], Clockwise()[1]}, true},
      {D3DCULL_CCW, {Vtx(0, 0), Vtx(5, 5), Vtx(10, 10)}, false},
      {D3DCULL_CW, {Vtx(0, 0), Vtx(5, 5), Vtx(10, 10)}, false},
      {D3DCULL_NONE, {Vtx(nan, 0), Vtx(5, 5), Vtx(10, 0)}, false},
      {D3DCULL_CCW, {Vtx(0, 0), Vtx(5, nan), Vtx(10, 0)}, false},
  };
  for (const Case& c : cases) {
    Start9();
    Cull(c.mode);
    const auto words = RunIndexed(TriIndexed, c.v, {0, 1, 2});
    EXPECT_EQ(Drawn(), c.drawn ? 1u : 0u) << c.mode;
    if (!c.drawn) {
      EXPECT_TRUE(words.empty());
    }
    Restart();
  }
}

// The first textured Gouraud triangle: 32 words.
TEST_F(DrawPrimRendererTest, FirstTexturedGouraudTriangle) {
  Start9();
  Texture();
  ctx->dwRenderFlags = RF_TEXTURE | RF_GOURAUD | RF_PERSPECTIVE;
  const auto v = Clockwise();
  const auto words = RunIndexed(TriIndexed, v, {0, 1, 2});
  std::vector<DWORD> want;
  for (DWORD s = 0; s < 3; ++s) {
    const float q = v[s].rhw;
    Append(want, {SlotTag(s, SLOT_STQSXYZ), F(v[s].tu * 0.125f * q), F(v[s].tv * 0.125f * q), F(q),
                  F(0.0f), F(v[s].sx), F(v[s].sy), F(v[s].sz)});
  }
  const DWORD a0 = v[0].color & 0xff000000;
  Append(want, {IndexedColourTag(0), (v[0].color & 0xffffff) | a0, IndexedColourTag(1),
                (v[1].color & 0xffffff) | a0, IndexedColourTag(2), (v[2].color & 0xffffff) | a0,
                reg::StartTriangle, kDrawTriangle});
  EXPECT_EQ(words.size(), 32u);
  EXPECT_EQ(words, want);
}

// Level words go out once per call before the first triangle, again only
// when the level changes, and again in the next call.
TEST_F(DrawPrimRendererTest, MipWordsOnlyOnChange) {
  Start9();
  Texture(1.0f, 4);
  ctx->dwRenderFlags = RF_TEXTURE | RF_MIPMAP;
  // Texel area 1/4 of the first triangle (1600 px^2 x K = 1): a fixed level.
  std::vector<D3DTLVERTEX> v = Clockwise();
  auto more = Clockwise(100, 100);
  v.insert(v.end(), more.begin(), more.end());
  auto levelWrites = [&] {
    size_t n = 0;
    for (const Write& w : Writes()) n += w.first == reg::TexLevelAddress;
    return n;
  };
  RunIndexed(TriIndexed, v, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(levelWrites(), 1u);
  chip().ClearTrace();
  RunIndexed(TriIndexed, v, {0, 1, 2});
  EXPECT_EQ(levelWrites(), 1u) << "each call sends its first level";
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_LEVEL], 1);
  // |At| = 4 |A| selects level 2; equal magnitudes level 1.
  struct Case {
    float k;
    DWORD level;
  } cases[] = {{4.0f, 2}, {1.0f, 1}, {1e30f, 3}, {1e-30f, 0}};
  for (const Case& c : cases) {
    chip().ClearTrace();
    const auto& t = Clockwise();
    const float at = std::fabs((t[0].tu - t[2].tu) * (t[1].tv - t[2].tv) -
                               (t[1].tu - t[2].tu) * (t[0].tv - t[2].tv));
    const float a = std::fabs(TriangleSignedArea(t[0], t[1], t[2]));
    ctx->fLodScale = c.k * a / at;
    RunIndexed(TriIndexed, t, {0, 1, 2});
    std::vector<DWORD> addr;
    for (const Write& w : Writes())
      if (w.first == reg::TexLevelAddress) addr.push_back(w.second);
    EXPECT_EQ(addr, std::vector<DWORD>{tex.level(c.level).dwLevelAddress}) << c.k;
  }
}

TEST_F(DrawPrimRendererTest, StippleOnlyOnChange) {
  Start9();
  ctx->dwRenderFlags = RF_STIPPLEDALPHA;
  const auto v = Clockwise();  // V0 alpha 0x80: level 8
  RunIndexed(TriIndexed, v, {0, 1, 2});
  chip().ClearTrace();
  const auto words = RunIndexed(TriIndexed, v, {0, 1, 2});
  for (DWORD w : words) EXPECT_NE(w, kStippleRowsTag);
  EXPECT_EQ(ctx->dwStippleLevel, 8u);
  ASSERT_EQ(Drawn(), 1u);
  EXPECT_EQ(chip().primitives[0].word, kDrawTriangle | DRAW_STIPPLE);
  EXPECT_EQ(chip().primitives[0].flatColour, FlatColourWord(v[0].color));
}

TEST_F(DrawPrimRendererTest, AntialiasTwinDoublesXY) {
  Start9();
  Texture(1.0f, 4);
  ctx->dwRenderFlags = RF_TEXTURE | RF_MIPMAP;
  std::vector<D3DTLVERTEX> v = Clockwise();
  v[0].sx = 10.5f;
  const auto plain = RunIndexed(TriIndexed, v, {0, 1, 2});
  const auto twin = RunIndexed(TriIndexedAA, v, {0, 1, 2});
  ASSERT_EQ(plain.size(), twin.size()) << "same level words, same cull";
  ASSERT_EQ(Drawn(), 2u);
  EXPECT_EQ(chip().primitives[1].slot[0].x, 21.0f);
  EXPECT_EQ(chip().primitives[1].slot[0].y, 20.0f);
  EXPECT_EQ(chip().primitives[1].slot[0].z, v[0].sz);
}

// The request's contract broken: a trailing index short of a triangle is
// ignored, a triangle naming a vertex past the array is dropped and the
// walk goes on. Nothing is read outside the arrays (ASan).
TEST_F(DrawPrimRendererTest, IndicesCheckedAgainstTheArrays) {
  Start9();
  Cull(D3DCULL_NONE);
  const std::vector<D3DTLVERTEX> v = Clockwise();
  RunIndexed(TriIndexed, v, {0, 1, 2, 0, 1});
  EXPECT_EQ(Drawn(), 1u);
  RunIndexed(TriIndexed, v, {0, 1, 3, 0, 40000, 2, 2, 1, 0});
  EXPECT_EQ(Drawn(), 2u);
  EXPECT_TRUE(RunIndexed(TriIndexed, v, {}).empty());
  EXPECT_TRUE(RunIndexed(TriIndexed, v, {0, 1}).empty());
}

// Re-base and wrap marks: once coordinates were re-based every triangle
// ends with the slots emptied, so every vertex goes out in full.
TEST_F(DrawPrimRendererTest, TexAdjustFlags) {
  Start9();
  Texture();
  Cull(D3DCULL_NONE);
  ctx->dwRenderFlags = RF_TEXTURE;
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = WRAP_U;
  auto v = Clockwise();
  v[0].tu = 0.9f, v[1].tu = 0.1f, v[2].tu = 0.2f;
  RunIndexed(TriIndexed, v, {0, 1, 2});
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_WRAPPED_U], 1);
  ASSERT_EQ(Drawn(), 1u);
  EXPECT_FLOAT_EQ(chip().primitives[0].slot[1].s, 1.1f * 0.125f);
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = 0;
  v[0].tu = 8.2f, v[1].tu = 8.9f, v[2].tu = 9.1f;
  const auto words = RunIndexed(TriIndexed, v, {0, 1, 2, 0, 1, 2});
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_WRAPPED_U], 0);
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_REBASED], 1);
  EXPECT_FLOAT_EQ(chip().primitives[2].slot[2].s, 7.1f * 0.125f);
  // Both triangles send all three slots in full: 24 vertex words, the flat
  // colour and the draw word each.
  EXPECT_EQ(words.size(), 2 * 28u);
}

// A call whose vertex array is short beside its index list reads the array
// before its walk (one alpha? every u and v inside the re-base limits?) to
// spare the triangles' own tests: the chip receives what the same list
// drawn from an array too long to be read (padded with vertices no index
// names) gives it, for a mesh whose vertices agree and for one vertex that
// does not, at each place of the reads' steps of eight.
TEST_F(DrawPrimRendererTest, ArrayReadsSpareOnlyTheirTests) {
  // 5 x 5 vertices, 32 triangles: 25 vertices against 96 indices are read;
  // 49 are not.
  std::vector<WORD> idx;
  for (WORD y = 0; y < 4; ++y)
    for (WORD x = 0; x < 4; ++x) {
      const WORD a = y * 5 + x;
      idx.insert(idx.end(), {a, WORD(a + 1), WORD(a + 5), WORD(a + 5), WORD(a + 1), WORD(a + 6)});
    }
  enum Odd { NONE, ALPHA, U_PAST_LIMIT, V_NAN, U_ON_LIMIT };
  for (Odd odd : {NONE, ALPHA, U_PAST_LIMIT, V_NAN, U_ON_LIMIT})
    for (int at : {0, 7, 8, 9, 16, 24}) {
      std::vector<D3DTLVERTEX> v;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
          v.push_back(Vtx(20.0f * x, 20.0f * y, 0x80203040u + 0x10101 * (x + y), 0,
                          0.25f * x - 0.5f, 0.25f * y, 0.5f, 0.5f + 0.1f * x));
      if (odd == ALPHA) v[at].color ^= 0x40000000;
      if (odd == U_PAST_LIMIT) v[at].tu = -9.5f;
      if (odd == V_NAN) v[at].tv = std::nanf("");
      if (odd == U_ON_LIMIT) v[at].tu = 8.0f;
      std::vector<D3DTLVERTEX> padded = v;
      padded.resize(49, Vtx(0, 0, 0x11000000, 0, 100.0f, 100.0f));
      const std::string what = std::to_string(odd) + " at " + std::to_string(at);
      std::vector<Write> seen[2];
      DWORD adjust[2];
      size_t drawn[2];
      for (int k = 0; k < 2; ++k) {
        Start9();
        Texture();
        Cull(D3DCULL_NONE);
        Bands();
        ctx->dwRenderFlags = RF_TEXTURE | RF_GOURAUD | RF_PERSPECTIVE;
        RunIndexed(TriIndexed, k == 0 ? v : padded, idx, false);
        seen[k] = Writes();
        adjust[k] = AdjustWord(ctx.get());
        drawn[k] = Drawn();
        Restart();
      }
      EXPECT_EQ(seen[0], seen[1]) << what;
      EXPECT_EQ(adjust[0], adjust[1]) << what;
      // The odd vertex is drawn as such: cut into bands, or re-based.
      EXPECT_EQ(drawn[0] > idx.size() / 3, odd == ALPHA) << what;
      EXPECT_EQ((adjust[0] & TexAdjustBit(TEX_ADJUST_REBASED)) != 0,
                odd == U_PAST_LIMIT || odd == U_ON_LIMIT)
          << what;
    }
}

// FIFO and DMA give the chip the same writes, at screen size and in the
// antialias twin (a batch on the DMA path stores its slots in its own way).
TEST_F(DrawPrimRendererTest, FifoMatchesDma) {
  std::vector<D3DTLVERTEX> v;
  std::vector<WORD> idx;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      v.push_back(Vtx(10.0f * x, 10.0f * y, 0x80402010u * (x + 1) + y, 0x11223344u * y, 0.1f * x,
                      0.2f * y));
  for (WORD y = 0; y < 3; ++y)
    for (WORD x = 0; x < 3; ++x) {
      const WORD a = y * 4 + x;
      idx.insert(idx.end(), {a, WORD(a + 1), WORD(a + 4), WORD(a + 4), WORD(a + 1), WORD(a + 5)});
    }
  const DWORD flags[] = {RF_GOURAUD | RF_FOG | RF_SPECULAR,
                         RF_TEXTURE | RF_MIPMAP | RF_GOURAUD | RF_STIPPLEDALPHA,
                         RF_TEXTURE | RF_SPECULAR | RF_PERSPECTIVE,
                         RF_GOURAUD,
                         RF_TEXTURE | RF_GOURAUD | RF_PERSPECTIVE,
                         0};
  for (DrawPrimRenderer r : {TriIndexed, TriIndexedAA})
    for (DWORD f : flags)
      ExpectFifoMatchesDma([&] { ctx->dwRenderFlags = f; },
                           [&] {
                             RunIndexed(r, v, idx, false);
                             EXPECT_EQ(Drawn(), idx.size() / 3);
                           },
                           std::to_string(f) + (r == TriIndexedAA ? " twin" : ""));
}

}  // namespace

namespace {

// A mip level in AGP memory past the window: TriIndexed sends the level's
// fetch and layout words, hands what it wrote to the chip, synchronises it,
// moves the window (the sync reads the FIFO room), then sends the level
// address and the triangle in a new
// reservation; the second triangle of the call keeps the level and the
// window.
TEST_F(DrawPrimRendererTest, AgpWindowMovesBeforeTheLevelAddress) {
  constexpr DWORD kGartDev = 0x10000000;
  constexpr FLATPTR kGartLin = 0x40000000;
  Start9();
  Texture(1.0f, 1);
  AgpLevelSurface level(kGartDev + 0x900000);
  tex.record.lpTexSurface = &level.lcl;
  tex.level(0).lpLevelSurface = &level.lcl;
  tex.record.dwAgpBase = kGartDev;
  block->fpGARTDev = kGartDev;
  block->fpGARTLin = kGartLin;
  block->dwAgpWindowDev = kGartDev;
  ctx->dwRenderFlags = RF_TEXTURE | RF_MIPMAP;
  const DWORD subBuffer = board()->dwCurSubBuffer;

  std::vector<D3DTLVERTEX> v = Clockwise();
  const auto second = Clockwise(100, 100);
  v.insert(v.end(), second.begin(), second.end());
  RunIndexed(TriIndexed, v, {0, 1, 2, 3, 4, 5}, /*wantWords=*/false);

  const std::string trace = ReadsAndWrites();
  EXPECT_EQ(trace.rfind("0ce 0b1 R 180 188 180 AGP 0b0 230 ", 0), 0u) << trace;
  EXPECT_EQ(trace.find("AGP", trace.find("AGP") + 1), std::string::npos) << trace;
  EXPECT_EQ(block->dwAgpWindowDev, kGartDev + 0x900000);
  EXPECT_EQ(block->fpAgpWindow, kGartLin + 0x900000);
  EXPECT_EQ(tex.record.dwAgpBase, kGartDev + 0x900000);
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), std::vector<DWORD>{0x40000000});
  EXPECT_NE(board()->dwCurSubBuffer, subBuffer) << "the words before the move went out alone";
  ASSERT_EQ(Drawn(), 2u);
  EXPECT_EQ(chip().primitives[0].slot[0].x, v[0].sx);
  EXPECT_EQ(chip().primitives[1].slot[2].y, v[5].sy);
}

}  // namespace

namespace {

// A textured list whose mip level changes within runs of triangles and
// fills several sub-buffers on the DMA path: the chip receives what the
// FIFO path gives it (the level words where the level changes, every
// triangle), and each sub-buffer handed over ends where the next
// triangle's own room test fails, after a last triangle that passed it.
TEST_F(DrawPrimRendererTest, MipLevelChangesAcrossSubBuffers) {
  std::vector<D3DTLVERTEX> v;
  std::vector<WORD> idx;
  Start9(true);
  const DWORD size = block->dwSubBufferDwords * 4;
  // Triangles of 30 to 38 words; runs of two small and three large ones.
  const DWORD n = 3 * size / 120 + 2;
  for (DWORD i = 0; i < n; ++i) {
    const float s = i % 5 < 2 ? 4.0f : 16.0f, x = static_cast<float>(i % 40) * 20;
    const float y = static_cast<float>(i / 40) * 20;
    for (const D3DTLVERTEX& c : Clockwise(x, y, s)) v.push_back(c);
    for (DWORD k = 0; k < 3; ++k) idx.push_back(static_cast<WORD>(3 * i + k));
  }
  const auto& t = Clockwise();
  const float at = std::fabs((t[0].tu - t[2].tu) * (t[1].tv - t[2].tv) -
                             (t[1].tu - t[2].tu) * (t[0].tv - t[2].tv));
  const float small = std::fabs(TriangleSignedArea(v[0], v[1], v[2]));
  // Level 1 for the small triangles (half a level above the rounding
  // edge), 0 for the large ones.
  auto setup = [&] {
    ctx->dwRenderFlags = RF_TEXTURE | RF_MIPMAP | RF_GOURAUD;
    ctx->fLodScale = 1.5f * small / at;
  };
  ExpectFifoMatchesDma(
      setup,
      [&] {
        RunIndexed(TriIndexed, v, idx, false);
        EXPECT_EQ(Drawn(), n);
        EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress).size(),
                  1 + 2 * ((n - 1) / 5) + ((n - 1) % 5 >= 2));
      },
      "mip runs");

  Start9(true);
  Texture();
  Cull(D3DCULL_NONE);
  setup();
  const size_t before = chip().transfers.size();
  RunIndexed(TriIndexed, v, idx, false);
  ASSERT_EQ(Drawn(), n);
  const std::vector<sim::DmaTransfer> sent(chip().transfers.begin() + before,
                                           chip().transfers.end());
  ASSERT_GE(sent.size(), 3u);
  // The last hand-over is the final flush: it ends anywhere.
  for (size_t k = 0; k + 1 < sent.size(); ++k) {
    const DWORD* words = nullptr;
    for (DWORD i = 0; i < board()->dwSubBufferCount; ++i)
      if (board()->subBuffers[i].dwPhysical == sent[k].physical)
        words = reinterpret_cast<const DWORD*>(board()->subBuffers[i].fpStart);
    ASSERT_NE(words, nullptr);
    // The last triangle starts after the StartTriangle write before it.
    DWORD last = 0;
    for (DWORD i = 0; i + 3 < sent[k].dwords; ++i)
      if (words[i] == reg::StartTriangle) last = i + 2;
    EXPECT_EQ(words[sent[k].dwords - 2], reg::StartTriangle) << "sub-buffer " << k;
    EXPECT_LT(4 * last + PRIMITIVE_ROOM, size) << "sub-buffer " << k;
    EXPECT_GE(4 * sent[k].dwords + PRIMITIVE_ROOM, size) << "sub-buffer " << k;
  }
}

}  // namespace
