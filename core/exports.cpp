// Board information, the driver lock, video memory and the cursor stubs.
#include "core/exports.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/paths2d.h"

namespace {

void SetBusy(BoardBlock* board) {
  __atomic_fetch_or(&board->dwFlags, BF_DRIVER_BUSY, __ATOMIC_SEQ_CST);
}
void ClearBusy(BoardBlock* board) {
  __atomic_fetch_and(&board->dwFlags, ~BF_DRIVER_BUSY, __ATOMIC_SEQ_CST);
}

// The holder entry of a board's driver lock, nullptr when it has none.
DriverLockHolder* FindLockHolder(const BoardBlock* board) {
  for (DriverLockHolder& h : g.LockHolders)
    if (__atomic_load_n(&h.lpBoard, __ATOMIC_ACQUIRE) == board) return &h;
  return nullptr;
}
bool LockHolderRoom(const BoardBlock* board) {
  if (FindLockHolder(board)) return true;
  for (const DriverLockHolder& h : g.LockHolders)
    if (!__atomic_load_n(&h.lpBoard, __ATOMIC_ACQUIRE)) return true;
  return false;
}
// The board's entry, or a free one taken for it with a locked exchange, so
// that two processes locking two boards never take the same entry; nullptr
// when every entry serves another board.
DriverLockHolder* ClaimLockHolder(BoardBlock* board) {
  if (DriverLockHolder* h = FindLockHolder(board)) return h;
  for (DriverLockHolder& h : g.LockHolders) {
    BoardBlock* none = nullptr;
    if (__atomic_compare_exchange_n(&h.lpBoard, &none, board, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST))
      return &h;
  }
  return nullptr;
}
void DropLockHolder(DriverLockHolder* h) {
  h->dwThread = 0;
  h->lpSurface = nullptr;
  __atomic_store_n(&h->lpBoard, nullptr, __ATOMIC_RELEASE);
}

void LeaveSystemLock(DriverBlock* block) {
  auto leave = reinterpret_cast<PFN_SYS_LEVEL>(GetKernel32Ordinal(K32_LEAVE_SYS_LEVEL));
  if (leave && block->lpSys16Lock) leave(block->lpSys16Lock);
}

// Gives the lock up: the state and the holder are cleared before the system
// lock is left, so a component that was waiting to enter it finds the state
// free and the busy flag its own.
void ReleaseDriverLock(DriverBlock* block, BoardBlock* board, DriverLockHolder* holder) {
  const DWORD state = board->dwLockState;
  void* surface = holder->lpSurface;
  board->dwLockState = LOCK_NONE;
  DropLockHolder(holder);
  ClearBusy(board);
  if (state == LOCK_DCI)
    DCIEndAccess(surface);
  else if (state == LOCK_SYSTEM)
    LeaveSystemLock(block);
}

}  // namespace

QOVA_EXPORT DWORD WINAPI QOVA_Initialize(DriverBlock* block) {
  block = ExportBlock(block);
  if (!block) return 0xffffffffu;
  block->bLockRefused = 0;
  return QOVA_INTERFACE_VERSION;
}

QOVA_EXPORT DWORD WINAPI QOVA_GetInfo(DriverBlock* block, QovaInfo* info) {
  block = ExportBlock(block);
  if (!block || !info) return 0xffffffffu;
  const DWORD size = info->dwSize;
  if (size < QOVA_INFO_MIN_SIZE) {
    info->dwSize = 0;
    return 0;
  }
  const BoardBlock* board = block->lpBoard;
  info->lpRegisterWindow = block->lpRegisterWindow;
  info->fpFrameBuffer = block->fpFrameBuffer;
  info->fpLocalBuffer = block->fpLocalBuffer;
  info->wBoardFlags = static_cast<WORD>(board->dwFlags);
  if (board->dwChipFamily == FAMILY_4) {
    info->dwMemSize0 = board->dwFrameBufferSize;
    info->dwMemSize1 = board->dwFrameBufferSize;
    info->dwMemParam = 16;
  } else if (board->dwChipFamily == FAMILY_1) {
    info->dwMemSize0 = board->dwLocalBufferSize;
    info->dwMemSize1 = board->dwFrameBufferSize;
    info->dwMemParam = 32;
  }
  info->dwInfo64 = board->bInfo64;
  info->dwDeviceId = board->dwDeviceId;
  info->dwChipRevision = board->dwChipRevision == 0x10000 ? 1 : board->dwChipRevision;
  memcpy(info->adwInfoB4, board->adwInfoB4, sizeof info->adwInfoB4);
  // Word 0x3c only into a record that holds all of it: 61 to 63 bytes do not.
  if (size >= offsetof(QovaInfo, dwInfo54) + sizeof info->dwInfo54)
    info->dwInfo54 = board->dwInfo54;
  const DWORD keyAt = offsetof(QovaInfo, szRegistryKey);
  if (size > keyAt) {
    // The name, cut to what the caller's record holds, always terminated.
    const DWORD room = size - keyAt;
    DWORD n = static_cast<DWORD>(strnlen(board->szRegistryKey, sizeof board->szRegistryKey));
    if (n > room - 1) n = room - 1;
    char* out = reinterpret_cast<char*>(info) + keyAt;
    memcpy(out, board->szRegistryKey, n);
    out[n] = 0;
  }
  return 0;
}

QOVA_EXPORT LONG WINAPI QOVA_GetDriverLock(DriverBlock* block, void* dciSurface, DWORD wantDci,
                                           const RECT* rect) {
  block = ExportBlock(block);
  if (!block) return -1;
  BoardBlock* board = block->lpBoard;
  if (block->bLockRefused) return QOVA_LOCK_REFUSED;
  if (!board->bLockAllowed) return -1;
  if (ModeStateStale(block)) RebuildModeState(block);

  const bool dci = (wantDci && !board->bDciRefused) || board->bUseDci == 1;
  DriverLockHolder* holder;
  if (!dci) {
    // The system lock makes a second component wait in enter; a DCI holder
    // cannot be waited for that way.
    if (board->dwLockState == LOCK_DCI) return -1;
    if (!LockHolderRoom(board)) return -1;
    SystemLock sys;
    block->lpSys16Lock = nullptr;
    if (!FindSystemLock(&sys)) return -1;
    block->lpSys16Lock = sys.lock;
    sys.enter(sys.lock);
    // Taken inside the lock: an entry found before a wait in enter may have
    // been given up by the holder the wait was for.
    holder = ClaimLockHolder(board);
    if (!holder) {
      LeaveSystemLock(block);
      return -1;
    }
    board->dwLockState = LOCK_SYSTEM;
    holder->lpSurface = nullptr;
  } else {
    if (!dciSurface) return -1;
    // DCI access belongs to whoever began it: a second caller gets none.
    if (board->dwLockState != LOCK_NONE) return -1;
    holder = ClaimLockHolder(board);
    if (!holder) return -1;
    LONG x = 0, y = 0, w, h;
    if (rect) {
      x = rect->left;
      y = rect->top;
      // The caller's rectangle may be any four values: its extents wrap
      // in 32 bits, and DCI judges the rectangle it is given.
      w = static_cast<LONG>(static_cast<DWORD>(rect->right) - static_cast<DWORD>(rect->left));
      h = static_cast<LONG>(static_cast<DWORD>(rect->bottom) - static_cast<DWORD>(rect->top));
    } else {
      const BYTE* record = static_cast<const BYTE*>(dciSurface);
      memcpy(&w, record + 0x18, 4);
      memcpy(&h, record + 0x1c, 4);
    }
    if (DCIBeginAccess(dciSurface, x, y, w, h) < 0) {
      if (board->dwLockState == LOCK_NONE) DropLockHolder(holder);
      return -1;
    }
    board->dwLockState = LOCK_DCI;
    holder->lpSurface = dciSurface;
  }
  holder->dwThread = GetCurrentThreadId();
  SetBusy(board);
  if (!board->bLockAllowed) {
    ReleaseDriverLock(block, board, holder);
    return -1;
  }
  return 0;
}

QOVA_EXPORT LONG WINAPI QOVA_FreeDriverLock(DriverBlock* block, void* dciSurface) {
  block = ExportBlock(block);
  if (!block) return 0;
  BoardBlock* board = block->lpBoard;
  if (board->dwLockState == LOCK_NONE) return 0;
  // Only the holder gives the lock up; a DCI lock with the surface it took.
  DriverLockHolder* holder = FindLockHolder(board);
  if (!holder || holder->dwThread != GetCurrentThreadId()) return -1;
  if (board->dwLockState == LOCK_DCI && dciSurface != holder->lpSurface) return -1;
  ReleaseDriverLock(block, board, holder);
  return 0;
}

QOVA_EXPORT DWORD WINAPI QOVA_DriverIsLocked(DriverBlock* block) {
  block = ExportBlock(block);
  return block && block->lpBoard->dwLockState != LOCK_NONE ? 1 : 0;
}

QOVA_EXPORT LONG WINAPI QOVA_AllocateVideoMemory(DriverBlock* block, VideoHeapRequest* request) {
  block = ExportBlock(block);
  if (!block) return -1;
  if (!request || request->dwSize != sizeof(VideoHeapRequest)) return VH_BAD_REQUEST;
  if (request->dwFlags & VHF_FRAMEBUFFER) {
    request->fpResult = block->fpFrameBuffer;
    return VH_OK;
  }
  return static_cast<LONG>(VideoHeapAlloc(block, request));
}

QOVA_EXPORT DWORD WINAPI QOVA_FreeVideoMemory(DriverBlock* block, FLATPTR address) {
  block = ExportBlock(block);
  if (!block || address == block->fpFrameBuffer) return VH_OK;
  return VideoHeapFree(block, address);
}

namespace {
DWORD CursorStub(DriverBlock*) { return 0; }
}  // namespace

QOVA_EXPORT DWORD WINAPI QOVA_StartSoftwareCursor(DriverBlock* block) { return CursorStub(block); }
QOVA_EXPORT DWORD WINAPI QOVA_StopSoftwareCursor(DriverBlock* block) { return CursorStub(block); }
