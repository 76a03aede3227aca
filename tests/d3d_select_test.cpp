// The renderer choice: one table of cases (device, flags, fill, stipple,
// setup unit, key source, command path, cull, WRAP0, texture scales, blend
// class, target depth) to the renderer of each slot, and the selectors
// storing the table's entries.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/tables.h"
#include "tests/validate_fixture.h"

namespace {

// Picks which chooser a row is run through. The choosers differ in their inputs: Dev4 and Fam1
// take the context and flags, Dev9 also takes the key, and Fam10 takes the key alone, so its rows
// pass whatever their flags or fill mode.
enum Selector { Dev4, Dev9, Fam1, Fam10 };

// An execute-buffer key is the bare opcode with neither PRIMKEY source flag; the two keys below
// carry one, ORed with the primitive type.
constexpr DWORD kExec = D3DOP_TRIANGLE;
constexpr DWORD kDrawPrim = PRIMKEY_DRAWPRIM | D3DPT_TRIANGLELIST;
constexpr DWORD kDrawIndexed = PRIMKEY_DRAWINDEXED | D3DPT_TRIANGLESTRIP;
constexpr DWORD GZPT = RF_GOURAUD | RF_ZTEST | RF_PERSPECTIVE | RF_TEXTURE;  // 0x33

// The state beside the flags; the defaults suit device 9's fast packets.
struct Env {
  // Zero stands for a context whose fill mode was never set. It is distinct from solid: with flags
  // 0, device 9 then also fills the drawIndexed and drawPrim slots, where solid fill with an
  // execute key gives a triangle renderer alone.
  DWORD fill = D3DFILL_SOLID;
  // Reaches the Dev9 and Fam10 choosers only; setting it on a Dev4 or Fam1 row changes nothing.
  DWORD key = kExec;
  // Zero moves Dev4 and Fam1 rows to the Soft renderers, or on family 1 to ER_DrawNothing for
  // textured triangles and point fill.
  DWORD setupUnit = 1;
  // Rules out the flat fill on device 9 and device 4: flags 0 give ER_TriPackedFlatFill without
  // stipple and ER_TriPacked with it. Family 1 rows expect the flat fill either way.
  DWORD stipple = 0;
  // PATH_FIFO alone turns the GZPT choice on device 9 from ER_TriFastTex into ER_TriPackedTex.
  DWORD path = PATH_DMA;
  DWORD cull = D3DCULL_CCW;
  DWORD wrap0 = 0;
  // Becomes a pair of scales in the context: 0.125 for both when true, 0.125 against 0.0625 when
  // false. Both values are exact in binary, so an equality test on them is reliable.
  bool scalesEqual = true;
  // Class 1 takes plain GZPT off the fast path but leaves it there once RF_MIPMAP is added;
  // classes 0 and 2 keep plain GZPT fast.
  DWORD blendClass = 0;
  // Matters to the untextured flat case on device 9: 16 bits give ER_TriPackedFlatFill, 24 bits
  // give ER_TriPacked.
  DWORD targetBits = 16;
};
// One row: run the selector with these flags and this environment, and expect exactly this choice.
// Rows use designated initializers, which must follow declaration order, so a new Env field has to
// be placed with the existing rows in mind.
struct Case {
  const char* name;
  Selector selector;
  // Handed to the chooser as its argument; the table test leaves ctx.dwRenderFlags at zero.
  DWORD flags;
  // Slots a row doesn't name hold RendererChoice's defaults and are compared too, so a chooser
  // that fills an extra slot fails the row.
  RendererChoice want;
  Env env = {};
};

// Expects a triangle renderer and nothing else: line, drawIndexed, drawPrim and resolvePending
// must come back at their defaults.
RendererChoice Tri(ExecuteRendererId id) { return {.triangle = id}; }
RendererChoice TriAA(ExecuteRendererId id) { return {.triangle = id, .resolvePending = true}; }
// For choices that fill three slots at once, as device 9 does in point, wireframe and unset fill.
// The aa argument sets only resolvePending; the caller must name the AA renderer ids itself.
RendererChoice Packed(ExecuteRendererId tri, DrawIndexedRendererId di, DrawPrimRendererId dp,
                      bool aa = false) {
  return {.triangle = tri, .drawIndexed = di, .drawPrim = dp, .resolvePending = aa};
}

// clang-format off
const Case kCases[] = {
    // Device 9: the fast packets.
    {"FastTex", Dev9, GZPT, Tri(ER_TriFastTex)},
    {"FastTexIgnoresBlendFlag", Dev9, GZPT | RF_ALPHABLEND | RF_ZWRITE, Tri(ER_TriFastTex)},
    {"FastTexNotInBlendClass1", Dev9, GZPT, Tri(ER_TriPackedTex), {.blendClass = 1}},
    {"FastTexInBlendClass2", Dev9, GZPT, Tri(ER_TriFastTex), {.blendClass = 2}},
    {"FastTexSpec", Dev9, GZPT | RF_SPECULAR, Tri(ER_TriFastTexSpec)},
    {"FastTexFog", Dev9, GZPT | RF_FOG, Tri(ER_TriFastTexFog)},
    {"FastTexMip", Dev9, GZPT | RF_MIPMAP, Tri(ER_TriFastTexMip)},
    {"FastTexMipClass1", Dev9, GZPT | RF_MIPMAP, Tri(ER_TriFastTexMip), {.blendClass = 1}},
    {"FastTexMipFog", Dev9, GZPT | RF_MIPMAP | RF_FOG, Tri(ER_TriFastTexMipFog)},
    {"FastUntextured", Dev9, RF_GOURAUD | RF_ZTEST | RF_PERSPECTIVE, Tri(ER_TriFast)},
    {"FastIgnoresMipUntextured", Dev9, 0x13 | RF_MIPMAP, Tri(ER_TriFast)},
    {"FastSpec", Dev9, 0x17, Tri(ER_TriFastSpec)},
    {"FastAA", Dev9, GZPT | RF_ANTIALIAS, TriAA(ER_TriFastTexAA)},
    {"FifoNeverFast", Dev9, GZPT, Tri(ER_TriPackedTex), {.path = PATH_FIFO}},
    {"CullNoneNotFast", Dev9, GZPT, Tri(ER_TriPackedTex), {.cull = D3DCULL_NONE}},
    {"Wrap0NotFast", Dev9, GZPT, Tri(ER_TriPackedTex), {.wrap0 = 1}},
    {"UnequalScalesNotFast", Dev9, GZPT, Tri(ER_TriPackedTex), {.scalesEqual = false}},
    {"StippledAlphaNotFast", Dev9, GZPT | RF_STIPPLEDALPHA, Tri(ER_TriPackedTex)},
    // Device 9: DrawPrimitive keys in solid fill take the indexed renderer only.
    {"DrawPrimSolid", Dev9, GZPT, {.drawIndexed = DI_TriIndexed}, {.key = kDrawPrim}},
    {"DrawIndexedSolidAA", Dev9, RF_ANTIALIAS,
     {.drawIndexed = DI_TriIndexedAA, .resolvePending = true}, {.key = kDrawIndexed}},
    // Device 9: the packed renderers.
    {"PackedFlatFill16", Dev9, 0, Tri(ER_TriPackedFlatFill)},
    {"PackedFlat24", Dev9, 0, Tri(ER_TriPacked), {.targetBits = 24}},
    {"PackedStipple", Dev9, 0, Tri(ER_TriPacked), {.stipple = 1}},
    {"PackedFog", Dev9, RF_FOG, Tri(ER_TriPacked), {.path = PATH_FIFO}},
    {"PackedTexMip", Dev9, RF_TEXTURE | RF_MIPMAP, Tri(ER_TriPackedTexMip)},
    {"PointFill", Dev9, 0, Packed(ER_PointFillPacked, DI_DrawIndexedPrimPointFillStripFan,
                                  DP_DrawPrimPointFillStripFan), {.fill = D3DFILL_POINT}},
    {"WireTex", Dev9, RF_TEXTURE, Packed(ER_WirePackedTex, DI_DrawIndexedPrimWireStripFan,
                                         DP_DrawPrimWireStripFan), {.fill = D3DFILL_WIREFRAME}},
    {"WireDrawPrimKey", Dev9, 0, Packed(ER_WirePacked, DI_DrawIndexedPrimWireStripFan,
                                        DP_DrawPrimWireStripFan), {.fill = D3DFILL_WIREFRAME,
     .key = kDrawPrim}},
    {"WireAA", Dev9, RF_ANTIALIAS, Packed(ER_WirePackedAA, DI_DrawIndexedPrimWireStripFanAA,
                                          DP_DrawPrimWireStripFanAA, true),
     {.fill = D3DFILL_WIREFRAME}},
    {"PointAA", Dev9, RF_ANTIALIAS,
     Packed(ER_PointFillPackedAA, DI_DrawIndexedPrimPointFillStripFanAA,
            DP_DrawPrimPointFillStripFanAA, true), {.fill = D3DFILL_POINT}},
    {"SolidAANotFast", Dev9, RF_ANTIALIAS, TriAA(ER_TriPackedFlatFillAA), {.path = PATH_FIFO}},
    // Device 9 before any fill-mode state: the solid strip and fan walkers.
    {"NoFillModeYet", Dev9, 0, Packed(ER_TriPackedFlatFill, DI_DrawIndexedPrimTriStripFan,
                                      DP_DrawPrimTriStripFan), {.fill = 0}},
    {"NoFillModeYetDrawPrimAA", Dev9, RF_ANTIALIAS | RF_TEXTURE,
     Packed(ER_TriPackedTexAA, DI_DrawIndexedPrimTriStripFanAA, DP_DrawPrimTriStripFanAA, true),
     {.fill = 0, .key = kDrawIndexed}},

    // Device 4 with the setup unit.
    {"Dev4Point", Dev4, RF_TEXTURE, Tri(ER_PointFillSetupUnit), {.fill = D3DFILL_POINT}},
    {"Dev4Wire", Dev4, 0, Tri(ER_WireSetupUnit), {.fill = D3DFILL_WIREFRAME}},
    {"Dev4WireTex", Dev4, RF_TEXTURE, Tri(ER_WireSetupUnitTex), {.fill = D3DFILL_WIREFRAME}},
    {"Dev4WireTexSpec", Dev4, RF_TEXTURE | RF_SPECULAR, Tri(ER_WireSetupUnitTexSpecAsFog),
     {.fill = D3DFILL_WIREFRAME}},
    {"Dev4TexSpec", Dev4, RF_TEXTURE | RF_SPECULAR, Tri(ER_TriSetupUnitTexSpecAsFog)},
    {"Dev4TexSpecMip", Dev4, RF_TEXTURE | RF_SPECULAR | RF_MIPMAP,
     Tri(ER_TriSetupUnitTexMipSpecAsFog)},
    {"Dev4Tex", Dev4, RF_TEXTURE, Tri(ER_TriSetupUnitTex)},
    {"Dev4TexMip", Dev4, RF_TEXTURE | RF_MIPMAP, Tri(ER_TriSetupUnitTexMip)},
    {"Dev4Gouraud", Dev4, RF_GOURAUD, Tri(ER_TriSetupUnit)},
    {"Dev4Stipple", Dev4, 0, Tri(ER_TriSetupUnit), {.stipple = 1}},
    {"Dev4FlatFill", Dev4, RF_SPECULAR | RF_MIPMAP, Tri(ER_TriSetupUnitFlatFill)},
    {"Dev4NeverAA", Dev4, RF_ANTIALIAS, Tri(ER_TriSetupUnitFlatFill)},
    // Device 4 without the setup unit.
    {"SoftPoint", Dev4, 0, Tri(ER_PointFillSoft), {.fill = D3DFILL_POINT, .setupUnit = 0}},
    {"SoftWire", Dev4, RF_TEXTURE, Tri(ER_WireSoft), {.fill = D3DFILL_WIREFRAME, .setupUnit = 0}},
    {"SoftGouraudZFog", Dev4, RF_GOURAUD | RF_ZTEST | RF_FOG, Tri(ER_TriSoftGouraudZFog),
     {.setupUnit = 0}},
    {"SoftGouraudFog", Dev4, RF_GOURAUD | RF_FOG, Tri(ER_TriSoftGouraudFog), {.setupUnit = 0}},
    {"SoftFlatFog", Dev4, RF_FOG, Tri(ER_TriSoftFlatFillFog), {.setupUnit = 0}},
    {"SoftFlatZFog", Dev4, RF_FOG | RF_ZTEST, Tri(ER_TriSoftFlatZFog), {.setupUnit = 0}},
    {"SoftFlatStippledAlpha", Dev4, RF_STIPPLEDALPHA, Tri(ER_TriSoftFlatZ), {.setupUnit = 0}},
    {"SoftFlatStipple", Dev4, 0, Tri(ER_TriSoftFlatZ), {.setupUnit = 0, .stipple = 1}},
    {"SoftFlatFill", Dev4, RF_SPECULAR, Tri(ER_TriSoftFlatFill), {.setupUnit = 0}},
    {"SoftTexPerspGouraudZ", Dev4, RF_TEXTURE | RF_PERSPECTIVE | RF_GOURAUD | RF_ZTEST,
     Tri(ER_TriSoftTexPerspGouraudZ), {.setupUnit = 0}},
    {"SoftTexFlatFog", Dev4, RF_TEXTURE | RF_FOG, Tri(ER_TriSoftTexFlatFog), {.setupUnit = 0}},
    {"SoftTexGouraudZFog", Dev4, RF_TEXTURE | RF_GOURAUD | RF_ZTEST | RF_FOG,
     Tri(ER_TriSoftTexGouraudZFog), {.setupUnit = 0}},

    // Family 1.
    {"F1Point", Fam1, 0, Tri(ER_PointFillSetupUnit), {.fill = D3DFILL_POINT}},
    {"F1WireTexSpec", Fam1, RF_TEXTURE | RF_SPECULAR, Tri(ER_WireSetupUnitTexSpecAsFog),
     {.fill = D3DFILL_WIREFRAME}},
    {"F1TexMipHasNoMip", Fam1, RF_TEXTURE | RF_MIPMAP, Tri(ER_TriSetupUnitTex)},
    {"F1TexSpec", Fam1, RF_TEXTURE | RF_SPECULAR, Tri(ER_TriSetupUnitTexSpecAsFog)},
    {"F1Blend", Fam1, RF_ALPHABLEND, Tri(ER_TriSetupUnit)},
    {"F1StippleIgnored", Fam1, 0, Tri(ER_TriSetupUnitFlatFill), {.stipple = 1}},
    {"F1SoftTextured", Fam1, RF_TEXTURE, {.triangle = ER_DrawNothing, .line = ER_DrawNothing},
     {.setupUnit = 0}},
    {"F1SoftPoint", Fam1, 0, {.triangle = ER_DrawNothing, .line = ER_LineSoft},
     {.fill = D3DFILL_POINT, .setupUnit = 0}},
    {"F1SoftWire", Fam1, 0, {.triangle = ER_WireSoft, .line = ER_LineSoft},
     {.fill = D3DFILL_WIREFRAME, .setupUnit = 0}},
    {"F1SoftFlatAlwaysFill", Fam1, RF_ALPHABLEND | RF_STIPPLEDALPHA,
     {.triangle = ER_TriSoftFlatFill, .line = ER_LineSoft}, {.setupUnit = 0, .stipple = 1}},
    {"F1SoftGouraudZ", Fam1, RF_GOURAUD | RF_ZTEST,
     {.triangle = ER_TriSoftGouraudZ, .line = ER_LineSoft}, {.setupUnit = 0}},

    // Family 10: by the key's source only.
    {"F10Exec", Fam10, RF_TEXTURE, Tri(ER_TriFamily10), {.fill = D3DFILL_POINT}},
    {"F10DrawPrim", Fam10, 0, {.drawIndexed = DI_DrawIndexedArrayFamily10}, {.key = kDrawPrim}},
    {"F10DrawIndexed", Fam10, 0, {.drawIndexed = DI_DrawIndexedArrayFamily10},
     {.key = kDrawIndexed}},
};
// clang-format on

// A context and the blocks and target it reads, standing alone (no
// DriverInit has run: the renderer table is handed over here, as the entry
// hands it over at set-up).
struct Standalone {
  Standalone() { Reset(); }
  // Clears everything before wiring the pointers, since a memset after the wiring would null them.
  // Afterwards the context reaches the board through the driver block and the pixel format through
  // the target's global part.
  void Reset() {
    UseRendererTable(&kDriverRendererTable);
    std::memset(&ctx, 0, sizeof ctx);
    std::memset(&block, 0, sizeof block);
    std::memset(&board, 0, sizeof board);
    block.lpBoard = &board;
    ctx.lpDriverBlock = &block;
    ctx.lpTarget = &target;
    std::memset(&target, 0, sizeof target);
    std::memset(&targetGbl, 0, sizeof targetGbl);
    target.lpGbl = &targetGbl;
    // Marks the surface as having its own pixel format, so the depth a test writes to targetGbl is
    // the one read. Clearing the flag switches the choosers to the driver block's display format.
    target.dwFlags = DDRAWISURF_HASPIXELFORMAT;
  }
  // The context, block and target hold pointers to sibling members, so a copied or moved
  // Standalone would still point into the old object. Keep one in place and call Reset instead.
  D3DContext ctx;
  DriverBlock block;
  BoardBlock board;
  DDRAWI_DDRAWSURFACE_LCL target;
  DDRAWI_DDRAWSURFACE_GBL targetGbl;
};

TEST(RendererChoice, OneTableOfCases) {
  static Standalone s;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts each row from zeroed state, so nothing a previous row set can decide this one.
    s.Reset();
    D3DContext& ctx = s.ctx;
    const Env& e = c.env;
    ctx.dwFillMode = e.fill;
    ctx.bSetupUnit = e.setupUnit;
    ctx.bStippleEnable = e.stipple;
    ctx.dwCullMode = e.cull;
    ctx.dwRenderState[D3DRENDERSTATE_WRAP0] = e.wrap0;
    ctx.fTexScaleU = 0.125f;
    ctx.fTexScaleV = e.scalesEqual ? 0.125f : 0.0625f;
    ctx.dwBlendClass = e.blendClass;
    s.board.dwCommandPath = e.path;
    s.targetGbl.ddpfSurface.dwRGBBitCount = e.targetBits;
    RendererChoice got;
    switch (c.selector) {
      case Dev4: got = ChooseRenderersDev4(&ctx, c.flags); break;
      case Dev9: got = ChooseRenderersDev9(&ctx, c.flags, e.key); break;
      case Fam1: got = ChooseRenderersFamily1(&ctx, c.flags); break;
      case Fam10: got = ChooseRenderersFamily10(e.key); break;
    }
    // EXPECT rather than ASSERT lets the remaining slots and rows still be checked after a
    // mismatch; the trace above names the failing row.
    EXPECT_EQ(got.triangle, c.want.triangle);
    EXPECT_EQ(got.line, c.want.line);
    EXPECT_EQ(got.drawIndexed, c.want.drawIndexed);
    EXPECT_EQ(got.drawPrim, c.want.drawPrim);
    EXPECT_EQ(got.resolvePending, c.want.resolvePending);
  }
}

// The target's depth comes from the display when the surface has no format
// of its own.
TEST(RendererChoice, TargetDepthFromTheDisplayFormat) {
  static Standalone s;
  s.Reset();
  // With the flag gone, the surface's own bit count stays zero. Were it still read, both calls
  // below would see the same depth and return the same renderer, so one of the two expectations
  // would fail.
  s.target.dwFlags = 0;
  s.ctx.dwFillMode = D3DFILL_SOLID;
  s.block.ddpfDisplay.dwRGBBitCount = 24;
  EXPECT_EQ(ChooseRenderersDev9(&s.ctx, 0, kExec).triangle, ER_TriPacked);
  // 32 bits allow the flat fill again, so it is 24 that is excluded here and not every depth above
  // 16.
  s.block.ddpfDisplay.dwRGBBitCount = 32;
  EXPECT_EQ(ChooseRenderersDev9(&s.ctx, 0, kExec).triangle, ER_TriPackedFlatFill);
}

// Never called: the markers only lend an address that the tests can recognise in a slot. Two are
// needed because the indexed slot has a different function type.
void WINAPI Marker(D3DContext*, const D3DINSTRUCTION*, D3DTLVERTEX*, const void*) {}
void WINAPI IndexedMarker(D3DContext*, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA*) {}

// The selectors store the table's entries, leave the slots their choice
// keeps, and record the key on device 9 and family 10 only.
TEST(RendererChoice, SelectorsStoreTheTableEntries) {
  static Standalone s;
  s.Reset();
  D3DContext& ctx = s.ctx;
  ctx.dwFillMode = D3DFILL_WIREFRAME;
  ctx.dwRenderFlags = RF_ANTIALIAS;
  // Planted to show that a choice without a line renderer leaves pfnLine as it was.
  ctx.pfnLine = Marker;
  // Wireframe with antialiasing fills three slots and raises the resolve flag, the same choice as
  // the WireAA row, though here with a DrawPrimitive key.
  SelectRenderersDev9(&ctx, ctx.dwRenderFlags, kDrawPrim);
  EXPECT_EQ(ctx.dwLastPrimKey, kDrawPrim);
  EXPECT_EQ(ctx.pfnTriangle, Renderers().execute[ER_WirePackedAA]);
  EXPECT_EQ(ctx.pfnDrawIndexedPrim, Renderers().drawIndexed[DI_DrawIndexedPrimWireStripFanAA]);
  EXPECT_EQ(ctx.pfnDrawPrim, Renderers().drawPrim[DP_DrawPrimWireStripFanAA]);
  EXPECT_EQ(ctx.bResolvePending, 1u);
  EXPECT_EQ(ctx.pfnLine, Marker);

  // Solid DrawPrimitive: only the indexed slot changes.
  ctx.dwFillMode = D3DFILL_SOLID;
  // Replaces the wireframe renderer stored by the first call, so an untouched slot can be told
  // from a rewritten one.
  ctx.pfnTriangle = Marker;
  // Flags 0 are passed while ctx.dwRenderFlags still holds RF_ANTIALIAS. The plain DI_TriIndexed
  // expected below, not the AA one, shows that the argument decides.
  SelectRenderersDev9(&ctx, 0, kDrawIndexed);
  EXPECT_EQ(ctx.pfnTriangle, Marker);
  EXPECT_EQ(ctx.pfnDrawIndexedPrim, Renderers().drawIndexed[DI_TriIndexed]);

  // A planted value that differs from the key just recorded; it must survive the device 4 and
  // family 1 calls, which take no key.
  ctx.dwLastPrimKey = 0x77;
  ctx.pfnDrawIndexedPrim = IndexedMarker;
  // Reset left this zero, which would lead device 4 to a Soft renderer and make family 1 choose
  // ER_LineSoft, overwriting the line marker checked below.
  ctx.bSetupUnit = 1;
  SelectRenderersDev4(&ctx, RF_GOURAUD);
  EXPECT_EQ(ctx.dwLastPrimKey, 0x77u);
  EXPECT_EQ(ctx.pfnTriangle, Renderers().execute[ER_TriSetupUnit]);
  EXPECT_EQ(ctx.pfnDrawIndexedPrim, IndexedMarker);
  SelectRenderersFamily1(&ctx, 0);
  EXPECT_EQ(ctx.dwLastPrimKey, 0x77u);
  EXPECT_EQ(ctx.pfnTriangle, Renderers().execute[ER_TriSetupUnitFlatFill]);
  EXPECT_EQ(ctx.pfnLine, Marker);

  // The execute key replaces the planted 0x77 and selects the triangle slot, so the indexed marker
  // stays. A DrawPrimitive key would do the reverse, filling drawIndexed and leaving the triangle
  // alone.
  SelectRenderersFamily10(&ctx, 0, kExec);
  EXPECT_EQ(ctx.dwLastPrimKey, kExec);
  EXPECT_EQ(ctx.pfnTriangle, Renderers().execute[ER_TriFamily10]);
  EXPECT_EQ(ctx.pfnDrawIndexedPrim, IndexedMarker);
}

}  // namespace
