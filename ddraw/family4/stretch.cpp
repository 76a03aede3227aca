// Family-4 stretches through the texture unit: the source bound as a
// texture, the destination rectangle walked with S and T stepping in 12.20
// fixed point. StretchRectFamily4 stretches and mirrors; BltYuvStretch
// stretches a YUY2 source into RGB with the texel unit's conversion.
#include "core/globals.h"
#include "ddraw/family4/texpath.h"

using namespace blt4;

void StretchRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                        DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                        const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                        RECTL* rDst, DWORD dstOffset, DWORD srcOffset) {
  const DWORD sw = RectWidth(rSrc), sh = RectHeight(rSrc);
  const DWORD dw = RectWidth(rDst), dh = RectHeight(rDst);
  // An empty rectangle has nothing to draw, and its steps would divide by 0.
  if (!sw || !sh || !dw || !dh) return;
  const DWORD sStep = (sw << 20) / dw, tStep = (sh << 20) / dh;
  const DWORD fetch = block->bFilterStretch && (sStep < ONE_12_20 || tStep < ONE_12_20)
                          ? FETCH_BILINEAR
                          : FETCH_POINT;
  const bool backward = WalkBackward(request, rSrc, rDst);
  bool revS, revT;
  StretchReversals(request, backward, &revS, &revT);
  const TexWalk walk = MakeWalk(rSrc, dw, dh, sStep, tStep, revS, revT);
  const DWORD dstSize = TexSizeCode(dst);
  // Dithering is switched on and off by the same test, so no later 2D work
  // inherits it.
  const bool dither = dstSize != 0;
  const bool agp = (src->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) != 0;

  DisplayPixelSize(block);
  CommandWriter cmd(block);
  cmd.Reserve<280>();  // 70 dwords; at most 28 pairs
  // 10 set-up pairs and 5 texture pairs, one more with the dither word.
  cmd.Charge(dither ? 16 : 15);
  if (dither) cmd.Write(reg::DitherControl, DitherWord(0x401, dstFmt));
  cmd.Write(reg::PixelSizeCode, dstSize);
  WriteTextureSourceWords(cmd, block, src, dst, srcFmt, dstOffset, srcOffset, agp, fetch);
  cmd.Write(reg::TexSStart, walk.sStart);
  cmd.Write(reg::TexTStart, walk.tStart);
  cmd.Write(reg::TexSStepX, walk.sStep);
  cmd.Write(reg::TexSStepY, 0);
  cmd.Write(reg::TexTStepX, 0);
  // The rest: 7 walk pairs and the tear-down (4, and the dither word).
  cmd.Charge(dither ? 12 : 11);
  cmd.Write(reg::TexTStepY, walk.tStep);
  WriteEdges(cmd, rDst, backward);
  cmd.Write(reg::EdgeLineCount, dh);
  cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
  if (dither) cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Write(reg::TexFetchControl, 0);
  cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
  cmd.Commit();
}

void BltYuvStretch(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                   const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, DDBLTFX* bltFX,
                   RECTL* rSrc, RECTL* rDst, DWORD dstOffset, DWORD srcOffset) {
  const DWORD sw = RectWidth(rSrc), sh = RectHeight(rSrc);
  const DWORD dw = RectWidth(rDst), dh = RectHeight(rDst);
  if (!sw || !sh || !dw || !dh) return;
  const DWORD sStep = (sw << 20) / dw, tStep = (sh << 20) / dh;
  const DWORD fetch = IsDevice9(block->lpBoard) && g.bFilterVideo ? FETCH_BILINEAR : FETCH_POINT;
  // Video is always walked forward and never mirrored.
  const TexWalk walk = MakeWalk(rSrc, dw, dh, sStep, tStep, false, false);
  const bool dither = TexSizeCode(src) != 0;

  DisplayPixelSize(block);
  CommandWriter cmd(block);
  // 28 pairs: 56 dwords, more than the 50 a plain stretch batch would need.
  cmd.Reserve<240>();
  cmd.Charge(16);
  if (dither) cmd.Write(reg::DitherControl, DitherWord(0x403, dstFmt));
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::FramebufferReadControl, Blt4PitchCode(block, Blt4PixelPitch(dst)));
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::TexLevelAddress, srcOffset);
  cmd.Write(reg::TexCoordControl, 1);
  cmd.Write(reg::TexelCombineMode, 7);
  cmd.Write(reg::TexFetchControl, fetch);
  cmd.Write(reg::TexelFormat, TexelFormatWord(srcFmt, 0));
  cmd.Write(reg::TexLevelLayout, Blt4PitchCode(block, Blt4PixelPitch(src)) | TexSizeCode(src)
                                                                                 << 19);
  cmd.Write(reg::TexelTestControl, TEXEL_TEST_YUV);
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::TexSStart, walk.sStart);
  cmd.Write(reg::TexTStart, walk.tStart);
  cmd.Write(reg::TexSStepX, walk.sStep);
  cmd.Write(reg::TexSStepY, 0);
  cmd.Charge(12);  // skipped when the first reading left room for 28
  cmd.Write(reg::TexTStepX, 0);
  cmd.Write(reg::TexTStepY, walk.tStep);
  WriteEdges(cmd, rDst, false);
  cmd.Write(reg::EdgeLineCount, dh);
  cmd.Write(reg::StartSpans, DRAW_TEXTURED_AREA);
  if (dither) cmd.Write(reg::DitherControl, 0);
  cmd.Write(reg::TexelTestControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Commit();
}
