// The solid software-setup triangles of device 4: exact words of the worked
// triangles, the frame's rounding, culling, sorting and plane factors, the
// fast fill's bracket and pixel word, FIFO versus DMA.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "render/soft/fixed.h"
#include "tests/soft_fixture.h"

using namespace softtest;

namespace {

// The worked triangle: record vertices (64, 0), (192, 128), (64, 256).
std::vector<D3DTLVERTEX> WorkedTriangle(float rhw0 = 1.0f, float rhw1 = 0.5f, float rhw2 = 0.25f) {
  return {V(64, 0, 0xffffffff, 0, 0, 0, 0.5f, rhw0),
          V(192, 128, 0xffffffff, 0, 1, 0.5f, 0.5f, rhw1),
          V(64, 256, 0xffffffff, 0, 0, 1, 0.5f, rhw2)};
}
const std::vector<DWORD> kWorkedEdges = {0x00ff8000, 0x00400000, 0x00000000, 0x00400000, 0x00010000,
                                         0x00ff0000, 0xffff0000, 0x00000080, 0x00012040, 0x040c8000,
                                         0x00c00000, 0xffff0000, 0x00000080};

std::vector<DWORD> Cat(std::vector<DWORD> a, const std::vector<DWORD>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SoftTri : public SoftTest {
 protected:
  void Textured(DWORD flags) {
    ctx->dwRenderFlags = RF_TEXTURE | flags;
    ctx->dwDrawCommand = DRAW_D3D_BASE | DRAW_TEXTURED;
  }
};

TEST_F(SoftTri, WorkedPerspectiveTriangleWordForWord) {
  Start();
  Textured(RF_PERSPECTIVE);
  const std::vector<DWORD> want =
      Cat({0x000000fd, 0xffffffff, 0x03fe8070, 0x00000000, 0x00100000, 0x00000000, 0x04000000,
           0x00040000, 0xfffc0000, 0x10000000, 0xfff00000, 0x00300000},
          kWorkedEdges);
  EXPECT_EQ(Run(TriSoftTexPerspFlat, WorkedTriangle(), {T(0, 1, 2)}), want);
  // Equal rhw: the affine S and T, Q 1.0 with both steps 0.
  const std::vector<DWORD> flat =
      Cat({0x000000fd, 0xffffffff, 0x03fe8070, 0x00000000, 0x00200000, 0x00000000, 0x10000000,
           0x00000000, 0xfff00000, 0x40000000, 0x00000000, 0x00000000},
          kWorkedEdges);
  EXPECT_EQ(Run(TriSoftTexPerspFlat, WorkedTriangle(0.5f, 0.5f, 0.5f), {T(0, 1, 2)}), flat);
}

TEST_F(SoftTri, WorkedAffineTriangleIgnoresRhw) {
  Start();
  Textured(0);
  const std::vector<DWORD> want = Cat({0x000000fd, 0xffffffff, 0x007e8070, 0x00000000, 0x00200000,
                                       0x00000000, 0x10000000, 0x00000000, 0xfff00000},
                                      kWorkedEdges);
  EXPECT_EQ(Run(TriSoftTexFlat, WorkedTriangle(), {T(0, 1, 2)}), want);
  EXPECT_EQ(Run(TriSoftTexFlat, WorkedTriangle(3.0f, 0.0f, -1.0f), {T(0, 1, 2)}), want);
}

TEST_F(SoftTri, AllRhwZeroDrawsWithoutPerspective) {
  Start();
  Textured(RF_PERSPECTIVE);
  const std::vector<DWORD> w = Run(TriSoftTexPerspFlat, WorkedTriangle(0, 0, 0), {T(0, 1, 2)});
  ASSERT_GE(w.size(), 12u);
  // S and T of the affine twin, Q 1.0 everywhere: no division by zero.
  EXPECT_EQ(std::vector<DWORD>(w.begin() + 3, w.begin() + 12),
            (std::vector<DWORD>{0, 0x00200000, 0, 0x10000000, 0, 0xfff00000, 0x40000000, 0, 0}));
}

TEST_F(SoftTri, RebaseAndWrapOnCopies) {
  Start();
  Textured(0);
  // u of 9.0, 8.5, 8.25 at V3, V2, V1: re-based by 2.
  std::vector<D3DTLVERTEX> v = WorkedTriangle();
  v[0].tu = 9.0f;
  v[1].tu = 8.5f;
  v[2].tu = 8.25f;
  std::vector<D3DTLVERTEX> before = v;
  std::vector<DWORD> w = RunOn(TriSoftTexFlat, v, {T(0, 1, 2)});
  ASSERT_GE(w.size(), 9u);
  EXPECT_EQ(w[3], 0x64000000u);
  EXPECT_EQ(w[4], 0xfffc0000u);
  EXPECT_EQ(w[5], 0x000c0000u);
  EXPECT_EQ(std::memcmp(v.data(), before.data(), v.size() * sizeof v[0]), 0);
  // Wrap u: 0.1, 0.9, 0.2 at V1, V2, V3 become 1.1, 0.9, 1.2.
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = 1;
  v = WorkedTriangle();
  v[2].tu = 0.1f;
  v[1].tu = 0.9f;
  v[0].tu = 0.2f;
  w = Run(TriSoftTexFlat, v, {T(0, 1, 2)});
  EXPECT_EQ(w[3], FloatToFixed12_20((0.1f + 1.0f) * 256.0f));
  // Gaps of exactly 0.5 do not count.
  v[2].tu = 0.0f;
  v[1].tu = 0.5f;
  v[0].tu = 1.0f;
  w = Run(TriSoftTexFlat, v, {T(0, 1, 2)});
  EXPECT_EQ(w[3], 0u);
}

TEST_F(SoftTri, RoundYOnCopiesTiesToEven) {
  Start();
  // sy 10.5 -> 10 at the top, 11.5 -> 12 in the middle, 20 at the bottom.
  std::vector<D3DTLVERTEX> v = {V(0, 10.5f), V(8, 11.5f), V(0, 20.0f)};
  const std::vector<D3DTLVERTEX> before = v;
  const std::vector<DWORD> w = RunOn(TriSoftFlatZ, v, {T(0, 1, 2)});
  const WriteList r = Writes();
  EXPECT_EQ(Last(r, reg::EdgeStartY), (20u << 16) - 0x10000);
  EXPECT_EQ(Last(r, reg::EdgeLineCount), 8u);        // 20 - 12
  EXPECT_EQ(Last(r, reg::ResumeWithShortEdge), 2u);  // 12 - 10
  EXPECT_FALSE(w.empty());
  // The caller's buffer keeps its values, bit for bit.
  EXPECT_EQ(std::memcmp(v.data(), before.data(), v.size() * sizeof v[0]), 0);
}

TEST_F(SoftTri, DroppedTrianglesWriteNothing) {
  Start();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<D3DTLVERTEX>> cases = {
      {V(0, 5.2f), V(10, 4.9f), V(20, 5.4f)},  // all y round to 5
      {V(0, -5), V(10, 4), V(20, 9)},          // above the screen
      {V(0, nan), V(10, 4), V(20, 9)},         // not a number
      {V(0, 0), V(10, 100), V(20, 2049)},      // taller than the reciprocal table
      {V(0, 0), V(10, 4), V(20, 8388608.0f)},  // past the rounding's range
  };
  ctx->dwRenderFlags = RF_GOURAUD | RF_ZTEST | RF_FOG;
  for (const auto& c : cases) {
    std::vector<D3DTLVERTEX> v = c;
    const DWORD* from = board()->pWrite;
    EXPECT_TRUE(RunOn(TriSoftGouraudZFog, v, {T(0, 1, 2)}).empty());
    EXPECT_EQ(board()->pWrite, from);
    EXPECT_TRUE(Writes().empty());
  }
  // A height of exactly 2048 is drawn with the table's last entry.
  std::vector<D3DTLVERTEX> tall = {V(0, 0), V(10, 100), V(0, 2048)};
  Run(TriSoftFlatZ, tall, {T(0, 1, 2)});
  EXPECT_EQ(Last(Writes(), reg::EdgeLongXStep), 0u);
}

TEST_F(SoftTri, CullModesAndZeroArea) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD;
  const std::vector<D3DTLVERTEX> line = {V(0, 0, 0xff000000), V(5, 5, 0xff808080),
                                         V(10, 10, 0xffff0000)};
  for (DWORD mode : {D3DCULL_CCW, D3DCULL_CW}) {
    ctx->dwCullMode = mode;
    EXPECT_TRUE(Run(TriSoftGouraud, line, {T(0, 1, 2)}).empty()) << mode;
  }
  ctx->dwCullMode = D3DCULL_NONE;
  Run(TriSoftGouraud, line, {T(0, 1, 2)});
  const WriteList w = Writes();
  // No plane across a zero area: the X steps are 0, the rest is defined.
  EXPECT_EQ(Last(w, reg::RedStepX), 0u);
  EXPECT_EQ(Last(w, reg::BlueStepX), 0u);
  EXPECT_EQ(Last(w, reg::RedStart), 0x007f8000u);
  EXPECT_EQ(Last(w, reg::EdgeLineCount), 5u);
  // Cull mode 3 keeps area > 0, mode 2 area < 0.
  const std::vector<D3DTLVERTEX> cw = {V(0, 0), V(10, 0), V(0, 10)};
  ctx->dwCullMode = D3DCULL_CCW;
  EXPECT_FALSE(Run(TriSoftGouraud, cw, {T(0, 1, 2)}).empty());
  EXPECT_TRUE(Run(TriSoftGouraud, cw, {T(0, 2, 1)}).empty());
  ctx->dwCullMode = D3DCULL_CW;
  EXPECT_TRUE(Run(TriSoftGouraud, cw, {T(0, 1, 2)}).empty());
  EXPECT_FALSE(Run(TriSoftGouraud, cw, {T(0, 2, 1)}).empty());
}

TEST_F(SoftTri, EitherWindingGivesTheSameWords) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD | RF_ZTEST | RF_FOG;
  const std::vector<D3DTLVERTEX> v = {V(3, 1, 0xff102030, 0x40000000, 0, 0, 0.1f),
                                      V(40, 17, 0xff405060, 0x80000000, 0, 0, 0.7f),
                                      V(11, 33, 0xff708090, 0xc0000000, 0, 0, 0.3f)};
  const std::vector<DWORD> a = Run(TriSoftGouraudZFog, v, {T(0, 1, 2)});
  for (const D3DTRIANGLE& t : {T(0, 2, 1), T(1, 0, 2), T(2, 1, 0), T(1, 2, 0), T(2, 0, 1)})
    EXPECT_EQ(Run(TriSoftGouraudZFog, v, {t}), a);
}

TEST_F(SoftTri, EdgeWalkShapes) {
  Start();
  // Flat top (y2 = y3): one burst, short edge from V1.
  std::vector<DWORD> w = Run(TriSoftFlatZ, {V(0, 0), V(20, 0), V(10, 10)}, {T(0, 1, 2)});
  ASSERT_GE(w.size(), 9u);
  std::vector<DWORD> edge(w.end() - 9, w.end());
  EXPECT_EQ(edge[0], 0x00ff8000u);
  EXPECT_EQ(edge[7], 10u);
  // Flat bottom (y2 = y1): EdgeShortX = X2, count y1 - y3.
  w = Run(TriSoftFlatZ, {V(10, 0), V(0, 10), V(20, 10)}, {T(0, 1, 2)});
  edge.assign(w.end() - 9, w.end());
  EXPECT_EQ(edge[0], 0x00ff8000u);
  EXPECT_EQ(edge[3], (20u << 16));
  EXPECT_EQ(edge[7], 10u);
  EXPECT_EQ(std::count(w.begin(), w.end(), 0x040c8000u), 0);
  // X start rounds sx to 1/1024 in 16.16.
  w = Run(TriSoftFlatZ, {V(100.25f, 0), V(200, 10), V(100.25f, 20)}, {T(0, 1, 2)});
  EXPECT_EQ(Last(Writes(), reg::EdgeLongX), 0x00644000u);
}

TEST_F(SoftTri, PlaneFactors) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD;
  struct Case {
    std::vector<D3DTLVERTEX> v;
    DWORD stepX, stepY;
  };
  const Case cases[] = {
      {{V(0, 16, 0), V(8, 8, 0x400000), V(0, 0, 0)}, 0x00040000, 0},
      {{V(16, 16, 0), V(8, 8, 0x400000), V(16, 0, 0)}, 0x00040000, 0},
      {{V(0, 10, 0), V(5, 5, 0x320000), V(0, 0, 0)}, 0x0004FFFF, 0},
  };
  for (const Case& c : cases) {
    Run(TriSoftGouraud, c.v, {T(0, 1, 2)});
    const WriteList w = Writes();
    EXPECT_EQ(Last(w, reg::RedStepX), c.stepX);
    EXPECT_EQ(Last(w, reg::RedStepY), c.stepY);
  }
}

TEST_F(SoftTri, ColourPlanes) {
  Start();
  // Grey under alpha blending: the grey plane three times, then alpha.
  ctx->dwRenderFlags = RF_GOURAUD | RF_ALPHABLEND;
  std::vector<DWORD> w =
      Run(TriSoftGouraud, {V(0, 0, 0xff404040), V(8, 8, 0xff808080), V(0, 16, 0xff202020)},
          {T(0, 1, 2)});
  ASSERT_GE(w.size(), 13u);
  EXPECT_EQ(w[0], 0x0fff80f0u);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(w[i], w[i + 3]);
    EXPECT_EQ(w[i], w[i + 6]);
  }
  EXPECT_EQ(w[1], FloatToFixed9_15(32.0f));
  EXPECT_EQ((std::vector<DWORD>(w.begin() + 10, w.begin() + 13)),
            (std::vector<DWORD>{0x7f8000, 0, 0}));
  // Blend class 1: alpha words 0.
  ctx->dwBlendClass = 1;
  w = Run(TriSoftGouraud, {V(0, 0, 0x80404040), V(8, 8, 0x10808080), V(0, 16, 0xff202020)},
          {T(0, 1, 2)});
  EXPECT_EQ((std::vector<DWORD>(w.begin() + 10, w.begin() + 13)), (std::vector<DWORD>{0, 0, 0}));
  // The curve of the textured members: equal bytes above 0 are not grey.
  ctx->dwBlendClass = 0;
  ctx->dwRenderFlags = RF_GOURAUD | RF_TEXTURE;
  w = Run(TriSoftTexGouraud, {V(0, 0, 0xff404040), V(8, 8, 0xff404040), V(0, 16, 0xff404040)},
          {T(0, 1, 2)});
  EXPECT_EQ(w[0], 0x01ff80f0u);
  EXPECT_EQ(w[1], FloatToFixed9_15(128.0f));
  EXPECT_EQ(w[7], FloatToFixed9_15(127.0f));
  EXPECT_NE(w[1], w[7]);
  // Black takes the grey shortcut.
  w = Run(TriSoftTexGouraud, {V(0, 0, 0), V(8, 8, 0), V(0, 16, 0)}, {T(0, 1, 2)});
  EXPECT_EQ((std::vector<DWORD>(w.begin() + 1, w.begin() + 10)), std::vector<DWORD>(9, 0));
}

TEST_F(SoftTri, SpecularFlatColourDepthAndFog) {
  Start();
  // Untextured: the specular is added with saturation.
  ctx->dwRenderFlags = RF_SPECULAR | RF_ZTEST;
  struct Add {
    DWORD c, s;
    DWORD red;
  };
  for (const Add& a : {Add{0x00F00000, 0x00200000, 0xFE}, Add{0x00F00000, 0x00100000, 0xFE},
                       Add{0x00E00000, 0x00100000, 0xF0}, Add{0x00010101, 0, 0}}) {
    Run(TriSoftFlatZ, {V(0, 16, a.c, a.s, 0, 0, 1.0f), V(8, 8), V(0, 0)}, {T(0, 1, 2)});
    const WriteList w = Writes();
    EXPECT_EQ(Last(w, reg::FlatColour) & 0xff, a.red) << std::hex << a.c << " " << a.s;
    EXPECT_EQ(Last(w, reg::DepthStartHigh), 0xffffu);  // sz 1.0 is 65535.0
    EXPECT_EQ(Last(w, reg::DepthStartLow), 0u);
  }
  // The flat word is the first record vertex's colour, A B G R.
  ctx->dwRenderFlags = RF_ZTEST;
  Run(TriSoftFlatZ, {V(0, 16, 0x11111111), V(8, 8, 0x22222222), V(0, 0, 0x80FF8040)}, {T(2, 1, 0)});
  EXPECT_EQ(Last(Writes(), reg::FlatColour), FlatColourWord(0x80FF8040));
  // Textured: specular as fog (F = 1 - L), the specular fog burst then the
  // vertex fog burst; DRAW_FOGGED in the draw word.
  Textured(RF_SPECULAR);
  ctx->dwRenderFlags |= RF_FOG;
  Run(TriSoftTexFlatFog,
      {V(0, 0, 0xffffffff, 0xff000000), V(8, 8, 0xffffffff, 0xff00ffff),
       V(0, 16, 0xff000000, 0xff000000)},
      {T(0, 1, 2)});
  const WriteList w = Writes();
  ASSERT_EQ(Count(w, reg::FogStart), 2u);
  std::vector<DWORD> fog;
  for (const auto& [r, x] : w)
    if (r >= reg::FogStart && r <= reg::FogStepY) fog.push_back(x);
  EXPECT_EQ(fog, (std::vector<DWORD>{0x400000, 0, 0, 0x3fc000, 0, 0}));
  EXPECT_EQ(Last(w, reg::StartSpans) & DRAW_FOGGED, DRAW_FOGGED);
  Run(TriSoftTexFlat, {V(0, 0, 0, 0x00ffffff), V(8, 8), V(0, 16)}, {T(0, 1, 2)});
  EXPECT_EQ(Last(Writes(), reg::FogStart), 0u);
}

TEST_F(SoftTri, StippleLevels) {
  Start();
  ctx->dwRenderFlags = RF_STIPPLEDALPHA | RF_ZTEST;
  // V1 (the bottom vertex) gives the level.
  const std::vector<D3DTLVERTEX> v = {V(0, 0, 0x10000000), V(8, 8), V(0, 16, 0x70000000)};
  Run(TriSoftFlatZ, v, {T(0, 1, 2), T(0, 1, 2)});
  WriteList w = Writes();
  EXPECT_EQ(ctx->dwStippleLevel, 7u);
  EXPECT_EQ(Count(w, reg::StippleRow0), 1u);
  EXPECT_EQ(Last(w, reg::StippleRow1), 0x55u);
  EXPECT_EQ(Last(w, reg::StartSpans), DRAW_D3D_BASE | DRAW_AREA | DRAW_STIPPLE);
  // Level already held: no pattern, the draw word still stippled.
  Run(TriSoftFlatZ, v, {T(0, 1, 2)});
  w = Writes();
  EXPECT_EQ(Count(w, reg::StippleRow0), 0u);
  EXPECT_EQ(Last(w, reg::StartSpans) & DRAW_STIPPLE, DRAW_STIPPLE);
}

TEST_F(SoftTri, FastFillPixelWordAndBracket) {
  struct Target {
    DWORD sizeCode, redMask, want;
  };
  for (const Target& t :
       {Target{PSIZE_16BPP, 0x7C00, 0x7E087E08}, Target{PSIZE_16BPP, 0xF800, 0xFC08FC08},
        Target{PSIZE_32BPP, 0, 0x00FF8040}}) {
    Start(true, t.sizeCode, t.redMask);
    Run(TriSoftFlatFill, {V(0, 0, 0x80FF8040), V(8, 8), V(0, 16)}, {T(0, 1, 2)});
    const WriteList w = Writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), Write(reg::ShadingControl, 0));
    EXPECT_EQ(w.back(), Write(reg::ShadingControl, 3));
    EXPECT_EQ(Last(w, reg::BlockFillColour), t.want);
    EXPECT_EQ(Last(w, reg::StartSpans), DRAW_D3D_BASE | DRAW_AREA | DRAW_BLOCK_FILL);
    EXPECT_EQ(Count(w, reg::FlatColour), 0u);
    Restart();
  }
  // Every triangle culled: the bracket still comes, nothing between.
  Start();
  ctx->dwCullMode = D3DCULL_CCW;
  Run(TriSoftFlatFill, {V(0, 0), V(0, 16), V(8, 8)}, {T(0, 1, 2), T(0, 0, 0)});
  EXPECT_EQ(Writes(), (softtest::WriteList{{reg::ShadingControl, 0}, {reg::ShadingControl, 3}}));
}

TEST_F(SoftTri, FifoPacing) {
  Start(false);
  ctx->dwRenderFlags = RF_GOURAUD | RF_ZTEST | RF_FOG | RF_ALPHABLEND;
  chip().fifoSpaceScript = {4, 6, 13, 13, 7, 4, 9, 9, 4};
  chip().fifoSpace = 1000;
  Run(TriSoftGouraudZFog, {V(0, 0), V(8, 8), V(3, 16)}, {T(0, 1, 2)});
  // Reads only when the credit runs out, each burst waiting for its own
  // count (13 colour, 7 depth, 9 edge walk, 4 second half); no overrun.
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 8u);
  chip().ClearTrace();
  // With the FIFO disconnect on the bus holds the writer back: no reads.
  WriteRegister(block, RW_FifoDisconnect, 1);
  chip().ClearTrace();
  ctx->bDisconnect = 1;
  Run(TriSoftGouraudZFog, {V(0, 0), V(8, 8), V(3, 16)}, {T(0, 1, 2)});
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 0u);
  WriteRegister(block, RW_FifoDisconnect, 0);
}

// Every member on the FIFO and the DMA path: the same register effects.
TEST_F(SoftTri, FifoAndDmaAgree) {
  // clang-format off
  const ExecuteRenderer members[] = {
      TriSoftFlatFill,        TriSoftFlatFillFog,        TriSoftFlatZ,
      TriSoftFlatZFog,        TriSoftGouraud,            TriSoftGouraudFog,
      TriSoftGouraudZ,        TriSoftGouraudZFog,        TriSoftTexPerspFlat,
      TriSoftTexPerspFlatFog, TriSoftTexPerspFlatZ,      TriSoftTexPerspFlatZFog,
      TriSoftTexPerspGouraud, TriSoftTexPerspGouraudFog, TriSoftTexPerspGouraudZ,
      TriSoftTexPerspGouraudZFog, TriSoftTexFlat,        TriSoftTexFlatFog,
      TriSoftTexFlatZ,        TriSoftTexFlatZFog,        TriSoftTexGouraud,
      TriSoftTexGouraudFog,   TriSoftTexGouraudZ,        TriSoftTexGouraudZFog,
      WireSoft,               PointFillSoft};
  // clang-format on
  const std::vector<D3DTLVERTEX> v = {V(3, 1, 0xff102030, 0x40336699, 0.2f, 0.1f, 0.1f, 1.0f),
                                      V(40, 17, 0x80405060, 0x80ffffff, 0.9f, 0.4f, 0.7f, 0.5f),
                                      V(11, 33, 0xff708090, 0xc0000000, 0.5f, 0.8f, 0.3f, 0.25f),
                                      V(50, 40, 0x20ffffff, 0x00102030, 0.3f, 0.3f, 0.9f, 0.75f)};
  const std::vector<D3DTRIANGLE> t = {T(0, 1, 2, 0x700), T(1, 3, 2, 0x300), T(0, 0, 0),
                                      T(2, 3, 1, 0x500)};
  const DWORD flags = RF_SPECULAR | RF_ALPHABLEND | RF_STIPPLEDALPHA | RF_PERSPECTIVE;
  std::vector<softtest::WriteList> seen[2];
  for (int path = 0; path < 2; ++path) {
    Start(path == 0);
    chip().fifoSpace = 40;
    ctx->dwRenderFlags = flags | RF_TEXTURE | RF_GOURAUD | RF_ZTEST | RF_FOG;
    ctx->dwDrawCommand = DRAW_D3D_BASE | DRAW_TEXTURED;
    for (ExecuteRenderer m : members) {
      ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
      Run(m, v, t);
      seen[path].push_back(Writes());
      EXPECT_FALSE(seen[path].back().empty());
    }
    Restart();
  }
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
