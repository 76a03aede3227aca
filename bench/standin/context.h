// A Direct3D context for the renderer rows, as context creation leaves it
// for the state a row names: the display's block, the plain draw word, no
// stipple pattern loaded, the texture scales of a 256-texel texture, the
// command stream taken to be disconnected from the FIFO wait. The context
// lives as long as the benchmark.
#pragma once

#include <cstring>

#include "d3d/context.h"

namespace standin {

inline D3DContext* RendererContext(DriverBlock* block, DWORD renderFlags, DWORD cullMode) {
  auto* ctx = new D3DContext;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->dwMagic = D3DCONTEXT_MAGIC;
  ctx->lpDriverBlock = block;
  ctx->dwDrawCommand = DRAW_D3D_BASE;
  ctx->dwCullMode = cullMode;
  if (cullMode == D3DCULL_CCW) ctx->dwCullSignMask = 0x80000000u;
  ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
  ctx->dwRenderFlags = renderFlags;
  ctx->fTexScaleU = ctx->fTexScaleV = 0.125f;
  ctx->bDisconnect = 1;
  return ctx;
}

// A vertex of the renderer rows: colour from its number, texture
// coordinates from its place.
inline D3DTLVERTEX RowVertex(float x, float y, DWORD i) {
  return {x, y, 0.5f, 1.0f, 0xff000000 | i * 0x030507, 0, x / 256, y / 256};
}

}  // namespace standin
