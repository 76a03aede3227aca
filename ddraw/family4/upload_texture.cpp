// Family-4 texture uploads from system memory: host data through the chip
// (one texel per data word, the chip converting and patching), patched
// uploads through the bypass DMA engine, and the processor's copies into
// the patched layout of 4-bit textures.
#include <cstring>

#include "core/paths2d.h"
#include "ddraw/family4/upload.h"

using namespace blt4;

namespace {

// Byte offset of byte column x, row y inside a patched surface of pitch P:
// 16-byte by 32-row tiles, the bits of x and y interleaved inside a tile.
constexpr DWORD PatchedOffset(DWORD x, DWORD y, DWORD pitch) {
  return (y & ~31u) * pitch + (y & 1) + ((x & 1) << 1) + ((y & 2) << 1) + ((x & 2) << 2) +
         ((y & 4) << 2) + ((x & 4) << 3) + ((y & 8) << 3) + ((x & 8) << 4) + ((y & 16) << 4) +
         ((x >> 4) << 9);
}
static_assert(PatchedOffset(17, 3, 64) == 0x207);
static_assert(PatchedOffset(15, 31, 64) == 0x1FF);  // the last byte of the first tile
static_assert(PatchedOffset(0, 32, 64) == 32 * 64);

// A 16-bit texel in the chip's 32-bit form, by the destination's red mask.
inline DWORD Texel16(DWORD t, DWORD redMask) {
  if (redMask == 0x7C00)  // 1:5:5:5
    return (t >> 15) << 31 | (t >> 10 & 0x1F) << 19 | (t >> 5 & 0x1F) << 11 | (t & 0x1F) << 3;
  if (redMask == 0xF00)  // 4:4:4:4
    return (t >> 12) << 28 | (t >> 8 & 0xF) << 20 | (t >> 4 & 0xF) << 12 | (t & 0xF) << 4;
  return (t >> 11) << 19 | (t >> 5 & 0x3F) << 10 | (t & 0x1F) << 3;  // 5:6:5
}

// The patched copy of SwizzleCopyBytes and SwizzleCopyDwords: the byte
// columns of the destination's 4-bit texels (no more than either pitch) in
// `rows` rows, read from the source row by row, written at their patched
// offsets. Rows whose tile band fits the destination take the straight
// loop; a band cut short by the destination's end is written byte by byte
// inside it.
void SwizzleCopy(const DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst, DWORD rows) {
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  if (sg->lPitch <= 0 || dg->lPitch <= 0 || !sg->fpVidMem || !dg->fpVidMem) return;
  const DWORD sp = static_cast<DWORD>(sg->lPitch), dp = static_cast<DWORD>(dg->lPitch);
  // Half a byte per texel; never more than a line of either surface holds.
  DWORD bytes = std::min<DWORD>(dg->wWidth / 2, std::min(sp, dp));
  rows = std::min<DWORD>({rows, sg->wHeight, dg->wHeight});
  const uint64_t extent = uint64_t{dp} * dg->wHeight;
  const bool wholeTiles = bytes <= (dp & ~15u);
  const BYTE* s = reinterpret_cast<const BYTE*>(sg->fpVidMem);
  BYTE* d = reinterpret_cast<BYTE*>(dg->fpVidMem);
  for (DWORD y = 0; y < rows; ++y, s += sp) {
    if (wholeTiles && uint64_t{(y & ~31u) + 32} * dp <= extent) {
      for (DWORD x = 0; x < bytes; ++x) d[PatchedOffset(x, y, dp)] = s[x];
    } else {
      for (DWORD x = 0; x < bytes; ++x) {
        const DWORD at = PatchedOffset(x, y, dp);
        if (at < extent) d[at] = s[x];
      }
    }
  }
}

}  // namespace

void UploadTexture(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                   const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                   RECTL* rDst) {
  const DWORD bits = Blt4BitDepth(dst);
  const DWORD c = SizeCodeOfBitCount(bits);
  // Texels are read in the destination's size: a source of another depth
  // would be read past its lines.
  if (c == PSIZE_UNSUPPORTED || Blt4BitDepth(src) != bits) return;
  RectGuard keep(rSrc, rDst);
  if (!ClipUpload(src, dst, bits, bits, rSrc, rDst)) return;
  DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  if (dg->fpVidMem < block->fpFrameBuffer || !sg->fpVidMem) return;
  const DWORD byteOffset = static_cast<DWORD>(dg->fpVidMem - block->fpFrameBuffer);
  SurfacePrivate* priv = SurfacePrivateOf(dst);
  const bool patched = priv && (priv->dwFlags & SPF_PATCHED);

  // The walk: 4-bit texels go as bytes (two texels each), every other size
  // as pixels of its own size.
  LONG left = rDst->left, right = rDst->right;
  DWORD pixelOffset, pitchCode, sizeWord;
  if (c == PSIZE_4BPP) {
    left >>= 1;
    right = (right + 1) >> 1;
    pixelOffset = byteOffset;
    pitchCode = Blt4PitchCode(block, dg->lPitch);
    sizeWord = 0;
  } else {
    pixelOffset = c == PSIZE_24BPP ? byteOffset / 3 : byteOffset >> c;
    pitchCode = Blt4PitchCode(block, Blt4PixelPitch(dst));
    sizeWord = c;
  }
  const DWORD w = static_cast<DWORD>(right - left);
  const DWORD h = static_cast<DWORD>(rDst->bottom - rDst->top);
  // Every size but 8 bits writes DitherControl in the header (0 for 4-bit
  // texels) and clears it in the closing words.
  const bool dither = c != PSIZE_8BPP;
  const DWORD chip = dstFmt->dwChipFormat;
  const DWORD ditherWord = (((chip & 0xF) | ((chip & 0x10) << 10)) << 2) | 1;
  const DWORD layout = patched ? (c == PSIZE_4BPP ? 0x4040000 : 0x2040000) : 0;
  if (priv) {
    if (patched)
      priv->dwFlags |= SPF_CONVERTED;
    else
      priv->dwFlags &= ~SPF_CONVERTED;
  }

  const bool fifo = block->lpBoard->dwCommandPath != PATH_DMA;
  CommandWriter cmd(block);
  cmd.Reserve<120>();  // 30 dwords: at most 14 pairs
  if (fifo)
    DisconnectOn(cmd, block);
  else
    cmd.Charge(14);
  cmd.Write(reg::PixelSizeCode, sizeWord);
  if (dither) cmd.Write(reg::DitherControl, c == PSIZE_4BPP ? 0 : ditherWord);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::FramebufferReadControl, pitchCode | layout);
  cmd.Write(reg::TargetPixelOffset, 0);
  cmd.Write(reg::WriteBaseOffset, pixelOffset);
  cmd.Write(reg::EdgeLongX, static_cast<DWORD>(left) << 16);
  cmd.Write(reg::EdgeShortX, static_cast<DWORD>(right) << 16);
  cmd.Write(reg::EdgeStartY, static_cast<DWORD>(rDst->top) << 16);
  cmd.Write(reg::EdgeYStep, 0x10000);
  cmd.Write(reg::EdgeLineCount, h);
  cmd.Write(reg::StartSpans, DRAW_HOST_AREA);

  // Texels from the source rectangle, rows stepping by the source pitch.
  const BYTE* base = reinterpret_cast<const BYTE*>(sg->fpVidMem) +
                     static_cast<DWORD>(rSrc->top) * static_cast<DWORD>(sg->lPitch);
  const DWORD pitch = static_cast<DWORD>(sg->lPitch);
  const DWORD sl = static_cast<DWORD>(rSrc->left);
  switch (c) {
    case PSIZE_8BPP:
      SendHostData(cmd, !fifo, h, w, false, [&](DWORD* q, DWORD row, DWORD col, DWORD n) {
        const BYTE* p = base + row * pitch + sl + col;
        for (DWORD i = 0; i < n; ++i) q[i] = p[i] * 0x010101u;
      });
      break;
    case PSIZE_16BPP: {
      const DWORD mask = dstFmt->dwRMask;
      SendHostData(cmd, !fifo, h, w, false, [&](DWORD* q, DWORD row, DWORD col, DWORD n) {
        const BYTE* p = base + row * pitch + 2 * (sl + col);
        for (DWORD i = 0; i < n; ++i) {
          WORD t;
          memcpy(&t, p + 2 * i, 2);
          q[i] = Texel16(t, mask);
        }
      });
      break;
    }
    case PSIZE_32BPP:
      SendHostData(cmd, !fifo, h, w, false, [&](DWORD* q, DWORD row, DWORD col, DWORD n) {
        memcpy(q, base + row * pitch + 4 * (sl + col), 4 * n);
      });
      break;
    case PSIZE_24BPP:
      // Three bytes per texel: a fourth would belong to the next texel, and
      // past the row's last texel to memory outside the source.
      SendHostData(cmd, !fifo, h, w, false, [&](DWORD* q, DWORD row, DWORD col, DWORD n) {
        const BYTE* p = base + row * pitch + 3 * (sl + col);
        for (DWORD i = 0; i < n; ++i, p += 3) q[i] = p[0] | p[1] << 8 | p[2] << 16;
      });
      break;
    case PSIZE_4BPP:
      SendHostData(cmd, !fifo, h, w, false, [&](DWORD* q, DWORD row, DWORD col, DWORD n) {
        const BYTE* p = base + row * pitch + (sl >> 1) + col;
        for (DWORD i = 0; i < n; ++i) q[i] = p[i];
      });
      break;
  }

  // The closing words get a reservation of their own: the last packet may
  // have filled its sub-buffer up to the end.
  cmd.Reserve<32>();  // 3 pairs
  if (!fifo) cmd.Charge(3);
  if (dither) cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
  cmd.Write(reg::Reg0x017, 0);
  FinishUpload(cmd, block, fifo);
}

void UploadTextureDma(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst) {
  MakeDirectDrawCurrent(block);
  BoardBlock* board = block->lpBoard;
  if (!BypassAvailable(board)) {
    UploadTexture(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    return;
  }
  SurfacePrivate* priv = SurfacePrivateOf(dst);
  if (!priv || !(priv->dwFlags & SPF_PATCHED)) {
    UploadSurfaceDma(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    return;
  }
  RectGuard keep(rSrc, rDst);
  DWORD bits;
  if (!BypassUploadFits(block, src, dst, srcFmt, dstFmt, rSrc, rDst, &bits)) return;
  const DWORD c = SizeCodeOfBitCount(bits);
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;

  // An odd first row goes by host data: the bypass engine writes rows of a
  // tile in pairs.
  if (rDst->top & 1) {
    RECTL s1 = *rSrc, d1 = *rDst;
    s1.bottom = s1.top + 1;
    d1.bottom = d1.top + 1;
    UploadTexture(block, src, dst, srcFmt, dstFmt, &s1, &d1);
    ++rSrc->top;
    ++rDst->top;
    if (rDst->top >= rDst->bottom) return;
  }

  const DWORD left = static_cast<DWORD>(rDst->left), right = static_cast<DWORD>(rDst->right);
  const DWORD top = static_cast<DWORD>(rDst->top);
  const DWORD byteOffset = static_cast<DWORD>(dg->fpVidMem - block->fpFrameBuffer);
  const DWORD spitch = static_cast<DWORD>(sg->lPitch);
  const DWORD sOffset0 = static_cast<DWORD>(rSrc->top) * spitch;
  DWORD lead, firstMask, lastMask, words, rowBytes, srcOffset, dstBase, mode;
  switch (c) {
    case PSIZE_8BPP:
      lead = left & 3;
      firstMask = (0xFu << lead) & 0xF;
      lastMask = (2u << ((right - 1) & 3)) - 1;
      words = ((right + 3) >> 2) - (left >> 2);
      rowBytes = right - left;
      srcOffset = sOffset0 + static_cast<DWORD>(rSrc->left);
      dstBase = byteOffset;
      mode = 0x01;
      break;
    case PSIZE_16BPP:
      lead = (left & 1) ? 2 : 0;
      firstMask = (left & 1) ? 0xC : 0xF;
      lastMask = ((right - 1) & 1) ? 0xF : 0x3;
      words = ((right + 1) >> 1) - (left >> 1);
      rowBytes = 2 * (right - left);
      srcOffset = sOffset0 + 2 * static_cast<DWORD>(rSrc->left);
      dstBase = byteOffset >> 1;
      mode = 0x09;
      break;
    default:
      lead = 0;
      firstMask = lastMask = 0xF;
      words = right - left;
      rowBytes = 4 * (right - left);
      srcOffset = sOffset0 + 4 * static_cast<DWORD>(rSrc->left);
      dstBase = byteOffset >> 2;
      mode = 0x11;
      break;
  }
  priv->dwFlags |= SPF_CONVERTED;
  FlushCommandStream(block);

  const DWORD L = 4 * words;
  const DWORD subBytes = block->dwSubBufferDwords * 4;
  // An even number of rows per chunk, as many as a sub-buffer holds.
  const DWORD R = (subBytes / L) & ~1u;
  if (R == 0) {
    UploadTexture(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    return;
  }
  // When the engine is idle the first chunk is about 256 bytes, so it starts
  // at once; never fewer than the two rows the engine writes as a pair (a
  // chunk of 0 rows would never finish the upload).
  DWORD chunk = R;
  if (board->dwDmaFlags & DMAF_IDLE)
    chunk = L < 256 && subBytes >= 256 ? std::max((256 / L) & ~1u, 2u) : 2;
  chunk = std::min(chunk, R);
  const DWORD units = c == PSIZE_8BPP ? L : c == PSIZE_16BPP ? L / 2 : L / 4;
  const DWORD dstPitch = static_cast<DWORD>(Blt4PixelPitch(dst));
  const DWORD control = mode | 0x80 | Blt4PitchCode(block, Blt4PixelPitch(dst)) << 8;
  const DWORD x0 = left & 31;
  DWORD y = top & 31;
  DWORD address = (left & ~31u) + dstBase + (top & ~31u) * dstPitch;

  const BYTE* s = reinterpret_cast<const BYTE*>(sg->fpVidMem) + srcOffset;
  DWORD rows = static_cast<DWORD>(rDst->bottom - rDst->top);
  while (rows > 0) {
    const DWORD n = std::min(chunk, rows);
    const DWORD chunkAddress = address, chunkY = y;
    BYTE* staging =
        reinterpret_cast<BYTE*>(board->subBuffers[board->dwCurSubBuffer].fpStart) + lead;
    for (DWORD i = 0; i < n; ++i, staging += L, s += spitch) {
      memcpy(staging, s, rowBytes);
      if (++y > 31) {
        y = 0;
        address += 32 * dstPitch;
      }
    }
    QueueBypassDma(block, L, chunkAddress, n << 16 | units, lastMask << 16 | firstMask,
                   ((chunkY * 32 | x0) << 17) | control);
    rows -= n;
    chunk = std::min(2 * chunk, R);
  }
}

void SwizzleCopyBytes(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst) {
  const DWORD rows = RectHeightOf(rDst);
  SwizzleCopy(src, dst, rows);
  if (SurfacePrivate* priv = SurfacePrivateOf(dst)) priv->dwFlags |= SPF_CONVERTED;
}

void SwizzleCopyDwords(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                       DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                       const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst) {
  SwizzleCopy(src, dst, RectHeightOf(rDst));
}
