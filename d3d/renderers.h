// The renderers the renderer choice can store, by id, and the table that
// turns an id into the function. The choice works on ids (so it can be
// tested whatever the table holds); the renderer floor defines the
// functions and the library's entry hands the table to the front end at
// set-up (UseRendererTable), so the front end never names a renderer.
// An empty entry leaves the slot it is stored in empty, and an empty slot
// is never called.
#pragma once

#include <array>

#include "d3d/context.h"

// Every name is followed by its antialias twin where it has one (X2): the
// twin's id is the plain id + 1.
#define QOVA_EXECUTE_RENDERERS(X, X2)                                                              \
  /* setup unit (families 1 and 4) */                                                              \
  X(PointFillSetupUnit)                                                                            \
  X(WireSetupUnit)                                                                                 \
  X(WireSetupUnitTex) X(WireSetupUnitTexSpecAsFog) X(TriSetupUnit) X(TriSetupUnitFlatFill)         \
      X(TriSetupUnitTex) X(TriSetupUnitTexSpecAsFog) X(TriSetupUnitTexMip)                         \
          X(TriSetupUnitTexMipSpecAsFog) /* software set-up (device 4 without the setup unit) */   \
      X(PointFillSoft) X(WireSoft) X(LineSoft) X(TriSoftFlatFill) X(TriSoftFlatFillFog)            \
          X(TriSoftFlatZ) X(TriSoftFlatZFog) X(TriSoftGouraud) X(TriSoftGouraudFog)                \
              X(TriSoftGouraudZ) X(TriSoftGouraudZFog) X(TriSoftTexFlat) X(TriSoftTexFlatFog)      \
                  X(TriSoftTexFlatZ) X(TriSoftTexFlatZFog) X(TriSoftTexGouraud)                    \
                      X(TriSoftTexGouraudFog) X(TriSoftTexGouraudZ) X(TriSoftTexGouraudZFog)       \
                          X(TriSoftTexPerspFlat) X(TriSoftTexPerspFlatFog) X(TriSoftTexPerspFlatZ) \
                              X(TriSoftTexPerspFlatZFog) X(TriSoftTexPerspGouraud)                 \
                                  X(TriSoftTexPerspGouraudFog) X(TriSoftTexPerspGouraudZ)          \
                                      X(TriSoftTexPerspGouraudZFog) /* packed (device 9) */        \
      X2(PointFillPacked) X2(WirePacked) X2(WirePackedTex) X2(TriPacked) X2(TriPackedFlatFill)     \
          X2(TriPackedTex) X2(TriPackedTexMip) /* fast packets (device 9, DMA) */                  \
      X2(TriFastTex) X2(TriFastTexSpec) X2(TriFastTexFog) X2(TriFastTexMip) X2(TriFastTexMipFog)   \
          X2(TriFast) X2(TriFastSpec) /* family 10, depth subdivision, nothing */                  \
      X(TriFamily10) X(TriSubdivideDepth) X(DrawNothing)

// pfnDrawIndexedPrim.
#define QOVA_DRAWINDEXED_RENDERERS(X, X2) \
  X2(TriIndexed)                          \
  X2(DrawIndexedPrimPointFillStripFan)    \
  X2(DrawIndexedPrimWireStripFan) X2(DrawIndexedPrimTriStripFan) X(DrawIndexedArrayFamily10)

// pfnDrawPrim (stored beside pfnDrawIndexedPrim on device 9, never called).
#define QOVA_DRAWPRIM_RENDERERS(X, X2) \
  X2(DrawPrimPointFillStripFan) X2(DrawPrimWireStripFan) X2(DrawPrimTriStripFan)

#define QOVA_ID(name) ER_##name,
#define QOVA_ID2(name) ER_##name, ER_##name##AA,
enum ExecuteRendererId : BYTE {
  QOVA_EXECUTE_RENDERERS(QOVA_ID, QOVA_ID2) ER_COUNT,
  ER_KEEP = 0xff
};
#undef QOVA_ID
#undef QOVA_ID2
#define QOVA_ID(name) DI_##name,
#define QOVA_ID2(name) DI_##name, DI_##name##AA,
enum DrawIndexedRendererId : BYTE {
  QOVA_DRAWINDEXED_RENDERERS(QOVA_ID, QOVA_ID2) DI_COUNT,
  DI_KEEP = 0xff
};
#undef QOVA_ID
#undef QOVA_ID2
#define QOVA_ID(name) DP_##name,
#define QOVA_ID2(name) DP_##name, DP_##name##AA,
enum DrawPrimRendererId : BYTE {
  QOVA_DRAWPRIM_RENDERERS(QOVA_ID, QOVA_ID2) DP_COUNT,
  DP_KEEP = 0xff
};
#undef QOVA_ID
#undef QOVA_ID2

// The antialias twin of an id listed with one.
template <typename Id>
constexpr Id WithAA(Id id, bool aa) {
  return static_cast<Id>(id + (aa ? 1 : 0));
}
static_assert(WithAA(ER_TriFastSpec, true) == ER_TriFastSpecAA);
static_assert(WithAA(DI_TriIndexed, true) == DI_TriIndexedAA);

// The point-list and line-strip renderers the DrawPrimitive front end
// calls (request and indexed forms).
struct DrawPrimLineRenderers {
  DrawPrimListRenderer pointList;
  DrawPrimListRenderer lineStrip;
  DrawPrimRenderer indexedPointList;
  DrawPrimRenderer indexedLineStrip;
};

struct RendererTable {
  std::array<ExecuteRenderer, ER_COUNT> execute;
  std::array<DrawPrimRenderer, DI_COUNT> drawIndexed;
  std::array<DrawPrimListRenderer, DP_COUNT> drawPrim;
  // The line and point slots a new context starts with: device 9's packed
  // line and the point list, the setup-unit line elsewhere.
  ExecuteRenderer linePacked;
  ExecuteRenderer pointViaPointList;
  ExecuteRenderer lineSetupUnit;
  DrawPrimLineRenderers lines;
};

// The table every context's renderers come from; the entry hands it over
// at every set-up, before the first context exists.
inline const RendererTable* g_RendererTable = nullptr;
inline void UseRendererTable(const RendererTable* table) { g_RendererTable = table; }
inline const RendererTable& Renderers() { return *g_RendererTable; }

// One renderer choice: the id per slot, or *_KEEP for a slot the choice
// leaves as it is.
struct RendererChoice {
  ExecuteRendererId triangle = ER_KEEP;
  ExecuteRendererId line = ER_KEEP;
  DrawIndexedRendererId drawIndexed = DI_KEEP;
  DrawPrimRendererId drawPrim = DP_KEEP;
  bool resolvePending = false;  // an antialias renderer was chosen
  bool operator==(const RendererChoice&) const = default;
};

// Stores the choice's entries in the context's slots (and bResolvePending).
void InstallRenderers(D3DContext* ctx, const RendererChoice& choice);
