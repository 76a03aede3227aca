// The command paths (FIFO or DMA) and the 2D engine state that hardware
// context 5 holds for DirectDraw.
#pragma once

#include "core/blocks.h"

// Make PATH_FIFO / PATH_DMA the command path. A switch away from a path
// flushes what it buffered, drains the DMA engine and synchronises the chip;
// a switch to the path in force does nothing.
void SwitchToFifoPath(DriverBlock* block, BoardBlock* board);
void SwitchToDmaPath(DriverBlock* block, BoardBlock* board);

// What every DirectDraw callback and 2D export runs before its first
// command: context 5 current, the 2D path chosen, the 2D state loaded. The
// test of the usual case (all of it in place) is inline; the rest is
// MakeDirectDrawCurrentSlow.
void MakeDirectDrawCurrentSlow(DriverBlock* block);
inline void MakeDirectDrawCurrent(DriverBlock* block) {
  const BoardBlock* board = block->lpBoard;
  if (board->dwCurrentContext == HWCTX_DIRECTDRAW && board->dwLoadedState == LOADED_2D) return;
  MakeDirectDrawCurrentSlow(block);
}

// Writes the 2D register state into the command stream; the caller marks
// it loaded.
void LoadDirectDrawState(DriverBlock* block);

// Points the 2D engine at a pixel-size code (PSIZE_*). 0 when the code is
// not one, or the family's 2D engine has no such size (codes 3 and 4 on
// families 1 and 10): nothing is written then.
DWORD Select2DPixelSize(DriverBlock* block, DWORD code);

// Recomputes the mode-dependent 2D words after a display-mode change and
// loads the 2D state.
void RebuildModeState(DriverBlock* block);

// Whether a 2D or 3D entry must run RebuildModeState first.
inline bool ModeStateStale(const DriverBlock* block) {
  return block->bRebuildModeState != 0 || block->bRebuildModeStateInit == 1;
}
