// The renderer choice of family 10: one execute-buffer triangle renderer and
// one DrawPrimitive renderer, whatever the state.
#include "d3d/validate.h"

RendererChoice ChooseRenderersFamily10(DWORD key) {
  RendererChoice c;
  const DWORD source = key & PRIMKEY_SOURCE_MASK;
  if (source == 0)
    c.triangle = ER_TriFamily10;
  else if (source == PRIMKEY_DRAWPRIM || source == PRIMKEY_DRAWINDEXED)
    c.drawIndexed = DI_DrawIndexedArrayFamily10;
  return c;
}

void WINAPI SelectRenderersFamily10(D3DContext* ctx, DWORD /*flags*/, DWORD key) {
  ctx->dwLastPrimKey = key;
  InstallRenderers(ctx, ChooseRenderersFamily10(key));
}
