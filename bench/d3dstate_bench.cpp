// The Direct3D context state load, the replay every context switch costs,
// on the DMA path of a simulated family-4 and family-10 board. The load's
// time includes handing full sub-buffers to the simulated chip, which
// decodes them, so it bounds the writer's own time from above.
#include <cstdint>
#include <vector>

#include "bench/bench.h"
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "d3d/context.h"
#include "d3d/lifecycle.h"
#include "d3d/state_load.h"
#include "driver/entry.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tools/common/load.h"

namespace {

struct Setup {
  DriverBlock* block;
  D3DContext* ctx;
};

Setup Board(DWORD family, DWORD device, sim::DirectDraw** dd) {
  sim::FreshMachine();
  sim::BoardConfig c;
  c.family = family;
  c.deviceId = device;
  sim::Board& b = sim::World::Get().AddBoard(c);
  DriverBlock* block = DriverInit(b.contexts[0]);
  *dd = new sim::DirectDraw(block);
  sim::SurfaceGroup& target = (*dd)->Offscreen(64, 64, nullptr, DDSCAPS_3DDEVICE);
  (*dd)->Create(target);
  D3DHAL_CONTEXTCREATEDATA r{};
  r.lpDDGbl = &(*dd)->gbl;
  r.lpDDS = &target[0].intf;
  ContextCreate(&r);
  return {block, LookupContext(r.dwhContext)};
}

// The words of one load, as the chip received them.
std::vector<DWORD> LoadWords(const Setup& s, sim::Chip& chip) {
  FlushCommandStream(s.block);
  DrainDma(s.block);
  chip.ClearTrace();
  LoadD3DContextState(s.ctx, s.block);
  FlushCommandStream(s.block);
  DrainDma(s.block);
  std::vector<DWORD> words;
  for (const sim::RegisterWrite& w : chip.CoreWrites()) {
    words.push_back(w.reg);
    words.push_back(w.value);
  }
  chip.ClearTrace();
  return words;
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    DWORD family, device;
  } cases[] = {
      {"LoadD3DContextState, family 4", FAMILY_4, 9},
      {"LoadD3DContextState, family 10", FAMILY_10, 0x20},
  };
  bench::Block("The Direct3D context state load on simulated boards, DMA path",
               bench::kSimulatedChip);
  for (const Case& k : cases) {
    sim::DirectDraw* dd = nullptr;
    const Setup s = Board(k.family, k.device, &dd);
    sim::Chip& chip = *sim::World::Get().boards[0]->chip;
    // The loop calls the load itself, with no driver entry between two
    // loads to restart the chip's watchdog, and the waits for queue room
    // add up: they are the load's own and end, so the watchdog is off.
    chip.watchdogLimit = UINT64_MAX;
    const std::vector<DWORD> words = LoadWords(s, chip);
    unsigned n = 0;
    bench::Run(k.name, "load", static_cast<unsigned>(words.size()), [&] {
      LoadD3DContextState(s.ctx, s.block);
      if (++n % 512 == 0) chip.ClearTrace();
    });
    delete dd;
  }
  return 0;
}
