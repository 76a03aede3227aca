// The one-time set-up of a DriverBlock, in the two halves the library's
// entry runs around the callback tables and the Direct3D HAL it wires in.
#pragma once

#include "core/blocks.h"

// Defaults, settings, the shared heap (created once), the once-per-load
// work, the command path (the DMA ring or the FIFO), hardware context 5's
// queue length and the module handle.
void PrepareDriverBlock(DriverBlock* block);
// Resets the AGP placement rule; 1 when the set-up succeeded (the shared
// heap exists), else 0 with the claimed DMA buffer given back.
DWORD FinishDriverBlockSetup(DriverBlock* block);
