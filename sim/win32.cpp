// The Win32 services the driver calls, answered by the simulated machine.
#include "platform/win32/win32.h"

#include <cstdlib>
#include <cstring>

#include "sim/world.h"

using sim::World;

namespace {
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_MORE_DATA = 234;
struct SimHeap {
  DWORD options;
};
}  // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) {
  return World::Get().Open(name);
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD bytesReturned, OVERLAPPED*) {
  return World::Get().Ioctl(device, code, in, inSize, out, outSize, bytesReturned);
}

BOOL WINAPI CloseHandle(HANDLE handle) { return World::Get().Close(handle); }

HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
  World& w = World::Get();
  // The arguments are recorded before the scripted failure, so a test can inspect them even when
  // creation returns null.
  w.lastHeapCreateOptions = options;
  w.lastHeapCreateInitial = initialSize;
  w.lastHeapCreateMaximum = maximumSize;
  if (w.failHeapCreate) return nullptr;
  ++w.heapsCreated;
  static SimHeap heaps[64];
  // Handles cycle through 64 static slots, so the 65th heap gets the first one's handle again.
  // Blocks are tracked in one map for the whole machine, not per heap.
  return &heaps[w.heapsCreated % 64];
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  World& w = World::Get();
  if (!heap) return nullptr;
  ++w.heapAllocCalls;
  if (w.failHeapAllocs > 0) {
    // The countdown moves only while a failure is armed. With heapAllocsBeforeFailing 2 and
    // failHeapAllocs 1, two calls succeed, the third returns null and the fourth succeeds.
    if (w.heapAllocsBeforeFailing > 0) {
      --w.heapAllocsBeforeFailing;
    } else {
      --w.failHeapAllocs;
      return nullptr;
    }
  }
  // A request for zero bytes still gets a real block, recorded with size 0, so null keeps meaning
  // failure.
  void* p = std::malloc(bytes ? bytes : 1);
  if (p && (flags & HEAP_ZERO_MEMORY)) memset(p, 0, bytes);
  if (p) w.heapBlocks[p] = bytes;
  return p;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
  World& w = World::Get();
  // The map entry goes first: a pointer that is not live, such as one freed twice, returns 0
  // without reaching std::free.
  if (!heap || !w.heapBlocks.erase(memory)) return 0;
  std::free(memory);
  return 1;
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, HKEY* result) {
  World& w = World::Get();
  std::string path = sim::Lower(subKey ? subKey : "");
  bool found = key == HKEY_LOCAL_MACHINE && w.registry.count(path);
  // Failed opens are logged too, with found false. In that case no handle is made and the result
  // is left unwritten.
  w.registryLog.push_back({sim::RegistryEvent::Open, path, "", access, found, {}, 0});
  if (!found) return ERROR_FILE_NOT_FOUND;
  HKEY h = w.nextKey++;
  w.openKeys[h] = path;
  *result = h;
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, BYTE* data,
                             LPDWORD dataSize) {
  World& w = World::Get();
  auto k = w.openKeys.find(key);
  if (k == w.openKeys.end()) return ERROR_INVALID_HANDLE;
  const sim::RegistryValue* v = w.Value(k->second, name ? name : "");
  // Logged before the buffer checks, so asking for the size and then reading the data leaves two
  // Query events. A query on an unknown key handle leaves none.
  w.registryLog.push_back(
      {sim::RegistryEvent::Query, k->second, sim::Lower(name ? name : ""), 0, v != nullptr, {}, 0});
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  const DWORD n = static_cast<DWORD>(v->data.size());
  if (!dataSize) return ERROR_SUCCESS;
  // A short buffer gets the needed size and no bytes. Null data with a size pointer skips this
  // branch and reports the size with success.
  if (data && *dataSize < n) {
    *dataSize = n;
    return ERROR_MORE_DATA;
  }
  if (data) memcpy(data, v->data.data(), n);
  *dataSize = n;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data,
                           DWORD dataSize) {
  World& w = World::Get();
  auto k = w.openKeys.find(key);
  if (k == w.openKeys.end()) return ERROR_INVALID_HANDLE;
  std::vector<BYTE> bytes(data, data + dataSize);
  // The log takes a copy of the bytes, so this must come before they are moved into the registry.
  w.registryLog.push_back(
      {sim::RegistryEvent::Set, k->second, sim::Lower(name ? name : ""), 0, true, bytes, type});
  w.SetRaw(k->second, name ? name : "", type, std::move(bytes));
  return ERROR_SUCCESS;
}

void WINAPI GlobalMemoryStatus(MEMORYSTATUS* status) {
  memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  status->dwTotalPhys = World::Get().totalPhysBytes;
  status->dwAvailPhys = World::Get().totalPhysBytes / 2;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
  World::Get().threadCallsDisabledFor = module;
  return 1;
}

LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR src) { return strcpy(dest, src); }
LPSTR WINAPI lstrcatA(LPSTR dest, LPCSTR src) { return strcat(dest, src); }

// The 64-bit clock is cut to 32 bits, so the value wraps to 0 after 2^32 milliseconds, as the real
// one does.
DWORD WINAPI timeGetTime() { return static_cast<DWORD>(World::Get().timeMs); }

}  // extern "C"
