// TriSubdivided: the band list of the alpha-band subdivision, drawn the way
// TriIndexed draws a triangle it keeps (render/drawprim/indexed.h), with
// three differences: an index word names a request vertex or a band vertex,
// nothing is culled, and a mip-mapped triangle's level is the word after
// its indices instead of one chosen from its areas.
//
// Slot matching works on the sign-extended index words, so request vertex
// 5 (0x0005) and band vertex 5 (0xfffa) are different vertices.
#include "render/drawprim/bands.h"
#include "render/drawprim/indexed.h"
#include "render/drawprim/renderers.h"

namespace {

template <bool AA, DWORD Form>
void BandWalkOf(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data, const WORD* p,
                const D3DTLVERTEX* bandVertices) {
  const auto* vertices = static_cast<const D3DTLVERTEX*>(data->lpvVertices);
  IndexedTriangles<AA, Form> tris(ctx);
  const bool mipWord = tris.MipWords();
  DriverBlock* block = ctx->lpDriverBlock;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect);
  TriangleRoom room(cmd, block->lpBoard, tris.Largest());
  for (DWORD rest = data->dwNumIndices / 3; rest; --rest) {
    IndexedTriangle t;
    DWORD idx[3];
    for (int k = 0; k < 3; ++k) {
      const auto w = static_cast<int16_t>(p[k]);
      idx[k] = static_cast<DWORD>(static_cast<LONG>(w));
      t.v[k] = w >= 0 ? vertices + w : bandVertices + ~w;
    }
    t.idx = CornerIndices(idx[0], idx[1], idx[2]);
    LONG level = MIP_CHOOSE;
    if (mipWord) {
      level = static_cast<int16_t>(p[3]);
      ++p;
    }
    p += 3;
    // The area is not needed: nothing is culled and the level is given.
    t.a = 0.0f;
    if (room.Take())
      room.Done(true, tris.template Draw<UNPACED>(cmd, t, level));
    else
      room.Done(false, tris.template Draw<PACED>(cmd, t, level));
  }
  cmd.Commit();
  tris.Store();
}

template <bool AA>
void BandWalk(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data, const WORD* p,
              const D3DTLVERTEX* bandVertices) {
  WithWalkForm(ctx->dwRenderFlags,
               [&](auto form) { BandWalkOf<AA, form()>(ctx, data, p, bandVertices); });
}

}  // namespace

void TriSubdivided(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                   const WORD* bands, const D3DTLVERTEX* bandVertices) {
  BandWalk<SCREEN>(ctx, data, bands, bandVertices);
}
void TriSubdividedAA(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                     const WORD* bands, const D3DTLVERTEX* bandVertices) {
  BandWalk<DOUBLED>(ctx, data, bands, bandVertices);
}
