// The family-4 fill and copy engines: the register words they send, and what
// the chip's 2D engine makes of them in the framebuffer (the rectangle
// exactly, overlapping copies that keep their source, nothing else touched).
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ddraw/family4/fill.h"
#include "sim/engine2d.h"
#include "tests/blt4_fixture.h"

namespace {

using WordList = std::vector<std::pair<DWORD, DWORD>>;

// --- Fills ---

struct FillCase {
  const char* name;
  DWORD display;          // display pixel size code
  DWORD bits = 0;         // destination bits; 0 = the primary surface
  DWORD value;            // fill value given
  DWORD pixel;            // what every pixel of the rectangle holds afterwards
  DWORD sent;             // the colour word the chip receives
  bool blockFill = true;  // through BlockFillColour
  DWORD sizeCode;         // PixelSizeCode during the walk
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the raw bytes of the struct. It has to stay in the same namespace as
// FillCase.
void PrintTo(const FillCase& k, std::ostream* os) { *os << k.name; }

class Blt4FillSizes : public Blt4Test, public ::testing::WithParamInterface<FillCase> {};

// Runs one fill and checks it twice: the pixels against an image built on the CPU side, and the
// register words against a list in order. The image covers the whole framebuffer, so one stray
// byte beside the rectangle fails the test too.
TEST_P(Blt4FillSizes, FillsTheRectangleExactly) {
  const FillCase& k = GetParam();
  // Start creates both the driver block and the DirectDraw object, so it has to come before
  // anything that makes a surface.
  Start(k.display);
  // For a primary case this asks for the format of 0 bits, but the result goes unused, because the
  // next line passes it on only when bits is not 0.
  const DDPIXELFORMAT f = sim::FormatOfBits(k.bits);
  sim::Surface& s = k.bits ? Offscreen(70, 20, &f) : Make(dd->Primary());
  // The primary's cases leave bits at 0, so the depth for the pixel check comes from the display
  // format instead.
  const DWORD bits = k.bits ? k.bits : block->ddpfDisplay.dwRGBBitCount;
  const Blt4Surface d = Blt4Surface::Of(block, &s.lcl);
  Ready();
  Seed();
  // Taken after Seed and before the fill. ExpectFill later paints the rectangle into this copy,
  // and what it does not paint must still match the seeded bytes.
  std::vector<BYTE> expected = Snapshot();
  // Odd edges on every side.
  RECTL r = {3, 1, 40, 18};
  // The engine gets a pointer to r and could change it, which is why the checks below use literal
  // coordinates rather than r.
  FillRectFamily4(block, &s.lcl, d.format, &r, d.pixelOffset, k.value);
  Settle();

  ExpectFill(expected, s, {3, 1, 40, 18}, bits, k.pixel);
  EXPECT_EQ(FirstDifference(expected), -1);
  EXPECT_EQ(r.left, 3);
  const WordList expectWords = {
      {k.blockFill ? reg::BlockFillColour : reg::FillColour, k.sent},
      {reg::FramebufferReadControl, d.pitchCode},
      {reg::LogicOpControl, 0x20},
      {reg::WriteBaseOffset, d.pixelOffset},
      {reg::EdgeLongX, 3u << 16},
      {reg::EdgeShortX, 40u << 16},
      {reg::EdgeStartY, 1u << 16},
      {reg::EdgeLineCount, 17},
      {reg::PixelSizeCode, k.sizeCode},
      {reg::EdgeYStep, 0x10000},
      {reg::StartSpans, k.blockFill ? 0x48u : 0x40u},
      {reg::PixelSizeCode, k.display},
      {reg::LogicOpControl, 0},
  };
  EXPECT_EQ(Writes(), expectWords);
}

// The sent word repeats the pixel through 32 bits: 0xA5 goes out four times, 0x1234 twice, the
// nibble 9 eight times. A 24-bit pixel repeats evenly only when its three bytes are equal, as
// 0x404040 does. 0x123456 does not, so it is filled per pixel, with its low byte 0x56 again on
// top.
const FillCase kFillCases[] = {
    {.name = "Primary8",
     .display = PSIZE_8BPP,
     .value = 0x1234A5,
     .pixel = 0xA5,
     .sent = 0xA5A5A5A5,
     .sizeCode = PSIZE_8BPP},
    {.name = "Primary16IgnoresTheHighHalf",
     .display = PSIZE_16BPP,
     .value = 0xDEAD1234,
     .pixel = 0x1234,
     .sent = 0x12341234,
     .sizeCode = PSIZE_16BPP},
    {.name = "Primary32",
     .display = PSIZE_32BPP,
     .value = 0x89ABCDEF,
     .pixel = 0x89ABCDEF,
     .sent = 0x89ABCDEF,
     .sizeCode = PSIZE_32BPP},
    // Surfaces of another depth than the display's walk in their own size.
    {.name = "Offscreen32On16",
     .display = PSIZE_16BPP,
     .bits = 32,
     .value = 0x01020304,
     .pixel = 0x01020304,
     .sent = 0x01020304,
     .sizeCode = PSIZE_32BPP},
    {.name = "Offscreen8On32",
     .display = PSIZE_32BPP,
     .bits = 8,
     .value = 0x7E,
     .pixel = 0x7E,
     .sent = 0x7E7E7E7E,
     .sizeCode = PSIZE_8BPP},
    {.name = "Grey24IsABlockFill",
     .display = PSIZE_16BPP,
     .bits = 24,
     .value = 0x00404040,
     .pixel = 0x404040,
     .sent = 0x40404040,
     .sizeCode = PSIZE_24BPP},
    {.name = "Colour24IsPerPixel",
     .display = PSIZE_16BPP,
     .bits = 24,
     .value = 0x00123456,
     .pixel = 0x123456,
     .sent = 0x56123456,
     .blockFill = false,
     .sizeCode = PSIZE_24BPP},
    {.name = "FourBitsRepeatTheNibble",
     .display = PSIZE_8BPP,
     .bits = 4,
     .value = 0x9,
     .pixel = 0x9,
     .sent = 0x99999999,
     .sizeCode = PSIZE_4BPP},
};

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blt4, Blt4FillSizes, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy walking bottom-up leaves the engine stepping -1 per line; the fill
// after it still covers its own rectangle and nothing above it.
TEST_F(Blt4Test, Blt4FillAfterABackwardCopyWalksDown) {
  Start(PSIZE_16BPP);
  sim::Surface& s = Offscreen(64, 40);
  const Blt4Surface d = Blt4Surface::Of(block, &s.lcl);
  Ready();
  // The destination lies 4 pixels to the right on the same lines and overlaps the source, which is
  // what forces the backward walk.
  RECTL rs = {0, 0, 20, 10}, rd = {4, 0, 24, 10};
  CopyRectFamily4(block, &s.lcl, &s.lcl, d.format, d.format, d.pixelPitch, d.pixelPitch, &rs, &rd,
                  d.pixelOffset, 0, 3);
  // This guards the precondition. If the copy had walked forward, the step register would already
  // hold +1 and the fill below would prove nothing. 0xFFFF0000 is -1.0 in 16.16.
  ASSERT_EQ(chip().ValuesOf(reg::EdgeYStep).back(), 0xFFFF0000u);
  // The copy has to be finished before Seed writes the framebuffer directly, or its pixels could
  // land on top of the new pattern and spoil the snapshot.
  Settle();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  RECTL r = {10, 20, 30, 25};
  FillRectFamily4(block, &s.lcl, d.format, &r, d.pixelOffset, 0x5555);
  Settle();
  ExpectFill(expected, s, {10, 20, 30, 25}, 16, 0x5555);
  EXPECT_EQ(FirstDifference(expected), -1);
}

// --- Depth fills ---

struct DepthCase {
  const char* name;
  // False takes the block-fill bit out of the driver's clear command before the fill, so the
  // per-pixel path runs.
  bool blockFill;
  // Serves as the rectangle drawn, as the area painted into the expected image and as the source
  // of the expected edge words.
  RECTL r;
};

void PrintTo(const DepthCase& k, std::ostream* os) { *os << k.name; }

class Blt4DepthFill : public Blt4Test, public ::testing::WithParamInterface<DepthCase> {};

// The same double check as for colour fills, on a 16-bit Z buffer, with the choice between block
// and per-pixel fill made through the driver's clear command.
TEST_P(Blt4DepthFill, FillsEveryDepthOfTheRectangleAndNoOther) {
  const DepthCase& k = GetParam();
  Start(PSIZE_16BPP);
  sim::Surface& z = Make(dd->ZBuffer(64, 32, 16));
  const Blt4Surface d = Blt4Surface::Of(block, &z.lcl);
  Ready();
  // Without this bit the engine must send the value to FillColour and start with 0x40, where the
  // block fill uses BlockFillColour and 0x48.
  if (!k.blockFill) block->dwDrawCmdClear &= ~blt4::DRAW_BLOCK_FILL;
  Seed();
  std::vector<BYTE> expected = Snapshot();
  RECTL r = k.r;
  // The high half 0xABCD must be dropped: a 16-bit depth takes 0x1234, and the chip receives it
  // doubled as 0x12341234.
  DepthFillFamily4(block, &z.lcl, d.format, &r, d.pixelOffset, 0xABCD1234);
  Settle();
  ExpectFill(expected, z, k.r, 16, 0x1234);
  EXPECT_EQ(FirstDifference(expected), -1);
  // The order differs from the colour fill's: the pixel size goes out before the logic op, and the
  // Y step before the line count. For {5, 3, 17, 9} the edges are 5 << 16 and 17 << 16, the start
  // line is 3 << 16 and the count is 9 - 3 = 6.
  const WordList expectWords = {
      {k.blockFill ? reg::BlockFillColour : reg::FillColour, 0x12341234},
      {reg::FramebufferReadControl, d.pitchCode},
      {reg::PixelSizeCode, PSIZE_16BPP},
      {reg::LogicOpControl, 0x20},
      {reg::WriteBaseOffset, d.pixelOffset},
      {reg::EdgeLongX, static_cast<DWORD>(k.r.left) << 16},
      {reg::EdgeShortX, static_cast<DWORD>(k.r.right) << 16},
      {reg::EdgeStartY, static_cast<DWORD>(k.r.top) << 16},
      {reg::EdgeYStep, 0x10000},
      {reg::EdgeLineCount, static_cast<DWORD>(k.r.bottom - k.r.top)},
      {reg::StartSpans, k.blockFill ? 0x48u : 0x40u},
      {reg::PixelSizeCode, PSIZE_16BPP},
      {reg::LogicOpControl, 0},
  };
  EXPECT_EQ(Writes(), expectWords);
}

// The per-pixel cases put an odd coordinate on the left and on the right in turn, since two 16-bit
// depths share a 32-bit word and an odd edge splits one. The last case covers the surface from
// corner to corner.
INSTANTIATE_TEST_SUITE_P(Blt4, Blt4DepthFill,
                         ::testing::Values(DepthCase{"BlockOddEdges", true, {5, 3, 17, 9}},
                                           DepthCase{"PerPixelOddLeft", false, {5, 3, 17, 9}},
                                           DepthCase{"PerPixelOddRight", false, {4, 0, 13, 2}},
                                           DepthCase{"PerPixelWhole", false, {0, 0, 64, 32}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The burst: one command word for the six edge registers.
TEST_F(Blt4Test, Blt4DepthFillSendsTheEdgesAsOneBurst) {
  Start(PSIZE_16BPP);
  sim::Surface& z = Make(dd->ZBuffer(64, 32, 16));
  const Blt4Surface d = Blt4Surface::Of(block, &z.lcl);
  Ready();
  chip().fifoPublishes.clear();
  RECTL r = {0, 0, 8, 8};
  DepthFillFamily4(block, &z.lcl, d.format, &r, d.pixelOffset, 0);
  // This looks at the raw FIFO window instead of the decoded writes, because a burst and single
  // writes decode to the same register list.
  const DWORD* w = reinterpret_cast<const DWORD*>(board_->window.data + RW_FifoWindow);
  // The five writes before the edges take a command word and a value each and fill words 0 to 9,
  // so the burst's command word is at 10. Its values follow from 11 on, in register order, which
  // puts the Y step fourth, at 14.
  EXPECT_EQ(w[10], 0x00F58000u);
  EXPECT_EQ(w[14], 0x10000u);
}

// --- Copies ---

struct CopyCase {
  const char* name;
  DWORD display;
  bool oneSurface;  // source and destination the same record
  RECTL rs, rd;
  // Whether the walk must run bottom-up and right to left; the test reads it from the last Y step
  // sent.
  bool backward;
};

void PrintTo(const CopyCase& k, std::ostream* os) { *os << k.name; }

class Blt4CopyWalk : public Blt4Test, public ::testing::WithParamInterface<CopyCase> {};

// Copies between two surfaces or within one and compares the whole framebuffer with the expected
// image, so an overlapping copy that read its own output would show up as a wrong pixel.
TEST_P(Blt4CopyWalk, CopiesThePixelsAsTheyWere) {
  const CopyCase& k = GetParam();
  Start(k.display);
  sim::Surface& a = Offscreen(96, 40);
  // With oneSurface both names refer to the same object, so the engine receives the same record
  // pointer for source and destination.
  sim::Surface& b = k.oneSurface ? a : Offscreen(96, 40);
  const Blt4Surface s = Blt4Surface::Of(block, &a.lcl);
  const Blt4Surface d = Blt4Surface::Of(block, &b.lcl);
  const DWORD bits = block->ddpfDisplay.dwRGBBitCount;
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  RECTL rs = k.rs, rd = k.rd;
  // Mind the argument order: the formats go source first, but the pitches go destination first.
  // The base is the source offset minus the destination offset. The subtraction is unsigned and
  // wraps, so the cast turns it back into a negative distance when the source lies lower in
  // memory.
  CopyRectFamily4(block, &a.lcl, &b.lcl, s.format, d.format, d.pixelPitch, s.pixelPitch, &rs, &rd,
                  d.pixelOffset, static_cast<LONG>(s.pixelOffset - d.pixelOffset), 3);
  Settle();
  ExpectCopy(expected, a, k.rs, b, k.rd, bits);
  EXPECT_EQ(FirstDifference(expected), -1);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeYStep).back(), k.backward ? 0xFFFF0000u : 0x10000u);
  // The caller's rectangles must come back unchanged, even where the engine walks from the far
  // corner.
  EXPECT_EQ(rs.left, k.rs.left);
  EXPECT_EQ(rd.top, k.rd.top);
}

// The overlapping cases fix the direction rule. Moving 3..60 to 9..66 on the same lines from the
// left would overwrite pixel 9 before it is read as a source, so it goes backward. Different lines
// take precedence over columns: UpAndRight moves right but up, and walks forward.
INSTANTIATE_TEST_SUITE_P(
    Blt4, Blt4CopyWalk,
    ::testing::Values(
        CopyCase{"Between16", PSIZE_16BPP, false, {3, 2, 40, 30}, {10, 5, 47, 33}, false},
        // 8 bits: the lefts sit at different places in their dwords.
        CopyCase{"Between8Phase", PSIZE_8BPP, false, {5, 1, 50, 9}, {2, 20, 47, 28}, false},
        CopyCase{"Between8PhaseOtherWay", PSIZE_8BPP, false, {2, 1, 47, 9}, {7, 3, 52, 11}, false},
        CopyCase{"Between32", PSIZE_32BPP, false, {0, 0, 96, 40}, {0, 0, 96, 40}, false},
        CopyCase{"RightOnTheSameLines", PSIZE_16BPP, true, {3, 4, 60, 20}, {9, 4, 66, 20}, true},
        CopyCase{"LeftOnTheSameLines", PSIZE_16BPP, true, {9, 4, 66, 20}, {3, 4, 60, 20}, false},
        CopyCase{"Down", PSIZE_16BPP, true, {10, 2, 50, 30}, {10, 8, 50, 36}, true},
        CopyCase{"UpAndRight", PSIZE_16BPP, true, {10, 8, 50, 36}, {17, 2, 57, 30}, false},
        CopyCase{"RightAt8Bits", PSIZE_8BPP, true, {1, 0, 70, 12}, {6, 0, 75, 12}, true},
        CopyCase{"LeftAt8Bits", PSIZE_8BPP, true, {6, 3, 75, 12}, {1, 3, 70, 12}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two records that share memory are one surface to the chip: a move to the
// right walks backward and keeps the source.
TEST_F(Blt4Test, Blt4CopyBetweenRecordsSharingMemoryKeepsTheSource) {
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(96, 40);
  DDRAWI_DDRAWSURFACE_GBL gbl = a.gbl;
  DDRAWI_DDRAWSURFACE_LCL lcl = a.lcl;
  // The copied lcl would otherwise still point at the first surface's global record. With its own
  // copy the two records differ by address and agree only in the memory they describe.
  lcl.lpGbl = &gbl;
  const Blt4Surface s = Blt4Surface::Of(block, &a.lcl);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  // Five pixels right and one line down, so a forward walk would overwrite source lines before
  // reading them. An engine that compared record pointers would take these for two surfaces and do
  // just that.
  RECTL rs = {0, 0, 50, 10}, rd = {5, 1, 55, 11};
  CopyRectFamily4(block, &a.lcl, &lcl, s.format, s.format, s.pixelPitch, s.pixelPitch, &rs, &rd,
                  s.pixelOffset, 0, 3);
  Settle();
  ExpectCopy(expected, a, {0, 0, 50, 10}, a, {5, 1, 55, 11}, 16);
  EXPECT_EQ(FirstDifference(expected), -1);
}

// A source starting left of 0 is read from x 0, into the destination moved
// by as much; the rectangles come back as given.
TEST_F(Blt4Test, Blt4CopyClipsANegativeSourceEdge) {
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(64, 20);
  sim::Surface& b = Offscreen(64, 20);
  const Blt4Surface s = Blt4Surface::Of(block, &a.lcl);
  const Blt4Surface d = Blt4Surface::Of(block, &b.lcl);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  // Both rectangles are 23 by 12. Cutting 3 columns and 2 lines off the source leaves 20 by 10,
  // and the destination's left and top move along, from 10 to 13 and from 4 to 6.
  RECTL rs = {-3, -2, 20, 10}, rd = {10, 4, 33, 16};
  CopyRectFamily4(block, &a.lcl, &b.lcl, s.format, d.format, d.pixelPitch, s.pixelPitch, &rs, &rd,
                  d.pixelOffset, static_cast<LONG>(s.pixelOffset - d.pixelOffset), 3);
  Settle();
  ExpectCopy(expected, a, {0, 0, 20, 10}, b, {13, 6, 33, 16}, 16);
  EXPECT_EQ(FirstDifference(expected), -1);
  EXPECT_EQ(rs.left, -3);
  EXPECT_EQ(rs.top, -2);
  EXPECT_EQ(rd.left, 10);
  EXPECT_EQ(rd.top, 4);
  // The packed copy counts X in 32-bit words, two 16-bit pixels each: the clipped left of 13
  // becomes word 6.
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), std::vector<DWORD>{(13u >> 1) << 16});
}

TEST_F(Blt4Test, Blt4CopyOfANegativeSourceDrawsNothing) {
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(64, 20);
  const Blt4Surface s = Blt4Surface::Of(block, &a.lcl);
  Ready();
  for (RECTL rs : {RECTL{0, -9, 10, -1}, RECTL{-9, 0, -1, 10}}) {
    RECTL rd = {0, 0, 8, 8};
    CopyRectFamily4(block, &a.lcl, &a.lcl, s.format, s.format, s.pixelPitch, s.pixelPitch, &rs, &rd,
                    s.pixelOffset, 0, 3);
    CopyRectConvertFamily4(block, &a.lcl, &a.lcl, s.format, s.format, s.pixelPitch, s.pixelPitch,
                           &rs, &rd, s.pixelOffset, 0, 3);
  }
  // Not even set-up words may be sent: both engines have to give up before their first register
  // write.
  EXPECT_TRUE(Writes().empty());
}

// The packed copy's words, forward and backward, at 8 bits: the phase is
// the distance of the two lefts inside their dwords (1, and -1 as 7).
TEST_F(Blt4Test, Blt4CopyWords) {
  Start(PSIZE_8BPP);
  sim::Surface& a = Offscreen(128, 40);
  const Blt4Surface s = Blt4Surface::Of(block, &a.lcl);
  Ready();
  RECTL rs = {5, 3, 20, 9}, rd = {2, 1, 17, 7};
  CopyRectFamily4(block, &a.lcl, &a.lcl, s.format, s.format, s.pixelPitch, s.pixelPitch, &rs, &rd,
                  s.pixelOffset, 0, 3);
  const DWORD pc = s.pitchCode;
  const DWORD pitch = static_cast<DWORD>(s.pixelPitch);
  // X edges are in words of four pixels: left 2 / 4 = 0, right 17 / 4 = 4 plus 3 extra words.
  // WordSpanBounds then trims the span to the real pixels 2 to 17. The source offset is measured
  // between the lefts rounded down to words, 5 to 4 and 2 to 0.
  const WordList forward = {
      {reg::WriteBaseOffset, s.pixelOffset},
      {reg::FramebufferReadControl, pc | 1u << 20 | 0x80200},
      {reg::Reg0x15dReadControl, pc | 1u << 20 | 0x80200},
      {reg::LogicOpControl, 0},
      {reg::CopySourceOffset, 4 + 2 * pitch},  // (4 - 0) + (3 - 1) lines
      {reg::EdgeLongX, 0},
      {reg::EdgeShortX, (4u + 3) << 16},
      {reg::WordSpanBounds, 1u << 29 | 17u << 16 | 2},
      {reg::EdgeStartY, 1u << 16},
      {reg::EdgeYStep, 0x10000},
      {reg::EdgeLineCount, 6},
      {reg::StartSpans, block->dwDrawCmdCopy},
  };
  EXPECT_EQ(Writes(), forward);

  // Writes returns everything since the last clear, so the first copy's words must go before the
  // second is compared.
  chip().ClearTrace();
  // Now the copy moves from (2, 1) to (5, 3) in the same surface, down and to the right over its
  // own source, which demands the backward walk.
  std::swap(rs, rd);
  CopyRectFamily4(block, &a.lcl, &a.lcl, s.format, s.format, s.pixelPitch, s.pixelPitch, &rs, &rd,
                  s.pixelOffset, 0, 3);
  // Everything mirrors: the long edge is now the right one, 20 / 4 = 5 plus 3, the start line is
  // the last one, 9 - 1 = 8, and the bounds carry 20 in the low half, where the forward copy had
  // its left. The source offset is negative and wraps into an unsigned word.
  const WordList backward = {
      {reg::WriteBaseOffset, s.pixelOffset},
      {reg::FramebufferReadControl, pc | 7u << 20 | 0x80200},
      {reg::Reg0x15dReadControl, pc | 7u << 20 | 0x80200},
      {reg::LogicOpControl, 0},
      {reg::CopySourceOffset, static_cast<DWORD>(-4 - 2 * static_cast<LONG>(pitch))},
      {reg::EdgeLongX, (5u + 3) << 16},
      {reg::EdgeShortX, 1u << 16},
      {reg::WordSpanBounds, 7u << 29 | 5u << 16 | 20},
      {reg::EdgeStartY, 8u << 16},
      {reg::EdgeYStep, 0xFFFF0000u},
      {reg::EdgeLineCount, 6},
      {reg::StartSpans, block->dwDrawCmdCopy},
  };
  EXPECT_EQ(Writes(), backward);
}

// The converting copy marks the patched side and the destination's record.
TEST_F(Blt4Test, Blt4ConvertCopyMarksThePatchedSide) {
  Start(PSIZE_16BPP);
  sim::Surface& plain = Offscreen(64, 32);
  sim::Surface& tiled = Offscreen(64, 32);
  SurfacePrivate* rec = SurfacePrivateOf(&tiled.lcl);
  ASSERT_NE(rec, nullptr);
  // Only the record is marked; the pixels are not rearranged. That is enough here, since this test
  // looks at the register words and the record's flags and never at the framebuffer.
  rec->dwFlags |= SPF_PATCHED;
  const Blt4Surface p = Blt4Surface::Of(block, &plain.lcl);
  const Blt4Surface t = Blt4Surface::Of(block, &tiled.lcl);
  Ready();
  RECTL rs = {0, 0, 32, 32}, rd = {0, 0, 32, 32};
  const LONG base = static_cast<LONG>(p.pixelOffset - t.pixelOffset);
  CopyRectConvertFamily4(block, &plain.lcl, &tiled.lcl, p.format, t.format, t.pixelPitch,
                         p.pixelPitch, &rs, &rd, t.pixelOffset, base, 3);
  EXPECT_TRUE(rec->dwFlags & SPF_CONVERTED);
  // FramebufferReadControl describes the source and Reg0x15dReadControl the destination. The
  // 0x2040000 bits follow the patched surface: here they are in the destination's word, and after
  // the swap below in the source's. Comparing with a one-element list also proves each register is
  // written once.
  EXPECT_EQ(chip().ValuesOf(reg::FramebufferReadControl), std::vector<DWORD>{p.pitchCode | 0x200});
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x15dReadControl), std::vector<DWORD>{t.pitchCode | 0x2040000});
  // The source lies before the destination: bottom-up, right to left.
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), std::vector<DWORD>{32u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeStartY), std::vector<DWORD>{31u << 16});

  chip().ClearTrace();
  // The roles are swapped, so the base changes sign. The source now lies after the destination in
  // memory, and the walk is top-down.
  CopyRectConvertFamily4(block, &tiled.lcl, &plain.lcl, t.format, p.format, p.pixelPitch,
                         t.pixelPitch, &rs, &rd, p.pixelOffset, -base, 3);
  EXPECT_EQ(chip().ValuesOf(reg::FramebufferReadControl),
            std::vector<DWORD>{t.pitchCode | 0x2040200});
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x15dReadControl), std::vector<DWORD>{p.pitchCode});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeYStep), std::vector<DWORD>{0x10000});
}

// --- The 2D engine on its own ---

// A walk that leaves the framebuffer is the chip's error, not a stray write.
TEST_F(Blt4Test, Blt4EngineRefusesWritesOutsideTheFramebuffer) {
  Start(PSIZE_16BPP);
  Ready();
  WaitFifoSpace(block, 10);
  // Half the byte size is the framebuffer's length in 16-bit pixels. Starting 8 pixels before its
  // end, the 16-pixel line below has 8 pixels inside and 8 outside.
  const DWORD last = static_cast<DWORD>(fb().size / 2) - 8;
  WriteCoreRegister(block, reg::WriteBaseOffset, last);
  WriteCoreRegister(block, reg::FramebufferReadControl, 1);
  WriteCoreRegister(block, reg::EdgeLongX, 0);
  WriteCoreRegister(block, reg::EdgeShortX, 16u << 16);
  WriteCoreRegister(block, reg::EdgeStartY, 0);
  WriteCoreRegister(block, reg::EdgeYStep, 0x10000);
  WriteCoreRegister(block, reg::EdgeLineCount, 1);
  WriteCoreRegister(block, reg::StartSpans, 0x48);
  const std::vector<std::string> errors = chip().TakeErrors();
  // One bad line must give one error. The ASSERT also protects the index on the next line from an
  // empty list.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("outside the framebuffer"), std::string::npos);
}

}  // namespace
