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
  // The flag word is shared with the kernel side, which sets BF_FLIP_DONE in
  // it at any time: the busy flag changes by locked operations only, and a
  // flag an outer holder set stays set.
  DriverBusy busy(block);
  MakeDirectDrawCurrent(block);
  FlushCommandStream(block);
  DrainDma(block);
}
