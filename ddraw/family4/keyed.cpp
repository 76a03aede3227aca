// Family-4 source-keyed blits through the texture unit: the keyed stretch,
// the keyed 1:1 copy, and the conversion of a DirectDraw source colour key
// into the texel test's bounds.
#include "core/pixelformat.h"
#include "ddraw/family4/texpath.h"

using namespace blt4;

namespace {

// A field of `bits` bits widened to 8 by repeating its bits from the top.
constexpr DWORD Widen(DWORD f, DWORD bits) {
  switch (bits) {
    case 1: return f ? 0xFF : 0;
    case 2: return f * 0x55;
    case 3: return (f << 5) | (f << 2) | (f >> 1);
    case 4: return f * 0x11;
    case 5: return (f << 3) | (f >> 2);
    case 6: return (f << 2) | (f >> 4);
    default: return f & 0xFF;
  }
}

constexpr DWORD Rgba(DWORD r, DWORD g, DWORD b, DWORD a) { return r | g << 8 | b << 16 | a << 24; }

// One bound of the key: `alphaAbsent` is the alpha the bound takes when the
// format has no alpha channel (0 for the low bound, 0xFF for the high one).
DWORD KeyBound(const DDPIXELFORMAT& pf, DWORD k, DWORD alphaAbsent) {
  const bool hasAlpha = pf.dwRGBAlphaBitMask != 0;
  if (pf.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4))
    return (k & 0xFF) * 0x010101u | alphaAbsent << 24;
  switch (pf.dwRGBBitCount) {
    case 8:
      if (pf.dwRBitMask == 0xE0)
        return Rgba(Widen(k >> 5 & 7, 3), Widen(k >> 2 & 7, 3), Widen(k & 3, 2), alphaAbsent);
      return Rgba(Widen(k >> 5 & 3, 2), Widen(k >> 2 & 7, 3), Widen(k & 3, 2),
                  hasAlpha ? Widen(k >> 7 & 1, 1) : alphaAbsent);
    case 16:
      if (pf.dwRBitMask == 0xF00)
        return Rgba(Widen(k >> 8 & 0xF, 4), Widen(k >> 4 & 0xF, 4), Widen(k & 0xF, 4),
                    Widen(k >> 12 & 0xF, 4));
      if (pf.dwRBitMask == 0x7C00)
        return Rgba(Widen(k >> 10 & 0x1F, 5), Widen(k >> 5 & 0x1F, 5), Widen(k & 0x1F, 5),
                    hasAlpha ? Widen(k >> 15 & 1, 1) : alphaAbsent);
      return Rgba(Widen(k >> 11 & 0x1F, 5), Widen(k >> 5 & 0x3F, 6), Widen(k & 0x1F, 5),
                  alphaAbsent);
    case 24:
    case 32: return Rgba(k >> 16 & 0xFF, k >> 8 & 0xFF, k & 0xFF, hasAlpha ? k >> 24 : alphaAbsent);
    default:
      // No such surface reaches the keyed engines; the key goes as given.
      return k;
  }
}

// Which texture words the keyed engines write between the set-up and the
// walk, and how.
enum class Keyed { Stretch, Copy };

void KeyedBlit(Keyed kind, DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
               DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
               const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc, RECTL* rDst,
               DWORD dstOffset, DWORD srcOffset) {
  const DWORD sw = RectWidth(rSrc), sh = RectHeight(rSrc);
  const DWORD dw = RectWidth(rDst), dh = RectHeight(rDst);
  if (!sw || !sh || !dw || !dh) return;
  const bool backward = WalkBackward(request, rSrc, rDst);
  DWORD fetch = FETCH_POINT;
  TexWalk walk;
  if (kind == Keyed::Stretch) {
    // A filtered magnification steps over one more pixel than it draws, so
    // the filter's last sample stays inside the source.
    const bool filter = block->bFilterStretch && (sw < dw || sh < dh);
    if (filter) fetch = FETCH_BILINEAR;
    const DWORD sStep = (sw << 20) / (filter ? dw + 1 : dw);
    const DWORD tStep = (sh << 20) / (filter ? dh + 1 : dh);
    bool revS, revT;
    StretchReversals(request, backward, &revS, &revT);
    walk = MakeWalk(rSrc, dw, dh, sStep, tStep, revS, revT);
  } else {
    // 1:1, never mirrored; backward from the last column and line.
    walk = MakeWalk(rSrc, dw, dh, ONE_12_20, ONE_12_20, backward, backward);
  }
  DWORD low, high;
  ConvertSourceColourKey(block, src, &request->bltFX.ddckSrcColorkey, &low, &high);
  const bool dither = TexSizeCode(dst) != 0;
  const bool agp = (src->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) != 0;

  DisplayPixelSize(block);
  CommandWriter cmd(block);
  cmd.Reserve<280>();  // 70 dwords; at most 30 pairs
  cmd.Charge(16);
  if (dither) cmd.Write(reg::DitherControl, DitherWord(0x401, dstFmt));
  cmd.Write(reg::TexelTestControl, TEXEL_TEST_KEY);
  WriteTextureSourceWords(cmd, block, src, dst, srcFmt, dstOffset, srcOffset, agp, fetch);
  if (kind == Keyed::Stretch) {
    cmd.Charge(12);  // skipped when the first reading left room for 28
    cmd.Write(reg::TexTStepY, walk.tStep);
    cmd.Write(reg::TexelTestLower, low);
    cmd.Write(reg::TexelTestUpper, high);
    cmd.Write(reg::TexSStart, walk.sStart);
    cmd.Write(reg::TexTStart, walk.tStart);
    cmd.Write(reg::TexSStepX, walk.sStep);
    cmd.Write(reg::TexSStepY, 0);
    cmd.Write(reg::TexTStepX, 0);
    WriteEdges(cmd, rDst, backward);
    cmd.Charge(7);  // the line count, the start and the tear-down
    cmd.Write(reg::EdgeLineCount, dh);
    cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
  } else {
    cmd.Write(reg::TexelTestLower, low);
    cmd.Write(reg::TexelTestUpper, high);
    cmd.Charge(16);  // skipped when the first reading left room for 32
    cmd.Write(reg::TexSStart, walk.sStart);
    cmd.Write(reg::TexTStart, walk.tStart);
    cmd.Write(reg::TexSStepX, walk.sStep);
    cmd.Write(reg::TexSStepY, 0);
    cmd.Write(reg::TexTStepX, 0);
    cmd.Write(reg::TexTStepY, walk.tStep);
    WriteEdges(cmd, rDst, backward);
    cmd.Write(reg::EdgeLineCount, dh);
    cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
  }
  if (dither) cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::TexelTestControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  if (kind == Keyed::Copy) cmd.Charge(1);
  cmd.Write(reg::TexFetchControl, 0);
  cmd.Commit();
}

}  // namespace

void ConvertSourceColourKey(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* src,
                            const DDCOLORKEY* key, DWORD* low, DWORD* high) {
  const DDPIXELFORMAT& pf = (src && (src->dwFlags & DDRAWISURF_HASPIXELFORMAT) && src->lpGbl)
                                ? src->lpGbl->ddpfSurface
                                : block->ddpfDisplay;
  *low = KeyBound(pf, key->dwColorSpaceLowValue, 0);
  *high = KeyBound(pf, key->dwColorSpaceHighValue, 0xFF);
}

void StretchRectKeyedFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                             DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                             const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                             RECTL* rDst, DWORD dstOffset, DWORD srcOffset) {
  KeyedBlit(Keyed::Stretch, block, src, dst, srcFmt, dstFmt, request, rSrc, rDst, dstOffset,
            srcOffset);
}

void CopyRectKeyedFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                          RECTL* rDst, DWORD dstOffset, DWORD srcOffset) {
  KeyedBlit(Keyed::Copy, block, src, dst, srcFmt, dstFmt, request, rSrc, rDst, dstOffset,
            srcOffset);
}
