// DriverInit and the one-time set-up, driven as the DirectDraw runtime does
// on simulated boards.
#include <cstring>
#include <ostream>

#include "core/dma.h"
#include "core/hwcontext.h"
#include "core/settings.h"
#include "tests/fixture.h"

namespace {

using sim::BoardConfig;

// One board configuration and the ring DriverInit must make of it. Since a dword is four bytes,
// count * dwords * 4 may not exceed dmaSize: 32 * 512 * 4 fills 65536 bytes exactly.
struct RingCase {
  const char* name;
  const char* subBuffers;  // nullptr = absent
  DWORD flags;
  DWORD dmaSize;
  DWORD count;   // expected sub-buffers, 0 = FIFO mode
  DWORD dwords;  // expected dwords per sub-buffer
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it the
// struct would be printed as raw bytes, pointer values included.
void PrintTo(const RingCase& k, std::ostream* os) { *os << k.name; }

// BoardTest is already a GoogleTest fixture, so only WithParamInterface is added; TestWithParam
// would bring in a second ::testing::Test base.
class RingTest : public BoardTest, public ::testing::WithParamInterface<RingCase> {};

// Initialises one board per case and compares every ring entry with addresses computed from the
// claimed buffer's linear and physical base.
TEST_P(RingTest, DividesTheClaimedBufferInsideItsBounds) {
  const RingCase& rc = GetParam();
  BoardConfig c = Family(FAMILY_4, 9);
  c.flags = rc.flags;
  c.dmaBufferSize = rc.dmaSize;
  AddBoard(c);
  // A null leaves the setting absent, a different input from "0", although both are expected to
  // give 32 sub-buffers.
  if (rc.subBuffers) SetSetting(c, "Direct3DHAL.SubBuffers", rc.subBuffers);
  DriverBlock* block = DriverInit(world().boards[0]->contexts[0]);
  ASSERT_NE(block, nullptr);
  BoardBlock* bb = block->lpBoard;
  // In FIFO mode there are no ring entries to compare, so the case ends here, after checking that
  // the claim on the DMA buffer was dropped.
  if (rc.count == 0) {
    EXPECT_EQ(bb->dwCommandPath, PATH_FIFO);
    EXPECT_EQ(bb->dwSubBufferCount, 0u);
    EXPECT_EQ(bb->wDmaBufferInUse, 0) << "a buffer too small for the ring is given back";
    return;
  }
  // An assertion rather than an expectation: the address checks below mean nothing unless a ring
  // exists.
  ASSERT_EQ(bb->dwCommandPath, PATH_DMA);
  EXPECT_EQ(bb->dwSubBufferCount, rc.count);
  EXPECT_EQ(block->dwSubBufferDwords, rc.dwords);
  EXPECT_EQ(block->pfnSubmitSubBuffer, &SubmitSubBuffer);
  const FLATPTR base = block->dmaBuffer.fpLinear;
  // Entries lie end to end and fpEnd is exclusive, so one entry's end is the next one's start.
  // With 16 sub-buffers of 1024 dwords, entry 3 runs from base + 12288 to base + 16384. The
  // physical address must advance by the same offsets as the linear one.
  for (DWORD i = 0; i < rc.count; ++i) {
    const SubBufferEntry& e = bb->subBuffers[i];
    EXPECT_EQ(e.fpStart, base + i * rc.dwords * 4) << i;
    EXPECT_EQ(e.fpEnd, e.fpStart + rc.dwords * 4) << i;
    EXPECT_EQ(e.dwPhysical, block->dmaBuffer.dwPhysical + i * rc.dwords * 4) << i;
    EXPECT_EQ(e.dwStatus, SBS_FREE);
    // Measured against the configured size, not count * dwords, so wrong expectations in the table
    // cannot hide an overrun. In the "uneven" case the last entry ends at 32 * 511 * 4 = 65408,
    // within 65530.
    EXPECT_LE(e.fpEnd, base + rc.dmaSize) << "sub-buffer " << i << " leaves the DMA buffer";
  }
  // Entries past the ring must have a zero start, so that a shorter ring shows no addresses in its
  // unused slots.
  for (DWORD i = rc.count; i < MAX_SUB_BUFFERS; ++i) EXPECT_EQ(bb->subBuffers[i].fpStart, 0u);
  // Context 5 runs its queue over the ring.
  EXPECT_EQ(bb->lpContextPages->awSubBuffers[HWCTX_DIRECTDRAW], rc.count);
}

// Absent, zero, negative and too large counts all give 32, while "1" is raised to 2.
// BF_DMA_LIMITED cuts a requested 16 down to 2. "small" has 4008 bytes: five sub-buffers of 0x320
// bytes (200 dwords) take 4000. "tiny" is four bytes short of two such sub-buffers, and as a ring
// needs at least two, it falls back to FIFO.
INSTANTIATE_TEST_SUITE_P(
    SubBufferCounts, RingTest,
    ::testing::Values(RingCase{"absent", nullptr, BF_FLIP_IRQ, 65536, 32, 512},
                      RingCase{"zero", "0", BF_FLIP_IRQ, 65536, 32, 512},
                      RingCase{"one", "1", BF_FLIP_IRQ, 65536, 2, 8192},
                      RingCase{"two", "2", BF_FLIP_IRQ, 65536, 2, 8192},
                      RingCase{"sixteen", "16", BF_FLIP_IRQ, 65536, 16, 1024},
                      RingCase{"forty", "40", BF_FLIP_IRQ, 65536, 32, 512},
                      RingCase{"negative", "-3", BF_FLIP_IRQ, 65536, 32, 512},
                      RingCase{"limited", "16", BF_DMA_LIMITED, 65536, 2, 8192},
                      // 65530 / 32 is not a whole number of dwords: round down.
                      RingCase{"uneven", nullptr, BF_FLIP_IRQ, 65530, 32, 511},
                      // Room for only 5 sub-buffers of the largest reservation.
                      RingCase{"small", nullptr, BF_FLIP_IRQ, 0x320 * 5 + 8, 5, 200},
                      RingCase{"tiny", nullptr, BF_FLIP_IRQ, 0x320 * 2 - 4, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Board flags and an optional setting, with the bNo2DDma value they must lead to.
struct No2DCase {
  const char* name;
  DWORD flags;
  const char* no2DDma;
  DWORD expected;
};

void PrintTo(const No2DCase& k, std::ostream* os) { *os << k.name; }

class No2DDmaTest : public BoardTest, public ::testing::WithParamInterface<No2DCase> {};

// The command path must be PATH_DMA in every case: bNo2DDma is a separate choice that leaves the
// ring in place.
TEST_P(No2DDmaTest, ChoosesThe2DPath) {
  const No2DCase& nc = GetParam();
  BoardConfig c = Family(FAMILY_4, 9);
  c.flags = nc.flags;
  AddBoard(c);
  if (nc.no2DDma) SetSetting(c, "Direct3DHAL.No2DDMA", nc.no2DDma);
  DriverBlock* block = DriverInit(world().boards[0]->contexts[0]);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->lpBoard->dwCommandPath, PATH_DMA);
  EXPECT_EQ(block->bNo2DDma, nc.expected);
}

// Without the setting, bNo2DDma is 0 only for a board that has BF_FLIP_IRQ and lacks
// BF_DMA_LIMITED. The setting is not a plain zero or non-zero switch: "1" sets the flag, "2"
// leaves it at 0.
INSTANTIATE_TEST_SUITE_P(Cases, No2DDmaTest,
                         ::testing::Values(No2DCase{"flipIrq", BF_FLIP_IRQ, nullptr, 0},
                                           No2DCase{"noFlipIrq", 0, nullptr, 1},
                                           No2DCase{"settingOne", BF_FLIP_IRQ, "1", 1},
                                           No2DCase{"settingTwo", BF_FLIP_IRQ, "2", 0},
                                           No2DCase{"limited", BF_FLIP_IRQ | BF_DMA_LIMITED,
                                                    nullptr, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reaches FIFO mode in two ways, with no DMA buffer to claim (variant 0) and with NoDMA set
// although buffers exist (variant 1), and expects the same state from both.
TEST_F(BoardTest, FifoModeWhenDmaIsOffOrNoBufferIsFree) {
  for (int variant = 0; variant < 2; ++variant) {
    sim::FreshMachine();
    BoardConfig c = Family(FAMILY_1, 2);
    if (variant == 0) c.dmaBufferCount = 0;
    sim::Board& b = AddBoard(c);
    if (variant == 1) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    // A leftover ring index is planted so that the pWrite check below shows the pointer coming
    // from the board's window, whatever the index says.
    b.board()->dwCurSubBuffer = 3;
    DriverBlock* block = DriverInit(b.contexts[0]);
    ASSERT_NE(block, nullptr) << variant;
    BoardBlock* bb = block->lpBoard;
    EXPECT_EQ(bb->dwCommandPath, PATH_FIFO);
    // -1 stands for no buffer, because 0 is a valid buffer index.
    EXPECT_EQ(block->lDmaBufferIndex, -1);
    EXPECT_EQ(block->pfnSubmitSubBuffer, nullptr);
    EXPECT_EQ(bb->dwSubBufferCount, 0u);
    EXPECT_EQ(block->bNo2DDma, 1u);
    EXPECT_EQ(reinterpret_cast<BYTE*>(bb->pWrite), b.window.data + 0x2000);
    EXPECT_EQ(bb->wDmaBufferInUse, 0) << "NoDMA claims nothing";
    EXPECT_EQ(bb->lpContextPages->awSubBuffers[HWCTX_DIRECTDRAW], 0u);
  }
}

// dwCurSubBuffer lives in the board block and can outlast the ring it was made for. An index
// outside the new ring must go back to 0, one inside it must stay, and pWrite must match the
// result in both cases.
TEST_F(BoardTest, WritePointerStartsInsideTheRing) {
  BoardConfig c = Family(FAMILY_4, 9);
  sim::Board& b = AddBoard(c);
  SetSetting(c, "Direct3DHAL.SubBuffers", "4");
  b.board()->dwCurSubBuffer = 20;  // left over from a ring of 32
  DriverBlock* block = DriverInit(b.contexts[0]);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->lpBoard->dwCurSubBuffer, 0u);
  EXPECT_EQ(reinterpret_cast<FLATPTR>(block->lpBoard->pWrite),
            block->lpBoard->subBuffers[0].fpStart);

  sim::FreshMachine();
  sim::Board& b2 = AddBoard(c);
  b2.board()->dwCurSubBuffer = 3;  // inside the new ring: kept
  block = DriverInit(b2.contexts[0]);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->lpBoard->dwCurSubBuffer, 3u);
  EXPECT_EQ(reinterpret_cast<FLATPTR>(block->lpBoard->pWrite),
            block->lpBoard->subBuffers[3].fpStart);
}

// Fields whose default could pass unnoticed are dirtied before DriverInit, so the checks prove
// that the set-up writes them and does not merely find them zero.
TEST_F(BoardTest, SetUpFillsTheDefaults) {
  sim::Board& b = AddBoard(Family(FAMILY_4, 9));
  DriverBlock* blk = b.block();
  // The filler matches neither of the expected overlay defaults, 0 and 0xffffffff, so an overlay
  // field the set-up skipped fails its check.
  memset(&blk->overlay, 0x5a, sizeof blk->overlay);
  blk->videoPort.bRunning = 1;
  // Any non-null pointer will do here; the block's own address is never used as an index array.
  blk->lpScratchIndices = blk;
  blk->dwScratchVerticesCapacity = 9;
  DriverBlock* block = DriverInit(b.contexts[0]);
  ASSERT_EQ(block, blk);
  EXPECT_EQ(block->lpRegisterWindow, block->lpRegisterWindowIn);
  EXPECT_EQ(block->overlay.bOverlayShown, 0u);
  EXPECT_EQ(block->overlay.lpOverlaySurface, nullptr);
  EXPECT_EQ(block->overlay.dwOverlayDestKey, 0xffffffffu);
  EXPECT_EQ(block->overlay.dwOverlaySrcKey, 0xffffffffu);
  EXPECT_EQ(block->overlay.dwOverlayScratchPitch, 0u);
  EXPECT_EQ(block->lBrightness, 0);
  EXPECT_EQ(block->lContrast, 10000);
  EXPECT_EQ(block->lGamma, 100);
  EXPECT_EQ(block->lpScratchIndices, nullptr);
  EXPECT_EQ(block->dwScratchVerticesCapacity, 0u);
  EXPECT_EQ(block->videoPort.bRunning, 0u);
  EXPECT_EQ(block->lClientDmaBuffer, -1);
  EXPECT_EQ(block->dwClientSubBufferKB, 0xffffffffu);
  EXPECT_EQ(block->bTargetsMoved, 1u);
  EXPECT_EQ(block->bSurfacesChanged, 1u);
  EXPECT_EQ(block->dwDrawCmdFill, 0x40u);
  EXPECT_EQ(block->dwDrawCmdCopy, 0x40u);
  EXPECT_EQ(block->dwDrawCmdClear, 0x40u);
  EXPECT_EQ(block->hModule, reinterpret_cast<uintptr_t>(sim::kModuleHandle));
  EXPECT_EQ(block->dwPhysMemMB, 64u);
  EXPECT_EQ(block->bRebuildModeState, 1u);
  EXPECT_EQ(block->bRebuildModeStateInit, 1u);
  EXPECT_EQ(block->lpBoard->dwLoadedState, LOADED_NONE);
  EXPECT_EQ(g.AgpRuleIndex, -1);
  EXPECT_EQ(world().lastHeapCreateOptions, HEAP_SHARED);
  EXPECT_EQ(world().lastHeapCreateInitial, 2500u);
  // For HeapCreate a maximum of 0 means a heap that can grow, so the initial size is no upper
  // limit.
  EXPECT_EQ(world().lastHeapCreateMaximum, 0u);
}

// Separates what DriverInit does once per block, creating the heap and claiming a DMA buffer, from
// what it repeats on each call: counting the use and marking the mode and loaded state as stale.
TEST_F(BoardTest, SetUpRunsOncePerBlockAndEveryInitCounts) {
  sim::Board& b = AddBoard(Family(FAMILY_4, 9));
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  // These two fields are overwritten between the calls so that the last checks see what the second
  // init writes, not what the first one left.
  b.board()->dwLoadedState = 0x1234;
  b.block()->bRebuildModeState = 0;
  const DWORD inUse = b.board()->wDmaBufferInUse;
  ASSERT_EQ(DriverInit(b.contexts[0]), b.block());
  EXPECT_EQ(b.block()->dwUseCount, 2u);
  EXPECT_EQ(b.board()->wDmaBufferInUse, inUse) << "a second init claims no second buffer";
  EXPECT_EQ(world().heapsCreated, 1);
  EXPECT_EQ(b.block()->bRebuildModeState, 1u);
  EXPECT_EQ(b.board()->dwLoadedState, LOADED_NONE);
}

// Three boards are initialised in turn, and g.PrimaryBlock is checked after each: set by the
// first, untouched by the non-primary second, replaced by the third.
TEST_F(BoardTest, PrimaryBlockRule) {
  BoardConfig primary = Family(FAMILY_4, 9);
  BoardConfig second = Family(FAMILY_1, 2);
  second.primary = false;
  // Each board gets a registry key of its own, so their settings stay apart.
  second.registryKey = "Zuvex2";
  sim::Board& p = AddBoard(primary);
  sim::Board& s = AddBoard(second);
  EXPECT_EQ(g.PrimaryBlock, nullptr);
  ASSERT_NE(DriverInit(p.contexts[0]), nullptr);
  EXPECT_EQ(g.PrimaryBlock, p.block());
  ASSERT_NE(DriverInit(s.contexts[0]), nullptr);
  EXPECT_EQ(g.PrimaryBlock, p.block()) << "a non-primary board leaves the primary block";
  BoardConfig third = Family(FAMILY_10, 0x20);
  third.registryKey = "Zuvex3";
  sim::Board& t = AddBoard(third);
  ASSERT_NE(DriverInit(t.contexts[0]), nullptr);
  EXPECT_EQ(g.PrimaryBlock, t.block()) << "the last primary block wins";
}

// wDmaBufferInUse is a bit mask indexed by buffer: display 0 holds buffer 0 (bit value 1) and
// display 1 holds buffer 1 (bit value 2), which makes 3.
TEST_F(BoardTest, SeveralDisplaysShareTheBoardButClaimOneBufferEach) {
  BoardConfig c = Family(FAMILY_4, 9);
  c.displays = 2;
  sim::Board& b = AddBoard(c);
  ASSERT_EQ(DriverInit(b.contexts[0]), b.block(0));
  ASSERT_EQ(DriverInit(b.contexts[1]), b.block(1));
  EXPECT_EQ(b.block(0)->lDmaBufferIndex, 0);
  EXPECT_EQ(b.block(1)->lDmaBufferIndex, 1);
  EXPECT_EQ(b.board()->wDmaBufferInUse, 3);
}

// With Initialised at "0", the first init of a load must write "1" to it and "0" to NoDMA before
// choosing the path. The planted NoDMA of "1" would lead to FIFO if it were read too early.
TEST_F(BoardTest, OncePerLoadRewritesInitialisedBeforeNoDmaIsRead) {
  BoardConfig c = Family(FAMILY_4, 9);
  sim::Board& b = AddBoard(c);
  SetSetting(c, "Direct3DHAL.Initialised", "0");
  SetSetting(c, "Direct3DHAL.NoDMA", "1");
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  EXPECT_EQ(b.board()->dwCommandPath, PATH_DMA) << "NoDMA was reset to 0 before it was read";
  const auto* init = world().Value(KeyPath(c), "Direct3DHAL.Initialised");
  const auto* nodma = world().Value(KeyPath(c), "Direct3DHAL.NoDMA");
  ASSERT_TRUE(init && nodma);
  EXPECT_EQ(init->type, REG_SZ);
  EXPECT_STREQ(reinterpret_cast<const char*>(init->data.data()), "1");
  EXPECT_STREQ(reinterpret_cast<const char*>(nodma->data.data()), "0");
  // Order: the two writes, then the read of NoDMA that chooses the path.
  int setInit = -1, setNoDma = -1, readNoDma = -1;
  // Each variable ends up with the index of the last matching event. The log holds value names in
  // lower case, so the comparisons do too.
  for (int i = 0; i < static_cast<int>(world().registryLog.size()); ++i) {
    const auto& e = world().registryLog[i];
    if (e.kind == sim::RegistryEvent::Set && e.name == "direct3dhal.initialised") setInit = i;
    if (e.kind == sim::RegistryEvent::Set && e.name == "direct3dhal.nodma") setNoDma = i;
    if (e.kind == sim::RegistryEvent::Query && e.name == "direct3dhal.nodma") readNoDma = i;
  }
  EXPECT_LT(setInit, setNoDma);
  EXPECT_LT(setNoDma, readNoDma);
  // With the two comparisons above, this proves that all three events took place: if the lowest
  // index is not -1, neither are the larger ones.
  EXPECT_GE(setInit, 0);
  // Every kernel-driver buffer left claimed by an earlier load was freed;
  // this load claimed one.
  EXPECT_EQ(b.board()->wDmaBufferInUse, 1);
}

// Initialised serves as a probe: it is put back to "0" after the first init, and whether it turns
// to "1" again shows if the once-per-load step ran.
TEST_F(BoardTest, OncePerLoadRunsOnlyOnceUntilTheLibraryIsReloaded) {
  BoardConfig c = Family(FAMILY_4, 9);
  c.displays = 2;
  sim::Board& b = AddBoard(c);
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  SetSetting(c, "Direct3DHAL.Initialised", "0");
  ASSERT_NE(DriverInit(b.contexts[1]), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(
                   world().Value(KeyPath(c), "Direct3DHAL.Initialised")->data.data()),
               "0");
  // Had the second init released the buffers, bit 0 would be gone and the mask would be 2.
  EXPECT_EQ(b.board()->wDmaBufferInUse, 3) << "the second block's set-up releases nothing";

  sim::ReloadLibrary();
  // A use count of 0 makes DriverInit treat the block as not yet set up; otherwise the init would
  // only count another use.
  b.block(0)->dwUseCount = 0;  // the kernel driver hands out fresh blocks
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(
                   world().Value(KeyPath(c), "Direct3DHAL.Initialised")->data.data()),
               "1");
  // The mask was 3 before the reload, so 1 means both old claims were dropped before buffer 0 was
  // claimed anew.
  EXPECT_EQ(b.board()->wDmaBufferInUse, 1);
}

// With Initialised at "1" the init must leave the registry as it is. The loop covers the whole
// log, so it also relies on SetSetting adding no Set event.
TEST_F(BoardTest, InitialisedAbsentWritesNothing) {
  BoardConfig c = Family(FAMILY_4, 9);
  sim::Board& b = AddBoard(c);
  SetSetting(c, "Direct3DHAL.Initialised", "1");
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  for (const auto& e : world().registryLog) EXPECT_NE(e.kind, sim::RegistryEvent::Set) << e.name;
}

// Each failed try must undo its buffer claim and leave the use count at 0. Repeating it four times
// would show claims piling up in the mask, and the successful init afterwards must get buffer 0
// again.
TEST_F(BoardTest, FailedHeapCreationFailsInitAndRetriesKeepNoBuffer) {
  sim::Board& b = AddBoard(Family(FAMILY_4, 9));
  world().failHeapCreate = true;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(DriverInit(b.contexts[0]), nullptr);
    EXPECT_EQ(b.block()->dwUseCount, 0u);
    EXPECT_EQ(b.board()->wDmaBufferInUse, 0) << "try " << i << " kept its DMA buffer";
  }
  world().failHeapCreate = false;
  ASSERT_EQ(DriverInit(b.contexts[0]), b.block());
  EXPECT_EQ(b.block()->dwUseCount, 1u);
  EXPECT_EQ(b.board()->dwCommandPath, PATH_DMA);
  EXPECT_EQ(b.block()->lDmaBufferIndex, 0);
}

// The points at which DriverInit can fail before it has a block: opening the device, sending the
// request, and a context no block belongs to. Each case sets one flag only.
struct KernelFailure {
  const char* name;
  bool failOpen;
  bool failRequest;
  bool unknownContext;
};

void PrintTo(const KernelFailure& k, std::ostream* os) { *os << k.name; }

class DriverInitFailureTest : public BoardTest,
                              public ::testing::WithParamInterface<KernelFailure> {};

// An empty registry log shows that no setting is even read before the block is known, and the zero
// heap count that the one-time set-up never began.
TEST_P(DriverInitFailureTest, ReturnsZeroAndChangesNothing) {
  const KernelFailure& f = GetParam();
  sim::Board& b = AddBoard(Family(FAMILY_4, 9));
  world().failDeviceOpen = f.failOpen;
  // The index is the request code, the same 4 that DriverInit sends for its block.
  if (f.failRequest) world().failRequest[4] = true;
  const DWORD context = f.unknownContext ? 0xdead : b.contexts[0];
  EXPECT_EQ(DriverInit(context), nullptr);
  EXPECT_EQ(world().openHandles, 0) << "the device is closed again";
  EXPECT_EQ(b.block()->dwUseCount, 0u);
  EXPECT_EQ(g.PrimaryBlock, nullptr);
  EXPECT_EQ(world().heapsCreated, 0);
  EXPECT_TRUE(world().registryLog.empty());
}

INSTANTIATE_TEST_SUITE_P(Kernel, DriverInitFailureTest,
                         ::testing::Values(KernelFailure{"deviceWontOpen", true, false, false},
                                           KernelFailure{"requestFails", false, true, false},
                                           KernelFailure{"noBlock", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the first recorded kernel call, so the block request must come before any other request.
TEST_F(BoardTest, DriverInitSendsTheContextValueWithRequestFour) {
  sim::Board& b = AddBoard(Family(FAMILY_4, 9));
  ASSERT_NE(DriverInit(b.contexts[0]), nullptr);
  ASSERT_FALSE(world().kernelCalls.empty());
  const sim::KernelCall& call = world().kernelCalls[0];
  EXPECT_EQ(call.code, 4u);
  // The size must be certain before four bytes are copied out of the vector below.
  ASSERT_EQ(call.in.size(), 4u);
  DWORD sent;
  memcpy(&sent, call.in.data(), 4);
  EXPECT_EQ(sent, b.contexts[0]);
  EXPECT_EQ(call.outSize, 4u);
  // The device handle is closed after a successful init too, not only on the failure paths.
  EXPECT_EQ(world().openHandles, 0);
}

// Calls DllMain directly, with detach first, to show that the module handle is stored for that
// reason as well, while thread calls are turned off on process attach alone.
TEST_F(BoardTest, LibraryEntryKeepsTheModuleAndTurnsOffThreadCalls) {
  world().threadCallsDisabledFor = nullptr;
  // A made-up handle, good only for comparison; it names no loaded module.
  HMODULE other = reinterpret_cast<HMODULE>(0x22220000);
  DllMain(other, DLL_PROCESS_DETACH, nullptr);
  EXPECT_EQ(g.ModuleHandle, other);
  EXPECT_EQ(world().threadCallsDisabledFor, nullptr) << "only process attach turns them off";
  // Windows fails the load of a library whose DllMain returns 0 on process attach, so the result
  // matters for this reason.
  EXPECT_EQ(DllMain(other, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(world().threadCallsDisabledFor, other);
}

}  // namespace
