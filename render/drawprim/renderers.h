// The DrawPrimitive renderers of device 9 (family 4, PCI ids 9 and 0x3d07):
// what the front end's indexed triangle lists are drawn with while the
// fill mode is solid. Each has an antialias twin (AA) that sends X and Y
// doubled and decides everything else on the undoubled triangle.
#pragma once

#include "d3d/context.h"

// The whole index list of the request, three indices per triangle.
void WINAPI TriIndexed(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
void WINAPI TriIndexedAA(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);

// `count` indices from `first` (inside the request's index list) with fresh
// per-call state, every triangle in one piece whatever its alphas.
void TriIndexedUnbanded(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                        const WORD* first, DWORD count);
void TriIndexedUnbandedAA(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                          const WORD* first, DWORD count);

// The alpha bands: the run of triangles from `first` whose vertex alphas
// differ (data->dwNumIndices counts the indices from `first` to the end of
// the list), cut along lines of equal alpha into band triangles and drawn
// with TriSubdivided. Returns the indices taken over, culled triangles
// included: a multiple of three, up to data->dwNumIndices rounded down.
// When the shared heap cannot give the scratch buffers, the whole rest of
// the list is drawn by TriIndexedUnbanded and its whole count returned.
DWORD TriSubdivideAlpha(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                        const WORD* first);
DWORD TriSubdivideAlphaAA(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                          const WORD* first);

// A band list (render/drawprim/bands.h) of data->dwNumIndices / 3 band
// triangles over the request's vertices and `bandVertices`, drawn as
// TriIndexed draws a kept triangle, without culling.
void TriSubdivided(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                   const WORD* bands, const D3DTLVERTEX* bandVertices);
void TriSubdividedAA(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                     const WORD* bands, const D3DTLVERTEX* bandVertices);

// A strip and fan walker, its antialias twin and the adaptors that put
// them into the DrawPrimitive slots. A walker takes the request in the
// DRAWONEPRIMITIVE layout (PrimitiveType, lpvVertices and dwNumVertices
// read) and an index array or none; with an index array every index must
// address a vertex of the array (the indexed adaptor checks them against
// the request's dwNumVertices). Type 6 is a fan, type 4 a list of separate
// triangles, any other type a strip.
#define QOVA_STRIP_FAN_WALKER(name)                                                                \
  void WINAPI name(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data, const WORD* indices); \
  void WINAPI name##AA(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,                   \
                       const WORD* indices);                                                       \
  void WINAPI DrawPrim##name(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);                  \
  void WINAPI DrawPrim##name##AA(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);              \
  void WINAPI DrawIndexedPrim##name(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);    \
  void WINAPI DrawIndexedPrim##name##AA(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);

// Solid: the slots carry the strip or fan, one new vertex a triangle.
QOVA_STRIP_FAN_WALKER(TriStripFan)
// Wireframe: each triangle's edges ab, cb, ca as lines between slots 0, 1.
QOVA_STRIP_FAN_WALKER(WireStripFan)
// Point fill: each triangle's vertices as lines from (x, y) to (x, y + 1).
QOVA_STRIP_FAN_WALKER(PointFillStripFan)
