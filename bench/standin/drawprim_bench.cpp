// The device-9 DrawPrimitive renderers on the DMA path, 16 triangles a row
// (so the per-triangle ratio is the row's), beside a floor storing as many
// words into the same ring.
//   TriIndexed   a grid of 4 x 2 quads as an indexed list (vertex reuse)
//   TriStripFan  a strip of 18 vertices (one new vertex a triangle)
//   WireStripFan, PointFillStripFan  8 triangles of the strip as edges and
//                points
// and at full size: a 64 x 64-quad grid (8192 triangles) through TriIndexed,
// a strip of 1024 triangles through TriStripFan, and the alpha bands: 16
// triangles whose alphas ramp across them, in one piece and cut into bands
// (the words per triangle printed beside), and the heap calls of 100
// frames of them (the scratch buffers are kept: none after the first).
#include <cstdio>
#include <vector>

#include "bench/standin/context.h"
#include "bench/standin/standin.h"
#include "core/globals.h"
#include "d3d/context.h"
#include "d3d/texture.h"
#include "render/drawprim/renderers.h"
#include "sim/world.h"

namespace {

using standin::RowVertex;

// Re-base limits as the texture loader leaves them for a 256-texel texture.
D3DContext* Context(DriverBlock* block, DWORD rf) {
  D3DContext* ctx = standin::RendererContext(block, rf, D3DCULL_NONE);
  ctx->fRebaseLimitU = ctx->fRebaseLimitV = 8.0f;
  ctx->iRebaseU = ctx->iRebaseV = 7;
  return ctx;
}

}  // namespace

QOVA_STANDIN_ROWS(DrawPrimRenderers) {
  s.Block("The device-9 DrawPrimitive renderers, 16 triangles a row unless named");
  DriverBlock* block = s.block;
  block->dwSubBufferLimit = block->dwSubBufferDwords;
  static std::vector<D3DTLVERTEX> grid, strip;
  static std::vector<WORD> gridIndices;
  for (DWORD y = 0; y <= 2; ++y)
    for (DWORD x = 0; x <= 4; ++x)
      grid.push_back(
          RowVertex(16.0f * static_cast<float>(x), 16.0f * static_cast<float>(y), x + y));
  for (WORD y = 0; y < 2; ++y)
    for (WORD x = 0; x < 4; ++x) {
      const WORD a = static_cast<WORD>(y * 5 + x);
      gridIndices.insert(gridIndices.end(), {a, static_cast<WORD>(a + 1), static_cast<WORD>(a + 5),
                                             static_cast<WORD>(a + 5), static_cast<WORD>(a + 1),
                                             static_cast<WORD>(a + 6)});
    }
  for (DWORD i = 0; i < 18; ++i)
    strip.push_back(RowVertex(static_cast<float>(i / 2) * 16, (i & 1) ? 0.0f : 16.0f, i));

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

  // Full size: the 64 x 64 grid, 4 px quads, and a strip of 1024 triangles.
  static std::vector<D3DTLVERTEX> bigGrid, longStrip;
  static std::vector<WORD> bigGridIndices;
  constexpr WORD kQuads = 64, kRow = kQuads + 1;
  for (DWORD y = 0; y < kRow; ++y)
    for (DWORD x = 0; x < kRow; ++x)
      bigGrid.push_back(
          RowVertex(4.0f * static_cast<float>(x), 4.0f * static_cast<float>(y), x ^ y));
  for (WORD y = 0; y < kQuads; ++y)
    for (WORD x = 0; x < kQuads; ++x) {
      const WORD a = static_cast<WORD>(y * kRow + x);
      bigGridIndices.insert(
          bigGridIndices.end(),
          {a, static_cast<WORD>(a + 1), static_cast<WORD>(a + kRow), static_cast<WORD>(a + kRow),
           static_cast<WORD>(a + 1), static_cast<WORD>(a + kRow + 1)});
    }
  for (DWORD i = 0; i < 1026; ++i)
    longStrip.push_back(RowVertex(static_cast<float>(i / 2) * 2, (i & 1) ? 0.0f : 16.0f, i));
  static D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA bigList = list;
  bigList.lpvVertices = bigGrid.data();
  bigList.dwNumVertices = static_cast<DWORD>(bigGrid.size());
  bigList.lpwIndices = bigGridIndices.data();
  bigList.dwNumIndices = static_cast<DWORD>(bigGridIndices.size());
  static D3DHAL_DRAWONEPRIMITIVEDATA longRun = run;
  longRun.lpvVertices = longStrip.data();
  longRun.dwNumVertices = static_cast<DWORD>(longStrip.size());
  s.Row("TriIndexed grid 64x64", [=] { TriIndexed(gouraud, &bigList); });
  s.Row("TriStripFan strip 1024", [=] { DrawPrimTriStripFan(gouraud, &longRun); });

  // The alpha bands: the 4 x 2 grid at 64 px quads (s = 1/4), alpha rising
  // by 60 a column.
  if (!g.SharedHeap) g.SharedHeap = HeapCreate(HEAP_SHARED, 2500, 0);
  static std::vector<D3DTLVERTEX> ramp = grid;
  for (D3DTLVERTEX& v : ramp) {
    v.sx *= 4, v.sy *= 4;
    v.color = (static_cast<DWORD>(v.sx / 64) * 60) << 24 | (v.color & 0xffffff);
  }
  static D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA rampList = list;
  rampList.lpvVertices = ramp.data();
  auto onePiece = [=] {
    g.lQuality = 0;
    TriIndexed(gouraud, &rampList);
  };
  auto banded = [=] {
    g.lQuality = 1;
    TriIndexed(gouraud, &rampList);
  };
  const int before = sim::World::Get().heapAllocCalls;
  const unsigned plainWords = s.WordsOf(onePiece), bandWords = s.WordsOf(banded);
  const int firstFrame = sim::World::Get().heapAllocCalls - before;
  for (int frame = 1; frame < 100; ++frame) banded();
  const int laterFrames = sim::World::Get().heapAllocCalls - before - firstFrame;
  char note[160];
  std::snprintf(note, sizeof note,
                "alpha bands: %.1f words a triangle in one piece, %.1f in bands (x%.1f); "
                "heap calls over 100 frames: %d in the first, %d after",
                plainWords / 16.0, bandWords / 16.0, static_cast<double>(bandWords) / plainWords,
                firstFrame, laterFrames);
  s.Note(note);
  s.Row("alpha 16 one piece", onePiece);
  s.Row("alpha 16 bands", banded);
}
