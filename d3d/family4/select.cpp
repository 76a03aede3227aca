// The renderer choice of the family-4 devices: device 4 (ids 4, 0x3d04)
// with and without the setup unit, device 9 (ids 9, 0x3d07) with its fast
// packet, DrawPrimitive and packed renderers.
#include <cstring>

#include "d3d/texture.h"
#include "d3d/validate.h"

namespace {

// Textured software-setup triangles: Flat/Gouraud x Z x Fog, in the order
// Flat, FlatFog, FlatZ, FlatZFog, Gouraud, GouraudFog, GouraudZ, GouraudZFog.
ExecuteRendererId SoftTextured(DWORD f) {
  const ExecuteRendererId first =
      HasAny(f, RF_PERSPECTIVE) ? ER_TriSoftTexPerspFlat : ER_TriSoftTexFlat;
  const DWORD index =
      (HasAny(f, RF_GOURAUD) ? 4 : 0) | (HasAny(f, RF_ZTEST) ? 2 : 0) | (HasAny(f, RF_FOG) ? 1 : 0);
  return static_cast<ExecuteRendererId>(first + index);
}
static_assert(ER_TriSoftTexFlat + 7 == ER_TriSoftTexGouraudZFog);
static_assert(ER_TriSoftTexPerspFlat + 7 == ER_TriSoftTexPerspGouraudZFog);
static_assert(ER_TriSoftTexFlat + 2 == ER_TriSoftTexFlatZ &&
              ER_TriSoftTexFlat + 4 == ER_TriSoftTexGouraud);

DWORD KeySource(DWORD key) { return key & PRIMKEY_SOURCE_MASK; }

// The flags the fast packets leave out of their choice; the untextured
// ones ignore mip-mapping too.
constexpr DWORD FAST_IGNORED = RF_ALPHABLEND | RF_MONO | RF_ZWRITE | RF_LASTPIXEL | RF_COLOURKEY |
                               RF_OPAQUE_ALPHA | RF_ANTIALIAS;
constexpr DWORD FAST_UNTEXTURED_IGNORED = FAST_IGNORED | RF_MIPMAP;
static_assert(FAST_IGNORED == 0x1b8c0 && FAST_UNTEXTURED_IGNORED == 0x1f8c0);

// Every fast packet draws Gouraud-shaded, Z-tested, perspective-correct
// triangles; the textured ones also texture.
constexpr DWORD FAST_UNTEXTURED = RF_GOURAUD | RF_ZTEST | RF_PERSPECTIVE;
constexpr DWORD FAST_TEXTURED = FAST_UNTEXTURED | RF_TEXTURE;
static_assert(FAST_UNTEXTURED == 0x13 && FAST_TEXTURED == 0x33);
static_assert((FAST_TEXTURED | RF_SPECULAR) == 0x37 && (FAST_TEXTURED | RF_FOG) == 0x3b);
static_assert((FAST_TEXTURED | RF_MIPMAP) == 0x4033 &&
              (FAST_TEXTURED | RF_MIPMAP | RF_FOG) == 0x403b);
static_assert((FAST_UNTEXTURED | RF_SPECULAR) == 0x17);

// The fast packet renderers by the masked flags (AA twins one id above).
ExecuteRendererId FastRenderer(const D3DContext* ctx, DWORD f) {
  const DWORD textured = f & ~FAST_IGNORED, untextured = f & ~FAST_UNTEXTURED_IGNORED;
  const bool notClass1 = ctx->dwBlendClass != 1;
  // clang-format off
  switch (textured) {
    case FAST_TEXTURED:                     if (notClass1) return ER_TriFastTex; break;
    case FAST_TEXTURED | RF_SPECULAR:       if (notClass1) return ER_TriFastTexSpec; break;
    case FAST_TEXTURED | RF_FOG:            if (notClass1) return ER_TriFastTexFog; break;
    case FAST_TEXTURED | RF_MIPMAP:         return ER_TriFastTexMip;
    case FAST_TEXTURED | RF_MIPMAP | RF_FOG: return ER_TriFastTexMipFog;
    default: break;
  }
  // clang-format on
  if (untextured == FAST_UNTEXTURED) return ER_TriFast;
  if (untextured == (FAST_UNTEXTURED | RF_SPECULAR)) return ER_TriFastSpec;
  return ER_KEEP;
}

// The render target has pixel size code 4 (24 bits per pixel).
bool TargetIs24Bit(const D3DContext* ctx) {
  const DDRAWI_DDRAWSURFACE_LCL* t = ctx->lpTarget;
  if (!t || !t->lpGbl) return false;
  const DWORD bits = (t->dwFlags & DDRAWISURF_HASPIXELFORMAT)
                         ? t->lpGbl->ddpfSurface.dwRGBBitCount
                         : ctx->lpDriverBlock->ddpfDisplay.dwRGBBitCount;
  return SizeCodeByBpp(bits) == 4;
}

}  // namespace

RendererChoice ChooseRenderersDev4(const D3DContext* ctx, DWORD f) {
  RendererChoice c;
  const DWORD fill = ctx->dwFillMode;
  const bool t = HasAny(f, RF_TEXTURE);
  if (!ctx->bSetupUnit) {
    c.triangle = fill == D3DFILL_POINT       ? ER_PointFillSoft
                 : fill == D3DFILL_WIREFRAME ? ER_WireSoft
                 : t                         ? SoftTextured(f)
                                             : SoftUntexturedTriangle(
                                                   f, HasAny(f, RF_ALPHABLEND | RF_STIPPLEDALPHA) || ctx->bStippleEnable);
    return c;
  }
  c.triangle = SetupUnitTriangle(fill, f, ctx->bStippleEnable != 0);
  return c;
}

RendererChoice ChooseRenderersDev9(const D3DContext* ctx, DWORD f, DWORD key) {
  RendererChoice c;
  const bool aa = HasAny(f, RF_ANTIALIAS);
  const DWORD fill = ctx->dwFillMode, source = KeySource(key);

  // Execute buffers on the DMA path with the state the fast packets assume.
  DWORD scaleU, scaleV;
  std::memcpy(&scaleU, &ctx->fTexScaleU, 4);
  std::memcpy(&scaleV, &ctx->fTexScaleV, 4);
  if (source == 0 && ctx->lpDriverBlock->lpBoard->dwCommandPath == PATH_DMA &&
      fill == D3DFILL_SOLID && ctx->dwCullMode == D3DCULL_CCW &&
      ctx->dwRenderState[D3DRENDERSTATE_WRAP0] == 0 && scaleU == scaleV) {
    c.resolvePending = aa;
    const ExecuteRendererId fast = FastRenderer(ctx, f);
    if (fast != ER_KEEP) {
      c.triangle = WithAA(fast, aa);
      return c;
    }
  }

  // DrawPrimitive triangles in solid fill: the indexed list renderer only.
  if ((source == PRIMKEY_DRAWPRIM || source == PRIMKEY_DRAWINDEXED) && fill == D3DFILL_SOLID) {
    c.drawIndexed = WithAA(DI_TriIndexed, aa);
    c.resolvePending = aa;
    return c;
  }

  c.resolvePending = aa;
  const bool t = HasAny(f, RF_TEXTURE);
  if (fill == D3DFILL_POINT) {
    c.triangle = ER_PointFillPacked;
    c.drawIndexed = DI_DrawIndexedPrimPointFillStripFan;
    c.drawPrim = DP_DrawPrimPointFillStripFan;
  } else if (fill == D3DFILL_WIREFRAME) {
    c.triangle = t ? ER_WirePackedTex : ER_WirePacked;
    c.drawIndexed = DI_DrawIndexedPrimWireStripFan;
    c.drawPrim = DP_DrawPrimWireStripFan;
  } else {
    if (t)
      c.triangle = HasAny(f, RF_MIPMAP) ? ER_TriPackedTexMip : ER_TriPackedTex;
    else
      c.triangle = HasAny(f, RF_ZTEST | RF_ALPHABLEND | RF_GOURAUD | RF_FOG) ||
                           ctx->bStippleEnable || TargetIs24Bit(ctx)
                       ? ER_TriPacked
                       : ER_TriPackedFlatFill;
    // A context that has had no fill-mode state yet (fill 0) draws
    // DrawPrimitive triangles through the solid strip and fan walker; in
    // solid fill the slot keeps the indexed list renderer.
    if (fill == 0) {
      c.drawIndexed = DI_DrawIndexedPrimTriStripFan;
      c.drawPrim = DP_DrawPrimTriStripFan;
    }
  }
  c.triangle = WithAA(c.triangle, aa);
  if (c.drawIndexed != DI_KEEP) c.drawIndexed = WithAA(c.drawIndexed, aa);
  if (c.drawPrim != DP_KEEP) c.drawPrim = WithAA(c.drawPrim, aa);
  return c;
}

void WINAPI SelectRenderersDev4(D3DContext* ctx, DWORD flags) {
  InstallRenderers(ctx, ChooseRenderersDev4(ctx, flags));
}

void WINAPI SelectRenderersDev9(D3DContext* ctx, DWORD flags, DWORD key) {
  ctx->dwLastPrimKey = key;
  InstallRenderers(ctx, ChooseRenderersDev9(ctx, flags, key));
}

void ApplySubdivisionRule(D3DContext* ctx, DWORD key) {
  if (!ctx->bMipInterpolate || KeySource(key) != 0) return;
  ctx->pfnTriangleInner = ctx->pfnTriangle;
  ctx->pfnTriangle = Renderers().execute[ER_TriSubdivideDepth];
}
