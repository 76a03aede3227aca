// Making a Direct3D context's state the chip's.
#include "d3d/context.h"

#include "core/hwcontext.h"
#include "core/paths2d.h"
#include "d3d/state_load.h"

void MakeContextCurrent(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  BoardBlock* board = block->lpBoard;
  // After a switch the marker is not consulted, so the state is replayed even if it still names
  // this context.
  if (board->dwCurrentContext != HWCTX_DIRECTDRAW)
    SwitchHardwareContext(block, board, HWCTX_DIRECTDRAW);
  else if (board->dwLoadedState == LoadedStateOf(ctx))
    return;
  if (ctx->bDirectFifo == 1)
    SwitchToFifoPath(block, board);
  else
    SwitchToDmaPath(block, board);
  LoadD3DContextState(ctx, block);
  // Lets the next call with this context skip both path choice and reload.
  board->dwLoadedState = LoadedStateOf(ctx);
}
