// Client DMA: one of the kernel driver's DMA buffers lent to another
// component in sub-buffers of "RovedOZI.SizeOfBuffer" KB, and the starts of
// the transfers it fills.
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/exports.h"
#include "core/settings.h"

namespace {

// How the lent buffer divides: `count` sub-buffers of `bytes` each, laid
// end to end from the buffer's start. count 0 when a sub-buffer would not
// fit the buffer.
struct ClientSplit {
  DWORD count;
  DWORD bytes;
};

ClientSplit ClientSubBuffers(DriverBlock* block) {
  if (block->dwClientSubBufferKB == 0xffffffffu) {
    block->dwClientSubBufferKB = ReadSetting(Setting::SizeOfBuffer).Word();  // 0 or absent: 64
  }
  const DWORD kb = block->dwClientSubBufferKB;
  const DWORD bufferKB = block->lpBoard->dwDmaBufferSize >> 10;
  // kb <= bufferKB keeps kb x 1024 inside the buffer's size: no overflow.
  if (kb == 0 || kb > bufferKB) return {0, 0};
  const DWORD n = bufferKB / kb;
  return {n < MAX_SUB_BUFFERS ? n : MAX_SUB_BUFFERS, kb << 10};
}

DWORD ClientQueueLength(const BoardBlock* board) {
  if (board->dwFlags & BF_DMA_LIMITED) return CLIENT_DEFAULT_QUEUE;
  const DWORD n = ReadSetting(Setting::NumberOfSubBuffers).Word();  // absent: 2
  return n < 2 ? 2 : n > MAX_SUB_BUFFERS ? MAX_SUB_BUFFERS : n;
}

}  // namespace

QOVA_EXPORT LONG WINAPI QOVA_GetDMABuffer(DriverBlock* block, DWORD* out) {
  block = ExportBlock(block);
  if (!block || !out) return -1;
  BoardBlock* board = block->lpBoard;
  const ClientSplit split = ClientSubBuffers(block);
  if (split.count == 0) return -1;

  DWORD j = 0;
  if (block->lClientDmaBuffer < 0) {
    DmaBufferRecord record;
    const LONG i = ClaimDmaBuffer(block, &record);
    if (i < 0) return -1;
    block->lClientDmaBuffer = i;
    block->dwClientSubBufferMask = 1;
  } else {
    while (j < split.count && (block->dwClientSubBufferMask >> j & 1)) ++j;
    if (j == split.count) return -1;
    block->dwClientSubBufferMask |= 1u << j;
  }
  const DWORD i = static_cast<DWORD>(block->lClientDmaBuffer);
  out[0] = split.bytes;
  out[1] = board->adwDmaBufferPhys[i] + j * split.bytes;
  out[2] = static_cast<DWORD>(board->afpDmaBuffer[i] + j * split.bytes);
  out[3] = ClientQueueLength(board);
  return static_cast<LONG>(j);
}

QOVA_EXPORT LONG WINAPI QOVA_FreeDMABuffer(DriverBlock* block, DWORD index) {
  block = ExportBlock(block);
  if (!block || block->lClientDmaBuffer < 0 || index >= MAX_SUB_BUFFERS) return -1;
  const DWORD bit = 1u << index;
  if (!(block->dwClientSubBufferMask & bit)) return -1;  // not lent
  block->dwClientSubBufferMask &= ~bit;
  if (block->dwClientSubBufferMask != 0) return 0;
  const LONG i = block->lClientDmaBuffer;
  block->lClientDmaBuffer = -1;
  return ReleaseDmaBuffer(block, static_cast<DWORD>(i));
}

QOVA_EXPORT LONG WINAPI QOVA_StartDMA(DriverBlock* block, DWORD contextId, DWORD dwords,
                                      DWORD physical, FLATPTR linearStart, DWORD reserved) {
  block = ExportBlock(block);
  if (!block || block->lClientDmaBuffer < 0) return -1;
  BoardBlock* board = block->lpBoard;
  // Only words inside one sub-buffer the client holds are fetched.
  const ClientSplit split = ClientSubBuffers(block);
  const DWORD base = board->adwDmaBufferPhys[block->lClientDmaBuffer];
  const DWORD offset = physical - base;
  if (split.count == 0 || physical < base || (offset & 3) != 0) return -1;
  const DWORD j = offset / split.bytes;
  if (j >= split.count || !(block->dwClientSubBufferMask >> j & 1)) return -1;
  if (dwords > (split.bytes - offset % split.bytes) / 4) return -1;

  DriverBusy busy(block);
  // Words the driver's writers left in the current sub-buffer go to the
  // chip first; the ring then continues at the queue head.
  if (board->dwCommandPath == PATH_DMA) FlushCommandStream(block);
  const DWORD head = board->dwQueueHead;
  if (board->dwSubBufferCount != 0 && head < board->dwSubBufferCount && head < MAX_SUB_BUFFERS) {
    board->dwCurSubBuffer = head;
    board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[head].fpStart);
  }
  SubmitSubBuffer(block, contextId, dwords, physical, linearStart, reserved);
  return 0;
}

QOVA_EXPORT DWORD WINAPI QOVA_NotifyDMA(DriverBlock* block) {
  block = ExportBlock(block);
  if (!block) return 0;
  BoardBlock* board = block->lpBoard;
  if (!(board->dwDmaFlags & DMAF_IRQ_QUEUE)) return 0;
  const DWORD count =
      board->dwSubBufferCount < MAX_SUB_BUFFERS ? board->dwSubBufferCount : MAX_SUB_BUFFERS;
  DWORD head = board->dwQueueHead;
  if (head >= MAX_SUB_BUFFERS) return 0;
  board->subBuffers[head].dwStatus = SBS_HANDED_OUT;
  head += 1;
  if (head >= board->dwQueueLength) head = 0;
  board->dwQueueHead = head;
  board->dwCurSubBuffer = head;
  if (head < count) board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[head].fpStart);
  return 0;
}
