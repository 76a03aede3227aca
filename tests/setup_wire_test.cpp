// SetupUnit wireframe and point renderers: edges as lines between slots 0
// and 1 as wFlags enables them, points as one-pixel vertical lines.
#include <gtest/gtest.h>

#include "tests/setup_fixture.h"

namespace {

std::vector<D3DTLVERTEX> Corners() {
  return {Vtx(10, 10, 0x80ff4020, 0x7f010203, 0.25f, 0.5f, 0.1f, 0.5f),
          Vtx(50, 10, 0x40102030, 0x40ffffff, 0.75f, 0.5f, 0.2f, 0.25f),
          Vtx(10, 50, 0xc0a0b0c0, 0xff00ff00, 0.25f, 1.0f, 0.3f, 2.0f)};
}

std::vector<DWORD> LoadXYZ(DWORD slot, const D3DTLVERTEX& v) {
  return {SlotTag(slot, SLOT_XYZ), F(v.sx), F(v.sy), F(v.sz)};
}
void Append(std::vector<DWORD>& to, const std::vector<DWORD>& words) {
  to.insert(to.end(), words.begin(), words.end());
}

class WireSetupUnitTest : public SetupTest {};

// Edges by wFlags: 0x700 three lines, only the first with DRAW_STRIP_START;
// 0x600 two, neither with it; 0 none. V1, V2 and V3 are loaded and the flat
// colour sent whatever the flags; V1 again only for the third edge. The
// third edge here has equal x at its ends: StartLineReversed.
TEST_F(WireSetupUnitTest, EdgesByFlags) {
  Start();
  const auto v = Corners();
  struct Case {
    WORD flags;
    std::vector<std::pair<DWORD, DWORD>> lines;  // command, word
  };
  const Case cases[] = {
      {0x700,
       {{reg::StartLine, kDrawLine | DRAW_STRIP_START},
        {reg::StartLine, kDrawLine},
        {reg::StartLineReversed, kDrawLine}}},
      {0x600, {{reg::StartLine, kDrawLine}, {reg::StartLineReversed, kDrawLine}}},
      {0x100, {{reg::StartLine, kDrawLine | DRAW_STRIP_START}}},
      {0, {}},
  };
  for (const Case& c : cases) {
    chip().ClearTrace();
    const std::vector<DWORD> words = Run(WireSetupUnit, v, {Tri(0, 1, 2, c.flags)});
    std::vector<DWORD> want = LoadXYZ(0, v[0]);
    Append(want, LoadXYZ(1, v[1]));
    Append(want, {reg::FlatColour, FlatColourWord(v[0].color)});
    if (c.flags & 0x100) Append(want, {reg::StartLine, kDrawLine | DRAW_STRIP_START});
    Append(want, LoadXYZ(0, v[2]));
    if (c.flags & 0x200) Append(want, {reg::StartLine, kDrawLine});
    if (c.flags & 0x400) {
      Append(want, LoadXYZ(1, v[0]));
      Append(want, {reg::StartLineReversed, kDrawLine});
    }
    EXPECT_EQ(words, want) << std::hex << c.flags;
    ASSERT_EQ(chip().primitives.size(), c.lines.size()) << std::hex << c.flags;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(chip().primitives[i].command, c.lines[i].first) << c.flags << " line " << i;
      EXPECT_EQ(chip().primitives[i].word, c.lines[i].second) << c.flags << " line " << i;
    }
  }
}

// The lines the chip draws join the right vertices: edge V1-V2 from slots
// (V1, V2), edge V2-V3 from (V3, V2), edge V3-V1 from (V3, V1); Gouraud
// colours and fog values travel with each vertex.
TEST_F(WireSetupUnitTest, PrimitiveLogShowsEachEdge) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_SPECULAR;
  auto v = Corners();
  v[2].sx = 70;  // the edges from V3 now run from the right: reversed
  Run(WireSetupUnit, v, {Tri(0, 1, 2, 0x700)});
  ASSERT_EQ(chip().primitives.size(), 3u);
  const int ends[3][2] = {{0, 1}, {2, 1}, {2, 0}};
  const DWORD commands[3] = {reg::StartLine, reg::StartLineReversed, reg::StartLineReversed};
  for (int e = 0; e < 3; ++e) {
    const sim::DrawnPrimitive& p = chip().primitives[e];
    EXPECT_EQ(p.command, commands[e]) << e;
    for (int s = 0; s < 2; ++s) {
      const D3DTLVERTEX& x = v[ends[e][s]];
      EXPECT_EQ(p.slot[s].x, x.sx) << e << " " << s;
      EXPECT_EQ(p.slot[s].y, x.sy) << e << " " << s;
      EXPECT_EQ(p.slot[s].fogValue, FogValueWord(x.specular)) << e << " " << s;
      EXPECT_EQ(p.slot[s].green, ColourBankWords(SaturatingSpecularAdd(x.color, x.specular)).g)
          << e << " " << s;
    }
  }
}

// A culled triangle draws no edge and loads nothing.
TEST_F(WireSetupUnitTest, CulledTriangleWritesNothing) {
  Start();
  const auto v = Corners();
  for (ExecuteRenderer r :
       {WireSetupUnit, WireSetupUnitTex, WireSetupUnitTexSpecAsFog, PointFillSetupUnit}) {
    chip().ClearTrace();
    Run(r, v, {Tri(0, 2, 1, 0x700), Tri(1, 1, 2, 0x700)});
    EXPECT_TRUE(chip().CoreWrites().empty());
  }
}

// FIFO charges per group, in order: the model with flat colour, Gouraud and
// fog; the textured members.
TEST_F(WireSetupUnitTest, FifoCharges) {
  Start(FAMILY_4, 4, false);
  const auto v = Corners();
  struct Case {
    ExecuteRenderer r;
    DWORD flags;
    std::deque<DWORD> script;
    const char* trace;
  };
  const Case cases[] = {
      {WireSetupUnit,
       0,
       {8, 4, 12, 12},
       "R 23a 23b 23c 24a 24b 24c R 0fd 263 R 23a 23b 23c 263 R 24a 24b 24c 264 "},
      {WireSetupUnit,
       RF_GOURAUD | RF_FOG,
       {8, 4, 12, 12, 12},
       "R 23a 23b 23c 24a 24b 24c R 209 219 R 205 206 207 215 216 217 263 "
       "R 23a 23b 23c 209 205 206 207 263 R 24a 24b 24c 219 215 216 217 264 "},
      {WireSetupUnitTex,
       RF_FOG,
       {14, 4, 4, 15, 15},
       "R 230 231 232 23a 23b 23c 240 241 242 24a 24b 24c R 209 219 R 0fd 263 "
       "R 230 231 232 23a 23b 23c 209 263 R 240 241 242 24a 24b 24c 219 264 "},
      {WireSetupUnitTexSpecAsFog,
       RF_GOURAUD | RF_ALPHABLEND,
       {16, 12, 1, 14, 14},
       "R 230 231 232 239 23a 23b 23c 240 241 242 249 24a 24b 24c "
       "R 205 206 207 208 215 216 217 218 R 263 "
       "R 230 231 232 239 23a 23b 23c 205 206 207 208 263 "
       "R 240 241 242 249 24a 24b 24c 215 216 217 218 264 "},
  };
  for (const Case& c : cases) {
    ctx->dwRenderFlags = c.flags;
    EXPECT_EQ(Paced(c.r, v, {Tri(0, 1, 2, 0x700)}, c.script), c.trace) << "flags " << c.flags;
  }
}

// Textured wireframe: the slots carry S, T, Q as the triangle renderers
// compute them, colours with opaque alpha; specular as fog with flat shading
// puts V1's fog value into both slots for every edge and DRAW_FOGGED into
// the word, its flat colour masked under blend class 1 (with or without
// alpha blending).
TEST_F(WireSetupUnitTest, TexturedMembers) {
  Start();
  ctx->fTexScaleU = 0.5f;
  ctx->fTexScaleV = 0.25f;
  ctx->fRebaseLimitU = ctx->fRebaseLimitV = 1000.0f;
  const auto v = Corners();
  ctx->dwRenderFlags = RF_OPAQUE_ALPHA | RF_PERSPECTIVE | RF_ALPHABLEND;
  ctx->dwBlendClass = 1;  // the plain textured member's flat colour stays unmasked
  std::vector<DWORD> words = Run(WireSetupUnitTex, v, {Tri(0, 1, 2, 0x100)});
  EXPECT_EQ(words[0], SlotTag(0, SLOT_STQXYZ));
  EXPECT_EQ(words[7], SlotTag(1, SLOT_STQXYZ));
  ASSERT_EQ(chip().primitives.size(), 1u);
  EXPECT_EQ(chip().primitives[0].slot[1].s, v[1].tu * 0.5f * v[1].rhw);
  EXPECT_EQ(chip().primitives[0].slot[1].q, v[1].rhw);
  EXPECT_EQ(chip().primitives[0].flatColour, FlatColourWord(v[0].color | 0xff000000));

  chip().ClearTrace();
  ctx->dwRenderFlags = RF_OPAQUE_ALPHA;
  words = Run(WireSetupUnitTexSpecAsFog, v, {Tri(0, 1, 2, 0x700)});
  EXPECT_EQ(words[0], SlotTag(0, SLOT_STQFXYZ));
  ASSERT_EQ(chip().primitives.size(), 3u);
  for (const sim::DrawnPrimitive& p : chip().primitives) {
    EXPECT_EQ(p.word & DRAW_FOGGED, DRAW_FOGGED);
    EXPECT_EQ(p.slot[0].fog, SpecularFog(v[0].specular));
    EXPECT_EQ(p.slot[1].fog, SpecularFog(v[0].specular));
    EXPECT_EQ(p.flatColour, FlatColourWord(v[0].color & 0x00ffffff));
    EXPECT_EQ(p.slot[0].q, 1.0f);
  }
  EXPECT_TRUE(chip().ValuesOf(reg::VertexFogValue).empty());
}

class PointFillSetupUnitTest : public SetupTest {};

// Each enabled vertex is the line from (x, y) to (x, y + 1), drawn with
// StartLine, untextured; with wFlags 0x400 only V3's point is drawn, V1 and
// V2 are still loaded (V3 only because it is drawn).
TEST_F(PointFillSetupUnitTest, PointsAsOnePixelLines) {
  Start();
  ctx->dwDrawCommand = DRAW_D3D_BASE | DRAW_TEXTURED | DRAW_AREA;
  const auto v = Corners();
  struct Case {
    WORD flags;
    std::vector<int> drawn;
  };
  for (const Case& c :
       {Case{0x700, {0, 1, 2}}, Case{0x400, {2}}, Case{0x300, {0, 1}}, Case{0, {}}}) {
    chip().ClearTrace();
    const std::vector<DWORD> words = Run(PointFillSetupUnit, v, {Tri(0, 1, 2, c.flags)});
    std::vector<DWORD> want;
    for (int k = 0; k < 3; ++k) {
      if (k == 2 && !(c.flags & 0x400)) break;
      D3DTLVERTEX below = v[k];
      below.sy += 1.0f;
      Append(want, LoadXYZ(0, v[k]));
      Append(want, LoadXYZ(1, below));
      if (k == 0) Append(want, {reg::FlatColour, FlatColourWord(v[0].color)});
      if (c.flags & (0x100 << k)) Append(want, {reg::StartLine, DRAW_D3D_BASE});
    }
    EXPECT_EQ(words, want) << c.flags;
    ASSERT_EQ(chip().primitives.size(), c.drawn.size());
    for (size_t i = 0; i < c.drawn.size(); ++i) {
      const sim::DrawnPrimitive& p = chip().primitives[i];
      const D3DTLVERTEX& x = v[c.drawn[i]];
      EXPECT_EQ(p.command, reg::StartLine);
      EXPECT_EQ(p.word, DRAW_D3D_BASE);
      EXPECT_EQ(p.slot[0].x, x.sx);
      EXPECT_EQ(p.slot[1].x, x.sx);
      EXPECT_EQ(p.slot[0].y, x.sy);
      EXPECT_EQ(p.slot[1].y, x.sy + 1.0f);
    }
  }
}

// Gouraud points: both banks take the vertex's colour (class-1 mask under
// blending), both fog values its fog; charges V1 8, 4, 12; V2 and V3 8, 14.
TEST_F(PointFillSetupUnitTest, GouraudFogPointsAndCharges) {
  Start(FAMILY_4, 4, false);
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_ALPHABLEND;
  ctx->dwBlendClass = 1;
  const auto v = Corners();
  EXPECT_EQ(Paced(PointFillSetupUnit, v, {Tri(0, 1, 2, 0x700)}, {8, 4, 12, 8, 14, 8, 14}),
            "R 23a 23b 23c 24a 24b 24c R 209 219 R 205 206 207 208 215 216 217 218 263 "
            "R 23a 23b 23c 24a 24b 24c R 209 219 205 206 207 208 215 216 217 218 263 "
            "R 23a 23b 23c 24a 24b 24c R 209 219 205 206 207 208 215 216 217 218 263 ");
  ASSERT_EQ(chip().primitives.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const sim::DrawnPrimitive& p = chip().primitives[k];
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(p.slot[s].red, ColourBankWords(v[k].color).r);
      EXPECT_EQ(p.slot[s].alpha, 0u);
      EXPECT_EQ(p.slot[s].fogValue, FogValueWord(v[k].specular));
    }
  }
}

// FIFO and DMA paths give the same register effects.
TEST_F(WireSetupUnitTest, FifoAndDmaAgree) {
  auto v = Corners();
  v.push_back(Vtx(90, 90, 0x12345678, 0x9abcdef0, 3.5f, -2.0f));
  const std::vector<D3DTRIANGLE> recs = {Tri(0, 1, 2, 0x700), Tri(1, 3, 2, 0x300),
                                         Tri(0, 2, 1, 0x700), Tri(2, 1, 3, 0x500)};
  for (ExecuteRenderer r :
       {WireSetupUnit, WireSetupUnitTex, WireSetupUnitTexSpecAsFog, PointFillSetupUnit}) {
    std::vector<Write> writes[2];
    for (int dma = 0; dma < 2; ++dma) {
      Start(FAMILY_4, 4, dma != 0);
      ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_SPECULAR | RF_PERSPECTIVE;
      ctx->fTexScaleU = 0.5f;
      Run(r, v, recs);
      writes[dma] = Writes();
      Restart();
    }
    EXPECT_FALSE(writes[0].empty());
    EXPECT_EQ(writes[0], writes[1]);
  }
}

}  // namespace
