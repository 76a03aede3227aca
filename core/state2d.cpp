// The 2D engine state: the register load, the pixel size and the words
// that depend on the display mode.
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"

namespace {

// The three partial-product codes of a pitch word, each lowered by k: a
// pixel 2^k times wider has a pitch 2^k times fewer pixels. A code that
// would fall below 1 (32 pixels) becomes 0, none.
DWORD LowerPitchCodes(DWORD e, DWORD k) {
  DWORD packed = 0;
  // The unsigned counter is tested before it drops, so i runs 2, 1, 0 and the top code is packed
  // first, which keeps each code in its own place. With k = 1 the codes 3, 2, 1 (octal 321) become
  // 2, 1, 0 (octal 210).
  for (DWORD i = 3; i-- > 0;) {
    const DWORD c = (e >> (3 * i)) & 7;
    packed = packed * 8 + (c > k ? c - k : 0);
  }
  return packed;
}

}  // namespace

// Reads the pitch code, dwConfig2D and pixel size that RebuildModeState leaves in the block, so
// those must be current before this runs. Later writes to a register replace earlier ones, so the
// order of the groups matters.
void LoadDirectDrawState(DriverBlock* block) {
  const BoardBlock* board = block->lpBoard;
  const DWORD family = board->dwChipFamily;
  // Height sits in the upper 16 bits and width in the lower: 640 by 480 gives 0x01E00280.
  const DWORD extent = block->dwExtentHeight << 16 | block->dwExtentWidth;
  CommandWriter cmd(block);
  cmd.Reserve<0x320>();  // 800 bytes, 100 pairs: the longest family writes 51

  // Each Charge covers the pairs up to the next one; a pair added to a group must still fit its
  // charge and the reservation above.
  cmd.Charge(16);  // 15 pairs
  cmd.Write(reg::RasterOptions, 0);
  cmd.Write(reg::Reg0x034, 0);
  cmd.Write(reg::Reg0x035, 0);
  cmd.Write(reg::ClipControl, 0);
  cmd.Write(reg::ShadingControl, 0);
  cmd.Write(reg::Reg0x0d2FogGroup, 0);
  cmd.Write(reg::Reg0x101, 0);
  cmd.Write(reg::Reg0x100, 0);
  cmd.Write(reg::Reg0x130DepthGroup, 0);
  cmd.Write(reg::Reg0x131DepthGroup, 0);
  cmd.Write(reg::DepthTestControl, 0);
  cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::Reg0x181, 0);
  cmd.Write(reg::ReadbackControl, 0);

  cmd.Charge(16);  // 13 pairs
  cmd.Write(reg::PixelSizeSelect, 0);
  cmd.Write(reg::Reg0x119DepthGroup, 0);
  cmd.Write(reg::Reg0x155, 0);
  cmd.Write(reg::PixelWriteMask, 0xFFFFFFFF);
  cmd.Write(reg::Reg0x104Mask, 0xFFFFFFFF);
  cmd.Write(reg::Reg0x157, 1);
  cmd.Write(reg::ClipRectMin, 0);
  cmd.Write(reg::ClipRectMax, extent);
  cmd.Write(reg::TargetClipSize, extent);
  cmd.Write(reg::Reg0x039, 0);
  cmd.Write(reg::EdgeLongXStep, 0);
  cmd.Write(reg::EdgeShortXStep, 0);
  cmd.Write(reg::EdgeYStep, 0x10000);

  if (family == FAMILY_10) {
    // 23 pairs: charged as written, in two groups.
    cmd.Charge(16);
    cmd.Write(reg::Reg0x5e0Fam10, 1);
    cmd.Write(reg::Reg0x5dcFam10, 1);
    cmd.Write(reg::Reg0x6a6Fam10, 0);
    cmd.Write(reg::Reg0x6a3Fam10, 0);
    cmd.Write(reg::Reg0x6a9Fam10, 0);
    cmd.Write(reg::Reg0x604Fam10, 0);
    cmd.Write(reg::Reg0x5d4Fam10, 0);
    cmd.Write(reg::Reg0x5e2Fam10, 0);
    cmd.Write(reg::Reg0x6a4Fam10, 0);
    cmd.Write(reg::Reg0x6a0Fam10, 0);
    cmd.Write(reg::DepthWriteControl, 0);
    cmd.Write(reg::Reg0x5f5Fam10, 0);
    cmd.Write(reg::Reg0x5f4Fam10, 0x12000);
    cmd.Write(reg::Reg0x680Fam10Tex, 0);
    cmd.Write(reg::Reg0x681Fam10Tex, 0);
    cmd.Write(reg::TexCoordControl, 0);
    cmd.Charge(7);
    cmd.Write(reg::TexelCombineMode, 0);
    cmd.Write(reg::Reg0x1e3TexelControl, 0);
    cmd.Write(reg::Reg0x09cTexFamily1, 0);
    cmd.Write(reg::Reg0x09bPaletteMode, 0);
    cmd.Write(reg::Reg0x098PaletteLoad, 0);
    cmd.Write(reg::Reg0x09aPaletteSource, 0);
    cmd.Write(reg::Reg0x108TexFamily1, 0);
  } else {
    cmd.Charge(16);  // 4 pairs, 15 on family 4
    // On family 4 the framebuffer read and alpha blend words written here are replaced by 0 just
    // below; they last on the other families that take this branch.
    cmd.Write(reg::DepthReadControl, block->dwCurPitchCode);
    cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode);
    cmd.Write(reg::TargetPixelOffset, 0);
    cmd.Write(reg::AlphaBlendControl, block->dwConfig2D);
    if (family == FAMILY_4) {
      cmd.Write(reg::FramebufferReadControl, 0);
      cmd.Write(reg::Reg0x15f, 0);
      cmd.Write(reg::AlphaBlendControl, 0);
      cmd.Write(reg::DepthWriteControl, 0);
      cmd.Write(reg::TexFetchControl, 0);
      cmd.Write(reg::TexLevelLayout, 0);
      cmd.Write(reg::TexelFormat, 0);
      cmd.Write(reg::Reg0x0cfTexLoad, 0);
      cmd.Write(reg::TexelCombineMode, 0);
      cmd.Write(reg::TexelTestControl, 0);
      cmd.Write(reg::AlphaStart, 0x7F8000);
      cmd.Charge(16);  // 8 pairs
      cmd.Write(reg::TexLevelAddress, 0);
      cmd.Write(reg::Reg0x098PaletteLoad, 0);
      cmd.Write(reg::Reg0x09bPaletteMode, 0);
      cmd.Direct(RW_DmaControl, 0);
      // These three registers were cleared in the group before; the values written here are the
      // ones that stay.
      cmd.Write(reg::TexFetchControl, 0x17601);
      // A word from LowerPitchCodes fills at most nine bits, so the sum cannot carry into the size
      // code at bit 19.
      cmd.Write(reg::TexLevelLayout, (block->dwPixelSizeCode << 19) + block->dwCurPitchCode);
      cmd.Write(reg::TexelFormat,
                0x20 + (block->ddpfDisplay.dwRGBBitCount == 8 ? 0xE : block->dwPixelMask));
      cmd.Write(reg::Reg0x119DepthGroup, 0);
      cmd.Write(reg::Reg0x130DepthGroup, 0x40000);
    } else if (family == FAMILY_1) {
      cmd.Charge(16);  // 15 pairs
      cmd.Write(reg::Fam1TexReadControl, 0);
      cmd.Write(reg::TexCoordControl, 0);
      cmd.Write(reg::TexelCombineMode, 0);
      cmd.Write(reg::Reg0x1e3TexelControl, 0);
      cmd.Write(reg::Reg0x09cTexFamily1, 0);
      cmd.Write(reg::Reg0x09bPaletteMode, 0);
      cmd.Write(reg::Reg0x098PaletteLoad, 0);
      cmd.Write(reg::Reg0x09aPaletteSource, 0);
      cmd.Write(reg::Reg0x09cTexFamily1, 0);
      cmd.Write(reg::TexelCombineMode, 0);
      cmd.Write(reg::Fam1TexReadControl, 0);
      cmd.Write(reg::TexCoordControl, 0);
      cmd.Write(reg::Reg0x119DepthGroup, 2);
      cmd.Write(reg::Reg0x130DepthGroup, 0x18);
      cmd.Write(reg::DepthTestControl, 0x79);
    }
  }
  // Select2DPixelSize opens its own writer on the same block, so this one is committed first. Its
  // result is ignored: where it refuses the size, PixelSizeSelect keeps the 0 written above.
  cmd.Commit();
  Select2DPixelSize(block, block->dwPixelSizeCode);
}

// Makes one pixel size current for 2D work, using the words RebuildModeState put in aSizeWords. A
// return of 0 means that neither the block nor the chip was changed.
DWORD Select2DPixelSize(DriverBlock* block, DWORD code) {
  if (code >= PSIZE_COUNT) return 0;
  const BoardBlock* board = block->lpBoard;
  const DWORD family = board->dwChipFamily;
  // This device takes its setting from the read mode table instead of 2 - code, so the size limit
  // below does not apply to it.
  const bool device1 = board->dwDeviceId == 1;
  // Families 1 and 10 select 8, 16 or 32 bits as 2 - code; there is no
  // value for 4 and 24 bits.
  if (!device1 && (family == FAMILY_1 || family == FAMILY_10) && code > PSIZE_32BPP) return 0;
  block->dwCurPitchCode = block->aSizeWords[code].dwPitchCode;
  block->dwCurPixelSizeCode = code;
  // The register is written directly rather than through the command stream, so the engine is
  // drained first; work still queued for the old size could otherwise run under the new read mode.
  if (device1) {
    DrainAndSync(block);
    WriteRegister(block, RW_FbReadMode, block->aSizeWords[code].dwReadMode);
    return 1;
  }
  // Other families have no size register to write here; updating the block is enough and counts as
  // success.
  if (family != FAMILY_1 && family != FAMILY_4 && family != FAMILY_10) return 1;
  CommandWriter cmd(block);
  cmd.Reserve<0x28>();  // 40 bytes: one pair
  cmd.Charge(1);
  if (family == FAMILY_4)
    cmd.Write(reg::PixelSizeCode, code);
  else
    cmd.Write(reg::PixelSizeSelect, PSIZE_32BPP - code);
  cmd.Commit();
  return 1;
}

// Derives the mode-dependent words from the screen size and pixel size, then makes the state
// current. The busy guard lives until the function returns, so it spans the whole rebuild.
void RebuildModeState(DriverBlock* block) {
  DriverBusy busy(block);
  const BoardBlock* board = block->lpBoard;
  const DWORD family = board->dwChipFamily;
  const DWORD w = block->dwScreenWidth;
  const DWORD h = block->dwScreenHeight;
  const DWORD d = block->dwPixelSizeCode;
  block->bLowResFlipMode = 0;
  // Height starts at bit 17, width at bit 2 and the size code at bit 0: 640 by 480 with code 1
  // gives 0x3C00A01.
  block->dwModeSignature = ((h << 15 | w) << 2) | d;

  DWORD r = 0;
  if (family == FAMILY_4) {
    block->dwLocalBufferShift = 1;
  } else {
    // Bits 1 and 2 are cleared so that r can be the base of the read mode words below, which add 4
    // for 8 bits, 2 for 16 and nothing for 32.
    r = ReadRegister(block, RW_FbReadMode) & ~6u;
    block->dwLocalBufferShift = 2;
  }

  if (family == FAMILY_10 || family == FAMILY_1) {
    // Only the low four bits of this byte carry the size into the result, because the masks below
    // fix the rest of the lower half. That half ends as 0x2E02 for 8 bits, 0x2102 for 16 and
    // 0x2002 for 32, while the upper half comes from r with bits 16 and 17 set.
    DWORD byte = (r >> 8) & 0xff;
    if (d == PSIZE_8BPP)
      byte = (byte & ~1u) | 0x0E;
    else if (d == PSIZE_16BPP)
      byte = (byte & 0xF1) | 1;
    else if (d == PSIZE_32BPP)
      byte &= 0xF0;
    block->dwConfig2D = (((r & ~0xff00u) | byte << 8) & ~0xD0FDu) | 0x32002;
    block->dwDrawCmdFill |= 8;  // DRAW_BLOCK_FILL
    block->dwDrawCmdCopy |= 0x40008;
    const DWORD bpp = block->ddpfDisplay.dwRGBBitCount;
    if (family == FAMILY_1 && w == 640 && ((h == 400 && bpp <= 16) || (h == 480 && bpp == 8))) {
      block->bLowResFlipMode = 1;
      block->dwLowResFlipCount = 0;
    }
  } else if (family == FAMILY_4) {
    block->dwDrawCmdFill |= 8;
    block->dwDrawCmdClear |= 8;
  }

  // The table covers widths up to 8192; a wider mode has no pitch codes.
  const DWORD e = (w >> 5) <= 256 ? block->adwPartialProducts[w >> 5] : 0;
  // The three tests cascade: an 8-bit mode passes all of them, a 16-bit mode the last two, and 32
  // or 24 bits the last. Each thus fills its own slot and the wider ones up to 32 bits. A part of
  // 1024 pixels, code 6 in an 8-bit mode, becomes 5 (512) at 16 bits and 4 (256) at 32.
  if (d == PSIZE_8BPP) {
    block->aSizeWords[PSIZE_32BPP].dwPitchCode = LowerPitchCodes(e, 2);
    block->aSizeWords[PSIZE_8BPP].dwReadMode = r | 4;
  }
  if (d == PSIZE_8BPP || d == PSIZE_16BPP) {
    block->aSizeWords[d + 1].dwPitchCode = LowerPitchCodes(e, 1);
    block->aSizeWords[PSIZE_16BPP].dwReadMode = r | 2;
  }
  // Lowering by 0 leaves the codes as they are and keeps just the nine bits that hold them.
  if (d == PSIZE_8BPP || d == PSIZE_16BPP || d == PSIZE_32BPP || d == PSIZE_24BPP) {
    block->aSizeWords[d].dwPitchCode = LowerPitchCodes(e, 0);
    block->aSizeWords[PSIZE_32BPP].dwReadMode = r;
  }
  // Set before the state is made current, since the load takes its pitch code from here.
  block->dwCurPixelSizeCode = d;
  block->dwCurPitchCode = d < PSIZE_COUNT ? block->aSizeWords[d].dwPitchCode : 0;

  MakeDirectDrawCurrent(block);
  block->bRebuildModeState = 0;
  block->bRebuildModeStateInit = 0;
  // Counts rebuilds, so it rises even when the mode signature comes out unchanged.
  block->dwModeChangeCount += 1;
}
