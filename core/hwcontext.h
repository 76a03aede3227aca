// Hardware register contexts in the board's context table.
#pragma once

#include "core/blocks.h"

// The page and slot of a context id, or nullptr when the table has no such
// page (the walk stops at the chain's end).
ContextPage* FindContextPage(BoardBlock* board, DWORD id);
void SetContextSubBufferCount(BoardBlock* board, DWORD id, DWORD count);
