// The texture fingerprint: the first textures an application creates are
// compared, position by position, with three known creation sequences; one
// seen in full selects the row of AgpPlacementRules that puts the next
// textures of a kind into non-local memory. One fingerprint serves every
// process and context (the globals live in the shared data section).
#pragma once

#include <array>

#include "d3d/context.h"

// One logged texture, compared byte for byte: width, height, chip format
// code, caps at creation.
struct FingerprintRecord {
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwChipFormat;
  DWORD dwCaps;
};
static_assert(sizeof(FingerprintRecord) == 16);

constexpr LONG FINGERPRINT_RECORDS = 32;
constexpr LONG FINGERPRINT_SEQUENCES = 3;
constexpr LONG FP_MATCHING = 1;
constexpr LONG FP_MATCHED = 2;
constexpr LONG FP_MISMATCH = -1;

// Records that make up each sequence, and the sequences themselves (each
// 32 long; a shorter one ignores its tail).
extern const LONG FingerprintLengths[FINGERPRINT_SEQUENCES];
using FingerprintSequence = std::array<FingerprintRecord, FINGERPRINT_RECORDS>;
extern const std::array<FingerprintSequence, FINGERPRINT_SEQUENCES> TextureFingerprintSequences;

// End of a family-4 context set-up: no rule, an empty log, every sequence
// matching; disarmed at once while the 8-bit antialias buffer is allowed.
void ResetTextureFingerprint(D3DContext* ctx);
// A context is destroyed: no rule; the log and the states stay.
void RestartTextureFingerprint(D3DContext* ctx);
// First thing in TextureCreate, with the level-0 surface.
void RecordTextureFingerprint(D3DContext* ctx, const DDRAWI_DDRAWSURFACE_LCL* surface);
// Drops a selected placement rule (no texture is forced any more).
void ClearAgpRule();
