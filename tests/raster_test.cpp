// The simulated chip's rasteriser checked against pixels worked out by
// hand: a flat triangle's exact pixels and the square two of them tile, a
// Gouraud ramp, a depth-tested overlap with the depths left in the Z
// buffer, lines, points, a nearest-texel texture, the clip to the target,
// and targets that lie outside the memory the chip draws into. Each case
// goes through the renderers of the boards named with it, driven through
// RenderState and RenderPrimitive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "tests/pixel_fixture.h"

namespace {

constexpr DWORD kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff;

const PixelBoard kDevice4{"device 4", FAMILY_4, 4};
const PixelBoard kSoft{"device 4, software set-up", FAMILY_4, 4, true, true};
const PixelBoard kDevice9{"device 9 FIFO", FAMILY_4, 9, false};
const PixelBoard kDevice9Dma{"device 9 DMA", FAMILY_4, 9, true};
const PixelBoard kFamily10{"family 10", FAMILY_10, 0x20};
const PixelBoard kFamily1{"family 1 device 2", FAMILY_1, 2};
const PixelBoard kAll[] = {kDevice4, kSoft, kDevice9, kDevice9Dma, kFamily10, kFamily1};

class RasterTest : public PixelTest {
 protected:
  // Culling off, the shading and depth asked for.
  D3DContext* Open(const PixelBoard& b, DWORD shade, bool z = false, DWORD sizeCode = PSIZE_16BPP) {
    PixelBoard with = b;
    with.sizeCode = sizeCode;
    if (!PixelTest::Open(with, z)) return nullptr;
    std::vector<DWORD> s = {rs::ShadeMode, shade,         rs::CullMode,       D3DCULL_NONE,
                            rs::FillMode,  D3DFILL_SOLID, rs::SpecularEnable, 0};
    if (z) s.insert(s.end(), {rs::ZEnable, 1, rs::ZWriteEnable, 1, rs::ZFunc, D3DCMP_LESSEQUAL});
    States(s);
    return ctx;
  }
  // Triangles of consecutive vertices.
  void Triangles(const std::vector<D3DTLVERTEX>& v) {
    std::vector<D3DTRIANGLE> t;
    for (WORD i = 0; i + 2u < v.size(); i += 3) t.push_back({i, WORD(i + 1), WORD(i + 2), 0x700});
    Execute(D3DOP_TRIANGLE, v, t);
  }
  // The image `want(x, y)` draws.
  static sim::Image Expected(const std::function<uint32_t(DWORD, DWORD)>& want) {
    sim::Image img;
    img.width = img.height = kSize;
    img.rgb.resize(kSize * kSize);
    for (DWORD y = 0; y < kSize; ++y)
      for (DWORD x = 0; x < kSize; ++x) img.rgb[y * kSize + x] = want(x, y);
    return img;
  }
  sim::PixelLayout Layout() { return sim::LayoutOfSurface(*world().BoardOf(board()), target->lcl); }
};

// A right triangle with its corner at (2, 2) and legs of 8: the pixels
// whose centres lie inside, a centre on the hypotenuse (x + y = 12) left
// out; its partner over the hypotenuse takes those, and together they
// tile the 8 x 8 square once.
TEST_F(RasterTest, AFlatTriangleCoversThePixelsWhoseCentresItHolds) {
  for (const PixelBoard& b : kAll) {
    SCOPED_TRACE(b.name);
    ASSERT_NE(Open(b, 1), nullptr);
    Triangles({Vtx(2, 2, kRed), Vtx(10, 2, kRed), Vtx(2, 10, kRed)});
    const sim::Image first = Pixels();
    EXPECT_TRUE(Similar(Expected([](DWORD x, DWORD y) -> uint32_t {
                          return x >= 2 && y >= 2 && x + y <= 10 ? 0xff0000 : 0;
                        }),
                        first, Layout(), {}));
    EXPECT_EQ(Drawn(first), 28);
    Triangles({Vtx(10, 2, kGreen), Vtx(10, 10, kGreen), Vtx(2, 10, kGreen)});
    EXPECT_TRUE(Similar(Expected([](DWORD x, DWORD y) -> uint32_t {
                          if (x < 2 || y < 2 || x >= 10 || y >= 10) return 0;
                          return x + y <= 10 ? 0xff0000 : 0x00ff00;
                        }),
                        Pixels(), Layout(), {}));
  }
}

// Red from 0 at x = 0 to 255 at x = 32 over a rectangle of two triangles,
// and along a line: each pixel takes the value at its centre,
// 255 (x + 1/2) / 32, truncated.
// The software set-up's truncated 9.15 steps may leave a pixel one below.
TEST_F(RasterTest, AGouraudRampTakesTheValueAtEachCentre) {
  for (const PixelBoard& b : kAll) {
    SCOPED_TRACE(b.name);
    ASSERT_NE(Open(b, 2, false, PSIZE_32BPP), nullptr);
    const DWORD left = 0xff000000, right = 0xffff0000;
    Triangles({Vtx(0, 0, left), Vtx(32, 0, right), Vtx(0, 8, left), Vtx(32, 0, right),
               Vtx(32, 8, right), Vtx(0, 8, left)});
    // And a line along line 20 with the same ramp (every board hands lines
    // to the setup unit).
    Execute(D3DOP_LINE, std::vector<D3DTLVERTEX>{Vtx(0, 20, left), Vtx(32, 20, right)},
            std::vector<D3DLINE>{{0, 1}});
    EXPECT_TRUE(Similar(Expected([](DWORD x, DWORD y) -> uint32_t {
                          if (x >= 32 || (y >= 8 && y != 20)) return 0;
                          return static_cast<uint32_t>(255 * (x + 0.5) / 32) << 16;
                        }),
                        Pixels(), Layout(), {b.soft ? 1 : 0, 0}));
  }
}

// A near green square drawn first, a far red one over it, a blue one
// farther still over both: the nearest wins, and the Z buffer keeps each
// pixel's nearest depth (z x 65535 truncated, 32 bits on family 1).
TEST_F(RasterTest, TheDepthTestKeepsTheNearestWhateverTheOrder) {
  auto square = [](float x, float y, float size, DWORD c, float z) {
    return std::vector<D3DTLVERTEX>{
        Vtx(x, y, c, z),        Vtx(x + size, y, c, z),        Vtx(x, y + size, c, z),
        Vtx(x + size, y, c, z), Vtx(x + size, y + size, c, z), Vtx(x, y + size, c, z)};
  };
  for (const PixelBoard& b : kAll) {
    SCOPED_TRACE(b.name);
    ASSERT_NE(Open(b, 1, true), nullptr);
    Triangles(square(4, 4, 8, kGreen, 0.25f));
    Triangles(square(8, 8, 8, kRed, 0.75f));
    Triangles(square(0, 0, 24, kBlue, 0.875f));
    auto inGreen = [](DWORD x, DWORD y) { return x >= 4 && x < 12 && y >= 4 && y < 12; };
    auto inRed = [](DWORD x, DWORD y) { return x >= 8 && x < 16 && y >= 8 && y < 16; };
    EXPECT_TRUE(Similar(Expected([&](DWORD x, DWORD y) -> uint32_t {
                          if (inGreen(x, y)) return 0x00ff00;
                          if (inRed(x, y)) return 0xff0000;
                          return x < 24 && y < 24 ? 0x0000ff : 0;
                        }),
                        Pixels(), Layout(), {}));
    const bool wide = b.family == FAMILY_1;
    auto depth = [&](DWORD x, DWORD y) {
      uint32_t d = 0;
      memcpy(&d,
             reinterpret_cast<BYTE*>(zbuffer->gbl.fpVidMem) + y * zbuffer->gbl.lPitch +
                 x * (wide ? 4 : 2),
             wide ? 4 : 2);
      return d;
    };
    auto of = [&](double z) { return static_cast<uint32_t>(z * (wide ? 4294967295.0 : 65535.0)); };
    EXPECT_EQ(depth(5, 5), of(0.25));
    EXPECT_EQ(depth(14, 14), of(0.75));
    EXPECT_EQ(depth(20, 2), of(0.875));
    EXPECT_EQ(depth(30, 30), wide ? 0xffffffffu : 0xffffu);
  }
}

// Lines leave out their last pixel unless D3DRENDERSTATE_LASTPIXEL has the
// driver add it; each pixel lies in the row (or column) of the line at its
// centre. A point covers the pixel of its one-pixel vertical line.
TEST_F(RasterTest, LinesAndPointsCoverTheirPixels) {
  for (const PixelBoard& b : kAll) {
    SCOPED_TRACE(b.name);
    ASSERT_NE(Open(b, 1), nullptr);
    const std::vector<D3DTLVERTEX> v = {Vtx(2, 5, kRed),   Vtx(10, 5, kRed),      Vtx(40, 2, kRed),
                                        Vtx(40, 10, kRed), Vtx(2, 20, kRed),      Vtx(10, 24, kRed),
                                        Vtx(3, 40, kRed),  Vtx(3.7f, 47.7f, kRed)};
    Execute(D3DOP_LINE, v, std::vector<D3DLINE>{{0, 1}, {2, 3}, {4, 5}});
    if (b.family != FAMILY_1)  // family 1 draws no execute-buffer points
      Execute(D3DOP_POINT, v, std::vector<D3DPOINT>{{2, 6}});
    const sim::Image img = Pixels();
    auto want = [&](DWORD x, DWORD y) -> uint32_t {
      if (y == 5 && x >= 2 && x < 10) return 0xff0000;
      if (x == 40 && y >= 2 && y < 10) return 0xff0000;
      // From (2, 20) to (10, 24): y = 20 + (x + 1/2 - 2) / 2 at each centre.
      if (x >= 2 && x < 10 && y == static_cast<DWORD>(20 + (x + 0.5 - 2) / 2)) return 0xff0000;
      if (b.family != FAMILY_1 && ((x == 3 && y == 40) || (x == 3 && y == 48))) return 0xff0000;
      return 0;
    };
    EXPECT_TRUE(Similar(Expected(want), img, Layout(), {}));
    // With the last pixel.
    Fill(*target, 0);
    States({rs::LastPixel, 1});
    Execute(D3DOP_LINE, v, std::vector<D3DLINE>{{0, 1}});
    const sim::Image last = Pixels();
    // Families 1 and 10 keep the state without acting on it.
    const bool added = b.family == FAMILY_4;
    EXPECT_EQ(Drawn(last), added ? 9 : 8);
    EXPECT_EQ(last.At(10, 5), added ? 0xff0000u : 0u);
  }
}

// An 8 x 8 texture of distinct texels over a 32 x 32 square, u and v from
// 0 to 1, the texel colour alone (decal): each 4 x 4 block of pixels shows
// one texel, the texel its centres fall in.
TEST_F(RasterTest, ATextureShowsTheNearestTexel) {
  auto texel = [](DWORD x, DWORD y) { return (x * 4) << 11 | (y * 8) << 5 | (31 - x - y); };
  auto rgb = [&](DWORD x, DWORD y) {
    return sim::PixelLayout::Rgb565().Unpack(texel(x, y)) & 0xffffff;
  };
  for (const PixelBoard& b : {kDevice4, kSoft, kDevice9, kDevice9Dma, kFamily10}) {
    for (const bool perspective : {false, true}) {
      SCOPED_TRACE(::testing::Message() << b.name << (perspective ? ", perspective" : ""));
      ASSERT_NE(Open(b, 2), nullptr);
      const DWORD handle = Texture(8, 8, texel);
      States({rs::TextureHandle, handle, rs::TextureMapBlend, 1 /* decal */, rs::TexturePerspective,
              perspective ? 1u : 0u, rs::TextureAddress, 1 /* wrap */});
      const DWORD w = 0xffffffff;
      Triangles({Vtx(0, 0, w, 0.5f, 0, 0), Vtx(32, 0, w, 0.5f, 1, 0), Vtx(0, 32, w, 0.5f, 0, 1),
                 Vtx(32, 0, w, 0.5f, 1, 0), Vtx(32, 32, w, 0.5f, 1, 1), Vtx(0, 32, w, 0.5f, 0, 1)});
      EXPECT_TRUE(Similar(Expected([&](DWORD x, DWORD y) -> uint32_t {
                            return x < 32 && y < 32 ? rgb(x / 4, y / 4) : 0;
                          }),
                          Pixels(), Layout(), {}));
      EXPECT_EQ(chip().raster.counts.untextured, 0u);
    }
  }
}

// A triangle far larger than the target draws the target's pixels and no
// byte of the framebuffer beyond them.
TEST_F(RasterTest, DrawingStopsAtTheTargetsEdges) {
  for (const PixelBoard& b : kAll) {
    SCOPED_TRACE(b.name);
    ASSERT_NE(Open(b, 1), nullptr);
    const sim::Board& board = *world().BoardOf(block->lpBoard);
    const std::vector<BYTE> before(board.frameBuffer.data,
                                   board.frameBuffer.data + board.frameBuffer.size);
    Triangles({Vtx(0, 0, kRed), Vtx(300, 0, kRed), Vtx(0, 300, kRed)});
    const sim::Image img = Pixels();
    EXPECT_EQ(Drawn(img), int(kSize * kSize));
    // Every byte outside the target's 64 lines of 128 bytes is as it was.
    const size_t begin = target->gbl.fpVidMem - reinterpret_cast<FLATPTR>(board.frameBuffer.data);
    const size_t pitch = static_cast<size_t>(target->gbl.lPitch);
    auto same = [&](size_t from, size_t to) {
      return !memcmp(board.frameBuffer.data + from, before.data() + from, to - from);
    };
    EXPECT_TRUE(same(0, begin));
    for (size_t y = 0; y < kSize; ++y)
      EXPECT_TRUE(
          same(begin + y * pitch + 2 * kSize, std::min(before.size(), begin + (y + 1) * pitch)))
          << "line " << y;
    EXPECT_TRUE(same(begin + (kSize - 1) * pitch + 2 * kSize, before.size()));
  }
}

// A target of another depth than the display (16 bits on a 32-bit
// display, 32 on a 16-bit one) is drawn at its own address, in its own
// pixels, also after a Clear and a state reload, and nothing around it
// changes. (Gouraud: the flat fast fills pack their colour for the
// display's depth.)
TEST_F(RasterTest, ATargetOfAnotherDepthIsDrawnWhereItLies) {
  for (const PixelBoard& b : {kDevice4, kSoft, kDevice9, kDevice9Dma, kFamily10}) {
    for (const DWORD display : {PSIZE_32BPP, PSIZE_16BPP}) {
      SCOPED_TRACE(::testing::Message() << b.name << (display == PSIZE_32BPP ? ", 32" : ", 16"));
      Restart();
      sim::BoardConfig c = Family(b.family, b.device);
      c.mode.pixelSizeCode = display;
      std::vector<std::pair<const char*, const char*>> settings;
      if (b.soft) settings.push_back({"Direct3DHAL.DisableQuorb", "1"});
      ASSERT_NE(Start(c, b.dma, settings), nullptr);
      FetchCallbacks();
      const DDPIXELFORMAT own = display == PSIZE_32BPP ? sim::Rgb565() : sim::Argb8888();
      target = Made(dd->Offscreen(kSize, kSize, &own, DDSCAPS_3DDEVICE));
      ctx = NewContext();
      ASSERT_NE(ctx, nullptr);
      Fill(*target, 0);
      States({rs::ShadeMode, 2, rs::CullMode, D3DCULL_NONE, rs::FillMode, D3DFILL_SOLID,
              rs::SpecularEnable, 0});
      const sim::Board& board = *world().BoardOf(block->lpBoard);
      Settle();
      const std::vector<BYTE> before(board.frameBuffer.data,
                                     board.frameBuffer.data + board.frameBuffer.size);
      Triangles({Vtx(2, 2, kRed), Vtx(10, 2, kRed), Vtx(2, 10, kRed)});
      // A Clear (family 4) and a state reload (another context takes the
      // chip) both leave the display's pixel size in the chip; the next
      // triangles are drawn at the target's again.
      if (cb.Clear) {
        D3DRECT r{40, 40, 48, 48};
        sim::World::Get().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(&r), sizeof r});
        D3DHAL_CLEARDATA clear{ctx->dwContextHandle, D3DCLEAR_TARGET, 0, 0, &r, 1, kUntouched};
        EXPECT_EQ(cb.Clear(&clear), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(clear.ddrval, DD_OK);
      }
      Triangles({Vtx(20, 2, kRed), Vtx(28, 2, kRed), Vtx(20, 10, kRed)});
      D3DContext* first = ctx;
      ctx = NewContext();
      ASSERT_NE(ctx, nullptr);
      States({rs::ShadeMode, 2});
      ctx = first;
      Triangles({Vtx(2, 20, kRed), Vtx(10, 20, kRed), Vtx(2, 28, kRed)});
      const sim::Image img = Pixels();
      EXPECT_EQ(Drawn(img), 3 * 28);
      EXPECT_EQ(img.At(2, 2), 0xff0000u);
      EXPECT_EQ(img.At(20, 2), 0xff0000u);
      EXPECT_EQ(img.At(2, 20), 0xff0000u);
      // Only the target's bytes changed.
      const size_t begin = target->gbl.fpVidMem - reinterpret_cast<FLATPTR>(board.frameBuffer.data);
      const size_t end = begin + static_cast<size_t>(target->gbl.lPitch) * kSize;
      EXPECT_TRUE(!memcmp(board.frameBuffer.data, before.data(), begin) &&
                  !memcmp(board.frameBuffer.data + end, before.data() + end, before.size() - end));
    }
  }
}

// A target or Z buffer the chip cannot reach (an offset past the
// framebuffer) is a chip error, and nothing is written. The driver never
// programs one (it refuses such surfaces); the registers are set behind its
// back, as a fault elsewhere would leave them.
TEST_F(RasterTest, ATargetOutsideTheBoardsMemoryIsAChipError) {
  Restart();
  ASSERT_NE(Open(kDevice4, 1), nullptr);
  Triangles({Vtx(2, 2, kRed), Vtx(10, 2, kRed), Vtx(2, 10, kRed)});
  Settle();
  ASSERT_GT(Drawn(Pixels()), 0);
  Fill(*target, 0);
  chip().SetCoreRegister(reg::TargetPixelOffset, 0x7fffff00);
  Triangles({Vtx(2, 2, kRed), Vtx(10, 2, kRed), Vtx(2, 10, kRed)});
  Settle();
  std::vector<std::string> errors = chip().TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("outside the framebuffer"), std::string::npos) << errors[0];
  EXPECT_EQ(Drawn(Pixels()), 0);

  // Device 9 with its depth offset past the framebuffer.
  Restart();
  ASSERT_NE(Open(kDevice9Dma, 1, true), nullptr);
  Triangles({Vtx(2, 2, kRed), Vtx(10, 2, kRed), Vtx(2, 10, kRed)});
  Settle();
  Fill(*target, 0);
  const uint64_t pixelsBefore = chip().raster.counts.pixels;
  chip().SetCoreRegister(reg::LocalBufferOffset, 0x7fffff00);
  Triangles({Vtx(2, 2, kRed), Vtx(10, 2, kRed), Vtx(2, 10, kRed)});
  Settle();
  errors = chip().TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("depth buffer"), std::string::npos) << errors[0];
  EXPECT_EQ(Drawn(Pixels()), 0);
  EXPECT_EQ(chip().raster.counts.pixels, pixelsBefore);
}

}  // namespace
