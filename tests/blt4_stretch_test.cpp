// Family-4 stretches and keyed copies through the real Blt entry: the
// register sequence of each texture-path engine, the step and filter rules,
// the walk direction and mirroring, the source-key conversion, and that the
// texture unit, the texel test and dithering are off again afterwards.
#include <ostream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "tests/blt4_fixture.h"

namespace {

using WriteList = std::vector<std::pair<DWORD, DWORD>>;

// Adds a blit through the driver's callback table, short ways to read the register trace, and the
// check that an engine has switched off what it switched on.
class Blt4Stretch : public Blt4Test {
 protected:
  // Fills in a request as the runtime would, lets the chip finish and returns both the callback's
  // code and the request's result. The ROP flag and SRCCOPY are always set; flags adds to them.
  // Going through the callback leaves the choice of engine to the driver.
  sim::CallResult Blt(sim::Surface& dst, RECTL rd, sim::Surface& src, RECTL rs, DWORD flags = 0,
                      DWORD fx = 0, DDCOLORKEY key = {0, 0}) {
    DDHAL_BLTDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDDestSurface = &dst.lcl;
    r.rDest = rd;
    r.lpDDSrcSurface = &src.lcl;
    r.rSrc = rs;
    r.dwFlags = DDBLT_ROP | DDBLT_WAIT | flags;
    r.bltFX.dwSize = sizeof r.bltFX;
    r.bltFX.dwROP = SRCCOPY;
    r.bltFX.dwDDFX = fx;
    r.bltFX.ddckSrcColorkey = key;
    // Preset to a marker, so a callback that never stores a result does not look like one that
    // succeeded.
    r.ddRVal = kUntouched;
    const DWORD handled = block->ddSurfaceCallbacks.Blt(&r);
    Settle();
    return {handled, r.ddRVal};
  }

  // The last value written to a register, or `none`.
  DWORD Last(DWORD reg, DWORD none = 0xBADBADu) {
    // The caller chooses what a register that was never written counts as. The default is an
    // unlikely value, so a comparison with 0 fails unless 0 was really sent.
    const std::vector<DWORD> v = chip().ValuesOf(reg);
    return v.empty() ? none : v.back();
  }
  // These three ask the driver's own helpers, so the tests below check which value goes to which
  // register, not how a pitch, offset or format code is worked out.
  DWORD PitchCode(const sim::Surface& s) { return Blt4PitchCode(block, Blt4PixelPitch(&s.lcl)); }
  DWORD Offset(const sim::Surface& s) { return Blt4PixelOffset(block, &s.lcl); }
  DWORD Chip(const sim::Surface& s) { return GetSurfacePixelFormat(&s.lcl)->dwChipFormat; }

  // After every texture-path engine: texture unit, texel test and dithering
  // off, no logic op.
  void ExpectUnitsOff() {
    // The first two have no fallback, so each engine must really have written 0. The texel test
    // and dithering fall back to 0, because some engines never turn them on and then need not turn
    // them off.
    EXPECT_EQ(Last(reg::TexCoordControl), 0u);
    EXPECT_EQ(Last(reg::TexelCombineMode), 0u);
    EXPECT_EQ(Last(reg::TexelTestControl, 0), 0u);
    EXPECT_EQ(Last(reg::DitherControl, 0), 0u) << "dithering left on for later 2D work";
    EXPECT_EQ(Last(reg::LogicOpControl), 0u);
  }
};

// --- The model stretch, word for word ---

TEST_F(Blt4Stretch, ModelStretchSendsTheSetUpTheWalkAndTheTearDown) {
  Start(PSIZE_16BPP);
  sim::Surface& src = Offscreen(32, 32);
  sim::Surface& dst = Offscreen(64, 64);
  Ready();
  // Ten source pixels over twenty destination pixels is a step of one half, 0x80000 in 12.20 fixed
  // point, on both axes.
  ASSERT_EQ(Blt(dst, {4, 6, 24, 26}, src, {1, 2, 11, 12}).handled, DDHAL_DRIVER_HANDLED);
  const DWORD chipFmt = Chip(src);
  // The chip format is five bits wide and is split: its low four bits stay together and the fifth
  // moves on its own, to bit 16 in the dither word and to bit 6 in the texel format. The five
  // writes after StartSpans are the tear-down, and the pixel size returns to the display's.
  const WriteList expected = {
      {reg::DitherControl, 0x401 | (Chip(dst) & 0xF) << 2 | (Chip(dst) & 0x10) << 12},
      {reg::PixelSizeCode, PSIZE_16BPP},
      {reg::WriteBaseOffset, Offset(dst)},
      {reg::FramebufferReadControl, PitchCode(dst)},
      {reg::LogicOpControl, 0},
      {reg::TexLevelAddress, Offset(src)},
      {reg::TexCoordControl, 1},
      {reg::TexelCombineMode, 7},
      {reg::TexFetchControl, 0x17601},
      {reg::TexelFormat, (chipFmt & 0xF) | (chipFmt & 0x10) << 2 | 0x20},
      {reg::TexLevelLayout, PitchCode(src) | PSIZE_16BPP << 19},
      {reg::TexSStart, 1u << 20},
      {reg::TexTStart, 2u << 20},
      {reg::TexSStepX, 0x80000},
      {reg::TexSStepY, 0},
      {reg::TexTStepX, 0},
      {reg::TexTStepY, 0x80000},
      {reg::EdgeLongX, 4u << 16},
      {reg::EdgeShortX, 24u << 16},
      {reg::EdgeStartY, 6u << 16},
      {reg::EdgeYStep, 0x10000},
      {reg::EdgeLineCount, 20},
      {reg::StartSpans, blt4::DRAW_TEXTURED_AREA},
      {reg::DitherControl, 0},
      {reg::TexCoordControl, 0},
      {reg::TexelCombineMode, 0},
      {reg::TexFetchControl, 0},
      {reg::PixelSizeCode, block->dwPixelSizeCode},
  };
  EXPECT_EQ(Writes(), expected);
}

// The source's size code never decides the tear-down: an 8-bit source into
// a 16-bit destination switches dithering on and off again, a 16-bit source
// into an 8-bit destination never touches it.
TEST_F(Blt4Stretch, DitheringIsSwitchedOffByTheTestThatSwitchedItOn) {
  Start(PSIZE_16BPP);
  const DDPIXELFORMAT p8 = sim::PaletteFormat(8);
  sim::Surface& s8 = Offscreen(32, 32, &p8);
  sim::Surface& d16 = Offscreen(64, 64);
  sim::Surface& s16 = Offscreen(32, 32);
  sim::Surface& d8 = Offscreen(64, 64, &p8);
  Ready();
  Blt(d16, {0, 0, 20, 20}, s8, {0, 0, 10, 10});
  std::vector<DWORD> dither = chip().ValuesOf(reg::DitherControl);
  // Exactly two writes, one on and one off. More would mean a needless switch, and a single one
  // would leave dithering active.
  ASSERT_EQ(dither.size(), 2u);
  EXPECT_NE(dither[0], 0u);
  EXPECT_EQ(dither[1], 0u);
  ExpectUnitsOff();

  // Needed because the next check asks for no dither writes at all, and the first blit left two in
  // the trace.
  chip().ClearTrace();
  Blt(d8, {0, 0, 20, 20}, s16, {0, 0, 10, 10});
  EXPECT_TRUE(chip().ValuesOf(reg::DitherControl).empty());
  // The size code sits above the pitch code, from bit 19 up, and must be the source's 16 bits even
  // though the destination has 8.
  EXPECT_EQ(Last(reg::TexLevelLayout) >> 19, PSIZE_16BPP);
}

// --- Steps and filtering ---

struct StepCase {
  const char* name;
  // keyed adds the source-key flag, which selects the keyed engine; filterSetting is the driver's
  // stretch filter switch, which the sizes may still overrule.
  bool keyed = false, filterSetting = false;
  LONG sw, sh, dw, dh;
  DWORD sStep, tStep, fetch;
};

void PrintTo(const StepCase& k, std::ostream* os) { *os << k.name; }

class Blt4StepRule : public Blt4Stretch, public ::testing::WithParamInterface<StepCase> {};

// One blit from corner to corner per case, with the steps, the fetch mode and the use of the texel
// test read back from the trace.
TEST_P(Blt4StepRule, StepsAndFetchFollowTheSizes) {
  const StepCase& k = GetParam();
  Start(PSIZE_16BPP);
  sim::Surface& src = Offscreen(64, 64);
  sim::Surface& dst = Offscreen(64, 64);
  // The setting lives in the driver block, so it can only be set once Start has made one, and it
  // must be set before the blit.
  block->bFilterStretch = k.filterSetting;
  Ready();
  ASSERT_EQ(
      Blt(dst, {0, 0, k.dw, k.dh}, src, {0, 0, k.sw, k.sh}, k.keyed ? DDBLT_KEYSRCOVERRIDE : 0)
          .handled,
      DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(Last(reg::TexSStepX), k.sStep);
  EXPECT_EQ(Last(reg::TexTStepY), k.tStep);
  // The first value counts here, since the tear-down writes 0 to the same register at the end.
  EXPECT_EQ(chip().ValuesOf(reg::TexFetchControl).front(), k.fetch);
  // The texel test belongs to the keyed path alone; a plain stretch must not touch it, not even to
  // clear it.
  EXPECT_EQ(chip().ValuesOf(reg::TexelTestControl).empty(), !k.keyed);
  ExpectUnitsOff();
}

// A step is source size << 20 divided by destination size, rounded down: 10 over 30 gives 0x55555.
// Filtering, 0x37601 instead of 0x17601, needs the setting and at least one axis that grows, so 20
// by 10 to 10 by 20 filters and 20 by 30 to 10 by 15 does not. Keyed and filtered, 10 over 20
// divides by 21 and gives 0x79E79.
const StepCase kStepCases[] = {
    {.name = "MagnifyWithoutFilter",
     .sw = 10,
     .sh = 10,
     .dw = 20,
     .dh = 20,
     .sStep = 0x80000,
     .tStep = 0x80000,
     .fetch = 0x17601},
    {.name = "MagnifyFiltered",
     .filterSetting = true,
     .sw = 10,
     .sh = 10,
     .dw = 20,
     .dh = 20,
     .sStep = 0x80000,
     .tStep = 0x80000,
     .fetch = 0x37601},
    {.name = "ShrinkBothNeverFilters",
     .filterSetting = true,
     .sw = 20,
     .sh = 30,
     .dw = 10,
     .dh = 15,
     .sStep = 0x200000,
     .tStep = 0x200000,
     .fetch = 0x17601},
    {.name = "ShrinkXGrowYFilters",
     .filterSetting = true,
     .sw = 20,
     .sh = 10,
     .dw = 10,
     .dh = 20,
     .sStep = 0x200000,
     .tStep = 0x80000,
     .fetch = 0x37601},
    {.name = "ThirdsRoundDown",
     .sw = 10,
     .sh = 10,
     .dw = 30,
     .dh = 30,
     .sStep = 0x55555,
     .tStep = 0x55555,
     .fetch = 0x17601},
    // The keyed stretch divides by one more pixel when it filters.
    {.name = "KeyedFilteredStepsOverOneMore",
     .keyed = true,
     .filterSetting = true,
     .sw = 10,
     .sh = 10,
     .dw = 20,
     .dh = 20,
     .sStep = (10u << 20) / 21,
     .tStep = (10u << 20) / 21,
     .fetch = 0x37601},
    {.name = "KeyedUnfiltered",
     .keyed = true,
     .sw = 10,
     .sh = 10,
     .dw = 20,
     .dh = 20,
     .sStep = 0x80000,
     .tStep = 0x80000,
     .fetch = 0x17601},
    {.name = "KeyedShrinkXGrowYFilters",
     .keyed = true,
     .filterSetting = true,
     .sw = 20,
     .sh = 10,
     .dw = 10,
     .dh = 20,
     .sStep = (20u << 20) / 11,
     .tStep = (10u << 20) / 21,
     .fetch = 0x37601},
    {.name = "KeyedShrinkNeverFilters",
     .keyed = true,
     .filterSetting = true,
     .sw = 20,
     .sh = 20,
     .dw = 10,
     .dh = 10,
     .sStep = 0x200000,
     .tStep = 0x200000,
     .fetch = 0x17601},
};

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4StepRule, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Direction and mirroring ---

struct WalkCase {
  const char* name;
  bool sameSurface = false;
  RECTL rs, rd;
  DWORD fx = 0;  // DDBLTFX_* with DDBLT_DDFX, 0 without
  // Expected direction of the destination walk. It is separate from sDown and tDown, because a
  // mirror reverses the texture steps without touching the edges.
  bool backward = false;
  DWORD sStart, tStart;               // first texel read, 12.20
  bool sDown = false, tDown = false;  // S and T step backwards
};

void PrintTo(const WalkCase& k, std::ostream* os) { *os << k.name; }

class Blt4Walk : public Blt4Stretch, public ::testing::WithParamInterface<WalkCase> {};

// Checks the first texel and the sign of each step, then works out the last texel read. An error
// by one in a reversed start shows up there as a read outside the source rectangle.
TEST_P(Blt4Walk, DirectionAndMirrorStayInsideTheSourceRectangle) {
  const WalkCase& k = GetParam();
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(100, 100);
  sim::Surface& b = Offscreen(100, 100);
  // With sameSurface the blit reads and writes b, and a stays idle.
  sim::Surface& src = k.sameSurface ? b : a;
  Ready();
  ASSERT_EQ(Blt(b, k.rd, src, k.rs, k.fx ? DDBLT_DDFX : 0, k.fx).handled, DDHAL_DRIVER_HANDLED);
  const DWORD sStep = Last(reg::TexSStepX), tStep = Last(reg::TexTStepY);
  EXPECT_EQ(Last(reg::TexSStart), k.sStart);
  EXPECT_EQ(Last(reg::TexTStart), k.tStart);
  // The trace holds unsigned words, so a backward step such as 0xFFF80000 has to be read as signed
  // to be seen as -0.5.
  EXPECT_EQ(static_cast<LONG>(sStep) < 0, k.sDown);
  EXPECT_EQ(static_cast<LONG>(tStep) < 0, k.tDown);
  // The last texel read stays inside the source rectangle.
  const LONG dw = k.rd.right - k.rd.left, dh = k.rd.bottom - k.rd.top;
  // A line of dw pixels takes dw - 1 steps after the first texel. For MirrorBothMagnified that is
  // 29.5 - 39 * 0.5 = 10, just inside the left edge of 10..30. The shift by 20 below drops the
  // fraction.
  const int64_t sLast = int64_t{k.sStart} + int64_t{static_cast<LONG>(sStep)} * (dw - 1);
  const int64_t tLast = int64_t{k.tStart} + int64_t{static_cast<LONG>(tStep)} * (dh - 1);
  EXPECT_GE(sLast >> 20, k.rs.left);
  EXPECT_LT(sLast >> 20, k.rs.right);
  EXPECT_GE(tLast >> 20, k.rs.top);
  EXPECT_LT(tLast >> 20, k.rs.bottom);
  if (k.backward) {
    // The long edge is where the walk starts, so going backward it takes the right side and the
    // short edge takes the left.
    EXPECT_EQ(Last(reg::EdgeLongX), static_cast<DWORD>(k.rd.right) << 16);
    EXPECT_EQ(Last(reg::EdgeShortX), static_cast<DWORD>(k.rd.left) << 16);
    EXPECT_EQ(Last(reg::EdgeStartY), (static_cast<DWORD>(k.rd.bottom) << 16) - 0x10000);
    EXPECT_EQ(Last(reg::EdgeYStep), 0xFFFF0000u);
  } else {
    EXPECT_EQ(Last(reg::EdgeLongX), static_cast<DWORD>(k.rd.left) << 16);
    EXPECT_EQ(Last(reg::EdgeStartY), static_cast<DWORD>(k.rd.top) << 16);
    EXPECT_EQ(Last(reg::EdgeYStep), 0x10000u);
  }
}

constexpr DWORD LR = DDBLTFX_MIRRORLEFTRIGHT, UD = DDBLTFX_MIRRORUPDOWN;
// A whole texel number in 12.20 fixed point; values from 4096 on would not fit in the 32-bit word.
constexpr DWORD Fx(DWORD whole) { return whole << 20; }
// Half a texel. The 2:1 cases end on it: the forward walk's last position is 10 + 39 * 0.5 = 29.5.
constexpr DWORD kHalf = 0x80000;

// Cases without backward, sDown or tDown expect a plain forward walk. A reversed axis starts at
// start + step * (destination size - 1), which is the whole last texel at 1:1 and half a texel
// further when magnified 2:1.
const WalkCase kWalkCases[] = {
    {.name = "ForwardPlain",
     .rs = {10, 5, 30, 25},
     .rd = {0, 0, 40, 40},
     .sStart = Fx(10),
     .tStart = Fx(5)},
    // Source 10..30 of a 100-wide surface reads 29 down to 10.
    {.name = "MirrorLeftRight",
     .rs = {10, 5, 30, 25},
     .rd = {0, 0, 20, 20},
     .fx = LR,
     .sStart = Fx(29),
     .tStart = Fx(5),
     .sDown = true},
    {.name = "MirrorUpDown",
     .rs = {10, 5, 30, 25},
     .rd = {0, 0, 20, 20},
     .fx = UD,
     .sStart = Fx(10),
     .tStart = Fx(24),
     .tDown = true},
    // Magnified 2:1, the reversed walk starts at the last texel the
    // forward walk would read (29.5), not past the rectangle's end.
    {.name = "MirrorBothMagnified",
     .rs = {10, 5, 30, 25},
     .rd = {0, 0, 40, 40},
     .fx = LR | UD,
     .sStart = Fx(29) + kHalf,
     .tStart = Fx(24) + kHalf,
     .sDown = true,
     .tDown = true},
    {.name = "FxWithoutMirrorBits",
     .rs = {10, 5, 30, 25},
     .rd = {0, 0, 40, 40},
     .fx = DDBLTFX_NOTEARING,
     .sStart = Fx(10),
     .tStart = Fx(5)},
    // Within one surface, source above the destination: bottom-up from
    // the source's last line and column (2:1, so from 19.5).
    {.name = "SameSurfaceSourceAboveMagnified",
     .sameSurface = true,
     .rs = {0, 0, 20, 20},
     .rd = {10, 30, 50, 70},
     .backward = true,
     .sStart = Fx(19) + kHalf,
     .tStart = Fx(19) + kHalf,
     .sDown = true,
     .tDown = true},
    {.name = "SameSurfaceSameLinesSourceLeft",
     .sameSurface = true,
     .rs = {0, 10, 20, 30},
     .rd = {30, 10, 70, 50},
     .backward = true,
     .sStart = Fx(19) + kHalf,
     .tStart = Fx(29) + kHalf,
     .sDown = true,
     .tDown = true},
    {.name = "SameSurfaceSourceBelow",
     .sameSurface = true,
     .rs = {0, 50, 20, 70},
     .rd = {0, 0, 40, 40},
     .sStart = Fx(0),
     .tStart = Fx(50)},
    // A mirror cancels the backward walk's reversal on its own axis.
    {.name = "SameSurfaceBackwardMirrorLeftRight",
     .sameSurface = true,
     .rs = {0, 0, 20, 20},
     .rd = {10, 30, 50, 70},
     .fx = LR,
     .backward = true,
     .sStart = Fx(0),
     .tStart = Fx(19) + kHalf,
     .tDown = true},
};

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4Walk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Keyed copies ---

TEST_F(Blt4Stretch, KeyedCopySendsKeysBeforeTheWalkAndFetchOffLast) {
  Start(PSIZE_16BPP);
  sim::Surface& src = Offscreen(64, 64);
  sim::Surface& dst = Offscreen(64, 64);
  Ready();
  // Both key bounds are pure red in 5:6:5. They become 0x000000FF and 0xFF0000FF: red is in the
  // low byte, and the alpha range is left wide open because the format has no alpha.
  ASSERT_EQ(Blt(dst, {8, 9, 18, 19}, src, {2, 3, 12, 13}, DDBLT_KEYSRCOVERRIDE, 0, {0xF800, 0xF800})
                .handled,
            DDHAL_DRIVER_HANDLED);
  const DWORD chipFmt = Chip(src);
  // Compared with the plain stretch, the texel test is switched on right after dithering and off
  // again in the tear-down, and the pixel size is not sent at all. Source and destination are both
  // 10 by 10, so the steps are 1.0, 0x100000.
  const WriteList expected = {
      {reg::DitherControl, 0x401 | (Chip(dst) & 0xF) << 2 | (Chip(dst) & 0x10) << 12},
      {reg::TexelTestControl, 4},
      {reg::WriteBaseOffset, Offset(dst)},
      {reg::FramebufferReadControl, PitchCode(dst)},
      {reg::LogicOpControl, 0},
      {reg::TexLevelAddress, Offset(src)},
      {reg::TexCoordControl, 1},
      {reg::TexelCombineMode, 7},
      {reg::TexFetchControl, 0x17601},
      {reg::TexelFormat, (chipFmt & 0xF) | (chipFmt & 0x10) << 2 | 0x20},
      {reg::TexLevelLayout, PitchCode(src) | PSIZE_16BPP << 19},
      {reg::TexelTestLower, 0x000000FF},
      {reg::TexelTestUpper, 0xFF0000FF},
      {reg::TexSStart, 2u << 20},
      {reg::TexTStart, 3u << 20},
      {reg::TexSStepX, 0x100000},
      {reg::TexSStepY, 0},
      {reg::TexTStepX, 0},
      {reg::TexTStepY, 0x100000},
      {reg::EdgeLongX, 8u << 16},
      {reg::EdgeShortX, 18u << 16},
      {reg::EdgeStartY, 9u << 16},
      {reg::EdgeYStep, 0x10000},
      {reg::EdgeLineCount, 10},
      {reg::StartSpans, blt4::DRAW_TEXTURED_AREA},
      {reg::DitherControl, 0},
      {reg::TexelTestControl, 0},
      {reg::TexCoordControl, 0},
      {reg::TexelCombineMode, 0},
      {reg::TexFetchControl, 0},
  };
  EXPECT_EQ(Writes(), expected);
}

// Bottom-up within one surface: the first texel is the source rectangle's
// last column and line, both steps -1.0.
TEST_F(Blt4Stretch, KeyedCopyWithinOneSurfaceWalksBackFromTheLastTexel) {
  Start(PSIZE_16BPP);
  sim::Surface& s = Offscreen(64, 64);
  Ready();
  // The two rectangles do not overlap. The backward walk follows from the source lying above the
  // destination in one surface, not from a real overlap.
  Blt(s, {12, 20, 22, 30}, s, {2, 3, 12, 13}, DDBLT_KEYSRCOVERRIDE);
  EXPECT_EQ(Last(reg::TexSStart), 11u << 20);
  EXPECT_EQ(Last(reg::TexTStart), (13u << 20) - 0x100000);
  EXPECT_EQ(Last(reg::TexSStepX), 0xFFF00000u);
  EXPECT_EQ(Last(reg::TexTStepY), 0xFFF00000u);
  EXPECT_EQ(Last(reg::EdgeLongX), 22u << 16);
  EXPECT_EQ(Last(reg::EdgeYStep), 0xFFFF0000u);
  ExpectUnitsOff();
}

TEST_F(Blt4Stretch, KeyedStretchOrdersTheStepBeforeTheKeys) {
  Start(PSIZE_16BPP);
  sim::Surface& src = Offscreen(64, 64);
  sim::Surface& dst = Offscreen(64, 64);
  Ready();
  Blt(dst, {0, 0, 20, 20}, src, {0, 0, 10, 10}, DDBLT_KEYSRCOVERRIDE, 0, {0x001F, 0x001F});
  const WriteList w = Writes();
  // Collects just the six S and T registers and the two key bounds, in the order sent. The range
  // test relies on TexSStart to TexTStepY having consecutive register numbers with no other
  // register used in between.
  std::vector<DWORD> order;
  for (const auto& [r, v] : w)
    if (r >= reg::TexSStart && r <= reg::TexTStepY)
      order.push_back(r);
    else if (r == reg::TexelTestLower || r == reg::TexelTestUpper)
      order.push_back(r);
  // The T step comes first and alone, then the keys, then the other five coordinates. The keyed
  // copy above sends the keys before all six, so the two engines cannot share one expected list.
  const std::vector<DWORD> expected = {reg::TexTStepY, reg::TexelTestLower, reg::TexelTestUpper,
                                       reg::TexSStart, reg::TexTStart,      reg::TexSStepX,
                                       reg::TexSStepY, reg::TexTStepX};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(Last(reg::TexelTestLower), 0x00FF0000u);  // blue in byte 2
  // The plain stretch sets and restores the pixel size; the keyed one leaves that register alone.
  EXPECT_TRUE(chip().ValuesOf(reg::PixelSizeCode).empty());
  ExpectUnitsOff();
}

// --- Key conversion ---

struct KeyCase {
  const char* name;
  DDPIXELFORMAT format;
  // Used for both ends of the key range, so low and high differ only where the conversion makes
  // them differ, in the alpha byte.
  DWORD key;
  // Expected bounds with red in byte 0, green in byte 1, blue in byte 2 and alpha in byte 3.
  DWORD low, high;
};

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }

class Blt4KeyConversion : public Blt4Test, public ::testing::WithParamInterface<KeyCase> {};

// Calls the conversion directly, without a blit, so no register is involved and the surface is
// never created through the driver.
TEST_P(Blt4KeyConversion, KeyBecomesRedGreenBlueAlphaBounds) {
  const KeyCase& k = GetParam();
  Start(PSIZE_16BPP);
  sim::Surface& s = dd->Offscreen(16, 16, &k.format)[0];  // the records are all it reads
  const DDCOLORKEY key{k.key, k.key};
  DWORD low = 0, high = 0;
  ConvertSourceColourKey(block, &s.lcl, &key, &low, &high);
  EXPECT_EQ(low, k.low);
  EXPECT_EQ(high, k.high);
}

// Short channels are widened by repeating their top bits: in 0x8410 red 10000 becomes 0x84 and
// green 100000 becomes 0x82. Palette indices are copied into all three colour bytes. A format with
// no alpha mask gets alpha 0 in the low bound and 0xFF in the high one, so alpha never decides;
// with a mask both bounds carry the key's own alpha.
INSTANTIATE_TEST_SUITE_P(
    Blt4, Blt4KeyConversion,
    ::testing::Values(
        KeyCase{"Palette8", sim::PaletteFormat(8), 0x5A, 0x005A5A5A, 0xFF5A5A5A},
        KeyCase{"Palette4", sim::PaletteFormat(4), 0x07, 0x00070707, 0xFF070707},
        KeyCase{"Rgb332", sim::RgbFormat(8, 0xE0, 0x1C, 0x03), 0xB6, 0x00AAB6B6, 0xFFAAB6B6},
        KeyCase{"Argb2321Alpha", sim::RgbFormat(8, 0x60, 0x1C, 0x03, 0x80), 0xFF, 0xFFFFFFFF,
                0xFFFFFFFF},
        KeyCase{"Argb2321ClearAlpha", sim::RgbFormat(8, 0x60, 0x1C, 0x03, 0x80), 0x7F, 0x00FFFFFF,
                0x00FFFFFF},
        KeyCase{"Rgb2321NoAlphaMask", sim::RgbFormat(8, 0x60, 0x1C, 0x03), 0x80, 0, 0xFF000000},
        KeyCase{"Argb4444", sim::Argb4444(), 0xA5C3, 0xAA33CC55, 0xAA33CC55},
        KeyCase{"Argb1555", sim::Argb1555(), 0x801F, 0xFFFF0000, 0xFFFF0000},
        KeyCase{"Rgb555NoAlphaMask", sim::Rgb555(), 0x801F, 0x00FF0000, 0xFFFF0000},
        KeyCase{"Rgb565Red", sim::Rgb565(), 0xF800, 0x000000FF, 0xFF0000FF},
        KeyCase{"Rgb565Green", sim::Rgb565(), 0x07E0, 0x0000FF00, 0xFF00FF00},
        KeyCase{"Rgb565Mid", sim::Rgb565(), 0x8410, 0x00848284, 0xFF848284},
        KeyCase{"Argb8888", sim::Argb8888(), 0x80102030, 0x80302010, 0x80302010},
        KeyCase{"Rgb888NoAlpha", sim::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF), 0x80102030, 0x00302010,
                0xFF302010},
        KeyCase{"Rgb24", sim::RgbFormat(24, 0xFF0000, 0xFF00, 0xFF), 0x00ABCDEF, 0x00EFCDAB,
                0xFFEFCDAB}),
    [](const auto& info) { return std::string(info.param.name); });

// A source without its own format is keyed by the display's.
TEST_F(Blt4Stretch, KeyOfASurfaceWithoutItsOwnFormatUsesTheDisplays) {
  Start(PSIZE_16BPP);  // 5:6:5
  sim::Surface& s = dd->Offscreen(16, 16)[0];
  // Two different ends, red and blue, show that each bound is converted from its own half of the
  // key.
  const DDCOLORKEY key{0xF800, 0x001F};
  DWORD low = 0, high = 0;
  ConvertSourceColourKey(block, &s.lcl, &key, &low, &high);
  EXPECT_EQ(low, 0x000000FFu);
  EXPECT_EQ(high, 0xFFFF0000u);
}

// --- The YUY2 stretch ---

struct YuvCase {
  const char* name;
  // Passed to Start, since whether the video filter can be used depends on the device as well as
  // on the setting.
  DWORD device;
  DWORD filterVideo;
  DWORD fetch;
};

void PrintTo(const YuvCase& k, std::ostream* os) { *os << k.name; }

class Blt4Yuv : public Blt4Stretch, public ::testing::WithParamInterface<YuvCase> {};

// Sends a YUY2 source through the ordinary Blt entry at twice its size and checks the words in
// which the video path differs from the RGB stretches.
TEST_P(Blt4Yuv, ConvertsForwardWithTheVideoFilter) {
  const YuvCase& k = GetParam();
  Start(PSIZE_16BPP, false, k.device);
  const DDPIXELFORMAT yuy2 = sim::FourCCFormat(FOURCC_YUY2);
  sim::Surface& src = Offscreen(64, 32, &yuy2);
  sim::Surface& dst = Offscreen(128, 64);
  // The video filter is a global setting, unlike bFilterStretch, which belongs to the block. Each
  // case sets it, so none depends on the one before.
  g.bFilterVideo = k.filterVideo;
  Ready();
  // A key and a mirror change nothing for video.
  ASSERT_EQ(Blt(dst, {0, 0, 128, 64}, src, {0, 0, 64, 32}, DDBLT_KEYSRCOVERRIDE | DDBLT_DDFX,
                DDBLTFX_MIRRORLEFTRIGHT)
                .handled,
            DDHAL_DRIVER_HANDLED);
  const DWORD chipFmt = Chip(src);
  EXPECT_EQ(chip().ValuesOf(reg::TexFetchControl), std::vector<DWORD>{k.fetch})
      << "the fetch mode is left as it is";
  // The texel test is switched on with 1, where the keyed engines use 4, and off at the end, so
  // the key flag in the request has not brought in the keyed path.
  EXPECT_EQ(chip().ValuesOf(reg::TexelTestControl), (std::vector<DWORD>{1, 0}));
  EXPECT_EQ(chip().ValuesOf(reg::DitherControl),
            (std::vector<DWORD>{0x403 | (Chip(dst) & 0xF) << 2 | (Chip(dst) & 0x10) << 12, 0}));
  // The 0x20 that the RGB engines add to the texel format must be missing here.
  EXPECT_EQ(Last(reg::TexelFormat), (chipFmt & 0xF) | (chipFmt & 0x10) << 2);
  EXPECT_EQ(Last(reg::TexLevelAddress), Offset(src));
  // With the left-right mirror honoured, the start would be the last texel and the step negative.
  // Start 0 and step 64 / 128 = 0.5 show that it was ignored.
  EXPECT_EQ(Last(reg::TexSStart), 0u);
  EXPECT_EQ(Last(reg::TexSStepX), 0x80000u);
  EXPECT_EQ(Last(reg::EdgeYStep), 0x10000u);
  EXPECT_TRUE(chip().ValuesOf(reg::PixelSizeCode).empty());
  EXPECT_EQ(Last(reg::TexCoordControl), 0u);
  EXPECT_EQ(Last(reg::TexelCombineMode), 0u);
}

// The last case has the setting on and still expects the unfiltered fetch, which separates the
// device's limit from the user's choice.
INSTANTIATE_TEST_SUITE_P(Blt4, Blt4Yuv,
                         ::testing::Values(YuvCase{"Device9Filtered", 9, 1, 0x37601},
                                           YuvCase{"Device9FilterOff", 9, 0, 0x17601},
                                           YuvCase{"Device4NeverFilters", 4, 1, 0x17601}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Pacing and empty rectangles ---

using EngineFn = void (*)(DriverBlock*, DDRAWI_DDRAWSURFACE_LCL*, DDRAWI_DDRAWSURFACE_LCL*,
                          const PixelFormatDesc*, const PixelFormatDesc*, DDHAL_BLTDATA*, RECTL*,
                          RECTL*, DWORD, DWORD);

// Names one texture-path engine. BltYuvStretch takes the effects record instead of the whole
// request and so does not fit EngineFn; the null pointer stands for it.
struct EngineCase {
  const char* name;
  EngineFn engine;  // nullptr: BltYuvStretch
};

void PrintTo(const EngineCase& k, std::ostream* os) { *os << k.name; }

class Blt4TexEngine : public Blt4Stretch, public ::testing::WithParamInterface<EngineCase> {
 protected:
  // Calls the engine itself rather than the Blt callback, so nothing in front of it can filter out
  // or reroute a request. The rectangles are passed by value, which lets the engine alter them
  // without affecting the caller. The offsets go destination first, although the surfaces go
  // source first.
  void Run(sim::Surface& src, sim::Surface& dst, RECTL rs, RECTL rd) {
    DDHAL_BLTDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDDestSurface = &dst.lcl;
    r.lpDDSrcSurface = &src.lcl;
    r.dwFlags = DDBLT_ROP;
    r.bltFX.dwROP = SRCCOPY;
    const PixelFormatDesc* sf = GetSurfacePixelFormat(&src.lcl);
    const PixelFormatDesc* df = GetSurfacePixelFormat(&dst.lcl);
    if (GetParam().engine)
      GetParam().engine(block, &src.lcl, &dst.lcl, sf, df, &r, &rs, &rd, Offset(dst), Offset(src));
    else
      BltYuvStretch(block, &src.lcl, &dst.lcl, sf, df, &r.bltFX, &rs, &rd, Offset(dst),
                    Offset(src));
    Settle();
  }
};

// With only 16 free FIFO entries at every reading the engines must still
// never write more than they were granted (the chip reports an overrun).
TEST_P(Blt4TexEngine, PacesWithinTheFreeEntries) {
  Start(PSIZE_16BPP);
  sim::Surface& src = Offscreen(32, 32);
  sim::Surface& dst = Offscreen(64, 64);
  Ready();
  // Set after Ready, so the set-up runs with normal space and only the engine under test has to
  // wait for room in small grants.
  chip().fifoSpace = 16;
  Run(src, dst, {0, 0, 10, 10}, {0, 0, 20, 20});
  // Exactly one start proves that the walk was sent, and not dropped for lack of room or sent
  // twice.
  EXPECT_EQ(chip().ValuesOf(reg::StartSpans), std::vector<DWORD>{blt4::DRAW_TEXTURED_AREA});
  ExpectUnitsOff();
}

// An empty rectangle draws nothing and divides by nothing.
TEST_P(Blt4TexEngine, EmptyRectanglesDrawNothing) {
  Start(PSIZE_16BPP);
  sim::Surface& src = Offscreen(32, 32);
  sim::Surface& dst = Offscreen(64, 64);
  Ready();
  // A destination of zero width, then one of zero height, then a source of zero width. The first
  // two would be divisors of the step, the last would give a step of 0.
  Run(src, dst, {0, 0, 10, 10}, {5, 5, 5, 20});
  Run(src, dst, {0, 0, 10, 10}, {5, 5, 20, 5});
  Run(src, dst, {3, 0, 3, 10}, {0, 0, 20, 20});
  // Checked once after the three calls, so no engine may send even its set-up or tear-down for an
  // empty rectangle.
  EXPECT_TRUE(chip().CoreWrites().empty());
}

// Each pacing and empty-rectangle test runs for the three RGB engines and the video one, the
// latter with RGB surfaces, since only the writes matter here.
INSTANTIATE_TEST_SUITE_P(Blt4, Blt4TexEngine,
                         ::testing::Values(EngineCase{"Stretch", StretchRectFamily4},
                                           EngineCase{"KeyedStretch", StretchRectKeyedFamily4},
                                           EngineCase{"KeyedCopy", CopyRectKeyedFamily4},
                                           EngineCase{"Yuv", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
