// The simulated KERNEL32 module and the services around the driver lock: an
// image in memory with DOS and PE headers and an export table, whose
// ordinals 93, 97 and 98 (the system 16-bit lock's address, enter, leave)
// jump to the simulation; DCI surface access; the calling thread; and the
// answer of IsBadReadPtr from the memory the simulation knows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32.h"

namespace sim {

struct DciCall {
  bool begin;  // DCIBeginAccess, else DCIEndAccess
  void* surface;
  int x, y, dx, dy;
};

// What tests script and read back; part of the World, reset with it.
struct Kernel32State {
  // --- The system 16-bit lock ---
  bool noLockAddress = false;  // ordinal 93 leaves the address 0
  DWORD enters = 0, leaves = 0;
  LONG depth = 0;               // enters - leaves
  void* lastLockArg = nullptr;  // what enter or leave was given
  DWORD wrongOrdinalCalls = 0;  // calls of any other export
  // Runs inside every enter of the lock and every granted DCI access (what
  // other components may do while the caller waits for the lock).
  std::function<void()> onLockTaken;
  // Runs inside every leave of the lock, before it is free.
  std::function<void()> onLockLeave;

  // --- DCI ---
  LONG dciBeginResult = 0;  // what DCIBeginAccess answers
  std::vector<DciCall> dciCalls;
  LONG dciOpen = 0;  // begins - ends

  // --- Threads ---
  DWORD currentThreadId = 1;

  // --- IsBadReadPtr: readable memory beyond the boards and heap blocks ---
  std::vector<std::pair<FLATPTR, size_t>> readable;
  std::vector<std::pair<FLATPTR, UINT>> badReadPtrCalls;

  // Other modules GetModuleHandleA knows, by lower-case name.
  std::vector<std::pair<std::string, HMODULE>> modules;
};

// The lock object ordinal 93 hands out.
void* SystemLockObject();

// The module image: its base (what GetModuleHandleA("KERNEL32") answers),
// its size, and a rebuild that undoes whatever a test did to it.
BYTE* Kernel32Image();
DWORD Kernel32ImageSize();
void RebuildKernel32Image();

// Image layout, for tests that damage one part of it.
constexpr DWORD kKernel32PeOffset = 0x80;
constexpr DWORD kKernel32ExportRva = 0x200;
constexpr DWORD kKernel32FunctionsRva = 0x300;
constexpr DWORD kKernel32Functions = 100;  // ordinals 1..100

}  // namespace sim
