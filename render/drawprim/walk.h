// The steps the DrawPrimitive renderers share on top of the setup-unit
// protocol and the device-9 steps: the colour masks of a call, the
// bTexAdjust word and the slot coordinate words.
#pragma once

#include <cstring>

#include "render/setup/device9/packed.h"
#include "render/setup/protocol.h"

constexpr DWORD SLOT_STQ = 0x0007;
constexpr DWORD CLASS2_OR = 0xc0000000u, CLASS2_AND = 0xc07f7f7fu;

// The colour masks of a call, (c | orMask) & andMask: the class-1 rule
// under alpha blending drops the alpha, class 2 halves the colour and pins
// the alpha, RF_OPAQUE_ALPHA forces it to 0xff otherwise.
struct ColourMasks {
  DWORD orMask, andMask;
  DWORD operator()(DWORD c) const { return (c | orMask) & andMask; }
};
inline ColourMasks MasksOf(const D3DContext* ctx, DWORD rf) {
  const DWORD o = rf & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0;
  if ((rf & RF_ALPHABLEND) && ctx->dwBlendClass == 1) return {o, CLASS1_MASK};
  if (ctx->dwBlendClass == 2) return {CLASS2_OR, CLASS2_AND};
  return {o, 0xffffffffu};
}

// The four bTexAdjust flags as one word: non-zero when any is set.
inline DWORD AdjustWord(const D3DContext* ctx) {
  DWORD w;
  std::memcpy(&w, ctx->bTexAdjust, 4);
  return w;
}

// X, Y, Z of a slot's vertex (X and Y doubled in the twins).
template <bool AA>
inline void SendSlotXYZ(CommandWriter& cmd, const D3DTLVERTEX& v) {
  cmd.Data(Bits(ScreenX<AA>(v)));
  cmd.Data(Bits(ScreenY<AA>(v)));
  cmd.Data(Bits(v.sz));
}
