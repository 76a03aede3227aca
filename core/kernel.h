// Requests to the family's kernel driver. Each request opens the device,
// sends one device-control request and closes the handle again.
#pragma once

#include "core/blocks.h"

constexpr const char* KernelDevicePath = "\\\\.\\viruzazu";

constexpr DWORD KD_IOCTL_GROW_CONTEXTS = 2;
constexpr DWORD KD_IOCTL_MEMORY = 3;
constexpr DWORD KD_IOCTL_GET_BLOCK = 4;
constexpr DWORD KD_IOCTL_VIDEO_PORT = 6;

constexpr DWORD KMEM_ALLOC = 1;
constexpr DWORD KMEM_FREE = 2;

struct KernelMemoryRequest {
  DWORD dwSize;  // 24
  DWORD dwReserved;
  DWORD dwOp;
  DWORD dwBytes;
  DWORD dwHandle;
  FLATPTR fpLinear;
};
static_assert(sizeof(KernelMemoryRequest) == 24);

constexpr DWORD VPR_WRITE_REG = 1;
constexpr DWORD VPR_OPEN = 2;
constexpr DWORD VPR_CLOSE = 3;

struct VideoPortRequest {
  DWORD dwSize;  // 36
  DWORD dwDevice;
  DWORD dwOp;
  DWORD dwRegister;
  DWORD dwValue;
  DWORD dwHandle;
  DWORD adwZero[3];
};
static_assert(sizeof(VideoPortRequest) == 36);
static_assert(offsetof(VideoPortRequest, dwHandle) == 0x14);

// Opens the kernel driver, or returns INVALID_HANDLE_VALUE.
HANDLE OpenKernelDriver();
BOOL KernelDriverIoctl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned);
DWORD KernelDriverRequest(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize);
BOOL GrowContextTable(BoardBlock* board);
DWORD AllocKernelMemory(DWORD* handle, FLATPTR* linear, DWORD bytes);
void FreeKernelMemory(DWORD handle, FLATPTR linear);
