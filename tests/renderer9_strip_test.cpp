// The solid strip and fan walker: slot rotation and the reuse form, parity
// culling, the full form after a cull, flat colours, lists as separate
// triangles, short requests, the indexed adaptor, the twins, FIFO against
// DMA.
#include <gtest/gtest.h>

#include "tests/renderer9_fixture.h"

namespace {

// Five vertices of a zig-zag strip (and a fan around the first).
std::vector<D3DTLVERTEX> Five() {
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 5; ++i)
    v.push_back(Vtx(10.0f * i + (i % 2) * 3, 40.0f * (i % 2) + i, 0xff000010u + i, 0x01000000u * i,
                    0.1f * i, 0.05f * i));
  return v;
}

void Xyz(std::vector<DWORD>& w, DWORD s, const D3DTLVERTEX& v) {
  Append(w, {SlotTag(s, SLOT_XYZ), F(v.sx), F(v.sy), F(v.sz)});
}

TEST_F(DrawPrimRendererTest, GouraudStripAndFanWords) {
  for (DWORD type : {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN}) {
    Start9();
    Cull(D3DCULL_NONE);
    ctx->dwRenderFlags = RF_GOURAUD;
    const auto v = Five();
    const auto words = RunWalk(DrawPrimTriStripFan, type, v);
    std::vector<DWORD> want;
    for (DWORD s = 0; s < 3; ++s) Xyz(want, s, v[s]);
    for (DWORD s = 0; s < 3; ++s) Append(want, {SlotTag(s, SLOT_COLOUR), v[s].color});
    Append(want, {reg::StartTriangle, kDrawTriangle});
    // Strip: V(3) into slot 0, V(4) into slot 1. Fan: slot 1, then slot 2.
    const DWORD slots[2] = {type == D3DPT_TRIANGLESTRIP ? 0u : 1u,
                            type == D3DPT_TRIANGLESTRIP ? 1u : 2u};
    for (int k = 0; k < 2; ++k) {
      Xyz(want, slots[k], v[3 + k]);
      Append(want,
             {SlotTag(slots[k], SLOT_COLOUR), v[3 + k].color, reg::StartTriangle, kDrawTriangle});
    }
    EXPECT_EQ(words, want) << type;
    ASSERT_EQ(Drawn(), 3u);
    if (type == D3DPT_TRIANGLEFAN) {
      EXPECT_EQ(chip().primitives[2].slot[0].x, v[0].sx);
    }
    Restart();
  }
}

// Under D3DCULL_CCW an even strip triangle passes with A > 0 and an odd one
// with A < 0, A taken in walk order: a consistently wound strip draws all.
TEST_F(DrawPrimRendererTest, ParityCulling) {
  Start9();
  Cull(D3DCULL_CCW);
  auto q = Quad();  // (a b c) clockwise, (b c d) counter-clockwise in walk order
  ASSERT_GT(TriangleSignedArea(q[0], q[1], q[2]), 0);
  ASSERT_LT(TriangleSignedArea(q[1], q[2], q[3]), 0);
  RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLESTRIP, q);
  EXPECT_EQ(Drawn(), 2u);
  Cull(D3DCULL_CW);
  RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLESTRIP, q);
  EXPECT_EQ(Drawn(), 2u) << "both culled";
  // Flip d across the diagonal: triangle 1 winds like triangle 0 and goes.
  Cull(D3DCULL_CCW);
  q[3] = Vtx(0, 0);
  RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLESTRIP, q);
  EXPECT_EQ(Drawn(), 3u);
}

// A culled triangle in the middle: the next one drawn sends all three slots.
TEST_F(DrawPrimRendererTest, FullFormAfterCull) {
  Start9();
  Cull(D3DCULL_CCW);
  // V(1), V(2), V(3) on one line: triangle 1 has zero area and is culled.
  const std::vector<D3DTLVERTEX> v = {Vtx(10, 10), Vtx(50, 10), Vtx(10, 50), Vtx(30, 30),
                                      Vtx(50, 90)};
  ASSERT_EQ(TriangleSignedArea(v[1], v[2], v[3]), 0.0f);
  const auto words = RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLESTRIP, v);
  ASSERT_EQ(Drawn(), 2u);
  // Triangle 0 and triangle 2 both in the full form: 12 XYZ words, flat 2,
  // draw 2.
  EXPECT_EQ(words.size(), 2 * 16u);
  EXPECT_EQ(words[16], SlotTag(0, SLOT_XYZ));
}

// Flat triangles take the first vertex: V(k) of a strip, V(k+1) of a fan.
TEST_F(DrawPrimRendererTest, FlatColourOfTheFirstVertex) {
  for (DWORD type : {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN}) {
    Start9();
    Cull(D3DCULL_NONE);
    const auto v = Five();
    RunWalk(DrawPrimTriStripFan, type, v);
    ASSERT_EQ(Drawn(), 3u);
    for (DWORD k = 0; k < 3; ++k)
      EXPECT_EQ(chip().primitives[k].flatColour,
                FlatColourWord(v[type == D3DPT_TRIANGLEFAN ? k + 1 : k].color))
          << type << " " << k;
    Restart();
  }
}

// A list is drawn as separate triangles, each triple its own; short
// requests draw nothing and still clear bTexAdjust.
TEST_F(DrawPrimRendererTest, ListsAndShortRequests) {
  Start9();
  Cull(D3DCULL_NONE);
  auto v = Five();
  v.push_back(Vtx(99, 1));
  RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLELIST, v);
  ASSERT_EQ(Drawn(), 2u);
  EXPECT_EQ(chip().primitives[1].slot[0].x, v[3].sx);
  EXPECT_EQ(chip().primitives[1].slot[2].x, v[5].sx);
  for (size_t n = 0; n < 3; ++n) {
    ctx->bTexAdjust[TEX_ADJUST_REBASED] = 1;
    EXPECT_TRUE(RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLESTRIP,
                        std::vector<D3DTLVERTEX>(v.begin(), v.begin() + n))
                    .empty());
    EXPECT_EQ(AdjustWord(ctx.get()), 0u);
  }
}

// The indexed adaptor walks dwNumIndices - 2 triangles over the indices;
// an index past the vertex array drops the triangles that use it.
TEST_F(DrawPrimRendererTest, IndexedAdaptor) {
  Start9();
  Cull(D3DCULL_NONE);
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 100; ++i) v.push_back(Vtx(float(i), float(i * i % 37), 0xff000000u + i));
  RunIndexedWalk(DrawIndexedPrimTriStripFan, D3DPT_TRIANGLESTRIP, v, {7, 3, 9, 20, 4});
  ASSERT_EQ(Drawn(), 3u);
  EXPECT_EQ(chip().primitives[2].slot[1].x, v[4].sx);
  RunIndexedWalk(DrawIndexedPrimTriStripFan, D3DPT_TRIANGLESTRIP, v, {7, 3, 100, 20, 4, 5});
  EXPECT_EQ(Drawn(), 4u) << "only (20, 4, 5) names no vertex past the array";
}

TEST_F(DrawPrimRendererTest, WalkerTwinDoublesXY) {
  Start9();
  Cull(D3DCULL_NONE);
  auto v = Five();
  v[0].sx = 10.5f, v[0].sy = 20.0f;
  const auto plain = RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLEFAN, v);
  const auto twin = RunWalk(DrawPrimTriStripFanAA, D3DPT_TRIANGLEFAN, v);
  ASSERT_EQ(plain.size(), twin.size());
  ASSERT_EQ(Drawn(), 6u);
  EXPECT_EQ(chip().primitives[3].slot[0].x, 21.0f);
  EXPECT_EQ(chip().primitives[3].slot[0].y, 40.0f);
}

// A level change at a reuse-form triangle: level words before the vertex
// words, then S, T, Q of the other slots on every later triangle.
TEST_F(DrawPrimRendererTest, TexturedStripLevelChange) {
  Start9();
  Texture(1.0f, 4);
  Cull(D3DCULL_NONE);
  ctx->dwRenderFlags = RF_TEXTURE | RF_MIPMAP;
  auto v = Five();
  for (auto& x : v) x.tu = x.tv = 0;
  // Texel areas 0, 900, 0: levels 0, 3, 0.
  v[2].tu = 30.0f, v[3].tv = 30.0f, v[4].tu = 30.0f;
  const auto words = RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLESTRIP, v);
  ASSERT_EQ(Drawn(), 3u);
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_LEVEL], 1);
  size_t levels = 0, stq = 0;
  for (DWORD w : words) {
    levels += w == reg::TexLevelAddress;
    stq += (w & 0xffffff0f) == 0x00078200;
  }
  EXPECT_EQ(levels, 3u);
  EXPECT_EQ(stq, 2 * 2u) << "the two reuse-form triangles re-send the other slots";
}

TEST_F(DrawPrimRendererTest, WalkerFifoMatchesDma) {
  const DWORD flags[] = {RF_GOURAUD | RF_FOG | RF_SPECULAR | RF_STIPPLEDALPHA,
                         RF_TEXTURE | RF_MIPMAP | RF_GOURAUD | RF_SPECULAR,
                         RF_TEXTURE | RF_PERSPECTIVE};
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 40; ++i)
    v.push_back(
        Vtx(5.0f * i, 30.0f * (i % 2), 0x10203040u * i, 0x01020304u * i, 0.3f * i, 0.1f * (i % 3)));
  for (DWORD f : flags)
    for (DWORD type : {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN})
      ExpectFifoMatchesDma([&] { ctx->dwRenderFlags = f; },
                           [&] {
                             RunWalk(DrawPrimTriStripFan, type, v, false);
                             EXPECT_EQ(Drawn(), v.size() - 2);
                           },
                           std::to_string(f) + " " + std::to_string(type));
}

}  // namespace

namespace {

// A strip of several sub-buffers on the DMA path: each sub-buffer handed
// over ends where the next triangle's own room test (used + 0x200 bytes
// below the sub-buffer's size) fails, and its last triangle passed that
// test; the chip draws every triangle.
TEST_F(DrawPrimRendererTest, StripSubBuffersEndWhereATrianglesRoomTestFails) {
  for (DWORD f : {RF_GOURAUD, RF_TEXTURE | RF_MIPMAP | RF_GOURAUD | RF_SPECULAR, RF_TEXTURE}) {
    Start9(true);
    Texture();
    Cull(D3DCULL_NONE);
    ctx->dwRenderFlags = f;
    const DWORD size = block->dwSubBufferDwords * 4;
    // Three or four sub-buffers of reuse-form triangles (8 to 14 words).
    const DWORD n = 3 * size / 40 + 2;
    ASSERT_GT(board()->dwSubBufferCount, 5u) << "the ring holds them without reuse";
    std::vector<D3DTLVERTEX> v;
    for (DWORD i = 0; i < n; ++i)
      v.push_back(Vtx(0.5f * static_cast<float>(i % 1000), 20.0f * (i % 2) + (i / 1000),
                      0x40302010u + i, 0x00010101u * (i % 64), 0.01f * (i % 97), 0.5f));
    const size_t before = chip().transfers.size();
    RunWalk(DrawPrimTriStripFan, D3DPT_TRIANGLESTRIP, v, false);
    EXPECT_EQ(Drawn(), n - 2) << f;
    const std::vector<sim::DmaTransfer> t(chip().transfers.begin() + before,
                                          chip().transfers.end());
    ASSERT_GE(t.size(), 3u) << f;
    // The last hand-over is the final flush: it ends anywhere.
    for (size_t k = 0; k + 1 < t.size(); ++k) {
      const DWORD* words = nullptr;
      for (DWORD i = 0; i < board()->dwSubBufferCount; ++i)
        if (board()->subBuffers[i].dwPhysical == t[k].physical)
          words = reinterpret_cast<const DWORD*>(board()->subBuffers[i].fpStart);
      ASSERT_NE(words, nullptr);
      // The last triangle starts after the StartTriangle write before it.
      DWORD last = 0;
      for (DWORD i = 0; i + 3 < t[k].dwords; ++i)
        if (words[i] == reg::StartTriangle) last = i + 2;
      EXPECT_EQ(words[t[k].dwords - 2], reg::StartTriangle) << f << " sub-buffer " << k;
      EXPECT_LT(4 * last + PRIMITIVE_ROOM, size) << f << " sub-buffer " << k;
      EXPECT_GE(4 * t[k].dwords + PRIMITIVE_ROOM, size) << f << " sub-buffer " << k;
    }
    Restart();
  }
}

}  // namespace
