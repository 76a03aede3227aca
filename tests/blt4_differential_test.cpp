// Family-4 Blt writers on both command paths: the same request on a board in
// FIFO mode and on one in DMA mode gives the same result code, the same
// decoded core-register writes and the same framebuffer. And the dispatch's
// upload routes on the DMA path: with the interrupt queue on, an upload from
// system memory goes by bypass DMA (the chunks the interrupt side starts run
// in order, each once); with it off, by host data.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/blt4_fixture.h"

namespace {

enum class Src { Video, Yuy2, System };
enum class Dst { Video, Texture, PatchedTexture };

struct DiffCase {
  const char* name;
  DWORD device = 9;
  bool filterStretch = false;  // "Direct3DHAL.FilterStretch" = 1
  Src src = Src::Video;
  Dst dst = Dst::Video;
  bool sameSurface = false;  // source and destination one surface (the destination)
  RECTL rs, rd;
  DWORD flags = 0;  // added to DDBLT_ROP | DDBLT_WAIT
  DWORD fx = 0;     // DDBLTFX_* with DDBLT_DDFX
  DDCOLORKEY key = {0, 0};
  HRESULT ddRVal = DD_OK;
  bool drawsCopy = false;  // part of it is a framebuffer copy the chip's engine draws
};

void PrintTo(const DiffCase& k, std::ostream* os) { *os << k.name; }

// What one board made of a request.
struct Outcome {
  DWORD path = 0;
  DWORD handled = 0;
  HRESULT ddRVal = 0;
  std::vector<sim::RegisterWrite> writes;
  size_t dmaWrites = 0;
  std::vector<BYTE> seeded, image;  // the framebuffer before and after
  std::vector<std::string> errors;
};

class Blt4Differential : public Blt4Test {
 protected:
  DriverBlock* Boot(DWORD device, bool dma, const char* subBuffers, bool filterStretch) {
    sim::BoardConfig c = Family(FAMILY_4, device);
    c.mode.pixelSizeCode = PSIZE_16BPP;
    c.frameBufferSize = 1u << 20;  // room for the surfaces; every byte is compared
    board_ = &AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    if (subBuffers) SetSetting(c, "Direct3DHAL.SubBuffers", subBuffers);
    if (filterStretch) SetSetting(c, "Direct3DHAL.FilterStretch", "1");
    block = DriverInit(board_->contexts[0]);
    dd = std::make_unique<sim::DirectDraw>(block);
    return block;
  }
  // The machine as freshly loaded again, for the other path.
  void Reload() {
    dd.reset();
    world().Reset();
    sim::FreshMachine();
  }

  // Every framebuffer byte gets a value of its own position (as Seed(), on a
  // local pointer: a call per byte would cost most of the suite's time).
  void SeedFramebuffer() {
    BYTE* p = fb().data;
    const size_t n = fb().size;
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(i * 37 + (i >> 9) + 11);
  }
  bool FramebufferIs(const std::vector<BYTE>& image) {
    return image.size() == fb().size && memcmp(image.data(), fb().data, fb().size) == 0;
  }

  sim::CallResult Blt(sim::Surface& dst, RECTL rd, sim::Surface& src, RECTL rs, DWORD flags = 0,
                      DWORD fx = 0, DDCOLORKEY key = {0, 0}) {
    DDHAL_BLTDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDDestSurface = &dst.lcl;
    r.rDest = rd;
    r.lpDDSrcSurface = &src.lcl;
    r.rSrc = rs;
    r.dwFlags = DDBLT_ROP | DDBLT_WAIT | flags | (fx ? DDBLT_DDFX : 0);
    r.bltFX.dwSize = sizeof r.bltFX;
    r.bltFX.dwROP = SRCCOPY;
    r.bltFX.dwDDFX = fx;
    r.bltFX.ddckSrcColorkey = key;
    r.ddRVal = kUntouched;
    const DWORD handled = block->ddSurfaceCallbacks.Blt(&r);
    EXPECT_FALSE(block->lpBoard->dwFlags & BF_DRIVER_BUSY);
    Settle();
    return {handled, r.ddRVal};
  }

  // One run of a case on a fresh board. Host-data uploads run with the
  // interrupt queue off on the DMA path, or the dispatch would take the
  // bypass route there.
  Outcome Once(const DiffCase& k, bool dma) {
    Boot(k.device, dma, dma && k.src == Src::System ? "2" : nullptr, k.filterStretch);
    const DDPIXELFORMAT argb = sim::Argb8888();
    const DDPIXELFORMAT yuy2 = sim::FourCCFormat(FOURCC_YUY2);
    sim::Surface* dst = nullptr;
    sim::Surface* src = nullptr;
    switch (k.dst) {
      case Dst::Video: dst = &Offscreen(64, 48); break;
      case Dst::Texture:
      case Dst::PatchedTexture: dst = &Tex(32, 32, argb, k.dst == Dst::PatchedTexture); break;
    }
    switch (k.src) {
      case Src::Video: src = k.sameSurface ? dst : &Offscreen(32, 32); break;
      case Src::Yuy2: src = &Offscreen(32, 16, &yuy2); break;
      case Src::System: src = k.dst == Dst::Video ? &Sys(40, 20) : &Sys(24, 24, &argb); break;
    }
    Ready();
    SeedFramebuffer();
    Outcome o;
    o.seeded = Snapshot();
    o.path = block->lpBoard->dwCommandPath;
    const sim::CallResult r = Blt(*dst, k.rd, *src, k.rs, k.flags, k.fx, k.key);
    o.handled = r.handled;
    o.ddRVal = r.ddRVal;
    o.writes = chip().CoreWrites();
    o.dmaWrites = chip().CoreWrites(sim::Source::Dma).size();
    o.image = Snapshot();
    chip().CheckSentinels();
    o.errors = chip().TakeErrors();
    return o;
  }
};

class Blt4DifferentialCases : public Blt4Differential,
                              public ::testing::WithParamInterface<DiffCase> {};

TEST_P(Blt4DifferentialCases, FifoAndDmaGiveTheSameWritesAndPixels) {
  const DiffCase& k = GetParam();
  const Outcome fifo = Once(k, false);
  Reload();
  const Outcome dma = Once(k, true);

  // Each board really ran on its own path.
  ASSERT_EQ(fifo.path, static_cast<DWORD>(PATH_FIFO));
  ASSERT_EQ(dma.path, static_cast<DWORD>(PATH_DMA));
  EXPECT_TRUE(fifo.errors.empty()) << fifo.errors.front();
  EXPECT_TRUE(dma.errors.empty()) << dma.errors.front();

  EXPECT_EQ(fifo.handled, static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
  EXPECT_EQ(dma.handled, fifo.handled);
  EXPECT_EQ(fifo.ddRVal, k.ddRVal);
  EXPECT_EQ(dma.ddRVal, fifo.ddRVal);
  if (k.ddRVal == DD_OK) {
    ASSERT_FALSE(fifo.writes.empty()) << "the writer sent nothing";
    EXPECT_EQ(fifo.dmaWrites, 0u);
    EXPECT_EQ(dma.dmaWrites, dma.writes.size()) << "DMA-path words reached the chip otherwise";
  } else {
    EXPECT_TRUE(fifo.writes.empty()) << "a refused request drew";
  }
  ExpectSameWrites(fifo.writes, dma.writes);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(dma.image == fifo.image) << "framebuffer bytes differ between the paths";
  if (k.drawsCopy) {
    EXPECT_FALSE(fifo.image == fifo.seeded) << "the copy the chip draws did not happen";
  }
}

constexpr DWORD LR = DDBLTFX_MIRRORLEFTRIGHT, UD = DDBLTFX_MIRRORUPDOWN;
constexpr DWORD KEYED = DDBLT_KEYSRCOVERRIDE;

const DiffCase kDiffCases[] = {
    {.name = "StretchMagnify", .rs = {1, 2, 11, 12}, .rd = {4, 6, 24, 26}},
    {.name = "StretchShrink", .rs = {0, 0, 30, 20}, .rd = {2, 3, 17, 13}},
    {.name = "StretchMirroredBothWays", .rs = {3, 1, 13, 11}, .rd = {0, 0, 20, 30}, .fx = LR | UD},
    {.name = "StretchFiltered", .filterStretch = true, .rs = {0, 0, 10, 10}, .rd = {5, 5, 25, 25}},
    // Overlapping within one surface: the source goes through a scratch
    // buffer by a framebuffer copy the chip's engine draws.
    {.name = "StretchWithinOneSurface",
     .sameSurface = true,
     .rs = {0, 0, 16, 16},
     .rd = {8, 8, 40, 40},
     .drawsCopy = true},
    {.name = "SourceKeyedCopy",
     .rs = {2, 3, 12, 13},
     .rd = {8, 9, 18, 19},
     .flags = KEYED,
     .key = {0xF800, 0xF800}},
    {.name = "KeyedStretchFiltered",
     .filterStretch = true,
     .rs = {0, 0, 10, 10},
     .rd = {0, 0, 20, 20},
     .flags = KEYED,
     .key = {0x001F, 0x001F}},
    {.name = "Yuy2Stretch", .src = Src::Yuy2, .rs = {0, 0, 32, 16}, .rd = {0, 0, 64, 32}},
    // 37 pixels from an odd left: packed words with a phase, a row each.
    {.name = "HostDataToOffscreen", .src = Src::System, .rs = {3, 1, 40, 11}, .rd = {6, 2, 43, 12}},
    // 110 texels: packets that run on across rows.
    {.name = "HostDataToTexture",
     .src = Src::System,
     .dst = Dst::Texture,
     .rs = {3, 2, 14, 12},
     .rd = {2, 3, 13, 13}},
    {.name = "HostDataToPatchedTexture",
     .src = Src::System,
     .dst = Dst::PatchedTexture,
     .rs = {0, 1, 20, 5},
     .rd = {4, 1, 24, 5}},
    // A stretch past the destination is refused alike, with nothing sent.
    {.name = "StretchOutsideTheDestination",
     .rs = {0, 0, 10, 10},
     .rd = {50, 40, 70, 60},
     .ddRVal = DDERR_INVALIDRECT},
};

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4DifferentialCases, ::testing::ValuesIn(kDiffCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The dispatch's upload routes on the DMA path ---

enum class Target { Offscreen, Texture, PatchedTexture };

struct RouteCase {
  const char* name;
  Target target;
};

void PrintTo(const RouteCase& k, std::ostream* os) { *os << k.name; }

class Blt4UploadRoute : public Blt4Differential, public ::testing::WithParamInterface<RouteCase> {
 protected:
  static constexpr LONG kW = 24, kH = 40;
  // 32-bit texels on a 16-bit display, so the bypass unit moves whole
  // dwords and the host-data words are the texels as they are.
  sim::Surface& Destination(Target t) {
    const DDPIXELFORMAT argb = sim::Argb8888();
    if (t == Target::Offscreen) return Offscreen(64, 48, &argb);
    return Tex(64, 64, argb, t == Target::PatchedTexture);
  }
  static DWORD Texel(const sim::Surface& s, LONG x, LONG y) {
    DWORD v = 0;
    memcpy(&v, &s.systemMemory[static_cast<size_t>(y) * s.gbl.lPitch + x * 4u], 4);
    return v;
  }
};

// With the queue on (four sub-buffers, 2D on DMA) and a slow bypass unit,
// the first chunk starts at once and the interrupt side starts the rest
// from the queue, in slot order, each exactly once; the lines land in the
// destination rectangle and nowhere else. No host data is sent.
TEST_P(Blt4UploadRoute, QueueOnTakesTheBypass) {
  const RouteCase& k = GetParam();
  Boot(9, true, "4", false);
  const DDPIXELFORMAT argb = sim::Argb8888();
  sim::Surface& src = Sys(kW + 8, kH + 4, &argb);
  sim::Surface& dst = Destination(k.target);
  Ready();
  ASSERT_EQ(block->lpBoard->dwCommandPath, static_cast<DWORD>(PATH_DMA));
  ASSERT_TRUE(block->lpBoard->dwDmaFlags & DMAF_IRQ_QUEUE);
  SeedFramebuffer();
  std::vector<BYTE> expected = Snapshot();
  chip().bypass.bytesPerTick = 2;
  const RECTL rs{5, 2, 5 + kW, 2 + kH}, rd{6, 4, 6 + kW, 4 + kH};
  const sim::CallResult r = Blt(dst, rd, src, rs);
  ASSERT_EQ(r.handled, static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_TRUE(chip().ValuesOf(reg::HostPixelData).empty()) << "host data on the bypass route";

  const std::vector<sim::BypassTransfer>& t = chip().bypass.transfers;
  ASSERT_GE(t.size(), 3u) << "too few chunks to reach the queue";
  EXPECT_FALSE(t[0].byInterrupt);
  DWORD row = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i > 0) {
      EXPECT_TRUE(t[i].byInterrupt) << "chunk " << i << " not started from the queue";
      // Patched chunks share their tile band's address and move on in
      // their tile position.
      EXPECT_TRUE(t[i].target > t[i - 1].target ||
                  (t[i].target == t[i - 1].target && t[i].tilePosition() > t[i - 1].tilePosition()))
          << "chunk " << i << " out of order or repeated";
    }
    if (i > 1) {
      EXPECT_EQ(t[i].slot, (t[i - 1].slot + 1) % 4) << "chunk " << i;
    }
    EXPECT_EQ(t[i].patched(), k.target == Target::PatchedTexture);
    EXPECT_EQ(t[i].width, static_cast<DWORD>(kW));
    // Each staged line is the next source row of the rectangle.
    ASSERT_GE(t[i].lineBytes, kW * 4u);
    for (DWORD line = 0; line < t[i].lines; ++line) {
      const LONG y = rs.top + static_cast<LONG>(row + line);
      DWORD first = 0, last = 0;
      memcpy(&first, &t[i].data[line * t[i].lineBytes], 4);
      memcpy(&last, &t[i].data[line * t[i].lineBytes + (kW - 1) * 4], 4);
      EXPECT_EQ(first, Texel(src, rs.left, y)) << "chunk " << i << " line " << line;
      EXPECT_EQ(last, Texel(src, rs.right - 1, y)) << "chunk " << i << " line " << line;
    }
    row += t[i].lines;
  }
  EXPECT_EQ(row, static_cast<DWORD>(kH)) << "lines lost or sent twice";
  EXPECT_TRUE(block->lpBoard->dwDmaFlags & DMAF_IDLE);

  // Linear destinations are written by the unit; the patched layout is the
  // chip's own and stays at register level, so there nothing changes here.
  if (k.target != Target::PatchedTexture) {
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x)
        Put(expected, dst, rd.left + x, rd.top + y, 32, Texel(src, rs.left + x, rs.top + y));
  } else {
    EXPECT_TRUE(SurfacePrivateOf(&dst.lcl)->dwFlags & SPF_CONVERTED);
  }
  if (!FramebufferIs(expected)) {
    ADD_FAILURE() << "framebuffer differs from the upload's image at byte "
                  << FirstDifference(expected);
  }
}

// With the queue off (two sub-buffers) the same request on the DMA path
// goes by host data: the rectangle's texels row by row, from the DMA
// engine, and no bypass transfer.
TEST_P(Blt4UploadRoute, QueueOffFallsBackToHostData) {
  const RouteCase& k = GetParam();
  Boot(9, true, "2", false);
  const DDPIXELFORMAT argb = sim::Argb8888();
  sim::Surface& src = Sys(kW + 8, kH + 4, &argb);
  sim::Surface& dst = Destination(k.target);
  Ready();
  ASSERT_EQ(block->lpBoard->dwCommandPath, static_cast<DWORD>(PATH_DMA));
  ASSERT_FALSE(block->lpBoard->dwDmaFlags & DMAF_IRQ_QUEUE);
  const RECTL rs{5, 2, 5 + kW, 2 + kH}, rd{6, 4, 6 + kW, 4 + kH};
  const sim::CallResult r = Blt(dst, rd, src, rs);
  ASSERT_EQ(r.handled, static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_TRUE(chip().bypass.transfers.empty());
  std::vector<DWORD> texels;
  for (LONG y = rs.top; y < rs.bottom; ++y)
    for (LONG x = rs.left; x < rs.right; ++x) texels.push_back(Texel(src, x, y));
  EXPECT_EQ(chip().ValuesOf(reg::HostPixelData), texels);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), std::vector<DWORD>{static_cast<DWORD>(kH)});
  const std::vector<sim::RegisterWrite> all = chip().CoreWrites();
  EXPECT_EQ(chip().CoreWrites(sim::Source::Dma).size(), all.size());
}

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4UploadRoute,
                         ::testing::Values(RouteCase{"Offscreen", Target::Offscreen},
                                           RouteCase{"Texture", Target::Texture},
                                           RouteCase{"PatchedTexture", Target::PatchedTexture}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
