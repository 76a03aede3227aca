// QOVA_Service and QOVA_DebugHelp: the numbered introspection requests of
// debugging tools, on the primary block under the system 16-bit lock. The
// requests reach every floor (register read-backs of any client's state,
// the lists of hardware and Direct3D contexts, the surface requests), so
// the entry dispatches them to each floor's own steps.
#pragma once

#include "core/service.h"

QOVA_EXPORT LONG WINAPI QOVA_Service(DWORD code, DWORD* p);
QOVA_EXPORT LONG WINAPI QOVA_DebugHelp(DebugHelpRequest* request);
