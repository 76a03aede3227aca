// SetupUnit triangle renderers on family 4 device 4 and family 1: the exact
// words per member, the FIFO charges, the fast-fill bracket, the texture and
// mip-level words, and the triangles the chip's primitive log shows.
#include <gtest/gtest.h>

#include "tests/setup_fixture.h"

namespace {

// A clockwise triangle (drawn under the default cull mode) and its mirror.
std::vector<D3DTLVERTEX> ThreeVertices(DWORD c1 = 0x80ff4020, DWORD c2 = 0x40102030,
                                       DWORD c3 = 0xc0a0b0c0) {
  return {Vtx(10, 10, c1, 0x7f010203, 0.25f, 0.5f, 0.1f, 0.5f),
          Vtx(50, 10, c2, 0x40ffffff, 0.75f, 0.5f, 0.2f, 0.25f),
          Vtx(10, 50, c3, 0xff00ff00, 0.25f, 1.0f, 0.3f, 2.0f)};
}

std::vector<DWORD> Coordinates(const std::vector<D3DTLVERTEX>& v) {
  std::vector<DWORD> w;
  for (DWORD k = 0; k < 3; ++k) {
    w.push_back(SlotTag(k, SLOT_XYZ));
    w.push_back(F(v[k].sx));
    w.push_back(F(v[k].sy));
    w.push_back(F(v[k].sz));
  }
  return w;
}

void Append(std::vector<DWORD>& to, std::initializer_list<DWORD> words) {
  to.insert(to.end(), words);
}
void AppendBanks(std::vector<DWORD>& to, const DWORD c[3], bool alpha) {
  for (DWORD k = 0; k < 3; ++k) {
    const BankWords b = ColourBankWords(c[k]);
    Append(to, {BankTag(k, alpha ? BANK_RGBA : BANK_RGB), b.r, b.g, b.b});
    if (alpha) to.push_back(b.a);
  }
}

class TriSetupUnitTest : public SetupTest {};

// Gouraud with fog: the three fog pairs, the three coordinate bursts, the
// three colour bursts, StartTriangle; specular added to each vertex's own
// colour.
TEST_F(TriSetupUnitTest, GouraudFogWordsInOrder) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_SPECULAR;
  const auto v = ThreeVertices();
  const std::vector<DWORD> words = Run(TriSetupUnit, v, {Tri(0, 1, 2)});

  std::vector<DWORD> want;
  for (DWORD k = 0; k < 3; ++k) Append(want, {FogValueReg(k), FogValueWord(v[k].specular)});
  const auto coords = Coordinates(v);
  want.insert(want.end(), coords.begin(), coords.end());
  DWORD c[3];
  for (int k = 0; k < 3; ++k) c[k] = SaturatingSpecularAdd(v[k].color, v[k].specular);
  AppendBanks(want, c, false);
  Append(want, {reg::StartTriangle, kDrawTriangle});
  EXPECT_EQ(words, want);
  EXPECT_EQ(want[0], 0x209u);
  EXPECT_EQ(want[6], 0x1c008230u);
  EXPECT_EQ(want[18], 0x00e08200u);

  ASSERT_EQ(chip().primitives.size(), 1u);
  const sim::DrawnPrimitive& p = chip().primitives[0];
  EXPECT_EQ(p.command, reg::StartTriangle);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.slot[k].x, v[k].sx);
    EXPECT_EQ(p.slot[k].y, v[k].sy);
    EXPECT_EQ(p.slot[k].z, v[k].sz);
    EXPECT_EQ(p.slot[k].fogValue, (v[k].specular >> 24) << 14);
    EXPECT_EQ(p.slot[k].red >> 22, (c[k] >> 16) & 0xff);
  }
}

// Flat shading sends V1's colour, red and blue exchanged, with no blend-class
// mask; Gouraud with alpha blending and class 1 drops every alpha.
TEST_F(TriSetupUnitTest, FlatAndBlendedColours) {
  Start();
  const auto v = ThreeVertices();
  ctx->dwRenderFlags = RF_ALPHABLEND;
  ctx->dwBlendClass = 1;
  std::vector<DWORD> words = Run(TriSetupUnit, v, {Tri(0, 1, 2)});
  std::vector<DWORD> want = Coordinates(v);
  Append(want, {reg::FlatColour, FlatColourWord(v[0].color), reg::StartTriangle, kDrawTriangle});
  EXPECT_EQ(words, want);

  ctx->dwRenderFlags = RF_GOURAUD | RF_ALPHABLEND;
  words = Run(TriSetupUnit, v, {Tri(0, 1, 2)});
  want = Coordinates(v);
  const DWORD c[3] = {v[0].color & 0xffffff, v[1].color & 0xffffff, v[2].color & 0xffffff};
  AppendBanks(want, c, true);
  Append(want, {reg::StartTriangle, kDrawTriangle});
  EXPECT_EQ(words, want);
  for (const sim::SlotContents& s : chip().primitives.back().slot) EXPECT_EQ(s.alpha, 0u);
}

// Stippled alpha: the pattern of V1's alpha >> 4 once, while the level
// stays; DRAW_STIPPLE on every triangle.
TEST_F(TriSetupUnitTest, StipplePatternOnlyWhenItsLevelChanges) {
  Start();
  ctx->dwRenderFlags = RF_STIPPLEDALPHA;
  ctx->dwCullMode = D3DCULL_NONE;
  auto v = ThreeVertices(0x7f123456, 0xff000000, 0x00000000);
  v.push_back(Vtx(90, 10, 0x7fffffff));
  v.push_back(Vtx(90, 50, 0xf0ffffff));
  std::vector<DWORD> words = Run(TriSetupUnit, v, {Tri(0, 1, 2), Tri(3, 1, 2), Tri(4, 1, 2)});
  (void)words;
  EXPECT_EQ(chip().ValuesOf(reg::StippleRow0).size(), 2u) << "levels 7, 7, 15";
  std::vector<DWORD> rows;
  for (DWORD r = 0; r < 8; ++r) rows.push_back(chip().ValuesOf(reg::StippleRow0 + r)[0]);
  EXPECT_EQ(rows, (std::vector<DWORD>{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}));
  EXPECT_EQ(chip().ValuesOf(reg::StippleRow3)[1], 0xffu);
  EXPECT_EQ(ctx->dwStippleLevel, 15u);
  EXPECT_EQ(chip().ValuesOf(reg::StartTriangle),
            (std::vector<DWORD>(3, kDrawTriangle | DRAW_STIPPLE)));
}

// STARTFLAT runs: a culled triangle drops the run that follows it, except
// the first triangle of a call and the one after a culled triangle; 30 and
// 31 are no runs.
TEST_F(TriSetupUnitTest, StartFlatRunsOfCulledTriangles) {
  Start();
  std::vector<D3DTLVERTEX> v = ThreeVertices();
  const D3DTRIANGLE drawn = Tri(0, 1, 2), culled = Tri(0, 2, 1);
  auto with = [](D3DTRIANGLE t, WORD run) {
    t.wFlags = run;
    return t;
  };
  struct Case {
    const char* what;
    std::vector<D3DTRIANGLE> records;
    size_t drawn;
  };
  const Case cases[] = {
      {"drawn, culled with run 5, 5 more",
       {drawn, with(culled, 5), drawn, drawn, drawn, drawn, drawn},
       1},
      {"run 5, then one beyond the run",
       {drawn, with(culled, 5), drawn, drawn, drawn, drawn, drawn, drawn},
       2},
      {"run 30", {drawn, with(culled, 30), drawn, drawn}, 3},
      {"culled first with run 5", {with(culled, 5), drawn, drawn}, 2},
      {"culled after culled", {drawn, culled, with(culled, 5), drawn}, 2},
      {"run past the last record", {drawn, with(culled, 29), drawn}, 1},
  };
  for (const Case& c : cases) {
    chip().ClearTrace();
    Run(TriSetupUnit, v, c.records);
    EXPECT_EQ(chip().primitives.size(), c.drawn) << c.what;
  }
  // Cull mode 1 draws everything and leaves the skip flag as it is.
  ctx->dwCullMode = D3DCULL_NONE;
  chip().ClearTrace();
  Run(TriSetupUnit, v, {drawn, with(culled, 5), drawn});
  EXPECT_EQ(chip().primitives.size(), 3u);
  // There only a NaN area is culled, and the run after it is dropped only
  // when the skip flag was cleared before: a drawn triangle does not clear it.
  v.push_back(Vtx(std::numeric_limits<float>::quiet_NaN(), 0));
  chip().ClearTrace();
  Run(TriSetupUnit, v, {drawn, Tri(3, 1, 2, 1), drawn});
  EXPECT_EQ(chip().primitives.size(), 2u);
}

// The records name their vertices in any order; the renderer reads only the
// vertices named (the array here ends at the highest index, so a read past
// it is an ASan error) and the chip draws exactly those. The indices are
// not checked here: the execute-buffer entry bounds them by the vertex
// count before any renderer runs.
TEST_F(TriSetupUnitTest, PrimitiveLogShowsTheNamedVertices) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD;
  ctx->dwCullMode = D3DCULL_NONE;
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 6; ++i)
    v.push_back(Vtx(10.0f * i, 7.0f * (i % 3), 0xff000000 | i, 0, 0, 0, 0.1f * i));
  const std::vector<D3DTRIANGLE> recs = {Tri(5, 0, 3), Tri(1, 4, 2), Tri(2, 5, 0), Tri(4, 3, 1)};
  Run(TriSetupUnit, v, recs, 12);  // records 12 bytes apart
  ASSERT_EQ(chip().primitives.size(), recs.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    const WORD idx[3] = {recs[i].v1, recs[i].v2, recs[i].v3};
    for (int k = 0; k < 3; ++k) {
      const sim::SlotContents& s = chip().primitives[i].slot[k];
      EXPECT_EQ(s.x, v[idx[k]].sx) << i << " " << k;
      EXPECT_EQ(s.y, v[idx[k]].sy) << i << " " << k;
      EXPECT_EQ(s.z, v[idx[k]].sz) << i << " " << k;
      EXPECT_EQ(s.blue >> 22, idx[k]) << i << " " << k;
    }
  }
}

// A NaN coordinate never reaches the chip, in any cull mode.
TEST_F(TriSetupUnitTest, NaNCoordinatesAreNotSent) {
  Start();
  auto v = ThreeVertices();
  v.push_back(Vtx(std::numeric_limits<float>::quiet_NaN(), 20));
  for (DWORD mode : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}) {
    ctx->dwCullMode = mode;
    chip().ClearTrace();
    Run(TriSetupUnit, v, {Tri(3, 1, 2), Tri(0, 3, 2), Tri(1, 2, 3)});
    EXPECT_TRUE(chip().CoreWrites().empty()) << "mode " << mode;
  }
}

// FIFO path: each group's charge comes before its words; with InFifoSpace
// answering exactly each charge the driver reads it once per group.
TEST_F(TriSetupUnitTest, FifoChargesPerGroup) {
  Start(FAMILY_4, 4, false);
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_STIPPLEDALPHA | RF_ALPHABLEND;
  EXPECT_EQ(Paced(TriSetupUnit, ThreeVertices(), {Tri(0, 1, 2)}, {3, 6, 9, 9, 1}),
            "R 209 219 229 R 23a 23b 23c 24a 24b 24c 25a 25b 25c R 040 041 042 043 044 045 046 047 "
            "R 205 206 207 208 215 216 217 218 225 226 227 228 R 261 ");

  // RGB 6, flat 1; the pattern only when its level changes.
  ctx->dwRenderFlags = RF_GOURAUD;
  EXPECT_EQ(Paced(TriSetupUnit, ThreeVertices(), {Tri(0, 1, 2)}, {6, 6, 1}),
            "R 23a 23b 23c 24a 24b 24c 25a 25b 25c R 205 206 207 215 216 217 225 226 227 R 261 ");
  ctx->dwRenderFlags = 0;
  EXPECT_EQ(Paced(TriSetupUnit, ThreeVertices(), {Tri(0, 1, 2)}, {6, 1, 1}),
            "R 23a 23b 23c 24a 24b 24c 25a 25b 25c R 0fd R 261 ");

  // The credit lasts the whole call: one read covers both triangles.
  chip().ClearTrace();
  chip().fifoSpaceScript = {16};
  Run(TriSetupUnit, ThreeVertices(), {Tri(0, 1, 2), Tri(0, 1, 2)});
  EXPECT_EQ(FifoSpaceReads(), 1u);
  EXPECT_EQ(chip().primitives.size(), 2u);
  // Every primitive starts again at the start of the FIFO window.
  for (const auto& [begin, end] : chip().fifoPublishes) EXPECT_EQ(begin, RW_FifoWindow);
  EXPECT_EQ(chip().fifoPublishes.size(), 2u);

  // FIFO disconnect (the bus holds the writer back): no pacing at all.
  ctx->bDisconnect = 1;
  WriteRegister(block, RW_FifoDisconnect, 1);
  chip().ClearTrace();
  Run(TriSetupUnit, ThreeVertices(), {Tri(0, 1, 2)});
  EXPECT_EQ(FifoSpaceReads(), 0u);
  EXPECT_EQ(chip().primitives.size(), 1u);
}

// The fast fill: ShadingControl 0 around the records and the context's value
// after them, also when every triangle is culled and when a STARTFLAT run
// ends the call early.
TEST_F(TriSetupUnitTest, FlatFillBracket) {
  Start(FAMILY_4, 4, true, PSIZE_32BPP);
  ctx->dwShadingControl = 1;
  auto v = ThreeVertices(0x00ff8040);
  std::vector<DWORD> words = Run(TriSetupUnitFlatFill, v, {Tri(0, 2, 1), Tri(1, 0, 2)});
  EXPECT_EQ(words, (std::vector<DWORD>{reg::ShadingControl, 0, reg::ShadingControl, 1}));

  words = Run(TriSetupUnitFlatFill, v, {Tri(0, 1, 2), Tri(0, 2, 1, 5), Tri(0, 1, 2), Tri(0, 1, 2)});
  std::vector<DWORD> want = {reg::ShadingControl, 0};
  for (DWORD k = 0; k < 3; ++k) Append(want, {SlotTag(k, SLOT_XY), F(v[k].sx), F(v[k].sy)});
  EXPECT_EQ(want[2], 0x0c008230u);
  Append(want,
         {reg::BlockFillColour, 0x00ff8040, reg::StartTriangle, kDrawTriangle | DRAW_BLOCK_FILL});
  Append(want, {reg::ShadingControl, 1});
  EXPECT_EQ(words, want);
  EXPECT_EQ(chip().ValuesOf(reg::ShadingControl).back(), 1u);
}

TEST_F(TriSetupUnitTest, FlatFillChargesOnTheFifoPath) {
  Start(FAMILY_4, 4, false);
  EXPECT_EQ(Paced(TriSetupUnitFlatFill, ThreeVertices(), {Tri(0, 1, 2)}, {1, 6, 2, 1}),
            "R 0fc R 23a 23b 24a 24b 25a 25b R 159 261 R 0fc ");
}

// The fast fill's pixel in the target's 16-bit layout (5:5:5 or 5:6:5), the
// colour itself at other depths; specular added first when enabled.
TEST_F(TriSetupUnitTest, FlatFillPixelFollowsTheTargetLayout) {
  struct Case {
    DWORD sizeCode, redMask;
    DWORD pixel;
  };
  for (const Case& c :
       {Case{PSIZE_16BPP, 0x7C00, 0x7e087e08}, Case{PSIZE_16BPP, 0xF800, 0xfc08fc08},
        Case{PSIZE_32BPP, 0xF800, 0x00ff8040}}) {
    Start(FAMILY_4, 4, true, c.sizeCode, c.redMask);
    Run(TriSetupUnitFlatFill, ThreeVertices(0xc0ff8040), {Tri(0, 1, 2)});
    EXPECT_EQ(chip().ValuesOf(reg::BlockFillColour), std::vector<DWORD>{c.pixel}) << c.redMask;
    ASSERT_EQ(chip().primitives.size(), 1u);
    EXPECT_EQ(chip().primitives[0].word, kDrawTriangle | DRAW_BLOCK_FILL);
    Restart();
  }
}

// A target with its own format wins over the display's.
TEST_F(TriSetupUnitTest, FlatFillPixelOfATargetWithItsOwnFormat) {
  Start(FAMILY_4, 4, true, PSIZE_16BPP, 0xF800);
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  DDRAWI_DDRAWSURFACE_LCL lcl{};
  lcl.lpGbl = &gbl;
  lcl.dwFlags = DDRAWISURF_HASPIXELFORMAT;
  gbl.ddpfSurface.dwRGBBitCount = 16;
  gbl.ddpfSurface.dwRBitMask = 0x7C00;
  gbl.ddpfSurface.dwGBitMask = 0x03E0;
  gbl.ddpfSurface.dwBBitMask = 0x001F;
  ctx->lpTarget = &lcl;
  ctx->dwRenderFlags = RF_SPECULAR;
  auto v = ThreeVertices(0x00f08040);
  v[0].specular = 0x000f0000;
  Run(TriSetupUnitFlatFill, v, {Tri(0, 1, 2)});
  EXPECT_EQ(chip().ValuesOf(reg::BlockFillColour), std::vector<DWORD>{0x7e087e08});
}

// FIFO and DMA paths give the same register effects and the same triangles.
TEST_F(TriSetupUnitTest, FifoAndDmaAgree) {
  using Renderer = ExecuteRenderer;
  struct Case {
    Renderer r;
    DWORD flags;
    DWORD family = FAMILY_4, device = 4;
  };
  const Case cases[] = {{TriSetupUnit, RF_GOURAUD | RF_FOG | RF_SPECULAR | RF_STIPPLEDALPHA},
                        {TriSetupUnitFlatFill, 0},
                        {TriSetupUnitTex, RF_GOURAUD | RF_FOG | RF_PERSPECTIVE | RF_ALPHABLEND},
                        {TriSetupUnitTexSpecAsFog, RF_STIPPLEDALPHA},
                        {TriSetupUnit, RF_GOURAUD | RF_ALPHABLEND, FAMILY_1, 6},
                        {TriSetupUnitTex, RF_FOG | RF_PERSPECTIVE, FAMILY_1, 6}};
  auto v = ThreeVertices();
  v.push_back(Vtx(90, 90, 0x12345678, 0x9abcdef0, 3.5f, -2.0f));
  const std::vector<D3DTRIANGLE> recs = {Tri(0, 1, 2), Tri(1, 3, 2), Tri(0, 2, 1), Tri(2, 1, 3)};
  for (const Case& c : cases) {
    std::vector<Write> writes[2];
    std::vector<sim::DrawnPrimitive> prims[2];
    for (int dma = 0; dma < 2; ++dma) {
      Start(c.family, c.device, dma != 0);
      ctx->dwRenderFlags = c.flags;
      ctx->fTexScaleU = 0.125f;
      ctx->fTexScaleV = 0.25f;
      Run(c.r, v, recs);
      writes[dma] = Writes();
      prims[dma] = chip().primitives;
      Restart();
    }
    EXPECT_FALSE(writes[0].empty());
    EXPECT_EQ(writes[0], writes[1]) << "flags " << c.flags;
    ASSERT_EQ(prims[0].size(), prims[1].size());
    EXPECT_EQ(std::memcmp(prims[0].data(), prims[1].data(), prims[0].size() * sizeof prims[0][0]),
              0);
  }
}

class TriSetupUnitTexTest : public SetupTest {};

// Family 4 scales u and v by the texture size, then takes them into
// perspective; the slots carry S = u rhw, T = v rhw, Q = rhw.
TEST_F(TriSetupUnitTexTest, CoordinatesScaledOnFamily4) {
  Start();
  ctx->dwRenderFlags = RF_PERSPECTIVE | RF_GOURAUD;
  ctx->fTexScaleU = 0.125f;
  ctx->fTexScaleV = 0.0625f;
  ctx->fRebaseLimitU = ctx->fRebaseLimitV = 1000.0f;
  const auto v = ThreeVertices();
  const std::vector<DWORD> words = Run(TriSetupUnitTex, v, {Tri(0, 1, 2)});
  ASSERT_EQ(words[0], SlotTag(0, SLOT_STQXYZ));
  ASSERT_EQ(chip().primitives.size(), 1u);
  for (int k = 0; k < 3; ++k) {
    const sim::SlotContents& s = chip().primitives[0].slot[k];
    EXPECT_EQ(s.s, v[k].tu * 0.125f * v[k].rhw) << k;
    EXPECT_EQ(s.t, v[k].tv * 0.0625f * v[k].rhw) << k;
    EXPECT_EQ(s.q, v[k].rhw) << k;
    EXPECT_EQ(s.x, v[k].sx);
    // Gouraud colours through the curve.
    EXPECT_EQ(s.blue >> 22, ColourCurveTable[v[k].color & 0xff][0]) << k;
  }
}

// Every step in its place: vertices (S, T, Q scaled and in perspective),
// fog pairs, the stipple pattern, the curved RGBA banks, StartTriangle; on
// the FIFO path charges 12, 3, 9, 8, 1.
TEST_F(TriSetupUnitTexTest, GouraudFogStippleBlendWordsAndCharges) {
  const auto v = ThreeVertices();
  std::vector<DWORD> want;
  for (DWORD k = 0; k < 3; ++k)
    Append(want, {SlotTag(k, SLOT_STQXYZ), F(v[k].tu * 0.5f * v[k].rhw),
                  F(v[k].tv * 0.25f * v[k].rhw), F(v[k].rhw), F(v[k].sx), F(v[k].sy), F(v[k].sz)});
  for (DWORD k = 0; k < 3; ++k) Append(want, {FogValueReg(k), FogValueWord(v[k].specular)});
  Append(want, {kStippleRowsTag, 0xee, 0x55, 0xaa, 0x55, 0xee, 0x55, 0xaa, 0x55});  // level 8
  const DWORD c[3] = {ColourCurve(v[0].color), ColourCurve(v[1].color), ColourCurve(v[2].color)};
  AppendBanks(want, c, true);
  Append(want, {reg::StartTriangle, kDrawTriangle | DRAW_STIPPLE});
  ASSERT_EQ(want[0], 0x1c078230u);
  ASSERT_EQ(want[7], 0x1c078240u);

  for (bool dma : {true, false}) {
    Start(FAMILY_4, 4, dma);
    ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_ALPHABLEND | RF_STIPPLEDALPHA | RF_PERSPECTIVE;
    ctx->fTexScaleU = 0.5f;
    ctx->fTexScaleV = 0.25f;
    ctx->fRebaseLimitU = ctx->fRebaseLimitV = 1000.0f;
    chip().fifoSpaceScript = {12, 3, 9, 8, 1};
    chip().fifoSpace = 1000;
    const std::vector<DWORD> words = Run(TriSetupUnitTex, v, {Tri(0, 1, 2)});
    if (dma) {
      EXPECT_EQ(words, want);
    } else {
      EXPECT_EQ(ReadsAndWrites(),
                "R 230 231 232 23a 23b 23c 240 241 242 24a 24b 24c 250 251 252 25a 25b 25c "
                "R 209 219 229 R 040 041 042 043 044 045 046 047 "
                "R 205 206 207 208 215 216 217 218 225 226 227 228 R 261 ");
    }
    Restart();
  }
}

// Family 1 sends them unscaled (times rhw under perspective); without
// perspective Q is 1.0.
TEST_F(TriSetupUnitTexTest, CoordinatesUnscaledOnFamily1) {
  Start(FAMILY_1, 1);
  ctx->fTexScaleU = 0.125f;
  ctx->fTexScaleV = 0.0625f;
  ctx->fRebaseLimitU = ctx->fRebaseLimitV = 1000.0f;
  const auto v = ThreeVertices();
  ctx->dwRenderFlags = RF_PERSPECTIVE;
  Run(TriSetupUnitTex, v, {Tri(0, 1, 2)});
  ctx->dwRenderFlags = 0;
  Run(TriSetupUnitTex, v, {Tri(0, 1, 2)});
  ASSERT_EQ(chip().primitives.size(), 2u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(chip().primitives[0].slot[k].s, v[k].tu * v[k].rhw);
    EXPECT_EQ(chip().primitives[0].slot[k].t, v[k].tv * v[k].rhw);
    EXPECT_EQ(chip().primitives[1].slot[k].s, v[k].tu);
    EXPECT_EQ(chip().primitives[1].slot[k].q, 1.0f);
  }
}

// Opaque alpha, alpha blending and blend class 1: alpha 0 in every bank.
// The words: vertices, fog pairs, colours, StartTriangle.
TEST_F(TriSetupUnitTexTest, OpaqueAlphaUnderClass1BlendingSendsAlphaZero) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD | RF_ALPHABLEND | RF_OPAQUE_ALPHA | RF_FOG;
  ctx->dwBlendClass = 1;
  const auto v = ThreeVertices();
  const std::vector<DWORD> words = Run(TriSetupUnitTex, v, {Tri(0, 1, 2)});
  ASSERT_EQ(words.size(), 21u + 6 + 15 + 2);
  EXPECT_EQ(words[21], reg::VertexFogValue);
  EXPECT_EQ(words[27], BankTag(0, BANK_RGBA));
  for (const sim::SlotContents& s : chip().primitives.at(0).slot) EXPECT_EQ(s.alpha, 0u);

  // Opaque alpha alone: alpha 0xff.
  ctx->dwBlendClass = 0;
  Run(TriSetupUnitTex, v, {Tri(0, 1, 2)});
  for (const sim::SlotContents& s : chip().primitives.at(1).slot) EXPECT_EQ(s.alpha, 0x3fc00000u);
}

// Flat colours: the plain member curves V1's colour | O and masks it under
// class 1; specular as fog sends V1's own colour, masked; the mip twin of
// specular as fog keeps O.
TEST_F(TriSetupUnitTexTest, FlatColourPerMember) {
  Start();
  TestTexture tex;
  tex.Set(1.0f, 1);
  ctx->lpLoadedTexture = tex.rec();
  ctx->dwRenderFlags = RF_OPAQUE_ALPHA;
  ctx->dwBlendClass = 1;
  const auto v = ThreeVertices(0x40112233);
  struct Case {
    ExecuteRenderer r;
    DWORD flat;
  };
  for (const Case& c : {Case{TriSetupUnitTex, ColourCurve(0xff112233) & 0xffffff},
                        Case{TriSetupUnitTexMip, ColourCurve(0xff112233) & 0xffffff},
                        Case{TriSetupUnitTexSpecAsFog, 0x00112233},
                        Case{TriSetupUnitTexMipSpecAsFog, 0x00112233}}) {
    chip().ClearTrace();
    Run(c.r, v, {Tri(0, 1, 2)});
    EXPECT_EQ(chip().ValuesOf(reg::FlatColour), std::vector<DWORD>{FlatColourWord(c.flat)});
  }
  ctx->dwBlendClass = 0;
  for (const Case& c : {Case{TriSetupUnitTexSpecAsFog, 0x40112233},
                        Case{TriSetupUnitTexMipSpecAsFog, 0xff112233}}) {
    chip().ClearTrace();
    Run(c.r, v, {Tri(0, 1, 2)});
    EXPECT_EQ(chip().ValuesOf(reg::FlatColour), std::vector<DWORD>{FlatColourWord(c.flat)});
  }
}

// Specular as fog: 1 - luminance in each slot's Fog with Gouraud, V1's in
// all three without; DRAW_FOGGED; no fog-value pairs. Charges 8 for V1 and
// V2, 4 for V3.
TEST_F(TriSetupUnitTexTest, SpecularAsFog) {
  Start(FAMILY_4, 4, false);
  const auto v = ThreeVertices();
  ctx->dwRenderFlags = RF_FOG;
  EXPECT_EQ(
      Paced(TriSetupUnitTexSpecAsFog, v, {Tri(0, 1, 2)}, {8, 4, 1, 1}),
      "R 230 231 232 239 23a 23b 23c 240 241 242 249 24a 24b 24c R 250 251 252 259 25a 25b 25c "
      "R 0fd R 261 ");
  const sim::DrawnPrimitive& flat = chip().primitives.at(0);
  EXPECT_EQ(flat.word, kDrawTriangle | DRAW_FOGGED);
  for (const sim::SlotContents& s : flat.slot) EXPECT_EQ(s.fog, SpecularFog(v[0].specular));

  ctx->dwRenderFlags = RF_GOURAUD;
  Run(TriSetupUnitTexSpecAsFog, v, {Tri(0, 1, 2)});
  const sim::DrawnPrimitive& g = chip().primitives.at(1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(g.slot[k].fog, 1.0f - SpecularLuminance(v[k].specular));
  EXPECT_FLOAT_EQ(g.slot[2].fog, 1.0f - 0.587f);
}

class TriSetupUnitTexMipTest : public SetupTest {
 protected:
  void SetUpTexture() {
    tex.Set(1.0f, 9);
    ctx->lpLoadedTexture = tex.rec();
    ctx->fLodScale = 1.0f;
    ctx->dwTexReadControl = 0xfffe01ff;  // bits outside the level fields are kept
    ctx->bMagLinear = 1;
    ctx->bMinLinear = 0;
    ctx->fRebaseLimitU = ctx->fRebaseLimitV = 1000.0f;
  }
  // A triangle whose texel area is `ratio` times its screen area.
  std::vector<D3DTLVERTEX> Scaled(float ratio, float at = 0) {
    const float side = 16;
    return {Vtx(at, 0, 0xff000000, 0, 0, 0), Vtx(at + side, 0, 0xff000000, 0, side * ratio, 0),
            Vtx(at, side, 0xff000000, 0, 0, side)};
  }
  TestTexture tex;
};

// The level words go out before the first triangle of every call, and again
// only when the level changes; the shadows follow the level.
TEST_F(TriSetupUnitTexMipTest, LevelWordsWhenTheLevelChanges) {
  Start();
  SetUpTexture();
  std::vector<D3DTLVERTEX> v = Scaled(1.0f);  // level 1
  const auto quad = Scaled(4.0f, 40);         // level 2
  v.insert(v.end(), quad.begin(), quad.end());
  const std::vector<DWORD> words =
      Run(TriSetupUnitTexMip, v, {Tri(0, 1, 2), Tri(0, 1, 2), Tri(3, 4, 5)});
  const TextureLevel& l1 = tex.level(1);
  const TextureLevel& l2 = tex.level(2);
  const DWORD rc1 = (0xfffe01ff & ~TEXREAD_LEVEL_BITS) | 7 << 9 | 6 << 13;
  const DWORD rc2 = (0xfffe01ff & ~TEXREAD_LEVEL_BITS) | 6 << 9 | 5 << 13;
  EXPECT_EQ(chip().ValuesOf(reg::TexFetchControl), (std::vector<DWORD>{rc1, rc2}));
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelLayout),
            (std::vector<DWORD>{l1.dwLevelLayout, l2.dwLevelLayout}));
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), (std::vector<DWORD>{0x2000, 0x3000}));
  // The words lead the triangle: pairs 0x0ce, 0x0b1, 0x0b0, then the vertices.
  EXPECT_EQ((std::vector<DWORD>(words.begin(), words.begin() + 7)),
            (std::vector<DWORD>{reg::TexFetchControl, rc1, reg::TexLevelLayout, l1.dwLevelLayout,
                                reg::TexLevelAddress, 0x2000, SlotTag(0, SLOT_STQXYZ)}));
  EXPECT_EQ(ctx->dwTexReadControl, rc2);
  EXPECT_EQ(ctx->dwTexLevelLayout, l2.dwLevelLayout);
  EXPECT_EQ(ctx->bTexAdjust[TEX_ADJUST_LEVEL], 1);
  // Each level's own scale.
  EXPECT_EQ(chip().primitives.at(0).slot[1].s, 16.0f * l1.fLevelScaleU);
  EXPECT_EQ(chip().primitives.at(2).slot[1].s, 64.0f * l2.fLevelScaleU);

  // The next call sends the level again, even though the chip holds it.
  chip().ClearTrace();
  Run(TriSetupUnitTexMip, Scaled(4.0f), {Tri(0, 1, 2), Tri(0, 1, 2)});
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), std::vector<DWORD>{0x3000});

  // Level 0 takes the magnification filter.
  chip().ClearTrace();
  Run(TriSetupUnitTexMip, Scaled(0.25f), {Tri(0, 1, 2)});
  EXPECT_EQ(
      chip().ValuesOf(reg::TexFetchControl),
      std::vector<DWORD>{(0xfffe01ff & ~TEXREAD_LEVEL_BITS) | 8 << 9 | 7 << 13 | TEXREAD_LINEAR});
}

// The mip members skip no STARTFLAT run: a culled triangle only moves on.
// Charges: level words 3 and 1, then as the plain member.
TEST_F(TriSetupUnitTexMipTest, NoStartFlatRunsAndCharges) {
  Start(FAMILY_4, 4, false);
  SetUpTexture();
  auto v = Scaled(1.0f);
  Run(TriSetupUnitTexMip, v, {Tri(0, 1, 2), Tri(0, 2, 1, 5), Tri(0, 1, 2), Tri(0, 1, 2)});
  EXPECT_EQ(chip().primitives.size(), 3u);

  EXPECT_EQ(
      Paced(TriSetupUnitTexMip, v, {Tri(0, 1, 2)}, {3, 1, 12, 1, 1}),
      "R 0ce 0b1 R 0b0 R 230 231 232 23a 23b 23c 240 241 242 24a 24b 24c 250 251 252 25a 25b 25c "
      "R 0fd R 261 ");
}

}  // namespace

namespace {

// The AGP window step of the level words, on the device-9 boards whose
// renderers send level words for textures in AGP memory.
class SetupAgpWindowTest : public SetupTest {
 protected:
  static constexpr DWORD kGartDev = 0x10000000;
  static constexpr FLATPTR kGartLin = 0x40000000;
  static constexpr DWORD kImage = AgpLevelSurface::kImageBytes;
  void Texture(DWORD physical) {
    level.more.fpPhysicalVidMem = physical;
    tex.Set(1.0f, 1);
    tex.record.lpTexSurface = &level.lcl;
    tex.level(0).lpLevelSurface = &level.lcl;
    block->fpGARTDev = kGartDev;
    block->fpGARTLin = kGartLin;
  }
  // The level words of level 0 in a batch of their own: what the chip saw.
  std::string LevelWords() {
    chip().ClearTrace();
    {
      CommandWriter cmd(block, Pacing::Renderer, 0);
      cmd.Reserve<PRIMITIVE_ROOM>();
      SendMipLevelWords(ctx.get(), cmd, tex.rec(), 0);
      cmd.Commit();
    }
    Settle();
    return ReadsAndWrites();
  }
  AgpLevelSurface level;
  TestTexture tex;
};

// A level past the window's end moves the window to it: the words so far
// run, the chip is synchronised, the new base goes out, and the level
// address follows the window; a palette kept after the image moves along.
TEST_F(SetupAgpWindowTest, ALevelOutsideTheWindowMovesIt) {
  Start(FAMILY_4, 9, true);
  Texture(kGartDev + 0x900000);
  block->dwAgpWindowDev = kGartDev;
  tex.record.dwAgpBase = kGartDev;
  tex.record.dwPaletteSource = 5;
  EXPECT_EQ(LevelWords(), "0ce 0b1 R 180 188 180 AGP 0b0 ");
  EXPECT_EQ(block->dwAgpWindowDev, kGartDev + 0x900000);
  EXPECT_EQ(block->fpAgpWindow, kGartLin + 0x900000);
  EXPECT_EQ(tex.record.dwAgpBase, kGartDev + 0x900000);
  EXPECT_EQ(tex.record.dwPaletteSource, kImage / 4);
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), std::vector<DWORD>{0x40000000});
  EXPECT_EQ(board()->dwCurSubBuffer, 2u) << "the level words went out on their own";

  // Inside the window now: nothing moves; a texture computed for another
  // window takes this one's addresses, and a palette it did not have stays
  // to be downloaded.
  tex.record.dwAgpBase = 0;
  tex.record.dwPaletteSource = 0;
  EXPECT_EQ(LevelWords(), "0ce 0b1 0b0 ");
  EXPECT_EQ(tex.record.dwAgpBase, kGartDev + 0x900000);
  EXPECT_EQ(tex.record.dwPaletteSource, 0u);
}

// The window holds the image and the 1 KB after it only when both end
// before its 8 MB; a level below the window moves it too. On the FIFO path
// the level words are paced, the sync waits for its room.
TEST_F(SetupAgpWindowTest, WindowBounds) {
  struct Case {
    DWORD physical;
    bool moved;
  };
  const DWORD lastFit = kGartDev + 0x800000 - 0x400 - kImage - 4;
  for (const Case& c : {Case{lastFit, false}, Case{lastFit + 4, true}, Case{kGartDev, false},
                        Case{kGartDev - 0x1000, true}}) {
    Start(FAMILY_4, 9, false);
    Texture(c.physical);
    block->dwAgpWindowDev = kGartDev;
    tex.record.dwAgpBase = kGartDev;
    const std::string words = LevelWords();
    EXPECT_EQ(words, c.moved ? "R 0ce 0b1 R 180 188 180 AGP 0b0 " : "R 0ce 0b1 0b0 ")
        << std::hex << c.physical;
    EXPECT_EQ(block->dwAgpWindowDev, c.moved ? c.physical : kGartDev);
    // A moved window refreshes the level address (now at the window's
    // start); an unmoved one keeps the address computed for it.
    EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress),
              std::vector<DWORD>{c.moved ? 0x40000000u : tex.level(0).dwLevelAddress});
    EXPECT_EQ(tex.level(0).dwLevelAddress, c.moved ? 0x40000000u : 0x1000u);
    Restart();
  }
}

// Device 4 keeps its window: the renderers there send the level words
// alone, whatever memory the level is in.
TEST_F(SetupAgpWindowTest, NoWindowStepOnDevice4) {
  Start(FAMILY_4, 4, true);
  Texture(kGartDev + 0x900000);
  block->dwAgpWindowDev = kGartDev;
  tex.record.dwAgpBase = kGartDev;
  EXPECT_EQ(LevelWords(), "0ce 0b1 0b0 ");
  EXPECT_EQ(block->dwAgpWindowDev, kGartDev);
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), std::vector<DWORD>{0x1000});
}

}  // namespace
