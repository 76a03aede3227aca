// Family-1 1:1 copies: framebuffer surfaces through the source-read path,
// and textures and depth buffers in the local buffer through the depth
// unit, whose registers this copy writes directly.
#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/blt_walk.h"
#include "ddraw/family1/blt.h"

void CopyRectFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                     RECTL* rDst, LONG pixelPitch, DWORD dstOffset, LONG baseDistance,
                     DWORD logicOp) {
  const int64_t offset =
      (int64_t{rSrc->top} - rDst->top) * pixelPitch + baseDistance - rDst->left + rSrc->left;
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);

  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; 10 pairs
  cmd.Charge(11);
  cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode | 0x200);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::CopySourceOffset, static_cast<DWORD>(offset));
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  // A source behind the destination in memory is read before it is
  // overwritten only by a walk from the far end.
  ddblt::WriteEdges(cmd, rDst, offset < 0);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(rDst->bottom - rDst->top));
  cmd.Write(reg::StartSpans, block->dwDrawCmdCopy);
  cmd.Commit();
}

void CopyRectConvertFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                            DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                            const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst,
                            DWORD localOffset, LONG distance, DWORD logicOp) {
  // x in 32-bit units: 2^sh pixels each. The dispatch passes only edges on
  // unit boundaries.
  const DWORD bits = SurfaceBitCount(src);
  const DWORD sh = bits == 4 ? 3 : bits == 8 ? 2 : bits == 16 ? 1 : 0;
  const LONG sl = rSrc->left >> sh, dl = rDst->left >> sh, dr = rDst->right >> sh;
  const LONG unitPitch = src->lpGbl->lPitch / 4;
  const int64_t offset = (int64_t{rSrc->top} - rDst->top) * unitPitch + distance + sl - dl;
  // The read word: the pitch in units, with the source-read bit.
  const DWORD readWord = Blt1LocalPitchCode(block, src) | 0x200;
  const RECTL walk = {dl, rDst->top, dr, rDst->bottom};
  const bool backward = offset < 0;

  // These writes bypass the command stream: everything queued before them
  // runs first, or it would land after them.
  BoardBlock* board = block->lpBoard;
  if (board->dwCommandPath == PATH_DMA) {
    FlushCommandStream(block);
    DrainAndSync(block);
  }
  WaitFifoSpace(block, 16);
  WriteCoreRegister(block, reg::LogicOpControl, 0);
  WriteCoreRegister(block, reg::DepthReadControl, readWord);
  WriteCoreRegister(block, reg::DepthWriteControl, 1);
  WriteCoreRegister(block, reg::Reg0x112, static_cast<DWORD>(offset));
  WriteCoreRegister(block, reg::LocalBufferOffset, localOffset);
  WriteCoreRegister(block, reg::Reg0x157, 0);
  WriteCoreRegister(block, reg::FramebufferReadControl, 0);
  WriteCoreRegister(block, reg::Reg0x130DepthGroup, 8);
  if (backward) {
    WriteCoreRegister(block, reg::EdgeLongX, static_cast<DWORD>(walk.right) << 16);
    WriteCoreRegister(block, reg::EdgeShortX, static_cast<DWORD>(walk.left) << 16);
    WriteCoreRegister(block, reg::EdgeStartY, (static_cast<DWORD>(walk.bottom) << 16) - 0x10000);
    WriteCoreRegister(block, reg::EdgeYStep, 0xFFFF0000u);
  } else {
    WriteCoreRegister(block, reg::EdgeLongX, static_cast<DWORD>(walk.left) << 16);
    WriteCoreRegister(block, reg::EdgeShortX, static_cast<DWORD>(walk.right) << 16);
    WriteCoreRegister(block, reg::EdgeStartY, static_cast<DWORD>(walk.top) << 16);
    WriteCoreRegister(block, reg::EdgeYStep, 0x10000);
  }
  WriteCoreRegister(block, reg::EdgeLineCount, static_cast<DWORD>(walk.bottom - walk.top));
  WriteCoreRegister(block, reg::StartSpans, 0x40);
  WriteCoreRegister(block, reg::DepthWriteControl, 0);
  WriteCoreRegister(block, reg::Reg0x130DepthGroup, 0x18);
  WaitFifoSpace(block, 2);
  WriteCoreRegister(block, reg::FramebufferReadControl, block->dwCurPitchCode);
  WriteCoreRegister(block, reg::Reg0x157, 1);
}
