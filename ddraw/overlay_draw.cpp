// The emulated overlay's redraw: the clip list, the unkeyed draw (the
// source scaled onto each clip rectangle), the keyed draw (the source
// scaled once into the scratch buffer, then copied onto each clip rectangle
// where the destination shows the key) and the key-mask capture.
#include <algorithm>
#include <cmath>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/paths2d.h"
#include "core/pixelformat.h"
#include "ddraw/family4/texpath.h"
#include "ddraw/overlay.h"
#include "ddraw/videoport.h"
#include "platform/ddk/overlay.h"

namespace {

// Sources with this chip format get the YUV texel test during scaling and a different texel format
// word; every other format is scaled with the test off.
constexpr DWORD CHIPFMT_YUY2 = 0x13;
constexpr DWORD DITHER_UNKEYED = 0x403;
constexpr DWORD DITHER_KEYED_PASS1 = 0x2403;
constexpr DWORD DITHER_CAPTURE = 0x401;
constexpr DWORD TEXEL_TEST_RANGE = 0x22;
constexpr DWORD READ_SCRATCH_AS_SOURCE = 0x200;
constexpr DWORD ONE_16_16 = 0x10000;
// Top byte of a 32-bit texel. The capture sets it in the flat colour it draws with, and the keyed
// copy uses it as the lower limit of its range test, so the two uses have to stay equal.
constexpr DWORD KEY_ALPHA = 0xFF000000u;
// The three bits of each byte that a 5-bit component leaves open once it sits in the top of its
// byte. Or-ing them into the lower limit gives the upper limit of a 5:5:5 key.
constexpr DWORD KEY_555_LOW_BITS = 0x070707;

using blt4::DRAW_TEXTURED_AREA;
using blt4::FETCH_BILINEAR;
using blt4::FETCH_POINT;
using blt4::ONE_12_20;

DDRAWI_DDRAWSURFACE_LCL* Dest(const DriverBlock* block) {
  return static_cast<DDRAWI_DDRAWSURFACE_LCL*>(block->overlay.lpOverlayDest);
}

// Gives nullptr unless the whole chain down to the GetClipList entry is present, so a caller that
// gets a pointer can call through lpVtbl without further tests.
DDRAWI_DDRAWCLIPPER_INT* ClipperOf(const DDRAWI_DDRAWSURFACE_LCL* s) {
  if (!s || !s->lpSurfMore) return nullptr;
  DDRAWI_DDRAWCLIPPER_INT* c = s->lpSurfMore->lpDDIClipper;
  return c && c->lpVtbl && c->lpVtbl->GetClipList ? c : nullptr;
}

// Texel format word of a source: YUY2 converts to RGB in the texel test.
DWORD TexelFormatOf(const PixelFormatDesc* f) {
  return blt4::TexelFormatWord(f, f->dwChipFormat == CHIPFMT_YUY2 ? 0 : 0x20);
}

// Bilinear fetching needs both the device 9 test and the bFilterVideo setting. It serves only the
// scaling draws; passes that read the destination as a texture ask for FETCH_POINT, since blended
// neighbours would spoil a comparison with the key.
DWORD FetchWord(const DriverBlock* block) {
  return IsDevice9(block->lpBoard) && g.bFilterVideo ? FETCH_BILINEAR : FETCH_POINT;
}

// What the redraw needs of a surface, as the family-4 engines derive it.
struct Place {
  DWORD offset;     // pixels from the aperture base
  LONG pitch;       // pixels
  DWORD pitchCode;  // partial products
  // Goes into the pixel size register and, shifted to bit 19, into the texture layout word.
  // DrawKeyed also uses it as the shift from pixels to bytes: with a code of 1, a row of 640
  // pixels needs 1280 bytes.
  DWORD sizeCode;
};

// The pitch code is derived from the pitch in pixels, not in bytes, so the pitch has to be
// converted first.
Place PlaceOf(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* s) {
  const LONG pitch = Blt4PixelPitch(s);
  return {Blt4PixelOffset(block, s), pitch, Blt4PitchCode(block, pitch), blt4::TexSizeCode(s)};
}

// Destination coordinates to source coordinates: map(x) = (x + offset) x
// scale + 0.499, rounded to the nearest integer (ties to even).
struct Mapping {
  float xScale, yScale, xOffset, yOffset;

  // Both rectangles must be non-empty: an empty destination would divide by zero here, and an
  // empty source would give a zero scale that the offset lines then divide by. DrawOverlay tests
  // both before it calls this.
  static Mapping Of(const OverlayRect& s, const OverlayRect& d) {
    Mapping m;
    m.xScale = static_cast<float>(static_cast<DWORD>(s.right - s.left)) /
               static_cast<float>(int64_t{d.right} - d.left);
    m.yScale = static_cast<float>(static_cast<DWORD>(s.bottom - s.top)) /
               static_cast<float>(int64_t{d.bottom} - d.top);
    // The offset is in destination pixels, because Map adds it before scaling. A source 0..320
    // shown at 100..740 gives a scale of 0.5 and an offset of -100, so x = 100 maps to 0 (0.499
    // rounded), x = 101 to 1 (0.999) and x = 740 to 320 (320.499).
    m.xOffset = static_cast<float>(s.left) / m.xScale - static_cast<float>(d.left);
    m.yOffset = static_cast<float>(s.top) / m.yScale - static_cast<float>(d.top);
    return m;
  }
  static LONG Map(LONG v, float offset, float scale) {
    const float f = static_cast<float>((static_cast<double>(v) + offset) * scale + 0.499);
    return static_cast<LONG>(std::nearbyint(f));
  }
  LONG X(LONG x) const { return Map(x, xOffset, xScale); }
  LONG Y(LONG y) const { return Map(y, yOffset, yScale); }
};

// A 12.20 step from a source span over a destination span (> 0).
DWORD Step(LONG sourceSpan, LONG destSpan) {
  // The shift is done in 64 bits because a span of 2048 shifted by 20 is 0x80000000, which a
  // signed 32-bit value cannot hold. 320 source pixels over 640 destination pixels give 0x80000,
  // half a texel per pixel.
  return static_cast<DWORD>((static_cast<int64_t>(sourceSpan) << 20) / destSpan);
}

DWORD Fixed20(LONG v) { return static_cast<DWORD>(v) << 20; }
DWORD Fixed16(LONG v) { return static_cast<DWORD>(v) << 16; }

// Right and bottom are exclusive, so they may equal the surface's size. The strict comparisons
// also reject empty rectangles, which Mapping::Of relies on.
bool SourceFits(const OverlayRect& s, const DDRAWI_DDRAWSURFACE_LCL* source) {
  const DDRAWI_DDRAWSURFACE_GBL* g = source->lpGbl;
  return s.left >= 0 && s.top >= 0 && s.right > s.left && s.bottom > s.top &&
         s.right <= g->wWidth && s.bottom <= g->wHeight && s.right <= OVERLAY_MAX_SOURCE &&
         s.bottom <= OVERLAY_MAX_SOURCE;
}

// Clips the list's rectangles to the destination rectangle and the
// destination surface, drops the empty ones and recomputes the bound.
// False when nothing is left to draw.
bool ClipToDestination(RGNDATA* list, const OverlayRect& d, const DDRAWI_DDRAWSURFACE_GBL* g) {
  const LONG left = std::max<LONG>(d.left, 0), top = std::max<LONG>(d.top, 0);
  const LONG right = std::min<LONG>(d.right, g->wWidth),
             bottom = std::min<LONG>(d.bottom, g->wHeight);
  DWORD kept = 0;
  // The bound starts inside out, with the far edges as its left and top, so the first kept
  // rectangle sets all four sides. For a 640 x 480 area it starts as left 640, top 480, right 0,
  // bottom 0. When nothing is kept it stays that way, and the false result keeps callers from
  // using it.
  RECT bound{right, bottom, left, top};
  for (DWORD i = 0; i < list->rdh.nCount; ++i) {
    RECT c = list->rects[i];
    c.left = std::max(c.left, left);
    c.top = std::max(c.top, top);
    c.right = std::min(c.right, right);
    c.bottom = std::min(c.bottom, bottom);
    // Dropping empty rectangles is also what keeps the divisors of Step above zero, both for
    // single rectangles and for the bound's width and height.
    if (c.right <= c.left || c.bottom <= c.top) continue;
    bound.left = std::min(bound.left, c.left);
    bound.top = std::min(bound.top, c.top);
    bound.right = std::max(bound.right, c.right);
    bound.bottom = std::max(bound.bottom, c.bottom);
    // The list is compacted in place. kept never exceeds i, so a write cannot land on a rectangle
    // that has not been read yet.
    list->rects[kept++] = c;
  }
  list->rdh.nCount = kept;
  list->rdh.rcBound = bound;
  return kept > 0;
}

// The words that bind a surface as the texture: 6 pairs. The scaling
// passes give the layout before the format, the passes that read the
// destination itself the format first.
void BindTexture(CommandWriter& cmd, const Place& texture, const PixelFormatDesc* textureFmt,
                 DWORD fetch, bool layoutFirst) {
  cmd.Write(reg::TexLevelAddress, texture.offset);
  cmd.Write(reg::TexCoordControl, 1);
  cmd.Write(reg::TexelCombineMode, 7);
  cmd.Write(reg::TexFetchControl, fetch);
  // Pitch code and size code share one word, with the size code starting at bit 19.
  const DWORD layout = texture.pitchCode | texture.sizeCode << 19;
  if (layoutFirst) cmd.Write(reg::TexLevelLayout, layout);
  cmd.Write(reg::TexelFormat, TexelFormatOf(textureFmt));
  if (!layoutFirst) cmd.Write(reg::TexLevelLayout, layout);
}

// The words that point the 2D engine at the target and the texture unit at
// the source of a scaling pass: 9 pairs.
void WriteSourceWords(CommandWriter& cmd, const Place& target, const Place& texture,
                      const PixelFormatDesc* textureFmt, DWORD fetch) {
  cmd.Write(reg::WriteBaseOffset, target.offset);
  cmd.Write(reg::FramebufferReadControl, target.pitchCode);
  cmd.Write(reg::LogicOpControl, 0);
  BindTexture(cmd, texture, textureFmt, fetch, true);
}

// The edge words of one rectangle and the start: 5 pairs (EdgeYStep is
// written once per pass).
void WriteSpan(CommandWriter& cmd, LONG left, LONG right, LONG top, LONG bottom) {
  cmd.Write(reg::EdgeLongX, Fixed16(left));
  cmd.Write(reg::EdgeShortX, Fixed16(right));
  cmd.Write(reg::EdgeStartY, Fixed16(top));
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(bottom - top));
  cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
}

// Only the DMA path needs the flush. The drawing functions call this after Commit, so that the
// flushed stream includes their last words.
void HandToDma(DriverBlock* block) {
  if (block->lpBoard->dwCommandPath == PATH_DMA) FlushCommandStream(block);
}

// Scales the source separately for each clip rectangle, straight onto the destination. It needs no
// scratch buffer, and so takes the mapping rather than one source box. Registers that hold for the
// whole pass are written once ahead of the loop.
void DrawUnkeyed(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* source, const RGNDATA* list,
                 const Mapping& m) {
  if (ModeStateStale(block)) RebuildModeState(block);
  DDRAWI_DDRAWSURFACE_LCL* dest = Dest(block);
  const PixelFormatDesc* srcFmt = GetSurfacePixelFormat(source);
  const PixelFormatDesc* dstFmt = GetSurfacePixelFormat(dest);
  const bool yuv = srcFmt->dwChipFormat == CHIPFMT_YUY2;
  DriverBusy busy(block);
  MakeDirectDrawCurrent(block);
  blt4::DisplayPixelSize(block);
  const Place dst = PlaceOf(block, dest);
  const Place src = PlaceOf(block, source);

  CommandWriter cmd(block);
  cmd.Reserve<70 * 4>();
  cmd.Charge(16);  // 16 pairs
  cmd.Write(reg::DitherControl, blt4::DitherWord(DITHER_UNKEYED, dstFmt));
  cmd.Write(reg::PixelSizeCode, dst.sizeCode);
  WriteSourceWords(cmd, dst, src, srcFmt, FetchWord(block));
  cmd.Write(reg::TexelTestControl, yuv ? blt4::TEXEL_TEST_YUV : 0);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::TexSStepY, 0);
  cmd.Write(reg::TexTStepX, 0);
  cmd.Write(reg::EdgeYStep, ONE_16_16);

  for (DWORD i = 0; i < list->rdh.nCount; ++i) {
    const RECT& r = list->rects[i];
    // Both edges go through the same mapping, so two rectangles that share an edge also share the
    // source coordinate there and the picture continues across the seam. At half scale with the
    // destination at 100, a rectangle 100..356 reads 0..128 and its step is 0x80000.
    const LONG sL = m.X(r.left), sR = m.X(r.right), sT = m.Y(r.top), sB = m.Y(r.bottom);
    // Reserve counts bytes and Charge counts pairs of two words: 9 pairs are 18 words of 4 bytes.
    // A register write added to the loop, or to WriteSpan, has to be added to both.
    cmd.Reserve<18 * 4>();
    cmd.Charge(9);  // 9 pairs
    cmd.Write(reg::TexSStart, Fixed20(sL));
    cmd.Write(reg::TexTStart, Fixed20(sT));
    cmd.Write(reg::TexSStepX, Step(sR - sL, r.right - r.left));
    cmd.Write(reg::TexTStepY, Step(sB - sT, r.bottom - r.top));
    WriteSpan(cmd, r.left, r.right, r.top, r.bottom);
  }

  cmd.Reserve<10 * 4>();
  cmd.Charge(5);  // at most 5 pairs
  cmd.Write(reg::DitherControl, 0);
  // For a source that is not YUY2 the test control was already written as 0 above, hence one pair
  // fewer.
  if (yuv) cmd.Write(reg::TexelTestControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Write(reg::TexFetchControl, 0);
  cmd.Commit();
  HandToDma(block);
}

// Draws in two passes, since the destination has to be read as the texture to find the key, which
// leaves the texture unit unable to scale the source at the same time. The first pass scales the
// part of the source under the clip list's bound into the scratch buffer; the second copies it,
// pixel for pixel, where the destination carries the key mark.
void DrawKeyed(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* source, const RGNDATA* list,
               const OverlayRect& box, DWORD periodic) {
  OverlayState& o = block->overlay;
  const RECT& b = list->rdh.rcBound;
  const LONG w = b.right - b.left, h = b.bottom - b.top;

  // 1. The key mask is captured again every OVERLAY_CAPTURE_PERIOD
  // periodic redraws, and at every other redraw.
  if (o.lOverlayCaptureCountdown != 0) {
    // A countdown of 0 turns the capture off here, as the test above skips it and nothing in this
    // function starts it again. From 15, a periodic redraw leaves 14, while any other redraw takes
    // off the full 15 and so captures at once.
    o.lOverlayCaptureCountdown -= periodic ? 1 : OVERLAY_CAPTURE_PERIOD;
    if (o.lOverlayCaptureCountdown <= 0) {
      CaptureOverlayKeyMask(block);
      o.lOverlayCaptureCountdown = OVERLAY_CAPTURE_PERIOD;
    }
  }

  // Taken only after the capture, which holds a DriverBusy of its own.
  DriverBusy busy(block);
  MakeDirectDrawCurrent(block);
  if (ModeStateStale(block)) RebuildModeState(block);
  DDRAWI_DDRAWSURFACE_LCL* dest = Dest(block);
  const PixelFormatDesc* srcFmt = GetSurfacePixelFormat(source);
  const PixelFormatDesc* dstFmt = GetSurfacePixelFormat(dest);
  // The same two layouts CaptureOverlayKeyMask accepts: 16 bits with red at 0x7C00 (5:5:5), or 32
  // bits. In any other mode no mask is captured, so there is nothing for the second pass to test.
  const bool keyable =
      (block->dwPixelSizeCode == PSIZE_16BPP && block->ddpfDisplay.dwRBitMask == 0x7C00) ||
      block->dwPixelSizeCode == PSIZE_32BPP;
  const Place dst = PlaceOf(block, dest);
  // The scratch buffer must exist and one of its rows must hold the bound's width in bytes, or the
  // first pass would run over into the next row.
  if (!keyable || !o.fpOverlayScratch ||
      o.dwOverlayScratchPitch < (static_cast<DWORD>(w) << dst.sizeCode))
    return;
  blt4::DisplayPixelSize(block);
  const Place src = PlaceOf(block, source);
  const DWORD bits = SurfaceBitCount(dest);
  const LONG scratchPitch = Blt4PitchToPixels(static_cast<LONG>(o.dwOverlayScratchPitch), bits);
  // The scratch buffer lies in the frame buffer, so its distance from fpFrameBuffer, turned into
  // pixels, is its offset. It takes the destination's size code because the second pass copies
  // pixels without converting them.
  const Place scratch = {
      Blt4BytesToPixels(static_cast<DWORD>(o.fpOverlayScratch - block->fpFrameBuffer), bits),
      scratchPitch, Blt4PitchCode(block, scratchPitch), dst.sizeCode};
  // The steps cover the whole bound at once, so all clip rectangles are cut from one scaled
  // picture.
  const DWORD xStep = Step(box.right - box.left, w);
  const DWORD yStep = Step(box.bottom - box.top, h);
  const bool yuv = srcFmt->dwChipFormat == CHIPFMT_YUY2;

  // 5. Pass 1: the scaled overlay into the scratch buffer.
  CommandWriter cmd(block);
  cmd.Reserve<80 * 4>();
  cmd.Charge(40);
  cmd.Write(reg::DitherControl, blt4::DitherWord(DITHER_KEYED_PASS1, dstFmt));
  cmd.Write(reg::PixelSizeCode, dst.sizeCode);
  WriteSourceWords(cmd, scratch, src, srcFmt, FetchWord(block));
  cmd.Write(reg::TexelTestControl, yuv ? blt4::TEXEL_TEST_YUV : 0);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::TexSStart, Fixed20(box.left));
  cmd.Write(reg::TexTStart, Fixed20(box.top));
  cmd.Write(reg::TexSStepX, xStep);
  cmd.Write(reg::TexSStepY, 0);
  cmd.Write(reg::TexTStepX, 0);
  cmd.Write(reg::TexTStepY, yStep);
  cmd.Charge(12);
  // The picture goes to the scratch buffer's own origin: scratch pixel (0, 0) stands for the
  // bound's top left corner on the destination.
  cmd.Write(reg::EdgeLongX, 0);
  cmd.Write(reg::EdgeShortX, Fixed16(w));
  cmd.Write(reg::EdgeStartY, 0);
  cmd.Write(reg::EdgeYStep, ONE_16_16);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(h));
  cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
  cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::TexelTestControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);

  // 6. Pass 2: the scratch buffer onto the destination where the
  // destination's own pixels pass the range test.
  cmd.Reserve<40 * 4>();
  cmd.Charge(20);  // 20 pairs
  cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::TexelTestControl, TEXEL_TEST_RANGE);
  // The read control now carries the scratch buffer's pitch, so the destination's pitch is given
  // in the separate read control written below.
  cmd.Write(reg::FramebufferReadControl, scratch.pitchCode | READ_SCRATCH_AS_SOURCE);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::WriteBaseOffset, dst.offset);
  cmd.Write(reg::Reg0x15dReadControl, dst.pitchCode);
  // Adding dst.offset + x + y * scratch pitch to this value gives the scratch pixel (x - b.left, y
  // - b.top). With the bound at (100, 50), a pitch of 640, the scratch buffer at 500000 and the
  // destination at 0, it is 500000 - 32000 - 100 = 467900; pixel (100, 50) adds 32100 and lands on
  // 500000. A negative result simply wraps, as the arithmetic is unsigned.
  cmd.Write(reg::CopySourceOffset,
            scratch.offset - static_cast<DWORD>(b.top) * static_cast<DWORD>(scratch.pitch) -
                dst.offset - static_cast<DWORD>(b.left));
  BindTexture(cmd, dst, dstFmt, FETCH_POINT, false);
  // The limits let through every texel whose top byte is 0xFF, whatever its colour. The key itself
  // is not compared here; that was done by the capture, which draws with this byte set.
  cmd.Write(reg::TexelTestLower, KEY_ALPHA);
  cmd.Write(reg::TexelTestUpper, 0xFFFFFFFFu);
  cmd.Write(reg::TexSStepX, ONE_12_20);
  cmd.Write(reg::TexSStepY, 0);
  cmd.Write(reg::TexTStepX, 0);
  cmd.Write(reg::TexTStepY, ONE_12_20);
  cmd.Write(reg::EdgeYStep, ONE_16_16);

  for (DWORD i = 0; i < list->rdh.nCount; ++i) {
    const RECT& r = list->rects[i];
    cmd.Reserve<14 * 4>();
    cmd.Charge(7);  // 7 pairs
    // Texture coordinates equal the destination coordinates and the steps are one texel per pixel,
    // so each pixel is judged by its own value.
    cmd.Write(reg::TexSStart, Fixed20(r.left));
    cmd.Write(reg::TexTStart, Fixed20(r.top));
    WriteSpan(cmd, r.left, r.right, r.top, r.bottom);
  }

  cmd.Reserve<10 * 4>();
  cmd.Charge(5);  // 5 pairs
  cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::TexelTestControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Write(reg::TexFetchControl, 0);
  cmd.Commit();
  HandToDma(block);
}

}  // namespace

// Asks the clipper twice: once without a buffer for the size, then for the list itself. The buffer
// belongs to the block and is kept between redraws, so the returned pointer must not be freed by
// the caller, and the next call overwrites what it points to.
RGNDATA* GetOverlayClipList(DriverBlock* block) {
  OverlayState& o = block->overlay;
  DDRAWI_DDRAWCLIPPER_INT* clipper = ClipperOf(Dest(block));
  if (!clipper) return nullptr;
  const OverlayRect& d = o.rcOverlayDest;
  RECT rect{d.left, d.top, d.right, d.bottom};
  DWORD size = 0;
  if (clipper->lpVtbl->GetClipList(clipper, &rect, nullptr, &size) != DD_OK) return nullptr;
  if (size > o.dwOverlayClipListSize) {
    // The old contents are not needed, so the buffer is freed before the larger one is allocated.
    // If that fails, the size is set to 0 along with the null pointer, and the next call tries
    // again.
    if (o.lpOverlayClipList) HeapFree(g.SharedHeap, 0, o.lpOverlayClipList);
    o.lpOverlayClipList = HeapAlloc(g.SharedHeap, 0, size);
    o.dwOverlayClipListSize = o.lpOverlayClipList ? size : 0;
    if (!o.lpOverlayClipList) return nullptr;
  }
  // The list is read only as far as the buffer holds it.
  const DWORD room = o.dwOverlayClipListSize;
  // Also keeps the unsigned subtraction in the count test below from wrapping.
  if (room < sizeof(RGNDATAHEADER)) return nullptr;
  auto* list = static_cast<RGNDATA*>(o.lpOverlayClipList);
  DWORD given = room;
  if (clipper->lpVtbl->GetClipList(clipper, &rect, list, &given) != DD_OK) return nullptr;
  const DWORD count = list->rdh.nCount;
  // The count comes from the clipper and is checked against the buffer before any rectangle is
  // read. With a 32-byte header and 16-byte rectangles, a buffer of 64 bytes admits at most 2.
  if (count < 1 || count > (room - sizeof(RGNDATAHEADER)) / sizeof(RECT)) return nullptr;
  RECT bound = list->rects[0];
  for (DWORD i = 1; i < count; ++i) {
    const RECT& c = list->rects[i];
    bound.left = std::min(bound.left, c.left);
    bound.top = std::min(bound.top, c.top);
    bound.right = std::max(bound.right, c.right);
    bound.bottom = std::max(bound.bottom, c.bottom);
  }
  list->rdh.rcBound = bound;
  return list;
}

void DrawOverlay(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* source, DWORD periodic) {
  const OverlayState& o = block->overlay;
  DDRAWI_DDRAWSURFACE_LCL* dest = Dest(block);
  const OverlayRect& s = o.rcOverlaySrc;
  const OverlayRect& d = o.rcOverlayDest;
  // Empty rectangles scale by nothing, and a source the surface does not
  // hold cannot be read.
  if (!source || !source->lpGbl || !dest || !dest->lpGbl || d.right <= d.left ||
      d.bottom <= d.top || !SourceFits(s, source))
    return;
  RGNDATA* list = GetOverlayClipList(block);
  // The list is clipped in place, which replaces the bound computed by GetOverlayClipList. The
  // source box below has to come from this clipped bound.
  if (!list || !ClipToDestination(list, d, dest->lpGbl)) return;

  // 2. The source box of the clip list's bound.
  const Mapping m = Mapping::Of(s, d);
  const RECT& b = list->rdh.rcBound;
  // Where the bound touches the destination rectangle's edge, the exact source edge is taken, so
  // rounding cannot shift it. OverlayRect is filled in the order left, right, top, bottom, unlike
  // RECT with its left, top, right, bottom.
  const OverlayRect box = {
      b.left == d.left ? s.left : m.X(b.left), b.right == d.right ? s.right : m.X(b.right),
      b.top == d.top ? s.top : m.Y(b.top), b.bottom == d.bottom ? s.bottom : m.Y(b.bottom)};

  // 3. A video buffer the port still fills is waited for, within bounds.
  if (block->videoPort.bRunning && (source->ddsCaps.dwCaps & DDSCAPS_VIDEOPORT) &&
      WaitForVideoBuffer(block) == VideoBufferWait::TimedOut)
    return;

  // All bits set means that there is no destination key. The unkeyed draw maps each rectangle for
  // itself and needs the mapping; the keyed one scales once and needs the box.
  if (o.dwOverlayDestKey == 0xFFFFFFFFu)
    DrawUnkeyed(block, source, list, m);
  else
    DrawKeyed(block, source, list, box, periodic);
}

// Marks the destination pixels that show the key. The rectangle is read as a texture and drawn
// over itself in place, and only texels within the key's range are written, in a flat colour with
// the top byte set. DrawKeyed's second pass looks for that byte.
void CaptureOverlayKeyMask(DriverBlock* block) {
  if (ModeStateStale(block)) RebuildModeState(block);
  const OverlayState& o = block->overlay;
  DDRAWI_DDRAWSURFACE_LCL* dest = Dest(block);
  if (!dest || !dest->lpGbl) return;
  // Only the part of the destination rectangle on the surface is redrawn:
  // the rest is no pixel of it.
  const OverlayRect& r = o.rcOverlayDest;
  const OverlayRect d = {std::max<LONG>(r.left, 0), std::min<LONG>(r.right, dest->lpGbl->wWidth),
                         std::max<LONG>(r.top, 0), std::min<LONG>(r.bottom, dest->lpGbl->wHeight)};
  if (d.right <= d.left || d.bottom <= d.top) return;
  const PixelFormatDesc* dstFmt = GetSurfacePixelFormat(dest);
  DWORD k = o.dwOverlayDestKey;
  if (block->dwPixelSizeCode == PSIZE_16BPP) {
    if (block->ddpfDisplay.dwRBitMask != 0x7C00) return;
    // The bits above the colour are removed from the key, here bit 15 and in 32-bit modes the top
    // byte, so that only colour bits enter the limits.
    k &= ~0x8000u;
  } else if (block->dwPixelSizeCode == PSIZE_32BPP) {
    k &= ~0xFF000000u;
  } else {
    return;
  }
  DriverBusy busy(block);
  MakeDirectDrawCurrent(block);
  blt4::DisplayPixelSize(block);

  DWORD lower = k, upper = k;
  // The limits have to be in the byte order the texel test sees, with red lowest. For format 0,
  // key 0x112233 becomes 0x332211 for both limits. For format 1, key 0x7C1F gives 0xF800F8 to
  // 0xFF07FF, which allows for the low bits a 5-bit component lacks. Other formats use the masked
  // key unchanged.
  if (dstFmt->dwChipFormat == 0) {
    lower = upper = KeyBgrOf888(k);
  } else if (dstFmt->dwChipFormat == 1) {
    lower = KeyBgrOf555(k);
    upper = lower | KEY_555_LOW_BITS;
  }
  const Place dst = PlaceOf(block, dest);

  CommandWriter cmd(block);
  cmd.Reserve<70 * 4>();
  cmd.Charge(35);
  cmd.Write(reg::DitherControl, blt4::DitherWord(DITHER_CAPTURE, dstFmt));
  cmd.Write(reg::TexelTestControl, TEXEL_TEST_RANGE);
  cmd.Write(reg::WriteBaseOffset, dst.offset);
  cmd.Write(reg::FlatColour, lower | KEY_ALPHA);
  cmd.Write(reg::ShadingControl, lower);
  cmd.Write(reg::FramebufferReadControl, dst.pitchCode);
  cmd.Write(reg::LogicOpControl, 0);
  BindTexture(cmd, dst, dstFmt, FETCH_POINT, false);
  cmd.Write(reg::TexelTestLower, lower);
  cmd.Write(reg::TexelTestUpper, upper);
  // Start and steps make texel and pixel coincide, so the clipped corner serves as both the
  // texture start and the edge start, in 12.20 and 16.16 form.
  cmd.Write(reg::TexSStart, Fixed20(d.left));
  cmd.Write(reg::TexTStart, Fixed20(d.top));
  cmd.Write(reg::TexSStepX, ONE_12_20);
  cmd.Write(reg::TexSStepY, 0);
  cmd.Write(reg::TexTStepX, 0);
  cmd.Write(reg::TexTStepY, ONE_12_20);
  cmd.Write(reg::EdgeLongX, Fixed16(d.left));
  cmd.Write(reg::EdgeShortX, Fixed16(d.right));
  cmd.Write(reg::EdgeStartY, Fixed16(d.top));
  cmd.Write(reg::EdgeYStep, ONE_16_16);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(d.bottom - d.top));
  cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
  // The registers are put back to 0 as after the other draws, so that the range test and the
  // texture fetch do not carry over into later drawing.
  cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::TexelTestControl, 0);
  cmd.Write(reg::ShadingControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Write(reg::TexFetchControl, 0);
  cmd.Commit();
  HandToDma(block);
}
