// Runs the driver on a simulated board of each chip family and prints what
// it set up.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/blocks.h"
#include "core/startup.h"
#include "tools/common/load.h"

namespace {

const char* PathName(DWORD path) {
  switch (path) {
    case PATH_DMA: return "DMA";
    case PATH_FIFO: return "FIFO";
    case PATH_RESET: return "reset";
    default: return "?";
  }
}

void Show(const char* title, const sim::BoardConfig& config) {
  sim::FreshMachine();
  sim::Board& board = sim::World::Get().AddBoard(config);
  DriverBlock* block = DriverInit(board.contexts[0]);
  std::printf("== %s (family %u, device 0x%x)\n", title, config.family, config.deviceId);
  if (!block) {
    std::printf("   DriverInit failed\n");
    return;
  }
  const BoardBlock* bb = block->lpBoard;
  std::printf("   command path   %s", PathName(bb->dwCommandPath));
  if (bb->dwCommandPath == PATH_DMA)
    std::printf(": DMA buffer %d, %u sub-buffers of %u dwords, 2D on %s", block->lDmaBufferIndex,
                bb->dwSubBufferCount, block->dwSubBufferDwords, block->bNo2DDma ? "FIFO" : "DMA");
  std::printf("\n");
  const DDCORECAPS& c = block->ddHalInfo.ddCaps;
  std::printf("   caps           dwCaps %08x dwCaps2 %08x ckey %08x fx %08x ddsCaps %08x zbd %x\n",
              c.dwCaps, c.dwCaps2, c.dwCKeyCaps, c.dwFXCaps, c.ddsCaps.dwCaps,
              c.dwZBufferBitDepths);
  std::printf("   callbacks      driver %02x surface %03x\n", block->ddCallbacks.dwFlags,
              block->ddSurfaceCallbacks.dwFlags);
  std::printf("   pitch codes    640 -> %03x, 1024 -> %03x, 2048 -> %03x\n",
              block->adwPartialProducts[640 / 32], block->adwPartialProducts[1024 / 32],
              block->adwPartialProducts[2048 / 32]);
}

}  // namespace

int main(int argc, char** argv) {
  sim::BoardConfig f1;
  f1.family = FAMILY_1;
  f1.deviceId = 2;
  f1.mode = {640, 480, PSIZE_8BPP, 0};
  Show("family 1", f1);

  sim::BoardConfig f4;
  f4.family = FAMILY_4;
  f4.deviceId = 9;
  f4.displayCaps = DCAPS_AGP;
  f4.mode = {1024, 768, PSIZE_16BPP, 0xF800};
  Show("family 4", f4);

  sim::BoardConfig f10;
  f10.family = FAMILY_10;
  f10.deviceId = 0x20;
  f10.chipRevision = 10;
  f10.mode = {800, 600, PSIZE_32BPP, 0};
  Show("family 10", f10);
  return 0;
}
