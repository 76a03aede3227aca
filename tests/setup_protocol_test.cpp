// The shared steps of the setup-unit protocol: the tables, the colour
// conversions, the cull rule, STARTFLAT runs, texture-coordinate steps and
// the per-triangle mip level.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "tests/setup_fixture.h"

namespace {

TEST(SetupTables, StipplePatternsSetFourBitsPerLevelAndRepeatTheirFirstRows) {
  const BYTE rows[16][4] = {
      {0x00, 0x00, 0x00, 0x00}, {0x88, 0x00, 0x22, 0x00}, {0xaa, 0x00, 0x22, 0x00},
      {0xaa, 0x00, 0xaa, 0x00}, {0xaa, 0x44, 0xaa, 0x00}, {0xaa, 0x44, 0xaa, 0x11},
      {0xaa, 0x55, 0xaa, 0x11}, {0xaa, 0x55, 0xaa, 0x55}, {0xee, 0x55, 0xaa, 0x55},
      {0xee, 0x55, 0xbb, 0x55}, {0xff, 0x55, 0xbb, 0x55}, {0xff, 0x55, 0xff, 0x55},
      {0xff, 0xdd, 0xff, 0x55}, {0xff, 0xdd, 0xff, 0x77}, {0xff, 0xff, 0xff, 0x77},
      {0xff, 0xff, 0xff, 0xff}};
  for (DWORD k = 0; k < 16; ++k) {
    int bits = 0;
    for (DWORD r = 0; r < 8; ++r) {
      EXPECT_EQ(StipplePatternTable[k][r], rows[k][r & 3]) << "level " << k << " row " << r;
      bits += std::popcount(StipplePatternTable[k][r]);
    }
    EXPECT_EQ(bits, k == 0 ? 0 : k == 15 ? 64 : static_cast<int>(4 * (k + 1))) << "level " << k;
  }
}

TEST(SetupTables, ColourCurveFollowsTheSquareRootRule) {
  EXPECT_EQ((ColourCurveTable[0]), (std::array<BYTE, 3>{0, 0, 0}));
  EXPECT_EQ((ColourCurveTable[1]), (std::array<BYTE, 3>{15, 14, 16}));
  EXPECT_EQ((ColourCurveTable[64]), (std::array<BYTE, 3>{127, 126, 128}));
  EXPECT_EQ((ColourCurveTable[255]), (std::array<BYTE, 3>{255, 254, 255}));
  for (int i = 1; i < 256; ++i) {
    const int s = static_cast<int>(std::floor(std::sqrt(255.0 * i)));
    EXPECT_EQ(ColourCurveTable[i][0], s) << i;
    EXPECT_EQ(ColourCurveTable[i][1], std::max(s - 1, 0)) << i;
    EXPECT_EQ(ColourCurveTable[i][2], std::min(s + 1, 255)) << i;
  }
  // Blue through column 0, green through column 1, red through column 2;
  // alpha untouched.
  EXPECT_EQ(ColourCurve(0x7f014001), 0x7f107e0fu);
}

TEST(SetupTables, RampsAndLuminanceWeights) {
  for (int i = 0; i < 32; ++i) EXPECT_EQ(FogRamp32[i], static_cast<float>(i) / 31.0f);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(SpecularRamp48[i], static_cast<float>(i) / 47.0f);
  EXPECT_EQ(FogRamp32[31], 1.0f);
  EXPECT_EQ(SpecularRamp48[47], 1.0f);
  EXPECT_DOUBLE_EQ(LuminanceWeights.red, 0.299 / 255);
  EXPECT_DOUBLE_EQ(LuminanceWeights.green, 0.587 / 255);
  EXPECT_DOUBLE_EQ(LuminanceWeights.blue, 0.114 / 255);
}

TEST(SetupConversions, ColourWords) {
  struct Case {
    DWORD colour, specular, added;
  };
  for (const Case& c :
       {Case{0x00ffffff, 0x00ffffff, 0x01fffffe}, Case{0xff112131, 0, 0xfe102030},
        Case{0x80fe0000, 0x00020000, 0x81fe0000},   // red overflows to 0xfe
        Case{0x00fefefe, 0x00020202, 0x01fffffe},   // blue 0xfe; green, red get its carry
        Case{0x40102030, 0xff010101, 0x40102030}})  // specular alpha not added
    EXPECT_EQ(SaturatingSpecularAdd(c.colour, c.specular), c.added) << std::hex << c.colour;

  EXPECT_EQ(FlatColourWord(0x80112233), 0x80332211u);
  const BankWords b = ColourBankWords(0x80ff4020);
  EXPECT_EQ(b.r, 0x3fc00000u);
  EXPECT_EQ(b.g, 0x10000000u);
  EXPECT_EQ(b.b, 0x08000000u);
  EXPECT_EQ(b.a, 0x20000000u);
  EXPECT_EQ(FogValueWord(0xff000000), 0x003fc000u);
  EXPECT_EQ(FogValueWord(0x80ffffff), 0x00200000u);

  EXPECT_EQ(SpecularLuminance(0x00ffffff), 1.0f);
  EXPECT_EQ(SpecularFog(0xffffffff), 0.0f);
  EXPECT_FLOAT_EQ(SpecularLuminance(0x0000ff00), 0.587f);
  EXPECT_FLOAT_EQ(SpecularLuminance(0x000000ff), 0.114f);
  EXPECT_FLOAT_EQ(SpecularLuminance(0xffff0000), 0.299f);  // alpha ignored
  EXPECT_EQ(SpecularLuminance(0), 0.0f);
}

// Cull mode 3 (the default) drops A <= 0: the counter-clockwise and the
// degenerate triangle, drawing the clockwise one (A > 0). Mode 2 drops
// A >= 0. A NaN area never reaches the chip, whatever the mode.
TEST(SetupCull, ModesAgainstTheSignOfTheArea) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const D3DTLVERTEX a = Vtx(0, 0), b = Vtx(10, 0), c = Vtx(0, 10);
  const float cw = TriangleSignedArea(a, b, c);
  const float ccw = TriangleSignedArea(a, c, b);
  ASSERT_GT(cw, 0.0f);  // on screen, y down: a, b, c run clockwise
  ASSERT_LT(ccw, 0.0f);
  const float zero = TriangleSignedArea(a, b, Vtx(20, 0));
  const float inNan = TriangleSignedArea(Vtx(nan, 0), b, c);
  const float inInf = TriangleSignedArea(Vtx(inf, 0), b, Vtx(inf, 10));
  ASSERT_TRUE(std::isnan(inNan));
  ASSERT_TRUE(std::isnan(inInf));

  D3DContext ctx{};
  struct Case {
    DWORD mode;
    bool cw, ccw, zero, nan;  // culled?
  };
  // Mode 3 keeps the clockwise triangle: the area rule holds.
  for (const Case& k :
       {Case{D3DCULL_NONE, false, false, false, true}, Case{D3DCULL_CW, true, false, true, true},
        Case{D3DCULL_CCW, false, true, true, true}, Case{0, true, false, true, true}}) {
    ctx.dwCullMode = k.mode;
    EXPECT_EQ(CullTest(&ctx, cw), k.cw) << "mode " << k.mode;
    EXPECT_EQ(CullTest(&ctx, ccw), k.ccw) << "mode " << k.mode;
    EXPECT_EQ(CullTest(&ctx, zero), k.zero) << "mode " << k.mode;
    EXPECT_EQ(CullTest(&ctx, -0.0f), k.zero) << "mode " << k.mode;
    EXPECT_EQ(CullTest(&ctx, inNan), k.nan) << "mode " << k.mode;
    EXPECT_EQ(CullTest(&ctx, inInf), k.nan) << "mode " << k.mode;
  }
}

TEST(SetupCull, StartFlatRunLength) {
  struct Case {
    WORD flags;
    bool skipFlag;
    DWORD run;
  };
  for (const Case& c :
       {Case{5, false, 5}, Case{5, true, 0}, Case{29, false, 29}, Case{30, false, 0},
        Case{31, false, 0}, Case{0x705, false, 5}, Case{0, false, 0}})
    EXPECT_EQ(SkipStartFlatRun(Tri(0, 1, 2, c.flags), c.skipFlag), c.run)
        << c.flags << " " << c.skipFlag;
}

TEST(SetupTexCoords, RebaseMovesWholePeriodsTowardsZero) {
  D3DContext ctx{};
  ctx.fRebaseLimitU = 8.0f;
  ctx.iRebaseU = 7;
  ctx.fRebaseLimitV = 4.0f;
  ctx.iRebaseV = 3;
  struct Case {
    float in[3], out[3];
  };
  for (const Case& c : {Case{{10.3f, 9.8f, 9.5f}, {10.3f - 3, 9.8f - 3, 9.5f - 3}},
                        Case{{-10.3f, -9.8f, -9.5f}, {-10.3f + 3, -9.8f + 3, -9.5f + 3}},
                        Case{{8.0f, 1.0f, 2.0f}, {7.0f, 0.0f, 1.0f}},  // exactly the limit
                        Case{{7.9f, -7.9f, 0.0f}, {7.9f, -7.9f, 0.0f}},
                        Case{{10.5f, 0.0f, 0.0f}, {10.5f - 3, -3.0f, -3.0f}},  // ties to even
                        Case{{11.5f, 0.0f, 0.0f}, {11.5f - 5, -5.0f, -5.0f}}}) {
    float u[3] = {c.in[0], c.in[1], c.in[2]};
    float v[3] = {0, 0, 0};
    RebaseTexCoords(&ctx, u, v);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], c.out[i]) << c.in[0] << " [" << i << "]";
    EXPECT_EQ(v[0], 0.0f);
  }
  float u[3] = {0, 0, 0}, v[3] = {5.2f, 4.9f, 4.1f};
  RebaseTexCoords(&ctx, u, v);
  EXPECT_EQ(v[0], 5.2f - 2);
  EXPECT_EQ(v[2], 4.1f - 2);
}

// Coordinates far beyond the integer range move by whole periods like any
// other (no integer conversion overflows); an infinite or NaN one leaves the
// triangle's coordinates as they are.
TEST(SetupTexCoords, RebaseOfHugeInfiniteAndNaNCoordinates) {
  D3DContext ctx{};
  ctx.fRebaseLimitU = 8.0f;
  ctx.iRebaseU = 7;
  ctx.fRebaseLimitV = 8.0f;
  ctx.iRebaseV = 7;
  float u[3] = {1e20f, 1e20f, 1e20f}, v[3] = {-3e9f, -3e9f + 512, -3e9f};
  RebaseTexCoords(&ctx, u, v);
  // Single precision cannot hold the seven periods beside such a value:
  // the shift takes the coordinates to 0, their differences kept.
  EXPECT_EQ(u[0], 0.0f);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 512.0f);

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float a[3] = {inf, 1.0f, 2.0f}, b[3] = {nan, -20.0f, 1.0f};
  RebaseTexCoords(&ctx, a, b);
  EXPECT_EQ(a[0], inf);
  EXPECT_EQ(a[1], 1.0f);
  // NaN in the first place: the extremes are NaN, no shift is chosen.
  EXPECT_TRUE(std::isnan(b[0]));
  EXPECT_EQ(b[1], -20.0f);
}

TEST(SetupTexCoords, WrapTakesTheShortWayRound) {
  D3DContext ctx{};
  struct Case {
    float in[3], out[3];
  };
  const Case cases[] = {
      {{0.9f, 0.1f, 0.2f}, {0.9f, 0.1f + 1.0f, 0.2f + 1.0f}},  // V1 alone, u1 >= u2
      {{0.1f, 0.9f, 0.8f}, {0.1f + 1.0f, 0.9f, 0.8f}},         // V1 alone, u1 < u2
      {{0.1f, 0.9f, 0.2f}, {0.1f + 1.0f, 0.9f, 0.2f + 1.0f}},  // V2 alone, u2 >= u3
      {{0.5f, 0.0f, 0.25f}, {0.5f, 0.0f, 0.25f}},              // a gap of exactly 0.5
      {{0.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 1.0f}},                // two gaps of exactly 0.5
      {{0.2f, 0.3f, 0.9f}, {0.2f + 1.0f, 0.3f + 1.0f, 0.9f}},  // V3 alone, u3 >= u1
  };
  for (const Case& c : cases) {
    float u[3] = {c.in[0], c.in[1], c.in[2]}, v[3] = {c.in[0], c.in[1], c.in[2]};
    ctx.dwRenderState[D3DRENDERSTATE_WRAP0] = WRAP_U;
    WrapTexCoords(&ctx, u, v);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v[i], c.in[i]) << "v is not wrapped without bit 1";
      EXPECT_EQ(u[i], c.out[i]) << c.in[0] << " " << c.in[1] << " " << c.in[2] << " [" << i << "]";
    }
  }
  // The same on v alone: V2 alone above, so V1 and V3 move up.
  float u[3] = {0.9f, 0.1f, 0.2f}, v[3] = {0.4f, 0.95f, 0.3f};
  ctx.dwRenderState[D3DRENDERSTATE_WRAP0] = WRAP_V;
  WrapTexCoords(&ctx, u, v);
  EXPECT_EQ(u[1], 0.1f);
  EXPECT_EQ(v[0], 0.4f + 1.0f);
  EXPECT_EQ(v[2], 0.3f + 1.0f);
  EXPECT_EQ(v[1], 0.95f);
}

TEST(SetupMip, LevelFromTheTwoAreas) {
  // Screen triangle of area 100 x 100 (A = 10000); texel areas set by the
  // factor F = fLodScale x fTexArea over u, v spanning a unit triangle.
  const D3DTLVERTEX a = Vtx(0, 0, 0, 0, 0, 0), b = Vtx(100, 0, 0, 0, 1, 0),
                    c = Vtx(0, 100, 0, 0, 0, 1);
  const float area = TriangleSignedArea(a, b, c);
  ASSERT_EQ(area, 10000.0f);
  struct Case {
    float f;
    DWORD levels;
    LONG level;
  };
  for (const Case& k : {Case{10000, 9, 1},                      // equal areas: level 1, not 0
                        Case{40000, 9, 2},                      // four times: level 2
                        Case{2500, 9, 0},                       // a quarter: level 0
                        Case{160000, 9, 3}, Case{1e12f, 9, 8},  // clamped to the last level
                        Case{1e12f, 1, 0},                      // one level: always 0
                        Case{1e-12f, 9, 0},                     // far below: 0
                        Case{1e30f, 40, 11},   // a count past the 12 levels a record holds
                        Case{1e30f, 0, 0}}) {  // no level count: level 0
    const MipChoice m{k.f, 0};
    MipChoice clamp = m;
    const DWORD levels = k.levels < TEXTURE_LEVELS ? k.levels : TEXTURE_LEVELS;
    clamp.lastLevel = levels ? static_cast<LONG>(levels) - 1 : 0;
    EXPECT_EQ(SelectMipLevel(clamp, area, a, b, c), k.level) << k.f << " " << k.levels;
    EXPECT_EQ(SelectMipLevel(clamp, -area, a, b, c), k.level) << "the area's magnitude";
  }
}

// The level count comes from the texture record: clamped to the twelve
// levels the record holds, never below one level.
TEST(SetupMip, ChoiceClampsTheLevelCount) {
  TestTexture tex;
  D3DContext ctx{};
  ctx.fLodScale = 2.0f;
  for (auto [count, last] :
       {std::pair<DWORD, LONG>{9, 8}, {12, 11}, {13, 11}, {0xffffffff, 11}, {1, 0}, {0, 0}}) {
    tex.Set(4096.0f, count);
    const MipChoice m = MipChoiceFor(&ctx, tex.rec());
    EXPECT_EQ(m.lastLevel, last) << count;
    EXPECT_EQ(m.scale, 8192.0f);
  }
}

// Texel areas whose bit patterns lie far apart: the difference of the two
// patterns is taken in unsigned arithmetic, so no signed overflow (UBSan
// would stop the test), and the level is clamped.
TEST(SetupMip, ExtremeAreasClampWithoutOverflow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const D3DTLVERTEX a = Vtx(0, 0), b = Vtx(1e-30f, 0), c = Vtx(0, 1e-8f);
  const float tiny = TriangleSignedArea(a, b, c);
  const MipChoice m{1.0f, 11};
  D3DTLVERTEX ta = a, tb = b, tc = c;
  for (float odd : {nan, inf, 3e38f}) {
    tb.tu = odd;
    tc.tv = 1;
    const LONG level = SelectMipLevel(m, tiny, ta, tb, tc);
    EXPECT_GE(level, 0) << odd;
    EXPECT_LE(level, 11) << odd;
  }
  tb.tu = 0;
  tc.tv = 0;
  EXPECT_EQ(SelectMipLevel(m, 3e38f, ta, tb, tc), 0);
}

}  // namespace
