// The DrawPrimitive front end.
#include "d3d/drawprim.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/request.h"
#include "d3d/renderers.h"
#include "d3d/validate.h"

namespace {

constexpr DWORD kVertexBytes = sizeof(D3DTLVERTEX);
// A batch of 64 strip or fan triangles spans 66 vertices; the next batch
// starts 64 vertices on (sharing two).
constexpr DWORD kBatchVertices = DRAWPRIM_BATCH_TRIANGLES + 2;

D3DTLVERTEX* VertexAt(LPVOID base, DWORD i) { return static_cast<D3DTLVERTEX*>(base) + i; }

// The triangle-list renderer; an empty slot draws nothing.
void DrawList(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* list) {
  if (ctx->pfnDrawIndexedPrim) ctx->pfnDrawIndexedPrim(ctx, list);
}

// A list record for the renderer from a request's identity.
template <typename Request>
D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA ListRecord(const Request& r) {
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA list{};
  list.dwhContext = r.dwhContext;
  list.dwFlags = r.dwFlags;
  list.PrimitiveType = D3DPT_TRIANGLELIST;
  list.VertexType = r.VertexType;
  return list;
}

void Draw(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA& list, LPVOID vertices, DWORD n,
          const IndexTable& table, DWORD indices) {
  list.lpvVertices = vertices;
  list.dwNumVertices = n;
  list.lpwIndices = const_cast<WORD*>(table.data());
  list.dwNumIndices = indices;
  DrawList(ctx, &list);
}

void DrawTriangleList(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA& r) {
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA list = ListRecord(r);
  LPVOID v = r.lpvVertices;
  DWORD n = r.dwNumVertices;
  for (; n > DRAWPRIM_BATCH_INDICES; n -= DRAWPRIM_BATCH_INDICES) {
    Draw(ctx, list, v, DRAWPRIM_BATCH_INDICES, ListIndexTable, DRAWPRIM_BATCH_INDICES);
    v = VertexAt(v, DRAWPRIM_BATCH_INDICES);
  }
  if (n) Draw(ctx, list, v, n, ListIndexTable, n);
}

void DrawTriangleStrip(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA& r) {
  DWORD n = r.dwNumVertices;
  if (n < 3) return;
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA list = ListRecord(r);
  LPVOID v = r.lpvVertices;
  // Batches advance by an even count, so the table's winding holds in each.
  for (; n > kBatchVertices; n -= DRAWPRIM_BATCH_TRIANGLES) {
    Draw(ctx, list, v, kBatchVertices, StripIndexTable, DRAWPRIM_BATCH_INDICES);
    v = VertexAt(v, DRAWPRIM_BATCH_TRIANGLES);
  }
  Draw(ctx, list, v, n, StripIndexTable, 3 * (n - 2));
}

// Each batch goes to the renderer as its own copy of the batch's vertices
// with the fan's centre in front, so the caller's array is never written.
void DrawTriangleFan(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA& r) {
  DWORD n = r.dwNumVertices;
  if (n < 3) return;
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA list = ListRecord(r);
  if (n <= kBatchVertices) {
    Draw(ctx, list, r.lpvVertices, n, FanIndexTable, 3 * (n - 2));
    return;
  }
  D3DTLVERTEX batch[kBatchVertices];
  batch[0] = *VertexAt(r.lpvVertices, 0);
  DWORD start = 0;
  for (;;) {
    const DWORD count = n > kBatchVertices ? kBatchVertices : n;
    memcpy(&batch[1], VertexAt(r.lpvVertices, start + 1), (count - 1) * kVertexBytes);
    Draw(ctx, list, batch, count, FanIndexTable,
         count == kBatchVertices ? DRAWPRIM_BATCH_INDICES : 3 * (count - 2));
    if (n <= kBatchVertices) break;
    start += DRAWPRIM_BATCH_TRIANGLES;
    n -= DRAWPRIM_BATCH_TRIANGLES;
  }
}

// Line lists as one two-vertex strip per segment, on a copy of the request.
void DrawLineList(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA& r) {
  const DrawPrimListRenderer lineStrip = Renderers().lines.lineStrip;
  if (!lineStrip) return;
  D3DHAL_DRAWONEPRIMITIVEDATA segment = r;
  segment.PrimitiveType = D3DPT_LINESTRIP;
  segment.dwNumVertices = 2;
  for (DWORD i = 0; i < r.dwNumVertices >> 1; ++i) {
    segment.lpvVertices = VertexAt(r.lpvVertices, 2 * i);
    lineStrip(ctx, &segment);
  }
}

// Every index of the list names a vertex of the buffer given.
bool IndicesInside(const WORD* indices, DWORD count, DWORD vertices) {
  if (count && !indices) return false;
  for (DWORD i = 0; i < count; ++i)
    if (indices[i] >= vertices) return false;
  return true;
}

// Indexed strips (fan false) and fans in batches of 64 triangles through
// the scratch list; triangle t of a batch uses indices t, t+1, t+2 of it.
void DrawIndexedStripFan(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA& r, bool fan) {
  DWORD n = r.dwNumIndices;
  if (n < 3) return;
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA list = ListRecord(r);
  list.lpvVertices = r.lpvVertices;
  list.dwNumVertices = r.dwNumVertices;
  list.lpwIndices = g.StripFanIndexScratch;
  const WORD* i = r.lpwIndices;
  const WORD centre = i[0];
  for (;;) {
    const DWORD triangles = n > kBatchVertices ? DRAWPRIM_BATCH_TRIANGLES : n - 2;
    WORD* out = g.StripFanIndexScratch;
    for (DWORD t = 0; t < triangles; ++t, out += 3) {
      if (fan) {
        out[0] = i[t + 1];
        out[1] = i[t + 2];
        out[2] = centre;
      } else {
        out[0] = i[t];
        out[1] = i[t % 2 ? t + 2 : t + 1];
        out[2] = i[t % 2 ? t + 1 : t + 2];
      }
    }
    list.dwNumIndices = 3 * triangles;
    DrawList(ctx, &list);
    if (n <= kBatchVertices) break;
    i += DRAWPRIM_BATCH_TRIANGLES;
    n -= DRAWPRIM_BATCH_TRIANGLES;
  }
}

void DrawIndexedLineList(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA& r) {
  const DrawPrimRenderer lineStrip = Renderers().lines.indexedLineStrip;
  if (!lineStrip) return;
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA segment = r;
  segment.PrimitiveType = D3DPT_LINESTRIP;
  segment.dwNumIndices = 2;
  for (DWORD i = 0; i < r.dwNumIndices >> 1; ++i) {
    segment.lpwIndices = r.lpwIndices + 2 * i;
    lineStrip(ctx, &segment);
  }
}

bool ValidType(DWORD type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// The common start of the three entries: the context, or the answer.
template <typename Request>
D3DContext* Start(Request* request) {
  if (g.bNullDriver) {
    request->ddrval = DD_OK;
    return nullptr;
  }
  D3DContext* ctx = LookupContext(request->dwhContext);
  if (!ctx) request->ddrval = D3DHAL_CONTEXT_BAD;
  return ctx;
}

}  // namespace

DWORD WINAPI ValidatePrimitiveState(D3DContext* ctx, DWORD key) {
  DriverBlock* block = ctx->lpDriverBlock;
  CheckModeChange(ctx);
  CheckTextureChanged(ctx);
  if (key != ctx->dwLastPrimKey) ctx->dwDirty |= DIRTY_RENDERERS;
  if (ctx->dwDirty) {
    if (ctx->pfnValidate) ctx->pfnValidate(block, ctx, key);
    // The hook never clears the word: DIRTY_TEXTURE means it loaded.
    if (ctx->dwDirty & DIRTY_TEXTURE) NoteTextureLoaded(ctx);
    ctx->dwDirty = 0;
    if (!ctx->bTextureValid) {
      ctx->dwDirty = DIRTY_TEXTURE;
      return 0;
    }
  }
  return 1;
}

DWORD WINAPI DispatchOnePrimitive(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* request) {
  if (!ValidatePrimitiveState(ctx, PrimKeyOfDrawPrim(request->PrimitiveType)))
    return Refuse(request, E_INVALIDARG);
  const D3DHAL_DRAWONEPRIMITIVEDATA& r = *request;
  request->ddrval = DD_OK;
  if (r.dwNumVertices && !r.lpvVertices) return Refuse(request, E_INVALIDARG);
  switch (r.PrimitiveType) {
    case D3DPT_POINTLIST:
      if (Renderers().lines.pointList) Renderers().lines.pointList(ctx, request);
      break;
    case D3DPT_LINELIST: DrawLineList(ctx, r); break;
    case D3DPT_LINESTRIP:
      if (Renderers().lines.lineStrip) Renderers().lines.lineStrip(ctx, request);
      break;
    case D3DPT_TRIANGLELIST: DrawTriangleList(ctx, r); break;
    case D3DPT_TRIANGLESTRIP: DrawTriangleStrip(ctx, r); break;
    case D3DPT_TRIANGLEFAN: DrawTriangleFan(ctx, r); break;
    default: return DDHAL_DRIVER_NOTHANDLED;
  }
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI DrawOnePrimitive(D3DHAL_DRAWONEPRIMITIVEDATA* request) {
  D3DContext* ctx = Start(request);
  if (!ctx) return DDHAL_DRIVER_HANDLED;
  DriverBusy busy(ctx->lpDriverBlock);
  MakeContextCurrent(ctx);
  return DispatchOnePrimitive(ctx, request);
}

DWORD WINAPI DrawOneIndexedPrimitive(D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* request) {
  D3DContext* ctx = Start(request);
  if (!ctx) return DDHAL_DRIVER_HANDLED;
  DriverBusy busy(ctx->lpDriverBlock);
  MakeContextCurrent(ctx);
  const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA& r = *request;
  if (!ValidatePrimitiveState(ctx, PrimKeyOfDrawIndexed(r.PrimitiveType)))
    return Refuse(request, E_INVALIDARG);
  request->ddrval = DD_OK;
  if (!ValidType(r.PrimitiveType)) return DDHAL_DRIVER_NOTHANDLED;
  // Nothing is drawn from an index that names no vertex of the buffer.
  if ((r.dwNumVertices && !r.lpvVertices) ||
      !IndicesInside(r.lpwIndices, r.dwNumIndices, r.dwNumVertices))
    return Refuse(request, E_INVALIDARG);
  switch (r.PrimitiveType) {
    case D3DPT_POINTLIST:
      if (Renderers().lines.indexedPointList) Renderers().lines.indexedPointList(ctx, request);
      break;
    case D3DPT_LINELIST: DrawIndexedLineList(ctx, r); break;
    case D3DPT_LINESTRIP:
      if (Renderers().lines.indexedLineStrip) Renderers().lines.indexedLineStrip(ctx, request);
      break;
    case D3DPT_TRIANGLELIST: {
      // Whole triangles only: a trailing one or two indices are left out.
      D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA list = r;
      list.dwNumIndices -= list.dwNumIndices % 3;
      if (list.dwNumIndices) DrawList(ctx, &list);
      break;
    }
    case D3DPT_TRIANGLESTRIP: DrawIndexedStripFan(ctx, r, false); break;
    case D3DPT_TRIANGLEFAN: DrawIndexedStripFan(ctx, r, true); break;
  }
  return DDHAL_DRIVER_HANDLED;
}

namespace {

// [p, p + bytes) is readable and inside the stream's bound from `begin`.
bool StreamHas(const BYTE* begin, const BYTE* p, DWORD bytes) {
  const FLATPTR offset = reinterpret_cast<FLATPTR>(p) - reinterpret_cast<FLATPTR>(begin);
  if (reinterpret_cast<FLATPTR>(p) < reinterpret_cast<FLATPTR>(begin) ||
      offset > DRAWPRIMITIVES_MAX_STREAM_BYTES || bytes > DRAWPRIMITIVES_MAX_STREAM_BYTES - offset)
    return false;
  return !IsBadReadPtr(p, bytes);
}

}  // namespace

DWORD WINAPI DrawPrimitives(D3DHAL_DRAWPRIMITIVESDATA* request) {
  D3DContext* ctx = Start(request);
  if (!ctx) return DDHAL_DRIVER_HANDLED;
  DriverBusy busy(ctx->lpDriverBlock);
  MakeContextCurrent(ctx);
  D3DHAL_DRAWONEPRIMITIVEDATA one{};
  one.dwhContext = request->dwhContext;
  one.dwFlags = request->dwFlags;
  const BYTE* begin = static_cast<const BYTE*>(request->lpvData);
  const BYTE* p = begin;
  for (;;) {
    D3DHAL_DRAWPRIMCOUNTS counts;
    if (!p || !StreamHas(begin, p, sizeof counts)) return Refuse(request, E_INVALIDARG);
    memcpy(&counts, p, sizeof counts);
    const BYTE* q = p + sizeof counts;
    const DWORD stateBytes = 8u * counts.wNumStateChanges;
    if (counts.wNumStateChanges) {
      if (!StreamHas(begin, q, stateBytes)) return Refuse(request, E_INVALIDARG);
      if (ctx->pfnRenderState) {
        const HRESULT hr = ctx->pfnRenderState(ctx, counts.wNumStateChanges, q);
        request->ddrval = hr;
        if (hr != DD_OK) return DDHAL_DRIVER_HANDLED;
      }
    }
    // The vertices start at the next 32-byte boundary.
    const FLATPTR end = reinterpret_cast<FLATPTR>(q) + stateBytes;
    // (The distance is added, not the address: p plus an address wraps.)
    const BYTE* vertices = p + (((end + 31) & ~FLATPTR{31}) - reinterpret_cast<FLATPTR>(p));
    if (counts.wNumVertices == 0) {
      request->ddrval = DD_OK;
      return DDHAL_DRIVER_HANDLED;
    }
    const DWORD vertexBytes = kVertexBytes * counts.wNumVertices;
    if (!StreamHas(begin, vertices, vertexBytes)) return Refuse(request, E_INVALIDARG);
    one.PrimitiveType = counts.wPrimitiveType;
    one.VertexType = counts.wVertexType;
    one.lpvVertices = const_cast<BYTE*>(vertices);
    one.dwNumVertices = counts.wNumVertices;
    one.ddrval = DD_OK;
    const DWORD result = DispatchOnePrimitive(ctx, &one);
    if (one.ddrval != DD_OK) {
      request->ddrval = one.ddrval;
      return result;
    }
    p = vertices + vertexBytes;
  }
}
