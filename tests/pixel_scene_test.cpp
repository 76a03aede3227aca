// One small scene drawn through every renderer family that can draw it,
// on every board and device that selects that family, and compared pixel
// by pixel: the setup-unit renderers of device 4 and family 1 (devices 1,
// 2 and 6), the software set-up of device 4, device 9's packed renderers
// (FIFO) and fast packets (DMA), its DrawPrimitive renderers (indexed
// lists, alpha bands, the strip and fan walker of a context without a
// fill-mode state, the wireframe and point-fill walkers) through
// DrawOnePrimitive, DrawOneIndexedPrimitive and DrawPrimitives, and family
// 10's triangle renderer and vertex arrays. Every case states how far two
// renderers may differ: colour steps (interpolation and the software
// set-up's truncated fixed-point words), and pixels on an edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "d3d/renderers.h"
#include "tests/pixel_fixture.h"

namespace {

struct Primitive {
  DWORD type;  // D3DPT_*
  std::vector<D3DTLVERTEX> v;
};

// What a case needs of a renderer family.
enum Needs : DWORD {
  kPoints = 1,    // execute-buffer points (family 1 draws none)
  kTexture = 2,   // a texture unit the chip reads (not family 1's)
  kSolidFill = 4  // drawn as triangles in wireframe or point fill, not family 10's
};

struct Case {
  const char* name;
  DWORD shade;  // 1 flat, 2 Gouraud
  bool z;
  DWORD fill;  // D3DFILL_*
  DWORD needs;
  Tolerance tol;
  int minDrawn;  // the first renderer must draw at least this many pixels
  std::vector<Primitive> prims;
  DWORD sizeCode = PSIZE_16BPP;
  // The triangle renderers (execute-buffer and DrawPrimitive slots) the
  // boards must have drawn it with.
  std::vector<std::string> renderers = {};
};

// The name of the renderer in a slot.
template <typename Fn>
std::string RendererName(Fn fn) {
#define QOVA_NAME(name) #name,
#define QOVA_NAME2(name) #name, #name "AA",
  static const char* const kExecute[] = {QOVA_EXECUTE_RENDERERS(QOVA_NAME, QOVA_NAME2)};
  static const char* const kIndexed[] = {QOVA_DRAWINDEXED_RENDERERS(QOVA_NAME, QOVA_NAME2)};
#undef QOVA_NAME
#undef QOVA_NAME2
  static_assert(std::size(kExecute) == ER_COUNT && std::size(kIndexed) == DI_COUNT);
  for (size_t i = 0; i < ER_COUNT; ++i)
    if (fn &&
        reinterpret_cast<const void*>(Renderers().execute[i]) == reinterpret_cast<const void*>(fn))
      return kExecute[i];
  for (size_t i = 0; i < DI_COUNT; ++i)
    if (fn && reinterpret_cast<const void*>(Renderers().drawIndexed[i]) ==
                  reinterpret_cast<const void*>(fn))
      return kIndexed[i];
  return fn ? "?" : "none";
}

enum class Entry { Execute, DrawOne, DrawIndexed, DrawStream };

struct Path {
  const char* name;
  PixelBoard board;
  Entry entry;
  bool fillState = true;  // false: the context never receives D3DRENDERSTATE_FILLMODE
};

const Path kPaths[] = {
    {"device 4 setup unit", {"", FAMILY_4, 4}, Entry::Execute},
    {"device 4 software set-up", {"", FAMILY_4, 4, true, true}, Entry::Execute},
    {"device 9 packed (FIFO)", {"", FAMILY_4, 9, false}, Entry::Execute},
    {"device 9 fast packets (DMA)", {"", FAMILY_4, 9}, Entry::Execute},
    {"device 9 DrawOnePrimitive", {"", FAMILY_4, 9}, Entry::DrawOne},
    {"device 9 DrawOneIndexedPrimitive", {"", FAMILY_4, 9}, Entry::DrawIndexed},
    {"device 9 DrawPrimitives (FIFO)", {"", FAMILY_4, 9, false}, Entry::DrawStream},
    {"device 9 strip and fan walker", {"", FAMILY_4, 9}, Entry::DrawOne, false},
    {"family 10 triangles", {"", FAMILY_10, 0x20}, Entry::Execute},
    {"family 10 vertex arrays", {"", FAMILY_10, 0x20}, Entry::DrawOne},
    {"family 10 indexed arrays (FIFO)", {"", FAMILY_10, 0x20, false}, Entry::DrawIndexed},
    {"family 1 device 1", {"", FAMILY_1, 1}, Entry::Execute},
    {"family 1 device 2", {"", FAMILY_1, 2}, Entry::Execute},
    {"family 1 device 6 (FIFO)", {"", FAMILY_1, 6, false}, Entry::Execute},
};

bool Draws(const Path& p, const Case& c) {
  const DWORD family = p.board.family;
  if ((c.needs & kPoints) && family == FAMILY_1 && p.entry == Entry::Execute) return false;
  if ((c.needs & kTexture) && family == FAMILY_1) return false;
  if ((c.needs & kSolidFill) && family == FAMILY_10) return false;
  // A context without a fill-mode state draws solid triangles only.
  if (!p.fillState && c.fill != D3DFILL_SOLID) return false;
  return true;
}

// --- The scene ---

D3DTLVERTEX V(float x, float y, DWORD c, float z = 0.5f, float u = 0, float v = 0) {
  return Vtx(x, y, c, z, u, v);
}

// Three triangles apart, clockwise on the screen, x off the pixel centres
// and y on whole lines (the software set-up rounds y).
std::vector<Primitive> ThreeTriangles(DWORD c0, DWORD c1, DWORD c2, DWORD c3, DWORD c4, DWORD c5,
                                      DWORD c6, DWORD c7, DWORD c8) {
  return {{D3DPT_TRIANGLELIST,
           {V(4.3f, 2, c0), V(30.3f, 6, c1), V(10.3f, 24, c2), V(34.3f, 4, c3), V(60.3f, 20, c4),
            V(40.3f, 30, c5), V(6.3f, 34, c6), V(50.3f, 40, c7), V(20.3f, 62, c8)}}};
}

// Two triangles across each other, their depths crossing.
std::vector<Primitive> Crossing(bool gouraud) {
  // Flat: the first vertex's colour, whatever the others carry.
  const DWORD a = 0xffe02010, b = 0xff10e020, c = 0xff2010e0;
  const DWORD d = 0xffe0e010, e = 0xff10e0e0, f = 0xffe010e0;
  return {{D3DPT_TRIANGLELIST,
           {V(2.3f, 2, a, 0.2f), V(60.3f, 8, gouraud ? b : e, 0.8f),
            V(8.3f, 58, gouraud ? c : f, 0.5f), V(10.3f, 10, d, 0.9f),
            V(62.3f, 30, gouraud ? e : b, 0.1f), V(20.3f, 62, gouraud ? f : c, 0.4f)}}};
}

// A strip of six triangles between lines 12 and 32.
std::vector<D3DTLVERTEX> Strip() {
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 8; ++i)
    v.push_back(
        V(4.3f + 7 * i, i % 2 ? 12.0f : 32.0f, 0xff000000 | (0x1f3f7f * (i + 1) & 0xffffff)));
  return v;
}

// A fan of five triangles round (32.3, 32), clockwise on the screen.
std::vector<D3DTLVERTEX> Fan() {
  return {V(32.3f, 32, 0xffffffff), V(32.3f, 12, 0xffff0000), V(46.3f, 18, 0xffffff00),
          V(52.3f, 32, 0xff00ff00), V(46.3f, 46, 0xff00ffff), V(32.3f, 52, 0xff0000ff),
          V(18.3f, 46, 0xffff00ff)};
}

const DWORD kR = 0xffff0000, kG = 0xff00ff00, kB = 0xff0000ff;

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  // Triangles: the same pixels, but for a centre that lies within 1/1000
  // of an edge, where the software set-up's X starts (1/1024) and the setup
  // unit's vertices (1/256) may decide apart; Gouraud colours one step
  // apart, as the software set-up's 9.15 steps truncate.
  const Tolerance exact{0, 2}, gouraud{1, 2};
  // Lines and points: every renderer hands them to the setup unit.
  const Tolerance same{0, 0}, sameGouraud{1, 0};
  std::vector<Case> c = {
      {"flat triangles", 1, false, D3DFILL_SOLID, 0, exact, 600,
       ThreeTriangles(0xffc08040, 0xff123456, 0xff654321, 0xff40c0e0, 0xff000000, 0xffffffff,
                      0xff20e060, 0xff808080, 0xff0000ff)},
      {"Gouraud triangles", 2, false, D3DFILL_SOLID, 0, gouraud, 600,
       ThreeTriangles(kR, kG, kB, 0xff102030, 0xfff0e0d0, 0xff808080, 0xffffff00, 0xff00ffff,
                      0xffff00ff)},
      {"Gouraud triangles at 32 bits", 2, false, D3DFILL_SOLID, 0, gouraud, 600,
       ThreeTriangles(kR, kG, kB, 0xff102030, 0xfff0e0d0, 0xff808080, 0xffffff00, 0xff00ffff,
                      0xffff00ff),
       PSIZE_32BPP},
      {"flat, depth-tested", 1, true, D3DFILL_SOLID, 0, exact, 1500, Crossing(false)},
      {"Gouraud, depth-tested", 2, true, D3DFILL_SOLID, 0, gouraud, 1500, Crossing(true)},
      {"Gouraud strip", 2, false, D3DFILL_SOLID, 0, gouraud, 500, {{D3DPT_TRIANGLESTRIP, Strip()}}},
      {"flat strip", 1, false, D3DFILL_SOLID, 0, exact, 500, {{D3DPT_TRIANGLESTRIP, Strip()}}},
      {"Gouraud fan", 2, false, D3DFILL_SOLID, 0, gouraud, 650, {{D3DPT_TRIANGLEFAN, Fan()}}},
      {"flat fan", 1, false, D3DFILL_SOLID, 0, exact, 650, {{D3DPT_TRIANGLEFAN, Fan()}}},
      // Vertex alphas that differ: device 9's DrawPrimitive renderers cut
      // the triangles into bands of one alpha, whose colours come from 8.8
      // fixed point at the band vertices.
      {"alpha bands",
       2,
       false,
       D3DFILL_SOLID,
       0,
       {2, 0},
       600,
       ThreeTriangles(0x00ff0000, 0x8000ff00, 0xff0000ff, 0x20102030, 0xe0f0e0d0, 0x60808080,
                      0xffffff00, 0x1000ffff, 0x90ff00ff)},
      {"lines",
       2,
       false,
       D3DFILL_SOLID,
       0,
       sameGouraud,
       150,
       {{D3DPT_LINELIST,
         {V(2.3f, 2, kR), V(60.3f, 10.5f, kG), V(5.3f, 20, kB), V(5.3f, 60, kR), V(10.3f, 60, kG),
          V(50.3f, 30, kB), V(62.3f, 40, kR), V(20.3f, 44.5f, kG)}},
        {D3DPT_LINESTRIP,
         {V(30.3f, 14, kR), V(40.3f, 24, kG), V(30.3f, 34, kB), V(45.3f, 50, kR)}}}},
      {"points",
       2,
       false,
       D3DFILL_SOLID,
       kPoints,
       same,
       5,  // the sixth lies in the line below the target
       {{D3DPT_POINTLIST,
         {V(3.3f, 3, kR), V(10.7f, 5.5f, kG), V(20.5f, 20.5f, kB), V(63.9f, 63.9f, kR), V(0, 0, kG),
          V(40.1f, 7.2f, 0xff808080)}}}},
      {"wireframe", 2, false, D3DFILL_WIREFRAME, kSolidFill, gouraud, 150,
       ThreeTriangles(kR, kG, kB, 0xff102030, 0xfff0e0d0, 0xff808080, 0xffffff00, 0xff00ffff,
                      0xffff00ff)},
      {"point fill", 2, false, D3DFILL_POINT, kSolidFill | kPoints, exact, 9,
       ThreeTriangles(kR, kG, kB, 0xff102030, 0xfff0e0d0, 0xff808080, 0xffffff00, 0xff00ffff,
                      0xffff00ff)},
  };
  // A texture's texels alone, with the depth test on (device 9's fast
  // textured packets need it).
  const DWORD w = 0xffffffff;
  c.push_back(
      {"textured",
       2,
       true,
       D3DFILL_SOLID,
       kTexture,
       exact,
       1500,
       {{D3DPT_TRIANGLELIST,
         {V(4.3f, 4, w, 0.5f, 0, 0), V(60.3f, 4, w, 0.5f, 1, 0), V(4.3f, 60, w, 0.5f, 0, 1),
          V(60.3f, 4, w, 0.5f, 1, 0), V(60.3f, 60, w, 0.5f, 1, 1), V(4.3f, 60, w, 0.5f, 0, 1)}}}});

  // The renderers each case reaches; every solid case also goes through
  // device 9's indexed lists and strip and fan walker and family 10's two.
  const std::vector<std::string> solid = {"TriIndexed", "DrawIndexedPrimTriStripFan", "TriFamily10",
                                          "DrawIndexedArrayFamily10"};
  auto with = [&](std::vector<std::string> v, bool all = true) {
    if (all) v.insert(v.end(), solid.begin(), solid.end());
    return v;
  };
  for (Case& k : c) {
    const std::string n = k.name;
    if (n == "flat triangles" || n == "flat strip" || n == "flat fan")
      k.renderers = with({"TriSetupUnitFlatFill", "TriSoftFlatFill", "TriPackedFlatFill"});
    else if (n == "flat, depth-tested")
      k.renderers = with({"TriSetupUnit", "TriSoftFlatZ", "TriPacked"});
    else if (n == "Gouraud, depth-tested")
      k.renderers = with({"TriSetupUnit", "TriSoftGouraudZ", "TriPacked", "TriFast"});
    else if (n == "textured")
      k.renderers =
          with({"TriSetupUnitTex", "TriSoftTexPerspGouraudZ", "TriPackedTex", "TriFastTex"});
    else if (n == "wireframe")
      k.renderers =
          with({"WireSetupUnit", "WireSoft", "WirePacked", "DrawIndexedPrimWireStripFan"}, false);
    else if (n == "point fill")
      k.renderers = with({"PointFillSetupUnit", "PointFillSoft", "PointFillPacked",
                          "DrawIndexedPrimPointFillStripFan"},
                         false);
    else if (k.prims[0].type >= D3DPT_TRIANGLELIST)
      k.renderers = with({"TriSetupUnit", "TriSoftGouraud", "TriPacked"});
  }
  return c;
}

// The D3DTRIANGLE records of a list, strip or fan, in the order the
// DrawPrimitive front end forms them: strip triangle k is (k, k+1, k+2),
// or (k, k+2, k+1) for odd k; fan triangle k is (k+1, k+2, 0).
std::vector<D3DTRIANGLE> Records(const Primitive& p) {
  std::vector<D3DTRIANGLE> t;
  const WORD n = static_cast<WORD>(p.v.size());
  auto add = [&](WORD a, WORD b, WORD c) { t.push_back({a, b, c, 0x700}); };
  if (p.type == D3DPT_TRIANGLELIST)
    for (WORD i = 0; i + 2u < n; i += 3) add(i, WORD(i + 1), WORD(i + 2));
  if (p.type == D3DPT_TRIANGLESTRIP)
    for (WORD k = 0; k + 2u < n; ++k)
      k % 2 ? add(k, WORD(k + 2), WORD(k + 1)) : add(k, WORD(k + 1), WORD(k + 2));
  if (p.type == D3DPT_TRIANGLEFAN)
    for (WORD k = 0; k + 2u < n; ++k) add(WORD(k + 1), WORD(k + 2), 0);
  return t;
}

class PixelSceneTest : public PixelTest, public ::testing::WithParamInterface<Case> {
 protected:
  // The case through one path: its pixels.
  sim::Image Draw(const Path& path, const Case& c) {
    PixelBoard b = path.board;
    b.sizeCode = c.sizeCode;
    if (!Open(b, c.z)) return {};
    std::vector<DWORD> s = {rs::ShadeMode,          c.shade, rs::CullMode, D3DCULL_CCW,
                            rs::SpecularEnable,     0,       rs::ZEnable,  c.z ? 1u : 0u,
                            rs::ZWriteEnable,       1,       rs::ZFunc,    D3DCMP_LESSEQUAL,
                            rs::TexturePerspective, 1};
    if (path.fillState) s.insert(s.end(), {rs::FillMode, c.fill});
    if (c.needs & kTexture) {
      const DWORD handle = Texture(
          16, 16, [](DWORD x, DWORD y) { return (x * 2) << 11 | (y * 4) << 5 | ((x ^ y) * 2); });
      s.insert(s.end(), {rs::TextureHandle, handle, rs::TextureMapBlend, 1, rs::TextureAddress, 1});
    }
    States(s);
    for (const Primitive& p : c.prims) {
      switch (path.entry) {
        case Entry::Execute:
          if (p.type >= D3DPT_TRIANGLELIST) {
            Execute(D3DOP_TRIANGLE, p.v, Records(p));
            used.insert(RendererName(ctx->pfnTriangle));
          } else if (p.type == D3DPT_POINTLIST) {
            Execute(D3DOP_POINT, p.v, std::vector<D3DPOINT>{{WORD(p.v.size()), 0}});
          } else {
            std::vector<D3DLINE> lines;
            const WORD step = p.type == D3DPT_LINELIST ? 2 : 1;
            for (WORD i = 0; i + 1u < p.v.size(); i += step) lines.push_back({i, WORD(i + 1)});
            Execute(D3DOP_LINE, p.v, lines);
          }
          break;
        case Entry::DrawOne: DrawOne(p.type, p.v); break;
        case Entry::DrawIndexed: {
          // The vertices in the other order, the indices undoing it.
          std::vector<D3DTLVERTEX> v(p.v.rbegin(), p.v.rend());
          std::vector<WORD> idx;
          for (size_t i = 0; i < v.size(); ++i) idx.push_back(WORD(v.size() - 1 - i));
          DrawIndexed(p.type, v, idx);
          break;
        }
        case Entry::DrawStream: DrawStream(p.type, p.v); break;
      }
      if (path.entry != Entry::Execute && p.type >= D3DPT_TRIANGLELIST)
        used.insert(RendererName(ctx->pfnDrawIndexedPrim));
    }
    return Pixels();
  }
  std::set<std::string> used;
};

TEST_P(PixelSceneTest, EveryRendererFamilyDrawsTheSamePixels) {
  const Case& c = GetParam();
  // The scene's triangles face the viewer (clockwise on the screen).
  for (const Primitive& p : c.prims)
    for (const D3DTRIANGLE& t : Records(p)) {
      const D3DTLVERTEX &a = p.v[t.v1], &b = p.v[t.v2], &d = p.v[t.v3];
      EXPECT_GT((a.sx - d.sx) * (b.sy - d.sy) - (b.sx - d.sx) * (a.sy - d.sy), 0.0f);
    }
  sim::Image reference;
  std::string referenceName;
  sim::PixelLayout layout;
  int compared = 0;
  for (const Path& path : kPaths) {
    if (!Draws(path, c)) continue;
    SCOPED_TRACE(path.name);
    const sim::Image img = Draw(path, c);
    ASSERT_EQ(img.width, kSize);
    if (referenceName.empty()) {
      reference = img;
      referenceName = path.name;
      layout = sim::LayoutOfSurface(*world().BoardOf(board()), target->lcl);
      EXPECT_GE(Drawn(img), c.minDrawn);
      continue;
    }
    EXPECT_TRUE(Similar(reference, img, layout, c.tol)) << "against " << referenceName;
    ++compared;
  }
  EXPECT_GE(compared, 5);
  for (const std::string& r : c.renderers) EXPECT_EQ(used.count(r), 1u) << r << " drew nothing";
}

INSTANTIATE_TEST_SUITE_P(Scene, PixelSceneTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
