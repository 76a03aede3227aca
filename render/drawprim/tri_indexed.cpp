// TriIndexed: the indexed triangle lists of the DrawPrimitive front end
// through the setup unit's three vertex slots. A vertex a slot already holds
// from the previous triangle is not sent again, so a list that walks a mesh
// sends about one vertex per triangle (the words: render/drawprim/indexed.h).
//
// A triangle whose vertex alphas differ would be drawn with its first
// vertex's alpha: while "Direct3DHAL.Quality" is above 0 the run of such
// triangles starting there goes to TriSubdivideAlpha, which cuts them into
// bands of one alpha each, and the walk goes on behind the run with its
// slots and level words forgotten.
//
// The request is read only. Its contract: dwNumIndices is a multiple of
// three and every index lies below dwNumVertices. The front end checks
// both; the walk checks them again, so a request that breaks them cannot
// make it read outside its arrays: trailing indices short of a triangle
// are ignored and a triangle that names a vertex past the array is dropped.
#include "core/globals.h"
#include "render/drawprim/bands.h"
#include "render/drawprim/indexed.h"
#include "render/drawprim/renderers.h"

namespace {

constexpr bool BANDED = true, UNBANDED = false;

// One test for the two alpha bytes (bits 24-31): set bits there in either
// difference.
inline bool AlphasDiffer(const D3DTLVERTEX* const v[3]) {
  const DWORD c = v[0]->color;
  return ((c ^ v[1]->color) | (c ^ v[2]->color)) >= 0x01000000u;
}

// Whether no vertex of the first n has a finding: `step` ORs a vertex's
// finding into an accumulator (a word or a vector, from `none`), `found`
// reads it. Read in steps of eight, leaving at the first step that finds
// one.
template <typename Acc, typename Step, typename Found>
bool NoneFound(const D3DTLVERTEX* v, DWORD n, Acc none, Step step, Found found) {
  DWORD i = 0;
  for (; i + 8 <= n; i += 8) {
    Acc acc = none;
    for (DWORD k = 0; k < 8; ++k) acc = step(acc, v[i + k]);
    if (found(acc)) return false;
  }
  Acc acc = none;
  for (; i < n; ++i) acc = step(acc, v[i]);
  return !found(acc);
}

// Whether the first n vertices share one alpha byte: then no triangle of
// them has alphas that differ, and the walk need test none.
[[gnu::noinline]] bool OneAlpha(const D3DTLVERTEX* v, DWORD n) {
  if (n == 0) return true;
  const DWORD a = v[0].color;
  return NoneFound(
      v, n, DWORD{0}, [a](DWORD d, const D3DTLVERTEX& x) { return d | (x.color ^ a); },
      [](DWORD d) { return d >= 0x01000000u; });
}

// Whether the u and v of the first n vertices lie inside the re-base
// limits (below them in size, and none a NaN): then no triangle of them
// passes a limit (AdjustTexCoords).
[[gnu::noinline]] bool UVInside(const D3DTLVERTEX* v, DWORD n, float limitU, float limitV) {
  const __m128 limits = _mm_setr_ps(limitU, limitV, 0.0f, 0.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_setr_epi32(0x7fffffff, 0x7fffffff, 0, 0));
  // Lanes 0, 1: a coordinate whose size is not below its limit.
  return NoneFound(
      v, n, _mm_setzero_ps(),
      [&](__m128 out, const D3DTLVERTEX& x) {
        return _mm_or_ps(out, _mm_cmpnlt_ps(_mm_and_ps(TexUV(x), magnitude), limits));
      },
      [](__m128 out) { return (_mm_movemask_ps(out) & 3) != 0; });
}

// A triangle outside a batch, through the stretch's second writer: its own
// reservation and its paced words.
// (Three arguments: all of them go in registers. Its mip level is chosen
// again from the areas, as the walk chose it.)
template <bool AA, DWORD Form>
[[gnu::noinline]] void DrawReserved(CommandWriter& paced, IndexedTriangles<AA, Form>& tris,
                                    const IndexedTriangle& t) {
  paced.Reserve<PRIMITIVE_ROOM>();
  tris.template Draw<PACED>(paced, t);
  paced.Commit();
}

// The triangles of [p, end) up to the first one to hand off (or end): each
// stretch between hand-offs has its own writers, so its FIFO credit starts
// at 0. The batches have a writer of their own, which never leaves the
// loop, and the triangles outside them another (only they are paced, so
// the credit is the one writer's it would be): the loop then makes no call
// that passes its arguments on the stack (a flush for a reservation, a
// FIFO wait), and the compiler leaves the frame pointer's register to the
// loop's values.
template <bool AA, DWORD Form>
QOVA_WRITER_INLINE const WORD* WalkUntilHandOff(bool banded, D3DContext* ctx,
                                                const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                                                IndexedTriangles<AA, Form>& tris, const WORD* p,
                                                const WORD* end) {
  const auto* vertices = static_cast<const D3DTLVERTEX*>(data->lpvVertices);
  const DWORD numVertices = data->dwNumVertices;
  const DWORD cullMode = tris.CullMode();
  const bool bands = banded && g.lQuality > 0;
  DriverBlock* block = ctx->lpDriverBlock;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect);
  CommandWriter paced(block, Pacing::Renderer, ctx->bDisconnect);
  BatchRoomOnly room(cmd, block->lpBoard, tris.Largest());
  // The bound test on the vector of the corner indices, which the slot
  // matching and the band test take too: lanes 0-2 below the vertex count,
  // lane 3 (NO_INDEX, negative) always. A count past 0x10000 tests as
  // 0x10000, above every index word, so the signed comparison holds.
  const __m128i bound =
      _mm_set1_epi32(static_cast<int>(numVertices < 0x10000 ? numVertices : 0x10000));
  for (; p != end; p += 3) {
    IndexedTriangle t;
    t.idx = CornerIndices(p);
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(bound, t.idx)) != 0xffff) continue;
    t.v[0] = vertices + p[0], t.v[1] = vertices + p[1], t.v[2] = vertices + p[2];
    const AreaProducts pq = AreaProductsOf(ScreenXY(*t.v[0]), ScreenXY(*t.v[1]), ScreenXY(*t.v[2]));
    if (CullDrops(cullMode, pq.p, pq.q)) continue;
    if (bands && AlphasDiffer(t.v) && BandIndices(t.idx)) [[unlikely]]
      break;
    t.a = pq.Area();
    // A textured triangle whose mip level changes goes outside the batch:
    // its level words may move the AGP window, which takes calls of their
    // own, so the batches' words need no level step. (It passes its own
    // room test as every triangle of the batch would: its words and the
    // hand-overs are the same.)
    LONG level = MIP_CHOOSE;
    bool newLevel = false;
    if constexpr (Form & RF_TEXTURE) {
      if (tris.MipWords()) {
        level = tris.LevelOf(t);
        newLevel = !tris.LevelSent(level);
      }
    }
    if (room.Take() && !newLevel)
      room.Done(true, tris.template Draw<UNPACED, true>(cmd, t, level));
    else {
      room.Done(false, false);
      DrawReserved(paced, tris, t);
    }
  }
  cmd.Commit();
  return p;
}

// The walk over `count` indices from `first`, in the loop of its form.
// `uvInside`: every vertex's u and v lie inside the re-base limits
// (UVInside).
template <bool AA, DWORD Form>
void IndexedWalkOf(bool banded, bool uvInside, D3DContext* ctx,
                   const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data, const WORD* first, DWORD count) {
  IndexedTriangles<AA, Form> tris(ctx);
  if constexpr (Form & RF_TEXTURE)
    if (uvInside) tris.KnowUVInside();
  const WORD* const end = first + count;
  for (const WORD* p = first; (p = WalkUntilHandOff<AA>(banded, ctx, data, tris, p, end)) != end;) {
    // The run from p on, in a copy of the request that counts only its
    // indices: the caller's record is left as it came.
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA run = *data;
    run.dwNumIndices = static_cast<DWORD>(end - p);
    tris.Store();
    DWORD taken = AA ? TriSubdivideAlphaAA(ctx, &run, p) : TriSubdivideAlpha(ctx, &run, p);
    if (taken == 0) {
      // Not taken over after all: drawn in one piece.
      IndexedWalkOf<AA, Form>(UNBANDED, uvInside, ctx, data, p, 3);
      taken = 3;
    }
    p += taken;
    tris.Forget();
  }
  tris.Store();
}

template <bool AA>
void IndexedWalk(bool banded, D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                 const WORD* first, DWORD count) {
  count -= count % 3;
  if (count == 0) return;
  // What the vertex array's vertices share, read where the array holds at
  // most half as many vertices as the list has indices, so that the reads
  // cost less than the triangles' own tests they spare (a short list into a
  // long array tests its own triangles): one alpha, and no triangle's
  // alphas are tested; u and v inside the re-base limits with the wrap rule
  // off, and no triangle's texture steps are tested.
  const auto* vertices = static_cast<const D3DTLVERTEX*>(data->lpvVertices);
  const DWORD n = data->dwNumVertices;
  const bool shared = n <= count / 2;
  if (banded && shared && OneAlpha(vertices, n)) banded = UNBANDED;
  const DWORD rf = ctx->dwRenderFlags;
  const bool uvInside = shared && (rf & RF_TEXTURE) &&
                        !(ctx->dwRenderState[D3DRENDERSTATE_WRAP0] & (WRAP_U | WRAP_V)) &&
                        UVInside(vertices, n, ctx->fRebaseLimitU, ctx->fRebaseLimitV);
  WithWalkForm(
      rf, [&](auto form) { IndexedWalkOf<AA, form()>(banded, uvInside, ctx, data, first, count); });
}

}  // namespace

void WINAPI TriIndexed(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  IndexedWalk<SCREEN>(BANDED, ctx, data, data->lpwIndices, data->dwNumIndices);
}
void WINAPI TriIndexedAA(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  IndexedWalk<DOUBLED>(BANDED, ctx, data, data->lpwIndices, data->dwNumIndices);
}
void TriIndexedUnbanded(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                        const WORD* first, DWORD count) {
  IndexedWalk<SCREEN>(UNBANDED, ctx, data, first, count);
}
void TriIndexedUnbandedAA(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                          const WORD* first, DWORD count) {
  IndexedWalk<DOUBLED>(UNBANDED, ctx, data, first, count);
}
