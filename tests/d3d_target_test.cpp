// Family set-up streams, render-target programming per family,
// ProgramRenderTargets and the SetRenderTarget callback.
#include <tuple>

#include "ddraw/surface.h"
#include "tests/rstate_fixture.h"

namespace {

using Pairs = std::vector<std::pair<DWORD, DWORD>>;

class TargetTest : public RenderStateTest {
 protected:
  DWORD Code(LONG pixels) { return block->adwPartialProducts[pixels >> 5] & PITCH_CODE_MASK; }
  LONG Pixels(const sim::Surface& s, DWORD bytesPerPixel) {
    return s.gbl.lPitch / static_cast<LONG>(bytesPerPixel);
  }
  void Program(D3DContext* ctx) {
    chip().ClearTrace();
    {
      DriverBusy busy(block);
      MakeContextCurrent(ctx);
      Settle();
      ProgramRenderTargets(block, ctx);
    }
    Deliver();
  }
  HRESULT CallSetRenderTarget(DWORD handle, sim::Surface* t, sim::Surface* z) {
    D3DHAL_SETRENDERTARGETDATA r{handle, t ? &t->intf : nullptr, z ? &z->intf : nullptr,
                                 kUntouched};
    chip().ClearTrace();
    EXPECT_EQ(SetRenderTarget(&r), DDHAL_DRIVER_HANDLED);
    Deliver();
    return r.ddrval;
  }
};

// The whole family-4 set-up on device 9 with a 5:6:5 display and no Z
// buffer: the target first, then the initial list, word for word.
TEST_F(TargetTest, Family4SetupStreamOnDevice9) {
  Start({});
  sim::Surface& t = MakeTarget(64, 32);
  D3DContext* ctx = NewContext(&t);
  const DWORD frc = Code(Pixels(t, 2));
  const DWORD screen = Code(640);
  // clang-format off
  const Pairs expected = {
      {reg::FramebufferReadControl, frc}, {reg::DepthReadControl, screen},
      {reg::TargetClipSize, 32u << 16 | 64}, {reg::PixelSizeCode, 1},
      {reg::AlphaBlendControl, 0x72002},   {reg::DitherControl, 0x10401},
      {reg::Reg0x157, 1},                  {reg::Reg0x111DepthGroup, 0},
      {reg::Reg0x119DepthGroup, 0},        {reg::DepthWriteControl, 0},
      {reg::DepthTestControl, 0x32},       {reg::Reg0x131DepthGroup, 0},
      {reg::Reg0x0d2FogGroup, 1},          {reg::Reg0x130DepthGroup, 0},
      {reg::TexelTestUpper, 0},            {reg::TexelTestLower, 0},
      {reg::Reg0x1e3TexelControl, 0xffffffff}, {reg::Reg0x1e4, 0x11000000},
      {reg::BlockFillColour, 0},           {reg::TexCoordControl, 3},
      {reg::TexelCombineMode, 1},          {reg::TexLevelLayout, screen | 0x80000},
      {reg::TexelFormat, 0x31},            {reg::TexLevelAddress, 0},
      {reg::TexFetchControl, 0x1100b},     {reg::TexelTestControl, 0},
      {reg::Reg0x0cfTexLoad, 0},           {reg::Reg0x034, 1},
      {reg::SetupUnitControl, 0x48c76},
  };
  // clang-format on
  EXPECT_EQ(Writes(), expected);
  EXPECT_EQ(ctx->pfnRenderState, &RenderStateFamily4);
  EXPECT_EQ(ctx->dwAlphaBlendControl, 0x72002u);
  EXPECT_EQ(ctx->lpTarget, &t.lcl);
  EXPECT_EQ(ctx->lpZBuffer, nullptr);
}

// Device 4 with the setup unit and the fast-perspective setting, and the
// Z-patch bit in the depth read word.
TEST_F(TargetTest, Family4SetupOnDevice4WithSettings) {
  Start({FAMILY_4, 4, true, {{"Direct3DHAL.FastPerspective", "1"}, {"Direct3DHAL.ZPatch", "1"}}});
  sim::Surface& t = MakeTarget();
  D3DContext* ctx = NewContext(&t);
  EXPECT_EQ(LastOf(reg::TexCoordControl), 0xfu);
  EXPECT_EQ(LastOf(reg::DepthReadControl), 0x80000u | Code(640));
  EXPECT_EQ(LastOf(reg::SetupUnitControl), 0x8c76u);
  EXPECT_EQ(ctx->dwSetupUnitControl, 0x8c76u);
}

// Target programming on family 4 by the target's format: PixelSizeCode and
// the dither and blend format bits (the 5:6:5 bit 16 included).
TEST_F(TargetTest, Family4TargetFormats) {
  struct Case {
    DWORD bits;
    DWORD redMask;
    DWORD sizeCode;
    DWORD dither;
    DWORD blend;
  };
  const Case cases[] = {
      {16, 0xF800, 1, 0x10401, 0x72002},
      {16, 0x7C00, 1, 0x405, 0x62102},
      {32, 0xF800, 2, 0x401, 0x62002},
      {8, 0xF800, 0, 0x42d, 0x62b02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, red mask " << std::hex << c.redMask);
    Start({FAMILY_4, 9, true, {}, c.redMask});
    sim::Surface& t = MakeTarget(64, 32, c.bits == 16 ? 0 : c.bits);
    NewContext(&t);
    EXPECT_EQ(LastOf(reg::PixelSizeCode), c.sizeCode);
    EXPECT_EQ(LastOf(reg::DitherControl), c.dither);
    EXPECT_EQ(LastOf(reg::AlphaBlendControl), c.blend);
    Restart();
  }
}

// With the driver's own rectangle allocation the framebuffer pitch follows
// the screen whatever the target's pitch; a Z buffer gives its own depth
// pitch.
TEST_F(TargetTest, Family4PitchesFromScreenOrSurfaces) {
  Start({FAMILY_4, 9, true, {{"Direct3DHAL.RectAlloc", "1"}}});
  ASSERT_TRUE(block->bRectAlloc);
  sim::Surface& t = MakeTarget(64, 32);
  sim::Surface& z = MakeZ(64, 32, 16);
  NewContext(&t, &z);
  EXPECT_EQ(LastOf(reg::FramebufferReadControl), Code(640));
  EXPECT_EQ(LastOf(reg::DepthReadControl), Code(Pixels(z, 2)));
}

// Families 1 and 10 select the pixel size with PixelSizeSelect.
TEST_F(TargetTest, PixelSizeSelectByFamily) {
  struct Case {
    DWORD family, device, bits, select, dither;
  };
  const Case cases[] = {
      {FAMILY_1, 2, 16, 1, 0x405},  {FAMILY_1, 2, 32, 0, 0x401},  {FAMILY_1, 2, 8, 2, 0x439},
      {FAMILY_10, 1, 16, 1, 0x409}, {FAMILY_10, 1, 32, 0, 0x401}, {FAMILY_10, 1, 8, 2, 0x43d},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "family " << c.family << ", " << c.bits << " bits");
    Start({c.family, c.device});
    sim::Surface& t = MakeTarget(64, 32, c.bits == 16 ? 0 : c.bits);
    NewContext(&t);
    EXPECT_EQ(LastOf(reg::PixelSizeSelect), c.select);
    // The set-up's dither word after the target's format bits.
    DWORD dither = 0;
    for (auto& [r, v] : Writes())
      if (r == reg::DitherControl) {
        dither = v;
        break;
      }
    EXPECT_EQ(dither, c.dither);
    EXPECT_FALSE(Wrote(reg::PixelSizeCode));
    Restart();
  }
}

// Family 10's depth words by the Z buffer's bit count, with the pitch in
// three fields.
TEST_F(TargetTest, Family10DepthWordsByZFormat) {
  for (DWORD bits : {16u, 32u}) {
    SCOPED_TRACE(bits);
    Start({FAMILY_10, 1});
    sim::Surface& t = MakeTarget();
    sim::Surface& z = MakeZ(64, 32, bits);
    D3DContext* ctx = NewContext(&t, &z);
    const DWORD p = static_cast<DWORD>(Pixels(z, bits / 8)) & 0xfff;
    if (bits == 16) {
      EXPECT_EQ(ctx->dwShadow6a4, 0x400 | p << 11);
      EXPECT_EQ(ctx->dwShadow6a0, 0x801 | p << 12);
      EXPECT_EQ(ctx->dwShadow111Fam10, 0u);
    } else {
      EXPECT_EQ(ctx->dwShadow6a4, p << 11);
      EXPECT_EQ(ctx->dwShadow6a0, 0x1 | p << 12);
      EXPECT_EQ(ctx->dwShadow111Fam10, 2u);
      EXPECT_EQ(ctx->dwShadow119Fam10, 2u);
    }
    EXPECT_EQ(LastOf(reg::Reg0x6a4Fam10), ctx->dwShadow6a4);
    EXPECT_EQ(LastOf(reg::Reg0x6a0Fam10), ctx->dwShadow6a0);
    EXPECT_EQ(ctx->dwDirty & (DIRTY_BLEND | DIRTY_TARGET), DIRTY_BLEND | DIRTY_TARGET);
    Restart();
  }
}

// The family-10 and family-1 set-ups: the words the Part fixes for a fresh
// record, and the hooks.
TEST_F(TargetTest, Family10And1SetupWords) {
  Start({FAMILY_10, 1});
  sim::Surface& t = MakeTarget();
  D3DContext* ctx = NewContext(&t);
  // clang-format off
  const std::pair<DWORD, DWORD> f10[] = {
      {reg::Reg0x5dcFam10, 0x100},        {reg::DepthWriteControl, 1},
      {reg::DepthTestControl, 0x2a72},    {reg::SetupUnitControl, 0x68d7d},
      {reg::Reg0x1e3TexelControl, 0x9},   {reg::TexCoordControl, 0x2002b},
      {reg::Reg0x680Fam10Tex, 0xe0310},   {reg::Reg0x681Fam10Tex, 0x1f0310},
      {reg::Reg0x667Fam10Tex, 0x207d10},  {reg::Reg0x668Fam10Tex, 0x207d10},
      {reg::Reg0x661Fam10Tex, 0x10000},   {reg::Reg0x615Fam10, 0x80000},
      {reg::TexelCombineMode, 0x42101},   {reg::Reg0x09cTexFamily1, 0xa0a1},
      {reg::Reg0x092Tex, 3},
  };
  // clang-format on
  for (auto [r, v] : f10) EXPECT_EQ(LastOf(r), v) << std::hex << r;
  EXPECT_EQ(ctx->dwAlphaTest10, 14u);
  EXPECT_EQ(ctx->dwShadow5f5, 0x4000u);
  EXPECT_EQ(ctx->dwSetupUnitControl, ctx->dwSetupUnitControl10);
  EXPECT_TRUE(ctx->dwRenderFlags & RF_TEXTURE);
  EXPECT_EQ(ctx->pfnRenderState, &RenderStateFamily10);
  Restart();

  for (DWORD device : {1u, 2u, 6u}) {
    SCOPED_TRACE(device);
    Start({FAMILY_1, device});
    sim::Surface& t1 = MakeTarget();
    D3DContext* c1 = NewContext(&t1);
    EXPECT_EQ(LastOf(reg::Reg0x100), 8u);
    EXPECT_EQ(c1->dwShadow100Tex, 9u);
    EXPECT_EQ(LastOf(reg::DepthTestControl), 0x72u);
    EXPECT_EQ(LastOf(reg::SetupUnitControl), device == 1 ? 0xc5cu : 0x8c7du);
    EXPECT_EQ(Wrote(reg::Fam1TexReadControl), device != 1);
    EXPECT_EQ((c1->dwRenderFlags & RF_TEXTURE) != 0, device != 1);
    EXPECT_EQ(Wrote(reg::Reg0x09cTexFamily1), device == 6);
    if (device != 1) {
      EXPECT_EQ(LastOf(reg::Fam1TexReadControl), 0x9540911u);
    }
    EXPECT_EQ(c1->pfnRenderState, &RenderStateFamily1);
    Restart();
  }
}

// Offsets: pixels from the framebuffer on family 4, bytes on family 10 (in
// three registers, with the pitch in three more), and the Z buffer from the
// framebuffer in halves or from the local buffer in quarters.
TEST_F(TargetTest, ProgramRenderTargetsOffsetsPerFamily) {
  struct Case {
    DWORD family, device;
  };
  for (Case c : {Case{FAMILY_4, 9}, Case{FAMILY_1, 2}, Case{FAMILY_10, 1}}) {
    SCOPED_TRACE(c.family);
    Start({c.family, c.device});
    sim::Surface& t = MakeTarget();
    sim::Surface& z = MakeZ();
    D3DContext* ctx = NewContext(&t, &z);
    Program(ctx);
    const DWORD bytes = t.vidMem() - block->fpFrameBuffer;
    if (c.family == FAMILY_10) {
      for (DWORD r : {reg::Fam10DestOffset, reg::Fam10TargetOffsetB, reg::Fam10SourceOffset})
        EXPECT_EQ(LastOf(r), bytes);
      for (DWORD r : {reg::Fam10DestPitch, reg::Fam10TargetPitchB, reg::Fam10SourcePitch})
        EXPECT_EQ(LastOf(r), static_cast<DWORD>(Pixels(t, 2)));
      const DWORD zb = z.vidMem() - block->fpFrameBuffer;
      for (DWORD r : {reg::Fam10DepthOffsetA, reg::Fam10DepthOffsetB, reg::Fam10DepthOffsetC})
        EXPECT_EQ(LastOf(r), zb);
      EXPECT_FALSE(Wrote(reg::TargetPixelOffset));
    } else {
      EXPECT_EQ(LastOf(reg::TargetPixelOffset), bytes / 2);
      const DWORD zo = c.family == FAMILY_4 ? (z.vidMem() - block->fpFrameBuffer) >> 1
                                            : (z.vidMem() - block->fpLocalBuffer) >> 2;
      EXPECT_EQ(LastOf(reg::LocalBufferOffset), zo);
      EXPECT_EQ(ctx->dwDepthOffset, zo);
    }
    EXPECT_EQ(block->bTargetsMoved, 0u);
    Restart();
  }
}

// The offset counts pixels of the target's own depth, whatever the
// display's: a target of the display's format on a display of fewer than 8
// bits per pixel (dwBytesPerPixel 0) counts 4-bit pixels, and nothing
// divides by zero; a 32-bit target on the 16-bit display counts 4 bytes.
TEST_F(TargetTest, TheOffsetCountsTheTargetsOwnPixels) {
  Start({});
  sim::Surface& t = MakeTarget();
  D3DContext* ctx = NewContext(&t);
  ctx->dwBytesPerPixel = 0;
  dd->gbl.vmiData.ddpfDisplay.dwRGBBitCount = 4;
  Program(ctx);
  dd->gbl.vmiData.ddpfDisplay.dwRGBBitCount = 16;
  EXPECT_EQ(LastOf(reg::TargetPixelOffset), (t.vidMem() - block->fpFrameBuffer) * 2);
  sim::Surface& wide = MakeTarget(64, 32, 32);
  ctx = NewContext(&wide);
  Program(ctx);
  EXPECT_EQ(LastOf(reg::TargetPixelOffset), (wide.vidMem() - block->fpFrameBuffer) / 4);
}

// While antialiasing, the target moves into the private buffers: doubled
// pitches and a doubled clip size, whose shadow keeps the plain size.
TEST_F(TargetTest, AntialiasDoublesTheTarget) {
  Start({});
  sim::Surface& t = MakeTarget(64, 32);
  sim::Surface& z = MakeZ(64, 32);
  D3DContext* ctx = NewContext(&t, &z);
  ctx->dwRenderFlags |= RF_ANTIALIAS;
  ctx->dwAAColourOffset = 0x1234;
  ctx->dwAADepthOffset = 0x5678;
  const DWORD plain = ctx->dwTargetClipSize;
  Program(ctx);
  EXPECT_EQ(LastOf(reg::TargetPixelOffset), 0x1234u);
  EXPECT_EQ(LastOf(reg::LocalBufferOffset), 0x5678u);
  EXPECT_EQ(LastOf(reg::TargetClipSize), 128u | 32u << 17);
  EXPECT_EQ(ctx->dwTargetClipSize, plain);
  EXPECT_EQ(LastOf(reg::FramebufferReadControl) & PITCH_CODE_MASK, Code(2 * Pixels(t, 2)));
  EXPECT_EQ(LastOf(reg::DepthReadControl) & PITCH_CODE_MASK, Code(2 * Pixels(z, 2)));
  EXPECT_EQ(LastOf(reg::PixelSizeCode), 0u);  // the 8-bit private buffer
}

// Doubling a pitch past the partial-product table, or a target without Z,
// reads nothing outside the table and nothing through a null record: the
// pitch bits keep their last value, the depth pitch follows the screen.
TEST_F(TargetTest, AntialiasPitchPastTheTableAndNoZ) {
  Start({});
  sim::Surface& t = MakeTarget(64, 32);
  D3DContext* ctx = NewContext(&t);
  ctx->dwRenderFlags |= RF_ANTIALIAS;
  ctx->dwFramebufferReadControl = 0x12345;
  t.gbl.lPitch = 16384;  // 8192 pixels, doubled: past the table's 8192
  Program(ctx);
  EXPECT_EQ(LastOf(reg::FramebufferReadControl), 0x12345u);
  EXPECT_EQ(LastOf(reg::DepthReadControl) & PITCH_CODE_MASK, Code(2 * 640));
  t.gbl.lPitch = -128;  // a negative pitch from the runtime
  Program(ctx);
  EXPECT_EQ(LastOf(reg::FramebufferReadControl), 0x12345u);
}

// The refusals, in order, before anything reaches the chip.
TEST_F(TargetTest, SetRenderTargetRefusals) {
  Start({});
  sim::Surface& t = MakeTarget();
  sim::Surface& z = MakeZ();
  sim::Surface& sys = Made(dd->SystemMemory(64, 32));
  D3DContext* ctx = NewContext(&t);
  sim::Surface foreign;  // a surface the driver did not create
  foreign.CopyRecordsOf(t);
  foreign.gbl.dwReserved1 = 0;
  struct Case {
    const char* what;
    DWORD handle;
    sim::Surface* target;
    sim::Surface* z;
    HRESULT result;
  };
  const Case cases[] = {
      {"no target", kHandle, nullptr, &z, E_INVALIDARG},
      {"no target, bad context", 99, nullptr, nullptr, E_INVALIDARG},
      {"system-memory target", kHandle, &sys, nullptr, DDERR_CURRENTLYNOTAVAIL},
      {"system-memory Z", kHandle, &t, &sys, DDERR_CURRENTLYNOTAVAIL},
      {"system memory before a bad context", 0, &sys, nullptr, DDERR_CURRENTLYNOTAVAIL},
      {"foreign target", kHandle, &foreign, nullptr, E_INVALIDARG},
      {"foreign Z", kHandle, &t, &foreign, E_INVALIDARG},
      {"bad context", 200, &t, &z, D3DHAL_CONTEXT_BAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->dwDirty = 0;
    EXPECT_EQ(CallSetRenderTarget(c.handle, c.target, c.z), c.result);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(ctx->lpTarget, &t.lcl);
    EXPECT_EQ(ctx->lpZBuffer, nullptr);
    EXPECT_EQ(ctx->dwDirty, 0u);
  }
  EXPECT_EQ(CallSetRenderTarget(kHandle, &t, &z), DD_OK);
  EXPECT_EQ(ctx->lpZBuffer, &z.lcl);
  EXPECT_EQ(ctx->dwDirty, DIRTY_BLEND | DIRTY_DEPTH | DIRTY_TARGET);
  EXPECT_EQ(LastOf(reg::DepthReadControl) & PITCH_CODE_MASK, Code(Pixels(z, 2)));
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
}

}  // namespace
