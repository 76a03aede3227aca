// The family-1 Blt callback through the table DriverInit filled: which
// engine each request reaches and what it answers, the words each engine
// sends, the pixels the chip draws from them, the local-buffer fill's
// processor writes, the uploads' data groups, and requests whose
// coordinates would wrap 32-bit arithmetic.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "tests/blt110_fixture.h"

namespace {

// Sends Blt requests to simulated family-1 boards and checks them at three levels: the engine
// reached with the callback's answer, the exact register words in order, and the bytes of both
// apertures. A typical test starts a board, places surfaces, calls Ready and then sends its
// requests. Pixel tests also seed memory and keep an expected image, which they update beside the
// requests and compare with the whole of memory. The trace grows until ClearTrace, so tests that
// look at a second request's words clear it in between. The conversion helpers are tested on their
// own, without a board.
constexpr DWORD kRop = DDBLT_ROP;
constexpr DWORD kKey = DDBLT_ROP | DDBLT_KEYSRCOVERRIDE;

// EngineSeen turns the register trace into an engine name by looking for words that tell the
// engines apart. It gives one name for the whole trace, so it is meaningful after a single
// request.
class Blt1Test : public Blt110Test {
 protected:
  // Which engine the trace since the last ClearTrace shows.
  std::string EngineSeen() {
    const std::vector<sim::RegisterWrite> w = chip().CoreWrites();
    // Matches register and value together, for registers whose mere presence does not tell the
    // engine: StartSpans is written by fills, copies and stretches alike.
    auto any = [&](DWORD reg, DWORD value) {
      for (const sim::RegisterWrite& x : w)
        if (x.reg == reg && x.value == value) return true;
      return false;
    };
    auto has = [&](DWORD reg) {
      for (const sim::RegisterWrite& x : w)
        if (x.reg == reg) return true;
      return false;
    };
    // The order of these tests matters, from the most telling register to the least. Stretches and
    // keyed copies also write CopySourceOffset, so the plain copy can be recognised only after
    // they have been ruled out.
    if (has(reg::LocalBufferPort)) return "uploadtexture";
    if (has(reg::HostPixelData)) return "upload";
    if (has(reg::Reg0x112)) return "convert";
    // Must come before the keyed copy: a keyed stretch writes Reg0x1e3TexelControl with 9 as well
    // and would be taken for one. A plain stretch sends no key, so TexelTestLower separates the
    // two.
    if (any(reg::StartSpans, 0x2040)) return has(reg::TexelTestLower) ? "keyedstretch" : "stretch";
    // The value is part of the test because the same register is written with 0 when the keyed
    // work ends.
    if (any(reg::Reg0x1e3TexelControl, 9)) return "keyedcopy";
    // In a local-buffer fill this register carries the fill value, repeated to 32 bits.
    if (has(reg::Reg0x135)) return "localfill";
    if (has(reg::CopySourceOffset)) return "copy";
    // Two colour registers count as a fill; a device 1 board, for instance, sends its colour
    // through BlockFillColour.
    if (has(reg::BlockFillColour) || has(reg::FillColour)) return "fill";
    return "none";
  }
};

// --- The table of cases ---

enum Surf { kNone, kFrame, kFrame2, kTex, kTexPatched, kZ, kSys };

using Case = BltTableCase;

// The bottom edge at 20 lies past the 16 lines of the kTex and kZ surfaces, so the fills of those
// two reach outside their surface.
constexpr RECTL kA = {4, 4, 36, 20};    // 32 x 16
constexpr RECTL kB = {8, 8, 40, 24};    // the same size, overlapping kA
constexpr RECTL kBig = {0, 0, 64, 32};  // twice kA
constexpr RECTL kT = {0, 0, 64, 16};    // a whole 64 x 16 texture

class Blt1Table : public Blt1Test, public ::testing::WithParamInterface<Case> {};

// Checks the choice of engine and the answer, not the pixels. Rows name kinds of surface, and make
// builds just the kinds that the row uses.
TEST_P(Blt1Table, ChoosesTheEngine) {
  const Case& k = GetParam();
  Start(FAMILY_1, 2);
  const DDPIXELFORMAT f565 = sim::Rgb565();
  auto make = [&](int s) -> sim::Surface* {
    switch (s) {
      case kFrame: return &Frame(128, 64);
      // The same size as kFrame but a kind of its own, because ExpectTableCase takes an equal kind
      // on both sides to mean one and the same surface.
      case kFrame2: return &Frame(128, 64);
      case kTex: return &Texture(64, 16, f565);  // the narrowest 16-bit pitch the depth unit walks
      // DDSCAPS_ALLOCONLOAD is what gives this texture the patched layout, where kTex has the
      // plain one; APatchedTextureUploadSendsItsLayoutWord asserts the flag for the same size and
      // format.
      case kTexPatched: return &Texture(64, 32, f565, DDSCAPS_ALLOCONLOAD);
      case kZ: return &InLocal(Create(dd->ZBuffer(32, 16, 16)));
      // Built in the format of kTex, so the texture upload rows do not mix two pixel formats.
      case kSys: return &Sys(64, 16, &f565);
      default: return nullptr;
    }
  };
  ExpectTableCase(k, kSys, make, [&] { return EngineSeen(); });
}

// N goes with kUntouched, meaning that the driver declined and left ddRVal alone. PatternRop is
// the exception: it is declined with DDERR_NORASTEROPHW.
constexpr DWORD H = DDHAL_DRIVER_HANDLED, N = DDHAL_DRIVER_NOTHANDLED;

// Some rows hang on one detail. RopDecidesOverColourFill has a valid colour fill but a rop of
// 0x00CC0000, which is not SRCCOPY (0x00CC0020), and the whole request is declined.
// NoMirrorBitStaysACopy passes fx 8, which holds neither mirror bit, so it stays a copy.
// StretchOutsideTheSurface ends at 164, 72 on a 128 x 64 surface: a stretch is refused there with
// an error and counts as handled, whereas fills and 1:1 copies are clipped.
const Case kFamily1Cases[] = {
    {.name = "ColourFill", .dst = kFrame, .flags = DDBLT_COLORFILL, .rd = kA, .engine = "fill"},
    {.name = "RopDecidesOverColourFill",
     .dst = kFrame,
     .flags = DDBLT_COLORFILL | kRop,
     .rop = 0x00CC0000,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "Blackness",
     .dst = kFrame,
     .flags = kRop,
     .rop = BLACKNESS,
     .rd = kA,
     .engine = "fill"},
    {.name = "Whiteness",
     .dst = kFrame,
     .flags = kRop,
     .rop = WHITENESS,
     .rd = kA,
     .engine = "fill"},
    {.name = "PatternRop",
     .dst = kFrame,
     .flags = kRop,
     .rop = 0x00F00021,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = DDERR_NORASTEROPHW},
    {.name = "PlainRopLeftAlone",
     .dst = kFrame,
     .src = kFrame,
     .flags = kRop,
     .rop = 0x00660046,
     .rs = kA,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "NothingAsked",
     .dst = kFrame,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "SrcCopyWithoutSource",
     .dst = kFrame,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "Copy",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kA,
     .engine = "copy"},
    {.name = "CopyWithinOneSurface",
     .dst = kFrame,
     .src = kFrame,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kB,
     .engine = "copy"},
    {.name = "NoMirrorBitStaysACopy",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop | DDBLT_DDFX,
     .rop = SRCCOPY,
     .fx = 8,
     .rs = kA,
     .rd = kA,
     .engine = "copy"},
    {.name = "MirrorIsAStretch",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop | DDBLT_DDFX,
     .rop = SRCCOPY,
     .fx = DDBLTFX_MIRRORLEFTRIGHT,
     .rs = kA,
     .rd = kA,
     .engine = "stretch"},
    {.name = "Stretch",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kBig,
     .engine = "stretch"},
    {.name = "KeyedCopy",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kKey,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kA,
     .engine = "keyedcopy"},
    {.name = "KeyedStretch",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kKey,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kBig,
     .engine = "keyedstretch"},
    {.name = "TextureFill", .dst = kTex, .flags = DDBLT_COLORFILL, .rd = kA, .engine = "localfill"},
    {.name = "DepthFill", .dst = kZ, .flags = DDBLT_DEPTHFILL, .rd = kA, .engine = "localfill"},
    {.name = "TextureCopy",
     .dst = kTex,
     .src = kTex,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = {0, 0, 16, 8},
     .rd = {16, 8, 32, 16},
     .engine = "convert"},
    {.name = "TextureToFramebufferLeftToTheRuntime",
     .dst = kFrame,
     .src = kTex,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "PlainToPatchedLeftToTheRuntime",
     .dst = kTexPatched,
     .src = kTex,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kT,
     .rd = kT,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "StretchOfATextureLeftToTheRuntime",
     .dst = kTex,
     .src = kFrame,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kBig,
     .rd = kT,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "SurfaceUpload",
     .dst = kFrame,
     .src = kSys,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = {0, 0, 32, 16},
     .rd = kA,
     .engine = "upload"},
    {.name = "TextureUpload",
     .dst = kTex,
     .src = kSys,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kT,
     .rd = kT,
     .engine = "uploadtexture"},
    {.name = "PartTextureUploadLeftToTheRuntime",
     .dst = kTex,
     .src = kSys,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = {0, 0, 16, 8},
     .rd = {0, 0, 16, 8},
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "UploadStretchLeftToTheRuntime",
     .dst = kFrame,
     .src = kSys,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kT,
     .rd = kBig,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "StretchOutsideTheSurface",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = {100, 40, 164, 72},
     .engine = "none",
     .rv = DDERR_INVALIDRECT},
};

INSTANTIATE_TEST_SUITE_P(Family1, Blt1Table, ::testing::ValuesIn(kFamily1Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The dispatch's own answers ---

TEST_F(Blt1Test, AnAsyncBltWithoutFifoRoomIsStillDrawing) {
  Start(FAMILY_1, 2);
  sim::Surface& dst = Frame(64, 16);
  Ready();
  // One entry short of what the asynchronous fill asks for; the same request goes through below
  // with 16.
  chip().fifoSpace = 15;
  const sim::CallResult r = Fill(dst, kA, 1, DDBLT_COLORFILL | DDBLT_ASYNC);
  // Handled, with the error in ddRVal: the caller is told to try again, and the request is not
  // passed on to the runtime.
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DDERR_WASSTILLDRAWING);
  // The refusal comes before the first word, so a retry does not start from a half-sent fill.
  EXPECT_EQ(EngineSeen(), "none");
  chip().fifoSpace = 16;
  EXPECT_EQ(Fill(dst, kA, 1, DDBLT_COLORFILL | DDBLT_ASYNC).ddRVal, DD_OK);
}

TEST_F(Blt1Test, AnUploadToASurfaceWithoutItsRecordIsLeftToTheRuntime) {
  Start(FAMILY_1, 2);
  sim::Surface& dst = Frame(64, 16);
  sim::Surface& src = Sys(64, 16);
  // Cleared after creation, so the surface is valid in every other respect and this field alone
  // decides the answer.
  dst.gbl.dwReserved1 = 0;
  Ready();
  const sim::CallResult r = Blt(&dst, kA, &src, kA, kRop);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(r.ddRVal, kUntouched);
  EXPECT_EQ(EngineSeen(), "none");
}

// The helper's rectangles include a source from -2147483000 to 2147483000. Its width of 4294966000
// wraps to -1296 in 32 bits, the same as the destination's 0 - 1296, so a 32-bit comparison would
// take the request for a 1:1 copy.
TEST_F(Blt1Test, CoordinatesThatWouldWrapDrawNothing) {
  Start(FAMILY_1, 2);
  sim::Surface& a = Frame(128, 64);
  ExpectWrappingRectanglesDrawNothing(a, Frame(128, 64));
}

// --- Fills ---

struct FillCase {
  DWORD sizeCode;
  DWORD device;
  // The fill value as requested, which may have more bits than a pixel.
  DWORD value;
  DWORD bits;
  // The low bits of value: 0xABCD1234 gives 0x1234 at 16 bits, and 0x3456 gives 0x56 at 8 bits.
  DWORD expected;  // the pixel value
};

// "Device2At16Bits".
std::string FillCaseName(const FillCase& k) {
  return "Device" + std::to_string(k.device) + "At" + std::to_string(k.bits) + "Bits";
}
void PrintTo(const FillCase& k, std::ostream* os) { *os << FillCaseName(k); }

class Blt1FillPixels : public Blt1Test, public ::testing::WithParamInterface<FillCase> {};

// The expected image collects all fills and is compared once at the end. Since it covers both
// apertures, a pixel drawn outside a rectangle fails the test as surely as a missing one.
TEST_P(Blt1FillPixels, FillsExactlyTheRectangle) {
  const FillCase& k = GetParam();
  Start(FAMILY_1, k.device, k.sizeCode);
  sim::Surface& dst = Frame(128, 32);
  // Five pixels past a 32-pixel boundary: device 1 block-fills from it.
  dst.gbl.fpVidMem += 5 * k.bits / 8;
  Seed();
  Ready();
  std::vector<BYTE> expected = Snapshot();
  // With the shift of 5 the columns become 8 to 46, 5 to 6 and 95 to 128: one span across a
  // 32-pixel boundary, a single pixel, and a span that starts one pixel before a boundary and ends
  // on another.
  const RECTL rects[] = {{3, 2, 41, 9}, {0, 0, 1, 1}, {90, 20, 123, 32}};
  for (const RECTL& r : rects) {
    ASSERT_EQ(Fill(dst, r, k.value).ddRVal, DD_OK);
    ExpectFill(expected, dst, r, k.bits, k.expected);
  }
  // Clipped to the surface.
  ASSERT_EQ(Fill(dst, {120, 30, 400, 300}, k.value).ddRVal, DD_OK);
  // The part of the request inside the 128 x 32 surface, 8 pixels on 2 lines.
  ExpectFill(expected, dst, {120, 30, 128, 32}, k.bits, k.expected);
  EXPECT_EQ(FirstDifference(expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Family1, Blt1FillPixels,
                         ::testing::Values(FillCase{PSIZE_16BPP, 2, 0xABCD1234, 16, 0x1234},
                                           FillCase{PSIZE_8BPP, 2, 0x3456, 8, 0x56},
                                           FillCase{PSIZE_32BPP, 6, 0x89ABCDEF, 32, 0x89ABCDEF},
                                           FillCase{PSIZE_16BPP, 1, 0x0000BEEF, 16, 0xBEEF}),
                         [](const auto& info) { return FillCaseName(info.param); });

TEST_F(Blt1Test, FillWordsAndTheDevice1BlockBoundary) {
  Start(FAMILY_1, 1);
  sim::Surface& dst = Frame(128, 32);
  // Counted in pixels, at two bytes each.
  const DWORD offset = static_cast<DWORD>(dst.gbl.fpVidMem - block->fpFrameBuffer) / 2;
  // Moves the surface so that the low 16 bits of its pixel offset become 0x1005, which is 128 x 32
  // + 5.
  dst.gbl.fpVidMem += 2 * (0x1005 - (offset & 0xFFFF));  // pixel offset ...005
  const DWORD at = static_cast<DWORD>(dst.gbl.fpVidMem - block->fpFrameBuffer) / 2;
  ASSERT_EQ(at & 31, 5u);
  Ready();
  ASSERT_EQ(Fill(dst, {3, 2, 41, 9}, 0x1234).ddRVal, DD_OK);
  EXPECT_EQ(Writes(), (Words{{reg::BlockFillColour, 0x12341234},
                             {reg::FramebufferReadControl, block->dwCurPitchCode},
                             {reg::EdgeLongX, 8 << 16},
                             {reg::EdgeShortX, 46 << 16},
                             {reg::LogicOpControl, 0x20},
                             {reg::WriteBaseOffset, at & ~31u},
                             {reg::EdgeStartY, 2 << 16},
                             {reg::EdgeYStep, 0x10000},
                             {reg::EdgeLineCount, 7},
                             {reg::StartSpans, 0x48},
                             {reg::LogicOpControl, 0}}));
}

// --- The local-buffer fill ---

struct LocalCase {
  const char* name;
  DWORD bits;
  // In pixels, with right exclusive.
  LONG left, right;
  // In 32-bit units, the left edge rounded up and the right edge down. At 16 bits, pixels 3 to 8
  // give units 2 to 4; pixel 3 lies outside the walk and has to be written by the processor.
  DWORD unitLeft, unitRight;  // the chip's walk; equal when it has none
};

void PrintTo(const LocalCase& k, std::ostream* os) { *os << k.name; }

class Blt1LocalFill : public Blt1Test, public ::testing::WithParamInterface<LocalCase> {};

// Checks both halves of the fill: memory must match whoever wrote it, and the trace must show that
// the chip walked just the whole units.
TEST_P(Blt1LocalFill, WritesOnlyTheRectangle) {
  const LocalCase& k = GetParam();
  Start(FAMILY_1, 2);
  const DDPIXELFORMAT f = k.bits == 16 ? sim::Rgb565() : sim::PaletteFormat(8);
  sim::Surface& tex = Texture(128, 8, f);
  Seed();
  Ready();
  std::vector<BYTE> expected = Snapshot();
  const RECTL r = {k.left, 2, k.right, 6};
  ASSERT_EQ(Fill(tex, r, 0xA5C3).ddRVal, DD_OK);
  // An 8-bit texture takes the low byte, 0xC3, of the same request.
  ExpectFill(expected, tex, r, k.bits, k.bits == 16 ? 0xA5C3 : 0xC3);
  EXPECT_EQ(FirstDifference(expected), -1);
  const std::vector<DWORD> lx = chip().ValuesOf(reg::EdgeLongX);
  const std::vector<DWORD> sx = chip().ValuesOf(reg::EdgeShortX);
  // The pixels were already found correct above, so without a walk they came from the processor.
  if (k.unitLeft == k.unitRight) {
    EXPECT_TRUE(lx.empty()) << "a walk of no units";
  } else {
    // One walk serves all four lines.
    ASSERT_EQ(lx.size(), 1u);
    EXPECT_EQ(lx[0], k.unitLeft << 16);
    EXPECT_EQ(sx[0], k.unitRight << 16);
    // The colour is repeated to fill a 32-bit unit: twice at 16 bits, four times at 8 bits.
    EXPECT_EQ(chip().ValuesOf(reg::Reg0x135),
              std::vector<DWORD>{k.bits == 16 ? 0xA5C3A5C3u : 0xC3C3C3C3u});
    // The depth unit walks the texture's pitch in 32-bit units.
    EXPECT_EQ(ddblt::PitchOfCode(chip().ValuesOf(reg::DepthReadControl)[0]),
              static_cast<DWORD>(tex.gbl.lPitch) / 4);
  }
}

// The rows cover partial units at the left, the right, both ends and neither, as well as
// rectangles too small for a whole unit. In Sixteen2To7, units 1 to 3 hold pixels 2 to 5 and pixel
// 6 is left over.
INSTANTIATE_TEST_SUITE_P(Family1, Blt1LocalFill,
                         ::testing::Values(LocalCase{"Sixteen3To8", 16, 3, 8, 2, 4},
                                           LocalCase{"Sixteen2To7", 16, 2, 7, 1, 3},
                                           LocalCase{"SixteenOneUnit", 16, 2, 4, 1, 2},
                                           LocalCase{"SixteenOnePixelOdd", 16, 3, 4, 2, 2},
                                           LocalCase{"SixteenOnePixelEven", 16, 6, 7, 3, 3},
                                           LocalCase{"EightBothPartial", 8, 1, 14, 1, 3},
                                           LocalCase{"EightAligned", 8, 4, 12, 1, 3},
                                           LocalCase{"EightOneUnit", 8, 8, 12, 2, 3},
                                           LocalCase{"EightInsideOneUnit", 8, 1, 3, 0, 0},
                                           LocalCase{"EightFromUnitStart", 8, 4, 6, 1, 1},
                                           LocalCase{"EightToUnitEnd", 8, 5, 8, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Blt1Test, DepthFillDoublesTheDepthOfAWidenedBuffer) {
  Start(FAMILY_1, 2);
  sim::Surface& z = InLocal(Create(dd->ZBuffer(32, 16, 16)));
  // The buffer was asked for with 16 bits but is kept with 32. The doubled value below depends on
  // this flag, so the test stops here if it is missing.
  ASSERT_TRUE(SurfacePrivateOf(&z.lcl)->dwFlags & SPF_Z32);
  Seed();
  Ready();
  std::vector<BYTE> expected = Snapshot();
  ASSERT_EQ(Fill(z, {2, 1, 9, 5}, 0x00001234, DDBLT_DEPTHFILL).ddRVal, DD_OK);
  // The 16-bit depth 0x1234 stands in both halves of the 32-bit pixel.
  ExpectFill(expected, z, {2, 1, 9, 5}, 32, 0x12341234);
  EXPECT_EQ(FirstDifference(expected), -1);
  // With the flag gone the storage is still 32 bits a pixel, but the driver must take the depth as
  // it is, without doubling it.
  SurfacePrivateOf(&z.lcl)->dwFlags &= ~SPF_Z32;
  ASSERT_EQ(Fill(z, {2, 1, 9, 5}, 0x00ABCDEF, DDBLT_DEPTHFILL).ddRVal, DD_OK);
  ExpectFill(expected, z, {2, 1, 9, 5}, 32, 0x00ABCDEF);
  EXPECT_EQ(FirstDifference(expected), -1);
}

// --- Copies ---

TEST_F(Blt1Test, CopiesKeepTheirSourceInEveryDirection) {
  // The pixel size is fixed when a board starts, so each size gets a board of its own and Restart
  // clears the machine in between.
  for (DWORD code : {PSIZE_8BPP, PSIZE_16BPP, PSIZE_32BPP}) {
    SCOPED_TRACE(code);
    Start(FAMILY_1, 2, code);
    sim::Surface& s = Frame(128, 48);
    ExpectCopiesKeepTheirSource(s, Frame(128, 48));
    Restart();
  }
}

TEST_F(Blt1Test, CopyWordsWalkBackwardFromASourceBehind) {
  Start(FAMILY_1, 2);
  sim::Surface& s = Frame(128, 48);
  Ready();
  ASSERT_EQ(Blt(&s, {9, 7, 65, 33}, &s, {4, 4, 60, 30}, kRop).ddRVal, DD_OK);
  const DWORD offset = static_cast<DWORD>(s.gbl.fpVidMem - block->fpFrameBuffer) / 2;
  EXPECT_EQ(Writes(), (Words{{reg::FramebufferReadControl, block->dwCurPitchCode | 0x200},
                             {reg::LogicOpControl, 0},
                             {reg::CopySourceOffset, static_cast<DWORD>(-3 * 640 - 5)},
                             {reg::WriteBaseOffset, offset},
                             {reg::EdgeLongX, 65 << 16},
                             {reg::EdgeShortX, 9 << 16},
                             {reg::EdgeStartY, (33 << 16) - 0x10000},
                             {reg::EdgeYStep, 0xFFFF0000},
                             {reg::EdgeLineCount, 26},
                             {reg::StartSpans, 0x40048}}));
}

// The local-buffer copy writes the core registers directly: on the DMA path
// a fill queued just before it has run first.
TEST_F(Blt1Test, TextureCopiesRunAfterWhatWasQueuedBefore) {
  for (bool dma : {false, true}) {
    SCOPED_TRACE(dma ? "DMA" : "FIFO");
    Start(FAMILY_1, 2, PSIZE_16BPP, dma);
    // Without this check, a board that fell back to the FIFO would pass the DMA round without
    // testing it.
    ASSERT_EQ(block->lpBoard->dwCommandPath, dma ? PATH_DMA : PATH_FIFO);
    const DDPIXELFORMAT f = sim::Rgb565();
    sim::Surface& a = Texture(64, 16, f);
    sim::Surface& b = Texture(64, 16, f);
    Seed();
    Ready();
    std::vector<BYTE> expected = Snapshot();
    settleAfterBlt = false;  // the fill's words are still queued when the copy starts
    ASSERT_EQ(Fill(a, {0, 0, 64, 16}, 0x5A5A).ddRVal, DD_OK);
    settleAfterBlt = true;
    ExpectFill(expected, a, {0, 0, 64, 16}, 16, 0x5A5A);
    // The source lies inside the area just filled. A copy that overtook the queued fill would
    // carry the seed pattern to b instead of 0x5A5A.
    ASSERT_EQ(Blt(&b, {8, 2, 40, 14}, &a, {16, 1, 48, 13}, kRop).ddRVal, DD_OK);
    ExpectCopy(expected, a, {16, 1, 48, 13}, b, {8, 2, 40, 14}, 16);
    // Within one texture, overlapping both ways.
    ASSERT_EQ(Blt(&b, {10, 4, 50, 16}, &b, {8, 2, 48, 14}, kRop).ddRVal, DD_OK);
    ExpectCopy(expected, b, {8, 2, 48, 14}, b, {10, 4, 50, 16}, 16);
    // The first overlapping copy went 2 right and 2 down, this one goes 4 left and 3 up, so both
    // walking directions are needed.
    ASSERT_EQ(Blt(&b, {0, 0, 40, 12}, &b, {4, 3, 44, 15}, kRop).ddRVal, DD_OK);
    ExpectCopy(expected, b, {4, 3, 44, 15}, b, {0, 0, 40, 12}, 16);
    EXPECT_EQ(FirstDifference(expected), -1);
    // Edges off the 32-bit units are the runtime's.
    EXPECT_EQ(Blt(&b, {1, 0, 9, 4}, &a, {0, 0, 8, 4}, kRop).handled, DDHAL_DRIVER_NOTHANDLED);
    // So is a copy between surfaces of two pitches (the depth unit walks
    // both with one): nothing is written.
    sim::Surface& wide = Texture(256, 16, f);
    // Seeded and recorded again because the copies above changed memory; the check below then
    // covers the declined requests in both directions.
    Seed();
    expected = Snapshot();
    EXPECT_EQ(Blt(&b, {0, 0, 64, 16}, &wide, {0, 0, 64, 16}, kRop).handled,
              DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(Blt(&wide, {0, 0, 64, 16}, &b, {0, 0, 64, 16}, kRop).handled,
              DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(FirstDifference(expected), -1);
    Restart();
  }
}

// --- The texture path ---

TEST(FloatToFixed21, RoundsToNearestEvenAndSaturates) {
  // The format is 11.21, so 1.0 is 2^21 = 0x200000.
  EXPECT_EQ(FloatToFixed21(1.0f), 0x200000);
  EXPECT_EQ(FloatToFixed21(0.5f), 0x100000);
  EXPECT_EQ(FloatToFixed21(-0.5f), -0x100000);
  EXPECT_EQ(FloatToFixed21(10.0f / 21.0f), 998644);  // 0.476190... x 2^21, in single precision
  // 2097152 is 2^21, so the scaled value is exactly 2.5 and shows how ties are rounded; 3.5 goes
  // up to 4 by the same rule.
  EXPECT_EQ(FloatToFixed21(2.5f / 2097152.0f), 2);   // a tie goes to the even neighbour
  EXPECT_EQ(FloatToFixed21(3.5f / 2097152.0f), 4);
  EXPECT_EQ(FloatToFixed21(-2.5f / 2097152.0f), -2);
  // -1024 x 2^21 is exactly the smallest 32-bit integer and fits. +1024 would be one more than the
  // largest and is held at INT32_MAX.
  EXPECT_EQ(FloatToFixed21(-1024.0f), INT32_MIN);
  EXPECT_EQ(FloatToFixed21(1024.0f), INT32_MAX);
  EXPECT_EQ(FloatToFixed21(1.0e30f), INT32_MAX);
  EXPECT_EQ(FloatToFixed21(-1.0e30f), INT32_MIN);
  // NaN has no nearest integer and gives 0.
  EXPECT_EQ(FloatToFixed21(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(RopToLogicOp, ReversesTheNibble) {
  for (DWORD n = 0; n < 16; ++n) {
    // Bit 0 trades places with bit 3, and bit 1 with bit 2: n = 2 (0010) gives 4 (0100).
    const DWORD r = (n & 1) << 3 | (n & 2) << 1 | (n & 4) >> 1 | (n & 8) >> 3;
    EXPECT_EQ(RopToLogicOp[n], r) << n;
  }
  // 0xC is the nibble of SRCCOPY (0x00CC0020), 1100 reversed to 0011.
  EXPECT_EQ(RopToLogicOp[0xC], 3u);
}

TEST(ConvertSourceColourKeyFamily1, PutsEachFieldAtTheBottomOfItsByte) {
  struct K {
    DWORD row, low, high, wantLow, wantHigh;
  };
  // In RGB565, red 31 from 0xF800 goes to the lowest byte as 0x1F, and green 63 from 0x07E0 to the
  // second as 0x3F; blue takes the third. The upper bound of these colour formats gets 0xFF in the
  // top byte, whereas the lower bound drops alpha, as 0x44112233 shows. For the palette formats
  // the low key is cut to the index width, 0x34 or 0x4, and the high key passes unchanged.
  const K cases[] = {
      {PFROW_RGB565, 0xF800, 0x07E0, 0x1F, 0xFF003F00},
      {PFROW_RGB565, 0x001F, 0xFFFF, 0x1F0000, 0xFF1F3F1F},
      {PFROW_RGB555, 0x7C00, 0x83E0, 0x1F, 0xFF001F00},
      {PFROW_RGB332, 0xE0, 0x1F, 0x07, 0xFF030700},
      {PFROW_ARGB2321, 0xE0, 0x7F, 0x03, 0xFF030703},
      {PFROW_ARGB8888, 0x44112233, 0x00AABBCC, 0x00332211, 0xFFCCBBAA},
      {PFROW_PALETTE8, 0x1234, 0x5678, 0x34, 0x5678},
      {PFROW_PALETTE4, 0x1234, 0x5678, 0x4, 0x5678},
      {PFROW_ARGB4444, 0x1234, 0x5678, 0x1234, 0x5678},  // no family-1 rule
  };
  for (const K& k : cases) {
    DDCOLORKEY key = {k.low, k.high};
    DWORD low = 0, high = 0;
    ConvertSourceColourKeyFamily1(&PixelFormatTable[k.row], &key, &low, &high);
    EXPECT_EQ(low, k.wantLow) << k.row;
    EXPECT_EQ(high, k.wantHigh) << k.row;
  }
}

TEST_F(Blt1Test, StretchWords) {
  Start(FAMILY_1, 2);
  sim::Surface& a = Frame(128, 32);
  sim::Surface& b = Frame(128, 32);
  Ready();
  ASSERT_EQ(Blt(&b, {5, 2, 25, 22}, &a, {3, 1, 13, 11}, kRop).ddRVal, DD_OK);
  // The source size over the destination size plus one: 10 / (20 + 1). The last of 20 steps then
  // lies at 19 x 10 / 21, about 9.05, still inside the 10 source pixels.
  const DWORD step = static_cast<DWORD>(FloatToFixed21(10.0f / 21.0f));
  const DWORD aOffset = static_cast<DWORD>(a.gbl.fpVidMem - block->fpFrameBuffer) / 2;
  const DWORD bOffset = static_cast<DWORD>(b.gbl.fpVidMem - block->fpFrameBuffer) / 2;
  // The texture starts at the source's left 3 and top 1 in 11.21, while the edges carry the
  // destination in 16.16. The two closing writes set the texture registers back to 0 after the
  // walk.
  EXPECT_EQ(Writes(), (Words{{reg::FramebufferReadControl, block->dwCurPitchCode | 0x20000200},
                             {reg::LogicOpControl, 0},
                             {reg::CopySourceOffset, aOffset},
                             {reg::WriteBaseOffset, bOffset},
                             {reg::Reg0x091TexFamily1, 0},
                             {reg::Fam1TexReadControl, 0x4400001 | 11 << 1 | 11 << 5 | 4 << 9},
                             {reg::TexCoordControl, 1},
                             {reg::TexelCombineMode, 0},
                             {reg::TexSStart, 3u << 21},
                             {reg::TexTStart, 1u << 21},
                             {reg::TexSStepX, step},
                             {reg::TexSStepY, 0},
                             {reg::TexTStepX, 0},
                             {reg::TexTStepY, step},
                             {reg::EdgeLongX, 5 << 16},
                             {reg::EdgeShortX, 25 << 16},
                             {reg::EdgeStartY, 2 << 16},
                             {reg::EdgeYStep, 0x10000},
                             {reg::EdgeLineCount, 20},
                             {reg::StartSpans, 0x2040},
                             {reg::TexCoordControl, 0},
                             {reg::Fam1TexReadControl, 0}}));
}

// Reversed axes start at their last texel, S like T; a stretch whose source
// reaches past what 11.21 holds is the runtime's.
TEST_F(Blt1Test, ReversedStretchesStartAtTheLastTexel) {
  Start(FAMILY_1, 2);
  sim::Surface& a = Frame(128, 1100);
  sim::Surface& b = Frame(128, 32);
  Ready();
  ASSERT_EQ(Blt(&b, {0, 0, 20, 20}, &a, {3, 1, 13, 11}, kRop | DDBLT_DDFX, SRCCOPY,
                DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN)
                .ddRVal,
            DD_OK);
  const DWORD step = static_cast<DWORD>(FloatToFixed21(10.0f / 21.0f));
  // The source covers columns 3 to 13 with 13 exclusive, so the last texel is 12; likewise the
  // last line is 10.
  EXPECT_EQ(chip().ValuesOf(reg::TexSStart), std::vector<DWORD>{12u << 21});
  EXPECT_EQ(chip().ValuesOf(reg::TexTStart), std::vector<DWORD>{10u << 21});
  // A negative step, written as the unsigned word that wraps to it.
  EXPECT_EQ(chip().ValuesOf(reg::TexSStepX), std::vector<DWORD>{0u - step});
  EXPECT_EQ(chip().ValuesOf(reg::TexTStepY), std::vector<DWORD>{0u - step});
  chip().ClearTrace();
  // The last line read is 1023, still within the range, so this one is drawn; one line further
  // down it is declined.
  EXPECT_EQ(Blt(&b, {0, 0, 20, 20}, &a, {3, 1014, 13, 1024}, kRop).ddRVal, DD_OK);
  EXPECT_EQ(chip().ValuesOf(reg::TexTStart), std::vector<DWORD>{1014u << 21});
  chip().ClearTrace();
  const sim::CallResult r = Blt(&b, {0, 0, 20, 20}, &a, {3, 1015, 13, 1025}, kRop);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(EngineSeen(), "none");
}

TEST_F(Blt1Test, KeyedWords) {
  Start(FAMILY_1, 2);
  sim::Surface& a = Frame(128, 32);
  sim::Surface& b = Frame(128, 32);
  Ready();
  // The source lies after the destination in memory: a forward walk.
  ASSERT_EQ(
      Blt(&a, {5, 2, 25, 12}, &b, {3, 1, 23, 11}, kKey, SRCCOPY, 0, 0, {0xF800, 0x07E0}).ddRVal,
      DD_OK);
  // The distance in pixels from a to b. Here b is the source and a the destination, the reverse of
  // the tests above.
  const LONG base = static_cast<LONG>(b.gbl.fpVidMem - a.gbl.fpVidMem) / 2;
  // Holds the offset of a, the surface written to.
  const DWORD bOffset = static_cast<DWORD>(a.gbl.fpVidMem - block->fpFrameBuffer) / 2;
  // The key test is switched on by the first word and off by the last. The source offset is the
  // distance between the surfaces plus (1 - 2) lines of 640 and (3 - 5) pixels. The bounds are
  // those that ConvertSourceColourKeyFamily1 makes from this key.
  EXPECT_EQ(Writes(), (Words{{reg::Reg0x1e3TexelControl, 9},
                             {reg::FramebufferReadControl, block->dwCurPitchCode | 0x200},
                             {reg::LogicOpControl, 0},
                             {reg::TexelTestLower, 0x1F},
                             {reg::TexelTestUpper, 0xFF003F00},
                             {reg::CopySourceOffset, static_cast<DWORD>(-640 - 2 + base)},
                             {reg::WriteBaseOffset, bOffset},
                             {reg::EdgeLongX, 5 << 16},
                             {reg::EdgeShortX, 25 << 16},
                             {reg::EdgeStartY, 2 << 16},
                             {reg::EdgeYStep, 0x10000},
                             {reg::EdgeLineCount, 10},
                             {reg::StartSpans, 0x40},
                             {reg::Reg0x1e3TexelControl, 0}}));
  chip().ClearTrace();
  ASSERT_EQ(
      Blt(&a, {0, 0, 40, 20}, &b, {3, 1, 23, 11}, kKey, SRCCOPY, 0, 0, {0xF800, 0x07E0}).ddRVal,
      DD_OK);
  const Words w = Writes();
  // Keeps the iterator ranges below within the list.
  ASSERT_GE(w.size(), 4u);
  // Now 20 x 10 becomes 40 x 20. The keyed stretch opens with the same switch and bounds, but
  // sends the bounds straight after the switch.
  EXPECT_EQ(Words(w.begin(), w.begin() + 3), (Words{{reg::Reg0x1e3TexelControl, 9},
                                                    {reg::TexelTestLower, 0x1F},
                                                    {reg::TexelTestUpper, 0xFF003F00}}));
  EXPECT_EQ(w.back(), (std::pair<DWORD, DWORD>{reg::Reg0x1e3TexelControl, 0}));
  // The keyed stretch reads from the base distance.
  EXPECT_EQ(chip().ValuesOf(reg::CopySourceOffset), std::vector<DWORD>{static_cast<DWORD>(base)});
}

// --- Uploads ---

TEST_F(Blt1Test, ATextureUploadSendsWholeLinesThroughTheLocalBufferPort) {
  for (bool dma : {false, true}) {
    SCOPED_TRACE(dma ? "DMA" : "FIFO");
    Start(FAMILY_1, 2, PSIZE_16BPP, dma);
    const DDPIXELFORMAT f = sim::Argb8888();
    sim::Surface& tex = Texture(64, 64, f);
    sim::Surface& src = Sys(64, 64, &f);
    Ready();
    ASSERT_EQ(Blt(&tex, {0, 0, 64, 64}, &src, {0, 0, 64, 64}, kRop).ddRVal, DD_OK);
    const Words w = Writes();
    // Four words of setup, one word for each 32-bit pixel and one word to close.
    ASSERT_EQ(w.size(), 4u + 64 * 64 + 1);
    EXPECT_EQ(Words(w.begin(), w.begin() + 4),
              (Words{{reg::LocalBufferOffset,
                      static_cast<DWORD>(tex.gbl.fpVidMem - block->fpLocalBuffer) >> 2},
                     {reg::Reg0x092Tex, 3},
                     {reg::Reg0x11eDownload, 0},
                     {reg::DepthReadControl, 0}}));
    EXPECT_EQ(w.back(), (std::pair<DWORD, DWORD>{reg::Reg0x017, 0}));
    for (size_t i = 0; i < 64 * 64; ++i) {
      DWORD v;
      // Reading at 4 x i treats the source as one run, which holds because a line is 64 x 4 = 256
      // bytes with no gap after it.
      memcpy(&v, src.systemMemory.data() + 4 * i, 4);
      ASSERT_EQ(w[4 + i], (std::pair<DWORD, DWORD>{reg::LocalBufferPort, v})) << i;
    }
    // One full group a line: 64 command words 0x003F011D in the stream.
    size_t tags = 0;
    for (const sim::TraceRecord& t : chip().trace)
      if (t.kind == sim::TraceRecord::CoreWrite && t.reg == reg::LocalBufferPort) ++tags;
    EXPECT_EQ(tags, 64u * 64);
    // The writes to this window register in order. The FIFO path sets it to 1 and back to 0 around
    // the upload; the DMA path must leave it alone.
    const std::vector<DWORD> disconnect = [&] {
      std::vector<DWORD> v;
      for (const sim::TraceRecord& t : chip().trace)
        if (t.kind == sim::TraceRecord::WindowWrite && t.reg == RW_FifoDisconnect)
          v.push_back(t.value);
      return v;
    }();
    EXPECT_EQ(disconnect, dma ? std::vector<DWORD>{} : (std::vector<DWORD>{1, 0}));
    Restart();
  }
}

TEST_F(Blt1Test, APatchedTextureUploadSendsItsLayoutWord) {
  Start(FAMILY_1, 2);
  const DDPIXELFORMAT f = sim::Rgb565();
  sim::Surface& tex = Texture(64, 32, f, DDSCAPS_ALLOCONLOAD);
  SurfacePrivate* p = SurfacePrivateOf(&tex.lcl);
  ASSERT_TRUE(p->dwFlags & SPF_PATCHED);
  sim::Surface& src = Sys(64, 32, &f);
  Ready();
  ASSERT_EQ(Blt(&tex, {0, 0, 64, 32}, &src, {0, 0, 64, 32}, kRop).ddRVal, DD_OK);
  EXPECT_TRUE(p->dwFlags & SPF_CONVERTED);
  // 128 has no bit in common with 0xFFFFFF20, so the first term is 0 and the word comes to 0x20 <<
  // 14 = 0x80000.
  EXPECT_EQ(chip().ValuesOf(reg::DepthReadControl),
            std::vector<DWORD>{((128u & 0xFFFFFF20u) | 0x20) << 14});
  // The same texture is uploaded again as a plain one: the layout word must become 0, and
  // SPF_CONVERTED, set by the first upload, must be taken away.
  p->dwFlags &= ~SPF_PATCHED;
  chip().ClearTrace();
  ASSERT_EQ(Blt(&tex, {0, 0, 64, 32}, &src, {0, 0, 64, 32}, kRop).ddRVal, DD_OK);
  EXPECT_FALSE(p->dwFlags & SPF_CONVERTED);
  EXPECT_EQ(chip().ValuesOf(reg::DepthReadControl), std::vector<DWORD>{0});
}

TEST_F(Blt1Test, SurfaceUploadGroupsAndTheLeadingPixels) {
  // A 100-pixel 32-bit line: one full group and one of 36.
  Start(FAMILY_1, 2, PSIZE_32BPP);
  sim::Surface& dst = Frame(128, 8);
  sim::Surface& src = Sys(128, 8);
  Ready();
  ASSERT_EQ(Blt(&dst, {10, 2, 110, 3}, &src, {20, 5, 120, 6}, kRop).ddRVal, DD_OK);
  // Lengths of unbroken runs of pixel words. A run is recorded when a different register follows
  // it.
  std::vector<size_t> runs;
  {
    const Words w = Writes();
    size_t n = 0;
    for (const auto& [r, v] : w) {
      if (r == reg::HostPixelData) {
        ++n;
      } else if (n) {
        runs.push_back(n);
        n = 0;
      }
    }
  }
  // The two data groups reach the register as one run, with no other write in between.
  EXPECT_EQ(runs, std::vector<size_t>{100});
  EXPECT_TRUE(chip().ValuesOf(reg::ClipControl).empty()) << "32-bit uploads need no clip";
  const std::vector<DWORD> data = chip().ValuesOf(reg::HostPixelData);
  for (size_t i = 0; i < data.size(); ++i) {
    DWORD v;
    memcpy(&v, src.systemMemory.data() + 5 * src.gbl.lPitch + 4 * (20 + i), 4);
    ASSERT_EQ(data[i], v) << i;
  }
  Restart();

  // 8 bits, source x 5 to destination x 10: the walk starts at 9, the data
  // at source pixel 4, and the clip keeps x < 10.
  Start(FAMILY_1, 2, PSIZE_8BPP);
  sim::Surface& d8 = Frame(64, 8);
  sim::Surface& s8 = Sys(64, 8);
  Ready();
  ASSERT_EQ(Blt(&d8, {10, 1, 21, 3}, &s8, {5, 2, 16, 4}, kRop).ddRVal, DD_OK);
  // The clip is switched on for the upload and off again after it.
  EXPECT_EQ(chip().ValuesOf(reg::ClipControl), (std::vector<DWORD>{3, 0}));
  EXPECT_EQ(chip().ValuesOf(reg::ClipRectMin), std::vector<DWORD>{10});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), std::vector<DWORD>{9u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), std::vector<DWORD>{21u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::StartSpans), std::vector<DWORD>{0x41048});
  const std::vector<DWORD> d = chip().ValuesOf(reg::HostPixelData);
  ASSERT_EQ(d.size(), 2u * 3);  // (21 - 9 + 3) / 4 words a line
  DWORD first;
  memcpy(&first, s8.systemMemory.data() + 2 * s8.gbl.lPitch + 4, 4);
  EXPECT_EQ(d[0], first);
  Restart();

  // 16 bits from an even source left: no leading pixels.
  Start(FAMILY_1, 2, PSIZE_16BPP);
  sim::Surface& d16 = Frame(64, 8);
  sim::Surface& s16 = Sys(64, 8);
  Ready();
  ASSERT_EQ(Blt(&d16, {7, 1, 20, 3}, &s16, {6, 2, 19, 4}, kRop).ddRVal, DD_OK);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), std::vector<DWORD>{7u << 16});
  // The clip's left edge equals the walk's start, so it cuts nothing off here.
  EXPECT_EQ(chip().ValuesOf(reg::ClipRectMin), std::vector<DWORD>{7});
  // 13 pixels of 2 bytes need 7 words a line, the last one half used, on 2 lines.
  EXPECT_EQ(chip().ValuesOf(reg::HostPixelData).size(), 2u * 7);
}

// The last line's words never read past the source's memory.
TEST_F(Blt1Test, AnUploadReadsNothingPastTheSource) {
  Start(FAMILY_1, 2, PSIZE_8BPP);
  sim::Surface& dst = Frame(64, 8);
  sim::Surface& src = Sys(61, 8);  // lines of 64 bytes, the last ends the memory
  Ready();
  ASSERT_EQ(Blt(&dst, {3, 0, 64, 8}, &src, {0, 0, 61, 8}, kRop).ddRVal, DD_OK);
  const std::vector<DWORD> d = chip().ValuesOf(reg::HostPixelData);
  // 61 bytes a line rounded up to 16 words, on 8 lines.
  ASSERT_EQ(d.size(), 8u * 16);
  DWORD last;
  memcpy(&last, src.systemMemory.data() + src.systemMemory.size() - 4, 4);
  // The final word starts at byte 508 of 512: pixel 60 of the last line and the three bytes that
  // pad it.
  EXPECT_EQ(d.back(), last);
}

}  // namespace
