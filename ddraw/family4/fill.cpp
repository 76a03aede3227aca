// Family-4 colour and depth fills: one group of register words each, the
// rectangle walked by the 2D engine with the block-fill or per-pixel colour.
#include "ddraw/family4/fill.h"

#include "core/cmdstream.h"
#include "ddraw/family4/blt.h"

void FillRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD value) {
  // The depth as Blt4BitDepth reads it; the surface has its global record.
  const DDRAWI_DDRAWSURFACE_GBL* gbl = dst->lpGbl;
  const DDPIXELFORMAT* pf = (dst->dwFlags & DDRAWISURF_HASPIXELFORMAT) ? &gbl->ddpfSurface
                            : gbl->lpDD ? &gbl->lpDD->vmiData.ddpfDisplay
                                        : PrimaryDisplayPixelFormat();
  const DWORD bits = pf ? pf->dwRGBBitCount : 0;
  blt4::EmitFill(block, SizeCodeOfBitCount(bits),
                 Blt4PitchCode(block, Blt4PitchToPixels(gbl->lPitch, bits)), rDst, dstOffset,
                 value);
}

void FillRectFamily4(DriverBlock* block, const Blt4Surface& dst, RECTL* rDst, DWORD value) {
  blt4::EmitFill(block, dst.sizeCode, dst.pitchCode, rDst, dst.pixelOffset, value);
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
  cmd.Write((command & blt4::DRAW_BLOCK_FILL) ? reg::BlockFillColour : reg::FillColour, v);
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
