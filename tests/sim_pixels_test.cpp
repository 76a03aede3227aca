// Reading a board's pixels back (sim/pixels.h): the layouts of the
// DirectDraw formats, each component widened by repeating its bits, and a
// surface read through its own format or the display's.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "sim/board.h"
#include "sim/pixels.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

namespace {

struct LayoutCase {
  const char* name;
  DDPIXELFORMAT format;
  uint32_t pixel;    // a stored pixel
  uint32_t argb;     // what it reads as
  uint32_t written;  // what 0x80ff8040 packs to
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ReadsAndPacksEachComponent) {
  const LayoutCase& c = GetParam();
  sim::PixelLayout l;
  ASSERT_TRUE(sim::PixelLayout::FromFormat(c.format, &l));
  EXPECT_EQ(l.bytes, c.format.dwRGBBitCount / 8);
  EXPECT_EQ(l.Unpack(c.pixel), c.argb);
  EXPECT_EQ(l.Pack(0x80ff8040), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LayoutTest,
    ::testing::Values(LayoutCase{"Rgb565", sim::Rgb565(), 0xf81f, 0xffff00ff, 0xfc08},
                      LayoutCase{"Rgb555", sim::Rgb555(), 0x7c1f, 0xffff00ff, 0x7e08},
                      LayoutCase{"Argb1555", sim::Argb1555(), 0x03e0, 0x0000ff00, 0xfe08},
                      LayoutCase{"Argb4444", sim::Argb4444(), 0x8421, 0x88442211, 0x8f84},
                      LayoutCase{"Argb8888", sim::Argb8888(), 0x01234567, 0x01234567, 0x80ff8040},
                      LayoutCase{"Palette8", sim::PaletteFormat(8), 0xe3, 0xffff00ff, 0xf1}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// A format whose masks have holes is not a layout.
TEST(PixelLayout, MasksWithHolesAreRefused) {
  sim::PixelLayout l;
  EXPECT_FALSE(sim::PixelLayout::FromFormat(sim::RgbFormat(16, 0xf00f, 0x0ff0, 0), &l));
  EXPECT_FALSE(sim::PixelLayout::FromFormat(sim::RgbFormat(12, 0xf00, 0xf0, 0xf), &l));
}

class ReadSurfaceTest : public BoardTest {};

// A surface reads through its own format, one without through the
// display's; pixels outside the board's memory read as 0 and are counted.
TEST_F(ReadSurfaceTest, ReadsThroughTheSurfacesFormat) {
  DriverBlock* block = Init(Family(FAMILY_4, 9));
  ASSERT_NE(block, nullptr);
  sim::DirectDraw dd(block);
  const sim::Board& board = *world().BoardOf(block->lpBoard);
  sim::SurfaceGroup& own = dd.Offscreen(4, 2, nullptr);
  const DDPIXELFORMAT argb = sim::Argb8888();
  sim::SurfaceGroup& wide = dd.Offscreen(4, 2, &argb);
  ASSERT_EQ(dd.Create(own).ddRVal, DD_OK);
  ASSERT_EQ(dd.Create(wide).ddRVal, DD_OK);
  const WORD p565 = 0x07e0;  // green on the 5:6:5 display
  const DWORD p8888 = 0xff102030;
  memcpy(reinterpret_cast<void*>(own[0].gbl.fpVidMem + own[0].gbl.lPitch + 6), &p565, 2);
  memcpy(reinterpret_cast<void*>(wide[0].gbl.fpVidMem + 4), &p8888, 4);
  const sim::Image a = sim::ReadSurface(board, own[0].lcl),
                   b = sim::ReadSurface(board, wide[0].lcl);
  ASSERT_EQ(a.width, 4u);
  ASSERT_EQ(a.height, 2u);
  EXPECT_EQ(a.At(3, 1), 0x00ff00u);
  EXPECT_EQ(a.At(0, 0), 0u);
  EXPECT_EQ(b.At(1, 0), 0x102030u);
  EXPECT_EQ(a.outside + b.outside, 0u);
  const sim::Image off = sim::ReadPixels(board, 16, 8, 2, 2, sim::PixelLayout::Rgb565());
  EXPECT_EQ(off.outside, 4u);
  EXPECT_EQ(off.At(1, 1), 0u);
}

}  // namespace
