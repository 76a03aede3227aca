// What the family-4 texture-path engines (stretches, keyed copies, the YUY2
// stretch) share: the source bound as a texture, the walk direction and
// the texture start and steps in 12.20 fixed point.
#pragma once

#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/blt_walk.h"
#include "ddraw/family4/blt.h"

namespace blt4 {

constexpr DWORD DRAW_TEXTURED_AREA = 0x2040;  // DRAW_TEXTURED | DRAW_AREA
constexpr DWORD FETCH_POINT = 0x17601;
constexpr DWORD FETCH_BILINEAR = 0x37601;
constexpr DWORD TEXEL_TEST_KEY = 4;
constexpr DWORD TEXEL_TEST_YUV = 1;
constexpr DWORD AGP_TEXTURE_BIT = 0x40000000;
constexpr DWORD ONE_12_20 = 0x100000;

// Width and height of a rectangle; 0 for an empty or inverted one.
inline DWORD RectWidth(const RECTL* r) {
  return r->right > r->left ? static_cast<DWORD>(r->right - r->left) : 0;
}
inline DWORD RectHeight(const RECTL* r) {
  return r->bottom > r->top ? static_cast<DWORD>(r->bottom - r->top) : 0;
}

// Texture start and steps of a walk over the source rectangle.
struct TexWalk {
  DWORD sStart, tStart;
  DWORD sStep, tStep;  // negated when reversed
};

// S runs forward from the rectangle's left edge, or, reversed, through the
// same texels in the opposite order: from the last one the forward walk
// reads (left + (d - 1) x step, the last column at 1:1) back to the left
// edge. Mirroring reverses within the source rectangle itself, so a mirrored
// or backward blit reads exactly the texels it was given. T likewise.
inline TexWalk MakeWalk(const RECTL* rSrc, DWORD dw, DWORD dh, DWORD sStep, DWORD tStep,
                        bool reverseS, bool reverseT) {
  TexWalk w;
  const DWORD s0 = static_cast<DWORD>(rSrc->left) << 20;
  const DWORD t0 = static_cast<DWORD>(rSrc->top) << 20;
  w.sStart = reverseS ? s0 + (dw - 1) * sStep : s0;
  w.tStart = reverseT ? t0 + (dh - 1) * tStep : t0;
  w.sStep = reverseS ? 0u - sStep : sStep;
  w.tStep = reverseT ? 0u - tStep : tStep;
  return w;
}

using ddblt::StretchReversals;
using ddblt::WalkBackward;
using ddblt::WriteEdges;

// Dither word of a destination format (the base 0x401, or 0x403 for the
// YUV conversion).
inline DWORD DitherWord(DWORD base, const PixelFormatDesc* dstFmt) {
  const DWORD chip = dstFmt->dwChipFormat;
  return base | (chip & 0xF) << 2 | (chip & 0x10) << 12;
}

// Texel format word of a source format (with or without 0x20).
inline DWORD TexelFormatWord(const PixelFormatDesc* srcFmt, DWORD extra) {
  const DWORD chip = srcFmt->dwChipFormat;
  return (chip & 0xF) | (chip & 0x10) << 2 | extra;
}

// Size code for the texture path: SizeCodeByBpp of the bit depth (0 for
// 8 bits and for depths without a code).
inline DWORD TexSizeCode(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const DWORD c = SizeCodeOfBitCount(Blt4BitDepth(surface));
  return c == PSIZE_UNSUPPORTED ? 0 : c;
}

// The 2D engine's pixel size back at the display's before a texture-path
// engine writes its words.
inline void DisplayPixelSize(DriverBlock* block) {
  if (block->dwCurPixelSizeCode != block->dwPixelSizeCode)
    Select2DPixelSize(block, block->dwPixelSizeCode);
}

// The words every texture-path engine writes to point the texture unit at
// its source and the 2D engine at its destination: 9 pairs.
inline void WriteTextureSourceWords(CommandWriter& cmd, DriverBlock* block,
                                    const DDRAWI_DDRAWSURFACE_LCL* src,
                                    const DDRAWI_DDRAWSURFACE_LCL* dst,
                                    const PixelFormatDesc* srcFmt, DWORD dstOffset, DWORD srcOffset,
                                    bool agp, DWORD fetch) {
  cmd.Write(reg::WriteBaseOffset, dstOffset);
  cmd.Write(reg::FramebufferReadControl, Blt4PitchCode(block, Blt4PixelPitch(dst)));
  cmd.Write(reg::LogicOpControl, 0);
  cmd.Write(reg::TexLevelAddress, srcOffset | (agp ? AGP_TEXTURE_BIT : 0));
  cmd.Write(reg::TexCoordControl, 1);
  cmd.Write(reg::TexelCombineMode, 7);
  cmd.Write(reg::TexFetchControl, fetch);
  cmd.Write(reg::TexelFormat, TexelFormatWord(srcFmt, 0x20));
  cmd.Write(reg::TexLevelLayout, Blt4PitchCode(block, Blt4PixelPitch(src)) | TexSizeCode(src)
                                                                                 << 19);
}

}  // namespace blt4
