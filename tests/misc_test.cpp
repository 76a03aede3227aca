// The miscellaneous callbacks as GetDriverInfo hands them out: the runtime's
// AGP heap and the chip's AGP window, the flip-target alignment of family-1
// devices 2 and 6, and the size and free space of the driver's heap.
#include "ddraw/misc.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/mmio.h"
#include "core/videoheap.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

namespace {

using sim::BoardConfig;

// Start() has to succeed before a test uses block, dd or misc. The callbacks are fetched through
// GetDriverInfo as the runtime would do it, not called by their own names.
class MiscTest : public BoardTest {
 protected:
  DriverBlock* Start(BoardConfig c) {
    block = Init(c);
    if (!block) return nullptr;
    // On a second Start the new object is built before the assignment destroys the old one.
    dd = std::make_unique<sim::DirectDraw>(block);
    misc = MiscCallbacks(block);
    return block;
  }
  static DDHAL_DDMISCELLANEOUSCALLBACKS MiscCallbacks(DriverBlock* b) {
    return DriverInfo<DDHAL_DDMISCELLANEOUSCALLBACKS>(b, GUID_MiscellaneousCallbacks);
  }
  // The board added last, which is the second one when a test sets up two.
  sim::Board& board() { return *world().boards.back(); }

  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
  // Zeroed, so a callback the driver does not supply stays null and the ASSERT_TRUE on it fails
  // before any call through it.
  DDHAL_DDMISCELLANEOUSCALLBACKS misc{};
};

// --- GetAvailDriverMemory ---

TEST_F(MiscTest, AvailableMemoryIsTheHeapsSizeAndFreeSpace) {
  for (DWORD family : {FAMILY_4, FAMILY_10}) {
    SCOPED_TRACE(family);
    // Each pass needs a new machine, or the second family would not begin with an empty heap.
    sim::FreshMachine();
    ASSERT_NE(Start(Family(family, 9)), nullptr);
    ASSERT_TRUE(misc.GetAvailDriverMemory);
    DDHAL_GETAVAILDRIVERMEMORYDATA r{};
    r.lpDD = &dd->gbl;
    r.DDSCAPS.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    EXPECT_EQ(misc.GetAvailDriverMemory(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, DD_OK);
    // The second entry is the heap's last byte, not one past it, hence the + 1: from 0x1000 to
    // 0x1FFF there are 0x1000 bytes.
    const DWORD total = block->fpHeapStart[1] - block->fpHeapStart[0] + 1;
    EXPECT_EQ(r.dwTotal, total);
    EXPECT_EQ(r.dwFree, total);

    sim::SurfaceGroup& o = dd->Offscreen(256, 100);  // 512-byte lines on a 16-bit display
    ASSERT_EQ(dd->Create(o).ddRVal, DD_OK);
    EXPECT_EQ(misc.GetAvailDriverMemory(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.dwTotal, total);
    // 256 pixels * 2 bytes * 100 lines = 51200 bytes, with no padding, since a line is exactly 512
    // bytes.
    EXPECT_EQ(r.dwFree, total - 256 * 2 * 100);
  }
}

TEST_F(MiscTest, NonLocalMemoryIsLeftToTheRuntime) {
  BoardConfig c = Family(FAMILY_4, 9);
  c.displayCaps = DCAPS_AGP;
  ASSERT_NE(Start(c), nullptr);
  DDHAL_GETAVAILDRIVERMEMORYDATA r{};
  r.lpDD = &dd->gbl;
  r.DDSCAPS.dwCaps = DDSCAPS_NONLOCALVIDMEM;
  // Values the driver would hardly report by itself, so finding them again shows that neither
  // field was written.
  r.dwTotal = r.dwFree = 77;
  EXPECT_EQ(misc.GetAvailDriverMemory(&r), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(r.dwTotal, 77u);
  EXPECT_EQ(r.dwFree, 77u);
}

// Free memory in pieces too small for any surface is reported as none.
TEST_F(MiscTest, FragmentedHeapReportsNoFreeMemory) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  constexpr DWORD kHole = 4000, kHoles = 300;
  const DWORD free = VideoHeapFreeBytes(block);
  // Takes everything except room for 600 pieces of 4000 bytes, so that the pieces below fill the
  // heap and no large free block remains.
  VideoHeapRequest rest{sizeof rest, VHF_BOTTOM_UP, 4, free - 2 * kHoles * kHole, 0};
  ASSERT_EQ(VideoHeapAlloc(block, &rest), VH_OK);
  std::vector<FLATPTR> pieces;
  for (DWORD i = 0; i < 2 * kHoles; ++i) {
    VideoHeapRequest r{sizeof r, VHF_BOTTOM_UP | VHF_FIRST_FIT, 4, kHole, 0};
    ASSERT_EQ(VideoHeapAlloc(block, &r), VH_OK) << i;
    pieces.push_back(r.fpResult);
  }
  // Freeing every second piece leaves 300 holes, each shut in by pieces in use, so they cannot
  // merge. That is 1200000 bytes free and no hole above 4000.
  for (DWORD i = 0; i < 2 * kHoles; i += 2) ASSERT_EQ(VideoHeapFree(block, pieces[i]), VH_OK);

  DDHAL_GETAVAILDRIVERMEMORYDATA r{};
  r.lpDD = &dd->gbl;
  ASSERT_EQ(misc.GetAvailDriverMemory(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.dwFree, 0u) << kHoles * kHole << " bytes free, none in a piece of 4096";
  // One piece of 4096 or more and the whole free total counts again.
  ASSERT_EQ(VideoHeapFree(block, pieces[1]), VH_OK);
  ASSERT_EQ(misc.GetAvailDriverMemory(&r), DDHAL_DRIVER_HANDLED);
  // Piece 1 lies between holes 0 and 2 and joins them into one of 12000 bytes. With one large
  // enough, the small holes count too: 301 * 4000 = 1204000.
  EXPECT_EQ(r.dwFree, (kHoles + 1) * kHole);
}

// --- GetHeapAlignment ---

struct AlignCase {
  const char* name;
  DWORD device, heap;
  DWORD handled;
  HRESULT result;
  // False means that Alignment must stay as the caller left it, even where the call is handled and
  // returns DD_OK, as for devices 1 and 9.
  bool alignsFlipTargets;
};

void PrintTo(const AlignCase& k, std::ostream* os) { *os << k.name; }

class MiscAlignmentTest : public MiscTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(MiscAlignmentTest, AnswersForTheDevice) {
  const AlignCase& k = GetParam();
  ASSERT_NE(Start(Family(k.device == 9 ? FAMILY_4 : FAMILY_1, k.device)), nullptr);
  ASSERT_TRUE(misc.GetHeapAlignment);
  // A number of 0 stands for the primary block, so both values must give the same answer. The
  // field is 32 bits wide, and the block's address has to fit in it.
  for (DWORD instance : {static_cast<DWORD>(reinterpret_cast<uintptr_t>(block)), 0u}) {
    DDHAL_GETHEAPALIGNMENTDATA r{};
    // A pattern other than 0 separates a field the driver set to 0, such as dwPitchAlignment, from
    // one it never wrote.
    memset(&r.Alignment, 0xA5, sizeof r.Alignment);
    r.dwInstance = instance;
    r.dwHeap = k.heap;
    EXPECT_EQ(misc.GetHeapAlignment(&r), k.handled);
    EXPECT_EQ(r.ddRVal, k.result);
    if (k.alignsFlipTargets) {
      EXPECT_EQ(r.Alignment.ddsCaps.dwCaps, DDSCAPS_FLIP);
      EXPECT_EQ(r.Alignment.FlipTarget.dwStartAlignment, 8192u);
      EXPECT_EQ(r.Alignment.FlipTarget.dwPitchAlignment, 0u);
    } else {
      EXPECT_EQ(r.Alignment.ddsCaps.dwCaps, 0xA5A5A5A5u) << "left untouched";
      EXPECT_EQ(r.Alignment.FlipTarget.dwStartAlignment, 0xA5A5A5A5u);
    }
  }
}

// The heap number matters only for the devices that align: device 6 refuses heap 3, while devices
// 1 and 9 accept 5 and 7.
INSTANTIATE_TEST_SUITE_P(
    Misc, MiscAlignmentTest,
    ::testing::Values(AlignCase{"Device6Heap0", 6, 0, DDHAL_DRIVER_HANDLED, DD_OK, true},
                      AlignCase{"Device2Heap2", 2, 2, DDHAL_DRIVER_HANDLED, DD_OK, true},
                      AlignCase{"Device6Heap3", 6, 3, DDHAL_DRIVER_NOTHANDLED, E_INVALIDARG, false},
                      AlignCase{"Device1AnyHeap", 1, 5, DDHAL_DRIVER_HANDLED, DD_OK, false},
                      AlignCase{"Device9AnyHeap", 9, 7, DDHAL_DRIVER_HANDLED, DD_OK, false}),
    [](const auto& info) { return std::string(info.param.name); });

// dwInstance is whatever number the runtime passes: a value that is no block
// DriverInit returned is refused without being read.
TEST_F(MiscTest, HeapAlignmentRefusesAnUnknownInstance) {
  ASSERT_NE(Start(Family(FAMILY_1, 6)), nullptr);
  std::vector<BYTE> garbage(sizeof(DriverBlock), 0xEE);  // lpBoard would be 0xEEEEEEEE
  // Readable memory that is no block, an address near 0 and one near the top of the 32-bit range.
  // The number has to be compared with the known blocks before anything is read through it.
  for (DWORD instance :
       {static_cast<DWORD>(reinterpret_cast<uintptr_t>(garbage.data())), 4u, 0xFFFFFFF0u}) {
    DDHAL_GETHEAPALIGNMENTDATA r{};
    r.dwInstance = instance;
    EXPECT_EQ(misc.GetHeapAlignment(&r), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(r.ddRVal, E_INVALIDARG);
    EXPECT_EQ(r.Alignment.FlipTarget.dwStartAlignment, 0u);
  }
}

TEST_F(MiscTest, HeapAlignmentKnowsEveryBlockDriverInitReturned) {
  BoardConfig primary = Family(FAMILY_4, 9);
  BoardConfig second = Family(FAMILY_1, 6);
  second.primary = false;
  second.registryKey = "ZuvexTwo";
  ASSERT_NE(Start(primary), nullptr);
  // Init, not Start, so that misc still holds the callbacks obtained from the first board's block
  // and is asked here about the second.
  DriverBlock* other = Init(second);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, g.PrimaryBlock);
  DDHAL_GETHEAPALIGNMENTDATA r{};
  r.dwInstance = static_cast<DWORD>(reinterpret_cast<uintptr_t>(other));
  EXPECT_EQ(misc.GetHeapAlignment(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  // The primary board has device 9, which aligns nothing and would leave 0 here, so 8192 can only
  // come from the block named in dwInstance.
  EXPECT_EQ(r.Alignment.FlipTarget.dwStartAlignment, 8192u) << "device 6 of the second board";
  // No primary board and a number of 0: nothing to answer for.
  g.PrimaryBlock = nullptr;
  // Zero-initialized, so dwInstance is 0 and asks for the primary block, which has just been taken
  // away.
  DDHAL_GETHEAPALIGNMENTDATA none{};
  EXPECT_EQ(misc.GetHeapAlignment(&none), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(none.ddRVal, E_INVALIDARG);
}

// --- UpdateNonLocalHeap ---

class MiscAgpTest : public MiscTest {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a started
  // AGP board and a callback that is present.
  void SetUp() override {
    MiscTest::SetUp();
    BoardConfig c = Family(FAMILY_4, 9);
    c.displayCaps = DCAPS_AGP;
    ASSERT_NE(Start(c), nullptr);
    ASSERT_TRUE(misc.UpdateNonLocalHeap);
  }
  DDHAL_UPDATENONLOCALHEAPDATA Heap(FLATPTR lin, DWORD dev) {
    DDHAL_UPDATENONLOCALHEAPDATA u{};
    u.lpDD = &dd->gbl;
    u.dwHeap = 0;
    u.fpGARTLin = lin;
    u.fpGARTDev = dev;
    u.ulPolicyMaxBytes = 4u << 20;
    // Neither DD_OK, which is 0, nor a value the tests expect, so DD_OK afterwards proves that the
    // callback set the result.
    u.ddRVal = 7;
    return u;
  }
};

TEST_F(MiscAgpTest, PointsTheChipsWindowAtTheRuntimesHeap) {
  // The two addresses differ, so a mix-up would show: the linear one stays in the block, and the
  // device one also goes to the chip's window register.
  DDHAL_UPDATENONLOCALHEAPDATA u = Heap(0x81230000, 0xE0000000);
  EXPECT_EQ(misc.UpdateNonLocalHeap(&u), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(u.ddRVal, DD_OK);
  EXPECT_EQ(block->fpGARTLin, 0x81230000u);
  EXPECT_EQ(block->fpAgpWindow, 0x81230000u);
  EXPECT_EQ(block->fpGARTDev, 0xE0000000u);
  EXPECT_EQ(block->dwAgpWindowDev, 0xE0000000u);
  EXPECT_EQ(board().WindowRead(RW_AgpWindowBase), 0xE0000000u);
}

// A texture load moves the window; a new heap brings it back to its base
// and leaves the GART fields describing the heap.
TEST_F(MiscAgpTest, NewHeapMovesTheWindowBackToItsBase) {
  DDHAL_UPDATENONLOCALHEAPDATA u = Heap(0x81230000, 0xE0000000);
  ASSERT_EQ(misc.UpdateNonLocalHeap(&u), DDHAL_DRIVER_HANDLED);
  // Stands in for a texture load by moving both window fields 8 MB on while the GART fields stay.
  // If the callback kept that offset, the window would end up at 0x90800000 instead of 0x90000000.
  block->fpAgpWindow += 0x800000;
  block->dwAgpWindowDev += 0x800000;
  DDHAL_UPDATENONLOCALHEAPDATA again = Heap(0x90000000, 0xE8000000);
  ASSERT_EQ(misc.UpdateNonLocalHeap(&again), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(block->fpAgpWindow, 0x90000000u);
  EXPECT_EQ(block->dwAgpWindowDev, 0xE8000000u);
  EXPECT_EQ(block->fpGARTLin, 0x90000000u);
  EXPECT_EQ(block->fpGARTDev, 0xE8000000u);
  EXPECT_EQ(board().WindowRead(RW_AgpWindowBase), 0xE8000000u);
}

}  // namespace
