// Creation and destruction of Direct3D contexts.
#include "d3d/lifecycle.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/kernel.h"
#include "core/request.h"
#include "core/settings.h"
#include "core/videoheap.h"
#include "d3d/fingerprint.h"
#include "d3d/rendertarget.h"
#include "d3d/texture.h"
#include "ddraw/surface.h"

namespace {

DDRAWI_DDRAWSURFACE_LCL* LocalOf(const DDRAWI_DDRAWSURFACE_INT* surface) {
  return surface ? surface->lpLcl : nullptr;
}

// The lowest empty slot, or 0 when all 199 are taken.
DWORD FreeContextSlot() {
  for (DWORD h = FIRST_CONTEXT_HANDLE; h < CONTEXT_TABLE_SIZE; ++h)
    if (!g.ContextTable[h]) return h;
  return 0;
}

// Returns the record's memory and empties its slot. A marker naming the
// record is cleared too: a later context given the same memory must not be
// taken as already loaded.
void ReleaseContext(D3DContext* ctx) {
  BoardBlock* board = ctx->lpDriverBlock->lpBoard;
  if (board->dwLoadedState == LoadedStateOf(ctx)) board->dwLoadedState = LOADED_NONE;
  const DWORD handle = ctx->dwContextHandle;
  const DWORD hAlloc = ctx->hAlloc;
  const FLATPTR lpAlloc = ctx->lpAlloc;
  ctx->dwMagic = 0;
  g.ContextTable[handle] = nullptr;
  FreeKernelMemory(hAlloc, lpAlloc);
}

// Whether a live context other than `ctx`, of any process, draws on the
// display.
bool OtherContextOn(const DriverBlock* block, const D3DContext* ctx) {
  for (DWORD h = FIRST_CONTEXT_HANDLE; h < CONTEXT_TABLE_SIZE; ++h) {
    const D3DContext* other = g.ContextTable[h];
    if (other && other != ctx && other->lpDriverBlock == block) return true;
  }
  return false;
}

}  // namespace

DWORD WINAPI ContextCreate(D3DHAL_CONTEXTCREATEDATA* request) {
  DriverBlock* block = BlockOfDirectDraw(request->lpDDGbl);
  if (!block) return Refuse(request, E_INVALIDARG);
  // A target or Z buffer the driver did not make cannot be drawn into.
  DDRAWI_DDRAWSURFACE_LCL* target = LocalOf(request->lpDDS);
  DDRAWI_DDRAWSURFACE_LCL* zbuffer = LocalOf(request->lpDDSZ);
  if ((request->lpDDSZ && !SurfacePrivateOf(zbuffer)) || !SurfacePrivateOf(target))
    return Refuse(request, E_INVALIDARG);
  // Nor one outside the memory the family's target and depth registers
  // address, nor a Z buffer smaller than the target: the answer
  // SetRenderTarget gives.
  if (!DrawablePair(block, target, zbuffer)) return Refuse(request, DDERR_CURRENTLYNOTAVAIL);
  const DWORD handle = FreeContextSlot();
  if (!handle) {
    request->ddrval = D3DHAL_OUTOFCONTEXTS;
    return DDHAL_DRIVER_HANDLED;
  }
  DWORD hAlloc = 0;
  FLATPTR linear = 0;
  if (!AllocKernelMemory(&hAlloc, &linear, sizeof(D3DContext))) {
    request->ddrval = E_OUTOFMEMORY;
    return DDHAL_DRIVER_HANDLED;
  }
  auto* ctx = reinterpret_cast<D3DContext*>(linear);
  std::memset(ctx, 0, sizeof *ctx);

  BoardBlock* board = block->lpBoard;
  ctx->hAlloc = hAlloc;
  ctx->lpAlloc = linear;
  ctx->nPatchAttempts = PATCH_ATTEMPTS;
  ctx->lpDriverBlock = block;
  ctx->dwMagic = D3DCONTEXT_MAGIC;
  ctx->bDirectFifo = block->lDmaBufferIndex == -1 || ReadSetting(Setting::No3DDMA).IsOne() ? 1 : 0;
  ctx->lpTarget = target;
  ctx->lpZBuffer = zbuffer;
  request->dwhContext = handle;
  ctx->dwContextHandle = handle;
  g.ContextTable[handle] = ctx;  // live from here on
  // The stage texture handles, the texture handle counter and the hash
  // buckets start at 0: the record was zeroed.
  ctx->bSetupUnit = IsDevice4(board) && ReadSetting(Setting::DisableQuorb).IsOne() ? 0 : 1;
  ctx->bZVisible = 0;
  ctx->dwOwnerPID = request->dwPID;

  {
    DriverBusy busy(block);
    InitRenderContext(ctx);
  }

  ctx->dwCullMode = D3DCULL_CCW;
  // The device-9 cull words of D3DCULL_CCW, as the CULLMODE state sets them.
  ctx->dwCullSignMask = 0x80000000u;
  ctx->dwCullSignFlip = 0;
  ctx->bTextureValid = 1;
  ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
  ctx->dwModeGeneration = block->dwModeChangeCount;
  request->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI ContextDestroy(D3DHAL_CONTEXTDESTROYDATA* request) {
  D3DContext* ctx = LookupContext(request->dwhContext);
  if (!ctx) {
    request->ddrval = D3DHAL_CONTEXT_BAD;
    return DDHAL_DRIVER_HANDLED;
  }
  // The chip may still draw with the context's buffers and textures.
  DrainAndSync(ctx->lpDriverBlock);
  FreeRenderContext(ctx);
  ReleaseContext(ctx);
  request->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI ContextDestroyAll(D3DHAL_CONTEXTDESTROYALLDATA* request) {
  // Each display the process drew on is drained and synchronised once,
  // before the first of its contexts gives back video memory.
  DriverBlock* drained[CONTEXT_TABLE_SIZE];
  DWORD drainedCount = 0;
  for (DWORD h = FIRST_CONTEXT_HANDLE; h < CONTEXT_TABLE_SIZE; ++h) {
    D3DContext* ctx = LookupContext(h);
    if (!ctx || ctx->dwOwnerPID != request->dwPID) continue;
    DriverBlock* block = ctx->lpDriverBlock;
    bool seen = false;
    for (DWORD i = 0; i < drainedCount && !seen; ++i) seen = drained[i] == block;
    if (!seen) {
      DrainAndSync(block);
      drained[drainedCount++] = block;
    }
    FreeRenderContext(ctx);
    ReleaseContext(ctx);
  }
  request->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

void WINAPI FreeRenderContext(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  RestartTextureFingerprint(ctx);

  if (ctx->fpAAColour) {
    VideoHeapFree(block, ctx->fpAAColour);
    ctx->fpAAColour = 0;
    ctx->dwAAColourOffset = 0;
  }
  if (ctx->fpAADepth) {
    VideoHeapFree(block, ctx->fpAADepth);
    ctx->fpAADepth = 0;
    ctx->dwAADepthOffset = 0;
  }
  // The display's alpha-band buffers serve every context drawing on it:
  // they go with the display's last context (the renderers grow them again
  // on their next use).
  if (!OtherContextOn(block, ctx)) {
    if (block->lpScratchIndices) HeapFree(g.SharedHeap, 0, block->lpScratchIndices);
    if (block->lpScratchVertices) HeapFree(g.SharedHeap, 0, block->lpScratchVertices);
    block->lpScratchIndices = block->lpScratchVertices = nullptr;
    block->dwScratchIndicesCapacity = block->dwScratchVerticesCapacity = 0;
  }
  // The textures it owns, from its hash buckets.
  FreeContextTextures(ctx);
}
