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
// per-call state.
void TriIndexedUnbanded(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                        const WORD* first, DWORD count);
void TriIndexedUnbandedAA(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                          const WORD* first, DWORD count);

// The solid strip and fan walker and its adaptors. A walker takes the
// request in the DRAWONEPRIMITIVE layout (PrimitiveType, lpvVertices and
// dwNumVertices read) and an index array or none; with an index array
// every index must address a vertex of the array (the indexed adaptor
// checks them against the request's dwNumVertices). Type 6 is a fan,
// type 4 a list of separate triangles, any other type a strip.
void WINAPI TriStripFan(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                        const WORD* indices);
void WINAPI TriStripFanAA(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                          const WORD* indices);
void WINAPI DrawPrimTriStripFan(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawPrimTriStripFanAA(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimTriStripFan(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimTriStripFanAA(D3DContext* ctx,
                                         D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);

// Wireframe: each triangle's edges ab, cb, ca as lines between slots 0
// and 1.
void WINAPI WireStripFan(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                         const WORD* indices);
void WINAPI WireStripFanAA(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                           const WORD* indices);
void WINAPI DrawPrimWireStripFan(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawPrimWireStripFanAA(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimWireStripFan(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimWireStripFanAA(D3DContext* ctx,
                                          D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);

// Point fill: each triangle's vertices a, b, c as one-pixel lines from
// (x, y) to (x, y + 1).
void WINAPI PointFillStripFan(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                              const WORD* indices);
void WINAPI PointFillStripFanAA(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                                const WORD* indices);
void WINAPI DrawPrimPointFillStripFan(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawPrimPointFillStripFanAA(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimPointFillStripFan(D3DContext* ctx,
                                             D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimPointFillStripFanAA(D3DContext* ctx,
                                               D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
