// The QOVA_ services for other components that drive the same chip: board
// information, the driver lock, client DMA sub-buffers, video memory, a
// screen-to-screen copy and the cursor stubs. Every export takes a
// DriverBlock first; 0 means the primary block. Nothing in the library calls
// them.
#pragma once

#include "core/blocks.h"
#include "core/videoheap.h"

constexpr DWORD QOVA_INTERFACE_VERSION = 0x10000;

// The block an export works on: the caller's, or the primary one for 0;
// nullptr when there is none or it has no board.
inline DriverBlock* ExportBlock(DriverBlock* block) {
  block = ResolveBlock(block);
  return block && block->lpBoard ? block : nullptr;
}

// The caller's information record; the caller sets dwSize.
struct QovaInfo {
  DWORD dwSize;  // below 60: set to 0, nothing else written
  uint8_t* lpRegisterWindow;
  FLATPTR fpFrameBuffer;
  FLATPTR fpLocalBuffer;
  WORD wUnused10;    // not written
  WORD wBoardFlags;  // low half of BoardBlock.dwFlags
  DWORD dwMemSize0;  // family 4: framebuffer size; family 1: local-buffer size
  DWORD dwMemSize1;  // families 4 and 1: framebuffer size
  DWORD dwMemParam;  // family 4: 16; family 1: 32
  DWORD dwInfo64;
  DWORD dwDeviceId;
  DWORD dwChipRevision;
  DWORD adwInfoB4[4];
  DWORD dwInfo54;         // only when dwSize > 60
  char szRegistryKey[1];  // only when dwSize >= 65; as much as dwSize leaves room for
};
static_assert(offsetof(QovaInfo, lpRegisterWindow) == 0x04);
static_assert(offsetof(QovaInfo, fpFrameBuffer) == 0x08);
static_assert(offsetof(QovaInfo, fpLocalBuffer) == 0x0c);
static_assert(offsetof(QovaInfo, wBoardFlags) == 0x12);
static_assert(offsetof(QovaInfo, dwMemSize0) == 0x14);
static_assert(offsetof(QovaInfo, dwMemSize1) == 0x18);
static_assert(offsetof(QovaInfo, dwMemParam) == 0x1c);
static_assert(offsetof(QovaInfo, dwInfo64) == 0x20);
static_assert(offsetof(QovaInfo, dwDeviceId) == 0x24);
static_assert(offsetof(QovaInfo, dwChipRevision) == 0x28);
static_assert(offsetof(QovaInfo, adwInfoB4) == 0x2c);
static_assert(offsetof(QovaInfo, dwInfo54) == 0x3c);
static_assert(offsetof(QovaInfo, szRegistryKey) == 0x40);
constexpr DWORD QOVA_INFO_MIN_SIZE = 60;

// --- The system 16-bit lock, reached through KERNEL32's ordinals ---
constexpr DWORD K32_GET_SYS16_LOCK = 93;
constexpr DWORD K32_ENTER_SYS_LEVEL = 97;
constexpr DWORD K32_LEAVE_SYS_LEVEL = 98;
using PFN_GET_SYS16_LOCK = void(WINAPI*)(void** lock);
using PFN_SYS_LEVEL = void(WINAPI*)(void* lock);

// The address of KERNEL32's export `ordinal`, found by walking the module's
// export table; nullptr when the image is not a valid module, the ordinal is
// not exported, or anything the walk would follow leaves the image.
void* GetKernel32Ordinal(DWORD ordinal);
// SizeOfImage of a loaded 32-bit module after its DOS, PE and optional-header
// signatures are checked (at least the header page); 0 for anything else.
DWORD LoadedImageSize(const void* module);
// The part of an image the header page takes: nothing past it is a header.
constexpr DWORD LoadedImageHeaderBytes = 0x1000;

// The three lock functions, all present, and the lock they work on.
struct SystemLock {
  PFN_SYS_LEVEL enter = nullptr;
  PFN_SYS_LEVEL leave = nullptr;
  void* lock = nullptr;
};
// 1 when all three ordinals exist and ordinal 93 gives a lock.
DWORD FindSystemLock(SystemLock* out);

// --- Driver lock results ---
constexpr LONG QOVA_LOCK_REFUSED = 6;
constexpr DWORD LOCK_NONE = 0;
constexpr DWORD LOCK_SYSTEM = 1;
constexpr DWORD LOCK_DCI = 2;

// --- Client DMA ---
constexpr DWORD CLIENT_DEFAULT_KB = 64;
constexpr DWORD CLIENT_DEFAULT_QUEUE = 2;

QOVA_EXPORT DWORD WINAPI QOVA_Initialize(DriverBlock* block);
QOVA_EXPORT DWORD WINAPI QOVA_GetInfo(DriverBlock* block, QovaInfo* info);
QOVA_EXPORT LONG WINAPI QOVA_GetDriverLock(DriverBlock* block, void* dciSurface, DWORD wantDci,
                                           const RECT* rect);
QOVA_EXPORT LONG WINAPI QOVA_FreeDriverLock(DriverBlock* block, void* dciSurface);
QOVA_EXPORT DWORD WINAPI QOVA_DriverIsLocked(DriverBlock* block);

QOVA_EXPORT LONG WINAPI QOVA_GetDMABuffer(DriverBlock* block, DWORD* out);
QOVA_EXPORT LONG WINAPI QOVA_FreeDMABuffer(DriverBlock* block, DWORD index);
QOVA_EXPORT LONG WINAPI QOVA_StartDMA(DriverBlock* block, DWORD contextId, DWORD dwords,
                                      DWORD physical, FLATPTR linearStart, DWORD reserved);
QOVA_EXPORT DWORD WINAPI QOVA_NotifyDMA(DriverBlock* block);

QOVA_EXPORT LONG WINAPI QOVA_AllocateVideoMemory(DriverBlock* block, VideoHeapRequest* request);
QOVA_EXPORT DWORD WINAPI QOVA_FreeVideoMemory(DriverBlock* block, FLATPTR address);

QOVA_EXPORT void WINAPI QOVA_CopyBlt(DriverBlock* block, const RECT* rect, DWORD dstOffset,
                                     DWORD srcOffset);
// The copy engines behind QOVA_CopyBlt: the rectangle (already inside the
// screen, not empty) at pixel offset dstOffset, read from srcOffset pixels
// away from each destination pixel.
void ScreenCopyFamily4(DriverBlock* block, const RECT& rect, DWORD dstOffset, DWORD srcOffset);
void ScreenCopyFamily1And10(DriverBlock* block, const RECT& rect, DWORD dstOffset, DWORD srcOffset);

QOVA_EXPORT DWORD WINAPI QOVA_StartSoftwareCursor(DriverBlock* block);
QOVA_EXPORT DWORD WINAPI QOVA_StopSoftwareCursor(DriverBlock* block);
