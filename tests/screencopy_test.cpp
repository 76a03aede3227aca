// QOVA_CopyBlt: the copy's register words per family, clipping, the bounds
// of its two places, overlapping copies and what reaches the framebuffer.
#include <vector>

#include "core/exports.h"
#include "tests/stream_fixture.h"

namespace {

using W = sim::RegisterWrite;

// Each test boots a simulated board, issues copies and compares the core register writes the chip
// recorded, or the framebuffer memory itself, with expected values. Copy clears the trace before
// the call, so what it returns belongs to that one copy. Family4Words builds the expected eleven
// writes from the same pixel offsets and rectangle. Boot has to run first, because Pixels and
// Family4Words read the block it starts.
class ScreenCopyTest : public StreamTest {
 protected:
  // 640 x 480 at 16 bits, FIFO path.
  void Boot(DWORD family, DWORD device) {
    // The last argument turns DMA off, which is why Wr expects sim::Source::Fifo on each write.
    ASSERT_NE(Start(family, device, false), nullptr);
    RebuildModeState(block);
    Ready2D();
  }
  // The rectangle arrives by value, so a change made to it by the copy is invisible to the caller;
  // the clipping test calls QOVA_CopyBlt itself for that reason.
  std::vector<W> Copy(RECT r, DWORD dst, DWORD src) {
    chip().ClearTrace();
    QOVA_CopyBlt(nullptr, &r, dst, src);
    return chip().CoreWrites();
  }
  WORD* Pixels() { return reinterpret_cast<WORD*>(block->fpFrameBuffer); }
  static W Wr(DWORD reg, DWORD value) { return {reg, value, sim::Source::Fifo}; }
  // Takes the rectangle as it is after clipping, and the distance as source minus destination in
  // pixels, modulo 2^32. A backward copy swaps the two edges and starts on the last row, b - 1,
  // stepping by minus one in 16.16 fixed point.
  std::vector<W> Family4Words(DWORD dst, DWORD distance, DWORD l, DWORD t, DWORD r, DWORD b,
                              bool backward = false) {
    // The edges count pairs of 16-bit pixels in 16.16 fixed point. For l = 10 and r = 50, lo is 5
    // << 16 and hi is 26 << 16, which reaches pixel 52; the exact bounds 10 and 50 go into
    // WordSpanBounds.
    const DWORD lo = (l >> 1) << 16, hi = ((r >> 1) + 1) << 16;
    return {Wr(reg::WriteBaseOffset, dst),
            Wr(reg::FramebufferReadControl, block->dwCurPitchCode | 0x80200),
            Wr(reg::Reg0x15dReadControl, block->dwCurPitchCode | 0x80200),
            Wr(reg::CopySourceOffset, distance),
            Wr(reg::EdgeLongX, backward ? hi : lo),
            Wr(reg::EdgeShortX, backward ? lo : hi),
            Wr(reg::WordSpanBounds, l << 16 | r),
            Wr(reg::EdgeStartY, backward ? (b << 16) - 0x10000 : t << 16),
            Wr(reg::EdgeYStep, backward ? 0xFFFF0000u : 0x10000u),
            Wr(reg::EdgeLineCount, b - t),
            Wr(reg::StartSpans, block->dwDrawCmdCopy)};
  }
};

TEST_F(ScreenCopyTest, Family4WordsAndPixels) {
  Boot(FAMILY_4, 9);
  // Offsets are in pixels, not bytes: the source image lies 200 screen rows below the destination,
  // so the two cannot overlap.
  const DWORD src = 640 * 200;
  for (DWORD y = 20; y < 30; ++y)
    for (DWORD x = 10; x < 50; ++x) Pixels()[src + y * 640 + x] = static_cast<WORD>(y * 64 + x);
  const RECT r{10, 20, 50, 30};
  EXPECT_EQ(Copy(r, 0, src), Family4Words(0, src, 10, 20, 50, 30));
  // The window is two pixels larger than the rectangle on each side, so a copy that wrote whole
  // pixel pairs up to 52 would be caught at x = 50.
  for (DWORD y = 18; y < 32; ++y)
    for (DWORD x = 8; x < 52; ++x) {
      const bool inside = y >= 20 && y < 30 && x >= 10 && x < 50;
      ASSERT_EQ(Pixels()[y * 640 + x], inside ? y * 64 + x : 0) << x << "," << y;
    }
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  EXPECT_FALSE(Where([](const sim::TraceRecord& t) {
                 return t.kind == sim::TraceRecord::Marker && t.text == "QOVA_CopyBlt";
               }).empty())
      << "the copy runs under the busy flag";
}

// These two families share a ten-write sequence without WordSpanBounds, and their edges are whole
// pixels: 4 << 16 and 100 << 16, not halved as on family 4.
TEST_F(ScreenCopyTest, Family1And10Words) {
  for (auto [family, device] : {std::pair<DWORD, DWORD>{FAMILY_1, 2}, {FAMILY_10, 10}}) {
    SCOPED_TRACE(family);
    sim::World::Get().Reset();
    sim::FreshMachine();
    Boot(family, device);
    const RECT r{4, 8, 100, 16};
    const std::vector<W> expected{Wr(reg::LogicOpControl, 0),
                                  Wr(reg::FramebufferReadControl, block->dwCurPitchCode | 0x200),
                                  Wr(reg::CopySourceOffset, 6400 - 1280),
                                  Wr(reg::WriteBaseOffset, 1280),
                                  Wr(reg::EdgeLongX, 4 << 16),
                                  Wr(reg::EdgeShortX, 100 << 16),
                                  Wr(reg::EdgeStartY, 8 << 16),
                                  Wr(reg::EdgeYStep, 0x10000),
                                  Wr(reg::EdgeLineCount, 8),
                                  Wr(reg::StartSpans, block->dwDrawCmdCopy)};
    EXPECT_EQ(Copy(r, 1280, 6400), expected);
    // The destination behind the source: bottom-up, right to left.
    const std::vector<W> back = Copy(r, 6400, 1280);
    // Stops before the indexing below if the sequence has another length.
    ASSERT_EQ(back.size(), 10u);
    // 1280 - 6400 is -5120, which wraps to 0xFFFFEC00. The rectangle is eight rows high and the
    // places are eight rows apart, so nothing overlaps here: the sign of the distance alone picks
    // the direction.
    EXPECT_EQ(back[2], Wr(reg::CopySourceOffset, static_cast<DWORD>(1280 - 6400)));
    EXPECT_EQ(back[4], Wr(reg::EdgeLongX, 100 << 16));
    EXPECT_EQ(back[5], Wr(reg::EdgeShortX, 4 << 16));
    EXPECT_EQ(back[6], Wr(reg::EdgeStartY, (16 << 16) - 0x10000));
    EXPECT_EQ(back[7], Wr(reg::EdgeYStep, 0xFFFF0000u));
  }
}

TEST_F(ScreenCopyTest, OverlappingCopyKeepsTheImage) {
  Boot(FAMILY_4, 9);
  // The image moves three rows down within the screen.
  for (DWORD y = 0; y < 20; ++y)
    for (DWORD x = 0; x < 64; ++x) Pixels()[y * 640 + x] = static_cast<WORD>(y << 8 | x);
  const RECT r{0, 0, 64, 20};
  // Rows 3 to 19 are both source and destination. A top-down copy would overwrite row 3 before
  // reading it, so the rows have to go from 19 up to 0.
  EXPECT_EQ(Copy(r, 3 * 640, 0),
            Family4Words(3 * 640, static_cast<DWORD>(-3 * 640), 0, 0, 64, 20, true));
  for (DWORD y = 0; y < 20; ++y)
    for (DWORD x = 0; x < 64; ++x)
      ASSERT_EQ(Pixels()[(y + 3) * 640 + x], y << 8 | x) << x << "," << y;
}

TEST_F(ScreenCopyTest, ClippedToTheScreenWithTheCallersRectangleUntouched) {
  Boot(FAMILY_4, 9);
  RECT r{-8, -5, 700, 3};
  chip().ClearTrace();
  QOVA_CopyBlt(nullptr, &r, 0, 640 * 300);
  EXPECT_EQ(chip().CoreWrites(), Family4Words(0, 640 * 300, 0, 0, 640, 3));
  EXPECT_TRUE(r.left == -8 && r.top == -5 && r.right == 700 && r.bottom == 3);
  // Rows 470 to 900 are cut at 480, which leaves 10 lines; index 9 is EdgeLineCount in the family
  // 4 sequence.
  EXPECT_EQ(Copy({0, 470, 10, 900}, 0, 640 * 400).at(9), Wr(reg::EdgeLineCount, 10));
}

TEST_F(ScreenCopyTest, NothingIsCopiedOutsideTheScreenOrTheFramebuffer) {
  Boot(FAMILY_4, 9);
  // 8 MB of 16-bit pixels is 4194304 pixels, the unit in which dst and src are given.
  const DWORD fbPixels = (8u << 20) / 2;
  struct Case {
    RECT r;
    DWORD dst, src;
  };
  for (const Case& c : std::vector<Case>{
           {{0, -10, 10, -1}, 0, 640},           // wholly above the screen
           {{-20, 0, -1, 10}, 0, 640},           // wholly left of it
           {{0, 10, 10, 5}, 0, 640},             // bottom above top
           {{20, 0, 10, 5}, 0, 640},             // right left of left
           {{640, 0, 700, 5}, 0, 640},           // right of the screen
           {{0, 480, 10, 500}, 0, 640},          // below it
           {{0, 0, 10, 10}, fbPixels - 640, 0},  // the destination leaves the framebuffer
           {{0, 0, 10, 10}, 0, fbPixels},        // the source does
           {{0, 0, 10, 10}, 0, 0xFFFFFFF0u}}) {  // far beyond
    // The last case matters for the bounds arithmetic: 0xFFFFFFF0 plus the rectangle's extent
    // wraps in 32 bits to a small offset that would look valid.
    EXPECT_TRUE(Copy(c.r, c.dst, c.src).empty())
        << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
  }
  chip().ClearTrace();
  QOVA_CopyBlt(nullptr, nullptr, 0, 0);
  EXPECT_TRUE(chip().CoreWrites().empty());
  // The counterpart to the refusals: rows 470 to 479 land in the framebuffer's final ten rows, so
  // a bound that is one row too strict fails here.
  EXPECT_EQ(Copy({0, 470, 10, 480}, fbPixels - 640 * 480, 0).size(), 11u) << "the last row fits";
}

TEST_F(ScreenCopyTest, SelectsTheDisplayPixelSizeFirst) {
  Boot(FAMILY_4, 9);
  // Leaves the wrong pixel size selected, so the copy has to put one PixelSizeCode write ahead of
  // its usual eleven.
  Select2DPixelSize(block, PSIZE_32BPP);
  const std::vector<W> words = Copy({0, 0, 8, 8}, 0, 640 * 100);
  ASSERT_EQ(words.size(), 12u);
  EXPECT_EQ(words[0], Wr(reg::PixelSizeCode, PSIZE_16BPP));

  block->bRebuildModeState = 1;  // after a mode change
  Copy({0, 0, 8, 8}, 0, 640 * 100);
  EXPECT_EQ(block->bRebuildModeState, 0u) << "the copy runs with the mode's words";
}

// The same copy on the FIFO path and through a DMA sub-buffer reaches the
// chip as the same register writes.
TEST_F(ScreenCopyTest, FifoAndDmaGiveTheSameWrites) {
  std::vector<std::vector<std::pair<DWORD, DWORD>>> runs;
  for (bool dma : {false, true}) {
    sim::World::Get().Reset();
    sim::FreshMachine();
    ASSERT_NE(Start(FAMILY_4, 9, dma), nullptr);
    RebuildModeState(block);
    Ready2D();
    ASSERT_EQ(board()->dwCommandPath, dma ? PATH_DMA : PATH_FIFO);
    const RECT r{8, 0, 72, 40};
    QOVA_CopyBlt(nullptr, &r, 640 * 2, 0);
    // On the DMA path the words wait in the sub-buffer until the flush, so the trace can only be
    // read after it. Copy reads it at once and cannot be used here.
    if (dma) FlushCommandStream(block);
    DrainDma(block);
    std::vector<std::pair<DWORD, DWORD>> writes;
    // The pairs leave out the source, the one field that has to differ between the two runs.
    for (const W& w : chip().CoreWrites(dma ? sim::Source::Dma : sim::Source::Fifo))
      writes.push_back({w.reg, w.value});
    runs.push_back(writes);
  }
  // Without this check two empty runs would compare equal.
  EXPECT_EQ(runs[0].size(), 11u);
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
