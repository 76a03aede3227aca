// The chip work of the surface callbacks.
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "ddraw/surface_internal.h"

void BeginSurfaceCallback(DriverBlock* block) {
  block->bSurfacesChanged = 1;
  if (ModeStateStale(block)) RebuildModeState(block);
}

void IdleChipForSurfaceChange(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  board->dwFlags = board->dwFlags | BF_DRIVER_BUSY;
  MakeDirectDrawCurrent(block);
  FlushCommandStream(block);
  DrainDma(block);
  board->dwFlags = board->dwFlags & ~BF_DRIVER_BUSY;
}
