// The family-4 Blt callback's SRCCOPY through its two roads: the usual
// request (one format at the display's depth, both surfaces in local video
// memory, rectangles inside them) goes straight to the packed copy, every
// other one through the whole copy dispatch. A mirror-free DDBLT_DDFX takes
// the same request down the second road, which must send the same words
// and draw the same pixels; and requests the first road may not take reach
// the engine or the answer the second road gives them.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/blt4_fixture.h"

namespace {

using WordList = std::vector<std::pair<DWORD, DWORD>>;

// What sets a case's surfaces apart from two plain offscreen surfaces.
constexpr DWORD kOneSurface = 0x1;    // source and destination the same record
constexpr DWORD kSrcOwnFormat = 0x2;  // the source carries its own record of the display's format
constexpr DWORD kDstOwnFormat = 0x4;  // the same for the destination
constexpr DWORD kSrcPatched = 0x8;
constexpr DWORD kDstPatched = 0x10;

struct RouteCase {
  const char* name;
  DWORD display;  // display pixel size code
  DWORD srcWidth = 96, dstWidth = 96;
  DWORD surfaces = 0;  // k* above
  RECTL rs, rd;
};

void PrintTo(const RouteCase& k, std::ostream* os) { *os << k.name; }

class Blt4CopyRoutes : public Blt4Test, public ::testing::WithParamInterface<RouteCase> {
 protected:
  struct Run {
    DWORD handled;
    HRESULT ddRVal;
    WordList words;
    std::vector<BYTE> image;  // the framebuffer afterwards
  };
  Run Copy(sim::Surface& dst, RECTL rd, sim::Surface& src, RECTL rs, DWORD flags) {
    Seed();
    chip().ClearTrace();
    DDHAL_BLTDATA r = BltRequest(*dd, &dst, rd, &src, rs, DDBLT_ROP | DDBLT_WAIT | flags, SRCCOPY,
                                 DDBLTFX_NOTEARING, 0, {});
    const DWORD handled = r.Blt(&r);
    EXPECT_FALSE(block->lpBoard->dwFlags & BF_DRIVER_BUSY);
    Settle();
    return {handled, r.ddRVal, Writes(), Snapshot()};
  }
  static void MarkPatched(sim::Surface& s) {
    SurfacePrivate* record = SurfacePrivateOf(&s.lcl);
    ASSERT_NE(record, nullptr);
    record->dwFlags |= SPF_PATCHED;
  }
  static bool Wrote(const WordList& words, DWORD reg) {
    for (const auto& w : words)
      if (w.first == reg) return true;
    return false;
  }
};

TEST_P(Blt4CopyRoutes, BothRoadsSendTheSameWords) {
  const RouteCase& k = GetParam();
  Start(k.display);
  const DWORD bits = block->ddpfDisplay.dwRGBBitCount;
  const DDPIXELFORMAT display = block->ddpfDisplay;
  sim::Surface& dst = Offscreen(k.dstWidth, 40, (k.surfaces & kDstOwnFormat) ? &display : nullptr);
  sim::Surface& src =
      (k.surfaces & kOneSurface)
          ? dst
          : Offscreen(k.srcWidth, 40, (k.surfaces & kSrcOwnFormat) ? &display : nullptr);
  const bool srcPatched = (k.surfaces & kSrcPatched) != 0;
  const bool dstPatched = (k.surfaces & kDstPatched) != 0;
  if (srcPatched) MarkPatched(src);
  if (dstPatched) MarkPatched(dst);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  ExpectCopy(expected, src, k.rs, dst, k.rd, bits);

  const Run usual = Copy(dst, k.rd, src, k.rs, 0);
  const Run whole = Copy(dst, k.rd, src, k.rs, DDBLT_DDFX);
  EXPECT_EQ(usual.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(usual.ddRVal, DD_OK);
  EXPECT_EQ(whole.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(whole.ddRVal, DD_OK);
  EXPECT_TRUE(Wrote(usual.words, reg::CopySourceOffset));
  EXPECT_EQ(usual.words, whole.words);
  EXPECT_TRUE(usual.image == whole.image) << "the two roads drew different pixels";
  // Exactly one side patched: the converting copy marks that side and
  // changes the layout; any other copy moves the pixels as they are.
  bool converts = false;
  for (const auto& w : usual.words)
    if (w.first == reg::FramebufferReadControl || w.first == reg::Reg0x15dReadControl)
      converts |= (w.second & 0x2040000) != 0;
  EXPECT_EQ(converts, srcPatched != dstPatched);
  if (!converts) {
    EXPECT_EQ(FirstDifference(expected), -1);
  }
}

const RouteCase kRouteCases[] = {
    {.name = "Between16", .display = PSIZE_16BPP, .rs = {3, 2, 40, 30}, .rd = {10, 5, 47, 33}},
    {.name = "Between8Phase", .display = PSIZE_8BPP, .rs = {5, 1, 50, 9}, .rd = {2, 20, 47, 28}},
    // Both rectangles the whole surface: every edge at its bound.
    {.name = "Whole32", .display = PSIZE_32BPP, .rs = {0, 0, 96, 40}, .rd = {0, 0, 96, 40}},
    {.name = "At24Bits", .display = PSIZE_24BPP, .rs = {3, 2, 40, 30}, .rd = {10, 5, 47, 33}},
    // 24-bit pixels are three bytes: the distance between the surfaces
    // and their pitches divide by 3, whichever record holds the format.
    {.name = "At24BitsOtherPitches",
     .display = PSIZE_24BPP,
     .srcWidth = 40,
     .dstWidth = 200,
     .surfaces = kSrcOwnFormat | kDstOwnFormat,
     .rs = {1, 3, 33, 19},
     .rd = {150, 20, 182, 36}},
    {.name = "WithinUpAt24Bits",
     .display = PSIZE_24BPP,
     .surfaces = kOneSurface,
     .rs = {10, 8, 50, 36},
     .rd = {17, 2, 57, 30}},
    {.name = "OtherPitches",
     .display = PSIZE_16BPP,
     .srcWidth = 40,
     .dstWidth = 200,
     .rs = {1, 3, 33, 19},
     .rd = {150, 20, 182, 36}},
    {.name = "WithinRightOnTheSameLines",
     .display = PSIZE_16BPP,
     .surfaces = kOneSurface,
     .rs = {3, 4, 60, 20},
     .rd = {9, 4, 66, 20}},
    {.name = "WithinDownAt8Bits",
     .display = PSIZE_8BPP,
     .surfaces = kOneSurface,
     .rs = {10, 2, 50, 30},
     .rd = {11, 8, 51, 36}},
    {.name = "WithinUpAt32Bits",
     .display = PSIZE_32BPP,
     .surfaces = kOneSurface,
     .rs = {10, 8, 50, 36},
     .rd = {17, 2, 57, 30}},
    {.name = "SourceOwnFormatRecord",
     .display = PSIZE_16BPP,
     .surfaces = kSrcOwnFormat,
     .rs = {3, 2, 40, 30},
     .rd = {10, 5, 47, 33}},
    {.name = "BothOwnFormatRecords",
     .display = PSIZE_32BPP,
     .surfaces = kSrcOwnFormat | kDstOwnFormat,
     .rs = {3, 2, 40, 30},
     .rd = {10, 5, 47, 33}},
    {.name = "BothPatched",
     .display = PSIZE_16BPP,
     .srcWidth = 64,
     .dstWidth = 64,
     .surfaces = kSrcPatched | kDstPatched,
     .rs = {0, 0, 32, 32},
     .rd = {32, 0, 64, 32}},
    {.name = "IntoPatched",
     .display = PSIZE_16BPP,
     .srcWidth = 64,
     .dstWidth = 64,
     .surfaces = kDstPatched,
     .rs = {0, 0, 32, 32},
     .rd = {0, 0, 32, 32}},
    {.name = "OutOfPatched",
     .display = PSIZE_16BPP,
     .srcWidth = 64,
     .dstWidth = 64,
     .surfaces = kSrcPatched,
     .rs = {0, 0, 32, 32},
     .rd = {0, 0, 32, 32}},
};

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4CopyRoutes, ::testing::ValuesIn(kRouteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Surfaces the engines cannot address: memory below the framebuffer, or a
// pitch past the partial-products table, on either side. The runtime gets
// the request back and the chip no word.
TEST_F(Blt4CopyRoutes, SurfacesOutOfTheEnginesReachAreTheRuntimes) {
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(64, 32);
  sim::Surface& b = Offscreen(64, 32);
  struct Change {
    const char* what;
    void (*apply)(DDRAWI_DDRAWSURFACE_GBL& g, FLATPTR frameBuffer);
  };
  const Change changes[] = {
      {"below the framebuffer",
       [](DDRAWI_DDRAWSURFACE_GBL& g, FLATPTR fb) { g.fpVidMem = fb - 4096; }},
      {"pitch past the table",
       [](DDRAWI_DDRAWSURFACE_GBL& g, FLATPTR) {
         g.lPitch = static_cast<LONG>(PARTIAL_PRODUCT_ENTRIES * 32 * 2);
       }},
  };
  for (const Change& c : changes) {
    for (sim::Surface* changed : {&a, &b}) {
      SCOPED_TRACE(std::string(c.what) + (changed == &a ? ", source" : ", destination"));
      const DDRAWI_DDRAWSURFACE_GBL kept = changed->gbl;
      c.apply(changed->gbl, block->fpFrameBuffer);
      Ready();
      chip().ClearTrace();
      DDHAL_BLTDATA r = BltRequest(*dd, &b, {8, 4, 40, 20}, &a, {2, 1, 34, 17},
                                   DDBLT_ROP | DDBLT_WAIT, SRCCOPY, 0, 0, {});
      EXPECT_EQ(r.Blt(&r), DDHAL_DRIVER_NOTHANDLED);
      EXPECT_FALSE(block->lpBoard->dwFlags & BF_DRIVER_BUSY);
      Settle();
      EXPECT_TRUE(Writes().empty());
      changed->gbl = kept;
    }
  }
}

}  // namespace
