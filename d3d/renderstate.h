// Render state: the RenderState callback, the loop every family's hook runs
// over a run of (D3DRENDERSTATETYPE, value) pairs, and the per-state steps
// that several families share. A hook turns states into RenderFlags,
// register shadows, texture-stage values and DirtyBits, and writes only the
// registers whose change must reach the chip at once; everything that
// depends on several states together is left to the validation hook.
#pragma once

#include "core/cmdstream.h"
#include "d3d/context.h"

// Render-state numbers (D3DRENDERSTATETYPE) the hooks tell apart.
namespace rs {
constexpr DWORD TextureHandle = 1;
constexpr DWORD Antialias = 2;
constexpr DWORD TextureAddress = 3;
constexpr DWORD TexturePerspective = 4;
constexpr DWORD WrapU = 5;
constexpr DWORD WrapV = 6;
constexpr DWORD ZEnable = 7;
constexpr DWORD FillMode = 8;
constexpr DWORD ShadeMode = 9;
constexpr DWORD MonoEnable = 11;
constexpr DWORD PlaneMask = 13;
constexpr DWORD ZWriteEnable = 14;
constexpr DWORD AlphaTestEnable = 15;
constexpr DWORD LastPixel = 16;
constexpr DWORD TextureMag = 17;
constexpr DWORD TextureMin = 18;
constexpr DWORD SrcBlend = 19;
constexpr DWORD DestBlend = 20;
constexpr DWORD TextureMapBlend = 21;
constexpr DWORD CullMode = 22;
constexpr DWORD ZFunc = 23;
constexpr DWORD AlphaRef = 24;
constexpr DWORD AlphaFunc = 25;
constexpr DWORD DitherEnable = 26;
constexpr DWORD AlphaBlendEnable = 27;
constexpr DWORD FogEnable = 28;
constexpr DWORD SpecularEnable = 29;
constexpr DWORD ZVisible = 30;
constexpr DWORD StippledAlpha = 33;
constexpr DWORD FogColor = 34;
constexpr DWORD StippleEnable = 39;
constexpr DWORD ColorKeyEnable = 41;
constexpr DWORD BorderColor = 43;
constexpr DWORD TextureAddressU = 44;
constexpr DWORD TextureAddressV = 45;
constexpr DWORD MipMapLodBias = 46;
constexpr DWORD StipplePattern00 = 64;
constexpr DWORD StipplePattern07 = 71;
constexpr DWORD Wrap0 = 128;
// States 1..LastState are stored; a number above OverrideBias (up to
// OverrideLast) sets or clears the override bit of state (number - bias).
constexpr DWORD LastState = 256;
constexpr DWORD OverrideBias = 256;
constexpr DWORD OverrideLast = OverrideBias + LastState;
}  // namespace rs

// The command room one state takes, and the FIFO entries it is charged.
constexpr DWORD kStateRoomBytes = 0x80;
constexpr LONG kStateEntries = 4;

// One run of states: the context and the writer every state of the run
// writes through.
struct StateRun {
  explicit StateRun(D3DContext* c)
      : ctx(c),
        block(c->lpDriverBlock),
        board(block->lpBoard),
        cmd(block, Pacing::Renderer, c->bDisconnect == 1) {}
  void Write(DWORD reg, DWORD value) { cmd.Write(reg, value); }
  D3DContext* ctx;
  DriverBlock* block;
  BoardBlock* board;
  CommandWriter cmd;
};

// A family's handling of one state (1..256, not ZVISIBLE), with its room
// taken.
using StateHandler = void (*)(StateRun& run, DWORD state, DWORD value);

// The loop of every hook: overrides, the override mask, the raw store,
// ZVISIBLE without command room, room and pacing for every other state,
// then the family's handler. Numbers outside the mask and the table (0,
// above 512) are ignored. Returns DD_OK.
HRESULT RunRenderStates(D3DContext* ctx, DWORD count, const void* pairs, StateHandler handler);

// The Direct3D HAL callback: the state run inside an execute buffer.
// ddrval: the hook's result, D3DHAL_CONTEXT_BAD, or E_INVALIDARG for a run
// that does not lie inside its execute buffer.
DWORD WINAPI RenderState(D3DHAL_RENDERSTATEDATA* request);

// The family hooks (RenderStateHook).
HRESULT WINAPI RenderStateFamily4(D3DContext* ctx, DWORD count, const void* pairs);
HRESULT WINAPI RenderStateFamily1(D3DContext* ctx, DWORD count, const void* pairs);
HRESULT WINAPI RenderStateFamily10(D3DContext* ctx, DWORD count, const void* pairs);

// --- Steps the families share ---

// The texture is loaded again before the next primitive.
inline void MarkTextureReload(D3DContext* ctx) {
  ctx->dwDirty |= DIRTY_TEXTURE;
  ctx->lpLoadedTexture = nullptr;
  ctx->dwLoadedPalette = 0;
}
inline void SetBit(DWORD& word, DWORD bit, bool on) { word = on ? word | bit : word & ~bit; }
// 0xAARRGGBB -> 0xAABBGGRR, the chip's colour order.
constexpr DWORD SwapRedBlue(DWORD argb) {
  return (argb & 0xff00ff00u) | (argb >> 16 & 0xff) | (argb & 0xff) << 16;
}

// A changed handle becomes stage 0's and the texture is marked for reload;
// true when it changed.
bool StateTextureHandle(D3DContext* ctx, DWORD value);
void StateTextureAddress(D3DContext* ctx, DWORD value);
void StateTextureMagFilter(D3DContext* ctx, DWORD value);
void StateTextureMinFilter(D3DContext* ctx, DWORD value);
void StateZEnable(D3DContext* ctx, DWORD value);
void StateFillMode(StateRun& run, DWORD value);
// Families 1 and 4: flat or Gouraud in ShadingControl and the setup unit.
void StateShadeMode(StateRun& run, DWORD value);
void StateZWriteEnable(D3DContext* ctx, DWORD value);
// The compare field (bits 4-6) of a depth-test word.
void StateZFunc(D3DContext* ctx, DWORD& depthTest, DWORD value);
// Alpha blending on or off; true when it changed.
bool StateAlphaBlendEnable(D3DContext* ctx, DWORD value);
void StateStippledAlpha(StateRun& run, DWORD value);
void StateStippleEnable(D3DContext* ctx, DWORD value);
void StateStipplePattern(StateRun& run, DWORD state, DWORD value);
// The states every family handles alike: ZENABLE, FILLMODE, MONOENABLE,
// PLANEMASK, ZWRITEENABLE, STIPPLEDALPHA, STIPPLEENABLE and the stipple
// rows. True when the state was one of them.
bool StateShared(StateRun& run, DWORD state, DWORD value);
// Families 4 and 10: BORDERCOLOR, TEXTUREADDRESSU, TEXTUREADDRESSV and
// MIPMAPLODBIAS become stage-0 words and the texture is marked for reload.
// True when the state was one of them.
bool StateStageWord(D3DContext* ctx, DWORD state, DWORD value);
