// Family-10 texture units: unit 0 from texture stage 0, unit 1 from stage 1,
// each with its size, filter and address words and a colour and an alpha
// combiner word, then every texture shadow sent in the chip's order.
#include <initializer_list>

#include "core/cmdstream.h"
#include "d3d/family10/setup_unit.h"
#include "d3d/texture_load.h"

namespace {

// Translates the two texture stages into register words and sends them. LoadTextureStateFamily10
// is the entry: with no texture it switches both units off, otherwise it loads or disables unit 0,
// then unit 1, and finishes with one burst of shadow writes. LoadTextureUnitFamily10 sends just
// the level address, the pitch and what the palette load needs; its other results stay in the
// shadows for that burst. bTextureValid links the two, since a failed unit load clears it and the
// burst is skipped.
constexpr DWORD kBatchBytes = 0x200;  // at most 24 pairs follow any reservation below

constexpr DWORD SETUP10_UNIT1 = 0x4000000;
constexpr DWORD UNIT_ON = 0x1;
constexpr DWORD SIZE_MASK = 0x1fe;  // bits 1-4 log2 width, 5-8 log2 height
constexpr DWORD MAG_LINEAR = 0x8000;
constexpr DWORD MIN_SHIFT = 16;
constexpr DWORD MIN_MASK = 0x70000;
constexpr DWORD CHIPFMT_YUV = 0x13;
constexpr DWORD COMBINE_OP_MASK = 0xf000;

// Builds a mask from bit numbers: Bits({1, 10}) is 0x402.
constexpr DWORD Bits(std::initializer_list<int> bits) {
  DWORD m = 0;
  for (int b : bits) m |= 1u << b;
  return m;
}
// Clears before it sets, so a bit named in both masks ends up set.
constexpr DWORD Set(DWORD w, DWORD clear, DWORD set) { return (w & ~clear) | set; }

// The combiner words of a unit with nothing to combine.
DWORD ColourDisabled(DWORD unit, DWORD c) {
  // Same result as ColourSelect with the enable bit on: unit 0 takes the texture, while unit 1
  // passes the current colour through, so a disabled second unit does not alter the first unit's
  // output.
  return unit == 0 ? Set(c, Bits({1, 10}) | COMBINE_OP_MASK, Bits({0}))
                   : Set(c, Bits({3, 4, 5}) | COMBINE_OP_MASK, Bits({0, 10}));
}
DWORD AlphaDisabled(DWORD unit, DWORD a) {
  // The alpha counterpart: AlphaSelect of the texture for unit 0 and of the current alpha for unit
  // 1.
  return unit == 0 ? Set(a, Bits({10}) | COMBINE_OP_MASK, Bits({0, 1}))
                   : Set(a, Bits({4, 5}) | COMBINE_OP_MASK, Bits({0, 3, 10}));
}

// Bits 12-15 of a combining operation.
DWORD OperationBits(DWORD op, DWORD w) {
  switch (op) {
    case D3DTOP_MODULATE: return Set(w, COMBINE_OP_MASK, 0x4000);
    case D3DTOP_ADD: return Set(w, COMBINE_OP_MASK, 0x1000);
    case D3DTOP_ADDSIGNED: return Set(w, COMBINE_OP_MASK, 0x2000);
    default: return w;
  }
}

// Passes one source through. Bit 10 is clear for the texture and set for the other sources, which
// bits 3-5 then name: 0 current, 2 diffuse, 4 texture factor. The operation bits are zeroed.
DWORD ColourSelect(DWORD arg, DWORD c) {
  switch (arg) {
    case D3DTA_DIFFUSE: return Set(c, Bits({3, 5}) | COMBINE_OP_MASK, Bits({4, 10}));
    case D3DTA_CURRENT: return Set(c, Bits({3, 4, 5}) | COMBINE_OP_MASK, Bits({10}));
    case D3DTA_TEXTURE: return Set(c, Bits({1, 10}) | COMBINE_OP_MASK, 0);
    case D3DTA_TFACTOR: return Set(c, Bits({3, 4}) | COMBINE_OP_MASK, Bits({5, 10}));
    default: return c;
  }
}
// Uses the source codes of ColourSelect but leaves bit 10 and the operation alone. The texture has
// bit 1 and the other sources bits 3-5, so texture and diffuse can be given in either order.
DWORD ColourArgument(DWORD arg, DWORD c) {
  switch (arg) {
    case D3DTA_DIFFUSE: return Set(c, Bits({3, 5}), Bits({4}));
    case D3DTA_CURRENT: return Set(c, Bits({3, 4, 5}), 0);
    case D3DTA_TEXTURE: return Set(c, Bits({1}), 0);
    case D3DTA_TFACTOR: return Set(c, Bits({3, 4}), Bits({5}));
    default: return c;
  }
}
// Alpha codes in bits 3-5 are the colour codes plus one: 1 current, 3 diffuse, 5 texture factor.
// The texture sets bit 1 here, where the colour word clears it.
DWORD AlphaSelect(DWORD arg, DWORD a) {
  switch (arg) {
    case D3DTA_DIFFUSE: return Set(a, Bits({5}) | COMBINE_OP_MASK, Bits({3, 4, 10}));
    case D3DTA_CURRENT: return Set(a, Bits({4, 5}) | COMBINE_OP_MASK, Bits({3, 10}));
    case D3DTA_TEXTURE: return Set(a, Bits({10}) | COMBINE_OP_MASK, Bits({1}));
    case D3DTA_TFACTOR: return Set(a, Bits({4}) | COMBINE_OP_MASK, Bits({3, 5, 10}));
    default: return a;
  }
}
DWORD AlphaArgument(DWORD arg, DWORD a) {
  switch (arg) {
    case D3DTA_DIFFUSE: return Set(a, Bits({5}), Bits({3, 4}));
    case D3DTA_CURRENT: return Set(a, Bits({4, 5}), Bits({3}));
    case D3DTA_TEXTURE: return Set(a, 0, Bits({1}));
    case D3DTA_TFACTOR: return Set(a, Bits({4}), Bits({3, 5}));
    default: return a;
  }
}

// One combiner word from an operation and its two arguments.
template <typename Select, typename Argument>
DWORD Combine(DWORD w, DWORD op, DWORD arg1, DWORD arg2, Select select, Argument argument) {
  // Colour example, texture modulated by diffuse, from 0x10000: the enable bit gives 0x10001, bit
  // 11 gives 0x10801, modulate gives 0x14801, the texture leaves bit 1 clear and diffuse adds bit
  // 4, ending at 0x14811. The select mask strips modifier flags from the arguments.
  w |= 1;
  if (op == D3DTOP_SELECTARG1) return select(arg1 & D3DTA_SELECTMASK, w);
  if (op == D3DTOP_SELECTARG2) return select(arg2 & D3DTA_SELECTMASK, w);
  w = OperationBits(op, Set(w, Bits({10}), Bits({11})));
  w = argument(arg1 & D3DTA_SELECTMASK, w);
  return argument(arg2 & D3DTA_SELECTMASK, w);
}

// The level-0 pitch in texels.
DWORD PitchTexels(const TextureRecord* tex) {
  // A 24-bit pitch of 768 bytes gives 256 texels, as does a 4-bit pitch of 128, where a byte holds
  // two texels.
  const DWORD pitch = static_cast<DWORD>(tex->lpTexSurface->lpGbl->lPitch);
  const DWORD bpp = TextureBitCount(tex);
  return bpp == 24 ? pitch / 3 : bpp == 4 ? pitch * 2 : pitch >> ByteShiftByBpp(bpp);
}

}  // namespace

void TextureStageStub() {}

// Rebuilds both combiner words of a unit in the given shadows and sends nothing. The old word is
// the starting point, so bits the combiner code does not touch are kept. Units above 1 are
// ignored.
void SetTextureStageBlend(const TextureStageState* stage, D3DContext* shadows, DWORD unit) {
  if (unit > 1) return;
  DWORD& c = unit == 0 ? shadows->dwShadow661 : shadows->dwShadow663;
  DWORD& a = unit == 0 ? shadows->dwShadow662 : shadows->dwShadow664;
  const DWORD* s = stage->dwState;
  c = s[D3DTSS_COLOROP] == D3DTOP_DISABLE
          ? ColourDisabled(unit, c)
          : Combine(c, s[D3DTSS_COLOROP], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2], ColourSelect,
                    ColourArgument);
  a = s[D3DTSS_ALPHAOP] == D3DTOP_DISABLE
          ? AlphaDisabled(unit, a)
          : Combine(a, s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2], AlphaSelect,
                    AlphaArgument);
}

// Loads one unit's texture: refreshes its levels, derives the unit's words in the shadows and
// sends its address and pitch. A null result from UsableTexture returns before any of that. The
// caller must send the shadows afterwards.
void LoadTextureUnitFamily10(DriverBlock* block, DWORD unit, D3DContext* ctx, TextureRecord* tex,
                             D3DContext* shadows) {
  tex = UsableTexture(ctx, tex);
  if (!tex) return;
  const DDRAWI_DDRAWSURFACE_LCL* surface = tex->lpTexSurface;
  const PixelFormatDesc* pf = GetSurfacePixelFormat(surface);
  // Unit 1 has no pointer field of its own: its texture is remembered as a 32-bit value in
  // dwLoadedPalette.
  auto setLoaded = [&](TextureRecord* t) {
    if (unit == 0)
      ctx->lpLoadedTexture = t;
    else
      ctx->dwLoadedPalette = static_cast<DWORD>(reinterpret_cast<uintptr_t>(t));
  };
  setLoaded(tex);
  RefreshChangedLevels(block, tex, block->dwDXVersion < 0x500);
  // A texture still in system memory goes through the steps below but is rejected at the end.
  bool usable = tex->dwMemoryKind != TEXMEM_SYSTEM;

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<kBatchBytes>();
  TextureStageState& stage = ctx->TextureStage[unit];
  // Has to come before the combiner words are built, because it overwrites the stage's own
  // ALPHAOP, which they are derived from.
  if (unit == 0 && (ctx->dwRenderFlags & RF_OPAQUE_ALPHA))
    stage.dwState[D3DTSS_ALPHAOP] = pf->bAlpha ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2;
  TextureStageStub();
  SetTextureStageBlend(&stage, shadows, unit);

  DWORD& sizeWord = unit == 0 ? shadows->dwShadow680 : shadows->dwShadow681;
  DWORD& filterWord = unit == 0 ? shadows->dwShadow667 : shadows->dwShadow668;
  const DWORD* s = stage.dwState;
  // Both units write these two wrap bits, so with two textures unit 1, loaded second, decides
  // them.
  shadows->dwShadow26a =
      (shadows->dwShadow26a & ~3u) |
      (ctx->dwRenderState[unit == 0 ? D3DRENDERSTATE_WRAP0 : D3DRENDERSTATE_WRAP1] & 3);
  shadows->dwTexCoordControl10 =
      AddressModeBits(s[D3DTSS_ADDRESSU], 1, shadows->dwTexCoordControl10, 0);
  shadows->dwTexCoordControl10 =
      AddressModeBits(s[D3DTSS_ADDRESSV], 3, shadows->dwTexCoordControl10, 0);
  filterWord = AddressModeBits(s[D3DTSS_ADDRESSU], 10, filterWord, 3);
  filterWord = AddressModeBits(s[D3DTSS_ADDRESSV], 12, filterWord, 3);
  // Both format flags are dropped first, so a palette or YUV mark from the previous texture does
  // not stick to this one.
  sizeWord &= ~(3u << 23);
  if (pf->dwChipFormat == CHIPFMT_PALETTE8) sizeWord |= 1u << 23;
  if (pf->dwChipFormat == CHIPFMT_YUV) sizeWord |= 1u << 24;
  if (s[D3DTSS_MAGFILTER] == D3DTFG_POINT) filterWord &= ~MAG_LINEAR;
  if (s[D3DTSS_MAGFILTER] == D3DTFG_LINEAR) filterWord |= MAG_LINEAR;
  if (s[D3DTSS_MINFILTER] == D3DTFN_POINT) filterWord &= ~MIN_MASK;
  if (s[D3DTSS_MINFILTER] == D3DTFN_LINEAR) filterWord = Set(filterWord, MIN_MASK, 1u << MIN_SHIFT);
  if (unit == 0) {
    // The minification filter set just above leaves 0 or 1 in bit 16, which is why it must run
    // first. A mip filter then adds 2 for point or 4 for linear: linear within linear mips is 5,
    // or 0x50000. With no mip filter the field keeps the plain value.
    const DWORD minLinear = filterWord >> MIN_SHIFT & 1;
    if (s[D3DTSS_MIPFILTER] == D3DTFP_POINT)
      filterWord = Set(filterWord, MIN_MASK, (2 + minLinear) << MIN_SHIFT);
    if (s[D3DTSS_MIPFILTER] == D3DTFP_LINEAR)
      filterWord = Set(filterWord, MIN_MASK, (4 + minLinear) << MIN_SHIFT);
  }

  // Every write takes its FIFO entry: an uncharged one could overrun the
  // input FIFO behind a group that used up the free count.
  cmd.Charge(1);
  cmd.Write(unit == 0 ? reg::Reg0x0a0Tex : reg::Reg0x0a8Tex, tex->TexLevels[0].dwLevelOffset);
  if (unit == 0) {
    // Unit 0 alone repeats its size here, width at bit 9 and height at bit 13; 256x128 gives 8 <<
    // 9 | 7 << 13, or 0xf000. The mask also zeroes bits 7-8.
    shadows->dwTexCoordControl10 =
        Set(shadows->dwTexCoordControl10, 0x1ff80,
            (tex->dwTopLog2Width & 0xf) << 9 | (tex->dwTopLog2Height & 0xf) << 13);
    if (!LoadLocalBufferPalette(block, ctx, tex, cmd)) usable = false;
  }
  // For 256x128 this is 8 << 1 | 7 << 5, or 0xf0; the enable bit is added in the two words below.
  const DWORD sizes = (tex->dwTopLog2Width & 0xf) << 1 | (tex->dwTopLog2Height & 0xf) << 5;
  sizeWord = Set(sizeWord, SIZE_MASK | 0x600, sizes | (TextureSizeCode(tex) & 3) << 9 | UNIT_ON);
  filterWord = Set(filterWord, SIZE_MASK, sizes | UNIT_ON);
  // Both formats share one word: unit 0 in bits 1-4, unit 1 in bits 9-12.
  const DWORD formatShift = unit == 0 ? 1 : 9;
  shadows->dwShadow09cFam10 = Set(shadows->dwShadow09cFam10, 0xfu << formatShift,
                                  (pf->dwChipFormat10 & 0xf) << formatShift);
  cmd.Charge(1);
  cmd.Write(unit == 0 ? reg::Reg0x683Fam10Tex : reg::Reg0x684Fam10Tex, PitchTexels(tex));
  cmd.Commit();
  // Forgets the texture and marks it dirty again. Clearing bTextureValid also stops the caller
  // from sending the half-prepared state.
  if (!usable) {
    setLoaded(nullptr);
    ctx->bTextureValid = 0;
    ctx->dwDirty |= DIRTY_TEXTURE;
  }
}

void LoadTextureStateFamily10(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  const DWORD handle0 = StageTextureHandle(ctx, 0), handle1 = StageTextureHandle(ctx, 1);
  if (handle0 == 0 && handle1 == 0) {
    CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
    cmd.Reserve<kBatchBytes>();
    // Eight writes follow under this charge; the colour-key write further down charges its own
    // entry.
    cmd.Charge(9);
    ctx->dwTexCoordControl10 &= ~UNIT_ON;
    cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl10);
    ctx->dwShadow680 &= ~UNIT_ON;
    ctx->dwShadow681 &= ~UNIT_ON;
    cmd.Write(reg::Reg0x680Fam10Tex, ctx->dwShadow680);
    cmd.Write(reg::Reg0x681Fam10Tex, ctx->dwShadow681);
    ctx->dwShadow667 &= ~UNIT_ON;
    ctx->dwShadow668 &= ~UNIT_ON;
    cmd.Write(reg::Reg0x667Fam10Tex, ctx->dwShadow667);
    cmd.Write(reg::Reg0x668Fam10Tex, ctx->dwShadow668);
    ctx->dwShadow09cFam10 &= ~UNIT_ON;
    cmd.Write(reg::Reg0x09cTexFamily1, ctx->dwShadow09cFam10);
    ctx->dwTexColourMode10 &= ~UNIT_ON;
    cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode10);
    cmd.Write(reg::Reg0x660Fam10Tex, 0);
    ctx->dwRenderFlags &= ~RF_TEXTURE;
    if (ctx->bColourKeyTest == 1) {
      cmd.Charge(1);
      cmd.Write(reg::Reg0x1e3TexelControl, 0);
      ctx->bColourKeyTest = 0;
    }
    // Drawing without a texture counts as a valid state, so the flag is set here too.
    ctx->bTextureValid = 1;
    ctx->dwDrawCommand &= ~DRAW_TEXTURED;
    ctx->lpLoadedTexture = nullptr;
    return;
  }

  // Set before the loads, which clear it on failure; setting it later would hide a rejected
  // texture.
  ctx->bTextureValid = 1;
  if (handle0) {
    LoadTextureUnitFamily10(block, 0, ctx, FindTexture(ctx, handle0), ctx);
  } else {
    // Reached when stage 1 alone has a texture: unit 0 gets its neutral combiner words and loses
    // its enable bits.
    ctx->dwShadow661 = ColourDisabled(0, ctx->dwShadow661);
    ctx->dwShadow662 = AlphaDisabled(0, ctx->dwShadow662);
    ctx->dwShadow667 &= ~UNIT_ON;
    ctx->dwShadow680 &= ~UNIT_ON;
  }
  if (handle1) {
    LoadTextureUnitFamily10(block, 1, ctx, FindTexture(ctx, handle1), ctx);
    SetSetupUnitControl10(ctx, ctx->dwSetupUnitControl10 | SETUP10_UNIT1);
  } else {
    ctx->dwShadow663 = ColourDisabled(1, ctx->dwShadow663);
    ctx->dwShadow664 = AlphaDisabled(1, ctx->dwShadow664);
    ctx->dwShadow668 &= ~UNIT_ON;
    ctx->dwShadow681 &= ~UNIT_ON;
    SetSetupUnitControl10(ctx, ctx->dwSetupUnitControl10 & ~SETUP10_UNIT1);
  }
  // The shadows may already be changed at this point, but none of the writes below, nor the
  // textured draw flag, takes effect.
  if (ctx->bTextureValid != 1) return;

  // Opened after the unit loads, which use and commit writers of their own.
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<kBatchBytes>();
  // 15 register writes, 15 entries.
  cmd.Charge(15);
  ctx->dwTexCoordControl10 |= UNIT_ON;
  ctx->dwShadow09cFam10 |= UNIT_ON;
  ctx->dwTexColourMode10 |= UNIT_ON;
  cmd.Write(reg::Reg0x09cTexFamily1, ctx->dwShadow09cFam10);
  cmd.Write(reg::TexelCombineMode, ctx->dwTexColourMode10);
  cmd.Write(reg::Reg0x682Fam10Tex, ctx->dwShadow682);
  cmd.Write(reg::TexCoordControl, ctx->dwTexCoordControl10);
  cmd.Write(reg::Reg0x26aSetupFamily10, ctx->dwShadow26a);
  cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl10);
  cmd.Write(reg::Reg0x661Fam10Tex, ctx->dwShadow661);
  cmd.Write(reg::Reg0x663Fam10Tex, ctx->dwShadow663);
  cmd.Write(reg::Reg0x662Fam10Tex, ctx->dwShadow662);
  cmd.Write(reg::Reg0x664Fam10Tex, ctx->dwShadow664);
  cmd.Write(reg::Reg0x681Fam10Tex, ctx->dwShadow681);
  cmd.Write(reg::Reg0x668Fam10Tex, ctx->dwShadow668);
  cmd.Write(reg::Reg0x680Fam10Tex, ctx->dwShadow680);
  cmd.Write(reg::Reg0x667Fam10Tex, ctx->dwShadow667);
  // Sent last, once both units' words are out; the path without textures writes 0 here.
  cmd.Write(reg::Reg0x660Fam10Tex, 1);
  ctx->dwRenderFlags |= RF_TEXTURE;
  ctx->dwDrawCommand |= DRAW_TEXTURED;
}
