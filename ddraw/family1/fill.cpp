// Family-1 fills: framebuffer rectangles through the 2D engine (block fill
// or per-pixel colour), and textures and depth buffers in the local buffer,
// whose depth unit writes whole 32-bit units, the processor merging the
// partial units at the edges of 8- and 16-bit textures.
#include <cstring>

#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/family1/blt.h"

namespace {

constexpr DWORD DRAW_BLOCK_FILL = 0x8;

// A value repeated across a dword at a pixel size code.
DWORD Widen(DWORD value, DWORD sizeCode) {
  if (sizeCode == PSIZE_8BPP) return (value & 0xFF) * 0x01010101u;
  if (sizeCode == PSIZE_16BPP) return (value & 0xFFFF) * 0x00010001u;
  return value;
}

void DisplayPixelSize(DriverBlock* block) {
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);
}

// Merges v into the dword at p where mask has bits.
inline void Merge(BYTE* p, DWORD v, DWORD mask) {
  DWORD w;
  memcpy(&w, p, 4);
  w = (w & ~mask) | (v & mask);
  memcpy(p, &w, 4);
}

}  // namespace

void FillRectFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD value) {
  const DWORD command = block->dwDrawCmdFill;
  DWORD left = static_cast<DWORD>(rDst->left), right = static_cast<DWORD>(rDst->right);
  DisplayPixelSize(block);

  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 11 pairs
  cmd.Charge(12);
  if (command & DRAW_BLOCK_FILL) {
    cmd.Write(reg::BlockFillColour, Widen(value, block->dwPixelSizeCode));
    // Device 1 block-fills from a 32-pixel boundary: the offset's low bits
    // move into the x edges.
    if (block->lpBoard->dwDeviceId == 1) {
      left += dstOffset & 31;
      right += dstOffset & 31;
      dstOffset &= ~31u;
    }
  } else {
    cmd.Write(reg::FillColour, value);
  }
  cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode);
  cmd.Write(reg::EdgeLongX, left << 16);
  cmd.Write(reg::EdgeShortX, right << 16);
  cmd.Write(reg::LogicOpControl, 0x20);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::EdgeStartY, static_cast<DWORD>(rDst->top) << 16);
  cmd.Write(reg::EdgeYStep, 0x10000);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(rDst->bottom - rDst->top));
  cmd.Write(reg::StartSpans, command);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Commit();
}

void FillLocalBufferFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                            const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD localOffset,
                            DWORD value) {
  const DDRAWI_DDRAWSURFACE_GBL* g = dst->lpGbl;
  const DWORD bits = (dst->ddsCaps.dwCaps & DDSCAPS_TEXTURE) ? SurfaceBitCount(dst) : 32;
  const DWORD left = static_cast<DWORD>(rDst->left), right = static_cast<DWORD>(rDst->right);
  const DWORD top = static_cast<DWORD>(rDst->top), bottom = static_cast<DWORD>(rDst->bottom);
  const DWORD pitch = static_cast<DWORD>(g->lPitch);
  BYTE* const base = reinterpret_cast<BYTE*>(g->fpVidMem);

  // The walk in 32-bit units, and the edge pixels the processor writes.
  DWORD unitLeft, unitRight, v;
  DWORD headMask = 0, tailMask = 0;  // 8 bits: bytes of the first and last unit
  bool head16 = false, tail16 = false;
  switch (bits) {
    case 32: unitLeft = left, unitRight = right, v = value; break;
    case 16:
      v = Widen(value, PSIZE_16BPP);
      head16 = left & 1, tail16 = right & 1;
      unitLeft = (left + 1) >> 1, unitRight = right >> 1;
      break;
    case 8: {
      static constexpr DWORD kHead[4] = {0, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
      static constexpr DWORD kTail[4] = {0, 0xFF, 0xFFFF, 0xFFFFFF};
      v = Widen(value, PSIZE_8BPP);
      unitLeft = (left + 3) >> 2, unitRight = right >> 2;
      headMask = kHead[left & 3];
      tailMask = kTail[right & 3];
      // Both edges in one unit: only the bytes from left to right - 1.
      if ((left >> 2) == (right >> 2)) {
        headMask = (left & 3 ? headMask : 0xFFFFFFFFu) & tailMask;
        tailMask = 0;
      }
      break;
    }
    default: return;  // the depth unit has no other size
  }

  if (head16 || tail16 || headMask || tailMask) {
    // The processor's writes land after everything queued before them.
    DrainAndSync(block);
    for (DWORD y = top; y < bottom; ++y) {
      BYTE* line = base + y * pitch;
      if (head16) memcpy(line + 2 * left, &v, 2);
      if (tail16) memcpy(line + 2 * (right - 1), &v, 2);
      if (headMask) Merge(line + (left & ~3u), v, headMask);
      if (tailMask) Merge(line + (right & ~3u), v, tailMask);
    }
  }
  if (unitRight <= unitLeft) return;  // nothing left for the chip

  DisplayPixelSize(block);
  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 14 pairs
  cmd.Charge(14);
  cmd.Write(reg::DepthReadControl, Blt1LocalPitchCode(block, dst));
  cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode);
  cmd.Write(reg::Reg0x157, 0);
  cmd.Write(reg::DepthWriteControl, 1);
  cmd.Write(reg::LocalBufferOffset, localOffset);
  cmd.Write(reg::Reg0x135, v);
  cmd.Write(reg::EdgeLongX, unitLeft << 16);
  cmd.Write(reg::EdgeShortX, unitRight << 16);
  cmd.Write(reg::EdgeStartY, top << 16);
  cmd.Write(reg::EdgeYStep, 0x10000);
  cmd.Write(reg::EdgeLineCount, bottom - top);
  cmd.Write(reg::StartSpans, block->dwDrawCmdClear);
  cmd.Write(reg::Reg0x157, 1);
  cmd.Write(reg::DepthWriteControl, 0);
  cmd.Commit();
}
