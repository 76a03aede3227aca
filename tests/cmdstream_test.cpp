// Command words, the room reservation, flush, FIFO pacing, the sync and the
// busy flag, driven through the simulated chip.
#include <ostream>
#include <vector>

#include "sim/packets.h"
#include "tests/stream_fixture.h"

namespace {

// The tag examples, at compile time too.
static_assert(HoldTag(0x014) == 0x14);
// A hold tag keeps the word count less one from bit 16 up, so 64 words give 0x3f, and a plain
// register number such as 0x14 already means one word.
static_assert(HoldTag(0x0fe, 64) == 0x3f00fe);
// The upper half is a mask over the 16 registers of an aligned block. 0x1c00 has bits 10 to 12
// set, which selects 0x23a to 0x23c.
static_assert(BurstTag(0x230, 0x1c00) == 0x1c008230);
static_assert(BurstTagRun(0x040, 8) == 0xff8040);
// The mask counts from the register rounded down to a multiple of 16, not from the register
// itself: 0x209 rounds to 0x200, and bit 14 gives 0x20e, not 0x217.
static_assert(BurstTag(0x209, 0x4000) == 0x40008209);
static_assert(DecodeTag(0x40008209).Register(0) == 0x20e);

// One tag word with everything both decoders must say about it. The length of `regs` doubles as
// the expected data word count: a hold tag repeats one register, a burst lists one register for
// each mask bit.
struct TagCase {
  DWORD word;
  DWORD encoded;  // the same word built by the encoders
  DWORD mode;
  std::vector<DWORD> regs;  // register of each data word
};

TEST(CommandTags, ExamplesEncodeAndDecode) {
  const std::vector<DWORD> hold64(64, 0x0fe);
  const TagCase cases[] = {
      {0x14, HoldTag(0x014), 0, {0x014}},
      {0x3f00fe, HoldTag(0x0fe, 64), 0, hold64},
      {0x1c008230, BurstTagRun(0x23a, 3), 2, {0x23a, 0x23b, 0x23c}},
      {0xff8040,
       BurstTag(0x040, 0xff),
       2,
       {0x040, 0x041, 0x042, 0x043, 0x044, 0x045, 0x046, 0x047}},
      {0x40008209, BurstTag(0x209, 0x4000), 2, {0x20e}},
  };
  for (const TagCase& c : cases) {
    EXPECT_EQ(c.encoded, c.word) << std::hex << c.word;
    const CommandTag t = DecodeTag(c.word);
    EXPECT_TRUE(t.valid) << std::hex << c.word;
    EXPECT_EQ(t.mode, c.mode);
    // This has to be an ASSERT, because the loop below indexes `regs` up to t.words and would run
    // past the vector if the counts differed.
    ASSERT_EQ(t.words, c.regs.size()) << std::hex << c.word;
    // The stream decoder gives the same registers, data word by data word.
    sim::PacketDecoder dec;
    EXPECT_EQ(dec.Feed(c.word).kind, sim::PacketDecoder::Step::Tag);
    for (DWORD i = 0; i < t.words; ++i) {
      EXPECT_EQ(t.Register(i), c.regs[i]);
      // The decoder is stateful: after a tag it must take the next t.words words as data, whatever
      // their bits look like.
      const sim::PacketDecoder::Step s = dec.Feed(0x1000 + i);
      EXPECT_EQ(s.kind, sim::PacketDecoder::Step::Write);
      EXPECT_EQ(s.reg, c.regs[i]);
    }
    // Nothing may be left over, or the next tag in a stream would be swallowed as data.
    EXPECT_EQ(dec.Remaining(), 0u);
  }
}

TEST(CommandTags, ModesOneAndThreeAndBits11To13AreMalformed) {
  // The mode sits in bits 14 and 15, so 0x4014 is mode 1 and 0xc014 is mode 3. The next three set
  // bits 11, 12 and 13 one at a time, and the last spoils a good 64-word hold tag with bit 13.
  for (DWORD word : {0x4014u, 0xc014u, 0x0814u, 0x1014u, 0x2014u, 0x3f00fe | 0x2000u})
    EXPECT_FALSE(DecodeTag(word).valid) << std::hex << word;
  // 0xffff87ff is the extreme valid burst: the whole mask and all 11 register bits set, with bits
  // 11 to 13 still clear.
  for (DWORD word : {0x14u, 0x8014u, 0xffff87ffu}) EXPECT_TRUE(DecodeTag(word).valid) << word;
}

// --- Room reservation ---

DWORD g_foreignHookCalls = 0;
// Stands in for a submit routine installed by another component. It only counts, so a call shows
// up as a nonzero count and submits nothing.
DWORD WINAPI ForeignHook(DriverBlock*, DWORD, DWORD, DWORD, FLATPTR, DWORD) {
  ++g_foreignHookCalls;
  return 0;
}

// Writes one batch of `pairs` register writes with a reservation of 0x80.
void WriteBatch(DriverBlock* block, DWORD pairs, DWORD base = 0) {
  CommandWriter cmd(block);
  // The room check works on this full 0x80 bytes, not on the pairs really written. That is why the
  // room cases below sit around 0x80 although their batch takes only 24 bytes.
  cmd.Reserve<0x80>();  // 128 bytes: up to 16 pairs
  cmd.Charge(static_cast<LONG>(pairs));
  // Consecutive values from `base` let a test tell from the register's history which batch a write
  // came from and in what order it arrived.
  for (DWORD i = 0; i < pairs; ++i) cmd.Write(reg::Reg0x157, base + i);
  cmd.Commit();
}

// Places the write pointer a chosen distance before the sub-buffer's end and says whether the next
// batch must go to a new sub-buffer. Room equal to the reservation already flushes, so a batch may
// never be allowed to reach the end exactly.
struct RoomCase {
  const char* name;
  DWORD bytesLeft;  // room between pWrite and fpEnd before the batch
  bool flushes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures. It must
// stay in the same namespace as the type, or the raw bytes are printed instead.
void PrintTo(const RoomCase& k, std::ostream* os) { *os << k.name; }

class ReservationTest : public StreamTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(ReservationTest, SubmitsTheSubBufferWhenTheBatchWouldReachItsEnd) {
  const RoomCase& rc = GetParam();
  ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
  Ready2D();
  QueueLength(32);
  const DWORD dwords = block->dwSubBufferDwords;
  // A pair is a tag and a data word, 8 bytes. For example, a 4096-byte sub-buffer with 0x88 bytes
  // left would hold (4096 - 136) / 8 = 495 pairs. Keep bytesLeft a multiple of 8, or the division
  // rounds and the room is no longer the one named.
  const DWORD before = (dwords * 4 - rc.bytesLeft) / 8;  // pairs already in the sub-buffer
  board()->pWrite = FillPairs(0, before);
  g_foreignHookCalls = 0;
  block->pfnSubmitSubBuffer = ForeignHook;  // someone else's code: never called

  WriteBatch(block, 3, 100);

  EXPECT_EQ(g_foreignHookCalls, 0u);
  if (!rc.flushes) {
    EXPECT_TRUE(chip().transfers.empty());
    EXPECT_EQ(board()->dwCurSubBuffer, 0u);
    // No switch happened, so the three new pairs, 6 dwords, follow directly on the old ones.
    EXPECT_EQ(board()->pWrite, reinterpret_cast<DWORD*>(Sub(0).fpStart) + 2 * before + 6);
    return;
  }
  // (block, 5, n, physical, start, 0): the chip fetched the n dwords before
  // the batch from the sub-buffer's start.
  ASSERT_EQ(chip().transfers.size(), 1u);
  EXPECT_EQ(chip().transfers[0].physical, Sub(0).dwPhysical);
  EXPECT_EQ(chip().transfers[0].dwords, 2 * before);
  // Only the earlier pairs have reached the chip. The new batch is committed to sub-buffer 1 but
  // not yet submitted.
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157).size(), before);
  EXPECT_EQ(board()->dwCurSubBuffer, 1u);
  EXPECT_EQ(board()->pWrite, reinterpret_cast<DWORD*>(Sub(1).fpStart) + 6);
  // Dword 0 is the tag, so dword 1 holds the first value of the batch.
  EXPECT_EQ(reinterpret_cast<DWORD*>(Sub(1).fpStart)[1], 100u) << "batch written in the new one";
}

INSTANTIATE_TEST_SUITE_P(Room, ReservationTest,
                         ::testing::Values(RoomCase{"below", 0x88, false},
                                           RoomCase{"atEnd", 0x80, true},
                                           RoomCase{"past", 0x78, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One batch more than the ring has sub-buffers makes the last flush reuse sub-buffer 0. The index
// goes from 31 to 0 at i = 31 and on to 1 at i = 32.
TEST_F(StreamTest, FlushWrapsTheRingAtItsCount) {
  ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
  Ready2D();
  QueueLength(32);
  ASSERT_EQ(board()->dwSubBufferCount, 32u);
  for (DWORD i = 0; i < 33; ++i) {
    WriteBatch(block, 1, i);
    FlushCommandStream(block);
    EXPECT_EQ(board()->dwCurSubBuffer, (i + 1) % 32) << i;
  }
  DrainDma(block);
  ASSERT_EQ(chip().transfers.size(), 33u);
  for (DWORD i = 0; i < 33; ++i) EXPECT_EQ(chip().transfers[i].physical, Sub(i % 32).dwPhysical);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157).size(), 33u);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157).back(), 32u);
}

TEST_F(StreamTest, AnEmptySubBufferIsNeverSubmitted) {
  ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
  Ready2D();
  // A nonzero index makes an unwanted reset to sub-buffer 0 visible as well as an unwanted
  // advance.
  board()->dwCurSubBuffer = 4;
  board()->pWrite = reinterpret_cast<DWORD*>(Sub(4).fpStart);
  EXPECT_EQ(FlushCommandStream(block), reinterpret_cast<DWORD*>(Sub(4).fpStart));
  EXPECT_EQ(board()->dwCurSubBuffer, 4u);
  EXPECT_TRUE(chip().transfers.empty());
  // The trace holds register reads too, so an empty one means that the flush did not even poll the
  // chip.
  EXPECT_TRUE(chip().trace.empty());
}

// A write pointer outside the current sub-buffer (shared memory another
// component wrote) must never turn into a huge submitted count.
struct StrayCase {
  const char* name;
  DWORD index;    // dwCurSubBuffer
  int subBuffer;  // pWrite points into this sub-buffer ...
  int offset;     // ... at this byte offset from its start
  // The sub-buffer the batch must leave from: the current index if it lies within the ring,
  // otherwise 0.
  DWORD expectIndex;
};

void PrintTo(const StrayCase& k, std::ostream* os) { *os << k.name; }

class StrayPointerTest : public StreamTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayPointerTest, SubmitsNothingAndRestartsTheSubBuffer) {
  const StrayCase& sc = GetParam();
  ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
  Ready2D();
  QueueLength(32);
  board()->dwCurSubBuffer = sc.index;
  board()->pWrite = reinterpret_cast<DWORD*>(Sub(sc.subBuffer).fpStart + sc.offset);
  // The reservation has to notice the bad pointer before the first word is stored. Two pairs then
  // make exactly the 4 dwords expected below.
  WriteBatch(block, 2, 7);
  FlushCommandStream(block);
  DrainDma(block);
  // Only the batch itself went out, from the start of the current one.
  ASSERT_EQ(chip().transfers.size(), 1u);
  EXPECT_EQ(chip().transfers[0].physical, Sub(sc.expectIndex).dwPhysical);
  EXPECT_EQ(chip().transfers[0].dwords, 4u);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157), (std::vector<DWORD>{7, 8}));
}

// The pointer lies above the current sub-buffer, a whole sub-buffer below it, or one dword below
// its start. Below the start, an unsigned difference would wrap to a huge count. In the last case
// index 40 is outside the ring of 32, so work restarts at 0.
INSTANTIATE_TEST_SUITE_P(Pointers, StrayPointerTest,
                         ::testing::Values(StrayCase{"beyondEnd", 0, 3, 16, 0},
                                           StrayCase{"belowStart", 5, 4, 0, 5},
                                           StrayCase{"justBelowStart", 5, 5, -4, 5},
                                           StrayCase{"indexOutOfRing", 40, 2, 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, AResetPathWritesToTheFifoWindowAndSubmitsNothing) {
  ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
  Ready2D();
  for (DWORD room : {0x200u, 0x40u}) {  // room for the batch, and too little
    chip().ClearTrace();
    board()->dwCommandPath = PATH_RESET;
    // With 0x40 bytes left, the 0x80 reservation would force a flush on the DMA path. On the reset
    // path the old pointer must not matter, so both rounds expect the same result.
    board()->pWrite = reinterpret_cast<DWORD*>(Sub(0).fpEnd - room);
    WriteBatch(block, 2, room);
    EXPECT_TRUE(chip().transfers.empty()) << room;
    EXPECT_EQ(board()->pWrite, FifoWindowStart(block) + 4) << room;
    EXPECT_EQ(chip().CoreWrites(sim::Source::Fifo).size(), 2u) << room;
  }
}

// --- FIFO batches and pacing ---

TEST_F(StreamTest, EveryFifoBatchStartsAtTheWindow) {
  ASSERT_NE(Start(FAMILY_1, 2, false), nullptr);
  Ready2D();
  WriteBatch(block, 3, 0);
  WriteBatch(block, 2, 10);
  const auto& pubs = chip().fifoPublishes;
  ASSERT_EQ(pubs.size(), 2u);
  // Each publish is a pair of start and end byte offsets: 3 pairs take 24 bytes and 2 pairs take
  // 16. The second batch starts at 0x2000 again instead of going on at 0x2018.
  EXPECT_EQ(pubs[0], (std::pair<DWORD, DWORD>{0x2000, 0x2000 + 24}));
  EXPECT_EQ(pubs[1], (std::pair<DWORD, DWORD>{0x2000, 0x2000 + 16}));
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157), (std::vector<DWORD>{0, 1, 2, 10, 11}));
  EXPECT_EQ(board()->pWrite, FifoWindowStart(block) + 4);
}

// A charge reads the free space only if the remaining credit is too small. With 48 free, one
// reading covers three charges and the fourth reads again: 2 reads. In "fillsUp", 4 and 10 are too
// few and cost a spin each, 20 serves the first charge and leaves 4, and the other three charges
// read 16 each: 6 reads, 2 spins.
struct PaceCase {
  const char* name;
  std::vector<DWORD> space;  // InFifoSpace answers; the last one repeats
  size_t reads;              // InFifoSpace reads for four charges of 16
  uint64_t spins;
};

void PrintTo(const PaceCase& k, std::ostream* os) { *os << k.name; }

class PacingTest : public StreamTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PacingTest, ReadsFreeSpaceOnlyWhenTheCreditRunsOut) {
  const PaceCase& pc = GetParam();
  ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
  Ready2D();
  // All answers but the last are played once from the script. The last becomes the steady value
  // that later reads get.
  chip().fifoSpaceScript.assign(pc.space.begin(), pc.space.end() - 1);
  chip().fifoSpace = pc.space.back();
  CommandWriter cmd(block);
  cmd.Reserve<0x200>();  // 512 bytes: 64 pairs, 60 written
  for (DWORD g = 0; g < 4; ++g) {
    cmd.Charge(16);
    // One write fewer than charged: credit falls by the amount charged, not by the words written,
    // so a charge may be an upper bound.
    for (DWORD i = 0; i < 15; ++i) cmd.Write(reg::Reg0x157, g * 16 + i);
  }
  cmd.Commit();
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), pc.reads);
  EXPECT_EQ(chip().spins, pc.spins);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157).size(), 60u);
  // Each reading is followed by no more words than it allowed: the chip
  // checks, and the fixture fails the test on an overrun.
}

INSTANTIATE_TEST_SUITE_P(
    FreeCounts, PacingTest,
    ::testing::Values(PaceCase{"free16", {16}, 4, 0}, PaceCase{"free32", {32}, 2, 0},
                      PaceCase{"free48", {48}, 2, 0}, PaceCase{"free64", {64}, 1, 0},
                      PaceCase{"free100", {100}, 1, 0}, PaceCase{"fillsUp", {4, 10, 20, 16}, 6, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A command path, a pacing rule and a disconnect value, with the decision the writer must reach
// from them.
struct RuleCase {
  const char* name;
  bool dma;
  const char* subBuffers;
  Pacing rule;
  DWORD disconnect;
  bool paces;
};

void PrintTo(const RuleCase& k, std::ostream* os) { *os << k.name; }

class PacingRuleTest : public StreamTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(PacingRuleTest, PacesByPathQueueAndRule) {
  const RuleCase& rc = GetParam();
  ASSERT_NE(Start(FAMILY_4, 9, rc.dma, rc.subBuffers), nullptr);
  Ready2D();
  CommandWriter cmd(block, rc.rule, rc.disconnect);
  cmd.Reserve<0x100>();  // 256 bytes: 32 pairs
  for (DWORD g = 0; g < 2; ++g) {
    cmd.Charge(16);
    for (DWORD i = 0; i < 16; ++i) cmd.Write(reg::Reg0x157, i);
  }
  cmd.Commit();
  EXPECT_EQ(cmd.Paces(), rc.paces);
  // Two charges of 16 share one reading when pacing is on. Without pacing the free space must not
  // be read at all.
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), rc.paces ? 1u : 0u);
}

// On the FIFO path only the Renderer rule with a nonzero disconnect turns pacing off. On the DMA
// path only the Core rule with a queue of two turns it on.
INSTANTIATE_TEST_SUITE_P(
    Rules, PacingRuleTest,
    ::testing::Values(RuleCase{"fifoCore", false, nullptr, Pacing::Core, 0, true},
                      RuleCase{"fifoRenderer", false, nullptr, Pacing::Renderer, 0, true},
                      RuleCase{"fifoRendererDisconnect", false, nullptr, Pacing::Renderer, 1,
                               false},
                      RuleCase{"dmaLongQueueCore", true, nullptr, Pacing::Core, 0, false},
                      RuleCase{"dmaQueueOfTwoCore", true, "2", Pacing::Core, 0, true},
                      RuleCase{"dmaQueueOfTwoRenderer", true, "2", Pacing::Renderer, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The credit lasts for the whole call, across reservations.
TEST_F(StreamTest, CreditCarriesAcrossReservations) {
  ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
  Ready2D();
  // Five charges of 8 use up exactly 40, so the last one brings the credit to zero without needing
  // a second reading.
  chip().fifoSpace = 40;
  CommandWriter cmd(block);
  for (DWORD prim = 0; prim < 5; ++prim) {
    cmd.Reserve<0x40>();  // 64 bytes: 8 pairs, 8 written
    cmd.Charge(8);
    for (DWORD i = 0; i < 8; ++i) cmd.Write(reg::Reg0x157, i);
  }
  cmd.Commit();
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 1u);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157).size(), 40u);
}

// --- Direct writes and the sync ---

TEST_F(StreamTest, DirectWriteInsideABatchKeepsProgramOrder) {
  ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
  Ready2D();
  CommandWriter cmd(block);
  cmd.Reserve<0x28>();  // 40 bytes: 4 pairs
  cmd.Charge(2);
  cmd.Write(reg::TexLevelAddress, 1);
  // The first write may still be waiting in the open batch. It has to reach the chip before this
  // register write, which does not go through the command stream and would otherwise overtake it.
  cmd.Direct(RW_DmaControl, 9);
  cmd.Write(reg::TexLevelAddress, 2);
  cmd.Commit();
  // Where gives positions in the trace, so comparing them compares the order in which the chip saw
  // the accesses.
  const auto first = Where([](const auto& r) { return IsCore(r, reg::TexLevelAddress); });
  const auto direct = Where([](const auto& r) { return IsWrite(r, RW_DmaControl); });
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_LT(first[0], direct[0]);
  EXPECT_GT(first[1], direct[0]);
}

TEST_F(StreamTest, SyncWaitsForRoomAndDiscardsStrayOutputWords) {
  ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
  Ready2D();
  // The sync writes three registers and needs room for all of them: 0 and 2 are too few, and the
  // third answer lets it go on.
  chip().fifoSpaceScript = {0, 2, 3};
  chip().PushOutput({0x7, 0x189, 0x1234});
  SyncChip(block);
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 3u);
  EXPECT_EQ(chip().ReadCount(RW_FifoWindow), 4u) << "three stray words, then the marker";
  // The output count is checked once for each word taken, so the sync does not read the window on
  // a guess.
  EXPECT_EQ(chip().ReadCount(RW_OutFifoWords), 4u);
  EXPECT_EQ(chip().ValuesOf(reg::ReadbackControl), (std::vector<DWORD>{0x400, 0}));
  EXPECT_EQ(chip().ValuesOf(reg::SyncMarker), (std::vector<DWORD>{0}));
  // The three writes come after the last free-space read.
  const auto reads = Where([](const auto& r) { return IsRead(r, RW_InFifoSpace); });
  const auto marker = Where([](const auto& r) { return IsCore(r, reg::ReadbackControl); });
  EXPECT_LT(reads.back(), marker.front());
}

TEST_F(StreamTest, SyncAfterDrainWaitsForTheRunningTransfer) {
  ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
  Ready2D();
  QueueLength(2);
  // The hold must be in place before the submit, so that the transfer is still running when the
  // drain begins.
  chip().HoldDma(300);
  (void)FillPairs(0, 4);
  SubmitSubBuffer(block, 5, 2 * 4, Sub(0).dwPhysical, Sub(0).fpStart, 0);
  DrainAndSync(block);
  EXPECT_FALSE(chip().DmaBusy());
  // Reaching tick 300 shows that the drain waited out the hold and did not return early.
  EXPECT_GE(chip().tick, 300u);
  EXPECT_TRUE(Synced());
}

// --- The busy flag ---

DWORD BusyInside(DriverBlock* block) {
  DriverBusy busy(block);
  // The return value is computed before `busy` is destroyed, so the caller sees the flag as it was
  // inside the entry.
  return block->lpBoard->dwFlags & BF_DRIVER_BUSY;
}

TEST_F(StreamTest, BusyFlagIsSetForTheEntryAndClearedOnItsExit) {
  ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(BusyInside(block), BF_DRIVER_BUSY);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(board()->dwFlags & BF_FLIP_IRQ, BF_FLIP_IRQ) << "other flags untouched";
  {
    DriverBusy outer(block);
    // The inner object finds the flag already set and must not clear it on exit, or the outer
    // entry would run on unmarked.
    BusyInside(block);  // a nested entry leaves the outer one's flag set
    EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, BF_DRIVER_BUSY);
  }
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  // Set by someone else (the driver lock): left set.
  board()->dwFlags = board()->dwFlags | BF_DRIVER_BUSY;
  // Ownership goes by who set the flag: an entry that found it set leaves it set, even with no
  // outer DriverBusy object.
  BusyInside(block);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, BF_DRIVER_BUSY);
  // Each entry leaves a marker in the trace.
  const auto markers = Where(
      [](const auto& r) { return r.kind == sim::TraceRecord::Marker && r.text == "BusyInside"; });
  // One marker for each of the three BusyInside calls. The marker text is that function's name, so
  // renaming the function means changing the string above; `outer` is not counted because it is
  // created in the test body.
  EXPECT_EQ(markers.size(), 3u);
}

}  // namespace
