// QOVA_CopyBlt: a screen-to-screen copy of one rectangle between two places
// of the framebuffer, for components that move screen images themselves.
#include <algorithm>

#include "core/cmdstream.h"
#include "core/exports.h"
#include "core/paths2d.h"

namespace {

void SelectDisplayPixelSize(DriverBlock* block) {
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);
}

// Whether the rectangle at pixel offset `offset` (pitch = screen width)
// lies inside the framebuffer.
bool InsideFrameBuffer(const DriverBlock* block, const RECT& r, int64_t offset) {
  const DWORD bits = block->ddpfDisplay.dwRGBBitCount;
  if (bits == 0) return false;
  const int64_t pixels = static_cast<int64_t>(block->lpBoard->dwFrameBufferSize) * 8 / bits;
  const int64_t pitch = block->dwScreenWidth;
  const int64_t first = offset + r.top * pitch + r.left;
  const int64_t last = offset + (r.bottom - 1) * pitch + r.right;  // exclusive
  return first >= 0 && last <= pixels;
}

// The walk's edges: forward (top-down, left to right), or backward when
// the source lies behind the destination in memory, so that an overlapping
// copy reads every source pixel before it is overwritten.
struct Edges {
  DWORD startY, stepY;
  bool backward;
};
Edges WalkEdges(const RECT& r, LONG sourceDistance) {
  if (sourceDistance < 0)
    return {(static_cast<DWORD>(r.bottom) << 16) - 0x10000, 0xFFFF0000u, true};
  return {static_cast<DWORD>(r.top) << 16, 0x10000, false};
}

}  // namespace

void ScreenCopyFamily4(DriverBlock* block, const RECT& r, DWORD dstOffset, DWORD srcOffset) {
  SelectDisplayPixelSize(block);
  const DWORD m = block->dwPixelMask;
  const DWORD s = block->dwPixelShift;
  const DWORD left = static_cast<DWORD>(r.left), right = static_cast<DWORD>(r.right);
  // Source and destination share the rectangle: the pixel phase is 0 and
  // the distance is the offsets' difference.
  const LONG distance = static_cast<LONG>(srcOffset - dstOffset);
  const Edges e = WalkEdges(r, distance);
  CommandWriter cmd(block);
  cmd.Reserve<0x58>();  // 22 dwords: 11 pairs
  cmd.Charge(11);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode | 0x80200);
  // The write side's pitch too: both places are the screen, and the
  // register still holds whatever surface the last Blt wrote to.
  cmd.Write(reg::Reg0x15dReadControl, block->dwCurPitchCode | 0x80200);
  cmd.Write(reg::CopySourceOffset, static_cast<DWORD>(distance));
  if (e.backward) {
    cmd.Write(reg::EdgeLongX, ((right >> s) + m) << 16);
    cmd.Write(reg::EdgeShortX, (left >> s) << 16);
  } else {
    cmd.Write(reg::EdgeLongX, (left >> s) << 16);
    cmd.Write(reg::EdgeShortX, ((right >> s) + m) << 16);
  }
  cmd.Write(reg::WordSpanBounds, left << 16 | right);
  cmd.Write(reg::EdgeStartY, e.startY);
  cmd.Write(reg::EdgeYStep, e.stepY);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(r.bottom - r.top));
  cmd.Write(reg::StartSpans, block->dwDrawCmdCopy);
  cmd.Commit();
}

void ScreenCopyFamily1And10(DriverBlock* block, const RECT& r, DWORD dstOffset, DWORD srcOffset) {
  SelectDisplayPixelSize(block);
  const LONG distance = static_cast<LONG>(srcOffset - dstOffset);
  const Edges e = WalkEdges(r, distance);
  const DWORD left = static_cast<DWORD>(r.left) << 16, right = static_cast<DWORD>(r.right) << 16;
  CommandWriter cmd(block);
  cmd.Reserve<0x50>();  // 20 dwords: 10 pairs
  cmd.Charge(10);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode | 0x200);
  cmd.Write(reg::CopySourceOffset, static_cast<DWORD>(distance));
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::EdgeLongX, e.backward ? right : left);
  cmd.Write(reg::EdgeShortX, e.backward ? left : right);
  cmd.Write(reg::EdgeStartY, e.startY);
  cmd.Write(reg::EdgeYStep, e.stepY);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(r.bottom - r.top));
  cmd.Write(reg::StartSpans, block->dwDrawCmdCopy);
  cmd.Commit();
}

QOVA_EXPORT void WINAPI QOVA_CopyBlt(DriverBlock* block, const RECT* rect, DWORD dstOffset,
                                     DWORD srcOffset) {
  block = ResolveBlock(block);
  if (!block || !block->lpBoard || !rect) return;
  // The caller's rectangle is read once and never written; the copy is
  // clipped to the screen and both of its places to the framebuffer.
  RECT r = *rect;
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, static_cast<LONG>(block->dwScreenWidth));
  r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(block->dwScreenHeight));
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (!InsideFrameBuffer(block, r, dstOffset) || !InsideFrameBuffer(block, r, srcOffset)) return;

  DriverBusy busy(block);
  // The pitch and pixel size words must be those of the current mode.
  if (ModeStateStale(block)) RebuildModeState(block);
  MakeDirectDrawCurrent(block);
  if (block->lpBoard->dwChipFamily == FAMILY_4)
    ScreenCopyFamily4(block, r, dstOffset, srcOffset);
  else
    ScreenCopyFamily1And10(block, r, dstOffset, srcOffset);
}
