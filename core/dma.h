// The kernel driver's DMA buffers, the sub-buffer ring and the DMA queue.
#pragma once

#include "core/blocks.h"

// The first free kernel-driver buffer: marks it in use and describes it in
// out; -1 when none is free.
LONG ClaimDmaBuffer(DriverBlock* block, DmaBufferRecord* out);
// 0, or -1 when i is not a buffer or is not claimed.
LONG ReleaseDmaBuffer(DriverBlock* block, DWORD i);

// The DMA start hook stored in DriverBlock.pfnSubmitSubBuffer in DMA mode.
DWORD WINAPI SubmitSubBuffer(DriverBlock* block, DWORD contextId, DWORD dwords, DWORD physical,
                             FLATPTR linearStart, DWORD reserved);
void StartDmaTransfer(DriverBlock* block, BoardBlock* board, DWORD physical, FLATPTR linear,
                      DWORD dwords);
