// Lines, points and family-10 triangles on the stand-in board's DMA path,
// each row beside its floor.
#include <vector>

#include "bench/standin/context.h"
#include "bench/standin/standin.h"
#include "d3d/context.h"
#include "render/setup/family10/renderers.h"
#include "render/setup/lines.h"

namespace {

// Sizes the shared arrays: 48 vertices, 16 lines and 16 triangles.
constexpr WORD kPrimitives = 16;

// CCW culling also makes RendererContext set the cull sign mask, which D3DCULL_NONE would leave
// zero.
D3DContext* BenchContext(DriverBlock* block, DWORD renderFlags) {
  return standin::RendererContext(block, renderFlags, D3DCULL_CCW);
}

}  // namespace

QOVA_STANDIN_ROWS(Lines) {
  s.Block("Lines and points of device 9, and family-10 triangles");
  // Static, so the row lambdas can use the arrays without capturing them.
  static std::vector<D3DTLVERTEX> v;
  static std::vector<D3DLINE> lines;
  static std::vector<D3DTRIANGLE> tris;
  for (WORD i = 0; i < 3 * kPrimitives; ++i) {
    const float x = static_cast<float>(i % 16) * 20, y = static_cast<float>(i / 16) * 20;
    // The largest i, 47, adds 0x8DEC49, so the colour never carries into the 0xff alpha.
    v.push_back({x, y, 0.5f, 1.0f, 0xff000000u | i * 0x030507u, 0, 0.5f, 0.5f});
  }
  for (WORD i = 0; i < kPrimitives; ++i) {
    lines.push_back({static_cast<WORD>(2 * i), static_cast<WORD>(2 * i + 1)});
    tris.push_back(
        {static_cast<WORD>(3 * i), static_cast<WORD>(3 * i + 1), static_cast<WORD>(3 * i + 2), 0});
  }
  static const D3DINSTRUCTION lineIns{D3DOP_LINE, sizeof(D3DLINE), kPrimitives};
  // 8 triangles of 31 dwords: a row fits one 2 KB sub-buffer.
  static const D3DINSTRUCTION triIns{D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), kPrimitives / 2};

  D3DContext* gouraud = BenchContext(s.block, RF_GOURAUD | RF_LASTPIXEL);
  s.Row("LinePacked 16 Gouraud lines",
        [gouraud] { LinePacked(gouraud, &lineIns, v.data(), lines.data()); });
  s.Row("PointList 16 points", [gouraud] { PointList(gouraud, v.data(), kPrimitives, nullptr); });
  D3DContext* flat = BenchContext(s.block, 0);
  // Only the first 8 of the 16 triangles are drawn, reading vertices 0 to 23.
  s.Row("TriFamily10 8 triangles", [flat] { TriFamily10(flat, &triIns, v.data(), tris.data()); });
}
