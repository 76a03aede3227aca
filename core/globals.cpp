#include "core/globals.h"

#ifdef _WIN32
// The library's data section that every process shares: the loader maps one
// copy of it for all of them.
__attribute__((section(".shared"), shared)) SharedData g;
#else
SharedData g;
#endif

void ResetSharedData() { g = SharedData{}; }
