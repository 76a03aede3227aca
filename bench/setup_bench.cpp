// A SetupUnit renderer on the DMA path of a simulated family-4 device-4
// board: one execute-buffer instruction of 64 Gouraud triangles through
// TriSetupUnit. The renderer's time includes handing full sub-buffers to
// the simulated chip, which decodes them, so it bounds the renderer's own
// time from above.
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "core/cmdstream.h"
#include "core/dma.h"
#include "d3d/context.h"
#include "driver/entry.h"
#include "render/setup/renderers.h"
#include "sim/chip.h"
#include "tools/common/load.h"

namespace {

constexpr WORD kTriangles = 64;

}  // namespace

int main() {
  sim::FreshMachine();
  sim::BoardConfig c;
  c.family = FAMILY_4;
  c.deviceId = 4;
  sim::Board& b = sim::World::Get().AddBoard(c);
  DriverBlock* block = DriverInit(b.contexts[0]);
  sim::Chip& chip = *b.chip;
  chip.dmaDwordsPerTick = 0;  // transfers end at once: the time is the driver's and the decode's

  static D3DContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.dwMagic = D3DCONTEXT_MAGIC;
  ctx.lpDriverBlock = block;
  ctx.dwDrawCommand = DRAW_D3D_BASE;
  ctx.dwCullMode = D3DCULL_CCW;
  ctx.dwStippleLevel = STIPPLE_LEVEL_NONE;
  ctx.dwRenderFlags = RF_GOURAUD;

  std::vector<D3DTLVERTEX> v;
  std::vector<D3DTRIANGLE> t;
  for (WORD i = 0; i < kTriangles; ++i) {
    const float x = static_cast<float>(i % 16) * 20, y = static_cast<float>(i / 16) * 20;
    const DWORD colour = 0xff000000 | i * 0x030507;
    v.push_back({x, y, 0.5f, 1.0f, colour, 0, 0, 0});
    v.push_back({x + 16, y, 0.5f, 1.0f, colour ^ 0x00ff00, 0, 0, 0});
    v.push_back({x, y + 16, 0.5f, 1.0f, colour ^ 0xff0000, 0, 0, 0});
    t.push_back(
        {static_cast<WORD>(3 * i), static_cast<WORD>(3 * i + 1), static_cast<WORD>(3 * i + 2), 0});
  }
  const D3DINSTRUCTION ins{D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), kTriangles};

  // The words of one call, as the renderer stores them (one triangle's
  // reservation at a time, so they come from one sub-buffer per triangle).
  std::vector<std::vector<DWORD>> words(kTriangles);
  BoardBlock* board = block->lpBoard;
  for (WORD i = 0; i < kTriangles;) {
    const D3DINSTRUCTION one{D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), 1};
    const DWORD* from = board->pWrite;
    const DWORD sub = board->dwCurSubBuffer;
    TriSetupUnit(&ctx, &one, v.data(), &t[i]);
    // A triangle that moved to the next sub-buffer is taken again.
    if (board->dwCurSubBuffer == sub)
      words[i++].assign(from, const_cast<const DWORD*>(board->pWrite));
  }
  FlushCommandStream(block);
  DrainDma(block);
  chip.ClearTrace();

  unsigned total = 0;
  for (const std::vector<DWORD>& tri : words) total += static_cast<unsigned>(tri.size());
  unsigned n = 0;
  bench::Block("A setup-unit renderer on a simulated family-4 device-4 board, DMA path",
               bench::kSimulatedChip);
  bench::Run("TriSetupUnit Gouraud, 64 triangles", "call", total, [&] {
    TriSetupUnit(&ctx, &ins, v.data(), t.data());
    if (++n % 64 == 0) chip.ClearTrace();
  });
  return 0;
}
