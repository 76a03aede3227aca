// The Direct3D side of the QOVA_Service requests: the list of hardware and
// Direct3D contexts (codes 4 and 5), the tracked Direct3D handles (codes 6
// and 7), and the Direct3D target of a register read-back (code 0).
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

// Code 0's Direct3D target: makes the context at `address` current when the
// context table holds it and it belongs to `block` (a SelectD3DTarget).
bool SelectD3DContextAt(DriverBlock* block, DWORD address);

// Codes 4 and 5: the live slots of the board's first context page, then
// the live Direct3D contexts. p[0] receives the count (4); code 5 writes
// p[0] records to the address in p[1] when p[0] is the count. 0 or -1.
LONG ServiceCountContexts(const BoardBlock* board, DWORD* p);
LONG ServiceListContexts(const BoardBlock* board, DWORD* p);

// Codes 6 and 7: the handles "Direct3DHAL.AdvancedDebug" tracks, as code 4
// and 5 do for contexts. 0 or -1.
LONG ServiceCountD3DHandles(DWORD* p);
LONG ServiceListD3DHandles(DWORD* p);
