// The simulated machine the driver runs on: the Win32 services it calls
// (registry, heaps, devices, clock), the family's kernel driver behind
// "\\.\viruzazu" and the boards with their shared blocks. Tests script it and
// read back what the driver did.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/kernel.h"
#include "platform/win32/win32.h"
#include "sim/gdi_log.h"
#include "sim/kernel32.h"

namespace sim {

class Board;

struct RegistryValue {
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

// One registry operation the driver made, in order.
struct RegistryEvent {
  enum Kind { Open, Query, Set } kind;
  std::string key;   // full path for Open, else the key's path
  std::string name;  // value name (Query, Set)
  DWORD access = 0;  // Open: the access mask asked for
  bool found = false;
  std::vector<BYTE> data;  // Set: the bytes written
  DWORD type = 0;          // Set: the type written
};

// One request to the kernel driver.
struct KernelCall {
  DWORD code;
  std::vector<BYTE> in;
  std::vector<BYTE> out;  // what the kernel driver answered
  DWORD outSize;
  bool succeeded;
};

struct KernelMemoryBlock {
  DWORD handle;
  FLATPTR linear;
  DWORD bytes;
};

class World {
 public:
  static World& Get();
  // Back to a machine with no boards, an empty registry and time 0.
  void Reset();

  // --- Registry ---
  void CreateKey(const std::string& path);  // under HKEY_LOCAL_MACHINE
  void SetText(const std::string& path, const std::string& name, const std::string& text);
  void SetRaw(const std::string& path, const std::string& name, DWORD type,
              std::vector<BYTE> bytes);
  void SetDword(const std::string& path, const std::string& name, DWORD value);
  const RegistryValue* Value(const std::string& path, const std::string& name) const;
  std::vector<RegistryEvent> registryLog;

  // --- Kernel driver ---
  bool failDeviceOpen = false;
  std::map<DWORD, bool> failRequest;  // request code -> fail it
  int failAllocations = 0;            // the next N memory allocations fail
  int allocationsBeforeFailing = 0;   // ... after this many more succeed
  bool allocReturnsZero = false;      // allocation "succeeds" with fpLinear 0
  int failContextGrowth = 0;          // the next N growth requests add no page
  std::vector<KernelCall> kernelCalls;
  // The video-port service requests (request 6) among them, in order.
  std::vector<VideoPortRequest> VideoPortRequests() const;
  std::vector<KernelMemoryBlock> kernelMemory;  // live allocations
  int openHandles = 0;
  int totalOpens = 0;

  // --- Heaps ---
  bool failHeapCreate = false;
  int failHeapAllocs = 0;
  int heapAllocsBeforeFailing = 0;  // ... after this many more succeed
  int heapAllocCalls = 0;           // HeapAlloc calls so far
  int heapsCreated = 0;
  DWORD lastHeapCreateOptions = 0;
  SIZE_T lastHeapCreateInitial = 0, lastHeapCreateMaximum = 0;
  std::map<void*, SIZE_T> heapBlocks;  // live HeapAlloc blocks

  // --- System ---
  DWORD totalPhysBytes = 64u << 20;
  HMODULE threadCallsDisabledFor = nullptr;
  uint64_t timeMs = 0;  // timeGetTime; every chip's display unit moves it with its clock

  // --- KERNEL32 lock ordinals, DCI, threads, IsBadReadPtr (sim/kernel32.h) ---
  Kernel32State kernel32;

  // --- GDI: device contexts, gamma ramps, escapes (sim/gdi.cpp) ---
  GdiLog gdi;

  // --- Boards ---
  Board& AddBoard(const struct BoardConfig& config);
  std::vector<std::unique_ptr<Board>> boards;
  DriverBlock* BlockForContext(DWORD context) const;
  Board* BoardOf(const BoardBlock* board) const;

  // Handlers behind the Win32 calls.
  HANDLE Open(const char* name);
  BOOL Close(HANDLE h);
  BOOL Ioctl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
             DWORD* returned);
  std::map<std::string, std::map<std::string, RegistryValue>> registry;
  std::map<HKEY, std::string> openKeys;
  HKEY nextKey = 0x1000;
  std::map<HANDLE, int> handles;
  uintptr_t nextHandle = 0x100;
  DWORD nextKernelHandle = 0x00100000;

 private:
  World() = default;
};

std::string Lower(std::string s);

}  // namespace sim
