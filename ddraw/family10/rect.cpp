// Family-10 fills and copies through the rectangle unit. Its size word
// holds 12 bits a side, so a larger rectangle goes as several tiles; a copy
// orders its tiles like the unit orders its pixels, from the side that
// reads ahead, so an overlapping copy keeps its source.
#include <algorithm>

#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/family1/blt.h"
#include "ddraw/family10/blt.h"

namespace {

constexpr DWORD TEXEL_KEY_TEST = 0xB;
constexpr DWORD LOGIC_COPY = 7;
constexpr DWORD LOGIC_KEYED_COPY = 0xB;

// The engines call this before they construct their CommandWriter, as Select2DPixelSize takes the
// block and not a writer. Nothing is selected when the display's size is already current.
void DisplayPixelSize(DriverBlock* block) {
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);
}

DWORD ByteOffset(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* s) {
  return static_cast<DWORD>(s->lpGbl->fpVidMem - block->fpFrameBuffer);
}

// The unit takes its pitch in pixels: 2048 bytes at 16 bits gives 1024. Surfaces under 8 bits
// would divide by zero, but Blt10Surface lets none through.
DWORD PixelPitch(const DDRAWI_DDRAWSURFACE_LCL* s) {
  return static_cast<DWORD>(s->lpGbl->lPitch) / (SurfaceBitCount(s) / 8);
}

// Calls tile(origin, width, height) for tiles of at most 4095 a side
// covering r; backward (bottom-up, right to left) for the sides the copy
// reads ahead on.
template <typename Tile>
void ForEachTile(const RECTL* r, bool upward, bool leftward, Tile tile) {
  // Both counts round up. A width of 5000 gives (5000 + 4094) / 4095 = 2 columns, 4095 and 905
  // pixels wide; a width of 0 gives none, so tile is never called.
  const LONG w = r->right - r->left, h = r->bottom - r->top;
  const LONG cols = (w + FAM10_MAX_SIDE - 1) / FAM10_MAX_SIDE;
  const LONG rows = (h + FAM10_MAX_SIDE - 1) / FAM10_MAX_SIDE;
  for (LONG j = 0; j < rows; ++j) {
    // Only the visiting order is reversed; the grid stays anchored at the top left, so the short
    // tile is still the last column or row. With leftward set, the 5000-pixel example draws its
    // 905-pixel tile first.
    const LONG row = upward ? rows - 1 - j : j;
    const LONG y = r->top + row * FAM10_MAX_SIDE;
    const LONG ph = std::min(FAM10_MAX_SIDE, r->bottom - y);
    for (LONG i = 0; i < cols; ++i) {
      const LONG col = leftward ? cols - 1 - i : i;
      const LONG x = r->left + col * FAM10_MAX_SIDE;
      // x must not be negative, or its sign bits would spill into the y half; the dispatch's
      // clipping ensures that.
      tile(static_cast<DWORD>(y) << 16 | static_cast<DWORD>(x),
           static_cast<DWORD>(std::min(FAM10_MAX_SIDE, r->right - x)), static_cast<DWORD>(ph));
    }
  }
}

// The source words of both copies: 5 pairs.
void WriteCopySource(CommandWriter& cmd, const DriverBlock* block,
                     const DDRAWI_DDRAWSURFACE_LCL* src, const DDRAWI_DDRAWSURFACE_LCL* dst,
                     const RECTL* rSrc, const RECTL* rDst) {
  // Source minus destination is the same for every tile, so a tile needs only its own destination
  // origin and the unit finds the matching source.
  const DWORD dx = static_cast<DWORD>(rSrc->left - rDst->left);
  const DWORD dy = static_cast<DWORD>(rSrc->top - rDst->top);
  cmd.Write(reg::Fam10DestOffset, ByteOffset(block, dst));
  cmd.Write(reg::Fam10DestPitch, PixelPitch(dst));
  cmd.Write(reg::Fam10SourceOffset, ByteOffset(block, src));
  cmd.Write(reg::Fam10SourcePitch, PixelPitch(src));
  // dx is masked so that a negative value doesn't overwrite dy; the shift drops dy's upper half by
  // itself. With dx = -8 and dy = 2 the word is 0x0002FFF8.
  cmd.Write(reg::Reg0x5e2Fam10, (dx & 0xFFFF) | dy << 16);
}

}  // namespace

void FillRectFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                      const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD value) {
  const DWORD bits = SurfaceBitCount(dst);
  // The colour is repeated to fill 32 bits: 0x2A at 8 bits becomes 0x2A2A2A2A, and 0xF800 at 16
  // bits becomes 0xF800F800. The masks drop stray high bits that would otherwise corrupt the
  // neighbouring copies.
  const DWORD v = bits == 8    ? (value & 0xFF) * 0x01010101u
                  : bits == 16 ? (value & 0xFFFF) * 0x00010001u
                               : value;
  DisplayPixelSize(block);
  CommandWriter cmd(block);
  ForEachTile(rDst, false, false, [&](DWORD origin, DWORD w, DWORD h) {
    cmd.Reserve<40>();  // 10 dwords; 5 pairs
    cmd.Charge(5);
    cmd.Write(reg::BlockFillColour, v);
    cmd.Write(reg::Fam10DestOffset, ByteOffset(block, dst));
    cmd.Write(reg::Fam10DestPitch, PixelPitch(dst));
    cmd.Write(reg::Fam10RectOrigin, origin);
    // Height sits in bits 16 to 27 and width in bits 0 to 11, so 640 by 480 gives 0x31E00280. A
    // height of 4096 would reach bit 28, which belongs to the operation; the tile limit prevents
    // it.
    cmd.Write(reg::Fam10RectSize, h << 16 | w | FAM10_OP_FILL);
  });
  cmd.Commit();
}

void CopyRectFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst, LONG pixelPitch,
                      DWORD dstOffset, LONG baseDistance, DWORD logicOp) {
  DisplayPixelSize(block);
  CommandWriter cmd(block);
  // A source above the destination means the copy moves down, so the bottom tiles go first, before
  // upper tiles overwrite the rows they read. Sideways moves follow the same rule with leftward.
  // When both edges match, the order is plain top-down, left to right.
  const bool upward = rSrc->top < rDst->top;
  const bool leftward = rSrc->left < rDst->left;
  ForEachTile(rDst, upward, leftward, [&](DWORD origin, DWORD w, DWORD h) {
    cmd.Reserve<64>();  // 16 dwords; 8 pairs
    cmd.Charge(8);
    cmd.Write(reg::LogicOpControl, LOGIC_COPY);
    WriteCopySource(cmd, block, src, dst, rSrc, rDst);
    cmd.Write(reg::Fam10RectOrigin, origin);
    cmd.Write(reg::Fam10RectSize, h << 16 | w | FAM10_OP_COPY);
  });
  cmd.Commit();
}

void CopyRectKeyedFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                           DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                           const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                           RECTL* rDst, DWORD dstOffset, LONG baseDistance) {
  DWORD low, high;
  // The key is converted once, as its bounds hold for all tiles. A 5:6:5 key of 0xF81F in both
  // bounds gives low 0x001F001F and high 0xFF1F001F.
  ConvertSourceColourKeyFamily1(srcFmt, &request->bltFX.ddckSrcColorkey, &low, &high);
  DisplayPixelSize(block);
  CommandWriter cmd(block);
  const bool upward = rSrc->top < rDst->top;
  const bool leftward = rSrc->left < rDst->left;
  ForEachTile(rDst, upward, leftward, [&](DWORD origin, DWORD w, DWORD h) {
    cmd.Reserve<120>();  // 30 dwords; 14 pairs
    cmd.Charge(15);
    // The test is switched on and off within each tile's group, so every tile carries its full
    // state and no key test stays on for later drawing.
    cmd.Write(reg::Reg0x1e3TexelControl, TEXEL_KEY_TEST);
    cmd.Write(reg::TexelTestLower, low);
    cmd.Write(reg::TexelTestUpper, high);
    cmd.Write(reg::LogicOpControl, LOGIC_KEYED_COPY);
    WriteCopySource(cmd, block, src, dst, rSrc, rDst);
    cmd.Write(reg::Fam10RectOrigin, origin);
    // The keyed copy takes its lines from the edge walk's line count.
    cmd.Write(reg::Fam10RectSize, w | FAM10_OP_COPY);
    // The size word above leaves its height bits zero, so this count must be written for each
    // tile, before StartSpans; the last row of tiles may be shorter than the others.
    cmd.Write(reg::EdgeLineCount, h);
    cmd.Write(reg::StartSpans, 0x8000040);
    cmd.Write(reg::Reg0x1e3TexelControl, 0);
  });
  cmd.Commit();
}
