// The Direct3D part of the demo: what the HAL reports for a display, and a
// context created, reloaded and destroyed on it.
#pragma once

#include "core/blocks.h"
#include "sim/board.h"

void ShowDirect3D(DriverBlock* block, const sim::Board& board);
