// The family-4 colour fill's register words, inline for the Blt callback,
// whose colour fills go straight to them.
#pragma once

#include "core/cmdstream.h"
#include "ddraw/family4/blt.h"

namespace blt4 {

constexpr DWORD DRAW_BLOCK_FILL = 0x8;

// The fill value for a destination of a pixel size code, and whether the
// block-fill unit can write it (its pattern repeats every dword, so a
// 24-bit colour qualifies only when its three bytes are equal).
inline DWORD WidenFillValue(DWORD value, DWORD sizeCode, bool* blockFill) {
  *blockFill = true;
  switch (sizeCode) {
    case PSIZE_8BPP: return (value & 0xFF) * 0x01010101u;
    case PSIZE_16BPP: return (value & 0xFFFF) * 0x00010001u;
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
inline __attribute__((always_inline)) void EmitFill(DriverBlock* block, DWORD sizeCode,
                                                    DWORD pitchCode, const RECTL* rDst,
                                                    DWORD dstOffset, DWORD value) {
  // The value is widened where the size code is tested anyway (the
  // callers' depth tests); the rest is read once the room is there.
  bool blockAllowed;
  const DWORD v = WidenFillValue(value, sizeCode, &blockAllowed);
  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 13 pairs below
  cmd.Charge(13);
  DWORD command = block->dwDrawCmdClear;
  const LONG left = rDst->left, right = rDst->right, top = rDst->top, bottom = rDst->bottom;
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
  cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Commit();
}

}  // namespace blt4
