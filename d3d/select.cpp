// Storing a renderer choice in the context's slots.
#include "d3d/validate.h"

// Each slot is handled on its own: a KEEP value leaves the renderer already there, any other value
// indexes its table directly and so must be a valid entry.
void InstallRenderers(D3DContext* ctx, const RendererChoice& choice) {
  const RendererTable& t = Renderers();
  if (choice.triangle != ER_KEEP) ctx->pfnTriangle = t.execute[choice.triangle];
  if (choice.line != ER_KEEP) ctx->pfnLine = t.execute[choice.line];
  if (choice.drawIndexed != DI_KEEP) ctx->pfnDrawIndexedPrim = t.drawIndexed[choice.drawIndexed];
  if (choice.drawPrim != DP_KEEP) ctx->pfnDrawPrim = t.drawPrim[choice.drawPrim];
  // The flag is only raised here, so a later choice without a resolve does not cancel one still
  // owed. SceneCapture clears it at the end of an antialiased scene.
  if (choice.resolvePending) ctx->bResolvePending = 1;
}

ExecuteRendererId SetupUnitTriangle(DWORD fill, DWORD f, bool stipple) {
  const bool t = HasAny(f, RF_TEXTURE), s = HasAny(f, RF_SPECULAR), m = HasAny(f, RF_MIPMAP);
  if (fill == D3DFILL_POINT) return ER_PointFillSetupUnit;
  if (fill == D3DFILL_WIREFRAME)
    return !t ? ER_WireSetupUnit : s ? ER_WireSetupUnitTexSpecAsFog : ER_WireSetupUnitTex;
  if (t)
    return s ? (m ? ER_TriSetupUnitTexMipSpecAsFog : ER_TriSetupUnitTexSpecAsFog)
             : (m ? ER_TriSetupUnitTexMip : ER_TriSetupUnitTex);
  // Specular or mipmap bits without a texture do not count here: with RF_SPECULAR alone and no
  // stipple, the flat fill is still chosen.
  return HasAny(f, RF_ZTEST | RF_FOG | RF_GOURAUD | RF_ALPHABLEND) || stipple
             ? ER_TriSetupUnit
             : ER_TriSetupUnitFlatFill;
}

ExecuteRendererId SoftUntexturedTriangle(DWORD f, bool pixelPath) {
  const bool z = HasAny(f, RF_ZTEST), fog = HasAny(f, RF_FOG);
  if (HasAny(f, RF_GOURAUD))
    return z ? (fog ? ER_TriSoftGouraudZFog : ER_TriSoftGouraudZ)
             : (fog ? ER_TriSoftGouraudFog : ER_TriSoftGouraud);
  if (fog) return z ? ER_TriSoftFlatZFog : ER_TriSoftFlatFillFog;
  // Flat triangles on the pixel path share the Z renderer even with the Z test off. The fog and
  // Gouraud cases above ignore pixelPath.
  return z || pixelPath ? ER_TriSoftFlatZ : ER_TriSoftFlatFill;
}
