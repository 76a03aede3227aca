// The family-10 upload from system memory into a framebuffer surface: the
// rectangle unit's upload operation, fed host data line by line.
#include "ddraw/family10/blt.h"
#include "ddraw/upload_stream.h"

using namespace ddblt;

void UploadSurfaceFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                           DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                           const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst) {
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  const DWORD bytesPerPixel = SurfaceBitCount(dst) / 8;
  const DWORD width = static_cast<DWORD>(rDst->right - rDst->left);
  const DWORD lines = static_cast<DWORD>(rDst->bottom - rDst->top);
  // The rectangle starts at the destination's left edge: its pixels come
  // from the source's left edge on, whatever dword they start in, so no
  // pixel left of the rectangle is written.
  const DWORD bytes = width * bytesPerPixel;
  const DWORD words = (bytes + 3) / 4;

  const bool fifo = block->lpBoard->dwCommandPath != PATH_DMA;
  CommandWriter cmd(block);
  cmd.Reserve<40>();  // 10 dwords; 5 pairs
  cmd.Charge(5);
  if (fifo) DisconnectOn(cmd, block);
  cmd.Write(reg::LogicOpControl, 7);
  cmd.Write(reg::Fam10DestOffset, static_cast<DWORD>(dg->fpVidMem - block->fpFrameBuffer));
  cmd.Write(reg::Fam10DestPitch, static_cast<DWORD>(dg->lPitch) / bytesPerPixel);
  cmd.Write(reg::Fam10RectOrigin,
            static_cast<DWORD>(rDst->top) << 16 | static_cast<DWORD>(rDst->left));
  cmd.Write(reg::Fam10RectSize, lines << 16 | width | FAM10_OP_UPLOAD);
  const DWORD pitch = static_cast<DWORD>(sg->lPitch);
  const BYTE* first = reinterpret_cast<const BYTE*>(sg->fpVidMem) +
                      static_cast<DWORD>(rSrc->top) * pitch +
                      static_cast<DWORD>(rSrc->left) * bytesPerPixel;
  const BYTE* end = reinterpret_cast<const BYTE*>(sg->fpVidMem) + uint64_t{pitch} * sg->wHeight;
  SendPortGroups(cmd, reg::HostPixelData, lines, words, bytes, end,
                 [&](DWORD row) { return first + row * pitch; });
  cmd.Reserve<8>();  // 2 dwords: the closing pair
  cmd.Charge(1);
  cmd.Write(reg::Reg0x017, 0);
  FinishUpload(cmd, block, fifo);
}
