#include "ddraw/overlay_seam.h"

// The emulated overlay's drawing is not part of the driver yet: nothing is
// redrawn.
void DrawOverlay(DriverBlock*, DDRAWI_DDRAWSURFACE_LCL*, DWORD) {}
