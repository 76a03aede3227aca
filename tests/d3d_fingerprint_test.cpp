// The texture fingerprint: arming and disarming by the family-4 set-up,
// the three sequences, the rule a completed one selects, and the
// antialias exception.
#include "core/globals.h"
#include "d3d/fingerprint.h"
#include "ddraw/surface.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

namespace {

// A level-0 texture surface as TextureCreate hands it over.
struct FakeTexture {
  DDRAWI_DDRAWSURFACE_LCL lcl{};
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  FakeTexture(DWORD size, DWORD chipCode, DWORD caps) {
    lcl.lpGbl = &gbl;
    lcl.dwFlags = DDRAWISURF_HASPIXELFORMAT;
    lcl.ddsCaps.dwCaps = caps;
    gbl.wWidth = gbl.wHeight = static_cast<WORD>(size);
    gbl.ddpfSurface = chipCode == 1   ? sim::Rgb555()
                      : chipCode == 2 ? sim::Argb4444()
                                      : sim::Rgb565();
  }
};

class FingerprintTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ctx = std::make_unique<D3DContext>();
  }
  // Logs every record of a stored sequence (its first n).
  void Feed(LONG k, LONG n, LONG from = 0) {
    for (LONG i = from; i < n; ++i) {
      const FingerprintRecord& r = TextureFingerprintSequences[k][i];
      FakeTexture t(r.dwWidth, r.dwChipFormat, r.dwCaps);
      RecordTextureFingerprint(ctx.get(), &t.lcl);
    }
  }
  void Arm() {
    g.bAllow332Antialias = 0;
    ResetTextureFingerprint(ctx.get());
  }
  std::unique_ptr<D3DContext> ctx;
};

TEST_F(FingerprintTest, TheStoredSequences) {
  EXPECT_EQ(FingerprintLengths[0], 32);
  EXPECT_EQ(FingerprintLengths[1], 28);
  EXPECT_EQ(FingerprintLengths[2], 32);
  const auto& s1 = TextureFingerprintSequences[1];
  EXPECT_EQ(s1[0].dwCaps, 0x401808u);
  EXPECT_EQ(s1[4].dwChipFormat, 2u);
  EXPECT_EQ(s1[9].dwWidth, 64u);
  EXPECT_EQ(s1[23].dwCaps, 0x1800u);
  EXPECT_EQ(s1[24].dwWidth, 8u);
  EXPECT_EQ(s1[27].dwCaps, 0x14405008u);
  EXPECT_EQ(s1[28].dwCaps, 0x14405008u);  // never compared
  EXPECT_EQ(TextureFingerprintSequences[0][31].dwWidth, 64u);
  EXPECT_EQ(TextureFingerprintSequences[2][30].dwCaps, 0x401808u);
  EXPECT_EQ(TextureFingerprintSequences[2][31].dwCaps, 0x1800u);
}

// Sequence 1 is complete after its 28th texture and selects rule 1.
TEST_F(FingerprintTest, Sequence1SelectsRule1) {
  Arm();
  EXPECT_EQ(g.AgpRuleIndex, -1);
  Feed(1, 27);
  EXPECT_EQ(g.AgpRuleIndex, -1);
  EXPECT_EQ(g.FingerprintMatchState[1], FP_MATCHING);
  EXPECT_EQ(g.FingerprintMatchState[0], FP_MISMATCH);
  EXPECT_EQ(g.FingerprintMatchState[2], FP_MISMATCH);
  Feed(1, 28, 27);  // the 28th
  EXPECT_EQ(g.AgpRuleIndex, 1);
  EXPECT_EQ(g.AgpRuleRemaining, static_cast<DWORD>(AGP_RULE_RELOAD));
  EXPECT_EQ(g.FingerprintMatchState[1], FP_MATCHED);
  // A context goes away: the rule with it, the log stays.
  RestartTextureFingerprint(ctx.get());
  EXPECT_EQ(g.AgpRuleIndex, -1);
  EXPECT_EQ(g.AgpRuleRemaining, 0u);
  EXPECT_EQ(g.FingerprintMatchState[1], FP_MATCHED);
}

TEST_F(FingerprintTest, Sequences0And2SelectTheirRules) {
  for (LONG k : {0, 2}) {
    SCOPED_TRACE(k);
    Arm();
    Feed(k, 32);
    EXPECT_EQ(g.AgpRuleIndex, k);
    EXPECT_EQ(g.FingerprintMatchState[k], FP_MATCHED);
    EXPECT_EQ(g.FingerprintCount, 32);
  }
}

// With RF_ANTIALIAS the sequence is marked matched but no rule selected.
TEST_F(FingerprintTest, AntialiasMatchesWithoutARule) {
  Arm();
  ctx->dwRenderFlags = RF_ANTIALIAS;
  Feed(1, 28);
  EXPECT_EQ(g.FingerprintMatchState[1], FP_MATCHED);
  EXPECT_EQ(g.AgpRuleIndex, -1);
}

// A 5th texture unlike all three: everything mismatches; textures are still
// logged up to 32, then the log stops.
TEST_F(FingerprintTest, MismatchAndTheFullLog) {
  Arm();
  Feed(0, 4);
  FakeTexture odd(32, 1, 0x1800);
  RecordTextureFingerprint(ctx.get(), &odd.lcl);
  for (LONG k = 0; k < FINGERPRINT_SEQUENCES; ++k)
    EXPECT_EQ(g.FingerprintMatchState[k], FP_MISMATCH);
  EXPECT_EQ(g.FingerprintCount, 5);
  for (int i = 0; i < 40; ++i) RecordTextureFingerprint(ctx.get(), &odd.lcl);
  EXPECT_EQ(g.FingerprintCount, 32);
  EXPECT_EQ(g.FingerprintLog[4][0], 32u);
  EXPECT_EQ(g.FingerprintLog[4][2], 1u);  // the chip format code
  EXPECT_EQ(g.AgpRuleIndex, -1);
}

// The default (8-bit antialias buffer allowed) disarms the fingerprint at
// every family-4 set-up; before any set-up it is armed from the load-time
// state.
TEST_F(FingerprintTest, DisarmedByDefaultArmedAtLoad) {
  EXPECT_EQ(g.FingerprintCount, 0);
  Feed(1, 28);
  EXPECT_EQ(g.AgpRuleIndex, 1);
  ASSERT_EQ(g.bAllow332Antialias, 1u);
  ResetTextureFingerprint(ctx.get());
  EXPECT_EQ(g.AgpRuleIndex, -1);
  Feed(1, 28);
  EXPECT_EQ(g.AgpRuleIndex, -1);
  EXPECT_EQ(g.FingerprintCount, 32);
  for (LONG k = 0; k < FINGERPRINT_SEQUENCES; ++k)
    EXPECT_EQ(g.FingerprintMatchState[k], FP_MISMATCH);
}

}  // namespace
