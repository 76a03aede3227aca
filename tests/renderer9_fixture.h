// A device-9 board with a context as the renderer choice leaves it for the
// DrawPrimitive renderers, and a request built the way the front end
// builds it: the renderers are called directly, as pfnDrawIndexedPrim is.
#pragma once

#include "core/globals.h"
#include "render/drawprim/renderers.h"
#include "render/drawprim/walk.h"
#include "tests/packed_fixture.h"

// The tag before a slot's packed colour in the indexed walk: a burst from
// the slot's fog-value register onto its VertexPackedColour.
constexpr DWORD IndexedColourTag(DWORD slot) { return BurstTag(FogValueReg(slot), BANK_PACKED); }
static_assert(IndexedColourTag(0) == 0x40008209 && IndexedColourTag(2) == 0x40008229);

class DrawPrimRendererTest : public PackedTest {
 protected:
  // The indexed tests draw every triangle in one piece, as with
  // "Direct3DHAL.Quality" 0, unless they ask for alpha bands (Bands()).
  DriverBlock* Start9(bool dma = true) {
    DriverBlock* b = PackedTest::Start9(dma);
    g.lQuality = 0;
    return b;
  }
  void Bands(LONG quality = 1) { g.lQuality = quality; }

  // Runs `call`; on the DMA path and when `want`, returns the words it
  // wrote, which must fit one sub-buffer.
  template <typename Call>
  std::vector<DWORD> WordsOf(bool want, Call&& call) {
    const DWORD sub = board()->dwCurSubBuffer;
    const DWORD* from = board()->pWrite;
    call();
    std::vector<DWORD> words;
    if (Dma() && want) {
      EXPECT_EQ(board()->dwCurSubBuffer, sub) << "the call fits one sub-buffer";
      words.assign(from, const_cast<const DWORD*>(board()->pWrite));
    }
    return words;
  }
  // One indexed list through `r`; the vertex and index arrays are exactly
  // their size (a read past either is an ASan error) and must come back
  // unchanged. On the DMA path returns the words written (the call must then
  // fit one sub-buffer).
  std::vector<DWORD> RunIndexed(DrawPrimRenderer r, const std::vector<D3DTLVERTEX>& v,
                                const std::vector<WORD>& idx, bool wantWords = true,
                                DWORD type = D3DPT_TRIANGLELIST) {
    std::unique_ptr<D3DTLVERTEX[]> vb(new D3DTLVERTEX[v.size()]);
    std::copy(v.begin(), v.end(), vb.get());
    std::unique_ptr<WORD[]> ib(new WORD[idx.size() ? idx.size() : 1]);
    std::copy(idx.begin(), idx.end(), ib.get());
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA d{};
    d.PrimitiveType = type;
    d.lpvVertices = vb.get();
    d.dwNumVertices = static_cast<DWORD>(v.size());
    d.lpwIndices = ib.get();
    d.dwNumIndices = static_cast<DWORD>(idx.size());
    const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA before = d;
    const std::vector<DWORD> words = WordsOf(wantWords, [&] { r(ctx.get(), &d); });
    EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0) << "the request is left as it came";
    EXPECT_TRUE(std::equal(v.begin(), v.end(), vb.get(), [](const auto& a, const auto& b) {
      return std::memcmp(&a, &b, sizeof a) == 0;
    })) << "the vertices are left as they came";
    EXPECT_TRUE(std::equal(idx.begin(), idx.end(), ib.get())) << "the indices are left";
    Settle();
    return words;
  }

  // One strip, fan or list through the non-indexed adaptor `r`.
  std::vector<DWORD> RunWalk(DrawPrimListRenderer r, DWORD type, const std::vector<D3DTLVERTEX>& v,
                             bool wantWords = true) {
    std::unique_ptr<D3DTLVERTEX[]> vb(new D3DTLVERTEX[v.size() ? v.size() : 1]);
    std::copy(v.begin(), v.end(), vb.get());
    D3DHAL_DRAWONEPRIMITIVEDATA d{};
    d.PrimitiveType = type;
    d.lpvVertices = vb.get();
    d.dwNumVertices = static_cast<DWORD>(v.size());
    const std::vector<DWORD> words = WordsOf(wantWords, [&] { r(ctx.get(), &d); });
    Settle();
    return words;
  }
  // The same request through the indexed adaptor `r`.
  std::vector<DWORD> RunIndexedWalk(DrawPrimRenderer r, DWORD type,
                                    const std::vector<D3DTLVERTEX>& v,
                                    const std::vector<WORD>& idx) {
    return RunIndexed(r, v, idx, true, type);
  }

  // The writes the chip received from `run` on the FIFO path (paced in
  // steps of the largest group) and on the DMA path, each on a fresh board
  // set up by `setup`.
  template <typename Setup, typename Run>
  void ExpectFifoMatchesDma(Setup&& setup, Run&& run, const std::string& what) {
    std::vector<Write> seen[2];
    for (int dma = 0; dma < 2; ++dma) {
      Start9(dma == 1);
      Texture();
      Cull(D3DCULL_NONE);
      setup();
      chip().fifoSpace = 12;
      run();
      seen[dma] = Writes();
      Restart();
    }
    EXPECT_FALSE(seen[1].empty()) << what;
    EXPECT_EQ(seen[0], seen[1]) << what;
  }
};
