// Hardware contexts: the table walk, create, reuse, growth, delete, save and
// restore, the switch cases and the QOVA_ exports, on a simulated board
// whose kernel driver provides templates 0, 1, 2, 4, the display driver's
// context 3 (never saved) and context 5.
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "tests/stream_fixture.h"

namespace {

// Runs the context functions against a simulated board and checks three things: the slot tables in
// the context pages, the board's fields, and the chip's trace of register accesses. Every test
// starts with six slots in page 0, so the first context created gets id 6, and with context 3
// current. The helpers read page memory directly instead of asking the code under test, so a wrong
// table walk there cannot hide itself. Tests that judge the trace clear it after their preparation
// and before the call they examine.
class HwContextTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // A fatal failure here keeps the test body from running, so the tests may use the board
    // without checking it again.
    ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
    chip().ClearTrace();
  }
  // Follows the page chain n links and returns null when the chain is shorter, which lets a test
  // ask whether a second page exists.
  ContextPage* Page(DWORD n = 0) {
    ContextPage* p = board()->lpContextPages;
    while (n-- && p) p = p->lpNext;
    return p;
  }
  // An id is the page number times 32 plus the slot: id 33 gives page 33 >> 5 = 1 and slot 33 & 31
  // = 1. The page must exist, as the result of Page is not tested.
  BYTE* SlotBytes(DWORD id) {
    ContextPage* p = Page(id >> 5);
    return reinterpret_cast<BYTE*>(p) + p->awDataOffset[id & 31];
  }
  // A context slot holds one DWORD per register of its template, in the order of the template's
  // list.
  DWORD* Data(DWORD id) { return reinterpret_cast<DWORD*>(SlotBytes(id)); }
  // A template slot starts with a count WORD, followed by that many register offsets. This view
  // makes sense for template ids only; a context's bytes are values.
  const WORD* Template(DWORD id) { return reinterpret_cast<const WORD*>(SlotBytes(id)); }
  // Registers of the table, in turn, so a restore writes only listed ones.
  static DWORD TableRegister(DWORD i) {
    return kCoreRegisters[i % (sizeof kCoreRegisters / sizeof kCoreRegisters[0])].number;
  }
  // Appends a template slot of n registers to page 0, as the kernel driver
  // lays them out; returns its id.
  DWORD AddTemplate(DWORD n) {
    // Nothing here checks for space, so the caller must know that page 0 still has a free slot and
    // enough bytes.
    ContextPage* p = Page(0);
    const DWORD slot = p->wSlotsUsed;
    WORD* list = reinterpret_cast<WORD*>(reinterpret_cast<BYTE*>(p) + p->wNextData);
    list[0] = static_cast<WORD>(n);
    for (DWORD i = 0; i < n; ++i) list[1 + i] = static_cast<WORD>(CoreRegOffset(TableRegister(i)));
    // The list takes 2 + 2n bytes, rounded up to a multiple of 4 so that the next slot's DWORDs
    // stay aligned: 16 registers take 34 bytes and advance by 36. The size field keeps the
    // unrounded 34.
    const DWORD bytes = (2 + 2 * n + 3) & ~3u;
    p->awDataOffset[slot] = p->wNextData;
    p->asDataSize[slot] = static_cast<int16_t>(2 + 2 * n);
    // A template names itself as its template. In page 0 the slot number equals the id; in a later
    // page the id would be needed.
    p->awTemplate[slot] = static_cast<WORD>(slot);
    p->awType[slot] = 0;
    p->wNextData = static_cast<WORD>(p->wNextData + bytes);
    p->wFreeBytes = static_cast<WORD>(p->wFreeBytes - bytes);
    p->wSlotsUsed = static_cast<WORD>(slot + 1);
    p->wSlotsLive = static_cast<WORD>(p->wSlotsLive + 1);
    return slot;
  }
  size_t GrowRequests() {
    size_t n = 0;
    for (const auto& call : world().kernelCalls) n += call.code == 2;
    return n;
  }
  // Direct core writes after the last IntEnable write: the restore.
  std::vector<sim::RegisterWrite> Restored() {
    // Where yields trace positions, so the last one marks where the restore begins. With no
    // IntEnable write the scan starts at 0 and covers the whole trace. ReadbackControl and
    // SyncMarker writes are dropped because they are not restored values.
    const auto enable = Where([](const auto& r) { return IsWrite(r, RW_IntEnable); });
    std::vector<sim::RegisterWrite> out;
    for (size_t i = enable.empty() ? 0 : enable.back(); i < chip().trace.size(); ++i) {
      const sim::TraceRecord& r = chip().trace[i];
      if (r.kind == sim::TraceRecord::CoreWrite && r.source == sim::Source::Direct &&
          r.reg != reg::ReadbackControl && r.reg != reg::SyncMarker)
        out.push_back({r.reg, r.value, r.source});
    }
    return out;
  }
  // The create, delete and switch exports return this on failure. SwitchHardwareContext reports
  // differently: 1 is its success.
  static constexpr DWORD kFailed = 0xffffffffu;
};

TEST_F(HwContextTest, CreateTakesANewSlotHoldingTheCurrentRegisterValues) {
  const WORD* list = Template(HWCTX_TEMPLATE_CLIENT);
  ASSERT_EQ(list[0], 8u);
  // The list holds byte offsets into the register window, where registers lie 8 bytes apart, so
  // the division gives the register number. Distinct values make a swapped pair visible.
  for (DWORD i = 0; i < 8; ++i) chip().SetCoreRegister((list[1 + i] - RW_CoreRegs) / 8, 0x100 + i);
  ContextPage* p = Page(0);
  const WORD nextData = p->wNextData, freeBytes = p->wFreeBytes;

  const DWORD id = QOVA_CreateContext(nullptr, 4);
  ASSERT_EQ(id, 6u);
  EXPECT_EQ(p->wSlotsUsed, 7u);
  EXPECT_EQ(p->wSlotsLive, 7u);
  EXPECT_EQ(p->awDataOffset[6], nextData);
  // Eight registers of 4 bytes each; the page's next-data and free-byte fields must move by the
  // same 32.
  EXPECT_EQ(p->asDataSize[6], 32);
  EXPECT_EQ(p->wNextData, nextData + 32);
  EXPECT_EQ(p->wFreeBytes, freeBytes - 32);
  EXPECT_EQ(p->awTemplate[6], HWCTX_TEMPLATE_CLIENT);
  EXPECT_EQ(p->awType[6], CTXT_CLIENT);
  EXPECT_EQ(p->awExtra[6], 0u);
  EXPECT_EQ(p->awSubBuffers[6], 4u);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(Data(6)[i], 0x100 + i) << i;
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
}

TEST_F(HwContextTest, ADeletedSlotIsReusedOnlyByAContextThatFits) {
  // A 64-byte slot from the 16-register template, then deleted.
  const DWORD big = CreateHardwareContextSlot(block, board(), 1, CTXT_CLIENT, 0);
  ASSERT_EQ(big, 6u);
  ASSERT_EQ(Page(0)->asDataSize[6], 64);
  ASSERT_EQ(QOVA_DeleteContext(nullptr, big), 0u);
  EXPECT_EQ(Page(0)->asDataSize[6], -64);
  EXPECT_EQ(Page(0)->wSlotsLive, 6u);

  // The template itself takes slot 7, because the deleted slot 6 still counts as used. The
  // 17-register context therefore lands in slot 8.
  const DWORD t17 = AddTemplate(17);
  const DWORD seventeen = CreateHardwareContextSlot(block, board(), t17, CTXT_CLIENT, 9);
  EXPECT_EQ(seventeen, t17 + 1) << "68 bytes do not fit the 64 kept";
  EXPECT_EQ(Page(0)->asDataSize[6], -64);

  // 16 registers need exactly the 64 bytes that slot 6 kept, so an equal size counts as a fit. The
  // size turns positive again, and template and extra value are replaced.
  const DWORD sixteen = CreateHardwareContextSlot(block, board(), 1, CTXT_CLIENT, 7);
  EXPECT_EQ(sixteen, 6u);
  EXPECT_EQ(Page(0)->asDataSize[6], 64);
  EXPECT_EQ(Page(0)->awTemplate[6], 1u);
  EXPECT_EQ(Page(0)->awExtra[6], 7u);
  // The live count was 6 after the delete; the template, the new slot and the reused one bring it
  // to 9. Reuse raises the live count but not the used count.
  EXPECT_EQ(Page(0)->wSlotsLive, Page(0)->wSlotsUsed);
}

TEST_F(HwContextTest, GrowsTheTableWhenNoPageHasRoom) {
  DWORD id = 0;
  // 26 contexts fill slots 6 to 31, the last of page 0's 32, without a request to the kernel
  // driver.
  for (DWORD i = 6; i < 32; ++i) {
    id = QOVA_CreateContext(nullptr, 2);
    ASSERT_EQ(id, i);
  }
  EXPECT_EQ(GrowRequests(), 0u);
  EXPECT_EQ(QOVA_CreateContext(nullptr, 2), 32u);
  EXPECT_EQ(GrowRequests(), 1u);
  ASSERT_NE(Page(1), nullptr);
  EXPECT_EQ(Page(1)->wSlotsUsed, 1u);
  EXPECT_EQ(Page(1)->awTemplate[0], HWCTX_TEMPLATE_CLIENT);
  // The second context in the new page must use the room already there, so the request count stays
  // at 1.
  EXPECT_EQ(QOVA_CreateContext(nullptr, 2), 33u);
  EXPECT_EQ(GrowRequests(), 1u);
}

struct GrowFailCase {
  const char* name;
  bool refuse;      // the kernel driver refuses the request
  int noPage;       // answers it without adding a page
  DWORD registers;  // template size (0: the client template)
  size_t requests;
};

// GoogleTest finds this by the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const GrowFailCase& k, std::ostream* os) { *os << k.name; }

class GrowFailTest : public HwContextTest, public ::testing::WithParamInterface<GrowFailCase> {};

// Creation fails instead of waiting for a page that never comes.
TEST_P(GrowFailTest, CreationFails) {
  const GrowFailCase& gc = GetParam();
  const DWORD t = gc.registers ? AddTemplate(gc.registers) : HWCTX_TEMPLATE_CLIENT;
  // The client template is small, so page 0 must first run out of slots before a growth request is
  // made. The large template needs no filling.
  if (!gc.registers) {
    for (DWORD i = 6; i < 32; ++i) ASSERT_NE(QOVA_CreateContext(nullptr, 2), kFailed);
  }
  world().failRequest[KD_IOCTL_GROW_CONTEXTS] = gc.refuse;
  world().failContextGrowth = gc.noPage;
  const WORD used = Page(0)->wSlotsUsed;
  EXPECT_EQ(CreateHardwareContextSlot(block, board(), t, CTXT_CLIENT, 0), kFailed);
  // One request and no second try, and page 0 must be left as it was.
  EXPECT_EQ(GrowRequests(), gc.requests);
  EXPECT_EQ(Page(0)->wSlotsUsed, used);
}

INSTANTIATE_TEST_SUITE_P(Cases, GrowFailTest,
                         ::testing::Values(GrowFailCase{"refused", true, 0, 0, 1},
                                           GrowFailCase{"noPageAdded", false, 5, 0, 1},
                                           // 4000 bytes of data: more than a whole new page holds.
                                           GrowFailCase{"tooBigForAPage", false, 0, 1000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HwContextTest, ContextDataBeyondASixteenBitSizeFails) {
  // A 64 KB page the kernel driver might provide, holding a template of
  // 8200 registers: 32800 bytes of data would read as a deleted slot.
  constexpr DWORD kBytes = 0x10000;
  // The parentheses zero the memory, so the page's lpNext is null and ends the chain.
  std::unique_ptr<DWORD[]> memory(new DWORD[kBytes / 4]());
  auto* page = reinterpret_cast<ContextPage*>(memory.get());
  const DWORD n = 8200;
  page->wSlotsUsed = page->wSlotsLive = 1;
  page->awDataOffset[0] = 0x190;
  page->asDataSize[0] = static_cast<int16_t>(2 + 2 * n);
  // The page is linked behind page 0, so its slot 0 has id 32.
  page->awTemplate[0] = 32;
  page->wNextData = static_cast<WORD>(0x190 + 2 + 2 * n);
  // 16802 bytes are taken (400 + 16402), which leaves 48733 free. The 32800 bytes of data would
  // fit, so only the size field can be the reason for failure: as a signed 16-bit number 32800
  // reads as -32736, and a negative size marks a deleted slot.
  page->wFreeBytes = static_cast<WORD>(kBytes - 1 - page->wNextData);
  WORD* list = reinterpret_cast<WORD*>(reinterpret_cast<BYTE*>(page) + 0x190);
  list[0] = n;
  for (DWORD i = 0; i < n; ++i) list[1 + i] = static_cast<WORD>(CoreRegOffset(reg::Reg0x157));
  Page(0)->lpNext = page;
  EXPECT_EQ(CreateHardwareContextSlot(block, board(), 32, CTXT_CLIENT, 0), kFailed);
  EXPECT_EQ(GrowRequests(), 0u);
  EXPECT_EQ(page->wSlotsUsed, 1u);
  // The page's memory is freed at the end of this scope, so the board must not keep a pointer to
  // it. The checks above are EXPECTs, which do not return early and skip this step.
  Page(0)->lpNext = nullptr;
}

TEST_F(HwContextTest, CreateBoundsTheSubBufferCount) {
  const WORD used = Page(0)->wSlotsUsed;
  EXPECT_EQ(QOVA_CreateContext(nullptr, 33), kFailed);
  // Cut to 16 bits this would be 4, an acceptable count, so the limit has to be tested on the full
  // DWORD.
  EXPECT_EQ(QOVA_CreateContext(nullptr, 0x10000 + 4), kFailed);
  EXPECT_EQ(Page(0)->wSlotsUsed, used);
  const DWORD id = QOVA_CreateContext(nullptr, 32);
  ASSERT_NE(id, kFailed);
  EXPECT_EQ(Page(0)->awSubBuffers[id], 32u);
  g.PrimaryBlock = nullptr;
  EXPECT_EQ(QOVA_CreateContext(nullptr, 2), kFailed) << "no block";
}

TEST_F(HwContextTest, ClientsDeleteOnlyTheirOwnLiveContexts) {
  const DWORD client = QOVA_CreateContext(nullptr, 2);
  ASSERT_EQ(client, 6u);
  const WORD live = Page(0)->wSlotsLive;
  // 0 to 5 exist but are not client contexts, 7 and 20 are unused slots of page 0, and 99 and
  // 0xffff lie in pages that do not exist. 0x10005 would become 5 if it were cut to 16 bits.
  for (DWORD id : {5u, 0u, 1u, 2u, 3u, 4u, 7u, 20u, 99u, 0xffffu, 0x10005u})
    EXPECT_EQ(QOVA_DeleteContext(nullptr, id), kFailed) << id;
  EXPECT_EQ(Page(0)->wSlotsLive, live);
  EXPECT_EQ(Page(0)->asDataSize[5], 64);

  // Made current by hand, without a switch, to show that deleting the current context leaves no
  // context current.
  board()->dwCurrentContext = client;
  EXPECT_EQ(QOVA_DeleteContext(nullptr, client), 0u);
  EXPECT_EQ(board()->dwCurrentContext, HWCTX_NONE);
  EXPECT_EQ(Page(0)->wSlotsLive, live - 1);
  EXPECT_EQ(QOVA_DeleteContext(nullptr, client), kFailed) << "deleted twice";
  EXPECT_EQ(Page(0)->wSlotsLive, live - 1);
}

TEST_F(HwContextTest, SwitchRefusesIdsThatAreNoContext) {
  const DWORD client = QOVA_CreateContext(nullptr, 2);
  ASSERT_EQ(QOVA_DeleteContext(nullptr, client), 0u);
  chip().ClearTrace();
  // Templates, unused slots, a missing page and a deleted context are all refused before any
  // register is touched, and context 3 stays current.
  for (DWORD id : {0u, 1u, 2u, 4u, 20u, 99u, client, 0x12345u}) {
    EXPECT_EQ(QOVA_SwitchContext(nullptr, id), kFailed) << id;
    EXPECT_EQ(board()->dwCurrentContext, 3u);
  }
  EXPECT_TRUE(chip().trace.empty());
}

TEST_F(HwContextTest, SwitchingToTheCurrentContextDoesNothing) {
  EXPECT_EQ(QOVA_SwitchContext(nullptr, 3), 0u);
  EXPECT_EQ(SwitchHardwareContext(block, board(), 3), 1u);
  EXPECT_TRUE(chip().trace.empty());
  // A real switch ends with PATH_RESET, so an unchanged path shows that the early return was
  // taken.
  EXPECT_EQ(board()->dwCommandPath, PATH_DMA);
}

TEST_F(HwContextTest, FromNoContextSkipsFlushSyncAndSaveButSwitchesTheQueueAndRestores) {
  board()->dwCurrentContext = HWCTX_NONE;
  for (DWORD i = 0; i < 16; ++i) Data(5)[i] = 0x500 + i;
  // Head and tail are equal but not zero: the queue is empty, yet the reset to 0 can be seen.
  board()->dwQueueHead = 3;
  board()->dwQueueTail = 3;
  board()->dwCurSubBuffer = 3;
  ASSERT_EQ(SwitchHardwareContext(block, board(), 5), 1u);
  EXPECT_FALSE(Synced());
  EXPECT_TRUE(chip().transfers.empty());
  // Saving reads core registers through the window, so the absence of such reads shows that no
  // save took place.
  EXPECT_TRUE(Where([](const auto& r) {
                return r.kind == sim::TraceRecord::WindowRead && r.reg >= RW_CoreRegs;
              }).empty())
      << "nothing saved";
  EXPECT_EQ(board()->dwDmaFlags & DMAF_IRQ_QUEUE, DMAF_IRQ_QUEUE) << "32 sub-buffers: queue on";
  EXPECT_EQ(board()->dwQueueLength, 32u);
  const WORD* list = Template(1);
  const auto restored = Restored();
  ASSERT_EQ(restored.size(), 16u);
  for (DWORD i = 0; i < 16; ++i) {
    EXPECT_EQ(restored[i].reg, (list[1 + i] - RW_CoreRegs) / 8u);
    EXPECT_EQ(restored[i].value, 0x500 + i);
  }
  EXPECT_EQ(board()->dwCurrentContext, 5u);
  EXPECT_EQ(board()->dwQueueHead, 0u);
  EXPECT_EQ(board()->dwQueueTail, 0u);
  EXPECT_EQ(board()->dwCurSubBuffer, 0u);
  EXPECT_EQ(board()->dwCommandPath, PATH_RESET);
}

TEST_F(HwContextTest, ToNoContextSavesTheOldOneAndRestoresNothing) {
  Ready2D();
  const WORD* list = Template(1);
  for (DWORD i = 0; i < 16; ++i) chip().SetCoreRegister((list[1 + i] - RW_CoreRegs) / 8, 0x70 + i);
  ASSERT_EQ(QOVA_SwitchContext(nullptr, HWCTX_NONE), 0u);
  EXPECT_TRUE(Synced());
  for (DWORD i = 0; i < 16; ++i) EXPECT_EQ(Data(5)[i], 0x70 + i) << i;
  EXPECT_TRUE(Restored().empty());
  EXPECT_EQ(board()->dwCurrentContext, HWCTX_NONE);
  EXPECT_EQ(board()->dwDmaFlags & DMAF_IRQ_QUEUE, 0u);
  EXPECT_EQ(board()->dwCommandPath, PATH_RESET);
}

TEST_F(HwContextTest, ANoSaveContextIsNeitherSavedNorRestored) {
  // The display driver's context lies at a 2-byte boundary: copied.
  const DWORD mine[2] = {0xd15, 0xd16};
  memcpy(SlotBytes(3), mine, sizeof mine);
  // These differ from the slot's bytes, so a save of these registers would change the slot and
  // fail the comparison below.
  chip().SetCoreRegister(reg::RasterOptions, 0x11);
  chip().SetCoreRegister(reg::PixelSizeSelect, 0x22);
  ASSERT_EQ(SwitchHardwareContext(block, board(), 5), 1u);  // leaves context 3
  EXPECT_EQ(memcmp(SlotBytes(3), mine, sizeof mine), 0);
  EXPECT_TRUE(Synced()) << "a context was current: flush, drain and sync";
  chip().ClearTrace();
  ASSERT_EQ(SwitchHardwareContext(block, board(), 3), 1u);  // enters it again
  EXPECT_TRUE(Restored().empty());
  EXPECT_EQ(board()->dwCommandPath, PATH_RESET);
}

TEST_F(HwContextTest, LeavingTheDmaPathHandsTheBufferedWordsToTheChipBeforeTheSync) {
  Ready2D();
  const DWORD client = QOVA_CreateContext(nullptr, 2);
  {
    CommandWriter cmd(block);
    cmd.Reserve<0x28>();  // 40 bytes: 2 pairs
    cmd.Write(reg::Reg0x157, 0xabc);
    cmd.Write(reg::Reg0x157, 0xabd);
    cmd.Commit();
  }
  // Cleared after Commit, so finding both words in the trace shows that the switch delivered them.
  // The sync must come after them, or it would not cover the old context's last commands.
  chip().ClearTrace();
  ASSERT_EQ(QOVA_SwitchContext(nullptr, client), 0u);
  const auto words =
      Where([](const auto& r) { return IsCore(r, reg::Reg0x157) && r.source == sim::Source::Dma; });
  const auto sync = Where([](const auto& r) { return IsCore(r, reg::SyncMarker); });
  ASSERT_EQ(words.size(), 2u);
  ASSERT_EQ(sync.size(), 1u);
  EXPECT_LT(words.back(), sync[0]);
  EXPECT_EQ(board()->dwQueueLength, 2u);
  EXPECT_EQ(board()->dwDmaFlags & DMAF_IRQ_QUEUE, 0u) << "the client's queue of 2: direct mode";
}

TEST_F(HwContextTest, RegisterFileRoundTripsThroughASwitch) {
  Ready2D();  // context 5 holds the 2D state
  const WORD* list = Template(HWCTX_TEMPLATE_CLIENT);
  auto regOf = [&](DWORD i) { return (list[1 + i] - RW_CoreRegs) / 8u; };
  std::vector<DWORD> twoD;
  for (DWORD i = 0; i < 8; ++i) twoD.push_back(chip().CoreRegister(regOf(i)));
  const DWORD client = QOVA_CreateContext(nullptr, 4);
  ASSERT_NE(client, kFailed);
  // Creation filled the slot with the registers' present values, which are the 2D state. Different
  // values are needed to tell the two contexts apart.
  for (DWORD i = 0; i < 8; ++i) Data(client)[i] = 0xc0 + i;  // the client's own state

  ASSERT_EQ(QOVA_SwitchContext(nullptr, client), 0u);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(chip().CoreRegister(regOf(i)), 0xc0 + i) << i;
  // The client changes its registers while it is current.
  for (DWORD i = 0; i < 8; ++i) chip().SetCoreRegister(regOf(i), 0xe0 + i);

  ASSERT_EQ(QOVA_SwitchContext(nullptr, HWCTX_DIRECTDRAW), 0u);
  for (DWORD i = 0; i < 8; ++i) {
    // One switch has to do both halves: save the client's changed 0xe0 values into its slot and
    // bring back the 2D values read at the start.
    EXPECT_EQ(chip().CoreRegister(regOf(i)), twoD[i]) << i;
    EXPECT_EQ(Data(client)[i], 0xe0 + i) << i;
  }
  ASSERT_EQ(QOVA_SwitchContext(nullptr, client), 0u);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(chip().CoreRegister(regOf(i)), 0xe0 + i) << i;
}

TEST_F(HwContextTest, RestoreWritesAtMostTheFreeCountAtATime) {
  // Starting from no context leaves out flush, sync and save, so the FIFO readings counted below
  // belong to the restore.
  board()->dwCurrentContext = HWCTX_NONE;
  chip().fifoSpaceScript = {0, 3, 3, 3, 3, 3};
  chip().fifoSpace = 3;
  ASSERT_EQ(SwitchHardwareContext(block, board(), 5), 1u);
  // 16 registers three at a time; a reading of 0 is waited out.
  EXPECT_EQ(chip().ReadCount(RW_InFifoSpace), 7u);
  EXPECT_EQ(chip().spins, 1u);
  EXPECT_EQ(Restored().size(), 16u);
  size_t run = 0, longest = 0;
  for (const sim::TraceRecord& r : chip().trace) {
    // Each reading opens a new batch, so the run counts the core writes made on one reading's
    // credit.
    if (IsRead(r, RW_InFifoSpace)) run = 0;
    if (r.kind == sim::TraceRecord::CoreWrite) longest = std::max(longest, ++run);
  }
  EXPECT_EQ(longest, 3u);
}

TEST_F(HwContextTest, InfoForNoContextWritesOnlyTypeAndExtra) {
  // Marker values that are never dereferenced; they only show whether the call wrote to its
  // outputs.
  const WORD* list = reinterpret_cast<const WORD*>(1);
  DWORD* data = reinterpret_cast<DWORD*>(2);
  DWORD type = 7, count = 7, extra = 7;
  EXPECT_EQ(GetHardwareContextInfo(board(), HWCTX_NONE, &list, &data, &type, &count, &extra), 1u);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(extra, 0u);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(list, reinterpret_cast<const WORD*>(1));
  EXPECT_EQ(data, reinterpret_cast<DWORD*>(2));

  EXPECT_EQ(GetHardwareContextInfo(board(), 5, &list, &data, &type, &count, &extra), 1u);
  // The list comes from the context's template, slot 1, while the data comes from the context's
  // own slot.
  EXPECT_EQ(list, Template(1));
  EXPECT_EQ(data, Data(5));
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(count, 32u) << "the ring's count, given at set-up";
  // Id 40 would be slot 8 of page 1, which does not exist here, so the call returns 0.
  EXPECT_EQ(GetHardwareContextInfo(board(), 40, &list, &data, &type, &count, &extra), 0u);
}

}  // namespace
