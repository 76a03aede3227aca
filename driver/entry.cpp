/*
 * Obtains a DriverBlock from the kernel driver and returns it ready for the runtimes. DriverInit
 * runs the set-up only while the block's use count is zero, but marks the mode state for
 * rebuilding on every successful call. The module handle and the primary block are kept in the
 * shared `g`.
 */
#include "driver/entry.h"

#include "core/blocksetup.h"
#include "core/globals.h"
#include "core/kernel.h"
#include "d3d/hal.h"
#include "driver/tables.h"

namespace {

// The one-time set-up: the block's own state, then each floor wired into
// the tables the runtimes read.
DWORD SetupDriverBlock(DriverBlock* block) {
  PrepareDriverBlock(block);
  FillDirectDrawCallbacks(block);
  BuildHalInfo(block, &block->ddHalInfo);
  UseRendererTable(&kDriverRendererTable);
  InitD3DHal(block, D3DHalCallbacks(), &block->lpD3DHalOut[0], &block->lpD3DHalOut[1],
             &block->lpD3DHalOut[2]);
  return FinishDriverBlockSetup(block);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  g.ModuleHandle = module;
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return 1;
}

QOVA_EXPORT DriverBlock* WINAPI DriverInit(DWORD context) {
  HANDLE device = OpenKernelDriver();
  if (device == INVALID_HANDLE_VALUE) return nullptr;
  DWORD in = context;
  DriverBlock* block = nullptr;
  DWORD returned = 0;
  // Both buffers are four bytes, so the reply lands straight in `block` as a 32-bit pointer.
  const BOOL ok =
      DeviceIoControl(device, KD_IOCTL_GET_BLOCK, &in, 4, &block, 4, &returned, nullptr);
  CloseHandle(device);
  if (!ok || !block) return nullptr;

  BoardBlock* board = block->lpBoard;
  if (board->bPrimary == 1) g.PrimaryBlock = block;
  // The count rises only after a successful set-up, so a failed one leaves it at 0 and the next
  // call tries again.
  if (block->dwUseCount == 0 && !SetupDriverBlock(block)) return nullptr;
  block->dwUseCount += 1;
  block->bRebuildModeState = 1;
  block->bRebuildModeStateInit = 1;
  board->dwLoadedState = LOADED_NONE;
  RememberDriverBlock(block);  // requests naming a block by number are checked against these
  return block;
}
