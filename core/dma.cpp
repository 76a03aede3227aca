#include "core/dma.h"

#include "core/cmdstream.h"
#include "core/mmio.h"

namespace {

// dwDmaFlags is shared with the interrupt side: bits change by locked
// operations only, so neither side loses the other's change.
void SetDmaFlags(BoardBlock* board, DWORD bits) {
  __atomic_fetch_or(&board->dwDmaFlags, bits, __ATOMIC_SEQ_CST);
}
void ClearDmaFlags(BoardBlock* board, DWORD bits) {
  __atomic_fetch_and(&board->dwDmaFlags, ~bits, __ATOMIC_SEQ_CST);
}

// Waits for the engine to fetch its last dword, backing off with the count
// still to go.
void WaitDmaCountZero(DriverBlock* block) {
  for (DWORD c; (c = ReadRegister(block, RW_DmaCount)) > 0;)
    for (DWORD i = c < 32 ? 0 : 2 * c - 1; i > 0; --i) SpinPause(block);
}

}  // namespace

void WaitForQueueRoom(DriverBlock* block, const QueueSlot& slot) {
  BoardBlock* board = block->lpBoard;
  // The writers fill sub-buffer `next` as soon as this returns; the slot
  // just before the tail is the one the interrupt side started last: while
  // that is `next` and still being fetched, it would be written under the
  // fetch.
  while (slot.next == board->dwQueueTail ||
         (slot.after == board->dwQueueTail &&
          board->subBuffers[slot.next].dwStatus == SBS_STARTED && !(board->dwDmaFlags & DMAF_IDLE)))
    SpinPause(block);
}

LONG ClaimDmaBuffer(DriverBlock* block, DmaBufferRecord* out) {
  BoardBlock* board = block->lpBoard;
  const DWORD count =
      board->wDmaBufferCount < MAX_DMA_BUFFERS ? board->wDmaBufferCount : MAX_DMA_BUFFERS;
  for (DWORD i = 0; i < count; ++i) {
    const WORD bit = static_cast<WORD>(1u << i);
    if (board->wDmaBufferInUse & bit) continue;
    board->wDmaBufferInUse = static_cast<WORD>(board->wDmaBufferInUse | bit);
    out->dwSize = board->dwDmaBufferSize;
    out->dwPhysical = board->adwDmaBufferPhys[i];
    out->fpLinear = board->afpDmaBuffer[i];
    return static_cast<LONG>(i);
  }
  return -1;
}

LONG ReleaseDmaBuffer(DriverBlock* block, DWORD i) {
  BoardBlock* board = block->lpBoard;
  if (i >= board->wDmaBufferCount || i >= MAX_DMA_BUFFERS) return -1;
  const WORD bit = static_cast<WORD>(1u << i);
  if (!(board->wDmaBufferInUse & bit)) return -1;
  board->wDmaBufferInUse = static_cast<WORD>(board->wDmaBufferInUse & ~bit);
  return 0;
}

DWORD WINAPI SubmitSubBuffer(DriverBlock* block, DWORD, DWORD dwords, DWORD physical,
                             FLATPTR linearStart, DWORD) {
  // A count of 0 would clear DMAF_IDLE with nothing running, and no
  // completion would ever set it again.
  if (dwords == 0) return 0;
  StartDmaTransfer(block, block->lpBoard, physical, linearStart, dwords);
  return 0;
}

void StartDmaTransfer(DriverBlock* block, BoardBlock* board, DWORD physical, FLATPTR,
                      DWORD dwords) {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (!(board->dwDmaFlags & DMAF_IRQ_QUEUE)) {
    WriteRegister(block, RW_DmaAddress, physical);
    for (DWORD c; (c = ReadRegister(block, RW_DmaCount)) > 0;)
      for (DWORD i = 0; i < c; ++i) SpinPause(block);
    ClearDmaFlags(board, DMAF_IDLE);
    WriteRegister(block, RW_DmaCount, dwords);
    return;
  }
  const QueueSlot slot = NextQueueSlot(board);
  const DWORD h = slot.head, next = slot.next;
  board->adwQueueBypass[0][h] = 0;
  if (!(board->dwDmaFlags & DMAF_IDLE)) {
    WaitForQueueRoom(block, slot);
    board->adwQueueAddress[h] = physical;
    board->adwQueueCount[h] = dwords;
    board->subBuffers[h].dwStatus = SBS_QUEUED;
    PublishQueueHead(board, next);
    // The interrupt side may have gone idle without taking this entry.
    if (!((board->dwDmaFlags & DMAF_IDLE) && board->dwQueueTail != next)) return;
  }
  WriteRegister(block, RW_DmaAddress, physical);
  board->subBuffers[h].dwStatus = SBS_STARTED;
  board->dwQueueHead = next;
  ClearDmaFlags(board, DMAF_IDLE);
  WriteRegister(block, RW_DmaCount, dwords);
}

void DrainDma(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  // DMAF_IDLE set: nothing runs. Pending pairs found then are what the
  // interrupt side left of transfers that are over; starting them would
  // make the chip fetch whatever lies at their addresses now.
  if (board->dwDmaFlags & DMAF_IDLE) return;
  if (board->dwDmaFlags & DMAF_IRQ_QUEUE) {
    // The interrupt side sets DMAF_IDLE when the queue has run dry.
    while (!(board->dwDmaFlags & DMAF_IDLE)) SpinPause(block);
    return;
  }
  WaitDmaCountZero(block);
  while (board->pendingDma[1] != 0) {
    const DWORD n = __atomic_exchange_n(&board->pendingDma[1], 0, __ATOMIC_SEQ_CST);
    if (n != 0) {
      __atomic_thread_fence(__ATOMIC_SEQ_CST);
      WriteRegister(block, RW_DmaAddress, board->pendingDma[0]);
      ClearDmaFlags(board, DMAF_IDLE);
      WriteRegister(block, RW_DmaCount, n);
      WaitDmaCountZero(block);
    }
    board->pendingDma[0] = board->pendingDma[2];
    board->pendingDma[1] = board->pendingDma[3];
    board->pendingDma[2] = 0;
    board->pendingDma[3] = 0;
  }
  SetDmaFlags(board, DMAF_IDLE);
}

void SetDmaInterruptMode(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  DrainDma(block);
  const bool alt = board->dwFlags & BF_ALT_CONTROL;
  const DWORD flagsReg = alt ? RW_AltIntFlags : RW_IntFlags;
  const DWORD flagsKeep = alt ? 0x9 : 0x89;
  if (board->dwQueueLength < 3) {
    ClearDmaFlags(board, DMAF_IRQ_QUEUE);
    WriteRegister(block, flagsReg, ReadRegister(block, flagsReg) & flagsKeep);
    if (alt)
      WriteRegister(block, RW_AltIntEnable, ReadRegister(block, RW_AltIntEnable) & ~1u);
    else
      WriteRegister(block, RW_IntEnable, ReadRegister(block, RW_IntEnable) & ~0x81u);
  } else {
    SetDmaFlags(board, DMAF_IRQ_QUEUE);
    WriteRegister(block, flagsReg, ReadRegister(block, flagsReg) & flagsKeep);
    if (alt)
      WriteRegister(block, RW_AltIntEnable, ReadRegister(block, RW_AltIntEnable) | 1u);
    else
      WriteRegister(block, RW_IntEnable, ReadRegister(block, RW_IntEnable) | 0x81u);
  }
}

QOVA_EXPORT DWORD WINAPI QOVA_WaitForDMA(DriverBlock* block) {
  block = ResolveBlock(block);
  if (!block || !block->lpBoard) return 0;
  DriverBusy busy(block);
  DrainDma(block);
  return 0;
}
