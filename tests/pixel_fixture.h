// Boards that draw, for the suites that look at pixels: a context on a
// 64 x 64 target (and a Z buffer) where the chip draws, cleared to black
// and to the far depth; render states, execute buffers and the
// DrawPrimitive entries as the runtime calls them (RenderState,
// RenderPrimitive, and DrawOnePrimitive, DrawOneIndexedPrimitive and
// DrawPrimitives from the table GetDriverInfo hands out); and the target
// read back as 8-bit RGB.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "d3d/execute.h"
#include "d3d/renderstate.h"
#include "sim/board.h"
#include "sim/pixels.h"
#include "tests/validate_fixture.h"

// A board and how its contexts draw.
struct PixelBoard {
  const char* name;
  DWORD family, device;
  bool dma = true;
  bool soft = false;  // device 4 with its setup unit off ("Direct3DHAL.DisableQuorb")
  DWORD sizeCode = PSIZE_16BPP;
};

class PixelTest : public ValidateTest {
 protected:
  static constexpr DWORD kSize = 64;

  // A fresh machine with the board, its target (and a 16-bit Z buffer when
  // asked) placed where the chip draws, the target black and the Z buffer
  // at its far value, a context on them; the trace starts clean.
  D3DContext* Open(const PixelBoard& b, bool z,
                   std::vector<std::pair<const char*, const char*>> settings = {}) {
    Restart();
    sim::BoardConfig c = Family(b.family, b.device);
    c.mode.pixelSizeCode = b.sizeCode;
    if (b.soft) settings.push_back({"Direct3DHAL.DisableQuorb", "1"});
    if (!Start(c, b.dma, settings)) return nullptr;
    PlaceForTheChip(Target());
    if (z) PlaceForTheChip(ZBuffer());
    ctx = NewContext(z ? zbuffer : nullptr);
    if (!ctx) return nullptr;
    EXPECT_EQ(ctx->bSetupUnit, b.soft ? 0u : 1u);
    Fill(*target, 0);
    if (z) Fill(*zbuffer, 0xff);
    FetchCallbacks();
    Settle();
    return ctx;
  }
  // The second Direct3D table, as the runtime asks GetDriverInfo for it.
  void FetchCallbacks() { cb = DriverInfo<D3DHAL_CALLBACKS2>(block, GUID_D3DCallbacks2); }
  // Every byte of a surface's lines.
  void Fill(const sim::Surface& s, BYTE value) {
    memset(reinterpret_cast<void*>(s.gbl.fpVidMem), value,
           static_cast<size_t>(s.gbl.lPitch) * s.gbl.wHeight);
  }

  // (state, value) pairs through RenderState.
  void States(const std::vector<DWORD>& pairs) {
    RuntimeBuffer buf(static_cast<DWORD>(pairs.size() * 4));
    for (size_t i = 0; i < pairs.size(); ++i) buf.Put(static_cast<DWORD>(4 * i), pairs[i]);
    D3DHAL_RENDERSTATEDATA r{ctx->dwContextHandle, 0, static_cast<DWORD>(pairs.size() / 2),
                             &buf.lcl, kUntouched};
    EXPECT_EQ(Hal().RenderState(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
  }

  // A texture of the driver's, `w` x `h` texels of 5:6:5 from `texel`,
  // created through TextureCreate; its handle.
  template <typename Texel>
  DWORD Texture(DWORD w, DWORD h, Texel&& texel) {
    sim::Surface* t = Made(dd->Texture(w, h, sim::Rgb565()));
    for (DWORD y = 0; y < h; ++y)
      for (DWORD x = 0; x < w; ++x) {
        const WORD p = static_cast<WORD>(texel(x, y));
        memcpy(reinterpret_cast<BYTE*>(t->gbl.fpVidMem) + y * t->gbl.lPitch + 2 * x, &p, 2);
      }
    t->Touch();
    D3DHAL_TEXTURECREATEDATA r{};
    r.dwhContext = ctx->dwContextHandle;
    r.lpDDS = &t->intf;
    EXPECT_EQ(Hal().TextureCreate(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    return r.dwHandle;
  }

  // One instruction of `records` over `vertices` through RenderPrimitive.
  template <typename Record>
  void Execute(BYTE op, const std::vector<D3DTLVERTEX>& vertices,
               const std::vector<Record>& records) {
    ExecuteRecords(ctx, op, vertices, records);
  }

  // The DrawPrimitive entries, each with one primitive.
  void DrawOne(DWORD type, std::vector<D3DTLVERTEX> v) {
    D3DHAL_DRAWONEPRIMITIVEDATA r{ctx->dwContextHandle, 0, type,      D3DVT_TLVERTEX, v.data(),
                                  DWORD(v.size()),      0, kUntouched};
    ASSERT_NE(cb.DrawOnePrimitive, nullptr);
    EXPECT_EQ(cb.DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
  }
  void DrawIndexed(DWORD type, std::vector<D3DTLVERTEX> v, std::vector<WORD> idx) {
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA r{ctx->dwContextHandle,
                                         0,
                                         type,
                                         D3DVT_TLVERTEX,
                                         v.data(),
                                         DWORD(v.size()),
                                         idx.data(),
                                         DWORD(idx.size()),
                                         kUntouched};
    ASSERT_NE(cb.DrawOneIndexedPrimitive, nullptr);
    EXPECT_EQ(cb.DrawOneIndexedPrimitive(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
  }
  // A DrawPrimitives stream of one block and the end header.
  void DrawStream(DWORD type, const std::vector<D3DTLVERTEX>& v) {
    struct alignas(32) Unit {
      BYTE b[32];
    };
    std::vector<Unit> stream(2 + v.size());
    const D3DHAL_DRAWPRIMCOUNTS head{0, WORD(type), WORD(D3DVT_TLVERTEX), WORD(v.size())}, end{};
    memcpy(stream[0].b, &head, sizeof head);
    memcpy(stream[1].b, v.data(), v.size() * sizeof(D3DTLVERTEX));
    memcpy(stream[1 + v.size()].b, &end, sizeof end);
    // The runtime's memory: readable for the driver's checks.
    sim::World::Get().kernel32.readable.push_back(
        {reinterpret_cast<FLATPTR>(stream.data()), stream.size() * sizeof(Unit)});
    D3DHAL_DRAWPRIMITIVESDATA r{ctx->dwContextHandle, 0, stream.data(), 0, kUntouched};
    ASSERT_NE(cb.DrawPrimitives, nullptr);
    EXPECT_EQ(cb.DrawPrimitives(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
  }

  // The target's pixels once the chip has executed everything sent.
  sim::Image Pixels() {
    Settle();
    const sim::Board& b = *world().BoardOf(block->lpBoard);
    sim::Image img = sim::ReadSurface(b, *target->intf.lpLcl);
    EXPECT_EQ(img.outside, 0u);
    return img;
  }

  D3DContext* ctx = nullptr;
  D3DHAL_CALLBACKS2 cb{};
};

// A vertex: screen position, depth, colour, texture coordinates.
inline D3DTLVERTEX Vtx(float x, float y, DWORD color, float z = 0.5f, float u = 0, float v = 0) {
  return {x, y, z, 1.0f, color, 0, u, v};
}

// How far two images may differ: per colour channel, in steps of the
// target's component widths; and how many pixels on an edge (next to a
// pixel of clearly another colour in either image) may differ more.
struct Tolerance {
  int steps = 0;
  int edgePixels = 0;
  bool anywhere = false;  // the pixels allowed may lie anywhere, not only on edges
};

// The pixels of `got` against `want`, with the first differences in the
// message.
inline ::testing::AssertionResult Similar(const sim::Image& want, const sim::Image& got,
                                          const sim::PixelLayout& layout, Tolerance tol) {
  if (want.width != got.width || want.height != got.height)
    return ::testing::AssertionFailure() << "sizes differ";
  const int bits[3] = {layout.rBits, layout.gBits, layout.bBits};
  auto steps = [&](uint32_t a, uint32_t b) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int shift = 16 - 8 * c;
      const int d = std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff));
      worst = std::max(worst, (d * ((1 << bits[c]) - 1) + 127) / 255);
    }
    return worst;
  };
  auto onEdge = [&](const sim::Image& img, DWORD x, DWORD y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = int(x) + dx, ny = int(y) + dy;
        if (nx < 0 || ny < 0 || nx >= int(img.width) || ny >= int(img.height)) continue;
        const uint32_t a = img.At(x, y), b = img.At(nx, ny);
        int d = 0;
        for (int c = 0; c < 24; c += 8) d += std::abs(int(a >> c & 0xff) - int(b >> c & 0xff));
        if (d > 48) return true;
      }
    return false;
  };
  int edge = 0, inner = 0;
  std::string where;
  for (DWORD y = 0; y < want.height; ++y)
    for (DWORD x = 0; x < want.width; ++x) {
      const uint32_t a = want.At(x, y), b = got.At(x, y);
      if (steps(a, b) <= tol.steps) continue;
      const bool e = tol.anywhere || onEdge(want, x, y) || onEdge(got, x, y);
      (e ? edge : inner) += 1;
      if (where.size() < 400) {
        char buf[96];
        snprintf(buf, sizeof buf, " (%u,%u)%s %06x/%06x", x, y, e ? "e" : "", a, b);
        where += buf;
      }
    }
  if (inner == 0 && edge <= tol.edgePixels) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << inner << " pixels differ inside, " << edge << " on edges (" << tol.edgePixels
         << " allowed); wanted/got:" << where;
}

// Pixels not black.
inline int Drawn(const sim::Image& img) {
  int n = 0;
  for (uint32_t p : img.rgb) n += p != 0;
  return n;
}
