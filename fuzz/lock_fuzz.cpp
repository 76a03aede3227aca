// Lock and Unlock with any rectangle and flags, between flips that leave
// surfaces pending. A lock that reports DD_OK must hand out the first pixel
// of a rectangle that lies inside the surface (the surface's first pixel
// without a rectangle); neither entry may write any surface.
#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;
using fuzz::kUntouched;
using fuzz::Station;

void OneLock(fuzz::Rig& rig, Station& s, Bytes& in) {
  sim::Surface* x = s.Surface(in);
  DDHAL_LOCKDATA r{};
  r.lpDD = &s.dd->gbl;
  r.lpDDSurface = x ? &x->lcl : nullptr;
  r.bHasRect = in.U8() & 1;
  r.rArea = in.Rect();
  r.dwFlags = in.U32();
  r.ddRVal = kUntouched;
  r.lpSurfData = reinterpret_cast<LPVOID>(0x0BAD0000);
  r.Lock = s.surface_callbacks().Lock;
  if (!r.Lock) return;  // the runtime calls no entry the driver left empty
  const std::string what = "Lock rect " + std::string(r.bHasRect ? fuzz::Str(r.rArea) : "none") +
                           " flags " + fuzz::Hex(r.dwFlags);
  DWORD handled = 0;
  rig.Run(s, what, {}, [&] { handled = r.Lock(&r); });
  if (handled != DDHAL_DRIVER_HANDLED || r.ddRVal != DD_OK) return;
  fuzz::Expect(x != nullptr, what + " on " + s.name + ": DD_OK without a surface");
  const auto& g = x->gbl;
  FLATPTR want = g.fpVidMem;
  if (r.bHasRect) {
    const RECT& a = r.rArea;
    fuzz::Expect(a.left >= 0 && a.top >= 0 && a.left < a.right && a.top < a.bottom &&
                     a.right <= g.wWidth && a.bottom <= g.wHeight,
                 what + " on " + s.name + ": DD_OK for a rectangle outside the " +
                     std::to_string(g.wWidth) + "x" + std::to_string(g.wHeight) + " surface");
    const DWORD bits = (x->lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT)
                           ? g.ddpfSurface.dwRGBBitCount
                           : s.block->ddpfDisplay.dwRGBBitCount;
    want += static_cast<FLATPTR>(a.top) * static_cast<DWORD>(g.lPitch) +
            (bits == 4 ? static_cast<DWORD>(a.left) / 2 : static_cast<DWORD>(a.left) * bits / 8);
  }
  fuzz::Expect(reinterpret_cast<FLATPTR>(r.lpSurfData) == want,
               what + " on " + s.name + ": pointer " +
                   fuzz::Hex(static_cast<DWORD>(reinterpret_cast<FLATPTR>(r.lpSurfData))) +
                   ", expected " + fuzz::Hex(static_cast<DWORD>(want)));
}

void OneUnlock(fuzz::Rig& rig, Station& s, Bytes& in) {
  sim::Surface* x = s.Surface(in);
  DDHAL_UNLOCKDATA r{};
  r.lpDD = &s.dd->gbl;
  r.lpDDSurface = x ? &x->lcl : nullptr;
  r.ddRVal = kUntouched;
  r.Unlock = s.surface_callbacks().Unlock;
  if (!r.Unlock) return;
  rig.Run(s, "Unlock", {}, [&] { r.Unlock(&r); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  for (int n = 0; in.More() && n < 16; ++n) {
    switch (in.U8() % 3) {
      case 0: OneLock(rig, s, in); break;
      case 1: OneUnlock(rig, s, in); break;
      default: fuzz::FlipChain(rig, s, in.U32()); break;
    }
  }
  return 0;
}
