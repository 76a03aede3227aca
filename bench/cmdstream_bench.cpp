// The command stream's hot paths on a simulated board: register pairs
// through the writer on the DMA path (no pacing) and on the FIFO path
// (pacing by credit), and the full 2D state load. The times include the
// simulated chip decoding what the writer hands it, so they bound the
// writer's own cost from above (qova-bench-standin times it alone).
#include "bench/batches.h"
#include "bench/bench.h"
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "driver/entry.h"
#include "sim/chip.h"
#include "tools/common/load.h"

namespace {

DriverBlock* Board(bool dma) {
  sim::FreshMachine();
  sim::BoardConfig c;
  c.family = FAMILY_4;
  c.deviceId = 9;
  sim::Board& b = sim::World::Get().AddBoard(c);
  if (!dma) sim::World::Get().SetText("SOFTWARE\\Zuvex\\DirectX", "Direct3DHAL.NoDMA", "1");
  DriverBlock* block = DriverInit(b.contexts[0]);
  MakeDirectDrawCurrent(block);
  return block;
}

// The 16-pair batch inside a driver entry.
void Pairs(DriverBlock* block) {
  DriverBusy busy(block);
  bench::SixteenPairs(block);
}

}  // namespace

int main() {
  bench::Block("The command writer on a simulated family-4 device-9 board", bench::kSimulatedChip);
  for (bool dma : {true, false}) {
    DriverBlock* block = Board(dma);
    sim::Chip& chip = *sim::World::Get().boards[0]->chip;
    unsigned n = 0;
    bench::Run(dma ? "16-pair batch, DMA path" : "16-pair batch, FIFO path", "batch", 32, [&] {
      Pairs(block);
      if (++n % 4096 == 0) chip.ClearTrace();
    });
    n = 0;
    bench::Run(dma ? "LoadDirectDrawState, DMA path" : "LoadDirectDrawState, FIFO path", "load", 0,
               [&] {
                 DriverBusy busy(block);
                 LoadDirectDrawState(block);
                 if (++n % 512 == 0) chip.ClearTrace();
               });
  }
  return 0;
}
