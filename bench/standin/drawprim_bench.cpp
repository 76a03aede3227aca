// The device-9 DrawPrimitive renderers on the DMA path, 16 triangles a row
// (so the per-triangle ratio is the row's), beside a floor storing as many
// words into the same ring.
//   TriIndexed   a grid of 4 x 2 quads as an indexed list (vertex reuse)
//   TriStripFan  a strip of 18 vertices (one new vertex a triangle)
//   WireStripFan, PointFillStripFan  8 triangles of the strip as edges and
//                points (the words of 16 would not fit one sub-buffer)
#include <cstring>
#include <vector>

#include "bench/standin/standin.h"
#include "d3d/context.h"
#include "d3d/texture.h"
#include "render/drawprim/renderers.h"

namespace {

D3DTLVERTEX Vertex(float x, float y, DWORD i) {
  return {x, y, 0.5f, 1.0f, 0xff000000 | i * 0x030507, 0, x / 256, y / 256};
}

D3DContext* Context(DriverBlock* block, DWORD rf) {
  auto* ctx = new D3DContext;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->dwMagic = D3DCONTEXT_MAGIC;
  ctx->lpDriverBlock = block;
  ctx->dwDrawCommand = DRAW_D3D_BASE;
  ctx->dwCullMode = D3DCULL_NONE;
  ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
  ctx->dwRenderFlags = rf;
  ctx->fTexScaleU = ctx->fTexScaleV = 0.125f;
  ctx->fRebaseLimitU = ctx->fRebaseLimitV = 8.0f;
  ctx->iRebaseU = ctx->iRebaseV = 7;
  ctx->bDisconnect = 1;
  return ctx;
}

}  // namespace

QOVA_STANDIN_ROWS(DrawPrimRenderers) {
  DriverBlock* block = s.block;
  block->dwSubBufferLimit = block->dwSubBufferDwords;
  static std::vector<D3DTLVERTEX> grid, strip;
  static std::vector<WORD> gridIndices;
  for (DWORD y = 0; y <= 2; ++y)
    for (DWORD x = 0; x <= 4; ++x)
      grid.push_back(Vertex(16.0f * static_cast<float>(x), 16.0f * static_cast<float>(y), x + y));
  for (WORD y = 0; y < 2; ++y)
    for (WORD x = 0; x < 4; ++x) {
      const WORD a = static_cast<WORD>(y * 5 + x);
      gridIndices.insert(gridIndices.end(), {a, static_cast<WORD>(a + 1), static_cast<WORD>(a + 5),
                                             static_cast<WORD>(a + 5), static_cast<WORD>(a + 1),
                                             static_cast<WORD>(a + 6)});
    }
  for (DWORD i = 0; i < 18; ++i)
    strip.push_back(Vertex(static_cast<float>(i / 2) * 16, (i & 1) ? 0.0f : 16.0f, i));

  static D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA list{};
  list.PrimitiveType = D3DPT_TRIANGLELIST;
  list.lpvVertices = grid.data();
  list.dwNumVertices = static_cast<DWORD>(grid.size());
  list.lpwIndices = gridIndices.data();
  list.dwNumIndices = static_cast<DWORD>(gridIndices.size());
  static D3DHAL_DRAWONEPRIMITIVEDATA run{};
  run.PrimitiveType = D3DPT_TRIANGLESTRIP;
  run.lpvVertices = strip.data();
  run.dwNumVertices = static_cast<DWORD>(strip.size());

  static D3DHAL_DRAWONEPRIMITIVEDATA shortRun = run;
  shortRun.dwNumVertices = 10;

  D3DContext* gouraud = Context(block, RF_GOURAUD);
  D3DContext* tex = Context(block, RF_GOURAUD | RF_TEXTURE | RF_PERSPECTIVE);
  s.Row("TriIndexed grid 16", [=] { TriIndexed(gouraud, &list); });
  s.Row("TriIndexed tex grid 16", [=] { TriIndexed(tex, &list); });
  s.Row("TriStripFan strip 16", [=] { DrawPrimTriStripFan(gouraud, &run); });
  s.Row("TriStripFan tex strip 16", [=] { DrawPrimTriStripFan(tex, &run); });
  s.Row("WireStripFan strip 8", [=] { DrawPrimWireStripFan(gouraud, &shortRun); });
  s.Row("PointFillStripFan strip 8", [=] { DrawPrimPointFillStripFan(gouraud, &shortRun); });
}
