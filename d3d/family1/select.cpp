// The renderer choice of family 1: setup-unit renderers, without mip-map
// variants or a stipple test. A context without the setup unit gets the
// software set-up's untextured triangles and lines and draws nothing
// textured.
#include "d3d/validate.h"

RendererChoice ChooseRenderersFamily1(const D3DContext* ctx, DWORD f) {
  RendererChoice c;
  const DWORD fill = ctx->dwFillMode;
  const bool t = HasAny(f, RF_TEXTURE);
  if (!ctx->bSetupUnit) {
    c.line = t ? ER_DrawNothing : ER_LineSoft;
    c.triangle = fill == D3DFILL_POINT || t  ? ER_DrawNothing
                 : fill == D3DFILL_WIREFRAME ? ER_WireSoft
                                             : SoftUntexturedTriangle(f, false);
    return c;
  }
  // No mip-map variants, no stipple test.
  c.triangle = SetupUnitTriangle(fill, f & ~RF_MIPMAP, false);
  return c;
}

void WINAPI SelectRenderersFamily1(D3DContext* ctx, DWORD flags) {
  InstallRenderers(ctx, ChooseRenderersFamily1(ctx, flags));
}
