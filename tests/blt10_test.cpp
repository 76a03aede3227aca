// The family-10 Blt callback through the table DriverInit filled: which
// engine each request reaches and what it answers, the rectangle unit's
// words, the pixels it draws from them (rectangles past its 12-bit sides
// included), the upload's words, and requests whose coordinates would wrap
// 32-bit arithmetic.
#include <string>

#include "core/globals.h"
#include "tests/blt110_fixture.h"

namespace {

// SRCCOPY and the source key range are passed separately; these are only the flag words the cases
// share.
constexpr DWORD kRop = DDBLT_ROP;
constexpr DWORD kKey = DDBLT_ROP | DDBLT_KEYSRCOVERRIDE;
constexpr DWORD H = DDHAL_DRIVER_HANDLED, N = DDHAL_DRIVER_NOTHANDLED;

// Adds to the shared fixture what the checks here need: naming the engine from the register trace,
// and turning a surface's address and pitch into the units the rectangle registers take.
class Blt10Test : public Blt110Test {
 protected:
  // Judges by the writes now in the trace, so a test that issues several requests must clear it
  // wherever an older write could decide the answer. Writes to the local buffer port are tested
  // first and settle the matter alone.
  std::string EngineSeen() {
    const std::vector<DWORD> sizes = chip().ValuesOf(reg::Fam10RectSize);
    if (!chip().ValuesOf(reg::LocalBufferPort).empty()) return "uploadtexture";
    if (sizes.empty()) return "none";
    // The mask keeps the operation bits and drops both sides, which fit in 12 bits each. For a
    // copy 20 wide and 5 high, 0x3005C014 becomes 0x3000C000, which is neither upload nor fill.
    const DWORD op = sizes[0] & 0x3000F000;
    if (op == FAM10_OP_UPLOAD) return "upload";
    if (op == FAM10_OP_FILL) return "fill";
    // A keyed copy has the same operation bits as a plain one; only its writes to the texel
    // control register tell them apart.
    return chip().ValuesOf(reg::Reg0x1e3TexelControl).empty() ? "copy" : "keyedcopy";
  }
  DWORD ByteOffset(const sim::Surface& s) const {
    return static_cast<DWORD>(s.gbl.fpVidMem - block->fpFrameBuffer);
  }
  // The pitch register counts pixels, while lPitch counts bytes: 256 bytes at 16 bits per pixel
  // give 128.
  DWORD PixelPitch(const sim::Surface& s) const {
    return static_cast<DWORD>(s.gbl.lPitch) / (Bits() / 8);
  }
};

// Surface kinds the table's rows name. kNone reaches the default branch in make and yields no
// surface; kFrame and kFrame2 describe equal surfaces, so that a row can ask for two different
// ones.
enum Surf { kNone, kFrame, kFrame2, kZ16, kSys, kLocalTex, kFrame555 };

using Case = BltTableCase;

// kA and kB are both 32 by 16 and overlap, which suits a copy within one surface. kBig is 64 by
// 32, twice kA each way, so pairing them asks for a stretch. kT covers a whole 64 by 16 texture.
constexpr RECTL kA = {4, 4, 36, 20};
constexpr RECTL kB = {8, 8, 40, 24};
constexpr RECTL kBig = {0, 0, 64, 32};
constexpr RECTL kT = {0, 0, 64, 16};

class Blt10Table : public Blt10Test, public ::testing::WithParamInterface<Case> {};

TEST_P(Blt10Table, ChoosesTheEngine) {
  const Case& k = GetParam();
  Start(FAMILY_10, 0x20);
  const DDPIXELFORMAT f565 = sim::Rgb565(), f555 = sim::Rgb555();
  auto make = [&](int s) -> sim::Surface* {
    switch (s) {
      case kFrame:
      case kFrame2: return &Frame(128, 64);
      case kFrame555: return &Frame(128, 64, &f555);
      case kZ16: return &Create(dd->ZBuffer(64, 32, 16));
      case kSys: return &Sys(64, 16, &f565);
      case kLocalTex: return &InLocal(Create(dd->Texture(64, 16, f565)));
      default: return nullptr;
    }
  };
  // EngineSeen goes in as a callable because the trace has to be read after the request has run,
  // not while these arguments are evaluated.
  ExpectTableCase(k, kSys, make, [&] { return EngineSeen(); });
}

// Each row is one request and its expected outcome; fields left out take their defaults. Rows with
// handled N expect no engine, and kUntouched as the return value except for the pattern operation,
// which reports DDERR_NORASTEROPHW. The word 0x00CC0000 differs from SRCCOPY, 0x00CC0020, only in
// its low part, so it shows that the whole word counts.
const Case kFamily10Cases[] = {
    {.name = "ColourFill", .dst = kFrame, .flags = DDBLT_COLORFILL, .rd = kA, .engine = "fill"},
    {.name = "DepthFillAsAFramebufferFill",
     .dst = kZ16,
     .flags = DDBLT_DEPTHFILL,
     .rd = kA,
     .engine = "fill"},
    {.name = "Blackness",
     .dst = kFrame,
     .flags = kRop,
     .rop = BLACKNESS,
     .rd = kA,
     .engine = "fill"},
    {.name = "RopWordNotSrcCopy",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop,
     .rop = 0x00CC0000,
     .rs = kA,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "PatternRop",
     .dst = kFrame,
     .flags = kRop,
     .rop = 0x00F00021,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = DDERR_NORASTEROPHW},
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
    {.name = "KeyedCopy",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kKey,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kA,
     .engine = "keyedcopy"},
    {.name = "StretchLeftToTheRuntime",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kBig,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "KeyedStretchLeftToTheRuntime",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kKey,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kBig,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "MirrorLeftToTheRuntime",
     .dst = kFrame,
     .src = kFrame2,
     .flags = kRop | DDBLT_DDFX,
     .rop = SRCCOPY,
     .fx = DDBLTFX_MIRRORUPDOWN,
     .rs = kA,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "SameDepthOtherMasksCopies",
     .dst = kFrame,
     .src = kFrame555,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kA,
     .rd = kA,
     .engine = "copy"},
    {.name = "SurfaceUpload",
     .dst = kFrame,
     .src = kSys,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = {0, 0, 32, 16},
     .rd = kA,
     .engine = "upload"},
    {.name = "LocalTextureUpload",
     .dst = kLocalTex,
     .src = kSys,
     .flags = kRop,
     .rop = SRCCOPY,
     .rs = kT,
     .rd = kT,
     .engine = "uploadtexture"},
};

// Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Family10, Blt10Table, ::testing::ValuesIn(kFamily10Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Blt10Test, FillsAndCopiesDrawExactlyTheirRectangles) {
  for (DWORD code : {PSIZE_8BPP, PSIZE_16BPP, PSIZE_32BPP}) {
    SCOPED_TRACE(code);
    Start(FAMILY_10, 0x20, code);
    const DWORD bits = Bits();
    sim::Surface& s = Frame(100, 40);
    sim::Surface& other = Frame(100, 40);
    Seed();
    Ready();
    // Taken after seeding, this is the model of the whole memory. It is carried through the
    // operations below, so a pixel drawn outside a rectangle shows up as a difference as surely as
    // a missing one inside.
    std::vector<BYTE> expected = Snapshot();
    const DWORD v = 0x89ABCDEF;
    // A fill uses the low bits of the colour at the surface's depth: 0x89ABCDEF gives 0xEF at 8
    // bits, 0xCDEF at 16 and the full word at 32.
    const DWORD pixel = bits == 8 ? 0xEF : bits == 16 ? 0xCDEF : v;
    ASSERT_EQ(Fill(s, {3, 2, 41, 9}, v).ddRVal, DD_OK);
    ExpectFill(expected, s, {3, 2, 41, 9}, bits, pixel);
    ASSERT_EQ(Fill(s, {90, 35, 400, 300}, v).ddRVal, DD_OK);  // clipped to the surface
    ExpectFill(expected, s, {90, 35, 100, 40}, bits, pixel);
    EXPECT_EQ(FirstDifference(expected), -1);
    ExpectCopiesKeepTheirSource(s, other);
    Restart();
  }
}

TEST_F(Blt10Test, RectangleWords) {
  Start(FAMILY_10, 0x20);
  sim::Surface& a = Frame(100, 40);
  sim::Surface& b = Frame(100, 40);
  Ready();
  ASSERT_EQ(Fill(a, {3, 2, 41, 9}, 0x1234).ddRVal, DD_OK);
  // The 16-bit colour is repeated to fill the word. The rectangle {3, 2, 41, 9} is 38 wide and 7
  // high, with y and height in the upper halves of their words.
  EXPECT_EQ(Writes(), (Words{{reg::BlockFillColour, 0x12341234},
                             {reg::Fam10DestOffset, ByteOffset(a)},
                             {reg::Fam10DestPitch, PixelPitch(a)},
                             {reg::Fam10RectOrigin, 2 << 16 | 3},
                             {reg::Fam10RectSize, 7 << 16 | 38 | 0x30000000}}));
  chip().ClearTrace();
  ASSERT_EQ(Blt(&b, {10, 20, 30, 25}, &a, {12, 3, 32, 8}, kRop).ddRVal, DD_OK);
  // The word before the origin holds source minus destination: 12 - 10 = 2 in the low half and 3 -
  // 20 = -17 in the high half.
  EXPECT_EQ(Writes(), (Words{{reg::LogicOpControl, 7},
                             {reg::Fam10DestOffset, ByteOffset(b)},
                             {reg::Fam10DestPitch, PixelPitch(b)},
                             {reg::Fam10SourceOffset, ByteOffset(a)},
                             {reg::Fam10SourcePitch, PixelPitch(a)},
                             {reg::Reg0x5e2Fam10, 2 | static_cast<DWORD>(-17) << 16},
                             {reg::Fam10RectOrigin, 20 << 16 | 10},
                             {reg::Fam10RectSize, 5 << 16 | 20 | 0x3000C000}}));
  chip().ClearTrace();
  ASSERT_EQ(
      Blt(&b, {10, 20, 30, 25}, &a, {12, 3, 32, 8}, kKey, SRCCOPY, 0, 0, {0xF800, 0xFFFF}).ddRVal,
      DD_OK);
  // The keyed copy sends the same offsets, but its size word has no height; the 5 rows go to
  // EdgeLineCount instead. The key limits are split into components: 0xF800 has only red, 31,
  // giving 0x1F in the low byte, and 0xFFFF gives 0x1F, 0x3F and 0x1F under a top byte of 0xFF.
  // The last write puts the texel control back to 0, as later drawing would otherwise find it
  // still set.
  EXPECT_EQ(Writes(), (Words{{reg::Reg0x1e3TexelControl, 0xB},
                             {reg::TexelTestLower, 0x1F},
                             {reg::TexelTestUpper, 0xFF1F3F1F},
                             {reg::LogicOpControl, 0xB},
                             {reg::Fam10DestOffset, ByteOffset(b)},
                             {reg::Fam10DestPitch, PixelPitch(b)},
                             {reg::Fam10SourceOffset, ByteOffset(a)},
                             {reg::Fam10SourcePitch, PixelPitch(a)},
                             {reg::Reg0x5e2Fam10, 2 | static_cast<DWORD>(-17) << 16},
                             {reg::Fam10RectOrigin, 20 << 16 | 10},
                             {reg::Fam10RectSize, 20 | 0x3000C000},
                             {reg::EdgeLineCount, 5},
                             {reg::StartSpans, 0x8000040},
                             {reg::Reg0x1e3TexelControl, 0}}));
}

// Sides of 4096 and more go as tiles of at most 4095; an overlapping copy
// orders them so it keeps its source.
TEST_F(Blt10Test, RectanglesPastTwelveBitSidesGoInTiles) {
  // At 8 bits per pixel a row of 8192 pixels takes only 8 KB, so a surface wide enough to need
  // tiles stays small.
  Start(FAMILY_10, 0x20, PSIZE_8BPP);
  sim::Surface& wide = Frame(8192, 6);
  Seed();
  Ready();
  std::vector<BYTE> expected = Snapshot();
  ASSERT_EQ(Fill(wide, {1, 1, 8192, 3}, 0x5A).ddRVal, DD_OK);
  ExpectFill(expected, wide, {1, 1, 8192, 3}, 8, 0x5A);
  // The fill is 8191 wide and 2 high, so it splits into 4095 + 4095 + 1, each tile keeping the
  // full height.
  EXPECT_EQ(chip().ValuesOf(reg::Fam10RectSize),
            (std::vector<DWORD>{2 << 16 | 4095 | FAM10_OP_FILL, 2 << 16 | 4095 | FAM10_OP_FILL,
                                2 << 16 | 1 | FAM10_OP_FILL}));
  EXPECT_EQ(FirstDifference(expected), -1);
  // The second move is the first one reversed: right and down by (7, 1), then left and up again.
  // Each is 8000 wide and needs more than one tile, and one fixed tile order would overwrite
  // source pixels still to be read in one of the two directions.
  const std::pair<RECTL, RECTL> moves[] = {{{0, 0, 8000, 4}, {7, 1, 8007, 5}},
                                           {{7, 1, 8007, 5}, {0, 0, 8000, 4}}};
  for (const auto& [rs, rd] : moves) {
    ASSERT_EQ(Blt(&wide, rd, &wide, rs, kRop).ddRVal, DD_OK);
    ExpectCopy(expected, wide, rs, wide, rd, 8);
    // The left edge printed on failure tells the moves apart: 0 for the first, 7 for the second.
    EXPECT_EQ(FirstDifference(expected), -1) << rs.left;
  }
}

TEST_F(Blt10Test, TheUploadStartsAtTheDestinationsLeftEdge) {
  // The same words are expected whether they reach the chip by FIFO or by DMA.
  for (bool dma : {false, true}) {
    SCOPED_TRACE(dma ? "DMA" : "FIFO");
    Start(FAMILY_10, 0x20, PSIZE_16BPP, dma);
    sim::Surface& dst = Frame(128, 8);
    sim::Surface& src = Sys(128, 8);
    Ready();
    ASSERT_EQ(Blt(&dst, {10, 1, 110, 3}, &src, {5, 2, 105, 4}, kRop).ddRVal, DD_OK);
    const Words w = Writes();
    // Five setup words, then the pixels, then one closing write. A row of 100 pixels at 2 bytes is
    // 200 bytes, or 50 words, and there are 2 rows.
    ASSERT_EQ(w.size(), 5u + 2 * 50 + 1);
    EXPECT_EQ(Words(w.begin(), w.begin() + 5),
              (Words{{reg::LogicOpControl, 7},
                     {reg::Fam10DestOffset, ByteOffset(dst)},
                     {reg::Fam10DestPitch, PixelPitch(dst)},
                     {reg::Fam10RectOrigin, 1 << 16 | 10},
                     {reg::Fam10RectSize, 2 << 16 | 100 | 0x30009000}}));
    for (DWORD line = 0; line < 2; ++line)
      for (DWORD i = 0; i < 50; ++i) {
        DWORD v;
        memcpy(&v, src.systemMemory.data() + (2 + line) * src.gbl.lPitch + 2 * 5 + 4 * i, 4);
        ASSERT_EQ(w[5 + 50 * line + i], (std::pair<DWORD, DWORD>{reg::HostPixelData, v}));
      }
    EXPECT_EQ(w.back(), (std::pair<DWORD, DWORD>{reg::Reg0x017, 0}));
    // Sides past the unit's 12 bits are the runtime's.
    sim::Surface& wide = Frame(4200, 2);
    sim::Surface& wideSrc = Sys(4200, 2);
    EXPECT_EQ(Blt(&wide, {0, 0, 4100, 1}, &wideSrc, {0, 0, 4100, 1}, kRop).handled,
              DDHAL_DRIVER_NOTHANDLED);
    Restart();
  }
}

// With "Direct3DHAL.PatchMode" 2 a texture takes the host-data upload, which
// reaches the framebuffer only.
TEST_F(Blt10Test, PatchMode2SendsTexturesThroughTheSurfaceUpload) {
  Start(FAMILY_10, 0x20);
  const DDPIXELFORMAT f = sim::Rgb565();
  sim::Surface& local = InLocal(Create(dd->Texture(64, 16, f)));
  sim::Surface& placed = Create(dd->Texture(64, 16, f));
  sim::Surface& src = Sys(64, 16, &f);
  // The mode is changed only after the surfaces exist, so both textures are created under the same
  // setting and differ just in where they were placed.
  g.dwPatchMode = 2;
  Ready();
  EXPECT_EQ(Blt(&local, kT, &src, kT, kRop).handled, N);
  EXPECT_EQ(EngineSeen(), "none");
  EXPECT_EQ(Blt(&placed, kT, &src, kT, kRop).ddRVal, DD_OK);
  EXPECT_EQ(EngineSeen(), "upload");
  // Back in mode 0 the very request refused above succeeds, which shows that the mode, and not the
  // surface, caused the refusal.
  g.dwPatchMode = 0;
  chip().ClearTrace();
  EXPECT_EQ(Blt(&local, kT, &src, kT, kRop).ddRVal, DD_OK);
  EXPECT_EQ(EngineSeen(), "uploadtexture");
}

// A destination still waiting for its flip away is answered at once, before
// any word is written.
TEST_F(Blt10Test, APendingFlipOfTheDestinationIsStillDrawing) {
  Start(FAMILY_10, 0x20);
  sim::Surface& dst = Frame(64, 16);
  Ready();
  // Two things together make the flip pending: the recorded address matches the destination, and
  // BF_FLIP_DONE is clear. The atomic operations change that one flag and leave the rest of the
  // shared word alone.
  g.FlipTiming.dwFlipFromAddress = dst.gbl.fpVidMem;
  __atomic_fetch_and(&block->lpBoard->dwFlags, ~BF_FLIP_DONE, __ATOMIC_SEQ_CST);
  const sim::CallResult r = Fill(dst, kA, 1);
  // Handled with DDERR_WASSTILLDRAWING tells the caller to try again; N would instead hand the
  // fill to the runtime while the flip is still pending.
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DDERR_WASSTILLDRAWING);
  EXPECT_TRUE(chip().CoreWrites().empty());
  // Only the flag is set again. The address still matches, so the fill below also shows that a
  // finished flip no longer holds the surface back.
  __atomic_fetch_or(&block->lpBoard->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
  EXPECT_EQ(Fill(dst, kA, 1).ddRVal, DD_OK);
  EXPECT_EQ(EngineSeen(), "fill");
}

// The rectangles come from the shared helper; this test supplies the family and two surfaces of
// equal size for it to use.
TEST_F(Blt10Test, CoordinatesThatWouldWrapDrawNothing) {
  Start(FAMILY_10, 0x20);
  sim::Surface& a = Frame(128, 64);
  ExpectWrappingRectanglesDrawNothing(a, Frame(128, 64));
}

}  // namespace
