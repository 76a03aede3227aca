// Family-10 renderers: TriFamily10's whole-vertex bursts, and the
// vertex-array fetch of DrawIndexedArrayFamily10 — the group in order, bus
// addresses the chip can reach, pieces that fit their slots, the index
// count, slots not rewritten under the chip, the shade bit of 0x711, and
// the setup-unit path when no memory can be had.
#include <gtest/gtest.h>

#include "core/dma.h"
#include "core/globals.h"
#include "render/setup/family10/renderers.h"
#include "sim/board.h"
#include "tests/setup_fixture.h"

namespace {

// clang-format off
std::vector<DWORD> Vertex10(DWORD slot, const D3DTLVERTEX& v) {
  return {SlotTag(slot, 0xdc07), F(v.tu), F(v.tv), F(v.rhw), F(v.sx), F(v.sy),
          F(v.sz), v.color, v.specular};
}
// clang-format on

// Vertex i at (i, 2 i) with colour and specular naming it.
std::vector<D3DTLVERTEX> Numbered(DWORD n, float base = 0) {
  std::vector<D3DTLVERTEX> v;
  for (DWORD i = 0; i < n; ++i)
    v.push_back(Vtx(base + float(i), 2.0f * float(i), 0x80000000 | i, 0x40000000 | i,
                    0.5f + float(i), 0.25f, 0.5f, 1.0f / float(i + 1)));
  return v;
}

class Family10Test : public SetupTest {
 protected:
  DriverBlock* Start10(bool dma = true) { return Start(FAMILY_10, 10, dma); }

  // Calls the renderer on the list and lets the chip run it; the DMA words
  // when on the DMA path.
  std::vector<DWORD> Draw(const std::vector<D3DTLVERTEX>& v, const std::vector<WORD>& idx,
                          DWORD vertexCount = ~0u) {
    std::unique_ptr<D3DTLVERTEX[]> vb(new D3DTLVERTEX[v.size()]);
    std::copy(v.begin(), v.end(), vb.get());
    std::unique_ptr<WORD[]> ib(new WORD[idx.size()]);
    std::copy(idx.begin(), idx.end(), ib.get());
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA d{};
    d.PrimitiveType = D3DPT_TRIANGLELIST;
    d.lpvVertices = vb.get();
    d.dwNumVertices = vertexCount == ~0u ? static_cast<DWORD>(v.size()) : vertexCount;
    d.lpwIndices = ib.get();
    d.dwNumIndices = static_cast<DWORD>(idx.size());
    return Capture([&] { DrawIndexedArrayFamily10(ctx.get(), &d); });
  }
  // The triangles the chip drew are those of the indices, vertex by vertex.
  // A fetched vertex's rhw goes to its own register, a burst's to Q.
  void ExpectTriangles(const std::vector<D3DTLVERTEX>& v, const std::vector<WORD>& idx,
                       size_t from = 0, bool fetched = true) {
    ASSERT_EQ(chip().primitives.size() - from, idx.size() / 3);
    for (size_t t = 0; t < idx.size() / 3; ++t) {
      const sim::DrawnPrimitive& p = chip().primitives[from + t];
      EXPECT_EQ(p.command, reg::StartTriangle);
      EXPECT_EQ(p.word, kDrawTriangle);
      for (DWORD k = 0; k < 3; ++k) {
        const D3DTLVERTEX& x = v[idx[3 * t + k]];
        const sim::SlotContents& s = p.slot[k];
        ASSERT_EQ(s.colour, x.color) << "triangle " << t << " vertex " << k;
        EXPECT_EQ(s.extra, x.specular);
        EXPECT_EQ(F(s.x), F(x.sx));
        EXPECT_EQ(F(s.y), F(x.sy));
        EXPECT_EQ(F(s.s), F(x.tu));
        EXPECT_EQ(F(fetched ? s.rhw : s.q), F(x.rhw));
      }
    }
  }
  sim::Board& simBoard() { return *world().BoardOf(board()); }
};

// Execute-buffer triangles: 8-byte records whatever bSize says, no cull
// (both windings drawn), the flat colour after the three bursts.
TEST_F(Family10Test, TriFamily10GoldenWords) {
  Start10();
  ctx->dwRenderFlags = 0;
  const std::vector<D3DTLVERTEX> v = {Vtx(10, 10, 0x80112233, 0x01020304, 0.25f, 0.5f, 0.1f, 0.5f),
                                      Vtx(50, 10, 0x40445566, 0, 0.75f, 0.5f, 0.2f, 0.25f),
                                      Vtx(10, 50, 0xc0778899, 0, 0.25f, 1.0f, 0.3f, 2.0f)};
  // Two records 8 bytes apart under an instruction that says 12.
  const std::vector<D3DTRIANGLE> recs = {Tri(0, 1, 2, 0x700), Tri(0, 2, 1, 0x700)};
  std::unique_ptr<D3DTLVERTEX[]> vb(new D3DTLVERTEX[3]);
  std::copy(v.begin(), v.end(), vb.get());
  const D3DINSTRUCTION ins{D3DOP_TRIANGLE, 12, 2};
  const std::vector<DWORD> words =
      Capture([&] { TriFamily10(ctx.get(), &ins, vb.get(), recs.data()); });
  std::vector<DWORD> want;
  for (const D3DTRIANGLE& t : recs) {
    for (DWORD k = 0; k < 3; ++k) {
      const std::vector<DWORD> x = Vertex10(k, v[k == 0 ? t.v1 : k == 1 ? t.v2 : t.v3]);
      want.insert(want.end(), x.begin(), x.end());
    }
    want.insert(want.end(),
                {reg::FlatColour, FlatColourWord(v[0].color), reg::StartTriangle, kDrawTriangle});
  }
  EXPECT_EQ(words, want);
  ASSERT_EQ(chip().primitives.size(), 2u);
  EXPECT_EQ(chip().primitives[1].slot[1].colour, 0xc0778899u);

  // Gouraud: no flat colour.
  ctx->dwRenderFlags = RF_GOURAUD;
  chip().ClearTrace();
  TriFamily10(ctx.get(), &ins, vb.get(), recs.data());
  Settle();
  EXPECT_TRUE(chip().ValuesOf(reg::FlatColour).empty());
  EXPECT_EQ(chip().primitives.size(), 2u);
}

// The fetch group in order, with bus addresses inside a DMA buffer that is
// not the command ring's, the index count, and 0x711 keeping the flat
// shading bit of the render-state shadow.
TEST_F(Family10Test, FetchGroupInOrder) {
  Start10();
  ctx->dwShadow711 = 0x40;  // flat shading, as the render-state hook leaves it
  const auto v = Numbered(10);
  const std::vector<WORD> idx = {9, 0, 4, 4, 0, 1};
  const std::vector<DWORD> words = Draw(v, idx);
  ASSERT_EQ(words.size(), 30u);
  const DWORD vbase = words[25], ibase = words[27];
  const std::vector<DWORD> want = {
      reg::Fam10VertexRoute0,      0x23a, reg::Fam10VertexRoute1,     0x23b,
      reg::Fam10VertexRoute2,      0x23c, reg::Fam10VertexRoute3,     0x23d,
      reg::Fam10VertexRoute4,      0x23e, reg::Fam10VertexRoute5,     0x23f,
      reg::Fam10VertexRoute6,      0x230, reg::Fam10VertexRoute7,     0x231,
      reg::Reg0x713Fam10Fetch,     0xff,  reg::Reg0x712Fam10Fetch,    0xff,
      reg::Fam10FetchVertexDwords, 0x48,  reg::Fam10FetchDrawCommand, kDrawTriangle,
      reg::Fam10FetchVertexBase,   vbase, reg::Fam10FetchIndexBase,   ibase,
      reg::Fam10FetchStartList,    6};
  EXPECT_EQ(words, want);
  EXPECT_EQ(ibase, vbase + FETCH_VERTEX_BYTES);
  // Bus addresses of one DMA buffer, not the command ring's.
  EXPECT_NE(simBoard().PhysToLinear(vbase, FETCH_SLOT_BYTES), 0u);
  for (DWORD i = 0; i < board()->dwSubBufferCount; ++i) {
    const SubBufferEntry& e = board()->subBuffers[i];
    EXPECT_FALSE(vbase >= e.dwPhysical && vbase < e.dwPhysical + (e.fpEnd - e.fpStart));
  }
  ExpectTriangles(v, idx);
  // A list that is not whole triangles draws the whole ones.
  chip().ClearTrace();
  Draw(v, {1, 2, 3, 4});
  EXPECT_EQ(chip().ValuesOf(reg::Fam10FetchStartList), std::vector<DWORD>{3});
}

// Full batches fit: 64 strip triangles (66 vertices, 192 indices), a list of
// 192 vertices, and an indexed list over 300 vertices in pieces of 192
// indices whose vertices lie far apart; nothing is written past a slot (the
// sentinels after the DMA buffers and ASan see to that).
TEST_F(Family10Test, FullBatchesAndLongListsFit) {
  Start10();
  std::vector<WORD> strip;
  for (WORD k = 0; k < 64; ++k) {
    strip.push_back(k);
    strip.push_back(static_cast<WORD>(k % 2 ? k + 2 : k + 1));
    strip.push_back(static_cast<WORD>(k % 2 ? k + 1 : k + 2));
  }
  const auto v66 = Numbered(66);
  Draw(v66, strip);
  ExpectTriangles(v66, strip);
  EXPECT_EQ(chip().ValuesOf(reg::Fam10FetchStartList), std::vector<DWORD>{192});

  chip().ClearTrace();
  const auto v192 = Numbered(192, 1000);
  std::vector<WORD> list(192);
  for (WORD i = 0; i < 192; ++i) list[i] = i;
  Draw(v192, list);
  ExpectTriangles(v192, list);

  chip().ClearTrace();
  const auto v300 = Numbered(300, 2000);
  std::vector<WORD> spread;
  for (DWORD t = 0; t < 100; ++t)
    for (DWORD k = 0; k < 3; ++k) spread.push_back(static_cast<WORD>((t * 97 + k * 101) % 300));
  Draw(v300, spread);
  ExpectTriangles(v300, spread);
  EXPECT_EQ(chip().ValuesOf(reg::Fam10FetchStartList), (std::vector<DWORD>{192, 108}));
  // The routing group goes once per call.
  EXPECT_EQ(chip().ValuesOf(reg::Fam10VertexRoute0).size(), 1u);
}

// Every index is checked against the vertex count given: a piece that
// names a vertex past it is not drawn, the others are.
TEST_F(Family10Test, IndicesPastTheVerticesAreNotFetched) {
  Start10();
  const auto v = Numbered(200);
  std::vector<WORD> idx(195);
  for (WORD i = 0; i < 195; ++i) idx[i] = i;
  Draw(v, idx, 193);  // the second piece (192..194) names vertex 194
  EXPECT_EQ(chip().ValuesOf(reg::Fam10FetchStartList), std::vector<DWORD>{192});
  ExpectTriangles(v, std::vector<WORD>(idx.begin(), idx.begin() + 192));
  chip().ClearTrace();
  Draw(v, {0, 1, 250});
  EXPECT_TRUE(chip().primitives.empty());
}

// Calls in one sub-buffer, each with its own vertices: the chip fetches
// them only when the sub-buffer runs, so no slot may be written again
// before then. More calls than slots: the renderer hands the words over
// and waits for the chip before it reuses the first slot.
TEST_F(Family10Test, SlotsAreNotRewrittenUnderTheChip) {
  Start10();
  const DWORD slots = board()->dwDmaBufferSize / FETCH_SLOT_BYTES;
  std::vector<std::vector<D3DTLVERTEX>> calls;
  for (DWORD c = 0; c < slots + 3; ++c) calls.push_back(Numbered(3, 100.0f * float(c)));
  std::vector<std::unique_ptr<D3DTLVERTEX[]>> arrays;
  const WORD idx[] = {0, 1, 2};
  for (const auto& v : calls) {
    arrays.emplace_back(new D3DTLVERTEX[3]);
    std::copy(v.begin(), v.end(), arrays.back().get());
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA d{};
    d.lpvVertices = arrays.back().get();
    d.dwNumVertices = 3;
    d.lpwIndices = const_cast<WORD*>(idx);
    d.dwNumIndices = 3;
    DrawIndexedArrayFamily10(ctx.get(), &d);
  }
  Settle();
  ASSERT_EQ(chip().primitives.size(), calls.size());
  for (size_t c = 0; c < calls.size(); ++c)
    EXPECT_FLOAT_EQ(chip().primitives[c].slot[0].x, calls[c][0].sx) << "call " << c;
  EXPECT_EQ(chip().ValuesOf(reg::SyncMarker).size(), 1u);  // one wait, at the wrap
}

// No DMA buffer to spare: the triangles go to the setup unit with
// TriFamily10's words, and the chip draws the same.
TEST_F(Family10Test, WithoutFetchMemoryTheSetupUnitDraws) {
  Start10();
  DmaBufferRecord rec;
  while (ClaimDmaBuffer(block, &rec) >= 0) {
  }
  ctx->dwRenderFlags = RF_GOURAUD;
  const auto v = Numbered(8);
  const std::vector<WORD> idx = {7, 0, 3, 3, 0, 1};
  const std::vector<DWORD> words = Draw(v, idx);
  std::vector<DWORD> want;
  for (DWORD t = 0; t < 2; ++t) {
    for (DWORD k = 0; k < 3; ++k) {
      const std::vector<DWORD> x = Vertex10(k, v[idx[3 * t + k]]);
      want.insert(want.end(), x.begin(), x.end());
    }
    want.insert(want.end(), {reg::StartTriangle, kDrawTriangle});
  }
  EXPECT_EQ(words, want);
  ExpectTriangles(v, idx, 0, false);
}

// FIFO and DMA: the same register writes (the fetch addresses aside: the
// two paths claim different DMA buffers) and the same triangles.
TEST_F(Family10Test, FifoAndDmaAgree) {
  const auto v = Numbered(70);
  std::vector<WORD> idx;
  for (WORD i = 0; i < 69; ++i) idx.push_back(static_cast<WORD>((i * 7) % 70));
  const std::vector<D3DTRIANGLE> recs = {Tri(0, 1, 2), Tri(5, 4, 3)};
  std::vector<std::vector<sim::RegisterWrite>> runs;
  std::vector<size_t> drawn;
  for (bool dma : {true, false}) {
    Start10(dma);
    ctx->dwRenderFlags = RF_GOURAUD;
    Run(TriFamily10, v, recs);
    Draw(v, idx);
    ExpectTriangles(v, idx, 2);
    ctx->dwRenderFlags = 0;
    Run(TriFamily10, v, recs);
    std::vector<sim::RegisterWrite> w = chip().CoreWrites();
    for (sim::RegisterWrite& x : w)
      if (x.reg == reg::Fam10FetchVertexBase || x.reg == reg::Fam10FetchIndexBase) x.value = 0;
    runs.push_back(w);
    drawn.push_back(chip().primitives.size());
    Restart();
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(drawn[0], 27u);
  EXPECT_EQ(drawn[1], 27u);
}

}  // namespace
