// The DMA start hook in direct and queue mode, the kernel's interrupt side,
// the drain and the interrupt-mode switch, through the simulated chip.
#include <ostream>
#include <vector>

#include "tests/stream_fixture.h"

namespace {

class DmaTest : public StreamTest {
 protected:
  // A ring of four sub-buffers of 4096 dwords; context 5 with the 2D state.
  void SetUp() override {
    StreamTest::SetUp();
    ASSERT_NE(Start(FAMILY_4, 9, true, "4"), nullptr);
    Ready2D();
  }
  // Fills sub-buffer i with `pairs` register writes and hands it to the hook.
  void Submit(DWORD i, DWORD pairs) {
    FillPairs(i, pairs);
    SubmitSubBuffer(block, 5, 2 * pairs, Sub(i).dwPhysical, Sub(i).fpStart, 0);
  }
  std::vector<DWORD> Fetched() {
    std::vector<DWORD> out;
    for (const sim::DmaTransfer& t : chip().transfers) out.push_back(t.physical);
    return out;
  }
  std::vector<bool> ByInterrupt() {
    std::vector<bool> out;
    for (const sim::DmaTransfer& t : chip().transfers) out.push_back(t.byInterrupt);
    return out;
  }
  DWORD Flags() { return board()->dwDmaFlags; }
};

TEST_F(DmaTest, DirectModeWritesTheAddressWaitsThenWritesTheCount) {
  QueueLength(2);
  chip().HoldDma(200);
  Submit(0, 500);  // 1000 dwords, still running
  ASSERT_TRUE(chip().DmaBusy());
  chip().ClearTrace();
  Submit(1, 1);

  const auto address = Where([](const auto& r) { return IsWrite(r, RW_DmaAddress); });
  const auto reads = Where([](const auto& r) { return IsRead(r, RW_DmaCount); });
  const auto count = Where([](const auto& r) { return IsWrite(r, RW_DmaCount); });
  ASSERT_EQ(address.size(), 1u);
  ASSERT_EQ(count.size(), 1u);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_LT(address[0], reads.front());
  EXPECT_LT(reads.back(), count[0]);
  EXPECT_GT(chip().trace[reads.front()].value, 0u);
  EXPECT_EQ(chip().trace[reads.back()].value, 0u);
  EXPECT_EQ(chip().trace[address[0]].value, Sub(1).dwPhysical);
  EXPECT_EQ(chip().trace[count[0]].value, 2u);
  EXPECT_GE(chip().spins, 200u) << "spins a delay of the count read";
  EXPECT_EQ(Flags() & DMAF_IDLE, 0u);
}

TEST_F(DmaTest, QueueModeWithTheEngineIdleStartsDirectly) {
  QueueLength(3);
  ASSERT_EQ(Flags() & (DMAF_IDLE | DMAF_IRQ_QUEUE), DMAF_IDLE | DMAF_IRQ_QUEUE);
  chip().HoldDma(50);
  Submit(0, 2);
  EXPECT_EQ(Fetched(), (std::vector<DWORD>{Sub(0).dwPhysical}));
  EXPECT_EQ(Sub(0).dwStatus, SBS_STARTED);
  EXPECT_EQ(board()->dwQueueHead, 1u);
  EXPECT_EQ(board()->dwQueueTail, 0u);
  EXPECT_EQ(board()->adwQueueBypass[0][0], 0u);
  EXPECT_EQ(Flags() & DMAF_IDLE, 0u);

  DrainDma(block);
  // The interrupt side passes over the entry it finds started: one fetch.
  EXPECT_EQ(chip().transfers.size(), 1u);
  EXPECT_EQ(board()->dwQueueTail, 1u);
  EXPECT_EQ(Sub(0).dwStatus, SBS_FREE);
  EXPECT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE);
}

TEST_F(DmaTest, QueueModeWhileBusyQueuesForTheInterruptSide) {
  QueueLength(4);
  chip().HoldDma(50);
  Submit(0, 2);
  Submit(1, 3);
  EXPECT_EQ(chip().transfers.size(), 1u);
  EXPECT_EQ(Sub(1).dwStatus, SBS_QUEUED);
  EXPECT_EQ(board()->adwQueueAddress[1], Sub(1).dwPhysical);
  EXPECT_EQ(board()->adwQueueCount[1], 6u);
  EXPECT_EQ(board()->adwQueueBypass[0][1], 0u);
  EXPECT_EQ(board()->dwQueueHead, 2u);

  DrainDma(block);
  EXPECT_EQ(Fetched(), (std::vector<DWORD>{Sub(0).dwPhysical, Sub(1).dwPhysical}));
  EXPECT_EQ(ByInterrupt(), (std::vector<bool>{false, true}));
  EXPECT_EQ(board()->dwQueueTail, 2u);
  EXPECT_EQ(Sub(1).dwStatus, SBS_FREE);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157), (std::vector<DWORD>{0, 1, 0, 1, 2}));
}

TEST_F(DmaTest, FullQueueWaitsUntilTheInterruptSideAdvancesTheTail) {
  QueueLength(3);
  chip().HoldDma(100);
  Submit(0, 1);  // started: slot 0
  Submit(1, 2);  // queued: slot 1, head 2
  ASSERT_EQ(board()->dwQueueHead, 2u);
  Submit(2, 3);  // next slot 0 is the tail: full
  EXPECT_GE(chip().spins, 100u);
  EXPECT_EQ(board()->dwQueueTail, 2u);
  EXPECT_EQ(board()->dwQueueHead, 0u);
  EXPECT_EQ(Sub(2).dwStatus, SBS_QUEUED);
  DrainDma(block);
  EXPECT_EQ(Fetched(),
            (std::vector<DWORD>{Sub(0).dwPhysical, Sub(1).dwPhysical, Sub(2).dwPhysical}));
  EXPECT_EQ(ByInterrupt(), (std::vector<bool>{false, true, true}));
}

// The interrupt side runs the queue dry and goes idle while the submit
// waits for room: the entry it just queued is started by the submit, once.
TEST_F(DmaTest, QueueGoneIdleUnderTheSubmitIsStartedOnce) {
  QueueLength(3);
  chip().HoldDma(100);
  Submit(0, 1);
  Submit(1, 2);
  chip().dmaDwordsPerTick = 0;  // from now on every transfer completes at once
  Submit(2, 3);
  DrainDma(block);
  EXPECT_EQ(Fetched(),
            (std::vector<DWORD>{Sub(0).dwPhysical, Sub(1).dwPhysical, Sub(2).dwPhysical}));
  EXPECT_EQ(ByInterrupt(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(board()->dwQueueHead, 0u);
  EXPECT_EQ(board()->dwQueueTail, 0u);
  for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(Sub(i).dwStatus, SBS_FREE) << i;
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157), (std::vector<DWORD>{0, 0, 1, 0, 1, 2}));
}

// Writers run ahead of a slow engine: no sub-buffer is written while the
// chip still fetches it (the chip compares each one at the end of its fetch).
TEST_F(DmaTest, WritersNeverFillTheSubBufferBeingFetched) {
  chip().dmaDwordsPerTick = 1;
  CommandWriter cmd(block);
  for (DWORD batch = 0; batch < 24; ++batch) {
    cmd.Reserve<0x320>();  // 800 bytes: 100 pairs, 90 written
    for (DWORD i = 0; i < 90; ++i) cmd.Write(reg::Reg0x157, batch * 90 + i);
    cmd.Commit();
    FlushCommandStream(block);
  }
  DrainDma(block);
  const std::vector<DWORD> values = chip().ValuesOf(reg::Reg0x157);
  ASSERT_EQ(values.size(), 24u * 90);
  for (DWORD i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i);
  EXPECT_EQ(chip().transfers.size(), 24u);
}

TEST_F(DmaTest, DrainWithNothingLeftReturnsAtOnce) {
  ASSERT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE);
  const uint64_t tick = chip().tick;
  DrainDma(block);
  EXPECT_EQ(chip().tick, tick);
  EXPECT_TRUE(chip().trace.empty());
}

struct PendingCase {
  const char* name;
  DWORD queue;  // queue length: 2 direct mode, 4 queue mode
};
void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

class DrainPendingTest : public DmaTest, public ::testing::WithParamInterface<PendingCase> {
 protected:
  // Two pending pairs that name sub-buffers 0 and 1.
  volatile DWORD* LeavePendingPairs() {
    FillPairs(0, 2);
    FillPairs(1, 3);
    volatile DWORD* pending = board()->pendingDma;
    pending[0] = Sub(0).dwPhysical;
    pending[1] = 4;
    pending[2] = Sub(1).dwPhysical;
    pending[3] = 6;
    return pending;
  }
};

// Pending pairs left while a transfer runs are started after it, in order,
// and leave all four words 0: in direct mode by the drain, in queue mode by
// the interrupt side, which the drain waits for. This test once also
// expected a drain with DMAF_IDLE already set to start the pairs; with the
// engine idle they are leftovers of transfers that are over, and starting
// them made the chip fetch whatever lay at their addresses by then (see
// WithIdleSetReturnsAtOnce).
TEST_P(DrainPendingTest, StartsThePendingTransfersAfterTheRunningOne) {
  const PendingCase& pc = GetParam();
  QueueLength(pc.queue);
  chip().HoldDma(40);
  Submit(2, 5);
  ASSERT_EQ(Flags() & DMAF_IDLE, 0u);
  volatile DWORD* pending = LeavePendingPairs();
  DrainDma(block);
  EXPECT_EQ(Fetched(),
            (std::vector<DWORD>{Sub(2).dwPhysical, Sub(0).dwPhysical, Sub(1).dwPhysical}));
  const bool byInterrupt = pc.queue >= 3;
  EXPECT_EQ(ByInterrupt(), (std::vector<bool>{false, byInterrupt, byInterrupt}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pending[i], 0u) << i;
  EXPECT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE);
  EXPECT_FALSE(chip().DmaBusy());
}

// DMAF_IDLE set means no transfer runs and no pending pair is left for the
// library: the drain returns at once, reads no register, starts no transfer
// and leaves the pairs as they are.
TEST_P(DrainPendingTest, WithIdleSetReturnsAtOnce) {
  QueueLength(GetParam().queue);
  ASSERT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE);
  volatile DWORD* pending = LeavePendingPairs();
  const uint64_t tick = chip().tick;
  DrainDma(block);
  EXPECT_TRUE(chip().transfers.empty());
  EXPECT_TRUE(chip().trace.empty());
  EXPECT_EQ(chip().tick, tick);
  EXPECT_EQ(pending[0], Sub(0).dwPhysical);
  EXPECT_EQ(pending[1], 4u);
  EXPECT_EQ(pending[2], Sub(1).dwPhysical);
  EXPECT_EQ(pending[3], 6u);
  EXPECT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE);
  EXPECT_EQ(QOVA_WaitForDMA(block), 0u);
  EXPECT_TRUE(chip().transfers.empty()) << "the export drains alike";
}

INSTANTIATE_TEST_SUITE_P(Cases, DrainPendingTest,
                         ::testing::Values(PendingCase{"direct", 2}, PendingCase{"queue", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmaTest, QueueModeDrainWaitsForTheInterruptSideToRunDry) {
  QueueLength(4);
  chip().HoldDma(60);
  Submit(0, 1);
  Submit(1, 1);
  Submit(2, 1);
  chip().interruptStall = 30;
  DrainDma(block);
  EXPECT_EQ(chip().transfers.size(), 3u);
  EXPECT_EQ(board()->dwQueueTail, board()->dwQueueHead);
  EXPECT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE);
  EXPECT_GE(chip().spins, 90u);
}

TEST_F(DmaTest, AnEmptyTransferStartsNothing) {
  for (DWORD queue : {2u, 4u}) {
    QueueLength(queue);
    SubmitSubBuffer(block, 5, 0, Sub(0).dwPhysical, Sub(0).fpStart, 0);
    EXPECT_TRUE(chip().trace.empty()) << queue;
    EXPECT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE) << queue;
    EXPECT_EQ(board()->dwQueueHead, 0u);
  }
}

TEST_F(DmaTest, WaitForDmaExportDrainsThePrimaryBlock) {
  QueueLength(2);
  chip().HoldDma(30);
  Submit(0, 3);
  EXPECT_EQ(QOVA_WaitForDMA(nullptr), 0u);
  EXPECT_FALSE(chip().DmaBusy());
  EXPECT_EQ(Flags() & DMAF_IDLE, DMAF_IDLE);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  g.PrimaryBlock = nullptr;
  EXPECT_EQ(QOVA_WaitForDMA(nullptr), 0u);
}

struct ModeCase {
  const char* name;
  bool alt;
  DWORD queue;
};

void PrintTo(const ModeCase& k, std::ostream* os) { *os << k.name; }

class InterruptModeTest : public DmaTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InterruptModeTest, SwitchesTheQueueAndTheInterruptBits) {
  const ModeCase& mc = GetParam();
  sim::Board& b = *world().boards[0];
  if (mc.alt) board()->dwFlags = board()->dwFlags | BF_ALT_CONTROL;
  // The opposite state first, with bits the switch must keep.
  b.WindowWrite(RW_IntEnable, 0x200 | (mc.queue < 3 ? 0x81 : 0));
  b.WindowWrite(RW_AltIntEnable, 0x40 | (mc.queue < 3 ? 1 : 0));
  b.WindowWrite(RW_IntFlags, 0xff);
  b.WindowWrite(RW_AltIntFlags, 0xff);
  board()->dwDmaFlags = mc.queue < 3 ? (DMAF_IDLE | DMAF_IRQ_QUEUE) : DMAF_IDLE;
  board()->dwQueueLength = mc.queue;
  SetDmaInterruptMode(block);

  const bool on = mc.queue >= 3;
  EXPECT_EQ(Flags() & DMAF_IRQ_QUEUE, on ? DMAF_IRQ_QUEUE : 0u);
  if (mc.alt) {
    EXPECT_EQ(b.WindowRead(RW_AltIntEnable), 0x40u | (on ? 1 : 0));
    EXPECT_EQ(b.WindowRead(RW_AltIntFlags), 0x09u);
    EXPECT_EQ(b.WindowRead(RW_IntEnable), 0x200u | (on ? 0 : 0x81)) << "primary untouched";
    EXPECT_EQ(b.WindowRead(RW_IntFlags), 0xffu);
  } else {
    EXPECT_EQ(b.WindowRead(RW_IntEnable), 0x200u | (on ? 0x81 : 0));
    EXPECT_EQ(b.WindowRead(RW_IntFlags), 0x89u);
    EXPECT_EQ(b.WindowRead(RW_AltIntEnable), 0x40u | (on ? 0 : 1)) << "alternate untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptModeTest,
                         ::testing::Values(ModeCase{"queueOff", false, 2},
                                           ModeCase{"queueOn", false, 3},
                                           ModeCase{"altQueueOff", true, 0},
                                           ModeCase{"altQueueOn", true, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmaTest, ClaimAndReleaseFollowTheInUseMask) {
  BoardBlock* bb = board();
  EXPECT_EQ(bb->wDmaBufferInUse, 1u) << "set-up claimed buffer 0";
  DmaBufferRecord r{};
  EXPECT_EQ(ClaimDmaBuffer(block, &r), 1);
  EXPECT_EQ(r.dwPhysical, bb->adwDmaBufferPhys[1]);
  EXPECT_EQ(r.fpLinear, bb->afpDmaBuffer[1]);
  EXPECT_EQ(r.dwSize, bb->dwDmaBufferSize);
  EXPECT_EQ(ClaimDmaBuffer(block, &r), -1) << "both buffers taken";
  EXPECT_EQ(ReleaseDmaBuffer(block, 1), 0);
  EXPECT_EQ(ReleaseDmaBuffer(block, 1), -1) << "already free";
  EXPECT_EQ(ReleaseDmaBuffer(block, 2), -1) << "no such buffer";
  EXPECT_EQ(bb->wDmaBufferInUse, 1u);
}

}  // namespace
