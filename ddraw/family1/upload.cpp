// Family-1 uploads from system memory: whole textures into the local buffer
// through its data port (family 10's texture upload too), and rectangles
// into framebuffer surfaces through the host-data port.
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/family1/blt.h"
#include "ddraw/upload_stream.h"

using namespace ddblt;

namespace {

constexpr DWORD DRAW_HOST_UPLOAD =
    0x41048;  // DRAW_HOST_DATA | DRAW_AREA | DRAW_BLOCK_FILL | 0x40000

// Texels per 32-bit word.
DWORD TexelsPerWord(DWORD bits) { return bits == 4 ? 8 : bits == 8 ? 4 : bits == 16 ? 2 : 1; }

const BYTE* SurfaceEnd(const DDRAWI_DDRAWSURFACE_GBL* g) {
  return reinterpret_cast<const BYTE*>(g->fpVidMem) +
         uint64_t{static_cast<DWORD>(g->lPitch)} * g->wHeight;
}

}  // namespace

bool TextureUploadFits(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* src,
                       const DDRAWI_DDRAWSURFACE_LCL* dst, const RECTL* rSrc, const RECTL* rDst) {
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DWORD bits = SurfaceBitCount(dst);
  if (bits != SurfaceBitCount(src) || (bits != 4 && bits != 8 && bits != 16 && bits != 32))
    return false;
  if (!InsideAperture(dg, block->fpLocalBuffer, block->lpBoard->dwLocalBufferSize) ||
      (dg->fpVidMem - block->fpLocalBuffer) % 4 != 0)
    return false;
  // The engine loads the whole texture from the start of the source, line
  // after line: the request must be exactly that.
  const RECTL whole = {0, 0, dg->wWidth, dg->wHeight};
  if (memcmp(rDst, &whole, sizeof whole) != 0 || memcmp(rSrc, &whole, sizeof whole) != 0)
    return false;
  const DWORD width = dg->wWidth;
  if (width % TexelsPerWord(bits) != 0) return false;  // whole words per line
  const DWORD lineBytes = width * bits / 8;
  const SurfacePrivate* priv = SurfacePrivateOf(dst);
  const bool patched = priv && (priv->dwFlags & SPF_PATCHED);
  // A plain texture takes its lines back to back; the patched layout word
  // carries the pitch.
  const DWORD pitch = static_cast<DWORD>(dg->lPitch);
  if (patched ? pitch < lineBytes : pitch != lineBytes) return false;
  return sg->lPitch > 0 && static_cast<DWORD>(sg->lPitch) >= lineBytes;
}

void UploadTextureFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst) {
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  const DWORD bits = SurfaceBitCount(dst);
  const DWORD width = static_cast<DWORD>(rDst->right - rDst->left);
  const DWORD height = static_cast<DWORD>(rDst->bottom - rDst->top);
  const DWORD words = width / TexelsPerWord(bits);
  SurfacePrivate* priv = SurfacePrivateOf(dst);
  DWORD layout = 0;
  if (priv && (priv->dwFlags & SPF_PATCHED)) {
    priv->dwFlags |= SPF_CONVERTED;
    layout = ((static_cast<DWORD>(dg->lPitch) & 0xFFFFFF20u) | 0x20) << 14;
  } else if (priv) {
    priv->dwFlags &= ~SPF_CONVERTED;
  }

  const bool fifo = block->lpBoard->dwCommandPath != PATH_DMA;
  CommandWriter cmd(block);
  cmd.Reserve<120>();  // 30 dwords; 4 pairs
  if (fifo)
    DisconnectOn(cmd, block);
  else
    cmd.Charge(4);
  cmd.Write(reg::LocalBufferOffset, static_cast<DWORD>(dg->fpVidMem - block->fpLocalBuffer) >> 2);
  cmd.Write(reg::Reg0x092Tex, 3);
  cmd.Write(reg::Reg0x11eDownload, 0);
  cmd.Write(reg::DepthReadControl, layout);
  const BYTE* first = reinterpret_cast<const BYTE*>(sg->fpVidMem);
  const DWORD pitch = static_cast<DWORD>(sg->lPitch);
  SendPortGroups(cmd, reg::LocalBufferPort, height, words, 4 * words, SurfaceEnd(sg),
                 [&](DWORD row) { return first + row * pitch; });
  cmd.Reserve<8>();  // 2 dwords: the closing pair
  if (!fifo) cmd.Charge(1);
  cmd.Write(reg::Reg0x017, 0);
  FinishUpload(cmd, block, fifo);
}

void UploadSurfaceFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst) {
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  const DWORD bytesPerPixel = SurfaceBitCount(dst) / 8;  // 1, 2 or 4: the display's depth
  const DWORD perWord = 4 / bytesPerPixel;
  const LONG sl = rSrc->left, dl = rDst->left, dr = rDst->right;
  // Host words carry whole source dwords: the walk starts k pixels left of
  // the destination, where the source's dword starts, and the clip keeps
  // those k pixels unwritten.
  const LONG k = sl & static_cast<LONG>(perWord - 1);
  const LONG start = dl - k;
  const DWORD words = static_cast<DWORD>(dr - start + perWord - 1) / perWord;
  const DWORD lines = static_cast<DWORD>(rDst->bottom - rDst->top);
  const DWORD offset = static_cast<DWORD>(dg->fpVidMem - block->fpFrameBuffer) / bytesPerPixel;
  const DWORD pitchCode =
      block->adwPartialProducts[static_cast<DWORD>(dg->lPitch) / bytesPerPixel >> 5] & 0x1FF;
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);

  const bool fifo = block->lpBoard->dwCommandPath != PATH_DMA;
  const bool clip = perWord > 1;
  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords; at most 12 pairs
  if (fifo)
    DisconnectOn(cmd, block);
  else
    cmd.Charge(12);
  if (clip) {
    cmd.Write(reg::ClipControl, 3);
    cmd.Write(reg::ClipRectMin, static_cast<DWORD>(dl));
  }
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::FramebufferReadControl, pitchCode);
  cmd.Write(reg::TargetPixelOffset, 0);
  cmd.Write(reg::WriteBaseOffset, offset);
  cmd.Write(reg::EdgeLongX, static_cast<DWORD>(start) << 16);
  cmd.Write(reg::EdgeShortX, static_cast<DWORD>(dr) << 16);
  cmd.Write(reg::EdgeStartY, static_cast<DWORD>(rDst->top) << 16);
  cmd.Write(reg::EdgeYStep, 0x10000);
  cmd.Write(reg::EdgeLineCount, lines);
  cmd.Write(reg::StartSpans, DRAW_HOST_UPLOAD);
  const DWORD pitch = static_cast<DWORD>(sg->lPitch);
  const BYTE* first = reinterpret_cast<const BYTE*>(sg->fpVidMem) +
                      static_cast<DWORD>(rSrc->top) * pitch +
                      static_cast<DWORD>(sl - k) * bytesPerPixel;
  SendPortGroups(cmd, reg::HostPixelData, lines, words, 4 * words, SurfaceEnd(sg),
                 [&](DWORD row) { return first + row * pitch; });
  cmd.Reserve<16>();  // 4 dwords: the closing pairs
  if (!fifo) cmd.Charge(2);
  if (clip) cmd.Write(reg::ClipControl, 0);
  cmd.Write(reg::Reg0x017, 0);
  FinishUpload(cmd, block, fifo);
}
