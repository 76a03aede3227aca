/*
 * Dispatches debugging requests by code to the routines that read the state asked for. Both
 * exported calls take the primary block from `g`, fail if it or its board is missing, and run the
 * chosen routine inside UnderSystemLock, handing its result back. Codes without a case count as
 * success and leave the caller's data alone.
 */
#include "driver/service.h"

#include "core/globals.h"
#include "core/mmio.h"
#include "d3d/service_contexts.h"
#include "ddraw/service_surfaces.h"

namespace {

LONG RunService(DriverBlock* block, DWORD code, DWORD* p) {
  switch (code) {
    case QSVC_READ_CORE_REGS:
      // Both register reads share one routine and differ only in window and register count.
      return ServiceReadRegisters(block, p, RW_CoreRegs, CORE_REG_COUNT, SelectD3DContextAt);
    case QSVC_READ_VIDEO_REGS:
      return ServiceReadRegisters(block, p, RW_VideoUnit, VIDEO_REG_COUNT, SelectD3DContextAt);
    case QSVC_COUNT_HW_CONTEXTS: return ServiceCountContexts(block->lpBoard, p);
    case QSVC_LIST_HW_CONTEXTS: return ServiceListContexts(block->lpBoard, p);
    case QSVC_COUNT_D3D_HANDLES: return ServiceCountD3DHandles(p);
    case QSVC_LIST_D3D_HANDLES: return ServiceListD3DHandles(p);
    case QSVC_COUNT_SURFACES:
    case QSVC_DESCRIBE_SURFACES:
    case QSVC_READ_SURFACES:
    case QSVC_SURFACES_CHANGED: return RunSurfaceService(block, code, p);
    case QSVC_PRESENT:
      // `p` is tested here because this case writes through it directly; the other cases that use
      // it hand it on as received.
      if (!p) return QSVC_FAILED;
      p[0] = 1;
      return QSVC_OK;
    default:  // 1, 2, 8 and above 13
      return QSVC_OK;
  }
}

}  // namespace

QOVA_EXPORT LONG WINAPI QOVA_Service(DWORD code, DWORD* p) {
  DriverBlock* block = g.PrimaryBlock;
  if (!block || !block->lpBoard) return QSVC_FAILED;
  return UnderSystemLock([&] { return RunService(block, code, p); });
}

QOVA_EXPORT LONG WINAPI QOVA_DebugHelp(DebugHelpRequest* request) {
  DriverBlock* block = g.PrimaryBlock;
  if (!block || !block->lpBoard || !request) return QSVC_FAILED;
  // The stated LONG return type converts every branch to one type; a deduced one would require all
  // the return expressions to have the same type.
  return UnderSystemLock([&]() -> LONG {
    switch (request->dwCode) {
      case DBGH_READ_REGISTERS: return DebugHelpReadRegisters(block, request);
      case DBGH_READ_MEMORY: return DebugHelpReadMemory(block, request);
      default: return QSVC_OK;
    }
  });
}
