// The C library routines the driver's code calls, so that the library
// needs no C runtime DLL: its only imports are the system's own DLLs.
// Built freestanding, so the loops are not turned back into calls of
// themselves.
#include <xmmintrin.h>

#include <cstddef>

extern "C" {

void* memcpy(void* dest, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dest;
}

void* memset(void* dest, int value, size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  while (n--) *d++ = static_cast<unsigned char>(value);
  return dest;
}

size_t strnlen(const char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Rounds to an integer in the current rounding mode (nearest, ties to even,
// unless changed), as the SSE conversion does. Values of 2^23 and beyond,
// infinities and NaNs are integral already; the sign of a zero result is
// the argument's.
float nearbyintf(float x) {
  if (!(__builtin_fabsf(x) < 8388608.0f)) return x;
  return __builtin_copysignf(static_cast<float>(_mm_cvtss_si32(_mm_set_ss(x))), x);
}

}  // extern "C"
