// Family-4 screen-to-screen copies through the framebuffer read path: the
// packed copy between surfaces of one layout, and the copy that converts
// between the plain and the patched 32x32 layout.
#include "ddraw/family4/copy.h"

#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/family4/blt.h"

using namespace blt4;

// Turns a source and a destination rectangle into register words for a copy inside the
// framebuffer, counted in pixels of the destination's depth. The two packed forms go through
// EmitCopy; the converting form calls PlanCopy and Restore itself, because its edges are whole
// pixels without a phase. This form takes the source pitch from the caller but reads the
// destination's from its record: 2048 bytes at 16 bits are 1024 pixels, table entry 32.
void CopyRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt,
                     LONG dstPixelPitch, LONG srcPixelPitch, RECTL* rSrc, RECTL* rDst,
                     DWORD dstOffset, LONG baseDistance, DWORD lastWord) {
  const DWORD bits = Blt4BitDepth(dst);
  EmitCopy(block, src, dst, SizeCodeOfBitCount(bits), srcPixelPitch,
           Blt4PitchCode(block, srcPixelPitch),
           Blt4PitchCode(block, Blt4PitchToPixels(dst->lpGbl->lPitch, bits)), rSrc, rDst, dstOffset,
           baseDistance);
}

void CopyRectFamily4(DriverBlock* block, const Blt4Surface& src, const Blt4Surface& dst,
                     RECTL* rSrc, RECTL* rDst, LONG baseDistance) {
  EmitCopy(block, src.lcl, dst.lcl, dst.sizeCode, src.pixelPitch, src.pitchCode, dst.pitchCode,
           rSrc, rDst, dst.pixelOffset, baseDistance);
}

// Relies on the two surfaces differing in SPF_PATCHED, as the dispatch's Copy checks before the
// call: the destination's flag alone then tells which side is patched. A destination without a
// driver record counts as plain.
void CopyRectConvertFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                            DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                            const PixelFormatDesc* dstFmt, LONG dstPixelPitch, LONG srcPixelPitch,
                            RECTL* rSrc, RECTL* rDst, DWORD dstOffset, LONG baseDistance,
                            DWORD lastWord) {
  const DWORD bits = Blt4BitDepth(dst);
  CopyPlan plan;
  // A false plan has moved neither rectangle, so this return needs no Restore.
  if (!PlanCopy(SizeCodeOfBitCount(bits), srcPixelPitch, rSrc, rDst, baseDistance, &plan)) return;
  SelectDisplayPixelSize(block);
  const DWORD srcCode = Blt4PitchCode(block, srcPixelPitch);
  const DWORD dstCode = Blt4PitchCode(block, Blt4PitchToPixels(dst->lpGbl->lPitch, bits));
  SurfacePrivate* record = SurfacePrivateOf(dst);
  const bool intoPatched = record && (record->dwFlags & SPF_PATCHED);

  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 12 pairs below
  cmd.Charge(12);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  // 0x2040000 marks the side that is in the patched layout.
  if (intoPatched) {
    record->dwFlags |= SPF_CONVERTED;
    cmd.Write(reg::FramebufferReadControl, srcCode | 0x200);
    cmd.Write(reg::Reg0x15dReadControl, dstCode | 0x2040000);
  } else {
    if (record) record->dwFlags &= ~SPF_CONVERTED;
    cmd.Write(reg::FramebufferReadControl, srcCode | 0x2040200);
    cmd.Write(reg::Reg0x15dReadControl, dstCode);
  }
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::CopySourceOffset, static_cast<DWORD>(plan.offset));
  const DWORD left = static_cast<DWORD>(rDst->left) << 16;
  const DWORD right = static_cast<DWORD>(rDst->right) << 16;
  if (plan.offset >= 0) {
    cmd.Write(reg::EdgeLongX, left);
    cmd.Write(reg::EdgeShortX, right);
    cmd.Write(reg::EdgeStartY, static_cast<DWORD>(rDst->top) << 16);
    cmd.Write(reg::EdgeYStep, 0x10000);
  } else {
    cmd.Write(reg::EdgeLongX, right);
    cmd.Write(reg::EdgeShortX, left);
    cmd.Write(reg::EdgeStartY, (static_cast<DWORD>(rDst->bottom) << 16) - 0x10000);
    cmd.Write(reg::EdgeYStep, 0xFFFF0000u);
  }
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(rDst->bottom - rDst->top));
  cmd.Write(reg::StartSpans, block->dwDrawCmdCopy);
  cmd.Commit();
  // Comes last because the edges and the line count above use the clipped rectangle: a source top
  // of -2 moves a destination top of 10 to 12.
  Restore(plan, rSrc, rDst);
}
