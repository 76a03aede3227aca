// The initial chip state of a new Direct3D context: the reset list, the
// initial register values, the family's set-up and the fields that start
// every context.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/mmio.h"
#include "core/settings.h"
#include "d3d/family_reset.h"
#include "d3d/lifecycle.h"
#include "d3d/renderers.h"
#include "d3d/rendertarget.h"

void WINAPI ResetRenderRegisters(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x200>();  // 33 pairs at most: 264 bytes

  cmd.Charge(16);  // 15 pairs
  for (DWORD r :
       {reg::RasterOptions, reg::Reg0x034, reg::Reg0x035, reg::ClipControl, reg::DepthTestControl,
        reg::ShadingControl, reg::Reg0x0d2FogGroup, reg::Reg0x101, reg::Reg0x100,
        reg::DepthReadControl, reg::Reg0x130DepthGroup, reg::Reg0x131DepthGroup,
        reg::DepthWriteControl, reg::FramebufferReadControl, reg::Reg0x15f})
    cmd.Write(r, 0);

  cmd.Charge(16);  // 9 pairs
  for (DWORD r : {reg::DitherControl, reg::AlphaBlendControl, reg::LogicOpControl, reg::Reg0x157,
                  reg::Reg0x181, reg::ReadbackControl, reg::PixelSizeSelect, reg::Reg0x155,
                  reg::Reg0x119DepthGroup})
    cmd.Write(r, 0);

  static_assert(kFamilyResetPairs <= 16);
  cmd.Charge(16);
  switch (block->lpBoard->dwChipFamily) {
    case FAMILY_4: ResetTextureUnitFamily4(cmd, ctx); break;
    case FAMILY_1: ResetTextureUnitFamily1(cmd, ctx); break;
    case FAMILY_10: ResetTextureUnitFamily10(cmd, ctx); break;
    default: break;
  }
  cmd.Commit();
}

void WINAPI WriteInitialRenderRegisters(D3DContext* ctx) {
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect == 1);
  cmd.Reserve<0x100>();  // 13 pairs: 104 bytes
  cmd.Charge(16);
  cmd.Write(reg::ClipControl, 2);
  ctx->dwShadingControl |= 3;  // on, Gouraud
  cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
  cmd.Write(reg::CopySourceOffset, 0);
  cmd.Write(reg::Reg0x104Mask, 0xffffffff);
  cmd.Write(reg::PixelWriteMask, 0xffffffff);
  cmd.Write(reg::ReadbackControl, 0);
  cmd.Write(reg::Reg0x181, 0);
  cmd.Write(reg::Reg0x112, 0);
  cmd.Write(reg::Reg0x039, 0);
  cmd.Write(reg::WriteBaseOffset, 0);
  cmd.Write(reg::RasterOptions, RestingRasterOptions(ctx));
  cmd.Write(reg::EdgeYStep, 0xffff0000);
  cmd.Write(reg::FogBlendColour, 0xffffffff);
  cmd.Commit();
}

namespace {

// FIFO disconnect for a context on the FIFO path, when the settings ask for
// it. The disconnect word is the board's own: a write to the other one
// leaves the FIFO connected, and a context that then skipped its pacing
// would overrun the input FIFO.
void EnableDisconnect(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  const BoardBlock* board = block->lpBoard;
  if (!ReadSetting(Setting::EnableDisconnects).IsOne()) return;
  if (!ctx->bSetupUnit && !(board->dwFlags & BF_FIFO_DISCONNECT)) return;
  WriteRegister(block, FifoDisconnectWord(board), 1);
  ctx->bDisconnect = 1;
}

}  // namespace

void WINAPI InitRenderContext(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  BoardBlock* board = block->lpBoard;
  MakeContextCurrent(ctx);

  std::memset(reinterpret_cast<BYTE*>(ctx) + CONTEXT_SHADOWS_BEGIN, 0,
              CONTEXT_SHADOWS_END - CONTEXT_SHADOWS_BEGIN);
  ctx->bDisconnect = 0;
  if (board->dwCommandPath == PATH_DMA)
    WriteRegister(block, RW_DmaControl, 0);
  else
    EnableDisconnect(ctx);

  ResetRenderRegisters(ctx);
  ctx->dwBytesPerPixel = block->ddpfDisplay.dwRGBBitCount >> 3;
  ProgramRenderTargets(block, ctx);
  ctx->dwRenderFlags = RF_GOURAUD;
  WriteInitialRenderRegisters(ctx);

  switch (board->dwChipFamily) {
    case FAMILY_10: SetupContextFamily10(ctx); break;
    case FAMILY_4: SetupContextFamily4(ctx); break;
    case FAMILY_1: SetupContextFamily1(ctx); break;
    default: break;
  }

  ctx->dwFogColour = 0;
  ctx->bSpecularEnable = 1;
  ctx->bStippleEnable = 0;
  ctx->bDitherEnable = 0;
  ctx->bColourKeyTest = 0;
  ctx->dwAAColourOffset = ctx->dwAADepthOffset = 0;
  ctx->fpAADepth = ctx->fpAAColour = 0;
  ctx->dwBlendClass = 0;
  ctx->dwRenderState[D3DRENDERSTATE_COLORKEYENABLE] = block->dwDXVersion < 0x500 ? 1 : 0;
  const LONG bias = ReadSetting(Setting::MipMapLODBiasAdjust).value;  // 16.16, signed
  ctx->fLodBiasAdjust = static_cast<float>(bias) * (1.0f / 65536.0f);
  ctx->fLodScale = PowFour(ctx->fLodBiasAdjust);
  ctx->dwDrawCommand = DRAW_D3D_BASE;
  ctx->lpLoadedTexture = nullptr;
  ctx->dwLoadedPalette = 0;
  ctx->dwDirty |= DIRTY_AT_INIT;

  switch (board->dwChipFamily) {
    case FAMILY_10:
    case FAMILY_4:
      ctx->pfnLine = Renderers().linePacked;
      ctx->pfnPoint = Renderers().pointViaPointList;
      break;
    case FAMILY_1:
      ctx->pfnLine = Renderers().lineSetupUnit;
      ctx->pfnPoint = DrawNothing;
      break;
    default: break;
  }
}

float WINAPI PowFloat(float x, float y) {
  if (!(x > 0.0f)) return 0.0f;
  // 2 ^ (y log2 x), split into a whole power of two and a fraction in
  // [-0.5, 0.5] so the exponential stays exact over the whole range.
  const float t = static_cast<float>(static_cast<double>(y) * std::log2(static_cast<double>(x)));
  // Past these the float result is infinite or zero (and the power of two
  // would not fit an int).
  if (!(t < 256.0f)) return INFINITY;
  if (!(t > -256.0f)) return 0.0f;
  const double n = std::nearbyint(static_cast<double>(t));
  return static_cast<float>(std::ldexp(std::exp2(static_cast<double>(t) - n), static_cast<int>(n)));
}

float WINAPI PowFour(float y) { return PowFloat(4.0f, y); }

void WINAPI DrawNothing(D3DContext*, const D3DINSTRUCTION*, D3DTLVERTEX*, const void*) {}
