// QOVA_Service: the numbered introspection requests of debugging tools, on
// the primary block under the system 16-bit lock. It sits with the
// Direct3D front end because its requests reach every floor below: register
// read-backs of any client's state, lists of hardware and Direct3D
// contexts, the surface requests of ddraw/service_surfaces.h.
#pragma once

#include "core/service.h"

// Code 5's record per listed context; word 2 is not written.
struct ServiceContextRecord {
  DWORD dwKind;  // QCTX_*
  DWORD dwId;    // hardware context id, or the D3DContext address
  DWORD dwUnused;
};
static_assert(sizeof(ServiceContextRecord) == 12);

constexpr DWORD QCTX_DIRECTDRAW = 0;  // slot 5
constexpr DWORD QCTX_NOSAVE = 1;      // a slot of type CTXT_NOSAVE, or a Direct3D context
constexpr DWORD QCTX_D3D = 1;
constexpr DWORD QCTX_SLOT4 = 3;
constexpr DWORD QCTX_OTHER = 4;

// Code 7's record per live handle; word 0 is not written.
struct ServiceHandleRecord {
  DWORD dwUnused;
  DWORD dwhContext;
};
static_assert(sizeof(ServiceHandleRecord) == 8);

QOVA_EXPORT LONG WINAPI QOVA_Service(DWORD code, DWORD* p);
