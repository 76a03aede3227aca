// The fast packet path of device 9: golden packets per member, the moving
// bound after a scene start, vertex-0 reuse, the filter switch, colour
// forms, mip levels of the twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/d3d_fixture.h"
#include "tests/packed_fixture.h"

namespace {

class FastTest : public PackedTest {
 protected:
  void SetUp() override {
    PackedTest::SetUp();
    Start9();
  }
};

std::vector<DWORD> Group(DWORD burst, std::initializer_list<DWORD> data) {
  std::vector<DWORD> g = {burst};
  g.insert(g.end(), data);
  return g;
}

TEST_F(FastTest, TriFastGoldenPacket) {
  const auto v = Clockwise();
  const auto words = Run(TriFast, v, {Tri(0, 1, 2)});
  std::vector<DWORD> want;
  for (DWORD k = 0; k < 3; ++k) {
    const auto g =
        Group(SlotTag(k, SLOT_XYZ | SLOT_COLOUR), {F(v[k].sx), F(v[k].sy), F(v[k].sz), v[k].color});
    want.insert(want.end(), g.begin(), g.end());
  }
  Append(want, {reg::StartTriangle, kDrawTriangle});
  EXPECT_EQ(words, want);
  ASSERT_EQ(Drawn(), 1u);
  EXPECT_EQ(chip().primitives[0].slot[1].colour, v[1].color);
}

TEST_F(FastTest, TexturedGoldenPackets) {
  Texture();
  const auto v = Clockwise();
  struct Case {
    ExecuteRenderer r;
    DWORD mask, draw;  // the slots' burst mask, the draw word
    int extra;         // 0 none, 1 fog, 2 specular
  } cases[] = {
      {TriFastTex, SLOT_STQXYZ | SLOT_COLOUR, kDrawTriangle | DRAW_TEXTURED, 0},
      {TriFastTexFog, SLOT_STQFXYZ | SLOT_COLOUR, kDrawTriangle | DRAW_TEXTURED | DRAW_FOGGED, 1},
      {TriFastTexSpec, SLOT_STQSXYZ | SLOT_COLOUR, kDrawTriangle | DRAW_TEXTURED, 2}};
  for (const Case& c : cases) {
    const auto words = Run(c.r, v, {Tri(0, 1, 2)});
    std::vector<DWORD> want;
    for (DWORD k = 0; k < 3; ++k) {
      const float sq = 0.125f * v[k].rhw;
      want.insert(want.end(), {SlotTag(k, c.mask), F(sq * v[k].tu), F(sq * v[k].tv), F(v[k].rhw)});
      const DWORD s = v[k].specular;
      if (c.extra == 1) want.push_back(F(FogRamp32[s >> 27]));
      if (c.extra == 2)
        want.push_back(
            F(SpecularRamp48[(((s >> 16) & 0xff) + ((s >> 8) & 0xff) + (s & 0xff)) >> 4]));
      want.insert(want.end(), {F(v[k].sx), F(v[k].sy), F(v[k].sz), v[k].color});
    }
    Append(want, {reg::StartTriangle, c.draw});
    EXPECT_EQ(words, want) << std::hex << c.mask;
  }
  EXPECT_EQ(SpecularRamp48[47], 1.0f);
  EXPECT_EQ(FogRamp32[31], 1.0f);
}

TEST_F(FastTest, MipFogGoldenPacket) {
  Texture(1.0f, 4);
  const auto v = Clockwise();
  const auto words = Run(TriFastTexMipFog, v, {Tri(0, 1, 2), Tri(0, 1, 2)});
  const TextureLevel& l = tex.level(0);
  ASSERT_EQ(words.size(), 35u + 29u);
  EXPECT_EQ(std::vector<DWORD>(words.begin(), words.begin() + 7),
            (std::vector<DWORD>{reg::TexFetchControl, ctx->dwTexReadControl, reg::TexLevelLayout,
                                l.dwLevelLayout, reg::TexLevelAddress, l.dwLevelAddress,
                                SlotTag(0, SLOT_STQFXYZ | SLOT_COLOUR)}));
  const float sq = l.fLevelScaleU * v[0].rhw;
  EXPECT_EQ(words[7], F(sq * v[0].tu));
  EXPECT_EQ(words[33], reg::StartTriangle);
  EXPECT_EQ(words[34], kDrawTriangle | DRAW_TEXTURED | DRAW_FOGGED);
  EXPECT_EQ(words[35], SlotTag(0, SLOT_STQFXYZ | SLOT_COLOUR))
      << "no level words without a level change";
  EXPECT_EQ(ctx->dwTexLevelLayout, l.dwLevelLayout);
}

// After SceneCapture START the first sub-buffer goes to the chip at 256
// dwords: 15 packets of 17, the 16th in the next sub-buffer, whose bound
// is its full size.
TEST_F(FastTest, ShortFirstSubBufferAfterSceneStart) {
  block->dwSubBufferLimit = 256;
  std::vector<D3DTLVERTEX> v;
  std::vector<D3DTRIANGLE> t;
  for (WORD i = 0; i < 20; ++i) {
    const auto tri = Clockwise(float(i * 10), 10, 8);
    v.insert(v.end(), tri.begin(), tri.end());
    t.push_back(Tri(3 * i, 3 * i + 1, 3 * i + 2));
  }
  chip().transfers.clear();
  const DWORD first = board()->dwCurSubBuffer;
  const D3DINSTRUCTION ins{D3DOP_TRIANGLE, 8, 20};
  TriFast(ctx.get(), &ins, v.data(), t.data());
  EXPECT_EQ(board()->dwCurSubBuffer, (first + 1) % board()->dwSubBufferCount);
  EXPECT_EQ(block->dwSubBufferLimit, block->dwSubBufferDwords);
  const SubBufferEntry& e = board()->subBuffers[board()->dwCurSubBuffer];
  EXPECT_EQ(reinterpret_cast<FLATPTR>(board()->pWrite) - e.fpStart, 5u * 17 * 4);
  Settle();
  ASSERT_GE(chip().transfers.size(), 2u);
  EXPECT_EQ(chip().transfers[0].dwords, 255u);
  EXPECT_EQ(chip().transfers[1].dwords, 85u);
  EXPECT_EQ(Drawn(), 20u);
}

// A limit past the sub-buffer's end (or never set) bounds nothing beyond
// the sub-buffer: every packet stays inside its own.
TEST_F(FastTest, BoundCappedAtTheSubBufferEnd) {
  for (DWORD limit : {0u, 0xffffffffu, 0x40000000u}) {
    block->dwSubBufferLimit = limit;
    const DWORD n = block->dwSubBufferDwords / 17 * 3;
    std::vector<D3DTLVERTEX> v = Clockwise(10, 10, 8);
    std::vector<D3DTRIANGLE> t(n, Tri(0, 1, 2));
    chip().primitives.clear();
    const D3DINSTRUCTION ins{D3DOP_TRIANGLE, 8, static_cast<WORD>(n)};
    TriFast(ctx.get(), &ins, v.data(), t.data());
    Settle();
    EXPECT_EQ(Drawn(), n) << limit;
    chip().CheckSentinels();
    EXPECT_TRUE(chip().errors.empty()) << chip().ErrorReport();
    EXPECT_EQ(block->dwSubBufferLimit, block->dwSubBufferDwords);
  }
}

// A write pointer that shared memory left outside the current sub-buffer
// (below its start, or past its end) is never written through: the words
// go to the sub-buffer's start, the other sub-buffers stay as they were.
TEST_F(FastTest, WritePointerOutsideTheSubBuffer) {
  const DWORD count = board()->dwSubBufferCount;
  ASSERT_GE(count, 3u);
  std::vector<D3DTLVERTEX> v = Clockwise(10, 10, 8);
  for (bool below : {true, false}) {
    // One packet handed over first, so the current sub-buffer has others
    // on both sides in memory.
    const D3DINSTRUCTION one{D3DOP_TRIANGLE, 8, 1};
    const D3DTRIANGLE first = Tri(0, 1, 2);
    TriFast(ctx.get(), &one, v.data(), &first);
    Settle();
    const DWORD cur = board()->dwCurSubBuffer;
    ASSERT_GT(cur, 0u);
    ASSERT_LT(cur + 1, count);
    const SubBufferEntry& e = board()->subBuffers[cur];
    const SubBufferEntry& other = board()->subBuffers[below ? cur - 1 : cur + 1];
    const size_t size = other.fpEnd - other.fpStart;
    std::memset(reinterpret_cast<void*>(other.fpStart), 0xa5, size);
    board()->pWrite = reinterpret_cast<DWORD*>(other.fpStart + 64);
    std::vector<D3DTRIANGLE> t(4, Tri(0, 1, 2));
    chip().primitives.clear();
    const D3DINSTRUCTION ins{D3DOP_TRIANGLE, 8, 4};
    TriFast(ctx.get(), &ins, v.data(), t.data());
    EXPECT_EQ(reinterpret_cast<FLATPTR>(board()->pWrite), e.fpStart + 4 * 17 * 4) << below;
    const auto* bytes = reinterpret_cast<const uint8_t*>(other.fpStart);
    EXPECT_EQ(std::count(bytes, bytes + size, 0xa5), static_cast<std::ptrdiff_t>(size)) << below;
    Settle();
    EXPECT_EQ(Drawn(), 4u) << below;
    EXPECT_TRUE(chip().errors.empty()) << chip().ErrorReport();
  }
}

// A fan sharing V1: the first packet 26 dwords, the next two 18 (no slot-0
// group) through TriFastTex; every packet has three groups through
// TriFastTexMip.
TEST_F(FastTest, FanReusesSlotZero) {
  Texture();
  const std::vector<D3DTLVERTEX> v = {Vtx(10, 10), Vtx(50, 10), Vtx(50, 50), Vtx(10, 50),
                                      Vtx(0, 30)};
  const std::vector<D3DTRIANGLE> fan = {Tri(0, 1, 2), Tri(0, 2, 3), Tri(0, 3, 4)};
  auto words = Run(TriFastTex, v, fan);
  EXPECT_EQ(words.size(), 26u + 18 + 18);
  EXPECT_EQ(words[26], SlotTag(1, SLOT_STQXYZ | SLOT_COLOUR));
  ASSERT_EQ(Drawn(), 3u);
  for (const sim::DrawnPrimitive& p : chip().primitives) EXPECT_EQ(p.slot[0].x, 10.0f);
  EXPECT_EQ(chip().primitives[2].slot[1].x, 10.0f);
  EXPECT_EQ(chip().primitives[2].slot[2].x, 0.0f);

  words = Run(TriFastTexMip, v, fan);
  EXPECT_EQ(words.size(), 32u + 26 + 26);
}

// Every twin sends what its member sends for the same triangle at twice the
// size: X and Y doubled, everything else (cull, slot reuse, mip level) from
// the undoubled triangle. Two triangles of a fan, so the reuse shows too.
TEST_F(FastTest, TwinsSendTheMemberWordsDoubled) {
  Texture(1.0f, 4);
  ctx->dwTexReadControl = 0x1234;  // point sampling: no filter switch
  const std::vector<D3DTLVERTEX> v = {Vtx(10, 10, 0x80ff4020, 0x7f010203, 0.25f, 0.5f, 0.1f, 0.5f),
                                      Vtx(50, 10, 0x40102030, 0x40ffffff, 0.75f, 0.5f, 0.2f, 0.25f),
                                      Vtx(50, 50, 0xc0a0b0c0, 0xff00ff00, 0.25f, 1.0f, 0.3f, 2.0f),
                                      Vtx(10, 50, 0x20304050, 0x10203040, 0.5f, 3.0f, 0.4f, 1.0f)};
  std::vector<D3DTLVERTEX> twice = v;
  for (D3DTLVERTEX& x : twice) x.sx *= 2, x.sy *= 2;
  const std::vector<D3DTRIANGLE> fan = {Tri(0, 1, 2), Tri(0, 2, 3)};
  const std::pair<ExecuteRenderer, ExecuteRenderer> pairs[] = {
      {TriFast, TriFastAA},
      {TriFastSpec, TriFastSpecAA},
      {TriFastTex, TriFastTexAA},
      {TriFastTexSpec, TriFastTexSpecAA},
      {TriFastTexFog, TriFastTexFogAA},
      {TriFastTexMip, TriFastTexMipAA},
      {TriFastTexMipFog, TriFastTexMipFogAA}};
  for (size_t i = 0; i < std::size(pairs); ++i) {
    const auto member = Run(pairs[i].first, twice, fan);
    const auto twin = Run(pairs[i].second, v, fan);
    EXPECT_GT(twin.size(), 2u * 3 * 5) << i;
    EXPECT_EQ(twin, member) << "pair " << i;
  }
}

// Sub-buffers are handed over exactly where a room test per drawn packet
// hands them over, whatever mix of culled and drawn records, of packet
// sizes and of calls leads there: the expected transfers come from that
// rule applied packet by packet.
TEST_F(FastTest, SubBuffersEndWhereEachPacketIsTested) {
  Texture(1.0f, 1);
  ctx->dwTexReadControl = 0x1234 | TEXREAD_LINEAR;
  const DWORD size = block->dwSubBufferDwords * 4;
  struct Case {
    ExecuteRenderer r;
    DWORD room;
    bool fan;
  } cases[] = {{TriFast, 0x44, false}, {TriFastTex, 0x78, true}, {TriFastTexFog, 0x74, true}};
  // Culled where the pattern has a 0; each call takes the next run of
  // records, so the calls start at every phase of a batch.
  const std::string pattern = "1101110111110101111011";
  // Records of the usual 8 bytes, and 12 bytes apart (the records of
  // another size take their own way through the renderer).
  for (const Case& c : cases) {
    for (const BYTE stride : {BYTE{8}, BYTE{12}}) {
      block->dwSubBufferLimit = 256;
      Settle();
      chip().transfers.clear();
      // All texture coordinates 0: every triangle magnified, no filter pair.
      std::vector<D3DTLVERTEX> v = {Vtx(1, 1, 0xff000000, 0, 0, 0)};
      std::vector<D3DTRIANGLE> t;
      for (WORD i = 0; i < 400; ++i) {
        const bool drawn = pattern[i % pattern.size()] == '1';
        const float x = float(i % 40) * 4 + 2, y = float(i / 40) * 4 + 2;
        const WORD b = WORD(v.size());
        if (!c.fan) v.push_back(Vtx(x, y));
        v.push_back(Vtx(x + 3, drawn ? y : y + 3));
        v.push_back(Vtx(x, drawn ? y + 3 : y));
        t.push_back(c.fan ? Tri(0, b, b + 1) : Tri(b, b + 1, b + 2));
      }
      std::vector<BYTE> records(t.size() * stride);
      for (size_t i = 0; i < t.size(); ++i) std::memcpy(&records[i * stride], &t[i], sizeof t[i]);
      // The rule, packet by packet.
      std::vector<DWORD> want;
      DWORD p = 0, bound = 256 * 4, sent = 0, culled = 0;
      const WORD calls[] = {7, 1, 33, 90, 2, 55, 120, 92};
      for (WORD n : calls) {
        bool first = true;  // the first drawn packet of a call sends slot 0
        for (WORD i = 0; i < n; ++i) {
          const D3DTRIANGLE& r = t[sent + i];
          const D3DTLVERTEX &v1 = v[r.v1], &v2 = v[r.v2], &v3 = v[r.v3];
          if (!((v1.sx - v3.sx) * (v2.sy - v3.sy) > (v2.sx - v3.sx) * (v1.sy - v3.sy))) {
            ++culled;
            continue;
          }
          if (p + c.room >= bound) {
            want.push_back(p / 4);
            p = 0;
            bound = size;
          }
          const DWORD words = c.r == TriFast      ? 17
                              : c.r == TriFastTex ? (first ? 26 : 18)
                                                  : (first ? 29 : 20);
          p += 4 * words;
          first = false;
        }
        D3DINSTRUCTION ins{D3DOP_TRIANGLE, stride, n};
        std::vector<D3DTLVERTEX> vb = v;
        c.r(ctx.get(), &ins, vb.data(), records.data() + size_t{sent} * stride);
        sent += n;
      }
      ASSERT_EQ(sent, t.size());
      EXPECT_GT(want.size(), 4u) << "the calls span several sub-buffers";
      EXPECT_GT(culled, 50u);
      Settle();
      want.push_back(p / 4);
      std::vector<DWORD> got;
      for (const auto& x : chip().transfers) got.push_back(x.dwords);
      EXPECT_EQ(got, want) << std::hex << c.room << " stride " << int{stride};
      chip().CheckSentinels();
      EXPECT_TRUE(chip().errors.empty()) << chip().ErrorReport();
    }
  }
}

TEST_F(FastTest, CullRules) {
  Texture();
  const auto cw = Clockwise();
  const std::vector<D3DTLVERTEX> ccw = {cw[0], cw[2], cw[1]};
  const std::vector<D3DTLVERTEX> row = {Vtx(0, 10), Vtx(20, 10), Vtx(40, 10)};
  for (ExecuteRenderer r : {TriFast, TriFastSpec, TriFastTex, TriFastTexSpec, TriFastTexFog,
                            TriFastTexMip, TriFastTexMipFog}) {
    chip().primitives.clear();
    Run(r, ccw, {Tri(0, 1, 2)});
    Run(r, row, {Tri(0, 1, 2)});
    Run(r, cw, {Tri(0, 1, 2)});
    EXPECT_EQ(Drawn(), 1u);
  }
}

TEST_F(FastTest, ColourForms) {
  Texture();
  struct Case {
    ExecuteRenderer r;
    DWORD rf, blendClass, sent;
  } cases[] = {
      {TriFastTex, RF_OPAQUE_ALPHA, 0, 0xffff80a0},
      {TriFastTexFog, RF_OPAQUE_ALPHA, 0, 0xffff80a0},
      {TriFastTexSpec, RF_OPAQUE_ALPHA, 0, 0xffff80a0},
      {TriFastTex, 0, 2, 0xc07f0020},
      {TriFastTexFog, 0, 2, 0x40ff80a0},
      {TriFastTexMip, 0, 1, 0x00ff80a0},
      {TriFastTexMip, RF_ALPHABLEND, 1, 0x00ff80a0},
      {TriFast, RF_ALPHABLEND, 1, 0x40ff80a0},
      {TriFastSpec, RF_ALPHABLEND, 1, SaturatingSpecularAdd(0x40ff80a0, 0x00102030)},
  };
  auto v = Clockwise();
  v[0].color = 0x40ff80a0;
  v[0].specular = 0x00102030;
  for (const Case& c : cases) {
    ctx->dwRenderFlags = c.rf;
    ctx->dwBlendClass = c.blendClass;
    chip().primitives.clear();
    Run(c.r, v, {Tri(0, 1, 2)});
    ASSERT_EQ(Drawn(), 1u);
    EXPECT_EQ(chip().primitives[0].slot[0].colour, c.sent)
        << std::hex << c.rf << " " << c.blendClass;
  }
}

// Linear filtering: minified (texel area above the screen area), then
// magnified, then minified: the filter pairs off, on, off, and the closing
// pair turns it on again. Only magnified triangles: no pair at all.
TEST_F(FastTest, FilterSwitchPairs) {
  Texture(1.0f, 1);
  ctx->dwTexReadControl = 0x1234 | TEXREAD_LINEAR;
  // Screen area 2 x 32 = 64 of each; texel areas 1024 (minified) and 1.
  auto tri = [](float x, float texel) {
    return std::vector<D3DTLVERTEX>{Vtx(x, 0, 0xff000000, 0, 0, 0),
                                    Vtx(x + 8, 0, 0xff000000, 0, texel, 0),
                                    Vtx(x, 8, 0xff000000, 0, 0, texel)};
  };
  std::vector<D3DTLVERTEX> v;
  for (auto [x, t] : {std::pair{0.0f, 32.0f}, {10.0f, 1.0f}, {20.0f, 32.0f}}) {
    const auto one = tri(x, t);
    v.insert(v.end(), one.begin(), one.end());
  }
  for (ExecuteRenderer r : {TriFastTex, TriFastTexSpec}) {
    chip().ClearTrace();
    Run(r, v, {Tri(0, 1, 2), Tri(3, 4, 5), Tri(6, 7, 8)});
    EXPECT_EQ(
        chip().ValuesOf(reg::TexFetchControl),
        (std::vector<DWORD>{0x1234, 0x1234 | TEXREAD_LINEAR, 0x1234, 0x1234 | TEXREAD_LINEAR}));
    chip().ClearTrace();
    Run(r, v, {Tri(3, 4, 5), Tri(3, 4, 5)});
    EXPECT_TRUE(chip().ValuesOf(reg::TexFetchControl).empty());
  }
  EXPECT_EQ(ctx->dwTexReadControl, 0x1234 | TEXREAD_LINEAR);
  // Without linear filtering the smaller packet and no pair.
  ctx->dwTexReadControl = 0x1234;
  chip().ClearTrace();
  const auto words = Run(TriFastTex, v, {Tri(0, 1, 2)});
  EXPECT_EQ(words.size(), 26u);
  EXPECT_TRUE(chip().ValuesOf(reg::TexFetchControl).empty());
}

// Texel area equal to the screen area: level 1 through TriFastTexMip, 0
// through its twin.
TEST_F(FastTest, MipLevelOfTheTwin) {
  Texture(1.0f, 4);
  // Screen area 2 x 32 = 64; texel area 64 x F (F = 1).
  const std::vector<D3DTLVERTEX> v = {Vtx(0, 0, 0xff000000, 0, 0, 0),
                                      Vtx(8, 0, 0xff000000, 0, 8, 0),
                                      Vtx(0, 8, 0xff000000, 0, 0, 8)};
  Run(TriFastTexMip, v, {Tri(0, 1, 2)});
  Run(TriFastTexMipAA, v, {Tri(0, 1, 2)});
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress),
            (std::vector<DWORD>{tex.level(1).dwLevelAddress, tex.level(0).dwLevelAddress}));
}

// A level in AGP memory outside the 8 MB window: the level words before it
// go to the chip on their own, the chip is synchronised, the window moves,
// and the TexLevelAddress pair and the rest of the packet land in the next
// sub-buffer.
TEST_F(FastTest, MipLevelMovesTheAgpWindow) {
  constexpr DWORD kGartDev = 0x10000000;
  AgpLevelSurface level(kGartDev + 0x900000);
  Texture(1.0f, 1);
  tex.record.lpTexSurface = &level.lcl;
  tex.level(0).lpLevelSurface = &level.lcl;
  block->fpGARTDev = kGartDev;
  block->dwAgpWindowDev = kGartDev;
  tex.record.dwAgpBase = kGartDev;
  block->dwSubBufferLimit = 256;

  const DWORD first = board()->dwCurSubBuffer;
  chip().ClearTrace();
  chip().transfers.clear();
  const auto v = Clockwise();
  const std::vector<D3DTRIANGLE> t = {Tri(0, 1, 2)};
  const D3DINSTRUCTION ins{D3DOP_TRIANGLE, 8, 1};
  TriFastTexMip(ctx.get(), &ins, const_cast<D3DTLVERTEX*>(v.data()), t.data());
  EXPECT_EQ(board()->dwCurSubBuffer, (first + 1) % board()->dwSubBufferCount);
  EXPECT_EQ(block->dwSubBufferLimit, 256u) << "the move keeps the limit";
  Settle();
  ASSERT_EQ(chip().transfers.size(), 2u);
  EXPECT_EQ(chip().transfers[0].dwords, 4u);
  EXPECT_EQ(chip().transfers[1].dwords, 28u);
  EXPECT_EQ(block->dwAgpWindowDev, kGartDev + 0x900000);
  bool agp = false;
  std::vector<DWORD> after;
  for (const sim::TraceRecord& r : chip().trace) {
    if (r.kind == sim::TraceRecord::WindowWrite && r.reg == RW_AgpWindowBase) agp = true;
    if (agp && r.kind == sim::TraceRecord::CoreWrite) after.push_back(r.reg);
  }
  ASSERT_TRUE(agp);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), reg::TexLevelAddress);
  EXPECT_EQ(after.back(), reg::StartTriangle);
  EXPECT_EQ(Drawn(), 1u);
}

// FIFO and DMA give the chip the same register effects, member by member
// (the fast path is DMA only).
TEST_F(PackedTest, FifoAndDmaAgree) {
  const auto v = Quad();
  const std::vector<D3DTRIANGLE> t = {Tri(0, 1, 2, 0x700), Tri(2, 1, 3, 0x300)};
  struct Member {
    ExecuteRenderer r;
    DWORD rf;
  } members[] = {{TriPacked, RF_GOURAUD | RF_FOG | RF_SPECULAR | RF_STIPPLEDALPHA},
                 {TriPackedFlatFill, 0},
                 {TriPackedTex, RF_GOURAUD | RF_FOG | RF_SPECULAR},
                 {TriPackedTexMip, RF_GOURAUD | RF_PERSPECTIVE},
                 {WirePacked, RF_GOURAUD | RF_FOG},
                 {WirePackedTex, RF_SPECULAR | RF_FOG},
                 {PointFillPacked, RF_GOURAUD | RF_FOG}};
  for (const Member& m : members) {
    std::vector<Write> seen[2];
    for (int path = 0; path < 2; ++path) {
      Start9(path == 0);
      Texture();
      ctx->dwRenderFlags = m.rf;
      chip().fifoSpace = 20;  // pacing reads on the FIFO path
      Run(m.r, v, t);
      seen[path] = Writes();
      Restart();
    }
    EXPECT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[0], seen[1]) << std::hex << m.rf;
  }
}

}  // namespace

namespace {

// What the device-9 renderers read from creation and start-up: the cull
// words of the default D3DCULL_CCW (TriPackedTexMip culls by the mask) and
// a sub-buffer limit that is set before the first scene start.
class Device9CreationTest : public D3DTest {};

TEST_F(Device9CreationTest, CullWordsAndSubBufferLimit) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 9)));
  EXPECT_EQ(block->dwSubBufferLimit, block->dwSubBufferDwords);
  D3DContext* c = NewContext();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->dwCullMode, DWORD{D3DCULL_CCW});
  EXPECT_EQ(c->dwCullSignMask, SIGN_BIT);
  EXPECT_EQ(c->dwCullSignFlip, 0u);
}

}  // namespace
