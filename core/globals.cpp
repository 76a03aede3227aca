#include "core/globals.h"

SharedData g;

void ResetSharedData() { g = SharedData{}; }
