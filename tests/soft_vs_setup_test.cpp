// Device 4 draws the same triangles with its setup unit on and off: the
// setup unit's primitive log (the vertex slots at each StartTriangle) and
// the rasteriser's walk log (the outline and plane values of each edge walk
// the processor's set-up sent) agree within the rounding of the software
// set-up's words. Both boards are driven through RenderState and
// RenderPrimitive as the runtime drives them, on the DMA and the FIFO path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "d3d/execute.h"
#include "d3d/renderstate.h"
#include "sim/edge_walk.h"
#include "sim/pixels.h"
#include "sim/setup_unit.h"
#include "tests/pixel_fixture.h"

namespace {

// --- What the software set-up's words allow ---
//
// y: every vertex is rounded to its scan line (ties to even): 1/2.
constexpr double kYTolerance = 0.5;
// x: the X starts are sx + 8192 in a float, 1/1024 apart (half of that
// at most); a vertex reached by walking k lines adds the 16.16 slope's
// truncation, under 2^-16 per line, and the slope's single-precision
// product, under 2^-20 of its span.
double XTolerance(double lines, double span) {
  return std::ldexp(1.0, -11) + lines * std::ldexp(1.0, -16) + span * std::ldexp(1.0, -20);
}
// Colour (0..255): the 9.15 words truncate by under 2^-15 each, over up
// to 64 lines and 64 pixels here (2^-8 together); a vertex reached across
// a span also carries the x error above (under 2^-9.5 for 64 lines) times
// the plane's step across, under 32 units a pixel for these triangles
// (a range of 255 over at least 8 pixels): 1/16 of a unit bounds both.
constexpr double kColourTolerance = 1.0 / 16;
// Depth (sz, 0..1): sz x 65535 as a float is exact to 2^-24 of it, the
// 32.16 words to 2^-16 of a unit, and the x error times a step of at most
// 65535/8 units a pixel gives 2^-12 of the range.
constexpr double kDepthTolerance = 1.0 / 4096;
// Texture (a 64 x 64 texture, u and v 0..1 over the target): the 12.20 S
// and T words truncate by 2^-20 texels each (2^-13 over 128 lines and
// pixels); the x error times a step of at most 8 texels a pixel is under
// 2^-6 texel, and dividing by Q (at least 1/4 here) makes it 2^-4.
constexpr double kTexelTolerance = 1.0 / 16;
// Q relative to the vertex of largest rhw: the x2^30 words round to
// 2^-31; the x error times a step under 1/8 a pixel gives 2^-12.
constexpr double kQTolerance = 1.0 / 4096;

struct Tri {
  const char* name;
  std::array<D3DTLVERTEX, 3> v;
  // Pixels on its edges the two may draw apart: the software set-up rounds
  // every vertex to its scan line, moving an edge whose ends lie between
  // lines by up to half a line.
  int edgePixels = 2;
};

// Texture coordinates follow the position over the target, rhw falls from
// 1 to 1/4 with z.
D3DTLVERTEX V(float x, float y, DWORD color, float z) {
  return {x, y, z, 1.0f - 0.75f * z, color, 0, x / 64, y / 64};
}

// Triangles of every shape the walk distinguishes, each 8 to 64 pixels
// across and at most 64 lines tall, within the 64 x 64 target.
const Tri kTriangles[] = {
    {"middle vertex right",
     {V(10, 4, 0xff102030, 0.1f), V(50, 20, 0xff80ff00, 0.5f), V(20, 60, 0xff0040c0, 0.9f)}},
    {"middle vertex left, other winding",
     {V(50, 4, 0xffff0000, 0.2f), V(6, 30, 0xff00ff00, 0.6f), V(40, 62, 0xff0000ff, 0.3f)}},
    {"flat top",
     {V(8, 10, 0xff204060, 0.25f), V(56, 10, 0xffc0a080, 0.75f), V(30, 50, 0xff406080, 0.5f)}},
    {"flat bottom",
     {V(30, 6, 0xff000000, 0.0f), V(58, 44, 0xffffffff, 1.0f), V(4, 44, 0xff808080, 0.5f)}},
    {"sub-pixel",
     {V(12.25f, 7.3f, 0xff112233, 0.125f), V(47.625f, 19.8f, 0xff445566, 0.375f),
      V(22.875f, 41.2f, 0xff778899, 0.625f)},
     64},
    {"sub-pixel, y on halves",
     {V(5.5f, 10.5f, 0xff0080ff, 0.7f), V(40.1f, 11.5f, 0xffff8000, 0.4f),
      V(20.9f, 33.5f, 0xff80ff80, 0.1f)},
     64},
    {"tall and thin",
     {V(30, 0, 0xff00ffff, 0.3f), V(38, 32, 0xffff00ff, 0.8f), V(31, 63, 0xffffff00, 0.2f)}},
};
constexpr size_t kCount = std::size(kTriangles);
// The pixel pictures' background: bytes of 0x20, a dark colour no vertex has.
constexpr BYTE kBackground = 0x20;

enum class Tex { None, Affine, Perspective };
struct Mode {
  const char* name;
  DWORD shade;  // rs::ShadeMode: 1 flat, 2 Gouraud
  bool z;
  Tex tex = Tex::None;
};
const Mode kModes[] = {
    {"flat", 1, false},
    {"flat Z", 1, true},
    {"Gouraud", 2, false},
    {"Gouraud Z", 2, true},
    {"textured flat", 1, false, Tex::Affine},
    {"textured Gouraud Z", 2, true, Tex::Affine},
    {"textured perspective flat", 1, false, Tex::Perspective},
    {"textured perspective Gouraud Z", 2, true, Tex::Perspective},
};

struct Drawn {
  std::vector<sim::DrawnPrimitive> setup;
  std::vector<sim::WalkedPrimitive> walks;
};

class SoftVsSetupTest : public ValidateTest {
 protected:
  // A fresh device-4 board, the setup unit on or off, and a context in the
  // mode's shading and depth with culling off; the trace starts clean.
  D3DContext* Board(bool setupUnit, bool dma, const Mode& m) {
    Restart();
    EXPECT_NE(
        Start(Family(FAMILY_4, 4), dma, {{"Direct3DHAL.DisableQuorb", setupUnit ? "0" : "1"}}),
        nullptr);
    D3DContext* ctx = NewContext(m.z ? &ZBuffer() : nullptr);
    if (!ctx) return nullptr;
    EXPECT_EQ(ctx->bSetupUnit, setupUnit ? 1u : 0u);
    std::vector<DWORD> states = {rs::ShadeMode, m.shade,      rs::ZEnable,
                                 m.z ? 1u : 0u, rs::CullMode, D3DCULL_NONE};
    if (m.tex != Tex::None) {
      sim::Surface* texture = Made(dd->Texture(64, 64, sim::Rgb565()));
      // A smooth ramp of texels: red along u, green along v.
      for (DWORD y = 0; y < 64; ++y)
        for (DWORD x = 0; x < 64; ++x) {
          const WORD texel = static_cast<WORD>((x / 2) << 11 | y << 5 | 8);
          memcpy(reinterpret_cast<BYTE*>(texture->gbl.fpVidMem) + y * texture->gbl.lPitch + 2 * x,
                 &texel, 2);
        }
      texture->Touch();
      D3DHAL_TEXTURECREATEDATA t{};
      t.dwhContext = ctx->dwContextHandle;
      t.lpDDS = &texture->intf;
      EXPECT_EQ(Hal().TextureCreate(&t), DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(t.ddrval, DD_OK);
      states.insert(states.end(), {rs::TextureHandle, t.dwHandle, rs::TexturePerspective,
                                   m.tex == Tex::Perspective ? 1u : 0u});
    }
    RuntimeBuffer stateBuf(static_cast<DWORD>(states.size() * 4));
    for (size_t i = 0; i < states.size(); ++i) stateBuf.Put(static_cast<DWORD>(4 * i), states[i]);
    D3DHAL_RENDERSTATEDATA r{ctx->dwContextHandle, 0, static_cast<DWORD>(states.size() / 2),
                             &stateBuf.lcl, kUntouched};
    EXPECT_EQ(Hal().RenderState(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    Settle();
    return ctx;
  }
  // One instruction of `records` over `vertices` through RenderPrimitive;
  // the chip then has executed every word.
  template <typename Record>
  void Render(D3DContext* ctx, BYTE op, const std::vector<D3DTLVERTEX>& vertices,
              const std::vector<Record>& records) {
    ExecuteRecords(ctx, op, vertices, records);
    Sent();
    EXPECT_TRUE(chip().TakeErrors().empty());
  }
  // The pixels of each triangle of the table drawn alone (the target black
  // and the Z buffer far before each), then of all of them in one
  // RenderPrimitive, the depth test deciding where they cross.
  std::vector<sim::Image> Pictures(bool setupUnit, const Mode& m) {
    D3DContext* ctx = Board(setupUnit, true, m);
    if (!ctx) return {};
    if (m.tex != Tex::None) {
      // The texels alone: a textured triangle's vertex colours take the
      // colour curve on the setup unit's path only.
      RuntimeBuffer decal(8);
      decal.Put(0, rs::TextureMapBlend);
      decal.Put(4, DWORD{1});
      D3DHAL_RENDERSTATEDATA r{ctx->dwContextHandle, 0, 1, &decal.lcl, kUntouched};
      EXPECT_EQ(Hal().RenderState(&r), DDHAL_DRIVER_HANDLED);
    }
    const sim::Board& b = *world().BoardOf(board());
    auto clear = [&] {
      for (const sim::Surface* s : {target, zbuffer})
        if (s)
          memset(reinterpret_cast<void*>(s->gbl.fpVidMem), s == target ? kBackground : 0xff,
                 static_cast<size_t>(s->gbl.lPitch) * s->gbl.wHeight);
    };
    std::vector<sim::Image> out;
    std::vector<D3DTLVERTEX> all;
    std::vector<D3DTRIANGLE> records;
    for (const Tri& tri : kTriangles) {
      clear();
      const std::vector<D3DTLVERTEX> v(tri.v.begin(), tri.v.end());
      Render(ctx, D3DOP_TRIANGLE, v, std::vector<D3DTRIANGLE>{{0, 1, 2, 0}});
      Settle();
      out.push_back(sim::ReadSurface(b, target->lcl));
      const WORD a = static_cast<WORD>(all.size());
      all.insert(all.end(), tri.v.begin(), tri.v.end());
      records.push_back({a, static_cast<WORD>(a + 1), static_cast<WORD>(a + 2), 0});
    }
    clear();
    Render(ctx, D3DOP_TRIANGLE, all, records);
    Settle();
    out.push_back(sim::ReadSurface(b, target->lcl));
    return out;
  }
  // Every triangle of the table in one RenderPrimitive.
  Drawn Draw(bool setupUnit, bool dma, const Mode& m) {
    D3DContext* ctx = Board(setupUnit, dma, m);
    if (!ctx) return {};
    std::vector<D3DTLVERTEX> v;
    std::vector<D3DTRIANGLE> t;
    for (const Tri& tri : kTriangles) {
      const WORD a = static_cast<WORD>(v.size());
      v.insert(v.end(), tri.v.begin(), tri.v.end());
      t.push_back({a, static_cast<WORD>(a + 1), static_cast<WORD>(a + 2), 0});
    }
    Render(ctx, D3DOP_TRIANGLE, v, t);
    EXPECT_EQ(ctx->dwRenderFlags & RF_GOURAUD ? 2u : 1u, m.shade);
    EXPECT_EQ((ctx->dwRenderFlags & RF_ZTEST) != 0, m.z);
    EXPECT_EQ((ctx->dwRenderFlags & RF_TEXTURE) != 0, m.tex != Tex::None);
    EXPECT_EQ((ctx->dwRenderFlags & RF_PERSPECTIVE) != 0, m.tex == Tex::Perspective);
    return {chip().primitives, chip().edgeWalk.walks};
  }
};

// The walk's vertex for each slot: of the six pairings, the one whose
// largest distance is least.
std::array<const sim::WalkVertex*, 3> Pair(const sim::DrawnPrimitive& p,
                                           const sim::WalkedPrimitive& w) {
  std::array<int, 3> order = {0, 1, 2}, best = order;
  double bestDistance = INFINITY;
  do {
    double d = 0;
    for (int i = 0; i < 3; ++i) {
      const sim::WalkVertex& v = w.vertices[order[i]];
      d = std::max({d, std::fabs(v.x - p.slot[i].x), std::fabs(v.y - p.slot[i].y)});
    }
    if (d < bestDistance) bestDistance = d, best = order;
  } while (std::next_permutation(order.begin(), order.end()));
  return {&w.vertices[best[0]], &w.vertices[best[1]], &w.vertices[best[2]]};
}

// The setup unit's triangle `p` and the walk `w` of the same record.
void ExpectSameTriangle(const sim::DrawnPrimitive& p, const sim::WalkedPrimitive& w,
                        const Mode& m) {
  ASSERT_EQ(w.vertices.size(), 3u) << "the walk's outline is a triangle";
  EXPECT_EQ(p.word & DRAW_BLOCK_FILL, w.word & DRAW_BLOCK_FILL);
  EXPECT_TRUE(w.word & DRAW_AREA);
  // Flat colour: the record's first vertex, word for word (a textured flat
  // triangle's colour goes through the colour curve on the setup unit's
  // path only).
  if (m.shade == 1 && (w.word & DRAW_BLOCK_FILL)) {
    EXPECT_EQ(w.blockFillColour, p.blockFillColour);
  } else if (m.shade == 1 && m.tex == Tex::None) {
    EXPECT_EQ(w.flatColour, p.flatColour);
  }
  const float qMax = std::max({p.slot[0].q, p.slot[1].q, p.slot[2].q});

  const std::array<const sim::WalkVertex*, 3> at = Pair(p, w);
  double top = INFINITY, bottom = -INFINITY;
  for (const sim::WalkVertex& v : w.vertices)
    top = std::min(top, v.y), bottom = std::max(bottom, v.y);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(::testing::Message() << "slot " << i);
    const sim::SlotContents& s = p.slot[i];
    const sim::WalkVertex& v = *at[i];
    const double lines = bottom - v.y;  // walked up from the bottom vertex
    EXPECT_NEAR(v.y, s.y, kYTolerance);
    EXPECT_NEAR(v.x, s.x, XTolerance(lines, 64));
    if (m.shade == 2) {
      EXPECT_NEAR(v.at.red, s.red / 4194304.0, kColourTolerance);  // bank words: 8.22
      EXPECT_NEAR(v.at.green, s.green / 4194304.0, kColourTolerance);
      EXPECT_NEAR(v.at.blue, s.blue / 4194304.0, kColourTolerance);
    }
    if (m.z) {
      EXPECT_NEAR(v.at.depth / 65535.0, s.z, kDepthTolerance);
    }
    if (m.tex != Tex::None) {
      // The setup unit takes u x width / 2048 (times q with perspective),
      // the walk u x width (times Q): compare u and v in texels.
      const double q = m.tex == Tex::Perspective ? v.at.q : 1.0;
      EXPECT_NEAR(v.at.s / q, s.s / s.q * 2048, kTexelTolerance);
      EXPECT_NEAR(v.at.t / q, s.t / s.q * 2048, kTexelTolerance);
      if (m.tex == Tex::Perspective) {
        EXPECT_NEAR(v.at.q, s.q / qMax, kQTolerance);
      }
    }
  }
  EXPECT_EQ(w.lines, static_cast<DWORD>(bottom - top));
  // Two parts unless the top or the bottom is flat.
  EXPECT_EQ(w.parts,
            w.vertices[0].y != w.vertices[1].y && w.vertices[1].y != w.vertices[2].y ? 2u : 1u);
}

bool SameWalk(const sim::WalkedPrimitive& a, const sim::WalkedPrimitive& b) {
  auto key = [](const sim::WalkVertex& v) {
    return std::array<double, 11>{v.x,        v.y,      v.at.red, v.at.green, v.at.blue, v.at.alpha,
                                  v.at.depth, v.at.fog, v.at.s,   v.at.t,     v.at.q};
  };
  if (a.word != b.word || a.flatColour != b.flatColour || a.blockFillColour != b.blockFillColour ||
      a.parts != b.parts || a.lines != b.lines || a.vertices.size() != b.vertices.size())
    return false;
  for (size_t i = 0; i < a.vertices.size(); ++i)
    if (key(a.vertices[i]) != key(b.vertices[i])) return false;
  return true;
}

// Flat and Gouraud, with and without Z, every shape of the table: the same
// triangles either way, on either path; and the FIFO path walks exactly
// what the DMA path walks.
TEST_F(SoftVsSetupTest, BothDrawTheSameTriangles) {
  for (const Mode& m : kModes) {
    Drawn off[2];
    for (const bool dma : {true, false}) {
      SCOPED_TRACE(::testing::Message() << m.name << (dma ? ", DMA" : ", FIFO"));
      const Drawn on = Draw(true, dma, m);
      off[dma] = Draw(false, dma, m);
      EXPECT_TRUE(on.walks.empty()) << "the setup unit walks its triangles itself";
      EXPECT_TRUE(off[dma].setup.empty()) << "without the setup unit no StartTriangle is sent";
      ASSERT_EQ(on.setup.size(), kCount);
      ASSERT_EQ(off[dma].walks.size(), kCount);
      for (size_t t = 0; t < kCount; ++t) {
        SCOPED_TRACE(kTriangles[t].name);
        ExpectSameTriangle(on.setup[t], off[dma].walks[t], m);
      }
    }
    SCOPED_TRACE(m.name);
    ASSERT_EQ(off[0].walks.size(), off[1].walks.size());
    for (size_t t = 0; t < off[0].walks.size(); ++t)
      EXPECT_TRUE(SameWalk(off[0].walks[t], off[1].walks[t])) << kTriangles[t].name;
  }
}

// The same triangles in pixels, each alone and all together: the same
// pixels but on the edges the software set-up's rounding of y moves (the
// table's sub-pixel triangles) and a centre within 1/1000 of an edge;
// colours within a step (the 9.15 colour and 12.20 texture words truncate,
// the texels of the ramp a step apart).
TEST_F(SoftVsSetupTest, BothDrawTheSamePixels) {
  const sim::PixelLayout layout = sim::PixelLayout::Rgb565();
  int allowed = 0;
  for (const Tri& t : kTriangles) allowed += t.edgePixels;
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.name);
    const std::vector<sim::Image> on = Pictures(true, m), off = Pictures(false, m);
    ASSERT_EQ(on.size(), kCount + 1);
    ASSERT_EQ(off.size(), kCount + 1);
    for (size_t t = 0; t <= kCount; ++t) {
      SCOPED_TRACE(t < kCount ? kTriangles[t].name : "all of them");
      const uint32_t background = on[t].rgb[0];
      EXPECT_GT(std::count_if(on[t].rgb.begin(), on[t].rgb.end(),
                              [&](uint32_t p) { return p != background; }),
                100);
      // Where the triangles overlap, an edge one of them moved may lie on
      // the other's pixels of a colour much like its own.
      const Tolerance tol =
          t < kCount ? Tolerance{1, kTriangles[t].edgePixels} : Tolerance{1, allowed, true};
      EXPECT_TRUE(Similar(on[t], off[t], layout, tol));
    }
  }
}

// Device 4 draws lines and points through the setup unit also while it is
// off for triangles; each call then leaves RasterOptions at the software
// set-up's resting 0x20, not the setup unit's 0, so the walks after it run
// as they expect. With the setup unit on the calls end with 0.
TEST_F(SoftVsSetupTest, LinesAndPointsLeaveTheRestingRasterOptions) {
  const std::vector<D3DTLVERTEX> v = {V(4, 4, 0xff00ff00, 0.5f), V(40, 20, 0xffff0000, 0.5f),
                                      V(10, 50, 0xff0000ff, 0.5f)};
  for (const bool setupUnit : {true, false})
    for (const bool dma : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << (setupUnit ? "setup unit" : "software set-up") << (dma ? ", DMA" : ", FIFO"));
      D3DContext* ctx = Board(setupUnit, dma, kModes[2]);
      ASSERT_NE(ctx, nullptr);
      const DWORD resting = setupUnit ? 0 : 0x20;
      Render(ctx, D3DOP_LINE, v, std::vector<D3DLINE>{{0, 1}, {1, 2}});
      EXPECT_EQ(chip().ValuesOf(reg::RasterOptions), (std::vector<DWORD>{0x20, resting}));
      EXPECT_EQ(chip().primitives.size(), 2u);
      chip().ClearTrace();
      Render(ctx, D3DOP_POINT, v, std::vector<D3DPOINT>{{3, 0}});
      EXPECT_EQ(chip().ValuesOf(reg::RasterOptions), (std::vector<DWORD>{0x20, resting}));
      EXPECT_EQ(chip().primitives.size(), 3u);
    }
}

}  // namespace
