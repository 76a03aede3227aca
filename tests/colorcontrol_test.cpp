// ColorControl as GetDriverInfo hands it out: GET and SET of brightness,
// contrast and gamma, the gamma ramp given to GDI, refusals of values the
// ramp arithmetic is not defined for, and palettised displays.
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "sim/gdi_log.h"
#include "tests/display_fixture.h"

namespace {

using sim::BoardConfig;

// Drives the colour callback the way DirectDraw would. StartColor brings up a board, asks the
// driver for its colour callbacks and keeps the pointer; Call wraps a DDCOLORCONTROL in the HAL's
// record, and Set builds one for a SET. The control and primary members are null until StartColor
// has run, so a test calls it first and asserts on its result.
class ColorControlTest : public DisplayTest {
 protected:
  // Returns null when the board does not start or no callback was handed out. The pixel size is a
  // parameter because the palettised case needs an 8 bpp mode; the other tests take 16 bpp.
  DriverBlock* StartColor(DWORD pixelSize = PSIZE_16BPP) {
    BoardConfig c = Family(FAMILY_4, 9);
    c.mode.pixelSizeCode = pixelSize;
    if (!Start(c)) return nullptr;
    HRESULT answer = kUntouched;
    const auto cc =
        DriverInfo<DDHAL_DDCOLORCONTROLCALLBACKS>(block, GUID_ColorControlCallbacks, &answer);
    EXPECT_EQ(answer, DD_OK);
    EXPECT_EQ(cc.dwFlags & 1, 1u);
    control = cc.ColorControl;
    primary = &dd->Primary()[0];
    return control ? block : nullptr;
  }
  sim::CallResult Call(DWORD flags, DDCOLORCONTROL* c) {
    DDHAL_COLORCONTROLDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDSurface = &primary->lcl;
    r.lpColorData = c;
    r.dwFlags = flags;
    // Seeded so that a callback which leaves the result alone hands back kUntouched and not an
    // indeterminate value.
    r.ddRVal = kUntouched;
    r.ColorControl = control;
    const DWORD handled = control(&r);
    return {handled, r.ddRVal};
  }
  // Fills in the three values whatever the flags in which say, so a test can pass a bad value
  // without its flag and see that it is ignored. The handled check sits here; callers compare the
  // returned ddRVal alone.
  HRESULT Set(DWORD which, LONG brightness, LONG contrast, LONG gamma) {
    DDCOLORCONTROL c{};
    c.dwSize = sizeof c;
    c.dwFlags = which;
    c.lBrightness = brightness;
    c.lContrast = contrast;
    c.lGamma = gamma;
    const sim::CallResult r = Call(DDRAWI_SETCOLOR, &c);
    EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
    return r.ddRVal;
  }
  // Reads the driver block directly and not through a GET, so a fault in the reporting path cannot
  // hide a wrongly stored value.
  void ExpectStored(LONG brightness, LONG contrast, LONG gamma) {
    EXPECT_EQ(block->lBrightness, brightness);
    EXPECT_EQ(block->lContrast, contrast);
    EXPECT_EQ(block->lGamma, gamma);
  }
  sim::GdiLog& gdi() { return world().gdi; }
  // Holds 768 words: 256 for red, then green from 256, then blue from 512. Calling back() on an
  // empty list is undefined, so a SET must have loaded a ramp first.
  const std::array<WORD, 768>& LastRamp() { return gdi().ramps.back(); }

  DDHAL_CALLBACK control = nullptr;
  sim::Surface* primary = nullptr;
};

constexpr DWORD kAll = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_GAMMA;

TEST_F(ColorControlTest, GetReportsTheStoredValues) {
  ASSERT_NE(StartColor(), nullptr);
  DDCOLORCONTROL c{};
  c.dwSize = sizeof c;
  sim::CallResult r = Call(DDRAWI_GETCOLOR, &c);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  // 0x23 is brightness 0x01, contrast 0x02 and gamma 0x20 together. The flags went in as 0, so the
  // driver itself names the values it reports.
  EXPECT_EQ(c.dwFlags, 0x23u);
  EXPECT_EQ(c.lBrightness, 0);
  EXPECT_EQ(c.lContrast, 10000);
  EXPECT_EQ(c.lGamma, 100);

  // Gamma goes in as 0 without its flag; had it been stored, the GET below would report 0 where
  // 100 is expected.
  ASSERT_EQ(Set(DDCOLOR_CONTRAST, 0, 12345, 0), DD_OK);
  r = Call(DDRAWI_GETCOLOR, &c);
  EXPECT_EQ(c.lContrast, 12345);
  EXPECT_EQ(c.lBrightness, 0);
  EXPECT_EQ(c.lGamma, 100) << "only the flagged value was stored";
}

TEST_F(ColorControlTest, DefaultsGiveTheIdentityRampOnTheScreensContext) {
  ASSERT_NE(StartColor(), nullptr);
  ASSERT_EQ(Set(kAll, 0, 10000, 100), DD_OK);
  ASSERT_EQ(gdi().ramps.size(), 1u);
  const auto& ramp = LastRamp();
  for (DWORD i = 0; i < 256; ++i) {
    // Entry 0 gives 256 and entry 127 gives 32768. Entry 255 would give 65536, which does not fit
    // a WORD, so it is held at 65535.
    const DWORD want = i == 255 ? 65535 : (i + 1) * 256;
    ASSERT_EQ(ramp[i], want) << i;
    ASSERT_EQ(ramp[256 + i], want) << "green " << i;
    ASSERT_EQ(ramp[512 + i], want) << "blue " << i;
  }
  EXPECT_EQ(gdi().rampDcs.back(), reinterpret_cast<HDC>(sim::GdiLog::kScreenDc));
  // One context fetched and a balance of 0 mean it was given back once; a missing release would
  // leave the balance off zero.
  EXPECT_EQ(gdi().getDcCalls, 1);
  EXPECT_EQ(gdi().dcBalance, 0) << "the screen's context is released";
  EXPECT_EQ(gdi().foreignReleases, 0);
}

// Fields whose flag is not in which are left at 0. That works because unflagged values are
// ignored: a flagged contrast or gamma of 0 would be refused.
struct CurveCase {
  const char* name;
  DWORD which;
  LONG brightness, contrast, gamma;
  std::vector<std::pair<DWORD, DWORD>> entries;  // index, value (within 1)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CurveCase; failures then show the case's name.
void PrintTo(const CurveCase& k, std::ostream* os) { *os << k.name; }

class ColorCurveTest : public ColorControlTest, public ::testing::WithParamInterface<CurveCase> {};

// Hand-computed points of each stage of the curve: x = (i + 1) / 256.
TEST_P(ColorCurveTest, RampFollowsTheCurve) {
  const CurveCase& cc = GetParam();
  ASSERT_NE(StartColor(), nullptr);
  ASSERT_EQ(Set(cc.which, cc.brightness, cc.contrast, cc.gamma), DD_OK);
  const auto& ramp = LastRamp();
  for (auto [i, v] : cc.entries) {
    // The tolerance of 1 absorbs rounding. For allThree, entry 31: x = 32 / 256 = 0.125, gamma
    // gives 0.375, contrast 0.125, brightness 0.5625, and 0.5625 x 65536 = 36864.
    EXPECT_NEAR(ramp[i], v, 1) << "entry " << i;
    EXPECT_EQ(ramp[i], ramp[256 + i]);
    EXPECT_EQ(ramp[i], ramp[512 + i]);
  }
  // The hand-computed points are few; this walks the whole red curve and catches a drop where two
  // segments of the curve meet.
  for (DWORD i = 1; i < 256; ++i) EXPECT_GE(ramp[i], ramp[i - 1]) << "monotonic at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Color, ColorCurveTest,
    ::testing::Values(
        // G = 0.75: y = 3x below the knee at 0.25, x / 3 + 2 / 3 above it.
        CurveCase{"gamma300", DDCOLOR_GAMMA, 0, 0, 300, {{31, 24576}, {127, 54613}, {255, 65535}}},
        // K = 0.75: y / 3 below 0.375, 3y - 1 to 0.625, y / 3 + 2 / 3 above.
        CurveCase{"contrast15000",
                  DDCOLOR_CONTRAST,
                  0,
                  15000,
                  0,
                  {{63, 5461}, {95, 8192}, {127, 32768}, {191, 60074}}},
        // B = 0.5: v = (y / 2 + 1 / 2) x 65536.
        CurveCase{"brightness5000",
                  DDCOLOR_BRIGHTNESS,
                  5000,
                  0,
                  0,
                  {{0, 32896}, {127, 49152}, {255, 65535}}},
        // The stages in turn: x = 0.5 -> 0.8333 (gamma) -> 0.9444 (contrast) -> 0.9722.
        CurveCase{"allThree", kAll, 5000, 15000, 300, {{31, 36864}, {127, 63716}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ColorControlTest, PalettisedDisplayOffersNoControl) {
  ASSERT_NE(StartColor(PSIZE_8BPP), nullptr);
  // Both directions answer DD_OK here, not an error. The cleared dwFlags is what tells the caller
  // that nothing can be controlled, and the preset 5000 must survive because a GET has nothing to
  // write.
  for (DWORD flags : {DDRAWI_GETCOLOR, DDRAWI_SETCOLOR}) {
    DDCOLORCONTROL c{};
    c.dwSize = sizeof c;
    c.dwFlags = kAll;
    c.lBrightness = 5000;
    c.lContrast = 15000;
    c.lGamma = 300;
    const sim::CallResult r = Call(flags, &c);
    EXPECT_EQ(r.ddRVal, DD_OK);
    EXPECT_EQ(c.dwFlags, 0u) << flags;
    EXPECT_EQ(c.lBrightness, 5000) << "nothing reported";
  }
  // The SET carried values that are in range, so finding the defaults here shows that the display
  // type stopped them and not the range check.
  ExpectStored(0, 10000, 100);
  EXPECT_TRUE(gdi().ramps.empty());
  EXPECT_EQ(gdi().getDcCalls, 0);
}

TEST_F(ColorControlTest, NeitherGetNorSetIsInvalid) {
  ASSERT_NE(StartColor(), nullptr);
  DDCOLORCONTROL c{};
  c.dwFlags = kAll;
  c.lContrast = 15000;
  // 0x4 is neither the GET nor the SET flag. The call still counts as handled, with the error in
  // ddRVal, and the contrast of 15000 must not reach the block.
  const sim::CallResult r = Call(0x4, &c);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, E_INVALIDARG);
  ExpectStored(0, 10000, 100);
  EXPECT_TRUE(gdi().ramps.empty());
}

struct RangeCase {
  const char* name;
  DWORD which;
  LONG brightness, contrast, gamma;
  bool accepted;
};

void PrintTo(const RangeCase& k, std::ostream* os) { *os << k.name; }

class ColorRangeTest : public ColorControlTest, public ::testing::WithParamInterface<RangeCase> {};

// Values outside the arithmetic's domain are refused whole; the stored
// values and the ramp on the screen stay as they were.
TEST_P(ColorRangeTest, OutOfRangeSetIsRefused) {
  const RangeCase& rc = GetParam();
  ASSERT_NE(StartColor(), nullptr);
  // Starts from values that differ from the defaults, so a refusal that fell back to the defaults
  // would be noticed as well as one that stored the bad value.
  ASSERT_EQ(Set(kAll, 1000, 12000, 150), DD_OK);
  // The opening SET has already loaded a ramp, so later checks compare with this count: one more
  // when accepted, the same when refused.
  const size_t ramps = gdi().ramps.size();
  const HRESULT r = Set(rc.which, rc.brightness, rc.contrast, rc.gamma);
  if (rc.accepted) {
    EXPECT_EQ(r, DD_OK);
    EXPECT_EQ(gdi().ramps.size(), ramps + 1);
    return;
  }
  EXPECT_EQ(r, DDERR_INVALIDPARAMS);
  ExpectStored(1000, 12000, 150);
  EXPECT_EQ(gdi().ramps.size(), ramps);
}

// Together the cases fix the accepted ranges: brightness 0 to 10000, contrast 1 to 19999, gamma 1
// to 500, with both ends of each included.
INSTANTIATE_TEST_SUITE_P(
    Color, ColorRangeTest,
    ::testing::Values(RangeCase{"contrastZero", DDCOLOR_CONTRAST, 0, 0, 0, false},
                      RangeCase{"contrast20000", DDCOLOR_CONTRAST, 0, 20000, 0, false},
                      RangeCase{"contrastNegative", DDCOLOR_CONTRAST, 0, -1, 0, false},
                      RangeCase{"gammaZero", DDCOLOR_GAMMA, 0, 0, 0, false},
                      RangeCase{"gammaNegative", DDCOLOR_GAMMA, 0, 0, INT_MIN, false},
                      RangeCase{"gamma501", DDCOLOR_GAMMA, 0, 0, 501, false},
                      RangeCase{"brightnessNegative", DDCOLOR_BRIGHTNESS, -1, 0, 0, false},
                      RangeCase{"brightness10001", DDCOLOR_BRIGHTNESS, 10001, 0, 0, false},
                      // One bad value refuses the others with it.
                      RangeCase{"oneOfThreeBad", kAll, 5000, 20000, 100, false},
                      // Unflagged values are not looked at.
                      RangeCase{"unflaggedGarbage", DDCOLOR_GAMMA, -5, 0, 200, true},
                      RangeCase{"lowestAccepted", kAll, 0, 1, 1, true},
                      RangeCase{"highestAccepted", kAll, 10000, 19999, 500, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored values outside the domain (a block set up by something else) give
// a defined ramp: the non-finite points go to an end, never through an
// undefined conversion.
TEST(GammaRampTest, NonFinitePointsGoToAnEnd) {
  // Calls the builder directly, without a board, because a SET refuses a contrast or gamma of 0
  // and so cannot bring these values to the arithmetic.
  WORD ramp[768];
  BuildGammaRamp(0, 0, 100, ramp);  // K = 0: 0.5 up to the last point, which is 0 / 0
  for (DWORD i = 0; i < 255; ++i) ASSERT_EQ(ramp[i], 32768) << i;
  // The 0 / 0 point lands on the low end, although its neighbour at 254 is 32768.
  EXPECT_EQ(ramp[255], 0);
  BuildGammaRamp(0, 10000, 0, ramp);  // G = 0: flat at 0, the last point inf - inf
  for (DWORD i = 0; i < 768; ++i) ASSERT_EQ(ramp[i], 0) << i;
}

TEST_F(ColorControlTest, GdiFailuresAreReported) {
  ASSERT_NE(StartColor(), nullptr);
  gdi().failGetDc = true;
  // An error from GDI differs from a range refusal: the new gamma is already in the block and
  // stays there, while a refused value leaves the old one.
  EXPECT_EQ(Set(DDCOLOR_GAMMA, 0, 0, 200), DDERR_GENERIC);
  EXPECT_EQ(block->lGamma, 200) << "kept for the next load";
  gdi().failGetDc = false;
  // The second fault comes later than the first: the context is obtained and the ramp load then
  // fails, so there is something to release on the error path.
  gdi().failGammaRamp = true;
  EXPECT_EQ(Set(DDCOLOR_GAMMA, 0, 0, 250), DDERR_GENERIC);
  EXPECT_EQ(gdi().dcBalance, 0) << "released after a failed load too";
  EXPECT_TRUE(gdi().ramps.empty());
}

}  // namespace
