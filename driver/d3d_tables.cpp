// The Direct3D HAL callback table InitD3DHal copies into the block's
// kernel memory.
#include "core/globals.h"
#include "d3d/execute.h"
#include "d3d/lifecycle.h"
#include "d3d/renderstate.h"
#include "d3d/texture.h"
#include "d3d/tracked.h"
#include "driver/tables.h"

D3DHAL_CALLBACKS D3DHalCallbacks() {
  // "Direct3DHAL.AdvancedDebug" = 1 tracks every context's handle for the
  // service requests that list them.
  const bool tracked = g.bAdvancedDebug == 1;
  D3DHAL_CALLBACKS t{};
  t.dwSize = sizeof t;
  t.ContextCreate = tracked ? AsCallback(ContextCreateTracked) : AsCallback(ContextCreate);
  t.ContextDestroy = tracked ? AsCallback(ContextDestroyTracked) : AsCallback(ContextDestroy);
  t.ContextDestroyAll = AsCallback(ContextDestroyAll);
  t.SceneCapture = AsCallback(SceneCapture);
  t.RenderState = AsCallback(RenderState);
  t.RenderPrimitive = AsCallback(RenderPrimitive);
  t.TextureCreate = AsCallback(TextureCreate);
  t.TextureDestroy = AsCallback(TextureDestroy);
  t.TextureSwap = AsCallback(TextureSwap);
  t.TextureGetSurf = AsCallback(TextureGetSurf);
  return t;
}
