// The family-10 validation hook: depth, alpha test, blend, the two texture
// units, the renderer choice and the render target, in that order.
#include <cmath>

#include "core/cmdstream.h"
#include "d3d/family10/setup_unit.h"
#include "d3d/rendertarget.h"
#include "d3d/texture_load.h"
#include "d3d/validate.h"

namespace {

// Brings the registers up to date with the context before drawing, one dirty group at a time.
// ValidateStateFamily10 tests the bits in dwDirty and sends depth, alpha test and blend through
// one writer, then lets the texture loader, the renderer choice and the target code follow. The
// first three groups raise DIRTY_RENDERERS themselves, so the choice after them sees the change.
// The small functions for alpha test and blend factors compute register codes from Direct3D values
// without touching the context.
constexpr DWORD kCompareShift = 4;   // compare function in bits 4-6 of the depth-test word
constexpr DWORD kSetupDepth = 0x80;  // SetupUnitControl: depth interpolation

void ValidateDepth(D3DContext* ctx, const BoardBlock* board, CommandWriter& cmd) {
  const DWORD f = ctx->dwRenderFlags;
  const bool revision10 = board->dwChipRevision == 10;
  cmd.Reserve<0x80>();
  cmd.Charge(7);
  if ((f & RF_ZTEST) && ctx->lpZBuffer) {
    const DWORD compare = ctx->dwDepthTestControl10 >> kCompareShift & 7;
    // With Z writes off the pair is write 0, test 1, whatever the compare. With writes on, compare
    // 0 (never) gives 0 and 0, compare 7 (always) gives 1 and 0, and the rest give 1 and 1.
    bool write = true, test = true;  // bit 0 of dwDepthWriteControl10 and of dwShadow6a0
    if (!(f & RF_ZWRITE))
      write = false;
    else if (compare == 0)
      write = test = false;
    else if (compare == 7)
      test = false;
    ctx->dwDepthWriteControl10 = (ctx->dwDepthWriteControl10 & ~1u) | (write ? 1 : 0);
    ctx->dwShadow6a0 = (ctx->dwShadow6a0 & ~1u) | (test ? 1 : 0);
    ctx->dwDepthTestControl10 |= 3;
    // Chip revision 10 alone has the depth bit in SetupUnitControl kept in step; the helper
    // updates both copies of that word.
    if (revision10) {
      SetSetupUnitControl10(ctx, ctx->dwSetupUnitControl10 | kSetupDepth);
      cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl10);
    }
  } else {
    // Taken when Z testing is off or no Z buffer is attached, so a missing buffer overrides the
    // application's setting.
    ctx->dwDepthWriteControl10 &= ~1u;
    ctx->dwDepthTestControl10 &= ~3u;
    ctx->dwShadow6a0 |= 1;
    if (revision10) {
      SetSetupUnitControl10(ctx, ctx->dwSetupUnitControl10 & ~kSetupDepth);
      cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl10);
    }
  }
  cmd.Write(reg::Reg0x130DepthGroup, ctx->dwShadow130);
  cmd.Write(reg::DepthTestControl, ctx->dwDepthTestControl10);
  cmd.Write(reg::Reg0x6a0Fam10, ctx->dwShadow6a0);
  cmd.Write(reg::DepthWriteControl, ctx->dwDepthWriteControl10);
}

void ValidateBlend(D3DContext* ctx, CommandWriter& cmd) {
  const DWORD* rs = ctx->dwRenderState;
  // Blending needs exactly 1; other nonzero values count as off. Switching off clears the enable
  // bits and keeps the factors.
  if (rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 1) {
    ctx->dwShadow5f5 &= ~1u;
    ctx->dwShadow5f4 &= ~1u;
    ctx->dwShadow5dc &= ~1u;
  } else {
    const int src = SourceBlendFamily10(rs[D3DRENDERSTATE_SRCBLEND]);
    const int dst = DestBlendFamily10(rs[D3DRENDERSTATE_DESTBLEND]);
    // Source code in bits 1-4, destination in bits 5-7; -1 keeps the old factor. SRCALPHA with
    // INVSRCALPHA gives codes 4 and 5, so the low byte becomes 8 | 0xa0 | 1, or 0xa9.
    for (DWORD* w : {&ctx->dwShadow5f5, &ctx->dwShadow5f4}) {
      *w |= 1;
      if (src >= 0) *w = (*w & ~0x1eu) | static_cast<DWORD>(src) << 1;
      if (dst >= 0) *w = (*w & ~0xe0u) | static_cast<DWORD>(dst) << 5;
    }
    ctx->dwShadow5dc |= 1;
  }
  // Four pairs: the FIFO is charged for all of them.
  cmd.Reserve<0x20>();
  cmd.Charge(4);
  cmd.Write(reg::Reg0x5f5Fam10, ctx->dwShadow5f5);
  cmd.Write(reg::Reg0x5f4Fam10, ctx->dwShadow5f4);
  cmd.Write(reg::Reg0x5dcFam10, ctx->dwShadow5dc);
  cmd.Write(reg::Reg0x5e0Fam10, ctx->dwShadow5e0);
}

}  // namespace

// Packs enable in bit 0, compare code in bits 1-3 and reference in bits 4-11. A reference of
// 0x8000 scales to 127.5 and rounds to 128; with GREATEREQUAL (7, code 6) the low twelve bits are
// 0x80d. Disabling clears bit 0 alone, and a compare function out of range keeps the previous
// code.
DWORD AlphaTestWordFamily10(DWORD word, DWORD enable, DWORD alphaRef, DWORD alphaFunc) {
  if (enable == 0) return word & ~1u;
  // ALPHAREF is an unsigned 16.16 fraction of full alpha, rounded to the
  // nearest reference (ties to even).
  const DWORD ref =
      static_cast<DWORD>(std::nearbyint(static_cast<double>(alphaRef) * 255.0 / 65536.0));
  word = (word & ~0xff0u) | (ref & 0xff) << 4 | 1;
  if (alphaFunc >= D3DCMP_NEVER && alphaFunc <= D3DCMP_ALWAYS)
    word = (word & ~0xeu) | (alphaFunc - D3DCMP_NEVER) << 1;
  return word;
}

// Returns -1 for SRCCOLOR and INVSRCCOLOR, which have no code as source factors, and for values
// outside 1 to 11.
int SourceBlendFamily10(DWORD v) {
  // ZERO, ONE, SRCCOLOR, INVSRCCOLOR, SRCALPHA, INVSRCALPHA, DESTALPHA,
  // INVDESTALPHA, DESTCOLOR, INVDESTCOLOR, SRCALPHASAT (1..11).
  constexpr int kCodes[] = {0, 1, -1, -1, 4, 5, 6, 7, 2, 3, 8};
  return v >= 1 && v <= 11 ? kCodes[v - 1] : -1;
}

int DestBlendFamily10(DWORD v) {
  // ZERO, ONE, SRCCOLOR, INVSRCCOLOR, SRCALPHA, INVSRCALPHA, DESTALPHA,
  // INVDESTALPHA (1..8) take the codes 0..7.
  return v >= 1 && v <= 8 ? static_cast<int>(v - 1) : -1;
}

void WINAPI ValidateStateFamily10(DriverBlock* block, D3DContext* ctx, DWORD key) {
  {
    // This writer's scope ends before the texture load, which opens writers of its own.
    CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect == 1);
    if (ctx->dwDirty & DIRTY_DEPTH) {
      ValidateDepth(ctx, block->lpBoard, cmd);
      ctx->dwDirty |= DIRTY_RENDERERS;
    }
    if (ctx->dwDirty & DIRTY_ALPHATEST) {
      const DWORD* rs = ctx->dwRenderState;
      ctx->dwAlphaTest10 =
          AlphaTestWordFamily10(ctx->dwAlphaTest10, rs[D3DRENDERSTATE_ALPHATESTENABLE],
                                rs[D3DRENDERSTATE_ALPHAREF], rs[D3DRENDERSTATE_ALPHAFUNC]);
      cmd.Reserve<8>();
      cmd.Charge(2);
      cmd.Write(reg::Reg0x100, ctx->dwAlphaTest10);
      ctx->dwDirty |= DIRTY_RENDERERS;
    }
    if (ctx->dwDirty & DIRTY_BLEND) {
      ValidateBlend(ctx, cmd);
      ctx->dwDirty |= DIRTY_RENDERERS;
    }
  }
  // Follows the depth step because it sends SetupUnitControl again, and that word must already
  // hold the new depth bit.
  if (ctx->dwDirty & DIRTY_TEXTURE) LoadTextureStateFamily10(ctx);
  if (ctx->dwDirty & DIRTY_RENDERERS) SelectRenderersFamily10(ctx, ctx->dwRenderFlags, key);
  if (ctx->dwDirty & DIRTY_TARGET) ProgramRenderTargets(block, ctx);
}
