// The kernel driver's DMA buffers, the sub-buffer ring and the DMA queue.
#pragma once

#include "core/blocks.h"

// The first free kernel-driver buffer: marks it in use and describes it in
// out; -1 when none is free.
LONG ClaimDmaBuffer(DriverBlock* block, DmaBufferRecord* out);
// 0, or -1 when i is not a buffer or is not claimed.
LONG ReleaseDmaBuffer(DriverBlock* block, DWORD i);

// The DMA start hook stored in DriverBlock.pfnSubmitSubBuffer in DMA mode.
// A transfer of 0 dwords starts nothing.
DWORD WINAPI SubmitSubBuffer(DriverBlock* block, DWORD contextId, DWORD dwords, DWORD physical,
                             FLATPTR linearStart, DWORD reserved);
// Starts one transfer, or queues it for the interrupt side while the engine
// is busy and the interrupt queue is on.
void StartDmaTransfer(DriverBlock* block, BoardBlock* board, DWORD physical, FLATPTR linear,
                      DWORD dwords);

// Waits until all DMA is done: nothing when DMAF_IDLE is set; in queue
// mode until the interrupt side has run the queue dry; in direct mode until
// the engine is idle and every pending transfer has been started and done.
void DrainDma(DriverBlock* block);

// Drains, then turns the interrupt queue on (queue length 3 or more) or off.
void SetDmaInterruptMode(DriverBlock* block);

// The drain, for other components.
QOVA_EXPORT DWORD WINAPI QOVA_WaitForDMA(DriverBlock* block);

// The DMA queue slot the next transfer goes into, the one after it and the
// one after that; the queue's length is bounded by the ring.
struct QueueSlot {
  DWORD head, next, after;
};
// Inline: every sub-buffer hand-over takes one.
inline QueueSlot NextQueueSlot(const BoardBlock* board) {
  // The queue modulus, bounded by the arrays it indexes.
  const DWORD n = board->dwQueueLength;
  const DWORD length = n == 0 ? 1 : n < MAX_SUB_BUFFERS ? n : MAX_SUB_BUFFERS;
  QueueSlot slot;
  slot.head = board->dwQueueHead < length ? board->dwQueueHead : 0;
  slot.next = slot.head + 1 == length ? 0 : slot.head + 1;
  slot.after = slot.next + 1 == length ? 0 : slot.next + 1;
  return slot;
}
// Hands a filled queue entry to the interrupt side: the entry's words are
// visible before the new head, and the head before any later read. The
// caller then reads DMAF_IDLE and dwQueueTail to see whether the interrupt
// side went idle without taking the entry; a plain store could still sit in
// the processor's store buffer while those reads complete, and both sides
// would leave the entry unstarted.
inline void PublishQueueHead(BoardBlock* board, DWORD next) {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  __atomic_store_n(&board->dwQueueHead, next, __ATOMIC_SEQ_CST);
}
// While the engine runs: waits until the slot may be filled. The queue must
// not be full, and the sub-buffer the writers fill next must not be the one
// the interrupt side started last and is still fetching.
void WaitForQueueRoom(DriverBlock* block, const QueueSlot& slot);
