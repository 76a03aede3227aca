/*
 * Brings up the simulated machine in order: world reset, shared data reset, process attach.
 */
#include "tools/common/load.h"

#include "core/globals.h"
#include "driver/entry.h"

namespace sim {

void FreshMachine() {
  World::Get().Reset();
  ReloadLibrary();
}

void ReloadLibrary() {
  ResetSharedData();
  DllMain(kModuleHandle, DLL_PROCESS_ATTACH, nullptr);
}

}  // namespace sim
