// The DrawPrimitive front end: how lists, strips and fans become indexed
// triangle lists for the renderer slot, line lists, the DrawPrimitives
// stream, validation and the answers for bad requests. The caller's
// vertices, indices and request stay bit-identical.
#include <array>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "d3d/drawprim.h"
#include "d3d/renderers.h"
#include "tests/d3d_fixture.h"

namespace {

using Tri = std::array<int, 3>;

// What the renderer slot was handed, call by call.
struct ListCall {
  DWORD type, vertices, indices;
  const void* vertexBase;
  std::vector<Tri> triangles;  // vertex ids (sx of each vertex)
  bool busy;
};
std::vector<ListCall> g_lists;
struct LineCall {
  DWORD type, count;
  const void* vertices;
  std::vector<WORD> indices;
};
std::vector<LineCall> g_lines;
std::vector<DWORD> g_keys;
std::vector<std::vector<DWORD>> g_states;
HRESULT g_stateResult = 0;
BoardBlock* g_board = nullptr;

// clang-format off
void WINAPI RecordList(D3DContext*, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* d) {
  ListCall c{d->PrimitiveType, d->dwNumVertices, d->dwNumIndices, d->lpvVertices, {},
             (g_board->dwFlags & BF_DRIVER_BUSY) != 0};
  const auto* v = static_cast<const D3DTLVERTEX*>(d->lpvVertices);
  for (DWORD i = 0; i + 2 < d->dwNumIndices; i += 3) {
    Tri t;
    for (int k = 0; k < 3; ++k) {
      const WORD index = d->lpwIndices[i + k];
      EXPECT_LT(index, d->dwNumVertices);
      t[k] = static_cast<int>(v[index].sx);
    }
    c.triangles.push_back(t);
  }
  g_lists.push_back(c);
}
// clang-format on
void WINAPI RecordLine(D3DContext*, D3DHAL_DRAWONEPRIMITIVEDATA* d) {
  g_lines.push_back({d->PrimitiveType, d->dwNumVertices, d->lpvVertices, {}});
}
void WINAPI RecordIndexedLine(D3DContext*, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* d) {
  g_lines.push_back({d->PrimitiveType, d->dwNumIndices, d->lpvVertices,
                     std::vector<WORD>(d->lpwIndices, d->lpwIndices + d->dwNumIndices)});
}
void WINAPI RecordValidate(DriverBlock*, D3DContext* ctx, DWORD key) {
  g_keys.push_back(key);
  ctx->dwLastPrimKey = key;
}
HRESULT WINAPI RecordStates(D3DContext*, DWORD count, const void* pairs) {
  const auto* p = static_cast<const DWORD*>(pairs);
  g_states.emplace_back(p, p + 2 * count);
  return g_stateResult;
}

// n vertices whose sx is their own number.
std::vector<D3DTLVERTEX> Vertices(DWORD n) {
  std::vector<D3DTLVERTEX> v(n);
  for (DWORD i = 0; i < n; ++i)
    v[i] = {float(i), float(i % 7), 0.5f, 1.0f, 0xff000000 | i, 0, 0, 0};
  return v;
}

// The triangles a strip or fan of these vertex ids stands for.
std::vector<Tri> Reference(DWORD type, const std::vector<int>& id) {
  std::vector<Tri> out;
  for (size_t k = 0; id.size() >= 3 && k + 2 < id.size(); ++k) {
    if (type == D3DPT_TRIANGLESTRIP)
      out.push_back(k % 2 ? Tri{id[k], id[k + 2], id[k + 1]} : Tri{id[k], id[k + 1], id[k + 2]});
    else
      out.push_back({id[k + 1], id[k + 2], id[0]});
  }
  return out;
}

}  // namespace

class DrawPrimTest : public D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    ctx = StartWithContext();
    ASSERT_NE(ctx, nullptr);
    ctx->pfnDrawIndexedPrim = RecordList;
    ctx->pfnValidate = RecordValidate;
    ctx->pfnRenderState = RecordStates;
    // The front end's lines and points through recorders: a table of the
    // driver's own renderers with the four line entries replaced.
    saved_ = &Renderers();
    recorders_ = Renderers();
    recorders_.lines = {RecordLine, RecordLine, RecordIndexedLine, RecordIndexedLine};
    UseRendererTable(&recorders_);
    g_lists.clear();
    g_lines.clear();
    g_keys.clear();
    g_states.clear();
    g_stateResult = 0;
    g_board = board();
  }
  void TearDown() override {
    UseRendererTable(saved_);  // the driver's own renderers for the suites after this one
    D3DTest::TearDown();
  }
  D3DHAL_DRAWONEPRIMITIVEDATA One(DWORD type, std::vector<D3DTLVERTEX>& v) {
    return {ctx->dwContextHandle, 0, type,      D3DVT_TLVERTEX, v.data(),
            DWORD(v.size()),      0, kUntouched};
  }
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA Indexed(DWORD type, std::vector<D3DTLVERTEX>& v,
                                             std::vector<WORD>& i) {
    return {
        ctx->dwContextHandle, 0,         type, D3DVT_TLVERTEX, v.data(), DWORD(v.size()), i.data(),
        DWORD(i.size()),      kUntouched};
  }
  std::vector<Tri> AllTriangles() const {
    std::vector<Tri> all;
    for (const ListCall& c : g_lists) all.insert(all.end(), c.triangles.begin(), c.triangles.end());
    return all;
  }
  D3DContext* ctx = nullptr;
  const RendererTable* saved_ = nullptr;
  RendererTable recorders_{};
};

TEST_F(DrawPrimTest, NonIndexedPrimitivesBecomeBatchesOfIndexedLists) {
  struct Case {
    const char* what;
    DWORD type, n;
    std::vector<std::array<DWORD, 3>> calls;  // {first vertex, vertices, indices}
  } cases[] = {
      {"list 193", D3DPT_TRIANGLELIST, 193, {{0, 192, 192}, {192, 1, 1}}},
      {"list 192", D3DPT_TRIANGLELIST, 192, {{0, 192, 192}}},
      {"strip 67", D3DPT_TRIANGLESTRIP, 67, {{0, 66, 192}, {64, 3, 3}}},
      {"strip 66", D3DPT_TRIANGLESTRIP, 66, {{0, 66, 192}}},
      {"fan 130", D3DPT_TRIANGLEFAN, 130, {{0, 66, 192}, {64, 66, 192}}},
      {"fan 131", D3DPT_TRIANGLEFAN, 131, {{0, 66, 192}, {64, 66, 192}, {128, 3, 3}}},
      {"strip 2", D3DPT_TRIANGLESTRIP, 2, {}},
      {"fan 2", D3DPT_TRIANGLEFAN, 2, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_lists.clear();
    std::vector<D3DTLVERTEX> v = Vertices(c.n);
    const std::vector<D3DTLVERTEX> before = v;
    D3DHAL_DRAWONEPRIMITIVEDATA r = One(c.type, v);
    const D3DHAL_DRAWONEPRIMITIVEDATA asked = r;
    EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    ASSERT_EQ(g_lists.size(), c.calls.size());
    for (size_t k = 0; k < c.calls.size(); ++k) {
      const ListCall& call = g_lists[k];
      EXPECT_EQ(call.type, D3DPT_TRIANGLELIST);
      EXPECT_TRUE(call.busy);
      EXPECT_EQ(call.vertices, c.calls[k][1]);
      EXPECT_EQ(call.indices, c.calls[k][2]);
      // Lists and strips point into the caller's array; a fan batch past
      // the first gets its own copy with the centre in front.
      if (c.type != D3DPT_TRIANGLEFAN || c.calls.size() == 1) {
        EXPECT_EQ(call.vertexBase, &v[c.calls[k][0]]);
      }
    }
    if (c.type != D3DPT_TRIANGLELIST) {
      std::vector<int> ids(c.n);
      for (DWORD i = 0; i < c.n; ++i) ids[i] = int(i);
      EXPECT_EQ(AllTriangles(), Reference(c.type, ids));
    }
    EXPECT_EQ(memcmp(v.data(), before.data(), v.size() * sizeof v[0]), 0);
    r.ddrval = asked.ddrval;
    EXPECT_EQ(memcmp(&r, &asked, sizeof r), 0);
  }
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(g_keys.front(), D3DPT_TRIANGLELIST | PRIMKEY_DRAWPRIM);
}

TEST_F(DrawPrimTest, IndexedStripsAndFansAreReexpandedFromTheCallersIndices) {
  std::vector<D3DTLVERTEX> v = Vertices(300);
  for (DWORD type : {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN}) {
    for (DWORD n : {3u, 66u, 67u, 200u}) {
      SCOPED_TRACE(testing::Message() << type << " " << n);
      g_lists.clear();
      std::vector<WORD> idx(n);
      for (DWORD i = 0; i < n; ++i) idx[i] = WORD((i * 37 + 5) % 300);
      const std::vector<WORD> before = idx;
      D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA r = Indexed(type, v, idx);
      const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA asked = r;
      EXPECT_EQ(DrawOneIndexedPrimitive(&r), DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(r.ddrval, DD_OK);
      std::vector<int> ids(idx.begin(), idx.end());
      EXPECT_EQ(AllTriangles(), Reference(type, ids));
      const DWORD batches = n == 200 ? 4 : n == 67 ? 2 : 1;
      EXPECT_EQ(g_lists.size(), batches);
      for (size_t k = 0; k + 1 < g_lists.size(); ++k) EXPECT_EQ(g_lists[k].indices, 192u);
      EXPECT_EQ(idx, before);
      r.ddrval = asked.ddrval;
      EXPECT_EQ(memcmp(&r, &asked, sizeof r), 0);
    }
  }
  EXPECT_EQ(g_keys.back(), D3DPT_TRIANGLEFAN | PRIMKEY_DRAWINDEXED);
}

TEST_F(DrawPrimTest, IndexedListsAreCheckedAgainstTheVertexCount) {
  std::vector<D3DTLVERTEX> v = Vertices(10);
  struct Case {
    const char* what;
    DWORD type;
    std::vector<WORD> indices;
    HRESULT ddrval;
    DWORD drawnIndices;  // in the one list call, 0 = none
  } cases[] = {
      {"whole list", D3DPT_TRIANGLELIST, {0, 1, 2, 3, 4, 5}, DD_OK, 6},
      {"trailing partial triangle left out", D3DPT_TRIANGLELIST, {0, 1, 2, 3, 4, 5, 6}, DD_OK, 6},
      {"index past the vertices", D3DPT_TRIANGLELIST, {0, 1, 10}, E_INVALIDARG, 0},
      {"strip index past the vertices", D3DPT_TRIANGLESTRIP, {0, 1, 2, 3, 0xffff}, E_INVALIDARG, 0},
      {"fan index past the vertices", D3DPT_TRIANGLEFAN, {11, 1, 2}, E_INVALIDARG, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_lists.clear();
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA r = Indexed(c.type, v, c.indices);
    EXPECT_EQ(DrawOneIndexedPrimitive(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, c.ddrval);
    if (c.drawnIndices) {
      ASSERT_EQ(g_lists.size(), 1u);
      EXPECT_EQ(g_lists[0].indices, c.drawnIndices);
      EXPECT_EQ(r.dwNumIndices, c.indices.size());
    } else {
      EXPECT_TRUE(g_lists.empty());
    }
  }
  // No index list at all for a non-empty count.
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA r = Indexed(D3DPT_TRIANGLELIST, v, cases[0].indices);
  r.lpwIndices = nullptr;
  DrawOneIndexedPrimitive(&r);
  EXPECT_EQ(r.ddrval, E_INVALIDARG);
}

TEST_F(DrawPrimTest, LineListsAreDrawnAsSegmentsLeavingTheRequestAlone) {
  std::vector<D3DTLVERTEX> v = Vertices(5);
  D3DHAL_DRAWONEPRIMITIVEDATA r = One(D3DPT_LINELIST, v);
  const D3DHAL_DRAWONEPRIMITIVEDATA asked = r;
  DrawOnePrimitive(&r);
  ASSERT_EQ(g_lines.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(g_lines[k].type, D3DPT_LINESTRIP);
    EXPECT_EQ(g_lines[k].count, 2u);
    EXPECT_EQ(g_lines[k].vertices, &v[2 * k]);
  }
  r.ddrval = asked.ddrval;
  EXPECT_EQ(memcmp(&r, &asked, sizeof r), 0);

  g_lines.clear();
  std::vector<WORD> idx = {4, 3, 2, 1, 0};
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA ri = Indexed(D3DPT_LINELIST, v, idx);
  const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA askedi = ri;
  DrawOneIndexedPrimitive(&ri);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].indices, (std::vector<WORD>{4, 3}));
  EXPECT_EQ(g_lines[1].indices, (std::vector<WORD>{2, 1}));
  ri.ddrval = askedi.ddrval;
  EXPECT_EQ(memcmp(&ri, &askedi, sizeof ri), 0);

  // Points and strips go to their renderers as they are.
  g_lines.clear();
  r = One(D3DPT_LINESTRIP, v);
  DrawOnePrimitive(&r);
  r = One(D3DPT_POINTLIST, v);
  DrawOnePrimitive(&r);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].type, D3DPT_LINESTRIP);
  EXPECT_EQ(g_lines[1].type, D3DPT_POINTLIST);
  EXPECT_EQ(g_lines[1].count, 5u);
}

TEST_F(DrawPrimTest, AnswersForBadRequestsAndUnusableTextures) {
  std::vector<D3DTLVERTEX> v = Vertices(6);
  std::vector<WORD> idx = {0, 1, 2};
  // Type 7: not handled, ddrval 0.
  D3DHAL_DRAWONEPRIMITIVEDATA r = One(7, v);
  EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA ri = Indexed(7, v, idx);
  EXPECT_EQ(DrawOneIndexedPrimitive(&ri), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(ri.ddrval, DD_OK);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  // A handle that names no context.
  r = One(D3DPT_TRIANGLELIST, v);
  r.dwhContext = 150;
  EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, D3DHAL_CONTEXT_BAD);
  // An unusable texture: E_INVALIDARG, DIRTY_TEXTURE stays for the next call.
  ctx->bTextureValid = 0;
  r = One(D3DPT_TRIANGLELIST, v);
  EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, E_INVALIDARG);
  EXPECT_EQ(ctx->dwDirty, DIRTY_TEXTURE);
  ri = Indexed(D3DPT_TRIANGLELIST, v, idx);
  DrawOneIndexedPrimitive(&ri);
  EXPECT_EQ(ri.ddrval, E_INVALIDARG);
  EXPECT_TRUE(g_lists.empty());
  // NullDriver: success, nothing drawn, no validation.
  ctx->bTextureValid = 1;
  g.bNullDriver = 1;
  g_keys.clear();
  r = One(D3DPT_TRIANGLELIST, v);
  EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);
  EXPECT_TRUE(g_lists.empty());
  EXPECT_TRUE(g_keys.empty());
  g.bNullDriver = 0;
  // An empty renderer slot is never called.
  ctx->pfnDrawIndexedPrim = nullptr;
  r = One(D3DPT_TRIANGLELIST, v);
  EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);
}

TEST_F(DrawPrimTest, ValidationFollowsTheDirtyProtocol) {
  std::vector<D3DTLVERTEX> v = Vertices(3);
  D3DHAL_DRAWONEPRIMITIVEDATA r = One(D3DPT_TRIANGLELIST, v);
  block->bTargetsMoved = 0;  // as the target programming leaves it
  DrawOnePrimitive(&r);
  ASSERT_EQ(g_keys.size(), 1u);  // a new key: the renderers are chosen again
  DrawOnePrimitive(&r);
  EXPECT_EQ(g_keys.size(), 1u);  // same key, nothing dirty: no hook
  // A display-mode change moves the targets.
  block->bTargetsMoved = 0;
  ++block->dwModeChangeCount;
  DrawOnePrimitive(&r);
  EXPECT_EQ(g_keys.size(), 2u);
  EXPECT_EQ(block->bTargetsMoved, 1u);
  EXPECT_EQ(ctx->dwModeGeneration, block->dwModeChangeCount);
  EXPECT_EQ(ctx->dwDirty, 0u);
}

class DrawPrimitivesTest : public DrawPrimTest {
 protected:
  // A stream in a buffer the machine knows is readable.
  void Begin() {
    stream.assign(4096, 0);
    at = 0;
    base =
        reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(stream.data()) + 31) & ~uintptr_t{31});
    at = 8;  // headers need not be aligned
    sim::World::Get().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(base), 2048});
  }
  // Header, states and (aligned) vertices; returns the vertex address.
  BYTE* Add(WORD type, std::vector<DWORD> states, WORD vertices, int firstId) {
    D3DHAL_DRAWPRIMCOUNTS h{WORD(states.size() / 2), type, WORD(D3DVT_TLVERTEX), vertices};
    memcpy(base + at, &h, 8);
    at += 8;
    if (!states.empty()) memcpy(base + at, states.data(), 4 * states.size());
    at += 4 * static_cast<DWORD>(states.size());
    at = (at + 31) & ~31u;
    BYTE* v = base + at;
    for (WORD i = 0; i < vertices; ++i) {
      D3DTLVERTEX x{float(firstId + i), 0, 0, 1, 0, 0, 0, 0};
      memcpy(base + at, &x, 32);
      at += 32;
    }
    return v;
  }
  HRESULT Run(DWORD* result = nullptr) {
    D3DHAL_DRAWPRIMITIVESDATA r{ctx->dwContextHandle, 0, base + 8, 0, kUntouched};
    const DWORD handled = DrawPrimitives(&r);
    if (result) *result = handled;
    EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
    return r.ddrval;
  }
  std::vector<BYTE> stream;
  BYTE* base = nullptr;
  DWORD at = 0;
};

TEST_F(DrawPrimitivesTest, AStreamOfStatesAndPrimitivesEndsAtZeroVertices) {
  Begin();
  BYTE* first = Add(D3DPT_TRIANGLELIST, {7, 1, 8, 2}, 3, 0);
  BYTE* second = Add(D3DPT_TRIANGLESTRIP, {}, 4, 10);
  Add(D3DPT_POINTLIST, {9, 3}, 0, 0);
  Add(D3DPT_TRIANGLELIST, {}, 3, 20);  // past the end: never drawn
  EXPECT_EQ(Run(), DD_OK);
  ASSERT_EQ(g_lists.size(), 2u);
  EXPECT_EQ(g_lists[0].vertexBase, first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);
  EXPECT_EQ(g_lists[1].vertexBase, second);
  EXPECT_EQ(g_lists[1].triangles, (std::vector<Tri>{{10, 11, 12}, {11, 13, 12}}));
  ASSERT_EQ(g_states.size(), 2u);
  EXPECT_EQ(g_states[0], (std::vector<DWORD>{7, 1, 8, 2}));
  EXPECT_EQ(g_states[1], (std::vector<DWORD>{9, 3}));
  EXPECT_EQ(g_keys, (std::vector<DWORD>{D3DPT_TRIANGLELIST | PRIMKEY_DRAWPRIM,
                                        D3DPT_TRIANGLESTRIP | PRIMKEY_DRAWPRIM}));
}

// A stream in the upper half of the address space (the stack): the vertex
// block's start is found without adding an address to an address, which
// wraps there (the fuzzer found it with a stream of one end header).
TEST_F(DrawPrimitivesTest, AStreamHighInTheAddressSpaceIsWalked) {
  alignas(32) BYTE high[160] = {};
  ASSERT_GT(reinterpret_cast<uintptr_t>(high), uintptr_t{0x80000000u});
  sim::World::Get().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(high), sizeof high});
  const D3DHAL_DRAWPRIMCOUNTS list{0, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, 3};
  memcpy(high, &list, sizeof list);
  for (int i = 0; i < 3; ++i) {
    const D3DTLVERTEX v{float(i), 0, 0, 1, 0, 0, 0, 0};
    memcpy(high + 32 * (i + 1), &v, sizeof v);
  }
  D3DHAL_DRAWPRIMITIVESDATA r{ctx->dwContextHandle, 0, high, 0, kUntouched};
  EXPECT_EQ(DrawPrimitives(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);  // the zero header at 128 ends it
  ASSERT_EQ(g_lists.size(), 1u);
  EXPECT_EQ(g_lists[0].vertexBase, high + 32);
  EXPECT_EQ(g_lists[0].triangles, (std::vector<Tri>{{0, 1, 2}}));
}

TEST_F(DrawPrimitivesTest, FailuresEndTheStream) {
  // A failing render-state block: its result, the rest skipped.
  Begin();
  Add(D3DPT_TRIANGLELIST, {7, 1}, 3, 0);
  Add(D3DPT_TRIANGLELIST, {}, 0, 0);
  g_stateResult = E_INVALIDARG + 1;
  EXPECT_EQ(Run(), E_INVALIDARG + 1);
  EXPECT_TRUE(g_lists.empty());
  g_stateResult = 0;
  // Unusable texture: the dispatcher's E_INVALIDARG ends it.
  Begin();
  Add(D3DPT_TRIANGLELIST, {}, 3, 0);
  Add(D3DPT_TRIANGLELIST, {}, 3, 0);
  Add(D3DPT_TRIANGLELIST, {}, 0, 0);
  ctx->bTextureValid = 0;
  DWORD handled;
  EXPECT_EQ(Run(&handled), E_INVALIDARG);
  EXPECT_EQ(handled, DDHAL_DRIVER_HANDLED);
  EXPECT_TRUE(g_lists.empty());
  ctx->bTextureValid = 1;
  // A stream with no zero header runs out of readable memory: refused there.
  Begin();
  while (at + 8 + 32 * 3 <= 2048 - 8) Add(D3DPT_TRIANGLELIST, {}, 3, 0);
  const size_t drawn = g_lists.size();
  EXPECT_EQ(Run(), E_INVALIDARG);
  EXPECT_GT(g_lists.size(), drawn);
  // A vertex count that runs past readable memory draws nothing of it.
  g_lists.clear();
  Begin();
  D3DHAL_DRAWPRIMCOUNTS h{0, WORD(D3DPT_TRIANGLELIST), WORD(D3DVT_TLVERTEX), 0xffff};
  memcpy(base + 8, &h, 8);
  EXPECT_EQ(Run(), E_INVALIDARG);
  EXPECT_TRUE(g_lists.empty());
}

TEST_F(DrawPrimTest, GetDriverInfoHandsOutTheEntries) {
  const auto cb = DriverInfo<D3DHAL_CALLBACKS2>(block, GUID_D3DCallbacks2);
  EXPECT_EQ(cb.dwFlags & 0x1c, 0x1cu);
  EXPECT_EQ(cb.DrawOnePrimitive, reinterpret_cast<DDHAL_CALLBACK>(DrawOnePrimitive));
  EXPECT_EQ(cb.DrawOneIndexedPrimitive, reinterpret_cast<DDHAL_CALLBACK>(DrawOneIndexedPrimitive));
  EXPECT_EQ(cb.DrawPrimitives, reinterpret_cast<DDHAL_CALLBACK>(DrawPrimitives));
}
