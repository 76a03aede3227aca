// The in-memory patch of the runtime's software transform module: three of
// its call sites are pointed at the driver's table-driven vector normalise
// and square root, after the module is recognised as one of two known
// builds. Also the two 1024-entry mantissa tables those routines read.
#pragma once

#include "d3d/context.h"

// The transform module and the export that must be present.
inline constexpr char kTransformModuleName[] = "VORMIKA.DLL";
inline constexpr char kTransformModuleExport[] = "D3DHELTrans_TransformClipped";

// One known build of the transform module: the bytes that identify it and
// the patches that fit it. Offsets are from the module base; a signature
// pair whose offset is 0 is unused; a patch whose offset or value is 0 is
// skipped.
struct TransformPatchRecord {
  DWORD dwSignatureOffsets[8];
  BYTE bSignatureBytes[8];
  LONG nBytePatches;
  const BYTE* lpBytePatchValues;
  const DWORD* lpBytePatchOffsets;
  LONG nDwordPatches;
  const DWORD* lpDwordPatchValues;
  const DWORD* lpDwordPatchOffsets;
  LONG nCallPatches;
  const DWORD* lpCallPatchTargets;  // absolute addresses of driver routines
  const DWORD* lpCallPatchOffsets;  // of the 32-bit displacement fields
};
static_assert(offsetof(TransformPatchRecord, bSignatureBytes) == 32);
static_assert(offsetof(TransformPatchRecord, nBytePatches) == 40);
static_assert(offsetof(TransformPatchRecord, nCallPatches) == 64);
static_assert(sizeof(TransformPatchRecord) == 76);

constexpr DWORD TRANSFORM_PATCH_RECORDS = 2;
extern const TransformPatchRecord TransformPatchRecords[TRANSFORM_PATCH_RECORDS];

// Tried at scene capture while ctx->nPatchAttempts is not 0: counts one
// attempt, and patches the module when it is loaded, exports the transform
// entry and matches a record in full; the attempts then end. A module that
// matches no record, or whose patches would leave the image or land on
// anything but a relative call or jump, is left untouched.
void WINAPI PatchTransformModule(D3DContext* ctx);

// The mantissa tables: entry i describes the float with bits
// 0x3f000000 | i << 14 (x in [0.5, 2)); each holds mantissa bits 13-22 of
// 1/sqrt(x) or sqrt(x). Built once per load; later calls do nothing.
constexpr DWORD SQRT_TABLE_ENTRIES = 1024;
void WINAPI BuildRsqrtTable();
void WINAPI BuildSqrtTable();

// 1/sqrt of the positive float whose bits are `bits`, to 10 mantissa bits.
float WINAPI FastRsqrt(DWORD bits);
// The bit patterns behind the two patched routines.
DWORD FastRsqrtBits(DWORD bits);
DWORD FastSqrtBits(DWORD bits);
// FastNormalize's work: scales `scaled` by 1/|measured| unless |measured|^2
// is below about 1.0e-4.
void FastNormalizeVectors(const float* measured, float* scaled);

// The routines the call sites are pointed at, in the register convention of
// those sites (not callable from C++):
//  FastNormalize: the measured vector addressed by EAX, the vector to scale
//   by the first stack argument (removed by the caller).
//  FastSqrt: the operand's bits in the caller's stack slot 0x14 bytes above
//   the stack pointer on entry; the result is written back there and
//   returned on the floating-point stack.
extern "C" void FastNormalize();
extern "C" void FastSqrt();
