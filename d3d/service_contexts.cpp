/*
 * Counts and lists hardware slots and Direct3D contexts, counts and lists tracked Direct3D
 * handles, and makes a context found by its address current. Counting and listing contexts run
 * through the same visitor, so both see the same entries in the same order. A caller asks for the
 * count first, then passes it back in p[0] with a buffer address in p[1]. A list request whose
 * count no longer matches is refused before anything is written.
 */
#include "d3d/service_contexts.h"

#include "core/globals.h"
#include "core/mmio.h"
#include "d3d/context.h"
#include "d3d/tracked.h"

namespace {

// A slot of the first context page that holds a context: in use, with a
// template, and data of its own.
bool LiveSlot(const ContextPage* page, DWORD slot) {
  return slot < page->wSlotsUsed && page->awTemplate[slot] != HWCTX_NONE &&
         page->asDataSize[slot] >= 1;
}

// The slot number decides before the type does, so slot 4 and the DirectDraw slot keep their own
// kinds even when their type is CTXT_NOSAVE.
DWORD KindOfSlot(const ContextPage* page, DWORD slot) {
  if (slot == 4) return QCTX_SLOT4;
  if (slot == HWCTX_DIRECTDRAW) return QCTX_DIRECTDRAW;
  return page->awType[slot] == CTXT_NOSAVE ? QCTX_NOSAVE : QCTX_OTHER;
}

// Visits the live slots of the first page, then the live Direct3D
// contexts in table order.
template <typename Visit>
void ForEachContext(const BoardBlock* board, Visit visit) {
  // A board without a context page contributes no slots; the Direct3D contexts are still visited.
  if (const ContextPage* page = board->lpContextPages)
    for (DWORD slot = 0; slot < 32; ++slot)
      if (LiveSlot(page, slot)) visit(KindOfSlot(page, slot), slot);
  for (DWORD handle = FIRST_CONTEXT_HANDLE; handle < CONTEXT_TABLE_SIZE; ++handle)
    if (const D3DContext* ctx = LookupContext(handle))
      visit(QCTX_D3D, static_cast<DWORD>(reinterpret_cast<uintptr_t>(ctx)));
}

DWORD CountContexts(const BoardBlock* board) {
  DWORD n = 0;
  ForEachContext(board, [&n](DWORD, DWORD) { ++n; });
  return n;
}

}  // namespace

bool SelectD3DContextAt(DriverBlock* block, DWORD address) {
  for (DWORD handle = FIRST_CONTEXT_HANDLE; handle < CONTEXT_TABLE_SIZE; ++handle) {
    D3DContext* ctx = LookupContext(handle);
    // The address is only compared with live table entries and not dereferenced, so a stale value
    // simply finds nothing.
    if (ctx && static_cast<DWORD>(reinterpret_cast<uintptr_t>(ctx)) == address) {
      if (ctx->lpDriverBlock != block) return false;
      MakeContextCurrent(ctx);
      return true;
    }
  }
  return false;
}

LONG ServiceCountContexts(const BoardBlock* board, DWORD* p) {
  if (!p) return QSVC_FAILED;
  p[0] = CountContexts(board);
  return QSVC_OK;
}

LONG ServiceListContexts(const BoardBlock* board, DWORD* p) {
  if (!p || p[0] != CountContexts(board)) return QSVC_FAILED;
  auto* out = RequestAddress<ServiceContextRecord>(p[1]);
  // An empty list needs no buffer, so a null address fails only when there are records to write.
  if (p[0] != 0 && !out) return QSVC_FAILED;
  ForEachContext(board, [&out](DWORD kind, DWORD id) {
    out->dwKind = kind;
    out->dwId = id;
    ++out;
  });
  return QSVC_OK;
}

LONG ServiceCountD3DHandles(DWORD* p) {
  DWORD n;
  if (!p || !TrackedContextCount(&n)) return QSVC_FAILED;
  p[0] = n;
  return QSVC_OK;
}

LONG ServiceListD3DHandles(DWORD* p) {
  DWORD n;
  if (!p || !TrackedContextCount(&n) || p[0] != n) return QSVC_FAILED;
  auto* out = RequestAddress<ServiceHandleRecord>(p[1]);
  if (n != 0 && !out) return QSVC_FAILED;
  // Handles of contexts that are gone are skipped: at most n records.
  for (const TrackedContextNode* node = g.TrackedContextList; node; node = node->lpNext)
    if (LookupContext(node->dwhContext)) (out++)->dwhContext = node->dwhContext;
  return QSVC_OK;
}
