// The device-9 triangle renderers on the DMA path: one execute-buffer
// instruction of 16 triangles per row (so the per-triangle ratio is the
// row's), beside a floor storing as many words into the same ring.
//   TriFast            a list of separate triangles
//   TriFastTex         a list, and a fan (slot 0 reused)
//   TriPacked Gouraud  a list
//   TriPackedTex       a strip drawn as a list (one new vertex a triangle)
#include <cstring>
#include <vector>

#include "bench/standin/standin.h"
#include "d3d/context.h"
#include "d3d/texture.h"
#include "render/setup/device9/renderers.h"

namespace {

constexpr WORD kTriangles = 16;

struct Batch {
  std::vector<D3DTLVERTEX> v;
  std::vector<D3DTRIANGLE> t;
  D3DINSTRUCTION ins{D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), kTriangles};
};

D3DTLVERTEX Vertex(float x, float y, DWORD i) {
  return {x, y, 0.5f, 1.0f, 0xff000000 | i * 0x030507, 0, x / 256, y / 256};
}

// Separate clockwise triangles.
Batch List() {
  Batch b;
  for (WORD i = 0; i < kTriangles; ++i) {
    const float x = static_cast<float>(i % 8) * 20, y = static_cast<float>(i / 8) * 20;
    b.v.push_back(Vertex(x, y, i));
    b.v.push_back(Vertex(x + 16, y, i + 1));
    b.v.push_back(Vertex(x, y + 16, i + 2));
    b.t.push_back({static_cast<WORD>(3 * i), static_cast<WORD>(3 * i + 1),
                   static_cast<WORD>(3 * i + 2), 0});
  }
  return b;
}

// A strip as a list: (0 1 2), (2 1 3), (2 3 4), (4 3 5), ...
Batch Strip() {
  Batch b;
  for (WORD i = 0; i < kTriangles + 2; ++i)
    b.v.push_back(Vertex(static_cast<float>(i / 2) * 16, (i & 1) ? 0.0f : 16.0f, i));
  for (WORD i = 0; i < kTriangles; ++i) {
    const WORD a = i, c = static_cast<WORD>(i + 1), d = static_cast<WORD>(i + 2);
    b.t.push_back(i & 1 ? D3DTRIANGLE{c, a, d, 0} : D3DTRIANGLE{a, c, d, 0});
  }
  return b;
}

// A fan around vertex 0, clockwise.
Batch Fan() {
  Batch b;
  b.v.push_back(Vertex(128, 128, 0));
  for (WORD i = 0; i <= kTriangles; ++i) {
    const float a = 3.14159265f * static_cast<float>(i) / kTriangles;
    b.v.push_back(Vertex(128 + 100 * __builtin_cosf(a), 128 + 100 * __builtin_sinf(a), i));
  }
  for (WORD i = 0; i < kTriangles; ++i)
    b.t.push_back({0, static_cast<WORD>(i + 1), static_cast<WORD>(i + 2), 0});
  return b;
}

D3DContext* Context(DriverBlock* block, DWORD rf) {
  auto* ctx = new D3DContext;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->dwMagic = D3DCONTEXT_MAGIC;
  ctx->lpDriverBlock = block;
  ctx->dwDrawCommand = DRAW_D3D_BASE;
  ctx->dwCullMode = D3DCULL_CCW;
  ctx->dwCullSignMask = 0x80000000u;
  ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
  ctx->dwRenderFlags = rf;
  ctx->fTexScaleU = ctx->fTexScaleV = 0.125f;
  ctx->bDisconnect = 1;
  return ctx;
}

}  // namespace

QOVA_STANDIN_ROWS(Device9Renderers) {
  DriverBlock* block = s.block;
  block->dwSubBufferLimit = block->dwSubBufferDwords;
  static const Batch list = List(), strip = Strip(), fan = Fan();
  auto v = [](const Batch& b) { return const_cast<D3DTLVERTEX*>(b.v.data()); };

  D3DContext* fast = Context(block, RF_GOURAUD | RF_ZTEST);
  s.Row("TriFast list 16", [=] { TriFast(fast, &list.ins, v(list), list.t.data()); });
  D3DContext* tex = Context(block, RF_GOURAUD | RF_ZTEST | RF_TEXTURE | RF_PERSPECTIVE);
  s.Row("TriFastTex list 16", [=] { TriFastTex(tex, &list.ins, v(list), list.t.data()); });
  s.Row("TriFastTex fan 16", [=] { TriFastTex(tex, &fan.ins, v(fan), fan.t.data()); });
  D3DContext* packed = Context(block, RF_GOURAUD | RF_ZTEST);
  s.Row("TriPacked Gouraud 16", [=] { TriPacked(packed, &list.ins, v(list), list.t.data()); });
  D3DContext* ptex = Context(block, RF_GOURAUD | RF_ZTEST | RF_TEXTURE | RF_PERSPECTIVE);
  s.Row("TriPackedTex strip 16",
        [=] { TriPackedTex(ptex, &strip.ins, v(strip), strip.t.data()); });
}
