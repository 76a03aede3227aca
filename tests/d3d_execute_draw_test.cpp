// An execute buffer built as the runtime builds it, drawn by the renderer
// the choice stored: the chip's setup unit receives the triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "d3d/drawprim.h"
#include "d3d/execute.h"
#include "sim/setup_unit.h"
#include "tests/validate_fixture.h"

namespace {

class ExecuteDrawTest : public ValidateTest {};

// No culling and the fill mode given; the next draw chooses the renderers.
void DrawEverything(D3DContext* ctx, DWORD fill) {
  ctx->dwCullMode = D3DCULL_NONE;
  ctx->dwFillMode = fill;
  ctx->dwDirty |= DIRTY_RENDERERS;
}

// DrawOnePrimitive with a triangle list of `n` vertices, as the runtime
// calls it: its result code.
HRESULT DrawTriangleList(D3DContext* ctx, D3DTLVERTEX* v, DWORD n) {
  D3DHAL_DRAWONEPRIMITIVEDATA r{};
  r.dwhContext = ctx->dwContextHandle;
  r.PrimitiveType = D3DPT_TRIANGLELIST;
  r.VertexType = D3DVT_TLVERTEX;
  r.lpvVertices = v;
  r.dwNumVertices = n;
  EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
  return r.ddrval;
}

// Device 4 (setup-unit renderers), device 9 (packed on the FIFO path, fast
// packets on DMA) and family 1: each reaches the chip with the three vertices.
TEST_F(ExecuteDrawTest, ATriangleReachesTheSetupUnit) {
  struct Board {
    DWORD family, device;
  };
  for (const Board b : {Board{FAMILY_4, 4}, Board{FAMILY_4, 9}, Board{FAMILY_1, 2}})
    for (const bool dma : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << "family " << b.family << " device " << b.device << (dma ? " DMA" : " FIFO"));
      Restart();
      ASSERT_NE(Start(Family(b.family, b.device), dma), nullptr);
      PlaceForTheChip(Target());
      D3DContext* ctx = NewContext();
      ASSERT_NE(ctx, nullptr);
      Settle();
      ctx->dwCullMode = D3DCULL_NONE;
      RuntimeBuffer exe(8 + sizeof(D3DTRIANGLE));
      RuntimeBuffer tl(4 * sizeof(D3DTLVERTEX));
      const D3DTLVERTEX v[3] = {{10, 10, 0.5f, 1, 0xff102030, 0, 0, 0},
                                {40, 12, 0.5f, 1, 0xff102030, 0, 0, 0},
                                {20, 30, 0.5f, 1, 0xff102030, 0, 0, 0}};
      for (DWORD i = 0; i < 3; ++i) tl.Put(sizeof(D3DTLVERTEX) * (i + 1), v[i]);
      exe.Put(8, D3DTRIANGLE{0, 1, 2, 0});
      D3DHAL_RENDERPRIMITIVEDATA r{};
      r.dwhContext = ctx->dwContextHandle;
      r.dwOffset = 8;
      r.lpExeBuf = &exe.lcl;
      r.dwTLOffset = sizeof(D3DTLVERTEX);
      r.lpTLBuf = &tl.lcl;
      r.diInstruction = {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), 1};
      EXPECT_EQ(Hal().RenderPrimitive(&r), DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(r.ddrval, DD_OK);
      Sent();
      ASSERT_EQ(chip().primitives.size(), 1u);
      const sim::DrawnPrimitive& p = chip().primitives[0];
      EXPECT_EQ(p.command, reg::StartTriangle);
      float xs[3], ys[3];
      for (DWORD i = 0; i < 3; ++i) xs[i] = p.slot[i].x, ys[i] = p.slot[i].y;
      std::sort(xs, xs + 3);
      std::sort(ys, ys + 3);
      EXPECT_EQ(xs[0], 10.0f);
      EXPECT_EQ(xs[1], 20.0f);
      EXPECT_EQ(xs[2], 40.0f);
      EXPECT_EQ(ys[0], 10.0f);
      EXPECT_EQ(ys[2], 30.0f);
      EXPECT_TRUE(chip().TakeErrors().empty());
    }
}

// Device 4 with the setup unit switched off: the choice stores a
// software-setup renderer and the chip receives the edge walk the processor
// computed: one walk, starting on a line of the triangle (10 to 30).
TEST_F(ExecuteDrawTest, WithoutTheSetupUnitTheProcessorSendsTheEdgeWalk) {
  for (const bool dma : {true, false}) {
    SCOPED_TRACE(dma ? "DMA" : "FIFO");
    Restart();
    ASSERT_NE(Start(Family(FAMILY_4, 4), dma, {{"Direct3DHAL.DisableQuorb", "1"}}), nullptr);
    D3DContext* ctx = NewContext(nullptr);
    ASSERT_NE(ctx, nullptr);
    Settle();
    EXPECT_EQ(ctx->bSetupUnit, 0u);
    ctx->dwCullMode = D3DCULL_NONE;
    RuntimeBuffer exe(8 + sizeof(D3DTRIANGLE));
    RuntimeBuffer tl(3 * sizeof(D3DTLVERTEX));
    const D3DTLVERTEX v[3] = {{10, 10, 0.5f, 1, 0xff102030, 0, 0, 0},
                              {40, 12, 0.5f, 1, 0xff102030, 0, 0, 0},
                              {20, 30, 0.5f, 1, 0xff102030, 0, 0, 0}};
    for (DWORD i = 0; i < 3; ++i) tl.Put(sizeof(D3DTLVERTEX) * i, v[i]);
    const std::vector<BYTE> before = tl.memory;
    exe.Put(8, D3DTRIANGLE{0, 1, 2, 0});
    D3DHAL_RENDERPRIMITIVEDATA r{};
    r.dwhContext = ctx->dwContextHandle;
    r.dwOffset = 8;
    r.lpExeBuf = &exe.lcl;
    r.lpTLBuf = &tl.lcl;
    r.diInstruction = {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), 1};
    EXPECT_EQ(Hal().RenderPrimitive(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    Sent();
    EXPECT_TRUE(chip().primitives.empty());
    const std::vector<DWORD> startY = chip().ValuesOf(reg::EdgeStartY);
    ASSERT_EQ(startY.size(), 1u);
    EXPECT_GE(startY[0], 10u << 16);
    EXPECT_LE(startY[0], 30u << 16);
    EXPECT_FALSE(chip().ValuesOf(reg::StartSpans).empty());
    EXPECT_EQ(tl.memory, before);
    EXPECT_TRUE(chip().TakeErrors().empty());
  }
}

// DrawOnePrimitive on device 9: the triangle list reaches the chip through
// the renderer the choice stored for DrawPrimitive (the strip and fan walker
// before any FILLMODE state, TriIndexed in solid fill), and the caller's
// vertices come back unchanged.
TEST_F(ExecuteDrawTest, ADrawPrimitiveTriangleReachesTheChipOnDevice9) {
  for (const DWORD fill : {0u, static_cast<DWORD>(D3DFILL_SOLID)})
    for (const bool dma : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "fill " << fill << (dma ? " DMA" : " FIFO"));
      D3DContext* ctx = Fresh(FAMILY_4, 9, dma);
      ASSERT_NE(ctx, nullptr);
      DrawEverything(ctx, fill);
      D3DTLVERTEX v[3] = {{10, 10, 0.5f, 1, 0xff102030, 0, 0, 0},
                          {40, 12, 0.5f, 1, 0xff102030, 0, 0, 0},
                          {20, 30, 0.5f, 1, 0xff102030, 0, 0, 0}};
      D3DTLVERTEX before[3];
      std::memcpy(before, v, sizeof v);
      EXPECT_EQ(DrawTriangleList(ctx, v, 3), DD_OK);
      EXPECT_NE(ctx->pfnDrawIndexedPrim, nullptr);
      Sent();
      ASSERT_EQ(chip().primitives.size(), 1u);
      float xs[3];
      for (DWORD i = 0; i < 3; ++i) xs[i] = chip().primitives[0].slot[i].x;
      std::sort(xs, xs + 3);
      EXPECT_EQ(xs[0], 10.0f);
      EXPECT_EQ(xs[1], 20.0f);
      EXPECT_EQ(xs[2], 40.0f);
      EXPECT_EQ(std::memcmp(before, v, sizeof v), 0);
      EXPECT_TRUE(chip().TakeErrors().empty());
    }
}

// DrawOnePrimitive on device 9 in solid fill: a triangle whose alphas run
// from 0 to 255 reaches the chip as 255 bands of rising alpha; with
// "Direct3DHAL.Quality" 0 in one piece. The display's band buffers go with
// its last context.
TEST_F(ExecuteDrawTest, DrawPrimitiveAlphaBandsOnDevice9) {
  for (const char* quality : {"1", "0"}) {
    SCOPED_TRACE(quality);
    Restart();
    ASSERT_NE(Start(Family(FAMILY_4, 9), true, {{"Direct3DHAL.Quality", quality}}), nullptr);
    D3DContext* ctx = NewContext(nullptr);
    ASSERT_NE(ctx, nullptr);
    Settle();
    DrawEverything(ctx, D3DFILL_SOLID);
    D3DTLVERTEX v[3] = {{0, 0, 0.5f, 1, 0x00102030, 0, 0, 0},
                        {100, 0, 0.5f, 1, 0xff102030, 0, 0, 0},
                        {0, 100, 0.5f, 1, 0xff102030, 0, 0, 0}};
    EXPECT_EQ(DrawTriangleList(ctx, v, 3), DD_OK);
    Sent();
    const bool bands = quality[0] == '1';
    ASSERT_EQ(chip().primitives.size(), bands ? 255u : 1u);
    DWORD last = 0;
    for (const sim::DrawnPrimitive& p : chip().primitives) {
      const DWORD alpha = (ctx->dwRenderFlags & RF_GOURAUD ? p.slot[0].packed : p.flatColour) >> 24;
      EXPECT_GE(alpha, last);
      last = alpha;
    }
    EXPECT_EQ(last, bands ? 255u : 0u);
    EXPECT_EQ(block->lpScratchIndices != nullptr, bands);
    EXPECT_EQ(Destroy(ctx->dwContextHandle), DD_OK);
    EXPECT_EQ(block->lpScratchIndices, nullptr);
    EXPECT_TRUE(chip().TakeErrors().empty());
  }
}

}  // namespace
