// The renderer table the entry hands the Direct3D front end: every
// renderer of the renderer floor by the id the renderer choice stores, and
// the line and point renderers of new contexts and of DrawPrimitive.
#include "driver/tables.h"

#include "d3d/lifecycle.h"
#include "d3d/subdivide.h"
#include "render/drawprim/renderers.h"
#include "render/setup/device9/renderers.h"
#include "render/setup/family10/renderers.h"
#include "render/setup/lines.h"
#include "render/setup/renderers.h"
#include "render/soft/renderers.h"

namespace {

// Fills the table by enumerator rather than by position, so the ids can be reordered without
// touching this list. The empty braces start every slot as null: an id added to the enum without a
// line here still compiles and leaves a null renderer in its slot. The table is evaluated at
// compile time, where an index past its end is an error.
constexpr std::array<ExecuteRenderer, ER_COUNT> BuildExecuteRenderers() {
  std::array<ExecuteRenderer, ER_COUNT> t{};
  t[ER_DrawNothing] = DrawNothing;
  t[ER_TriSubdivideDepth] = TriSubdivideDepth;
  t[ER_PointFillSetupUnit] = PointFillSetupUnit;
  t[ER_WireSetupUnit] = WireSetupUnit;
  t[ER_WireSetupUnitTex] = WireSetupUnitTex;
  t[ER_WireSetupUnitTexSpecAsFog] = WireSetupUnitTexSpecAsFog;
  t[ER_TriSetupUnit] = TriSetupUnit;
  t[ER_TriSetupUnitFlatFill] = TriSetupUnitFlatFill;
  t[ER_TriSetupUnitTex] = TriSetupUnitTex;
  t[ER_TriSetupUnitTexSpecAsFog] = TriSetupUnitTexSpecAsFog;
  t[ER_TriSetupUnitTexMip] = TriSetupUnitTexMip;
  t[ER_TriSetupUnitTexMipSpecAsFog] = TriSetupUnitTexMipSpecAsFog;
  t[ER_LineSoft] = LineSoft;
  t[ER_PointFillSoft] = PointFillSoft;
  // The fog and Z variants are separate functions under separate ids, so a new combination needs
  // both an id and a line here.
  t[ER_TriSoftFlatFill] = TriSoftFlatFill;
  t[ER_TriSoftFlatFillFog] = TriSoftFlatFillFog;
  t[ER_TriSoftFlatZ] = TriSoftFlatZ;
  t[ER_TriSoftFlatZFog] = TriSoftFlatZFog;
  t[ER_TriSoftGouraud] = TriSoftGouraud;
  t[ER_TriSoftGouraudFog] = TriSoftGouraudFog;
  t[ER_TriSoftGouraudZ] = TriSoftGouraudZ;
  t[ER_TriSoftGouraudZFog] = TriSoftGouraudZFog;
  t[ER_TriSoftTexFlat] = TriSoftTexFlat;
  t[ER_TriSoftTexFlatFog] = TriSoftTexFlatFog;
  t[ER_TriSoftTexFlatZ] = TriSoftTexFlatZ;
  t[ER_TriSoftTexFlatZFog] = TriSoftTexFlatZFog;
  t[ER_TriSoftTexGouraud] = TriSoftTexGouraud;
  t[ER_TriSoftTexGouraudFog] = TriSoftTexGouraudFog;
  t[ER_TriSoftTexGouraudZ] = TriSoftTexGouraudZ;
  t[ER_TriSoftTexGouraudZFog] = TriSoftTexGouraudZFog;
  t[ER_TriSoftTexPerspFlat] = TriSoftTexPerspFlat;
  t[ER_TriSoftTexPerspFlatFog] = TriSoftTexPerspFlatFog;
  t[ER_TriSoftTexPerspFlatZ] = TriSoftTexPerspFlatZ;
  t[ER_TriSoftTexPerspFlatZFog] = TriSoftTexPerspFlatZFog;
  t[ER_TriSoftTexPerspGouraud] = TriSoftTexPerspGouraud;
  t[ER_TriSoftTexPerspGouraudFog] = TriSoftTexPerspGouraudFog;
  t[ER_TriSoftTexPerspGouraudZ] = TriSoftTexPerspGouraudZ;
  t[ER_TriSoftTexPerspGouraudZFog] = TriSoftTexPerspGouraudZFog;
  t[ER_WireSoft] = WireSoft;
  // An AA id is paired with a function of its own, not with a flag on the plain one. Swapping the
  // two targets would still compile, since all slots share one type.
  t[ER_PointFillPacked] = PointFillPacked;
  t[ER_PointFillPackedAA] = PointFillPackedAA;
  t[ER_WirePacked] = WirePacked;
  t[ER_WirePackedAA] = WirePackedAA;
  t[ER_WirePackedTex] = WirePackedTex;
  t[ER_WirePackedTexAA] = WirePackedTexAA;
  t[ER_TriPacked] = TriPacked;
  t[ER_TriPackedAA] = TriPackedAA;
  t[ER_TriPackedFlatFill] = TriPackedFlatFill;
  t[ER_TriPackedFlatFillAA] = TriPackedFlatFillAA;
  t[ER_TriPackedTex] = TriPackedTex;
  t[ER_TriPackedTexAA] = TriPackedTexAA;
  t[ER_TriPackedTexMip] = TriPackedTexMip;
  t[ER_TriPackedTexMipAA] = TriPackedTexMipAA;
  t[ER_TriFastTex] = TriFastTex;
  t[ER_TriFastTexAA] = TriFastTexAA;
  t[ER_TriFastTexSpec] = TriFastTexSpec;
  t[ER_TriFastTexSpecAA] = TriFastTexSpecAA;
  t[ER_TriFastTexFog] = TriFastTexFog;
  t[ER_TriFastTexFogAA] = TriFastTexFogAA;
  t[ER_TriFastTexMip] = TriFastTexMip;
  t[ER_TriFastTexMipAA] = TriFastTexMipAA;
  t[ER_TriFastTexMipFog] = TriFastTexMipFog;
  t[ER_TriFastTexMipFogAA] = TriFastTexMipFogAA;
  t[ER_TriFast] = TriFast;
  t[ER_TriFastAA] = TriFastAA;
  t[ER_TriFastSpec] = TriFastSpec;
  t[ER_TriFastSpecAA] = TriFastSpecAA;
  t[ER_TriFamily10] = TriFamily10;
  return t;
}

// The DI_ ids are a numbering separate from the ER_ ids: an id of one table used in another would
// select an unrelated renderer or run past the end.
constexpr std::array<DrawPrimRenderer, DI_COUNT> BuildDrawIndexedRenderers() {
  std::array<DrawPrimRenderer, DI_COUNT> t{};
  t[DI_TriIndexed] = TriIndexed;
  t[DI_TriIndexedAA] = TriIndexedAA;
  t[DI_DrawIndexedPrimPointFillStripFan] = DrawIndexedPrimPointFillStripFan;
  t[DI_DrawIndexedPrimPointFillStripFanAA] = DrawIndexedPrimPointFillStripFanAA;
  t[DI_DrawIndexedPrimWireStripFan] = DrawIndexedPrimWireStripFan;
  t[DI_DrawIndexedPrimWireStripFanAA] = DrawIndexedPrimWireStripFanAA;
  t[DI_DrawIndexedPrimTriStripFan] = DrawIndexedPrimTriStripFan;
  t[DI_DrawIndexedPrimTriStripFanAA] = DrawIndexedPrimTriStripFanAA;
  // This entry has no counterpart in the non-indexed table below.
  t[DI_DrawIndexedArrayFamily10] = DrawIndexedArrayFamily10;
  return t;
}

// Holds DrawPrimListRenderer pointers where the indexed table holds DrawPrimRenderer ones, so the
// two stay apart even where their names run parallel, as with DrawPrimTriStripFan and
// DrawIndexedPrimTriStripFan.
constexpr std::array<DrawPrimListRenderer, DP_COUNT> BuildDrawPrimRenderers() {
  std::array<DrawPrimListRenderer, DP_COUNT> t{};
  t[DP_DrawPrimPointFillStripFan] = DrawPrimPointFillStripFan;
  t[DP_DrawPrimPointFillStripFanAA] = DrawPrimPointFillStripFanAA;
  t[DP_DrawPrimWireStripFan] = DrawPrimWireStripFan;
  t[DP_DrawPrimWireStripFanAA] = DrawPrimWireStripFanAA;
  t[DP_DrawPrimTriStripFan] = DrawPrimTriStripFan;
  t[DP_DrawPrimTriStripFanAA] = DrawPrimTriStripFanAA;
  return t;
}

}  // namespace

// constinit makes the compiler reject an initialiser it cannot evaluate at compile time, so the
// table is complete before any code of the library runs, DllMain included. The extern declaration
// in driver/tables.h gives this const object external linkage; without it the name would be
// private to this source file. The designated members must keep the order in which RendererTable
// declares them. Renderers named outside the three arrays are reached by member and have no id
// here.
constinit const RendererTable kDriverRendererTable = {
    .execute = BuildExecuteRenderers(),
    .drawIndexed = BuildDrawIndexedRenderers(),
    .drawPrim = BuildDrawPrimRenderers(),
    .linePacked = LinePacked,
    .pointViaPointList = PointViaPointList,
    .lineSetupUnit = LineSetupUnit,
    .lines = {.pointList = DrawPrimPointList,
              .lineStrip = DrawPrimLineStrip,
              .indexedPointList = DrawIndexedPrimPointList,
              .indexedLineStrip = DrawIndexedPrimLineStrip},
};
