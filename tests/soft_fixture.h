// A device-4 board with the driver set up and a Direct3D context holding
// what the software-setup renderers read, for calling a renderer the way
// RenderPrimitive does: (context, instruction, vertices, records).
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "d3d/context.h"
#include "render/soft/renderers.h"
#include "sim/chip.h"
#include "tests/setup_fixture.h"

namespace softtest {

inline D3DTLVERTEX V(float x, float y, DWORD color = 0xff808080, DWORD specular = 0, float tu = 0,
                     float tv = 0, float z = 0.5f, float rhw = 1.0f) {
  return {x, y, z, rhw, color, specular, tu, tv};
}
inline D3DTRIANGLE T(WORD a, WORD b, WORD c, WORD flags = 0) { return {a, b, c, flags}; }

using WriteList = std::vector<Write>;

}  // namespace softtest

class SoftTest : public SetupTest {
 protected:
  // A device-4 board on the DMA or the FIFO path, with a context as a
  // validation leaves it for solid drawing without the setup unit, cull
  // mode 1 and a 256 x 256 texture.
  void Start(bool dma = true, DWORD sizeCode = PSIZE_16BPP, DWORD redMask = 0x7C00,
             DWORD family = FAMILY_4, DWORD device = 4) {
    ASSERT_NE(SetupTest::Start(family, device, dma, sizeCode, redMask), nullptr);
    ctx->dwCullMode = D3DCULL_NONE;
    ctx->bSetupUnit = 0;
    Texture(256, 256);
  }
  // What the family-4 texture loader leaves for a w x h texture.
  void Texture(DWORD w, DWORD h) {
    ctx->fTexWidth = static_cast<float>(w);
    ctx->fTexHeight = static_cast<float>(h);
    ctx->fTexScaleU = w / 2048.0f;
    ctx->fTexScaleV = h / 2048.0f;
    ctx->fRebaseLimitU = static_cast<float>(2048 / w);
    ctx->iRebaseU = static_cast<LONG>(2048 / w) - 1;
    ctx->fRebaseLimitV = static_cast<float>(2048 / h);
    ctx->iRebaseV = static_cast<LONG>(2048 / h) - 1;
  }

  // One instruction: the renderer's words (DMA path; the call must fit one
  // sub-buffer), the chip then executes them. `vertices` is left as the
  // renderer left the buffer.
  std::vector<DWORD> RunOn(ExecuteRenderer renderer, std::vector<D3DTLVERTEX>& vertices,
                           const std::vector<D3DTRIANGLE>& t, BYTE stride = sizeof(D3DTRIANGLE)) {
    std::vector<BYTE> recs(t.size() * stride + sizeof(D3DTRIANGLE));
    for (size_t i = 0; i < t.size(); ++i) std::memcpy(&recs[i * stride], &t[i], sizeof t[i]);
    return Call(renderer, vertices, recs.data(), static_cast<WORD>(t.size()), stride,
                D3DOP_TRIANGLE);
  }
  std::vector<DWORD> RunLines(std::vector<D3DTLVERTEX>& vertices, const std::vector<D3DLINE>& l) {
    return Call(LineSoft, vertices, l.data(), static_cast<WORD>(l.size()), sizeof(D3DLINE),
                D3DOP_LINE);
  }
  std::vector<DWORD> Call(ExecuteRenderer renderer, std::vector<D3DTLVERTEX>& vertices,
                          const void* records, WORD count, BYTE stride, BYTE op) {
    // The vertices in an array of exactly their size: a read past the last
    // one is an ASan error.
    std::unique_ptr<D3DTLVERTEX[]> vb(new D3DTLVERTEX[vertices.size()]);
    std::copy(vertices.begin(), vertices.end(), vb.get());
    const D3DINSTRUCTION ins{op, stride, count};
    const DWORD sub = board()->dwCurSubBuffer;
    const DWORD* from = board()->pWrite;
    renderer(ctx.get(), &ins, vb.get(), records);
    std::vector<DWORD> words;
    if (Dma()) {
      EXPECT_EQ(board()->dwCurSubBuffer, sub) << "the call fits one sub-buffer";
      words.assign(from, const_cast<const DWORD*>(board()->pWrite));
    }
    std::copy(vb.get(), vb.get() + vertices.size(), vertices.begin());
    Settle();
    return words;
  }
  std::vector<DWORD> Run(ExecuteRenderer renderer, std::vector<D3DTLVERTEX> vertices,
                         const std::vector<D3DTRIANGLE>& t) {
    return RunOn(renderer, vertices, t);
  }

  // The register writes the chip executed since the trace was cleared.
  softtest::WriteList Writes() {
    softtest::WriteList out;
    for (const sim::RegisterWrite& w : chip().CoreWrites()) out.push_back({w.reg, w.value});
    chip().ClearTrace();
    return out;
  }
  // The value last written to a register in `w`, or `none`.
  static DWORD Last(const softtest::WriteList& w, DWORD reg, DWORD none = kUntouched) {
    DWORD v = none;
    for (const auto& [r, x] : w)
      if (r == reg) v = x;
    return v;
  }
  static size_t Count(const softtest::WriteList& w, DWORD reg) {
    size_t n = 0;
    for (const auto& p : w) n += p.first == reg;
    return n;
  }
};
