// The QOVA_ exports as another component calls them: information, the
// driver lock through the simulated KERNEL32 (and a damaged one) or DCI,
// client DMA lending and release, transfers the client starts, video memory.
#include <cstring>
#include <ostream>
#include <vector>

#include "core/exports.h"
#include "platform/win32/image.h"
#include "sim/kernel32.h"
#include "tests/stream_fixture.h"

namespace {

// Shared shorthands for the tests below. Each helper fetches its state anew, so a check after an
// export call sees what that call left behind. Most tests pass a null block, which makes the
// exports fall back on the primary board's block.
class ExportsTest : public StreamTest {
 protected:
  sim::Kernel32State& k32() { return world().kernel32; }
  DWORD Flags() { return board()->dwFlags; }
  BYTE* Image() { return sim::Kernel32Image(); }
  // Overwrites one dword of the simulated KERNEL32 image in place. memcpy copes with an unaligned
  // offset, but nothing checks the range, so the offset must lie inside the image.
  void Put32(DWORD offset, DWORD v) { memcpy(Image() + offset, &v, 4); }
};

// --- Initialize and GetInfo ---

TEST_F(ExportsTest, InitializeNeedsABlockWithABoardAndClearsTheRefusal) {
  EXPECT_EQ(QOVA_Initialize(nullptr), 0xffffffffu) << "no primary block yet";
  Start(FAMILY_4, 9, true);
  // The refusal is planted by hand first: without a nonzero flag here, the zero check below would
  // pass even if Initialize never touched it.
  block->bLockRefused = 1;
  EXPECT_EQ(QOVA_Initialize(nullptr), QOVA_INTERFACE_VERSION);
  EXPECT_EQ(block->bLockRefused, 0u);
}

// One record size and what it lets through. The words below 0x3c need 60 bytes, the word at 0x3c
// needs 64, and the string at 0x40 needs at least 65, enough for its terminator alone.
struct InfoCase {
  DWORD size;
  bool filled, info54;
  const char* key;  // expected at 0x40, nullptr: untouched
};

// googletest finds this by argument-dependent lookup and prints it in failure messages; without it
// the parameter appears as raw bytes, pointer and padding included.
void PrintTo(const InfoCase& k, std::ostream* os) { *os << "size " << k.size; }

class GetInfoSizes : public ExportsTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(GetInfoSizes, WritesOnlyWhatTheRecordSizeAllows) {
  const InfoCase c = GetParam();
  sim::BoardConfig config = Family(FAMILY_4, 9);
  config.chipRevision = 0x10000;
  config.registryKey = "Zuvex";
  sim::Board& b = AddBoard(config);
  // The three planted words differ from one another, so a field copied from the wrong place shows
  // up in the comparisons below.
  b.board()->dwInfo54 = 0x5454;
  b.board()->bInfo64 = 0x64;
  b.board()->adwInfoB4[3] = 0xb4b4;
  block = DriverInit(b.contexts[0]);
  ASSERT_NE(block, nullptr);

  // The buffer is at least as large as every size tested and filled with 0xCD, so a write past
  // dwSize lands in the array and is noticed instead of damaging the stack.
  BYTE record[128];
  memset(record, 0xCD, sizeof record);
  auto* info = reinterpret_cast<QovaInfo*>(record);
  info->dwSize = c.size;
  EXPECT_EQ(QOVA_GetInfo(nullptr, info), 0u);
  DWORD word;
  auto at = [&](DWORD offset) {
    memcpy(&word, record + offset, 4);
    return word;
  };
  // A record that is too short still gets the return value 0; the only sign of refusal is dwSize
  // set to zero. Sizes 0 and 59 end here, since none of the later fields apply to them.
  if (!c.filled) {
    EXPECT_EQ(info->dwSize, 0u);
    for (DWORD i = 4; i < sizeof record; ++i) ASSERT_EQ(record[i], 0xCD) << i;
    return;
  }
  EXPECT_EQ(info->dwSize, c.size);
  EXPECT_EQ(info->lpRegisterWindow, block->lpRegisterWindow);
  EXPECT_EQ(info->fpFrameBuffer, block->fpFrameBuffer);
  EXPECT_EQ(info->fpLocalBuffer, block->fpLocalBuffer);
  // The filler survives in the unused word, which shows that the export writes field by field and
  // does not clear the record first.
  EXPECT_EQ(info->wUnused10, 0xCDCD);
  EXPECT_EQ(info->wBoardFlags, static_cast<WORD>(Flags()));
  EXPECT_EQ(info->dwMemSize0, config.frameBufferSize);
  EXPECT_EQ(info->dwMemSize1, config.frameBufferSize);
  EXPECT_EQ(info->dwMemParam, 16u);
  EXPECT_EQ(info->dwInfo64, 0x64u);
  EXPECT_EQ(info->dwDeviceId, 9u);
  EXPECT_EQ(info->dwChipRevision, 1u) << "0x10000 reads as 1";
  EXPECT_EQ(info->adwInfoB4[3], 0xb4b4u);
  // This word covers bytes 60 to 63. Sizes 60, 61 and 63 must therefore leave all four bytes as
  // filler, with no partial write; 64 is the first size that holds it whole.
  EXPECT_EQ(at(0x3c), c.info54 ? 0x5454u : 0xCDCDCDCDu);
  if (!c.key) {
    EXPECT_EQ(record[0x40], 0xCD);
  } else {
    EXPECT_STREQ(reinterpret_cast<char*>(record + 0x40), c.key);
    // The string is cut to fit with its terminator. Size 68 leaves 68 - 64 = 4 bytes, so "Zuv" and
    // the zero end exactly at 68; size 70 just holds "Zuvex". With 128 the string also ends at 70,
    // and the 58 bytes after it must stay filler, so padding with zeros would fail.
    const size_t end = 0x40 + strlen(c.key) + 1;
    ASSERT_LE(end, c.size) << "the terminator lies inside the record";
    for (size_t i = end; i < sizeof record; ++i) ASSERT_EQ(record[i], 0xCD) << i;
  }
}

// The sizes sit on both sides of each boundary: 59/60 for the fixed words, 63/64 for the word at
// 0x3c, 64/65 for the string. Test names are built from the size alone, so a size may appear only
// once.
INSTANTIATE_TEST_SUITE_P(
    Exports, GetInfoSizes,
    ::testing::Values(InfoCase{0, false, false, nullptr}, InfoCase{59, false, false, nullptr},
                      InfoCase{60, true, false, nullptr},
                      // Too short for word 0x3c (found by the fuzzer):
                      InfoCase{61, true, false, nullptr}, InfoCase{63, true, false, nullptr},
                      InfoCase{64, true, true, nullptr}, InfoCase{65, true, true, ""},
                      InfoCase{68, true, true, "Zuv"}, InfoCase{70, true, true, "Zuvex"},
                      InfoCase{128, true, true, "Zuvex"}),
    [](const auto& info) { return "Size" + std::to_string(info.param.size); });

TEST_F(ExportsTest, GetInfoMemoryWordsPerFamily) {
  sim::BoardConfig c1 = Family(FAMILY_1, 2);
  c1.primary = false;
  DriverBlock* f1 = Init(c1);
  DriverBlock* f10 = Init(Family(FAMILY_10, 10));
  ASSERT_TRUE(f1 && f10);
  QovaInfo a{}, b{};
  a.dwSize = b.dwSize = 64;
  // Family 10 is expected to leave these words alone, so they start from a marker; with the zeros
  // of the initializer, an unwanted write of zero would go unseen.
  b.dwMemSize0 = b.dwMemSize1 = b.dwMemParam = kUntouched;
  QOVA_GetInfo(f1, &a);
  QOVA_GetInfo(f10, &b);
  EXPECT_EQ(a.dwMemSize0, c1.localBufferSize);
  EXPECT_EQ(a.dwMemSize1, c1.frameBufferSize);
  EXPECT_EQ(a.dwMemParam, 32u);
  EXPECT_EQ(b.dwMemSize0, kUntouched) << "other families: not written";
  EXPECT_EQ(b.dwMemSize1, kUntouched);
  EXPECT_EQ(b.dwMemParam, kUntouched);
  // A missing record is an error by return value, unlike a record that is too short, which answers
  // 0 and clears dwSize.
  EXPECT_EQ(QOVA_GetInfo(f10, nullptr), 0xffffffffu);
}

// --- The KERNEL32 walk ---

TEST_F(ExportsTest, Kernel32OrdinalsComeFromTheExportTable) {
  BYTE* base = Image();
  EXPECT_EQ(GetKernel32Ordinal(93), base + 0x1010);
  EXPECT_EQ(GetKernel32Ordinal(97), base + 0x1020);
  EXPECT_EQ(GetKernel32Ordinal(98), base + 0x1030);
  // Ordinals 1 and 100 are the two ends of the table, and 0 and 101 lie just outside it.
  // 0xffffffff checks that a huge ordinal is not brought back into range by arithmetic on the
  // base.
  EXPECT_EQ(GetKernel32Ordinal(1), base + 0x1000);
  EXPECT_EQ(GetKernel32Ordinal(100), base + 0x1000);
  EXPECT_EQ(GetKernel32Ordinal(0), nullptr);
  EXPECT_EQ(GetKernel32Ordinal(101), nullptr);
  EXPECT_EQ(GetKernel32Ordinal(0xffffffffu), nullptr);
  EXPECT_EQ(g.Kernel32Module, base) << "kept in the shared data";
}

// One dword written over the intact image. The label also becomes the test name, so two labels
// must not turn into the same name once their punctuation is replaced.
struct Damage {
  const char* what;
  DWORD offset, value;
};

void PrintTo(const Damage& k, std::ostream* os) { *os << k.what; }

class DamagedKernel32 : public ExportsTest, public ::testing::WithParamInterface<Damage> {};

// Every damaged image gives "no lock": nothing is entered, and no word
// outside the image is followed.
TEST_P(DamagedKernel32, GivesNoLockAndEntersNothing) {
  // The block has to exist before the lock is asked for: with no block the answer is -1 as well,
  // and the case would prove nothing about the damaged image.
  Start(FAMILY_4, 9, true);
  const Damage d = GetParam();
  Put32(d.offset, d.value);
  // Damage inside the function table spoils a single entry, so the other ordinals may still
  // resolve. The direct lookups are checked only when the headers or the export directory are
  // damaged, which makes 93 and 97 both unreachable.
  const bool lockOrdinal = d.offset >= sim::kKernel32FunctionsRva &&
                           d.offset < sim::kKernel32FunctionsRva + 4 * sim::kKernel32Functions;
  if (!lockOrdinal) {
    EXPECT_EQ(GetKernel32Ordinal(93), nullptr);
    EXPECT_EQ(GetKernel32Ordinal(97), nullptr);
  }
  // One unusable function out of the three is enough to refuse the lock. All of them must be
  // resolved before the first is called, or the enter count below would not stay zero.
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(k32().enters, 0u);
  EXPECT_EQ(k32().wrongOrdinalCalls, 0u);
  EXPECT_EQ(board()->dwLockState, 0u);
  EXPECT_EQ(Flags() & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(block->lpSys16Lock, nullptr);
}

// In a PE file the optional header follows a 4-byte signature and a 20-byte file header, hence kPe
// + 0x18 below. The ordinal base is 1, so the table entry of ordinal n is at kFn + 4 * (n - 1).
constexpr DWORD kPe = sim::kKernel32PeOffset;
constexpr DWORD kEd = sim::kKernel32ExportRva;
constexpr DWORD kFn = sim::kKernel32FunctionsRva;
// The wrapping cases catch range checks made after a 32-bit sum. With the function table at
// 0xFFFFFF00, the entry of ordinal 93 is 4 * 92 = 0x170 further on, which wraps to 0x70, an offset
// inside the image. With 90 functions the last ordinal is 90, so 93 is out of reach. A function
// address that points into the export directory names a forwarder string, not code, and must not
// be called.
INSTANTIATE_TEST_SUITE_P(
    Exports, DamagedKernel32,
    ::testing::Values(Damage{"DOS signature", 0, 0x5A4E},
                      Damage{"PE offset past the header page", IMAGE_DOS_LFANEW, 0xFF8},
                      Damage{"PE offset wraps", IMAGE_DOS_LFANEW, 0xFFFFFFF0u},
                      Damage{"PE signature", kPe, 0x4551},
                      Damage{"optional header magic", kPe + 0x18, 0x20b},
                      Damage{"no directories", kPe + 0x18 + IMAGE_OPT_RVA_COUNT, 0},
                      Damage{"image size below its headers", kPe + 0x18 + IMAGE_OPT_SIZE_OF_IMAGE,
                             0x800},
                      Damage{"export directory outside", kPe + IMAGE_NT_EXPORT_DIRECTORY, 0x1FF0},
                      Damage{"function table outside", kEd + IMAGE_EXPORT_FUNCTIONS, 0x7FFFFFF0},
                      Damage{"function table wraps", kEd + IMAGE_EXPORT_FUNCTIONS, 0xFFFFFF00u},
                      Damage{"too few functions", kEd + IMAGE_EXPORT_FUNCTION_COUNT, 90},
                      Damage{"ordinal base past 98", kEd + IMAGE_EXPORT_BASE, 99},
                      Damage{"ordinal 93 outside", kFn + 4 * 92, 0x2000},
                      Damage{"ordinal 97 absent", kFn + 4 * 96, 0},
                      Damage{"ordinal 98 a forwarder", kFn + 4 * 97, kEd + 0x40}),
    [](const auto& info) {
      // Parameterized test names may hold only letters, digits and underscores, so "PE offset
      // wraps" becomes "PE_offset_wraps". The cast matters because isalnum is undefined for a
      // negative char.
      std::string s = info.param.what;
      for (char& ch : s) ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return s;
    });

// --- The driver lock ---

TEST_F(ExportsTest, SystemLockIsEnteredHeldAndLeft) {
  Start(FAMILY_4, 9, true);
  // The mode state has to be stale at this point, or the zero expected after the lock would say
  // nothing about a rebuild.
  ASSERT_NE(block->bRebuildModeState, 0u);
  EXPECT_EQ(QOVA_DriverIsLocked(nullptr), 0u);
  ASSERT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(block->bRebuildModeState, 0u) << "a stale mode state is rebuilt first";
  EXPECT_EQ(k32().enters, 1u);
  EXPECT_EQ(k32().lastLockArg, sim::SystemLockObject());
  EXPECT_EQ(block->lpSys16Lock, sim::SystemLockObject());
  EXPECT_EQ(board()->dwLockState, 1u);
  EXPECT_NE(Flags() & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(QOVA_DriverIsLocked(block), 1u);

  // A component waiting in enter runs as soon as the lock is left: by then
  // the state must already be free and the busy flag cleared.
  DWORD stateAtLeave = 0xff, busyAtLeave = 0xff;
  // Both locals start at 0xff, so a zero read later can only have been stored by this hook. It
  // captures them by reference and must not run after the test body has ended.
  k32().onLockLeave = [&] {
    stateAtLeave = board()->dwLockState;
    busyAtLeave = Flags() & BF_DRIVER_BUSY;
  };
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, nullptr), 0);
  EXPECT_EQ(stateAtLeave, 0u);
  EXPECT_EQ(busyAtLeave, 0u);
  EXPECT_EQ(k32().leaves, 1u);
  EXPECT_EQ(k32().depth, 0);
  EXPECT_EQ(board()->dwLockState, 0u);
  EXPECT_EQ(Flags() & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, nullptr), 0) << "nothing held: nothing to do";
  EXPECT_EQ(k32().leaves, 1u);
}

TEST_F(ExportsTest, RefusalsAndMissingLockLeaveTheLockAlone) {
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), -1) << "no block";
  Start(FAMILY_4, 9, true);
  // The refusal has its own answer, distinct from the -1 of the other failures, so a caller can
  // tell that QOVA_Initialize is needed before it may lock again.
  block->bLockRefused = 1;
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), QOVA_LOCK_REFUSED);
  EXPECT_EQ(k32().enters, 0u);
  QOVA_Initialize(nullptr);
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), 0) << "locks again";
  QOVA_FreeDriverLock(nullptr, nullptr);

  board()->bLockAllowed = 0;
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), -1);
  board()->bLockAllowed = 1;
  k32().noLockAddress = true;
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), -1);
  // The single enter belongs to the lock granted after QOVA_Initialize; neither the withdrawn
  // permission nor the missing lock address added another.
  EXPECT_EQ(k32().enters, 1u);
  EXPECT_EQ(board()->dwLockState, 0u);
  EXPECT_EQ(Flags() & BF_DRIVER_BUSY, 0u);
}

TEST_F(ExportsTest, LockWithdrawnWhileWaitingIsGivenBack) {
  Start(FAMILY_4, 9, true);
  // The hook takes the permission away once the lock has been entered, after any check made
  // beforehand. Getting -1 with one enter and one leave requires a second look at bLockAllowed
  // after the wait.
  k32().onLockTaken = [this] { board()->bLockAllowed = 0; };
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(k32().enters, 1u);
  EXPECT_EQ(k32().leaves, 1u);
  EXPECT_EQ(board()->dwLockState, 0u);
  EXPECT_EQ(Flags() & BF_DRIVER_BUSY, 0u);

  // The hook is still installed, so permission must be restored here and is withdrawn again while
  // DCI access is being taken.
  board()->bLockAllowed = 1;
  BYTE surface[0x20] = {};
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, surface, 1, nullptr), -1);
  EXPECT_EQ(k32().dciOpen, 0) << "the DCI access is ended again";
  EXPECT_EQ(board()->dwLockState, 0u);
}

TEST_F(ExportsTest, DciAccessCoversTheRectangleOrTheWholeSurface) {
  Start(FAMILY_4, 9, true);
  BYTE surface[0x20] = {};
  const DWORD w = 800, h = 600;
  // With no rectangle given, the extents come from the surface record itself: width at 0x18,
  // height at 0x1c. The origin is then 0, 0.
  memcpy(surface + 0x18, &w, 4);
  memcpy(surface + 0x1c, &h, 4);
  ASSERT_EQ(QOVA_GetDriverLock(nullptr, surface, 1, nullptr), 0);
  EXPECT_EQ(board()->dwLockState, 2u);
  EXPECT_EQ(k32().enters, 0u) << "no system lock";
  ASSERT_EQ(k32().dciCalls.size(), 1u);
  const sim::DciCall& whole = k32().dciCalls[0];
  EXPECT_TRUE(whole.begin && whole.surface == surface && whole.x == 0 && whole.y == 0 &&
              whole.dx == 800 && whole.dy == 600);
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, surface), 0);
  ASSERT_EQ(k32().dciCalls.size(), 2u);
  EXPECT_FALSE(k32().dciCalls[1].begin);
  EXPECT_EQ(k32().dciCalls[1].surface, surface);

  // Right and bottom are exclusive, so the extents are plain differences: 110 - 10 = 100 wide and
  // 70 - 20 = 50 high.
  const RECT r{10, 20, 110, 70};
  board()->bUseDci = 1;  // DCI even when not asked for
  ASSERT_EQ(QOVA_GetDriverLock(nullptr, surface, 0, &r), 0);
  const sim::DciCall& part = k32().dciCalls[2];
  EXPECT_TRUE(part.x == 10 && part.y == 20 && part.dx == 100 && part.dy == 50);
  QOVA_FreeDriverLock(nullptr, surface);

  // A rectangle whose extents leave the 32-bit range: they wrap, and DCI
  // judges what it is given (here it grants it).
  const RECT wide{INT32_MIN, -5, 100, INT32_MAX};
  ASSERT_EQ(QOVA_GetDriverLock(nullptr, surface, 1, &wide), 0);
  const sim::DciCall& wrapped = k32().dciCalls.back();
  EXPECT_TRUE(wrapped.x == INT32_MIN && wrapped.y == -5);
  // 100 - INT32_MIN is 0x64 + 0x80000000 = 0x80000064, and INT32_MAX + 5 is 0x80000004. Compared
  // as unsigned values, since both are negative when read as signed.
  EXPECT_EQ(static_cast<DWORD>(wrapped.dx), 0x80000064u);
  EXPECT_EQ(static_cast<DWORD>(wrapped.dy), 0x80000004u);
  QOVA_FreeDriverLock(nullptr, surface);

  board()->bUseDci = 0;
  board()->bDciRefused = 1;  // asked for, but DCI is refused: the system lock
  ASSERT_EQ(QOVA_GetDriverLock(nullptr, surface, 1, nullptr), 0);
  EXPECT_EQ(board()->dwLockState, 1u);
  // The lock held here is the system lock although a surface was passed when asking, so it is
  // given up without one.
  QOVA_FreeDriverLock(nullptr, nullptr);

  board()->bDciRefused = 0;
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 1, nullptr), -1) << "DCI without a surface";
  // Whatever DCI's own failure code is, the export answers -1, and the state and busy flag must be
  // as they were before the attempt.
  k32().dciBeginResult = -2;
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, surface, 1, nullptr), -1);
  EXPECT_EQ(board()->dwLockState, 0u);
  EXPECT_EQ(Flags() & BF_DRIVER_BUSY, 0u);
}

TEST_F(ExportsTest, OnlyTheHolderGetsOrGivesUpTheLock) {
  Start(FAMILY_4, 9, true);
  // Both surfaces hold the same zeros, so only their addresses tell them apart. A DCI holder is
  // known by thread and surface together: the two failed releases below get one of them right and
  // the other wrong.
  BYTE mine[0x20] = {}, theirs[0x20] = {};
  ASSERT_EQ(QOVA_GetDriverLock(nullptr, mine, 1, nullptr), 0);
  k32().currentThreadId = 2;
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, theirs, 1, nullptr), -1)
      << "DCI access is not granted to a second caller";
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), -1)
      << "nor the system lock over a DCI holder";
  // The counts show that both attempts were turned down before any kernel call, so there is
  // nothing to undo for the second caller.
  EXPECT_EQ(k32().dciCalls.size(), 1u);
  EXPECT_EQ(k32().enters, 0u);
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, mine), -1) << "another thread";
  k32().currentThreadId = 1;
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, theirs), -1) << "another surface";
  EXPECT_EQ(board()->dwLockState, 2u);
  EXPECT_EQ(k32().dciOpen, 1);
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, mine), 0);
  EXPECT_EQ(k32().dciOpen, 0);

  ASSERT_EQ(QOVA_GetDriverLock(nullptr, nullptr, 0, nullptr), 0);
  k32().currentThreadId = 2;
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, nullptr), -1);
  EXPECT_EQ(k32().leaves, 0u);
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, theirs, 1, nullptr), -1) << "DCI over the system lock";
  k32().currentThreadId = 1;
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, nullptr), 0);
  EXPECT_EQ(k32().leaves, 1u);
}

// Two boards, each locked by its own thread: the holders are kept apart,
// and neither thread can give up the other's lock.
TEST_F(ExportsTest, EachBoardKeepsItsOwnHolder) {
  Start(FAMILY_4, 9, true);
  sim::BoardConfig second = Family(FAMILY_1, 2);
  // The second board is not primary and has its own registry key. Both blocks are passed
  // explicitly from here on, as a null block could not say which board is meant.
  second.primary = false;
  second.registryKey = "Zuvex1";
  DriverBlock* other = Init(second);
  ASSERT_NE(other, nullptr);
  BYTE surface[0x20] = {};

  ASSERT_EQ(QOVA_GetDriverLock(block, nullptr, 0, nullptr), 0);
  k32().currentThreadId = 2;
  ASSERT_EQ(QOVA_GetDriverLock(other, surface, 1, nullptr), 0);
  EXPECT_EQ(other->lpBoard->dwLockState, 2u);
  // Thread 2 does hold a lock, but on the other board. A check that asked only whether the thread
  // holds any lock would let this release through.
  EXPECT_EQ(QOVA_FreeDriverLock(block, nullptr), -1) << "the first board is thread 1's";
  k32().currentThreadId = 1;
  EXPECT_EQ(QOVA_FreeDriverLock(other, surface), -1) << "the second board is thread 2's";
  EXPECT_EQ(QOVA_FreeDriverLock(block, nullptr), 0);
  EXPECT_EQ(board()->dwLockState, 0u);
  EXPECT_EQ(other->lpBoard->dwLockState, 2u) << "the other board's lock stays";
  k32().currentThreadId = 2;
  EXPECT_EQ(QOVA_FreeDriverLock(other, surface), 0);
  EXPECT_EQ(k32().dciOpen, 0);
  EXPECT_EQ(k32().depth, 0);
  // Given up, the lock goes to whoever asks next, on either board.
  k32().currentThreadId = 3;
  ASSERT_EQ(QOVA_GetDriverLock(other, nullptr, 0, nullptr), 0);
  EXPECT_EQ(QOVA_FreeDriverLock(other, nullptr), 0);
}

// The holders of every board fit in a bounded table: a board beyond it is
// refused its lock before anything is taken, and is granted it once another
// board gives its lock up.
TEST_F(ExportsTest, LocksBeyondTheHolderTableAreRefusedUntilOneIsFree) {
  std::vector<DriverBlock*> blocks;
  // The bound is inclusive, so there is one board more than the table has places. Only the first
  // is primary, the families alternate, and each board's memory is cut to 1 MB since many of them
  // exist at once.
  for (DWORD i = 0; i <= SharedData::kMaxLockHolders; ++i) {
    sim::BoardConfig c = Family(i % 2 ? FAMILY_10 : FAMILY_4, i % 2 ? 0x20 : 9);
    c.primary = i == 0;
    c.registryKey = "Zuvex" + std::to_string(i);
    c.frameBufferSize = 1u << 20;
    c.localBufferSize = 1u << 20;
    blocks.push_back(Init(c));
    ASSERT_NE(blocks.back(), nullptr) << i;
  }
  BYTE surface[0x20] = {};
  // Every third board is taken through DCI and the rest through the system lock, all by one
  // thread, so both kinds are seen to use up places in the same table.
  for (DWORD i = 0; i < SharedData::kMaxLockHolders; ++i)
    ASSERT_EQ(QOVA_GetDriverLock(blocks[i], i % 3 ? nullptr : surface, i % 3 == 0, nullptr), 0)
        << i;
  const DWORD enters = k32().enters;
  const size_t dci = k32().dciCalls.size();
  DriverBlock* last = blocks.back();
  EXPECT_EQ(QOVA_GetDriverLock(last, nullptr, 0, nullptr), -1);
  EXPECT_EQ(QOVA_GetDriverLock(last, surface, 1, nullptr), -1);
  EXPECT_EQ(k32().enters, enters) << "the system lock is not entered";
  EXPECT_EQ(k32().dciCalls.size(), dci) << "no DCI access is begun";
  EXPECT_EQ(last->lpBoard->dwLockState, 0u);
  EXPECT_EQ(last->lpBoard->dwFlags & BF_DRIVER_BUSY, 0u);
  EXPECT_EQ(QOVA_DriverIsLocked(last), 0u);

  // Board 1 holds the system lock (1 % 3 is not 0), so it is freed without a surface. The last
  // board then takes its place through DCI, so a freed place is not tied to the kind of lock it
  // held.
  ASSERT_EQ(QOVA_FreeDriverLock(blocks[1], nullptr), 0);
  ASSERT_EQ(QOVA_GetDriverLock(last, surface, 1, nullptr), 0);
  EXPECT_EQ(QOVA_FreeDriverLock(last, surface), 0);
  // Each lock is released the way it was taken, with the surface for every third board. Board 1 is
  // left out because its lock has already been given up.
  for (DWORD i = 0; i < SharedData::kMaxLockHolders; ++i)
    if (i != 1) {
      EXPECT_EQ(QOVA_FreeDriverLock(blocks[i], i % 3 ? nullptr : surface), 0) << i;
    }
  EXPECT_EQ(k32().depth, 0);
  EXPECT_EQ(k32().dciOpen, 0);
}

// --- Client DMA ---

class ClientDmaTest : public ExportsTest {
 protected:
  // A board of two 64 KB kernel-driver buffers; the ring claims one.
  void Boot(const char* sizeKB = nullptr, DWORD flags = BF_FLIP_IRQ) {
    sim::BoardConfig c = Family(FAMILY_4, 9);
    c.flags = flags;
    sim::Board& b = AddBoard(c);
    // Without a size the setting stays absent, which is how the default is tested.
    if (sizeKB) world().SetDword(KeyPath(c), "RovedOZI.SizeOfBuffer", atoi(sizeKB));
    block = DriverInit(b.contexts[0]);
    // A failed ASSERT leaves only this helper, not the test that called it. Buffer 0 must belong
    // to the ring, because the accessors below take buffer 1 as the one lent to clients.
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->lDmaBufferIndex, 0);
  }
  DWORD Phys() { return board()->adwDmaBufferPhys[1]; }
  FLATPTR Linear() { return board()->afpDmaBuffer[1]; }
  // Bit n of the mask stands for buffer n, so 2 is the clients' buffer; the conversion to bool
  // drops the ring's bit.
  bool ClientBufferInUse() { return board()->wDmaBufferInUse & 2; }
  // What a successful QOVA_GetDMABuffer fills in: size in bytes, physical address, linear address,
  // queue length.
  DWORD out[4] = {};
};

TEST_F(ClientDmaTest, SixteenKbLendsFourSubBuffersAndTheFifthIsRefused) {
  Boot("16");
  for (DWORD j = 0; j < 4; ++j) {
    ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), static_cast<LONG>(j));
    EXPECT_EQ(out[0], 16384u);
    EXPECT_EQ(out[1], Phys() + j * 16384);
    EXPECT_EQ(out[2], Linear() + j * 16384);
    EXPECT_EQ(out[3], 2u);
  }
  EXPECT_TRUE(ClientBufferInUse());
  EXPECT_EQ(block->lClientDmaBuffer, 1);
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), -1);
  // Freed out of order, with sub-buffer 1 still lent. The whole 64 KB buffer must stay claimed
  // until the last of its parts comes back, whichever one that is.
  for (DWORD j : {2u, 0u, 3u}) {
    EXPECT_EQ(QOVA_FreeDMABuffer(nullptr, j), 0);
    EXPECT_TRUE(ClientBufferInUse());
  }
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), 0) << "the lowest free one again";
  EXPECT_EQ(QOVA_FreeDMABuffer(nullptr, 0), 0);
  EXPECT_EQ(QOVA_FreeDMABuffer(nullptr, 1), 0);
  EXPECT_FALSE(ClientBufferInUse()) << "all four free: the kernel-driver buffer goes back";
  EXPECT_EQ(block->lClientDmaBuffer, -1);
}

TEST_F(ClientDmaTest, ThirtyTwoSubBuffersNeverOverlapAndAllMustBeFreed) {
  Boot("1");  // 64 of 1 KB would fit: 32 are lent
  for (DWORD j = 0; j < 32; ++j) {
    ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), static_cast<LONG>(j));
    EXPECT_EQ(out[0], 1024u) << "every sub-buffer its own 1 KB, sub-buffer 0 included";
    EXPECT_EQ(out[1], Phys() + j * 1024);
  }
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), -1);
  // Sub-buffer 31 is left for last: it sits in the top bit of the 32-bit mask, which alone must
  // keep the buffer claimed.
  for (DWORD j = 0; j < 31; ++j) ASSERT_EQ(QOVA_FreeDMABuffer(nullptr, j), 0);
  EXPECT_TRUE(ClientBufferInUse());
  EXPECT_EQ(QOVA_FreeDMABuffer(nullptr, 31), 0);
  EXPECT_FALSE(ClientBufferInUse());
}

TEST_F(ClientDmaTest, SizesThatDoNotFitLendNothing) {
  Boot("128");
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), -1) << "larger than the buffer";
  EXPECT_FALSE(ClientBufferInUse());
  // 0x400000 * 1024 is 2^32, which is 0 in 32 bits. A size check made after the multiplication
  // would see an empty sub-buffer that fits anywhere.
  block->dwClientSubBufferKB = 0x400000;  // x 1024 would overflow
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), -1);
  EXPECT_FALSE(ClientBufferInUse());
  block->dwClientSubBufferKB = 0xffffffffu;  // read again: still 128
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), -1);
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, nullptr), -1);
}

TEST_F(ClientDmaTest, DefaultSizeIs64KbAndNoFreeBufferIsRefused) {
  Boot();
  ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), 0);
  EXPECT_EQ(out[0], 65536u);
  EXPECT_EQ(block->dwClientSubBufferKB, 64u);
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), -1);
  QOVA_FreeDMABuffer(nullptr, 0);
  // Both buffers are marked used, the ring's and the clients'. The sub-buffer is freed first, so
  // the export has to claim a buffer anew and finds none.
  board()->wDmaBufferInUse = 3;  // someone else took it
  EXPECT_EQ(QOVA_GetDMABuffer(nullptr, out), -1);
}

TEST_F(ClientDmaTest, QueueLengthFromTheSetting) {
  Boot("16");
  const sim::BoardConfig& c = world().boards[0]->config;
  for (auto [setting, expected] :
       std::vector<std::pair<LONG, DWORD>>{{-1, 2}, {0, 2}, {1, 2}, {7, 7}, {32, 32}, {40, 32}}) {
    // -1 stands for a setting that was never written, so that pair has to come first; later rounds
    // overwrite the value but never remove it. Results are held between 2 and 32: 1 gives 2, 7
    // stays 7, 40 gives 32.
    if (setting >= 0) world().SetDword(KeyPath(c), "RovedOZI.NumberOfSubBuffers", setting);
    const LONG j = QOVA_GetDMABuffer(nullptr, out);
    ASSERT_GE(j, 0);
    EXPECT_EQ(out[3], expected) << setting;
    QOVA_FreeDMABuffer(nullptr, static_cast<DWORD>(j));
  }
  // The setting is still 40 from the last round, so the 2 expected below comes from the flag
  // overriding it, not from a low or absent setting.
  board()->dwFlags = board()->dwFlags | BF_DMA_LIMITED;
  ASSERT_GE(QOVA_GetDMABuffer(nullptr, out), 0);
  EXPECT_EQ(out[3], 2u);
}

TEST_F(ClientDmaTest, FreeRefusesWhatWasNeverLent) {
  Boot("16");
  EXPECT_EQ(QOVA_FreeDMABuffer(nullptr, 0), -1) << "nothing lent";
  ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), 0);
  // Sub-buffer 0 is lent, which makes 32 the telling value: x86 shifts use only the low five bits
  // of the count, so an unchecked 1 << 32 would test bit 0 and free a sub-buffer the caller did
  // not name.
  for (DWORD j : {1u, 31u, 32u, 33u, 0xffffffffu})
    EXPECT_EQ(QOVA_FreeDMABuffer(nullptr, j), -1) << j;
  EXPECT_TRUE(ClientBufferInUse());
  EXPECT_EQ(block->dwClientSubBufferMask, 1u);
}

TEST_F(ClientDmaTest, StartDmaFetchesTheClientsWordsAfterTheDriversOwn) {
  Boot("16");
  Ready2D();
  ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), 0);
  // The second call overwrites out, so the transfer below starts from sub-buffer 1, at a nonzero
  // offset into the buffer.
  ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), 1);
  auto* words = reinterpret_cast<DWORD*>(static_cast<uintptr_t>(out[2]));
  // Eight register and value pairs make 16 dwords, the unit in which QOVA_StartDMA takes its
  // length.
  for (DWORD k = 0; k < 8; ++k) {
    words[2 * k] = reg::Reg0x157;
    words[2 * k + 1] = 0x100 + k;
  }
  {
    // Words of the driver's own, not yet handed to the chip.
    CommandWriter cmd(block);
    cmd.Reserve<8>();
    cmd.Charge(1);
    cmd.Write(reg::Reg0x157, 0xD0);
  }
  ASSERT_EQ(QOVA_StartDMA(nullptr, 5, 16, out[1], out[2], 0), 0);
  DrainDma(block);
  // The order is the point: the driver's pending 0xD0 must reach the chip before the client's
  // 0x100 to 0x107, or the client's words would overtake commands issued earlier.
  std::vector<DWORD> expected{0xD0};
  for (DWORD k = 0; k < 8; ++k) expected.push_back(0x100 + k);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157), expected);
  ASSERT_FALSE(chip().transfers.empty());
  EXPECT_EQ(chip().transfers.back().physical, out[1]);
  EXPECT_EQ(chip().transfers.back().dwords, 16u);
  EXPECT_EQ(Flags() & BF_DRIVER_BUSY, 0u);
}

TEST_F(ClientDmaTest, StartDmaRefusesWordsOutsideTheClientsSubBuffers) {
  Boot("16");
  EXPECT_EQ(QOVA_StartDMA(nullptr, 5, 4, Phys(), Linear(), 0), -1) << "nothing lent";
  ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), 0);
  ASSERT_EQ(QOVA_GetDMABuffer(nullptr, out), 1);
  chip().ClearTrace();
  const size_t before = chip().transfers.size();
  // A sub-buffer is 16384 bytes, or 4096 dwords. 4097 dwords overrun it by one, and 2 dwords from
  // offset 16380 end at 16388. For 0xffffffff dwords the byte count wraps to 0xfffffffc, so an end
  // computed in 32 bits would fall below the start and pass a simple comparison.
  const DWORD sub1 = Phys() + 16384;
  for (auto [physical, dwords] : std::vector<std::pair<DWORD, DWORD>>{
           {board()->subBuffers[0].dwPhysical, 4},  // the driver's own ring
           {Phys() + 2 * 16384, 4},                 // sub-buffer 2: not lent
           {Phys() + 64 * 1024, 4},                 // past the buffer
           {Phys() - 4, 4},                         // before it
           {sub1 + 2, 4},                           // not a dword
           {sub1, 4097},                            // past the sub-buffer's end
           {sub1 + 16380, 2},                       // the same from inside it
           {sub1, 0xffffffffu}}) {
    EXPECT_EQ(QOVA_StartDMA(nullptr, 5, dwords, physical, 0, 0), -1)
        << std::hex << physical << " " << dwords;
  }
  EXPECT_EQ(chip().transfers.size(), before);
  // Accepted with a linear address of 0, so the range check rests on the physical address alone.
  EXPECT_EQ(QOVA_StartDMA(nullptr, 5, 4096, sub1, 0, 0), 0) << "the whole sub-buffer is fine";
  DrainDma(block);
  chip().TakeErrors();  // the words were never written: not what this test is about
}

TEST_F(ClientDmaTest, NotifyAdvancesTheQueueHeadOnlyInQueueMode) {
  Boot();
  Ready2D();
  QueueLength(2);
  QOVA_NotifyDMA(nullptr);
  EXPECT_EQ(board()->dwQueueHead, 0u) << "no interrupt queue: nothing";
  QueueLength(3);
  // Starting from head 0, a queue of three goes to 1, 2 and back to 0. Each call marks the old
  // head as handed out and moves the write pointer to the start of the next part.
  for (DWORD expected : {1u, 2u, 0u}) {
    const DWORD head = board()->dwQueueHead;
    EXPECT_EQ(QOVA_NotifyDMA(nullptr), 0u);
    EXPECT_EQ(Sub(head).dwStatus, SBS_HANDED_OUT);
    EXPECT_EQ(board()->dwQueueHead, expected);
    EXPECT_EQ(board()->dwCurSubBuffer, expected);
    EXPECT_EQ(reinterpret_cast<FLATPTR>(board()->pWrite), Sub(expected).fpStart);
  }
  for (DWORD i = 0; i < 3; ++i) Sub(i).dwStatus = SBS_FREE;
}

// --- Video memory ---

TEST_F(ExportsTest, VideoMemoryFromTheHeapOrTheFramebufferItself) {
  // With VHF_FRAMEBUFFER the answer is the framebuffer's own base and no heap block is made, which
  // is why freeing that address later has nothing to do.
  VideoHeapRequest r{sizeof r, VHF_FRAMEBUFFER, 4, 4096, 0};
  EXPECT_EQ(QOVA_AllocateVideoMemory(nullptr, &r), -1) << "no block";
  EXPECT_EQ(QOVA_FreeVideoMemory(nullptr, 0x1234), 0u);
  Start(FAMILY_4, 9, true);
  ASSERT_EQ(QOVA_AllocateVideoMemory(nullptr, &r), 0);
  EXPECT_EQ(r.fpResult, block->fpFrameBuffer);
  EXPECT_EQ(QOVA_FreeVideoMemory(nullptr, block->fpFrameBuffer), 0u) << "nothing freed";

  r = {sizeof r, 0, 4, 8192, 0};
  ASSERT_EQ(QOVA_AllocateVideoMemory(nullptr, &r), 0);
  EXPECT_GE(r.fpResult, block->fpHeapStart[0]);
  // The last byte of the block is compared, hence the - 1: a block may end exactly at the heap's
  // upper bound.
  EXPECT_LE(r.fpResult + 8192 - 1, block->fpHeapStart[1]);
  EXPECT_EQ(QOVA_FreeVideoMemory(nullptr, r.fpResult), VH_OK);
  // The block was already returned by the line above, so a repeated free must be reported and not
  // accepted a second time.
  EXPECT_EQ(QOVA_FreeVideoMemory(nullptr, r.fpResult), VH_NO_MEMORY);

  // A size of 16 covers the four members before fpResult and stops just short of it, so the export
  // has no room for an answer and must leave the marker alone.
  VideoHeapRequest shortRecord{16, VHF_FRAMEBUFFER, 4, 0, 0x5555};
  EXPECT_EQ(QOVA_AllocateVideoMemory(nullptr, &shortRecord), static_cast<LONG>(VH_BAD_REQUEST));
  EXPECT_EQ(shortRecord.fpResult, 0x5555u) << "nothing written past the record's size";
  EXPECT_EQ(QOVA_AllocateVideoMemory(nullptr, nullptr), static_cast<LONG>(VH_BAD_REQUEST));
}

}  // namespace
