#include "core/cmdstream.h"

#include "core/dma.h"

DWORD* FlushCommandStream(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  const DWORD count =
      board->dwSubBufferCount < MAX_SUB_BUFFERS ? board->dwSubBufferCount : MAX_SUB_BUFFERS;
  if (board->dwCommandPath != PATH_DMA || count == 0) return board->pWrite = FifoWindowStart(block);

  // The index and the write pointer live in shared memory other components
  // write: submit only the words between fpStart and a pWrite that lies
  // inside the current sub-buffer, never a count computed from a pointer
  // outside it.
  DWORD index = board->dwCurSubBuffer;
  if (index >= count) index = 0;
  const SubBufferEntry& e = board->subBuffers[index];
  const FLATPTR p = reinterpret_cast<FLATPTR>(board->pWrite);
  const DWORD n = p >= e.fpStart && p <= e.fpEnd ? static_cast<DWORD>(p - e.fpStart) / 4 : 0;
  if (n > 0) {
    // The hook in the DriverBlock is a code pointer other components can
    // write; the ring is this library's own, so its own start routine runs
    // (the hook's body past its test for an empty transfer).
    StartDmaTransfer(block, board, e.dwPhysical, e.fpStart, n);
    index = index + 1 == count ? 0 : index + 1;
  }
  board->dwCurSubBuffer = index;
  return board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[index].fpStart);
}

DWORD* ReserveAfterFlush(DriverBlock* block, DWORD bytes) {
  DWORD* p = FlushCommandStream(block);
  BoardBlock* board = block->lpBoard;
  if (p == FifoWindowStart(block)) return p;
  const SubBufferEntry& e = board->subBuffers[board->dwCurSubBuffer];
  if (e.fpEnd - e.fpStart >= bytes) return p;
  // The ring is always built with sub-buffers that hold the largest batch;
  // one that does not (its entry was overwritten) is not written past its
  // end: the batch goes through the FIFO once the DMA engine is idle.
  DrainDma(block);
  return board->pWrite = FifoWindowStart(block);
}

LONG WaitFifoCredit(DriverBlock* block, LONG entries) {
  for (;;) {
    const LONG credit = static_cast<LONG>(ReadRegister(block, RW_InFifoSpace)) - entries;
    if (credit >= 0) return credit;
    SpinPause(block);
  }
}

void SyncChip(DriverBlock* block) {
  // Three direct writes: they take three input-FIFO entries.
  WaitFifoSpace(block, 3);
  WriteCoreRegister(block, reg::ReadbackControl, 0x400);
  WriteCoreRegister(block, reg::SyncMarker, 0);
  WriteCoreRegister(block, reg::ReadbackControl, 0);
  // The marker comes out behind everything written before it; other words
  // waiting in the output FIFO are discarded.
  for (;;) {
    while (ReadRegister(block, RW_OutFifoWords) == 0) SpinPause(block);
    if (ReadRegister(block, RW_FifoWindow) == reg::SyncMarker) return;
  }
}

void DrainAndSync(DriverBlock* block) {
  DrainDma(block);
  SyncChip(block);
}
