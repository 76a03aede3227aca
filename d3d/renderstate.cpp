// The RenderState callback, the hook loop and the per-state steps the
// families share.
#include "d3d/renderstate.h"

namespace {

// The states that never reach a family's handler: ZVISIBLE only sets its
// flag and takes no command room.
bool StateWithoutRoom(D3DContext* ctx, DWORD state, DWORD value) {
  // This test runs after the raw store, so even ZVISIBLE leaves its value in dwRenderState.
  if (state != rs::ZVisible) return false;
  ctx->bZVisible = value;
  return true;
}

// Bit n of the mask belongs to state n + 1, 32 states to a word: state 33 gives bit 32, which is
// word 1, bit 0. State 0 would wrap around, so the caller must rule it out first.
bool Overridden(const D3DContext* ctx, DWORD state) {
  const DWORD bit = state - 1;
  return ctx->dwOverrideMask[bit >> 5] >> (bit & 31) & 1;
}

// Bytes of an execute buffer: the runtime keeps its size in the global
// record's linear-size word.
DWORD ExecuteBufferBytes(const DDRAWI_DDRAWSURFACE_LCL* exe) { return exe->lpGbl->dwLinearSize; }

}  // namespace

HRESULT RunRenderStates(D3DContext* ctx, DWORD count, const DWORD* pairs, StateHandler handler) {
  // One writer serves the whole run, so the pairs of all its states go out with the single Commit
  // after the loop.
  StateRun run(ctx);
  for (DWORD i = 0; i < count; ++i) {
    const DWORD state = pairs[2 * i];
    const DWORD value = pairs[2 * i + 1];
    if (state == 0 || state > rs::OverrideLast) continue;  // outside the mask and the table
    // These numbers change only the mask, and the change holds for the pairs that follow: 263 with
    // a nonzero value sets bit 6, after which state 7 (ZENABLE) is skipped until 263 comes with 0.
    if (state > rs::OverrideBias) {
      const DWORD bit = state - rs::OverrideBias - 1;
      SetBit(ctx->dwOverrideMask[bit >> 5], 1u << (bit & 31), value != 0);
      continue;
    }
    // An overridden state is dropped before the store, so dwRenderState keeps the last value that
    // was let through.
    if (Overridden(ctx, state)) continue;
    ctx->dwRenderState[state] = value;
    if (StateWithoutRoom(ctx, state, value)) continue;
    run.cmd.Reserve<kStateRoomBytes>();  // a state writes at most 8 pairs: 64 bytes
    run.cmd.Charge(kStateEntries);
    handler(run, state, value);
  }
  run.cmd.Commit();
  return DD_OK;
}

DWORD WINAPI RenderState(D3DHAL_RENDERSTATEDATA* request) {
  D3DContext* ctx = LookupContext(request->dwhContext);
  if (!ctx) {
    request->ddrval = D3DHAL_CONTEXT_BAD;
    return DDHAL_DRIVER_HANDLED;
  }
  // The run must lie inside its execute buffer: the offset and the count
  // come from the application's buffer description.
  const DDRAWI_DDRAWSURFACE_LCL* exe = request->lpExeBuf;
  // lpGbl must be known good before the size and the address are read through it.
  if (!exe || !exe->lpGbl || !exe->lpGbl->fpVidMem) {
    request->ddrval = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
  }
  const DWORD bytes = ExecuteBufferBytes(exe);
  // Subtracting and dividing keeps the check free of overflow, which adding the offset to count *
  // 8 would not: with 100 bytes and offset 20, at most 80 / 8 = 10 pairs pass.
  constexpr DWORD kPairBytes = 2 * sizeof(DWORD);
  // The states are read in place as dwords: a run off a dword boundary is
  // no execute buffer the runtime builds.
  if (request->dwOffset > bytes || request->dwCount > (bytes - request->dwOffset) / kPairBytes ||
      ((exe->lpGbl->fpVidMem + request->dwOffset) & 3)) {
    request->ddrval = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
  }
  DriverBlock* block = ctx->lpDriverBlock;
  DriverBusy busy(block);
  // The hook changes this context's shadows and writes its registers, so the context has to be
  // current first.
  MakeContextCurrent(ctx);
  const auto* pairs = reinterpret_cast<const DWORD*>(exe->lpGbl->fpVidMem + request->dwOffset);
  request->ddrval = ctx->pfnRenderState(ctx, request->dwCount, pairs);
  return DDHAL_DRIVER_HANDLED;
}

// --- Shared steps ---

bool StateTextureHandle(D3DContext* ctx, DWORD value) {
  DWORD& handle = ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE];
  // Setting the same handle again costs no reload.
  if (value == handle) return false;
  handle = value;
  MarkTextureReload(ctx);
  return true;
}

void StateTextureAddress(D3DContext* ctx, DWORD value) {
  DWORD* stage = ctx->TextureStage[0].dwState;
  // The single address mode covers both axes; a later TEXTUREADDRESSU or TEXTUREADDRESSV replaces
  // just its own word.
  stage[D3DTSS_ADDRESS] = stage[D3DTSS_ADDRESSU] = stage[D3DTSS_ADDRESSV] = value;
  MarkTextureReload(ctx);
}

void StateTextureMagFilter(D3DContext* ctx, DWORD value) {
  DWORD& mag = ctx->TextureStage[0].dwState[D3DTSS_MAGFILTER];
  // Odd values select point and even ones linear; 5 and numbers outside 1..6 leave the filter as
  // it was, though the texture is still marked.
  if (value == 1 || value == 3)
    mag = 1;
  else if (value == 2 || value == 4 || value == 6)
    mag = 2;
  MarkTextureReload(ctx);
}

void StateTextureMinFilter(D3DContext* ctx, DWORD value) {
  if (value >= 1 && value <= 6) {
    DWORD* stage = ctx->TextureStage[0].dwState;
    // Value 4 gives 3 % 2 + 1 = 2 (linear) here and 3 / 2 + 1 = 2 (point) between mip levels.
    stage[D3DTSS_MINFILTER] = (value - 1) % 2 + 1;  // 1, 3, 5 point; 2, 4, 6 linear
    stage[D3DTSS_MIPFILTER] = (value - 1) / 2 + 1;  // none, point, linear
  }
  MarkTextureReload(ctx);
}

void StateZEnable(D3DContext* ctx, DWORD value) {
  const bool on = ctx->dwRenderFlags & RF_ZTEST;
  // The flag flips only on a real change, and turning it on takes a Z buffer: without one it stays
  // clear.
  if (value ? (!on && ctx->lpZBuffer) : on) {
    ctx->dwRenderFlags ^= RF_ZTEST;
    ctx->dwDirty |= DIRTY_RENDERERS | DIRTY_DEPTH;
  }
}

void StateFillMode(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  // An unknown mode is stored as solid, and the register below then gets 0 as well.
  ctx->dwFillMode = value >= D3DFILL_POINT && value <= D3DFILL_SOLID ? value : D3DFILL_SOLID;
  ctx->dwDirty |= DIRTY_RENDERERS;
  if (ctx->bSetupUnit) run.Write(reg::RasterOptions, value == D3DFILL_WIREFRAME ? 0x20 : 0);
}

void StateShadeMode(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  const bool gouraud = ctx->dwRenderFlags & RF_GOURAUD;
  bool to;
  // Value 3 (Phong) is drawn as Gouraud. A value that matches the current mode, or an unknown one,
  // returns before anything is written.
  if (value == 1 && gouraud)
    to = false;
  else if ((value == 2 || value == 3) && !gouraud)
    to = true;
  else
    return;
  SetBit(ctx->dwShadingControl, 0x2, to);
  run.Write(reg::ShadingControl, ctx->dwShadingControl);
  if (ctx->bSetupUnit) {
    SetBit(ctx->dwSetupUnitControl, 0x40, to);
    run.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
  }
  SetBit(ctx->dwRenderFlags, RF_GOURAUD, to);
  if (ctx->TextureStage[0].dwState[TSS_TEXTUREHANDLE]) MarkTextureReload(ctx);
  ctx->dwDirty |= DIRTY_RENDERERS;
}

void StateZWriteEnable(D3DContext* ctx, DWORD value) {
  // Both sides are reduced to bool, because the flag is a bit and the value may be any nonzero
  // number.
  if (((ctx->dwRenderFlags & RF_ZWRITE) != 0) == (value != 0)) return;
  ctx->dwRenderFlags ^= RF_ZWRITE;
  ctx->dwDirty |= DIRTY_DEPTH;
}

void StateZFunc(D3DContext* ctx, DWORD& depthTest, DWORD value) {
  // The compare functions 1..8 become 0..7: value 5 gives field 4, or 0x40 in the word. Only the
  // shadow changes here; DIRTY_DEPTH leaves the rest to validation.
  const DWORD field = value >= 1 && value <= 8 ? value - 1 : 3;  // else less-or-equal
  depthTest = (depthTest & ~0x70u) | field << 4;
  ctx->dwDirty |= DIRTY_DEPTH;
}

bool StateAlphaBlendEnable(D3DContext* ctx, DWORD value) {
  if (((ctx->dwRenderFlags & RF_ALPHABLEND) != 0) == (value != 0)) return false;
  ctx->dwRenderFlags ^= RF_ALPHABLEND;
  ctx->dwDirty |= DIRTY_BLEND;
  return true;
}

void StateStippledAlpha(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  const bool on = ctx->dwRenderFlags & RF_STIPPLEDALPHA;
  if (value && !on) {
    // DRAW_STIPPLE is kept out of the draw command while stippled alpha is on, even with stippling
    // enabled; StateStippleEnable keeps to the same rule.
    ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
    ctx->dwRenderFlags |= RF_STIPPLEDALPHA;
    if (ctx->bStippleEnable == 1) ctx->dwDrawCommand &= ~DRAW_STIPPLE;
  } else if (!value && on) {
    // The rows written while the stipple level came from vertex alpha were
    // only stored: the registers get them back.
    run.cmd.Charge(8);
    // Eight pairs, the most one state may write, fill 64 of the 128 bytes reserved by the loop.
    for (DWORD row = 0; row < 8; ++row)
      run.Write(reg::StippleRow0 + row, ctx->bStipplePattern[row]);
    ctx->dwRenderFlags &= ~RF_STIPPLEDALPHA;
    if (ctx->bStippleEnable == 1) ctx->dwDrawCommand |= DRAW_STIPPLE;
  }
}

void StateStippleEnable(D3DContext* ctx, DWORD value) {
  if (value) {
    if (!(ctx->dwRenderFlags & RF_STIPPLEDALPHA)) ctx->dwDrawCommand |= DRAW_STIPPLE;
    // Remembered even while stippled alpha holds the draw bit back, so that turning stippled alpha
    // off can set it again.
    ctx->bStippleEnable = 1;
  } else {
    ctx->bStippleEnable = 0;
    ctx->dwDrawCommand &= ~DRAW_STIPPLE;
  }
}

void StateStipplePattern(StateRun& run, DWORD state, DWORD value) {
  D3DContext* ctx = run.ctx;
  // StateShared passes only states 64..71, which keeps the row within 0..7.
  const DWORD row = state - rs::StipplePattern00;
  ctx->bStipplePattern[row] = static_cast<BYTE>(value);
  if (!(ctx->dwRenderFlags & RF_STIPPLEDALPHA)) run.Write(reg::StippleRow0 + row, value);
}

bool StateShared(StateRun& run, DWORD state, DWORD value) {
  D3DContext* ctx = run.ctx;
  switch (state) {
    case rs::ZEnable: StateZEnable(ctx, value); return true;
    case rs::FillMode: StateFillMode(run, value); return true;
    case rs::MonoEnable:
      SetBit(ctx->dwRenderFlags, RF_MONO, value != 0);
      ctx->dwDirty |= DIRTY_RENDERERS;
      return true;
    // No shadow is kept beyond the raw store.
    case rs::PlaneMask: run.Write(reg::PixelWriteMask, value); return true;
    case rs::ZWriteEnable: StateZWriteEnable(ctx, value); return true;
    case rs::StippledAlpha: StateStippledAlpha(run, value); return true;
    case rs::StippleEnable: StateStippleEnable(ctx, value); return true;
    default: break;
  }
  if (state >= rs::StipplePattern00 && state <= rs::StipplePattern07) {
    StateStipplePattern(run, state, value);
    return true;
  }
  return false;
}

bool StateStageWord(D3DContext* ctx, DWORD state, DWORD value) {
  DWORD index;
  switch (state) {
    case rs::BorderColor: index = D3DTSS_BORDERCOLOR; break;
    case rs::TextureAddressU: index = D3DTSS_ADDRESSU; break;
    case rs::TextureAddressV: index = D3DTSS_ADDRESSV; break;
    case rs::MipMapLodBias: index = D3DTSS_MIPMAPLODBIAS; break;
    default: return false;
  }
  // Stored without comparing, so a repeated value also causes a reload, unlike in
  // StateTextureHandle.
  ctx->TextureStage[0].dwState[index] = value;
  MarkTextureReload(ctx);
  return true;
}
