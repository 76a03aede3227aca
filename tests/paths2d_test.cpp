// The command-path switches, MakeDirectDrawCurrent, the 2D state per
// family, the 2D pixel size and the mode rebuild, through the simulated chip.
#include <ostream>
#include <utility>
#include <vector>

#include "tests/stream_fixture.h"

namespace {

using Writes = std::vector<std::pair<DWORD, DWORD>>;

// Keeps the writes of one source, in order, and drops all but register and value, so that a FIFO
// trace and a DMA trace can be compared for equality.
Writes StreamWrites(const sim::Chip& chip, sim::Source source) {
  Writes out;
  for (const sim::RegisterWrite& w : chip.CoreWrites(source)) out.push_back({w.reg, w.value});
  return out;
}

// The 2D state as the family's list gives it, then the pixel-size command.
Writes Expected2DState(const DriverBlock* block, DWORD pitch) {
  // The caller passes pitch separately because this runs after LoadDirectDrawState, when
  // dwCurPitchCode already holds the code chosen by the final pixel-size selection and no longer
  // the one the list was written with.
  const DWORD family = block->lpBoard->dwChipFamily;
  // Height in the upper half, width in the lower: an extent width of 800 - 16 = 784 gives 0x310 in
  // the low 16 bits.
  const DWORD ext = block->dwExtentHeight << 16 | block->dwExtentWidth;
  const DWORD code = block->dwPixelSizeCode;
  Writes w = {{0x014, 0}, {0x034, 0}, {0x035, 0},      {0x030, 0},          {0x0fc, 0},
              {0x0d2, 0}, {0x101, 0}, {0x100, 0},      {0x130, 0},          {0x131, 0},
              {0x134, 0}, {0x103, 0}, {0x105, 0},      {0x181, 0},          {0x180, 0},
              {0x018, 0}, {0x119, 0}, {0x155, 0},      {0x158, 0xFFFFFFFF}, {0x104, 0xFFFFFFFF},
              {0x157, 1}, {0x031, 0}, {0x032, ext},    {0x033, ext},        {0x039, 0},
              {0x001, 0}, {0x003, 0}, {0x005, 0x10000}};
  // Family 10 adds 23 pairs of its own. The 24th entry, 0x018, is the pixel-size command that
  // closes the sequence; at 32 bits the code is 2, so it carries 0.
  const Writes f10 = {{0x5e0, 1}, {0x5dc, 1}, {0x6a6, 0},       {0x6a3, 0},       {0x6a9, 0},
                      {0x604, 0}, {0x5d4, 0}, {0x5e2, 0},       {0x6a4, 0},       {0x6a0, 0},
                      {0x118, 0}, {0x5f5, 0}, {0x5f4, 0x12000}, {0x680, 0},       {0x681, 0},
                      {0x070, 0}, {0x0d0, 0}, {0x1e3, 0},       {0x09c, 0},       {0x09b, 0},
                      {0x098, 0}, {0x09a, 0}, {0x108, 0},       {0x018, 2 - code}};
  // Families 1 and 4 share these four writes. Family 4 then clears 0x150 and 0x102 again at the
  // head of its own list, so the values written here do not survive there.
  const Writes group3 = {{0x110, pitch}, {0x150, pitch}, {0x152, 0}, {0x102, block->dwConfig2D}};
  // An 8-bit display gives 0x20 + 0xE = 0x2E whatever dwPixelMask holds; other depths add
  // dwPixelMask to 0x20.
  const DWORD texel = 0x20 + (block->ddpfDisplay.dwRGBBitCount == 8 ? 0xE : block->dwPixelMask);
  // 0x0ce, 0x0b1 and 0x0b2 are cleared first and get their real values later in the list. With
  // code 1 and pitch 0x123, 0x0b1 ends as (1 << 19) + 0x123 = 0x80123. The pixel size goes to
  // 0x15a as the plain code, not as 2 - code.
  const Writes f4 = {{0x150, 0},     {0x15f, 0}, {0x102, 0},        {0x118, 0},
                     {0x0ce, 0},     {0x0b1, 0}, {0x0b2, 0},        {0x0cf, 0},
                     {0x0d0, 0},     {0x1e0, 0}, {0x0f9, 0x7F8000}, {0x0b0, 0},
                     {0x098, 0},     {0x09b, 0}, {0x0ce, 0x17601},  {0x0b1, (code << 19) + pitch},
                     {0x0b2, texel}, {0x119, 0}, {0x130, 0x40000},  {0x15a, code}};
  // Some registers appear twice, and 0x119, 0x130 and 0x134 replace the zeros of the common part.
  // The comparison is on the whole sequence, so repeated writes and their order count, not just
  // the final register contents.
  const Writes f1 = {{0x090, 0}, {0x070, 0},    {0x0d0, 0},    {0x1e3, 0},
                     {0x09c, 0}, {0x09b, 0},    {0x098, 0},    {0x09a, 0},
                     {0x09c, 0}, {0x0d0, 0},    {0x090, 0},    {0x070, 0},
                     {0x119, 2}, {0x130, 0x18}, {0x134, 0x79}, {0x018, 2 - code}};
  // Appends to w in call order; the common part must already be there.
  auto add = [&w](const Writes& more) { w.insert(w.end(), more.begin(), more.end()); };
  if (family == FAMILY_10) {
    add(f10);
  } else {
    add(group3);
    add(family == FAMILY_4 ? f4 : f1);
  }
  // The order is the common 28 pairs, the shared four for families 1 and 4, then the family's own
  // list ending in its pixel-size command.
  return w;
}

// pixelSize is a PSIZE_ code, not a bit count; it also indexes aSizeWords in the test.
struct StateCase {
  const char* name;
  DWORD family, device, width, height, pixelSize;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const StateCase& k, std::ostream* os) { *os << k.name; }

class DirectDrawStateTest : public StreamTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(DirectDrawStateTest, LoadsTheFamilysRegisterSequence) {
  const StateCase& sc = GetParam();
  sim::BoardConfig c = Family(sc.family, sc.device);
  c.mode = {sc.width, sc.height, sc.pixelSize, 0xF800};
  sim::Board& b = AddBoard(c);
  // Must be set before DriverInit, which turns it into bNo2DDma; with it the state goes out
  // through the FIFO, where StreamWrites looks for it.
  SetSetting(c, "Direct3DHAL.NoDMA", "1");
  block = DriverInit(b.contexts[0]);
  ASSERT_NE(block, nullptr);
  Ready2D();
  // 0x123 and 0x77 differ on purpose: the list must carry the pitch code current on entry, and the
  // pixel-size selection at the end must replace it with the one from aSizeWords.
  block->dwCurPitchCode = 0x123;
  block->dwConfig2D = 0x32e02;
  block->aSizeWords[sc.pixelSize].dwPitchCode = 0x77;
  block->dwExtentWidth = sc.width - 16;
  chip().fifoSpace = 16;  // every group must wait for its own room

  LoadDirectDrawState(block);

  // Both codes are checked: 0x123 inside the writes, 0x77 in the block afterwards.
  EXPECT_EQ(StreamWrites(chip(), sim::Source::Fifo), Expected2DState(block, 0x123));
  EXPECT_EQ(block->dwCurPitchCode, 0x77u) << "the pixel size selected last";
  EXPECT_EQ(block->dwCurPixelSizeCode, sc.pixelSize);
  // Charges of 16 per group (family 10: 16 + 7 for its 23 pairs) and one
  // for the pixel size; the chip checks that no group wrote past its room.
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 5u);
  // Where returns positions in the trace, so comparing two of its results checks the order of the
  // accesses.
  const auto control = Where([](const auto& r) { return IsWrite(r, RW_DmaControl); });
  if (sc.family == FAMILY_4) {
    ASSERT_EQ(control.size(), 1u);
    const auto palette = Where([](const auto& r) { return IsCore(r, reg::Reg0x09bPaletteMode); });
    const auto fetch = Where([](const auto& r) { return IsCore(r, reg::TexFetchControl); });
    // The single DMA control write must fall after the last palette-mode write and before the last
    // texture-fetch write.
    EXPECT_LT(palette.back(), control[0]);
    EXPECT_GT(fetch.back(), control[0]);
    // First written with the pitch code and dwConfig2D, then cleared.
    EXPECT_EQ(chip().CoreRegister(reg::FramebufferReadControl), 0u);
    EXPECT_EQ(chip().CoreRegister(reg::AlphaBlendControl), 0u);
  } else {
    EXPECT_TRUE(control.empty());
  }
}

// The 8-bit family 4 case is there for the palettised branch of the expected texel word; the other
// cases take the dwPixelMask branch or do not use that word.
INSTANTIATE_TEST_SUITE_P(
    Families, DirectDrawStateTest,
    ::testing::Values(StateCase{"family1", FAMILY_1, 2, 800, 600, PSIZE_16BPP},
                      StateCase{"family4", FAMILY_4, 9, 1024, 768, PSIZE_16BPP},
                      StateCase{"family4Palettised", FAMILY_4, 4, 640, 480, PSIZE_8BPP},
                      StateCase{"family10", FAMILY_10, 0x20, 800, 600, PSIZE_32BPP}),
    [](const auto& info) { return std::string(info.param.name); });

// The same writers on the FIFO path and on the DMA path give the same
// register writes.
TEST_F(StreamTest, TwoDStateIsTheSameOnTheFifoAndTheDmaPath) {
  for (DWORD family : {FAMILY_1, FAMILY_4, FAMILY_10}) {
    // Each family starts from a fresh machine, so boards and settings of the previous round do not
    // carry over.
    sim::FreshMachine();
    const DWORD device = family == FAMILY_1 ? 2 : family == FAMILY_4 ? 9 : 0x20;
    sim::BoardConfig fifo = Family(family, device);
    // The two boards need different registry keys: NoDMA is set under the first key only, and the
    // second board must keep its DMA path.
    fifo.registryKey = "ZuvexFifo";
    sim::BoardConfig dma = Family(family, device);
    dma.registryKey = "ZuvexDma";
    sim::Board& a = AddBoard(fifo);
    sim::Board& b = AddBoard(dma);
    SetSetting(fifo, "Direct3DHAL.NoDMA", "1");
    // The first set-up after the load frees its board's DMA buffers.
    DriverBlock* db = DriverInit(b.contexts[0]);
    DriverBlock* fa = DriverInit(a.contexts[0]);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(fa->bNo2DDma, 1u);
    ASSERT_EQ(db->bNo2DDma, 0u);
    RebuildModeState(fa);
    RebuildModeState(db);
    // Words on the DMA path wait in a sub-buffer. They must be submitted and then drained before
    // the chip's trace shows them; the FIFO board needs neither step.
    FlushCommandStream(db);
    DrainDma(db);
    const Writes viaFifo = StreamWrites(*a.chip, sim::Source::Fifo);
    const Writes viaDma = StreamWrites(*b.chip, sim::Source::Dma);
    // Guards the next comparison, which two empty lists would also pass.
    EXPECT_GT(viaFifo.size(), 40u) << family;
    EXPECT_EQ(viaFifo, viaDma) << "family " << family;
    // Neither board may mix paths: a stray write through the other one would be missing from the
    // lists compared above.
    EXPECT_TRUE(StreamWrites(*a.chip, sim::Source::Dma).empty());
    EXPECT_TRUE(StreamWrites(*b.chip, sim::Source::Fifo).empty());
    EXPECT_TRUE(a.chip->errors.empty() && b.chip->errors.empty())
        << a.chip->ErrorReport() << b.chip->ErrorReport();
  }
}

// --- MakeDirectDrawCurrent and the path switches ---

class CurrentTest : public StreamTest {
 protected:
  // Starts with a ring, so the DMA path is available, and clears the trace so that the tests see
  // just their own accesses and not those of the start-up.
  void SetUp() override {
    StreamTest::SetUp();
    ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
    chip().ClearTrace();
  }
  // A context switch is recognised by its write to the interrupt enable register.
  bool SwitchedContexts() {
    return !Where([](const auto& r) { return IsWrite(r, RW_IntEnable); }).empty();
  }
  // Counts loads of the 2D state, with ClipRectMax as the marker since one load writes it once.
  // Pending DMA words are submitted first, and direct writes are left out because they did not
  // come through the command stream. Calling this changes the stream, so it belongs after checks
  // on the trace.
  size_t StateWords() {
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainDma(block);
    return Where([](const auto& r) {
             return IsCore(r, reg::ClipRectMax) && r.source != sim::Source::Direct;
           })
        .size();
  }
};

// Context 3 is current after the start, so the call has to do all its steps: switch context,
// choose the path from bNo2DDma and load the state.
TEST_F(CurrentTest, SwitchesToContext5ThenChoosesThePathAndLoadsThe2DState) {
  ASSERT_EQ(board()->dwCurrentContext, 3u);
  MakeDirectDrawCurrent(block);
  EXPECT_TRUE(SwitchedContexts());
  EXPECT_EQ(board()->dwCurrentContext, 5u);
  EXPECT_EQ(board()->dwCommandPath, PATH_DMA) << "bNo2DDma 0";
  EXPECT_EQ(board()->dwLoadedState, LOADED_2D);
  EXPECT_EQ(StateWords(), 1u);
}

// Two cases with context 5 already current: a foreign loaded state brings a reload without a
// context switch, and a matching state brings no access at all.
TEST_F(CurrentTest, WithContext5CurrentReloadsOnlyWhenAnotherStateIsLoaded) {
  MakeDirectDrawCurrent(block);
  FlushCommandStream(block);
  DrainDma(block);
  chip().ClearTrace();
  board()->dwLoadedState = 0x12345678;  // a Direct3D context's state
  MakeDirectDrawCurrent(block);
  EXPECT_FALSE(SwitchedContexts());
  EXPECT_FALSE(Synced()) << "the path in force stays: no drain, no sync";
  EXPECT_EQ(board()->dwLoadedState, LOADED_2D);
  EXPECT_EQ(StateWords(), 1u);

  chip().ClearTrace();
  // bNo2DDma is 0, so a path choice would go back to DMA. The path staying on FIFO shows that the
  // call returns before it gets that far.
  board()->dwCommandPath = PATH_FIFO;
  MakeDirectDrawCurrent(block);
  EXPECT_TRUE(chip().trace.empty());
  EXPECT_EQ(board()->dwCommandPath, PATH_FIFO) << "nothing to do: no path switch either";
}

// The path after the start is DMA, so the first call has nothing to do. The field is then set by
// hand to test the FIFO side the same way.
TEST_F(CurrentTest, ASwitchToThePathInForceDoesNothing) {
  SwitchToDmaPath(block, board());
  EXPECT_TRUE(chip().trace.empty());
  board()->dwCommandPath = PATH_FIFO;
  SwitchToFifoPath(block, board());
  EXPECT_TRUE(chip().trace.empty());
}

TEST_F(CurrentTest, LeavingTheDmaPathSubmitsDrainsAndSyncs) {
  // Leaves the 2D state unsubmitted in the current sub-buffer, which gives the switch below
  // something to flush.
  MakeDirectDrawCurrent(block);
  chip().ClearTrace();
  SwitchToFifoPath(block, board());
  const auto words = Where([](const auto& r) { return IsCore(r, reg::ClipRectMax); });
  const auto sync = Where([](const auto& r) { return IsCore(r, reg::SyncMarker); });
  ASSERT_EQ(words.size(), 1u) << "the 2D state left in the sub-buffer went out first";
  ASSERT_EQ(sync.size(), 1u);
  // The leftover words must reach the chip before the sync marker; otherwise the sync would not
  // cover them and FIFO writes could overtake them.
  EXPECT_LT(words[0], sync[0]);
  EXPECT_EQ(board()->dwCommandPath, PATH_FIFO);
  EXPECT_EQ(board()->pWrite, FifoWindowStart(block));
  EXPECT_EQ(board()->dwDmaFlags & DMAF_IDLE, DMAF_IDLE);

  chip().ClearTrace();
  // Sub-buffer 3 is an arbitrary choice that shows the write pointer comes from dwCurSubBuffer:
  // going back to DMA syncs, submits nothing and points pWrite at the start of that sub-buffer.
  board()->dwCurSubBuffer = 3;
  SwitchToDmaPath(block, board());
  EXPECT_TRUE(Synced());
  EXPECT_TRUE(chip().transfers.empty());
  EXPECT_EQ(board()->dwCommandPath, PATH_DMA);
  EXPECT_EQ(board()->pWrite, reinterpret_cast<DWORD*>(Sub(3).fpStart));
}

TEST_F(StreamTest, ABlockWithoutARingStaysOnTheFifo) {
  ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
  // PATH_RESET equals neither path, so the early return for a path already in force does not apply
  // and the fallback to the FIFO is really exercised.
  board()->dwCommandPath = PATH_RESET;
  SwitchToDmaPath(block, board());
  EXPECT_EQ(board()->dwCommandPath, PATH_FIFO);
  EXPECT_EQ(board()->pWrite, FifoWindowStart(block));
}

// --- Select2DPixelSize ---

struct SizeCase {
  const char* name;
  DWORD family, device, code;
  DWORD reg;  // 0: nothing written
  DWORD value;
};

void PrintTo(const SizeCase& k, std::ostream* os) { *os << k.name; }

class PixelSizeTest : public StreamTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PixelSizeTest, PointsThe2DEngineAtAPixelSize) {
  const SizeCase& sc = GetParam();
  ASSERT_NE(Start(sc.family, sc.device, false), nullptr);
  Ready2D();
  // Every entry gets its own values, so the pitch code found afterwards tells which entry was
  // used: code 1 must leave 0x11.
  for (DWORD i = 0; i < PSIZE_COUNT; ++i) block->aSizeWords[i] = {0x10 + i, 0x20 + i};
  // 9 matches none of the codes or pitch codes a successful call can store here, so a refused call
  // that changed either field would show.
  block->dwCurPixelSizeCode = 9;
  block->dwCurPitchCode = 9;
  const DWORD done = Select2DPixelSize(block, sc.code);
  const Writes written = StreamWrites(chip(), sim::Source::Fifo);
  if (!sc.reg) {
    EXPECT_EQ(done, 0u);
    // A refused code must be turned down before any access to the chip, even a read of the FIFO
    // space.
    EXPECT_TRUE(chip().trace.empty());
    EXPECT_EQ(block->dwCurPixelSizeCode, 9u);
    EXPECT_EQ(block->dwCurPitchCode, 9u);
    return;
  }
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(written, (Writes{{sc.reg, sc.value}}));
  EXPECT_EQ(block->dwCurPixelSizeCode, sc.code);
  EXPECT_EQ(block->dwCurPitchCode, 0x10 + sc.code);
}

// Families 1 and 10 write 2 - code to 0x018, so codes 0, 1 and 2 give 2, 1 and 0, and codes 3 and
// 4 are refused. Family 4 writes the code itself to 0x15a and takes 3 and 4 as well. Code 5 and
// 0xffffffff are refused, the last one catching a signed comparison.
INSTANTIATE_TEST_SUITE_P(Codes, PixelSizeTest,
                         ::testing::Values(SizeCase{"f1Eight", FAMILY_1, 2, 0, 0x018, 2},
                                           SizeCase{"f1Sixteen", FAMILY_1, 2, 1, 0x018, 1},
                                           SizeCase{"f1ThirtyTwo", FAMILY_1, 6, 2, 0x018, 0},
                                           SizeCase{"f1Four", FAMILY_1, 2, 3, 0, 0},
                                           SizeCase{"f1TwentyFour", FAMILY_1, 2, 4, 0, 0},
                                           SizeCase{"f10ThirtyTwo", FAMILY_10, 0x20, 2, 0x018, 0},
                                           SizeCase{"f10TwentyFour", FAMILY_10, 0x20, 4, 0, 0},
                                           SizeCase{"f4Four", FAMILY_4, 9, 3, 0x15a, 3},
                                           SizeCase{"f4TwentyFour", FAMILY_4, 4, 4, 0x15a, 4},
                                           SizeCase{"noSuchCode", FAMILY_4, 9, 5, 0, 0},
                                           SizeCase{"hugeCode", FAMILY_1, 2, 0xffffffff, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Device 1 is in family 1 but sends no 2D command for this: it syncs and then writes the entry's
// dwReadMode to the frame buffer read-mode register.
TEST_F(StreamTest, Device1SelectsThePixelSizeThroughTheReadMode) {
  ASSERT_NE(Start(FAMILY_1, 1, false), nullptr);
  Ready2D();
  block->aSizeWords[1] = {0x31, 0xabc};
  EXPECT_EQ(Select2DPixelSize(block, 1), 1u);
  EXPECT_TRUE(StreamWrites(chip(), sim::Source::Fifo).empty());
  EXPECT_TRUE(Synced());
  const auto mode = Where([](const auto& r) { return IsWrite(r, RW_FbReadMode); });
  const auto sync = Where([](const auto& r) { return IsCore(r, reg::SyncMarker); });
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(chip().trace[mode[0]].value, 0xabcu);
  // The sync has to come first, so that drawing already queued finishes under the old read mode.
  EXPECT_LT(sync[0], mode[0]);
  EXPECT_EQ(block->dwCurPitchCode, 0x31u);
}

// --- RebuildModeState ---

struct LowResCase {
  const char* name;
  DWORD family, width, height, pixelSize;
  DWORD lowRes;
};

void PrintTo(const LowResCase& k, std::ostream* os) { *os << k.name; }

class LowResTest : public StreamTest, public ::testing::WithParamInterface<LowResCase> {};

// The flip count starts at 5 to show both outcomes: entering the mode resets it to 0, and any
// other mode leaves it alone.
TEST_P(LowResTest, EntersTheLowResolutionFlipModeOnlyInItsModes) {
  const LowResCase& lc = GetParam();
  sim::BoardConfig c = Family(lc.family, lc.family == FAMILY_1 ? 2 : 9);
  c.mode = {lc.width, lc.height, lc.pixelSize, 0xF800};
  block = DriverInit(AddBoard(c).contexts[0]);
  ASSERT_NE(block, nullptr);
  block->dwLowResFlipCount = 5;
  RebuildModeState(block);
  EXPECT_EQ(block->bLowResFlipMode, lc.lowRes);
  EXPECT_EQ(block->dwLowResFlipCount, lc.lowRes ? 0u : 5u);
}

// On family 1, 640x400 qualifies at 8 and 16 bits but 640x480 at 8 bits only. The family 4 case
// repeats a size and depth that qualify on family 1, to show that the family matters too.
INSTANTIATE_TEST_SUITE_P(
    Modes, LowResTest,
    ::testing::Values(LowResCase{"f1_640x480x8", FAMILY_1, 640, 480, PSIZE_8BPP, 1},
                      LowResCase{"f1_640x480x16", FAMILY_1, 640, 480, PSIZE_16BPP, 0},
                      LowResCase{"f1_640x400x16", FAMILY_1, 640, 400, PSIZE_16BPP, 1},
                      LowResCase{"f1_640x400x8", FAMILY_1, 640, 400, PSIZE_8BPP, 1},
                      LowResCase{"f1_640x400x32", FAMILY_1, 640, 400, PSIZE_32BPP, 0},
                      LowResCase{"f1_800x600x8", FAMILY_1, 800, 600, PSIZE_8BPP, 0},
                      LowResCase{"f4_640x480x8", FAMILY_4, 640, 480, PSIZE_8BPP, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, RebuildOnFamily4SetsThePitchWordsAndLoadsThe2DState) {
  sim::BoardConfig c = Family(FAMILY_4, 9);
  c.mode = {1024, 768, PSIZE_16BPP, 0xF800};
  block = DriverInit(AddBoard(c).contexts[0]);
  ASSERT_NE(block, nullptr);
  // The table is indexed by width / 32, here entry 32. Its 6 is the pitch code expected below for
  // 16 bits, and the 32-bit entry is one lower, 5.
  ASSERT_EQ(block->adwPartialProducts[1024 / 32], 6u);
  block->dwConfig2D = 0x5555;
  // DriverInit may already have counted mode changes, so the test checks the increase and not an
  // absolute count.
  const DWORD changes = block->dwModeChangeCount;
  RebuildModeState(block);
  EXPECT_EQ(block->aSizeWords[1].dwPitchCode, 6u);
  EXPECT_EQ(block->aSizeWords[2].dwPitchCode, 5u);
  // Family 4 does not read the read-mode register, so these are the bare depth bits, 2 and 0, with
  // no base value mixed in.
  EXPECT_EQ(block->aSizeWords[1].dwReadMode, 2u);
  EXPECT_EQ(block->aSizeWords[2].dwReadMode, 0u);
  EXPECT_EQ(block->dwCurPixelSizeCode, 1u);
  EXPECT_EQ(block->dwCurPitchCode, 6u);
  EXPECT_EQ(block->dwLocalBufferShift, 1u);
  EXPECT_EQ(block->dwConfig2D, 0x5555u) << "not a family-4 word";
  EXPECT_EQ(block->dwDrawCmdFill, 0x48u);
  EXPECT_EQ(block->dwDrawCmdClear, 0x48u);
  EXPECT_EQ(block->dwDrawCmdCopy, 0x40u);
  // Height, width and pixel-size code packed together: (768 << 15 | 1024) << 2 is 0x6001000, and
  // code 1 for 16 bits makes it 0x6001001.
  EXPECT_EQ(block->dwModeSignature, ((768u << 15 | 1024) << 2) | 1);
  EXPECT_EQ(block->bRebuildModeState, 0u);
  EXPECT_EQ(block->bRebuildModeStateInit, 0u);
  EXPECT_EQ(block->dwModeChangeCount, changes + 1);
  EXPECT_EQ(board()->dwLoadedState, LOADED_2D);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(chip().ReadCount(RW_FbReadMode), 0u);
  EXPECT_EQ(chip().trace.front().text, "RebuildModeState");
}

struct ConfigCase {
  const char* name;
  // width has a default so that the designated initialisers of the cases can leave it out; they
  // all run at 640.
  DWORD family, device, width = 640, pixelSize;
  DWORD config2D;
  SizeWords words[3];  // aSizeWords 0..2 afterwards
};

void PrintTo(const ConfigCase& k, std::ostream* os) { *os << k.name; }

class RebuildConfigTest : public StreamTest, public ::testing::WithParamInterface<ConfigCase> {};

// The read-mode register 0x12345FF7: bits 1 and 2 cleared give r = 0x12345FF1,
// whose second byte 0x5F the pixel size reshapes.
TEST_P(RebuildConfigTest, DerivesTheConfigAndSizeWordsFromTheReadMode) {
  const ConfigCase& cc = GetParam();
  sim::BoardConfig c = Family(cc.family, cc.device);
  c.mode = {cc.width, 480, cc.pixelSize, 0xF800};
  sim::Board& b = AddBoard(c);
  block = DriverInit(b.contexts[0]);
  ASSERT_NE(block, nullptr);
  // Written after DriverInit, so that the rebuild and not the set-up derives the words from this
  // value.
  b.WindowWrite(RW_FbReadMode, 0x12345FF7);
  // Marks all entries, so that the ones the rebuild skips can be told from the ones it sets to 0.
  for (SizeWords& w : block->aSizeWords) w = {kUntouched, kUntouched};
  RebuildModeState(block);
  EXPECT_EQ(block->dwConfig2D, cc.config2D);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(block->aSizeWords[i].dwPitchCode, cc.words[i].dwPitchCode) << i;
    EXPECT_EQ(block->aSizeWords[i].dwReadMode, cc.words[i].dwReadMode) << i;
  }
  EXPECT_EQ(block->dwLocalBufferShift, 2u);
  EXPECT_EQ(block->dwDrawCmdFill, 0x48u);
  EXPECT_EQ(block->dwDrawCmdCopy, 0x40048u);
}

// The low three bits of the read mode are 1 here, so the depth bits 4 and 2 can be added with an
// or.
constexpr DWORD R = 0x12345FF1;
// Entries below the current pixel size stay untouched: 16 bits fills entries 1 and 2, 32 bits
// fills entry 2. At 24 bits entry 2 gets its read mode but no pitch code. The four config words
// differ in their second byte alone: 2E, 21, 20 and 2F.
const ConfigCase kConfigCases[] = {
    // 640 = 512 + 128: codes 5 and 3 (0x2B); lowered by 1: 0x22, by 2: 0x19.
    {.name = "f1Eight",
     .family = FAMILY_1,
     .device = 2,
     .pixelSize = PSIZE_8BPP,
     .config2D = 0x12372E02,
     .words = {{0x2B, R | 4}, {0x22, R | 2}, {0x19, R}}},
    {.name = "f1Sixteen",
     .family = FAMILY_1,
     .device = 2,
     .pixelSize = PSIZE_16BPP,
     .config2D = 0x12372102,
     .words = {{kUntouched, kUntouched}, {0x2B, R | 2}, {0x22, R}}},
    {.name = "f10ThirtyTwo",
     .family = FAMILY_10,
     .device = 0x20,
     .pixelSize = PSIZE_32BPP,
     .config2D = 0x12372002,
     .words = {{kUntouched, kUntouched}, {kUntouched, kUntouched}, {0, R}}},
    {.name = "f10TwentyFour",
     .family = FAMILY_10,
     .device = 0x20,
     .pixelSize = PSIZE_24BPP,
     .config2D = 0x12372F02,
     .words = {{kUntouched, kUntouched}, {kUntouched, kUntouched}, {kUntouched, R}}},
};

INSTANTIATE_TEST_SUITE_P(Modes, RebuildConfigTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, RebuildOfAModeWiderThanThePitchTableStaysInBounds) {
  sim::BoardConfig c = Family(FAMILY_1, 2);
  block = DriverInit(AddBoard(c).contexts[0]);
  ASSERT_NE(block, nullptr);
  // Set after DriverInit, so the set-up itself runs with an ordinary mode. 9000 / 32 gives index
  // 281, and a width without a table entry must end as pitch code 0 in both size entries and in
  // the current code.
  block->dwScreenWidth = 9000;
  block->dwPixelSizeCode = PSIZE_16BPP;
  RebuildModeState(block);
  EXPECT_EQ(block->aSizeWords[1].dwPitchCode, 0u);
  EXPECT_EQ(block->aSizeWords[2].dwPitchCode, 0u);
  EXPECT_EQ(block->dwCurPitchCode, 0u);
}

}  // namespace
