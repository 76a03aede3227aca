// The one-time set-up of a DriverBlock's own state: defaults, settings, the
// shared heap, the once-per-load work and the command path (FIFO, or the
// DMA sub-buffer ring).
#include "core/blocksetup.h"

#include <cstddef>
#include <cstring>

#include "core/dma.h"
#include "core/globals.h"
#include "core/hwcontext.h"
#include "core/kernel.h"
#include "core/settings.h"

namespace {

// Divides the claimed DMA buffer into the ring. Sub-buffers are rounded down
// to whole dwords so the ring ends inside the buffer, and each must hold the
// largest reservation a writer makes; a buffer too small for two such
// sub-buffers is given back and the block runs in FIFO mode.
bool BuildSubBufferRing(DriverBlock* block, BoardBlock* board) {
  DWORD count = board->dwSubBufferCount;
  const DWORD size = block->dmaBuffer.dwSize;
  if (((size / count) & ~3u) < MIN_SUB_BUFFER_BYTES) count = size / MIN_SUB_BUFFER_BYTES;
  if (count < 2) return false;
  const DWORD s = (size / count) & ~3u;
  board->dwSubBufferCount = count;
  block->dwSubBufferDwords = s / 4;
  // The fast path fills whole sub-buffers until a scene start asks for a
  // short first one.
  block->dwSubBufferLimit = s / 4;
  for (DWORD i = 0; i < count; ++i) {
    SubBufferEntry& e = board->subBuffers[i];
    e.dwPhysical = block->dmaBuffer.dwPhysical + i * s;
    e.fpStart = block->dmaBuffer.fpLinear + i * s;
    e.fpEnd = e.fpStart + s;
    e.dwStatus = SBS_FREE;
  }
  if (board->dwCurSubBuffer >= count) board->dwCurSubBuffer = 0;
  board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[board->dwCurSubBuffer].fpStart);
  return true;
}

void SetFifoMode(DriverBlock* block, BoardBlock* board) {
  board->dwCommandPath = PATH_FIFO;
  block->lDmaBufferIndex = -1;
  block->pfnSubmitSubBuffer = nullptr;
  board->dwSubBufferCount = 0;
  block->bNo2DDma = 1;
  board->pWrite = reinterpret_cast<DWORD*>(block->lpRegisterWindow + 0x2000);
}

void SetupCommandPath(DriverBlock* block, BoardBlock* board) {
  const DWORD asked = ReadSetting(Setting::SubBuffers).Word();  // 0 or absent: 32
  DWORD count = asked < MAX_SUB_BUFFERS ? asked : MAX_SUB_BUFFERS;
  if (count < 2) count = 2;
  if (board->dwFlags & BF_DMA_LIMITED) count = 2;
  board->dwSubBufferCount = count;

  LONG index = -1;
  if (!ReadSetting(Setting::NoDMA).NonZero()) index = ClaimDmaBuffer(block, &block->dmaBuffer);
  if (index < 0) {
    SetFifoMode(block, board);
    return;
  }
  block->lDmaBufferIndex = index;
  if (!BuildSubBufferRing(block, board)) {
    ReleaseDmaBuffer(block, static_cast<DWORD>(index));
    SetFifoMode(block, board);
    return;
  }
  board->dwCommandPath = PATH_DMA;
  block->pfnSubmitSubBuffer = SubmitSubBuffer;
  if (ReadSetting(Setting::No2DDMA).IsOne())
    block->bNo2DDma = 1;
  else if (board->dwFlags & BF_DMA_LIMITED)
    block->bNo2DDma = 1;
  else
    block->bNo2DDma = (board->dwFlags & BF_FLIP_IRQ) ? 0 : 1;
}

}  // namespace

void PrepareDriverBlock(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;

  // 1. Defaults.
  block->bSurfacesChanged = 1;
  board->dwLockState = 0;
  block->lpSys16Lock = nullptr;
  block->bLockRefused = 0;
  block->bTargetsMoved = 1;
  block->lClientDmaBuffer = -1;
  block->dwClientSubBufferKB = 0xffffffffu;
  block->bRebuildModeStateInit = 1;
  block->bLowResFlipMode = 0;
  block->videoPort.bRunning = 0;
  block->fpAgpWindow = 0;
  block->dwAgpWindowDev = 0;
  block->fpGARTLin = 0;
  block->fpGARTDev = 0;
  block->lpRegisterWindow = block->lpRegisterWindowIn;
  memset(&block->overlay, 0, sizeof block->overlay);
  block->overlay.dwOverlayDestKey = 0xffffffffu;
  block->overlay.dwOverlaySrcKey = 0xffffffffu;
  block->lBrightness = 0;
  block->lContrast = 10000;
  block->lGamma = 100;
  block->lpScratchIndices = nullptr;
  block->dwScratchIndicesCapacity = 0;
  block->lpScratchVertices = nullptr;
  block->dwScratchVerticesCapacity = 0;

  // 2-3. Settings, then the shared heap (created once for all processes).
  OpenSettingsKey(block);
  ReadDriverSettings(block);
  if (!g.SharedHeap) g.SharedHeap = HeapCreate(HEAP_SHARED, 2500, 0);

  // 4-5.
  g.FlipTiming.bFramePeriodStale = 1;
  block->dwDrawCmdFill = block->dwDrawCmdCopy = block->dwDrawCmdClear = 0x40;  // DRAW_AREA

  // 6. Once per library load.
  if (!g.bLoadInitDone) {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    block->dwPhysMemMB = status.dwTotalPhys >> 20;
    const SettingValue initialised = ReadSetting(Setting::Initialised);
    if (initialised.present && initialised.value == 0) {
      WriteSetting(Setting::Initialised, 1);
      WriteSetting(Setting::NoDMA, 0);
    }
    for (DWORD i = 0; i < MAX_DMA_BUFFERS; ++i) ReleaseDmaBuffer(block, i);
    g.bLoadInitDone = 1;
  }

  // 7-10. Command path: the ring in DMA mode, or the FIFO.
  block->lDmaBufferIndex = -1;
  for (SubBufferEntry& e : board->subBuffers) e.dwPhysical = e.fpStart = e.fpEnd = 0;
  SetupCommandPath(block, board);
  SetContextSubBufferCount(board, HWCTX_DIRECTDRAW, board->dwSubBufferCount);

  // 13. The module the runtime finds the driver in.
  block->hModule = static_cast<DWORD>(reinterpret_cast<uintptr_t>(g.ModuleHandle));
}

DWORD FinishDriverBlockSetup(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  // 16. AGP placement rule reset.
  g.AgpRuleIndex = -1;
  g.AgpRuleRemaining = 0;

  if (g.SharedHeap) return 1;
  // A failed set-up is tried again by the next DriverInit: give back the
  // DMA buffer this one claimed so retries do not use up the board's buffers.
  if (block->lDmaBufferIndex >= 0) {
    ReleaseDmaBuffer(block, static_cast<DWORD>(block->lDmaBufferIndex));
    SetFifoMode(block, board);
  }
  return 0;
}
