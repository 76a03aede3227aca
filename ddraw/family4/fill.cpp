// Family-4 colour and depth fills: one group of register words each, the
// rectangle walked by the 2D engine with the block-fill or per-pixel colour.
#include "core/cmdstream.h"
#include "ddraw/family4/blt.h"

namespace {

constexpr DWORD DRAW_BLOCK_FILL = 0x8;

// The fill value for a destination of a pixel size code, and whether the
// block-fill unit can write it (its pattern repeats every dword, so a
// 24-bit colour qualifies only when its three bytes are equal).
DWORD WidenFillValue(DWORD value, DWORD sizeCode, bool* blockFill) {
  *blockFill = true;
  switch (sizeCode) {
    case PSIZE_8BPP:
      return (value & 0xFF) * 0x01010101u;
    case PSIZE_16BPP:
      return (value & 0xFFFF) * 0x00010001u;
    case PSIZE_24BPP: {
      const DWORD b = value & 0xFF;
      *blockFill = ((value >> 8) & 0xFF) == b && ((value >> 16) & 0xFF) == b;
      return (value & 0xFFFFFF) | b << 24;
    }
    case PSIZE_4BPP:
      // A palette index: the pattern holds it in every nibble.
      return (value & 0xF) * 0x11111111u;
    default:  // 32 bits: as given
      return value;
  }
}

// The fill's words for a destination of a pixel size code and a pitch code.
inline void EmitFill(DriverBlock* block, DWORD sizeCode, DWORD pitchCode, const RECTL* rDst,
                     DWORD dstOffset, DWORD value) {
  const DWORD displaySize = block->dwPixelSizeCode;
  bool blockAllowed;
  const DWORD v = WidenFillValue(value, sizeCode, &blockAllowed);
  DWORD command = block->dwDrawCmdClear;
  const LONG left = rDst->left, right = rDst->right, top = rDst->top, bottom = rDst->bottom;

  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 13 pairs below
  cmd.Charge(13);
  if ((command & DRAW_BLOCK_FILL) && blockAllowed) {
    cmd.Write(reg::BlockFillColour, v);
  } else {
    cmd.Write(reg::FillColour, v);
    command &= ~DRAW_BLOCK_FILL;
  }
  cmd.Write(reg::FramebufferReadControl, pitchCode);
  cmd.Write(reg::LogicOpControl, 0x20);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::EdgeLongX, static_cast<DWORD>(left) << 16);
  cmd.Write(reg::EdgeShortX, static_cast<DWORD>(right) << 16);
  cmd.Write(reg::EdgeStartY, static_cast<DWORD>(top) << 16);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(bottom - top));
  // The walk runs in the destination's pixel size and top down: a copy may
  // have left the engine at another size or walking bottom-up, and either
  // would put the fill outside the rectangle.
  cmd.Write(reg::PixelSizeCode, sizeCode);
  cmd.Write(reg::EdgeYStep, 0x10000);
  cmd.Write(reg::StartSpans, command);
  cmd.Write(reg::PixelSizeCode, displaySize);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Commit();
}

}  // namespace

void FillRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD value) {
  const DWORD bits = Blt4BitDepth(dst);
  EmitFill(block, SizeCodeOfBitCount(bits),
           Blt4PitchCode(block, Blt4PitchToPixels(dst->lpGbl->lPitch, bits)), rDst, dstOffset,
           value);
}

void FillRectFamily4(DriverBlock* block, const Blt4Surface& dst, RECTL* rDst, DWORD value) {
  EmitFill(block, dst.sizeCode, dst.pitchCode, rDst, dst.pixelOffset, value);
}

void DepthFillFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                      const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD depth) {
  const DWORD v = (depth & 0xFFFF) * 0x00010001u;
  const DWORD command = block->dwDrawCmdClear;

  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 5 pairs, a burst of 7 words, 2 pairs
  cmd.Charge(5);
  // Both colour paths walk 16-bit pixels (PixelSizeCode 1), so the edges go
  // as given: halving them would fill the wrong columns, and at an odd left
  // edge the pixel to its left.
  cmd.Write((command & DRAW_BLOCK_FILL) ? reg::BlockFillColour : reg::FillColour, v);
  cmd.Write(reg::FramebufferReadControl, Blt4PitchCode(block, Blt4PixelPitch(dst)));
  cmd.Write(reg::PixelSizeCode, PSIZE_16BPP);
  cmd.Write(reg::LogicOpControl, 0x20);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  // Skipped when the first reading left room for 14.
  cmd.Charge(9);
  cmd.Burst(reg::EdgeLongX, 0xF5);  // 0x000, 0x002, 0x004, 0x005, 0x006, 0x007
  cmd.Data(static_cast<DWORD>(rDst->left) << 16);
  cmd.Data(static_cast<DWORD>(rDst->right) << 16);
  cmd.Data(static_cast<DWORD>(rDst->top) << 16);
  cmd.Data(0x10000);
  cmd.Data(static_cast<DWORD>(rDst->bottom - rDst->top));
  cmd.Data(command);
  cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Commit();
}
void DepthFillFamily4(DriverBlock* block, const Blt4Surface& dst, RECTL* rDst, DWORD depth) {
  DepthFillFamily4(block, dst.lcl, dst.format, rDst, dst.pixelOffset, depth);
}
