// Family-1 blits through the source-read path and the texture unit: the
// keyed 1:1 copy, the stretch and the keyed stretch (S and T stepping in
// 11.21 fixed point), with the conversions they and family 10 share.
#include <cmath>

#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/blt_walk.h"
#include "ddraw/family1/blt.h"

using namespace ddblt;

LONG FloatToFixed21(float x) {
  const float scaled = x * 2097152.0f;  // 2^21, rounded to single precision
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483648.0f) return INT32_MAX;
  if (scaled < -2147483648.0f) return INT32_MIN;
  return static_cast<LONG>(std::nearbyint(scaled));  // the default mode: ties to even
}

void ConvertSourceColourKeyFamily1(const PixelFormatDesc* srcFmt, const DDCOLORKEY* key, DWORD* low,
                                   DWORD* high) {
  // Each field lands at the bottom of its byte (red 0, green 1, blue 2) at
  // its own width; the high bound of an RGB key takes byte 3 = 0xFF.
  auto rgb = [](DWORD k, DWORD rShift, DWORD rMask, DWORD gShift, DWORD gMask, DWORD bMask) {
    return (k >> rShift & rMask) | (k >> gShift & gMask) << 8 | (k & bMask) << 16;
  };
  const DWORD lo = key->dwColorSpaceLowValue, hi = key->dwColorSpaceHighValue;
  switch (srcFmt->dwChipFormat) {
    case 0x00: {  // 8:8:8(:8): red and blue change places, alpha goes
      auto swap = [](DWORD k) { return (k >> 16 & 0xFF) | (k & 0xFF00) | (k & 0xFF) << 16; };
      *low = swap(lo);
      *high = swap(hi) | 0xFF000000u;
      return;
    }
    case 0x01:  // (1:)5:5:5
      *low = rgb(lo, 10, 0x1F, 5, 0x1F, 0x1F);
      *high = rgb(hi, 10, 0x1F, 5, 0x1F, 0x1F) | 0xFF000000u;
      return;
    case 0x05:  // 3:3:2
      *low = rgb(lo, 5, 0x7, 2, 0x7, 0x3);
      *high = rgb(hi, 5, 0x7, 2, 0x7, 0x3) | 0xFF000000u;
      return;
    case 0x09:  // alpha in bit 7, 2:3:2
      *low = rgb(lo, 5, 0x3, 2, 0x7, 0x3);
      *high = rgb(hi, 5, 0x3, 2, 0x7, 0x3) | 0xFF000000u;
      return;
    case 0x0E:  // 8-bit palette index
      *low = lo & 0xFF;
      *high = hi;
      return;
    case 0x0F:  // 4-bit palette index
      *low = lo & 0xF;
      *high = hi;
      return;
    case 0x10:  // 5:6:5
      *low = rgb(lo, 11, 0x1F, 5, 0x3F, 0x1F);
      *high = rgb(hi, 11, 0x1F, 5, 0x3F, 0x1F) | 0xFF000000u;
      return;
    default:
      *low = lo;
      *high = hi;
      return;
  }
}

namespace {

constexpr DWORD TEXEL_KEY_TEST = 9;
constexpr DWORD DRAW_TEXTURED_AREA = 0x2040;
constexpr DWORD DRAW_AREA = 0x40;

DWORD FrameSize(const RECTL* r, bool wide) {
  return static_cast<DWORD>(wide ? r->right - r->left : r->bottom - r->top);
}

void DisplayPixelSize(DriverBlock* block) {
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);
}

// The stretch words of both stretches; `keyed` adds the texel test around
// them. The dispatch has checked that the source coordinates fit 11.21.
void Stretch(bool keyed, DriverBlock* block, const PixelFormatDesc* srcFmt, DDHAL_BLTDATA* request,
             RECTL* rSrc, RECTL* rDst, DWORD dstOffset, DWORD sourceWord) {
  const DWORD sw = FrameSize(rSrc, true), sh = FrameSize(rSrc, false);
  const DWORD dw = FrameSize(rDst, true), dh = FrameSize(rDst, false);
  if (!sw || !sh || !dw || !dh) return;
  const DWORD sStep =
      static_cast<DWORD>(FloatToFixed21(static_cast<float>(sw) / static_cast<float>(dw + 1)));
  const DWORD tStep =
      static_cast<DWORD>(FloatToFixed21(static_cast<float>(sh) / static_cast<float>(dh + 1)));
  const bool backward = WalkBackward(request, rSrc, rDst);
  bool revS, revT;
  StretchReversals(request, backward, &revS, &revT);
  // A reversed axis starts at its last texel, on both axes alike.
  const DWORD sStart = static_cast<DWORD>(revS ? rSrc->right - 1 : rSrc->left) << 21;
  const DWORD tStart = static_cast<DWORD>(revT ? rSrc->bottom - 1 : rSrc->top) << 21;
  DWORD low = 0, high = 0;
  if (keyed) ConvertSourceColourKeyFamily1(srcFmt, &request->bltFX.ddckSrcColorkey, &low, &high);

  DisplayPixelSize(block);
  CommandWriter cmd(block);
  cmd.Reserve<280>();  // 70 dwords; at most 26 pairs
  if (keyed) {
    cmd.Charge(3);
    cmd.Write(reg::Reg0x1e3TexelControl, TEXEL_KEY_TEST);
    cmd.Write(reg::TexelTestLower, low);
    cmd.Write(reg::TexelTestUpper, high);
  }
  cmd.Charge(16);  // 13 pairs; with the key, skipped when the first reading left 19
  cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode | 0x20000200);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::CopySourceOffset, sourceWord);
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::Reg0x091TexFamily1, 0);
  cmd.Write(reg::Fam1TexReadControl,
            0x4400001 | 11 << 1 | 11 << 5 | (3 + block->dwPixelSizeCode) << 9);
  cmd.Write(reg::TexCoordControl, 1);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Write(reg::TexSStart, sStart);
  cmd.Write(reg::TexTStart, tStart);
  cmd.Write(reg::TexSStepX, revS ? 0u - sStep : sStep);
  cmd.Write(reg::TexSStepY, 0);
  cmd.Write(reg::TexTStepX, 0);
  cmd.Charge(10);  // 9 pairs, and the key's end; skipped when the first reading left 26
  cmd.Write(reg::TexTStepY, revT ? 0u - tStep : tStep);
  WriteEdges(cmd, rDst, backward);
  cmd.Write(reg::EdgeLineCount, dh);
  cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::Fam1TexReadControl, 0);
  if (keyed) cmd.Write(reg::Reg0x1e3TexelControl, 0);
  cmd.Commit();
}

}  // namespace

void CopyRectKeyedFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                          RECTL* rDst, DWORD dstOffset, LONG baseDistance) {
  DWORD low, high;
  ConvertSourceColourKeyFamily1(srcFmt, &request->bltFX.ddckSrcColorkey, &low, &high);
  // Both surfaces have the screen's pitch.
  const int64_t offset = (int64_t{rSrc->top} - rDst->top) * block->dwScreenWidth + rSrc->left -
                         rDst->left + baseDistance;

  DisplayPixelSize(block);
  CommandWriter cmd(block);
  cmd.Reserve<280>();  // 70 dwords; 14 pairs
  cmd.Charge(14);
  cmd.Write(reg::Reg0x1e3TexelControl, TEXEL_KEY_TEST);
  cmd.Write(reg::FramebufferReadControl, block->dwCurPitchCode | 0x200);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::TexelTestLower, low);
  cmd.Write(reg::TexelTestUpper, high);
  cmd.Write(reg::CopySourceOffset, static_cast<DWORD>(offset));
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  WriteEdges(cmd, rDst, offset < 0);
  cmd.Write(reg::EdgeLineCount, FrameSize(rDst, false));
  cmd.Write(reg::StartSpans, DRAW_AREA);
  cmd.Write(reg::Reg0x1e3TexelControl, 0);
  cmd.Commit();
}

void StretchRectFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                        DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                        const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                        RECTL* rDst, DWORD dstOffset, DWORD sourceWord) {
  Stretch(false, block, srcFmt, request, rSrc, rDst, dstOffset, sourceWord);
}

void StretchRectKeyedFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                             DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                             const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                             RECTL* rDst, DWORD dstOffset, DWORD sourceWord) {
  Stretch(true, block, srcFmt, request, rSrc, rDst, dstOffset, sourceWord);
}
