// The family-4 packed copy's plan and register words, inline for the Blt
// callback, whose plain copies go straight to them.
#pragma once

#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/family4/blt.h"

namespace blt4 {

// Where the copy reads and writes once the source is clipped at 0, with the
// rectangles as the caller gave them kept for the return when the clip
// moved them.
struct CopyPlan {
  bool moved;  // keptSrc and keptDst hold the caller's rectangles
  RECTL keptSrc, keptDst;
  LONG offset;  // CopySourceOffset: pixels from a destination pixel to its source
};

// CopySourceOffset for a destination of a pixel size code, source and
// destination corners at or right of column 0. The engine reads whole
// dwords: both lefts count from their dword's first pixel, the phase
// carries the rest.
inline LONG CopySourceOffset(DWORD sizeCode, LONG srcPixelPitch, LONG srcLeft, LONG srcTop,
                             LONG dstLeft, LONG dstTop, LONG baseDistance) {
  const LONG m = static_cast<LONG>(3u >> (sizeCode < 32 ? sizeCode : 31));
  const DWORD x = static_cast<DWORD>((srcLeft & ~m) - (dstLeft & ~m));
  const DWORD y = static_cast<DWORD>(srcTop - dstTop) * static_cast<DWORD>(srcPixelPitch);
  return static_cast<LONG>(static_cast<DWORD>(baseDistance) + x + y);
}

// Clips negative source edges (moving the destination with them) and
// computes the source offset for a destination of a pixel size code. False
// when nothing is to be drawn.
inline bool PlanCopy(DWORD sizeCode, LONG srcPixelPitch, RECTL* rSrc, RECTL* rDst,
                     LONG baseDistance, CopyPlan* plan) {
  if ((rSrc->top < 0 && rSrc->bottom < 0) || (rSrc->left < 0 && rSrc->right < 0)) return false;
  plan->moved = rSrc->top < 0 || rSrc->left < 0;
  if (plan->moved) [[unlikely]] {
    plan->keptSrc = *rSrc;
    plan->keptDst = *rDst;
    if (rSrc->top < 0) {
      rDst->top -= rSrc->top;
      rSrc->top = 0;
    }
    if (rSrc->left < 0) {
      rDst->left -= rSrc->left;
      rSrc->left = 0;
    }
  }
  plan->offset = CopySourceOffset(sizeCode, srcPixelPitch, rSrc->left, rSrc->top, rDst->left,
                                  rDst->top, baseDistance);
  return true;
}

inline void Restore(const CopyPlan& plan, RECTL* rSrc, RECTL* rDst) {
  if (!plan.moved) return;
  *rSrc = plan.keptSrc;
  *rDst = plan.keptDst;
}

// Whether two surfaces' memory ranges meet: then a copy that reads ahead of
// its writes must walk backward, whether or not the records are the same.
inline bool SharesMemory(const DDRAWI_DDRAWSURFACE_LCL* a, const DDRAWI_DDRAWSURFACE_LCL* b) {
  if (a == b) return true;
  const DDRAWI_DDRAWSURFACE_GBL* ga = a->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* gb = b->lpGbl;
  if (ga == gb || ga->fpVidMem == gb->fpVidMem) return true;
  auto span = [](const DDRAWI_DDRAWSURFACE_GBL* g) {
    const LONG p = g->lPitch < 0 ? -g->lPitch : g->lPitch;
    return static_cast<uint64_t>(static_cast<DWORD>(p)) * g->wHeight;
  };
  const uint64_t sa = ga->fpVidMem, sb = gb->fpVidMem;
  return sa < sb + span(gb) && sb < sa + span(ga);
}

inline void SelectDisplayPixelSize(DriverBlock* block) {
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);
}

// The packed copy's words for a planned copy: the destination rectangle,
// the source's left edge (for the phase) and the source offset.
__attribute__((always_inline)) inline void CopyWords(DriverBlock* block,
                                                     const DDRAWI_DDRAWSURFACE_LCL* src,
                                                     const DDRAWI_DDRAWSURFACE_LCL* dst,
                                                     DWORD srcPitchCode, DWORD dstPitchCode,
                                                     LONG srcLeft, const RECTL& rDst,
                                                     DWORD dstOffset, LONG offset) {
  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 12 pairs below
  cmd.Charge(12);
  // Everything the words need is read once the room is there: nothing is
  // kept across the wait for FIFO credit.
  const DWORD mask = block->dwPixelMask;
  const DWORD shift = block->dwPixelShift;
  const DWORD phase =
      ((static_cast<DWORD>(rDst.left) & mask) - (static_cast<DWORD>(srcLeft) & mask)) & 7;
  const DWORD left = static_cast<DWORD>(rDst.left);
  const DWORD right = static_cast<DWORD>(rDst.right);
  const DWORD top = static_cast<DWORD>(rDst.top);
  const DWORD bottom = static_cast<DWORD>(rDst.bottom);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::FramebufferReadControl, srcPitchCode | phase << 20 | 0x80200);
  cmd.Write(reg::Reg0x15dReadControl, dstPitchCode | phase << 20 | 0x80200);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::CopySourceOffset, static_cast<DWORD>(offset));
  if (offset < 0 && SharesMemory(src, dst)) {
    // The source lies behind the destination in memory: bottom-up,
    // right-to-left keeps every source pixel until it has been read.
    cmd.Write(reg::EdgeLongX, ((right >> shift) + mask) << 16);
    cmd.Write(reg::EdgeShortX, (left >> shift) << 16);
    cmd.Write(reg::WordSpanBounds, phase << 29 | left << 16 | right);
    cmd.Write(reg::EdgeStartY, (bottom << 16) - 0x10000);
    cmd.Write(reg::EdgeYStep, 0xFFFF0000u);
  } else {
    cmd.Write(reg::EdgeLongX, (left >> shift) << 16);
    cmd.Write(reg::EdgeShortX, ((right >> shift) + mask) << 16);
    cmd.Write(reg::WordSpanBounds, phase << 29 | right << 16 | left);
    cmd.Write(reg::EdgeStartY, top << 16);
    cmd.Write(reg::EdgeYStep, 0x10000);
  }
  cmd.Write(reg::EdgeLineCount, bottom - top);
  cmd.Write(reg::StartSpans, block->dwDrawCmdCopy);
  cmd.Commit();
}

// The packed copy's words; the pitch codes come from the caller.
__attribute__((always_inline)) inline void EmitCopy(DriverBlock* block,
                                                    DDRAWI_DDRAWSURFACE_LCL* src,
                                                    DDRAWI_DDRAWSURFACE_LCL* dst, DWORD dstSizeCode,
                                                    LONG srcPixelPitch, DWORD srcPitchCode,
                                                    DWORD dstPitchCode, RECTL* rSrc, RECTL* rDst,
                                                    DWORD dstOffset, LONG baseDistance) {
  CopyPlan plan;
  if (!PlanCopy(dstSizeCode, srcPixelPitch, rSrc, rDst, baseDistance, &plan)) return;
  SelectDisplayPixelSize(block);
  CopyWords(block, src, dst, srcPitchCode, dstPitchCode, rSrc->left, *rDst, dstOffset, plan.offset);
  Restore(plan, rSrc, rDst);
}

}  // namespace blt4
