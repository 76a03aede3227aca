// Family 4's render-state hook, with the antialias grant and its private
// buffers.
#include "d3d/renderstate.h"
#include "core/globals.h"
#include "core/pixelformat.h"
#include "core/videoheap.h"
#include "d3d/fingerprint.h"
#include "d3d/rendertarget.h"
#include "d3d/texture.h"
#include "ddraw/surface.h"

namespace {

// Request of the private buffers: bottom-up first fit, 8-byte aligned.
constexpr DWORD kAAHeapFlags = 0x9;
constexpr DWORD kAAAlignment = 8;

// Zero is the one failure result: for an empty size, for a size past 32 bits and for a heap
// request that fails. The count comes in as 64 bits so that an oversized product is caught here,
// before the cast to DWORD could wrap it.
FLATPTR AllocAABuffer(DriverBlock* block, uint64_t bytes) {
  if (bytes == 0 || bytes > UINT32_MAX) return 0;
  VideoHeapRequest request{};
  request.dwSize = sizeof request;
  request.dwFlags = kAAHeapFlags;
  request.dwAlignment = kAAAlignment;
  request.dwBytes = static_cast<DWORD>(bytes);
  return VideoHeapAlloc(block, &request) == VH_OK ? request.fpResult : 0;
}

// The product is taken in 64 bits so it cannot wrap. A zero or negative pitch gives 0, which
// AllocAABuffer turns into a failed allocation.
uint64_t SurfaceBytes(const DDRAWI_DDRAWSURFACE_LCL* s, DWORD factor) {
  const LONG pitch = s->lpGbl->lPitch;
  return pitch > 0 ? uint64_t(DWORD(pitch)) * s->lpGbl->wHeight * factor : 0;
}

// The private buffers of a granted antialias: a colour buffer at twice the
// target's width and height (8-bit pixels when allowed, else the target's
// 16) and a 32-bit depth buffer beside it. Either both exist or neither.
bool AllocateAABuffers(StateRun& run) {
  D3DContext* ctx = run.ctx;
  DriverBlock* block = run.block;
  const bool eightBit = g.bAllow332Antialias;
  // Doubling both sides makes four times the pixels. At the target's own 2 bytes that is factor 4,
  // at one byte per pixel factor 2: a pitch of 1280 and 480 lines give 1280 * 480 * 2 = 1228800
  // bytes, which is 1280 x 960 pixels of one byte.
  const FLATPTR colour = AllocAABuffer(block, SurfaceBytes(ctx->lpTarget, eightBit ? 2 : 4));
  if (!colour) return false;
  ctx->bResolvePending = 0;
  ctx->fpAAColour = colour;
  const DWORD colourBytes = colour - block->fpFrameBuffer;
  if (eightBit) {
    // With one byte per pixel the byte offset is already the pixel offset, so no shift is needed.
    ctx->dwAAColourOffset = colourBytes;
    ctx->dwDitherControl |= 0x3;
    run.Write(reg::DitherControl, ctx->dwDitherControl);
  } else {
    ctx->dwAAColourOffset = colourBytes >> ByteShiftByBpp(TargetBitCount(ctx->lpTarget));
  }
  const FLATPTR depth = AllocAABuffer(block, SurfaceBytes(ctx->lpZBuffer, 4));
  // The colour buffer goes back to the heap and its pointer returns to 0, because StateAntialias
  // and StateDither take a nonzero fpAAColour to mean that the private buffer exists.
  if (!depth) {
    VideoHeapFree(block, colour);
    ctx->fpAAColour = 0;
    ctx->dwAAColourOffset = 0;
    return false;
  }
  ctx->fpAADepth = depth;
  ctx->dwAADepthOffset =
      (depth - block->fpFrameBuffer) >> ByteShiftByBpp(TargetBitCount(ctx->lpZBuffer));
  return true;
}

// The flag is cleared first and set again only when every condition holds, so a refused request
// also turns antialiasing off. Turning it off does not free the buffers; a later grant finds
// fpAAColour set and uses them again.
void StateAntialias(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  const bool granted = g.lQuality > 1 && run.block->bAntialiasCaps && value && ctx->lpZBuffer &&
                       ctx->lpTarget && TargetSizeCode(ctx->lpTarget) == PSIZE_16BPP;
  ctx->dwRenderFlags &= ~RF_ANTIALIAS;
  if (granted) {
    // Textures created from now on stay in local memory: the private
    // buffers take its room.
    if (g.AgpRuleIndex >= 0 && g.AgpRuleIndex < AGP_RULE_COUNT) {
      g.AgpRuleIndex = -1;
      g.AgpRuleRemaining = 0;
    }
    ctx->dwRenderFlags |= RF_ANTIALIAS;
    if (!ctx->fpAAColour && !AllocateAABuffers(run)) ctx->dwRenderFlags &= ~RF_ANTIALIAS;
  }
  ctx->dwDirty |= DIRTY_TARGET;
}

// States 19 and 20 and alpha blending off: a blend special case that the
// validation chose is dropped.
void DropBlendClass2(D3DContext* ctx) {
  if (ctx->dwBlendClass != 2) return;
  ctx->dwBlendClass = 0;
  MarkTextureReload(ctx);
}
// Called after the new factor is already in dwAlphaBlendState. With blending off the state is only
// kept, and nothing is marked for sending.
void BlendFollowUp(D3DContext* ctx) {
  DropBlendClass2(ctx);
  if (ctx->dwRenderFlags & RF_ALPHABLEND) ctx->dwDirty |= DIRTY_BLEND;
}

// On device 4, textured drawing does not keep fog and specular together: fog wins and RF_SPECULAR
// is dropped. bSpecularEnable still remembers the request, so turning fog off brings specular
// back.
void StateFog(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  const bool device4 = IsDevice4(run.board);
  if (value) {
    ctx->dwRenderFlags |= RF_FOG;
    ctx->dwDrawCommand |= DRAW_FOGGED;
    if (device4) {
      run.Write(reg::FogBlendColour, ctx->dwFogColour);
      if ((ctx->dwRenderFlags & (RF_TEXTURE | RF_SPECULAR)) == (RF_TEXTURE | RF_SPECULAR))
        ctx->dwRenderFlags &= ~RF_SPECULAR;
    }
  } else {
    ctx->dwRenderFlags &= ~RF_FOG;
    ctx->dwDrawCommand &= ~DRAW_FOGGED;
    if (device4) {
      run.Write(reg::FogBlendColour, 0xffffffff);
      if (ctx->bSpecularEnable == 1) ctx->dwRenderFlags |= RF_SPECULAR;
    }
  }
  MarkTextureReload(ctx);
  ctx->dwDirty |= DIRTY_RENDERERS;
}

void StateSpecular(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  const bool device4 = IsDevice4(run.board);
  // At quality 0 a request for specular is handled as if it were turned off.
  if (value && g.lQuality > 0) {
    if (device4) {
      ctx->bSpecularEnable = 1;
      // The same rule as in StateFog, applied from the other side, so fog and specular may be
      // enabled in either order with the same outcome.
      const bool fogTexture = (ctx->dwRenderFlags & (RF_FOG | RF_TEXTURE)) == (RF_FOG | RF_TEXTURE);
      SetBit(ctx->dwRenderFlags, RF_SPECULAR, !fogTexture);
    } else {
      ctx->dwRenderFlags |= RF_SPECULAR;
    }
  } else {
    if (device4) ctx->bSpecularEnable = 0;
    ctx->dwRenderFlags &= ~RF_SPECULAR;
  }
  ctx->dwDirty |= DIRTY_RENDERERS;
}

void StateCull(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  // The mode is stored for every device, since ChooseRenderersDev9 tests it; the sign words below
  // are kept for device 9 alone. A value outside the three known modes leaves them as they were.
  ctx->dwCullMode = value;
  if (!IsDevice9(run.board)) return;
  // The renderers cull by the sign of the signed area: the mask says
  // whether to look at it, the flip which sign is culled.
  if (value >= D3DCULL_NONE && value <= D3DCULL_CCW) {
    ctx->dwCullSignMask = value == D3DCULL_NONE ? 0 : 0x80000000;
    ctx->dwCullSignFlip = value == D3DCULL_CW ? 0x80000000 : 0;
  }
  run.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
}

void StateDither(StateRun& run, DWORD value) {
  D3DContext* ctx = run.ctx;
  // While an 8-bit private buffer exists, dithering stays on even if the application asks for it
  // to be off.
  const bool on = value || g.bAlwaysDither || (ctx->fpAAColour && g.bAllow332Antialias);
  SetBit(ctx->dwDitherControl, 0x2, on);
  run.Write(reg::DitherControl, ctx->dwDitherControl);
}

void Family4State(StateRun& run, DWORD state, DWORD value) {
  D3DContext* ctx = run.ctx;
  // The shared handlers go first, and the switch sees only the states that neither of them took.
  if (StateShared(run, state, value) || StateStageWord(ctx, state, value)) return;
  switch (state) {
    case rs::TextureHandle: StateTextureHandle(ctx, value); break;
    case rs::Antialias: StateAntialias(run, value); break;
    case rs::TextureAddress: StateTextureAddress(ctx, value); break;
    case rs::TexturePerspective:
      SetBit(ctx->dwRenderFlags, RF_PERSPECTIVE, value != 0);
      run.Write(reg::TexCoordControl, ctx->dwTexCoordControl);
      run.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
      ctx->dwDirty |= DIRTY_RENDERERS;
      break;
    case rs::WrapU: SetBit(ctx->dwRenderState[rs::Wrap0], 0x1, value != 0); break;
    case rs::WrapV: SetBit(ctx->dwRenderState[rs::Wrap0], 0x2, value != 0); break;
    case rs::ShadeMode: StateShadeMode(run, value); break;
    case rs::AlphaTestEnable:
    case rs::AlphaFunc:
    case rs::ColorKeyEnable: MarkTextureReload(ctx); break;
    case rs::LastPixel: SetBit(ctx->dwRenderFlags, RF_LASTPIXEL, value != 0); break;
    case rs::TextureMag: StateTextureMagFilter(ctx, value); break;
    case rs::TextureMin: StateTextureMinFilter(ctx, value); break;
    case rs::SrcBlend: {
      // The field is bits 1 to 4. Zero (1) becomes 0, source alpha (5) becomes 4, and any other
      // factor falls back to 1, the code for one. Value 5 thus stores 4 << 1 = 0x08.
      const DWORD field = value == 1 ? 0 : value == 5 ? 4 : 1;
      ctx->dwAlphaBlendState = (ctx->dwAlphaBlendState & ~0x1eu) | field << 1;
      BlendFollowUp(ctx);
      break;
    }
    case rs::DestBlend: {
      // The field is bits 5 to 7. Source colour (3) and inverse source alpha (6) share code 5,
      // stored as 5 << 5 = 0xa0; factors without a code of their own become 1.
      const DWORD field = value == 1 ? 0 : (value == 3 || value == 6) ? 5 : 1;
      ctx->dwAlphaBlendState = (ctx->dwAlphaBlendState & ~0xe0u) | field << 5;
      BlendFollowUp(ctx);
      break;
    }
    case rs::TextureMapBlend: {
      // The three modulate modes (2, 4, 6) share code 0, decal alpha (3) gets 1 and the rest get
      // 3, placed in bits 1 to 3.
      const DWORD field = (value == 2 || value == 4 || value == 6) ? 0 : value == 3 ? 1 : 3;
      ctx->dwTexColourMode = (ctx->dwTexColourMode & ~0xeu) | field << 1;
      MarkTextureReload(ctx);
      break;
    }
    case rs::CullMode: StateCull(run, value); break;
    case rs::ZFunc: StateZFunc(ctx, ctx->dwDepthTestControl, value); break;
    case rs::DitherEnable: StateDither(run, value); break;
    case rs::AlphaBlendEnable:
      if (StateAlphaBlendEnable(ctx, value) && !value) DropBlendClass2(ctx);
      break;
    case rs::FogEnable: StateFog(run, value); break;
    case rs::SpecularEnable: StateSpecular(run, value); break;
    case rs::FogColor:
      ctx->dwFogColour = SwapRedBlue(value);
      // On device 4 the register holds white while fog is off, so the new colour is only stored
      // then; StateFog sends it when fog comes on.
      if (!IsDevice4(run.board) || (ctx->dwRenderFlags & RF_FOG))
        run.Write(reg::FogBlendColour, ctx->dwFogColour);
      break;
    default: break;  // only stored
  }
}

}  // namespace

HRESULT WINAPI RenderStateFamily4(D3DContext* ctx, DWORD count, const void* pairs) {
  return RunRenderStates(ctx, count, pairs, Family4State);
}
