// Clear on family 4: target and Z pixels filled by the chip's 2D engine
// inside the rectangles (clipped to the surfaces) and nowhere else, the fill
// values per size class, the order of the rectangles, antialias doubling,
// the refusals; and the antialias resolve's stream.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "core/paths2d.h"
#include "d3d/clear.h"
#include "ddraw/family4/texpath.h"
#include "tests/d3d_fixture.h"

class ClearTest : public D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    ctx = StartWithContext(true);
    ASSERT_NE(ctx, nullptr);
    __atomic_fetch_or(&board()->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
    Paint(Target(), 0x5555);
    Paint(ZBuffer(), 0xaaaa);
    Settle();
  }
  DWORD PixelIndex(sim::Surface& s) {
    return static_cast<DWORD>(s.gbl.fpVidMem - block->fpFrameBuffer) / 2;
  }
  WORD* Row(sim::Surface& s, int y) {
    return reinterpret_cast<WORD*>(s.gbl.fpVidMem + static_cast<FLATPTR>(y) * s.gbl.lPitch);
  }
  void Paint(sim::Surface& s, WORD v) {
    for (int y = 0; y < s.gbl.wHeight; ++y)
      for (int x = 0; x < s.gbl.wWidth; ++x) Row(s, y)[x] = v;
  }
  // Every pixel of the surface: `inside` within r, `outside` elsewhere.
  void ExpectFilled(sim::Surface& s, const D3DRECT& r, WORD inside, WORD outside) {
    int wrong = 0;
    for (int y = 0; y < s.gbl.wHeight; ++y)
      for (int x = 0; x < s.gbl.wWidth; ++x) {
        const bool in = x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
        wrong += Row(s, y)[x] != (in ? inside : outside);
      }
    EXPECT_EQ(wrong, 0);
  }
  HRESULT Run(DWORD flags, std::vector<D3DRECT> rects, DWORD colour, DWORD depth,
              DWORD handle = 0) {
    rectStore = rects;
    sim::World::Get().kernel32.readable.push_back(
        {reinterpret_cast<FLATPTR>(rectStore.data()), rectStore.size() * sizeof(D3DRECT)});
    D3DHAL_CLEARDATA r{handle ? handle : ctx->dwContextHandle,
                       flags,
                       colour,
                       depth,
                       rectStore.data(),
                       DWORD(rectStore.size()),
                       kUntouched};
    EXPECT_EQ(Clear(&r), DDHAL_DRIVER_HANDLED);
    Settle2();
    return r.ddrval;
  }
  // Everything reaches the chip, the trace kept.
  void Settle2() {
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainAndSync(block);
  }
  D3DContext* ctx = nullptr;
  std::vector<D3DRECT> rectStore;
};

TEST_F(ClearTest, TargetAndDepthAreFilledInsideTheClippedRectanglesOnly) {
  // 5:6:5 target: 0x00ff8040 -> 0xfc08; the rectangle runs past the
  // surfaces' right and bottom edges.
  ASSERT_EQ(Run(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {{40, 50, 100, 90}}, 0x00ff8040, 0x1234),
            DD_OK);
  ExpectFilled(Target(), {40, 50, 64, 64}, 0xfc08, 0x5555);
  ExpectFilled(ZBuffer(), {40, 50, 64, 64}, 0x1234, 0xaaaa);
  EXPECT_EQ(chip().ValuesOf(reg::BlockFillColour), (std::vector<DWORD>{0xfc08fc08, 0x12341234}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX).front(), 64u << 16);
  EXPECT_TRUE(chip().TakeErrors().empty());
  EXPECT_EQ(block->dwSubBufferLimit, 256u);
  EXPECT_EQ(ctx->dwDirty & 0x1e, 0x1eu);
  EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  // The closing words leave the 2D state as the next user expects.
  EXPECT_EQ(chip().ValuesOf(reg::ClipControl).back(), 2u);
  EXPECT_EQ(chip().ValuesOf(reg::PixelSizeCode).back(), block->dwPixelSizeCode);
}

TEST_F(ClearTest, RectanglesAreFilledLastToFirstAndOffSurfaceOnesAreSkipped) {
  ASSERT_EQ(Run(D3DCLEAR_TARGET,
                {{0, 0, 4, 4}, {200, 200, 300, 300}, {8, 8, 12, 12}, {-5, 20, 2, 22}}, 0xffffff, 0),
            DD_OK);
  EXPECT_EQ(chip().ValuesOf(reg::EdgeStartY), (std::vector<DWORD>{20u << 16, 8u << 16, 0u}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLongX), (std::vector<DWORD>{0u, 8u << 16, 0u}));
  EXPECT_EQ(Row(Target(), 21)[1], 0xffff);
  EXPECT_EQ(Row(Target(), 21)[2], 0x5555);
}

TEST_F(ClearTest, FillValuesPerSizeClass) {
  struct Case {
    DWORD colour, bits, redMask;
    ClearColour want;
  } cases[] = {
      {0x11223344, 8, 0, {0x44444444, true, PSIZE_8BPP}},
      {0x00ff8040, 16, 0xf800, {0xfc08fc08, true, PSIZE_16BPP}},
      {0x00ff8040, 16, 0x7c00, {0x7e087e08, true, PSIZE_16BPP}},
      {0x80123456, 32, 0, {0x80123456, true, PSIZE_32BPP}},
      {0x00808080, 24, 0, {0x80808080, true, PSIZE_16BPP}},  // grey: block fill
      {0x00123456, 24, 0, {0x56123456, false, PSIZE_16BPP}},
  };
  for (const Case& c : cases) {
    const ClearColour got = ConvertClearColour(c.colour, c.bits, c.redMask);
    EXPECT_EQ(got.value, c.want.value) << c.bits;
    EXPECT_EQ(got.blockFill, c.want.blockFill) << c.bits;
    EXPECT_EQ(got.sizeCode, c.want.sizeCode) << c.bits;
  }
}

TEST_F(ClearTest, AntialiasDoublesIntoThePrivateBuffersLeavingTheRectangleAlone) {
  ctx->dwRenderFlags |= RF_ANTIALIAS;  // private buffers at the framebuffer's start
  ASSERT_EQ(Run(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {{10, 10, 20, 20}}, 0, 0x10), DD_OK);
  EXPECT_EQ(rectStore[0].x1, 10);
  EXPECT_EQ(rectStore[0].y2, 20);
  for (DWORD reg : {reg::EdgeLongX, reg::EdgeStartY})
    EXPECT_EQ(chip().ValuesOf(reg), (std::vector<DWORD>{20u << 16, 20u << 16}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), (std::vector<DWORD>{40u << 16, 40u << 16}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), (std::vector<DWORD>{20u, 20u}));
  // Each fill sends the pixel size of what it fills: the target's, in the
  // private buffer, after a depth fill may have left the depth's.
  int fill = -1, sizes[2] = {0, 0};
  bool open = false;
  for (const sim::RegisterWrite& w : chip().CoreWrites()) {
    if (w.reg == reg::BlockFillColour || w.reg == reg::FillColour) open = ++fill < 2;
    if (w.reg == reg::PixelSizeCode && open) ++sizes[fill];
    if (w.reg == reg::StartSpans) open = false;
  }
  EXPECT_EQ(sizes[0], 1);  // target (the first filled)
  EXPECT_EQ(sizes[1], 1);  // depth
  EXPECT_EQ(chip().ValuesOf(reg::BlockFillColour).size(), 2u);
}

TEST_F(ClearTest, NothingToDoAndBadRequests) {
  if (ModeStateStale(block)) RebuildModeState(block);  // what any Clear does first
  Settle();
  block->dwSubBufferLimit = 0;
  EXPECT_EQ(Run(0, {{0, 0, 8, 8}}, 0, 0), DD_OK);
  EXPECT_EQ(Run(D3DCLEAR_TARGET, {}, 0, 0), DD_OK);
  EXPECT_EQ(block->dwSubBufferLimit, 256u);
  EXPECT_TRUE(chip().ValuesOf(reg::StartSpans).empty());
  EXPECT_TRUE(chip().ValuesOf(reg::ClipControl).empty());
  EXPECT_EQ(Run(D3DCLEAR_TARGET, {{0, 0, 8, 8}}, 0, 0, 77), D3DHAL_CONTEXT_BAD);
  // A rectangle list the caller does not have.
  D3DRECT unlisted{0, 0, 8, 8};
  D3DHAL_CLEARDATA r{ctx->dwContextHandle, D3DCLEAR_TARGET, 0, 0, &unlisted, 1000000, kUntouched};
  EXPECT_EQ(Clear(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, E_INVALIDARG);
  Settle2();
  EXPECT_TRUE(chip().ValuesOf(reg::StartSpans).empty());
  EXPECT_TRUE(chip().ValuesOf(reg::ClipControl).empty());
  ExpectFilled(Target(), {0, 0, 0, 0}, 0, 0x5555);
}

// A target or Z buffer the chip cannot reach (system memory, or lines past
// the framebuffer's end) is left as it is; the other is still cleared, and
// the request answers that not all of it could be.
TEST_F(ClearTest, SurfacesOutsideTheFramebufferAreLeftAlone) {
  struct Case {
    bool target;  // which surface is moved out
    bool system;  // into system memory, else to the framebuffer's end
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    sim::Surface& moved = c.target ? Target() : ZBuffer();
    sim::Surface& kept = c.target ? ZBuffer() : Target();
    const FLATPTR home = moved.gbl.fpVidMem;
    const DWORD caps = moved.lcl.ddsCaps.dwCaps;
    std::vector<WORD> system(moved.gbl.lPitch / 2 * moved.gbl.wHeight, 0x7777);
    if (c.system) {
      moved.gbl.fpVidMem = reinterpret_cast<FLATPTR>(system.data());
      moved.lcl.ddsCaps.dwCaps = (caps & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
    } else {
      // The last line would run past the end.
      moved.gbl.fpVidMem = block->fpFrameBuffer + board()->dwFrameBufferSize -
                           FLATPTR(moved.gbl.lPitch) * (moved.gbl.wHeight - 1);
    }
    Paint(kept, 0x5555);
    Settle();
    EXPECT_EQ(Run(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {{0, 0, 8, 8}}, 0x00ff8040, 0x1234),
              DDERR_CURRENTLYNOTAVAIL)
        << c.target << c.system;
    EXPECT_EQ(chip().ValuesOf(reg::StartSpans).size(), 1u) << "only the surface inside";
    EXPECT_TRUE(chip().TakeErrors().empty()) << c.target << c.system;
    ExpectFilled(kept, {0, 0, 8, 8}, c.target ? 0x1234 : 0xfc08, 0x5555);
    if (c.system) {
      EXPECT_EQ(std::count(system.begin(), system.end(), 0x7777), std::ptrdiff_t(system.size()));
    }
    moved.gbl.fpVidMem = home;
    moved.lcl.ddsCaps.dwCaps = caps;
  }
}

TEST_F(ClearTest, ResolveDrawsThePrivateBufferIntoTheTarget) {
  ctx->fpAAColour = block->fpFrameBuffer + 0x100000;
  ResolveAntialiasBuffer(ctx);
  Settle2();
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), (std::vector<DWORD>{0x100000}));
  EXPECT_EQ(chip().ValuesOf(reg::TexelFormat), (std::vector<DWORD>{0x25}));
  EXPECT_EQ(chip().ValuesOf(reg::DitherControl), (std::vector<DWORD>{0x405}));
  EXPECT_EQ(chip().ValuesOf(reg::WriteBaseOffset), (std::vector<DWORD>{PixelIndex(Target()), 0}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX), (std::vector<DWORD>{64u << 16}));
  EXPECT_EQ(chip().ValuesOf(reg::EdgeLineCount), (std::vector<DWORD>{64}));
  EXPECT_EQ(chip().ValuesOf(reg::StartSpans), (std::vector<DWORD>{blt4::DRAW_TEXTURED_AREA}));
  EXPECT_EQ(chip().ValuesOf(reg::TexSStepX), (std::vector<DWORD>{0x200000}));
  EXPECT_EQ(ctx->dwDirty & 0x1e, 0x1eu);
  EXPECT_TRUE(chip().TakeErrors().empty());
}

// The same Clear on the FIFO path and the DMA path: the same register
// effects and the same pixels.
class ClearPathTest : public D3DTest {};

TEST_F(ClearPathTest, FifoAndDmaGiveTheSameWrites) {
  std::vector<std::vector<sim::RegisterWrite>> writes;
  std::vector<WORD> pixels[2];
  for (bool dma : {false, true}) {
    Restart();
    ASSERT_NE(Start(Family(FAMILY_4, 9), dma), nullptr);
    D3DContext* ctx = NewContext(&ZBuffer());
    ASSERT_NE(ctx, nullptr);
    __atomic_fetch_or(&board()->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
    Settle();
    std::vector<D3DRECT> rects = {{1, 2, 30, 40}, {50, 50, 70, 70}};
    sim::World::Get().kernel32.readable.push_back(
        {reinterpret_cast<FLATPTR>(rects.data()), rects.size() * sizeof(D3DRECT)});
    D3DHAL_CLEARDATA r{ctx->dwContextHandle,
                       D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                       0x00336699,
                       0x4321,
                       rects.data(),
                       2,
                       kUntouched};
    EXPECT_EQ(Clear(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainAndSync(block);
    std::vector<sim::RegisterWrite> w;
    for (const sim::RegisterWrite& x : chip().CoreWrites())
      if (x.source != sim::Source::Direct) w.push_back(x);
    writes.push_back(w);
    const auto* row =
        reinterpret_cast<const WORD*>(Target().gbl.fpVidMem + 10 * Target().gbl.lPitch);
    pixels[dma].assign(row, row + 64);
  }
  EXPECT_FALSE(writes[0].empty());
  EXPECT_EQ(writes[0], writes[1]);
  EXPECT_EQ(pixels[0], pixels[1]);
}

TEST_F(ClearPathTest, ThirtyTwoBitDepthTakesTheWholeValue) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  sim::Surface* z = Made(dd->ZBuffer(64, 64, 32));
  D3DContext* ctx = NewContext(z);
  ASSERT_NE(ctx, nullptr);
  __atomic_fetch_or(&board()->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
  Settle();
  D3DRECT rect{2, 3, 10, 12};
  sim::World::Get().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(&rect), sizeof rect});
  D3DHAL_CLEARDATA r{ctx->dwContextHandle, D3DCLEAR_ZBUFFER, 0, 0x00abcdef, &rect, 1, kUntouched};
  EXPECT_EQ(Clear(&r), DDHAL_DRIVER_HANDLED);
  FlushCommandStream(block);
  DrainAndSync(block);
  EXPECT_EQ(chip().ValuesOf(reg::BlockFillColour), (std::vector<DWORD>{0x00abcdef}));
  auto at = [&](int x, int y) {
    DWORD v;
    memcpy(&v, reinterpret_cast<const BYTE*>(z->gbl.fpVidMem) + y * z->gbl.lPitch + 4 * x, 4);
    return v;
  };
  EXPECT_EQ(at(2, 3), 0x00abcdefu);
  EXPECT_EQ(at(9, 11), 0x00abcdefu);
  EXPECT_NE(at(10, 11), 0x00abcdefu);
  EXPECT_NE(at(9, 12), 0x00abcdefu);
  EXPECT_TRUE(chip().TakeErrors().empty());
}

// A 16-bit texture as the target of an 8-bit display: the fill counts the
// target's own pixels, so it lands on the texture and nowhere else.
TEST_F(ClearPathTest, ATargetOfAnotherDepthIsFilledInPlace) {
  sim::BoardConfig c = Family(FAMILY_4, 9);
  c.mode.pixelSizeCode = PSIZE_8BPP;
  ASSERT_NE(Start(c), nullptr);
  const DDPIXELFORMAT f565 = sim::Rgb565();
  sim::Surface* t = Made(dd->Offscreen(32, 16, &f565, DDSCAPS_3DDEVICE));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->gbl.fpVidMem, block->fpFrameBuffer);
  const Created made = Create(t);
  ASSERT_EQ(made.ddrval, DD_OK);
  D3DContext* ctx = LookupContext(made.handle);
  ASSERT_NE(ctx, nullptr);
  __atomic_fetch_or(&board()->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
  Settle();
  const FLATPTR fb = block->fpFrameBuffer;
  const DWORD fbBytes = board()->dwFrameBufferSize;
  std::vector<BYTE> before(reinterpret_cast<const BYTE*>(fb),
                           reinterpret_cast<const BYTE*>(fb) + fbBytes);
  D3DRECT rect{0, 0, 32, 16};
  sim::World::Get().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(&rect), sizeof rect});
  D3DHAL_CLEARDATA r{ctx->dwContextHandle, D3DCLEAR_TARGET, 0x00ff8040, 0, &rect, 1, kUntouched};
  EXPECT_EQ(Clear(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);
  FlushCommandStream(block);
  DrainAndSync(block);
  const DWORD first = static_cast<DWORD>(t->gbl.fpVidMem - fb);
  const DWORD last = first + 15 * static_cast<DWORD>(t->gbl.lPitch) + 64;
  int outside = 0, inside = 0;
  for (DWORD i = 0; i < fbBytes; ++i) {
    const BYTE now = reinterpret_cast<const BYTE*>(fb)[i];
    const bool in = i >= first && i < last && (i - first) % t->gbl.lPitch < 64;
    if (in)
      inside += now == ((i & 1) ? 0xfc : 0x08);
    else
      outside += now != before[i];
  }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(inside, 32 * 16 * 2);
  EXPECT_TRUE(chip().TakeErrors().empty());
}

// Antialiasing granted through the RenderState entry ("Direct3DHAL.Quality"
// 2, a 16-bit target, a Z buffer): a Clear of a rectangle far past the
// surfaces fills the target's and the Z buffer's area of the two private
// buffers at twice the size (the colour buffer of 8-bit pixels, its lines
// twice the target's pitch in pixels), and not one byte of the framebuffer
// beside them; the target and the Z buffer keep their pixels. (The draw
// fuzz target first saw the private depth buffer cleared: memory of the
// driver's own its guard had not counted as writable.)
TEST_F(D3DTest, AntialiasClearFillsThePrivateBuffersAndNothingElse) {
  ASSERT_NE(Start(Family(FAMILY_4, 9), true, {{"Direct3DHAL.Quality", "2"}}), nullptr);
  sim::Surface& target = *Made(dd->Offscreen(48, 16, nullptr, DDSCAPS_3DDEVICE));
  sim::Surface& z = *Made(dd->ZBuffer(64, 40, 16));
  const Created c = Create(&target, &z);
  ASSERT_EQ(c.ddrval, DD_OK);
  D3DContext* ctx = g.ContextTable[c.handle];
  __atomic_fetch_or(&board()->dwFlags, BF_FLIP_DONE, __ATOMIC_SEQ_CST);
  DWORD run[] = {2 /* ANTIALIAS */, 1};
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  gbl.fpVidMem = reinterpret_cast<FLATPTR>(run);
  gbl.dwLinearSize = sizeof run;
  DDRAWI_DDRAWSURFACE_LCL lcl{};
  lcl.lpGbl = &gbl;
  D3DHAL_RENDERSTATEDATA s{c.handle, 0, 1, &lcl, kUntouched};
  using Fn = DWORD(WINAPI*)(D3DHAL_RENDERSTATEDATA*);
  EXPECT_EQ(reinterpret_cast<Fn>(Hal().RenderState)(&s), DDHAL_DRIVER_HANDLED);
  ASSERT_TRUE(ctx->dwRenderFlags & RF_ANTIALIAS);
  ASSERT_TRUE(ctx->fpAAColour && ctx->fpAADepth);
  Settle();

  // One rectangle, and the same area in two: the second list's first
  // target fill comes after a depth fill, which set the depth's pixel size.
  // The colour goes into the buffer as 3:3:2 (masks 0xe0, 0x1c, 0x03).
  struct Case {
    std::vector<D3DRECT> rects;
    DWORD colour;
    BYTE pixel;
  };
  const std::vector<Case> cases = {
      {{{-100, -100, 1000, 1000}}, 0x00ffffff, 0xff},
      {{{-100, -100, 24, 1000}, {24, -100, 1000, 1000}}, 0x00ffffff, 0xff},
      {{{-100, -100, 1000, 1000}}, 0x00ff8040, 0xf1},
      {{{-100, -100, 1000, 1000}}, 0x004080c0, 0x53},
  };
  for (Case k : cases) {
    std::vector<D3DRECT>& rects = k.rects;
    SCOPED_TRACE(testing::Message()
                 << rects.size() << " rectangles, colour " << std::hex << k.colour);
    BYTE* fb = reinterpret_cast<BYTE*>(block->fpFrameBuffer);
    const size_t fbBytes = board()->dwFrameBufferSize;
    for (size_t i = 0; i < fbBytes; ++i) fb[i] = static_cast<BYTE>(i * 7 + 3);
    const std::vector<BYTE> before(fb, fb + fbBytes);

    sim::World::Get().kernel32.readable.push_back(
        {reinterpret_cast<FLATPTR>(rects.data()), rects.size() * sizeof(D3DRECT)});
    D3DHAL_CLEARDATA r{c.handle,     D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                       k.colour,     0x1234,
                       rects.data(), DWORD(rects.size()),
                       kUntouched};
    EXPECT_EQ(Clear(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainAndSync(block);

    // What each byte of the framebuffer should hold: the colour in the
    // colour buffer's doubled target, the depth in the depth buffer's doubled Z
    // buffer, everything else as it was.
    std::vector<int> want(before.begin(), before.end());
    const size_t colourAt = ctx->fpAAColour - block->fpFrameBuffer;
    const size_t colourLine = target.gbl.lPitch;  // twice the pitch in 16-bit pixels, 8-bit pixels
    for (size_t y = 0; y < 2u * target.gbl.wHeight; ++y)
      for (size_t x = 0; x < 2u * target.gbl.wWidth; ++x)
        want[colourAt + y * colourLine + x] = k.pixel;
    const size_t depthAt = ctx->fpAADepth - block->fpFrameBuffer;
    const size_t depthLine = 2 * z.gbl.lPitch;  // twice the pitch, 16-bit pixels
    for (size_t y = 0; y < 2u * z.gbl.wHeight; ++y)
      for (size_t x = 0; x < 2u * z.gbl.wWidth; ++x) {
        want[depthAt + y * depthLine + 2 * x] = 0x34;
        want[depthAt + y * depthLine + 2 * x + 1] = 0x12;
      }
    size_t wrong = 0, first = fbBytes;
    for (size_t i = 0; i < fbBytes; ++i)
      if (fb[i] != want[i]) {
        ++wrong;
        first = std::min(first, i);
      }
    EXPECT_EQ(wrong, 0u) << "first at 0x" << std::hex << first << ", colour buffer at 0x"
                         << colourAt << ", depth buffer at 0x" << depthAt;
    EXPECT_TRUE(chip().TakeErrors().empty());
  }
}
