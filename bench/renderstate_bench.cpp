// A run of render states through the family-4 hook on the DMA path of a
// simulated board, the shape of a state block an application sends between
// batches. The hook's time includes handing full sub-buffers to the
// simulated chip, so it bounds the hook's own time from above.
#include <vector>

#include "bench/bench.h"
#include "core/cmdstream.h"
#include "core/dma.h"
#include "d3d/context.h"
#include "d3d/lifecycle.h"
#include "d3d/renderstate.h"
#include "driver/entry.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tools/common/load.h"

namespace {

// 16 states: some write a register, some only change flags and dirty bits.
const DWORD kRun[] = {7,  1,          14, 1, 23, 4, 27, 1,          19, 5, 20, 6, 26, 1,    28, 0,
                      34, 0x00808080, 8,  3, 9,  2, 13, 0xffffffff, 22, 3, 39, 0, 64, 0xff, 30, 0};
constexpr DWORD kStates = sizeof kRun / sizeof kRun[0] / 2;

}  // namespace

int main() {
  sim::FreshMachine();
  sim::BoardConfig c;
  sim::Board& b = sim::World::Get().AddBoard(c);
  DriverBlock* block = DriverInit(b.contexts[0]);
  auto* dd = new sim::DirectDraw(block);
  sim::SurfaceGroup& target = dd->Offscreen(64, 64, nullptr, DDSCAPS_3DDEVICE);
  dd->Create(target);
  D3DHAL_CONTEXTCREATEDATA r{};
  r.lpDDGbl = &dd->gbl;
  r.lpDDS = &target[0].intf;
  ContextCreate(&r);
  D3DContext* ctx = LookupContext(r.dwhContext);
  sim::Chip& chip = *b.chip;

  // The words one run writes, as the chip received them.
  FlushCommandStream(block);
  DrainDma(block);
  chip.ClearTrace();
  RenderStateFamily4(ctx, kStates, kRun);
  FlushCommandStream(block);
  DrainDma(block);
  std::vector<DWORD> words;
  for (const sim::RegisterWrite& w : chip.CoreWrites()) {
    words.push_back(w.reg);
    words.push_back(w.value);
  }
  chip.ClearTrace();

  unsigned n = 0;
  bench::Block("Render states through the family-4 hook on a simulated device-9 board, DMA path",
               bench::kSimulatedChip);
  bench::Run("RenderStateFamily4, 16 states", "run", static_cast<unsigned>(words.size()), [&] {
    RenderStateFamily4(ctx, kStates, kRun);
    if (++n % 512 == 0) chip.ClearTrace();
  });
  delete dd;
  return 0;
}
