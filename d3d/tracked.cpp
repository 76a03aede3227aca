#include "d3d/tracked.h"

#include "d3d/context.h"
#include "d3d/lifecycle.h"

namespace {

// Unlinks and frees every node `drop` picks.
template <typename Pred>
void DropNodes(Pred drop) {
  TrackedContextNode** link = &g.TrackedContextList;
  for (DWORD n = 0; *link && n < MAX_TRACKED_CONTEXTS; ++n) {
    TrackedContextNode* node = *link;
    if (drop(node)) {
      *link = node->lpNext;
      HeapFree(g.SharedHeap, 0, node);
    } else {
      link = &node->lpNext;
    }
  }
}

}  // namespace

DWORD TrackContextCreate(D3DHAL_CONTEXTCREATEDATA* request, PFN_CONTEXTCREATE create) {
  const DWORD result = create(request);
  // A handled request that failed carries no handle.
  if (result != DDHAL_DRIVER_HANDLED || request->ddrval != DD_OK || !g.SharedHeap) return result;
  // Nodes of contexts that died without their destroy callback (a
  // process's ContextDestroyAll) go now; a reused handle so appears once.
  const DWORD handle = request->dwhContext;
  DropNodes([handle](const TrackedContextNode* node) {
    return node->dwhContext == handle || !LookupContext(node->dwhContext);
  });
  auto* node = static_cast<TrackedContextNode*>(
      HeapAlloc(g.SharedHeap, HEAP_ZERO_MEMORY, sizeof(TrackedContextNode)));
  if (!node) return result;  // not recorded
  node->dwhContext = handle;
  node->lpNext = g.TrackedContextList;
  g.TrackedContextList = node;
  return result;
}

DWORD TrackContextDestroy(D3DHAL_CONTEXTDESTROYDATA* request, PFN_CONTEXTDESTROY destroy) {
  const DWORD result = destroy(request);
  if (result != DDHAL_DRIVER_HANDLED) return result;
  const DWORD handle = request->dwhContext;
  bool first = true;
  DropNodes([&](const TrackedContextNode* node) {
    if (!first || node->dwhContext != handle) return false;
    first = false;
    return true;
  });
  return result;
}

DWORD WINAPI ContextCreateTracked(D3DHAL_CONTEXTCREATEDATA* request) {
  return TrackContextCreate(request, ContextCreate);
}

DWORD WINAPI ContextDestroyTracked(D3DHAL_CONTEXTDESTROYDATA* request) {
  return TrackContextDestroy(request, ContextDestroy);
}

bool TrackedContextCount(DWORD* count) {
  DWORD n = 0;
  for (const TrackedContextNode* node = g.TrackedContextList; node; node = node->lpNext)
    if (++n > MAX_TRACKED_CONTEXTS) return false;
  *count = n;
  return true;
}
