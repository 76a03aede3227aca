#include "core/hwcontext.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/kernel.h"
#include "core/mmio.h"

namespace {

// Ids are 16-bit with 0xffff for none: at most this many pages.
constexpr DWORD kMaxPages = HWCTX_NONE / 32;

BYTE* PageBytes(ContextPage* page) { return reinterpret_cast<BYTE*>(page); }

// The kernel driver places slot data at any even offset: words and dwords
// there are copied, never loaded through a misaligned pointer.
WORD ListWord(const WORD* list, DWORD i) {
  WORD w;
  memcpy(&w, list + i, sizeof w);
  return w;
}
DWORD LoadDword(const DWORD* data, DWORD i) {
  DWORD v;
  memcpy(&v, data + i, sizeof v);
  return v;
}
void StoreDword(DWORD* data, DWORD i, DWORD v) { memcpy(data + i, &v, sizeof v); }

// A slot in use whose data lies inside the data its page has handed out.
// The page lives in memory the kernel driver and other clients share, so
// every offset is checked before it is followed.
bool SlotData(ContextPage* page, DWORD slot, BYTE** data, DWORD* bytes) {
  if (slot >= page->wSlotsUsed || slot >= 32) return false;
  const int size = page->asDataSize[slot];
  if (size <= 0) return false;  // deleted
  const DWORD offset = page->awDataOffset[slot];
  if (offset < CONTEXT_PAGE_HEADER || offset + static_cast<DWORD>(size) > page->wNextData)
    return false;
  *data = PageBytes(page) + offset;
  *bytes = static_cast<DWORD>(size);
  return true;
}

// A template's register list: a count n, then n window offsets.
const WORD* TemplateList(BoardBlock* board, DWORD templateId) {
  ContextPage* page = FindContextPage(board, templateId);
  BYTE* data;
  DWORD bytes;
  if (!page || !SlotData(page, templateId & 31, &data, &bytes) || bytes < 2) return nullptr;
  const WORD* list = reinterpret_cast<const WORD*>(data);
  const DWORD n = ListWord(list, 0);
  if (n == 0 || 2u + 2u * n > bytes) return nullptr;
  return list;
}

DWORD PageCount(const BoardBlock* board) {
  DWORD n = 0;
  for (const ContextPage* p = board->lpContextPages; p && n <= kMaxPages; p = p->lpNext) ++n;
  return n;
}

// Takes slot `slot` of `page` (new or reused) for a context of template t.
void FillSlot(DriverBlock* block, ContextPage* page, DWORD slot, const WORD* list, DWORD t,
              DWORD type, DWORD extra) {
  page->awTemplate[slot] = static_cast<WORD>(t);
  page->awType[slot] = static_cast<WORD>(type);
  page->awExtra[slot] = static_cast<WORD>(extra);
  page->wSlotsLive = static_cast<WORD>(page->wSlotsLive + 1);
  SaveHardwareContext(block, list,
                      reinterpret_cast<DWORD*>(PageBytes(page) + page->awDataOffset[slot]));
}

// One walk of the table: a deleted slot with room, else a new slot in the
// first page with room. HWCTX_FAILED when no page offers either.
DWORD TakeSlot(DriverBlock* block, BoardBlock* board, const WORD* list, DWORD t, DWORD type,
               DWORD extra) {
  const DWORD bytes = 4u * ListWord(list, 0);
  DWORD base = 0;
  for (ContextPage* page = board->lpContextPages; page && base / 32 < kMaxPages;
       page = page->lpNext, base += 32) {
    const DWORD used = page->wSlotsUsed < 32 ? page->wSlotsUsed : 32;
    if (page->wSlotsUsed > page->wSlotsLive) {
      for (DWORD s = 0; s < used; ++s) {
        const int size = page->asDataSize[s];
        if (size >= 0 || static_cast<DWORD>(-size) < bytes) continue;
        const DWORD offset = page->awDataOffset[s];
        if (offset < CONTEXT_PAGE_HEADER || offset + static_cast<DWORD>(-size) > page->wNextData)
          continue;  // not data this page handed out
        page->asDataSize[s] = static_cast<int16_t>(-size);
        FillSlot(block, page, s, list, t, type, extra);
        return base + s;
      }
    }
    if (page->wSlotsUsed < 32 && page->wFreeBytes >= bytes && page->wNextData + bytes <= 0xffffu) {
      const DWORD s = page->wSlotsUsed;
      page->awDataOffset[s] = page->wNextData;
      page->asDataSize[s] = static_cast<int16_t>(bytes);
      page->wSlotsUsed = static_cast<WORD>(s + 1);
      page->wFreeBytes = static_cast<WORD>(page->wFreeBytes - bytes);
      page->wNextData = static_cast<WORD>(page->wNextData + bytes);
      FillSlot(block, page, s, list, t, type, extra);
      return base + s;
    }
  }
  return HWCTX_FAILED;
}

}  // namespace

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

DWORD GetHardwareContextInfo(BoardBlock* board, DWORD id, const WORD** templateData,
                             DWORD** contextData, DWORD* type, DWORD* subBuffers, DWORD* extra) {
  if (id == HWCTX_NONE) {
    *type = 0;
    *extra = 0;
    return 1;
  }
  ContextPage* page = FindContextPage(board, id);
  BYTE* data;
  DWORD bytes;
  if (!page || !SlotData(page, id & 31, &data, &bytes)) return 0;
  const DWORD slot = id & 31;
  const DWORD t = page->awTemplate[slot];
  // A slot that is its own template is a register list, not a context.
  if (t == id) return 0;
  const WORD* list = TemplateList(board, t);
  if (!list || 4u * ListWord(list, 0) > bytes) return 0;
  *templateData = list;
  *contextData = reinterpret_cast<DWORD*>(data);
  *type = page->awType[slot];
  *subBuffers = page->awSubBuffers[slot];
  *extra = page->awExtra[slot];
  return 1;
}

DWORD CreateHardwareContextSlot(DriverBlock* block, BoardBlock* board, DWORD templateId, DWORD type,
                                DWORD extra) {
  const WORD* list = TemplateList(board, templateId);
  // The slot's size is a signed 16-bit number: larger data would read as
  // deleted.
  if (!list || 4u * ListWord(list, 0) > MAX_CONTEXT_BYTES) return HWCTX_FAILED;
  DWORD id = TakeSlot(block, board, list, templateId, type, extra);
  if (id != HWCTX_FAILED) return id;
  // No page has room: the kernel driver chains one more. Creation fails
  // when it adds none, or when even the new page cannot hold the context.
  const DWORD pages = PageCount(board);
  if (pages >= kMaxPages || !GrowContextTable(board) || PageCount(board) <= pages)
    return HWCTX_FAILED;
  return TakeSlot(block, board, list, templateId, type, extra);
}

DWORD DeleteHardwareContext(DriverBlock* block, BoardBlock* board, DWORD id) {
  ContextPage* page = FindContextPage(board, id);
  BYTE* data;
  DWORD bytes;
  if (!page || !SlotData(page, id & 31, &data, &bytes)) return 0;
  if (board->dwCurrentContext == id) board->dwCurrentContext = HWCTX_NONE;
  page->asDataSize[id & 31] = static_cast<int16_t>(-static_cast<int>(bytes));
  page->wSlotsLive = static_cast<WORD>(page->wSlotsLive - 1);
  return 1;
}

void SaveHardwareContext(DriverBlock* block, const WORD* templateData, DWORD* contextData) {
  const DWORD n = ListWord(templateData, 0);
  DWORD i = 0;
  for (; i + 1 < n; i += 2) {
    StoreDword(contextData, i, ReadRegister(block, ListWord(templateData, 1 + i)));
    StoreDword(contextData, i + 1, ReadRegister(block, ListWord(templateData, 2 + i)));
  }
  if (i < n) StoreDword(contextData, i, ReadRegister(block, ListWord(templateData, 1 + i)));
}

void RestoreHardwareContext(DriverBlock* block, const WORD* templateData,
                            const DWORD* contextData) {
  const DWORD n = ListWord(templateData, 0);
  // Each direct write takes an input-FIFO entry: never more at a time than
  // the free count just read.
  for (DWORD i = 0; i < n;) {
    DWORD k = ReadRegister(block, RW_InFifoSpace);
    if (k == 0) {
      SpinPause(block);
      continue;
    }
    if (k > n - i) k = n - i;
    for (; k > 0; --k, ++i)
      WriteRegister(block, ListWord(templateData, 1 + i), LoadDword(contextData, i));
  }
}

DWORD SwitchHardwareContext(DriverBlock* block, BoardBlock* board, DWORD id) {
  if (!board) return 0;
  const DWORD current = board->dwCurrentContext;
  if (id == current) return 1;
  const WORD* newList = nullptr;
  DWORD* newData = nullptr;
  DWORD newType = 0, newCount = 0, newExtra = 0;
  if (!GetHardwareContextInfo(board, id, &newList, &newData, &newType, &newCount, &newExtra))
    return 0;

  if (current != HWCTX_NONE) {
    if (board->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainAndSync(block);
    const WORD* oldList;
    DWORD* oldData;
    DWORD oldType, oldCount, oldExtra;
    if (GetHardwareContextInfo(board, current, &oldList, &oldData, &oldType, &oldCount,
                               &oldExtra) &&
        oldType != CTXT_NOSAVE)
      SaveHardwareContext(block, oldList, oldData);
  }

  board->dwCurrentContext = id;
  // The count indexes the queue and ring arrays.
  board->dwQueueLength = newCount < MAX_SUB_BUFFERS ? newCount : MAX_SUB_BUFFERS;
  SetDmaInterruptMode(block);
  if (id != HWCTX_NONE && newType != CTXT_NOSAVE) RestoreHardwareContext(block, newList, newData);

  board->dwQueueHead = 0;
  board->dwCurSubBuffer = 0;
  board->dwQueueTail = 0;
  board->dwCommandPath = PATH_RESET;
  return 1;
}

QOVA_EXPORT DWORD WINAPI QOVA_CreateContext(DriverBlock* block, DWORD subBuffers) {
  block = ResolveBlock(block);
  if (!block || !block->lpBoard) return HWCTX_FAILED;
  // The count becomes the queue modulus over the ring's 32 sub-buffers.
  if (subBuffers > MAX_SUB_BUFFERS) return HWCTX_FAILED;
  BoardBlock* board = block->lpBoard;
  DriverBusy busy(block);
  const DWORD id = CreateHardwareContextSlot(block, board, HWCTX_TEMPLATE_CLIENT, CTXT_CLIENT, 0);
  if (id != HWCTX_FAILED) SetContextSubBufferCount(board, id, subBuffers);
  return id;
}

QOVA_EXPORT DWORD WINAPI QOVA_SwitchContext(DriverBlock* block, DWORD id) {
  block = ResolveBlock(block);
  if (!block || !block->lpBoard) return HWCTX_FAILED;
  BoardBlock* board = block->lpBoard;
  if (id == board->dwCurrentContext) return 0;
  const WORD* list;
  DWORD* data;
  DWORD type, count, extra;
  if (!GetHardwareContextInfo(board, id, &list, &data, &type, &count, &extra)) return HWCTX_FAILED;
  DriverBusy busy(block);
  return SwitchHardwareContext(block, board, id) ? 0 : HWCTX_FAILED;
}

QOVA_EXPORT DWORD WINAPI QOVA_DeleteContext(DriverBlock* block, DWORD id) {
  block = ResolveBlock(block);
  if (!block || !block->lpBoard) return HWCTX_FAILED;
  BoardBlock* board = block->lpBoard;
  // Clients delete only what they created: never context 5, a template or
  // the display driver's context.
  ContextPage* page = FindContextPage(board, id);
  if (!page || (id & 31) >= page->wSlotsUsed || page->awType[id & 31] != CTXT_CLIENT)
    return HWCTX_FAILED;
  return DeleteHardwareContext(block, board, id) ? 0 : HWCTX_FAILED;
}
