// Stands for the loader: a fresh machine, the library loaded into one process.
#pragma once

#include "sim/board.h"
#include "sim/world.h"

namespace sim {

// The module handle the simulated loader gives the library.
inline HMODULE const kModuleHandle = reinterpret_cast<HMODULE>(0x10000000);

// Resets the machine and the library's shared data, then "loads" the
// library (its entry with process attach).
void FreshMachine();
// The library unloaded everywhere and loaded again; boards and registry stay.
void ReloadLibrary();

}  // namespace sim
