// Lines and points through the setup unit on every family: each line loads
// its endpoints into vertex slots 0 and 1 and StartLine draws from slot 0 to
// slot 1; a point is the one-pixel line from (x, y) to (x, y + 1). Every call
// is framed by RasterOptions = 0x20 before and the resting value after (0,
// or 0x20 on device 4 without the setup unit), also when it draws nothing.
#pragma once

#include "d3d/context.h"

// Execute-buffer renderers (pfnLine, pfnPoint). LinePacked: families 4 and
// 10; LineSetupUnit: family 1 (colour banks, specular as fog, its own
// last-pixel rule); PointViaPointList: families 4 and 10, one point run per
// D3DPOINT record. Vertex indices are used as given: the execute-buffer
// entry checks them against the vertex count before any renderer runs.
void WINAPI LinePacked(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                       const void* records);
void WINAPI LineSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                          const void* records);
void WINAPI PointViaPointList(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                              const void* records);

// The strip of data->dwNumVertices vertices of data->lpvVertices (through
// `indices` when given): dwNumVertices - 1 lines, none below two vertices.
void WINAPI LineStrip(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                      const WORD* indices);
// `count` points (none when count <= 0): vertices[i], or vertices[indices[i]].
void WINAPI PointList(D3DContext* ctx, const D3DTLVERTEX* vertices, LONG count,
                      const WORD* indices);

// The DrawPrimitive adaptors the front end calls. The indexed ones draw the
// index list (its count drives the loop); an index that names no vertex of
// the request's dwNumVertices makes the call draw nothing.
void WINAPI PointListFromRecord(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                                const WORD* indices);
void WINAPI DrawPrimLineStrip(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimLineStrip(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
void WINAPI DrawPrimPointList(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimPointList(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
