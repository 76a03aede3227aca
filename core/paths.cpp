// The command path switches and making context 5 hold the 2D state.
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/hwcontext.h"
#include "core/paths2d.h"

void SwitchToFifoPath(DriverBlock* block, BoardBlock* board) {
  if (board->dwCommandPath == PATH_FIFO) return;
  FlushCommandStream(block);
  DrainAndSync(block);
  board->dwCommandPath = PATH_FIFO;
  board->pWrite = FifoWindowStart(block);
}

void SwitchToDmaPath(DriverBlock* block, BoardBlock* board) {
  if (board->dwCommandPath == PATH_DMA) return;
  // Without a ring the write pointer would have nowhere to go.
  if (board->dwSubBufferCount == 0) {
    SwitchToFifoPath(block, board);
    return;
  }
  // Nothing is buffered on the other paths: every batch there went to the
  // FIFO.
  DrainAndSync(block);
  board->dwCommandPath = PATH_DMA;
  if (board->dwCurSubBuffer >= board->dwSubBufferCount || board->dwCurSubBuffer >= MAX_SUB_BUFFERS)
    board->dwCurSubBuffer = 0;
  board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[board->dwCurSubBuffer].fpStart);
}

void MakeDirectDrawCurrentSlow(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  if (board->dwCurrentContext == HWCTX_DIRECTDRAW) {
    if (board->dwLoadedState == LOADED_2D) return;
  } else {
    SwitchHardwareContext(block, board, HWCTX_DIRECTDRAW);
  }
  if (block->bNo2DDma == 1)
    SwitchToFifoPath(block, board);
  else
    SwitchToDmaPath(block, board);
  LoadDirectDrawState(block);
  board->dwLoadedState = LOADED_2D;
}
