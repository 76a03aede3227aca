// The transform-module patch, the square-root tables and the two routines
// the patched call sites use.
#include "d3d/transform_patch.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/exports.h"
#include "core/globals.h"

// --- Tables and the table-driven routines ---

namespace {

constexpr DWORD kMantissaBits = 0x7fe000;  // mantissa bits 13-22
constexpr DWORD kTinySquare = 0x38d1b717;  // 1.0e-4 as float bits

float TableArgument(DWORD i) { return std::bit_cast<float>(0x3f000000u | i << 14); }
DWORD TableIndex(DWORD bits) { return bits >> 14 & 0x3ff; }

}  // namespace

void WINAPI BuildRsqrtTable() {
  if (g.bRsqrtTableBuilt) return;
  for (DWORD i = 0; i < SQRT_TABLE_ENTRIES; ++i) {
    const float r = 1.0f / std::sqrt(TableArgument(i));
    // 1/sqrt(1) is the one result with an exponent of its own: keep it just
    // below 1.0 so the exponent rule stays the same for every entry.
    g.RsqrtTable[i] = r == 1.0f ? kMantissaBits : std::bit_cast<DWORD>(r) & kMantissaBits;
  }
  g.bRsqrtTableBuilt = 1;
}

void WINAPI BuildSqrtTable() {
  if (g.bSqrtTableBuilt) return;
  for (DWORD i = 0; i < SQRT_TABLE_ENTRIES; ++i) {
    const float r = std::sqrt(TableArgument(i));
    g.SqrtTable[i] = r == 1.0f ? 0 : std::bit_cast<DWORD>(r) & kMantissaBits;
  }
  g.bSqrtTableBuilt = 1;
}

DWORD FastRsqrtBits(DWORD b) {
  return ((0xbe000000u - (b & 0x7f800000u)) >> 1 & 0x7f800000u) | g.RsqrtTable[TableIndex(b)];
}

DWORD FastSqrtBits(DWORD b) {
  return ((b + 0x3f800000u) >> 1 & 0x7f800000u) | g.SqrtTable[TableIndex(b)];
}

float WINAPI FastRsqrt(DWORD bits) { return std::bit_cast<float>(FastRsqrtBits(bits)); }

void FastNormalizeVectors(const float* measured, float* scaled) {
  const float s = measured[0] * measured[0] + measured[2] * measured[2] + measured[1] * measured[1];
  const DWORD bits = std::bit_cast<DWORD>(s);
  if (static_cast<LONG>(bits) < static_cast<LONG>(kTinySquare)) return;
  const float r = FastRsqrt(bits);
  scaled[0] *= r;
  scaled[1] *= r;
  scaled[2] *= r;
}

// The register-convention entries: they keep every general register but the
// result, hand the operands to the C++ work above and return as the site
// expects.
// Hidden in the shared library the tests load, so the calls below are plain
// relative calls.
#ifdef _WIN32
#define QOVA_LOCAL
#else
#define QOVA_LOCAL __attribute__((visibility("hidden")))
#endif
extern "C" {
QOVA_LOCAL void QovaFastNormalizeCore(const float* measured, float* scaled) {
  FastNormalizeVectors(measured, scaled);
}
QOVA_LOCAL float QovaFastSqrtCore(DWORD* slot) {
  *slot = FastSqrtBits(*slot);
  return std::bit_cast<float>(*slot);
}
}

#define QOVA_STR2(x) #x
#define QOVA_STR(x) QOVA_STR2(x)
#define QOVA_SYM(name) QOVA_STR(__USER_LABEL_PREFIX__) #name

// Both entries are plain assembly (no compiler prologue may touch a
// register): they save EBP, ECX, EDX and EAX and call the C++ work on a
// 16-byte aligned stack, as the compiled code expects.
#ifdef _WIN32
#define QOVA_FUNCTION(name) ".globl " QOVA_SYM(name) "\n" QOVA_SYM(name) ":\n\t"
#else
#define QOVA_FUNCTION(name) \
  ".globl " QOVA_SYM(name) "\n.type " QOVA_SYM(name) ", @function\n" QOVA_SYM(name) ":\n\t"
#endif

// clang-format off
#define QOVA_THUNK_ENTER "push %ebp\n\tmov %esp, %ebp\n\tpush %ecx\n\tpush %edx\n\tpush %eax\n\t" \
  "and $-16, %esp\n\t"
#define QOVA_THUNK_LEAVE "lea -12(%ebp), %esp\n\tpop %eax\n\tpop %edx\n\tpop %ecx\n\tpop %ebp\n\tret\n"

asm(".text\n"
    // [esp] return address, [esp+4] the vector to scale; EAX the measured one.
    QOVA_FUNCTION(FastNormalize)
    QOVA_THUNK_ENTER
    "sub $8, %esp\n\t"
    "push 8(%ebp)\n\t"  // the vector to scale
    "push %eax\n\t"     // the measured vector
    "call " QOVA_SYM(QovaFastNormalizeCore) "\n\t"
    QOVA_THUNK_LEAVE
    // The operand slot is 0x14 above the stack pointer on entry (0x18 above
    // EBP once EBP is saved).
    QOVA_FUNCTION(FastSqrt)
    QOVA_THUNK_ENTER
    "sub $12, %esp\n\t"
    "lea 0x18(%ebp), %eax\n\t"
    "push %eax\n\t"
    "call " QOVA_SYM(QovaFastSqrtCore) "\n\t"
    QOVA_THUNK_LEAVE);
// clang-format on

// --- The two known builds ---
//
// Both builds compute a vector length with an inline divide and two square
// roots with the processor's fsqrt after a call to the module's own helper.
// The patches remove the divide and the two fsqrt instructions (NOPs), set
// the two constants the loop compares against, and aim the three helper
// calls at FastNormalize, FastSqrt and FastSqrt.

namespace {

DWORD Address(void (*fn)()) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(fn)); }

const DWORD kCallTargets[3] = {Address(FastNormalize), Address(FastSqrt), Address(FastSqrt)};
constexpr BYTE kNop = 0x90;

constexpr BYTE kBuild1ByteValues[9] = {kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop};
constexpr DWORD kBuild1ByteOffsets[9] = {0x10f8, 0x10f9, 0x10fa, 0x10fb, 0x10fc,
                                         0x1185, 0x1186, 0x11c5, 0x11c6};
constexpr DWORD kBuild1DwordValues[2] = {0x3f800000, kTinySquare};
constexpr DWORD kBuild1DwordOffsets[2] = {0x1300, 0x1304};
constexpr DWORD kBuild1CallOffsets[3] = {0x1101, 0x1181, 0x11c1};

constexpr BYTE kBuild2ByteValues[7] = {kNop, kNop, kNop, kNop, kNop, kNop, kNop};
constexpr DWORD kBuild2ByteOffsets[7] = {0x11fa, 0x11fb, 0x11fc, 0x1285, 0x1286, 0x12c5, 0x12c6};
constexpr DWORD kBuild2DwordValues[2] = {0x3f800000, kTinySquare};
constexpr DWORD kBuild2DwordOffsets[2] = {0x1400, 0x1404};
constexpr DWORD kBuild2CallOffsets[3] = {0x1201, 0x1281, 0x12c1};

}  // namespace

// clang-format off
const TransformPatchRecord TransformPatchRecords[TRANSFORM_PATCH_RECORDS] = {
    {{0x1000, 0x1001, 0x1002, 0x1080, 0x1081, 0, 0, 0},
     {0x55, 0x8b, 0xec, 0xd9, 0xfa, 0, 0, 0},
     9, kBuild1ByteValues, kBuild1ByteOffsets,
     2, kBuild1DwordValues, kBuild1DwordOffsets,
     3, kCallTargets, kBuild1CallOffsets},
    {{0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1040, 0x1041, 0x1042},
     {0x55, 0x8b, 0xec, 0x83, 0xec, 0xd9, 0xfa, 0xde},
     7, kBuild2ByteValues, kBuild2ByteOffsets,
     2, kBuild2DwordValues, kBuild2DwordOffsets,
     3, kCallTargets, kBuild2CallOffsets},
};
// clang-format on

// --- The patch ---

namespace {

constexpr BYTE kCallRel32 = 0xe8;
constexpr BYTE kJumpRel32 = 0xe9;
constexpr DWORD kMaxPatches = 16;  // per list; a record with more is not ours

// The module as the patch sees it: base and SizeOfImage.
struct Module {
  BYTE* base;
  DWORD size;
  bool Holds(DWORD offset, DWORD bytes) const { return offset <= size && bytes <= size - offset; }
};

// Every used signature pair (non-zero offset) inside the image and equal.
// A record with no used pair identifies nothing and never matches.
bool Matches(const Module& m, const TransformPatchRecord& r) {
  DWORD used = 0;
  for (DWORD i = 0; i < 8; ++i) {
    if (r.dwSignatureOffsets[i] == 0) continue;
    if (!m.Holds(r.dwSignatureOffsets[i], 1) ||
        m.base[r.dwSignatureOffsets[i]] != r.bSignatureBytes[i])
      return false;
    ++used;
  }
  return used != 0;
}

bool CountOk(LONG n) { return n >= 0 && static_cast<DWORD>(n) <= kMaxPatches; }

// The byte at `offset` once the record's byte patches are applied.
BYTE PatchedByte(const Module& m, const TransformPatchRecord& r, DWORD offset) {
  BYTE b = m.base[offset];
  for (LONG i = 0; i < r.nBytePatches; ++i)
    if (r.lpBytePatchOffsets[i] == offset && r.lpBytePatchValues[i] != 0)
      b = r.lpBytePatchValues[i];
  return b;
}

// The span [lo, hi) every applied patch writes in, after checking that each
// lies in the image past the headers and that every call patch rewrites the
// displacement of a relative call or jump. False: nothing may be written.
bool PatchSpan(const Module& m, const TransformPatchRecord& r, DWORD* lo, DWORD* hi) {
  if (!CountOk(r.nBytePatches) || !CountOk(r.nDwordPatches) || !CountOk(r.nCallPatches))
    return false;
  DWORD first = ~0u, last = 0;
  auto take = [&](DWORD offset, DWORD bytes) {
    if (offset < LoadedImageHeaderBytes || !m.Holds(offset, bytes)) return false;
    if (offset < first) first = offset;
    if (offset + bytes > last) last = offset + bytes;
    return true;
  };
  for (LONG i = 0; i < r.nBytePatches; ++i)
    if (r.lpBytePatchOffsets[i] && r.lpBytePatchValues[i] && !take(r.lpBytePatchOffsets[i], 1))
      return false;
  for (LONG i = 0; i < r.nDwordPatches; ++i)
    if (r.lpDwordPatchOffsets[i] && r.lpDwordPatchValues[i] && !take(r.lpDwordPatchOffsets[i], 4))
      return false;
  for (LONG i = 0; i < r.nCallPatches; ++i) {
    const DWORD offset = r.lpCallPatchOffsets[i];
    if (!offset || !r.lpCallPatchTargets[i]) continue;
    if (!take(offset - 1, 5)) return false;
    const BYTE opcode = PatchedByte(m, r, offset - 1);
    if (opcode != kCallRel32 && opcode != kJumpRel32) return false;
  }
  if (first > last) return false;  // nothing to write
  *lo = first;
  *hi = last;
  return true;
}

void Apply(const Module& m, const TransformPatchRecord& r) {
  for (LONG i = 0; i < r.nBytePatches; ++i)
    if (r.lpBytePatchOffsets[i] && r.lpBytePatchValues[i])
      m.base[r.lpBytePatchOffsets[i]] = r.lpBytePatchValues[i];
  for (LONG i = 0; i < r.nDwordPatches; ++i)
    if (r.lpDwordPatchOffsets[i] && r.lpDwordPatchValues[i])
      memcpy(m.base + r.lpDwordPatchOffsets[i], &r.lpDwordPatchValues[i], 4);
  const DWORD base = static_cast<DWORD>(reinterpret_cast<uintptr_t>(m.base));
  for (LONG i = 0; i < r.nCallPatches; ++i) {
    const DWORD offset = r.lpCallPatchOffsets[i];
    if (!offset || !r.lpCallPatchTargets[i]) continue;
    const DWORD displacement = r.lpCallPatchTargets[i] - (base + offset) - 4;
    memcpy(m.base + offset, &displacement, 4);
  }
}

}  // namespace

void WINAPI PatchTransformModule(D3DContext* ctx) {
  if (ctx->nPatchAttempts <= 0 || --ctx->nPatchAttempts == 0) return;
  HMODULE handle = GetModuleHandleA(kTransformModuleName);
  if (!handle) return;
  const Module m{static_cast<BYTE*>(handle), LoadedImageSize(handle)};
  if (m.size == 0) return;
  const FARPROC entry = GetProcAddress(handle, kTransformModuleExport);
  const FLATPTR e = reinterpret_cast<FLATPTR>(entry), b = reinterpret_cast<FLATPTR>(m.base);
  if (!entry || e < b || e - b >= m.size) return;

  const TransformPatchRecord* record = nullptr;
  for (const TransformPatchRecord& r : TransformPatchRecords)
    if (Matches(m, r)) {
      record = &r;
      break;
    }
  if (!record) return;
  DWORD lo, hi;
  if (!PatchSpan(m, *record, &lo, &hi)) return;

  BuildRsqrtTable();
  BuildSqrtTable();
  // The whole span writable for the patch, its protection back afterwards;
  // a span that cannot be made writable is not touched.
  DWORD old = 0;
  if (!VirtualProtect(m.base + lo, hi - lo, PAGE_EXECUTE_READWRITE, &old)) return;
  Apply(m, *record);
  DWORD ignored;
  VirtualProtect(m.base + lo, hi - lo, old, &ignored);
  ctx->nPatchAttempts = 0;
}
