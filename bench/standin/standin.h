// The driver built without the simulated bus, on a stand-in board: the
// register window is plain memory, the chip keeps up (a DMA transfer is done
// the moment it starts, the input FIFO always has room). What a row costs
// here is the driver's own work.
//
// Rows register themselves from any file of this folder:
//
//   QOVA_STANDIN_ROWS(Writer) {
//     s.Block("The command writer and the 2D writers");
//     s.Row("16-pair batch", [&s] { SixteenPairs(s.block); });
//   }
//
// Each row's word count is measured by running it once (across sub-buffers
// when it fills more than one); the floor beside it stores as many words
// into the same DMA ring.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "bench/bench.h"
#include "core/blocks.h"
#include "platform/ddk/blt.h"

namespace standin {

// A surface in local video memory with the display's format.
struct Surface {
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  DDRAWI_DDRAWSURFACE_LCL lcl{};
};

struct Board {
  DriverBlock* block = nullptr;
  BoardBlock* board = nullptr;
  DDRAWI_DIRECTDRAW_GBL dd{};

  Board();

  // An offscreen surface of w x h display pixels.
  Surface* Offscreen(DWORD w, DWORD h);
  // A Blt request of the runtime's form, ready to be passed to BltFamily4.
  DDHAL_BLTDATA Fill(Surface* dst, RECTL r, DWORD colour);
  DDHAL_BLTDATA Copy(Surface* src, RECTL rs, Surface* dst, RECTL rd);

  // The block the rows added next belong to: what they measure.
  void Block(const char* title, const char* note = "") { table->Block(title, note); }
  // A line printed before the next row added.
  void Note(std::string text) { table->Note(std::move(text)); }

  // Adds a row; its word count is what one run writes.
  template <typename Op>
  void Row(const char* name, Op op) {
    table->Add(name, WordsOf(op), op);
  }

  std::unique_ptr<bench::FloorTable> table;

  // The words one run of `op` writes.
  template <typename Op>
  unsigned WordsOf(Op& op) {
    StartSubBuffer();
    const DWORD* before = board->pWrite;
    const DWORD sub = board->dwCurSubBuffer;
    CountHandedOver();
    op();
    const unsigned handed = HandedOver();
    if (board->dwCurSubBuffer == sub) return static_cast<unsigned>(board->pWrite - before);
    // A row that fills sub-buffers: those handed over and the current one.
    return handed + static_cast<unsigned>(board->pWrite - CurrentStart());
  }
  // Flushes so that the next batch starts a sub-buffer.
  void StartSubBuffer();
  // Counts the dwords of the DMA transfers started from here on, until
  // HandedOver() returns them.
  void CountHandedOver();
  unsigned HandedOver();
  const DWORD* CurrentStart() const;

 private:
  FLATPTR nextVidMem_ = 0;
};

using RowsFn = void (*)(Board& s);
struct Registrar {
  Registrar(const char* name, RowsFn fn);
};

}  // namespace standin

#define QOVA_STANDIN_ROWS(name)                                                 \
  static void StandinRows_##name(standin::Board& s);                            \
  static standin::Registrar standinRegistrar_##name(#name, StandinRows_##name); \
  static void StandinRows_##name(standin::Board& s)
