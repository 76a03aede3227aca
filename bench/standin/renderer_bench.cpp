// The device-9 triangle renderers on the DMA path: one execute-buffer
// instruction of 16 triangles per row (so the per-triangle ratio is the
// row's), beside a floor storing as many words into the same ring.
//   TriFast            a list of separate triangles
//   TriFastTex         a list, and a fan (slot 0 reused)
//   TriPacked Gouraud  a list
//   TriPackedTex       a strip drawn as a list (one new vertex a triangle)
#include <vector>

#include "bench/standin/context.h"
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

using standin::RowVertex;

// Separate clockwise triangles.
Batch List() {
  Batch b;
  for (WORD i = 0; i < kTriangles; ++i) {
    const float x = static_cast<float>(i % 8) * 20, y = static_cast<float>(i / 8) * 20;
    b.v.push_back(RowVertex(x, y, i));
    b.v.push_back(RowVertex(x + 16, y, i + 1));
    b.v.push_back(RowVertex(x, y + 16, i + 2));
    b.t.push_back(
        {static_cast<WORD>(3 * i), static_cast<WORD>(3 * i + 1), static_cast<WORD>(3 * i + 2), 0});
  }
  return b;
}

// A strip as a list: (0 1 2), (2 1 3), (2 3 4), (4 3 5), ...
Batch Strip() {
  Batch b;
  for (WORD i = 0; i < kTriangles + 2; ++i)
    b.v.push_back(RowVertex(static_cast<float>(i / 2) * 16, (i & 1) ? 0.0f : 16.0f, i));
  for (WORD i = 0; i < kTriangles; ++i) {
    const WORD a = i, c = static_cast<WORD>(i + 1), d = static_cast<WORD>(i + 2);
    b.t.push_back(i & 1 ? D3DTRIANGLE{c, a, d, 0} : D3DTRIANGLE{a, c, d, 0});
  }
  return b;
}

// A fan around vertex 0, clockwise.
Batch Fan() {
  Batch b;
  b.v.push_back(RowVertex(128, 128, 0));
  for (WORD i = 0; i <= kTriangles; ++i) {
    const float a = 3.14159265f * static_cast<float>(i) / kTriangles;
    b.v.push_back(RowVertex(128 + 100 * __builtin_cosf(a), 128 + 100 * __builtin_sinf(a), i));
  }
  for (WORD i = 0; i < kTriangles; ++i)
    b.t.push_back({0, static_cast<WORD>(i + 1), static_cast<WORD>(i + 2), 0});
  return b;
}

D3DContext* Context(DriverBlock* block, DWORD rf) {
  return standin::RendererContext(block, rf, D3DCULL_CCW);
}

}  // namespace

QOVA_STANDIN_ROWS(Device9Renderers) {
  s.Block("The device-9 execute-buffer triangle renderers, one instruction of 16 triangles a row");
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
  s.Row("TriPackedTex strip 16", [=] { TriPackedTex(ptex, &strip.ins, v(strip), strip.t.data()); });
}
