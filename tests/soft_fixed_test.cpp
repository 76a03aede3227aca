// The software set-up's float-to-fixed converters and reciprocal table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

#include "render/soft/fixed.h"

namespace {

// Builds a float from its exact bit pattern, the only way here to pin the sign and payload of a
// NaN or name a given denormal.
float F(DWORD bits) { return std::bit_cast<float>(bits); }
constexpr float kInf = std::numeric_limits<float>::infinity();

// One conversion and its expected word. A negative result is the two's complement value
// sign-extended to 32 bits, also for the formats that span only 24 bits.
struct Vector {
  DWORD (*convert)(float);
  float x;
  DWORD want;
};

// Each word is x times 2 to the number of fraction bits: 255.0 in 9.15 is 255 * 32768 =
// 0x007F8000, while 300.0 passes the 24-bit maximum and stops at 0x007FFFFF. 32767.99f is stored
// as 32767 + 507/512, hence the fraction 0xFD80 in 16.16.
TEST(SoftFixed, ConverterVectors) {
  // clang-format off
  const Vector cases[] = {
      {FloatToFixed9_15, 255.0f, 0x007F8000},     {FloatToFixed9_15, 300.0f, 0x007FFFFF},
      {FloatToFixed9_15, -256.0f, 0xFF800000},    {FloatToFixed9_15, -1.0f, 0xFFFF8000},
      {FloatToFixed10_14, 255.0f, 0x003FC000},    {FloatToFixed10_14, 512.0f, 0x007FFFFF},
      {FloatToFixed2_22, 1.0f, 0x00400000},       {FloatToFixed2_22, -1.0f, 0xFFC00000},
      {FloatToFixed2_22, 2.0f, 0x007FFFFF},       {FloatToFixed2_22, -2.0f, 0xFF800000},
      {FloatToFixed16_16, 32767.99f, 0x7FFFFD80}, {FloatToFixed16_16, 32768.0f, 0x7FFFFFFF},
      {FloatToFixed16_16, -32768.0f, 0x80000000}, {FloatToFixed16_16, -1.0f, 0xFFFF0000},
      {FloatToFixed16_16, 1.5f, 0x00018000},      {FloatToFixed12_20, -2048.0f, 0x80000000},
      {FloatToFixed12_20, 2048.0f, 0x7FFFFFFF},   {FloatToFixed12_20, 1.0f, 0x00100000},
      {FloatToFixed12_20, -0.25f, 0xFFFC0000},    {FloatToFixed2_30, 1.0f, 0x40000000},
      {FloatToFixed2_30, 0.5f, 0x20000000},       {FloatToFixed2_30, 0.25f, 0x10000000},
      {FloatToFixed2_30, -1.0f / 1024, 0xFFF00000},
      // Out of range: Q saturates like the others instead of 0x80000000.
      {FloatToFixed2_30, 2.0f, 0x7FFFFFFF},       {FloatToFixed2_30, 1e30f, 0x7FFFFFFF},
      {FloatToFixed2_30, kInf, 0x7FFFFFFF},       {FloatToFixed2_30, -kInf, 0x80000000},
      {FloatToFixed2_30, -2.0f, 0x80000000},      {FloatToFixed2_30, -3.0f, 0x80000000},
      {FloatToFixed2_30, F(0x7FC00000), 0x7FFFFFFF}, {FloatToFixed2_30, F(0xFFC00000), 0x80000000},
  };
  // clang-format on
  for (const Vector& c : cases) EXPECT_EQ(c.convert(c.x), c.want) << "x = " << c.x;
}

TEST(SoftFixed, ZeroAndNonFiniteInputs) {
  DWORD (*const all[])
  (float) = {FloatToFixed12_20, FloatToFixed16_16, FloatToFixed2_22,
             FloatToFixed9_15,  FloatToFixed10_14, FloatToFixed2_30};
  for (auto c : all) {
    EXPECT_EQ(c(0.0f), 0u);
    EXPECT_EQ(c(-0.0f), 0u);
    // Far below one unit in each format, so both signs must give 0; a negative one must not become
    // -1.
    EXPECT_EQ(c(F(0x00000001)), 0u);  // the smallest denormal
    EXPECT_EQ(c(F(0x80000001)), 0u);
  }
  // Below each zero limit.
  EXPECT_EQ(FloatToFixed12_20(std::ldexp(0.99f, -20)), 0u);
  // Exactly one unit of 12.20, the smallest magnitude that is not cut to 0.
  EXPECT_EQ(FloatToFixed12_20(std::ldexp(1.0f, -20)), 1u);
  // Truncation goes towards zero: -0.99 of a unit gives 0, where rounding down would give
  // 0xFFFFFFFF.
  EXPECT_EQ(FloatToFixed9_15(-std::ldexp(0.99f, -15)), 0u);
  EXPECT_EQ(FloatToFixed9_15(-std::ldexp(1.0f, -15)), 0xFFFFFFFFu);
  // Infinities and NaNs saturate by their sign bit.
  EXPECT_EQ(FloatToFixed16_16(kInf), 0x7FFFFFFFu);
  EXPECT_EQ(FloatToFixed16_16(-kInf), 0x80000000u);
  EXPECT_EQ(FloatToFixed16_16(F(0x7FC00000)), 0x7FFFFFFFu);
  EXPECT_EQ(FloatToFixed16_16(F(0xFFC00001)), 0x80000000u);
  // A NaN takes the limits of its own format, here the 24-bit ones rather than those of 16.16.
  EXPECT_EQ(FloatToFixed9_15(F(0x7F800001)), 0x007FFFFFu);
  EXPECT_EQ(FloatToFixed9_15(F(0xFF800001)), 0xFF800000u);
}

// Every truncating converter is clamp(trunc(x * 2^F)) of its format, over
// random bit patterns of every exponent.
TEST(SoftFixed, TruncatingConvertersAreClampedTruncation) {
  // A format as its count of fraction bits and its clamp limits in fixed-point units.
  // FloatToFixed2_30 is not in the list, so its rounding is not checked by this loop.
  struct Format {
    DWORD (*convert)(float);
    int f;
    int64_t lo, hi;
  };
  const Format formats[] = {
      {FloatToFixed12_20, 20, INT32_MIN, INT32_MAX},
      {FloatToFixed16_16, 16, INT32_MIN, INT32_MAX},
      {FloatToFixed2_22, 22, -(1 << 23), (1 << 23) - 1},
      {FloatToFixed9_15, 15, -(1 << 23), (1 << 23) - 1},
      {FloatToFixed10_14, 14, -(1 << 23), (1 << 23) - 1},
  };
  // The fixed seed repeats the same inputs on each run, so a failing bit pattern can be
  // reproduced.
  std::mt19937 rng(20);
  for (int i = 0; i < 200000; ++i) {
    const DWORD bits = rng();
    const float x = F(bits);
    for (const Format& fm : formats) {
      int64_t want;
      if (std::isnan(x)) {
        // A NaN compares false with both limits and would reach the integer cast, so its sign bit
        // picks the limit first.
        want = (bits >> 31) ? fm.lo : fm.hi;
      } else {
        // Scaling by a power of two in the wider type neither rounds nor overflows for a finite
        // float; infinities pass through to the clamp.
        const long double scaled = std::truncl(std::ldexp(static_cast<long double>(x), fm.f));
        // The clamp has to come before the cast, because converting a value outside int64_t's
        // range is undefined.
        want = scaled < fm.lo ? fm.lo : scaled > fm.hi ? fm.hi : static_cast<int64_t>(scaled);
      }
      ASSERT_EQ(fm.convert(x), static_cast<DWORD>(want)) << "bits " << std::hex << bits;
    }
    DWORD pair[2];
    FloatToFixed32_16(x, pair);
    int64_t r;
    // The depth pair is one signed 48-bit number with 16 fraction bits, so its limits are -2^47
    // and 2^47 - 1.
    const int64_t lo = -(int64_t{1} << 47), hi = (int64_t{1} << 47) - 1;
    if (std::isnan(x)) {
      r = (bits >> 31) ? lo : hi;
    } else {
      const long double s = std::truncl(std::ldexp(static_cast<long double>(x), 16));
      r = s < lo ? lo : s > hi ? hi : static_cast<int64_t>(s);
    }
    // The arithmetic shift rounds the high word down and the low word holds a positive fraction.
    // For -1.5, r is -0x18000: the high word is -2 (0xFFFFFFFE) and the low word 0x80000000, which
    // is -2 + 0.5.
    ASSERT_EQ(pair[0], static_cast<DWORD>(static_cast<uint64_t>(r >> 16)));
    ASSERT_EQ(pair[1], static_cast<DWORD>(r & 0xffff) << 16);
  }
}

// 2147483648.0 scales to 2^47, one past the maximum, so it saturates to 0x7FFFFFFF and 0xFFFF0000;
// its negative is exactly the minimum and fits.
TEST(SoftFixed, DepthPairs) {
  struct Case {
    float x;
    DWORD high, low;
  };
  // clang-format off
  const Case cases[] = {
      {1.5f, 0x00000001, 0x80000000},  {-1.5f, 0xFFFFFFFE, 0x80000000},
      {-0.5f, 0xFFFFFFFF, 0x80000000}, {2147483648.0f, 0x7FFFFFFF, 0xFFFF0000},
      {-2147483648.0f, 0x80000000, 0}, {65535.0f, 0x0000FFFF, 0},
      {0.0f, 0, 0},                    {std::ldexp(1.0f, -17), 0, 0},
      {kInf, 0x7FFFFFFF, 0xFFFF0000},  {-kInf, 0x80000000, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The filler matches no expected word, so a half that the converter fails to write shows up.
    DWORD pair[2] = {0xdead, 0xbeef};
    FloatToFixed32_16(c.x, pair);
    EXPECT_EQ(pair[0], c.high) << c.x;
    EXPECT_EQ(pair[1], c.low) << c.x;
  }
}

// The vector forms the plane renderers use give, lane by lane, the scalar
// converters' words: random bit patterns of every exponent beside values
// near each format's limits, so that lanes of different ranges share a
// vector (the depth pairs take three paths: below 2^15, up to 2^31, and
// saturated or not a number).
TEST(SoftFixed, VectorFormsMatchTheScalarConverters) {
  struct Lanes {
    __m128i (*x4)(__m128);
    DWORD (*scalar)(float);
  };
  const Lanes forms[] = {
      {FixedX4_12_20, FloatToFixed12_20}, {FixedX4_16_16, FloatToFixed16_16},
      {FixedX4_9_15, FloatToFixed9_15},
      {FixedX4_2_22, FloatToFixed2_22},   {FixedX4_10_14, FloatToFixed10_14},
      {FixedX4_2_30, FloatToFixed2_30},
  };
  // clang-format off
  const float edges[] = {
      0.0f,      -0.0f,      1.0f,       -1.0f,         1.999999f,       -2.0f,
      255.5f,    -256.0f,    511.9f,     2047.99f,      -2048.0f,        32767.99f,
      32768.0f,  -32768.5f,  -40000.25f, 65535.0f,      -0.5f,           1e9f,
      -1e9f,     kInf,       -kInf,      2147483520.0f, -2147483648.0f,  F(0x7FC00000),
      F(0xFFC00001), F(0x00000001), std::ldexp(1.0f, -17)};
  // clang-format on
  std::mt19937 rng(33);
  // Half the picks are edge values and half raw bits, so seven vectors in eight on average mix
  // both kinds.
  auto pick = [&]() -> float {
    if (rng() % 2) return edges[rng() % std::size(edges)];
    return F(rng());
  };
  for (int i = 0; i < 100000; ++i) {
    const float x[4] = {pick(), pick(), pick(), pick()};
    const __m128 v = _mm_setr_ps(x[0], x[1], x[2], x[3]);
    for (const Lanes& f : forms) {
      // _mm_store_si128 needs a 16-byte aligned target. Lane 0 is stored first, in the order
      // _mm_setr_ps took the values.
      alignas(16) DWORD w[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(w), f.x4(v));
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(w[k], f.scalar(x[k]))
            << "lane " << k << " bits " << std::hex << std::bit_cast<DWORD>(x[k]);
    }
    // Room for three high and low pairs only: FixedX3_32_16 must not write a fourth. The fourth
    // lane of v still holds an arbitrary value, which must not disturb the other three.
    DWORD pairs[6];
    FixedX3_32_16(v, pairs);
    for (int k = 0; k < 3; ++k) {
      DWORD want[2];
      FloatToFixed32_16(x[k], want);
      ASSERT_EQ(pairs[2 * k], want[0])
          << "lane " << k << " bits " << std::hex << std::bit_cast<DWORD>(x[k]);
      ASSERT_EQ(pairs[2 * k + 1], want[1])
          << "lane " << k << " bits " << std::hex << std::bit_cast<DWORD>(x[k]);
    }
  }
}

// The index is n itself, so 2049 entries reach n = 2048. Entry 0 stands in for the undefined -1/0.
TEST(SoftFixed, NegReciprocalTable) {
  ASSERT_EQ(NegReciprocalTable.size(), 2049u);
  // Compared as bits because -0.0f would also equal 0.0f.
  EXPECT_EQ(std::bit_cast<DWORD>(NegReciprocalTable[0]), 0u);
  EXPECT_EQ(NegReciprocalTable[1], -1.0f);
  EXPECT_EQ(NegReciprocalTable[2], -0.5f);
  EXPECT_EQ(std::bit_cast<DWORD>(NegReciprocalTable[3]), 0xBEAAAAABu);
  EXPECT_EQ(std::bit_cast<DWORD>(NegReciprocalTable[10]), 0xBDCCCCCDu);
  EXPECT_EQ(NegReciprocalTable[256], -1.0f / 256);
  // One step beyond the exact -1/2048, 0xBA000000. 1/2048 is 0.00048828125, which rounds at ten
  // places to 0.0004882813, and the nearest float to that is the next one up in magnitude.
  EXPECT_EQ(std::bit_cast<DWORD>(NegReciprocalTable[2048]), 0xBA000001u);
  // Every entry is the nearest float to -1/n to ten places.
  for (int n = 1; n <= 2048; ++n) {
    const double want = -std::round(1e10 / n) / 1e10;
    // The relative tolerance is just above 2^-24, the largest error of rounding to the nearest
    // float, so a neighbouring float can pass for some n; the exact words above are stricter.
    EXPECT_NEAR(NegReciprocalTable[n], want, std::fabs(want) * 6e-8) << n;
  }
}

}  // namespace
