// Calls from the surface callbacks into work that is not part of the driver
// yet.
#include "ddraw/surface.h"

// The emulated overlay comes with its own callbacks; until then no overlay
// can be shown, so there is nothing to tear down.
void TearDownOverlay(DriverBlock*) {}
