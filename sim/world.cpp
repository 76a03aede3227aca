/*
 * Keeps the state of the one simulated machine and answers the driver's requests against it.
 * Registry paths and value names are lowercased both when stored and when looked up, so their case
 * does not matter. A request needs a live handle from Open; Ioctl then applies the scripted
 * failures, dispatches on the request code and logs the outcome in kernelCalls. Memory requests
 * add to and remove from kernelMemory, which Reset uses to free what the driver left behind.
 */
#include "sim/world.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/kernel.h"
#include "sim/board.h"

namespace sim {

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

World& World::Get() {
  static World world;
  return world;
}

void World::Reset() {
  // Both containers hold raw pointers, so the memory has to be freed before the assignment below
  // drops the only record of it.
  for (const KernelMemoryBlock& m : kernelMemory) std::free(reinterpret_cast<void*>(m.linear));
  for (auto& [p, n] : heapBlocks) std::free(p);
  *this = World();
  RebuildKernel32Image();
}

void World::CreateKey(const std::string& path) { registry[Lower(path)]; }

void World::SetRaw(const std::string& path, const std::string& name, DWORD type,
                   std::vector<BYTE> bytes) {
  registry[Lower(path)][Lower(name)] = RegistryValue{type, std::move(bytes)};
}

void World::SetText(const std::string& path, const std::string& name, const std::string& text) {
  std::vector<BYTE> bytes(text.begin(), text.end());
  // The terminating zero is part of the stored value: "abc" takes 4 bytes, and that is the size a
  // registry query reports.
  bytes.push_back(0);
  SetRaw(path, name, REG_SZ, std::move(bytes));
}

void World::SetDword(const std::string& path, const std::string& name, DWORD value) {
  std::vector<BYTE> bytes(4);
  memcpy(bytes.data(), &value, 4);
  SetRaw(path, name, REG_DWORD, std::move(bytes));
}

const RegistryValue* World::Value(const std::string& path, const std::string& name) const {
  auto k = registry.find(Lower(path));
  if (k == registry.end()) return nullptr;
  auto v = k->second.find(Lower(name));
  return v == k->second.end() ? nullptr : &v->second;
}

Board& World::AddBoard(const BoardConfig& config) {
  DWORD first = config.firstContext;
  // Zero asks for automatic numbering: 0x1000 on an empty machine, otherwise one past the highest
  // context in use. With contexts up to 0x1003 the new board starts at 0x1004.
  if (first == 0) {
    first = 0x1000;
    for (const auto& b : boards)
      for (DWORD c : b->contexts) first = std::max(first, c + 1);
  }
  boards.push_back(std::make_unique<Board>(config, first));
  Board& b = *boards.back();
  if (config.createRegistryKey) CreateKey("SOFTWARE\\" + config.registryKey + "\\DirectX");
  return b;
}

DriverBlock* World::BlockForContext(DWORD context) const {
  for (const auto& b : boards)
    for (size_t d = 0; d < b->contexts.size(); ++d)
      if (b->contexts[d] == context) return b->block(static_cast<DWORD>(d));
  return nullptr;
}

Board* World::BoardOf(const BoardBlock* board) const {
  for (const auto& b : boards)
    if (b->board() == board) return b.get();
  return nullptr;
}

HANDLE World::Open(const char* name) {
  if (failDeviceOpen || !name || strcmp(name, KernelDevicePath) != 0) return INVALID_HANDLE_VALUE;
  HANDLE h = reinterpret_cast<HANDLE>(nextHandle);
  nextHandle += 4;
  handles[h] = 1;
  ++openHandles;
  ++totalOpens;
  return h;
}

BOOL World::Close(HANDLE h) {
  if (!handles.erase(h)) return 0;
  --openHandles;
  return 1;
}

BOOL World::Ioctl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                  DWORD* returned) {
  if (!handles.count(h)) return 0;
  KernelCall call{code, {}, {}, outSize, false};
  if (in && inSize) call.in.assign(static_cast<BYTE*>(in), static_cast<BYTE*>(in) + inSize);
  // Ends a request: the log entry is moved away here, so a path calls it once and returns. The
  // answer is copied from the caller's buffer, which must therefore be filled first.
  auto finish = [&](bool ok, DWORD bytes) {
    call.succeeded = ok;
    if (ok && out && bytes)
      call.out.assign(static_cast<BYTE*>(out), static_cast<BYTE*>(out) + bytes);
    if (returned) *returned = ok ? bytes : 0;
    kernelCalls.push_back(std::move(call));
    return ok ? 1 : 0;
  };
  // Checking count first keeps the lookup from inserting an entry for a code no test has scripted.
  if (failRequest.count(code) && failRequest[code]) return finish(false, 0);

  switch (code) {
    case KD_IOCTL_GET_BLOCK: {
      if (inSize < 4 || outSize < 4 || !out) return finish(false, 0);
      DWORD context;
      memcpy(&context, in, 4);
      DriverBlock* block = BlockForContext(context);
      // Pointers travel as four bytes. An unknown context is still a successful request, answered
      // with a null block.
      memcpy(out, &block, 4);
      return finish(true, 4);
    }
    case KD_IOCTL_MEMORY: {
      if (inSize < sizeof(KernelMemoryRequest) || outSize < sizeof(KernelMemoryRequest))
        return finish(false, 0);
      KernelMemoryRequest r;
      memcpy(&r, in, sizeof r);
      if (r.dwOp == KMEM_ALLOC) {
        // Unlike the countdown in HeapAlloc, this one runs down even when no failure is armed.
        if (allocationsBeforeFailing > 0) {
          --allocationsBeforeFailing;
        } else if (failAllocations > 0) {
          --failAllocations;
          return finish(false, 0);
        }
        if (allocReturnsZero) {
          r.fpLinear = 0;
        } else {
          // Sizes round up to whole pages: 5000 bytes become 8192, and zero bytes still get one
          // page. The record in kernelMemory keeps the requested 5000.
          const size_t n = (r.dwBytes + 4095) & ~size_t{4095};
          void* p = std::aligned_alloc(4096, n ? n : 4096);
          memset(p, 0, n ? n : 4096);
          r.dwHandle = nextKernelHandle;
          // Advancing by the rounded size keeps the handle ranges of successive blocks apart:
          // after 8192 bytes at 0x00100000 the next handle is 0x00102000.
          nextKernelHandle += static_cast<DWORD>(n ? n : 4096);
          r.fpLinear = reinterpret_cast<FLATPTR>(p);
          kernelMemory.push_back({r.dwHandle, r.fpLinear, r.dwBytes});
        }
      } else if (r.dwOp == KMEM_FREE) {
        auto it = std::find_if(kernelMemory.begin(), kernelMemory.end(), [&](auto& m) {
          // Handle and address must both match a live block, so a second free of the same block
          // fails.
          return m.handle == r.dwHandle && m.linear == r.fpLinear;
        });
        if (it == kernelMemory.end()) return finish(false, 0);
        std::free(reinterpret_cast<void*>(it->linear));
        kernelMemory.erase(it);
      } else {
        return finish(false, 0);
      }
      memcpy(out, &r, sizeof r);
      return finish(true, sizeof r);
    }
    case KD_IOCTL_GROW_CONTEXTS: {
      if (inSize < 4 || !in) return finish(false, 0);
      BoardBlock* bb;
      memcpy(&bb, in, 4);
      // The pointer is only compared with the known boards, never followed, so a bad value fails
      // the request.
      Board* b = BoardOf(bb);
      if (!b) return finish(false, 0);
      if (failContextGrowth > 0) {
        --failContextGrowth;
        return finish(true, 4);  // answered, but no page was added
      }
      b->AddContextPage();
      if (out && outSize >= 4) memcpy(out, &bb, 4);
      return finish(true, 4);
    }
    case KD_IOCTL_VIDEO_PORT: {
      if (inSize < sizeof(VideoPortRequest) || outSize < sizeof(VideoPortRequest))
        return finish(false, 0);
      VideoPortRequest r;
      memcpy(&r, in, sizeof r);
      // The current request is not in the log yet, so an open that follows three logged requests
      // gets 0x7003.
      if (r.dwOp == VPR_OPEN) r.dwHandle = 0x7000 + static_cast<DWORD>(kernelCalls.size());
      memcpy(out, &r, sizeof r);
      return finish(true, sizeof r);
    }
    default: return finish(false, 0);
  }
}

std::vector<VideoPortRequest> World::VideoPortRequests() const {
  std::vector<VideoPortRequest> out;
  for (const KernelCall& c : kernelCalls)
    if (c.code == KD_IOCTL_VIDEO_PORT && c.in.size() >= sizeof(VideoPortRequest)) {
      VideoPortRequest r;
      memcpy(&r, c.in.data(), sizeof r);
      out.push_back(r);
    }
  return out;
}

}  // namespace sim
