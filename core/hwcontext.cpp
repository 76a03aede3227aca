#include "core/hwcontext.h"

ContextPage* FindContextPage(BoardBlock* board, DWORD id) {
  if (id >= HWCTX_NONE) return nullptr;
  ContextPage* page = board->lpContextPages;
  for (DWORD n = id >> 5; page && n > 0; --n) page = page->lpNext;
  return page;
}

void SetContextSubBufferCount(BoardBlock* board, DWORD id, DWORD count) {
  ContextPage* page = FindContextPage(board, id);
  if (!page) return;
  page->awSubBuffers[id & 31] = static_cast<WORD>(count);
}
