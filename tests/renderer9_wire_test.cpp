// The wireframe and point-fill walkers: edge order and line direction,
// flat colours, the colour masks, points per strip, the twins, lists,
// short requests, FIFO against DMA.
#include <gtest/gtest.h>

#include "tests/renderer9_fixture.h"

namespace {

// Appends the four words of one vertex's position for slot s. dy moves y only, which gives the far
// end of the short line that stands for a point.
void Xyz(std::vector<DWORD>& w, DWORD s, const D3DTLVERTEX& v, float dy = 0) {
  Append(w, {SlotTag(s, SLOT_XYZ), F(v.sx), F(v.sy + dy), F(v.sz)});
}

TEST_F(DrawPrimRendererTest, WireEdgeOrder) {
  // A triangle goes out as the edges a-b, b-c and c-a. The line needs both slots filled, so after
  // the first edge only the slot that changes is sent again.
  Start9();
  Cull(D3DCULL_NONE);
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG;
  // a and c share x: the line c-a goes reversed.
  const std::vector<D3DTLVERTEX> v = {Vtx(10, 10, 0x11000001, 0x20000000),
                                      Vtx(50, 10, 0x22000002, 0x40000000),
                                      Vtx(10, 50, 0x33000003, 0x80000000)};
  const auto words = RunWalk(DrawPrimWireStripFan, D3DPT_TRIANGLESTRIP, v);
  std::vector<DWORD> want;
  Xyz(want, 0, v[0]);
  Xyz(want, 1, v[1]);
  Append(want, {reg::VertexFogValue, FogValueWord(v[0].specular), reg::VertexFogValue1,
                FogValueWord(v[1].specular)});
  Append(want, {SlotTag(0, SLOT_COLOUR), v[0].color, SlotTag(1, SLOT_COLOUR), v[1].color});
  // Only the first of the three lines carries DRAW_STRIP_START; the two after it send the plain
  // draw word.
  Append(want, {reg::StartLine, kDrawLine | DRAW_STRIP_START});
  // c overwrites a in slot 0 while b stays in slot 1, so b-c costs one vertex. The fog register
  // follows the slot: VertexFogValue for slot 0, VertexFogValue1 for slot 1.
  Xyz(want, 0, v[2]);
  Append(want, {reg::VertexFogValue, FogValueWord(v[2].specular), SlotTag(0, SLOT_COLOUR),
                v[2].color, reg::StartLine, kDrawLine});
  // a was lost from slot 0 when c loaded, so it is sent a second time, now into slot 1 beside c.
  Xyz(want, 1, v[0]);
  Append(want, {reg::VertexFogValue1, FogValueWord(v[0].specular), SlotTag(1, SLOT_COLOUR),
                v[0].color, reg::StartLineReversed, kDrawLine});
  EXPECT_EQ(words, want);
  ASSERT_EQ(Drawn(), 3u);
  // Slot 1 still reads 50 here although the second edge sent only slot 0, so the chip kept b from
  // the first edge.
  EXPECT_EQ(chip().primitives[1].slot[0].x, 10.0f);
  EXPECT_EQ(chip().primitives[1].slot[1].x, 50.0f);
}

// Flat: one FlatColour per triangle with a's colour, the centre of a fan;
// the fill goes in before the class-1 mask, which FlatColour does not take.
TEST_F(DrawPrimRendererTest, WireAndPointColours) {
  for (DrawPrimListRenderer r : {DrawPrimWireStripFan, DrawPrimPointFillStripFan}) {
    Start9();
    Cull(D3DCULL_NONE);
    ctx->dwRenderFlags = RF_OPAQUE_ALPHA | RF_ALPHABLEND;
    ctx->dwBlendClass = 1;
    std::vector<D3DTLVERTEX> v;
    for (int i = 0; i < 5; ++i) v.push_back(Vtx(10.0f * i, 30.0f * (i % 2), 0x10203040u + i));
    RunWalk(r, D3DPT_TRIANGLEFAN, v);
    size_t flat = 0;
    for (const Write& w : Writes())
      if (w.first == reg::FlatColour) {
        ++flat;
        // The centre's colour 0x10203040 becomes 0xff203040: the opaque fill replaces alpha 0x10
        // and no mask clears it afterwards. The other vertices differ in the lowest byte.
        EXPECT_EQ(w.second, FlatColourWord(0xff203040u));
      }
    EXPECT_EQ(flat, 3u);
    ctx->dwRenderFlags |= RF_GOURAUD;
    chip().ClearTrace();
    RunWalk(r, D3DPT_TRIANGLESTRIP, v);
    // Same flags plus Gouraud: the colours now go through the slots, where the class-1 mask clears
    // the alpha that the fill had set to 0xff.
    for (const sim::DrawnPrimitive& p : chip().primitives)
      EXPECT_EQ(p.slot[0].colour >> 24, 0u) << "VertexColour: alpha masked";
    Restart();
  }
}

// A five-vertex strip: 9 points, V(2) three times; a culled triangle draws
// none of its points.
TEST_F(DrawPrimRendererTest, PointsOfAStrip) {
  Start9();
  Cull(D3DCULL_NONE);
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 5; ++i) v.push_back(Vtx(10.0f * i, 30.0f * (i % 2)));
  const auto words = RunWalk(DrawPrimPointFillStripFan, D3DPT_TRIANGLESTRIP, v);
  ASSERT_EQ(Drawn(), 9u);
  size_t twos = 0;
  // A point is a line one pixel tall, from (x, y) to (x, y + 1). Corners shared by triangles are
  // drawn again: three triangles give 3 * 3 = 9 points. The x values are all different, so x alone
  // identifies V(2).
  for (const sim::DrawnPrimitive& p : chip().primitives) {
    EXPECT_EQ(p.command, reg::StartLine);
    EXPECT_EQ(p.word, kDrawLine);
    EXPECT_EQ(p.slot[1].x, p.slot[0].x);
    EXPECT_EQ(p.slot[1].y, p.slot[0].y + 1.0f);
    twos += p.slot[0].x == v[2].sx;
  }
  EXPECT_EQ(twos, 3u);
  // The first point: slots 0 and 1, the flat colour, StartLine.
  std::vector<DWORD> first;
  Xyz(first, 0, v[0]);
  Xyz(first, 1, v[0], 1.0f);
  Append(first, {reg::FlatColour, FlatColourWord(v[0].color), reg::StartLine, kDrawLine});
  // Twelve words: two positions of four, then two for the flat colour and two for the draw.
  EXPECT_EQ(std::vector<DWORD>(words.begin(), words.begin() + 12), first);
  chip().ClearTrace();
  Cull(D3DCULL_CW);
  v[3] = Vtx(15, -30);  // triangle 1 (V1 V2 V3) winds like triangle 0: culled as odd
  ASSERT_LT(TriangleSignedArea(v[0], v[1], v[2]), 0);
  ASSERT_LT(TriangleSignedArea(v[1], v[2], v[3]), 0);
  // With D3DCULL_CW the even triangle passes on its negative area, and the odd one needs a
  // positive area. Only triangle 1 uses V(3), so x = 15 must not appear among the points.
  RunWalk(DrawPrimPointFillStripFan, D3DPT_TRIANGLESTRIP, {v[0], v[1], v[2], v[3]});
  ASSERT_EQ(Drawn(), 3u);
  for (const sim::DrawnPrimitive& p : chip().primitives) EXPECT_NE(p.slot[0].x, v[3].sx);
}

TEST_F(DrawPrimRendererTest, WireAndPointTwins) {
  Start9();
  Cull(D3DCULL_NONE);
  const std::vector<D3DTLVERTEX> v = {Vtx(3, 7), Vtx(40, 7), Vtx(3, 30)};
  RunWalk(DrawPrimPointFillStripFanAA, D3DPT_TRIANGLESTRIP, v);
  ASSERT_EQ(Drawn(), 3u);
  EXPECT_EQ(chip().primitives[0].slot[0].x, 6.0f);
  EXPECT_EQ(chip().primitives[0].slot[1].x, 6.0f);
  EXPECT_EQ(chip().primitives[0].slot[0].y, 14.0f);
  // The one-pixel step is doubled with the position: (7 + 1) * 2 = 16, so the twin's point is two
  // units tall.
  EXPECT_EQ(chip().primitives[0].slot[1].y, 16.0f);
  RunWalk(DrawPrimWireStripFanAA, D3DPT_TRIANGLESTRIP, v);
  ASSERT_EQ(Drawn(), 6u);
  // The trace was not cleared, so the wire lines follow the three points and start at index 3.
  EXPECT_EQ(chip().primitives[3].slot[1].x, 80.0f);
  EXPECT_EQ(chip().primitives[5].command, reg::StartLineReversed) << "decided on undoubled x";
}

// The front end's lists: every triple its own triangle; short requests and
// indices past the array draw nothing.
TEST_F(DrawPrimRendererTest, WireAndPointLists) {
  Start9();
  Cull(D3DCULL_NONE);
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 7; ++i) v.push_back(Vtx(10.0f * i, 30.0f * (i % 2) + i));
  // Seven indices make two triangles of three lines each; the seventh index is left over and
  // ignored.
  RunIndexedWalk(DrawIndexedPrimWireStripFan, D3DPT_TRIANGLELIST, v, {0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Drawn(), 6u);
  // Index 7 is one past the seven vertices, so the second triple is dropped. The first adds three
  // points to the six lines already counted.
  RunIndexedWalk(DrawIndexedPrimPointFillStripFan, D3DPT_TRIANGLELIST, v, {0, 1, 2, 3, 4, 7});
  EXPECT_EQ(Drawn(), 9u);
  for (size_t n = 0; n < 3; ++n) {
    const std::vector<D3DTLVERTEX> few(v.begin(), v.begin() + n);
    EXPECT_TRUE(RunWalk(DrawPrimWireStripFan, D3DPT_TRIANGLESTRIP, few).empty());
    EXPECT_TRUE(RunWalk(DrawPrimPointFillStripFan, D3DPT_TRIANGLEFAN, few).empty());
  }
}

TEST_F(DrawPrimRendererTest, WireAndPointFifoMatchesDma) {
  const DWORD flags[] = {RF_GOURAUD | RF_FOG | RF_SPECULAR,
                         RF_TEXTURE | RF_MIPMAP | RF_GOURAUD | RF_SPECULAR | RF_FOG,
                         RF_TEXTURE | RF_PERSPECTIVE};
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 30; ++i)
    v.push_back(
        Vtx(5.0f * i, 30.0f * (i % 2), 0x10203040u * i, 0x01020304u * i, 0.3f * i, 0.1f * (i % 3)));
  for (DrawPrimListRenderer r : {DrawPrimWireStripFan, DrawPrimPointFillStripFan})
    for (DWORD f : flags)
      ExpectFifoMatchesDma([&] { ctx->dwRenderFlags = f; },
                           [&] {
                             RunWalk(r, D3DPT_TRIANGLEFAN, v, false);
                             // 30 vertices make 28 fan triangles, so 84 lines or points.
                             // Neighbouring triangles wind opposite ways, (V0 V1 V2) against (V0
                             // V2 V3), so the full count also needs culling to be off.
                             EXPECT_EQ(Drawn(), 3 * (v.size() - 2));
                           },
                           std::to_string(f));
}

}  // namespace
