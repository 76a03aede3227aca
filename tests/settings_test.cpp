// The settings accessors, the one-time read and the pitch-code table.
#include <cstring>

#include "core/kernel.h"
#include "core/settings.h"
#include "tests/fixture.h"

namespace {

using sim::BoardConfig;

// Fixture for calling the accessors directly: it adds one FAMILY_4 board and opens its settings
// key without running DriverInit, so a test controls what is stored at the moment of each read.
// The accessors take no key argument; they work through g.SettingsKey, which is why some tests set
// it to 0 to stand for a key that did not open.
class SettingsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    config = Family(FAMILY_4, 9);
    board = &AddBoard(config);
    OpenSettingsKey(board->block());
    // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on an open
    // key.
    ASSERT_NE(g.SettingsKey, 0u);
  }
  // Stores the bytes exactly as given under the board's key, with no terminator added and no check
  // that they suit the type. This lets a test store values that are unterminated, too long or of
  // an unexpected type.
  void Raw(const char* name, std::vector<BYTE> bytes, DWORD type = REG_SZ) {
    world().SetRaw(KeyPath(config), name, type, std::move(bytes));
  }
  BoardConfig config;
  sim::Board* board = nullptr;
};

// One stored value and what ReadSetting must make of it: present is the expected return value, and
// value is the expected output, which is 0 when the read fails.
struct ParseCase {
  const char* name;
  std::vector<BYTE> data;
  DWORD type;
  DWORD present;
  LONG value;
};

// The characters of s plus the terminating zero, as string data is normally stored: "42" becomes
// three bytes. The terminator counts towards the reader's 10-byte limit, so nine characters are
// the most that fit in this form.
std::vector<BYTE> Text(const char* s) {
  std::vector<BYTE> v(s, s + strlen(s));
  v.push_back(0);
  return v;
}

TEST_F(SettingsTest, ReadSettingParsesDecimalText) {
  // The stored type does not steer the parse: a REG_DWORD is read as characters too, so the byte 1
  // gives 0 while the byte '5' followed by zeros gives 5. A sign uses up one of the ten bytes, so
  // "minInt" holds a minus and nine digits and reads -214748364. Text("1234567890") is eleven
  // bytes with its terminator and fails, although the same ten digits without one are accepted.
  const ParseCase cases[] = {
      {"plain", Text("42"), REG_SZ, 1, 42},
      {"blankThenMinus", Text(" -2"), REG_SZ, 1, -2},
      {"controlCharsThenPlus", Text("\t\r\n+7"), REG_SZ, 1, 7},
      {"hexReadsZero", Text("0x1"), REG_SZ, 1, 0},
      {"trailingJunk", Text("12ab"), REG_SZ, 1, 12},
      {"noDigits", Text("abc"), REG_SZ, 1, 0},
      {"empty", Text(""), REG_SZ, 1, 0},
      {"dwordOne", {1, 0, 0, 0}, REG_DWORD, 1, 0},
      {"dwordDigit", {'5', 0, 0, 0}, REG_DWORD, 1, 5},
      // Ten bytes with no terminator: parsed within the bytes read.
      {"tenDigitsNoTerminator",
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'},
       REG_SZ,
       1,
       1234567890},
      {"nineDigitsThenGarbage",
       {'2', '1', '4', '7', '4', '8', '3', '6', '4', 'x'},
       REG_SZ,
       1,
       214748364},
      // Past the 32-bit range: not a value.
      {"outOfRange", {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}, REG_SZ, 0, 0},
      {"minInt", {'-', '2', '1', '4', '7', '4', '8', '3', '6', '4'}, REG_SZ, 1, -214748364},
      // Longer than the 10-byte buffer: the query fails.
      {"tooLong", Text("1234567890"), REG_SZ, 0, 0},
  };
  for (const ParseCase& c : cases) {
    // Each pass overwrites the same value name, so only the bytes and the type differ between
    // cases.
    Raw("Direct3DHAL.Test", c.data, c.type);
    // No case expects 99, so a reader that returned without writing its output would be caught,
    // also in the cases that report failure.
    LONG v = 99;
    EXPECT_EQ(ReadSetting("Direct3DHAL.Test", &v), c.present) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  LONG v = 99;
  EXPECT_EQ(ReadSetting("Direct3DHAL.Absent", &v), 0u);
  EXPECT_EQ(v, 0);
}

TEST_F(SettingsTest, ReadSettingDwordReadsRawWords) {
  world().SetDword(KeyPath(config), "RovedOZI.SizeOfBuffer", 128);
  DWORD v = 7;
  EXPECT_EQ(ReadSettingDword("RovedOZI.SizeOfBuffer", &v), 1u);
  EXPECT_EQ(v, 128u);
  // Five bytes do not fit a DWORD. The read must fail and clear the output, not deliver the first
  // four bytes.
  Raw("RovedOZI.Long", {1, 2, 3, 4, 5}, REG_BINARY);
  EXPECT_EQ(ReadSettingDword("RovedOZI.Long", &v), 0u);
  EXPECT_EQ(v, 0u);
  // The failed read above left v at 0; without a new nonzero start, the absent case could not show
  // that the output is cleared.
  v = 7;
  EXPECT_EQ(ReadSettingDword("RovedOZI.NumberOfSubBuffers", &v), 0u);
  EXPECT_EQ(v, 0u);
}

TEST_F(SettingsTest, WriteSettingStoresDecimalText) {
  EXPECT_EQ(WriteSetting("Direct3DHAL.Initialised", 1), 1u);
  const sim::RegistryValue* v = world().Value(KeyPath(config), "Direct3DHAL.Initialised");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, REG_SZ);
  // A short number is padded with zeros to four bytes: '1' and three zeros, not just the digit and
  // one terminator.
  EXPECT_EQ(v->data, (std::vector<BYTE>{'1', 0, 0, 0}));
  // A longer number keeps all its digits and its terminator.
  EXPECT_EQ(WriteSetting("Direct3DHAL.Big", 4294967295u), 1u);
  // Checked in the simulated registry and not through ReadSetting: ten digits and a terminator
  // make eleven bytes, more than the reader's buffer takes.
  v = world().Value(KeyPath(config), "Direct3DHAL.Big");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(v->data.data()), "4294967295");
  // With no open key the write reports failure through its return value.
  g.SettingsKey = 0;
  EXPECT_EQ(WriteSetting("Direct3DHAL.Initialised", 1), 0u);
}

// Every setting the driver reads, by the name it is stored under, and what
// it reads as when absent.
struct SettingRowCase {
  // A new enumerator needs its own row in kSettingRows, or the count check below the table stops
  // the build. That check compares only the number of rows, so each setting has to be listed
  // exactly once.
  Setting setting;
  const char* name;
  // The value ReadSetting(Setting) hands back together with present == false. It is the default
  // itself, so a caller need not test present to get a usable number.
  LONG absent;
};

// clang-format off
const SettingRowCase kSettingRows[] = {
    {Setting::Initialised,             "Direct3DHAL.Initialised",             0},
    {Setting::NoDMA,                   "Direct3DHAL.NoDMA",                   0},
    {Setting::SubBuffers,              "Direct3DHAL.SubBuffers",              32},
    {Setting::No2DDMA,                 "Direct3DHAL.No2DDMA",                 0},
    {Setting::ForceAGPTextures,        "Direct3DHAL.ForceAGPTextures",        0},
    {Setting::PatchMode,               "Direct3DHAL.PatchMode",               0},
    {Setting::ZPatch,                  "Direct3DHAL.ZPatch",                  0},
    {Setting::AdvancedDebug,           "Direct3DHAL.AdvancedDebug",           0},
    {Setting::NoVBlankWait,            "Direct3DHAL.NoVBlankWait",            0},
    {Setting::FilterStretch,           "Direct3DHAL.FilterStretch",           0},
    {Setting::FilterVideo,             "Direct3DHAL.FilterVideo",             1},
    {Setting::RectAlloc,               "Direct3DHAL.RectAlloc",               0},
    {Setting::NoFlip,                  "Direct3DHAL.NoFlip",                  0},
    {Setting::AlwaysDither,            "Direct3DHAL.AlwaysDither",            0},
    {Setting::Disable332AntiAlias,     "Direct3DHAL.Disable332AntiAlias",     0},
    {Setting::NullDriver,              "Direct3DHAL.NullDriver",              0},
    {Setting::Quality,                 "Direct3DHAL.Quality",                 1},
    {Setting::SolvenkaMip,             "Direct3DHAL.SolvenkaMip",             1},
    {Setting::ReportTransparency,      "Direct3DHAL.ReportTransparency",      0},
    {Setting::NoDrawPrim,              "Direct3DHAL.NoDrawPrim",              0},
    {Setting::Disable,                 "Direct3DHAL.Disable",                 0},
    {Setting::DisableAntiAlias,        "Direct3DHAL.DisableAntiAlias",        0},
    {Setting::DisablePOW2,             "Direct3DHAL.DisablePOW2",             0},
    {Setting::GouraudAlpha,            "Direct3DHAL.GouraudAlpha",            0},
    {Setting::Enable8BitRGBTextures,   "Direct3DHAL.Enable8BitRGBTextures",   0},
    {Setting::EnableTrueColorTextures, "Direct3DHAL.EnableTrueColorTextures", 0},
    {Setting::DisableAlphaTextures,    "Direct3DHAL.DisableAlphaTextures",    0},
    {Setting::EnableLUTTextures,       "Direct3DHAL.EnableLUTTextures",       1},
    {Setting::No3DDMA,                 "Direct3DHAL.No3DDMA",                 0},
    {Setting::DisableQuorb,            "Direct3DHAL.DisableQuorb",            0},
    {Setting::EnableDisconnects,       "Direct3DHAL.EnableDisconnects",       0},
    {Setting::MipMapLODBiasAdjust,     "Direct3DHAL.MipMapLODBiasAdjust",     0},
    {Setting::FastPerspective,         "Direct3DHAL.FastPerspective",         0},
    {Setting::SizeOfBuffer,            "RovedOZI.SizeOfBuffer",               64},
    {Setting::NumberOfSubBuffers,      "RovedOZI.NumberOfSubBuffers",         2},
};
// clang-format on
static_assert(std::size(kSettingRows) == static_cast<size_t>(Setting::Count));

// Tells which settings are stored as a raw DWORD; the others are decimal text. The test below uses
// it to store each value in the form its setting is read in.
bool IsWord(Setting s) { return s == Setting::SizeOfBuffer || s == Setting::NumberOfSubBuffers; }

// Each setting is read under its own name: absent it reads as its default,
// stored it reads as stored (text, or the two raw words).
TEST_F(SettingsTest, EverySettingReadsUnderItsNameWithItsDefault) {
  for (const SettingRowCase& row : kSettingRows) {
    EXPECT_STREQ(SettingName(row.setting), row.name);
    // This read has to come before the store further down, while the row's name is still absent
    // from the key.
    const SettingValue absent = ReadSetting(row.setting);
    EXPECT_FALSE(absent.present) << row.name;
    EXPECT_EQ(absent.value, row.absent) << row.name;
    // 7 and -7 differ from every default in the table, so a stored value cannot be mistaken for a
    // fallback. The negative text also shows that the sign survives the read.
    if (IsWord(row.setting))
      world().SetDword(KeyPath(config), row.name, 7);
    else
      SetSetting(config, row.name, "-7");
    const SettingValue stored = ReadSetting(row.setting);
    EXPECT_TRUE(stored.present) << row.name;
    EXPECT_EQ(stored.value, IsWord(row.setting) ? 7 : -7) << row.name;
  }
}

// A stored 0 is a value, except where 0 stands for the default: the
// sub-buffer count and the client sub-buffer size.
TEST_F(SettingsTest, ZeroReadsAsTheDefaultOnlyWhereItMeansIt) {
  // The three settings set to 0 after this one default to 1, so a reader that took 0 for "absent"
  // would show up as a 1.
  SetSetting(config, "Direct3DHAL.SubBuffers", "0");
  SetSetting(config, "Direct3DHAL.Quality", "0");
  SetSetting(config, "Direct3DHAL.FilterVideo", "0");
  SetSetting(config, "Direct3DHAL.EnableLUTTextures", "0");
  world().SetDword(KeyPath(config), "RovedOZI.SizeOfBuffer", 0);
  world().SetDword(KeyPath(config), "RovedOZI.NumberOfSubBuffers", 0);
  const struct {
    Setting setting;
    LONG value;
  } cases[] = {
      {Setting::SubBuffers, 32},
      {Setting::SizeOfBuffer, 64},
      {Setting::Quality, 0},
      {Setting::FilterVideo, 0},
      {Setting::EnableLUTTextures, 0},
      {Setting::NumberOfSubBuffers, 0},  // the reader's clamp makes it 2
  };
  for (const auto& c : cases) {
    const SettingValue v = ReadSetting(c.setting);
    // present reports whether something is stored, not whether the stored number was used:
    // SubBuffers reads 32 here and still counts as present.
    EXPECT_TRUE(v.present) << SettingName(c.setting);
    EXPECT_EQ(v.value, c.value) << SettingName(c.setting);
  }
}

// The format is the setting's, not the stored type's: a raw word read as
// text parses its bytes, text read as a word gives its bytes; the forms
// each reader takes of the value.
TEST_F(SettingsTest, ValuesReadInTheSettingsOwnFormat) {
  world().SetDword(KeyPath(config), "Direct3DHAL.Quality", 1);
  // The three digits and the terminator make exactly four bytes, 31 32 38 00 in hexadecimal. Read
  // as a little-endian word they give 0x00383231, not 128.
  SetSetting(config, "RovedOZI.SizeOfBuffer", "128");
  // The top bit is set, so the signed value is negative; Word() must return the same 32 bits
  // unsigned.
  world().SetDword(KeyPath(config), "RovedOZI.NumberOfSubBuffers", 0xfffffff0u);
  SetSetting(config, "Direct3DHAL.PatchMode", "-1");
  // 2 separates the two tests a reader can apply: it is nonzero, but it is not one.
  SetSetting(config, "Direct3DHAL.NoDMA", "2");

  const SettingValue quality = ReadSetting(Setting::Quality);
  EXPECT_TRUE(quality.present);
  EXPECT_EQ(quality.value, 0) << "byte 1 is no digit";
  EXPECT_EQ(ReadSetting(Setting::SizeOfBuffer).Word(), 0x00383231u) << "'1' '2' '8' 0";
  EXPECT_EQ(ReadSetting(Setting::NumberOfSubBuffers).Word(), 0xfffffff0u);
  const SettingValue patch = ReadSetting(Setting::PatchMode);
  EXPECT_EQ(patch.value, -1);
  EXPECT_EQ(patch.Word(), 0xffffffffu);
  const SettingValue noDma = ReadSetting(Setting::NoDMA);
  EXPECT_TRUE(noDma.NonZero());
  EXPECT_FALSE(noDma.IsOne());
  EXPECT_TRUE(ReadSetting(Setting::SolvenkaMip).IsOne()) << "absent reads as 1";
  EXPECT_FALSE(ReadSetting(Setting::ZPatch).NonZero());
}

TEST_F(SettingsTest, WriteSettingByTheTableWritesUnderTheName) {
  EXPECT_EQ(WriteSetting(Setting::NoDMA, 0), 1u);
  const sim::RegistryValue* v = world().Value(KeyPath(config), "Direct3DHAL.NoDMA");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->data, (std::vector<BYTE>{'0', 0, 0, 0}));
  // NoDMA also defaults to 0, so only present can prove that the write reached the name the read
  // uses.
  const SettingValue back = ReadSetting(Setting::NoDMA);
  EXPECT_TRUE(back.present);
  EXPECT_EQ(back.value, 0);
  g.SettingsKey = 0;
  EXPECT_EQ(WriteSetting(Setting::NoDMA, 1), 0u);
  EXPECT_FALSE(ReadSetting(Setting::NoDMA).present) << "no key: every setting absent";
  // Without a key the defaults still apply: Quality gives 1, not 0.
  EXPECT_EQ(ReadSetting(Setting::Quality).value, 1);
}

TEST_F(BoardTest, SettingsKeyPathAndAccess) {
  BoardConfig c = Family(FAMILY_4, 9);
  // The prefix "SOFTWARE\" is 9 characters and the suffix "\DirectX" 8, so 34 more make 51, or 52
  // bytes with the terminator.
  c.registryKey = std::string(34, 'k');  // the longest name that fits the path buffer
  sim::Board& b = AddBoard(c);
  OpenSettingsKey(b.block());
  ASSERT_FALSE(world().registryLog.empty());
  const sim::RegistryEvent& open = world().registryLog.back();
  EXPECT_EQ(open.kind, sim::RegistryEvent::Open);
  // The simulated registry logs key names in lower case, so the expected path is lowered before
  // the comparison.
  EXPECT_EQ(open.key, sim::Lower("SOFTWARE\\" + c.registryKey + "\\DirectX"));
  EXPECT_EQ(open.access, 0x2001Bu);
  EXPECT_NE(g.SettingsKey, 0u);
}

TEST_F(BoardTest, AKeyNameThatDoesNotFitOpensNothingAndEverySettingDefaults) {
  // 35 is one character past the longest name that fits; 64 leaves no room for a terminator in the
  // board's name field, so the length has to be bounded by the field and not by a search for the
  // zero.
  for (size_t len : {35u, 64u}) {
    sim::FreshMachine();
    BoardConfig c = Family(FAMILY_4, 9);
    c.registryKey = std::string(len, 'n');  // 64: fills the field, no terminator
    sim::Board& b = AddBoard(c);
    // Stored so that the outcome shows whether it was read: had the key been opened, NoDMA = 1
    // would have moved the board off PATH_DMA.
    SetSetting(c, "Direct3DHAL.NoDMA", "1");
    ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
    EXPECT_EQ(g.SettingsKey, 0u) << len;
    // The open must not even be attempted with a shortened path, which could name some other key.
    for (const auto& e : world().registryLog) EXPECT_NE(e.kind, sim::RegistryEvent::Open) << len;
    EXPECT_EQ(b.board()->dwCommandPath, PATH_DMA) << "NoDMA takes its default";
  }
}

TEST_F(BoardTest, MissingKeyGivesDefaults) {
  BoardConfig c = Family(FAMILY_4, 9);
  // Here the name fits but the key does not exist, so the open itself fails. DriverInit must still
  // succeed.
  c.createRegistryKey = false;
  sim::Board& b = AddBoard(c);
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  EXPECT_EQ(g.SettingsKey, 0u);
  EXPECT_EQ(g.bFilterVideo, 1u);
  EXPECT_EQ(g.lQuality, 1);
  // Stored as a "disable" setting but kept as an "allow" flag: the default 0 of
  // Disable332AntiAlias becomes 1 here.
  EXPECT_EQ(g.bAllow332Antialias, 1u);
  EXPECT_EQ(b.board()->dwSubBufferCount, 32u);
}

// One stored text, the board it is stored for, and the driver state expected after DriverInit. The
// result is fetched through a function because some settings end up in the shared data g and
// others in the board's DriverBlock.
struct DriverSettingCase {
  const char* name;
  const char* value;
  DWORD family;
  DWORD displayCaps;
  std::function<DWORD(const DriverBlock*)> read;
  DWORD expected;
};

TEST_F(BoardTest, ReadDriverSettingsTable) {
  // Turns a pointer to a SharedData member into a reader that ignores the block. The member
  // pointer is captured by value, so the reader stays valid after G returns.
  auto G = [](DWORD SharedData::*f) { return [f](const DriverBlock*) { return g.*f; }; };
  // The rows show how DriverInit narrows the parsed number. ZPatch takes effect only for exactly
  // 1, so "2" leaves it off, while FilterVideo is on for "2" and off for "0x1", which parses as 0.
  // PatchMode keeps 2 but turns 3 and -1 into 0. Disable332AntiAlias at "3" still allows the
  // feature. RectAlloc is on for family 1 even when "0" is stored. Quality keeps its sign, hence
  // the casts.
  const DriverSettingCase cases[] = {
      {"Direct3DHAL.ForceAGPTextures", "1", 4, DCAPS_AGP, G(&SharedData::bForceAgpTextures), 1},
      {"Direct3DHAL.ForceAGPTextures", "5", 4, 0, G(&SharedData::bForceAgpTextures), 0},
      {"Direct3DHAL.PatchMode", "2", 4, 0, G(&SharedData::dwPatchMode), 2},
      {"Direct3DHAL.PatchMode", "3", 4, 0, G(&SharedData::dwPatchMode), 0},
      {"Direct3DHAL.PatchMode", "-1", 4, 0, G(&SharedData::dwPatchMode), 0},
      {"Direct3DHAL.ZPatch", "1", 4, 0, G(&SharedData::bZPatch), 1},
      {"Direct3DHAL.ZPatch", "2", 4, 0, G(&SharedData::bZPatch), 0},
      {"Direct3DHAL.AdvancedDebug", "1", 4, 0, G(&SharedData::bAdvancedDebug), 1},
      {"Direct3DHAL.FilterStretch", "1", 4, 0,
       [](const DriverBlock* b) { return b->bFilterStretch; }, 1},
      {"Direct3DHAL.FilterVideo", "0x1", 4, 0, G(&SharedData::bFilterVideo), 0},
      {"Direct3DHAL.FilterVideo", "2", 4, 0, G(&SharedData::bFilterVideo), 1},
      {"Direct3DHAL.RectAlloc", "1", 4, 0, [](const DriverBlock* b) { return b->bRectAlloc; }, 1},
      {"Direct3DHAL.RectAlloc", "2", 4, 0, [](const DriverBlock* b) { return b->bRectAlloc; }, 0},
      {"Direct3DHAL.RectAlloc", "0", 1, 0, [](const DriverBlock* b) { return b->bRectAlloc; }, 1},
      {"Direct3DHAL.NoFlip", "1", 4, 0, G(&SharedData::bNoFlip), 1},
      {"Direct3DHAL.AlwaysDither", "1", 4, 0, G(&SharedData::bAlwaysDither), 1},
      {"Direct3DHAL.Disable332AntiAlias", "1", 4, 0, G(&SharedData::bAllow332Antialias), 0},
      {"Direct3DHAL.Disable332AntiAlias", "3", 4, 0, G(&SharedData::bAllow332Antialias), 1},
      {"Direct3DHAL.NullDriver", "1", 4, 0, G(&SharedData::bNullDriver), 1},
      {"Direct3DHAL.Quality", " -2", 4, 0,
       [](const DriverBlock*) { return static_cast<DWORD>(g.lQuality); }, static_cast<DWORD>(-2)},
      {"Direct3DHAL.Quality", "0", 4, 0,
       [](const DriverBlock*) { return static_cast<DWORD>(g.lQuality); }, 0},
  };
  for (const auto& k : cases) {
    sim::FreshMachine();
    BoardConfig c = Family(k.family, k.family == 1 ? 2 : 9);
    c.displayCaps = k.displayCaps;
    sim::Board& b = AddBoard(c);
    // The setting has to be stored before DriverInit, which reads the settings and fills the
    // fields checked below.
    SetSetting(c, k.name, k.value);
    ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
    EXPECT_EQ(k.read(b.block()), k.expected) << k.name << " = \"" << k.value << "\"";
  }
}

TEST_F(BoardTest, NoVBlankWaitSetsOrClearsTheDisplayOptions) {
  for (const char* value : {"1", "0"}) {
    sim::FreshMachine();
    BoardConfig c = Family(FAMILY_4, 9);
    sim::Board& b = AddBoard(c);
    // The start value is chosen so that both runs must change something. For "1" the mask leaves
    // 0x10000, and DriverInit has to add 0x200. For "0" the full 0x10600 stays, and DriverInit has
    // to clear 0x200 and 0x400. Bit 0x10000 must survive in both.
    b.board()->dwDisplayOptions = 0x10600 & (value[0] == '1' ? 0x10000 : 0xffffffff);
    SetSetting(c, "Direct3DHAL.NoVBlankWait", value);
    ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
    EXPECT_EQ(b.board()->dwDisplayOptions, value[0] == '1' ? 0x10200u : 0x10000u) << value;
    EXPECT_EQ(g.bNoVBlankWait, value[0] == '1' ? 1u : 0u);
  }
}

TEST_F(BoardTest, PitchCodeTable) {
  // The expected code depends on family and device as well as width: 2048 gives 7 on family 1 but
  // 0x36 on family 4 device 9, and 8192 gives 0xFFF on families 1 and 7 but 0 on family 4 device
  // 9.
  struct {
    DWORD family, device, width, code;
  } cases[] = {
      {1, 2, 0, 0},    {1, 2, 32, 1},        {1, 2, 640, 0x2B},   {1, 2, 1024, 6},
      {1, 2, 2048, 7}, {1, 2, 3072, 0x37},   {1, 2, 8192, 0xFFF}, {1, 2, 2016, 0x8D1},
      {4, 9, 1024, 6}, {4, 9, 640, 0x2B},    {4, 9, 2048, 0x36},  {4, 9, 4096, 0},
      {4, 9, 8192, 0}, {4, 0x3d07, 1024, 6}, {4, 4, 1024, 6},     {7, 1, 8192, 0xFFF},
  };
  for (const auto& k : cases) {
    sim::FreshMachine();
    DriverBlock* block = Init(Family(k.family, k.device));
    ASSERT_NE(block, nullptr);
    // The table has one entry per 32 units of width: 640 is entry 20 and 2016 entry 63. Width 8192
    // is entry 256, so the array needs at least 257 entries.
    EXPECT_EQ(block->adwPartialProducts[k.width / 32], k.code)
        << "family " << k.family << " device " << k.device << " width " << k.width;
  }
  // Family 10 has no table: the block's words stay as they were.
  sim::FreshMachine();
  sim::Board& b = AddBoard(Family(FAMILY_10, 0x20));
  // Filled before DriverInit with a value that is not 0, because 0 is itself a table entry and
  // would not show whether the words had been written.
  for (DWORD& w : b.block()->adwPartialProducts) w = 0xABCD;
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  for (DWORD w : b.block()->adwPartialProducts) EXPECT_EQ(w, 0xABCDu);
}

// --- Kernel-driver requests ---

TEST_F(BoardTest, KernelMemoryRequests) {
  // Marker values: a failed allocation must leave both of the caller's variables untouched.
  DWORD handle = 0x11;
  FLATPTR linear = 0x33;
  world().failAllocations = 1;
  EXPECT_EQ(AllocKernelMemory(&handle, &linear, 4096), 0u);
  EXPECT_EQ(handle, 0x11u);
  EXPECT_EQ(linear, 0x33u);
  world().allocReturnsZero = true;
  EXPECT_EQ(AllocKernelMemory(&handle, &linear, 4096), 0u) << "a zero address is a failure";
  EXPECT_EQ(handle, 0x11u);
  world().allocReturnsZero = false;
  ASSERT_EQ(AllocKernelMemory(&handle, &linear, 4096), 1u);
  EXPECT_NE(linear, 0u);
  ASSERT_EQ(world().kernelMemory.size(), 1u);
  // This refers to an element of the call log, which grows with later requests, so it is used only
  // until the next one is sent. The request is copied into sent for the field checks.
  const sim::KernelCall& alloc = world().kernelCalls.back();
  EXPECT_EQ(alloc.code, 3u);
  KernelMemoryRequest sent;
  ASSERT_EQ(alloc.in.size(), sizeof sent);
  memcpy(&sent, alloc.in.data(), sizeof sent);
  EXPECT_EQ(sent.dwSize, 24u);
  EXPECT_EQ(sent.dwOp, KMEM_ALLOC);
  EXPECT_EQ(sent.dwBytes, 4096u);
  // Handle and address go out as 0 although the caller's variables held 0x11 and 0x33: for an
  // allocation they are results, not inputs.
  EXPECT_EQ(sent.dwHandle, 0u);
  EXPECT_EQ(sent.fpLinear, 0u);

  FreeKernelMemory(handle, linear);
  EXPECT_TRUE(world().kernelMemory.empty());
  memcpy(&sent, world().kernelCalls.back().in.data(), sizeof sent);
  EXPECT_EQ(sent.dwOp, KMEM_FREE);
  // A free names the block by its handle and sends no size.
  EXPECT_EQ(sent.dwBytes, 0u);
  EXPECT_EQ(sent.dwHandle, handle);
  // A free the kernel driver no longer knows is still sent.
  const size_t calls = world().kernelCalls.size();
  FreeKernelMemory(handle, linear);
  EXPECT_EQ(world().kernelCalls.size(), calls + 1);
  // With no device nothing reaches the kernel driver.
  world().failDeviceOpen = true;
  FreeKernelMemory(handle, linear);
  EXPECT_EQ(AllocKernelMemory(&handle, &linear, 16), 0u);
  // Still the count from before the device became unavailable: neither the free nor the allocation
  // got through.
  EXPECT_EQ(world().kernelCalls.size(), calls + 1);
  // Covers the whole test: the device handles opened for the requests are closed again, after
  // failed requests too.
  EXPECT_EQ(world().openHandles, 0);
}

TEST_F(BoardTest, GrowContextTableChainsAPage) {
  sim::Board& b = AddBoard(Family(FAMILY_4, 9));
  EXPECT_EQ(b.board()->lpContextPages->lpNext, nullptr);
  EXPECT_NE(GrowContextTable(b.board()), 0);
  ASSERT_NE(b.board()->lpContextPages->lpNext, nullptr);
  const sim::KernelCall& call = world().kernelCalls.back();
  EXPECT_EQ(call.code, 2u);
  BoardBlock* sent;
  // The request's input is the address of the board block itself, not a copy of the block. Four
  // bytes fill the pointer only where pointers are 32 bits wide, so this check relies on a 32-bit
  // build.
  memcpy(&sent, call.in.data(), 4);
  EXPECT_EQ(sent, b.board());
  // Indexed by the request code checked above, so only this kind of request is made to fail;
  // GrowContextTable then reports 0.
  world().failRequest[2] = true;
  EXPECT_EQ(GrowContextTable(b.board()), 0);
}

TEST_F(BoardTest, VideoPortRequestCarriesItsRecord) {
  VideoPortRequest r{36, 0x77, VPR_OPEN, 0, 0, 0, {}};
  // The same record is passed as input and output, so the reply overwrites r and the new handle is
  // read from it.
  EXPECT_EQ(KernelDriverRequest(KD_IOCTL_VIDEO_PORT, &r, sizeof r, &r, sizeof r), 1u);
  EXPECT_NE(r.dwHandle, 0u);
  world().failRequest[6] = true;
  EXPECT_EQ(KernelDriverRequest(KD_IOCTL_VIDEO_PORT, &r, sizeof r, &r, sizeof r), 0u);
  // Neither the successful nor the failed request may leave the device open.
  EXPECT_EQ(world().openHandles, 0);
}

}  // namespace
