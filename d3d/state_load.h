// The Direct3D context state load: hardware context 5 holds one client state
// at a time, and a Direct3D context whose state another user replaced gets
// its register shadows replayed before its next command.
#pragma once

#include "core/blocks.h"

struct D3DContext;

// Re-sends the context's register shadows (the command path must already be
// the context's) and marks everything else for the next validation. The
// caller sets BoardBlock.dwLoadedState.
void LoadD3DContextState(D3DContext* ctx, DriverBlock* block);
