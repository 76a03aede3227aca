#include "core/settings.h"

#include <cstring>

#include "core/globals.h"

void OpenSettingsKey(DriverBlock* block) {
  const BoardBlock* board = block->lpBoard;
  static constexpr char kPrefix[] = "SOFTWARE\\";
  static constexpr char kSuffix[] = "\\DirectX";
  // The key name lives in memory other components write: bound it by its
  // field, and by what the path buffer can hold with prefix and suffix.
  const size_t nameLen = strnlen(board->szRegistryKey, sizeof board->szRegistryKey);
  const size_t room = SETTINGS_PATH_BUFFER - (sizeof kPrefix - 1) - (sizeof kSuffix - 1) - 1;
  if (nameLen == sizeof board->szRegistryKey || nameLen > room) {
    g.SettingsKey = 0;  // not opened: every setting takes its default
    return;
  }
  char path[SETTINGS_PATH_BUFFER];
  lstrcpyA(path, kPrefix);
  memcpy(path + sizeof kPrefix - 1, board->szRegistryKey, nameLen);
  path[sizeof kPrefix - 1 + nameLen] = 0;
  lstrcatA(path, kSuffix);
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, SETTINGS_KEY_ACCESS, &key) != ERROR_SUCCESS)
    key = 0;
  g.SettingsKey = key;
}

// Parses signed decimal text within the bytes read: leading characters 9..13
// and blanks, one optional sign, then digits up to the first non-digit.
// A number outside the 32-bit signed range is not a value.
static bool ParseDecimal(const BYTE* data, DWORD size, LONG* out) {
  DWORD i = 0;
  while (i < size && (data[i] == ' ' || (data[i] >= 9 && data[i] <= 13))) ++i;
  bool negative = false;
  if (i < size && (data[i] == '-' || data[i] == '+')) negative = data[i++] == '-';
  int64_t value = 0;
  for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
    value = value * 10 + (data[i] - '0');
    if (value > int64_t{1} << 31) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<LONG>(value);
  return true;
}

DWORD ReadSetting(const char* name, LONG* out) {
  BYTE data[10];
  DWORD size = sizeof data;
  DWORD type = 0;
  *out = 0;
  if (g.SettingsKey == 0 ||
      RegQueryValueExA(g.SettingsKey, name, nullptr, &type, data, &size) != ERROR_SUCCESS)
    return 0;
  if (size > sizeof data) size = sizeof data;
  LONG value;
  if (!ParseDecimal(data, size, &value)) return 0;
  *out = value;
  return 1;
}

DWORD ReadSettingDword(const char* name, DWORD* out) {
  DWORD word = 0;
  DWORD size = sizeof word;
  DWORD type = 0;
  *out = 0;
  if (g.SettingsKey == 0 ||
      RegQueryValueExA(g.SettingsKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&word),
                       &size) != ERROR_SUCCESS)
    return 0;
  *out = word;
  return 1;
}

DWORD WriteSetting(const char* name, DWORD value) {
  // Decimal text with its terminator, zero-padded to at least 4 bytes (the
  // size the values written at set-up have always been stored with).
  char text[12] = {};
  int len = 0;
  char digits[11];
  do {
    digits[len++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < len; ++i) text[i] = digits[len - 1 - i];
  DWORD size = static_cast<DWORD>(len + 1) < 4 ? 4 : static_cast<DWORD>(len + 1);
  if (g.SettingsKey == 0) return 0;
  return RegSetValueExA(g.SettingsKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        size) == ERROR_SUCCESS
             ? 1
             : 0;
}

namespace {
struct PitchParams {
  DWORD lowBit, highBit, maxCodes;
};

PitchParams PitchParamsFor(const BoardBlock* board) {
  if (board->dwChipFamily == FAMILY_4) return {5, 10, 3};  // both device pairs
  return {5, 11, 4};
}
}  // namespace

void BuildPartialProductTable(DriverBlock* block) {
  const PitchParams pp = PitchParamsFor(block->lpBoard);
  for (DWORD i = 0; i <= 256; ++i) {
    const DWORD w = i * 32;
    DWORD c[4] = {0, 0, 0, 0};
    DWORD n = 0;
    const DWORD m = w >> pp.highBit;
    if (m > 0 && m <= pp.maxCodes)
      for (DWORD k = 0; k < m; ++k) c[k] = pp.highBit - pp.lowBit + 1;
    n = m;
    for (DWORD b = pp.lowBit; b < pp.highBit; ++b) {
      if (!(w & (1u << b))) continue;
      if (n < pp.maxCodes) c[n] = b - pp.lowBit + 1;
      ++n;
    }
    block->adwPartialProducts[i] = ((c[3] * 8 + c[2]) * 8 + c[1]) * 8 + c[0];
  }
}

void ReadDriverSettings(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  LONG v;
  auto isOne = [&](const char* name) -> DWORD { return ReadSetting(name, &v) && v == 1; };

  g.bForceAgpTextures = ReadSetting("Direct3DHAL.ForceAGPTextures", &v) && v != 0 &&
                        (block->dwDisplayCaps & DCAPS_AGP);
  g.dwPatchMode = ReadSetting("Direct3DHAL.PatchMode", &v) && static_cast<DWORD>(v) < 3
                      ? static_cast<DWORD>(v)
                      : 0;
  g.bZPatch = isOne("Direct3DHAL.ZPatch");
  g.bAdvancedDebug = isOne("Direct3DHAL.AdvancedDebug");
  g.bNoVBlankWait = isOne("Direct3DHAL.NoVBlankWait");
  if (g.bNoVBlankWait)
    board->dwDisplayOptions |= BOPT_NO_VBLANK_WAIT;
  else
    board->dwDisplayOptions &= ~BOPT_VBLANK_MASK;
  block->bFilterStretch = isOne("Direct3DHAL.FilterStretch");
  g.bFilterVideo = (ReadSetting("Direct3DHAL.FilterVideo", &v) && v == 0) ? 0 : 1;
  block->bRectAlloc = board->dwChipFamily == FAMILY_1 ? 1 : isOne("Direct3DHAL.RectAlloc");
  g.bNoFlip = isOne("Direct3DHAL.NoFlip");
  g.bAlwaysDither = isOne("Direct3DHAL.AlwaysDither");
  g.bAllow332Antialias = isOne("Direct3DHAL.Disable332AntiAlias") ? 0 : 1;
  g.bNullDriver = isOne("Direct3DHAL.NullDriver");
  g.lQuality = ReadSetting("Direct3DHAL.Quality", &v) ? v : 1;

  if (board->dwChipFamily != FAMILY_10) BuildPartialProductTable(block);
}
