// Blt on every family that has one: fills, ROP fills, copies, stretches,
// keyed and mirrored copies and uploads, with rectangles from inside the
// surfaces to the ends of the 32-bit range. Besides the harness's checks, a
// plain colour fill or 1:1 copy in the display's format that reports DD_OK
// must have drawn exactly what it asked for, clipped as the driver clips
// (fills to the surface, 1:1 copies in step to both surfaces).
#include <algorithm>
#include <cstring>

#include "fuzz/harness.h"
#include "sim/chip.h"

namespace {

using fuzz::Bytes;
using fuzz::kUntouched;
using fuzz::Station;

struct Box {
  int64_t left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
};
Box BoxOf(const RECTL& r) { return {r.left, r.top, r.right, r.bottom}; }

// A surface whose pixels the model can predict: in this board's
// framebuffer, in the display's format, neither a texture nor a Z buffer.
bool Plain(const Station& s, const sim::Surface* x) {
  if (!x || (x->caps() &
             (DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM)))
    return false;
  if (!s.board->frameBuffer.Contains(x->gbl.fpVidMem)) return false;
  const DDPIXELFORMAT& d = s.block->ddpfDisplay;
  if ((x->lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT) &&
      (x->gbl.ddpfSurface.dwRGBBitCount != d.dwRGBBitCount ||
       x->gbl.ddpfSurface.dwRBitMask != d.dwRBitMask))
    return false;
  const DWORD bits = d.dwRGBBitCount;
  return bits == 8 || bits == 16 || bits == 32;
}

// Compares the whole of a destination surface with what the request should
// have left: `inside` gives the expected pixel of a position in the drawn box,
// elsewhere the surface keeps its pixels.
template <class F>
void ExpectSurface(fuzz::Rig& rig, const Station& s, const sim::Surface& d, const Box& box,
                   const std::string& what, F inside) {
  const DWORD bpp = s.block->ddpfDisplay.dwRGBBitCount / 8;
  const BYTE* now = reinterpret_cast<const BYTE*>(d.gbl.fpVidMem);
  for (LONG y = 0; y < d.gbl.wHeight; ++y)
    for (LONG x = 0; x < d.gbl.wWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * d.gbl.lPitch + static_cast<size_t>(x) * bpp;
      DWORD got = 0, want = 0;
      memcpy(&got, now + at, bpp);
      const bool drawn = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (drawn)
        want = inside(x, y);
      else
        memcpy(&want, rig.Before(d.gbl.fpVidMem + at), bpp);
      if (got != want)
        fuzz::Fail(what + " on " + s.name + ": DD_OK, but pixel (" + std::to_string(x) + "," +
                   std::to_string(y) + ") of the " + std::to_string(d.gbl.wWidth) + "x" +
                   std::to_string(d.gbl.wHeight) + " destination is " + fuzz::Hex(got) +
                   ", expected " + fuzz::Hex(want) + (drawn ? " (drawn)" : " (kept)"));
    }
}

// The rectangles as the driver must clip a 1:1 copy: both moved in step
// until each lies in its surface.
void ClipInStep(Box* s, Box* d, const sim::Surface& src, const sim::Surface& dst) {
  const int64_t l = std::max<int64_t>({0, -s->left, -d->left});
  const int64_t t = std::max<int64_t>({0, -s->top, -d->top});
  const int64_t r = std::max<int64_t>({0, s->right - src.gbl.wWidth, d->right - dst.gbl.wWidth});
  const int64_t b =
      std::max<int64_t>({0, s->bottom - src.gbl.wHeight, d->bottom - dst.gbl.wHeight});
  s->left += l, d->left += l, s->top += t, d->top += t;
  s->right -= r, d->right -= r, s->bottom -= b, d->bottom -= b;
}

// Whether a request the driver answered with DD_OK had pixels to draw with
// the chip: one of the targeted kinds (fill, copy, keyed or mirrored copy)
// into local video memory from video memory or an upload, with something
// left of its rectangles after the driver's clipping.
bool Drawable(const Station& s, const DDHAL_BLTDATA& r, const sim::Surface* dst,
              const sim::Surface* src) {
  const DWORD kind = r.dwFlags & ~DDBLT_WAIT;
  if (!dst || !s.board->frameBuffer.Contains(dst->gbl.fpVidMem) ||
      (dst->caps() & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM)))
    return false;
  if (kind == DDBLT_COLORFILL || kind == DDBLT_DEPTHFILL) {
    Box b = BoxOf(r.rDest);
    return std::min<int64_t>(b.right, dst->gbl.wWidth) > std::max<int64_t>(b.left, 0) &&
           std::min<int64_t>(b.bottom, dst->gbl.wHeight) > std::max<int64_t>(b.top, 0);
  }
  const bool copy = kind == DDBLT_ROP || kind == (DDBLT_ROP | DDBLT_KEYSRCOVERRIDE) ||
                    kind == (DDBLT_ROP | DDBLT_DDFX);
  if (!copy || r.bltFX.dwROP != SRCCOPY || !src) return false;
  Box bs = BoxOf(r.rSrc), bd = BoxOf(r.rDest);
  if (bs.right - bs.left == bd.right - bd.left && bs.bottom - bs.top == bd.bottom - bd.top) {
    ClipInStep(&bs, &bd, *src, *dst);
    return !bd.Empty();
  }
  return !bs.Empty() && !bd.Empty();
}

std::string Name(const sim::Surface* x) {
  if (!x) return "none";
  return std::to_string(x->gbl.wWidth) + "x" + std::to_string(x->gbl.wHeight) + " caps " +
         fuzz::Hex(x->caps());
}

void OneBlt(fuzz::Rig& rig, Station& s, Bytes& in) {
  DDHAL_CALLBACK blt = s.block->ddSurfaceCallbacks.Blt;
  sim::Surface* dst = s.Surface(in);
  sim::Surface* src = s.Surface(in);
  DDHAL_BLTDATA r{};
  r.lpDD = &s.dd->gbl;
  r.lpDDDestSurface = dst ? &dst->lcl : nullptr;
  r.lpDDSrcSurface = src ? &src->lcl : nullptr;
  r.rDest = in.Rect();
  if (in.U8() & 1) {
    // 1:1: the source rectangle is the destination's moved.
    const LONG dx = in.Coordinate(), dy = in.Coordinate();
    r.rSrc = {static_cast<LONG>(static_cast<DWORD>(r.rDest.left) + dx),
              static_cast<LONG>(static_cast<DWORD>(r.rDest.top) + dy),
              static_cast<LONG>(static_cast<DWORD>(r.rDest.right) + dx),
              static_cast<LONG>(static_cast<DWORD>(r.rDest.bottom) + dy)};
  } else {
    r.rSrc = in.Rect();
  }
  r.bltFX.dwSize = sizeof r.bltFX;
  r.bltFX.dwFillColor = in.U32();
  switch (in.U8() % 8) {
    case 0:
    case 1: r.dwFlags = DDBLT_COLORFILL | DDBLT_WAIT; break;
    case 2: r.dwFlags = DDBLT_DEPTHFILL | DDBLT_WAIT; break;
    case 3:
    case 4:
      r.dwFlags = DDBLT_ROP | DDBLT_WAIT;
      r.bltFX.dwROP = SRCCOPY;
      break;
    case 5:
      r.dwFlags = DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT;
      r.bltFX.dwROP = SRCCOPY;
      r.bltFX.ddckSrcColorkey = {in.U32(), in.U32()};
      break;
    case 6:
      r.dwFlags = DDBLT_ROP | DDBLT_DDFX | DDBLT_WAIT;
      r.bltFX.dwROP = SRCCOPY;
      r.bltFX.dwDDFX = in.U8() & 0xF;
      break;
    default:
      r.dwFlags = in.U32();
      r.bltFX.dwROP = static_cast<DWORD>(in.U8()) << 16;
      r.bltFX.dwDDFX = in.U32();
      break;
  }
  r.ddRVal = kUntouched;
  r.Blt = blt;
  const DDHAL_BLTDATA asked = r;
  const std::string what = "Blt flags " + fuzz::Hex(r.dwFlags) + " rop " +
                           fuzz::Hex(r.bltFX.dwROP) + " dest " + Name(dst) + " " +
                           fuzz::Str(r.rDest) + " src " + Name(src) + " " + fuzz::Str(r.rSrc);

  // A Blt writes its destination; one within a single surface may stage
  // through scratch video memory.
  fuzz::Writable may;
  may.Add(dst);
  if (src && dst && src->gbl.fpVidMem == dst->gbl.fpVidMem) may.FreeVideoMemory();
  DWORD handled = 0;
  const size_t mark = s.chip().trace.size();
  rig.Run(s, what, may, [&] { handled = blt(&r); });

  fuzz::Expect(memcmp(&r.rDest, &asked.rDest, sizeof r.rDest) == 0 &&
                   memcmp(&r.rSrc, &asked.rSrc, sizeof r.rSrc) == 0,
               what + " on " + s.name + ": the request's rectangles were changed");
  if (handled != DDHAL_DRIVER_HANDLED || r.ddRVal != DD_OK || !dst) return;

  const bool fill = (asked.dwFlags & ~DDBLT_WAIT) == DDBLT_COLORFILL;
  const bool copy = (asked.dwFlags & ~DDBLT_WAIT) == DDBLT_ROP && asked.bltFX.dwROP == SRCCOPY;
  if (Drawable(s, asked, dst, src)) {
    // Command words, or direct register writes (the bypass uploads).
    size_t words = 0;
    for (size_t i = mark; i < s.chip().trace.size(); ++i)
      words += s.chip().trace[i].kind == sim::TraceRecord::CoreWrite ||
               s.chip().trace[i].kind == sim::TraceRecord::WindowWrite;
    fuzz::Expect(words > 0, what + " on " + s.name +
                                ": DD_OK, but the chip was sent nothing; trace tail:\n" +
                                s.chip().Tail(40));
  }
  if (fill && Plain(s, dst)) {
    Box box = BoxOf(asked.rDest);
    box.left = std::max<int64_t>(box.left, 0);
    box.top = std::max<int64_t>(box.top, 0);
    box.right = std::min<int64_t>(box.right, dst->gbl.wWidth);
    box.bottom = std::min<int64_t>(box.bottom, dst->gbl.wHeight);
    const DWORD bits = s.block->ddpfDisplay.dwRGBBitCount;
    const DWORD value =
        bits == 32 ? asked.bltFX.dwFillColor : asked.bltFX.dwFillColor & ((1u << bits) - 1);
    ExpectSurface(rig, s, *dst, box, what, [&](LONG, LONG) { return value; });
  }
  if (copy && src && Plain(s, dst) && Plain(s, src) && src->gbl.fpVidMem != dst->gbl.fpVidMem) {
    Box bs = BoxOf(asked.rSrc), bd = BoxOf(asked.rDest);
    if (bs.right - bs.left != bd.right - bd.left || bs.bottom - bs.top != bd.bottom - bd.top)
      return;  // a stretch: the texture unit's, which the simulated chip leaves at register level
    ClipInStep(&bs, &bd, *src, *dst);
    if (bd.Empty()) return;
    const DWORD bpp = s.block->ddpfDisplay.dwRGBBitCount / 8;
    ExpectSurface(rig, s, *dst, bd, what, [&](LONG x, LONG y) {
      const size_t at = static_cast<size_t>(y - bd.top + bs.top) * src->gbl.lPitch +
                        static_cast<size_t>(x - bd.left + bs.left) * bpp;
      DWORD v = 0;
      memcpy(&v, rig.Before(src->gbl.fpVidMem + at), bpp);
      return v;
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  if (!s.block->ddSurfaceCallbacks.Blt) return 0;  // the runtime emulates every Blt there
  for (int n = 0; in.More() && n < 16; ++n) OneBlt(rig, s, in);
  return 0;
}
