/*
 * Opens a board's registry key and turns its values into driver state. OpenSettingsKey must run
 * first: it leaves the handle in the shared g.SettingsKey, and while that is 0 reads report absent
 * values and writes fail. Reads by Setting go through a table checked at compile time, which picks
 * the storage format and the default, and then down to the two readers by name. ReadDriverSettings
 * spreads the results over the globals, the board and the block, and ends with the partial product
 * table for chips outside family 10.
 */
#include "core/settings.h"

#include <cstring>
#include <string_view>

#include "core/exports.h"
#include "core/globals.h"

namespace {

// Selects the reader used by ReadSetting(Setting): ReadSetting by name for Text, ReadSettingDword
// for Word.
enum class SettingFormat : uint8_t {
  Text,  // signed decimal text
  Word,  // four raw bytes
};

// RowOf indexes these rows by the enumeration's number, so a new Setting needs its row at the same
// position; TableIsComplete stops the build otherwise.
struct SettingRow {
  Setting setting;
  const char* name;
  SettingFormat format;
  LONG byDefault;              // what an absent value reads as
  bool zeroIsDefault = false;  // a stored 0 reads as the default too
};

namespace table {
using enum Setting;
using enum SettingFormat;
// clang-format off
constexpr SettingRow kSettings[] = {
    {Initialised,             "Direct3DHAL.Initialised",             Text, 0},
    {NoDMA,                   "Direct3DHAL.NoDMA",                   Text, 0},
    {SubBuffers,              "Direct3DHAL.SubBuffers",              Text, MAX_SUB_BUFFERS, true},
    {No2DDMA,                 "Direct3DHAL.No2DDMA",                 Text, 0},
    {ForceAGPTextures,        "Direct3DHAL.ForceAGPTextures",        Text, 0},
    {PatchMode,               "Direct3DHAL.PatchMode",               Text, 0},
    {ZPatch,                  "Direct3DHAL.ZPatch",                  Text, 0},
    {AdvancedDebug,           "Direct3DHAL.AdvancedDebug",           Text, 0},
    {NoVBlankWait,            "Direct3DHAL.NoVBlankWait",            Text, 0},
    {FilterStretch,           "Direct3DHAL.FilterStretch",           Text, 0},
    {FilterVideo,             "Direct3DHAL.FilterVideo",             Text, 1},
    {RectAlloc,               "Direct3DHAL.RectAlloc",               Text, 0},
    {NoFlip,                  "Direct3DHAL.NoFlip",                  Text, 0},
    {AlwaysDither,            "Direct3DHAL.AlwaysDither",            Text, 0},
    {Disable332AntiAlias,     "Direct3DHAL.Disable332AntiAlias",     Text, 0},
    {NullDriver,              "Direct3DHAL.NullDriver",              Text, 0},
    {Quality,                 "Direct3DHAL.Quality",                 Text, 1},
    {SolvenkaMip,             "Direct3DHAL.SolvenkaMip",             Text, 1},
    {ReportTransparency,      "Direct3DHAL.ReportTransparency",      Text, 0},
    {NoDrawPrim,              "Direct3DHAL.NoDrawPrim",              Text, 0},
    {Disable,                 "Direct3DHAL.Disable",                 Text, 0},
    {DisableAntiAlias,        "Direct3DHAL.DisableAntiAlias",        Text, 0},
    {DisablePOW2,             "Direct3DHAL.DisablePOW2",             Text, 0},
    {GouraudAlpha,            "Direct3DHAL.GouraudAlpha",            Text, 0},
    {Enable8BitRGBTextures,   "Direct3DHAL.Enable8BitRGBTextures",   Text, 0},
    {EnableTrueColorTextures, "Direct3DHAL.EnableTrueColorTextures", Text, 0},
    {DisableAlphaTextures,    "Direct3DHAL.DisableAlphaTextures",    Text, 0},
    {EnableLUTTextures,       "Direct3DHAL.EnableLUTTextures",       Text, 1},
    {No3DDMA,                 "Direct3DHAL.No3DDMA",                 Text, 0},
    {DisableQuorb,            "Direct3DHAL.DisableQuorb",            Text, 0},
    {EnableDisconnects,       "Direct3DHAL.EnableDisconnects",       Text, 0},
    {MipMapLODBiasAdjust,     "Direct3DHAL.MipMapLODBiasAdjust",     Text, 0},
    {FastPerspective,         "Direct3DHAL.FastPerspective",         Text, 0},
    {SizeOfBuffer,            "RovedOZI.SizeOfBuffer",               Word, CLIENT_DEFAULT_KB, true},
    {NumberOfSubBuffers,      "RovedOZI.NumberOfSubBuffers",         Word, CLIENT_DEFAULT_QUEUE},
};
// clang-format on
}  // namespace table
using table::kSettings;

// One row per setting, in the enumeration's order, every name once.
constexpr bool TableIsComplete() {
  constexpr size_t n = static_cast<size_t>(Setting::Count);
  if (std::size(kSettings) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<size_t>(kSettings[i].setting) != i) return false;
    for (size_t j = 0; j < i; ++j)
      if (std::string_view(kSettings[i].name) == kSettings[j].name) return false;
  }
  return true;
}
static_assert(TableIsComplete());

// The index is not tested, so Setting::Count, which has no row, must not be passed.
const SettingRow& RowOf(Setting setting) { return kSettings[static_cast<size_t>(setting)]; }

}  // namespace

void OpenSettingsKey(DriverBlock* block) {
  const BoardBlock* board = block->lpBoard;
  static constexpr char kPrefix[] = "SOFTWARE\\";
  static constexpr char kSuffix[] = "\\DirectX";
  // The key name lives in memory other components write: bound it by its
  // field, and by what the path buffer can hold with prefix and suffix.
  const size_t nameLen = strnlen(board->szRegistryKey, sizeof board->szRegistryKey);
  // Each sizeof counts a terminator, hence the subtractions. Of the 52 bytes, 9 go to the prefix,
  // 8 to the suffix and 1 to the final terminator, which leaves 34 characters for the board's
  // name.
  const size_t room = SETTINGS_PATH_BUFFER - (sizeof kPrefix - 1) - (sizeof kSuffix - 1) - 1;
  // A length equal to the field size means strnlen met no terminator; such a name is refused, not
  // cut.
  if (nameLen == sizeof board->szRegistryKey || nameLen > room) {
    g.SettingsKey = 0;  // not opened: every setting takes its default
    return;
  }
  char path[SETTINGS_PATH_BUFFER];
  lstrcpyA(path, kPrefix);
  memcpy(path + sizeof kPrefix - 1, board->szRegistryKey, nameLen);
  // memcpy brought no terminator, and lstrcatA needs one to find the end of the name.
  path[sizeof kPrefix - 1 + nameLen] = 0;
  lstrcatA(path, kSuffix);
  HKEY key = 0;
  // A missing key is no error: the handle becomes 0 and the settings read as absent.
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
  // No digit is required: text such as "abc" leaves 0 here and still counts as a value.
  int64_t value = 0;
  for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
    value = value * 10 + (data[i] - '0');
    // Stops long digit runs before the 64-bit sum can overflow. 2147483648 itself passes, since it
    // is valid after a minus sign; the range test below rejects it when positive.
    if (value > int64_t{1} << 31) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<LONG>(value);
  return true;
}

DWORD ReadSetting(const char* name, LONG* out) {
  // Ten bytes bound the stored text, terminator included. A longer value makes the query fail with
  // ERROR_MORE_DATA and so reads as absent.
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
  // Starts at 0 so that a value stored with fewer than four bytes leaves the upper bytes clear. A
  // longer one fails the query and reads as absent.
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
  // Digits come out lowest first and are reversed below. The largest DWORD, 4294967295, has ten,
  // so text still has room for the terminator.
  char digits[11];
  // Testing at the end gives the value 0 its one digit.
  do {
    digits[len++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < len; ++i) text[i] = digits[len - 1 - i];
  // The value 1 needs 2 bytes but is stored with 4; 1234 takes 5.
  DWORD size = static_cast<DWORD>(len + 1) < 4 ? 4 : static_cast<DWORD>(len + 1);
  if (g.SettingsKey == 0) return 0;
  return RegSetValueExA(g.SettingsKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        size) == ERROR_SUCCESS
             ? 1
             : 0;
}

const char* SettingName(Setting setting) { return RowOf(setting).name; }

SettingValue ReadSetting(Setting setting) {
  const SettingRow& row = RowOf(setting);
  SettingValue v{};
  if (row.format == SettingFormat::Word) {
    DWORD word;
    v.present = ReadSettingDword(row.name, &word) != 0;
    v.value = static_cast<LONG>(word);
  } else {
    v.present = ReadSetting(row.name, &v.value) != 0;
  }
  // A stored 0 in SubBuffers becomes MAX_SUB_BUFFERS with present still true, so a caller can tell
  // it from an absent value.
  if (!v.present || (row.zeroIsDefault && v.value == 0)) v.value = row.byDefault;
  return v;
}

DWORD WriteSetting(Setting setting, DWORD value) {
  return WriteSetting(RowOf(setting).name, value);
}

namespace {
// Limits for BuildPartialProductTable: the bit that has code 1, the bit of the highest code, and
// how many codes one entry may hold.
struct PitchParams {
  DWORD lowBit, highBit, maxCodes;
};

PitchParams PitchParamsFor(const BoardBlock* board) {
  if (board->dwChipFamily == FAMILY_4) return {5, 10, 3};  // both device pairs
  return {5, 11, 4};
}
}  // namespace

// Splits each multiple of 32 up to 8192 into powers of two and packs a 3-bit code per power, the
// first one lowest. Bit b has code b - lowBit + 1, and 0 marks an unused place. For 96 = 32 + 64
// the codes are 1 and 2, so entry 3 is 2 * 8 + 1 = 17.
void BuildPartialProductTable(DriverBlock* block) {
  const PitchParams pp = PitchParamsFor(block->lpBoard);
  for (DWORD i = 0; i <= 256; ++i) {
    const DWORD w = i * 32;
    DWORD c[4] = {0, 0, 0, 0};
    DWORD n = 0;
    // The part from highBit up is expressed as repeats of the highest code. In family 4, 1056
    // gives m = 1 and code 6, then code 1 for the remaining 32: 1 * 8 + 6 = 14.
    const DWORD m = w >> pp.highBit;
    if (m > 0 && m <= pp.maxCodes)
      for (DWORD k = 0; k < m; ++k) c[k] = pp.highBit - pp.lowBit + 1;
    // Counts the repeats even when m exceeds maxCodes, which keeps the loop below from storing
    // anything: in family 4, 8192 gives m = 8 and entry 0.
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
  // Switches read this way stay off for any number but 1, unlike those read with NonZero.
  auto isOne = [](Setting setting) -> DWORD { return ReadSetting(setting).IsOne(); };

  g.bForceAgpTextures =
      ReadSetting(Setting::ForceAGPTextures).NonZero() && (block->dwDisplayCaps & DCAPS_AGP);
  // Taken as unsigned so that negative numbers fail the range test too: -1 becomes 0xFFFFFFFF and
  // ends as mode 0.
  const DWORD patchMode = ReadSetting(Setting::PatchMode).Word();
  g.dwPatchMode = patchMode < 3 ? patchMode : 0;
  g.bZPatch = isOne(Setting::ZPatch);
  g.bAdvancedDebug = isOne(Setting::AdvancedDebug);
  g.bNoVBlankWait = isOne(Setting::NoVBlankWait);
  // The board's word is updated in place, so the off case has to clear what an earlier read may
  // have set.
  if (g.bNoVBlankWait)
    board->dwDisplayOptions |= BOPT_NO_VBLANK_WAIT;
  else
    board->dwDisplayOptions &= ~BOPT_VBLANK_MASK;
  block->bFilterStretch = isOne(Setting::FilterStretch);
  g.bFilterVideo = ReadSetting(Setting::FilterVideo).NonZero();
  // Family 1 has this on whatever the registry says.
  block->bRectAlloc = board->dwChipFamily == FAMILY_1 ? 1 : isOne(Setting::RectAlloc);
  g.bNoFlip = isOne(Setting::NoFlip);
  g.bAlwaysDither = isOne(Setting::AlwaysDither);
  // The registry value disables while the global allows, hence the inversion; an absent value
  // allows.
  g.bAllow332Antialias = isOne(Setting::Disable332AntiAlias) ? 0 : 1;
  g.bNullDriver = isOne(Setting::NullDriver);
  g.lQuality = ReadSetting(Setting::Quality).value;

  if (board->dwChipFamily != FAMILY_10) BuildPartialProductTable(block);
}
