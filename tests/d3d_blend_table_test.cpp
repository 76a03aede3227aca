// The blend tables of every family, value by value: SRCBLEND, DESTBLEND
// and TEXTUREMAPBLEND from 0 to 12 and 0xffffffff, each as the field it
// sets (or leaves) in the context. Families 1 and 4 fill their fields in
// the render-state hook; family 10's SRCBLEND and DESTBLEND only mark the
// blend dirty, and its validation builds the blend words. Every field is
// set from two different values first, so a value that leaves its field
// shows both, and one that sets it shows the same value both times.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "d3d/validate.h"
#include "tests/rstate_fixture.h"

namespace {

constexpr int L = -1;  // the value leaves the field as it was
const DWORD kValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xffffffffu};
constexpr size_t kCount = sizeof kValues / sizeof kValues[0];

// A field of the context: set before the state, read after it.
struct Field {
  std::function<void(D3DContext*, DWORD)> set;
  std::function<DWORD(D3DContext*)> get;
  DWORD presets[2];  // two values no entry of the table gives, where they can be
};

Field Bits(DWORD D3DContext::*word, DWORD shift, DWORD mask, DWORD a, DWORD b) {
  return {[=](D3DContext* c, DWORD v) { c->*word = (c->*word & ~(mask << shift)) | v << shift; },
          [=](D3DContext* c) { return c->*word >> shift & mask; },
          {a, b}};
}
// Family 10's two blend words, which carry the same codes.
Field Family10Blend(DWORD shift, DWORD mask, DWORD a, DWORD b) {
  return {[=](D3DContext* c, DWORD v) {
            for (DWORD* w : {&c->dwShadow5f5, &c->dwShadow5f4})
              *w = (*w & ~(mask << shift)) | v << shift;
          },
          [=](D3DContext* c) {
            EXPECT_EQ(c->dwShadow5f5 >> shift & mask, c->dwShadow5f4 >> shift & mask);
            return c->dwShadow5f5 >> shift & mask;
          },
          {a, b}};
}
Field Stage0(DWORD index, DWORD a, DWORD b) {
  return {[=](D3DContext* c, DWORD v) { c->TextureStage[0].dwState[index] = v; },
          [=](D3DContext* c) { return c->TextureStage[0].dwState[index]; },
          {a, b}};
}

struct Table {
  const char* name;
  DWORD family, device;
  DWORD state;
  Field field;
  int want[kCount];  // by kValues
  bool validate;     // the family-10 validation builds the field
};

class BlendTableTest : public RenderStateTest {};

TEST_F(BlendTableTest, EveryValueOfEveryBlendState) {
  // clang-format off
  const Table tables[] = {
      // value:  0  1  2  3  4  5  6  7  8  9 10 11 12 ~0
      {"family 4 SRCBLEND", FAMILY_4, 9, rs::SrcBlend,
       Bits(&D3DContext::dwAlphaBlendState, 1, 0xf, 9, 15),
                {1, 0, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"family 4 DESTBLEND", FAMILY_4, 9, rs::DestBlend,
       Bits(&D3DContext::dwAlphaBlendState, 5, 0x7, 2, 6),
                {1, 0, 1, 5, 1, 1, 5, 1, 1, 1, 1, 1, 1, 1}, false},
      {"family 4 TEXTUREMAPBLEND", FAMILY_4, 9, rs::TextureMapBlend,
       Bits(&D3DContext::dwTexColourMode, 1, 0x7, 2, 7),
                {3, 3, 0, 1, 0, 3, 0, 3, 3, 3, 3, 3, 3, 3}, false},
      {"family 4 device 4 SRCBLEND", FAMILY_4, 4, rs::SrcBlend,
       Bits(&D3DContext::dwAlphaBlendState, 1, 0xf, 9, 15),
                {1, 0, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"family 4 device 4 DESTBLEND", FAMILY_4, 4, rs::DestBlend,
       Bits(&D3DContext::dwAlphaBlendState, 5, 0x7, 2, 6),
                {1, 0, 1, 5, 1, 1, 5, 1, 1, 1, 1, 1, 1, 1}, false},
      {"family 1 SRCBLEND", FAMILY_1, 2, rs::SrcBlend,
       Bits(&D3DContext::dwAlphaBlendState, 1, 0xf, 9, 15),
                {L, 0, 1, L, L, 4, 5, 6, 7, 2, 3, 8, L, L}, false},
      {"family 1 DESTBLEND", FAMILY_1, 2, rs::DestBlend,
       Bits(&D3DContext::dwAlphaBlendState, 5, 0x7, 2, 6),
                {L, 0, 1, 2, 3, 4, 5, 6, 7, L, L, L, L, L}, false},
      {"family 1 device 6 SRCBLEND", FAMILY_1, 6, rs::SrcBlend,
       Bits(&D3DContext::dwAlphaBlendState, 1, 0xf, 9, 15),
                {L, 0, 1, L, L, 4, 5, 6, 7, 2, 3, 8, L, L}, false},
      {"family 1 device 6 TEXTUREMAPBLEND", FAMILY_1, 6, rs::TextureMapBlend,
       Bits(&D3DContext::dwTexColourMode, 1, 0x7, 2, 6),
                {L, 3, 0, 1, 0, L, L, 3, L, L, L, L, L, L}, false},
      {"family 10 SRCBLEND", FAMILY_10, 1, rs::SrcBlend,
       Family10Blend(1, 0xf, 9, 15),
                {L, 0, 1, L, L, 4, 5, 6, 7, 2, 3, 8, L, L}, true},
      {"family 10 DESTBLEND", FAMILY_10, 1, rs::DestBlend,
       Family10Blend(5, 0x7, 2, 6),
                {L, 0, 1, 2, 3, 4, 5, 6, 7, L, L, L, L, L}, true},
      {"family 10 TEXTUREMAPBLEND colour op", FAMILY_10, 1, rs::TextureMapBlend,
       Stage0(D3DTSS_COLOROP, 0x55, 0x66),
                {L, 2, 4, 13, 4, 2, 4, 2, 7, L, L, L, L, L}, false},
      {"family 10 TEXTUREMAPBLEND colour argument 1", FAMILY_10, 1, rs::TextureMapBlend,
       Stage0(D3DTSS_COLORARG1, 0x55, 0x66),
                {L, 2, 2, 2, 2, 2, 2, 2, 2, L, L, L, L, L}, false},
      {"family 10 TEXTUREMAPBLEND colour argument 2", FAMILY_10, 1, rs::TextureMapBlend,
       Stage0(D3DTSS_COLORARG2, 0x55, 0x66),
                {L, L, 0, 0, 0, L, 0, L, 0, L, L, L, L, L}, false},
      {"family 10 TEXTUREMAPBLEND alpha op", FAMILY_10, 1, rs::TextureMapBlend,
       Stage0(D3DTSS_ALPHAOP, 0x55, 0x66),
                {L, 2, 2, 3, 4, 2, 2, 2, 3, L, L, L, L, L}, false},
      {"family 10 TEXTUREMAPBLEND alpha argument 1", FAMILY_10, 1, rs::TextureMapBlend,
       Stage0(D3DTSS_ALPHAARG1, 0x55, 0x66),
                {L, 2, 2, 2, 2, 2, 2, 2, 2, L, L, L, L, L}, false},
      {"family 10 TEXTUREMAPBLEND alpha argument 2", FAMILY_10, 1, rs::TextureMapBlend,
       Stage0(D3DTSS_ALPHAARG2, 0x55, 0x66),
                {L, L, 0, 0, 0, L, 0, L, 0, L, L, L, L, L}, false},
  };
  // clang-format on
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    if (block) Restart();
    Start(Board{t.family, t.device});
    sim::Surface& target = MakeTarget();
    D3DContext* ctx = NewContext(&target);
    for (size_t i = 0; i < kCount; ++i)
      for (const DWORD preset : t.field.presets) {
        SCOPED_TRACE(::testing::Message()
                     << "value " << kValues[i] << ", the field " << preset << " before");
        t.field.set(ctx, preset);
        ctx->dwRenderFlags |= RF_ALPHABLEND;
        EXPECT_EQ(States(ctx, {t.state, kValues[i], rs::AlphaBlendEnable, 1}), DD_OK);
        if (t.validate) {
          DriverBusy busy(block);
          ctx->dwDirty = DIRTY_BLEND;
          ValidateStateFamily10(block, ctx, D3DOP_TRIANGLE);
        }
        const int want = t.want[i];
        EXPECT_EQ(t.field.get(ctx), want == L ? preset : static_cast<DWORD>(want));
      }
  }
}

// Family 10: TEXTUREMAPBLEND 2 and 6 (modulate) make the texture's alpha
// opaque; every other value clears the flag.
TEST_F(BlendTableTest, Family10OpaqueAlphaOnlyForModulate) {
  Start(Board{FAMILY_10, 1});
  sim::Surface& target = MakeTarget();
  D3DContext* ctx = NewContext(&target);
  for (const DWORD v : kValues) {
    SCOPED_TRACE(v);
    ctx->dwRenderFlags |= RF_OPAQUE_ALPHA;
    EXPECT_EQ(States(ctx, {rs::TextureMapBlend, v}), DD_OK);
    EXPECT_EQ((ctx->dwRenderFlags & RF_OPAQUE_ALPHA) != 0, v == 2 || v == 6);
  }
}

}  // namespace
