// Flip between any two surfaces with any flags, with the flip and Blt
// status, the vertical-blank wait and the scan line around it. A flip of the
// primary that reports DD_OK must have shown a target in this board's
// framebuffer; none of the entries may write any surface.
#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;
using fuzz::Station;

// Reads the two surfaces and then the flags from the input, so either surface may be nullptr and
// both may be the same one.
void OneFlip(fuzz::Rig& rig, Station& s, Bytes& in) {
  sim::Surface* curr = s.Surface(in);
  sim::Surface* targ = s.Surface(in);
  const DWORD flags = in.U32();
  // The target's address is taken before the flip because a successful front and back flip swaps
  // fpVidMem; read afterwards, it would be the address of the surface that has just left the
  // screen.
  const FLATPTR shown = targ ? targ->gbl.fpVidMem : 0;
  const bool primary = curr && (curr->caps() & DDSCAPS_PRIMARYSURFACE);
  const HRESULT rv = fuzz::Flip(rig, s, curr, targ, flags);
  // fuzz::Flip also returns DDERR_GENERIC when the entry is empty or did not handle the call, so
  // those cases end here too.
  if (rv != DD_OK || !primary) return;
  fuzz::Expect(s.board->frameBuffer.Contains(shown),
               "Flip flags " + fuzz::Hex(flags) + " on " + s.name +
                   ": DD_OK for a target outside the framebuffer, at " +
                   fuzz::Hex(static_cast<DWORD>(shown - s.block->fpFrameBuffer)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  const auto& cb = s.surface_callbacks();
  const auto& dcb = s.dd_callbacks();
  // Sixteen requests at most per input; one cut short by the end of the data still runs, with
  // zeros in its remaining fields.
  for (int n = 0; in.More() && n < 16; ++n) {
    switch (in.U8() % 6) {
      case 0: OneFlip(rig, s, in); break;
      case 1: {
        DDHAL_GETFLIPSTATUSDATA r{};
        r.lpDD = &s.dd->gbl;
        r.dwFlags = in.U32();
        r.GetFlipStatus = cb.GetFlipStatus;
        // The empty Writable allows no range at all, so one changed guarded byte fails the run.
        if (r.GetFlipStatus) rig.Run(s, "GetFlipStatus", {}, [&] { r.GetFlipStatus(&r); });
        break;
      }
      case 2: {
        DDHAL_WAITFORVERTICALBLANKDATA r{};
        r.lpDD = &s.dd->gbl;
        r.dwFlags = in.U32();
        r.WaitForVerticalBlank = dcb.WaitForVerticalBlank;
        if (r.WaitForVerticalBlank)
          rig.Run(s, "WaitForVerticalBlank flags " + fuzz::Hex(r.dwFlags), {},
                  [&] { r.WaitForVerticalBlank(&r); });
        break;
      }
      case 3: {
        DDHAL_GETSCANLINEDATA r{};
        r.lpDD = &s.dd->gbl;
        r.GetScanLine = dcb.GetScanLine;
        if (r.GetScanLine) rig.Run(s, "GetScanLine", {}, [&] { r.GetScanLine(&r); });
        break;
      }
      case 4: {
        // Surface() may give nullptr, and the request then goes out with a null lpDDSurface.
        sim::Surface* x = s.Surface(in);
        DDHAL_LOCKDATA r{};
        r.lpDD = &s.dd->gbl;
        r.lpDDSurface = x ? &x->lcl : nullptr;
        r.dwFlags = in.U32();
        r.Lock = cb.Lock;
        if (r.Lock) rig.Run(s, "Lock after flips", {}, [&] { r.Lock(&r); });
        break;
      }
      // U8() % 6 leaves only 5 for this branch.
      default: {
        sim::Surface* x = s.Surface(in);
        DDHAL_GETBLTSTATUSDATA r{};
        r.lpDD = &s.dd->gbl;
        r.lpDDSurface = x ? &x->lcl : nullptr;
        r.dwFlags = in.U32();
        r.GetBltStatus = cb.GetBltStatus;
        if (r.GetBltStatus) rig.Run(s, "GetBltStatus", {}, [&] { r.GetBltStatus(&r); });
        break;
      }
    }
  }
  return 0;
}
