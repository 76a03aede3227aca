// Loads QOVA32.DLL under a real Win32 loader on a machine without the
// board: every export is found by name, DriverInit fails cleanly (there is
// no kernel driver to open) and each export answers its failure code.
// Exit code 0 when all of that holds.
#include <cstdio>
#include <cstring>

#include "core/exports.h"
#include "driver/service.h"

// Looks up one export after another with Find, calls each that was found with zero in place of a
// block or handle, and passes the comparison of its answer to Check. Find and Check both add to
// g_failures, which decides the closing line and the exit code. A missing export counts as one
// failure and its call is skipped, so the run carries on with the next; only a failed load ends it
// early.
extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR name);

namespace {

HMODULE g_dll;
int g_failures;

void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++g_failures;
}

// The cast to Fn is unchecked, so the alias must have the export's parameter count: under 32-bit
// WINAPI the callee pops its arguments, and a wrong count would upset the stack.
template <typename Fn>
Fn Find(const char* name) {
  void* p = reinterpret_cast<void*>(GetProcAddress(g_dll, name));
  if (!p) {
    std::printf("FAIL %s is not exported\n", name);
    ++g_failures;
  }
  return reinterpret_cast<Fn>(p);
}

using Fn0 = DWORD(WINAPI*)();
using Fn1 = DWORD(WINAPI*)(DWORD);
using Fn2 = DWORD(WINAPI*)(DWORD, DWORD);
using Fn4 = DWORD(WINAPI*)(DWORD, DWORD, DWORD, DWORD);
using Fn6 = DWORD(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD);

// Pointers travel in DWORD parameters. Only the low 32 bits survive the cast, so the address is
// whole only in a 32-bit build.
DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "QOVA32.DLL";
  g_dll = LoadLibraryA(path);
  Check(g_dll != nullptr, "LoadLibraryA");
  // Without a module no lookup can succeed, so this exit skips the PASSED or FAILED line.
  if (!g_dll) return 1;
  // This is -1 as a DWORD. Some exports below answer 0 instead, so each check names its own
  // expected value.
  constexpr DWORD kFail = 0xffffffffu;

  auto driverInit = Find<Fn1>("DriverInit");
  if (driverInit)
    Check(driverInit(0x1000) == 0, "DriverInit without a kernel driver gives no block");

  QovaInfo info{};
  // Set before the call so that the check can also tell that a failing QOVA_GetInfo left the field
  // at 64.
  info.dwSize = 64;
  auto initialize = Find<Fn1>("QOVA_Initialize");
  if (initialize) Check(initialize(0) == kFail, "QOVA_Initialize: -1 without a block");
  auto getInfo = Find<Fn2>("QOVA_GetInfo");
  if (getInfo) Check(getInfo(0, Addr(&info)) == kFail && info.dwSize == 64, "QOVA_GetInfo");

  auto getLock = Find<Fn4>("QOVA_GetDriverLock");
  if (getLock) Check(getLock(0, 0, 0, 0) == kFail, "QOVA_GetDriverLock");
  auto freeLock = Find<Fn2>("QOVA_FreeDriverLock");
  if (freeLock) Check(freeLock(0, 0) == 0, "QOVA_FreeDriverLock");
  auto isLocked = Find<Fn1>("QOVA_DriverIsLocked");
  if (isLocked) Check(isLocked(0) == 0, "QOVA_DriverIsLocked");

  DWORD out[4] = {};
  auto getDma = Find<Fn2>("QOVA_GetDMABuffer");
  if (getDma) Check(getDma(0, Addr(out)) == kFail, "QOVA_GetDMABuffer");
  auto freeDma = Find<Fn2>("QOVA_FreeDMABuffer");
  if (freeDma) Check(freeDma(0, 0) == kFail, "QOVA_FreeDMABuffer");
  auto startDma = Find<Fn6>("QOVA_StartDMA");
  if (startDma) Check(startDma(0, 5, 4, 0x20000000, 0, 0) == kFail, "QOVA_StartDMA");
  auto notifyDma = Find<Fn1>("QOVA_NotifyDMA");
  if (notifyDma) Check(notifyDma(0) == 0, "QOVA_NotifyDMA");
  auto waitDma = Find<Fn1>("QOVA_WaitForDMA");
  if (waitDma) Check(waitDma(0) == 0, "QOVA_WaitForDMA");

  VideoHeapRequest request{sizeof request, 0, 4, 4096, 0};
  auto allocate = Find<Fn2>("QOVA_AllocateVideoMemory");
  if (allocate) Check(allocate(0, Addr(&request)) == kFail, "QOVA_AllocateVideoMemory");
  auto freeMemory = Find<Fn2>("QOVA_FreeVideoMemory");
  if (freeMemory) Check(freeMemory(0, 0x1000) == 0, "QOVA_FreeVideoMemory");

  auto create = Find<Fn2>("QOVA_CreateContext");
  if (create) Check(create(0, 2) == kFail, "QOVA_CreateContext");
  auto sw = Find<Fn2>("QOVA_SwitchContext");
  if (sw) Check(sw(0, 6) == kFail, "QOVA_SwitchContext");
  auto del = Find<Fn2>("QOVA_DeleteContext");
  if (del) Check(del(0, 6) == kFail, "QOVA_DeleteContext");

  const RECT rect{0, 0, 16, 16};
  auto copy = Find<Fn4>("QOVA_CopyBlt");
  if (copy) {
    // The result is not compared; reaching the next line is what counts, since a crash here would
    // end the process.
    copy(0, Addr(&rect), 0, 0);
    Check(true, "QOVA_CopyBlt returns");
  }
  auto startCursor = Find<Fn1>("QOVA_StartSoftwareCursor");
  if (startCursor) Check(startCursor(0) == 0, "QOVA_StartSoftwareCursor");
  auto stopCursor = Find<Fn1>("QOVA_StopSoftwareCursor");
  if (stopCursor) Check(stopCursor(0) == 0, "QOVA_StopSoftwareCursor");

  // The fill pattern shows whether the failing service call stored anything in p[0].
  DWORD p[2] = {0x5555, 0x5555};
  auto service = Find<Fn2>("QOVA_Service");
  if (service) Check(service(QSVC_PRESENT, Addr(p)) == kFail && p[0] == 0x5555, "QOVA_Service");
  DebugHelpRequest help{0, DBGH_READ_MEMORY, 0, Addr(out), 1, 0};
  auto debugHelp = Find<Fn1>("QOVA_DebugHelp");
  if (debugHelp) Check(debugHelp(Addr(&help)) == kFail, "QOVA_DebugHelp");

  // The overlay refreshes: DDERR_GENERIC without a primary block.
  auto autoflip = Find<Fn0>("QOVA_AutoflipOverlay");
  if (autoflip) Check(autoflip() == 0x80004005u, "QOVA_AutoflipOverlay");
  auto autoupdate = Find<Fn0>("QOVA_AutoupdateOverlay");
  if (autoupdate) Check(autoupdate() == 0x80004005u, "QOVA_AutoupdateOverlay");

  std::printf("%s\n", g_failures ? "FAILED" : "PASSED");
  // Any number of failures becomes 1, so three failures exit with 1, not 3.
  return g_failures ? 1 : 0;
}
