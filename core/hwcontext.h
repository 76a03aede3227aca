// Hardware register contexts in the board's context table: each client's
// chip registers, saved when it is left and restored when it is entered.
#pragma once

#include "core/blocks.h"

// Largest context the 16-bit data size of a slot can hold.
constexpr DWORD MAX_CONTEXT_BYTES = 0x7fff;
constexpr DWORD HWCTX_FAILED = 0xffffffffu;

// The page and slot of a context id, or nullptr when the table has no such
// page (the walk stops at the chain's end).
ContextPage* FindContextPage(BoardBlock* board, DWORD id);
void SetContextSubBufferCount(BoardBlock* board, DWORD id, DWORD count);

// A slot's template register list (count, then window offsets), its data
// and its words. 1 when id names a slot in use whose data lies inside its
// page; for HWCTX_NONE only type and extra are written, both 0.
DWORD GetHardwareContextInfo(BoardBlock* board, DWORD id, const WORD** templateData,
                             DWORD** contextData, DWORD* type, DWORD* subBuffers, DWORD* extra);

// A new context from a template, holding the registers' current values; a
// deleted slot with room is reused, and the table grows through the kernel
// driver when no page has room. HWCTX_FAILED when the template is not a
// register list, its data does not fit a slot, or the table cannot grow.
DWORD CreateHardwareContextSlot(DriverBlock* block, BoardBlock* board, DWORD templateId, DWORD type,
                                DWORD extra);
// 1 when a live slot was deleted.
DWORD DeleteHardwareContext(DriverBlock* block, BoardBlock* board, DWORD id);

void SaveHardwareContext(DriverBlock* block, const WORD* templateData, DWORD* contextData);
void RestoreHardwareContext(DriverBlock* block, const WORD* templateData, const DWORD* contextData);

// Makes id (a context of the table, or HWCTX_NONE) the current context.
// 0 when id is no such context.
DWORD SwitchHardwareContext(DriverBlock* block, BoardBlock* board, DWORD id);

// Exports for other components. Results: the new id, 0 done; -1 refused.
QOVA_EXPORT DWORD WINAPI QOVA_CreateContext(DriverBlock* block, DWORD subBuffers);
QOVA_EXPORT DWORD WINAPI QOVA_SwitchContext(DriverBlock* block, DWORD id);
QOVA_EXPORT DWORD WINAPI QOVA_DeleteContext(DriverBlock* block, DWORD id);
