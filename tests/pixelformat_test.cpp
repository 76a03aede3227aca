// Pixel-format rows of surfaces as the runtime describes them, and the
// pixel size code of a bit count.
#include <ostream>

#include "core/pixelformat.h"

#include "sim/surfaces.h"
#include "tests/fixture.h"

namespace {

using sim::RgbFormat;

// The row is an index into PixelFormatTable, and the test turns it into the address the lookup
// must return.
struct FormatCase {
  const char* name;
  DDPIXELFORMAT format;
  DWORD row;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; without it a failing case is printed as raw bytes.
void PrintTo(const FormatCase& k, std::ostream* os) { *os << k.name; }

// Replaces the whole flag word instead of adding to it, so a caller must repeat the flags it wants
// to keep, as the FourCCBeforePalette case does with DDPF_FOURCC.
DDPIXELFORMAT WithFlags(DDPIXELFORMAT pf, DWORD flags) {
  pf.dwFlags = flags;
  return pf;
}

class PixelFormatLookupTest : public BoardTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PixelFormatLookupTest, SurfaceFormatSelectsItsRow) {
  const FormatCase& k = GetParam();
  DriverBlock* block = Init(Family(FAMILY_4, 9));
  // ASSERT leaves the test here on a failed Init, before the DirectDraw object is built on a null
  // block.
  ASSERT_NE(block, nullptr);
  sim::DirectDraw dd(block);
  sim::SurfaceGroup& s = dd.Offscreen(64, 64, &k.format);
  // Addresses are compared, not contents, so two rows holding equal values would still be told
  // apart.
  EXPECT_EQ(GetSurfacePixelFormat(&s[0].lcl), &PixelFormatTable[k.row]);
}

INSTANTIATE_TEST_SUITE_P(
    PixelFormat, PixelFormatLookupTest,
    ::testing::Values(
        FormatCase{"Y411", sim::FourCCFormat(FOURCC_Y411), PFROW_Y411},
        FormatCase{"YUY2", sim::FourCCFormat(FOURCC_YUY2), PFROW_YUY2},
        FormatCase{"OtherFourCCIsArgb8888", sim::FourCCFormat(MakeFourCC('U', 'Y', 'V', 'Y')),
                   PFROW_ARGB8888},
        // FOURCC is tested before the palette flags and the bit count.
        FormatCase{"FourCCBeforePalette",
                   WithFlags(sim::FourCCFormat(FOURCC_YUY2), DDPF_FOURCC | DDPF_PALETTEINDEXED8),
                   PFROW_YUY2},
        FormatCase{"Palette4", sim::PaletteFormat(4), PFROW_PALETTE4},
        FormatCase{"Palette8", sim::PaletteFormat(8), PFROW_PALETTE8},
        FormatCase{"ZeroBitsIsPalette8", RgbFormat(0, 0, 0, 0), PFROW_PALETTE8},
        FormatCase{"Rgb332", RgbFormat(8, 0xE0, 0x1C, 0x3), PFROW_RGB332},
        FormatCase{"Other8BitIs2321", RgbFormat(8, 0xC0, 0x38, 0x6, 0x1), PFROW_ARGB2321},
        FormatCase{"Argb4444", sim::Argb4444(), PFROW_ARGB4444},
        FormatCase{"Argb1555", sim::Argb1555(), PFROW_ARGB1555},
        FormatCase{"Rgb555", sim::Rgb555(), PFROW_RGB555},
        FormatCase{"Rgb565", sim::Rgb565(), PFROW_RGB565},
        FormatCase{"Other16BitIs565", RgbFormat(16, 0x3F, 0x7C0, 0xF800), PFROW_RGB565},
        FormatCase{"Argb8888", sim::Argb8888(), PFROW_ARGB8888},
        FormatCase{"Rgb888In32", RgbFormat(32, 0xFF0000, 0xFF00, 0xFF), PFROW_RGB888},
        FormatCase{"Rgb888In24NoAlpha", RgbFormat(24, 0xFF0000, 0xFF00, 0xFF), PFROW_RGB888},
        FormatCase{"Argb In24", RgbFormat(24, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), PFROW_ARGB8888},
        FormatCase{"OddBitCountIsArgb8888", RgbFormat(12, 0xF00, 0xF0, 0xF), PFROW_ARGB8888}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "Argb
      // In24" becomes "Argb_In24". Names must also stay unique after the replacement.
      std::string n = info.param.name;
      for (char& c : n)
        if (c == ' ') c = '_';
      return n;
    });

// The red mask separates the two 16-bit displays, 0xF800 for 565 and 0x7C00 for 555; the other
// cases leave it 0.
struct DisplayCase {
  const char* name;
  DWORD pixelSize, redMask, row;
};

void PrintTo(const DisplayCase& k, std::ostream* os) { *os << k.name; }

class DisplayFormatTest : public BoardTest, public ::testing::WithParamInterface<DisplayCase> {};

// A surface without its own format has the display's, as its DirectDraw
// object records it.
TEST_P(DisplayFormatTest, SurfaceWithoutFormatTakesTheDisplays) {
  const DisplayCase& k = GetParam();
  sim::BoardConfig c = Family(FAMILY_4, 9);
  // The mode has to be changed before Init, which receives this configuration and yields the block
  // whose display format is checked below.
  c.mode.pixelSizeCode = k.pixelSize;
  c.mode.redMask = k.redMask;
  DriverBlock* block = Init(c);
  ASSERT_NE(block, nullptr);
  sim::DirectDraw dd(block);
  sim::SurfaceGroup& s = dd.Offscreen(64, 64);
  EXPECT_EQ(GetSurfacePixelFormat(&s[0].lcl), &PixelFormatTable[k.row]);
  EXPECT_EQ(SurfaceBitCount(&s[0].lcl), block->ddpfDisplay.dwRGBBitCount);
  // The surface's own format is only read when its flag says it has one.
  s[0].gbl.ddpfSurface = sim::Argb4444();
  // None of the display cases expects the 4444 row, so a lookup that read the format just stored
  // would fail in each of them.
  EXPECT_EQ(GetSurfacePixelFormat(&s[0].lcl), &PixelFormatTable[k.row]);
}

INSTANTIATE_TEST_SUITE_P(PixelFormat, DisplayFormatTest,
                         ::testing::Values(DisplayCase{"Rgb565", PSIZE_16BPP, 0xF800, PFROW_RGB565},
                                           DisplayCase{"Rgb555", PSIZE_16BPP, 0x7C00, PFROW_RGB555},
                                           DisplayCase{"Rgb888", PSIZE_32BPP, 0, PFROW_RGB888},
                                           DisplayCase{"Palette8", PSIZE_8BPP, 0, PFROW_PALETTE8}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null surface or format still yields a pointer into the table, not a null pointer.
TEST(PixelFormat, NullSurfaceIsRowZero) {
  EXPECT_EQ(GetSurfacePixelFormat(nullptr), &PixelFormatTable[0]);
  EXPECT_EQ(PixelFormatRowOf(nullptr), &PixelFormatTable[0]);
}

TEST(PixelFormat, SizeCodeOfEveryBitCountBelow48AndNoneAbove) {
  for (DWORD bits = 0; bits < 64; ++bits) {
    DWORD expected = PSIZE_8BPP;
    // Dividing by 4 groups the counts in fours: 16 to 19 give 4 and expect the 16-bit code, while
    // 15 gives 3 and keeps the 8-bit default, as do 0 to 3 and 36 to 47.
    switch (bits / 4) {
      case 1: expected = PSIZE_4BPP; break;
      case 4: expected = PSIZE_16BPP; break;
      case 6: expected = PSIZE_24BPP; break;
      case 8: expected = PSIZE_32BPP; break;
      default: break;
    }
    // Comes after the switch because counts from 48 up fall into its default and would otherwise
    // keep the 8-bit code.
    if (bits >= 48) expected = PSIZE_UNSUPPORTED;
    EXPECT_EQ(SizeCodeOfBitCount(bits), expected) << bits;
  }
  // The largest DWORD lies far beyond the loop and would read as -1, hence below 48, if the limit
  // were compared as a signed number.
  EXPECT_EQ(SizeCodeOfBitCount(0xFFFFFFFFu), PSIZE_UNSUPPORTED);
}

}  // namespace
