// Depth subdivision: how many pieces a triangle becomes for its rhw range,
// the culling in front of it, the perspective midpoints, and the bounds on
// rhw values that give no weights and on the depth of the recursion.
#include <cmath>
#include <limits>
#include <vector>

#include "core/globals.h"
#include "d3d/subdivide.h"
#include "tests/d3d_fixture.h"

namespace {

struct InnerCall {
  WORD wCount;
  BYTE bSize;
  std::vector<D3DTLVERTEX> corners;  // three per record
};
std::vector<InnerCall> g_calls;

void WINAPI RecordInner(D3DContext*, const D3DINSTRUCTION* ins, D3DTLVERTEX* v,
                        const void* records) {
  InnerCall c{ins->wCount, ins->bSize, {}};
  const auto* t = static_cast<const D3DTRIANGLE*>(records);
  for (WORD i = 0; i < ins->wCount; ++i, ++t) {
    if (ins->wCount == 4) {
      EXPECT_EQ(t->wFlags, 0);  // pieces keep no edge flags
    }
    c.corners.push_back(v[t->v1]);
    c.corners.push_back(v[t->v2]);
    c.corners.push_back(v[t->v3]);
  }
  g_calls.push_back(c);
}

D3DTLVERTEX Vertex(float x, float y, float rhw, DWORD colour = 0xff808080) {
  return D3DTLVERTEX{x, y, 0.5f, rhw, colour, 0xff000000, x / 64, y / 64};
}

}  // namespace

class SubdivideTest : public D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    ctx = StartWithContext();
    ASSERT_NE(ctx, nullptr);
    ctx->pfnTriangleInner = RecordInner;
    ctx->dwCullMode = D3DCULL_NONE;
    g_calls.clear();
  }
  // One triangle record (bSize as the execute buffer gives it).
  void Draw(float rhw0, float rhw1, float rhw2, BYTE bSize = 8) {
    vertices = {Vertex(0, 0, rhw0), Vertex(32, 0, rhw1), Vertex(0, 32, rhw2)};
    const D3DTRIANGLE t{0, 1, 2, D3DTRIFLAG_EDGEENABLE1};
    const D3DINSTRUCTION ins{D3DOP_TRIANGLE, bSize, 1};
    TriSubdivideDepth(ctx, &ins, vertices.data(), &t);
  }
  DWORD Pieces() const {
    DWORD n = 0;
    for (const InnerCall& c : g_calls) n += c.wCount;
    return n;
  }
  D3DContext* ctx = nullptr;
  std::vector<D3DTLVERTEX> vertices;
};

TEST_F(SubdivideTest, PiecesFollowTheRhwRatio) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float rhw2;
    DWORD calls, pieces;
  } cases[] = {
      {"ratio 1.333: unsplit", 0.75f, 1, 1},
      {"ratio 1.52: split once", 0.66f, 1, 4},
      {"ratio 2 (2 min^2 == max^2): split twice", 0.5f, 4, 16},
      {"ratio 6: three levels", 1.0f / 6, 16, 64},
      // No weights to split by: drawn as given, once.
      {"rhw 0", 0.0f, 1, 1},
      {"rhw negative", -0.5f, 1, 1},
      {"rhw NaN", nan, 1, 1},
      // A huge but valid ratio stops at the level bound.
      {"ratio 1e30", 1e-30f, 256, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    Draw(1.0f, 1.0f, c.rhw2, 12);
    EXPECT_EQ(g_calls.size(), c.calls);
    EXPECT_EQ(Pieces(), c.pieces);
    for (const InnerCall& call : g_calls) {
      // The four pieces are 8-byte records whatever the caller's stride;
      // the caller's own record keeps its instruction's stride.
      EXPECT_EQ(call.bSize, call.wCount == 4 ? 8 : 12);
    }
  }
  EXPECT_EQ(g.SubdivContext, ctx);
}

TEST_F(SubdivideTest, CulledTrianglesAreNeitherSplitNorDrawn) {
  // (0,0), (32,0), (0,32): positive area, kept without the sign flip.
  ctx->dwCullMode = D3DCULL_CCW;
  ctx->dwCullSignFlip = 0;
  Draw(1.0f, 1.0f, 0.5f);
  EXPECT_EQ(Pieces(), 16u);
  g_calls.clear();
  ctx->dwCullSignFlip = 0x80000000u;
  Draw(1.0f, 1.0f, 0.5f);
  EXPECT_TRUE(g_calls.empty());
  // Culling off: both windings are drawn.
  ctx->dwCullMode = D3DCULL_NONE;
  Draw(1.0f, 1.0f, 0.5f);
  EXPECT_EQ(Pieces(), 16u);
}

TEST_F(SubdivideTest, MidpointsArePerspectiveCorrect) {
  // w 1 and w 3: the midpoint lies 3/4 of the way towards the w-3 vertex.
  vertices = {Vertex(0, 0, 1.0f, 0xff00ff00), Vertex(64, 0, 1.0f / 3, 0x0000ff00),
              Vertex(0, 64, 1.0f)};
  const D3DTRIANGLE one{0, 1, 2, 0};
  g.SubdivContext = ctx;
  SubdivideTriangles(1, vertices.data(), &one, 1.5f);
  ASSERT_EQ(g_calls.size(), 1u);
  ASSERT_EQ(g_calls[0].wCount, 4);
  ASSERT_EQ(g_calls[0].corners.size(), 12u);
  const D3DTLVERTEX& m = g_calls[0].corners[1];  // piece (0, 3, 5): its second corner is vertex 3
  EXPECT_FLOAT_EQ(m.sx, 48.0f);
  EXPECT_FLOAT_EQ(m.sy, 0.0f);
  EXPECT_FLOAT_EQ(m.rhw, 0.5f);
  EXPECT_EQ(m.color, 0x7f00fe00u);  // each byte the sum of the halves
  EXPECT_FLOAT_EQ(m.tu, 0.5f);      // texture coordinates: the plain average
  // The pieces in order: (0,3,5), (3,1,4), (4,2,5), (3,4,5).
  EXPECT_FLOAT_EQ(g_calls[0].corners[4].sx, 64.0f);  // piece 2's second corner: vertex 1
  EXPECT_FLOAT_EQ(g_calls[0].corners[7].sy, 64.0f);  // piece 3's second corner: vertex 2
  EXPECT_FLOAT_EQ(g_calls[0].corners[9].sx, m.sx);   // piece 4 starts at vertex 3
}
