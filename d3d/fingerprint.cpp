// The texture fingerprint and its three known sequences.
#include "d3d/fingerprint.h"

#include <cstring>

#include "core/globals.h"
#include "core/pixelformat.h"
#include "ddraw/surface.h"

// Compares the first textures recorded after a context set-up with three fixed sequences of size,
// format and capability bits, and arms the global AGP rule when one of them matches completely.
// Resetting starts a new log, and recording adds one texture at a time and drops each sequence at
// its first difference. The log, the match states and the rule are global, so contexts share them.
// The asserts tie the shared storage to the record type, since LogAt reinterprets its raw entries.
static_assert(FINGERPRINT_RECORDS == SharedData::kFingerprintRecords);
static_assert(FINGERPRINT_SEQUENCES == SharedData::kFingerprintSequences);
static_assert(sizeof(SharedData::FingerprintLog[0]) == sizeof(FingerprintRecord));

namespace {

constexpr DWORD kSysTexture = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;         // 0x1800
constexpr DWORD kSysMipmap = DDSCAPS_MIPMAP | kSysTexture | DDSCAPS_COMPLEX;  // 0x401808
constexpr DWORD kLocalMipmap = DDSCAPS_LOCALVIDMEM | DDSCAPS_ALLOCONLOAD | DDSCAPS_MIPMAP |
                               DDSCAPS_VIDEOMEMORY | DDSCAPS_TEXTURE | DDSCAPS_COMPLEX;
static_assert(kSysTexture == 0x1800 && kSysMipmap == 0x401808 && kLocalMipmap == 0x14405008);

constexpr FingerprintRecord Sq(DWORD size, DWORD code, DWORD caps) {
  return {size, size, code, caps};
}

// Sizes of sequences 0 and 2.
constexpr DWORD kSizes02[FINGERPRINT_RECORDS] = {
    128, 256, 128, 128, 128, 128, 128, 256, 256, 128, 256, 128, 128, 128, 256, 256,
    64,  128, 128, 64,  128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 64};

constexpr FingerprintSequence Sequence02(bool mip) {
  FingerprintSequence s{};
  for (LONG i = 0; i < FINGERPRINT_RECORDS; ++i)
    s[i] = Sq(kSizes02[i], 1, mip && i < FINGERPRINT_RECORDS - 1 ? kSysMipmap : kSysTexture);
  return s;
}

constexpr FingerprintSequence Sequence1() {
  FingerprintSequence s{};
  LONG i = 0;
  for (int k = 0; k < 4; ++k) s[i++] = Sq(256, 1, kSysMipmap);
  // The groups add up to 4 + 6 + 13 + 2 + 3 = 28 compared records.
  for (DWORD size : {256, 256, 256, 128, 128, 64}) s[i++] = Sq(size, 2, kSysMipmap);
  constexpr DWORD kMixed[13][2] = {{128, 1}, {64, 1},  {128, 1}, {128, 1}, {64, 2},
                                   {128, 2}, {128, 1}, {64, 2},  {128, 2}, {128, 2},
                                   {128, 2}, {128, 1}, {128, 2}};
  for (const auto& m : kMixed) s[i++] = Sq(m[0], m[1], kSysMipmap);
  s[i++] = Sq(64, 1, kSysTexture);
  s[i++] = Sq(8, 1, kSysTexture);
  // Three more to complete it, and a 29th that is never compared.
  for (int k = 0; k < 4; ++k) s[i++] = Sq(256, 1, kLocalMipmap);
  return s;
}

FingerprintRecord& LogAt(LONG i) {
  return *reinterpret_cast<FingerprintRecord*>(g.FingerprintLog[i]);
}

}  // namespace

// The lengths are counts of textures: sequence 1 completes at its 28th, the others only when the
// log is full.
const LONG FingerprintLengths[FINGERPRINT_SEQUENCES] = {32, 28, 32};

const std::array<FingerprintSequence, FINGERPRINT_SEQUENCES> TextureFingerprintSequences = {
    Sequence02(false), Sequence1(), Sequence02(true)};

void ClearAgpRule() {
  g.AgpRuleIndex = AGP_RULE_NONE;
  g.AgpRuleRemaining = 0;
}

void ResetTextureFingerprint(D3DContext*) {
  ClearAgpRule();
  g.FingerprintCount = 0;
  for (LONG& state : g.FingerprintMatchState) state = FP_MATCHING;
  if (g.bAllow332Antialias) {
    // Antialiasing will want the local memory the rule would free: the
    // fingerprint stays off until the next set-up.
    for (LONG& state : g.FingerprintMatchState) state = FP_MISMATCH;
    // A full count makes RecordTextureFingerprint return at once.
    g.FingerprintCount = FINGERPRINT_RECORDS;
  }
}

// Only the rule is dropped; the count and match states stay, so matching does not begin again.
void RestartTextureFingerprint(D3DContext*) { ClearAgpRule(); }

void RecordTextureFingerprint(D3DContext* ctx, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  const LONG n = g.FingerprintCount;
  // Once the log is full, later textures are ignored until a reset.
  if (n >= FINGERPRINT_RECORDS || n < 0) return;
  FingerprintRecord& r = LogAt(n);
  r.dwWidth = surface->lpGbl->wWidth;
  r.dwHeight = surface->lpGbl->wHeight;
  r.dwChipFormat = GetSurfacePixelFormat(surface)->dwChipFormat;
  r.dwCaps = surface->ddsCaps.dwCaps;
  // Highest index first, so that of two sequences completing on the same
  // texture the lower one wins.
  for (LONG k = FINGERPRINT_SEQUENCES - 1; k >= 0; --k) {
    // A sequence that has matched or failed is not compared again, which also keeps index n within
    // the shorter sequence.
    if (g.FingerprintMatchState[k] != FP_MATCHING) continue;
    if (std::memcmp(&r, &TextureFingerprintSequences[k][n], sizeof r) != 0) {
      g.FingerprintMatchState[k] = FP_MISMATCH;
      continue;
    }
    if (n + 1 == FingerprintLengths[k]) {
      g.FingerprintMatchState[k] = FP_MATCHED;
      // With antialiasing on, the sequence still counts as matched but the rule is not armed, and
      // later textures cannot arm it for that sequence.
      if (!(ctx->dwRenderFlags & RF_ANTIALIAS)) {
        g.AgpRuleIndex = k;
        g.AgpRuleRemaining = static_cast<DWORD>(AGP_RULE_RELOAD);
      }
    }
  }
  // The count advances even when no sequence is left, so the log goes on filling.
  g.FingerprintCount = n + 1;
}
