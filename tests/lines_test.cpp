// Lines and points: the RasterOptions frame of every call, the words of
// each member, the last-pixel rules, wrap and scale, points as one-pixel
// lines, D3DPOINT runs, the DrawPrimitive adaptors, FIFO charges and the
// FIFO-versus-DMA differential.
#include <gtest/gtest.h>

#include <functional>

#include "core/dma.h"
#include "d3d/drawprim.h"
#include "render/setup/device9/packed.h"
#include "render/setup/lines.h"
#include "tests/d3d_fixture.h"
#include "tests/setup_fixture.h"

namespace {

constexpr DWORD WL = DRAW_D3D_BASE | DRAW_STRIP_START;  // lines
constexpr DWORD WP = DRAW_D3D_BASE;                     // points

void Append(std::vector<DWORD>& to, const std::vector<DWORD>& words) {
  to.insert(to.end(), words.begin(), words.end());
}
std::vector<DWORD> Framed(const std::vector<DWORD>& body) {
  std::vector<DWORD> w = {reg::RasterOptions, 0x20};
  Append(w, body);
  Append(w, {reg::RasterOptions, 0});
  return w;
}
std::vector<DWORD> XYZ(DWORD slot, float x, float y, float z) {
  return {SlotTag(slot, SLOT_XYZ), F(x), F(y), F(z)};
}

class LinesTest : public SetupTest {
 protected:
  // One execute-buffer instruction of `records` (stride bytes apart) over
  // vertices held in an array of exactly their size.
  template <typename R>
  std::vector<DWORD> Exec(ExecuteRenderer r, const std::vector<D3DTLVERTEX>& v,
                          const std::vector<R>& records) {
    std::unique_ptr<D3DTLVERTEX[]> vb(new D3DTLVERTEX[v.size()]);
    std::copy(v.begin(), v.end(), vb.get());
    const D3DINSTRUCTION ins{0, sizeof(R), static_cast<WORD>(records.size())};
    return Capture([&] { r(ctx.get(), &ins, vb.get(), records.data()); });
  }
  std::vector<DWORD> Strip(const std::vector<D3DTLVERTEX>& v, const WORD* indices = nullptr) {
    D3DHAL_DRAWONEPRIMITIVEDATA d{};
    d.PrimitiveType = D3DPT_LINESTRIP;
    d.lpvVertices = const_cast<D3DTLVERTEX*>(v.data());
    d.dwNumVertices = static_cast<DWORD>(v.size());
    return Capture([&] { LineStrip(ctx.get(), &d, indices); });
  }
  std::vector<DWORD> Points(const std::vector<D3DTLVERTEX>& v) {
    return Capture([&] { PointList(ctx.get(), v.data(), static_cast<LONG>(v.size()), nullptr); });
  }
  const sim::DrawnPrimitive& Prim(size_t i) { return chip().primitives.at(i); }
};

// The model member, word for word: Gouraud colours into the packed colour
// registers of banks 0 and 1, then StartLine with DRAW_STRIP_START.
// A Gouraud line with fog: fog values and packed colours of banks 0 and 1.
std::vector<DWORD> GouraudFogLineBody() {
  std::vector<DWORD> body = XYZ(0, 1, 2, 0.25f);
  Append(body, XYZ(1, 30, 40, 0.5f));
  Append(body, {reg::VertexFogValue, FogValueWord(0x80000000), reg::VertexFogValue1,
                FogValueWord(0x40000000)});
  Append(body, {BankTag(0, BANK_PACKED), 0x11223344, BankTag(1, BANK_PACKED), 0x55667788,
                reg::StartLine, WL});
  return body;
}
const std::vector<D3DTLVERTEX> kGouraudFogLine = {Vtx(1, 2, 0x11223344, 0x80000000, 0, 0, 0.25f),
                                                  Vtx(30, 40, 0x55667788, 0x40000000, 0, 0, 0.5f)};

TEST_F(LinesTest, LinePackedWordsInOrder) {
  Start();
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG;
  const std::vector<D3DTLVERTEX>& v = kGouraudFogLine;
  std::vector<DWORD> body = GouraudFogLineBody();
  EXPECT_EQ(Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}}), Framed(body));

  // Flat and specular: the sums, the flat colour of V1 with the OR mask,
  // red and blue exchanged; Gouraud under class-1 blending drops the alpha,
  // the flat colour keeps it.
  ctx->dwRenderFlags = RF_SPECULAR | RF_OPAQUE_ALPHA;
  body = XYZ(0, 1, 2, 0.25f);
  Append(body, XYZ(1, 30, 40, 0.5f));
  Append(body, {reg::FlatColour,
                FlatColourWord(SaturatingSpecularAdd(0x11223344, 0x80000000) | 0xff000000),
                reg::StartLine, WL});
  EXPECT_EQ(Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}}), Framed(body));
  ctx->dwRenderFlags = RF_GOURAUD | RF_ALPHABLEND;
  ctx->dwBlendClass = 1;
  Exec(LinePacked, v, std::vector<D3DLINE>{{1, 0}});
  EXPECT_EQ(Prim(2).slot[0].packed, 0x00667788u);
  EXPECT_EQ(Prim(2).slot[1].packed, 0x00223344u);
  ctx->dwRenderFlags = RF_ALPHABLEND;
  Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}});
  EXPECT_EQ(Prim(3).flatColour, FlatColourWord(0x11223344));
}

// Family 10 draws execute-buffer lines through the same member: its fog
// values and colour banks reach the chip as on family 4 (the fixture's chip
// check refuses a register the family does not have).
TEST_F(LinesTest, LinePackedOnFamily10WritesTheColourBanks) {
  Start(FAMILY_10, 10);
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG;
  EXPECT_EQ(Exec(LinePacked, kGouraudFogLine, std::vector<D3DLINE>{{0, 1}}),
            Framed(GouraudFogLineBody()));
}

// Textured lines: no re-base, the two-vertex wrap, the family-4 scale (not
// on family 10), perspective, and the specular register.
TEST_F(LinesTest, TexturedLines) {
  struct Case {
    DWORD family = FAMILY_4, device = 4, flags = RF_TEXTURE, wrap = 0;
    float u1, u2;
    float s1, s2, q1 = 1.0f;
  };
  // rhw 0.5 and 2.0; fTexScaleU 0.5 on family 4.
  const Case cases[] = {
      {.wrap = 1, .u1 = 0.9f, .u2 = 0.1f, .s1 = 0.45f, .s2 = 0.55f},      // u2 := 1.1
      {.wrap = 1, .u1 = 0.1f, .u2 = 0.9f, .s1 = 0.55f, .s2 = 0.45f},      // u1 := 1.1
      {.wrap = 1, .u1 = 0.25f, .u2 = 0.75f, .s1 = 0.125f, .s2 = 0.375f},  // a gap of 0.5 stays
      {.u1 = 0.9f, .u2 = 0.1f, .s1 = 0.45f, .s2 = 0.05f},                 // no wrap
      // Family 10: unscaled, and in perspective.
      {.family = FAMILY_10, .device = 10, .u1 = 0.9f, .u2 = 0.1f, .s1 = 0.9f, .s2 = 0.1f},
      {.family = FAMILY_10,
       .device = 10,
       .flags = RF_TEXTURE | RF_PERSPECTIVE,
       .u1 = 0.9f,
       .u2 = 0.1f,
       .s1 = 0.45f,
       .s2 = 0.2f,
       .q1 = 0.5f},
  };
  for (const Case& c : cases) {
    Start(c.family, c.device);
    ctx->dwRenderFlags = c.flags;
    ctx->dwRenderState[D3DRENDERSTATE_WRAP0] = c.wrap;
    ctx->fTexScaleU = 0.5f;
    ctx->fTexScaleV = 0.25f;
    const std::vector<D3DTLVERTEX> v = {Vtx(1, 2, 0x11223344, 0, c.u1, 0.5f, 0.1f, 0.5f),
                                        Vtx(3, 4, 0x55667788, 0, c.u2, 0.5f, 0.2f, 2.0f)};
    const std::vector<DWORD> w = Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}});
    ASSERT_EQ(w.size(), 2 + 14 + 4 + 2u);
    EXPECT_EQ(w[2], SlotTag(0, SLOT_STQXYZ));
    EXPECT_EQ(w[9], SlotTag(1, SLOT_STQXYZ));
    const sim::SlotContents& a = Prim(0).slot[0];
    const sim::SlotContents& b = Prim(0).slot[1];
    EXPECT_FLOAT_EQ(a.s, c.s1) << c.u1 << " " << c.u2 << " family " << c.family;
    EXPECT_FLOAT_EQ(b.s, c.s2) << c.u1 << " " << c.u2 << " family " << c.family;
    EXPECT_FLOAT_EQ(a.q, c.q1);
    Restart();
  }

  // The specular register: V1's luminance in slot 0, V2's with Gouraud.
  Start();
  ctx->dwRenderFlags = RF_TEXTURE | RF_SPECULAR | RF_GOURAUD;
  const std::vector<D3DTLVERTEX> v = {Vtx(1, 2, 0, 0x00ffffff), Vtx(3, 4, 0, 0x0000ff00)};
  const std::vector<DWORD> w = Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}});
  EXPECT_EQ(w[2], SlotTag(0, SLOT_STQSXYZ));
  EXPECT_EQ(w[10], SlotTag(1, SLOT_STQSXYZ));
  EXPECT_FLOAT_EQ(Prim(0).slot[0].specular, 1.0f);
  EXPECT_FLOAT_EQ(Prim(0).slot[1].specular, 0.587f);
  ctx->dwRenderFlags = RF_TEXTURE | RF_SPECULAR;
  Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}});
  EXPECT_FLOAT_EQ(Prim(1).slot[1].specular, 1.0f);
}

// The last pixel: short lines are lengthened at slot 0 and drawn without
// ResumeDrawing; others are followed by ResumeDrawing = 1. The caller's
// vertices keep their values.
TEST_F(LinesTest, LastPixelOfPackedLines) {
  Start();
  ctx->dwRenderFlags = RF_LASTPIXEL;
  struct Case {
    D3DTLVERTEX a, b;
    float x0;
    bool resume;
  };
  const Case cases[] = {
      {Vtx(10.2f, 5.0f), Vtx(10.7f, 5.4f), 9.2f, false},
      {Vtx(10.7f, 5.4f), Vtx(10.2f, 5.0f), 11.7f, false},
      {Vtx(10, 5), Vtx(20, 5), 10, true},
      {Vtx(4, 5), Vtx(4, 5), 3, false},  // both indices name one vertex
  };
  for (const Case& c : cases) {
    chip().ClearTrace();
    const std::vector<D3DTLVERTEX> v = {c.a, c.b};
    Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}});
    EXPECT_FLOAT_EQ(Prim(0).slot[0].x, c.x0);
    EXPECT_FLOAT_EQ(Prim(0).slot[1].x, c.b.sx);
    EXPECT_EQ(chip().ValuesOf(reg::ResumeDrawing),
              c.resume ? std::vector<DWORD>{1} : std::vector<DWORD>{});
  }
  // Without RF_LASTPIXEL nothing changes and nothing follows.
  ctx->dwRenderFlags = 0;
  chip().ClearTrace();
  Exec(LinePacked, std::vector<D3DTLVERTEX>{Vtx(10.2f, 5), Vtx(10.7f, 5)},
       std::vector<D3DLINE>{{0, 1}});
  EXPECT_FLOAT_EQ(Prim(0).slot[0].x, 10.2f);
  EXPECT_TRUE(chip().ValuesOf(reg::ResumeDrawing).empty());
}

// Family 1: the colour banks, its own last-pixel rule, specular as fog on
// textured lines, no fog pairs on untextured ones.
TEST_F(LinesTest, LineSetupUnitOnFamily1) {
  Start(FAMILY_1, 2);
  ctx->dwRenderFlags = RF_LASTPIXEL | RF_GOURAUD | RF_ALPHABLEND | RF_FOG;
  const std::vector<D3DTLVERTEX> v = {Vtx(10.2f, 5.0f, 0x80ff4020, 0xff000000),
                                      Vtx(10.4f, 5.3f, 0x40102030, 0x40000000)};
  std::vector<DWORD> body = XYZ(0, 10.2f, 4.0f, 0.5f);
  Append(body, XYZ(1, 10.4f, 5.3f, 0.5f));
  const BankWords a = ColourBankWords(0x80ff4020), b = ColourBankWords(0x40102030);
  Append(body, {BankTag(0, BANK_RGBA), a.r, a.g, a.b, a.a});
  Append(body, {BankTag(1, BANK_RGBA), b.r, b.g, b.b, b.a});
  Append(body, {reg::StartLine, WL});
  EXPECT_EQ(Exec(LineSetupUnit, v, std::vector<D3DLINE>{{0, 1}}), Framed(body));

  // Ends that round apart: the coordinates stay, ResumeDrawing follows.
  chip().ClearTrace();
  Exec(LineSetupUnit, std::vector<D3DTLVERTEX>{Vtx(10, 5), Vtx(12, 5)},
       std::vector<D3DLINE>{{0, 1}});
  EXPECT_FLOAT_EQ(Prim(0).slot[0].y, 5.0f);
  EXPECT_EQ(chip().ValuesOf(reg::ResumeDrawing), std::vector<DWORD>{1});

  // Textured, specular without fog: 1 - luminance in VertexFog (V1's in both
  // slots without Gouraud), DRAW_FOGGED, u and v unscaled.
  ctx->dwRenderFlags = RF_TEXTURE | RF_SPECULAR;
  ctx->fTexScaleU = 0.5f;
  const std::vector<D3DTLVERTEX> t = {Vtx(1, 2, 0x11223344, 0x00ffffff, 0.25f, 0.5f),
                                      Vtx(3, 4, 0x55667788, 0x000000ff, 0.75f, 0.5f)};
  const TexValues ta{0.25f, 0.5f, 1.0f}, tb{0.75f, 0.5f, 1.0f};
  body = {SlotTag(0, SLOT_STQFXYZ), F(ta.s), F(ta.t), F(ta.q), F(0.0f), F(1), F(2), F(0.5f)};
  Append(body, {SlotTag(1, SLOT_STQFXYZ), F(tb.s), F(tb.t), F(tb.q), F(0.0f), F(3), F(4), F(0.5f)});
  Append(body, {reg::FlatColour, FlatColourWord(0x11223344), reg::StartLine, WL | DRAW_FOGGED});
  EXPECT_EQ(Exec(LineSetupUnit, t, std::vector<D3DLINE>{{0, 1}}), Framed(body));
  // With fog: the plain textured words and the two fog pairs.
  ctx->dwRenderFlags = RF_TEXTURE | RF_SPECULAR | RF_FOG;
  const std::vector<DWORD> w = Exec(LineSetupUnit, t, std::vector<D3DLINE>{{0, 1}});
  EXPECT_EQ(w[2], SlotTag(0, SLOT_STQXYZ));
  ASSERT_EQ(w.size(), 26u);
  EXPECT_EQ(w[16], reg::VertexFogValue);
  EXPECT_EQ(w[18], reg::VertexFogValue1);
  EXPECT_EQ(w[23], WL);
}

// Points: (x, y)-(x, y + 1) with StartLine and no DRAW_STRIP_START; textured
// with Q 1.0 whatever RF_PERSPECTIVE says; colours per blend class.
TEST_F(LinesTest, PointsAsOnePixelLines) {
  Start();
  ctx->dwRenderFlags = 0;
  std::vector<DWORD> body = XYZ(0, 3, 7, 0.5f);
  Append(body, XYZ(1, 3, 8, 0.5f));
  Append(body, {reg::FlatColour, FlatColourWord(0xff808080), reg::StartLine, WP});
  EXPECT_EQ(Points({Vtx(3, 7)}), Framed(body));

  ctx->dwRenderFlags = RF_TEXTURE | RF_PERSPECTIVE | RF_GOURAUD;
  ctx->fTexScaleU = 0.125f;
  ctx->fTexScaleV = 0.5f;
  chip().ClearTrace();
  Points({Vtx(3, 7, 0x80112233, 0, 0.5f, 0.5f, 0.5f, 4.0f)});
  EXPECT_FLOAT_EQ(Prim(0).slot[0].s, 0.0625f);
  EXPECT_FLOAT_EQ(Prim(0).slot[1].t, 0.25f);
  EXPECT_FLOAT_EQ(Prim(0).slot[0].q, 1.0f);
  EXPECT_FLOAT_EQ(Prim(0).slot[1].y, 8.0f);
  EXPECT_EQ(Prim(0).slot[0].colour, 0x80112233u);
  EXPECT_EQ(Prim(0).slot[1].colour, 0x80112233u);

  struct Case {
    DWORD cls;
    DWORD colour;
  };
  ctx->dwRenderFlags = RF_GOURAUD | RF_ALPHABLEND;
  for (const Case& c : {Case{0, 0x80ff8844}, Case{1, 0x00ff8844}, Case{2, 0xc07f0844}}) {
    ctx->dwBlendClass = c.cls;
    chip().ClearTrace();
    Points({Vtx(3, 7, 0x80ff8844)});
    EXPECT_EQ(Prim(0).slot[1].colour, c.colour) << c.cls;
  }
}

// D3DPOINT records: runs of consecutive vertices, each record its own
// PointList call with its own frame; an empty run writes only the frame.
TEST_F(LinesTest, PointRecordsDrawTheirRuns) {
  Start();
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 50; ++i) v.push_back(Vtx(float(i), 1));
  Exec(PointViaPointList, v, std::vector<D3DPOINT>{{3, 10}, {0, 20}, {2, 40}});
  ASSERT_EQ(chip().primitives.size(), 5u);
  const float xs[] = {10, 11, 12, 40, 41};
  for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(Prim(i).slot[0].x, xs[i]);
  EXPECT_EQ(chip().ValuesOf(reg::RasterOptions), (std::vector<DWORD>{0x20, 0, 0x20, 0, 0x20, 0}));

  chip().ClearTrace();
  EXPECT_EQ(Exec(PointViaPointList, v, std::vector<D3DPOINT>{{0, 5}}), Framed({}));
  EXPECT_EQ(Points({}), Framed({}));
}

// Strips: one complete line per pair of neighbours, Gouraud colours in the
// vertex slots, the last-pixel rule per line; fewer than two vertices draw
// no line but keep the frame.
TEST_F(LinesTest, LineStrips) {
  Start(FAMILY_10, 10);
  ctx->dwRenderFlags = RF_GOURAUD | RF_LASTPIXEL;
  const std::vector<D3DTLVERTEX> v = {Vtx(0, 0, 1), Vtx(10, 0, 2), Vtx(10.5f, 0.5f, 3)};
  const std::vector<DWORD> w = Strip(v);
  ASSERT_EQ(chip().primitives.size(), 2u);
  EXPECT_FLOAT_EQ(Prim(0).slot[0].x, 0);
  EXPECT_FLOAT_EQ(Prim(1).slot[0].x, 9);  // lengthened: 10 -> 9
  EXPECT_EQ(Prim(1).slot[0].colour, 2u);
  EXPECT_EQ(Prim(1).slot[1].colour, 3u);
  EXPECT_EQ(chip().ValuesOf(reg::ResumeDrawing), std::vector<DWORD>{1});
  EXPECT_EQ(w[10], SlotTag(0, SLOT_COLOUR));
  EXPECT_EQ(w[12], SlotTag(1, SLOT_COLOUR));

  for (size_t n : {0u, 1u}) {
    chip().ClearTrace();
    EXPECT_EQ(Strip(std::vector<D3DTLVERTEX>(v.begin(), v.begin() + n)), Framed({}));
  }
  // Through indices.
  chip().ClearTrace();
  const WORD idx[] = {2, 0};
  D3DHAL_DRAWONEPRIMITIVEDATA d{};
  d.lpvVertices = const_cast<D3DTLVERTEX*>(v.data());
  d.dwNumVertices = 2;
  Capture([&] { LineStrip(ctx.get(), &d, idx); });
  ASSERT_EQ(chip().primitives.size(), 1u);
  EXPECT_FLOAT_EQ(Prim(0).slot[1].x, 0);
  EXPECT_EQ(Prim(0).slot[0].colour, 3u);
}

// The adaptors: the indexed ones let the index count drive the loop and
// draw nothing (inside the frame) for an index past the request's vertices.
TEST_F(LinesTest, DrawPrimitiveAdaptors) {
  Start(FAMILY_4, 9);
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 4; ++i) v.push_back(Vtx(float(10 * i), 1));
  WORD idx[] = {3, 1, 2};
  D3DHAL_DRAWONEPRIMITIVEDATA d{};
  d.lpvVertices = v.data();
  d.dwNumVertices = 4;
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA x{};
  x.lpvVertices = v.data();
  x.dwNumVertices = 4;
  x.lpwIndices = idx;
  x.dwNumIndices = 3;

  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<float> x;  // slot 0 of each primitive
  };
  const Case cases[] = {
      {"DrawPrimLineStrip", [&] { DrawPrimLineStrip(ctx.get(), &d); }, {0, 10, 20}},
      {"DrawPrimPointList", [&] { DrawPrimPointList(ctx.get(), &d); }, {0, 10, 20, 30}},
      {"DrawIndexedPrimLineStrip", [&] { DrawIndexedPrimLineStrip(ctx.get(), &x); }, {30, 10}},
      {"DrawIndexedPrimPointList", [&] { DrawIndexedPrimPointList(ctx.get(), &x); }, {30, 10, 20}},
  };
  for (const Case& c : cases) {
    chip().ClearTrace();
    Capture(c.call);
    ASSERT_EQ(chip().primitives.size(), c.x.size()) << c.name;
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_FLOAT_EQ(Prim(i).slot[0].x, c.x[i]) << c.name;
    EXPECT_EQ(chip().ValuesOf(reg::RasterOptions), (std::vector<DWORD>{0x20, 0})) << c.name;
  }
  idx[2] = 4;
  for (const Case& c : {cases[2], cases[3]}) {
    chip().ClearTrace();
    Capture(c.call);
    EXPECT_TRUE(chip().primitives.empty()) << c.name;
    EXPECT_EQ(chip().ValuesOf(reg::RasterOptions), (std::vector<DWORD>{0x20, 0})) << c.name;
  }
  EXPECT_EQ(idx[2], 4);  // the caller's arrays are only read
  EXPECT_FLOAT_EQ(v[0].sx, 0);
}

// FIFO path: each group's charge before its words, with InFifoSpace
// answering exactly the charge so every group reads it.
TEST_F(LinesTest, FifoChargesPerGroup) {
  Start(FAMILY_4, 4, false);
  const std::vector<D3DTLVERTEX> v = {Vtx(1, 2), Vtx(30, 40)};
  const D3DLINE l{0, 1};
  const D3DPOINT p{1, 0};
  auto paced = [&](ExecuteRenderer r, std::deque<DWORD> script) {
    chip().ClearTrace();
    chip().fifoSpaceScript = std::move(script);
    chip().fifoSpace = 1000;
    const D3DINSTRUCTION ins{0, 4, 1};
    const void* rec = r == PointViaPointList ? static_cast<const void*>(&p) : &l;
    Capture([&] { r(ctx.get(), &ins, const_cast<D3DTLVERTEX*>(v.data()), rec); });
    return ReadsAndWrites();
  };
  ctx->dwRenderFlags = RF_GOURAUD | RF_FOG | RF_LASTPIXEL;
  EXPECT_EQ(paced(LinePacked, {1, 8, 3, 14, 2, 1}),
            "R 014 R 23a 23b 23c 24a 24b 24c R 209 219 R 20e 21e 263 R 008 R 014 ");
  ctx->dwRenderFlags = RF_TEXTURE | RF_FOG;
  EXPECT_EQ(paced(LineSetupUnit, {1, 14, 4, 14, 1}),
            "R 014 R 230 231 232 23a 23b 23c 240 241 242 24a 24b 24c R 209 219 R 0fd 263 R 014 ");
  EXPECT_EQ(paced(PointViaPointList, {1, 14, 4, 4, 1}),
            "R 014 R 230 231 232 23a 23b 23c 240 241 242 24a 24b 24c R 209 219 R 0fd 263 R 014 ");
  // FIFO disconnect: no pacing at all.
  ctx->bDisconnect = 1;
  WriteRegister(block, RW_FifoDisconnect, 1);
  paced(LinePacked, {});
  EXPECT_EQ(FifoSpaceReads(), 0u);
}

// FIFO and DMA give the chip the same register writes and draw the same
// lines and points.
TEST_F(LinesTest, FifoAndDmaAgree) {
  const std::vector<D3DTLVERTEX> v = {Vtx(1, 2, 0x80112233, 0x40ffffff, 0.25f, 0.75f),
                                      Vtx(30, 40, 0x40445566, 0x80000000, 0.5f, 0.1f),
                                      Vtx(30.5f, 40.5f, 0xff778899, 0, 0.9f, 0.2f)};
  std::vector<std::vector<sim::RegisterWrite>> runs;
  for (bool dma : {true, false}) {
    Start(FAMILY_4, 9, dma);
    for (DWORD rf : {RF_GOURAUD | RF_FOG, RF_TEXTURE | RF_SPECULAR | RF_LASTPIXEL,
                     RF_TEXTURE | RF_GOURAUD | RF_PERSPECTIVE}) {
      ctx->dwRenderFlags = rf;
      Exec(LinePacked, v, std::vector<D3DLINE>{{0, 1}, {1, 2}, {2, 0}});
      Exec(PointViaPointList, v, std::vector<D3DPOINT>{{3, 0}});
      Strip(v);
    }
    runs.push_back(chip().CoreWrites());
    EXPECT_EQ(chip().primitives.size(), 3 * (3 + 3 + 2u));
    Restart();
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace

namespace {

// Through the DrawPrimitive entries on a real context: line lists as
// strips of two, each call framed; points; an index past the vertices
// refused by the front end before any renderer runs.
class LinesThroughDrawPrimTest : public D3DTest {};

TEST_F(LinesThroughDrawPrimTest, ListsStripsAndPoints) {
  D3DContext* ctx = StartWithContext();
  ASSERT_NE(ctx, nullptr);
  ctx->bTextureValid = 1;
  sim::Chip& c = ChipOf(block);
  std::vector<D3DTLVERTEX> v;
  for (int i = 0; i < 6; ++i) v.push_back(Vtx(float(10 * i), 5));
  auto settle = [&] {
    FlushCommandStream(block);
    DrainDma(block);
  };

  D3DHAL_DRAWONEPRIMITIVEDATA r{
      ctx->dwContextHandle, 0, D3DPT_LINELIST, D3DVT_TLVERTEX, v.data(), 6, 0, 1};
  c.ClearTrace();
  EXPECT_EQ(DrawOnePrimitive(&r), DDHAL_DRIVER_HANDLED);
  settle();
  EXPECT_EQ(r.ddrval, 0);
  ASSERT_EQ(c.primitives.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(c.primitives[i].slot[0].x, float(20 * i));
    EXPECT_FLOAT_EQ(c.primitives[i].slot[1].x, float(20 * i + 10));
  }
  // After the state load's own RasterOptions words: one frame per segment.
  const std::vector<DWORD> raster = c.ValuesOf(reg::RasterOptions);
  ASSERT_GE(raster.size(), 6u);
  EXPECT_EQ(std::vector<DWORD>(raster.end() - 6, raster.end()),
            (std::vector<DWORD>{0x20, 0, 0x20, 0, 0x20, 0}));

  D3DHAL_DRAWONEPRIMITIVEDATA p{
      ctx->dwContextHandle, 0, D3DPT_POINTLIST, D3DVT_TLVERTEX, v.data(), 6, 0, 1};
  c.ClearTrace();
  DrawOnePrimitive(&p);
  settle();
  EXPECT_EQ(c.primitives.size(), 6u);
  EXPECT_EQ(c.primitives[5].word, ctx->dwDrawCommand & ~DRAW_AREA);

  std::vector<WORD> idx = {5, 0, 6};
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA x{
      ctx->dwContextHandle, 0, D3DPT_LINESTRIP, D3DVT_TLVERTEX, v.data(), 6, idx.data(), 2, 1};
  c.ClearTrace();
  DrawOneIndexedPrimitive(&x);
  settle();
  ASSERT_EQ(c.primitives.size(), 1u);
  EXPECT_FLOAT_EQ(c.primitives[0].slot[0].x, 50);
  x.dwNumIndices = 3;  // 6 names no vertex
  c.ClearTrace();
  DrawOneIndexedPrimitive(&x);
  settle();
  EXPECT_EQ(x.ddrval, E_INVALIDARG);
  EXPECT_TRUE(c.primitives.empty());
}

}  // namespace
