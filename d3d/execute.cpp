// RenderPrimitive: one execute-buffer instruction, from the context lookup
// through the dirty protocol to the renderer of the instruction's slot.
#include "d3d/execute.h"

#include <cstdint>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/request.h"
#include "d3d/drawprim.h"
#include "d3d/subdivide.h"
#include "d3d/validate.h"

namespace {

// A buffer's memory and size, or false when it has none.
bool BufferOf(const DDRAWI_DDRAWSURFACE_LCL* surface, const BYTE** base, uint64_t* size) {
  if (!surface || !surface->lpGbl || surface->lpGbl->fpVidMem == 0) return false;
  *base = reinterpret_cast<const BYTE*>(surface->lpGbl->fpVidMem);
  *size = surface->lpGbl->dwLinearSize;
  return true;
}

DWORD RecordSize(BYTE opcode) {
  switch (opcode) {
    case D3DOP_TRIANGLE: return sizeof(D3DTRIANGLE);
    case D3DOP_LINE: return sizeof(D3DLINE);
    default: return sizeof(D3DPOINT);
  }
}

// Every vertex index of every record is below `vertexCount`.
bool IndicesInside(BYTE opcode, const BYTE* records, DWORD stride, DWORD count,
                   uint64_t vertexCount) {
  for (DWORD i = 0; i < count; ++i, records += stride) {
    WORD w[4];
    __builtin_memcpy(w, records, RecordSize(opcode));
    switch (opcode) {
      case D3DOP_TRIANGLE:
        if (w[0] >= vertexCount || w[1] >= vertexCount || w[2] >= vertexCount) return false;
        break;
      case D3DOP_LINE:
        if (w[0] >= vertexCount || w[1] >= vertexCount) return false;
        break;
      default:  // D3DPOINT: wCount vertices from wFirst
        if (uint64_t{w[1]} + w[0] > vertexCount) return false;
        break;
    }
  }
  return true;
}

ExecuteRenderer SlotOf(const D3DContext* ctx, BYTE opcode) {
  switch (opcode) {
    case D3DOP_TRIANGLE: return ctx->pfnTriangle;
    case D3DOP_LINE: return ctx->pfnLine;
    default: return ctx->pfnPoint;
  }
}

bool Drawable(BYTE opcode) { return opcode >= D3DOP_POINT && opcode <= D3DOP_TRIANGLE; }

}  // namespace

bool LocateExecuteBatch(const D3DHAL_RENDERPRIMITIVEDATA* request, DWORD stride,
                        ExecuteBatch* batch) {
  const D3DINSTRUCTION& ins = request->diInstruction;
  const BYTE *exe, *tl;
  uint64_t exeSize, tlSize;
  if (!BufferOf(request->lpExeBuf, &exe, &exeSize) || !BufferOf(request->lpTLBuf, &tl, &tlSize))
    return false;
  // The last record ends inside the execute buffer (the records may overlap
  // when the stride is below the record size; each still lies before that
  // end).
  const uint64_t end =
      uint64_t{request->dwOffset} + uint64_t{ins.wCount - 1u} * stride + RecordSize(ins.bOpcode);
  if (ins.wCount == 0 || end > exeSize || request->dwTLOffset > tlSize) return false;
  // The renderers read whole vertices where they lie: the runtime's vertices
  // start on a 32-byte step of its TL buffer, never between two words.
  const BYTE* vertices = tl + request->dwTLOffset;
  if (reinterpret_cast<FLATPTR>(vertices) % alignof(D3DTLVERTEX) != 0) return false;
  const uint64_t vertexCount = (tlSize - request->dwTLOffset) / sizeof(D3DTLVERTEX);
  const BYTE* records = exe + request->dwOffset;
  if (!IndicesInside(ins.bOpcode, records, stride, ins.wCount, vertexCount)) return false;
  batch->records = records;
  batch->vertices = reinterpret_cast<D3DTLVERTEX*>(const_cast<BYTE*>(vertices));
  return true;
}

DWORD RecordStride(ExecuteRenderer renderer, const D3DINSTRUCTION& ins) {
  if (ins.bOpcode == D3DOP_TRIANGLE &&
      (renderer == TriSubdivideDepth || renderer == Renderers().execute[ER_TriFamily10]))
    return sizeof(D3DTRIANGLE);
  return ins.bSize;
}

DWORD WINAPI RenderPrimitive(D3DHAL_RENDERPRIMITIVEDATA* request) {
  const D3DINSTRUCTION& ins = request->diInstruction;
  if (ins.wCount == 0 || g.bNullDriver) {
    request->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  D3DContext* ctx = LookupContext(request->dwhContext);
  if (!ctx) {
    request->ddrval = D3DHAL_CONTEXT_BAD;
    return DDHAL_DRIVER_HANDLED;
  }
  // The runtime's offsets, counts and indices are checked before anything
  // reaches the chip: a renderer reads every record and vertex it is given.
  // The records lie bSize apart, as the instruction describes them.
  ExecuteBatch batch{};
  const bool drawable = Drawable(ins.bOpcode);
  if (drawable && !LocateExecuteBatch(request, ins.bSize, &batch))
    return Refuse(request, E_INVALIDARG);

  DriverBusy busy(ctx->lpDriverBlock);
  MakeContextCurrent(ctx);
  CheckModeChange(ctx);
  if (ctx->bZVisible) {
    request->dwStatus &= ~D3DSTATUS_ZNOTVISIBLE;
    request->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  if (!ValidatePrimitiveState(ctx, ins.bOpcode)) return Refuse(request, E_INVALIDARG);
  request->ddrval = DD_OK;
  if (!drawable) return DDHAL_DRIVER_HANDLED;
  // A slot whose renderer is not part of the driver (or that this device
  // never fills) is empty: the batch is refused, never called.
  const ExecuteRenderer renderer = SlotOf(ctx, ins.bOpcode);
  if (!renderer) return Refuse(request, E_INVALIDARG);
  // A renderer that takes its records at another stride than bSize reads
  // other records: they are checked where it reads them.
  const DWORD stride = RecordStride(renderer, ins);
  if (stride != ins.bSize && !LocateExecuteBatch(request, stride, &batch))
    return Refuse(request, E_INVALIDARG);
  renderer(ctx, &request->diInstruction, batch.vertices, batch.records);
  return DDHAL_DRIVER_HANDLED;
}
