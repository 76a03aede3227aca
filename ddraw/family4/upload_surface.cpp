// Family-4 uploads from system memory into plain surfaces: host data in
// packed words (the chip aligning them by the phase), lines staged in DMA
// sub-buffers for the bypass (host-download) engine, and processor copies
// into non-local (AGP) surfaces.
#include <cstring>

#include "core/paths2d.h"
#include "ddraw/family4/upload.h"

using namespace blt4;

namespace {

// Two pixels share a byte: an even x reads the low half, an odd x the high half. x = 5 gives the
// high half of byte 2.
inline BYTE Nibble(const BYTE* row, DWORD x) {
  return (x & 1) ? row[x >> 1] >> 4 : row[x >> 1] & 0xF;
}
// Rewrites one half of the byte and keeps the neighbouring pixel. v must be 0 to 15, since it is
// not masked and a larger value would spill into the neighbour at an even x.
inline void SetNibble(BYTE* row, DWORD x, BYTE v) {
  BYTE& b = row[x >> 1];
  b = (x & 1) ? static_cast<BYTE>((b & 0x0F) | v << 4) : static_cast<BYTE>((b & 0xF0) | v);
}

// The queue modulus, bounded by the arrays it indexes.

}  // namespace

// Pushes the rows through the command stream as whole dwords. The chip shifts them by the phase
// and trims them to the exact pixel bounds, so the source is sent unshifted even when its
// alignment differs from the destination's.
void UploadSurface(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                   const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                   RECTL* rDst) {
  const DWORD bits = Blt4BitDepth(dst);
  const DWORD c = SizeCodeOfBitCount(bits);
  // Packed words address 8, 16 and 32-bit pixels; 4 and 24-bit surfaces
  // go texel by texel.
  if (c == PSIZE_4BPP || c == PSIZE_24BPP) {
    // The rectangles go on unclipped, because UploadTexture does its own clipping and restoring.
    UploadTexture(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    return;
  }
  // Nothing here converts pixels, so a request between different depths ends without drawing.
  if (c == PSIZE_UNSUPPORTED || Blt4BitDepth(src) != bits) return;
  RectGuard keep(rSrc, rDst);
  if (!ClipUpload(src, dst, bits, bits, rSrc, rDst)) return;
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  // A destination below the framebuffer would make the unsigned offset further down wrap.
  if (dg->fpVidMem < block->fpFrameBuffer || !sg->fpVidMem) return;

  const DWORD align = c == PSIZE_8BPP ? 4 : c == PSIZE_16BPP ? 2 : 1;
  const DWORD sl = static_cast<DWORD>(rSrc->left);
  const DWORD dl = static_cast<DWORD>(rDst->left), dr = static_cast<DWORD>(rDst->right);
  const DWORD spitch = static_cast<DWORD>(sg->lPitch);
  // Each row starts at the dword holding its first pixel. With sl = 5 that is byte 4 of the line
  // at 8 bits, and byte 8 at 16 bits.
  const BYTE* first = reinterpret_cast<const BYTE*>(sg->fpVidMem) +
                      static_cast<DWORD>(rSrc->top) * spitch + ((sl & (0u - align)) << c);
  // The source's last byte: a row's words may reach past its rectangle (the
  // phase needs one more word), but never past the surface.
  const BYTE* end = reinterpret_cast<const BYTE*>(sg->fpVidMem) + uint64_t{spitch} * sg->wHeight;
  const DWORD pixelOffset = static_cast<DWORD>(dg->fpVidMem - block->fpFrameBuffer) >> c;
  const DWORD m = 3u >> c;
  // Distance in pixels from the source's position within its dword to the destination's, kept as
  // three bits in two's complement. At 8 bits, dl = 5 and sl = 3 give 1 - 3 = -2, stored as 6. At
  // 32 bits m is 0, and so is the phase.
  const DWORD phase = ((m & dl) - (m & sl)) & 7;
  const DWORD spanL = c == PSIZE_32BPP ? dl : c == PSIZE_16BPP ? dl >> 1 : dl >> 2;
  // At 8 and 16 bits the right edge is rounded up to a dword and one more is added for the phase
  // shift. At 8 bits, dl = 5 and dr = 10 give words 1 to 4, so perRow is 3 although the pixels
  // touch only two words.
  const DWORD spanR = c == PSIZE_32BPP ? dr : c == PSIZE_16BPP ? (dr + 3) >> 1 : (dr + 7) >> 2;
  const DWORD perRow = spanR - spanL;
  const DWORD rows = static_cast<DWORD>(rDst->bottom - rDst->top);

  const bool fifo = block->lpBoard->dwCommandPath != PATH_DMA;
  CommandWriter cmd(block);
  cmd.Reserve<200>();  // 50 dwords: 13 pairs
  if (fifo)
    DisconnectOn(cmd, block);
  else
    cmd.Charge(13);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::FramebufferReadControl,
            Blt4PitchCode(block, Blt4PixelPitch(dst)) | phase << 20 | 0x80000);
  cmd.Write(reg::PixelSizeCode, c);
  cmd.Write(reg::TargetPixelOffset, 0);
  cmd.Write(reg::WriteBaseOffset, pixelOffset);
  cmd.Write(reg::EdgeLongX, spanL << 16);
  cmd.Write(reg::EdgeShortX, spanR << 16);
  // The edges above count dwords; this word carries the true pixel bounds. dl has 13 bits before
  // it would run into the phase at bit 29.
  cmd.Write(reg::WordSpanBounds, phase << 29 | dl << 16 | dr);
  cmd.Write(reg::EdgeStartY, static_cast<DWORD>(rDst->top) << 16);
  cmd.Write(reg::EdgeYStep, 0x10000);
  cmd.Write(reg::EdgeLineCount, rows);
  cmd.Write(reg::StartSpans, DRAW_HOST_AREA);
  // Near the surface's end a row may ask for bytes past the last line. Those are sent as zeros,
  // because the packet must still hold the announced number of words.
  SendHostData(cmd, !fifo, rows, perRow, true, [&](DWORD* q, DWORD row, DWORD col, DWORD n) {
    const BYTE* p = first + row * spitch + 4 * col;
    const size_t want = 4 * size_t{n};
    const size_t have = p < end ? std::min<size_t>(want, end - p) : 0;
    memcpy(q, p, have);
    if (have < want) memset(reinterpret_cast<BYTE*>(q) + have, 0, want - have);
  });
  cmd.Reserve<32>();  // the closing pair, in room of its own
  if (!fifo) cmd.Charge(1);
  cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
  FinishUpload(cmd, block, fifo);
}

// Copies rows into sub-buffers and queues each filled one for the bypass engine. It falls back to
// UploadSurface when the bypass is unavailable or a single row does not fit a sub-buffer.
void UploadSurfaceDma(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst) {
  MakeDirectDrawCurrent(block);
  BoardBlock* board = block->lpBoard;
  if (!BypassAvailable(board)) {
    UploadSurface(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    return;
  }
  RectGuard keep(rSrc, rDst);
  DWORD bits;
  if (!BypassUploadFits(block, src, dst, srcFmt, dstFmt, rSrc, rDst, &bits)) return;
  const DWORD c = SizeCodeOfBitCount(bits);
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;

  const DWORD left = static_cast<DWORD>(rDst->left), right = static_cast<DWORD>(rDst->right);
  const DWORD top = static_cast<DWORD>(rDst->top);
  const DWORD byteOffset = static_cast<DWORD>(dg->fpVidMem - block->fpFrameBuffer);
  const DWORD pitch = static_cast<DWORD>(Blt4PixelPitch(dst));
  const DWORD spitch = static_cast<DWORD>(sg->lPitch);
  const DWORD sOffset0 = static_cast<DWORD>(rSrc->top) * spitch;
  DWORD start, lead, firstMask, lastMask, words, rowBytes, srcOffset, mode;
  // start counts destination pixels from the framebuffer's beginning, rounded down to a dword;
  // lead is the byte gap this leaves before the first pixel. At 8 bits, left = 5 and right = 10
  // give column 4, lead 1, two words, first mask 0xE (bytes 1 to 3) and last mask 0x3 (bytes 0 and
  // 1). Clipping left at least one pixel, so right - 1 cannot wrap and words is never 0.
  switch (c) {
    case PSIZE_8BPP:
      start = (left & ~3u) + byteOffset + top * pitch;
      lead = left & 3;
      firstMask = (0xFu << lead) & 0xF;
      lastMask = (2u << ((right - 1) & 3)) - 1;
      words = ((right + 3) >> 2) - (left >> 2);
      rowBytes = right - left;
      srcOffset = sOffset0 + static_cast<DWORD>(rSrc->left);
      mode = 0x01;
      break;
    case PSIZE_16BPP:
      start = (left & ~1u) + byteOffset / 2 + top * pitch;
      lead = (left & 1) ? 2 : 0;
      firstMask = (left & 1) ? 0xC : 0xF;
      lastMask = ((right - 1) & 1) ? 0xF : 0x3;
      words = ((right + 1) >> 1) - (left >> 1);
      rowBytes = 2 * (right - left);
      srcOffset = sOffset0 + 2 * static_cast<DWORD>(rSrc->left);
      mode = 0x09;
      break;
    default:
      start = top * pitch + byteOffset / 4 + left;
      lead = 0;
      firstMask = lastMask = 0xF;
      words = right - left;
      rowBytes = 4 * (right - left);
      srcOffset = sOffset0 + 4 * static_cast<DWORD>(rSrc->left);
      mode = 0x11;
      break;
  }
  // Staging overwrites the current sub-buffer, which is also where the command stream writes, so
  // pending commands must go out first.
  FlushCommandStream(block);

  const DWORD L = 4 * words;
  const DWORD subBytes = block->dwSubBufferDwords * 4;
  const DWORD R = subBytes / L;
  if (R < 1) {
    UploadSurface(block, src, dst, srcFmt, dstFmt, rSrc, rDst);
    return;
  }
  DWORD chunk = R;
  // An idle engine gets a small first chunk, so it starts after little copying. With L = 64 that
  // is 4 rows, then 8, 16 and so on up to R while the engine works.
  if (board->dwDmaFlags & DMAF_IDLE) chunk = L < 256 && subBytes > 255 ? 256 / L : 1;
  chunk = std::min(chunk, R);
  const DWORD width = c == PSIZE_8BPP ? L : c == PSIZE_16BPP ? L / 2 : L / 4;
  const DWORD control = mode | Blt4PitchCode(block, Blt4PixelPitch(dst)) << 8;

  const BYTE* s = reinterpret_cast<const BYTE*>(sg->fpVidMem) + srcOffset;
  DWORD lines = static_cast<DWORD>(rDst->bottom - rDst->top);
  while (lines > 0) {
    const DWORD n = std::min(chunk, lines);
    // The index is read again for every chunk because QueueBypassDma moves it on.
    BYTE* staging =
        reinterpret_cast<BYTE*>(board->subBuffers[board->dwCurSubBuffer].fpStart) + lead;
    for (DWORD i = 0; i < n; ++i, staging += L, s += spitch) memcpy(staging, s, rowBytes);
    QueueBypassDma(block, L, start, n << 16 | width, lastMask << 16 | firstMask, control);
    start += n * pitch;
    lines -= n;
    chunk = std::min(2 * chunk, R);
  }
}

// Queues the current sub-buffer as one transfer and moves on to the next. p1 is bytes per line, p2
// the target, p3 the line count and width, p4 the byte masks and p5 the control word that starts
// the engine.
void QueueBypassDma(DriverBlock* block, DWORD p1, DWORD p2, DWORD p3, DWORD p4, DWORD p5) {
  BoardBlock* board = block->lpBoard;
  const DWORD count =
      board->dwSubBufferCount < MAX_SUB_BUFFERS ? board->dwSubBufferCount : MAX_SUB_BUFFERS;
  if (count == 0) return;
  const QueueSlot slot = NextQueueSlot(board);
  const DWORD h = slot.head, next = slot.next;
  DWORD cur = board->dwCurSubBuffer;
  if (cur >= count) cur = 0;
  const DWORD physical = board->subBuffers[cur].dwPhysical;
  volatile DWORD& status = board->subBuffers[h].dwStatus;

  // The staged pixels must be visible in memory before the entry that points at them.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  bool start = true;
  if (!(board->dwDmaFlags & DMAF_IDLE)) WaitForQueueRoom(block, slot);
  // The entry is filled in completely before the head is published, since from then on the
  // interrupt side may take it.
  board->adwQueueAddress[h] = physical;
  board->adwQueueCount[h] = p3;
  board->adwQueueBypass[0][h] = p1;
  board->adwQueueBypass[1][h] = p2;
  board->adwQueueBypass[2][h] = p4;
  board->adwQueueBypass[3][h] = p5;
  if (!(board->dwDmaFlags & DMAF_IDLE)) {
    status = SBS_HANDED_OUT;
    PublishQueueHead(board, next);
    // The interrupt side may have gone idle without taking this entry; then
    // start it here, but only by claiming it first: an entry the interrupt
    // side started meanwhile is SBS_STARTED and must not run a second time.
    DWORD expected = SBS_HANDED_OUT;
    // A tail already at next means this entry has been passed, so there is nothing left to start.
    start = (board->dwDmaFlags & DMAF_IDLE) && board->dwQueueTail != next &&
            __atomic_compare_exchange_n(&status, &expected, SBS_STARTED, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST);
  } else {
    // Started here: the interrupt side skips an entry marked started when
    // its completion brings the tail past it.
    status = SBS_STARTED;
    PublishQueueHead(board, next);
  }
  if (start) {
    WriteRegister(block, RW_BypassDma, physical);
    WriteRegister(block, RW_BypassLineBytes, p1);
    WriteRegister(block, RW_BypassTarget, p2);
    WriteRegister(block, RW_BypassLines, p3);
    WriteRegister(block, RW_BypassByteMasks, p4);
    // Cleared before the start write: a quick completion could otherwise set the idle flag first
    // and have it erased here. It is atomic because the interrupt side changes the same word.
    __atomic_fetch_and(&board->dwDmaFlags, ~DMAF_IDLE, __ATOMIC_SEQ_CST);
    WriteRegister(block, RW_BypassStart, p5);
  }
  // Moves on even when the transfer is only queued, so later staging and commands do not land in
  // the buffer just handed over.
  cur = cur + 1 == count ? 0 : cur + 1;
  board->dwCurSubBuffer = cur;
  board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[cur].fpStart);
}

// The processor copies the pixels itself; no chip commands are written.
void UploadToAgpSurface(DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                        const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                        RECTL* rDst) {
  const DWORD bits = Blt4BitDepth(src);
  if (bits == 0 || bits % 4 || Blt4BitDepth(dst) != bits) return;
  RectGuard keep(rSrc, rDst);
  if (!ClipUpload(src, dst, bits, bits, rSrc, rDst)) return;
  const DDRAWI_DDRAWSURFACE_GBL* sg = src->lpGbl;
  const DDRAWI_DDRAWSURFACE_GBL* dg = dst->lpGbl;
  if (!sg->fpVidMem || !dg->fpVidMem) return;
  const DWORD w = static_cast<DWORD>(rSrc->right - rSrc->left);
  const DWORD h = static_cast<DWORD>(rSrc->bottom - rSrc->top);
  const DWORD sp = static_cast<DWORD>(sg->lPitch), dp = static_cast<DWORD>(dg->lPitch);
  const BYTE* s = reinterpret_cast<const BYTE*>(sg->fpVidMem) + static_cast<DWORD>(rSrc->top) * sp;
  BYTE* d = reinterpret_cast<BYTE*>(dg->fpVidMem) + static_cast<DWORD>(rDst->top) * dp;
  const DWORD sl = static_cast<DWORD>(rSrc->left), dl = static_cast<DWORD>(rDst->left);

  if (bits != 4) {
    const DWORD bpp = bits / 8;
    for (DWORD y = 0; y < h; ++y, s += sp, d += dp) memcpy(d + bpp * dl, s + bpp * sl, bpp * w);
    return;
  }
  // With unequal parity each destination byte draws on two source bytes, so whole bytes cannot be
  // copied.
  if ((sl & 1) != (dl & 1)) {
    // Nibbles out of phase: texel by texel.
    for (DWORD y = 0; y < h; ++y, s += sp, d += dp)
      for (DWORD x = 0; x < w; ++x) SetNibble(d, dl + x, Nibble(s, sl + x));
    return;
  }
  const DWORD leftOdd = sl & 1, rightOdd = (sl + w) & 1;
  // Cannot wrap: if both ends are odd, w is even and at least 2. With sl = 1 and w = 6, the first
  // pixel is a high half, two whole bytes follow, and the last pixel is a low half.
  const DWORD whole = (w - leftOdd - rightOdd) / 2;
  for (DWORD y = 0; y < h; ++y, s += sp, d += dp) {
    // The other half of an edge byte belongs to a pixel outside the rectangle and is kept.
    if (leftOdd) d[dl >> 1] = static_cast<BYTE>((d[dl >> 1] & 0x0F) | (s[sl >> 1] & 0xF0));
    memcpy(d + ((dl + leftOdd) >> 1), s + ((sl + leftOdd) >> 1), whole);
    if (rightOdd) {
      const DWORD di = (dl + w - 1) >> 1, si = (sl + w - 1) >> 1;
      d[di] = static_cast<BYTE>((d[di] & 0xF0) | (s[si] & 0x0F));
    }
  }
}
