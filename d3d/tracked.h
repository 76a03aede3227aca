// TrackedContextList: with "Direct3DHAL.AdvancedDebug" = 1 the context
// callbacks are wrapped so that the handles of the contexts created are
// kept for QOVA_Service's handle requests (codes 6 and 7).
#pragma once

#include "core/globals.h"
#include "platform/ddk/d3d_hal.h"

struct TrackedContextNode {
  DWORD dwhContext;
  TrackedContextNode* lpNext;
};
static_assert(sizeof(TrackedContextNode) == 8);

// A list longer than this is taken for a damaged (cyclic) one.
constexpr DWORD MAX_TRACKED_CONTEXTS = 0x10000;

using PFN_CONTEXTCREATE = DWORD(WINAPI*)(D3DHAL_CONTEXTCREATEDATA* request);
using PFN_CONTEXTDESTROY = DWORD(WINAPI*)(D3DHAL_CONTEXTDESTROYDATA* request);

// The wrapped callbacks: run the callback, then record the new handle (a
// created context) or drop the request's handle (a destroyed one).
DWORD TrackContextCreate(D3DHAL_CONTEXTCREATEDATA* request, PFN_CONTEXTCREATE create);
DWORD TrackContextDestroy(D3DHAL_CONTEXTDESTROYDATA* request, PFN_CONTEXTDESTROY destroy);

// The D3DHAL_CALLBACKS entries InitD3DHal stores for ContextCreate and
// ContextDestroy while "Direct3DHAL.AdvancedDebug" is 1.
DWORD WINAPI ContextCreateTracked(D3DHAL_CONTEXTCREATEDATA* request);
DWORD WINAPI ContextDestroyTracked(D3DHAL_CONTEXTDESTROYDATA* request);

// The list's length; false for a list that does not end.
bool TrackedContextCount(DWORD* count);
