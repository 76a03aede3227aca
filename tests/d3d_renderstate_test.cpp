// Render state on every family: the hook loop (overrides, the raw table,
// ZVISIBLE), the per-state handling as tables of cases, the antialias grant
// and its failure paths, the RenderState callback's bounds, family 10's one
// SetupUnitControl word, and FIFO against DMA.
#include <cstring>
#include <functional>

#include "core/videoheap.h"
#include "d3d/drawprim.h"
#include "d3d/renderstate.h"
#include "ddraw/surface.h"
#include "tests/d3d_fixture.h"
#include "tests/rstate_fixture.h"

namespace {

using Pairs = std::vector<std::pair<DWORD, DWORD>>;
// A marker address for "some texture is loaded". The tests here compare it and don't dereference
// it, so any non-null value would do. What matters is whether a state change leaves it in place or
// resets it to null.
TextureRecord* const kLoaded = reinterpret_cast<TextureRecord*>(0x1000);

// One row of a state table: the states to send, as alternating number and value, and what must
// hold afterwards. The defaults are strict for dirty and writes: a row that omits them demands
// that DirtyBits stay 0 and that no register word is sent. Flags are looser, since a flag named in
// neither mask goes unchecked.
struct Case {
  const char* what;
  std::vector<DWORD> states;
  DWORD flagsOn = 0;   // RenderFlags set afterwards
  DWORD flagsOff = 0;  // RenderFlags clear afterwards
  DWORD dirty = 0;     // DirtyBits afterwards (from 0)
  Pairs writes = {};   // every register word, in order
  // Runs after Run has reset the dirty bits and the loaded texture, so a row can plant a
  // precondition such as a bound handle or a blend class without the reset undoing it.
  std::function<void(D3DContext*)> before = nullptr;
  std::function<void(D3DContext*)> check = nullptr;
};

class StateTest : public RenderStateTest {
 protected:
  // Plays each row on its own new context, so one row's states can't leak into the next, while the
  // board and the surfaces are shared by the whole table. A row that needs a Z buffer has to sit
  // in a table run with withZ set, because the Z buffer is attached when the context is made.
  void Run(const Board& b, const std::vector<Case>& cases, bool withZ = false) {
    Start(b);
    sim::Surface& t = MakeTarget();
    sim::Surface* z = withZ ? &MakeZ() : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      D3DContext* ctx = NewContext(&t, z);
      // Context creation may leave dirty bits of its own. Clearing them here is what lets the
      // check below compare dwDirty for equality instead of testing single bits.
      ctx->dwDirty = 0;
      ctx->lpLoadedTexture = kLoaded;
      ctx->dwLoadedPalette = 1;
      if (c.before) c.before(ctx);
      EXPECT_EQ(States(ctx, c.states), DD_OK);
      // Comparing with the mask itself demands all of the named bits; a plain non-zero test would
      // pass with one of them.
      EXPECT_EQ(ctx->dwRenderFlags & c.flagsOn, c.flagsOn);
      EXPECT_EQ(ctx->dwRenderFlags & c.flagsOff, 0u);
      EXPECT_EQ(ctx->dwDirty, c.dirty);
      // The whole list is compared, so order and repeats count. A register sent twice, or a
      // needless rewrite of an unchanged value, fails the row unless the row lists it.
      EXPECT_EQ(Writes(), c.writes);
      // The row's expected value picks the branch. A change that dirties the texture must also
      // drop the record of what is loaded, or a later draw could take the old texture for current.
      // A change that doesn't dirty it must leave that record alone.
      if (c.dirty & DIRTY_TEXTURE) {
        EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
        EXPECT_EQ(ctx->dwLoadedPalette, 0u);
      } else {
        EXPECT_EQ(ctx->lpLoadedTexture, kLoaded);
      }
      if (c.check) c.check(ctx);
    }
  }
  // Returns the live array, not a copy, so a before hook can write through it as well as a check
  // read from it.
  static DWORD* Stage0(D3DContext* ctx) { return ctx->TextureStage[0].dwState; }
};

// Family 4, device 9 (5:6:5 display, 16-bit target, no Z buffer). The
// set-up leaves ShadingControl 3, SetupUnitControl 0x48c76, TexCoordControl
// 3, DepthTestControl 0x32, dither 0x10401.
TEST_F(StateTest, Family4States) {
  // The words stored by states 64 to 71 in the stippled-alpha row. While state 33 is on, the rows
  // produce no register write; switching it off sends all eight, StippleRow0 first. Outside that
  // mode a row goes out at once, as the single write to StippleRow2 for state 66 shows.
  const DWORD rows[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // Several rows depend on the order of their states. Wrap sets u (bit 0), then v (bit 1), then
  // clears u: 1, 3, 2, so 2 is left in dwRenderState[128]. In dwAlphaBlendState the source field
  // starts at bit 1 and the destination at bit 5: source 5 is stored as 4 and destination 3 as 5,
  // giving 0x08 | 0xa0 = 0xa8 under the mask 0xfe. The fog colour swaps red and blue and keeps the
  // top byte: 0x80112233 becomes 0x80332211.
  Run({},
      {
          {.what = "a new texture handle",
           .states = {1, 5},
           .dirty = DIRTY_TEXTURE,
           .check = [](D3DContext* c) { EXPECT_EQ(Stage0(c)[TSS_TEXTUREHANDLE], 5u); }},
          {.what = "the bound handle again",
           .states = {1, 5},
           .before = [](D3DContext* c) { Stage0(c)[TSS_TEXTUREHANDLE] = 5; }},
          {.what = "texture address",
           .states = {3, 2},
           .dirty = DIRTY_TEXTURE,
           .check =
               [](D3DContext* c) {
                 // State 3 is the single address mode for both axes, so one write has to fill
                 // three fields. If U or V kept an older value, the combined mode and the per-axis
                 // modes would disagree.
                 EXPECT_EQ(Stage0(c)[D3DTSS_ADDRESS], 2u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_ADDRESSU], 2u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_ADDRESSV], 2u);
               }},
          {.what = "perspective",
           .states = {4, 1},
           .flagsOn = RF_PERSPECTIVE,
           .dirty = DIRTY_RENDERERS,
           .writes = {{reg::TexCoordControl, 3}, {reg::SetupUnitControl, 0x48c76}}},
          {.what = "wrap u and v",
           .states = {5, 1, 6, 1, 5, 0},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwRenderState[128], 2u); }},
          {.what = "z enable without a Z buffer", .states = {7, 1}, .flagsOff = RF_ZTEST},
          {.what = "fill mode 7 is solid",
           .states = {8, 7},
           .dirty = DIRTY_RENDERERS,
           .writes = {{reg::RasterOptions, 0}},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwFillMode, D3DFILL_SOLID); }},
          {.what = "wireframe",
           .states = {8, 2},
           .dirty = DIRTY_RENDERERS,
           .writes = {{reg::RasterOptions, 0x20}}},
          {.what = "flat shading",
           .states = {9, 1},
           .flagsOff = RF_GOURAUD,
           .dirty = DIRTY_RENDERERS,
           .writes = {{reg::ShadingControl, 1}, {reg::SetupUnitControl, 0x48c36}}},
          {.what = "flat with a texture bound reloads it",
           .states = {9, 1},
           .flagsOff = RF_GOURAUD,
           .dirty = DIRTY_RENDERERS | DIRTY_TEXTURE,
           .writes = {{reg::ShadingControl, 1}, {reg::SetupUnitControl, 0x48c36}},
           .before = [](D3DContext* c) { Stage0(c)[TSS_TEXTUREHANDLE] = 3; }},
          {.what = "gouraud while gouraud", .states = {9, 2}, .flagsOn = RF_GOURAUD},
          {.what = "mono", .states = {11, 1}, .flagsOn = RF_MONO, .dirty = DIRTY_RENDERERS},
          {.what = "plane mask",
           .states = {13, 0xff00ff},
           .writes = {{reg::PixelWriteMask, 0xff00ff}}},
          {.what = "z writes on twice",
           .states = {14, 1, 14, 1},
           .flagsOn = RF_ZWRITE,
           .dirty = DIRTY_DEPTH},
          {.what = "alpha test", .states = {15, 1}, .dirty = DIRTY_TEXTURE},
          {.what = "last pixel", .states = {16, 1}, .flagsOn = RF_LASTPIXEL},
          {.what = "mag 5 keeps the filter",
           .states = {17, 2, 17, 5},
           .dirty = DIRTY_TEXTURE,
           .check = [](D3DContext* c) { EXPECT_EQ(Stage0(c)[D3DTSS_MAGFILTER], 2u); }},
          {.what = "min 4",
           .states = {18, 4},
           .dirty = DIRTY_TEXTURE,
           .check =
               [](D3DContext* c) {
                 // State 18 packs two choices into one number, which the stage keeps apart. Value
                 // 4 is a linear filter inside the closest mip level, so it splits into
                 // minification 2 (linear) and mip filter 2 (point).
                 EXPECT_EQ(Stage0(c)[D3DTSS_MINFILTER], 2u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_MIPFILTER], 2u);
               }},
          {.what = "source 5, destination 3",
           .states = {19, 5, 20, 3},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwAlphaBlendState & 0xfe, 0x8u | 5u << 5); }},
          {.what = "destination 6 equals 3; blending on",
           .states = {27, 1, 20, 6},
           .flagsOn = RF_ALPHABLEND,
           .dirty = DIRTY_BLEND,
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwAlphaBlendState & 0xe0, 5u << 5); }},
          {.what = "blend class 2 dropped",
           .states = {19, 2},
           .dirty = DIRTY_TEXTURE,
           .before = [](D3DContext* c) { c->dwBlendClass = 2; },
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwBlendClass, 0u); }},
          {.what = "blending off drops class 2",
           .states = {27, 0},
           .flagsOff = RF_ALPHABLEND,
           .dirty = DIRTY_BLEND | DIRTY_TEXTURE,
           .before = [](D3DContext* c) { c->dwRenderFlags |= RF_ALPHABLEND, c->dwBlendClass = 2; }},
          {.what = "texture blend 3",
           .states = {21, 3},
           .dirty = DIRTY_TEXTURE,
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwTexColourMode & 0xe, 0x2u); }},
          {.what = "texture blend 1",
           .states = {21, 1},
           .dirty = DIRTY_TEXTURE,
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwTexColourMode & 0xe, 0x6u); }},
          {.what = "cull clockwise",
           .states = {22, 2},
           .writes = {{reg::SetupUnitControl, 0x48c76}},
           .check =
               [](D3DContext* c) {
                 // Family 4 keeps the cull direction in the context, not in the register: the
                 // SetupUnitControl word this row sends is the same 0x48c76 the set-up left. The
                 // mask and the flip are both the top bit, which is the sign bit of a 32-bit
                 // float.
                 EXPECT_EQ(c->dwCullMode, 2u);
                 EXPECT_EQ(c->dwCullSignMask, 0x80000000u);
                 EXPECT_EQ(c->dwCullSignFlip, 0x80000000u);
               }},
          {.what = "z function 2",
           .states = {23, 2},
           .dirty = DIRTY_DEPTH,
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwDepthTestControl, 0x12u); }},
          {.what = "z function 9 is less-or-equal",
           .states = {23, 2, 23, 9},
           .dirty = DIRTY_DEPTH,
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwDepthTestControl, 0x32u); }},
          {.what = "dither on", .states = {26, 1}, .writes = {{reg::DitherControl, 0x10403}}},
          {.what = "fog on (device 9 sends no colour)",
           .states = {28, 1},
           .flagsOn = RF_FOG,
           .dirty = DIRTY_TEXTURE | DIRTY_RENDERERS,
           .check = [](D3DContext* c) { EXPECT_TRUE(c->dwDrawCommand & DRAW_FOGGED); }},
          {.what = "specular off",
           .states = {29, 0},
           .flagsOff = RF_SPECULAR,
           .dirty = DIRTY_RENDERERS,
           .before = [](D3DContext* c) { c->dwRenderFlags |= RF_SPECULAR; }},
          {.what = "fog colour",
           .states = {34, 0x80112233},
           .writes = {{reg::FogBlendColour, 0x80332211}}},
          {.what = "z visible takes no room",
           .states = {30, 1},
           .check = [](D3DContext* c) { EXPECT_EQ(c->bZVisible, 1u); }},
          {.what = "stipple on",
           .states = {39, 1},
           .check = [](D3DContext* c) { EXPECT_TRUE(c->dwDrawCommand & DRAW_STIPPLE); }},
          {.what = "border, address u and v, bias",
           .states = {43, 9, 44, 3, 45, 1, 46, 0x3f800000},
           .dirty = DIRTY_TEXTURE,
           .check =
               [](D3DContext* c) {
                 // States 44 and 45 set one axis each, so U and V can end up different (3 and 1
                 // here), unlike state 3. The bias is kept as raw float bits: 0x3f800000 is 1.0.
                 EXPECT_EQ(Stage0(c)[D3DTSS_BORDERCOLOR], 9u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_ADDRESSU], 3u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_ADDRESSV], 1u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_MIPMAPLODBIAS], 0x3f800000u);
               }},
          {.what = "a stipple row",
           .states = {66, 0x1234ab},
           .writes = {{reg::StippleRow2, 0x1234ab}},
           .check = [](D3DContext* c) { EXPECT_EQ(c->bStipplePattern[2], 0xab); }},
          {.what = "stippled alpha stores rows, then sends them all",
           .states = {33, 1,    64, 0x11, 65, 0x22, 66, 0x33, 67, 0x44,
                      68, 0x55, 69, 0x66, 70, 0x77, 71, 0x88, 33, 0},
           .flagsOff = RF_STIPPLEDALPHA,
           .writes = {{reg::StippleRow0, rows[0]},
                      {reg::StippleRow1, rows[1]},
                      {reg::StippleRow2, rows[2]},
                      {reg::StippleRow3, rows[3]},
                      {reg::StippleRow4, rows[4]},
                      {reg::StippleRow5, rows[5]},
                      {reg::StippleRow6, rows[6]},
                      {reg::StippleRow7, rows[7]}}},
          {.what = "stippled alpha takes the stipple bit",
           .states = {39, 1, 33, 1},
           .flagsOn = RF_STIPPLEDALPHA,
           .check =
               [](D3DContext* c) {
                 // State 39 has just set DRAW_STIPPLE, so this shows state 33 taking the bit away
                 // again. The level is reset to NONE at the same time, so no earlier stipple level
                 // counts as current.
                 EXPECT_FALSE(c->dwDrawCommand & DRAW_STIPPLE);
                 EXPECT_EQ(c->dwStippleLevel, STIPPLE_LEVEL_NONE);
               }},
          {.what = "an overridden state is ignored",
           .states = {256 + 14, 1, 14, 1},
           .flagsOff = RF_ZWRITE,
           .check =
               [](D3DContext* c) {
                 // State 256 + n overrides state n. The later {14, 1} is dropped before it reaches
                 // the raw table, so the slot stays 0 and no flag or dirty bit changes. Mask bits
                 // count from state 1: state 14 is bit 13 of word 0.
                 EXPECT_EQ(c->dwRenderState[14], 0u);
                 EXPECT_EQ(c->dwOverrideMask[0], 1u << 13);
               }},
          {.what = "an override cleared lets it through",
           .states = {256 + 14, 1, 256 + 14, 0, 14, 1},
           .flagsOn = RF_ZWRITE,
           .dirty = DIRTY_DEPTH,
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwOverrideMask[0], 0u); }},
          {.what = "the last override bit",
           .states = {512, 1, 256, 7},
           .check =
               [](D3DContext* c) {
                 // The top of the override range: 512 stands for state 256, which is bit 255, so
                 // word 255 / 32 = 7 and bit 31. The plain state 256 that follows is then ignored
                 // and its slot stays 0.
                 EXPECT_EQ(c->dwOverrideMask[7], 0x80000000u);
                 EXPECT_EQ(c->dwRenderState[256], 0u);
               }},
          {.what = "numbers outside the mask and the table",
           .states = {0, 5, 513, 1, 0xffffffff, 1, 600, 1},
           .check =
               [](D3DContext* c) {
                 // State 0 has no mask bit, as bits count from state 1, and 513, 600 and
                 // 0xffffffff lie past the last override. The run still returns DD_OK, stores
                 // nothing in slot 0 and sets no override bit, so a stray number can't write
                 // beyond either array.
                 EXPECT_EQ(c->dwRenderState[0], 0u);
                 for (DWORD w : c->dwOverrideMask) EXPECT_EQ(w, 0u);
               }},
          {.what = "an unhandled state is stored",
           .states = {40, 77},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwRenderState[40], 77u); }},
      });
}

// Device 4 sends the fog colour only while fog is on, and 0xffffffff when
// fog goes off; specular comes back with it.
TEST_F(StateTest, Family4Device4Fog) {
  // The first row sends nothing but still stores the colour in register order (0x00ff0000 becomes
  // 0xff), so that switching fog on later has it ready to send. In the last row no colour was set
  // before, so fog on sends 0. The flags planted there, RF_TEXTURE and RF_SPECULAR together, are
  // the combination in which fog takes specular away.
  Run({FAMILY_4, 4},
      {
          {.what = "fog colour while fog is off",
           .states = {34, 0x00ff0000},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwFogColour, 0x000000ffu); }},
          {.what = "fog on sends the colour",
           .states = {34, 0x00ff0000, 28, 1},
           .flagsOn = RF_FOG,
           .dirty = DIRTY_TEXTURE | DIRTY_RENDERERS,
           .writes = {{reg::FogBlendColour, 0xff}}},
          {.what = "fog off",
           .states = {28, 0},
           .flagsOn = RF_SPECULAR,
           .flagsOff = RF_FOG,
           .dirty = DIRTY_TEXTURE | DIRTY_RENDERERS,
           .writes = {{reg::FogBlendColour, 0xffffffff}}},
          {.what = "fog on a textured specular context drops specular",
           .states = {28, 1},
           .flagsOn = RF_FOG,
           .flagsOff = RF_SPECULAR,
           .dirty = DIRTY_TEXTURE | DIRTY_RENDERERS,
           .writes = {{reg::FogBlendColour, 0}},
           .before = [](D3DContext* c) { c->dwRenderFlags |= RF_TEXTURE | RF_SPECULAR; }},
      });
}

// With a Z buffer attached, state 7 takes effect; in the family 4 table, which has none, the same
// state leaves RF_ZTEST clear and dirties nothing. The dirty bits add up over a run, so "off
// again" expects the same pair as "on".
TEST_F(StateTest, ZEnableWithAZBuffer) {
  Run({},
      {
          {.what = "on",
           .states = {7, 1},
           .flagsOn = RF_ZTEST,
           .dirty = DIRTY_RENDERERS | DIRTY_DEPTH},
          {.what = "off again",
           .states = {7, 1, 7, 0},
           .flagsOff = RF_ZTEST,
           .dirty = DIRTY_RENDERERS | DIRTY_DEPTH},
      },
      true);
}

// Family 1: device 1 has no texture unit, device 2 blends without
// dithering.
TEST_F(StateTest, Family1Device1TextureStatesOnlyStored) {
  // The rows name no writes, and the first names no dirty bits either, so on this device texture
  // states must cause no register traffic and no reload.
  Run({FAMILY_1, 1}, {
                         {.what = "texture states",
                          .states = {1, 5, 3, 1, 4, 1, 17, 2, 18, 3, 44, 1, 45, 1},
                          .flagsOff = RF_PERSPECTIVE,
                          .check =
                              [](D3DContext* c) {
                                // The handle reaches neither the stage nor the read control word,
                                // which stays 0.
                                EXPECT_EQ(Stage0(c)[TSS_TEXTUREHANDLE], 0u);
                                EXPECT_EQ(c->dwFam1TexReadControl, 0u);
                                // The raw table still records the value, so what the runtime set
                                // is kept even where the device can't act on it.
                                EXPECT_EQ(c->dwRenderState[17], 2u);
                              }},
                         {.what = "fog writes no colour",
                          .states = {28, 1},
                          .flagsOn = RF_FOG,
                          .dirty = DIRTY_TEXTURE | DIRTY_RENDERERS},
                     });
}

TEST_F(StateTest, Family1Device2States) {
  // Each expected word is this base with one field replaced. Bit 14 is the mag filter and bits 15
  // to 17 the min filter, so min 6, stored as 5, gives 0x9568911. Bits 18 and 19 are the u address
  // and bits 20 and 21 the v address. Wrap sets both fields to 1 (0x140000), u clamp then clears u
  // (0x100000), and v mirror sets v to 2 (0x200000). Every step sends the whole word again, hence
  // three writes.
  const DWORD base = 0x9540911;  // the set-up's Fam1TexReadControl
  // Dithering is bit 1 of DitherControl: 0x407 when it is on, 0x405 when blending holds it off.
  // Source 11 is stored as 8 and destination 8 as 7, so the blend field reads 0x10 | 0xe0 = 0xf0.
  // Source 3 has no encoding here and leaves the earlier 8 in place instead of clearing it.
  Run({FAMILY_1, 2},
      {
          {.what = "a new handle", .states = {1, 4}, .dirty = DIRTY_TEXTURE | DIRTY_RENDERERS},
          {.what = "mag 4 is point",
           .states = {17, 4},
           .writes = {{reg::Fam1TexReadControl, base & ~0x4000u}}},
          {.what = "mag 5 is linear",
           .states = {17, 5},
           .writes = {{reg::Fam1TexReadControl, base | 0x4000}}},
          {.what = "min 6",
           .states = {18, 6},
           .writes = {{reg::Fam1TexReadControl, (base & ~0x38000u) | 5u << 15}}},
          {.what = "address wrap, then u clamp and v mirror",
           .states = {3, 1, 44, 3, 45, 2},
           .writes = {{reg::Fam1TexReadControl, (base & ~0x3c0000u) | 0x140000},
                      {reg::Fam1TexReadControl, (base & ~0x3c0000u) | 0x100000},
                      {reg::Fam1TexReadControl, (base & ~0x3c0000u) | 0x200000}}},
          {.what = "blending on, then dither on stays off",
           .states = {27, 1, 26, 1},
           .flagsOn = RF_ALPHABLEND,
           .dirty = DIRTY_BLEND,
           .writes = {{reg::DitherControl, 0x405}}},
          {.what = "dither on without blending",
           .states = {26, 1},
           .writes = {{reg::DitherControl, 0x407}}},
          {.what = "source 11, destination 8 while blending",
           .states = {27, 1, 19, 11, 20, 8},
           .flagsOn = RF_ALPHABLEND,
           .dirty = DIRTY_BLEND,
           .check =
               [](D3DContext* c) { EXPECT_EQ(c->dwAlphaBlendState & 0xfe, 8u << 1 | 7u << 5); }},
          {.what = "source 3 leaves the field",
           .states = {19, 11, 19, 3},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwAlphaBlendState & 0x1e, 8u << 1); }},
          {.what = "texture blend 2",
           .states = {21, 2},
           .dirty = DIRTY_TEXTURE,
           .writes = {{reg::TexelCombineMode, 1}}},
          {.what = "fog sends the colour",
           .states = {28, 1},
           .flagsOn = RF_FOG,
           .dirty = DIRTY_TEXTURE | DIRTY_RENDERERS,
           .writes = {{reg::FogBlendColour, 0}}},
          {.what = "cull",
           .states = {22, 1},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwCullMode, 1u); }},
      });
}

// Family 10: culling in SetupUnitControl and the draw command (dwCullMode
// untouched), flat shading by runtime version, the combiner table.
TEST_F(StateTest, Family10States) {
  // The set-up word already holds bits 0x20000 and 0x40, so the rows that OR them in expect this
  // same value. Cull none is the row that changes it, to 0x48d7d.
  const DWORD setup = 0x68d7d;  // the set-up's SetupUnitControl
  // Nearly every row here checks that a state updates its own word and dirties just what depends
  // on it. Alpha test and blend states send nothing at once and leave a dirty bit, while culling,
  // perspective and fog colour go straight to a register.
  Run({FAMILY_10, 1},
      {
          {.what = "cull none",
           .states = {22, 1},
           .writes = {{reg::SetupUnitControl, setup & ~0x20000u}},
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwCullMode, D3DCULL_CCW); }},
          {.what = "cull clockwise",
           .states = {22, 2},
           .writes = {{reg::SetupUnitControl, setup | 0x20000}},
           .check =
               [](D3DContext* c) {
                 // On this family bit 0x20000 of SetupUnitControl turns culling on for either
                 // direction, and the same bit of the draw command tells the directions apart:
                 // clear for clockwise, set for counter-clockwise. dwCullMode keeps the value the
                 // context started with.
                 EXPECT_EQ(c->dwCullMode, D3DCULL_CCW);
                 EXPECT_FALSE(c->dwDrawCommand & 0x20000);
               }},
          {.what = "cull counter-clockwise",
           .states = {22, 3},
           .writes = {{reg::SetupUnitControl, setup | 0x20000}},
           .check = [](D3DContext* c) { EXPECT_TRUE(c->dwDrawCommand & 0x20000); }},
          {.what = "flat keeps bit 1 from version 0x600",
           .states = {9, 1},
           .flagsOff = RF_GOURAUD,
           .dirty = DIRTY_RENDERERS,
           .writes = {{reg::ShadingControl, 3},
                      {reg::SetupUnitControl, setup | 0x40},
                      {reg::Reg0x26aSetupFamily10, 0x40},
                      {reg::Fam10FetchVertexDwords, 0x40}}},
          {.what = "gouraud again",
           .states = {9, 1, 9, 2},
           .flagsOn = RF_GOURAUD,
           .dirty = DIRTY_RENDERERS,
           .writes = {{reg::ShadingControl, 3},
                      {reg::SetupUnitControl, setup | 0x40},
                      {reg::Reg0x26aSetupFamily10, 0x40},
                      {reg::Fam10FetchVertexDwords, 0x40},
                      {reg::ShadingControl, 3},
                      {reg::SetupUnitControl, setup | 0x40},
                      {reg::Reg0x26aSetupFamily10, 0},
                      {reg::Fam10FetchVertexDwords, 0}},
           .check =
               [](D3DContext* c) {
                 // Flat shading sets 0x40 in both vertex words and gouraud has to take it out
                 // again. The shadows are checked as well as the writes, because a shadow left
                 // stale would bring flat shading back the next time its word is sent.
                 EXPECT_EQ(c->dwShadow26a & 0x40, 0u);
                 EXPECT_EQ(c->dwShadow711 & 0x40, 0u);
                 // Unlike the two shadows, this word keeps bit 0x40 in both shading modes.
                 EXPECT_TRUE(c->dwSetupUnitControl10 & 0x40);
               }},
          {.what = "perspective",
           .states = {4, 1},
           .flagsOn = RF_PERSPECTIVE,
           .writes = {{reg::Reg0x26aSetupFamily10, 0x80}}},
          {.what = "perspective off",
           .states = {4, 0},
           .flagsOff = RF_PERSPECTIVE,
           .writes = {{reg::Reg0x26aSetupFamily10, 0x10}}},
          {.what = "modulate is opaque alpha",
           .states = {21, 2},
           .flagsOn = RF_OPAQUE_ALPHA,
           .dirty = DIRTY_TEXTURE,
           .check =
               [](D3DContext* c) {
                 // The old blend mode is rewritten as a stage 0 combiner. Modulate becomes colour
                 // op 4 (modulate) of argument 2 (texture) with argument 0 (diffuse), and alpha op
                 // 2 selects the first argument alone.
                 const DWORD* s = Stage0(c);
                 EXPECT_EQ(s[D3DTSS_COLOROP], 4u);
                 EXPECT_EQ(s[D3DTSS_COLORARG1], 2u);
                 EXPECT_EQ(s[D3DTSS_COLORARG2], 0u);
                 EXPECT_EQ(s[D3DTSS_ALPHAOP], 2u);
               }},
          {.what = "decal-alpha clears it",
           .states = {21, 2, 21, 3},
           .flagsOff = RF_OPAQUE_ALPHA,
           .dirty = DIRTY_TEXTURE,
           .check = [](D3DContext* c) { EXPECT_EQ(Stage0(c)[D3DTSS_COLOROP], 13u); }},
          {.what = "decal keeps argument 2",
           .states = {21, 8, 21, 1},
           .flagsOff = RF_OPAQUE_ALPHA,
           .dirty = DIRTY_TEXTURE,
           .check =
               [](D3DContext* c) {
                 // Op 2 selects argument 1, so decal has no use for a second argument. Blend 8
                 // runs first to put values in the stage, and the alpha argument 2 must still read
                 // 0 once decal has been applied.
                 EXPECT_EQ(Stage0(c)[D3DTSS_COLOROP], 2u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_ALPHAOP], 2u);
                 EXPECT_EQ(Stage0(c)[D3DTSS_ALPHAARG2], 0u);
               }},
          {.what = "alpha test states", .states = {15, 1, 24, 9, 25, 3}, .dirty = DIRTY_ALPHATEST},
          {.what = "blend states", .states = {19, 2, 20, 3}, .dirty = DIRTY_BLEND},
          {.what = "z function",
           .states = {23, 5},
           .dirty = DIRTY_DEPTH,
           .check = [](D3DContext* c) { EXPECT_EQ(c->dwDepthTestControl10 & 0x70, 0x40u); }},
          {.what = "specular",
           .states = {29, 1},
           .flagsOn = RF_SPECULAR,
           .dirty = DIRTY_TEXTURE,
           .check = [](D3DContext* c) { EXPECT_TRUE(c->dwTexColourMode10 & 0x400000); }},
          {.what = "fog colour always sent",
           .states = {34, 0x10203040},
           .writes = {{reg::FogBlendColour, 0x10403020}}},
          {.what = "colour key", .states = {41, 1}, .dirty = DIRTY_TEXTURE | DIRTY_ALPHATEST},
          {.what = "wrap", .states = {5, 1}, .dirty = DIRTY_TEXTURE},
      });
}

TEST_F(StateTest, Family10FlatBeforeVersion0x600) {
  sim::BoardConfig c = Family(FAMILY_10, 1);
  Board b{FAMILY_10, 1};
  Start(b);
  // Set before the context is made and before any state is sent, so both see a runtime older than
  // 0x600.
  block->dwDXVersion = 0x500;
  sim::Surface& t = MakeTarget();
  D3DContext* ctx = NewContext(&t);
  States(ctx, {9, 1});
  // The version decides bit 1 of ShadingControl for flat shading: from 0x600 it stays set and the
  // word is 3, below that it is cleared and the word is 1, as on family 4.
  EXPECT_EQ(LastOf(reg::ShadingControl), 1u);
}

// Family 10 has one SetupUnitControl word: what the render state changed
// is what a state reload sends, both times it writes the register.
TEST_F(StateTest, Family10OneSetupUnitWordThroughAReload) {
  Start({FAMILY_10, 1});
  sim::Surface& t = MakeTarget();
  D3DContext* ctx = NewContext(&t);
  // Cull mode and shade mode own different bits of the same word, so sending both shows that the
  // second change keeps the first.
  States(ctx, {22, 2, 9, 1});
  const DWORD word = ctx->dwSetupUnitControl10;
  EXPECT_EQ(word, 0x68d7du | 0x20000 | 0x40);
  // Drops the writes made by the states themselves, so what is counted below comes from the reload
  // alone.
  chip().ClearTrace();
  {
    DriverBusy busy(block);
    // MakeContextCurrent has to find another state loaded on the board, or it would have no reason
    // to send this context's registers again.
    board()->dwLoadedState = LOADED_2D;  // someone else's state was loaded
    MakeContextCurrent(ctx);
  }
  Deliver();
  const std::vector<DWORD> sent = chip().ValuesOf(reg::SetupUnitControl);
  // A reload writes this register at two points. Both must carry the context's current word; if
  // one sent a set-up default, the cull or shade change would be lost for part of the reload or
  // after it.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], word);
  EXPECT_EQ(sent[1], word);
}

// ZVISIBLE on the FIFO path: no room taken, no free-space read, nothing
// written.
TEST_F(StateTest, ZVisibleTakesNoRoom) {
  // The third field picks the command path: false is FIFO, true is DMA.
  Start({FAMILY_4, 9, false});
  sim::Surface& t = MakeTarget();
  D3DContext* ctx = NewContext(&t);
  const DWORD run[] = {30, 1, 30, 0, 30, 5};
  chip().ClearTrace();
  {
    DriverBusy busy(block);
    // The hook is called directly, inside a DriverBusy scope. The count is in states, not dwords:
    // three pairs, six dwords.
    EXPECT_EQ(ctx->pfnRenderState(ctx, 3, run), DD_OK);
  }
  // Waiting for room means reading the free-space register, so a count of 0 shows that nothing was
  // reserved for these states.
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 0u);
  EXPECT_TRUE(chip().CoreWrites().empty());
  // The last value is stored whole, not reduced to 0 or 1.
  EXPECT_EQ(ctx->bZVisible, 5u);
}

// The antialias grant and its refusals: every path ends with DIRTY_TARGET.
class AntialiasTest : public StateTest {
 protected:
  // Sets up every condition the grant needs, so a test can break one at a time: quality 2, the
  // capability bit, a 64 by 32 target and a 16-bit Z buffer of the same size. Dirty bits are
  // cleared last, so that what remains afterwards comes from the antialias state.
  D3DContext* Ready(std::vector<std::pair<const char*, const char*>> settings, DWORD bits = 0,
                    bool withZ = true) {
    // Appended after the caller's settings, and a later entry wins, so no caller can lower the
    // quality through Ready. The refusal test builds its own list for that reason.
    settings.push_back({"Direct3DHAL.Quality", "2"});
    Start({FAMILY_4, 9, true, settings});
    block->bAntialiasCaps = 1;
    target = &MakeTarget(64, 32, bits);
    z = withZ ? &MakeZ(64, 32, 16) : nullptr;
    D3DContext* ctx = NewContext(target, z);
    ctx->dwDirty = 0;
    return ctx;
  }
  // Both point at surfaces made by the fixture and are not owned here. Tests reach through them to
  // change a surface after the context has been made.
  sim::Surface* target = nullptr;
  sim::Surface* z = nullptr;
};

TEST_F(AntialiasTest, GrantAllocatesOncePerContext) {
  D3DContext* ctx = Ready({});
  // Planted values that differ from the reset state, so the checks for -1 and 0 below prove that
  // the grant cleared the rule.
  g.AgpRuleIndex = 1;
  g.AgpRuleRemaining = 3;
  States(ctx, {2, 1});
  EXPECT_TRUE(ctx->dwRenderFlags & RF_ANTIALIAS);
  EXPECT_EQ(ctx->dwDirty, DIRTY_TARGET);
  EXPECT_EQ(g.AgpRuleIndex, -1);
  EXPECT_EQ(g.AgpRuleRemaining, 0u);
  ASSERT_NE(ctx->fpAAColour, 0u);
  ASSERT_NE(ctx->fpAADepth, 0u);
  // Offsets are measured from the start of the frame buffer in pixels. The colour buffer is 8 bits
  // deep, so its byte distance is used as it is; the depth buffer is 16 bits deep, so its distance
  // is halved.
  EXPECT_EQ(ctx->dwAAColourOffset, ctx->fpAAColour - block->fpFrameBuffer);
  EXPECT_EQ(ctx->dwAADepthOffset, (ctx->fpAADepth - block->fpFrameBuffer) >> 1);
  EXPECT_EQ(LastOf(reg::DitherControl) & 3, 3u);
  // Remembered to show that switching antialiasing off keeps the buffers. The second grant must
  // reuse the same address and leave the heap's free bytes unchanged, or an application that
  // toggles the state would use up video memory.
  const FLATPTR colour = ctx->fpAAColour;
  const DWORD freeBytes = VideoHeapFreeBytes(block);
  States(ctx, {2, 0});
  EXPECT_FALSE(ctx->dwRenderFlags & RF_ANTIALIAS);
  States(ctx, {2, 1});
  EXPECT_TRUE(ctx->dwRenderFlags & RF_ANTIALIAS);
  EXPECT_EQ(ctx->fpAAColour, colour);
  EXPECT_EQ(VideoHeapFreeBytes(block), freeBytes);
  // Dithering stays on while the 8-bit buffer exists.
  States(ctx, {26, 0});
  // State 26 asks for dithering off, yet bit 1 of the last DitherControl word is still set.
  EXPECT_EQ(LastOf(reg::DitherControl) & 2, 2u);
}

TEST_F(AntialiasTest, SixteenBitBufferWhen332IsDisabled) {
  D3DContext* ctx = Ready({{"Direct3DHAL.Disable332AntiAlias", "1"}});
  States(ctx, {2, 1});
  ASSERT_TRUE(ctx->dwRenderFlags & RF_ANTIALIAS);
  // With 16-bit pixels the colour offset is halved like the depth offset: a buffer 0x1000 bytes
  // into the frame buffer has offset 0x800.
  EXPECT_EQ(ctx->dwAAColourOffset, (ctx->fpAAColour - block->fpFrameBuffer) >> 1);
  // Forced dithering belongs to the 8-bit buffer, so this grant leaves DitherControl alone.
  EXPECT_FALSE(Wrote(reg::DitherControl));
}

TEST_F(AntialiasTest, Refusals) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> settings;
    DWORD bits;
    bool withZ;
    DWORD caps;
  };
  // Each row breaks one condition and keeps the others, so a refusal can be traced to a single
  // cause.
  const Case cases[] = {
      {"quality 1", {{"Direct3DHAL.Quality", "1"}}, 0, true, 1},
      {"no antialias caps", {}, 0, true, 0},
      {"a 32-bit target", {}, 32, true, 1},
      {"no Z buffer", {}, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<const char*, const char*>> s = c.settings;
    // A later "Quality" wins over the grant's own.
    D3DContext* ctx;
    {
      // The row's settings go after the default, so "quality 1" replaces it and the other rows
      // keep quality 2.
      std::vector<std::pair<const char*, const char*>> all = {{"Direct3DHAL.Quality", "2"}};
      for (auto& p : s) all.push_back(p);
      Start({FAMILY_4, 9, true, all});
      block->bAntialiasCaps = c.caps;
      target = &MakeTarget(64, 32, c.bits);
      z = c.withZ ? &MakeZ() : nullptr;
      ctx = NewContext(target, z);
      ctx->dwDirty = 0;
    }
    // Set by hand so that the refusal has something to clear. Without it, code that merely failed
    // to set the flag would pass too.
    ctx->dwRenderFlags |= RF_ANTIALIAS;
    States(ctx, {2, 1});
    EXPECT_FALSE(ctx->dwRenderFlags & RF_ANTIALIAS);
    // A refusal still marks the target dirty, since the context may have been drawing to the
    // antialias buffer until now.
    EXPECT_EQ(ctx->dwDirty, DIRTY_TARGET);
    EXPECT_EQ(ctx->fpAAColour, 0u);
    // Settings and capabilities belong to the machine, so each row gets a new one.
    Restart();
  }
}

// A buffer the heap cannot give leaves no flag and nothing allocated.
TEST_F(AntialiasTest, AllocationFailures) {
  D3DContext* ctx = Ready({});
  const DWORD freeBytes = VideoHeapFreeBytes(block);
  // Kept so that the second half can restore it: there the colour allocation has to succeed for
  // the depth failure to have something to undo.
  const LONG pitch = target->gbl.lPitch;
  target->gbl.lPitch = 0x100000;  // a colour buffer larger than the heap
  States(ctx, {2, 1});
  EXPECT_FALSE(ctx->dwRenderFlags & RF_ANTIALIAS);
  EXPECT_EQ(ctx->fpAAColour, 0u);
  target->gbl.lPitch = pitch;
  z->gbl.lPitch = 0x100000;  // the colour buffer fits, the depth buffer does not
  States(ctx, {2, 1});
  EXPECT_FALSE(ctx->dwRenderFlags & RF_ANTIALIAS);
  // The colour buffer was allocated before the depth buffer failed, so it must be given back.
  // Address and offset both return to 0; an address left behind would look like a usable buffer to
  // the next grant.
  EXPECT_EQ(ctx->fpAAColour, 0u);
  EXPECT_EQ(ctx->dwAAColourOffset, 0u);
  EXPECT_EQ(ctx->fpAADepth, 0u);
  // Compared with the count taken before either attempt, so a leak in the first or the second
  // failure shows up here.
  EXPECT_EQ(VideoHeapFreeBytes(block), freeBytes);
  EXPECT_EQ(ctx->dwDirty, DIRTY_TARGET);
}

// The callback: the run must lie inside its execute buffer, on a dword
// boundary.
TEST_F(StateTest, RenderStateCallbackBounds) {
  Start({});
  sim::Surface& t = MakeTarget();
  D3DContext* ctx = NewContext(&t);
  // Six dwords, 24 bytes. The leading 8 bytes stand in for instructions that precede the run and
  // must not be read as states.
  std::vector<DWORD> exe = {0xaaaa, 0xbbbb, 14, 1, 11, 1};  // two states after 8 bytes
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  gbl.fpVidMem = reinterpret_cast<FLATPTR>(exe.data());
  gbl.dwLinearSize = static_cast<DWORD>(exe.size() * 4);
  DDRAWI_DDRAWSURFACE_LCL lcl{};
  lcl.lpGbl = &gbl;
  struct Case {
    const char* what;
    DWORD handle, offset, count;
    DDRAWI_DDRAWSURFACE_LCL* exe;
    HRESULT result;
  };
  // Offsets are in bytes and counts in states of 8 bytes. Three states from offset 8 end at 32,
  // past the 24 available. Offset 28 is refused even with nothing to read. The last count times 8
  // is 0x100000008, which is 8 in 32 bits, so a check on the wrapped product would see an end of
  // 16 and accept it.
  const Case cases[] = {
      {"bad context", 0, 8, 2, &lcl, D3DHAL_CONTEXT_BAD},
      {"no execute buffer", kHandle, 8, 2, nullptr, E_INVALIDARG},
      {"one state too many", kHandle, 8, 3, &lcl, E_INVALIDARG},
      {"offset past the end", kHandle, 28, 0, &lcl, E_INVALIDARG},
      {"a count that wraps", kHandle, 8, 0x20000001, &lcl, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ddrval starts with a marker value, so a callback that returns without setting a result is
    // caught.
    D3DHAL_RENDERSTATEDATA r{c.handle, c.offset, c.count, c.exe, kUntouched};
    chip().ClearTrace();
    // The return value says the driver dealt with the call, even for an error; the error itself
    // travels in ddrval.
    EXPECT_EQ(RenderState(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, c.result);
    // The bounds are checked before the first state is applied. In "one state too many" the first
    // two states are valid, and they must still have no effect.
    EXPECT_EQ(ctx->dwRenderState[14], 0u);
    EXPECT_EQ(ctx->dwRenderState[11], 0u);
    EXPECT_TRUE(chip().trace.empty() || Writes().empty());
  }
  // Two states from offset 8 end at byte 24, exactly the end of the buffer, which is allowed.
  D3DHAL_RENDERSTATEDATA r{kHandle, 8, 2, &lcl, kUntouched};
  EXPECT_EQ(RenderState(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);
  EXPECT_TRUE(ctx->dwRenderFlags & RF_ZWRITE);
  EXPECT_TRUE(ctx->dwRenderFlags & RF_MONO);
  // The callback must release the busy flag before it returns, or the board would still look in
  // use to the next caller.
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  // An offset equal to the size is accepted when the count is 0, which makes 24 the last valid
  // offset.
  D3DHAL_RENDERSTATEDATA empty{kHandle, 24, 0, &lcl, kUntouched};
  EXPECT_EQ(RenderState(&empty), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(empty.ddrval, DD_OK);
}

// The same runs on the FIFO and the DMA path give the same register words.
TEST_F(StateTest, FifoAndDmaGiveTheSameWords) {
  // The run mixes states that write at once with ones that only store or mark dirty. It sends
  // stipple rows before, during and after stippled alpha, and includes ZVISIBLE, which takes no
  // room, and the antialias request.
  const std::vector<DWORD> run = {4,        1,  8,  2,  9, 1,  13, 0xf0f0, 26, 1,  34,
                                  0x123456, 22, 2,  64, 1, 65, 2,  33,     1,  66, 3,
                                  33,       0,  30, 1,  2, 1,  17, 2,      28, 1};
  struct Family {
    DWORD family, device;
  };
  for (Family f : {Family{FAMILY_4, 9}, Family{FAMILY_1, 2}, Family{FAMILY_10, 1}}) {
    SCOPED_TRACE(f.family);
    Pairs words[2];
    // The first pass uses the FIFO and the second DMA, each on a new machine, so the second
    // doesn't start from the first one's registers.
    for (int dma = 0; dma < 2; ++dma) {
      Start({f.family, f.device, dma == 1});
      ASSERT_EQ(board()->dwCommandPath, dma ? PATH_DMA : PATH_FIFO);
      // A small FIFO makes the run cross the point where room must be asked for again, which is
      // where a wrong reservation would lose or reorder words.
      chip().fifoSpace = 32;  // the FIFO path refills its credit often
      sim::Surface& t = MakeTarget();
      sim::Surface& z = MakeZ();
      D3DContext* ctx = NewContext(&t, &z);
      // Words are gathered in three parts: the set-up, the run, and the target programming, which
      // picks up the target change that the antialias state left pending.
      words[dma] = Writes();  // the set-up and its target
      States(ctx, run);
      for (auto& w : Writes()) words[dma].push_back(w);
      chip().ClearTrace();
      {
        DriverBusy busy(block);
        ProgramRenderTargets(block, ctx);
      }
      // Called before the trace is read, so that words still queued on the DMA path have reached
      // the chip.
      Deliver();
      for (auto& w : Writes()) words[dma].push_back(w);
      Restart();
    }
    // On family 1 the simulated runtime places surfaces in memory of its
    // own, so their offsets differ from machine to machine.
    if (f.family == FAMILY_1)
      for (Pairs& w : words)
        for (auto& [r, v] : w)
          if (r == reg::TargetPixelOffset || r == reg::LocalBufferOffset) v = 0;
    // Two empty lists would also be equal, so this makes sure that there was something to compare.
    EXPECT_GT(words[0].size(), 40u);
    EXPECT_EQ(words[0], words[1]);
  }
}

}  // namespace

// Through the runtime's entries: a context made by ContextCreate carries
// its family's hooks, and the HAL table's RenderState drives them.
namespace {

class RenderStateEntryTest : public D3DTest {};

TEST_F(RenderStateEntryTest, ContextCreateWiresTheFamilyHooks) {
  struct Case {
    DWORD family, device;
    RenderStateHook hook;
  };
  // Each family is paired with the hook that its contexts must carry; comparing the address shows
  // that the right one was chosen before any state runs through it.
  for (Case c : {Case{FAMILY_4, 9, RenderStateFamily4}, Case{FAMILY_1, 2, RenderStateFamily1},
                 Case{FAMILY_10, 1, RenderStateFamily10}}) {
    SCOPED_TRACE(c.family);
    ASSERT_TRUE(Start(Family(c.family, c.device)));
    // The Z buffer is needed by state 7 in the run below, which would leave RF_ZTEST clear without
    // one.
    D3DContext* ctx = NewContext(&ZBuffer());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->pfnRenderState, c.hook);
    ASSERT_NE(Hal().RenderState, nullptr);
    std::vector<DWORD> exe = {7, 1, 13, 0x00ff00ff};
    DDRAWI_DDRAWSURFACE_GBL gbl{};
    gbl.fpVidMem = reinterpret_cast<FLATPTR>(exe.data());
    // Two states of 8 bytes: the run fills the buffer exactly.
    gbl.dwLinearSize = 16;
    DDRAWI_DDRAWSURFACE_LCL lcl{};
    lcl.lpGbl = &gbl;
    D3DHAL_RENDERSTATEDATA r{ctx->dwContextHandle, 0, 2, &lcl, kUntouched};
    // The check on PixelWriteMask expects a single word, so what context creation sent has to be
    // out of the way first.
    Settle();
    using Fn = DWORD(WINAPI*)(D3DHAL_RENDERSTATEDATA*);
    EXPECT_EQ(reinterpret_cast<Fn>(Hal().RenderState)(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    EXPECT_TRUE(ctx->dwRenderFlags & RF_ZTEST);
    // On DMA the words wait in the command stream until it is flushed, so the flush comes before
    // the drain; the FIFO path has nothing to flush.
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainAndSync(block);
    EXPECT_EQ(chip().ValuesOf(reg::PixelWriteMask), std::vector<DWORD>{0x00ff00ff});
    EXPECT_EQ(Destroy(ctx->dwContextHandle), DD_OK);
    // Read after the context has been destroyed, so errors raised by the tear-down are caught
    // along with those from the run.
    EXPECT_TRUE(chip().errors.empty()) << chip().ErrorReport();
    Restart();
  }
}

// A run at any byte offset of its execute buffer (the instructions before
// it need not leave it on a word), through the HAL table on every family,
// and a DrawPrimitives stream at any address: the states read where they
// lie.
TEST_F(RenderStateEntryTest, ARunBetweenWordsIsReadWhereItLies) {
  // The rows differ in family and device, and each is run at every offset in the inner loop on a
  // new machine.
  struct Board {
    DWORD family, device;
  };
  // clang-format off
  const DWORD run[] = {rs::ZWriteEnable, 1, rs::MonoEnable, 1, rs::FillMode, D3DFILL_WIREFRAME,
                       rs::FogColor, 0x80112233};
  // clang-format on
  for (const Board b : {Board{FAMILY_4, 9}, Board{FAMILY_1, 2}, Board{FAMILY_10, 10}})
    for (const DWORD offset : {0u, 1u, 2u, 3u, 5u}) {
      SCOPED_TRACE(::testing::Message() << "family " << b.family << " offset " << offset);
      // Done at the head of the loop because family 1 leaves the body early with continue; at the
      // end it would be skipped for that family.
      Restart();
      ASSERT_TRUE(Start(Family(b.family, b.device)));
      D3DContext* ctx = NewContext();
      ASSERT_NE(ctx, nullptr);
      Settle();
      // Exactly as long as the run, which starts `offset` bytes in.
      std::vector<BYTE> exe(offset + sizeof run);
      // The destination may be off a word boundary, so the run is copied as bytes, not stored
      // through a DWORD pointer.
      std::memcpy(exe.data() + offset, run, sizeof run);
      DDRAWI_DDRAWSURFACE_GBL gbl{};
      gbl.fpVidMem = reinterpret_cast<FLATPTR>(exe.data());
      gbl.dwLinearSize = static_cast<DWORD>(exe.size());
      DDRAWI_DDRAWSURFACE_LCL lcl{};
      lcl.lpGbl = &gbl;
      // The offset is in bytes, so the four states start at exe.data() + offset and end at the
      // last byte of the buffer.
      D3DHAL_RENDERSTATEDATA r{ctx->dwContextHandle, offset, 4, &lcl, kUntouched};
      using Fn = DWORD(WINAPI*)(D3DHAL_RENDERSTATEDATA*);
      EXPECT_EQ(reinterpret_cast<Fn>(Hal().RenderState)(&r), DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(r.ddrval, DD_OK);
      EXPECT_TRUE(ctx->dwRenderFlags & RF_ZWRITE);
      EXPECT_TRUE(ctx->dwRenderFlags & RF_MONO);
      EXPECT_EQ(ctx->dwFillMode, DWORD{D3DFILL_WIREFRAME});
      // The raw table keeps the colour as the runtime gave it, while dwFogColour holds it with red
      // and blue swapped. Checking both catches a read that is shifted by a byte.
      EXPECT_EQ(ctx->dwRenderState[rs::FogColor], 0x80112233u);
      EXPECT_EQ(ctx->dwFogColour, 0x80332211u);
      std::vector<DWORD> raster;
      for (const auto& [reg, value] : Sent())
        if (reg == reg::RasterOptions) raster.push_back(value);
      // Exactly one RasterOptions word on each family, with the wireframe value 0x20.
      EXPECT_EQ(raster, std::vector<DWORD>{0x20});

      // A DrawPrimitives stream there too (families 4 and 10 offer it): a
      // header with two states and no vertices, which ends the stream.
      if (b.family == FAMILY_1) continue;
      // These undo the first run: z writes go off and the fill mode changes to point. Values left
      // over from the callback therefore can't satisfy the checks at the end.
      const DWORD states[] = {rs::ZWriteEnable, 0, rs::FillMode, D3DFILL_POINT};
      // Two state changes and zero vertices. The states follow the header directly, and the zero
      // vertex count marks the end of the stream.
      const D3DHAL_DRAWPRIMCOUNTS header{2, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, 0};
      std::vector<BYTE> stream(offset + sizeof header + sizeof states);
      std::memcpy(stream.data() + offset, &header, sizeof header);
      std::memcpy(stream.data() + offset + sizeof header, states, sizeof states);
      // The simulated kernel32 keeps a list of readable ranges, so the stream's memory is added
      // before the call. The range starts at the vector's first byte and so covers the bytes
      // before the offset too.
      sim::World::Get().kernel32.readable.push_back(
          {reinterpret_cast<FLATPTR>(stream.data()), stream.size()});
      D3DHAL_DRAWPRIMITIVESDATA d{ctx->dwContextHandle, 0, stream.data() + offset, 0, kUntouched};
      EXPECT_EQ(DrawPrimitives(&d), DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(d.ddrval, DD_OK);
      EXPECT_FALSE(ctx->dwRenderFlags & RF_ZWRITE);
      EXPECT_EQ(ctx->dwFillMode, DWORD{D3DFILL_POINT});
    }
}

}  // namespace

namespace {

// TextureCreate logs each new texture's level 0 in the fingerprint; on a
// board where no family-4 context was set up it is armed from the
// load-time state.
TEST_F(RenderStateEntryTest, TextureCreateLogsTheFingerprint) {
  // Family 10 is used so that no family 4 context has been set up on this board.
  ASSERT_TRUE(Start(Family(FAMILY_10, 1)));
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  sim::SurfaceGroup& tex = dd->Texture(128, 128, sim::Rgb555());
  // The surface has to exist before the texture callback is given its interface, so it is created
  // through DirectDraw first.
  ASSERT_EQ(dd->Create(tex).ddRVal, DD_OK);
  D3DHAL_TEXTURECREATEDATA r{ctx->dwContextHandle, &tex[0].intf, 0, kUntouched};
  using Fn = DWORD(WINAPI*)(D3DHAL_TEXTURECREATEDATA*);
  ASSERT_NE(Hal().TextureCreate, nullptr);
  EXPECT_EQ(reinterpret_cast<Fn>(Hal().TextureCreate)(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);
  // One texture was created, so one entry is logged. A count of 2 would mean that something other
  // than level 0 had been logged as well.
  EXPECT_EQ(g.FingerprintCount, 1);
  EXPECT_EQ(g.FingerprintLog[0][0], 128u);
  EXPECT_EQ(g.FingerprintLog[0][2], 1u);
  // Compared with the surface's own caps instead of a constant, so the check follows whatever the
  // simulated runtime gave the texture.
  EXPECT_EQ(g.FingerprintLog[0][3], tex[0].caps());
}

}  // namespace
