// The family-4 texture load on a simulated device-9 board, DMA path (the
// renderers' rule: no pacing): a bound 5:6:5 texture reloaded whole. The
// load's time includes the simulated chip decoding the sub-buffers it hands
// over.
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "d3d/hal.h"
#include "d3d/texture_load.h"
#include "driver/entry.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tools/common/load.h"

int main() {
  sim::FreshMachine();
  sim::BoardConfig c;
  c.family = FAMILY_4;
  c.deviceId = 9;
  sim::Board& b = sim::World::Get().AddBoard(c);
  DriverBlock* block = DriverInit(b.contexts[0]);
  sim::DirectDraw dd(block);
  sim::SurfaceGroup& group = dd.Texture(64, 64, sim::Rgb565());
  dd.Create(group);

  // A context on a render target and a texture, through the HAL table.
  const auto& hal = *static_cast<const D3DHAL_CALLBACKS*>(block->lpD3DHalOut[D3DHAL_OUT_CALLBACKS]);
  sim::SurfaceGroup& target = dd.Offscreen(64, 64, nullptr, DDSCAPS_3DDEVICE);
  dd.Create(target);
  D3DHAL_CONTEXTCREATEDATA made{&dd.gbl, &target[0].intf, nullptr, 1, 0, 0};
  hal.ContextCreate(&made);
  D3DContext* ctx = LookupContext(made.dwhContext);
  if (!ctx) return 1;
  D3DHAL_TEXTURECREATEDATA create{made.dwhContext, &group[0].intf, 0, 0};
  hal.TextureCreate(&create);
  ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE] = create.dwHandle;
  {
    DriverBusy busy(block);
    MakeContextCurrent(ctx);
  }
  sim::Chip& chip = *b.chip;

  // The words one load writes.
  BoardBlock* board = block->lpBoard;
  FlushCommandStream(block);
  const DWORD* before = board->pWrite;
  {
    DriverBusy busy(block);
    MarkTextureForReload(ctx);
    LoadTextureStateFamily4(ctx);
  }
  const std::vector<DWORD> words(before, const_cast<const DWORD*>(board->pWrite));

  unsigned n = 0;
  bench::Block("The family-4 texture load on a simulated device-9 board, DMA path",
               bench::kSimulatedChip);
  bench::Run("LoadTextureStateFamily4, 64x64 5:6:5", "load", static_cast<unsigned>(words.size()),
             [&] {
               DriverBusy busy(block);
               MarkTextureForReload(ctx);
               LoadTextureStateFamily4(ctx);
               if (++n % 1024 == 0) chip.ClearTrace();
             });
  D3DHAL_CONTEXTDESTROYDATA gone{made.dwhContext, 0};
  hal.ContextDestroy(&gone);
  return 0;
}
