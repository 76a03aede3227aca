// Family-4 screen-to-screen copies through the framebuffer read path: the
// packed copy between surfaces of one layout, and the copy that converts
// between the plain and the patched 32x32 layout.
#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/family4/blt.h"

namespace {

// Where the copy reads and writes once the source is clipped at 0, with the
// rectangles as the caller gave them kept for the return.
struct CopyPlan {
  RECTL keptSrc, keptDst;
  LONG offset;  // CopySourceOffset: pixels from a destination pixel to its source
};

// Clips negative source edges (moving the destination with them) and
// computes the source offset for a destination of a pixel size code. False
// when nothing is to be drawn.
bool PlanCopy(DWORD sizeCode, LONG srcPixelPitch, RECTL* rSrc, RECTL* rDst, LONG baseDistance,
              CopyPlan* plan) {
  if ((rSrc->top < 0 && rSrc->bottom < 0) || (rSrc->left < 0 && rSrc->right < 0)) return false;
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
  // The engine reads whole dwords: both lefts count from their dword's
  // first pixel, the phase carries the rest.
  const LONG m = static_cast<LONG>(3u >> (sizeCode < 32 ? sizeCode : 31));
  const DWORD x = static_cast<DWORD>((rSrc->left & ~m) - (rDst->left & ~m));
  const DWORD y = static_cast<DWORD>(rSrc->top - rDst->top) * static_cast<DWORD>(srcPixelPitch);
  plan->offset = static_cast<LONG>(static_cast<DWORD>(baseDistance) + x + y);
  return true;
}

void Restore(const CopyPlan& plan, RECTL* rSrc, RECTL* rDst) {
  *rSrc = plan.keptSrc;
  *rDst = plan.keptDst;
}

// Whether two surfaces' memory ranges meet: then a copy that reads ahead of
// its writes must walk backward, whether or not the records are the same.
bool SharesMemory(const DDRAWI_DDRAWSURFACE_LCL* a, const DDRAWI_DDRAWSURFACE_LCL* b) {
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

void SelectDisplayPixelSize(DriverBlock* block) {
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);
}

}  // namespace

namespace {

// The packed copy's words; the pitch codes come from the caller.
__attribute__((always_inline)) inline void EmitCopy(DriverBlock* block,
                                                    DDRAWI_DDRAWSURFACE_LCL* src,
                                                    DDRAWI_DDRAWSURFACE_LCL* dst,
                                                    DWORD dstSizeCode, LONG srcPixelPitch,
                                                    DWORD srcPitchCode, DWORD dstPitchCode,
                                                    RECTL* rSrc, RECTL* rDst, DWORD dstOffset,
                                                    LONG baseDistance) {
  CopyPlan plan;
  if (!PlanCopy(dstSizeCode, srcPixelPitch, rSrc, rDst, baseDistance, &plan)) return;
  const DWORD mask = block->dwPixelMask;
  const DWORD shift = block->dwPixelShift;
  const DWORD phase = ((static_cast<DWORD>(rDst->left) & mask) -
                       (static_cast<DWORD>(rSrc->left) & mask)) & 7;
  const DWORD left = static_cast<DWORD>(rDst->left);
  const DWORD right = static_cast<DWORD>(rDst->right);
  const DWORD top = static_cast<DWORD>(rDst->top);
  const DWORD bottom = static_cast<DWORD>(rDst->bottom);
  const DWORD command = block->dwDrawCmdCopy;
  SelectDisplayPixelSize(block);

  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 12 pairs below
  cmd.Charge(12);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::FramebufferReadControl, srcPitchCode | phase << 20 | 0x80200);
  cmd.Write(reg::Reg0x15dReadControl, dstPitchCode | phase << 20 | 0x80200);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::CopySourceOffset, static_cast<DWORD>(plan.offset));
  if (plan.offset < 0 && SharesMemory(src, dst)) {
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
  cmd.Write(reg::StartSpans, command);
  cmd.Commit();
  Restore(plan, rSrc, rDst);
}

}  // namespace

void CopyRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                     DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                     const PixelFormatDesc* dstFmt, LONG dstPixelPitch, LONG srcPixelPitch,
                     RECTL* rSrc, RECTL* rDst, DWORD dstOffset, LONG baseDistance,
                     DWORD lastWord) {
  const DWORD bits = Blt4BitDepth(dst);
  EmitCopy(block, src, dst, SizeCodeOfBitCount(bits), srcPixelPitch,
           Blt4PitchCode(block, srcPixelPitch),
           Blt4PitchCode(block, Blt4PitchToPixels(dst->lpGbl->lPitch, bits)), rSrc, rDst,
           dstOffset, baseDistance);
}

void CopyRectFamily4(DriverBlock* block, const Blt4Surface& src, const Blt4Surface& dst,
                     RECTL* rSrc, RECTL* rDst, LONG baseDistance) {
  EmitCopy(block, src.lcl, dst.lcl, dst.sizeCode, src.pixelPitch, src.pitchCode, dst.pitchCode,
           rSrc, rDst, dst.pixelOffset, baseDistance);
}

void CopyRectConvertFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                            DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                            const PixelFormatDesc* dstFmt, LONG dstPixelPitch,
                            LONG srcPixelPitch, RECTL* rSrc, RECTL* rDst, DWORD dstOffset,
                            LONG baseDistance, DWORD lastWord) {
  const DWORD bits = Blt4BitDepth(dst);
  CopyPlan plan;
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
  Restore(plan, rSrc, rDst);
}
