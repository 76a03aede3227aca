#include "core/kernel.h"

HANDLE OpenKernelDriver() {
  return CreateFileA(KernelDevicePath, GENERIC_READ, 3, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL KernelDriverIoctl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* bytesReturned) {
  HANDLE device = OpenKernelDriver();
  if (device == INVALID_HANDLE_VALUE) return 0;
  BOOL ok = DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned, nullptr);
  CloseHandle(device);
  return ok;
}

DWORD KernelDriverRequest(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
  DWORD returned = 0;
  return KernelDriverIoctl(code, in, inSize, out, outSize, &returned) ? 1 : 0;
}

BOOL GrowContextTable(BoardBlock* board) {
  DWORD word = static_cast<DWORD>(reinterpret_cast<uintptr_t>(board));
  DWORD returned = 0;
  return KernelDriverIoctl(KD_IOCTL_GROW_CONTEXTS, &word, 4, &word, 4, &returned);
}

DWORD AllocKernelMemory(DWORD* handle, FLATPTR* linear, DWORD bytes) {
  KernelMemoryRequest request{24, 0, KMEM_ALLOC, bytes, 0, 0};
  DWORD returned = 0;
  if (!KernelDriverIoctl(KD_IOCTL_MEMORY, &request, sizeof request, &request, sizeof request,
                         &returned) ||
      request.fpLinear == 0)
    return 0;
  *handle = request.dwHandle;
  *linear = request.fpLinear;
  return 1;
}

void FreeKernelMemory(DWORD handle, FLATPTR linear) {
  KernelMemoryRequest request{24, 0, KMEM_FREE, 0, handle, linear};
  DWORD returned = 0;
  KernelDriverIoctl(KD_IOCTL_MEMORY, &request, sizeof request, &request, sizeof request, &returned);
}
