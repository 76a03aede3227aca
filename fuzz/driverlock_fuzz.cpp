// The driver lock as other components take it: QOVA_GetDriverLock and
// QOVA_FreeDriverLock from several threads, through the system lock or DCI,
// with any surface and rectangle, while the display side allows, refuses or
// withdraws the lock and DCI answers or fails. Promises: a granted lock is
// held (in the state its way asks for) and entered once; a refused one
// changes nothing and leaves nothing entered; only the holder gives the lock
// up, a DCI lock only with its surface; a lock given up is free.
#include <cstring>
#include <string>

#include "core/exports.h"
#include "fuzz/harness.h"
#include "sim/kernel32.h"
#include "sim/world.h"

namespace {

using fuzz::Bytes;
using fuzz::Expect;
using fuzz::Station;

struct DciSurface {
  BYTE bytes[0x20] = {};
  DciSurface(DWORD w, DWORD h) {
    memcpy(bytes + 0x18, &w, 4);
    memcpy(bytes + 0x1c, &h, 4);
  }
};

struct Lock {
  fuzz::Rig& rig;
  Station& s;
  sim::Kernel32State& k32;
  DciSurface surfaces[2] = {{256, 160}, {64, 32}};
  // Who took the lock, as the callers know it.
  DWORD holder = 0;
  void* holderSurface = nullptr;

  BoardBlock* board() const { return s.block->lpBoard; }
  std::string On(const std::string& what) const { return what + " on " + s.name; }
  DriverBlock* Block(Bytes& in) { return (in.U8() & 1) ? s.block : nullptr; }
  void* Surface(Bytes& in) {
    const uint8_t c = in.U8() % 3;
    return c == 2 ? nullptr : surfaces[c].bytes;
  }
  DWORD Thread(Bytes& in) { return 1 + in.U8() % 3; }

  void Get(Bytes& in) {
    k32.currentThreadId = Thread(in);
    DriverBlock* block = Block(in);
    void* surface = Surface(in);
    const DWORD wantDci = in.U8() & 1;
    const bool withRect = in.U8() & 1;
    const RECTL r = in.Rect();
    const RECT rect{r.left, r.top, r.right, r.bottom};
    const BoardBlock* b = board();
    const bool dci = (wantDci && !b->bDciRefused) || b->bUseDci == 1;
    const DWORD state = b->dwLockState;
    // Asked for while the system lock is held, the system lock is waited
    // for in enter (another thread) or entered again (the holder), neither
    // of which the lock's state counts; the simulated lock does not block,
    // so that call is not made.
    if (!dci && state == LOCK_SYSTEM) return;
    const DWORD enters = k32.enters;
    const LONG depth = k32.depth, dciOpen = k32.dciOpen;
    const bool refused = s.block->bLockRefused != 0;
    const std::string what = "QOVA_GetDriverLock thread " + std::to_string(k32.currentThreadId) +
                             (dci ? " DCI" : " system") + (surface ? "" : " no surface") +
                             (withRect ? " rect " + fuzz::Str(r) : "");
    LONG result = 1;
    rig.Run(s, what, {}, [&] {
      result = QOVA_GetDriverLock(block, surface, wantDci, withRect ? &rect : nullptr);
    });
    Expect(result == 0 || result == -1 || result == QOVA_LOCK_REFUSED,
           On(what) + ": answered " + std::to_string(result));
    if (refused)
      Expect(result == QOVA_LOCK_REFUSED, On(what) + ": not refused while bLockRefused is set");
    if (result != 0) {
      Expect(b->dwLockState == state && k32.depth == depth && k32.dciOpen == dciOpen,
             On(what) + ": a refused lock changed the lock or left it entered");
      if (result == QOVA_LOCK_REFUSED) Expect(k32.enters == enters, On(what) + ": entered");
      return;
    }
    Expect(b->dwLockState == (dci ? LOCK_DCI : LOCK_SYSTEM),
           On(what) + ": granted in state " + std::to_string(b->dwLockState));
    Expect((b->dwFlags & BF_DRIVER_BUSY) != 0, On(what) + ": granted without the busy flag");
    Expect(
        dci ? state == LOCK_NONE && surface && k32.dciOpen == dciOpen + 1 : k32.depth == depth + 1,
        On(what) + ": granted over a DCI holder, without a surface or not entered once");
    holder = k32.currentThreadId;
    holderSurface = dci ? surface : nullptr;
  }

  void Free(Bytes& in) {
    k32.currentThreadId = Thread(in);
    DriverBlock* block = Block(in);
    void* surface = Surface(in);
    const BoardBlock* b = board();
    const DWORD state = b->dwLockState;
    const LONG depth = k32.depth, dciOpen = k32.dciOpen;
    const std::string what =
        "QOVA_FreeDriverLock thread " + std::to_string(k32.currentThreadId) +
        (surface ? surface == holderSurface ? " its surface" : " another surface" : " no surface");
    LONG result = 1;
    rig.Run(s, what, {}, [&] { result = QOVA_FreeDriverLock(block, surface); });
    const bool mine = state != LOCK_NONE && holder == k32.currentThreadId &&
                      (state != LOCK_DCI || surface == holderSurface);
    if (state == LOCK_NONE) {
      Expect(result == 0 && k32.depth == depth && k32.dciOpen == dciOpen,
             On(what) + ": a free lock was given up");
    } else if (!mine) {
      Expect(result == -1 && b->dwLockState == state,
             On(what) + ": given up by another than its holder");
    } else {
      Expect(result == 0 && b->dwLockState == LOCK_NONE && !(b->dwFlags & BF_DRIVER_BUSY),
             On(what) + ": the holder's free left the lock held");
      Expect(state == LOCK_DCI ? k32.dciOpen == dciOpen - 1 : k32.depth == depth - 1,
             On(what) + ": the lock was not left once");
      holder = 0;
      holderSurface = nullptr;
    }
  }

  // What the display side and DCI do meanwhile.
  void Peers(Bytes& in) {
    BoardBlock* b = board();
    switch (in.U8() % 6) {
      case 0: b->bLockAllowed = !b->bLockAllowed; break;
      case 1: b->bUseDci = in.U8() % 3; break;
      case 2: b->bDciRefused = !b->bDciRefused; break;
      case 3: k32.dciBeginResult = (in.U8() & 1) ? -1 : 0; break;
      case 4: s.block->bLockRefused = !s.block->bLockRefused; break;
      default:
        // The next grant is withdrawn while the caller waits for it.
        k32.onLockTaken = [this] {
          board()->bLockAllowed = 0;
          k32.onLockTaken = nullptr;
        };
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  Lock l{rig, s, sim::World::Get().kernel32};
  for (int n = 0; in.More() && n < 24; ++n) {
    switch (in.U8() % 5) {
      case 0: l.Get(in); break;
      case 1: l.Free(in); break;
      case 2: {
        DWORD locked = 2;
        rig.Run(s, "QOVA_DriverIsLocked", {}, [&] { locked = QOVA_DriverIsLocked(nullptr); });
        Expect(locked == (s.block->lpBoard->dwLockState != LOCK_NONE ? 1u : 0u),
               "QOVA_DriverIsLocked on " + s.name + ": answered " + std::to_string(locked));
        break;
      }
      case 3: l.Peers(in); break;
      default: rig.Run(s, "QOVA_Initialize", {}, [&] { QOVA_Initialize(nullptr); }); break;
    }
  }
  return 0;
}
