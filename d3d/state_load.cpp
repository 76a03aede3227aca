// The Direct3D context state load: replays a context's register shadows
// into hardware context 5 and leaves the rest (renderers, blend, depth,
// texture, targets) to the next validation.
#include "d3d/state_load.h"

#include "core/cmdstream.h"
#include "d3d/context.h"

namespace {

// Pairs written per family: three common groups (8 + 9 + 8), then the
// family's group (24 on family 10, 9 on the others).
constexpr DWORD kCommonPairs = 8 + 9 + 8;
constexpr DWORD kFamily10Pairs = 24;
constexpr DWORD kOtherPairs = 9;

// Family 10's vertex routing: the setup-unit register each vertex field is
// taken from (X, Y, Z, Q, colour, extra, S, T of vertex slot 0).
constexpr DWORD kFamily10VertexRoute[8] = {0x23a, 0x23b, 0x23c, 0x232, 0x23e, 0x23f, 0x230, 0x231};

void WriteCommonGroups(CommandWriter& cmd, D3DContext* ctx) {
  cmd.Charge(16);  // 8 pairs
  cmd.Write(reg::ClipControl, 2);
  cmd.Write(reg::RasterOptions, 0);
  cmd.Write(reg::Reg0x039, 0);
  cmd.Write(reg::Reg0x034, 1);
  cmd.Write(reg::TargetClipSize, ctx->dwTargetClipSize);
  cmd.Write(reg::Reg0x157, ctx->dwShadow157);
  cmd.Write(reg::LogicOpControl, ctx->dwLogicOpControl);
  cmd.Write(reg::DitherControl, ctx->dwDitherControl);

  cmd.Charge(16);  // 9 pairs
  cmd.Write(reg::ShadingControl, ctx->dwShadingControl);
  cmd.Write(reg::DepthTestControl, ctx->dwDepthTestControl);
  cmd.Write(reg::Reg0x131DepthGroup, ctx->dwShadow131);
  cmd.Write(reg::Reg0x132DepthGroup, ctx->dwShadow132);
  cmd.Write(reg::Reg0x0d2FogGroup, ctx->dwShadow0d2);
  cmd.Write(reg::FogBlendColour, ctx->dwFogColour);
  cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
  cmd.Write(reg::Reg0x130DepthGroup, ctx->dwShadow130);
  cmd.Write(reg::TexelTestControl, ctx->dwTexelTestControl);
  // The stipple registers are rewritten below, so the next stippled
  // primitive sends its pattern again.
  ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;

  cmd.Charge(16);  // 8 pairs
  for (DWORD row = 0; row < 8; ++row) cmd.Write(reg::StippleRow0 + row, ctx->bStipplePattern[row]);
}

void WriteFamily10Group(CommandWriter& cmd, const D3DContext* ctx) {
  // 24 pairs, charged in full: a wait for fewer would let the group overrun
  // the input FIFO.
  cmd.Charge(kFamily10Pairs);
  cmd.Write(reg::Reg0x26aSetupFamily10, 0);
  cmd.Write(reg::Reg0x6a4Fam10, ctx->dwShadow6a4);
  cmd.Write(reg::Reg0x6a0Fam10, ctx->dwShadow6a0);
  cmd.Write(reg::Reg0x111DepthGroup, ctx->dwShadow111Fam10);
  cmd.Write(reg::Reg0x119DepthGroup, ctx->dwShadow119Fam10);
  cmd.Write(reg::DepthWriteControl, ctx->dwDepthWriteControl10);
  cmd.Write(reg::Reg0x6a6Fam10, 0);
  cmd.Write(reg::Reg0x6a3Fam10, 0);
  cmd.Write(reg::Reg0x6a9Fam10, 0);
  cmd.Write(reg::Reg0x604Fam10, 0);
  cmd.Write(reg::Reg0x5d4Fam10, 0);
  cmd.Write(reg::Reg0x5e2Fam10, 0);
  cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl10);
  cmd.Write(reg::Reg0x26aSetupFamily10, ctx->dwShadow26a);
  cmd.Write(reg::Reg0x108TexFamily1, 0);
  for (DWORD i = 0; i < 8; ++i) cmd.Write(reg::Fam10VertexRoute0 + i, kFamily10VertexRoute[i]);
  cmd.Write(reg::Reg0x26bSetupFamily10, 0xfff);
}

void WriteFamily1And4Group(CommandWriter& cmd, const D3DContext* ctx, const DriverBlock* block) {
  cmd.Charge(10);  // 9 pairs
  cmd.Write(reg::WriteBaseOffset, 0);
  cmd.Write(reg::TargetPixelOffset, ctx->dwTargetOffset);
  cmd.Write(reg::PixelSizeCode, block->dwPixelSizeCode);
  cmd.Write(reg::FramebufferReadControl, ctx->dwFramebufferReadControl);
  cmd.Write(reg::AlphaBlendControl, ctx->dwAlphaBlendState);
  cmd.Write(reg::DepthReadControl, ctx->dwDepthReadControl);
  cmd.Write(reg::DepthWriteControl, ctx->dwDepthWriteControl);
  cmd.Write(reg::Reg0x111DepthGroup, ctx->dwShadow111);
  cmd.Write(reg::Reg0x119DepthGroup, ctx->dwShadow111);
}

}  // namespace

void LoadD3DContextState(D3DContext* ctx, DriverBlock* block) {
  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
  if (block->lpBoard->dwChipFamily == FAMILY_10) {
    cmd.Reserve<8 * (kCommonPairs + kFamily10Pairs)>();  // 392 bytes
    WriteCommonGroups(cmd, ctx);
    WriteFamily10Group(cmd, ctx);
  } else {
    cmd.Reserve<8 * (kCommonPairs + kOtherPairs)>();  // 272 bytes
    WriteCommonGroups(cmd, ctx);
    WriteFamily1And4Group(cmd, ctx, block);
  }
  cmd.Commit();
  ctx->dwDirty |= DIRTY_AT_RELOAD;
  ctx->lpLoadedTexture = nullptr;
  ctx->dwLoadedPalette = 0;
}
