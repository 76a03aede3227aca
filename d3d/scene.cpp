// SceneCapture: the transform-module patch retry, the early first transfer
// of a scene, and at its end the antialias resolve and the last partly
// filled DMA sub-buffer handed to the chip.
#include "core/cmdstream.h"
#include "d3d/clear.h"
#include "d3d/execute.h"
#include "d3d/transform_patch.h"

DWORD WINAPI SceneCapture(D3DHAL_SCENECAPTUREDATA* request) {
  D3DContext* ctx = LookupContext(request->dwhContext);
  if (!ctx) {
    request->ddrval = D3DHAL_CONTEXT_BAD;
    return DDHAL_DRIVER_HANDLED;
  }
  if (ctx->nPatchAttempts != 0) PatchTransformModule(ctx);
  DriverBlock* block = ctx->lpDriverBlock;
  if (request->dwFlag == D3DHAL_SCENE_CAPTURE_START) {
    block->dwSubBufferLimit = SCENE_FIRST_SUBMIT_WORDS;
  } else if (request->dwFlag == D3DHAL_SCENE_CAPTURE_END) {
    if (ctx->dwRenderFlags & RF_ANTIALIAS) {
      DriverBusy busy(block);
      MakeContextCurrent(ctx);
      if (ctx->bResolvePending) ResolveAntialiasBuffer(ctx);
      ctx->bResolvePending = 0;
    }
    if (block->lpBoard->dwCommandPath == PATH_DMA) {
      DriverBusy busy(block);
      MakeContextCurrent(ctx);
      // Only a sub-buffer with words in it is submitted and left.
      FlushCommandStream(block);
    }
  }
  request->ddrval = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}
