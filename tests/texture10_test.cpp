// The family-10 texture units: combiner words per stage, unit 1 left
// disabled with only stage 0 bound, the final write order and its FIFO
// charge.
#include "core/pixelformat.h"
#include "tests/texture_fixture.h"

namespace {

// Drives the family-10 texture loader against a simulated chip and compares the register writes it
// makes, along with the context fields it leaves behind. A test sets stage operations, render
// states and shadow words in ctx, binds textures, then loads and examines the stream. Shadows
// matter as much as inputs, because combiner and control words are built on top of what ctx
// already holds. One group calls SetTextureStageBlend alone, one scripts the FIFO's free count,
// and the last runs the same loads by FIFO and by DMA.
constexpr DWORD kSetupBits = 0x123;  // setup-unit bits the loader keeps

class Texture10 : public TextureTest {
 protected:
  // The base fixture must be set up before Start. Start leaves out the DMA argument here, which
  // only the differential test passes.
  void SetUp() override {
    TextureTest::SetUp();
    Start(FAMILY_10, 1);
  }
  Writes LoadNow() { return Load(LoadTextureStateFamily10); }
  // Sets only the six combiner states of a stage; its address modes, filters and other words stay
  // as they were.
  static void Ops(TextureStageState& s, DWORD cop, DWORD c1, DWORD c2, DWORD aop, DWORD a1,
                  DWORD a2) {
    s.dwState[D3DTSS_COLOROP] = cop;
    s.dwState[D3DTSS_COLORARG1] = c1;
    s.dwState[D3DTSS_COLORARG2] = c2;
    s.dwState[D3DTSS_ALPHAOP] = aop;
    s.dwState[D3DTSS_ALPHAARG1] = a1;
    s.dwState[D3DTSS_ALPHAARG2] = a2;
  }
};

// The combiner words of a stage, from a starting word, per operation and
// arguments.
TEST_F(Texture10, CombinerWords) {
  struct Case {
    // The last field is the expected word in both tables, so in the alpha rows it holds the alpha
    // word.
    DWORD unit, op, arg1, arg2, start, colour;
  };
  // The non-zero starts show which bits survive. Modulating texture by diffuse gives 0x4811 from 0
  // but 0x4bd5 from 0xffff: the difference, 0x3c4, is carried over from the old word, while the
  // other bits are set or cleared by the operation.
  const Case colour[] = {
      {0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x4811},
      {0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xffff, 0x4bd5},
      {0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0, 0x411},
      {0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, 0, 0x401},
      {0, D3DTOP_SELECTARG1, D3DTA_TEXTURE | 0x20, D3DTA_CURRENT, 0xffff, 0x0bfd},
      {0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, 0, 0x421},
      {0, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT, 0, 0x1801},
      {0, D3DTOP_ADDSIGNED, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0, 0x2811},
      {0, D3DTOP_DISABLE, 0, 0, 0xffff, 0x0bfd},
      {1, D3DTOP_DISABLE, 0, 0, 0xffff, 0x0fc7},
  };
  for (const Case& c : colour) {
    TextureStageState s{};
    Ops(s, c.op, c.arg1, c.arg2, D3DTOP_DISABLE, 0, 0);
    // A reference into the context, since the word is updated in place: the start value has to be
    // stored before the call and the result is read back from the same field. Unit 0 keeps its
    // colour word in dwShadow661, unit 1 in dwShadow663.
    DWORD& word = c.unit == 0 ? ctx->dwShadow661 : ctx->dwShadow663;
    word = c.start;
    SetTextureStageBlend(&s, ctx, c.unit);
    EXPECT_EQ(word, c.colour) << "op " << c.op << " args " << c.arg1 << "," << c.arg2;
  }
  const Case alpha[] = {
      {0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, 0, 0x3},
      {0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x419},
      {0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x481b},
      {0, D3DTOP_DISABLE, 0, 0, 0xffff, 0x0bff},
      {1, D3DTOP_DISABLE, 0, 0, 0, 0x409},
  };
  for (const Case& c : alpha) {
    TextureStageState s{};
    Ops(s, D3DTOP_DISABLE, 0, 0, c.op, c.arg1, c.arg2);
    DWORD& word = c.unit == 0 ? ctx->dwShadow662 : ctx->dwShadow664;
    word = c.start;
    SetTextureStageBlend(&s, ctx, c.unit);
    EXPECT_EQ(word, c.colour) << "alpha op " << c.op;
  }
  // Units other than 0 and 1 have no words.
  TextureStageState s{};
  // Both operations are active, so a unit number wrongly treated as 0 or 1 would alter a word.
  // Comparing the whole context also catches a change to any other field.
  Ops(s, D3DTOP_MODULATE, 2, 0, D3DTOP_MODULATE, 2, 0);
  const D3DContext before = *ctx;
  SetTextureStageBlend(&s, ctx, 2);
  EXPECT_EQ(memcmp(&before, ctx, sizeof before), 0);
}

// Stage 0 bound alone: unit 1's words are the disabled ones, bit 26 of the
// setup word is clear, and the shadows go out in the chip's order.
TEST_F(Texture10, StageZeroAloneAndTheWriteOrder) {
  // Width and height differ so that swapped size fields would show: their base-2 logarithms are 6
  // and 5.
  sim::Surface& s = Make(dd->Texture(64, 32, sim::Rgb565()))[0];
  Bind(CreateTexture(s));
  Ops(ctx->TextureStage[0], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
      D3DTA_TEXTURE, 0);
  DWORD* st = ctx->TextureStage[0].dwState;
  st[D3DTSS_ADDRESSU] = D3DTADDRESS_MIRROR;
  st[D3DTSS_ADDRESSV] = D3DTADDRESS_CLAMP;
  st[D3DTSS_MAGFILTER] = D3DTFG_LINEAR;
  st[D3DTSS_MINFILTER] = D3DTFN_LINEAR;
  st[D3DTSS_MIPFILTER] = D3DTFP_LINEAR;
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = 2;
  ctx->dwSetupUnitControl10 = kSetupBits;
  // A dirty start for unit 1's colour word. Disabling the unit turns it into 0x0fc7, as in the
  // CombinerWords row, so the test sees the old word being reworked and not just replaced.
  ctx->dwShadow663 = 0xffff;
  const Writes w = LoadNow();

  const PixelFormatDesc* pf = GetSurfacePixelFormat(&s.lcl);
  const DWORD offset = static_cast<DWORD>(s.gbl.fpVidMem - block->fpFrameBuffer);
  // 6 << 1 is 0x0c and 5 << 5 is 0xa0, together 0xac; both unit 0 control words below contain it.
  const DWORD sizes = 6 << 1 | 5 << 5;
  const DWORD expected680 = 1 | sizes | PSIZE_16BPP << 9;
  const DWORD expected667 = 1 | sizes | 0x800 | 0x3000 | 0x8000 | 5 << 16;
  // Mirrored U contributes the 4 and clamped V adds no bit. With the sizes at bits 9 and 13 the
  // word is 0xac05.
  const DWORD expected070 = 1 | 4 | 6 << 9 | 5 << 13;
  // Order counts here: both colour words (661, 663) go out before both alpha words (662, 664), and
  // register 660 comes last.
  const Writes tail = {{reg::Reg0x09cTexFamily1, 1 | (pf->dwChipFormat10 & 0xf) << 1},
                       {reg::TexelCombineMode, 1},
                       {reg::Reg0x682Fam10Tex, 0},
                       {reg::TexCoordControl, expected070},
                       {reg::Reg0x26aSetupFamily10, 2},
                       {reg::SetupUnitControl, kSetupBits},
                       {reg::Reg0x661Fam10Tex, 0x4811},
                       {reg::Reg0x663Fam10Tex, 0x0fc7},
                       {reg::Reg0x662Fam10Tex, 0x3},
                       {reg::Reg0x664Fam10Tex, 0x409},
                       {reg::Reg0x681Fam10Tex, 0},
                       {reg::Reg0x668Fam10Tex, 0},
                       {reg::Reg0x680Fam10Tex, expected680},
                       {reg::Reg0x667Fam10Tex, expected667},
                       {reg::Reg0x660Fam10Tex, 1}};
  // Has to be an ASSERT: with a shorter stream the iterator arithmetic below would step before the
  // beginning of w.
  ASSERT_GE(w.size(), tail.size());
  EXPECT_EQ(Writes(w.end() - tail.size(), w.end()), tail);
  EXPECT_EQ(ValuesOf(w, reg::Reg0x0a0Tex), std::vector<DWORD>{offset});
  // The pitch is expected in texels, hence the halving of the byte pitch for a 16-bit format. A
  // one-element vector also demands that the register is written exactly once.
  EXPECT_EQ(ValuesOf(w, reg::Reg0x683Fam10Tex),
            std::vector<DWORD>{static_cast<DWORD>(s.gbl.lPitch) / 2});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x09bPaletteMode), std::vector<DWORD>{0});
  EXPECT_FALSE(Wrote(w, reg::Reg0x0a8Tex));
  EXPECT_EQ(ctx->dwSetupUnitControl10 & 0x4000000, 0u);
  EXPECT_NE(ctx->dwRenderFlags & RF_TEXTURE, 0u);
  EXPECT_EQ(ctx->bTextureValid, 1u);
}

// Both stages bound: unit 1 gets its words, its address and pitch registers
// and bit 26; its wrap and address modes overwrite unit 0's bits.
TEST_F(Texture10, StageOneBound) {
  sim::Surface& a = Make(dd->Texture(64, 64, sim::Rgb565()))[0];
  sim::Surface& b = Make(dd->Texture(32, 32, sim::Argb4444()))[0];
  Bind(CreateTexture(a), 0);
  Bind(CreateTexture(b), 1);
  Ops(ctx->TextureStage[1], D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
      D3DTA_TEXTURE, 0);
  // The two units get different U modes and wrap values, so the checks below can tell whose
  // setting reached the shared registers.
  ctx->TextureStage[0].dwState[D3DTSS_ADDRESSU] = D3DTADDRESS_MIRROR;
  ctx->TextureStage[1].dwState[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
  ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = 1;
  ctx->dwRenderState[D3DRENDERSTATE_WRAP1] = 2;
  const Writes w = LoadNow();
  EXPECT_EQ(ValuesOf(w, reg::Reg0x0a8Tex),
            std::vector<DWORD>{static_cast<DWORD>(b.gbl.fpVidMem - block->fpFrameBuffer)});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x684Fam10Tex),
            std::vector<DWORD>{static_cast<DWORD>(b.gbl.lPitch) / 2});
  EXPECT_EQ(ValuesOf(w, reg::Reg0x663Fam10Tex), std::vector<DWORD>{0x1801 & ~0x2u});
  // Mirror from unit 0 would leave 4 in these bits; 2 is unit 1's wrap mode. Only the last write
  // is examined, as that is the value left in the register.
  EXPECT_EQ(ValuesOf(w, reg::TexCoordControl).back() & 6, 2u);
  EXPECT_EQ(ValuesOf(w, reg::Reg0x26aSetupFamily10), std::vector<DWORD>{2});
  // The mask covers the enable bit and both size fields; for the 32x32 texture they read 1 + 0x0a
  // + 0xa0 = 0xab.
  EXPECT_EQ(ValuesOf(w, reg::Reg0x681Fam10Tex).back() & 0x1ff, 1u | 5 << 1 | 5 << 5);
  EXPECT_NE(ctx->dwSetupUnitControl10 & 0x4000000, 0u);
  // Holds the low 32 bits of the address of unit 1's texture record, the second one created,
  // though neither texture has a palette.
  EXPECT_EQ(ctx->dwLoadedPalette, static_cast<DWORD>(reinterpret_cast<uintptr_t>(Record(2))));
}

// Modulate with a format without alpha: the alpha operation selects the
// diffuse colour's alpha.
TEST_F(Texture10, OpaqueAlphaSelectsDiffuse) {
  sim::Surface& s = Make(dd->Texture(32, 32, sim::Rgb565()))[0];
  Bind(CreateTexture(s));
  ctx->dwRenderFlags |= RF_OPAQUE_ALPHA;
  Ops(ctx->TextureStage[0], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
      D3DTA_TEXTURE, D3DTA_DIFFUSE);
  const Writes w = LoadNow();
  // The loader rewrites the stage state itself, so the context no longer holds the requested
  // modulate. The word 0x419 is the one CombinerWords expects for SELECTARG2 with diffuse.
  EXPECT_EQ(ctx->TextureStage[0].dwState[D3DTSS_ALPHAOP], D3DTOP_SELECTARG2);
  EXPECT_EQ(ValuesOf(w, reg::Reg0x662Fam10Tex), std::vector<DWORD>{0x419});
}

// No stage bound: every unit register loses its enable bit.
TEST_F(Texture10, Untextured) {
  // Each shadow starts with its low bit plus one other, so the expected stream proves that only
  // the low bit goes: 3 becomes 2, 0x11 becomes 0x10, 0x21 becomes 0x20 and 5 becomes 4.
  ctx->dwTexCoordControl10 = 0x3;
  ctx->dwShadow680 = ctx->dwShadow681 = ctx->dwShadow667 = ctx->dwShadow668 = 0x11;
  ctx->dwShadow09cFam10 = 0x21;
  ctx->dwTexColourMode10 = 0x5;
  ctx->bColourKeyTest = 1;
  ctx->dwRenderFlags = RF_TEXTURE | RF_FOG;
  const Writes expected = {
      {reg::TexCoordControl, 2},     {reg::Reg0x680Fam10Tex, 0x10}, {reg::Reg0x681Fam10Tex, 0x10},
      {reg::Reg0x667Fam10Tex, 0x10}, {reg::Reg0x668Fam10Tex, 0x10}, {reg::Reg0x09cTexFamily1, 0x20},
      {reg::TexelCombineMode, 4},    {reg::Reg0x660Fam10Tex, 0},    {reg::Reg0x1e3TexelControl, 0}};
  EXPECT_EQ(LoadNow(), expected);
  EXPECT_EQ(ctx->dwRenderFlags, RF_FOG);
  EXPECT_EQ(ctx->bColourKeyTest, 0u);
}

// The final group's 15 writes wait for 15 free entries: with 13 free the
// writer waits on, where 13 charged entries would overrun the input FIFO.
TEST_F(Texture10, FinalGroupWaitsForAllItsEntries) {
  sim::Surface& s = Make(dd->Texture(32, 32, sim::Rgb565()))[0];
  Bind(CreateTexture(s));
  {
    // The context is made current beforehand and the trace cleared, so that the reads counted
    // below belong to the load alone and the scripted values are not used up early.
    DriverBusy busy(block);
    MakeContextCurrent(ctx);
  }
  chip().ClearTrace();
  chip().fifoSpaceScript = {64, 13, 15};  // the unit's group, then the final one
  {
    DriverBusy busy(block);
    LoadTextureStateFamily10(ctx);
  }
  // One read returns 64 for the unit's group, then 13 is too few for the final group and 15 lets
  // it go. A charge of 13 would have stopped after two reads.
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 3u);
  EXPECT_EQ(ValuesOf(CoreWrites(), reg::Reg0x660Fam10Tex), std::vector<DWORD>{1});
}

// Derives from TextureTest directly, since Texture10's SetUp would already have started a device
// before Run could choose the path.
class Texture10Differential : public TextureTest {
 protected:
  Writes Run(bool dma) {
    Start(FAMILY_10, 1, dma);
    sim::Palette& pal = dd->NewPalette();
    sim::Surface& p4 = Make(dd->Texture(16, 16, sim::PaletteFormat(4)))[0];
    dd->SetPalette(p4, &pal);
    sim::SurfaceGroup& mip = Make(dd->Texture(64, 64, sim::Argb4444(), 7));
    const DWORD h4 = CreateTexture(p4), hm = CreateTexture(mip[0]);
    Writes all;
    // Binds both stages on every step, with 0 unbinding one, and appends the writes without the
    // sync ones to a single stream.
    auto step = [&](DWORD s0, DWORD s1) {
      Bind(s0, 0);
      Bind(s1, 1);
      const Writes w = WithoutSync(Load(LoadTextureStateFamily10));
      all.insert(all.end(), w.begin(), w.end());
    };
    // Shadows carry over between steps: unit 1 comes on with the 4-bit palette texture, both units
    // go off, then unit 0 returns alone.
    step(h4, 0);
    step(hm, h4);
    step(0, 0);
    step(hm, 0);
    return all;
  }
};

TEST_F(Texture10Differential, FifoAndDmaAgree) {
  const Writes fifo = Run(false);
  // The fixture is rebuilt by hand so that the DMA run starts from the same fresh state. The first
  // stream is a copy and outlives the teardown.
  TearDown();
  SetUp();
  EXPECT_EQ(fifo, Run(true));
  // Two empty or cut-short streams would also compare equal; this bound rules that out.
  EXPECT_GT(fifo.size(), 60u);
}

}  // namespace
