// The DrawPrimitive front end: DrawOnePrimitive, DrawOneIndexedPrimitive and
// DrawPrimitives. Points, lines and line strips go to the DrawPrimitive
// point-list and line-strip renderers; every triangle list, strip and fan is
// handed to the context's pfnDrawIndexedPrim as indexed triangle lists of at
// most 64 triangles (192 indices), through three static index tables or the
// shared scratch list. The caller's vertices, indices and request are only
// read.
#pragma once

#include <array>

#include "d3d/context.h"

// The callbacks (GetDriverInfo, families 4 and 10). DDHAL_DRIVER_HANDLED,
// except DDHAL_DRIVER_NOTHANDLED with ddrval 0 for a primitive type outside
// 1 to 6 in the first two. ddrval: 0, D3DHAL_CONTEXT_BAD, E_INVALIDARG (an
// unusable texture, an index or vertex range outside the buffers given, a
// stream that leaves readable memory or its size bound) or the render-state
// result of a DrawPrimitives block.
DWORD WINAPI DrawOnePrimitive(D3DHAL_DRAWONEPRIMITIVEDATA* request);
DWORD WINAPI DrawOneIndexedPrimitive(D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* request);
DWORD WINAPI DrawPrimitives(D3DHAL_DRAWPRIMITIVESDATA* request);

// The dirty protocol before a DrawPrimitive call: a display-mode change
// moves the targets, then the texture-change check, a key change, and the
// family hook while anything is dirty. 0 when the bound texture is unusable
// (DIRTY_TEXTURE stays set), else 1.
DWORD WINAPI ValidatePrimitiveState(D3DContext* ctx, DWORD key);

// Its first step, taken by RenderPrimitive too: a display-mode change since
// the context last looked moves every render target, and while the targets
// stand moved the context reprograms its own (DIRTY_TARGET).
inline void CheckModeChange(D3DContext* ctx) {
  DriverBlock* block = ctx->lpDriverBlock;
  if (ctx->dwModeGeneration != block->dwModeChangeCount) {
    ctx->dwModeGeneration = block->dwModeChangeCount;
    block->bTargetsMoved = 1;
  }
  if (block->bTargetsMoved) ctx->dwDirty |= DIRTY_TARGET;
}

// The body of DrawOnePrimitive, also run for each primitive of a
// DrawPrimitives stream; returns as DrawOnePrimitive.
DWORD WINAPI DispatchOnePrimitive(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* request);

// The index tables of non-indexed lists, strips and fans, 64 triangles each.
constexpr DWORD DRAWPRIM_BATCH_TRIANGLES = 64;
constexpr DWORD DRAWPRIM_BATCH_INDICES = 3 * DRAWPRIM_BATCH_TRIANGLES;
using IndexTable = std::array<WORD, DRAWPRIM_BATCH_INDICES>;

// 0, 1, 2, ... 191.
constexpr IndexTable MakeListIndexTable() {
  IndexTable t{};
  for (WORD i = 0; i < DRAWPRIM_BATCH_INDICES; ++i) t[i] = i;
  return t;
}
// Strip triangle k: (k, k+1, k+2), odd ones (k, k+2, k+1) to keep the winding.
constexpr IndexTable MakeStripIndexTable() {
  IndexTable t{};
  for (WORD k = 0; k < DRAWPRIM_BATCH_TRIANGLES; ++k) {
    t[3 * k] = k;
    t[3 * k + 1] = static_cast<WORD>(k % 2 ? k + 2 : k + 1);
    t[3 * k + 2] = static_cast<WORD>(k % 2 ? k + 1 : k + 2);
  }
  return t;
}
// Fan triangle k: (k+1, k+2, 0).
constexpr IndexTable MakeFanIndexTable() {
  IndexTable t{};
  for (WORD k = 0; k < DRAWPRIM_BATCH_TRIANGLES; ++k) {
    t[3 * k] = static_cast<WORD>(k + 1);
    t[3 * k + 1] = static_cast<WORD>(k + 2);
    t[3 * k + 2] = 0;
  }
  return t;
}
inline constexpr IndexTable ListIndexTable = MakeListIndexTable();
inline constexpr IndexTable StripIndexTable = MakeStripIndexTable();
inline constexpr IndexTable FanIndexTable = MakeFanIndexTable();
static_assert(StripIndexTable[3] == 1 && StripIndexTable[4] == 3 && StripIndexTable[5] == 2);
static_assert(FanIndexTable[189] == 64 && FanIndexTable[190] == 65 && FanIndexTable[191] == 0);

// A DrawPrimitives stream is walked at most this far: the request carries
// no length, so past it the stream counts as malformed.
constexpr DWORD DRAWPRIMITIVES_MAX_STREAM_BYTES = 4u << 20;
