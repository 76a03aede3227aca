// Family-4 uploads from system memory through the real Blt entry: the texel
// conversion, host-data packets of 64 words under the FIFO disconnect, the
// bypass DMA chunk schedule, the bypass slots the interrupt side starts in
// order (each exactly once), the processor copies into patched and AGP
// surfaces, and that nothing outside the rectangles is read or written.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/blt4_fixture.h"

namespace {

constexpr DWORD kTexelsReg = reg::HostPixelData;

class Blt4Upload : public Blt4Test {
 protected:
  DriverBlock* StartBoard(DWORD sizeCode, bool dma, DWORD device = 9,
                          const char* subBuffers = nullptr, DWORD flags = BF_FLIP_IRQ) {
    sim::BoardConfig c = Family(FAMILY_4, device);
    c.mode.pixelSizeCode = sizeCode;
    c.frameBufferSize = 2u << 20;
    c.flags = flags;
    board_ = &AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    if (subBuffers) SetSetting(c, "Direct3DHAL.SubBuffers", subBuffers);
    block = DriverInit(board_->contexts[0]);
    dd = std::make_unique<sim::DirectDraw>(block);
    return block;
  }

  sim::CallResult Blt(sim::Surface& dst, RECTL rd, sim::Surface& src, RECTL rs) {
    DDHAL_BLTDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDDestSurface = &dst.lcl;
    r.rDest = rd;
    r.lpDDSrcSurface = &src.lcl;
    r.rSrc = rs;
    r.dwFlags = DDBLT_ROP | DDBLT_WAIT;
    r.bltFX.dwSize = sizeof r.bltFX;
    r.bltFX.dwROP = SRCCOPY;
    r.ddRVal = kUntouched;
    const DWORD handled = block->ddSurfaceCallbacks.Blt(&r);
    EXPECT_FALSE(block->lpBoard->dwFlags & BF_DRIVER_BUSY);
    Settle();
    return {handled, r.ddRVal};
  }

  static DWORD SysPixel(const sim::Surface& s, LONG x, LONG y, DWORD bits) {
    DWORD v = 0;
    memcpy(&v, &s.systemMemory[static_cast<size_t>(y) * s.gbl.lPitch + x * (bits / 8)], bits / 8);
    return v;
  }
  // The framebuffer image after a 1:1 upload of rs to rd.
  void ExpectUpload(std::vector<BYTE>& img, const sim::Surface& src, RECTL rs,
                    const sim::Surface& dst, RECTL rd, DWORD bits) {
    for (LONG y = 0; y < rd.bottom - rd.top; ++y)
      for (LONG x = 0; x < rd.right - rd.left; ++x)
        Put(img, dst, rd.left + x, rd.top + y, bits, SysPixel(src, rs.left + x, rs.top + y, bits));
  }
  sim::BypassUnit& unit() { return chip().bypass; }
  std::vector<DWORD> Lines() {
    std::vector<DWORD> out;
    for (const sim::BypassTransfer& t : unit().transfers) out.push_back(t.lines);
    return out;
  }
  // Sizes in bytes of the FIFO batches the chip was handed.
  std::vector<DWORD> Publishes() {
    std::vector<DWORD> out;
    for (const auto& [b, e] : chip().fifoPublishes) out.push_back(e - b);
    return out;
  }
};

// --- Texel conversion ---

struct TexelCase {
  const char* name;
  DDPIXELFORMAT format;
  std::vector<BYTE> texels;  // the source's first bytes
  LONG width;                // texels uploaded
  std::vector<DWORD> words;  // HostPixelData sent
};

void PrintTo(const TexelCase& k, std::ostream* os) { *os << k.name; }

class Blt4TexelConversion : public Blt4Upload, public ::testing::WithParamInterface<TexelCase> {};

TEST_P(Blt4TexelConversion, OneTexelPerDataWord) {
  const TexelCase& k = GetParam();
  StartBoard(PSIZE_16BPP, false);
  sim::Surface& src = Sys(16, 16, &k.format);
  std::copy(k.texels.begin(), k.texels.end(), src.systemMemory.begin());
  sim::Surface& dst = Tex(16, 16, k.format, false);
  Ready();
  ASSERT_EQ(Blt(dst, {0, 0, k.width, 1}, src, {0, 0, k.width, 1}).handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(chip().ValuesOf(kTexelsReg), k.words);
}

INSTANTIATE_TEST_SUITE_P(
    Blt4, Blt4TexelConversion,
    ::testing::Values(
        TexelCase{"Argb1555White", sim::Argb1555(), {0xFF, 0xFF}, 1, {0x80F8F8F8}},
        TexelCase{"Argb1555Red", sim::Argb1555(), {0x00, 0x7C}, 1, {0x00F80000}},
        TexelCase{"Argb4444", sim::Argb4444(), {0x0F, 0xF0}, 1, {0xF00000F0}},
        TexelCase{"Rgb565Magenta", sim::Rgb565(), {0x1F, 0xF8}, 1, {0x00F800F8}},
        TexelCase{"Rgb565Green", sim::Rgb565(), {0xE0, 0x07}, 1, {0x0000FC00}},
        TexelCase{"Palette8", sim::PaletteFormat(8), {0x5A, 0x01}, 2, {0x005A5A5A, 0x00010101}},
        TexelCase{"Argb8888AsIs", sim::Argb8888(), {0x78, 0x56, 0x34, 0x12}, 1, {0x12345678}},
        // Two 4-bit texels per byte, each byte zero-extended in its own word.
        TexelCase{"Palette4", sim::PaletteFormat(4), {0xAB, 0xCD}, 4, {0xAB, 0xCD}}),
    [](const auto& info) { return std::string(info.param.name); });

// DitherControl around a host-data texel upload: none at 8 bits; at 4 bits 0
// in the header and again in the closing words; at other sizes the
// destination's dither word, cleared in the closing words.
struct DitherCase {
  const char* name;
  DDPIXELFORMAT format;
  bool dithers;  // the header word carries the destination's dither word
  size_t words;  // DitherControl words sent
};

void PrintTo(const DitherCase& k, std::ostream* os) { *os << k.name; }

class Blt4UploadDither : public Blt4Upload, public ::testing::WithParamInterface<DitherCase> {};

TEST_P(Blt4UploadDither, HeaderAndClosingWords) {
  const DitherCase& k = GetParam();
  StartBoard(PSIZE_16BPP, false);
  sim::Surface& src = Sys(16, 4, &k.format);
  sim::Surface& dst = Tex(16, 4, k.format, false);
  Ready();
  ASSERT_EQ(Blt(dst, {0, 0, 16, 4}, src, {0, 0, 16, 4}).handled, DDHAL_DRIVER_HANDLED);
  const std::vector<DWORD> dither = chip().ValuesOf(reg::DitherControl);
  ASSERT_EQ(dither.size(), k.words);
  if (k.words == 0) return;
  const DWORD chipFormat = GetSurfacePixelFormat(&dst.lcl)->dwChipFormat;
  const DWORD expected =
      k.dithers ? (((chipFormat & 0xF) | ((chipFormat & 0x10) << 10)) << 2) | 1 : 0;
  EXPECT_EQ(dither.front(), expected);
  EXPECT_EQ(dither.back(), 0u);
  // The closing DitherControl comes right before the display's pixel size.
  const std::vector<sim::RegisterWrite> w = chip().CoreWrites();
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w[w.size() - 3].reg, reg::DitherControl);
  EXPECT_EQ(w[w.size() - 2].reg, reg::PixelSizeCode);
  EXPECT_EQ(w.back().reg, reg::Reg0x017);
}

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4UploadDither,
                         ::testing::Values(DitherCase{"Palette8", sim::PaletteFormat(8), false, 0},
                                           DitherCase{"Palette4", sim::PaletteFormat(4), false, 2},
                                           DitherCase{"Rgb565", sim::Rgb565(), true, 2},
                                           DitherCase{"Argb8888", sim::Argb8888(), true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// 24-bit texels are three bytes each: a fourth byte would be the next texel's,
// and past a row's last texel memory outside the source (ASan watches).
TEST_F(Blt4Upload, TwentyFourBitTexelsReadThreeBytesEach) {
  StartBoard(PSIZE_16BPP, false);
  const DDPIXELFORMAT rgb24 = sim::RgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
  sim::Surface& src = Sys(4, 2, &rgb24);  // pitch 12: the last texel ends the buffer
  sim::Surface& dst = Offscreen(32, 4, &rgb24);
  Ready();
  RECTL rs{0, 0, 4, 2}, rd{0, 0, 4, 2};
  UploadTexture(block, &src.lcl, &dst.lcl, GetSurfacePixelFormat(&src.lcl),
                GetSurfacePixelFormat(&dst.lcl), &rs, &rd);
  Settle();
  std::vector<DWORD> expected;
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 4; ++x) expected.push_back(SysPixel(src, x, y, 24));
  EXPECT_EQ(chip().ValuesOf(kTexelsReg), expected);
  EXPECT_EQ(chip().ValuesOf(reg::PixelSizeCode).front(), PSIZE_24BPP);
}

// --- Host data: the source rectangle, packets of 64, the FIFO disconnect ---

class Blt4HostData : public Blt4Upload, public ::testing::WithParamInterface<DWORD> {};

TEST_P(Blt4HostData, TexelsFromTheSourceRectangleUnderTheDisconnect) {
  const DWORD flags = GetParam();
  StartBoard(PSIZE_16BPP, false, 9, nullptr, flags);
  const DDPIXELFORMAT f = sim::Argb8888();
  sim::Surface& src = Sys(20, 20, &f);
  sim::Surface& dst = Tex(16, 16, f, false);
  Ready();
  chip().fifoSpace = 4;  // the disconnect, not polling, keeps the FIFO from overrunning
  ASSERT_EQ(Blt(dst, {2, 3, 12, 13}, src, {3, 2, 13, 12}).handled, DDHAL_DRIVER_HANDLED);

  // 100 texels of the source rectangle, row by row at the source's pitch.
  std::vector<DWORD> expected;
  for (LONG y = 2; y < 12; ++y)
    for (LONG x = 3; x < 13; ++x) expected.push_back(SysPixel(src, x, y, 32));
  EXPECT_EQ(chip().ValuesOf(kTexelsReg), expected);
  // One full packet (tag and 64 words) and the rest (tag and 36 words).
  const std::vector<DWORD> sizes = Publishes();
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 4u * 65), 1);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 4u * 37), 1);
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 1u) << "one wait, then the disconnect";

  // The disconnect is on before the first word and off after the last.
  const DWORD disc = (flags & BF_ALT_CONTROL) ? RW_AltFifoDisconnect : RW_FifoDisconnect;
  std::vector<size_t> on, off, words;
  for (size_t i = 0; i < chip().trace.size(); ++i) {
    const sim::TraceRecord& r = chip().trace[i];
    if (r.kind == sim::TraceRecord::WindowWrite && r.reg == disc) (r.value ? on : off).push_back(i);
    if (r.kind == sim::TraceRecord::CoreWrite) words.push_back(i);
  }
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  ASSERT_FALSE(words.empty());
  EXPECT_LT(on[0], words.front());
  EXPECT_GT(off[0], words.back());

  const std::vector<sim::RegisterWrite> w = chip().CoreWrites();
  EXPECT_EQ(w.front().reg, reg::PixelSizeCode);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), std::vector<DWORD>{2u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), std::vector<DWORD>{12u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeStartY), std::vector<DWORD>{3u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), std::vector<DWORD>{10});
  EXPECT_EQ(chip().ValuesOf(reg::StartSpans), std::vector<DWORD>{blt4::DRAW_HOST_AREA});
  // Closing words: dithering off, the display's pixel size, register 0x17.
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w[w.size() - 3].reg, reg::DitherControl);
  EXPECT_EQ(w[w.size() - 3].value, 0u);
  EXPECT_EQ(w[w.size() - 2].reg, reg::PixelSizeCode);
  EXPECT_EQ(w[w.size() - 2].value, block->dwPixelSizeCode);
  EXPECT_EQ(w.back().reg, reg::Reg0x017);
  EXPECT_FALSE(SurfacePrivateOf(&dst.lcl)->dwFlags & SPF_CONVERTED);
}

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4HostData,
                         ::testing::Values(BF_FLIP_IRQ, BF_FLIP_IRQ | BF_ALT_CONTROL),
                         [](const auto& info) {
                           return std::string(info.param & BF_ALT_CONTROL ? "Alternate" : "Plain");
                         });

// The closing words have room of their own: however the last packet ends in
// its sub-buffer, no batch outgrows its reservation (the chip checks).
TEST_F(Blt4Upload, ClosingWordsNeverPassTheSubBuffer) {
  StartBoard(PSIZE_16BPP, true);
  const DDPIXELFORMAT f = sim::Argb8888();
  sim::Surface& src = Sys(64, 4, &f);
  sim::Surface& dst = Offscreen(64, 4, &f);
  Ready();
  DWORD texels = 0;
  for (LONG w = 1; w <= 64; w += 3) {
    RECTL rs{0, 0, w, 3}, rd{0, 0, w, 3};
    UploadTexture(block, &src.lcl, &dst.lcl, GetSurfacePixelFormat(&src.lcl),
                  GetSurfacePixelFormat(&dst.lcl), &rs, &rd);
    texels += 3 * static_cast<DWORD>(w);
  }
  Settle();
  EXPECT_EQ(chip().ValuesOf(kTexelsReg).size(), texels);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x017).size(), 22u);
}

// Packed words: phase and word span from the two left edges; the words a
// row reaches past its rectangle stay inside the source (zeros beyond it).
TEST_F(Blt4Upload, SurfaceUploadSendsPackedWordsWithThePhase) {
  StartBoard(PSIZE_8BPP, false);
  sim::Surface& src = Sys(8, 2);  // 8 bytes a row: a row's 3 words pass its end
  sim::Surface& dst = Offscreen(64, 8);
  Ready();
  ASSERT_EQ(Blt(dst, {5, 1, 10, 3}, src, {2, 0, 7, 2}).handled, DDHAL_DRIVER_HANDLED);
  const DWORD pitchCode = Blt4PitchCode(block, Blt4PixelPitch(&dst.lcl));
  EXPECT_EQ(chip().ValuesOf(reg::FramebufferReadControl),
            std::vector<DWORD>{pitchCode | 7u << 20 | 0x80000});
  EXPECT_EQ(chip().ValuesOf(reg::WordSpanBounds), std::vector<DWORD>{7u << 29 | 5u << 16 | 10});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), std::vector<DWORD>{1u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), std::vector<DWORD>{4u << 16});
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), std::vector<DWORD>{2});
  EXPECT_EQ(chip().ValuesOf(reg::WriteBaseOffset),
            std::vector<DWORD>{Blt4PixelOffset(block, &dst.lcl)});
  // Three words per row from source column 0.
  const BYTE* m = src.systemMemory.data();
  auto word = [&](size_t at) {
    DWORD v = 0;
    memcpy(&v, m + at, at + 4 <= src.systemMemory.size() ? 4 : 0);
    return v;
  };
  EXPECT_EQ(chip().ValuesOf(kTexelsReg),
            (std::vector<DWORD>{word(0), word(4), word(8), word(8), word(12), 0}));
  EXPECT_EQ(chip().ValuesOf(reg::PixelSizeCode), (std::vector<DWORD>{PSIZE_8BPP, PSIZE_8BPP}));
}

// Every row starts its own packets: rows of 100 words go as 64 + 36.
TEST_F(Blt4Upload, SurfaceUploadPacketsPerRow) {
  StartBoard(PSIZE_32BPP, false);
  sim::Surface& src = Sys(100, 2);
  sim::Surface& dst = Offscreen(128, 2);
  Ready();
  Blt(dst, {0, 0, 100, 2}, src, {0, 0, 100, 2});
  const std::vector<DWORD> sizes = Publishes();
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 4u * 65), 2);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 4u * 37), 2);
  EXPECT_EQ(chip().ValuesOf(kTexelsReg).size(), 200u);
}

// --- Bypass DMA: surfaces ---

struct MaskCase {
  const char* name;
  RECTL rd;
  DWORD firstMask, lastMask;
};

void PrintTo(const MaskCase& k, std::ostream* os) { *os << k.name; }

class Blt4BypassMasks : public Blt4Upload, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(Blt4BypassMasks, LinesLandExactlyInTheRectangle) {
  const MaskCase& k = GetParam();
  StartBoard(PSIZE_16BPP, true);
  sim::Surface& src = Sys(40, 20);
  sim::Surface& dst = Offscreen(64, 16);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  const RECTL rs{3, 1, 3 + (k.rd.right - k.rd.left), 1 + (k.rd.bottom - k.rd.top)};
  ASSERT_EQ(Blt(dst, k.rd, src, rs).handled, DDHAL_DRIVER_HANDLED);
  ExpectUpload(expected, src, rs, dst, k.rd, 16);
  EXPECT_EQ(FirstDifference(expected), -1)
      << "pixels outside the rectangle changed, or inside differ";
  ASSERT_FALSE(unit().transfers.empty());
  for (const sim::BypassTransfer& t : unit().transfers) {
    EXPECT_EQ(t.firstMask, k.firstMask);
    EXPECT_EQ(t.lastMask, k.lastMask);
    EXPECT_EQ(t.mode(), 0x09u);
    EXPECT_FALSE(t.patched());
    EXPECT_EQ(t.pitchCode(), Blt4PitchCode(block, Blt4PixelPitch(&dst.lcl)));
  }
  EXPECT_TRUE(chip().ValuesOf(kTexelsReg).empty()) << "no host data on the bypass path";
}

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4BypassMasks,
                         ::testing::Values(MaskCase{"OddLeftOddLastPixel", {7, 2, 24, 7}, 0xC, 0xF},
                                           MaskCase{
                                               "OddLeftEvenLastPixel", {7, 2, 23, 7}, 0xC, 0x3},
                                           MaskCase{"EvenLeft", {8, 0, 22, 16}, 0xF, 0xF},
                                           MaskCase{"OnePixel", {9, 3, 10, 4}, 0xC, 0xF}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The chunk schedule ---

struct ChunkCase {
  const char* name;
  bool texture;
  DDPIXELFORMAT format;
  LONG width, rows;
  std::vector<DWORD> lines;  // lines per transfer
};

void PrintTo(const ChunkCase& k, std::ostream* os) { *os << k.name; }

class Blt4ChunkSchedule : public Blt4Upload, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(Blt4ChunkSchedule, SmallFirstThenDoubling) {
  const ChunkCase& k = GetParam();
  StartBoard(PSIZE_16BPP, true, 9, "4");  // four sub-buffers of 16 KB
  sim::Surface& src = Sys(static_cast<DWORD>(k.width), static_cast<DWORD>(k.rows), &k.format);
  sim::Surface& dst = k.texture ? Tex(128, 64, k.format, true)
                                : Offscreen(128, static_cast<DWORD>(k.rows), &k.format);
  Ready();
  ASSERT_TRUE(block->lpBoard->dwDmaFlags & DMAF_IDLE);
  ASSERT_EQ(Blt(dst, {0, 0, k.width, k.rows}, src, {0, 0, k.width, k.rows}).handled,
            DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(Lines(), k.lines);
  for (const sim::BypassTransfer& t : unit().transfers) EXPECT_EQ(t.patched(), k.texture);
  if (k.texture) {
    EXPECT_TRUE(SurfacePrivateOf(&dst.lcl)->dwFlags & SPF_CONVERTED);
    // Each chunk carries its first row's tile position.
    DWORD row = 0;
    for (const sim::BypassTransfer& t : unit().transfers) {
      EXPECT_EQ(t.tilePosition(), (row & 31) * 32);
      row += t.lines;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blt4, Blt4ChunkSchedule,
    ::testing::Values(
        // 200-byte lines: one line first; 64-byte lines: four.
        ChunkCase{"Surface200ByteLines", false, sim::Argb8888(), 50, 40, {1, 2, 4, 8, 16, 9}},
        ChunkCase{"Surface64ByteLines", false, sim::Argb8888(), 16, 40, {4, 8, 16, 12}},
        // Up to a sub-buffer: 16384 / 400 = 40 lines.
        ChunkCase{"SurfaceUpToASubBuffer",
                  false,
                  sim::Argb8888(),
                  100,
                  150,
                  {1, 2, 4, 8, 16, 32, 40, 40, 7}},
        // 400-byte texture lines: 2, 4, 8 ... up to 40 (an even number).
        ChunkCase{"Texture400ByteLines", true, sim::Argb8888(), 100, 64, {2, 4, 8, 16, 32, 2}},
        // 160-byte lines: 256 / 160 rounds to 0; the first chunk is still 2.
        ChunkCase{
            "Texture160ByteLinesStillEnd", true, sim::Argb8888(), 40, 64, {2, 4, 8, 16, 32, 2}},
        ChunkCase{"Texture64ByteLines", true, sim::Rgb565(), 32, 64, {4, 8, 16, 32, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Bypass slots through the interrupt side ---

// A slow unit: the first chunk starts at once, the rest wait in the queue
// and the interrupt side starts them in slot order, each exactly once.
TEST_F(Blt4Upload, QueuedChunksRunInSlotOrderOnce) {
  StartBoard(PSIZE_16BPP, true, 9, "4");
  const DDPIXELFORMAT f = sim::Argb8888();
  sim::Surface& src = Sys(50, 100, &f);
  sim::Surface& dst = Offscreen(64, 100, &f);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  unit().bytesPerTick = 2;
  ASSERT_EQ(Blt(dst, {7, 0, 57, 100}, src, {0, 0, 50, 100}).handled, DDHAL_DRIVER_HANDLED);
  ExpectUpload(expected, src, {0, 0, 50, 100}, dst, {7, 0, 57, 100}, 32);
  EXPECT_EQ(FirstDifference(expected), -1);
  const std::vector<sim::BypassTransfer>& t = unit().transfers;
  ASSERT_GE(t.size(), 4u);
  EXPECT_FALSE(t[0].byInterrupt);
  DWORD lines = t[0].lines;
  for (size_t i = 1; i < t.size(); ++i) {
    EXPECT_TRUE(t[i].byInterrupt) << i;
    if (i > 1) {
      EXPECT_EQ(t[i].slot, (t[i - 1].slot + 1) % 4) << i;
    }
    EXPECT_GT(t[i].target, t[i - 1].target) << "each chunk once, in order";
    lines += t[i].lines;
  }
  EXPECT_EQ(lines, 100u);
  EXPECT_TRUE(block->lpBoard->dwDmaFlags & DMAF_IDLE);
}

// The interrupt side goes idle while the driver waits for a free slot: the
// driver then starts the chunk itself, and the interrupt side, reaching the
// slot later, must not start it again.
TEST_F(Blt4Upload, AChunkStartedByTheDriverIsNotStartedAgain) {
  StartBoard(PSIZE_16BPP, true, 9, "3");
  const DDPIXELFORMAT f = sim::Argb8888();
  sim::Surface& src = Sys(64, 200, &f);
  sim::Surface& dst = Offscreen(64, 200, &f);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  unit().bytesPerTick = 0;     // every transfer ends at once ...
  chip().interruptStall = 40;  // ... but the interrupt side answers late
  ASSERT_EQ(Blt(dst, {0, 0, 64, 200}, src, {0, 0, 64, 200}).handled, DDHAL_DRIVER_HANDLED);
  ExpectUpload(expected, src, {0, 0, 64, 200}, dst, {0, 0, 64, 200}, 32);
  EXPECT_EQ(FirstDifference(expected), -1);
  DWORD lines = 0, direct = 0;
  for (size_t i = 0; i < unit().transfers.size(); ++i) {
    const sim::BypassTransfer& t = unit().transfers[i];
    lines += t.lines;
    direct += !t.byInterrupt;
    if (i > 0) {
      EXPECT_GT(t.target, unit().transfers[i - 1].target) << "a transfer ran twice";
    }
  }
  EXPECT_EQ(lines, 200u);
  EXPECT_GE(direct, 2u) << "the idle-while-waiting case was not reached";
}

// --- Bypass DMA: textures ---

// An odd first row goes by host data; the rest by bypass DMA from row 2 of
// its tile, each chunk addressed at its tile band with its tile position.
TEST_F(Blt4Upload, PatchedTextureWithAnOddTopRow) {
  StartBoard(PSIZE_16BPP, true);
  const DDPIXELFORMAT f = sim::Argb8888();
  sim::Surface& src = Sys(64, 64, &f);
  sim::Surface& dst = Tex(64, 64, f, true);
  Ready();
  ASSERT_EQ(Blt(dst, {37, 1, 57, 64}, src, {5, 1, 25, 64}).handled, DDHAL_DRIVER_HANDLED);
  std::vector<DWORD> row1;
  for (LONG x = 5; x < 25; ++x) row1.push_back(SysPixel(src, x, 1, 32));
  EXPECT_EQ(chip().ValuesOf(kTexelsReg), row1);
  const DWORD base = Blt4PixelOffset(block, &dst.lcl);
  const DWORD pitch = static_cast<DWORD>(Blt4PixelPitch(&dst.lcl));
  DWORD row = 2, lines = 0;
  for (const sim::BypassTransfer& t : unit().transfers) {
    EXPECT_EQ(t.tilePosition(), (row & 31) * 32 + (37 & 31));
    EXPECT_EQ(t.target, base + 32 + (row & ~31u) * pitch);
    EXPECT_EQ(t.control & 0xFF, 0x91u);
    EXPECT_EQ(t.width, 20u);
    EXPECT_EQ(t.lineBytes, 80u);
    // The staged lines are the source's rows 2.. of the rectangle.
    for (DWORD i = 0; i < t.lines; ++i) {
      DWORD first;
      memcpy(&first, &t.data[i * t.lineBytes], 4);
      EXPECT_EQ(first, SysPixel(src, 5, static_cast<LONG>(row + i), 32));
    }
    row += t.lines;
    lines += t.lines;
  }
  EXPECT_EQ(lines, 62u);
  EXPECT_TRUE(SurfacePrivateOf(&dst.lcl)->dwFlags & SPF_CONVERTED);
}

// Rectangles the DMA uploads cannot use end without a transfer or a hang;
// one past the destination is clipped to it.
TEST_F(Blt4Upload, DmaUploadsRefuseEmptyAndClipOversizedRectangles) {
  StartBoard(PSIZE_16BPP, true);
  const DDPIXELFORMAT f = sim::Argb8888();
  sim::Surface& src = Sys(64, 64, &f);
  sim::Surface& tex = Tex(64, 64, f, true);
  sim::Surface& surf = Offscreen(32, 32, &f);
  Ready();
  const PixelFormatDesc* pf = GetSurfacePixelFormat(&src.lcl);
  RECTL rs{4, 0, 4, 8}, rd{4, 0, 4, 8};
  UploadTextureDma(block, &src.lcl, &tex.lcl, pf, pf, &rs, &rd);
  UploadSurfaceDma(block, &src.lcl, &surf.lcl, pf, pf, &rs, &rd);
  Settle();
  EXPECT_TRUE(unit().transfers.empty());
  EXPECT_EQ(rd.left, 4);

  Seed();
  std::vector<BYTE> expected = Snapshot();
  RECTL rs2{0, 0, 64, 64}, rd2{16, 20, 80, 84};
  UploadSurfaceDma(block, &src.lcl, &surf.lcl, pf, pf, &rs2, &rd2);
  Settle();
  ExpectUpload(expected, src, {0, 0, 16, 12}, surf, {16, 20, 32, 32}, 32);
  EXPECT_EQ(FirstDifference(expected), -1);
  EXPECT_EQ(rd2.right, 80) << "the caller's rectangle is restored";
}

// --- Processor copies ---

// 4-bit patched textures on device 4: each byte at its interleaved place,
// the whole tile band written, nothing past a partial last band's end.
TEST_F(Blt4Upload, SwizzleCopyFillsThePatchedLayout) {
  StartBoard(PSIZE_16BPP, false, 4);
  const DDPIXELFORMAT p4 = sim::PaletteFormat(4);
  sim::Surface& src = Sys(128, 40, &p4);
  sim::Surface& dst = Tex(128, 40, p4, true);
  ASSERT_EQ(dst.gbl.lPitch, 64);
  Ready();
  Seed();
  for (BYTE& b : src.systemMemory) b = b == 0xEE ? 0 : b;
  const FLATPTR at = dst.gbl.fpVidMem - block->fpFrameBuffer;
  std::vector<BYTE> before = Snapshot();
  ASSERT_EQ(Blt(dst, {0, 0, 128, 40}, src, {0, 0, 128, 40}).handled, DDHAL_DRIVER_HANDLED);
  const BYTE* d = fb().data + at;
  const BYTE* s = src.systemMemory.data();
  EXPECT_EQ(d[0x000], s[0]);             // (0, 0)
  EXPECT_EQ(d[0x001], s[64]);            // (0, 1)
  EXPECT_EQ(d[0x002], s[1]);             // (1, 0)
  EXPECT_EQ(d[0x207], s[3 * 64 + 17]);   // (17, 3)
  EXPECT_EQ(d[0x1FF], s[31 * 64 + 15]);  // (15, 31): the first tile's last byte
  EXPECT_EQ(d[0x200], s[16]);            // (16, 0): the next tile
  EXPECT_EQ(d[32 * 64], s[32 * 64]);     // (0, 32): the next band
  // The first band is a permutation of its 2048 source bytes.
  std::vector<BYTE> band(d, d + 2048), rows(s, s + 2048);
  std::sort(band.begin(), band.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(band, rows);
  // Nothing outside the texture changed.
  for (size_t i = 0; i < fb().size; ++i)
    if (i < at || i >= at + 64 * 40) {
      ASSERT_EQ(fb().data[i], before[i]) << i;
    }
  EXPECT_TRUE(SurfacePrivateOf(&dst.lcl)->dwFlags & SPF_CONVERTED);
}

struct AgpCase {
  const char* name;
  DDPIXELFORMAT format;
  DWORD bits;
  RECTL rs, rd;
};

void PrintTo(const AgpCase& k, std::ostream* os) { *os << k.name; }

class Blt4AgpUpload : public Blt4Upload, public ::testing::WithParamInterface<AgpCase> {};

TEST_P(Blt4AgpUpload, CopiesTexelsAndKeepsTheirNeighbours) {
  const AgpCase& k = GetParam();
  StartBoard(PSIZE_16BPP, false);
  sim::Surface& src = Sys(16, 4, &k.format);
  sim::Surface& dst = Make(dd->AgpTexture(16, 4, k.format));
  ASSERT_TRUE(dst.inAgp);
  BYTE* d = reinterpret_cast<BYTE*>(dst.gbl.fpVidMem);
  const size_t bytes = static_cast<size_t>(dst.gbl.lPitch) * 4;
  for (size_t i = 0; i < bytes; ++i) d[i] = static_cast<BYTE>(0xC3 ^ i);
  auto texel = [&](const BYTE* base, LONG pitch, LONG x, LONG y) -> DWORD {
    const BYTE* row = base + y * pitch;
    if (k.bits == 4) return (x & 1) ? row[x / 2] >> 4 : row[x / 2] & 0xF;
    DWORD v = 0;
    memcpy(&v, row + x * (k.bits / 8), k.bits / 8);
    return v;
  };
  std::vector<DWORD> expected;
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 16; ++x) {
      const bool inside = x >= k.rd.left && x < k.rd.right && y >= k.rd.top && y < k.rd.bottom;
      expected.push_back(inside ? texel(src.systemMemory.data(), src.gbl.lPitch,
                                        k.rs.left + x - k.rd.left, k.rs.top + y - k.rd.top)
                                : texel(d, dst.gbl.lPitch, x, y));
    }
  Ready();
  ASSERT_EQ(Blt(dst, k.rd, src, k.rs).handled, DDHAL_DRIVER_HANDLED);
  std::vector<DWORD> got;
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 16; ++x) got.push_back(texel(d, dst.gbl.lPitch, x, y));
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(chip().CoreWrites().empty()) << "a processor copy";
}

INSTANTIATE_TEST_SUITE_P(
    Blt4, Blt4AgpUpload,
    ::testing::Values(
        // Same phase 1..6: the first high nibble merged, bytes 1 and 2 whole.
        AgpCase{"FourBitSamePhase", sim::PaletteFormat(4), 4, {1, 0, 6, 2}, {1, 1, 6, 3}},
        AgpCase{"FourBitSamePhaseOddRight", sim::PaletteFormat(4), 4, {2, 0, 9, 3}, {4, 1, 11, 4}},
        AgpCase{"FourBitOtherPhase", sim::PaletteFormat(4), 4, {0, 0, 5, 2}, {1, 2, 6, 4}},
        AgpCase{"SixteenBit", sim::Rgb565(), 16, {3, 1, 11, 3}, {5, 0, 13, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The chip's AGP window base ---

TEST_F(Blt4Upload, AgpWindowBaseMovesOnlyWhileNoDmaRuns) {
  StartBoard(PSIZE_16BPP, true);
  Ready();
  WriteRegister(block, RW_AgpWindowBase, 0x01000000);
  EXPECT_TRUE(chip().errors.empty());
  EXPECT_EQ(unit().agpWindowBase, 0x01000000u);

  // A transfer still running when the base moves is reported.
  DWORD* p = reinterpret_cast<DWORD*>(block->lpBoard->subBuffers[0].fpStart);
  for (int i = 0; i < 8; ++i) p[i] = i % 2 ? 0 : reg::Reg0x157;
  chip().HoldDma(100);
  SubmitSubBuffer(block, HWCTX_DIRECTDRAW, 8, block->lpBoard->subBuffers[0].dwPhysical,
                  block->lpBoard->subBuffers[0].fpStart, 0);
  WriteRegister(block, RW_AgpWindowBase, 0x02000000);
  const std::vector<std::string> errors = chip().TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("AgpWindowBase"), std::string::npos);
  DrainDma(block);
  EXPECT_EQ(unit().agpWindowMoves, (std::vector<DWORD>{0x01000000, 0x02000000}));
}

}  // namespace
