// What the family-4 uploads from system memory share: clipping both
// rectangles to their surfaces (restored on every exit), the FIFO disconnect
// around host-data uploads, and host-data packets of at most 64 words.
#pragma once

#include <algorithm>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "ddraw/family4/blt.h"
#include "ddraw/upload_stream.h"

namespace blt4 {

constexpr DWORD HOST_PACKET_WORDS = 64;
constexpr DWORD DRAW_HOST_AREA = 0x1040;  // the walk takes its pixels from host data

inline DWORD RectHeightOf(const RECTL* r) {
  return r->bottom > r->top ? static_cast<DWORD>(r->bottom - r->top) : 0;
}

// Saves the two rectangles and puts them back when it goes out of scope.
class RectGuard {
 public:
  RectGuard(RECTL* a, RECTL* b) : a_(a), b_(b), sa_(*a), sb_(*b) {}
  ~RectGuard() {
    *a_ = sa_;
    *b_ = sb_;
  }
  RectGuard(const RectGuard&) = delete;
  RectGuard& operator=(const RectGuard&) = delete;

 private:
  RECTL *a_, *b_;
  RECTL sa_, sb_;
};

// Pixels of a surface's line that lie inside its memory: the width, and no
// more than its pitch holds.
inline LONG UsableWidth(const DDRAWI_DDRAWSURFACE_LCL* s, DWORD bits) {
  const DDRAWI_DDRAWSURFACE_GBL* g = s->lpGbl;
  if (g->lPitch <= 0 || bits == 0) return 0;
  const uint64_t byPitch = uint64_t{static_cast<DWORD>(g->lPitch)} * 8 / bits;
  return static_cast<LONG>(std::min<uint64_t>(g->wWidth, byPitch));
}

// Clips a 1:1 copy to both surfaces: negative source edges move to 0 (the
// destination with them), then either edge past its surface moves in (the
// other rectangle with it), and the two rectangles take the smaller size.
// False when nothing is left to copy; the caller restores the rectangles.
inline bool ClipUpload(const DDRAWI_DDRAWSURFACE_LCL* src, const DDRAWI_DDRAWSURFACE_LCL* dst,
                       DWORD srcBits, DWORD dstBits, RECTL* rSrc, RECTL* rDst) {
  // Wholly left of or above the origin: nothing.
  if ((rSrc->left < 0 && rSrc->right < 0) || (rSrc->top < 0 && rSrc->bottom < 0)) return false;
  auto moveLead = [](LONG& a, LONG& b, LONG limit) {  // a below limit: both move
    if (a < limit) {
      b += limit - a;
      a = limit;
    }
  };
  moveLead(rSrc->left, rDst->left, 0);
  moveLead(rSrc->top, rDst->top, 0);
  moveLead(rDst->left, rSrc->left, 0);
  moveLead(rDst->top, rSrc->top, 0);
  const LONG sw = std::min(rSrc->right, UsableWidth(src, srcBits)) - rSrc->left;
  const LONG sh = std::min<LONG>(rSrc->bottom, src->lpGbl->wHeight) - rSrc->top;
  const LONG dw = std::min(rDst->right, UsableWidth(dst, dstBits)) - rDst->left;
  const LONG dh = std::min<LONG>(rDst->bottom, dst->lpGbl->wHeight) - rDst->top;
  const LONG w = std::min(sw, dw), h = std::min(sh, dh);
  if (w <= 0 || h <= 0) return false;
  rSrc->right = rSrc->left + w;
  rDst->right = rDst->left + w;
  rSrc->bottom = rSrc->top + h;
  rDst->bottom = rDst->top + h;
  return true;
}

using ddblt::DisconnectOff;
using ddblt::DisconnectOn;
using ddblt::FifoDisconnectOffset;
using ddblt::FinishUpload;

// Host data for `rows` rows of `perRow` words, in hold packets of at most
// 64 words to HostPixelData. `fill(out, row, col, n)` stores words col ..
// col + n - 1 of a row. rowPackets: every row starts its own packet (the
// surface upload); otherwise packets run on across rows (the texel upload).
// pace: charge each packet against the FIFO credit (off under the FIFO
// disconnect).
template <typename Fill>
void SendHostData(CommandWriter& cmd, bool pace, DWORD rows, DWORD perRow, bool rowPackets,
                  Fill fill) {
  if (perRow == 0) return;
  DWORD row = 0, col = 0;
  while (row < rows) {
    const uint64_t left = rowPackets ? perRow - col : uint64_t{rows - row} * perRow - col;
    const DWORD n = static_cast<DWORD>(std::min<uint64_t>(HOST_PACKET_WORDS, left));
    cmd.Reserve<4 * (HOST_PACKET_WORDS + 1)>();  // the tag and up to 64 words
    if (pace) cmd.Charge(static_cast<LONG>((n + 2) / 2));
    cmd.Hold(reg::HostPixelData, n);
    DWORD* q = cmd.Take(n);
    for (DWORD done = 0; done < n;) {
      const DWORD k = std::min(n - done, perRow - col);
      fill(q + done, row, col, k);
      done += k;
      col += k;
      if (col == perRow) {
        col = 0;
        ++row;
      }
    }
  }
}

// Whether an upload may stage chunks for the bypass engine: the DMA path
// with the interrupt queue on (only the interrupt side starts queued
// transfers, and only it marks the engine idle again).
inline bool BypassAvailable(const BoardBlock* board) {
  return board->dwCommandPath == PATH_DMA && (board->dwDmaFlags & DMAF_IRQ_QUEUE) &&
         board->dwSubBufferCount > 0;
}

// What a bypass upload can carry: 8-, 16- and 32-bit destinations of the
// source's depth, clipped to both surfaces, into the framebuffer.
enum class BypassFit { Fits, NotByBypass, Nothing };

// Checks and clips (the caller holds the RectGuard) a bypass upload;
// *bits is the destination's depth.
inline BypassFit FitBypassUpload(DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* src,
                                 const DDRAWI_DDRAWSURFACE_LCL* dst, RECTL* rSrc, RECTL* rDst,
                                 DWORD* bits) {
  *bits = Blt4BitDepth(dst);
  const DWORD c = SizeCodeOfBitCount(*bits);
  if (c != PSIZE_8BPP && c != PSIZE_16BPP && c != PSIZE_32BPP) return BypassFit::NotByBypass;
  if (Blt4BitDepth(src) != *bits) return BypassFit::Nothing;
  if (!ClipUpload(src, dst, *bits, *bits, rSrc, rDst)) return BypassFit::Nothing;
  if (dst->lpGbl->fpVidMem < block->fpFrameBuffer || !src->lpGbl->fpVidMem)
    return BypassFit::Nothing;
  return BypassFit::Fits;
}

// The two bypass uploads' common start: true when the bypass carries the
// request (*bits its depth); otherwise a depth the bypass cannot carry went
// by the chip's texture upload, or nothing could be done, and the caller
// returns.
inline bool BypassUploadFits(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                             DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                             const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst, DWORD* bits) {
  switch (FitBypassUpload(block, src, dst, rSrc, rDst, bits)) {
    case BypassFit::NotByBypass:
      UploadTexture(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
      return false;
    case BypassFit::Nothing: return false;
    case BypassFit::Fits: break;
  }
  return true;
}

}  // namespace blt4
