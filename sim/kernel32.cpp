/*
 * Builds a small PE image in executable memory on first use and answers the Win32 and DCI calls
 * made around it. A caller that walks the export table lands on a jump in the image, which leads
 * to the lock functions here; these update the counters in the World's Kernel32State and run its
 * hooks. The image hangs on a static pointer outside the World, so damage to it stays until
 * RebuildKernel32Image runs. IsBadReadPtr answers by searching the World's memory lists and this
 * image.
 */
#include "sim/kernel32.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/image.h"
#include "sim/board.h"
#include "sim/world.h"

using sim::World;

namespace sim {
namespace {

constexpr DWORD kImageBytes = 0x2000;
constexpr DWORD kThunkRva = 0x1000;  // trap, then ordinals 93, 97, 98, 16 bytes each
constexpr DWORD kNameRva = 0x240;

struct LockObject {
  DWORD dwTag;
} g_lock{0x4c4f434b};

void WINAPI GetLockAddress(void** out) {
  if (out) *out = World::Get().kernel32.noLockAddress ? nullptr : &g_lock;
}
void WINAPI EnterLock(void* lock) {
  Kernel32State& k = World::Get().kernel32;
  ++k.enters;
  // Counted before the hook runs, so the hook already sees the lock as held.
  ++k.depth;
  k.lastLockArg = lock;
  if (k.onLockTaken) k.onLockTaken();
}
void WINAPI LeaveLock(void* lock) {
  Kernel32State& k = World::Get().kernel32;
  if (k.onLockLeave) k.onLockLeave();
  ++k.leaves;
  --k.depth;
  k.lastLockArg = lock;
}
// Every other ordinal: the driver should never call one.
void WINAPI WrongOrdinal(void*) { ++World::Get().kernel32.wrongOrdinalCalls; }

BYTE* g_image = nullptr;

// Copied bytewise because offsets need not be aligned: Thunk writes its displacement at rva + 1.
void Put16(DWORD offset, WORD v) { memcpy(g_image + offset, &v, 2); }
void Put32(DWORD offset, DWORD v) { memcpy(g_image + offset, &v, 4); }

// A jump from the image into the simulation.
void Thunk(DWORD rva, const void* target) {
  // 0xE9 is the x86 near jump, whose displacement counts from the end of the five-byte
  // instruction. With the image at 0x10000000, rva 0x1010 and a target at 0x10002000, from is
  // 0x10001015 and the displacement 0xFEB; a target below wraps to a negative one.
  g_image[rva] = 0xE9;
  const DWORD from = static_cast<DWORD>(reinterpret_cast<uintptr_t>(g_image + rva + 5));
  Put32(rva + 1, static_cast<DWORD>(reinterpret_cast<uintptr_t>(target)) - from);
}

}  // namespace

void* SystemLockObject() { return &g_lock; }

BYTE* Kernel32Image() {
  if (!g_image) {
    void* p = mmap(nullptr, kImageBytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    // Set before the rebuild, which returns at once while the pointer is null.
    g_image = static_cast<BYTE*>(p);
    RebuildKernel32Image();
  }
  return g_image;
}

DWORD Kernel32ImageSize() { return kImageBytes; }

void RebuildKernel32Image() {
  if (!g_image) return;  // built on first use
  memset(g_image, 0, kImageBytes);
  Put16(0, IMAGE_DOS_SIGNATURE);
  Put32(IMAGE_DOS_LFANEW, kKernel32PeOffset);
  const DWORD pe = kKernel32PeOffset;
  Put32(pe, IMAGE_NT_SIGNATURE);
  Put16(pe + IMAGE_NT_FILE_HEADER, 0x14c);        // i386
  Put16(pe + IMAGE_NT_FILE_HEADER + 16, 0xE0);    // optional header bytes
  Put16(pe + IMAGE_NT_FILE_HEADER + 18, 0x2102);  // a DLL
  const DWORD opt = pe + IMAGE_NT_OPTIONAL_HEADER;
  Put16(opt + IMAGE_OPT_MAGIC, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  Put32(opt + IMAGE_OPT_SIZE_OF_IMAGE, kImageBytes);
  Put32(opt + IMAGE_OPT_SIZE_OF_HEADERS, 0x200);
  Put32(opt + IMAGE_OPT_RVA_COUNT, 16);
  // 0x300 + 400 - 0x200 = 0x290 bytes, ending at 0x490. The thunks from 0x1000 on must stay
  // outside this range, since PE rules read a function address inside the export directory as a
  // forwarder string.
  const DWORD exportBytes = kKernel32FunctionsRva + 4 * kKernel32Functions - kKernel32ExportRva;
  Put32(opt + IMAGE_OPT_DIRECTORIES, kKernel32ExportRva);
  Put32(opt + IMAGE_OPT_DIRECTORIES + 4, exportBytes);

  const DWORD ed = kKernel32ExportRva;
  Put32(ed + IMAGE_EXPORT_NAME, kNameRva);
  Put32(ed + IMAGE_EXPORT_BASE, 1);
  Put32(ed + IMAGE_EXPORT_FUNCTION_COUNT, kKernel32Functions);
  Put32(ed + IMAGE_EXPORT_NAME_COUNT, 0);
  Put32(ed + IMAGE_EXPORT_FUNCTIONS, kKernel32FunctionsRva);
  memcpy(g_image + kNameRva, "KERNEL32.dll", 13);

  Thunk(kThunkRva, reinterpret_cast<const void*>(WrongOrdinal));
  Thunk(kThunkRva + 0x10, reinterpret_cast<const void*>(GetLockAddress));
  Thunk(kThunkRva + 0x20, reinterpret_cast<const void*>(EnterLock));
  Thunk(kThunkRva + 0x30, reinterpret_cast<const void*>(LeaveLock));
  for (DWORD ordinal = 1; ordinal <= kKernel32Functions; ++ordinal) {
    // With ordinal base 1, ordinal 93 uses entry 92: the word at 0x470 gets 0x1010.
    const DWORD rva = ordinal == 93   ? kThunkRva + 0x10
                      : ordinal == 97 ? kThunkRva + 0x20
                      : ordinal == 98 ? kThunkRva + 0x30
                                      : kThunkRva;
    Put32(kKernel32FunctionsRva + 4 * (ordinal - 1), rva);
  }
}

namespace {

// Testing n <= size first keeps size - n from wrapping, and p + n is never formed, so a range near
// the top of the address space cannot pass by overflow. For size 0x100, offset 0xF0 passes with n
// = 0x10 and fails with 0x11.
bool Inside(FLATPTR p, size_t n, FLATPTR base, size_t size) {
  return p >= base && n <= size && p - base <= size - n;
}
bool Inside(FLATPTR p, size_t n, const Region& r) {
  return Inside(p, n, reinterpret_cast<FLATPTR>(r.data), r.size);
}

// Whether [p, p + n) lies in memory the machine knows: a board's apertures,
// blocks and buffers, a heap or kernel-memory block, the module image, or a
// range a test declared readable.
bool Readable(FLATPTR p, size_t n) {
  World& w = World::Get();
  for (const auto& b : w.boards) {
    if (Inside(p, n, b->frameBuffer) || Inside(p, n, b->localBuffer) || Inside(p, n, b->window) ||
        Inside(p, n, b->boardMem))
      return true;
    for (const Region& r : b->blockMem)
      if (Inside(p, n, r)) return true;
    for (const Region& r : b->dmaBuffers)
      if (Inside(p, n, r)) return true;
  }
  for (const auto& [q, size] : w.heapBlocks)
    if (Inside(p, n, reinterpret_cast<FLATPTR>(q), size)) return true;
  for (const KernelMemoryBlock& m : w.kernelMemory)
    if (Inside(p, n, m.linear, m.bytes)) return true;
  // Tests the pointer itself rather than calling Kernel32Image, so a probe does not create the
  // image.
  if (g_image && Inside(p, n, reinterpret_cast<FLATPTR>(g_image), kImageBytes)) return true;
  for (const auto& [q, size] : w.kernel32.readable)
    if (Inside(p, n, q, size)) return true;
  return false;
}

}  // namespace
}  // namespace sim

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (!name) return nullptr;
  std::string n = sim::Lower(name);
  // Searched before the built-in name, so a test entry called kernel32 takes the image's place.
  for (const auto& [known, module] : World::Get().kernel32.modules)
    if (n == known) return module;
  if (n == "kernel32" || n == "kernel32.dll") return sim::Kernel32Image();
  return nullptr;
}

DWORD WINAPI GetCurrentThreadId() { return World::Get().kernel32.currentThreadId; }

LONG WINAPI DCIBeginAccess(void* surface, int x, int y, int dx, int dy) {
  sim::Kernel32State& k = World::Get().kernel32;
  k.dciCalls.push_back({true, surface, x, y, dx, dy});
  // A negative answer is a refusal: the call stays logged, but dciOpen does not rise.
  if (k.dciBeginResult < 0) return k.dciBeginResult;
  ++k.dciOpen;
  if (k.onLockTaken) k.onLockTaken();
  return k.dciBeginResult;
}

void WINAPI DCIEndAccess(void* surface) {
  sim::Kernel32State& k = World::Get().kernel32;
  k.dciCalls.push_back({false, surface, 0, 0, 0, 0});
  --k.dciOpen;
}

// Bad (non-zero) unless the whole range is memory the machine knows; an
// empty range is never bad.
BOOL WINAPI IsBadReadPtr(LPCVOID p, UINT bytes) {
  const FLATPTR a = reinterpret_cast<FLATPTR>(p);
  // Logged ahead of the empty-range test, so probes of zero bytes are recorded too.
  World::Get().kernel32.badReadPtrCalls.push_back({a, bytes});
  if (bytes == 0) return 0;
  return sim::Readable(a, bytes) ? 0 : 1;
}

}  // extern "C"
