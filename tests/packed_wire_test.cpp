// Packed wireframe and point renderers of device 9: edge order and the
// strip-start bit, the line direction, colours and the blend class, the
// point lines, the twins.
#include <gtest/gtest.h>

#include <string>

#include "tests/packed_fixture.h"

namespace {

std::vector<DWORD> XYZ(DWORD slot, const D3DTLVERTEX& v) {
  return {SlotTag(slot, SLOT_XYZ), F(v.sx), F(v.sy), F(v.sz)};
}
void Put(std::vector<DWORD>& to, const std::vector<DWORD>& w) {
  to.insert(to.end(), w.begin(), w.end());
}

TEST_F(PackedTest, WireAllEdgesFlat) {
  Start9();
  const auto v = Clockwise();
  const DWORD w = DRAW_D3D_BASE;
  const auto words = Run(WirePacked, v, {Tri(0, 1, 2, 0x700)});
  std::vector<DWORD> want;
  Put(want, XYZ(0, v[0]));
  Put(want, XYZ(1, v[1]));
  Append(want, {reg::FlatColour, FlatColourWord(v[0].color)});
  Append(want, {reg::StartLine, w | DRAW_STRIP_START});  // x 10 < 50
  Put(want, XYZ(0, v[2]));
  Append(want, {reg::StartLine, w});  // V3 (x 10) to V2 (x 50)
  Put(want, XYZ(1, v[0]));
  Append(want, {reg::StartLineReversed, w});  // V3 and V1 share x 10
  EXPECT_EQ(words, want);
  ASSERT_EQ(Drawn(), 3u);
  EXPECT_EQ(chip().primitives[2].slot[0].y, v[2].sy);
  EXPECT_EQ(chip().primitives[2].slot[1].y, v[0].sy);

  // Without the first edge no line carries DRAW_STRIP_START.
  chip().primitives.clear();
  Run(WirePacked, v, {Tri(0, 1, 2, 0x600)});
  ASSERT_EQ(Drawn(), 2u);
  for (const sim::DrawnPrimitive& p : chip().primitives) EXPECT_EQ(p.word, w);
}

TEST_F(PackedTest, WireGouraudFogAndBlendClass) {
  Start9();
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_ALPHABLEND;
  ctx->dwBlendClass = 1;
  const auto v = Clockwise();
  const auto words = Run(WirePacked, v, {Tri(0, 1, 2, 0x700)});
  std::vector<DWORD> want;
  Put(want, XYZ(0, v[0]));
  Put(want, XYZ(1, v[1]));
  Append(want, {reg::VertexFogValue, FogValueWord(v[0].specular), reg::VertexFogValue1,
                FogValueWord(v[1].specular)});
  Append(want, {BankTag(0, BANK_PACKED), v[0].color & CLASS1_MASK, BankTag(1, BANK_PACKED),
                v[1].color & CLASS1_MASK});
  Append(want, {reg::StartLine, DRAW_D3D_BASE | DRAW_STRIP_START});
  Put(want, XYZ(0, v[2]));
  Append(want, {reg::VertexFogValue, FogValueWord(v[2].specular), BankTag(0, BANK_PACKED),
                v[2].color & CLASS1_MASK});
  Append(want, {reg::StartLine, DRAW_D3D_BASE});
  Put(want, XYZ(1, v[0]));
  Append(want, {reg::VertexFogValue1, FogValueWord(v[0].specular), BankTag(1, BANK_PACKED),
                v[0].color & CLASS1_MASK});
  Append(want, {reg::StartLineReversed, DRAW_D3D_BASE});
  EXPECT_EQ(words, want);
  // Flat shading keeps V1's alpha.
  ctx->dwRenderFlags = RF_ALPHABLEND;
  Run(WirePacked, v, {Tri(0, 1, 2, 0x100)});
  EXPECT_EQ(chip().primitives.back().flatColour, FlatColourWord(v[0].color));
}

TEST_F(PackedTest, WireTexBursts) {
  Start9();
  Texture();
  const auto v = Clockwise();
  for (DWORD rf : {0u, DWORD{RF_SPECULAR}}) {
    ctx->dwRenderFlags = rf;
    const auto words = Run(WirePackedTex, v, {Tri(0, 1, 2, 0x100)});
    const size_t data = rf ? 7 : 6;
    const DWORD mask = rf ? SLOT_STQSXYZ : SLOT_STQXYZ;
    EXPECT_EQ(words[0], SlotTag(0, mask));
    EXPECT_EQ(words[data + 1], SlotTag(1, mask));
    EXPECT_EQ(words[1], F(v[0].tu * 0.125f));
    if (rf) {
      EXPECT_EQ(words[4], F(SpecularLuminance(v[0].specular)));
    }
    // Two vertices, the flat colour, the line, V3 into slot 0.
    EXPECT_EQ(words.size(), 2 * (data + 1) + 2 + 2 + (data + 1));
  }
}

TEST_F(PackedTest, PointsAreOnePixelLines) {
  Start9();
  Texture();
  ctx->dwRenderFlags = RF_TEXTURE;
  ctx->dwDrawCommand = DRAW_D3D_BASE | DRAW_TEXTURED;
  auto v = Clockwise();
  v[0].sy = 7.0f;
  Run(PointFillPacked, v, {Tri(0, 1, 2, 0x700)});
  ASSERT_EQ(Drawn(), 3u);
  const sim::DrawnPrimitive& p = chip().primitives[0];
  EXPECT_EQ(p.command, reg::StartLine);
  EXPECT_EQ(p.word, DRAW_D3D_BASE) << "untextured points";
  EXPECT_EQ(p.slot[0].y, 7.0f);
  EXPECT_EQ(p.slot[1].y, 8.0f);
  EXPECT_EQ(p.slot[1].x, p.slot[0].x);
  EXPECT_EQ(chip().primitives[2].flatColour, FlatColourWord(v[0].color));

  chip().primitives.clear();
  Run(PointFillPackedAA, v, {Tri(0, 1, 2, 0x100)});
  ASSERT_EQ(Drawn(), 1u);
  EXPECT_EQ(chip().primitives[0].slot[0].y, 14.0f);
  EXPECT_EQ(chip().primitives[0].slot[1].y, 16.0f);

  // No point enabled: V1's and V2's groups only.
  const auto words = Run(PointFillPacked, v, {Tri(0, 1, 2, 0)});
  std::vector<DWORD> want;
  for (int k = 0; k < 2; ++k) {
    Put(want, XYZ(0, v[k]));
    D3DTLVERTEX below = v[k];
    below.sy += 1.0f;
    Put(want, XYZ(1, below));
    if (k == 0) Append(want, {reg::FlatColour, FlatColourWord(v[0].color)});
  }
  EXPECT_EQ(words, want);
}

// FIFO path: each point group is charged 8 before its words; V1's fog (4)
// and Gouraud colours (12) or flat colour (4) on their own, V2's and V3's
// fog, colours and line together (14). With InFifoSpace answering exactly
// each charge the driver reads it once per charge, before its words.
TEST_F(PackedTest, PointFillChargesEachGroup) {
  Start9(false);
  Cull(D3DCULL_NONE);
  const auto v = Clockwise();
  const std::string group = "23a 23b 23c 24a 24b 24c ";
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG;
  EXPECT_EQ(Paced(PointFillPacked, v, {Tri(0, 1, 2, 0x700)}, {8, 4, 12, 8, 14, 8, 14}),
            "R " + group + "R 209 219 R 20e 21e 263 " +    // V1
                "R " + group + "R 209 219 20e 21e 263 " +  // V2
                "R " + group + "R 209 219 20e 21e 263 ");  // V3
  ctx->dwRenderFlags = 0;
  EXPECT_EQ(Paced(PointFillPacked, v, {Tri(0, 1, 2, 0x300)}, {8, 4, 8, 14}),
            "R " + group + "R 0fd 263 R " + group + "R 263 ");  // V3 not enabled: not sent
}

TEST_F(PackedTest, WireTwinsDoubleAndDecideUndoubled) {
  Start9();
  Texture();
  auto v = Clockwise();
  v[0].sx = 10.5f;
  v[0].sy = 20.25f;
  for (ExecuteRenderer r : {WirePackedAA, WirePackedTexAA}) {
    chip().primitives.clear();
    Run(r, v, {Tri(0, 1, 2, 0x100)});
    ASSERT_EQ(Drawn(), 1u);
    EXPECT_EQ(chip().primitives[0].slot[0].x, 21.0f);
    EXPECT_EQ(chip().primitives[0].slot[0].y, 40.5f);
    EXPECT_EQ(chip().primitives[0].command, reg::StartLine);
  }
  const std::vector<D3DTLVERTEX> ccw = {v[0], v[2], v[1]};
  chip().primitives.clear();
  Run(WirePackedAA, ccw, {Tri(0, 1, 2, 0x700)});
  Run(PointFillPackedAA, ccw, {Tri(0, 1, 2, 0x700)});
  EXPECT_EQ(Drawn(), 0u);
}

}  // namespace
