// The emulated overlay through the surface callback table and the two
// refresh exports: show, hide, move and keys with what the display driver
// sees (the board's fields, escape 10030), the words of the unkeyed and
// keyed redraws from a simulated clip list, the key-mask capture, the
// refresh handshake, the private command, the teardown when a surface goes
// away, and the bounded wait for a video buffer.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/paths2d.h"
#include "ddraw/family4/texpath.h"
#include "ddraw/overlay.h"
#include "ddraw/surface.h"
#include "ddraw/videoport.h"
#include "sim/clipper.h"
#include "tests/display_fixture.h"

namespace {

using Words = std::vector<std::pair<DWORD, DWORD>>;

// Signed edges with right and bottom exclusive: 300 - 100 = 200 columns, 250 - 50 = 200 lines.
constexpr RECTL kDest = {100, 50, 300, 250};  // 200 x 200
// The whole 320 x 240 overlay that Start makes. Onto kDest it scales by 1.6 source pixels across
// and 1.2 down per destination pixel, which the step registers hold with 20 fraction bits.
constexpr RECTL kSrc = {0, 0, 320, 240};

// Tests call Start first, adjust the clipper or a surface if they need to, then call Ready so the
// trace begins empty, and then make the call under test. A test that wants the trace of a later
// call alone uses Ready again before it.
class OverlayTest : public DisplayTest {
 protected:
  // A 640 x 480 display of the given depth (16 bits: 5:5:5 unless told).
  DriverBlock* Start(DWORD sizeCode = PSIZE_16BPP, DWORD redMask = 0x7C00, DWORD device = 9,
                     bool dma = false, DWORD family = FAMILY_4) {
    sim::BoardConfig c = Family(family, device);
    c.mode.pixelSizeCode = sizeCode;
    c.mode.redMask = redMask;
    // On failure no surface is made, so primary and overlay keep their earlier values and must not
    // be used.
    if (!DisplayTest::Start(c, dma)) return nullptr;
    primary = &Make(dd->Primary());
    // The redraw takes its clip list from the clipper on the primary. Tests steer that list
    // through the clipper member, and a primary without a clipper gets its show refused.
    primary->surfMore.lpDDIClipper = &clipper.intf;
    overlay = &Make(dd->Overlay(320, 240, sim::FourCCFormat(FOURCC_YUY2)));
    return block;
  }
  // Runs the group through the driver's create path and returns its first surface. The check is an
  // EXPECT because ASSERT macros return without a value and cannot stand in a function that
  // returns a reference.
  sim::Surface& Make(sim::SurfaceGroup& g) {
    EXPECT_EQ(dd->Create(g).ddRVal, DD_OK);
    return g[0];
  }
  // The 2D state loaded and executed: what follows in the trace is the
  // overlay's alone.
  void Ready() {
    // The order matters: the mode state and the switch to DirectDraw both put out register words,
    // and those must have reached the chip before the trace is cleared. Words still queued at
    // ClearTrace would turn up later among the overlay's own.
    if (ModeStateStale(block)) RebuildModeState(block);
    MakeDirectDrawCurrent(block);
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainDma(block);
    chip().ClearTrace();
    // Escapes are cleared with the trace, so Escapes() counts from the same moment as Draws() and
    // Writes().
    world().gdi.escapes.clear();
  }

  sim::CallResult Update(DWORD flags, RECTL dest = kDest, RECTL src = kSrc,
                         sim::Surface* source = nullptr, DDCOLORKEY destKey = {}) {
    // Zeroed first, so the fields a test does not name reach the driver as zero, including an
    // overlayFX key of 0.
    DDHAL_UPDATEOVERLAYDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDDestSurface = &primary->lcl;
    r.rDest = dest;
    r.lpDDSrcSurface = source ? &source->lcl : &overlay->lcl;
    r.rSrc = src;
    r.dwFlags = flags;
    r.overlayFX.dwSize = sizeof r.overlayFX;
    r.overlayFX.dckDestColorkey = destKey;
    // Preset to a marker, so that a handler which returns without setting a result is not taken
    // for one that answered DD_OK, which is 0.
    r.ddRVal = kUntouched;
    // The call goes through the block's callback table, so the tests also cover which handler is
    // entered there.
    r.UpdateOverlay = block->ddSurfaceCallbacks.UpdateOverlay;
    const DWORD handled = r.UpdateOverlay(&r);
    return {handled, r.ddRVal};
  }
  sim::CallResult Show(RECTL dest = kDest, RECTL src = kSrc) {
    return Update(DDOVER_SHOW, dest, src);
  }
  // The key travels in overlayFX rather than on the destination surface. Low and high are the same
  // value, a range of one colour.
  sim::CallResult ShowKeyed(DWORD key, RECTL dest = kDest) {
    return Update(DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, dest, kSrc, nullptr, {key, key});
  }
  sim::CallResult Hide(sim::Surface* source = nullptr) {
    return Update(DDOVER_HIDE, kDest, kSrc, source);
  }
  // The request carries a new left top corner and no size; the driver has to take width and height
  // from the rectangle it recorded at the show.
  sim::CallResult Move(LONG x, LONG y, sim::Surface* source = nullptr) {
    DDHAL_SETOVERLAYPOSITIONDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDSrcSurface = source ? &source->lcl : &overlay->lcl;
    r.lpDDDestSurface = &primary->lcl;
    r.lXPos = x;
    r.lYPos = y;
    r.ddRVal = kUntouched;
    r.SetOverlayPosition = block->ddSurfaceCallbacks.SetOverlayPosition;
    const DWORD handled = r.SetOverlayPosition(&r);
    return {handled, r.ddRVal};
  }

  Words Writes() {
    // On the DMA path words can still wait in the buffer, so it is drained before the trace is
    // read. Otherwise the list would end early.
    if (board()->dwCommandPath == PATH_DMA) DrainDma(block);
    Words out;
    for (const sim::RegisterWrite& w : chip().CoreWrites()) out.push_back({w.reg, w.value});
    return out;
  }
  // Counts the escapes that carry the overlay code with no input and no output. Anything else sent
  // through GDI is left out.
  size_t Escapes() {
    size_t n = 0;
    for (const sim::GdiEscape& e : world().gdi.escapes)
      if (e.escape == OVERLAY_ESCAPE && e.input.empty() && e.outputSize == 0) ++n;
    return n;
  }
  // Each write of StartSpans sets off one area, so key captures and the scaling pass into the
  // scratch buffer count here as well as the visible copies.
  size_t Draws() { return chip().ValuesOf(reg::StartSpans).size(); }
  // Turns a surface's frame buffer address into the pixel offset the chip's base registers take:
  // shift is 1 for two-byte pixels, so byte offset 0x1000 becomes pixel offset 0x800.
  DWORD PixelOffset(const sim::Surface& s, DWORD shift) {
    return static_cast<DWORD>(s.gbl.fpVidMem - block->fpFrameBuffer) >> shift;
  }
  // The table has one entry per 32 pixels of pitch, so 640 pixels reads entry 20. The low nine
  // bits are the part that goes into the pitch fields.
  DWORD PitchCode(DWORD pixels) { return block->adwPartialProducts[pixels >> 5] & 0x1FF; }
  // The state after a hide, a refused show or a teardown: no pointer to a surface, clip list or
  // scratch buffer is kept in the block, and the board's fields tell the display driver that
  // nothing is shown. Keys go back to all ones, not to 0, since 0 is a valid key (black).
  void ExpectHidden() {
    const OverlayState& o = block->overlay;
    EXPECT_EQ(o.bOverlayShown, 0u);
    EXPECT_EQ(o.lpOverlaySurface, nullptr);
    EXPECT_EQ(o.lpOverlayDest, nullptr);
    EXPECT_EQ(o.lpOverlayClipList, nullptr);
    EXPECT_EQ(o.dwOverlayClipListSize, 0u);
    EXPECT_EQ(o.fpOverlayScratch, 0u);
    EXPECT_EQ(o.dwOverlayDestKey, 0xFFFFFFFFu);
    EXPECT_EQ(board()->bOverlayActive, 0u);
    // The board's rectangle is stored left, right, top, bottom, so index 1 is the right edge.
    EXPECT_EQ(board()->rcOverlayDest[1], 0);
    EXPECT_EQ(board()->dwOverlayKeyPixel, 0xFFFFFFFFu);
    EXPECT_EQ(board()->dwAutoupdateMode, 0u);
  }

  sim::Clipper clipper;
  sim::Surface* primary = nullptr;
  sim::Surface* overlay = nullptr;
};

// Family 10 enters UpdateOverlay too and draws with the same texture-unit
// words: the chip takes every one of them (the fixture fails on a refused
// word), unkeyed and keyed alike.
TEST_F(OverlayTest, Family10ShowsDrawWithWordsTheChipTakes) {
  ASSERT_NE(Start(PSIZE_16BPP, 0x7C00, 0, false, FAMILY_10), nullptr);
  Ready();
  sim::CallResult r = Show();
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(Draws(), 1u);
  EXPECT_FALSE(chip().ValuesOf(reg::TexSStepX).empty());
  // Cleared so that the draws counted below belong to the keyed show alone.
  chip().ClearTrace();
  r = ShowKeyed(0x1234);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  // A keyed show needs at least a capture or scaling pass besides the copy, so one draw would mean
  // the unkeyed path ran.
  EXPECT_GE(Draws(), 2u);
  EXPECT_FALSE(chip().ValuesOf(reg::FlatColour).empty());
}

// --- The unkeyed redraw ---

TEST_F(OverlayTest, ShowDrawsTheWholeSourceOntoAnUnclippedDestination) {
  Start();
  Ready();
  const sim::CallResult res = Show();
  EXPECT_EQ(res.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(res.ddRVal, DD_OK);
  // The complete sequence in order: target and texture setup, one group of coordinates per clip
  // rectangle ending in StartSpans, then the mode registers put back to 0 for whoever draws next.
  // The steps are truncated: 320 * 2^20 / 200 = 1677721.6 is written as 1677721, so rounding never
  // carries the last column past the source.
  const Words expected = {
      {reg::DitherControl, 0x407},  // 0x403 with the 5:5:5 chip format
      {reg::PixelSizeCode, 1},
      {reg::WriteBaseOffset, PixelOffset(*primary, 1)},
      {reg::FramebufferReadControl, PitchCode(640)},
      {reg::LogicOpControl, 0},
      {reg::TexLevelAddress, PixelOffset(*overlay, 1)},
      {reg::TexCoordControl, 1},
      {reg::TexelCombineMode, 7},
      {reg::TexFetchControl, 0x37601},
      {reg::TexLevelLayout, PitchCode(static_cast<DWORD>(overlay->gbl.lPitch) / 2) | 1 << 19},
      {reg::TexelFormat, 0x43},
      {reg::TexelTestControl, 1},  // YUV to RGB
      {reg::LogicOpControl, 0},
      {reg::TexSStepY, 0},
      {reg::TexTStepX, 0},
      {reg::EdgeYStep, 0x10000},
      // The one clip rectangle, the destination itself: the whole source.
      {reg::TexSStart, 0},
      {reg::TexTStart, 0},
      {reg::TexSStepX, (320u << 20) / 200},
      {reg::TexTStepY, (240u << 20) / 200},
      {reg::EdgeLongX, 100u << 16},
      {reg::EdgeShortX, 300u << 16},
      {reg::EdgeStartY, 50u << 16},
      {reg::EdgeLineCount, 200},
      {reg::StartSpans, blt4::DRAW_TEXTURED_AREA},
      {reg::DitherControl, 0},
      {reg::TexelTestControl, 0},
      {reg::TexCoordControl, 0},
      {reg::TexelCombineMode, 0},
      {reg::TexFetchControl, 0}};
  EXPECT_EQ(Writes(), expected);
  // The clip list is asked for the destination rectangle, not for the whole screen.
  EXPECT_EQ(clipper.lastQuery.left, 100);
  EXPECT_EQ(clipper.lastQuery.bottom, 250);
  // The busy flag has to be down again when the call returns, on the success path too.
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);

  // The state the display driver reads, and the one escape that tells it.
  EXPECT_EQ(Escapes(), 1u);
  EXPECT_EQ(board()->bOverlayActive, 1u);
  EXPECT_EQ(board()->bOverlayKeyed, 0u);
  // An unkeyed show leaves the key fields at all ones, the same value a hidden overlay has.
  EXPECT_EQ(board()->dwOverlayKeyBgr, 0xFFFFFFFFu);
  EXPECT_EQ(board()->dwOverlayKeyPadMask, 0xFFFFFFFFu);
  const LONG rect[4] = {100, 300, 50, 250};  // left, right, top, bottom
  // Compared as four raw LONGs because the board's order differs from RECTL: right comes before
  // top.
  EXPECT_EQ(memcmp(board()->rcOverlayDest, rect, sizeof rect), 0);
  EXPECT_EQ(board()->dwAutoupdateMode, 4u);
  EXPECT_EQ(board()->dwAutoupdateCountdown, 30u);
  const OverlayState& o = block->overlay;
  EXPECT_EQ(o.bOverlayShown, 1u);
  // Set by every redraw the application causes; the next QOVA_AutoupdateOverlay consumes it and
  // skips one refresh.
  EXPECT_EQ(o.bOverlayUpdated, 1u);
  EXPECT_EQ(o.rcOverlayDest.right, 300);
  EXPECT_EQ(o.rcOverlaySrc.bottom, 240);
  EXPECT_EQ(o.lpOverlaySurface, &overlay->lcl);
  EXPECT_EQ(o.lpOverlayDest, &primary->lcl);
}

TEST_F(OverlayTest, ClipRectanglesMapOntoTheSource) {
  Start();
  // Destination 0..100 and source 0..200 across (scale 2, offset 0).
  clipper.visible = {{10, 0, 100, 40}, {0, 60, 50, 100}};
  Ready();
  ASSERT_EQ(Show({0, 0, 100, 100}, {0, 0, 200, 100}).ddRVal, DD_OK);
  // The first rectangle starts at destination column 10, so at source column 10 * 2 = 20; the
  // second starts at column 0. The steps stay those of the whole destination, since cutting a
  // rectangle must not change the scale.
  EXPECT_EQ(chip().ValuesOf(reg::TexSStart), (std::vector<DWORD>{20u << 20, 0}));
  EXPECT_EQ(chip().ValuesOf(reg::TexSStart)[0], 0x1400000u);
  EXPECT_EQ(chip().ValuesOf(reg::TexSStepX), (std::vector<DWORD>{0x200000, 0x200000}));
  EXPECT_EQ(chip().ValuesOf(reg::TexTStart), (std::vector<DWORD>{0, 60u << 20}));
  EXPECT_EQ(chip().ValuesOf(reg::TexTStepY), (std::vector<DWORD>{0x100000, 0x100000}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), (std::vector<DWORD>{10u << 16, 0}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), (std::vector<DWORD>{40, 40}));
}

struct FetchCase {
  const char* name;
  DWORD device;
  const char* filterVideo;  // nullptr: the default
  DWORD fetch;
};

// Makes the test framework print the case by its name instead of dumping the bytes of the struct.
void PrintTo(const FetchCase& k, std::ostream* os) { *os << k.name; }

class OverlayFetch : public OverlayTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(OverlayFetch, FilteringFollowsTheDeviceAndTheSetting) {
  const FetchCase& c = GetParam();
  // Start builds its own configuration for the same device; this one serves to write the setting,
  // which has to be in place before the driver comes up.
  sim::BoardConfig probe = Family(FAMILY_4, c.device);
  if (c.filterVideo) SetSetting(probe, "Direct3DHAL.FilterVideo", c.filterVideo);
  Start(PSIZE_16BPP, 0x7C00, c.device);
  Ready();
  ASSERT_EQ(Show().ddRVal, DD_OK);
  // The trailing 0 is the register being put back after the redraw.
  EXPECT_EQ(chip().ValuesOf(reg::TexFetchControl), (std::vector<DWORD>{c.fetch, 0}));
}

INSTANTIATE_TEST_SUITE_P(Overlay, OverlayFetch,
                         ::testing::Values(FetchCase{"Device9", 9, nullptr, 0x37601},
                                           FetchCase{"Device9Unfiltered", 9, "0", 0x17601},
                                           FetchCase{"Device4", 4, nullptr, 0x17601}),
                         [](const auto& info) { return std::string(info.param.name); });

// The clip list may reach 5 pixels past the destination; the redraw stays
// inside it.
TEST_F(OverlayTest, ClipSlackIsAcceptedButNotDrawn) {
  Start();
  // Without the cut the simulated list may hold rectangles that reach past the queried
  // destination, which is what this test needs.
  clipper.cutToQuery = false;
  // Exactly 5 pixels over on each side: 95 = 100 - 5 and 305 = 300 + 5.
  clipper.visible = {{95, 45, 305, 255}};
  Ready();
  ASSERT_EQ(Show().ddRVal, DD_OK);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), (std::vector<DWORD>{100u << 16}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), (std::vector<DWORD>{300u << 16}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeStartY), (std::vector<DWORD>{50u << 16}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), (std::vector<DWORD>{200}));
  // The scale comes from the destination's 200 columns, not from the 210 of the clip rectangle.
  EXPECT_EQ(chip().ValuesOf(reg::TexSStepX), (std::vector<DWORD>{(320u << 20) / 200}));

  // One pixel more, 6 past the left edge, is refused. The overlay was already shown, so the
  // refusal must also take down the earlier show.
  clipper.visible = {{94, 50, 300, 250}};
  Ready();
  EXPECT_EQ(Show().ddRVal, DDERR_OUTOFCAPS);
  ExpectHidden();
  EXPECT_EQ(Escapes(), 1u);
  EXPECT_EQ(Draws(), 0u);
}

TEST_F(OverlayTest, ClipRectanglesOutsideTheDestinationDrawNothing) {
  Start();
  clipper.cutToQuery = false;
  // The first has no width. The second begins at 300, the exclusive right edge, and ends within
  // the slack, so it is accepted but nothing of it is left after the cut.
  clipper.visible = {{100, 50, 100, 250}, {300, 50, 303, 250}};  // empty, and beside it
  Ready();
  // Nothing visible is not a failure: the show succeeds and the overlay counts as shown.
  ASSERT_EQ(Show().ddRVal, DD_OK);
  EXPECT_EQ(Draws(), 0u);
  EXPECT_TRUE(chip().errors.empty());
}

// --- Refusals ---

TEST_F(OverlayTest, ShowsThatCannotBeEmulatedTearDown) {
  struct Case {
    const char* name;
    DWORD sizeCode;
    bool clipper;
  } cases[] = {{"8 bits", PSIZE_8BPP, true}, {"no clipper", PSIZE_16BPP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round gets a new machine. Start then replaces primary and overlay, whose old pointers
    // do not outlive the reset.
    world().Reset();
    sim::FreshMachine();
    Start(c.sizeCode);
    // Taken off after Start, because Start attaches the clipper.
    if (!c.clipper) primary->surfMore.lpDDIClipper = nullptr;
    Ready();
    EXPECT_EQ(Show().ddRVal, DDERR_OUTOFCAPS);
    ExpectHidden();
    // The display driver is told even though nothing had been shown before.
    EXPECT_EQ(Escapes(), 1u);
    EXPECT_EQ(Draws(), 0u);
  }
}

// Unlike a show that cannot be emulated, a bad rectangle ends the call before any state is
// touched, so no escape is sent.
TEST_F(OverlayTest, BadRectanglesAreRefusedBeforeAnythingChanges) {
  Start();
  Ready();
  EXPECT_EQ(Show(kDest, {0, 0, 321, 240}).ddRVal, DDERR_INVALIDRECT);  // past the surface
  EXPECT_EQ(Show(kDest, {10, 0, 10, 240}).ddRVal, DDERR_INVALIDRECT);  // empty source
  EXPECT_EQ(Show({100, 50, 100, 250}).ddRVal, DDERR_INVALIDRECT);      // empty destination
  EXPECT_EQ(block->overlay.bOverlayShown, 0u);
  EXPECT_EQ(Escapes(), 0u);
  EXPECT_EQ(Draws(), 0u);

  // A source wider than the texture unit reaches.
  sim::SurfaceGroup& wide = dd->Overlay(2100, 2, sim::FourCCFormat(FOURCC_YUY2));
  // This surface does not go through the driver's create call, so it gets an address by hand, 3 MB
  // in and beyond the 640 x 480 x 2 bytes of the primary.
  wide[0].gbl.fpVidMem = block->fpFrameBuffer + 0x300000;
  // Both widths lie inside the 2100-pixel surface, so the answer depends on the reach of the
  // texture unit: 2048 is the last width tried that passes, 2100 does not.
  EXPECT_EQ(Update(DDOVER_SHOW, kDest, {0, 0, 2100, 2}, &wide[0]).ddRVal, DDERR_OUTOFCAPS);
  EXPECT_EQ(Update(DDOVER_SHOW, kDest, {0, 0, 2048, 2}, &wide[0]).ddRVal, DD_OK);
  const std::vector<DWORD> steps = chip().ValuesOf(reg::TexSStepX);
  ASSERT_EQ(steps.size(), 1u);
  // 2048 << 20 is 0x80000000, which fits an unsigned 32-bit value but not a signed one; the step
  // must still come out as 10737418.
  EXPECT_EQ(steps[0], (2048u << 20) / 200);
}

TEST_F(OverlayTest, HideAndSecondOverlay) {
  Start();
  sim::Surface& other = Make(dd->Overlay(320, 240, sim::FourCCFormat(FOURCC_YUY2)));
  ASSERT_EQ(Show().ddRVal, DD_OK);
  Ready();
  // Hiding or showing another surface leaves the shown overlay alone.
  EXPECT_EQ(Hide(&other).ddRVal, DDERR_OUTOFCAPS);
  EXPECT_EQ(Update(DDOVER_SHOW, kDest, kSrc, &other).ddRVal, DDERR_OUTOFCAPS);
  EXPECT_EQ(block->overlay.bOverlayShown, 1u);
  EXPECT_EQ(block->overlay.lpOverlaySurface, &overlay->lcl);
  EXPECT_EQ(Escapes(), 0u);

  // Taken while the overlay is shown, when the clip-list buffer is one of the blocks. The hide
  // must release exactly that one.
  const size_t heapBlocks = world().heapBlocks.size();
  EXPECT_EQ(Hide().ddRVal, DD_OK);
  ExpectHidden();
  EXPECT_EQ(Escapes(), 1u);
  EXPECT_EQ(world().heapBlocks.size(), heapBlocks - 1) << "the clip-list buffer was not freed";

  // Hidden: an update without DDOVER_SHOW does nothing, a second hide fails.
  EXPECT_EQ(Update(0).ddRVal, DD_OK);
  EXPECT_EQ(block->overlay.bOverlayShown, 0u);
  EXPECT_EQ(Hide().ddRVal, DDERR_OUTOFCAPS);
}

TEST_F(OverlayTest, UpdateOfTheShownOverlayWithoutShowIsAShow) {
  Start();
  ASSERT_EQ(Show().ddRVal, DD_OK);
  Ready();
  // No DDOVER_SHOW here: because this surface is the shown one, the update is carried out with the
  // new rectangle. At 320 x 240 the scale is 1, hence the step 0x100000.
  ASSERT_EQ(Update(DDOVER_AUTOFLIP, {0, 0, 320, 240}).ddRVal, DD_OK);
  EXPECT_EQ(block->overlay.rcOverlayDest.right, 320);
  EXPECT_EQ(board()->rcOverlayDest[1], 320);
  EXPECT_EQ(Draws(), 1u);
  EXPECT_EQ(chip().ValuesOf(reg::TexSStepX), (std::vector<DWORD>{0x100000}));
  // With DDOVER_AUTOFLIP the display side's own redraws stop.
  EXPECT_EQ(board()->dwAutoupdateMode, 0u);
  EXPECT_EQ(board()->dwAutoupdateCountdown, 0u);
}

// --- Keys ---

struct KeyCase {
  const char* name;
  DWORD sizeCode = PSIZE_16BPP;
  DWORD redMask;
  DWORD key;
  HRESULT result = DD_OK;
  DWORD bgr, pixel, pad;
};

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }

class OverlayKey : public OverlayTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OverlayKey, KeyConversionsForTheDisplaySide) {
  const KeyCase& c = GetParam();
  Start(c.sizeCode, c.redMask);
  Ready();
  EXPECT_EQ(ShowKeyed(c.key).ddRVal, c.result);
  EXPECT_EQ(board()->dwOverlayKeyBgr, c.bgr);
  // A 16-bit key is stored twice, once per half, so that one 32-bit word covers two neighbouring
  // pixels.
  EXPECT_EQ(board()->dwOverlayKeyPixel, c.pixel);
  EXPECT_EQ(board()->dwOverlayKeyPadMask, c.pad);
  EXPECT_EQ(board()->bOverlayKeyed, c.result == DD_OK ? 1u : 0u);
  // 16-bit displays key on the low half of the value.
  const DWORD recorded = c.sizeCode == PSIZE_16BPP ? c.key & 0xFFFF : c.key;
  EXPECT_EQ(block->overlay.dwOverlayDestKey, c.result == DD_OK ? recorded : 0xFFFFFFFFu);
  // One escape in either outcome: it announces the show or the teardown after the refusal.
  EXPECT_EQ(Escapes(), 1u);
}

// Worked for 0x7C1F at 5:5:5: red 31 becomes 31 << 3 = 0xF8 in the low byte, green is 0, blue 31
// becomes 0xF8 in bits 16 to 23, together 0x00F800F8. The unused top bit of each pixel gives the
// pad mask 0x80008000. In the second case 0xABCD is dropped and 0x03E0 is green alone, so
// 0x0000F800.
const KeyCase kKeyCases[] = {
    {.name = "Display555",
     .redMask = 0x7C00,
     .key = 0x7C1F,
     .bgr = 0x00F800F8,
     .pixel = 0x7C1F7C1F,
     .pad = 0x80008000},
    {.name = "Display555HighBitsDropped",
     .redMask = 0x7C00,
     .key = 0xABCD03E0,
     .bgr = 0x0000F800,
     .pixel = 0x03E003E0,
     .pad = 0x80008000},
    {.name = "Display32",
     .sizeCode = PSIZE_32BPP,
     .redMask = 0,
     .key = 0x00123456,
     .bgr = 0x00563412,
     .pixel = 0x00123456,
     .pad = 0xFF000000},
    {.name = "Display565CannotKey",
     .redMask = 0xF800,
     .key = 0x7C1F,
     .result = DDERR_OUTOFCAPS,
     .bgr = 0xFFFFFFFF,
     .pixel = 0xFFFFFFFF,
     .pad = 0xFFFFFFFF},
};

INSTANTIATE_TEST_SUITE_P(Overlay, OverlayKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, KeyFromTheDestinationSurfaceAndTheSourceKeyIsRecorded) {
  Start();
  // Here the key comes from the destination surface, and overlayFX holds 0, so a recorded 0x1F can
  // have no other source. As pure blue it becomes 0xF8 in bits 16 to 23.
  primary->lcl.ddckCKDestOverlay = {0x001F, 0x001F};
  overlay->lcl.ddckCKSrcOverlay = {0x1234, 0x1234};
  ASSERT_EQ(Update(DDOVER_SHOW | DDOVER_KEYDEST | DDOVER_KEYSRC).ddRVal, DD_OK);
  EXPECT_EQ(block->overlay.dwOverlayDestKey, 0x1Fu);
  EXPECT_EQ(block->overlay.dwOverlaySrcKey, 0x1234u);
  EXPECT_EQ(board()->dwOverlayKeyBgr, 0x00F80000u);
}

// The keyed redraw: the key mask captured, the source scaled once into the
// scratch buffer for the clip list's bound, then copied onto each clip
// rectangle where the destination shows the key.
TEST_F(OverlayTest, KeyedShowCapturesScalesOnceAndCopiesEachClipRectangle) {
  Start();
  // The two rectangles do not touch, but their bound is 100..300 x 50..250, the same as kDest.
  // That bound sets the size of the scratch buffer.
  clipper.visible = {{100, 50, 200, 150}, {150, 160, 300, 250}};
  Ready();
  ASSERT_EQ(ShowKeyed(0x7C1F).ddRVal, DD_OK);
  const OverlayState& o = block->overlay;
  ASSERT_NE(o.fpOverlayScratch, 0u);
  // The pitch is in bytes: 200 pixels of two bytes need at least 400.
  EXPECT_GE(o.dwOverlayScratchPitch, 200u * 2);
  EXPECT_EQ(o.lOverlayCaptureCountdown, OVERLAY_CAPTURE_PERIOD);

  // Two captures (the show's own, then the first keyed redraw's), pass 1,
  // two clip rectangles of pass 2.
  EXPECT_EQ(chip().ValuesOf(reg::StartSpans).size(), 5u);
  // Each capture sets 0x405 and puts 0 back, so the first four values are the two captures and the
  // rest belong to the two passes.
  EXPECT_EQ(chip().ValuesOf(reg::DitherControl),
            (std::vector<DWORD>{0x405, 0, 0x405, 0, 0x2407, 0, 0, 0}));
  // The bounds work as a range per channel. For the captures, a 5-bit red or blue of 31 matches
  // 0xF8 to 0xFF and a green of 0 matches 0 to 7, so the low three bits do not matter. The last
  // pair, for the copy, looks at the top byte alone: it must be 0xFF.
  EXPECT_EQ(chip().ValuesOf(reg::TexelTestLower),
            (std::vector<DWORD>{0x00F800F8, 0x00F800F8, 0xFF000000}));
  EXPECT_EQ(chip().ValuesOf(reg::TexelTestUpper),
            (std::vector<DWORD>{0x00FF07FF, 0x00FF07FF, 0xFFFFFFFF}));
  // The captures draw the key colour with the top byte at 0xFF, and that is the byte the copy's
  // test later looks for.
  EXPECT_EQ(chip().ValuesOf(reg::FlatColour), (std::vector<DWORD>{0xFFF800F8, 0xFFF800F8}));

  // Pass 1 over the bound 100..300 x 50..250: the whole source.
  const DWORD scratch = static_cast<DWORD>(o.fpOverlayScratch - block->fpFrameBuffer) >> 1;
  const DWORD scratchPitch = o.dwOverlayScratchPitch / 2;
  const std::vector<DWORD> bases = chip().ValuesOf(reg::WriteBaseOffset);
  ASSERT_EQ(bases.size(), 4u);
  // Indexes 0 and 1 are the two captures; index 2 is the scaling pass, the one that writes to the
  // scratch buffer instead of the primary.
  EXPECT_EQ(bases[2], scratch);
  EXPECT_EQ(bases[3], PixelOffset(*primary, 1));
  EXPECT_EQ(chip().ValuesOf(reg::TexSStepX)[2], (320u << 20) / 200);
  EXPECT_EQ(chip().ValuesOf(reg::TexTStepY)[2], (240u << 20) / 200);
  // The scaling pass draws at the scratch buffer's own origin, so its right edge is the width 300
  // - 100 = 200, not 300.
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX)[2], 200u << 16);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount)[2], 200u);

  // Pass 2 reads the scratch buffer as if it lay under the bound.
  EXPECT_EQ(chip().ValuesOf(reg::CopySourceOffset),
            (std::vector<DWORD>{scratch - 50 * scratchPitch - PixelOffset(*primary, 1) - 100}));
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x15dReadControl), (std::vector<DWORD>{PitchCode(640)}));
  const std::vector<DWORD> reads = chip().ValuesOf(reg::FramebufferReadControl);
  // In the copy, this register describes the pitch of the scratch buffer while the one above has
  // that of the primary. Exchanging them would skew every line after the first.
  EXPECT_EQ(reads.back(), PitchCode(scratchPitch) | 0x200);
  // The captures read the destination's own pixels from column 100, the scaling pass starts at
  // source column 0, and the copies start at the left edges of their clip rectangles, 100 and 150.
  EXPECT_EQ(chip().ValuesOf(reg::TexSStart),
            (std::vector<DWORD>{100u << 20, 100u << 20, 0, 100u << 20, 150u << 20}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeStartY),
            (std::vector<DWORD>{50u << 16, 50u << 16, 0, 50u << 16, 160u << 16}));
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
}

TEST_F(OverlayTest, CaptureRunsAgainEveryFifteenthPeriodicRedraw) {
  Start();
  ASSERT_EQ(ShowKeyed(0x7C1F).ddRVal, DD_OK);
  Ready();
  for (int i = 1; i <= 15; ++i) {
    // An unlock of the shown overlay redraws it as a periodic refresh. The show left the countdown
    // full, so the first 14 reuse the captured mask and the 15th captures again; the count is
    // cumulative.
    CallUnlock(*overlay);
    EXPECT_EQ(chip().ValuesOf(reg::FlatColour).size(), i == 15 ? 1u : 0u) << i;
  }
  // A non-periodic redraw (a move) captures at once.
  Ready();
  ASSERT_EQ(Move(10, 10).ddRVal, DD_OK);
  // Two, as in a keyed show: one for the move itself and one for the redraw that follows.
  EXPECT_EQ(chip().ValuesOf(reg::FlatColour).size(), 2u);
}

TEST_F(OverlayTest, Capture32BitBoundsAreTheSwappedKey) {
  Start(PSIZE_32BPP, 0);
  Ready();
  // The top byte of the key is no colour and is dropped. With 8 bits per channel there are no low
  // bits to allow for, so the lower and upper bounds are equal.
  ASSERT_EQ(ShowKeyed(0xFF123456).ddRVal, DD_OK);
  EXPECT_EQ(chip().ValuesOf(reg::TexelTestLower)[0], 0x00563412u);
  EXPECT_EQ(chip().ValuesOf(reg::TexelTestUpper)[0], 0x00563412u);
  EXPECT_EQ(chip().ValuesOf(reg::ShadingControl)[0], 0x00563412u);
  EXPECT_EQ(chip().ValuesOf(reg::PixelSizeCode).back(), 2u);
}

TEST_F(OverlayTest, KeyedRedrawWithAShortScratchBufferDrawsNothing) {
  Start();
  ASSERT_EQ(ShowKeyed(0x7C1F).ddRVal, DD_OK);
  // Two bytes short of the 400 that a 200-pixel line needs, so scaled lines would run into each
  // other.
  block->overlay.dwOverlayScratchPitch = 200 * 2 - 2;
  // With the countdown at its end a capture is due too; no draw at all shows that the pitch is
  // checked before the capture as well.
  block->overlay.lOverlayCaptureCountdown = 0;
  Ready();
  CallUnlock(*overlay);
  EXPECT_EQ(Draws(), 0u);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
}

// A keyed overlay partly off the screen captures the key mask only on the
// primary's own pixels: the capture redraws what it covers, and the rest of
// its rectangle lies in other memory.
TEST_F(OverlayTest, CaptureCoversOnlyThePartOfTheDestinationOnTheSurface) {
  Start();
  Ready();
  ASSERT_EQ(ShowKeyed(0x7C1F, {-50, 400, 150, 600}).ddRVal, DD_OK);
  // The show's capture, then the first keyed redraw's: both over 0..150 x
  // 400..480, read 1:1 from the same pixels.
  EXPECT_EQ(chip().ValuesOf(reg::FlatColour).size(), 2u);
  const std::vector<DWORD> lefts = chip().ValuesOf(reg::EdgeLongX);
  // An ASSERT, because the elements are indexed right after it.
  ASSERT_GE(lefts.size(), 2u);
  EXPECT_EQ(lefts[0], 0u);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX)[0], 150u << 16);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeStartY)[0], 400u << 16);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount)[0], 80u);
  EXPECT_EQ(chip().ValuesOf(reg::TexSStart)[0], 0u);
  EXPECT_EQ(chip().ValuesOf(reg::TexTStart)[0], 400u << 20);

  // Moved wholly off the screen, nothing is captured and nothing drawn.
  Ready();
  ASSERT_EQ(Move(-300, 100).ddRVal, DD_OK);
  EXPECT_EQ(Draws(), 0u);
}

TEST_F(OverlayTest, NoScratchMemoryRefusesTheKeyedShow) {
  Start();
  sim::Surface& big = Make(dd->Offscreen(640, 480));
  (void)big;
  // Take every byte the heap has left.
  std::vector<FLATPTR> taken;
  DWORD pitch = 0;
  // Asks for buffers of the size the keyed show will want until none is left. Smaller gaps may
  // remain, but no scratch buffer fits in them.
  for (FLATPTR p; (p = AllocateRectBuffer(block, 200, 200, PSIZE_16BPP, 0, &pitch)) != 0;)
    taken.push_back(p);
  Ready();
  // The show is refused as a whole; it does not fall back to an unkeyed one, which would cover
  // windows lying over the overlay.
  EXPECT_EQ(ShowKeyed(0x7C1F).ddRVal, DDERR_OUTOFCAPS);
  ExpectHidden();
  EXPECT_EQ(block->overlay.dwOverlayScratchPitch, 0u);
  for (FLATPTR p : taken) FreeRectBuffer(block, p);
}

// --- Moves ---

TEST_F(OverlayTest, MoveKeepsTheSizeAndRedrawsWithoutAnEscape) {
  Start();
  ASSERT_EQ(Show().ddRVal, DD_OK);
  Ready();
  ASSERT_EQ(Move(10, 20).ddRVal, DD_OK);
  // In the board's order: 10 + 200 = 210 and 20 + 200 = 220, the size of the first show kept.
  const LONG rect[4] = {10, 210, 20, 220};
  EXPECT_EQ(memcmp(board()->rcOverlayDest, rect, sizeof rect), 0);
  EXPECT_EQ(block->overlay.rcOverlayDest.bottom, 220);
  // A move changes the board's fields without the notice that a show or hide sends.
  EXPECT_EQ(Escapes(), 0u);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), (std::vector<DWORD>{10u << 16}));
  EXPECT_EQ(block->overlay.bOverlayUpdated, 1u);

  sim::Surface& other = Make(dd->Overlay(16, 16, sim::FourCCFormat(FOURCC_YUY2)));
  // Moves are accepted for the shown surface; another surface and a hidden one get the same
  // answer.
  EXPECT_EQ(Move(0, 0, &other).ddRVal, DDERR_OVERLAYNOTVISIBLE);
  ASSERT_EQ(Hide().ddRVal, DD_OK);
  EXPECT_EQ(Move(0, 0).ddRVal, DDERR_OVERLAYNOTVISIBLE);
}

// Rectangles as wide as the 32-bit range allows, clip slack at its ends, and
// moves that would carry the rectangle past it: every size is taken in 64
// bits, and what is drawn is only the part on the primary.
TEST_F(OverlayTest, RectanglesNearTheEndsOfTheRangeDrawOnlyTheirPartOnTheSurface) {
  Start();
  Ready();
  // The width is 280 - (INT32_MIN + 255) = 2147483673, 26 more than INT32_MAX, so a 32-bit
  // subtraction would turn negative and the rectangle would look empty.
  ASSERT_EQ(Show({INT32_MIN + 255, 0, 280, 100}).ddRVal, DD_OK);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), (std::vector<DWORD>{0}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), (std::vector<DWORD>{280u << 16}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), (std::vector<DWORD>{100}));

  // Slack below the lowest left edge: the clip rectangle lies inside.
  clipper.visible = {{0, 0, 100, 100}};
  Ready();
  // Here left - 5 lies below INT32_MIN. Wrapped round, it would become a large positive number and
  // the clip rectangle would be refused.
  ASSERT_EQ(Show({INT32_MIN, 0, 100, 100}).ddRVal, DD_OK);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), (std::vector<DWORD>{100u << 16}));
  // With an empty visible list the simulated clipper goes back to reporting the queried rectangle
  // itself. The next show tests the slack at the upper end, where right + 5 would overflow.
  clipper.visible.clear();
  ASSERT_EQ(Show({INT32_MAX - 100, INT32_MAX - 100, INT32_MAX, INT32_MAX}).ddRVal, DD_OK);

  // A move whose far edges would pass INT32_MAX stays where it is.
  ASSERT_EQ(Show().ddRVal, DD_OK);
  Ready();
  EXPECT_EQ(Move(INT32_MAX - 10, 0).ddRVal, DDERR_INVALIDPARAMS);
  // One too far: INT32_MAX - 199 + 200 = INT32_MAX + 1. The accepted move below ends exactly on
  // INT32_MAX.
  EXPECT_EQ(Move(0, INT32_MAX - 199).ddRVal, DDERR_INVALIDPARAMS);
  EXPECT_EQ(block->overlay.rcOverlayDest.left, kDest.left);
  EXPECT_EQ(block->overlay.rcOverlayDest.bottom, kDest.bottom);
  // The refused moves neither changed the recorded rectangle nor redrew.
  EXPECT_EQ(Draws(), 0u);
  ASSERT_EQ(Move(INT32_MAX - 200, INT32_MIN).ddRVal, DD_OK);
  EXPECT_EQ(block->overlay.rcOverlayDest.right, INT32_MAX);
  EXPECT_EQ(block->overlay.rcOverlayDest.bottom, INT32_MIN + 200);
  EXPECT_EQ(Draws(), 0u);
}

// --- Refreshes ---

TEST_F(OverlayTest, AutoupdateSkipsOnceAfterTheApplicationRedrew) {
  Start();
  ASSERT_EQ(Show().ddRVal, DD_OK);
  Ready();
  EXPECT_EQ(QOVA_AutoupdateOverlay(), OVERLAY_STATUS_UNCHANGED);  // the show itself
  EXPECT_EQ(Draws(), 0u);
  EXPECT_EQ(QOVA_AutoupdateOverlay(), OVERLAY_STATUS_REDRAWN);
  EXPECT_EQ(Draws(), 1u);

  EXPECT_EQ(CallUnlock(*overlay).ddRVal, DD_OK);
  // Counts add up from the last Ready: one refresh and now the redraw by the unlock, which also
  // sets the skip flag again.
  EXPECT_EQ(Draws(), 2u);
  EXPECT_EQ(board()->dwAutoupdateCountdown, 30u);
  EXPECT_EQ(QOVA_AutoupdateOverlay(), OVERLAY_STATUS_UNCHANGED);
  EXPECT_EQ(QOVA_AutoupdateOverlay(), OVERLAY_STATUS_REDRAWN);
  EXPECT_EQ(Draws(), 3u);

  // While a video port runs, this refresh declines; after the hide there is nothing to refresh,
  // with the same answer.
  block->videoPort.bRunning = 1;
  EXPECT_EQ(QOVA_AutoupdateOverlay(), DDERR_OUTOFCAPS);
  block->videoPort.bRunning = 0;
  ASSERT_EQ(Hide().ddRVal, DD_OK);
  EXPECT_EQ(QOVA_AutoupdateOverlay(), DDERR_OUTOFCAPS);
  EXPECT_EQ(QOVA_AutoflipOverlay(), DDERR_OUTOFCAPS);  // no port running
}

TEST_F(OverlayTest, ExportsWithoutAPrimaryBlockAnswerGeneric) {
  Start();
  DriverBlock* saved = g.PrimaryBlock;
  g.PrimaryBlock = nullptr;
  EXPECT_EQ(QOVA_AutoflipOverlay(), DDERR_GENERIC);
  EXPECT_EQ(QOVA_AutoupdateOverlay(), DDERR_GENERIC);
  // Put back before the test ends, since the global block is used beyond this test body.
  g.PrimaryBlock = saved;
}

TEST_F(OverlayTest, FlipOfTheOverlayRedrawsFromTheTarget) {
  Start();
  sim::Surface& back = Make(dd->Overlay(320, 240, sim::FourCCFormat(FOURCC_YUY2)));
  ASSERT_EQ(Show().ddRVal, DD_OK);
  Ready();
  ASSERT_EQ(CallFlip(*overlay, back).ddRVal, DD_OK);
  // One address, that of the flip target: the redraw reads the new front buffer, not the surface
  // named in the show.
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), (std::vector<DWORD>{PixelOffset(back, 1)}));
  EXPECT_EQ(block->overlay.bOverlayFlipped, 1u);
}

// The private command through UpdateOverlay acts on the block of the
// DirectDraw object that sends it, and only with the exact key.
TEST_F(OverlayTest, PrivateCommandRefreshesTheCallersBlock) {
  Start();
  sim::BoardConfig second = Family(FAMILY_4, 9);
  // A board that is not the primary, so that its block differs from g.PrimaryBlock and a handler
  // using the global instead of the caller's block is caught.
  second.primary = false;
  second.mode.redMask = 0x7C00;
  sim::Board& b2 = AddBoard(second);
  DriverBlock* other = DriverInit(b2.contexts[0]);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, g.PrimaryBlock);
  sim::DirectDraw dd2(other);
  sim::SurfaceGroup& p2 = dd2.Primary();
  ASSERT_EQ(dd2.Create(p2).ddRVal, DD_OK);
  p2[0].surfMore.lpDDIClipper = &clipper.intf;
  sim::SurfaceGroup& o2 = dd2.Overlay(320, 240, sim::FourCCFormat(FOURCC_YUY2));
  ASSERT_EQ(dd2.Create(o2).ddRVal, DD_OK);

  auto send = [&](DWORD flags, DDCOLORKEY key) {
    DDHAL_UPDATEOVERLAYDATA r{};
    r.lpDD = &dd2.gbl;
    r.lpDDDestSurface = &p2[0].lcl;
    r.rDest = kDest;
    r.lpDDSrcSurface = &o2[0].lcl;
    r.rSrc = kSrc;
    r.dwFlags = flags;
    r.overlayFX.dckDestColorkey = key;
    other->ddSurfaceCallbacks.UpdateOverlay(&r);
    return r.ddRVal;
  };
  ASSERT_EQ(send(DDOVER_SHOW, {}), DD_OK);
  // The show set this flag, and the refresh would spend itself on clearing it and answer
  // unchanged.
  other->overlay.bOverlayUpdated = 0;
  ChipOf(other).ClearTrace();
  chip().ClearTrace();
  // The low half of the colour key carries the identifying key and the high half says which
  // refresh is wanted. The refresh status comes back in ddRVal.
  EXPECT_EQ(send(OVERLAY_COMMAND_FLAGS, {OVERLAY_COMMAND_KEY, OVERLAY_COMMAND_AUTOUPDATE}),
            OVERLAY_STATUS_REDRAWN);
  EXPECT_EQ(ChipOf(other).ValuesOf(reg::StartSpans).size(), 1u);
  EXPECT_EQ(chip().ValuesOf(reg::StartSpans).size(), 0u) << "the primary block was redrawn";
  EXPECT_EQ(send(OVERLAY_COMMAND_FLAGS, {OVERLAY_COMMAND_KEY, OVERLAY_COMMAND_AUTOFLIP}),
            DDERR_OUTOFCAPS);  // no port runs

  // Any other key is an ordinary keyed show.
  EXPECT_EQ(send(OVERLAY_COMMAND_FLAGS, {OVERLAY_COMMAND_KEY + 1, OVERLAY_COMMAND_AUTOUPDATE}),
            DD_OK);
  EXPECT_EQ(other->lpBoard->bOverlayKeyed, 1u);
  // Hidden while dd2 still exists, so that the second block keeps no pointers to surfaces of an
  // object local to this test.
  ASSERT_EQ(send(DDOVER_HIDE, {}), DD_OK);
}

// --- Teardown when a surface goes away ---

TEST_F(OverlayTest, DestroyingTheOverlayOrItsDestinationTearsDownOnEveryDevice) {
  for (DWORD device : {9u, 4u}) {
    for (bool destination : {false, true}) {
      SCOPED_TRACE(std::to_string(device) + (destination ? " destination" : " overlay"));
      world().Reset();
      sim::FreshMachine();
      Start(PSIZE_16BPP, 0x7C00, device);
      // Keyed, so the teardown has a scratch buffer to give up as well as the clip list.
      ASSERT_EQ(ShowKeyed(0x7C1F).ddRVal, DD_OK);
      Ready();
      // Either surface has to end the show, since the state points to both.
      dd->Destroy(destination ? *primary : *overlay);
      ExpectHidden();
      EXPECT_EQ(Escapes(), 1u);
    }
  }
}

// --- The video buffer wait ---

TEST_F(OverlayTest, VideoBufferStillFilledFor100MsIsNotDrawn) {
  Start();
  const DDPIXELFORMAT yuy2 = sim::FourCCFormat(FOURCC_YUY2);
  sim::SurfaceGroup& vg =
      dd->Custom(DDSCAPS_OVERLAY | DDSCAPS_VIDEOPORT | DDSCAPS_VIDEOMEMORY, 320, 240, &yuy2);
  ASSERT_EQ(dd->Create(vg).ddRVal, DD_OK);
  // A port that keeps writing its current buffer: the line moves, the
  // buffer does not.
  block->videoPort.bRunning = 1;
  block->videoPort.bResample = 1;
  block->videoPort.dwCurrentBuffer = 0;
  sim::VideoPortUnit& unit = chip().videoPort;
  // So many ticks and lines per field that none completes during the test, and the hardware stays
  // on buffer 0.
  unit.fieldTicks = unit.fieldLines = 1000000;
  WriteRegister(block, RW_VpControl, 1);
  Ready();
  const uint64_t before = world().timeMs;
  // The show itself succeeds; a buffer that is still being filled costs this one redraw, not the
  // overlay.
  ASSERT_EQ(Update(DDOVER_SHOW, kDest, kSrc, &vg[0]).ddRVal, DD_OK);
  EXPECT_GE(world().timeMs - before, VIDEO_BUFFER_WAIT_MS);
  // The upper limit shows that the wait runs out once for the call and is not repeated.
  EXPECT_LT(world().timeMs - before, 2 * VIDEO_BUFFER_WAIT_MS);
  EXPECT_EQ(Draws(), 0u);

  // Once the hardware is on another buffer, the redraw goes ahead.
  unit.hwBuffer = 1;
  EXPECT_EQ(CallUnlock(vg[0]).ddRVal, DD_OK);
  EXPECT_EQ(Draws(), 1u);
  // The simulated port is stopped before the driver's flag is cleared, so nothing is left running
  // at the end.
  WriteRegister(block, RW_VpControl, 0);
  block->videoPort.bRunning = 0;
}

// --- FIFO and DMA ---

TEST_F(OverlayTest, FifoAndDmaRedrawsGiveTheSameWords) {
  // Index 0 is the FIFO run, index 1 the DMA run.
  Words seen[2];
  for (int dma = 0; dma < 2; ++dma) {
    world().Reset();
    sim::FreshMachine();
    Start(PSIZE_16BPP, 0x7C00, 9, dma == 1);
    ASSERT_EQ(board()->dwCommandPath, dma ? PATH_DMA : PATH_FIFO);
    clipper.visible = {{100, 50, 200, 150}, {150, 160, 300, 250}};
    Ready();
    ASSERT_EQ(ShowKeyed(0x7C1F).ddRVal, DD_OK);
    // With the calls around it this takes in a keyed show, a periodic redraw that reuses the mask,
    // a hide and an unkeyed show.
    CallUnlock(*overlay);
    ASSERT_EQ(Hide().ddRVal, DD_OK);
    ASSERT_EQ(Show().ddRVal, DD_OK);
    seen[dma] = Writes();
    if (dma) {
      // Without this a driver that ignored the DMA setting and wrote the words directly would pass
      // the comparison.
      EXPECT_FALSE(chip().transfers.empty());
    }
  }
  // Two empty lists would also be equal, so the run has to have produced a fair number of words.
  EXPECT_GT(seen[0].size(), 100u);
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
