// State validation per family: the depth words from Z test, Z writes and the
// compare function, the blend codes and their chip substitutes, the family-10
// alpha-test and blend maps, the order of the groups, and the depth
// subdivision of device 9.
#include <gtest/gtest.h>

#include <functional>

#include "driver/tables.h"
#include "tests/validate_fixture.h"

namespace {

// The compare function sits in bits 4-6 of the depth-test shadow, so these constants can be or'ed
// straight into it: kCompareAlways is 0x70.
constexpr DWORD kCompareNever = 0 << 4, kCompareLess = 1 << 4, kCompareAlways = 7 << 4;

// The first four fields set up a context and the last three are the bits validation must leave.
// The expected ones default to false, so a row names only what should come out on.
struct DepthCase {
  const char* name;
  DWORD flags;    // RF_ZTEST, RF_ZWRITE
  DWORD compare;  // bits 4-6 of the depth-test shadow
  bool withZ = true;
  bool read = false, write = false, test = false;  // read bit 0x400, write bit 0, test bits 0-1
};
// Testing needs both RF_ZTEST and a Z buffer, and RF_ZWRITE alone does nothing. With writes on, a
// compare of never or always needs no stored depth, so the read bit stays off. Never also stops
// the write, as no pixel passes.
const DepthCase kDepthCases[] = {
    {.name = "TestOnly", .flags = RF_ZTEST, .compare = kCompareLess, .read = true, .test = true},
    {.name = "WritesLess",
     .flags = RF_ZTEST | RF_ZWRITE,
     .compare = kCompareLess,
     .read = true,
     .write = true,
     .test = true},
    {.name = "WritesNever", .flags = RF_ZTEST | RF_ZWRITE, .compare = kCompareNever, .test = true},
    {.name = "WritesAlways",
     .flags = RF_ZTEST | RF_ZWRITE,
     .compare = kCompareAlways,
     .write = true,
     .test = true},
    {.name = "NoZBuffer", .flags = RF_ZTEST | RF_ZWRITE, .compare = kCompareLess, .withZ = false},
    {.name = "TestOff", .flags = RF_ZWRITE, .compare = kCompareLess},
};

// Family 4 and family 1: the three depth shadows and the words sent, with
// SetupUnitControl first (the setup unit is on) and the 0x130 group on
// family 4 only.
TEST_F(ValidateTest, DepthWordsFollowTestWriteAndCompare) {
  // One table serves both families: they share the depth shadows and differ here only in the extra
  // 0x130 word.
  for (const DWORD family : {FAMILY_4, FAMILY_1}) {
    for (const DepthCase& c : kDepthCases) {
      SCOPED_TRACE(testing::Message() << "family " << family << " " << c.name);
      D3DContext* ctx = Fresh(family, family == FAMILY_4 ? 4 : 2, true, c.withZ);
      ASSERT_NE(ctx, nullptr);
      ctx->dwRenderFlags = c.flags;
      // The mask 0x73 clears the test bits 0-1 as well as the compare field, so a result of 3 in
      // the low bits can only come from validation.
      ctx->dwDepthTestControl = (ctx->dwDepthTestControl & ~0x73u) | c.compare;
      // A case that expects the read starts at 0x200, the others at 0x600. Bit 0x200 is set in
      // both, because validation must clear it whatever the case.
      ctx->dwDepthReadControl = 0x600 ^ (c.read ? 0x400 : 0);  // every bit the wrong way
      ctx->dwDepthWriteControl = c.write ? 0 : 1;
      // Only the depth group is marked, so the exact comparison with Sent() below fails if another
      // group sends anything.
      ctx->dwDirty = DIRTY_DEPTH;
      ctx->pfnValidate(block, ctx, D3DOP_TRIANGLE);

      EXPECT_EQ((ctx->dwDepthReadControl & 0x400) != 0, c.read);
      EXPECT_EQ((ctx->dwDepthWriteControl & 1) != 0, c.write);
      EXPECT_EQ(ctx->dwDepthTestControl & 3, c.test ? 3u : 0u);
      EXPECT_EQ(ctx->dwDepthReadControl & 0x200, 0u);
      // Bit 0x80 of the setup-unit word follows the depth test, which is why that register is part
      // of the depth group's words.
      EXPECT_EQ((ctx->dwSetupUnitControl & 0x80) != 0, c.test);
      EXPECT_TRUE(ctx->dwDirty & DIRTY_RENDERERS);
      // The wanted values come from the shadows, whose bits were checked above. What this adds is
      // that each register gets its shadow's value, once and in this order.
      Writes want{{reg::SetupUnitControl, ctx->dwSetupUnitControl}};
      if (family == FAMILY_4) want.emplace_back(reg::Reg0x130DepthGroup, ctx->dwShadow130);
      want.insert(want.end(), {{reg::DepthTestControl, ctx->dwDepthTestControl},
                               {reg::DepthReadControl, ctx->dwDepthReadControl},
                               {reg::DepthWriteControl, ctx->dwDepthWriteControl}});
      EXPECT_EQ(Sent(), want);
    }
  }
}

// The code is what the render state asks for, held in bits 1-7 of dwAlphaBlendState. The chip may
// be sent another one: controlCode is the code expected in AlphaBlendControl.
struct BlendCase {
  DWORD code;
  bool blendFlag;  // RF_ALPHABLEND
  bool bit4000;    // dwAlphaBlendState after
  DWORD blendClass;
  bool on;            // blending on: bit 0 and the destination read
  DWORD controlCode;  // bits 1-7 of AlphaBlendControl sent
};
// Three codes are replaced: 0x11 goes out as 0x51 with class 1, 0x14 as 0x54 with class 3 and 0x50
// as 0x54 with class 2. 0x51 and 0x54 go out as they are with class 0.
const BlendCase kBlendCases[] = {
    {0x11, true, true, 1, true, 0x51},   {0x14, true, false, 3, true, 0x54},
    {0x50, true, false, 2, true, 0x54},  {0x51, true, true, 0, true, 0x51},
    {0x54, true, false, 0, true, 0x54},  {0x01, true, false, 0, false, 0x01},
    {0x33, true, false, 0, false, 0x33},  // outside the table: blending off
    {0x51, false, true, 0, false, 0x51},  // no RF_ALPHABLEND
};

TEST_F(ValidateTest, Family4BlendCodesBecomeChipCodesAndClasses) {
  for (const BlendCase& c : kBlendCases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code << " flag " << c.blendFlag);
    D3DContext* ctx = Fresh(FAMILY_4, 9);
    ASSERT_NE(ctx, nullptr);
    ctx->dwRenderFlags = c.blendFlag ? RF_ALPHABLEND : 0;
    // Code 0x11 must end with the bit set, so it starts as 0x22 without it; code 0x14 must end
    // with it clear, so it starts as 0x4028.
    ctx->dwAlphaBlendState = c.code << 1 | (c.bit4000 ? 0 : 0x4000);  // bit 0x4000 the wrong way
    ctx->dwFramebufferReadControl = c.on ? 0 : 0x400;
    ctx->dwDirty = DIRTY_BLEND;
    ValidateStateFamily4(block, ctx, D3DOP_TRIANGLE);

    // The bit follows the code, not RF_ALPHABLEND: 0x51 sets it even with blending off. Codes 0x01
    // and 0x33 leave it alone, so for them the seeded value, the opposite of c.bit4000, must still
    // be there.
    const bool expectBit = (c.code == 0x11 || c.code == 0x51)                     ? true
                           : (c.code == 0x14 || c.code == 0x50 || c.code == 0x54) ? false
                                                                                  : !c.bit4000;
    EXPECT_EQ((ctx->dwAlphaBlendState & 0x4000) != 0, expectBit);
    EXPECT_EQ(ctx->dwBlendClass, c.blendClass);
    EXPECT_EQ(ctx->dwAlphaBlendState & 1, c.on ? 1u : 0u);
    EXPECT_EQ(ctx->dwAlphaBlendControl >> 1 & 0x7f, c.controlCode);
    // Bits 1-7 are left out of the comparison because the control word may carry a substitute code
    // there. All other bits must be copied from the state.
    EXPECT_EQ(ctx->dwAlphaBlendControl & ~0xfeu, ctx->dwAlphaBlendState & ~0xfeu);
    Writes want;
    // The order matters to the comparison: AlphaStart precedes the two blend words, and only when
    // blending ends up off.
    if (!c.on) want.emplace_back(reg::AlphaStart, 0x7f8000u);
    want.emplace_back(reg::FramebufferReadControl, c.on ? 0x400u : 0u);
    want.emplace_back(reg::AlphaBlendControl, ctx->dwAlphaBlendControl);
    // Class 2 alone needs the texel test, and its three words follow the blend control.
    if (c.blendClass == 2)
      want.insert(want.end(), {{reg::TexelTestControl, 4},
                               {reg::TexelTestLower, 0x808080},
                               {reg::TexelTestUpper, 0xffffffffu}});
    EXPECT_EQ(Sent(), want);
  }
}

// Once the class is 2, every validation resends the texel test, dirty or not.
TEST_F(ValidateTest, BlendClass2ResendsTheTexelTestEveryTime) {
  D3DContext* ctx = Fresh(FAMILY_4, 9);
  ASSERT_NE(ctx, nullptr);
  ctx->dwRenderFlags = RF_ALPHABLEND;
  ctx->dwAlphaBlendState = 0x50 << 1;
  ctx->dwDirty = DIRTY_BLEND;
  ValidateStateFamily4(block, ctx, D3DOP_TRIANGLE);
  Settle();
  // With nothing dirty, any word sent from here on can only be caused by the class the first
  // validation left in the context.
  ctx->dwDirty = 0;
  ValidateStateFamily4(block, ctx, D3DOP_TRIANGLE);
  EXPECT_EQ(Sent(), (Writes{{reg::TexelTestControl, 4},
                            {reg::TexelTestLower, 0x808080},
                            {reg::TexelTestUpper, 0xffffffffu}}));
  // dwDirty was 0 on entry, so the second validation itself raised this flag.
  EXPECT_TRUE(ctx->dwDirty & DIRTY_RENDERERS);
}

TEST_F(ValidateTest, Family10DepthWords) {
  for (const DWORD revision : {0u, 10u}) {
    for (const DepthCase& c : kDepthCases) {
      SCOPED_TRACE(testing::Message() << "revision " << revision << " " << c.name);
      // The chip revision has to be in the configuration before Start, so each case builds its own
      // board instead of calling Fresh.
      Restart();
      sim::BoardConfig cfg = Family(FAMILY_10, 10);
      cfg.chipRevision = revision;
      ASSERT_NE(Start(cfg), nullptr);
      D3DContext* ctx = NewContext(c.withZ ? &ZBuffer() : nullptr);
      ASSERT_NE(ctx, nullptr);
      Settle();
      ctx->dwRenderFlags = c.flags;
      // Family 10 keeps its depth test and depth write words in shadows of their own, the fields
      // ending in 10; the compare field has the same place in them.
      ctx->dwDepthTestControl10 = (ctx->dwDepthTestControl10 & ~0x73u) | c.compare;
      ctx->dwDirty = DIRTY_DEPTH;
      ValidateStateFamily10(block, ctx, D3DOP_TRIANGLE);

      // The 0x6a0 bit: clear only for Z writes that compare never or always.
      const bool testBit = !c.test || !(c.flags & RF_ZWRITE) ||
                           (c.compare != kCompareNever && c.compare != kCompareAlways);
      EXPECT_EQ(ctx->dwDepthWriteControl10 & 1, c.write ? 1u : 0u);
      // WritesNever and WritesAlways give 0 here. TestOnly gives 1 as it does not write, and
      // NoZBuffer and TestOff give 1 as the test is off.
      EXPECT_EQ(ctx->dwShadow6a0 & 1, testBit ? 1u : 0u);
      EXPECT_EQ(ctx->dwDepthTestControl10 & 3, c.test ? 3u : 0u);
      Writes want;
      // Only revision 10 sends the setup-unit word with the depth group; revision 0 must not write
      // it.
      if (revision == 10) want.emplace_back(reg::SetupUnitControl, ctx->dwSetupUnitControl10);
      want.insert(want.end(), {{reg::Reg0x130DepthGroup, ctx->dwShadow130},
                               {reg::DepthTestControl, ctx->dwDepthTestControl10},
                               {reg::Reg0x6a0Fam10, ctx->dwShadow6a0},
                               {reg::DepthWriteControl, ctx->dwDepthWriteControl10}});
      EXPECT_EQ(Sent(), want);
    }
  }
}

// Family 10 keeps one SetupUnitControl word: what the depth group and the
// texture units change in it is what a state reload sends, both times it
// writes the register (the common group, then the family's own).
TEST_F(ValidateTest, Family10ValidationKeepsOneSetupUnitWordThroughAReload) {
  sim::BoardConfig cfg = Family(FAMILY_10, 10);
  cfg.chipRevision = 10;
  ASSERT_NE(Start(cfg), nullptr);
  D3DContext* ctx = NewContext(&ZBuffer());
  ASSERT_NE(ctx, nullptr);
  // A texture on stage 1, made through the HAL table.
  sim::Surface& tex = *Made(dd->Texture(32, 32, sim::Rgb565()));
  D3DHAL_TEXTURECREATEDATA t{ctx->dwContextHandle, &tex.intf, 0, kUntouched};
  EXPECT_EQ(Hal().TextureCreate(&t), DDHAL_DRIVER_HANDLED);
  ASSERT_EQ(t.ddrval, DD_OK);
  Settle();
  // Forces a full reload of the context's state and returns every value written to
  // SetupUnitControl, in order.
  auto reloadWords = [&] {
    Settle();
    {
      DriverBusy busy(block);
      board()->dwLoadedState = LOADED_2D;  // another client's state was loaded
      MakeContextCurrent(ctx);
    }
    std::vector<DWORD> words;
    for (const auto& [reg, value] : Sent())
      if (reg == reg::SetupUnitControl) words.push_back(value);
    return words;
  };
  // The steps build on each other and must run in table order: "unit 0 alone" only clears stage 1
  // and relies on the handle the step before put in stage 0.
  struct Step {
    const char* what;
    std::function<void()> change;
    DWORD bit;
    bool set;
  };
  // Bit 0x80 tracks the depth test. Bit 0x4000000 is on while both texture units are in use and
  // must go off again when one is left.
  const Step steps[] = {
      {"depth test on",
       [&] {
         ctx->dwRenderFlags |= RF_ZTEST;
         ctx->dwDirty = DIRTY_DEPTH;
       },
       0x80, true},
      {"depth test off",
       [&] {
         ctx->dwRenderFlags &= ~RF_ZTEST;
         ctx->dwDirty = DIRTY_DEPTH;
       },
       0x80, false},
      {"units 0 and 1 on",
       [&] {
         ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE] = t.dwHandle;
         ctx->TextureStage[1].dwState[TSS_TEXTUREHANDLE] = t.dwHandle;
         ctx->dwDirty = DIRTY_TEXTURE;
       },
       0x4000000, true},
      {"unit 0 alone",
       [&] {
         ctx->TextureStage[1].dwState[TSS_TEXTUREHANDLE] = 0;
         ctx->dwDirty = DIRTY_TEXTURE;
       },
       0x4000000, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    {
      DriverBusy busy(block);
      ValidateStateFamily10(block, ctx, D3DOP_TRIANGLE);
    }
    const DWORD word = ctx->dwSetupUnitControl10;
    EXPECT_EQ((word & step.bit) != 0, step.set);
    // Comparing with a list of two checks the count too: a reload that wrote the register once, or
    // wrote a stale word the second time, fails.
    EXPECT_EQ(reloadWords(), (std::vector<DWORD>{word, word}));
  }
}

TEST_F(ValidateTest, Family10AlphaTestWord) {
  struct Case {
    DWORD enable, ref, func, before, want;
  };
  // The reference is 16.16 fixed point scaled by 255 and goes to bits 4-11; the function less one
  // goes to bits 1-3 and the enable to bit 0. For 0x0181: 385 * 255 / 65536 = 1.498, stored as 1.
  const Case cases[] = {
      {0, 0x8000, 5, 0xfff, 0xffe},               // off: only bit 0 cleared
      {1, 0x8000, 5, 0, 128 << 4 | 4 << 1 | 1},   // 127.5 rounds to even: 128
      {1, 0x10000, 8, 0, 255 << 4 | 7 << 1 | 1},  // 1.0
      {1, 0x0080, 1, 0xe, 0 << 4 | 0 << 1 | 1},   // 0.498 rounds to 0; NEVER
      {1, 0x0181, 9, 0xa, 1 << 4 | 0xa | 1},      // 1.498 -> 1; unknown function keeps bits 1-3
      {1, 0x0202, 4, 0, 2 << 4 | 3 << 1 | 1},     // 1.99997 -> 2
      {1, 0x1000000, 2, 0, 0 << 4 | 1 << 1 | 1},  // 65280.0: the low byte only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ref 0x" << std::hex << c.ref << " func " << c.func);
    EXPECT_EQ(AlphaTestWordFamily10(c.before, c.enable, c.ref, c.func), c.want);
  }
  D3DContext* ctx = Fresh(FAMILY_10, 10);
  ASSERT_NE(ctx, nullptr);
  ctx->dwRenderState[D3DRENDERSTATE_ALPHATESTENABLE] = 1;
  ctx->dwRenderState[D3DRENDERSTATE_ALPHAREF] = 0x8000;
  ctx->dwRenderState[D3DRENDERSTATE_ALPHAFUNC] = 7;
  ctx->dwDirty = DIRTY_ALPHATEST;
  ValidateStateFamily10(block, ctx, D3DOP_TRIANGLE);
  EXPECT_EQ(Sent(), (Writes{{reg::Reg0x100, ctx->dwAlphaTest10}}));
  // Reference 128, function 7 - 1 = 6 and the enable bit make 0x80d. The mask leaves out the bits
  // above the alpha-test fields.
  EXPECT_EQ(ctx->dwAlphaTest10 & 0xfff, 128u << 4 | 6 << 1 | 1);
  EXPECT_TRUE(ctx->dwDirty & DIRTY_RENDERERS);
}

TEST_F(ValidateTest, Family10BlendMaps) {
  // (SRCBLEND, DESTBLEND) -> source code in bits 1-4, destination in 5-7.
  struct Case {
    DWORD src, dst;
    int srcCode, dstCode;  // -1: field unchanged
  };
  // Codes 2 and 3 stand for the other side's colour: source factors 9 and 10 (DESTCOLOR and its
  // inverse), destination factors 3 and 4 (SRCCOLOR and its inverse). A side's own colour has no
  // code and gives -1. Factor 11 has a code only as a source.
  const Case cases[] = {{1, 1, 0, 0},   {2, 2, 1, 1},    {9, 3, 2, 2},   {10, 4, 3, 3},
                        {5, 5, 4, 4},   {6, 6, 5, 5},    {7, 7, 6, 6},   {8, 8, 7, 7},
                        {11, 9, 8, -1}, {3, 10, -1, -1}, {12, 0, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "src " << c.src << " dst " << c.dst);
    EXPECT_EQ(SourceBlendFamily10(c.src), c.srcCode);
    EXPECT_EQ(DestBlendFamily10(c.dst), c.dstCode);
  }
  D3DContext* ctx = Fresh(FAMILY_10, 10, /*dma=*/false);
  ASSERT_NE(ctx, nullptr);
  ctx->dwRenderState[D3DRENDERSTATE_ALPHABLENDENABLE] = 1;
  ctx->dwRenderState[D3DRENDERSTATE_SRCBLEND] = 5;   // SRCALPHA
  ctx->dwRenderState[D3DRENDERSTATE_DESTBLEND] = 6;  // INVSRCALPHA
  // The high bits lie outside the blend fields and must survive the update.
  ctx->dwShadow5f5 = ctx->dwShadow5f4 = 0xff00;
  ctx->dwShadow5dc = 0x30;
  // Four words on the FIFO path while the chip first reports three entries
  // free: the group is charged for all four, so it waits instead of
  // overrunning the FIFO.
  chip().fifoSpaceScript = {3};
  chip().fifoSpace = 64;
  ctx->dwDirty = DIRTY_BLEND;
  ValidateStateFamily10(block, ctx, D3DOP_TRIANGLE);
  // Destination code 5 gives 0xa0, source code 4 gives 8 and the enable bit 1, so the word is
  // 0xffa9.
  const DWORD word = 0xff00 | 5 << 5 | 4 << 1 | 1;
  EXPECT_EQ(Sent(), (Writes{{reg::Reg0x5f5Fam10, word},
                            {reg::Reg0x5f4Fam10, word},
                            {reg::Reg0x5dcFam10, 0x31},
                            {reg::Reg0x5e0Fam10, ctx->dwShadow5e0}}));
  EXPECT_TRUE(chip().TakeErrors().empty());
  Settle();
  ctx->dwRenderState[D3DRENDERSTATE_ALPHABLENDENABLE] = 0;
  ctx->dwDirty = DIRTY_BLEND;
  ValidateStateFamily10(block, ctx, D3DOP_TRIANGLE);
  // Turning blending off clears bit 0 only; the two factor codes stay in the word.
  EXPECT_EQ(ctx->dwShadow5f5, word & ~1u);
  EXPECT_EQ(ctx->dwShadow5dc, 0x30u);
}

// Family 1 blends: the dither device 2 cannot keep while blending, the
// texture loaded again after every blend change.
TEST_F(ValidateTest, Family1BlendTradesDitherOnDevice2) {
  struct Case {
    DWORD device;
    bool blend, alwaysDither;
    bool ditherSent;
    bool ditherOn;
  };
  // Device 2 sends the dither word in both cases, off while blending and on otherwise. Device 6
  // sends it only when g.bAlwaysDither is set.
  const Case cases[] = {{2, true, false, true, false},
                        {2, false, false, true, true},
                        {6, true, false, false, false},
                        {6, false, true, true, true},
                        {6, false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " blend " << c.blend);
    D3DContext* ctx = Fresh(FAMILY_1, c.device);
    ASSERT_NE(ctx, nullptr);
    g.bAlwaysDither = c.alwaysDither;
    ctx->bDitherEnable = 1;
    // Starts as the opposite of the expected dither bit, so a skipped update shows up in the word
    // sent.
    ctx->dwDitherControl = c.ditherOn ? 0 : 2;
    ctx->dwRenderFlags = c.blend ? RF_ALPHABLEND : 0;
    ctx->dwAlphaBlendState = 0x51 << 1;
    // A made-up address, there only to be seen cleared; validation must not read through it.
    ctx->lpLoadedTexture = reinterpret_cast<TextureRecord*>(0x1000);
    ctx->dwLoadedPalette = 7;
    ctx->dwDirty = DIRTY_BLEND;
    ValidateStateFamily1(block, ctx, D3DOP_TRIANGLE);
    // g outlives the context, so the setting is put back before the next case.
    g.bAlwaysDither = 0;

    // Code 0x51 gives 0xa2, and with bit 0x4000 the word is 0x40a2, or 0x40a3 while blending.
    EXPECT_EQ(ctx->dwAlphaBlendState, (0x51u << 1 | 0x4000) | (c.blend ? 1 : 0));
    Writes want;
    if (c.ditherSent) want.emplace_back(reg::DitherControl, c.ditherOn ? 2u : 0u);
    want.emplace_back(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
    want.emplace_back(reg::AlphaBlendControl, ctx->dwAlphaBlendState);
    // The blend group, then the texture load it asked for.
    const Writes sent = Sent();
    // Strictly more words than the blend group proves that a texture load followed, and keeps the
    // range taken below inside the vector.
    ASSERT_GT(sent.size(), want.size());
    EXPECT_EQ(Writes(sent.begin(), sent.begin() + want.size()), want);
    EXPECT_EQ(ctx->dwFramebufferReadControl & 0x400, c.blend ? 0x400u : 0u);
    EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
    EXPECT_EQ(ctx->dwLoadedPalette, 0u);
    EXPECT_EQ(ctx->dwDirty & (DIRTY_TEXTURE | DIRTY_RENDERERS), DIRTY_TEXTURE | DIRTY_RENDERERS);
  }
}

// --- Depth subdivision on device 9 ---

void WINAPI Marker(D3DContext*, const D3DINSTRUCTION*, D3DTLVERTEX*, const void*) {}

// Calls the rule directly on a zeroed context, so no validation or renderer choice takes part.
TEST_F(ValidateTest, SubdivisionWrapsOnlyExecuteBufferTrianglesWithMipInterpolation) {
  struct Case {
    DWORD mip, key;
    bool wrapped;
  };
  const Case cases[] = {{1, D3DOP_TRIANGLE, true},
                        {1, D3DOP_LINE, true},  // any execute-buffer key
                        {0, D3DOP_TRIANGLE, false},
                        {1, PrimKeyOfDrawPrim(D3DPT_TRIANGLELIST), false},
                        {1, PrimKeyOfDrawIndexed(D3DPT_TRIANGLELIST), false}};
  static D3DContext ctx;
  UseRendererTable(&kDriverRendererTable);  // the context stands alone: no DriverInit
  for (const Case& c : cases) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.bMipInterpolate = c.mip;
    ctx.pfnTriangle = Marker;
    ApplySubdivisionRule(&ctx, c.key);
    // Wrapping moves the chosen triangle renderer to pfnTriangleInner and puts the subdividing one
    // in its place. Without wrapping the inner pointer stays null.
    EXPECT_EQ(ctx.pfnTriangleInner, c.wrapped ? Marker : nullptr);
    EXPECT_EQ(ctx.pfnTriangle, c.wrapped ? Renderers().execute[ER_TriSubdivideDepth] : Marker);
  }
}

// Through the hook: device 9 wraps, device 4 never does, and another
// family-4 device gets no renderer at all.
TEST_F(ValidateTest, Family4SelectionByDevice) {
  struct Case {
    DWORD device;
    bool selects, wraps;
  };
  // 0x3d07 must behave like device 9 and 0x3d04 like device 4; 0x3d05 matches neither.
  for (const Case& c : {Case{9, true, true}, Case{0x3d07, true, true}, Case{4, true, false},
                        Case{0x3d04, true, false}, Case{0x3d05, false, false}}) {
    SCOPED_TRACE(testing::Message() << "device 0x" << std::hex << c.device);
    D3DContext* ctx = Fresh(FAMILY_4, c.device);
    ASSERT_NE(ctx, nullptr);
    ctx->bMipInterpolate = 1;
    // Marker in both pointers makes an untouched one recognisable after validation.
    ctx->pfnTriangle = Marker;
    ctx->pfnTriangleInner = Marker;
    ctx->dwDirty = DIRTY_RENDERERS;
    ValidateStateFamily4(block, ctx, D3DOP_TRIANGLE);
    // The expected renderer comes from the same chooser functions the driver has, so this test
    // covers which chooser applies and how its result is installed, not the choice itself.
    const RendererChoice choice = IsDevice9(board())
                                      ? ChooseRenderersDev9(ctx, ctx->dwRenderFlags, 3)
                                      : ChooseRenderersDev4(ctx, ctx->dwRenderFlags);
    if (!c.selects) {
      EXPECT_EQ(ctx->pfnTriangle, Marker);
      EXPECT_EQ(ctx->pfnTriangleInner, Marker);
      continue;
    }
    // On a device that does not wrap, the inner pointer is not cleared: Marker must still be
    // there.
    EXPECT_EQ(ctx->pfnTriangleInner, c.wraps ? Renderers().execute[choice.triangle] : Marker);
    EXPECT_EQ(ctx->pfnTriangle, c.wraps ? Renderers().execute[ER_TriSubdivideDepth]
                                        : Renderers().execute[choice.triangle]);
    // The primitive key is recorded only where wrapping depends on it; on device 4 it stays 0.
    EXPECT_EQ(ctx->dwLastPrimKey, c.wraps ? DWORD{D3DOP_TRIANGLE} : 0u);
  }
}

}  // namespace
