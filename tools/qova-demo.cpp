// Runs the driver on a simulated board of each chip family and prints what
// it set up.
//
//   qova-demo [--trace FILE]   FILE: the command trace of every board, for
//                              qova-trace
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/blocks.h"
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "driver/entry.h"
#include "platform/ddk/blt.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "sim/tracefile.h"
#include "tools/common/d3d_demo.h"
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

std::ofstream* traceFile = nullptr;
int traceBoards = 0;

// The first 2D use after DriverInit: the mode words are rebuilt and the 2D
// state is loaded into context 5; what sits in a sub-buffer is handed to the
// chip and the chip drained, so the trace holds the whole load.
void Load2DState(DriverBlock* block, const sim::Board& board) {
  if (ModeStateStale(block)) RebuildModeState(block);
  FlushCommandStream(block);
  DrainDma(block);
  const sim::Chip& chip = *board.chip;
  std::printf(
      "   2D state       %zu register writes through the %s, pixel size %u, pitch code %03x\n",
      chip.CoreWrites().size(), block->bNo2DDma ? "FIFO" : "DMA ring", block->dwCurPixelSizeCode,
      block->dwCurPitchCode);
  for (const std::string& e : chip.errors) std::printf("   chip error     %s\n", e.c_str());
}

// A few Blts through the callback table: a colour fill, an overlapping copy
// within the primary surface and a stretch from an offscreen surface, each
// with the register writes it caused.
void RunBlts(DriverBlock* block, const sim::Board& board) {
  if (!block->ddSurfaceCallbacks.Blt) return;
  sim::DirectDraw dd(block);
  sim::SurfaceGroup& primary = dd.Primary();
  sim::SurfaceGroup& offscreen = dd.Offscreen(64, 32);
  dd.Create(primary);
  dd.Create(offscreen);
  if (board.board()->dwChipFamily == FAMILY_1) {
    // The runtime's rectangle allocation: below the screen, with its pitch.
    sim::Surface& s = offscreen[0];
    s.gbl.lPitch = primary[0].gbl.lPitch;
    s.gbl.fpVidMem = block->fpFrameBuffer + block->dwScreenHeight * s.gbl.lPitch;
  }
  struct Step {
    const char* what;
    sim::Surface* dst;
    RECTL rd;
    sim::Surface* src;
    RECTL rs;
    DWORD flags, rop, fill;
  };
  // clang-format off
  const Step steps[] = {
      {"fill", &offscreen[0], {0, 0, 64, 32}, nullptr, {}, DDBLT_COLORFILL, 0, 0xF81F},
      {"copy", &primary[0], {20, 12, 84, 44}, &primary[0], {16, 8, 80, 40}, DDBLT_ROP, SRCCOPY,
       0},
      {"stretch", &primary[0], {100, 100, 228, 164}, &offscreen[0], {0, 0, 64, 32}, DDBLT_ROP,
       SRCCOPY, 0},
  };
  // clang-format on
  for (const Step& st : steps) {
    const size_t before = board.chip->CoreWrites().size();
    DDHAL_BLTDATA r{};
    r.lpDD = &dd.gbl;
    r.lpDDDestSurface = &st.dst->lcl;
    r.rDest = st.rd;
    r.lpDDSrcSurface = st.src ? &st.src->lcl : nullptr;
    r.rSrc = st.rs;
    r.dwFlags = st.flags;
    r.bltFX.dwSize = sizeof r.bltFX;
    r.bltFX.dwROP = st.rop;
    r.bltFX.dwFillColor = st.fill;
    r.Blt = block->ddSurfaceCallbacks.Blt;
    const DWORD handled = r.Blt(&r);
    FlushCommandStream(block);
    DrainDma(block);
    std::printf("   Blt %-10s %s, ddRVal %08x, %zu register writes\n", st.what,
                handled ? "handled" : "not handled", static_cast<DWORD>(r.ddRVal),
                board.chip->CoreWrites().size() - before);
  }
  const DWORD bytes = block->ddpfDisplay.dwRGBBitCount / 8;
  DWORD pixel = 0;
  std::memcpy(
      &pixel,
      reinterpret_cast<const BYTE*>(offscreen[0].vidMem()) + offscreen[0].gbl.lPitch + bytes,
      bytes);
  std::printf("   offscreen(1,1) %0*x after the fill\n", static_cast<int>(2 * bytes), pixel);
  dd.Destroy(offscreen[0]);
  dd.Destroy(primary[0]);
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
  Load2DState(block, board);
  RunBlts(block, board);
  ShowDirect3D(block, board);
  if (traceFile) board.chip->WriteTrace(*traceFile, traceBoards++);
}

}  // namespace

int main(int argc, char** argv) {
  std::ofstream trace;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
      trace.open(argv[++i]);
      if (!trace) {
        std::fprintf(stderr, "qova-demo: cannot write %s\n", argv[i]);
        return 1;
      }
      sim::WriteTraceHeader(trace);
      traceFile = &trace;
    } else {
      std::fprintf(stderr, "usage: qova-demo [--trace FILE]\n");
      return 2;
    }
  }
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
  sim::World::Get().Reset();  // gives back what the last board's driver still holds
  return 0;
}
