// Surface create, destroy and can-create with any size, caps and format, in
// any order (destroying twice too). A create that reports DD_OK must have
// placed every surface of its group in memory of its own: inside this
// board's framebuffer or local buffer, the runtime's AGP memory or system
// memory, overlapping no other live surface. No entry may write any surface.
#include <algorithm>

#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;
using fuzz::Station;

// The first byte picks the format. Zero still returns a 16-bit format but leaves own false, so
// callers can tell "no format given" from an explicit one.
DDPIXELFORMAT FormatOf(Bytes& in, bool* own) {
  const uint8_t bits = in.U8();
  *own = bits != 0;
  switch (bits) {
    case 0:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return sim::FormatOfBits(bits ? bits : 16);
    case 1: return sim::Argb4444();
    case 2: return sim::FourCCFormat(0x32595559);  // YUY2
    // Here the raw flag word replaces the flags RgbFormat set, so flags, bit count and masks may
    // contradict one another.
    default: {
      DDPIXELFORMAT f = sim::RgbFormat(bits, in.U32(), in.U32(), in.U32(), in.U32());
      f.dwFlags = in.U32();
      return f;
    }
  }
}

// All fields are read in a fixed order before the switch, so each kind consumes its input alike,
// even the fields it ignores.
sim::SurfaceGroup& Describe(Station& s, Bytes& in) {
  const uint8_t kind = in.U8() % 7;
  DWORD w = in.U16(), h = in.U16();
  const DWORD caps = in.U32();
  bool own = false;
  const DDPIXELFORMAT f = FormatOf(in, &own);
  sim::DirectDraw& dd = *s.dd;
  switch (kind) {
    case 0: return dd.Offscreen(w, h, own ? &f : nullptr);
    // The count runs from 1 to 4: caps of 6 gives 1 + 6 % 4 = 3.
    case 1: return dd.Texture(w, h, f, 1 + caps % 4, caps & DDSCAPS_ALLOCONLOAD);
    case 2:
      // The runtime allocates the pixels of system memory: kept small here.
      return dd.SystemMemory(w % 512 + 1, h % 512 + 1, own ? &f : nullptr);
    case 3: return dd.ZBuffer(w, h, own ? f.dwRGBBitCount : 16);
    case 4: return dd.AgpTexture(w, h, f);
    case 5: return dd.Overlay(w, h, f);
    // The system memory bit is cleared because w and h reach 65535 here; only kind 2, with its
    // sizes cut to 512, asks for system memory.
    default: return dd.Custom(caps & ~DDSCAPS_SYSTEMMEMORY, w, h, own ? &f : nullptr);
  }
}

// Ranges are half open, so neighbours do not overlap: 0x100 bytes at 0x1000 and a range starting
// at 0x1100 pass. An empty range overlaps nothing.
bool Overlap(const fuzz::Writable::Range& a, const fuzz::Writable::Range& b) {
  return a.bytes && b.bytes && a.begin < b.begin + b.bytes && b.begin < a.begin + a.bytes;
}

void OneCreate(fuzz::Rig& rig, Station& s, Bytes& in) {
  sim::SurfaceGroup& g = Describe(s, in);
  // Copied ahead of the create, so the overlap check covers surfaces that were already live and
  // not the new group itself.
  const std::vector<sim::Surface*> before = s.surfaces;
  const std::string what = "CreateSurface caps " + fuzz::Hex(g.desc.ddsCaps.dwCaps) + " " +
                           std::to_string(g.desc.dwWidth) + "x" + std::to_string(g.desc.dwHeight) +
                           " bits " + std::to_string(g.desc.ddpfPixelFormat.dwRGBBitCount);
  HRESULT rv = DD_OK;
  bool placed = false;
  rig.Run(s, what, {}, [&] { placed = rig.Create(s, g, &rv); });
  // A refused create is a valid outcome and ends the check; only a reported success promises a
  // placement.
  if (!placed || rv != DD_OK) return;
  const sim::Board& b = *s.board;
  for (size_t i = 0; i < g.size(); ++i) {
    const sim::Surface& x = g[i];
    const FLATPTR at = x.gbl.fpVidMem;
    if (!at || (x.caps() & DDSCAPS_PRIMARYSURFACE)) continue;
    const fuzz::Writable::Range e = fuzz::Extent(s, x);
    // An empty extent is tested as one byte, so its address must still lie inside the memory.
    const bool inFramebuffer = b.frameBuffer.Contains(at, e.bytes ? e.bytes : 1);
    const bool inLocalBuffer = b.localBuffer.Contains(at, e.bytes ? e.bytes : 1);
    fuzz::Expect(inFramebuffer || inLocalBuffer || s.dd->agp.Contains(at) ||
                     (x.caps() & DDSCAPS_SYSTEMMEMORY),
                 what + " on " + s.name + ": surface " + std::to_string(i) + " placed at " +
                     fuzz::Hex(static_cast<DWORD>(at)) + ", in no memory of the board");
    // Surfaces in AGP or system memory skip the overlap check.
    if (!inFramebuffer && !inLocalBuffer) continue;
    for (const sim::Surface* y : before) {
      if (y->caps() & DDSCAPS_PRIMARYSURFACE) continue;
      fuzz::Expect(!Overlap(e, fuzz::Extent(s, *y)),
                   what + " on " + s.name + ": surface " + std::to_string(i) +
                       " overlaps a live surface at " +
                       fuzz::Hex(static_cast<DWORD>(y->gbl.fpVidMem - b.block()->fpFrameBuffer)));
    }
  }
}

}  // namespace

// Each input gets its own rig and runs at most 24 steps, fewer when its bytes run out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  // Kept for repeated destroys, which dereference these pointers after the first destroy.
  std::vector<sim::Surface*> destroyed;
  for (int n = 0; in.More() && n < 24; ++n) {
    switch (in.U8() % 3) {
      case 0:
        // Tested before the create, so a group of several surfaces can carry the list past 48.
        if (s.surfaces.size() < 48) OneCreate(rig, s, in);
        break;
      case 1: {
        // One index spans both lists: with 3 live and 2 destroyed, 4 means destroyed[1]. With both
        // empty, neither branch runs.
        const uint32_t i = in.Pick(static_cast<uint32_t>(s.surfaces.size() + destroyed.size()));
        if (i < s.surfaces.size()) {
          sim::Surface* x = s.surfaces[i];
          rig.Run(s, "DestroySurface", {}, [&] { rig.Destroy(s, *x); });
          destroyed.push_back(x);
        } else if (!destroyed.empty()) {
          sim::Surface* x = destroyed[i - s.surfaces.size()];
          rig.Run(s, "DestroySurface again", {}, [&] { s.dd->Destroy(*x); });
        }
        break;
      }
      default: {
        sim::SurfaceGroup& g = Describe(s, in);
        rig.Run(s, "CanCreateSurface", {}, [&] { s.dd->CanCreate(g); });
        break;
      }
    }
  }
  return 0;
}
