// Packed triangle renderers of device 9: the signed-zero cull table, the
// flat fill's pixels and bracket, TriPacked's words in order, the
// antialias twins, the textured members' burst words, slot reuse and
// slivers, as the words and the chip's primitive log show them.
#include <gtest/gtest.h>

#include "tests/packed_fixture.h"

namespace {

// v1 = v3, so both products are zeros: A = +0.0 or -0.0 by the sign of
// y2 - y3.
std::vector<D3DTLVERTEX> ZeroArea(bool negative) {
  return {Vtx(0, 5), Vtx(3, negative ? 1.0f : 9.0f), Vtx(0, 5)};
}

TEST_F(PackedTest, SignedZeroCullTable) {
  ASSERT_EQ(Bits(TriangleSignedArea(ZeroArea(false)[0], ZeroArea(false)[1], ZeroArea(false)[2])),
            0u);
  ASSERT_EQ(Bits(TriangleSignedArea(ZeroArea(true)[0], ZeroArea(true)[1], ZeroArea(true)[2])),
            SIGN_BIT);
  struct Case {
    DWORD mode;
    bool negative;
    bool drawn;
  } cases[] = {
      {D3DCULL_CCW, false, true}, {D3DCULL_CCW, true, false},  {D3DCULL_CW, false, false},
      {D3DCULL_CW, true, true},   {D3DCULL_NONE, false, true}, {D3DCULL_NONE, true, true},
  };
  const ExecuteRenderer members[] = {TriPacked, TriPackedFlatFill, WirePacked, PointFillPacked};
  for (const Case& c : cases)
    for (ExecuteRenderer r : members) {
      Start9();
      Cull(c.mode);
      Run(r, ZeroArea(c.negative), {Tri(0, 1, 2, 0x700)});
      EXPECT_EQ(Drawn() > 0, c.drawn) << c.mode << " " << c.negative;
      Restart();
    }
}

// A NaN among the coordinates never reaches the chip, in any cull mode.
TEST_F(PackedTest, NaNCoordinatesAreDropped) {
  auto v = Clockwise();
  v[1].sx = std::nanf("");
  for (DWORD mode : {D3DCULL_NONE, D3DCULL_CCW, D3DCULL_CW})
    for (ExecuteRenderer r : {TriPacked, TriPackedFlatFill, WirePacked, PointFillPacked,
                              TriPackedTex, TriFast, TriFastTexMip}) {
      Start9();
      Cull(mode);
      Texture();
      Run(r, v, {Tri(0, 1, 2, 0x700)});
      EXPECT_EQ(Drawn(), 0u) << mode;
      Restart();
    }
}

TEST_F(PackedTest, FlatFillPixelPerDisplay) {
  struct Case {
    DWORD sizeCode, redMask, pixel;
  } cases[] = {{PSIZE_16BPP, 0xF800, 0xfc08fc08},
               {PSIZE_16BPP, 0x7C00, 0x7e087e08},
               {PSIZE_32BPP, 0xFF0000, 0x00ff8040}};
  for (const Case& c : cases) {
    Start9(true, c.sizeCode, c.redMask);
    auto v = Clockwise();
    v[0].color = 0x12ff8040;
    const auto words = Run(TriPackedFlatFill, v, {Tri(0, 1, 2)});
    std::vector<DWORD> want = {reg::ShadingControl, 0};
    for (DWORD k = 0; k < 3; ++k) Append(want, {SlotTag(k, SLOT_XY), F(v[k].sx), F(v[k].sy)});
    Append(want, {reg::BlockFillColour, c.pixel, reg::StartTriangle,
                  kDrawTriangle | DRAW_BLOCK_FILL, reg::ShadingControl, 3});
    EXPECT_EQ(words, want) << c.redMask;
    Restart();
  }
}

TEST_F(PackedTest, FlatFillBracketAndStartFlatRuns) {
  Start9();
  const auto v = Clockwise();
  const auto ccw = std::vector<D3DTLVERTEX>{v[0], v[2], v[1]};
  std::vector<D3DTLVERTEX> both = v;
  both.insert(both.end(), ccw.begin(), ccw.end());
  // All culled: the bracket alone.
  EXPECT_EQ(Run(TriPackedFlatFill, ccw, {Tri(0, 1, 2), Tri(0, 1, 2)}),
            (std::vector<DWORD>{reg::ShadingControl, 0, reg::ShadingControl, 3}));
  // A culled first triangle with STARTFLAT 5: only it is dropped.
  std::vector<D3DTRIANGLE> recs = {Tri(3, 4, 5, 5)};
  for (int i = 0; i < 5; ++i) recs.push_back(Tri(0, 1, 2));
  Run(TriPackedFlatFill, both, recs);
  EXPECT_EQ(Drawn(), 5u);
  // Drawn, then culled with STARTFLAT 5: the five after it are dropped too.
  chip().primitives.clear();
  recs.insert(recs.begin(), Tri(0, 1, 2));
  recs.push_back(Tri(0, 1, 2));
  Run(TriPackedFlatFill, both, recs);
  EXPECT_EQ(Drawn(), 2u);
}

TEST_F(PackedTest, TriPackedWordsInOrder) {
  Start9();
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_STIPPLEDALPHA | RF_SPECULAR;
  const auto v = Clockwise();
  const auto words = Run(TriPacked, v, {Tri(0, 1, 2)});
  std::vector<DWORD> want;
  for (DWORD k = 0; k < 3; ++k) Append(want, {FogValueReg(k), FogValueWord(v[k].specular)});
  for (DWORD k = 0; k < 3; ++k)
    Append(want, {SlotTag(k, SLOT_XYZ), F(v[k].sx), F(v[k].sy), F(v[k].sz)});
  want.push_back(kStippleRowsTag);
  for (DWORD row : StipplePatternTable[8]) want.push_back(row);
  for (DWORD k = 0; k < 3; ++k)
    Append(want, {BankTag(k, BANK_PACKED), SaturatingSpecularAdd(v[k].color, v[k].specular)});
  Append(want, {reg::StartTriangle, kDrawTriangle | DRAW_STIPPLE});
  EXPECT_EQ(words, want);
  ASSERT_EQ(Drawn(), 1u);
  EXPECT_EQ(chip().primitives[0].slot[2].packed, SaturatingSpecularAdd(v[2].color, v[2].specular));

  // The same level again: no pattern, DRAW_STIPPLE kept.
  const auto again = Run(TriPacked, v, {Tri(0, 1, 2)});
  EXPECT_EQ(again.size(), want.size() - 9);
  EXPECT_EQ(again.back(), kDrawTriangle | DRAW_STIPPLE);
}

TEST_F(PackedTest, TriPackedFlatColourAndBlendClass) {
  Start9();
  const auto v = Clockwise();
  ctx->dwBlendClass = 1;
  Run(TriPacked, v, {Tri(0, 1, 2)});
  EXPECT_EQ(chip().primitives.back().flatColour, FlatColourWord(v[0].color));
  ctx->dwRenderFlags = RF_ALPHABLEND;
  Run(TriPacked, v, {Tri(0, 1, 2)});
  EXPECT_EQ(chip().primitives.back().flatColour, FlatColourWord(v[0].color) & CLASS1_MASK);
}

// The twins double X and Y and decide on the undoubled triangle.
TEST_F(PackedTest, AntialiasTwinsDoubleXY) {
  Start9();
  auto v = Clockwise();
  v[0].sx = 10.5f;
  v[0].sy = 20.25f;
  Texture();
  for (ExecuteRenderer r : {TriPackedAA, TriPackedFlatFillAA, TriPackedTexAA, TriPackedTexMipAA,
                            TriFastAA, TriFastTexAA, TriFastTexMipFogAA}) {
    chip().primitives.clear();
    Run(r, v, {Tri(0, 1, 2)});
    ASSERT_EQ(Drawn(), 1u);
    EXPECT_EQ(chip().primitives[0].slot[0].x, 21.0f);
    EXPECT_EQ(chip().primitives[0].slot[0].y, 40.5f);
    EXPECT_EQ(chip().primitives[0].slot[2].x, 20.0f);
  }
  // Culling on the undoubled triangle: a sliver of doubled area 4 x 2.0 is
  // still a sliver.
  std::vector<D3DTLVERTEX> s = {Vtx(7.5f, 10.2f), Vtx(2.5f, 10.4f), Vtx(5, 9.9f)};
  chip().primitives.clear();
  Run(TriPackedTexAA, s, {Tri(0, 1, 2)});
  Run(TriFastTexMipAA, s, {Tri(0, 1, 2)});
  EXPECT_EQ(Drawn(), 0u);
}

TEST_F(PackedTest, TexBurstWordFromTheFlags) {
  struct Case {
    DWORD rf;
    DWORD h;
    size_t data;
  } cases[] = {{0, SlotTag(0, SLOT_STQXYZ), 6},
               {RF_SPECULAR, SlotTag(0, SLOT_STQSXYZ), 7},
               {RF_FOG, SlotTag(0, SLOT_STQFXYZ), 7},
               {RF_GOURAUD, SlotTag(0, SLOT_STQXYZ | SLOT_COLOUR), 7},
               {RF_GOURAUD | RF_FOG | RF_SPECULAR,
                SlotTag(0, SLOT_STQSXYZ | SLOT_STQFXYZ | SLOT_COLOUR), 9}};
  for (const Case& c : cases) {
    Start9();
    Texture();
    ctx->dwRenderFlags = c.rf;
    const auto v = Clockwise();
    const auto words = Run(TriPackedTex, v, {Tri(0, 1, 2)});
    const size_t flat = c.rf & RF_GOURAUD ? 0 : 2;
    ASSERT_EQ(words.size(), flat + 3 * (c.data + 1) + 2) << std::hex << c.rf;
    EXPECT_EQ(words[flat], c.h);
    EXPECT_EQ(words[flat + c.data + 1], c.h + 0x10);
    EXPECT_EQ(words[flat + 2 * (c.data + 1)], c.h + 0x20);
    // S, T, Q, then X, Y, Z where the optional words end.
    EXPECT_EQ(words[flat + 1], F(v[0].tu * 0.125f));
    EXPECT_EQ(words[flat + 3], F(1.0f));
    if (c.rf == (RF_GOURAUD | RF_FOG | RF_SPECULAR)) {
      EXPECT_EQ(words[flat + 4], F(SpecularLuminance(v[0].specular)));
      EXPECT_EQ(words[flat + 5], F(FogRamp32[v[0].specular >> 27]));
      EXPECT_EQ(words[flat + 6], F(v[0].sx));
      EXPECT_EQ(words[flat + 9], v[0].color);
    }
    Restart();
  }
}

TEST_F(PackedTest, TexColourMasks) {
  struct Case {
    DWORD rf, blendClass, colour, sent;
  } cases[] = {{RF_GOURAUD, 2, 0x80ffffff, 0xc07f7f7f},
               {RF_GOURAUD | RF_OPAQUE_ALPHA | RF_ALPHABLEND, 1, 0x80402010, 0x00402010},
               {RF_GOURAUD | RF_OPAQUE_ALPHA, 0, 0x40ff80a0, 0xffff80a0},
               {RF_GOURAUD | RF_OPAQUE_ALPHA | RF_ALPHABLEND, 2, 0x40ff80a0, 0xc07f0020}};
  for (const Case& c : cases) {
    Start9();
    Texture();
    ctx->dwRenderFlags = c.rf;
    ctx->dwBlendClass = c.blendClass;
    auto v = Clockwise();
    v[0].color = c.colour;
    Run(TriPackedTex, v, {Tri(0, 1, 2)});
    Run(TriPackedTexMip, v, {Tri(0, 1, 2)});
    ASSERT_EQ(Drawn(), 2u);
    EXPECT_EQ(chip().primitives[0].slot[0].colour, c.sent) << std::hex << c.colour;
    EXPECT_EQ(chip().primitives[1].slot[0].colour, c.sent) << std::hex << c.colour;
    Restart();
  }
}

bool Holds(const sim::SlotContents& s, const D3DTLVERTEX& v) { return s.x == v.sx && s.y == v.sy; }
// The primitive's three slots hold exactly these vertices, in any order.
::testing::AssertionResult IsTriangle(const sim::DrawnPrimitive& p, const D3DTLVERTEX& a,
                                      const D3DTLVERTEX& b, const D3DTLVERTEX& c) {
  const D3DTLVERTEX* want[3] = {&a, &b, &c};
  bool used[3] = {};
  for (const D3DTLVERTEX* w : want) {
    bool found = false;
    for (int k = 0; k < 3 && !found; ++k)
      if (!used[k] && Holds(p.slot[k], *w)) used[k] = found = true;
    if (!found)
      return ::testing::AssertionFailure() << "vertex (" << w->sx << ", " << w->sy << ") missing";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PackedTest, TexSlotReuse) {
  Start9();
  Texture();
  const auto v = Quad();
  // a = (10,10), b = (50,10), c = (10,50), d = (50,50): (a b c) clockwise,
  // (c b d) clockwise.
  const auto second = Run(TriPackedTex, v, {Tri(0, 1, 2), Tri(2, 1, 3)});
  ASSERT_EQ(Drawn(), 2u);
  const DWORD h = SlotTag(0, SLOT_STQXYZ);
  const std::vector<DWORD> tail(second.begin() + 2 + 3 * 7 + 2, second.end());
  ASSERT_EQ(tail.size(), 2u + 7 + 2);
  EXPECT_EQ(tail[0], reg::FlatColour);
  EXPECT_EQ(tail[2], h) << "d into slot 0";
  EXPECT_EQ(tail[2 + 4], F(v[3].sx));
  EXPECT_EQ(tail[9], reg::StartTriangle);
  EXPECT_TRUE(IsTriangle(chip().primitives[1], v[2], v[1], v[3]));
  EXPECT_TRUE(Holds(chip().primitives[1].slot[2], v[2]));
  EXPECT_TRUE(Holds(chip().primitives[1].slot[1], v[1]));
}

// (a, b, c) then (c, c, d): V1 and V2 both name c, which lies in slot 2.
// One slot cannot be two corners; the chip draws what the record names.
TEST_F(PackedTest, TexSlotReuseWithRepeatedVertex) {
  Start9();
  Cull(D3DCULL_NONE);
  Texture();
  const auto v = Quad();
  Run(TriPackedTex, v, {Tri(0, 1, 2), Tri(2, 2, 3)});
  ASSERT_EQ(Drawn(), 2u);
  EXPECT_TRUE(IsTriangle(chip().primitives[1], v[2], v[2], v[3]));
}

// Long lists whose records reuse the last triangle's vertices in every
// way the slots can hold them (V1 or V2 the last V3, V1, V2, both the
// same vertex, none), over calls of 16 records: each triangle the chip
// draws holds the three vertices its record names, S and T with X and Y
// (a vertex left in a slot that another took shows up as a wrong corner).
// Under D3DCULL_CCW the culled records leave the slots as they were: the
// drawn triangles are the records' in order, with the culled ones left
// out.
TEST_F(PackedTest, TexSlotReuseOverLongLists) {
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 6; ++i)
    v.push_back(Vtx(static_cast<float>(10 + 37 * (i % 3)),
                    static_cast<float>(10 + 29 * (i / 3) + 3 * i),
                    0xff000000u | static_cast<DWORD>(i), 0, 0.0625f * static_cast<float>(i + 1),
                    0.5f - 0.03125f * static_cast<float>(i)));
  auto holds = [&](const sim::SlotContents& s, const D3DTLVERTEX& w) {
    return s.x == w.sx && s.y == w.sy && s.s == w.tu * 0.125f && s.t == w.tv * 0.125f;
  };
  auto drawsRecord = [&](const sim::DrawnPrimitive& p, const D3DTRIANGLE& r) {
    const WORD want[3] = {r.v1, r.v2, r.v3};
    bool used[3] = {};
    for (WORD i : want) {
      bool found = false;
      for (int k = 0; k < 3 && !found; ++k)
        if (!used[k] && holds(p.slot[k], v[i])) used[k] = found = true;
      if (!found) return false;
    }
    return true;
  };
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (DWORD mode : {D3DCULL_NONE, D3DCULL_CCW}) {
    for (int call = 0; call < 40; ++call) {
      Start9();
      Cull(mode);
      Texture();
      ctx->dwRenderFlags = RF_TEXTURE;
      std::vector<D3DTRIANGLE> recs;
      WORD last[3] = {0, 1, 2};
      for (int i = 0; i < 16; ++i) {
        // V1 and V2 each the last V3, the last V1 or V2, or any vertex.
        auto pick = [&](int k) {
          switch (next(4)) {
            case 0: return last[2];
            case 1: return last[k];
            case 2: return last[1 - k];
            default: return static_cast<WORD>(next(6));
          }
        };
        const D3DTRIANGLE r = Tri(pick(0), pick(1), static_cast<WORD>(next(6)));
        recs.push_back(r);
        last[0] = r.v1, last[1] = r.v2, last[2] = r.v3;
      }
      Run(TriPackedTex, v, recs);
      const auto& drawn = chip().primitives;
      if (mode == D3DCULL_NONE) {
        ASSERT_EQ(drawn.size(), recs.size()) << call;
      }
      size_t at = 0;
      for (size_t k = 0; k < drawn.size(); ++k) {
        while (at < recs.size() && !drawsRecord(drawn[k], recs[at])) {
          ASSERT_NE(mode, D3DCULL_NONE) << "call " << call << " record " << at;
          ++at;
        }
        ASSERT_LT(at, recs.size()) << "call " << call << ": triangle " << k << " is no record's";
        ++at;
      }
      Restart();
    }
  }
}

TEST_F(PackedTest, TexWrapAndFlatSpecularSendEveryVertex) {
  Start9();
  Texture();
  auto v = Quad();
  v[0].tu = 0.9f;  // u = 0.9, 0.2, 0.1: the wrap moves the first triangle
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = WRAP_U;
  auto words = Run(TriPackedTex, v, {Tri(0, 1, 2), Tri(2, 1, 3)});
  EXPECT_EQ(words.size(), 2 * (2 + 3 * 7 + 2));
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_WRAPPED_U], 0);  // the second triangle needed no wrap

  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = 0;
  ctx->dwRenderFlags = RF_SPECULAR;
  v[0].specular = 0x00ffffff;
  chip().primitives.clear();
  words = Run(TriPackedTex, v, {Tri(0, 1, 2), Tri(2, 1, 3)});
  ASSERT_EQ(words.size(), 2 * (2 + 3 * 8 + 2));
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_LEVEL], 1);
  // Each vertex of the second triangle carries its V1's luminance (c's).
  EXPECT_EQ(chip().primitives[1].slot[1].specular, SpecularLuminance(v[2].specular));
  EXPECT_EQ(chip().primitives[0].slot[2].specular, 1.0f);
}

TEST_F(PackedTest, Slivers) {
  // y 10.2, 10.4, 9.9 round to one row; A = 2.0 is a sliver, A = 4.0 not.
  const std::vector<D3DTLVERTEX> rowA2 = {Vtx(7.5f, 10.2f), Vtx(2.5f, 10.4f), Vtx(5, 9.9f)};
  const std::vector<D3DTLVERTEX> rowA4 = {Vtx(10, 10.2f), Vtx(0, 10.4f), Vtx(5, 9.9f)};
  // x 5.1, 5.3, 4.8 round to one column, three rows, A = 1.4.
  const std::vector<D3DTLVERTEX> column = {Vtx(5.1f, 10), Vtx(5.3f, 12), Vtx(4.8f, 14)};
  // A = 2.25 with rows 10, 10, 9.
  const std::vector<D3DTLVERTEX> rows = {Vtx(6.25f, 10.2f), Vtx(3.75f, 10.4f), Vtx(5, 9.4f)};
  struct Case {
    const std::vector<D3DTLVERTEX>* v;
    bool tex, mip, fastMip, fast;
  } cases[] = {
      {&rowA2, false, false, false, true},
      {&rowA4, true, true, true, true},
      {&column, false, false, true, true},  // the fast path tests rows only
      {&rows, true, true, true, true},
  };
  Start9();
  Texture();
  for (const Case& c : cases) {
    ASSERT_GT(TriangleSignedArea((*c.v)[0], (*c.v)[1], (*c.v)[2]), 0.0f);
    int i = 0;
    for (auto [r, want] : {std::pair<ExecuteRenderer, bool>{TriPackedTex, c.tex},
                           {TriPackedTexMip, c.mip},
                           {TriFastTexMip, c.fastMip},
                           {TriFast, c.fast}}) {
      chip().primitives.clear();
      Run(r, *c.v, {Tri(0, 1, 2)});
      EXPECT_EQ(Drawn(), want ? 1u : 0u) << (c.v - &rowA2) << " member " << i++;
    }
  }
}

// TriPackedTexMip tests slivers under D3DCULL_NONE too (positive areas
// only); TriPackedTex tests nothing there.
TEST_F(PackedTest, MipSliverUnderCullNone) {
  Start9();
  Cull(D3DCULL_NONE);
  Texture();
  const std::vector<D3DTLVERTEX> s = {Vtx(5.1f, 10), Vtx(5.3f, 12), Vtx(4.8f, 14)};
  Run(TriPackedTexMip, s, {Tri(0, 1, 2)});
  EXPECT_EQ(Drawn(), 0u);
  Run(TriPackedTexMip, s, {Tri(0, 2, 1)});
  EXPECT_EQ(Drawn(), 1u);
  Run(TriPackedTex, s, {Tri(0, 1, 2)});
  EXPECT_EQ(Drawn(), 2u);
}

TEST_F(PackedTest, MipLevelWordsPerCall) {
  Start9();
  Texture(1.0f, 4);
  ctx->fLodScale = 1.0f;
  // Screen area 2 x 800, texel area 0.25 x 0.5: level 0 after the clamp.
  const auto v = Clockwise();
  auto words = Run(TriPackedTexMip, v, {Tri(0, 1, 2), Tri(0, 1, 2)});
  ASSERT_GE(words.size(), 6u);
  EXPECT_EQ(words[0], reg::TexFetchControl);
  EXPECT_EQ(words[2], reg::TexLevelLayout);
  EXPECT_EQ(words[4], reg::TexLevelAddress);
  EXPECT_EQ(words[5], tex.level(0).dwLevelAddress);
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress).size(), 1u) << "one level for both";
  // The next call sends them again; S uses the level's own scale.
  words = Run(TriPackedTexMip, v, {Tri(0, 1, 2)});
  EXPECT_EQ(words[0], reg::TexFetchControl);
  EXPECT_EQ(chip().primitives.back().slot[1].s, v[1].tu * tex.level(0).fLevelScaleU);
}

// The records are read bSize bytes apart: the stride the execute-buffer
// entry checked every index with.
TEST_F(PackedTest, RecordStrideIsHonoured) {
  Start9();
  Texture();
  const auto v = Quad();
  for (ExecuteRenderer r : {TriPackedTex, TriPackedTexMip, TriFast, TriFastTex}) {
    chip().primitives.clear();
    Run(r, v, {Tri(0, 1, 2), Tri(2, 1, 3)}, 12);
    ASSERT_EQ(Drawn(), 2u);
    EXPECT_TRUE(IsTriangle(chip().primitives[1], v[2], v[1], v[3]));
  }
}

}  // namespace

namespace {

// The wrap marks the call leaves in bTexAdjust are the last drawn
// triangle's: U moved by the second triangle, V by neither; a culled
// triangle after it changes nothing.
TEST_F(PackedTest, TexWrapMarksOfTheLastTriangle) {
  Start9();
  Texture();
  auto v = Quad();
  v[3].tu = 0.9f;  // (2 1 3): u = 0.1, 0.2, 0.9, moved by the wrap
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = WRAP_U | WRAP_V;
  const auto words = Run(TriPackedTex, v, {Tri(0, 1, 2), Tri(2, 1, 3), Tri(1, 2, 3)});
  ASSERT_EQ(Drawn(), 2u);
  EXPECT_EQ(words.size(), 2 * (2 + 3 * 7 + 2));  // flat: no slot kept across a wrap
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_WRAPPED_U], 1);
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_WRAPPED_V], 0);
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_REBASED], 0);
}

// Sub-buffers end where a reservation of 0x100 bytes per drawn record ends
// them (fewer than 0x101 bytes left: the filled part goes to the chip),
// whatever mix of culled and drawn records and of call lengths leads
// there; the expected transfers come from that rule applied record by
// record, on packets of a known size.
TEST_F(PackedTest, SubBuffersEndWhereEachRecordReserves) {
  Start9();
  const DWORD size = block->dwSubBufferDwords * 4;
  struct Case {
    ExecuteRenderer r;
    DWORD rf, words;  // every drawn record's packet
  } cases[] = {{TriPacked, RF_GOURAUD, 20},
               {TriPacked, RF_GOURAUD | RF_FOG, 26},
               {TriPacked, 0, 16},
               {TriPackedTex, RF_GOURAUD | RF_TEXTURE | RF_PERSPECTIVE, 26}};
  const std::string pattern = "1101110111110101111011";  // 0: a counter-clockwise record
  for (const Case& c : cases) {
    ctx->dwRenderFlags = c.rf;
    Settle();
    chip().transfers.clear();
    // Separate triangles: no vertex is shared, so no slot is reused.
    std::vector<D3DTLVERTEX> v;
    std::vector<D3DTRIANGLE> t;
    for (WORD i = 0; i < 400; ++i) {
      const bool drawn = pattern[i % pattern.size()] == '1';
      const float x = float(i % 40) * 4 + 2, y = float(i / 40) * 4 + 2;
      const WORD b = WORD(v.size());
      v.push_back(Vtx(x, y, 0xff000000 | i, 0, 0.25f, 0.5f));
      v.push_back(Vtx(x + 3, y, 0xff000000 | i, 0, 0.5f, 0.5f));
      v.push_back(Vtx(x, y + 3, 0xff000000 | i, 0, 0.25f, 0.75f));
      t.push_back(drawn ? Tri(b, b + 1, b + 2) : Tri(b, b + 2, b + 1));
    }
    std::vector<DWORD> want;
    DWORD p = 0, sent = 0;
    const WORD calls[] = {7, 1, 33, 90, 2, 55, 120, 92};
    for (WORD n : calls) {
      for (WORD i = 0; i < n; ++i) {
        if (pattern[(sent + i) % pattern.size()] != '1') continue;
        if (size - p <= 0x100) {
          want.push_back(p / 4);
          p = 0;
        }
        p += 4 * c.words;
      }
      const D3DINSTRUCTION ins{D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), n};
      c.r(ctx.get(), &ins, v.data(), t.data() + sent);
      sent += n;
    }
    ASSERT_EQ(sent, t.size());
    EXPECT_GT(want.size(), 4u) << "the calls span several sub-buffers";
    Settle();
    want.push_back(p / 4);
    std::vector<DWORD> got;
    for (const auto& x : chip().transfers) got.push_back(x.dwords);
    EXPECT_EQ(got, want) << std::hex << c.rf;
    EXPECT_EQ(Drawn(), 400u - 400u * 5 / 22 - 1) << std::hex << c.rf;
    chip().primitives.clear();
    chip().CheckSentinels();
    EXPECT_TRUE(chip().errors.empty()) << chip().ErrorReport();
  }
}

}  // namespace
