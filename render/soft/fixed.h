// The float-to-fixed converters of the software set-up and the reciprocal
// table that stands in for the per-scan-line divisions.
//
// The truncating converters are defined on the float's bit pattern alone:
// the 24-bit significand (implicit one included) shifted to F fraction
// bits, then negated for a negative input. Each equals clamp(trunc(x * 2^F))
// of its format: values below the format's last fraction bit (denormals
// and -0.0 included) give 0, values past its range, infinities and NaNs
// saturate by their sign bit. That form is plain unsigned arithmetic, so no
// input can overflow a signed type; it serves constant evaluation, and at
// run time the processor's conversions give the same words (singly, and
// four at once for the plane renderers), only on inputs they convert
// exactly, the saturated ones chosen from the bit pattern.
#pragma once

#include <emmintrin.h>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "platform/win32/win32.h"

namespace fixed_detail {

// The integer part of |x| * 2^F as an unsigned magnitude, for an input
// whose biased exponent lies below the saturation exponent SatE (the caller
// has tested that), in 32 bits: SatE leaves it below 2^31 (the significand
// shifted up by at most 7 places). Without a branch: 32-bit shifts are
// single instructions on the 32-bit processor, 64-bit ones are not, and a
// branch on the exponent is mispredicted as often as values and steps of 0
// alternate. The
// significand (implicit one included) sits 7 bits up, below bit 31, and
// goes down by 157 - F - e places: floor(m x 2^(e - 150 + F)) exactly.
// From 31 places on nothing is left, which is the zero limit (e < 127 - F,
// zero and denormals included).
template <int F, int SatE>
constexpr DWORD Magnitude32(DWORD bits) {
  static_assert(SatE - 1 - 150 + F <= 7, "the magnitude must stay below 2^31");
  const DWORD e = (bits >> 23) & 0xff;
  const DWORD m7 = ((bits << 8) | 0x80000000u) >> 1;
  const DWORD down = static_cast<DWORD>(157 - F) - e;  // wraps for e past 157 - F
  return m7 >> (down < 31 ? down : 31);
}
static_assert(Magnitude32<16, 142>(0x3f800000) == 0x10000);     // 1.0
static_assert(Magnitude32<16, 142>(0x46fffe00) == 0x7fff0000);  // 32767.0
static_assert(Magnitude32<16, 142>(0x37800000) == 1 && Magnitude32<16, 142>(0x377fffff) == 0);

// A truncating converter: F fraction bits, saturating from the exponent
// SatE at Max (or Min for a negative input); the 24-bit formats' words are
// their values sign-extended to 32 bits. The sign applied without a
// branch: -mag is ~mag + 1.
//
// That integer form is the definition and serves constant evaluation; at
// run time the processor's truncating conversion does the same in fewer
// steps (TruncateSse, TruncateX4). Below the saturation exponent x * 2^F is
// exact (a power of two, no overflow) and lies inside (-2^31, 2^31), so
// cvttss2si truncates it exactly; tiny values and denormals truncate to 0
// (or -0, converting to 0). From SatE on the saturated word is chosen by
// the sign bit, NaNs included. Both run-time forms were checked against
// the integer form over all 2^32 float bit patterns (the vector form with
// each pattern in every lane).
template <int F, int SatE, DWORD Max, DWORD Min>
constexpr DWORD TruncateInteger(float x) {
  const DWORD bits = std::bit_cast<DWORD>(x);
  const bool negative = bits >> 31;
  if (((bits >> 23) & 0xff) >= static_cast<DWORD>(SatE)) return negative ? Min : Max;
  const DWORD sign = 0u - (bits >> 31);
  return (Magnitude32<F, SatE>(bits) ^ sign) - sign;
}
// Min is ~Max in every format (0x80000000 and 0xff800000): the saturated
// word is Max with the sign's bits flipped in.
template <int F, int SatE, DWORD Max>
inline DWORD TruncateSse(float x) {
  const DWORD bits = std::bit_cast<DWORD>(x);
  const DWORD r = static_cast<DWORD>(_mm_cvttss_si32(_mm_set_ss(x * static_cast<float>(1u << F))));
  const DWORD saturated = (0u - (bits >> 31)) ^ Max;
  return (bits & 0x7fffffffu) >= (static_cast<DWORD>(SatE) << 23) ? saturated : r;
}
template <int F, int SatE, DWORD Max>
inline __m128i TruncateX4(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  const __m128i r = _mm_cvttps_epi32(_mm_mul_ps(x, _mm_set1_ps(static_cast<float>(1u << F))));
  const __m128i saturated =
      _mm_xor_si128(_mm_srai_epi32(bits, 31), _mm_set1_epi32(static_cast<int>(Max)));
  const __m128i over = _mm_cmpgt_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7fffffff)),
                                       _mm_set1_epi32((SatE << 23) - 1));
  return _mm_or_si128(_mm_and_si128(over, saturated), _mm_andnot_si128(over, r));
}
template <int F, int SatE, DWORD Max, DWORD Min>
constexpr DWORD Truncate(float x) {
  static_assert(Min == ~Max);
  if (std::is_constant_evaluated()) return TruncateInteger<F, SatE, Max, Min>(x);
  return TruncateSse<F, SatE, Max>(x);
}
template <int F, int SatE>
constexpr DWORD To24(float x) {
  return Truncate<F, SatE, 0x007fffffu, 0xff800000u>(x);
}
template <int F, int SatE>
constexpr DWORD To32(float x) {
  return Truncate<F, SatE, 0x7fffffffu, 0x80000000u>(x);
}

}  // namespace fixed_detail

// 12.20: texture S and T; saturates at +-2048.
constexpr DWORD FloatToFixed12_20(float x) { return fixed_detail::To32<20, 138>(x); }
// 16.16: edge positions and slopes; saturates at +-32768.
constexpr DWORD FloatToFixed16_16(float x) { return fixed_detail::To32<16, 142>(x); }
// x 2^22 in 24 bits: the specular fog value 0..1; saturates at +-2.
constexpr DWORD FloatToFixed2_22(float x) { return fixed_detail::To24<22, 128>(x); }
// x 2^15 in 24 bits: colour components 0..255 and their steps.
constexpr DWORD FloatToFixed9_15(float x) { return fixed_detail::To24<15, 135>(x); }
// x 2^14 in 24 bits: the vertex fog byte 0..255 and its steps.
constexpr DWORD FloatToFixed10_14(float x) { return fixed_detail::To24<14, 136>(x); }

// 32.16 as a pair, high word first: r = trunc(x * 2^16) as a 48-bit signed
// value; high = r >> 16 (toward minus infinity), low = the fraction in bits
// 16-31. Saturates at +-2^31. The renderers pass the pair's place in the
// depth burst.
constexpr void FloatToFixed32_16(float x, DWORD* pair) {
  const DWORD bits = std::bit_cast<DWORD>(x);
  const bool negative = bits >> 31;
  const DWORD e = (bits >> 23) & 0xff;
  if (!std::is_constant_evaluated() && e < 142) {
    // Below 2^15 (every depth value and step of the unit range) r fits 32
    // bits and is the processor's truncation of the exact x * 2^16; its
    // arithmetic shift is the high word.
    const LONG r = _mm_cvttss_si32(_mm_set_ss(x * 65536.0f));
    pair[0] = static_cast<DWORD>(r >> 16);
    pair[1] = static_cast<DWORD>(r) << 16;
    return;
  }
  uint64_t r;  // the 48-bit two's complement value, in the low 48 bits
  if (e >= 158) {
    r = negative ? 0x800000000000ull : 0x7fffffffffffull;
  } else {
    // Below 2^15 the magnitude is the 32-bit one; from there it takes the
    // significand shifted up by 8 to 23 places.
    const uint64_t mag = e < 142 ? uint64_t{fixed_detail::Magnitude32<16, 142>(bits)}
                                 : uint64_t{(bits & 0x7fffff) | 0x800000} << (e - 134);
    r = (negative ? 0 - mag : mag) & 0xffffffffffffull;
  }
  // Bits 16-47: the integer part, its sign in bit 31.
  pair[0] = static_cast<DWORD>(r >> 16);
  pair[1] = static_cast<DWORD>(r & 0xffff) << 16;
}

// x 2^30, rounded to the nearest integer (ties to even): Q in (0, 1]. A
// value of 2 or more (or an infinity) saturates at 0x7fffffff, one below
// -2 at 0x80000000, like the other converters; a NaN by its sign.
inline DWORD FloatToFixed2_30(float x) {
  const float y = x * 1073741824.0f;  // 2^30, in single precision
  if (std::isnan(y)) return std::bit_cast<DWORD>(x) >> 31 ? 0x80000000u : 0x7fffffffu;
  if (y >= 2147483648.0f) return 0x7fffffffu;
  if (y <= -2147483648.0f) return 0x80000000u;
  // In range: the SSE conversion rounds to nearest, ties to even (the mode
  // the driver never changes).
  return static_cast<DWORD>(_mm_cvtss_si32(_mm_set_ss(y)));
}

// --- Four conversions at once ---
//
// The plane renderers convert their planes' starts and steps as vectors,
// a lane per plane. Each lane's word is its scalar converter's (checked
// over all 2^32 float bit patterns in every lane).
inline __m128i FixedX4_12_20(__m128 x) { return fixed_detail::TruncateX4<20, 138, 0x7fffffff>(x); }
inline __m128i FixedX4_16_16(__m128 x) { return fixed_detail::TruncateX4<16, 142, 0x7fffffff>(x); }
inline __m128i FixedX4_9_15(__m128 x) { return fixed_detail::TruncateX4<15, 135, 0x007fffff>(x); }
inline __m128i FixedX4_2_22(__m128 x) { return fixed_detail::TruncateX4<22, 128, 0x007fffff>(x); }
inline __m128i FixedX4_10_14(__m128 x) { return fixed_detail::TruncateX4<14, 136, 0x007fffff>(x); }
// FloatToFixed2_30: the rounding conversion gives 0x80000000 for a lane out
// of range or not a number; a lane whose input has its sign bit clear
// takes 0x7fffffff there instead (no positive value converts to -2^31).
inline __m128i FixedX4_2_30(__m128 x) {
  const __m128i r = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1073741824.0f)));
  const __m128i invalid = _mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN));
  // -1 on a positive lane that came out invalid: 0x80000000 - 1.
  return _mm_add_epi32(r, _mm_andnot_si128(_mm_srai_epi32(_mm_castps_si128(x), 31), invalid));
}
// FloatToFixed32_16 of lanes 0..2 as three pairs at p (six words). Below
// 2^15 in magnitude r = trunc(x * 2^16) fits 32 bits: its arithmetic shift
// is the high word, its low half shifted up the low one. From 2^15 to 2^31
// (depth values of the upper half of the range) x * 2^16 is a whole
// number: its high word is floor(x) and its low word the fraction
// x - floor(x) times 2^16, both exact (floor(x) lies within a factor of two
// of x). A lane from 2^31 on (or not a number) sends the three through the
// scalar form.
namespace fixed_detail {
// The lanes at or past 2^15: out of line, so that the common case keeps the
// renderer's registers.
__attribute__((noinline)) inline void WideX3_32_16(__m128 x, DWORD* p) {
  const __m128i magnitude = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7fffffff));
  const __m128i saturates = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32((158 << 23) - 1));
  if (_mm_movemask_ps(_mm_castsi128_ps(saturates)) & 7) {
    alignas(16) float f[4];
    _mm_store_ps(f, x);
    FloatToFixed32_16(f[0], p);
    FloatToFixed32_16(f[1], p + 2);
    FloatToFixed32_16(f[2], p + 4);
    return;
  }
  const __m128i small = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(142 << 23));
  const __m128i r = _mm_cvttps_epi32(_mm_mul_ps(x, _mm_set1_ps(65536.0f)));
  // floor(x): the truncation, one less where it lies above x.
  const __m128i truncated = _mm_cvttps_epi32(x);
  const __m128i floor =
      _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), x)));
  const __m128 fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(floor));
  const __m128i fractionWord =
      _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(fraction, _mm_set1_ps(65536.0f))), 16);
  const __m128i high =
      _mm_or_si128(_mm_and_si128(small, _mm_srai_epi32(r, 16)), _mm_andnot_si128(small, floor));
  const __m128i low = _mm_or_si128(_mm_and_si128(small, _mm_slli_epi32(r, 16)),
                                   _mm_andnot_si128(small, fractionWord));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(high, low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 4), _mm_unpackhi_epi32(high, low));
}
}  // namespace fixed_detail

inline void FixedX3_32_16(__m128 x, DWORD* p) {
  const __m128i magnitude = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7fffffff));
  const __m128i small = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(142 << 23));
  if (__builtin_expect((_mm_movemask_ps(_mm_castsi128_ps(small)) & 7) != 7, 0))
    return fixed_detail::WideX3_32_16(x, p);
  const __m128i r = _mm_cvttps_epi32(_mm_mul_ps(x, _mm_set1_ps(65536.0f)));
  const __m128i high = _mm_srai_epi32(r, 16), low = _mm_slli_epi32(r, 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(high, low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 4), _mm_unpackhi_epi32(high, low));
}

// --- NegReciprocalTable ---
//
// Entry n (1..2048) is -1/n written to ten decimal places (halves away from
// zero), stored as the nearest single float; entry 0 is 0. Indexed by a
// height in scan lines.
constexpr DWORD NEG_RECIPROCAL_MAX = 2048;
inline constexpr std::array<float, NEG_RECIPROCAL_MAX + 1> NegReciprocalTable = [] {
  std::array<float, NEG_RECIPROCAL_MAX + 1> t{};
  constexpr uint64_t kScale = 10000000000ull;  // ten decimal places
  for (uint64_t n = 1; n <= NEG_RECIPROCAL_MAX; ++n) {
    const uint64_t k = (2 * kScale + n) / (2 * n);  // round(10^10 / n), halves up
    t[n] = static_cast<float>(-static_cast<long double>(k) / static_cast<long double>(kScale));
  }
  return t;
}();
