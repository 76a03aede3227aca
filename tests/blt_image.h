// What the Blt suites of every family share: pixels in an image of board
// memory (the expected picture after fills and copies), the Blt request as
// the runtime fills it, and the comparison of two paths' decoded writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "platform/ddk/blt.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

// An image of memory that a fixture maps surface pixels into.
class BltImage {
 public:
  virtual ~BltImage() = default;

  // Where pixel (x, y) of a surface of `bits` lies in the image (a 4-bit
  // pixel: the byte holding it).
  virtual size_t PixelByte(const sim::Surface& s, LONG x, LONG y, DWORD bits) const = 0;

  // 4-bit pixels are nibbles, the even pixel in the low one.
  DWORD Get(const std::vector<BYTE>& img, const sim::Surface& s, LONG x, LONG y, DWORD bits) const {
    const size_t at = PixelByte(s, x, y, bits);
    if (bits == 4) return (x & 1) ? img[at] >> 4 : img[at] & 0xF;
    DWORD v = 0;
    memcpy(&v, &img[at], bits / 8);
    return v;
  }
  void Put(std::vector<BYTE>& img, const sim::Surface& s, LONG x, LONG y, DWORD bits,
           DWORD v) const {
    const size_t at = PixelByte(s, x, y, bits);
    if (bits == 4)
      img[at] = (x & 1) ? static_cast<BYTE>((img[at] & 0x0F) | (v & 0xF) << 4)
                        : static_cast<BYTE>((img[at] & 0xF0) | (v & 0xF));
    else
      memcpy(&img[at], &v, bits / 8);
  }
  // The image after a fill of r with v.
  void ExpectFill(std::vector<BYTE>& img, const sim::Surface& s, RECTL r, DWORD bits,
                  DWORD v) const {
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) Put(img, s, x, y, bits, v);
  }
  // The image after a copy that keeps its source: every destination pixel
  // gets the source pixel as it was before the copy.
  void ExpectCopy(std::vector<BYTE>& img, const sim::Surface& src, RECTL rs,
                  const sim::Surface& dst, RECTL rd, DWORD bits) const {
    const std::vector<BYTE> before = img;
    for (LONG y = 0; y < rd.bottom - rd.top; ++y)
      for (LONG x = 0; x < rd.right - rd.left; ++x)
        Put(img, dst, rd.left + x, rd.top + y, bits,
            Get(before, src, rs.left + x, rs.top + y, bits));
  }
};

// Everything written so far has reached the chip.
inline void SettleChip(DriverBlock* block) {
  if (block->lpBoard->dwCommandPath == PATH_DMA) FlushCommandStream(block);
  DrainDma(block);
}

// The 2D state loaded and executed, the trace clear: what follows is the
// request's alone.
inline void Ready2D(DriverBlock* block, sim::Chip& chip) {
  if (ModeStateStale(block)) RebuildModeState(block);
  MakeDirectDrawCurrent(block);
  SettleChip(block);
  chip.ClearTrace();
}

// A Blt request as the runtime hands it to the callback.
inline DDHAL_BLTDATA BltRequest(sim::DirectDraw& dd, sim::Surface* dst, RECTL rd, sim::Surface* src,
                                RECTL rs, DWORD flags, DWORD rop, DWORD fx, DWORD fill,
                                DDCOLORKEY key) {
  DDHAL_BLTDATA r{};
  r.lpDD = &dd.gbl;
  r.lpDDDestSurface = dst ? &dst->lcl : nullptr;
  r.rDest = rd;
  r.lpDDSrcSurface = src ? &src->lcl : nullptr;
  r.rSrc = rs;
  r.dwFlags = flags;
  r.bltFX.dwSize = sizeof r.bltFX;
  r.bltFX.dwROP = rop;
  r.bltFX.dwDDFX = fx;
  r.bltFX.dwFillColor = fill;
  r.bltFX.ddckSrcColorkey = key;
  r.ddRVal = kUntouched;
  r.Blt = dd.block->ddSurfaceCallbacks.Blt;
  return r;
}

// Two paths' decoded core-register writes agree, register and value.
inline void ExpectSameWrites(const std::vector<sim::RegisterWrite>& fifo,
                             const std::vector<sim::RegisterWrite>& dma) {
  ASSERT_EQ(dma.size(), fifo.size());
  for (size_t i = 0; i < fifo.size(); ++i)
    ASSERT_EQ(dma[i], fifo[i]) << "write " << i << ": FIFO register 0x" << std::hex << fifo[i].reg
                               << " = 0x" << fifo[i].value << ", DMA register 0x" << dma[i].reg
                               << " = 0x" << dma[i].value;
}
