// The Win32 services the driver calls, with their names, argument order and
// call forms. On this machine the simulated platform implements them.
#pragma once

#include <cstddef>
#include <cstdint>

// SIZE_T is fixed at 32 bits and FLATPTR follows the pointer size; the assertion keeps the two
// equally wide.
static_assert(sizeof(void*) == 4, "the driver is built as 32-bit code");

// Under stdcall the callee pops its arguments, so a parameter list that differs in size from the
// implementation's leaves the stack pointer wrong after the call.
#define WINAPI __attribute__((stdcall))
#ifdef _WIN32
#define QOVA_EXPORT extern "C" __attribute__((dllexport))
#else
#define QOVA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using UINT = uint32_t;
using HANDLE = void*;
using HINSTANCE = void*;
using HMODULE = void*;
using HDC = void*;
using HWND = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using FLATPTR = uintptr_t;  // a linear address held as a number
using HRESULT = LONG;
using HKEY = uint32_t;
using REGSAM = DWORD;
using SIZE_T = uint32_t;
using FARPROC = int(WINAPI*)();

struct RECT {
  LONG left, top, right, bottom;
};
static_assert(sizeof(RECT) == 16);

// CreateFileA reports failure with this value, not with null. A macro, because reinterpret_cast
// cannot initialise a constexpr.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<uintptr_t>(-1)))

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD HEAP_SHARED = 0x04000000u;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008u;

// HKEY is an integer here, which lets the predefined key be a constexpr.
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr REGSAM KEY_READ = 0x20019u;
// Not part of KEY_READ (0x20019 & 0x0002 is 0), so writing a value needs this right requested as
// well.
constexpr REGSAM KEY_SET_VALUE = 0x0002u;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
// The registry calls return the error code itself: zero is success, the reverse of the BOOL calls.
constexpr LONG ERROR_SUCCESS = 0;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
};
static_assert(sizeof(MEMORYSTATUS) == 32);

// Used only through pointers in the declarations below, so incomplete types are enough.
struct OVERLAPPED;
struct SECURITY_ATTRIBUTES;

extern "C" {
// Device I/O
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                          DWORD creation, DWORD attributes, HANDLE templateFile);
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD bytesReturned, OVERLAPPED* overlapped);
BOOL WINAPI CloseHandle(HANDLE handle);

// Heaps
HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

// Registry
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
// dataSize goes in as the buffer's capacity and comes back as the value's size, so set it again
// before each query.
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                             LPDWORD dataSize);
// For REG_SZ, dataSize counts the terminator: "abc" is 4 bytes.
LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD dataSize);

// System
void WINAPI GlobalMemoryStatus(MEMORYSTATUS* status);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR src);
LPSTR WINAPI lstrcatA(LPSTR dest, LPCSTR src);
BOOL WINAPI IsBadReadPtr(LPCVOID p, UINT bytes);
// Milliseconds that wrap at 2^32; unsigned subtraction still gives the elapsed time, as 0x10 -
// 0xfffffff0 = 0x20.
DWORD WINAPI timeGetTime();
DWORD WINAPI GetCurrentThreadId();

// Modules
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
// Protection changes by whole pages: with 4 KB pages, 4 bytes at 0x1ffe affect both 0x1000 and
// 0x2000.
BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T bytes, DWORD protection, DWORD* oldProtection);

// DCI access to a display surface: 0 or more granted, negative refused.
LONG WINAPI DCIBeginAccess(void* surface, int x, int y, int dx, int dy);
// Pairs with a DCIBeginAccess that granted access; a refused one leaves nothing to end.
void WINAPI DCIEndAccess(void* surface);
}
