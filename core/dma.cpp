#include "core/dma.h"

#include "core/mmio.h"

LONG ClaimDmaBuffer(DriverBlock* block, DmaBufferRecord* out) {
  BoardBlock* board = block->lpBoard;
  const DWORD count = board->wDmaBufferCount < MAX_DMA_BUFFERS ? board->wDmaBufferCount
                                                               : MAX_DMA_BUFFERS;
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
    board->dwDmaFlags = board->dwDmaFlags & ~DMAF_IDLE;
    WriteRegister(block, RW_DmaCount, dwords);
    return;
  }
  const DWORD h = board->dwQueueHead;
  const DWORD next = h + 1 == board->dwQueueLength ? 0 : h + 1;
  board->adwQueueBypass[0][h] = 0;
  if (!(board->dwDmaFlags & DMAF_IDLE)) {
    while (next == board->dwQueueTail) SpinPause(block);
    board->adwQueueAddress[h] = physical;
    board->adwQueueCount[h] = dwords;
    board->subBuffers[h].dwStatus = SBS_QUEUED;
    board->dwQueueHead = next;
    // The interrupt side may have gone idle without taking this entry.
    if (!((board->dwDmaFlags & DMAF_IDLE) && board->dwQueueTail != next)) return;
  }
  WriteRegister(block, RW_DmaAddress, physical);
  board->subBuffers[h].dwStatus = SBS_STARTED;
  board->dwQueueHead = next;
  board->dwDmaFlags = board->dwDmaFlags & ~DMAF_IDLE;
  WriteRegister(block, RW_DmaCount, dwords);
}
