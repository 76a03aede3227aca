// A device-9 board (family 4, PCI id 9) with a context filled as the
// renderer choice leaves it, for calling the device-9 renderers directly
// the way RenderPrimitive does.
#pragma once

#include "render/setup/device9/packed.h"
#include "render/setup/device9/renderers.h"
#include "tests/setup_fixture.h"

class PackedTest : public SetupTest {
 protected:
  DriverBlock* Start9(bool dma = true, DWORD sizeCode = PSIZE_16BPP, DWORD redMask = 0xF800) {
    DriverBlock* b = Start(FAMILY_4, 9, dma, sizeCode, redMask);
    Cull(D3DCULL_CCW);
    return b;
  }
  // The cull mode with the device-9 cull words the CULLMODE state sets.
  void Cull(DWORD mode) {
    ctx->dwCullMode = mode;
    ctx->dwCullSignMask = mode == D3DCULL_NONE ? 0 : SIGN_BIT;
    ctx->dwCullSignFlip = mode == D3DCULL_CW ? SIGN_BIT : 0;
  }
  void Texture(float area = 1.0f, DWORD levels = 4) {
    tex.Set(area, levels);
    ctx->lpLoadedTexture = tex.rec();
    ctx->fTexScaleU = ctx->fTexScaleV = 0.125f;
    ctx->fRebaseLimitU = ctx->fRebaseLimitV = 8.0f;
    ctx->iRebaseU = ctx->iRebaseV = 7;
    ctx->fLodScale = 1.0f;
  }
  size_t Drawn() { return chip().primitives.size(); }
  TestTexture tex;
};

// A triangle's three vertices clockwise on the screen (drawn in
// D3DCULL_CCW), with distinct colours and texture coordinates.
inline std::vector<D3DTLVERTEX> Clockwise(float x = 10, float y = 10, float size = 40) {
  return {Vtx(x, y, 0x80ff4020, 0x7f010203, 0.25f, 0.5f, 0.1f, 0.5f),
          Vtx(x + size, y, 0x40102030, 0x40ffffff, 0.75f, 0.5f, 0.2f, 0.25f),
          Vtx(x, y + size, 0xc0a0b0c0, 0xff00ff00, 0.25f, 1.0f, 0.3f, 2.0f)};
}

inline void Append(std::vector<DWORD>& to, std::initializer_list<DWORD> words) {
  to.insert(to.end(), words);
}

// Four vertices of a strip: a b c, then c b d.
inline std::vector<D3DTLVERTEX> Quad() {
  return {Vtx(10, 10, 0xff000001, 0, 0.1f, 0.1f), Vtx(50, 10, 0xff000002, 0, 0.2f, 0.1f),
          Vtx(10, 50, 0xff000003, 0, 0.1f, 0.3f), Vtx(50, 50, 0xff000004, 0, 0.2f, 0.3f)};
}
