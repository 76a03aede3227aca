// Lock and Unlock through the surface callback table: the pointer handed
// out, the flush, drain and sync the chip sees before a lock returns, the
// refusals (a pending flip, a short FIFO, a rectangle that is not the
// surface's), and the overlay bookkeeping of Unlock.
#include <ostream>
#include <string>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/mmio.h"
#include "core/paths2d.h"
#include "tests/display_fixture.h"

namespace {

using sim::BoardConfig;

// The tests judge a lock mostly by the chip's trace. Surface() supplies the target, Idle2D()
// clears the ground, and CoreAt() and Synced() search what was recorded since the last
// ClearTrace(), so a test that expects silence has to clear the trace after its own set-up.
class LockTest : public DisplayTest {
 protected:
  // An offscreen surface of the given format (nullptr: the display's) at a
  // fixed place in the framebuffer, pitch as the runtime chose it.
  sim::Surface& Surface(DWORD width, DWORD height, const DDPIXELFORMAT* format) {
    sim::SurfaceGroup& s = dd->Offscreen(width, height, format);
    // The address is set by hand, 2 MB past the start of the framebuffer, so no heap allocation is
    // needed. A second call in the same test would put its surface at the same place.
    s[0].gbl.fpVidMem = block->fpFrameBuffer + 0x200000;
    return s[0];
  }
  // The 2D state loaded and the chip idle, then a clean trace.
  void Idle2D() {
    // The order matters: whatever the state load leaves in the command stream is flushed and
    // drained before the trace is cleared, so later checks count only the lock's own writes.
    MakeDirectDrawCurrent(block);
    // With a rebuild flag still set, the next lock would load the mode state again and add its
    // writes to the trace. StaleModeStateIsRebuiltFirst sets this one again on purpose.
    block->bRebuildModeState = 0;
    block->bRebuildModeStateInit = 0;
    FlushCommandStream(block);
    DrainAndSync(block);
    chip().ClearTrace();
  }
  // Returns indices into the trace, not ticks, in the order of recording. Direct and DMA writes
  // both count, and the indices mean nothing after the next ClearTrace().
  std::vector<size_t> CoreAt(DWORD reg) {
    std::vector<size_t> at;
    for (size_t i = 0; i < chip().trace.size(); ++i)
      if (chip().trace[i].kind == sim::TraceRecord::CoreWrite && chip().trace[i].reg == reg)
        at.push_back(i);
    return at;
  }
  bool Synced() { return !CoreAt(reg::SyncMarker).empty(); }
};

// --- The pointer ---

struct PointerCase {
  const char* name;
  DWORD displaySize = PSIZE_16BPP;  // PSIZE_* of the display mode
  int format;                       // 0 display's, else bits of the surface's own format
  bool hasRect = true;
  RECT rect;
  DWORD rowsDown;  // expected: rowsDown x pitch + columnBytes
  // Left edge times bits per pixel, divided by 8 and rounded down. Left 7 at 4 bits is 28 bits in,
  // so byte 3, which pixels 6 and 7 share.
  DWORD columnBytes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const PointerCase& k, std::ostream* os) { *os << k.name; }

class LockPointerTest : public LockTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(LockPointerTest, PointerIsTheRectanglesFirstPixel) {
  const PointerCase& pc = GetParam();
  BoardConfig c = Family(FAMILY_4, 9);
  // Has to be set before Start. The two displayFormat cases lock the same rectangle and differ
  // only here: left 5 gives 10 bytes at 16 bits and 20 bytes at 32.
  c.mode.pixelSizeCode = pc.displaySize;
  ASSERT_NE(Start(c), nullptr);
  const DDPIXELFORMAT f = sim::FormatOfBits(pc.format);
  // A format of 0 passes nullptr, so the driver can only take the pixel size from the display
  // mode.
  sim::Surface& s = Surface(64, 32, pc.format ? &f : nullptr);
  const DWORD pitch = static_cast<DWORD>(s.gbl.lPitch);
  // With a pitch of 0 the row part of the expected address would vanish and a wrong row would go
  // unnoticed.
  ASSERT_GT(pitch, 0u);
  const LockResult r = CallLock(s, pc.hasRect ? &pc.rect : nullptr);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  ASSERT_EQ(r.ddRVal, DD_OK);
  // The pitch is read from the surface, not assumed. For bits32LastPixel this is 31 pitches plus
  // 63 * 4 = 252 bytes.
  EXPECT_EQ(reinterpret_cast<FLATPTR>(r.data), s.vidMem() + pc.rowsDown * pitch + pc.columnBytes);
  EXPECT_TRUE(Synced()) << "every lock leaves the chip idle";
}

// Right and bottom are exclusive, so {63, 31, 64, 32} is the last pixel of the 64x32 surface and
// still valid. The rectangle of noRect could not be accepted if it were passed, which shows that
// the null pointer is what the lock goes by.
const PointerCase kPointerCases[] = {
    {.name = "bits24", .format = 24, .rect = {10, 2, 20, 4}, .rowsDown = 2, .columnBytes = 30},
    {.name = "bits4OddLeft", .format = 4, .rect = {7, 0, 9, 1}, .rowsDown = 0, .columnBytes = 3},
    {.name = "bits8", .format = 8, .rect = {5, 3, 6, 4}, .rowsDown = 3, .columnBytes = 5},
    {.name = "bits16", .format = 16, .rect = {5, 1, 6, 2}, .rowsDown = 1, .columnBytes = 10},
    {.name = "bits32", .format = 32, .rect = {5, 1, 6, 2}, .rowsDown = 1, .columnBytes = 20},
    {.name = "bits32LastPixel",
     .format = 32,
     .rect = {63, 31, 64, 32},
     .rowsDown = 31,
     .columnBytes = 252},
    {.name = "displayFormat16",
     .format = 0,
     .rect = {5, 1, 6, 2},
     .rowsDown = 1,
     .columnBytes = 10},
    {.name = "displayFormat32",
     .displaySize = PSIZE_32BPP,
     .format = 0,
     .rect = {5, 1, 6, 2},
     .rowsDown = 1,
     .columnBytes = 20},
    {.name = "wholeSurface", .format = 16, .rect = {0, 0, 64, 32}, .rowsDown = 0, .columnBytes = 0},
    {.name = "noRect",
     .format = 24,
     .hasRect = false,
     .rect = {99, 99, 0, 0},
     .rowsDown = 0,
     .columnBytes = 0},
};

// GoogleTest builds the test names from these strings, so each must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lock, LockPointerTest, ::testing::ValuesIn(kPointerCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadRectCase {
  const char* name;
  RECT rect;
};

void PrintTo(const BadRectCase& k, std::ostream* os) { *os << k.name; }

class LockBadRectTest : public LockTest, public ::testing::WithParamInterface<BadRectCase> {};

// A rectangle that is not a part of the surface is refused before anything
// happens: no pointer, no chip access, the mode state still stale.
TEST_P(LockBadRectTest, RefusedAndNothingTouched) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  sim::Surface& s = Surface(64, 32, nullptr);
  // The state must be stale beforehand, or finding it stale after the call would prove nothing.
  ASSERT_TRUE(ModeStateStale(block));
  chip().ClearTrace();
  // DDLOCK_WAIT is given to show that waiting does not turn a bad rectangle into a good one.
  const LockResult r = CallLock(s, &GetParam().rect, DDLOCK_WAIT);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DDERR_INVALIDPARAMS);
  EXPECT_EQ(r.data, reinterpret_cast<LPVOID>(0x0BAD0000));
  EXPECT_TRUE(chip().trace.empty()) << chip().Tail();
  EXPECT_TRUE(ModeStateStale(block));
}

// Each case breaks one rule where it can: pastRight starts inside and ends at 65 of 64, and empty
// has left equal to right. In hugeNegative the width, 1 - INT32_MIN = 2147483649, does not fit a
// signed 32-bit value, so a check that subtracts the edges before comparing them would overflow.
INSTANTIATE_TEST_SUITE_P(
    Lock, LockBadRectTest,
    ::testing::Values(BadRectCase{"pastRight", {60, 0, 65, 1}},
                      BadRectCase{"pastBottom", {0, 30, 1, 33}},
                      BadRectCase{"negativeLeft", {-1, 0, 1, 1}},
                      BadRectCase{"negativeTop", {0, -4, 1, 1}},
                      BadRectCase{"invertedX", {10, 0, 5, 1}},
                      BadRectCase{"invertedY", {0, 10, 1, 5}}, BadRectCase{"empty", {5, 5, 5, 6}},
                      BadRectCase{"farOutside", {100000, 100000, 100001, 100001}},
                      BadRectCase{"hugeNegative", {INT32_MIN, 0, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What the chip sees ---

TEST_F(LockTest, DmaPathFlushesDrainsAndSyncsBeforeReturning) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  ASSERT_EQ(board()->dwCommandPath, PATH_DMA);
  sim::Surface& s = Surface(64, 32, nullptr);
  Idle2D();
  // Two register writes left in the current sub-buffer, and a slow engine.
  {
    // Commit() puts the words in the sub-buffer without starting a transfer, so the only transfer
    // seen later is the one the lock itself starts.
    CommandWriter cmd(block);
    cmd.Reserve<16>();
    cmd.Charge(2);
    cmd.Write(reg::Reg0x157, 0x1234);
    cmd.Write(reg::Reg0x157, 0x5678);
    cmd.Commit();
  }
  // Read before the lock, because the flush moves dwCurSubBuffer on to the next one.
  const DWORD sub = board()->dwCurSubBuffer;
  // At one dword per tick the four dwords take four ticks. That makes the drain visible: a sync
  // marker written without waiting would carry a tick earlier than the start of the transfer plus
  // 4.
  chip().dmaDwordsPerTick = 1;
  chip().ClearTrace();

  const LockResult r = CallLock(s);
  ASSERT_EQ(r.ddRVal, DD_OK);
  // The words went out as one transfer of the sub-buffer, finished before
  // the sync marker was written.
  ASSERT_EQ(chip().transfers.size(), 1u);
  EXPECT_EQ(chip().transfers[0].physical, board()->subBuffers[sub].dwPhysical);
  // Two register writes at two dwords each in the stream.
  EXPECT_EQ(chip().transfers[0].dwords, 4u);
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157), (std::vector<DWORD>{0x1234, 0x5678}));
  const auto sync = CoreAt(reg::SyncMarker);
  ASSERT_EQ(sync.size(), 1u);
  EXPECT_GE(chip().trace[sync[0]].tick, chip().transfers[0].tick + 4);
  // The sync sequence: ReadbackControl 0x400, SyncMarker 0, ReadbackControl 0, all direct.
  std::vector<sim::RegisterWrite> direct = chip().CoreWrites(sim::Source::Direct);
  // Exactly three holds only because Idle2D() left the mode state loaded; a rebuild could add
  // writes of its own.
  ASSERT_EQ(direct.size(), 3u);
  EXPECT_EQ(direct[0], (sim::RegisterWrite{reg::ReadbackControl, 0x400, sim::Source::Direct}));
  EXPECT_EQ(direct[1], (sim::RegisterWrite{reg::SyncMarker, 0, sim::Source::Direct}));
  EXPECT_EQ(direct[2], (sim::RegisterWrite{reg::ReadbackControl, 0, sim::Source::Direct}));

  EXPECT_FALSE(chip().DmaBusy());
  EXPECT_NE(board()->dwDmaFlags & DMAF_IDLE, 0u);
  // The index wraps, so after the last sub-buffer comes number 0. The write pointer goes to the
  // start of the new one, and later commands do not land in words already sent.
  EXPECT_EQ(board()->dwCurSubBuffer, (sub + 1) % board()->dwSubBufferCount);
  EXPECT_EQ(reinterpret_cast<FLATPTR>(board()->pWrite),
            board()->subBuffers[board()->dwCurSubBuffer].fpStart);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
}

TEST_F(LockTest, FifoPathSyncsAndLeavesTheWritePointerAtTheWindow) {
  ASSERT_NE(Start(Family(FAMILY_10, 0x20), false), nullptr);
  sim::Surface& s = Surface(64, 32, nullptr);
  Idle2D();
  const LockResult r = CallLock(s);
  ASSERT_EQ(r.ddRVal, DD_OK);
  // No transfer takes place on this path, yet the chip is synced all the same before the pointer
  // is handed out.
  EXPECT_TRUE(chip().transfers.empty());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(board()->pWrite, FifoWindowStart(block));
  EXPECT_EQ(reinterpret_cast<FLATPTR>(r.data), s.vidMem());
}

TEST_F(LockTest, StaleModeStateIsRebuiltFirst) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  sim::Surface& s = Surface(64, 32, nullptr);
  Idle2D();
  block->bRebuildModeState = 1;
  // Taken before the lock so that the check below demands exactly one rebuild, neither none nor
  // two.
  const DWORD changes = block->dwModeChangeCount;
  ASSERT_EQ(CallLock(s).ddRVal, DD_OK);
  EXPECT_FALSE(ModeStateStale(block));
  EXPECT_EQ(block->dwModeChangeCount, changes + 1);
}

// --- Refusals ---

struct FamilyCase {
  const char* name;
  DWORD family;
  DWORD device;
};

void PrintTo(const FamilyCase& k, std::ostream* os) { *os << k.name; }

class LockFlipTest : public LockTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(LockFlipTest, PendingFlipRefusesTheLockOfTheSurfaceOnDisplay) {
  ASSERT_NE(Start(Family(GetParam().family, GetParam().device)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  Idle2D();
  // The beam is put 300 lines past the end of the blank, well away from the next one, so the flip
  // is still pending during the locks that follow.
  display().PlaceBeam(display().vblankEnd + 300);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  chip().ClearTrace();
  // chain[1] names the memory still on display: refused, DDLOCK_WAIT or not.
  for (DWORD flags : {0u, DDLOCK_WAIT}) {
    const LockResult r = CallLock(chain[1], nullptr, flags);
    EXPECT_EQ(r.ddRVal, DDERR_WASSTILLDRAWING) << flags;
    EXPECT_EQ(r.data, reinterpret_cast<LPVOID>(0x0BAD0000));
  }
  // Checked before chain[0] is locked, since that lock succeeds and writes a sync marker of its
  // own.
  EXPECT_FALSE(Synced());
  // The new front can be locked meanwhile.
  EXPECT_EQ(CallLock(chain[0]).ddRVal, DD_OK);

  // The beam passes through the blank and ten lines into the next frame. By then the flip is done,
  // chain[1] is off the display, and the same lock is granted.
  RunToBlank();
  Run(display().TicksUntilLine(display().vblankEnd + 10));
  const LockResult r = CallLock(chain[1]);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(reinterpret_cast<FLATPTR>(r.data), chain[1].vidMem());
}

INSTANTIATE_TEST_SUITE_P(Lock, LockFlipTest,
                         ::testing::Values(FamilyCase{"f1", FAMILY_1, 2},
                                           FamilyCase{"f4", FAMILY_4, 9},
                                           FamilyCase{"f10", FAMILY_10, 0x20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, ShortFifoRefusesOnlyWithoutWait) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  sim::Surface& s = Surface(64, 32, nullptr);
  Idle2D();
  // One entry below the limit, which pins the comparison at its edge.
  chip().fifoSpace = 257;  // device 9 wants 258
  LockResult r = CallLock(s);
  EXPECT_EQ(r.ddRVal, DDERR_WASSTILLDRAWING);
  EXPECT_FALSE(Synced());
  // The FIFO is as short as before, so the flag alone makes the difference between the two calls.
  r = CallLock(s, nullptr, DDLOCK_WAIT);
  EXPECT_EQ(r.ddRVal, DD_OK) << "with DDLOCK_WAIT the drain and sync do the waiting";
  EXPECT_TRUE(Synced());
}

// --- Unlock ---

TEST_F(LockTest, UnlockOfTheShownOverlayMarksItUpdated) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  ASSERT_TRUE(block->ddSurfaceCallbacks.Unlock);
  sim::SurfaceGroup& a = dd->Overlay(64, 64, sim::Rgb565());
  // Same size and format as the first overlay, so only the identity of the surface can tell them
  // apart.
  sim::SurfaceGroup& b = dd->Overlay(64, 64, sim::Rgb565());
  block->overlay.lpOverlaySurface = &a[0].lcl;
  chip().ClearTrace();

  // Not shown, or another surface: nothing changes.
  EXPECT_EQ(CallUnlock(a[0]).ddRVal, DD_OK);
  // The first Unlock had the right surface but no overlay shown; the next has one shown but the
  // wrong surface. Both conditions must hold before anything is marked.
  block->overlay.bOverlayShown = 1;
  EXPECT_EQ(CallUnlock(b[0]).ddRVal, DD_OK);
  EXPECT_EQ(block->overlay.bOverlayUpdated, 0u);
  EXPECT_EQ(board()->dwAutoupdateCountdown, 0u);

  const sim::CallResult r = CallUnlock(a[0]);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(block->overlay.bOverlayUpdated, 1u);
  // The countdown is set together with the updated flag, and both were still 0 after the two calls
  // above.
  EXPECT_EQ(board()->dwAutoupdateCountdown, 30u);
  EXPECT_TRUE(chip().trace.empty()) << "Unlock itself never touches the chip";
}

}  // namespace
