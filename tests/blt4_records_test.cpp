// The family-4 Blt callback reads its surfaces' records afresh at every
// call: one request used again after a surface's memory moved (as a flip
// swaps the buffers of a chain), its pitch changed, or its own pixel format
// changed draws where and how the records say at that call, on both
// command paths.
#include <vector>

#include "tests/blt4_fixture.h"

namespace {

constexpr DWORD kH = DDHAL_DRIVER_HANDLED;

class Blt4Records : public Blt4Test, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { Start(PSIZE_16BPP, /*dma=*/GetParam()); }

  // Runs a request the runtime keeps and hands in again, and lets the chip
  // execute what it wrote.
  DWORD Run(DDHAL_BLTDATA& r) {
    const DWORD handled = r.Blt(&r);
    EXPECT_EQ(r.ddRVal, DD_OK);
    EXPECT_FALSE(block->lpBoard->dwFlags & BF_DRIVER_BUSY);
    Settle();
    return handled;
  }
  // The packed copy's offset word in the trace since the last ClearTrace.
  bool PackedCopySeen() {
    for (const sim::RegisterWrite& w : chip().CoreWrites())
      if (w.reg == reg::CopySourceOffset) return true;
    return false;
  }

  // A 16-bit fill of r with `first`; then `change` alters the surface's
  // records and the same request, with `second`, fills again at `bitsAfter`
  // bits per pixel. Each fill lands where the records said at its call.
  template <typename Change>
  void FillChangeFill(sim::Surface& s, RECTL r, DWORD first, Change change, DWORD bitsAfter,
                      DWORD second) {
    Ready();
    Seed();
    std::vector<BYTE> expected = Snapshot();
    DDHAL_BLTDATA q =
        BltRequest(*dd, &s, r, nullptr, {}, DDBLT_COLORFILL | DDBLT_WAIT, 0, 0, first, {});
    ASSERT_EQ(Run(q), kH);
    ExpectFill(expected, s, r, 16, first);
    EXPECT_EQ(FirstDifference(expected), -1);

    change();
    q.bltFX.dwFillColor = second;
    ASSERT_EQ(Run(q), kH);
    ExpectFill(expected, s, r, bitsAfter, second);
    EXPECT_EQ(FirstDifference(expected), -1);
  }

  static void SwapMemory(sim::Surface& a, sim::Surface& b) {
    std::swap(a.gbl.fpVidMem, b.gbl.fpVidMem);
  }
};

// A fill, then the surface's memory moves to where another surface was: the
// same request fills the new place, and the old one keeps the first fill.
TEST_P(Blt4Records, FillFollowsMovedMemory) {
  sim::Surface& a = Offscreen(64, 32);
  sim::Surface& b = Offscreen(64, 32);
  FillChangeFill(
      a, {4, 3, 40, 20}, 0x1234, [&] { SwapMemory(a, b); }, 16, 0xBEEF);
}

// A copy, then source and destination swap memory: the same request copies
// the other way, from what was the destination's memory.
TEST_P(Blt4Records, CopyFollowsSwappedMemory) {
  sim::Surface& a = Offscreen(64, 32);
  sim::Surface& b = Offscreen(64, 32);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  DDHAL_BLTDATA r = BltRequest(*dd, &b, {8, 4, 40, 20}, &a, {2, 1, 34, 17}, DDBLT_ROP | DDBLT_WAIT,
                               SRCCOPY, 0, 0, {});
  ASSERT_EQ(Run(r), kH);
  ExpectCopy(expected, a, {2, 1, 34, 17}, b, {8, 4, 40, 20}, 16);
  EXPECT_EQ(FirstDifference(expected), -1);

  SwapMemory(a, b);
  chip().ClearTrace();
  ASSERT_EQ(Run(r), kH);
  EXPECT_TRUE(PackedCopySeen());
  ExpectCopy(expected, a, {2, 1, 34, 17}, b, {8, 4, 40, 20}, 16);
  EXPECT_EQ(FirstDifference(expected), -1);
}

// The pitch doubles (the surface seen as half as many lines twice as far
// apart): the next fill walks the new pitch.
TEST_P(Blt4Records, FillFollowsAChangedPitch) {
  sim::Surface& a = Offscreen(64, 32);
  FillChangeFill(
      a, {0, 0, 64, 16}, 0x0F0F,
      [&] {
        a.gbl.lPitch *= 2;
        a.gbl.wHeight /= 2;
      },
      16, 0x7A7A);
}

// A surface of its own format changes from 16 to 32 bits per pixel (half as
// many pixels on the same lines): the next fill writes 32-bit pixels at the
// 32-bit offset and pitch.
TEST_P(Blt4Records, FillFollowsAChangedFormat) {
  const DDPIXELFORMAT f16 = sim::FormatOfBits(16);
  sim::Surface& a = Offscreen(64, 32, &f16);
  ASSERT_TRUE(a.lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT);
  FillChangeFill(
      a, {2, 2, 30, 12}, 0x5A5A,
      [&] {
        a.gbl.ddpfSurface = sim::FormatOfBits(32);
        a.gbl.wWidth /= 2;
      },
      32, 0x89ABCDEF);
}

// A source of its own format leaves the display's layout (5:6:5 to 5:5:5):
// the same request no longer takes the packed copy, which would copy the
// bits unconverted; moved back, it takes it again.
TEST_P(Blt4Records, CopyFollowsTheSourcesFormat) {
  const DDPIXELFORMAT f565 = sim::FormatOfBits(16);
  sim::Surface& a = Offscreen(64, 32, &f565);
  sim::Surface& b = Offscreen(64, 32);
  Ready();
  DDHAL_BLTDATA r = BltRequest(*dd, &b, {0, 0, 16, 8}, &a, {0, 0, 16, 8}, DDBLT_ROP | DDBLT_WAIT,
                               SRCCOPY, 0, 0, {});
  ASSERT_EQ(Run(r), kH);
  EXPECT_TRUE(PackedCopySeen());

  a.gbl.ddpfSurface.dwRBitMask = 0x7C00;
  a.gbl.ddpfSurface.dwGBitMask = 0x03E0;
  chip().ClearTrace();
  ASSERT_EQ(Run(r), kH);
  EXPECT_FALSE(PackedCopySeen());

  a.gbl.ddpfSurface = f565;
  chip().ClearTrace();
  ASSERT_EQ(Run(r), kH);
  EXPECT_TRUE(PackedCopySeen());
}

INSTANTIATE_TEST_SUITE_P(Paths, Blt4Records, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dma" : "Fifo"; });

}  // namespace
