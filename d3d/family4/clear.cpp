// Clear and the antialias resolve on family 4.
#include "d3d/clear.h"

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/paths2d.h"
#include "core/request.h"
#include "d3d/rendertarget.h"
#include "ddraw/flip.h"
#include "ddraw/surface.h"

namespace {

// Rectangles one Clear may name: more than this is not a rectangle list.
constexpr DWORD kMaxRects = 0x100000;

DWORD Bits(const DDRAWI_DDRAWSURFACE_LCL* s) { return TargetBitCount(s); }

// A surface's pitch in pixels, as the target code counts it.
DWORD PitchPixels(const DDRAWI_DDRAWSURFACE_LCL* s) {
  const LONG pixels = PitchInPixels(s);
  return pixels < 0 ? 0 : static_cast<DWORD>(pixels);
}

// The partial-product code of a pitch in pixels; a pitch past the table
// has none (false), and nothing is filled.
bool PitchCode(const DriverBlock* block, DWORD pixels, DWORD* code) {
  if (!PitchCodeOfWidth(block, pixels, code)) return false;
  *code &= PITCH_CODE_MASK;
  return true;
}

// The rectangle inside a surface of w x h (false when nothing is left).
bool Clip(const D3DRECT& r, LONG w, LONG h, D3DRECT* out) {
  out->x1 = r.x1 < 0 ? 0 : r.x1;
  out->y1 = r.y1 < 0 ? 0 : r.y1;
  out->x2 = r.x2 > w ? w : r.x2;
  out->y2 = r.y2 > h ? h : r.y2;
  return out->x1 < out->x2 && out->y1 < out->y2;
}

CommandWriter Writer(DriverBlock* block, const D3DContext* ctx) {
  return CommandWriter(block, Pacing::Renderer, ctx->bDisconnect);
}

// The colour and its draw word: the block fill when the mode allows it and
// the value can be written as a pattern, else the per-pixel fill.
DWORD FillColourWords(CommandWriter& cmd, const DriverBlock* block, const ClearColour& c) {
  DWORD draw = block->dwDrawCmdClear;
  if ((draw & DRAW_BLOCK_FILL) && c.blockFill) {
    cmd.Write(reg::BlockFillColour, c.value);
  } else {
    cmd.Write(reg::FillColour, c.value);
    draw &= ~DRAW_BLOCK_FILL;
  }
  return draw;
}

void DepthFill(DriverBlock* block, D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* surface,
               const D3DRECT& r, DWORD offset, DWORD depth, DWORD pitchPixels) {
  DWORD code;
  if (!PitchCode(block, pitchPixels, &code)) return;
  // A 16-bit Z buffer takes the value in both halves of the pattern; a
  // 32-bit one takes it whole, in pixels of two of the 16-bit units the
  // depth offset counts.
  const bool wide = Bits(surface) == 32;
  if (wide) offset >>= 1;
  const DWORD value = wide ? depth : (depth & 0xffff) | depth << 16;
  const DWORD draw = block->dwDrawCmdClear;
  DWORD left = static_cast<DWORD>(r.x1), right = static_cast<DWORD>(r.x2);
  CommandWriter cmd = Writer(block, ctx);
  cmd.Reserve<0x40>();  // 4 pairs, then a 7-word burst
  cmd.Charge(5);
  if (draw & DRAW_BLOCK_FILL) {
    cmd.Write(reg::BlockFillColour, value);
  } else {
    cmd.Write(reg::FillColour, value);
    left >>= 1;
    right >>= 1;
  }
  cmd.Write(reg::FramebufferReadControl, code);
  cmd.Write(reg::PixelSizeCode, wide ? PSIZE_32BPP : PSIZE_16BPP);
  cmd.Write(reg::WriteBaseOffset, offset);
  cmd.Charge(9);
  cmd.Burst(reg::EdgeLongX, 0xf5);  // 0x000, 0x002, 0x004, 0x005, 0x006, 0x007
  cmd.Data(left << 16);
  cmd.Data(right << 16);
  cmd.Data(static_cast<DWORD>(r.y1) << 16);
  cmd.Data(0x10000);
  cmd.Data(static_cast<DWORD>(r.y2 - r.y1));
  cmd.Data(draw);
  cmd.Commit();
}

D3DRECT Doubled(const D3DRECT& r) { return {2 * r.x1, 2 * r.y1, 2 * r.x2, 2 * r.y2}; }

}  // namespace

static_assert(BurstTag(reg::EdgeLongX, 0xf5) == 0xf58000);

ClearColour ConvertClearColour(DWORD colour, DWORD bits, DWORD displayRedMask) {
  const DWORD r = colour >> 16 & 0xff, g8 = colour >> 8 & 0xff, b = colour & 0xff;
  switch (bits) {
    case 8: return {(colour & 0xff) * 0x01010101u, true, PSIZE_8BPP};
    case 16: {
      const DWORD v = displayRedMask == 0x7c00 ? (r >> 3) << 10 | (g8 >> 3) << 5 | b >> 3
                                               : (r >> 3) << 11 | (g8 >> 2) << 5 | b >> 3;
      return {v | v << 16, true, PSIZE_16BPP};
    }
    case 24: return {(colour & 0xffffff) | b << 24, r == g8 && g8 == b, PSIZE_16BPP};
    default: return {colour, true, PSIZE_32BPP};
  }
}

namespace {

// The clear colour in the 8-bit 3:3:2 private buffer: the top bits of red,
// green and blue in the masks 0xe0, 0x1c and 0x03, in all four bytes.
constexpr ClearColour Rgb332ClearColour(DWORD colour) {
  const DWORD v = (colour >> 16 & 0xe0) | (colour >> 11 & 0x1c) | (colour >> 6 & 0x03);
  return {v * 0x01010101u, true, PSIZE_8BPP};
}
static_assert(Rgb332ClearColour(0x00ff8040).value == 0xf1f1f1f1);

// One colour fill of `r` on a surface of `pitchPixels`, in the format and
// at the pixel size of the memory filled: the target's own, or the private
// buffer's (8-bit 3:3:2 when that buffer is allowed, else the target's).
// The size is sent with every fill: a depth fill of the rectangle before
// has set the depth's.
void TargetFill(DriverBlock* block, D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* surface,
                const D3DRECT& r, DWORD offset, DWORD colour, DWORD pitchPixels,
                bool privateBuffer) {
  DWORD code;
  if (!PitchCode(block, pitchPixels, &code)) return;
  const ClearColour c =
      privateBuffer && g.bAllow332Antialias
          ? Rgb332ClearColour(colour)
          : ConvertClearColour(colour, Bits(surface), block->ddpfDisplay.dwRBitMask);
  CommandWriter cmd = Writer(block, ctx);
  cmd.Reserve<0x50>();  // 9 pairs at most
  cmd.Charge(12);
  const DWORD draw = FillColourWords(cmd, block, c);
  cmd.Write(reg::FramebufferReadControl, code);
  cmd.Write(reg::WriteBaseOffset, offset);
  cmd.Write(reg::EdgeLongX, static_cast<DWORD>(r.x1) << 16);
  cmd.Write(reg::EdgeShortX, static_cast<DWORD>(r.x2) << 16);
  cmd.Write(reg::EdgeStartY, static_cast<DWORD>(r.y1) << 16);
  cmd.Write(reg::EdgeLineCount, static_cast<DWORD>(r.y2 - r.y1));
  cmd.Write(reg::PixelSizeCode, c.sizeCode);
  cmd.Write(reg::StartSpans, draw);
  cmd.Commit();
}

}  // namespace

void WINAPI ClearTarget(DriverBlock* block, D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* surface,
                        const PixelFormatDesc*, const D3DRECT* rect, DWORD offset, DWORD colour) {
  TargetFill(block, ctx, surface, *rect, offset, colour, PitchPixels(surface), false);
}

// The doubled rectangle lives in locals: the caller's is only read.
void WINAPI ClearTargetAntialias(DriverBlock* block, D3DContext* ctx,
                                 DDRAWI_DDRAWSURFACE_LCL* surface, const PixelFormatDesc*,
                                 const D3DRECT* rect, DWORD offset, DWORD colour) {
  TargetFill(block, ctx, surface, Doubled(*rect), offset, colour, 2 * PitchPixels(surface), true);
}

void WINAPI ClearDepth(DriverBlock* block, D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* surface,
                       const PixelFormatDesc*, const D3DRECT* rect, DWORD offset, DWORD depth) {
  DepthFill(block, ctx, surface, *rect, offset, depth, PitchPixels(surface));
}

void WINAPI ClearDepthAntialias(DriverBlock* block, D3DContext* ctx,
                                DDRAWI_DDRAWSURFACE_LCL* surface, const PixelFormatDesc*,
                                const D3DRECT* rect, DWORD offset, DWORD depth) {
  DepthFill(block, ctx, surface, Doubled(*rect), offset, depth, 2 * PitchPixels(surface));
}

DWORD WINAPI Clear(D3DHAL_CLEARDATA* request) {
  D3DContext* ctx = LookupContext(request->dwhContext);
  if (!ctx) {
    request->ddrval = D3DHAL_CONTEXT_BAD;
    return DDHAL_DRIVER_HANDLED;
  }
  DriverBlock* block = ctx->lpDriverBlock;
  if (ModeStateStale(block)) RebuildModeState(block);
  block->dwSubBufferLimit = 256;
  const DWORD n = request->dwNumRects;
  if (!(request->dwFlags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) || n == 0) {
    request->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  if (!request->lpRects || n > kMaxRects || IsBadReadPtr(request->lpRects, n * sizeof(D3DRECT)))
    return Refuse(request, E_INVALIDARG);
  DriverBusy busy(block);
  MakeContextCurrent(ctx);
  ProgramRenderTargets(block, ctx);
  {
    CommandWriter cmd = Writer(block, ctx);
    cmd.Reserve<0x100>();  // 10 pairs
    cmd.Charge(10);
    cmd.Write(reg::EdgeShortXStep, 0);
    cmd.Write(reg::EdgeLongXStep, 0);
    cmd.Write(reg::TargetPixelOffset, 0);
    cmd.Write(reg::RasterOptions, 0);
    cmd.Write(reg::Reg0x034, 0);
    cmd.Write(reg::ClipControl, 0);
    cmd.Write(reg::Reg0x157, 1);
    cmd.Write(reg::LogicOpControl, 0x20);
    cmd.Write(reg::EdgeYStep, 0x10000);
    cmd.Write(reg::Reg0x0cfTexLoad, 0);
    cmd.Commit();
  }
  DDRAWI_DDRAWSURFACE_LCL* target =
      (request->dwFlags & D3DCLEAR_TARGET) && ctx->lpTarget && ctx->lpTarget->lpGbl ? ctx->lpTarget
                                                                                    : nullptr;
  DDRAWI_DDRAWSURFACE_LCL* z =
      (request->dwFlags & D3DCLEAR_ZBUFFER) && ctx->lpZBuffer && ctx->lpZBuffer->lpGbl
          ? ctx->lpZBuffer
          : nullptr;
  // A real target or Z buffer outside the memory the chip draws into is
  // left as it is (the private buffers of antialiasing are the driver's
  // own): the rest is cleared, and the request answers that not all of it
  // could be.
  const bool aa = (ctx->dwRenderFlags & RF_ANTIALIAS) != 0;
  HRESULT result = DD_OK;
  if (!aa && target && !DrawableTarget(block, target)) {
    target = nullptr;
    result = DDERR_CURRENTLYNOTAVAIL;
  }
  if (!aa && z && !DrawableDepth(block, z)) {
    z = nullptr;
    result = DDERR_CURRENTLYNOTAVAIL;
  }
  // The buffer on display is not overwritten: the last flip must be done.
  while (QueryFlipBusy(block, 0) != DD_OK) SpinPause(block);

  // The fill writes the target at its own pixel size, so its offset counts
  // the target's pixels; the context's offset counts the display's, which
  // differ for a target of another depth (a 16-bit texture on an 8-bit
  // display would be filled twice as far into the framebuffer).
  DWORD targetOffset = ctx->dwTargetOffset;
  if (target && !aa) {
    const DWORD bytes = static_cast<DWORD>(target->lpGbl->fpVidMem - block->fpFrameBuffer);
    const DWORD bits = Bits(target);
    targetOffset = bits == 4 ? bytes * 2 : bits >= 8 ? bytes / (bits / 8) : targetOffset;
  }
  for (DWORD i = n; i-- > 0;) {
    const D3DRECT& asked = request->lpRects[i];
    D3DRECT r;
    if (target && Clip(asked, target->lpGbl->wWidth, target->lpGbl->wHeight, &r))
      (aa ? ClearTargetAntialias : ClearTarget)(block, ctx, target, GetSurfacePixelFormat(target),
                                                &r, targetOffset, request->dwFillColor);
    if (z && Clip(asked, z->lpGbl->wWidth, z->lpGbl->wHeight, &r))
      (aa ? ClearDepthAntialias : ClearDepth)(block, ctx, z, GetSurfacePixelFormat(z), &r,
                                              ctx->dwDepthOffset, request->dwFillDepth);
  }
  {
    CommandWriter cmd = Writer(block, ctx);
    cmd.Reserve<0x30>();  // 6 pairs
    cmd.Charge(6);
    cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
    cmd.Write(reg::LogicOpControl, 0);
    cmd.Write(reg::WriteBaseOffset, 0);
    cmd.Write(reg::Reg0x017, 0);
    cmd.Write(reg::Reg0x034, 1);
    cmd.Write(reg::ClipControl, 2);
    cmd.Commit();
  }
  ctx->lpLoadedTexture = nullptr;
  ctx->dwLoadedPalette = 0;
  ctx->dwDirty |= DIRTY_BLEND | DIRTY_DEPTH | DIRTY_TEXTURE | DIRTY_TARGET;
  request->ddrval = result;
  return DDHAL_DRIVER_HANDLED;
}

namespace {

// A surface's pixel offset from the framebuffer (or, in AGP memory, from
// the AGP window), in its own pixels.
DWORD PixelOffset(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* s) {
  const FLATPTR at = s->lpGbl->fpVidMem;
  DWORD bytes;
  if (s->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM)
    bytes = static_cast<DWORD>(at - block->fpGARTLin + block->fpGARTDev - block->dwAgpWindowDev);
  else
    bytes = static_cast<DWORD>(at - block->fpFrameBuffer);
  switch (Bits(s)) {
    case 24: return bytes / 3;
    case 16: return bytes >> 1;
    case 32: return bytes >> 2;
    default: return bytes;
  }
}

}  // namespace

void WINAPI ResolveAntialiasBuffer(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  DDRAWI_DDRAWSURFACE_LCL* target = ctx->lpTarget;
  if (!target || !target->lpGbl || !ctx->fpAAColour) return;
  DWORD code, aaCode;
  const DWORD pitch = PitchPixels(target);
  if (!PitchCode(block, pitch, &code) || !PitchCode(block, 2 * pitch, &aaCode)) return;
  const PixelFormatDesc* format = GetSurfacePixelFormat(target);
  const DWORD sizeCode = TargetSizeCode(target);
  const bool buffer332 = g.bAllow332Antialias != 0;
  const DWORD chipFormat = format ? format->dwChipFormat : 0;

  CommandWriter cmd = Writer(block, ctx);
  cmd.Reserve<0x108>();  // 33 pairs
  cmd.Charge(16);
  cmd.Write(reg::DepthReadControl, 0);
  cmd.Write(reg::DepthWriteControl, 0);
  cmd.Write(reg::Reg0x157, 1);
  cmd.Write(reg::DepthTestControl, 0);
  cmd.Write(reg::PixelSizeCode, sizeCode);
  cmd.Write(reg::TargetPixelOffset, 0);
  cmd.Write(reg::WriteBaseOffset, PixelOffset(block, target));
  cmd.Write(reg::FramebufferReadControl, code);
  cmd.Write(reg::LogicOpControl, 0);
  // The texture unit reads the private buffer: 2048 x 2048, linear filter.
  const DWORD aaOffset = static_cast<DWORD>(ctx->fpAAColour - block->fpFrameBuffer);
  cmd.Write(reg::TexLevelAddress, buffer332 ? aaOffset : aaOffset >> 1);
  cmd.Write(reg::TexCoordControl, 1);
  cmd.Write(reg::TexelCombineMode, 7);
  cmd.Write(reg::TexFetchControl, 0x37601);
  cmd.Write(reg::TexelFormat,
            buffer332 ? 0x25 : (chipFormat & 0xf) | (chipFormat >> 4 & 1) << 2 | 0x20);
  cmd.Write(reg::TexLevelLayout, buffer332 ? aaCode : aaCode | sizeCode << 19);
  cmd.Write(reg::Reg0x0cfTexLoad, 0);
  if (buffer332) {
    cmd.Charge(1);
    cmd.Write(reg::DitherControl, 0x405);
  }
  cmd.Charge(16);
  cmd.Write(reg::TexSStart, 0x100000);  // 1.0 in 12.20: the centre of each 2x2 block
  cmd.Write(reg::TexTStart, 0x100000);
  cmd.Write(reg::TexSStepX, 0x200000);  // two texels per pixel
  cmd.Write(reg::TexSStepY, 0);
  cmd.Write(reg::TexTStepX, 0);
  cmd.Write(reg::TexTStepY, 0x200000);
  cmd.Write(reg::EdgeLongX, 0);
  cmd.Write(reg::EdgeLongXStep, 0);
  cmd.Write(reg::EdgeShortXStep, 0);
  cmd.Write(reg::EdgeShortX, static_cast<DWORD>(target->lpGbl->wWidth) << 16);
  cmd.Write(reg::EdgeStartY, 0);
  cmd.Write(reg::EdgeYStep, 0x10000);
  cmd.Write(reg::EdgeLineCount, target->lpGbl->wHeight);
  cmd.Write(reg::StartSpans, DRAW_TEXTURED | DRAW_AREA);
  ctx->lpLoadedTexture = nullptr;
  ctx->dwLoadedPalette = 0;
  ctx->dwDirty |= DIRTY_BLEND | DIRTY_DEPTH | DIRTY_TEXTURE | DIRTY_TARGET;
  cmd.Charge(2);
  cmd.Write(reg::WriteBaseOffset, 0);
  cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
  cmd.Commit();
}
