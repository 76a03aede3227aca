// The C library routines the driver's code calls that the compiler's static
// archives do not provide without a C runtime DLL, so that the library's
// only imports are the system's own DLLs.
// Built freestanding, so the loops are not turned back into calls of
// themselves.
// No headers: the C runtime's own declare these as imports from its DLL.
using size_t = __SIZE_TYPE__;

extern "C" {

void* memcpy(void* dest, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dest;
}

// Overlapping ranges copy as if through a buffer: backward when the
// destination lies above the source.
void* memmove(void* dest, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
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

// The error cell the compiler's static maths routines (log2, exp2, ldexp,
// linked in from its runtime archive) report range errors in; nothing in
// the driver reads it.
int* _errno() {
  static int cell;
  return &cell;
}

// Rounds to an integer in the current rounding mode (nearest, ties to even,
// unless changed), as the SSE conversion does. Values of 2^23 and beyond,
// infinities and NaNs are integral already; the sign of a zero result is
// the argument's.
typedef float Float4 __attribute__((vector_size(16)));
float nearbyintf(float x) {
  if (!(__builtin_fabsf(x) < 8388608.0f)) return x;
  const Float4 v = {x, 0, 0, 0};
  return __builtin_copysignf(static_cast<float>(__builtin_ia32_cvtss2si(v)), x);
}

}  // extern "C"
