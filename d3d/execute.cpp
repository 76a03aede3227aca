// RenderPrimitive: one execute-buffer instruction, from the context lookup
// through the dirty protocol to the renderer of the instruction's slot.
#include "d3d/execute.h"

#include <cstdint>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "d3d/drawprim.h"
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

bool LocateExecuteBatch(const D3DHAL_RENDERPRIMITIVEDATA* request, ExecuteBatch* batch) {
  const D3DINSTRUCTION& ins = request->diInstruction;
  const BYTE *exe, *tl;
  uint64_t exeSize, tlSize;
  if (!BufferOf(request->lpExeBuf, &exe, &exeSize) || !BufferOf(request->lpTLBuf, &tl, &tlSize))
    return false;
  // The last record ends inside the execute buffer (the records may overlap
  // when bSize is below the record size; each still lies before that end).
  const uint64_t end =
      uint64_t{request->dwOffset} + uint64_t{ins.wCount - 1u} * ins.bSize + RecordSize(ins.bOpcode);
  if (ins.wCount == 0 || end > exeSize || request->dwTLOffset > tlSize) return false;
  // The renderers read the vertices in place, a float at a time: a vertex
  // array off a dword boundary is no TL buffer the runtime builds.
  if ((reinterpret_cast<FLATPTR>(tl) + request->dwTLOffset) & 3) return false;
  const uint64_t vertexCount = (tlSize - request->dwTLOffset) / sizeof(D3DTLVERTEX);
  const BYTE* records = exe + request->dwOffset;
  if (!IndicesInside(ins.bOpcode, records, ins.bSize, ins.wCount, vertexCount)) return false;
  // Several triangle renderers (family 10's, device 9's textured and fast
  // packets) read the records 8 bytes apart whatever bSize says: those
  // records must lie inside too.
  if (ins.bOpcode == D3DOP_TRIANGLE && ins.bSize != sizeof(D3DTRIANGLE) &&
      (uint64_t{request->dwOffset} + uint64_t{ins.wCount} * sizeof(D3DTRIANGLE) > exeSize ||
       !IndicesInside(ins.bOpcode, records, sizeof(D3DTRIANGLE), ins.wCount, vertexCount)))
    return false;
  batch->records = records;
  batch->vertices = reinterpret_cast<D3DTLVERTEX*>(const_cast<BYTE*>(tl) + request->dwTLOffset);
  return true;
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
  ExecuteBatch batch{};
  const bool drawable = Drawable(ins.bOpcode);
  if (drawable && !LocateExecuteBatch(request, &batch)) {
    request->ddrval = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
  }

  DriverBlock* block = ctx->lpDriverBlock;
  if (ctx->dwModeGeneration != block->dwModeChangeCount) {
    ctx->dwModeGeneration = block->dwModeChangeCount;
    block->bTargetsMoved = 1;
  }
  DriverBusy busy(block);
  MakeContextCurrent(ctx);
  if (block->bTargetsMoved) ctx->dwDirty |= DIRTY_TARGET;
  if (ctx->bZVisible) {
    request->dwStatus &= ~D3DSTATUS_ZNOTVISIBLE;
    request->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  if (!ValidatePrimitiveState(ctx, ins.bOpcode)) {
    request->ddrval = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
  }
  request->ddrval = DD_OK;
  if (!drawable) return DDHAL_DRIVER_HANDLED;
  // A slot whose renderer is not part of the driver (or that this device
  // never fills) is empty: the batch is refused, never called.
  const ExecuteRenderer renderer = SlotOf(ctx, ins.bOpcode);
  if (!renderer) {
    request->ddrval = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
  }
  renderer(ctx, &request->diInstruction, batch.vertices, batch.records);
  return DDHAL_DRIVER_HANDLED;
}
