// Alpha bands: TriIndexed hands runs of triangles whose vertex alphas
// differ to TriSubdivideAlpha, which cuts them into band triangles that
// TriSubdivided draws. Band counts, the cut order and its winding, the
// walked values, the run's ends, the bounds of the scratch buffers and the
// fallback when the shared heap fails.
#include <gtest/gtest.h>

#include <cmath>

#include "render/drawprim/bands.h"
#include "tests/renderer9_fixture.h"

namespace {

D3DTLVERTEX At(float x, float y, DWORD alpha, DWORD rgb = 0x808080, float tu = 0, float tv = 0) {
  return Vtx(x, y, alpha << 24 | rgb, 0, tu, tv);
}
// A right triangle, clockwise on the screen, twice its area `x` * `y`.
std::vector<D3DTLVERTEX> Right(float x, float y, DWORD a0, DWORD a1, DWORD a2) {
  return {At(0, 0, a0), At(x, 0, a1), At(0, y, a2)};
}

float Area(const D3DTLVERTEX* a, const D3DTLVERTEX* b, const D3DTLVERTEX* c) {
  return TriangleSignedArea(*a, *b, *c);
}

// A band triangle as the list in the display's buffers names it.
struct BandTriangle {
  WORD w[3];
  const D3DTLVERTEX* v[3];
};

class BandTest : public DrawPrimRendererTest {
 protected:
  void SetUp() override {
    DrawPrimRendererTest::SetUp();
    Begin();
  }
  // A device-9 board with bands on, no culling, Gouraud colours.
  void Begin() {
    Start9();
    Bands();
    Cull(D3DCULL_NONE);
    ctx->dwRenderFlags = RF_GOURAUD;
  }

  // The `count` band triangles the last subdivision left in the buffers.
  std::vector<BandTriangle> BandList(size_t count, const std::vector<D3DTLVERTEX>& v,
                                     bool mipWord = false) {
    const auto* words = static_cast<const WORD*>(block->lpScratchIndices);
    const auto* made = static_cast<const D3DTLVERTEX*>(block->lpScratchVertices);
    std::vector<BandTriangle> out;
    for (size_t t = 0; t < count; ++t, words += mipWord ? 4 : 3) {
      BandTriangle b;
      for (int k = 0; k < 3; ++k) {
        b.w[k] = words[k];
        b.v[k] = words[k] < 0x8000 ? &v[words[k]] : &made[0xffff - words[k]];
      }
      out.push_back(b);
    }
    return out;
  }

  // Calls TriSubdivideAlpha as TriIndexed does, with the indices from
  // `first` on: returns the count it took over.
  DWORD Subdivide(const std::vector<D3DTLVERTEX>& v, const std::vector<WORD>& idx,
                  DWORD claimed = 0) {
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA d{};
    d.PrimitiveType = D3DPT_TRIANGLELIST;
    d.lpvVertices = const_cast<D3DTLVERTEX*>(v.data());
    d.dwNumVertices = static_cast<DWORD>(v.size());
    d.lpwIndices = const_cast<WORD*>(idx.data());
    d.dwNumIndices = claimed ? claimed : static_cast<DWORD>(idx.size());
    const DWORD taken = TriSubdivideAlpha(ctx.get(), &d, idx.data());
    Settle();
    return taken;
  }
};

// Every band triangle of the one input triangle `in` keeps its winding and
// lies inside it within one band of scaled alpha (no whole number strictly
// between its lowest and highest alpha, interpolated from the input's
// corners at s), and together they cover it.
void ExpectBandsCover(const std::vector<D3DTLVERTEX>& in, const std::vector<BandTriangle>& bands,
                      float s, const std::string& what) {
  const D3DTLVERTEX* c[3] = {&in[0], &in[1], &in[2]};
  const float whole = Area(c[0], c[1], c[2]);
  float covered = 0;
  for (const BandTriangle& b : bands) {
    const float a = Area(b.v[0], b.v[1], b.v[2]);
    EXPECT_GE(a * whole, -1e-3f * whole * whole) << what << ": winding kept";
    covered += a;
    float lo = 1e9f, hi = -1e9f;
    for (const D3DTLVERTEX* p : b.v) {
      // Barycentric weights of p in the input triangle.
      const float w0 = Area(p, c[1], c[2]) / whole, w1 = Area(c[0], p, c[2]) / whole;
      const float w2 = 1 - w0 - w1;
      EXPECT_GE(std::fmin(w0, std::fmin(w1, w2)), -1e-3f) << what << ": inside";
      const float alpha =
          w0 * (in[0].color >> 24) + w1 * (in[1].color >> 24) + w2 * (in[2].color >> 24);
      lo = std::fmin(lo, alpha * s);
      hi = std::fmax(hi, alpha * s);
    }
    const float band = std::floor(lo + 1e-2f);
    EXPECT_LE(hi, band + 1 + 1e-2f) << what << ": one band";
  }
  EXPECT_NEAR(covered, whole, std::fabs(whole) * 1e-3f) << what << ": covered";
}

// The band counts grow with the area and the alpha spread: 127 cut lines
// (254 band vertices, 255 triangles) from 0 to 255 on a large triangle,
// 7 (15 triangles) on a small one; alphas inside one band pass through.
TEST_F(BandTest, BandCountsFollowAreaAndSpread) {
  struct Case {
    const char* what;
    std::vector<D3DTLVERTEX> v;
    float s;
    size_t triangles, vertices;
  } cases[] = {
      {"large 0..255", Right(100, 100, 0, 255, 255), 0.5f, 255, 254},
      {"large, ccw", {At(0, 0, 255), At(0, 100, 0), At(100, 0, 0)}, 0.5f, 255, 254},
      {"area 8192", Right(128, 64, 255, 0, 128), 0.5f, 255, 254},
      {"area 512", Right(32, 16, 0, 255, 0), 1.0f / 32, 15, 14},
      {"tiny", Right(2, 2, 255, 0, 0), 1.0f / 32, 15, 14},
      {"middle", Right(64, 64, 0, 40, 200), 0.25f, 101, 100},
      {"all differ, odd",
       {At(0, 0, 100), At(90, 0, 10), At(0, 90, 250)},
       8100.0f / 16384,
       239,
       238},
      {"10 11 12 small", Right(10, 10, 10, 11, 12), 1.0f / 32, 1, 0},
  };
  for (const Case& c : cases) {
    const auto words = RunIndexed(TriIndexed, c.v, {0, 1, 2}, false);
    ASSERT_EQ(Drawn(), c.triangles) << c.what;
    const auto bands = BandList(c.triangles, c.v);
    DWORD named = 0;  // band vertices the list names
    for (const BandTriangle& b : bands)
      for (WORD w : b.w)
        if (w >= 0x8000) named = std::max<DWORD>(named, 0xffffu - w + 1);
    EXPECT_EQ(named, c.vertices) << c.what;
    ExpectBandsCover(c.v, bands, c.s, c.what);
    // Each band triangle carries its first vertex's alpha on all three.
    for (size_t i = 0; i < c.triangles; ++i) {
      const DWORD a = bands[i].v[0]->color & 0xff000000;
      for (int s = 0; s < 3; ++s) EXPECT_EQ(chip().primitives[i].slot[s].packed & 0xff000000, a);
    }
    Restart();
    Begin();
  }
}

// The cut order of tied band numbers and the winding of odd orders: the
// whole band list of one cut line (band numbers 0 and 1 at s = 1/2, alphas
// 0 and 2) and of two (0, 1, 2). L = 0xffff - 2j, S = 0xfffe - 2j.
TEST_F(BandTest, TieTableAndMirroredWinding) {
  struct Case {
    const char* what;
    DWORD a[3];
    std::vector<WORD> list;
  } cases[] = {
      {"q0 = q1 < q2", {0, 0, 2}, {1, 0xffff, 0, 1, 0xfffe, 0xffff, 2, 0xffff, 0xfffe}},
      {"q0 = q1 > q2", {2, 2, 0}, {2, 0xfffe, 0xffff, 0, 0xffff, 0xfffe, 0, 1, 0xffff}},
      {"q1 = q2 < q0", {2, 0, 0}, {1, 2, 0xffff, 1, 0xffff, 0xfffe, 0, 0xfffe, 0xffff}},
      {"q1 = q2 > q0", {0, 2, 2}, {0, 0xfffe, 0xffff, 1, 0xffff, 0xfffe, 1, 2, 0xffff}},
      {"q0 = q2 < q1", {0, 2, 0}, {0, 0xffff, 2, 0, 0xfffe, 0xffff, 1, 0xffff, 0xfffe}},
      {"q0 = q2 > q1", {2, 0, 2}, {1, 0xffff, 0xfffe, 0, 0xfffe, 0xffff, 0, 0xffff, 2}},
      {"0 1 2 even",
       {0, 2, 4},
       {0, 0xfffe, 0xffff, 1, 0xffff, 0xfffe, 1, 0xfffd, 0xffff, 1, 0xfffc, 0xfffd, 2, 0xfffd,
        0xfffc}},
      {"1 0 2 odd",
       {2, 0, 4},
       {1, 0xffff, 0xfffe, 0, 0xfffe, 0xffff, 0, 0xffff, 0xfffd, 0, 0xfffd, 0xfffc, 2, 0xfffc,
        0xfffd}},
  };
  for (const Case& c : cases) {
    const auto v = Right(200, 200, c.a[0], c.a[1], c.a[2]);
    RunIndexed(TriIndexed, v, {0, 1, 2});
    ASSERT_EQ(Drawn(), c.list.size() / 3) << c.what;
    const auto* words = static_cast<const WORD*>(block->lpScratchIndices);
    EXPECT_EQ(std::vector<WORD>(words, words + c.list.size()), c.list) << c.what;
    ExpectBandsCover(v, BandList(c.list.size() / 3, v), 0.5f, c.what);
    Restart();
    Begin();
  }
}

// The walked values of one cut (alphas 0, 0, 3 at s = 1/2: one line at
// scaled alpha 1): positions two thirds of the way up A-C and B-C, colours
// in 8.8 with the step factor round(16384 / 1.5) = 10923.
TEST_F(BandTest, CutVerticesWalkTheEdges) {
  std::vector<D3DTLVERTEX> v = {At(0, 0, 0, 0xff0000), At(100, 0, 0, 0xff0000),
                                At(0, 100, 3, 0x0000ff)};
  v[0].tu = 0.25f, v[2].tu = 1.0f, v[2].rhw = 0.5f;
  RunIndexed(TriIndexed, v, {0, 1, 2});
  ASSERT_EQ(Drawn(), 3u);
  const auto* made = static_cast<const D3DTLVERTEX*>(block->lpScratchVertices);
  const D3DTLVERTEX& L0 = made[0];
  const D3DTLVERTEX& S0 = made[1];
  EXPECT_FLOAT_EQ(L0.sx, 0.0f);
  EXPECT_FLOAT_EQ(L0.sy, 100.0f / 1.5f);
  EXPECT_FLOAT_EQ(S0.sx, 100.0f / 3);
  EXPECT_FLOAT_EQ(S0.sy, 100.0f / 1.5f);
  EXPECT_EQ(L0.color, 0x025400aau);
  EXPECT_EQ(S0.color, 0x025400aau);
  // Perspective: 1/w and u/w walk, u is their quotient.
  EXPECT_FLOAT_EQ(L0.rhw, 1.0f - 0.5f / 1.5f);
  EXPECT_FLOAT_EQ(L0.tu, (0.25f + (0.5f - 0.25f) / 1.5f) / L0.rhw);
}

// Small triangles step their colours by up to 2^21 per cut line: alphas 31
// and 33 at s = 1/32 put the line half way, at colour 0x7f and alpha 32
// (the 32-bit products of the step overflow here). A scaled alpha a hair
// below 1 rounds into band 1, and its cut line then lies a rounding step
// past C: the walked colour stays at C's 0 instead of wrapping to 0xff.
TEST_F(BandTest, ColourStepsAreWideAndSaturate) {
  struct Case {
    const char* what;
    std::vector<D3DTLVERTEX> v;
    size_t triangles;
    DWORD colour;  // of band vertex 0
  } cases[] = {
      {"small step", {At(0, 0, 31, 0), At(10, 0, 31, 0), At(0, 10, 33, 0xffffff)}, 3, 0x207f7f7f},
      {"past C",
       {At(0, 0, 0, 0xffffff), At(100, 0, 0, 0xffffff), At(0, 81.915f, 2, 0)},
       3,
       0x02000000},
  };
  for (const Case& c : cases) {
    RunIndexed(TriIndexed, c.v, {0, 1, 2});
    ASSERT_EQ(Drawn(), c.triangles) << c.what;
    EXPECT_EQ(static_cast<const D3DTLVERTEX*>(block->lpScratchVertices)[0].color, c.colour)
        << c.what;
    Restart();
    Begin();
  }
}

// An uncut triangle goes through the band list and is drawn word for word
// as the one-piece walk draws it; equal alphas never reach the bands.
TEST_F(BandTest, PassThrough) {
  const auto oneBand = Right(10, 10, 10, 11, 12);
  const auto equal = Right(100, 100, 7, 7, 7);
  for (const auto* v : {&oneBand, &equal}) {
    g.lQuality = 0;
    const auto plain = RunIndexed(TriIndexed, *v, {0, 1, 2});
    Bands();
    const int allocs = world().heapAllocCalls;
    const auto banded = RunIndexed(TriIndexed, *v, {0, 1, 2});
    EXPECT_EQ(banded, plain);
    EXPECT_EQ(world().heapAllocCalls - allocs, v == &equal ? 0 : 1);
  }
}

// Quality above 0 hands off; the walk goes on behind the run with its
// slots empty and its level words sent again.
TEST_F(BandTest, HandOff) {
  for (LONG q : {-1, 0, 1, 2}) {
    Bands(q);
    RunIndexed(TriIndexed, Right(100, 100, 0, 255, 255), {0, 1, 2}, false);
    EXPECT_EQ(Drawn(), q > 0 ? 255u : 1u) << q;
    Restart();
    Begin();
  }
  // (0, 1, 2) is cut; (0, 1, 3) has equal alphas and loads all three slots.
  auto v = Right(100, 100, 9, 9, 15);
  v.push_back(At(100, 100, 9));
  const auto words = RunIndexed(TriIndexed, v, {0, 1, 2, 0, 1, 3});
  const size_t bands = 7;  // alphas 9 .. 15 at s = 1/2: band numbers 4, 4, 7
  ASSERT_EQ(Drawn(), bands + 1);
  const std::vector<DWORD> tail(words.end() - 20, words.end());
  std::vector<DWORD> want;
  for (DWORD s = 0; s < 3; ++s) {
    const D3DTLVERTEX& p = v[s == 2 ? 3 : s];
    Append(want, {SlotTag(s, SLOT_XYZ), F(p.sx), F(p.sy), F(p.sz)});
  }
  Append(want, {IndexedColourTag(0), v[0].color, IndexedColourTag(1), v[1].color,
                IndexedColourTag(2), v[3].color, reg::StartTriangle, kDrawTriangle});
  EXPECT_EQ(tail, want);

  Texture(1.0f, 4);
  ctx->dwRenderFlags = RF_TEXTURE | RF_MIPMAP | RF_GOURAUD;
  chip().ClearTrace();
  RunIndexed(TriIndexed, v, {0, 1, 2, 0, 1, 3});
  size_t levelWords = 0;
  for (const Write& w : Writes()) levelWords += w.first == reg::TexLevelAddress;
  EXPECT_EQ(levelWords, 2u) << "the bands' first triangle, then the walk's first after them";
}

// The antialias twins form the same chain: the same bands with X and Y
// doubled, and on a heap failure the doubled one-piece walk.
TEST_F(BandTest, AntialiasChain) {
  const auto v = Right(100, 60, 0, 90, 200);
  RunIndexed(TriIndexed, v, {0, 1, 2}, false);
  const std::vector<sim::DrawnPrimitive> plain = chip().primitives;
  ASSERT_GT(plain.size(), 1u);
  chip().ClearTrace();
  RunIndexed(TriIndexedAA, v, {0, 1, 2}, false);
  ASSERT_EQ(Drawn(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i)
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(chip().primitives[i].slot[s].x, 2 * plain[i].slot[s].x);
      EXPECT_EQ(chip().primitives[i].slot[s].y, 2 * plain[i].slot[s].y);
      EXPECT_EQ(chip().primitives[i].slot[s].z, plain[i].slot[s].z);
    }

  g.lQuality = 0;
  chip().ClearTrace();
  const auto onePiece = RunIndexed(TriIndexedAA, v, {0, 1, 2});
  Restart();
  Begin();
  world().failHeapAllocs = 1;
  EXPECT_EQ(RunIndexed(TriIndexedAA, v, {0, 1, 2}), onePiece);
}

// The run: up to the first kept triangle with equal alphas, culled ones
// counted and skipped; a request index of 0x8000 or more would read as a
// band vertex, so the run ends before its triangle and the walk draws that
// one in one piece.
TEST_F(BandTest, RunEnds) {
  Cull(D3DCULL_CCW);
  std::vector<D3DTLVERTEX> v = Right(100, 100, 0, 8, 8);          // 0-2: cut
  for (const auto& p : Right(100, 100, 5, 5, 5)) v.push_back(p);  // 3-5: equal
  for (const auto& p : std::vector<D3DTLVERTEX>{At(0, 0, 0), At(0, 100, 8), At(100, 0, 8)})
    v.push_back(p);  // 6-8: culled under D3DCULL_CCW
  v.resize(0x8001, At(0, 100, 8));
  v[0x8000] = At(300, 300, 200);
  struct Case {
    std::vector<WORD> idx;
    DWORD taken;
    size_t drawn;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5}, 3, 9},     {{0, 1, 2, 6, 7, 8, 0, 1, 2}, 9, 18},
      {{0, 1, 2, 6, 7, 8}, 6, 9},     {{0, 1, 2, 0, 1, 0x8000, 0, 1, 2}, 3, 9},
      {{0, 1, 2, 0, 1, 2, 1}, 6, 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Subdivide(v, c.idx), c.taken);
    EXPECT_EQ(Drawn(), c.drawn);
    chip().ClearTrace();
  }
  // Through the walk: the high index is drawn once, in one piece, with its
  // own vertex.
  RunIndexed(TriIndexed, v, {0, 1, 2, 0, 1, 0x8000, 0, 1, 2}, false);
  ASSERT_EQ(Drawn(), 9u + 1 + 9);
  const sim::DrawnPrimitive& p = chip().primitives[9];
  bool found = false;
  for (const auto& s : p.slot) found |= s.x == 300.0f && s.y == 300.0f;
  EXPECT_TRUE(found);
}

// When the shared heap fails (at set-up, growing the vertices, growing the
// list) the rest of the list is drawn in one piece, word for word as with
// Quality 0; a buffer grown before the failure keeps its block, the one
// that failed its old block and capacity.
TEST_F(BandTest, HeapFailureFallsBackToOnePiece) {
  // Three triangles sharing no vertex: the one-piece walk reuses nothing
  // either way.
  std::vector<D3DTLVERTEX> v = Right(100, 100, 0, 255, 255);
  for (const auto& p : Right(50, 50, 4, 4, 4)) v.push_back(Vtx(p.sx + 200, p.sy, p.color));
  for (const auto& p : Right(100, 100, 30, 0, 90)) v.push_back(Vtx(p.sx, p.sy + 200, p.color));
  const std::vector<WORD> idx = {3, 4, 5, 0, 1, 2, 6, 7, 8};
  g.lQuality = 0;
  const auto plain = RunIndexed(TriIndexed, v, idx, false);
  const std::vector<Write> plainWrites = Writes();
  // The set-up block is 8 bytes per index (6 here); the cut triangle's 255
  // band triangles grow the list to 4 bytes per word, then the vertices.
  struct Case {
    const char* what;
    int succeed;  // allocations that succeed before the failure
    bool indicesAfter;
    DWORD indexCapacity;
  } cases[] = {
      {"set-up", 0, false, 0},
      {"list", 1, true, 8 * 6},
      {"vertices", 2, true, 4 * 255 * 3},
  };
  for (const Case& c : cases) {
    Restart();
    Begin();
    world().heapAllocsBeforeFailing = c.succeed;
    world().failHeapAllocs = 1;
    RunIndexed(TriIndexed, v, idx, false);
    EXPECT_EQ(Writes(), plainWrites) << c.what;
    EXPECT_EQ(block->lpScratchIndices != nullptr, c.indicesAfter) << c.what;
    EXPECT_EQ(block->dwScratchIndicesCapacity, c.indexCapacity) << c.what;
    EXPECT_EQ(block->lpScratchVertices, nullptr) << c.what;
    EXPECT_EQ(world().failHeapAllocs, 0) << c.what;
  }
}

// The buffers stay within their bounds whatever the request: a count far
// beyond the list's bound sets up no more than the bound, and a run that
// would name more than 0x8000 band vertices ends before the triangle that
// would (the walk hands it off again).
TEST_F(BandTest, BuffersStayBounded) {
  const auto v = Right(100, 100, 0, 255, 255);  // 254 band vertices each
  const std::vector<WORD> two = {0, 1, 2, 0, 0, 0};
  EXPECT_EQ(Subdivide(v, two, 0x20000000), 3u);
  EXPECT_EQ(block->dwScratchIndicesCapacity, 4 * BAND_LIST_WORD_LIMIT);
  EXPECT_EQ(Drawn(), 255u);

  Restart();
  Begin();
  std::vector<WORD> many;
  for (int t = 0; t < 130; ++t) many.insert(many.end(), {0, 1, 2});
  EXPECT_EQ(Subdivide(v, many), 129u * 3) << "129 x 254 = 32766 band vertices";
  EXPECT_LE(block->dwScratchVerticesCapacity, 64 * BAND_VERTEX_LIMIT);
  chip().ClearTrace();
  RunIndexed(TriIndexed, v, many, false);
  EXPECT_EQ(Drawn(), 130u * 255);
  EXPECT_LE(block->dwScratchIndicesCapacity, 4 * BAND_LIST_WORD_LIMIT);
}

// Frame after frame the buffers are kept: only the first frame allocates.
TEST_F(BandTest, LaterFramesAllocateNothing) {
  std::vector<D3DTLVERTEX> v;
  std::vector<WORD> idx;
  for (WORD t = 0; t < 8; ++t) {
    for (const auto& p : Right(40.0f + t * 10, 60, t * 30, 0, 255))
      v.push_back(Vtx(p.sx + t * 5, p.sy, p.color));
    idx.insert(idx.end(), {WORD(3 * t), WORD(3 * t + 1), WORD(3 * t + 2)});
  }
  RunIndexed(TriIndexed, v, idx, false);
  const int first = world().heapAllocCalls;
  EXPECT_GT(first, 0);
  for (int frame = 0; frame < 5; ++frame) RunIndexed(TriIndexed, v, idx, false);
  EXPECT_EQ(world().heapAllocCalls, first);
}

// The band renderer on its own: a band vertex leads (its alpha on all three
// colours, its X and Y doubled by the twin), request vertex 5 and band
// vertex 5 are different vertices, and the mip word after each triple is
// the level, not an index.
TEST_F(BandTest, BandRendererReadsTheList) {
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 8; ++i) v.push_back(At(10.0f * i, 5.0f * i * i, 0x10 * i, 0x0000ff * i));
  const D3DTLVERTEX made[6] = {
      At(10.25f, 3.5f, 0x40), At(1, 1, 1), At(2, 2, 2), At(3, 3, 3), At(4, 4, 4), At(77, 88, 0x50)};
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA d{};
  d.lpvVertices = v.data();
  d.dwNumVertices = static_cast<DWORD>(v.size());
  const WORD list[] = {0xffff, 1, 2, 5, 6, 7, 0xfffa, 6, 7};
  d.dwNumIndices = 9;
  TriSubdividedAA(ctx.get(), &d, list, made);
  Settle();
  ASSERT_EQ(Drawn(), 3u);
  const sim::DrawnPrimitive& first = chip().primitives[0];
  for (const auto& s : first.slot) EXPECT_EQ(s.packed >> 24, 0x40u);
  EXPECT_EQ(first.slot[0].x, 20.5f);
  EXPECT_EQ(first.slot[0].y, 7.0f);
  EXPECT_EQ(chip().primitives[2].slot[0].x, 154.0f) << "band vertex 5, not request vertex 5";
  EXPECT_EQ(chip().primitives[2].slot[0].packed >> 24, 0x50u);

  chip().ClearTrace();
  Texture(1.0f, 4);
  ctx->dwRenderFlags = RF_TEXTURE | RF_MIPMAP;
  const WORD mip[] = {0, 1, 2, 2, 0, 1, 3, 2};
  d.dwNumIndices = 6;
  TriSubdivided(ctx.get(), &d, mip, made);
  Settle();
  EXPECT_EQ(Drawn(), 2u);
  std::vector<DWORD> addr;
  for (const Write& w : Writes())
    if (w.first == reg::TexLevelAddress) addr.push_back(w.second);
  EXPECT_EQ(addr, std::vector<DWORD>{tex.level(2).dwLevelAddress});
}

// The bands reach the chip the same on the FIFO and the DMA path.
TEST_F(BandTest, FifoMatchesDma) {
  std::vector<D3DTLVERTEX> v;
  std::vector<WORD> idx;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      v.push_back(Vtx(40.0f * x, 40.0f * y, (0x28u * (x + 2 * y)) << 24 | 0x102030u * x,
                      0x11223344u * y, 0.1f * x, 0.2f * y));
  for (WORD y = 0; y < 2; ++y)
    for (WORD x = 0; x < 2; ++x) {
      const WORD a = y * 3 + x;
      idx.insert(idx.end(), {a, WORD(a + 1), WORD(a + 3), WORD(a + 3), WORD(a + 1), WORD(a + 4)});
    }
  for (DWORD f : {RF_GOURAUD | RF_FOG | RF_SPECULAR, RF_TEXTURE | RF_MIPMAP | RF_STIPPLEDALPHA})
    ExpectFifoMatchesDma(
        [&] {
          Bands();
          ctx->dwRenderFlags = f;
        },
        [&] {
          RunIndexed(TriIndexed, v, idx, false);
          EXPECT_GT(Drawn(), idx.size() / 3);
        },
        std::to_string(f));
}

}  // namespace
