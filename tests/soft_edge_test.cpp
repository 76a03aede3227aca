// WireSoft, PointFillSoft and LineSoft: edges and their major axis, skipped
// edges, point order and colours, line lengthening and dropping, the
// resting RasterOptions, FIFO versus DMA.
#include <gtest/gtest.h>

#include "render/soft/fixed.h"
#include "tests/soft_fixture.h"

using namespace softtest;

namespace {

class SoftEdge : public SoftTest {
 protected:
  // The edge-walk bursts of `w`: {EdgeLongX, XStep, StartY, YStep, count}.
  static std::vector<std::vector<DWORD>> Edges(const WriteList& w) {
    std::vector<std::vector<DWORD>> out;
    for (size_t i = 0; i + 5 < w.size(); ++i)
      if (w[i].first == reg::EdgeLongX && w[i + 5].first == reg::StartSpans)
        out.push_back(
            {w[i].second, w[i + 1].second, w[i + 2].second, w[i + 3].second, w[i + 4].second});
    return out;
  }
  static DWORD Fx(float x) { return FloatToFixed16_16(x); }
};

TEST_F(SoftEdge, WireframeEdgesAndMajorAxis) {
  Start();
  // Edge 1 (0,0)-(5,5): |dx| = |dy| is X-major. Edge 2 (5,5)-(5,12): equal
  // sx, v2 starts. Edge 3 (0,0)-(5,12): Y-major.
  Run(WireSoft, {V(0, 0), V(5, 5), V(5, 12)}, {T(0, 1, 2, 0x700)});
  const WriteList w = Writes();
  EXPECT_EQ(w.front(), Write(reg::RasterOptions, 0));
  EXPECT_EQ(w[1].first, reg::FlatColour);
  EXPECT_EQ(w.back(), Write(reg::RasterOptions, 0x20));
  const std::vector<std::vector<DWORD>> want = {
      {0, 0x10000, 0, 0x10000, 5},
      {Fx(5), 0, Fx(5), 0x10000, 7},
      {0, Fx((5.0f / 12.0f) * 1.0f), 0, 0x10000, 12},
  };
  EXPECT_EQ(Edges(w), want);
  EXPECT_EQ(Last(w, reg::StartSpans), DRAW_D3D_BASE);  // DRAW_AREA cleared
}

TEST_F(SoftEdge, WireframeSkipsEdgesNotTriangles) {
  Start();
  // Edge 1 from sx 0.6 to 1.4 rounds to one column: skipped; edge 2 drawn.
  Run(WireSoft, {V(0.6f, 0), V(1.4f, 0.3f), V(0.4f, 10)}, {T(0, 1, 2, 0x300)});
  WriteList w = Writes();
  ASSERT_EQ(Edges(w).size(), 1u);
  EXPECT_EQ(w.back(), Write(reg::RasterOptions, 0x20));
  // 0.4 to 0.6 rounds to 0 and 1: one step.
  Run(WireSoft, {V(0.4f, 0), V(0.6f, 0.1f), V(0.5f, 10)}, {T(0, 1, 2, 0x100)});
  w = Writes();
  ASSERT_EQ(Edges(w).size(), 1u);
  EXPECT_EQ(Edges(w)[0][4], 1u);
  // No edge flag: the frame only. Equal sy: nothing at all.
  Run(WireSoft, {V(0, 0, 0x80FF8040), V(5, 5), V(9, 12)}, {T(0, 1, 2, 0)});
  EXPECT_EQ(Writes(), (WriteList{{reg::RasterOptions, 0},
                                 {reg::FlatColour, FlatColourWord(0x80FF8040)},
                                 {reg::RasterOptions, 0x20}}));
  EXPECT_TRUE(Run(WireSoft, {V(0, 3), V(5, 3), V(9, 3)}, {T(0, 1, 2, 0x700)}).empty());
  // The caller's vertices are not rounded.
  std::vector<D3DTLVERTEX> v = {V(0, 0.5f), V(5, 5.5f), V(9, 12.25f)};
  RunOn(WireSoft, v, {T(0, 1, 2, 0x700)});
  EXPECT_EQ(v[1].sy, 5.5f);
  Writes();
  // Cull mode 1 draws a zero-area triangle whose y differ; 3 drops it.
  Run(WireSoft, {V(0, 0), V(5, 5), V(10, 10)}, {T(0, 1, 2, 0x100)});
  EXPECT_EQ(Edges(Writes()).size(), 1u);
  ctx->dwCullMode = D3DCULL_CCW;
  EXPECT_TRUE(Run(WireSoft, {V(0, 0), V(5, 5), V(10, 10)}, {T(0, 1, 2, 0x100)}).empty());
}

TEST_F(SoftEdge, WireframeGradients) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD | RF_ZTEST | RF_FOG | RF_TEXTURE | RF_PERSPECTIVE | RF_SPECULAR;
  ctx->dwDrawCommand = DRAW_D3D_BASE | DRAW_TEXTURED | DRAW_AREA;
  // rhw 0.5 at v1 and v3 (v3 takes Q 1), 0.25 at v2.
  Run(WireSoft,
      {V(0, 0, 0xff000000, 0x00ffffff, 0, 0, 0, 0.5f),
       V(4, 1, 0xff400000, 0x80000000, 1, 0, 1, 0.25f), V(8, 8, 0xff000000, 0, 0, 1, 0, 0.5f)},
      {T(0, 1, 2, 0x100)});
  const WriteList w = Writes();
  EXPECT_EQ(Last(w, reg::RedStart), 0u);
  EXPECT_EQ(Last(w, reg::RedStepY), FloatToFixed9_15(64.0f / 4.0f));
  EXPECT_EQ(Last(w, reg::TexQStart), 0x40000000u);  // (1 / 0.5) x 0.5
  EXPECT_EQ(Last(w, reg::TexQStepY), FloatToFixed2_30((0.5f - 1.0f) / 4.0f));
  EXPECT_EQ(Last(w, reg::TexSStepY), FloatToFixed12_20(0.5f * 256.0f / 4.0f));
  EXPECT_EQ(Last(w, reg::DepthStepYHigh), 0x3fffu);  // 65535 / 4 = 16383.75
  EXPECT_EQ(Last(w, reg::DepthStepYLow), 0xc0000000u);
  // Both fog groups: specular F first, then the fog factor, which stands.
  EXPECT_EQ(Count(w, reg::FogStart), 2u);
  EXPECT_EQ(Last(w, reg::FogStepY), FloatToFixed10_14(128.0f / 4.0f));
  EXPECT_EQ(Last(w, reg::StartSpans), DRAW_D3D_BASE | DRAW_TEXTURED | DRAW_FOGGED);
}

TEST_F(SoftEdge, PointFillOrderAndColours) {
  Start();
  ctx->dwRenderFlags = RF_ZTEST | RF_FOG;
  // Flat, v2 and v3 only: the first drawn point carries v1's colour.
  Run(PointFillSoft,
      {V(1, 2, 0x80FF8040), V(3, 4, 0x11111111, 0x40000000, 0, 0, 0.25f),
       V(5, 6, 0x22222222, 0x80000000, 0, 0, 0.75f)},
      {T(0, 1, 2, 0x600)});
  WriteList w = Writes();
  EXPECT_EQ(Count(w, reg::FlatColour), 1u);
  EXPECT_EQ(Last(w, reg::FlatColour), FlatColourWord(0x80FF8040));
  const std::vector<std::vector<DWORD>> want = {{Fx(3), 0, Fx(4), 0, 1}, {Fx(5), 0, Fx(6), 0, 1}};
  EXPECT_EQ(Edges(w), want);
  std::vector<DWORD> order;
  for (const auto& [r, x] : w)
    if (r == reg::FogStart || r == reg::DepthStartHigh || r == reg::FlatColour) order.push_back(r);
  EXPECT_EQ(order, (std::vector<DWORD>{reg::DepthStartHigh, reg::FogStart, reg::FlatColour,
                                       reg::DepthStartHigh, reg::FogStart}));
  EXPECT_EQ(Last(w, reg::StartSpans), DRAW_D3D_BASE | DRAW_POINT);
  // v1's point writes fog before depth.
  Run(PointFillSoft, {V(1, 2), V(3, 4), V(5, 6)}, {T(0, 1, 2, 0x100)});
  order.clear();
  for (const auto& [r, x] : Writes())
    if (r == reg::FogStart || r == reg::DepthStartHigh) order.push_back(r);
  EXPECT_EQ(order, (std::vector<DWORD>{reg::FogStart, reg::DepthStartHigh}));
}

TEST_F(SoftEdge, PointFillGouraudBracketAndTexture) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD;
  ctx->dwCullMode = D3DCULL_CCW;
  Run(PointFillSoft, {V(0, 0), V(0, 9), V(9, 0)}, {T(0, 1, 2, 0x700)});
  EXPECT_EQ(Writes(), (WriteList{{reg::ShadingControl, 1}, {reg::ShadingControl, 3}}));
  ctx->dwCullMode = D3DCULL_NONE;
  ctx->dwRenderFlags = RF_GOURAUD | RF_TEXTURE | RF_PERSPECTIVE | RF_SPECULAR;
  Run(PointFillSoft,
      {V(0, 0, 0xff000010, 0x00000001, 0.5f, 0.5f, 0, 0.5f),
       V(2, 9, 0xff000020, 0, 0.5f, 0.5f, 0, 1.0f), V(9, 0, 0xff000030, 0, 0.5f, 0.5f, 0, 0.25f)},
      {T(0, 1, 2, 0x700)});
  const WriteList w = Writes();
  std::vector<DWORD> colours, s;
  for (const auto& [r, x] : w) {
    if (r == reg::FlatColour) colours.push_back(x);
    if (r == reg::TexSStart) s.push_back(x);
    if (r == reg::TexQStart) {
      EXPECT_EQ(x, 0x00100000u);
    }
  }
  // Each point its own colour, specular added (the lowest alpha bit goes);
  // S scaled by Q.
  EXPECT_EQ(colours, (std::vector<DWORD>{0xfe100000, 0xfe200000, 0xfe300000}));
  EXPECT_EQ(s, (std::vector<DWORD>{FloatToFixed12_20(64.0f), FloatToFixed12_20(128.0f),
                                   FloatToFixed12_20(32.0f)}));
  EXPECT_EQ(Count(w, reg::FogStart), 0u);
  EXPECT_EQ(Last(w, reg::StartSpans) & DRAW_FOGGED, 0u);
}

TEST_F(SoftEdge, LineListAxesLengtheningAndDropping) {
  Start();
  std::vector<D3DTLVERTEX> v = {V(10.2f, 5.0f), V(3.7f, 7.9f)};
  RunLines(v, {{0, 1}});
  WriteList w = Writes();
  EXPECT_EQ(Edges(w), (std::vector<std::vector<DWORD>>{
                          {Fx(10.2f), 0xffff0000, Fx(5.0f), Fx((2.9000001f / -6.5f) * -1.0f), 6}}));
  EXPECT_EQ(w.front(), Write(reg::RasterOptions, 0));
  EXPECT_EQ(w.back(), Write(reg::RasterOptions, 0x20));
  // Last pixel: a line on one pixel is lengthened up by one line and gets
  // no ResumeDrawing; the next line gets its word.
  ctx->dwRenderFlags = RF_LASTPIXEL;
  v = {V(5, 7), V(5, 7), V(0, 0), V(9, 3)};
  RunLines(v, {{0, 1}, {2, 3}});
  w = Writes();
  EXPECT_EQ(Edges(w), (std::vector<std::vector<DWORD>>{{Fx(5), 0, Fx(6), 0x10000, 1},
                                                       {0, 0x10000, 0, Fx(3.0f / 9.0f), 9}}));
  EXPECT_EQ(Count(w, reg::ResumeDrawing), 1u);
  EXPECT_EQ(w[w.size() - 2], Write(reg::ResumeDrawing, 1));
  // Lengthened and still on one column: dropped, nothing published.
  v = {V(0.6f, 3.4f), V(1.4f, 2.6f)};
  const DWORD* from = board()->pWrite;
  EXPECT_TRUE(RunLines(v, {{0, 1}}).empty());
  EXPECT_EQ(board()->pWrite, from);
  ctx->dwRenderFlags = 0;
  v = {V(3.2f, 3.1f), V(2.9f, 2.8f)};
  EXPECT_TRUE(RunLines(v, {{0, 1}}).empty());
  EXPECT_TRUE(Writes().empty());
}

TEST_F(SoftEdge, DroppedLineLeavesTheRestingRasterOptionsOnTheFifo) {
  Start(false);
  std::vector<D3DTLVERTEX> v = {V(0, 0), V(9, 3), V(3.2f, 3.1f), V(2.9f, 2.8f)};
  RunLines(v, {{0, 1}, {2, 3}});
  const WriteList w = Writes();
  EXPECT_EQ(Count(w, reg::RasterOptions), 2u);
  EXPECT_EQ(Last(w, reg::RasterOptions), 0x20u);
}

TEST_F(SoftEdge, LineTextureWrapAndFog) {
  Start();
  ctx->dwRenderFlags = RF_TEXTURE | RF_SPECULAR | RF_FOG | RF_PERSPECTIVE;
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = 1;
  std::vector<D3DTLVERTEX> v = {V(0, 0, 0xff000000, 0xff000000, 0.9f, 0, 0, 0.5f),
                                V(4, 1, 0xff000000, 0x00ffffff, 0.1f, 0, 0, 0.5f)};
  RunLines(v, {{0, 1}, {0, 1}});
  const WriteList w = Writes();
  // u(E) 0.1 becomes 1.1; Q is each end's own rhw.
  EXPECT_EQ(Last(w, reg::TexSStart), FloatToFixed12_20(0.9f * 0.5f * 256.0f));
  EXPECT_EQ(Last(w, reg::TexSStepY),
            FloatToFixed12_20((1.1f * 0.5f * 256.0f - 0.9f * 0.5f * 256.0f) * 0.25f));
  EXPECT_EQ(Last(w, reg::TexQStart), 0x20000000u);
  EXPECT_EQ(Last(w, reg::TexQStepY), 0u);
  // Flat: the specular fog has step 0; the vertex fog as a fraction of 255.
  std::vector<DWORD> fog;
  for (const auto& [r, x] : w)
    if (r == reg::FogStart || r == reg::FogStepY) fog.push_back(x);
  EXPECT_EQ(fog, (std::vector<DWORD>{0x400000, 0, 0x400000, FloatToFixed2_22(-0.25f), 0x400000, 0,
                                     0x400000, FloatToFixed2_22(-0.25f)}));
  EXPECT_EQ(Last(w, reg::StartSpans) & DRAW_FOGGED, DRAW_FOGGED);
}

TEST_F(SoftEdge, FifoAndDmaAgree) {
  const std::vector<D3DTLVERTEX> v = {V(3, 1, 0xff102030, 0x40336699, 0.2f, 0.1f, 0.1f, 1.0f),
                                      V(40, 17, 0x80405060, 0x80ffffff, 0.9f, 0.4f, 0.7f, 0.5f),
                                      V(11, 33, 0xff708090, 0xc0000000, 0.5f, 0.8f, 0.3f, 0.25f)};
  const DWORD flagSets[] = {0, RF_GOURAUD | RF_ZTEST | RF_FOG | RF_SPECULAR | RF_LASTPIXEL,
                            RF_TEXTURE | RF_PERSPECTIVE | RF_SPECULAR | RF_GOURAUD | RF_ZTEST,
                            RF_TEXTURE | RF_FOG};
  std::vector<WriteList> seen[2];
  for (int path = 0; path < 2; ++path) {
    Start(path == 0);
    chip().fifoSpace = 24;
    for (DWORD flags : flagSets) {
      ctx->dwRenderFlags = flags;
      std::vector<D3DTLVERTEX> vv = v;
      Run(WireSoft, v, {T(0, 1, 2, 0x700), T(2, 1, 0, 0x500)});
      Run(PointFillSoft, v, {T(0, 1, 2, 0x700), T(2, 1, 0, 0x300)});
      RunLines(vv, {{0, 1}, {1, 2}, {2, 0}});
      seen[path].push_back(Writes());
    }
    Restart();
  }
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
