// What the display driver and the kernel driver do to a display's video heap
// before the driver sees the DriverBlock: the first node page formatted
// inside the block, one free range over fpHeapStart[0]..[1], the rest spare.
#pragma once

#include "core/blocks.h"

namespace sim {

// Id of the page embedded in the DriverBlock; later pages count up from 1.
constexpr DWORD kFirstHeapPageId = 0;

void FormatVideoHeap(DriverBlock* block);

// Hands the top `bytes` of the heap's range to another user of the memory
// (the runtime's heaps, sim/surfaces.h): fpHeapStart[1] and the highest free
// range end below them. False, and the heap as it was, unless the highest
// free range reaches the range's end and holds more than `bytes`.
bool TrimVideoHeapTop(DriverBlock* block, DWORD bytes);

}  // namespace sim
