// A simulated board with the driver set up, for the command-stream suites:
// the block, its chip, and small helpers to put the ring and the queue into
// the states the tests need.
#pragma once

#include <string>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/hwcontext.h"
#include "core/kernel.h"
#include "core/mmio.h"
#include "core/paths2d.h"
#include "tests/fixture.h"

class StreamTest : public BoardTest {
 protected:
  // A board of the family in DMA mode (a ring of `subBuffers`, or the
  // default 32) or in FIFO mode, after DriverInit.
  DriverBlock* Start(DWORD family, DWORD device, bool dma, const char* subBuffers = nullptr,
                     DWORD flags = BF_FLIP_IRQ) {
    sim::BoardConfig c = Family(family, device);
    c.flags = flags;
    sim::Board& b = AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    if (subBuffers) SetSetting(c, "Direct3DHAL.SubBuffers", subBuffers);
    block = DriverInit(b.contexts[0]);
    return block;
  }
  BoardBlock* board() { return block->lpBoard; }
  sim::Chip& chip() { return ChipOf(block); }
  SubBufferEntry& Sub(DWORD i) { return board()->subBuffers[i]; }

  // Context 5 current with the 2D state loaded, then a clean trace.
  void Ready2D() {
    MakeDirectDrawCurrent(block);
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainDma(block);
    chip().ClearTrace();
  }

  // Fills sub-buffer i with n valid pairs (register 0x157 := k) and returns
  // the address after them.
  DWORD* FillPairs(DWORD i, DWORD n) {
    DWORD* p = reinterpret_cast<DWORD*>(Sub(i).fpStart);
    for (DWORD k = 0; k < n; ++k) {
      *p++ = reg::Reg0x157;
      *p++ = k;
    }
    return p;
  }

  // Puts the engine in direct mode (queue off) or queue mode with the given
  // length, as a context switch would.
  void QueueLength(DWORD n) {
    board()->dwQueueLength = n;
    SetDmaInterruptMode(block);
    board()->dwQueueHead = 0;
    board()->dwQueueTail = 0;
    board()->dwCurSubBuffer = 0;
    if (board()->dwCommandPath == PATH_DMA)
      board()->pWrite = reinterpret_cast<DWORD*>(Sub(0).fpStart);
    chip().ClearTrace();
  }

  // Trace positions of the records matching a predicate.
  template <typename Pred>
  std::vector<size_t> Where(Pred pred) {
    std::vector<size_t> out;
    for (size_t i = 0; i < chip().trace.size(); ++i)
      if (pred(chip().trace[i])) out.push_back(i);
    return out;
  }
  static bool IsWrite(const sim::TraceRecord& r, DWORD offset) {
    return r.kind == sim::TraceRecord::WindowWrite && r.reg == offset;
  }
  static bool IsRead(const sim::TraceRecord& r, DWORD offset) {
    return r.kind == sim::TraceRecord::WindowRead && r.reg == offset;
  }
  static bool IsCore(const sim::TraceRecord& r, DWORD reg) {
    return r.kind == sim::TraceRecord::CoreWrite && r.reg == reg;
  }
  // Whether the trace holds a chip synchronisation (the sync marker write).
  bool Synced() {
    return !Where([](const sim::TraceRecord& r) { return IsCore(r, reg::SyncMarker); }).empty();
  }

  DriverBlock* block = nullptr;
};
