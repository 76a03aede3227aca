// Flip, flip and blit status, the vertical blank and the scan line on each
// family, driven by the simulated beam and clock: the display base the chip
// received and took, the flags the kernel side set, the family-1 frame
// timing and the device-9 video-stream bound.
#include <ostream>
#include <string>
#include <vector>

#include "core/cmdstream.h"
#include "core/mmio.h"
#include "tests/display_fixture.h"

namespace {

using sim::BoardConfig;

// ScanoutBase takes this offset shifted right by 3, so 0x100000 is expected as 0x20000. Family 1's
// ScreenBase takes it shifted by 13 and gets 0x80.
constexpr DWORD kBack = 0x100000;  // the back buffer's offset in the framebuffer

// Helpers for the display tests below. The counting ones read the chip's recorded trace, so a test
// clears the trace after Start to leave out what set-up wrote, and then counts from there.
class FlipTest : public DisplayTest {
 protected:
  DWORD ScanoutWrites() { return static_cast<DWORD>(chip().ValuesOf(reg::ScanoutBase).size()); }
  // Matches on the register offset alone, whatever the value written. Window writes are a
  // different record kind from the core writes that CoreWriteCount sees, so a test that wants to
  // show nothing went out has to check both.
  size_t WindowWrites(DWORD offset) {
    size_t n = 0;
    for (const sim::TraceRecord& r : chip().trace)
      if (r.kind == sim::TraceRecord::WindowWrite && r.reg == offset) ++n;
    return n;
  }
  size_t CoreWriteCount() { return chip().CoreWrites().size(); }
  // The display line the beam is on (the line counter less the blank).
  void PlaceDisplayLine(DWORD line) { display().PlaceBeam(display().vblankEnd + line); }

  // Calls through the entry in the block's callback table, as the runtime would, so a wrong table
  // entry shows up here too. The line and the result are preset to values no case expects, which
  // exposes a callback that claims the call as handled but leaves a field unwritten.
  HRESULT ScanLine(DWORD* line) {
    DDHAL_GETSCANLINEDATA r{};
    r.lpDD = &dd->gbl;
    r.dwScanLine = 0xFFFF;
    r.ddRVal = kUntouched;
    r.GetScanLine = block->ddCallbacks.GetScanLine;
    EXPECT_EQ(r.GetScanLine(&r), DDHAL_DRIVER_HANDLED);
    *line = r.dwScanLine;
    return r.ddRVal;
  }
  // Returns the handled code instead of checking it, because some flags are expected to be
  // declined. With 0xFF preset in bIsInVB, a callback that leaves the field alone cannot be
  // mistaken for one that answered 0 or 1.
  sim::CallResult WaitVB(DWORD flags, DWORD* inVB = nullptr) {
    DDHAL_WAITFORVERTICALBLANKDATA r{};
    r.lpDD = &dd->gbl;
    r.dwFlags = flags;
    r.bIsInVB = 0xFF;
    r.ddRVal = kUntouched;
    r.WaitForVerticalBlank = block->ddCallbacks.WaitForVerticalBlank;
    const DWORD handled = r.WaitForVerticalBlank(&r);
    if (inVB) *inVB = r.bIsInVB;
    return {handled, r.ddRVal};
  }
  // Polls the flip status until the flip is done; the milliseconds since
  // the flip went out.
  DWORD MsUntilFlipDone() {
    // Nothing here runs the machine explicitly: the status calls themselves have to move the
    // simulated clock and beam on. The bound turns a flip that stays pending into a test failure
    // instead of a hang.
    for (int i = 0; i < 200000; ++i)
      if (FlipStatus(DDGFS_ISFLIPDONE) == DD_OK)
        return static_cast<DWORD>(world().timeMs) - g.FlipTiming.dwFlipTime;
    // The value returned after this also misses the callers' own expectations, which are at most a
    // few tens of milliseconds.
    ADD_FAILURE() << "the flip never completed";
    return 0xFFFFFFFF;
  }
};

// --- Families 4 and 10: ScanoutBase through the command stream ---

struct PathCase {
  // Becomes the suffix of the test's name, so it must be unique within the suite and made of
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  DWORD family;
  DWORD device;
  // Passed to Start as the wish for DMA, and then used to pick the expected path: PATH_DMA with
  // writes sourced from Dma, or PATH_FIFO with writes sourced from Fifo.
  bool dma;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages; without it the struct would appear as a dump of its bytes.
void PrintTo(const PathCase& k, std::ostream* os) { *os << k.name; }

class FlipByCommandTest : public FlipTest, public ::testing::WithParamInterface<PathCase> {};

// Follows one flip from the call to the blank and then flips back. In between, the chip holds the
// new base as pending, the status calls report busy and a second flip is turned away. After the
// blank the base is the one shown and the next flip is accepted.
TEST_P(FlipByCommandTest, BaseReachesTheChipAndTheFlipEndsAtTheNextBlank) {
  const PathCase& pc = GetParam();
  ASSERT_NE(Start(Family(pc.family, pc.device), pc.dma), nullptr);
  sim::SurfaceGroup& chain = Chain(kBack);
  const FLATPTR front = chain[0].vidMem();
  // Cleared after set-up, so that the 1 expected below can only come from this flip.
  block->bTargetsMoved = 0;
  chip().ClearTrace();

  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  EXPECT_EQ(board()->dwCommandPath, pc.dma ? PATH_DMA : PATH_FIFO);
  // The base reached the chip before Flip returned, by the path in force.
  ASSERT_EQ(chip().ValuesOf(reg::ScanoutBase), std::vector<DWORD>{kBack >> 3});
  // The comparison above has already shown that exactly one ScanoutBase write exists, so this loop
  // does check something. It adds the route by which that write arrived.
  for (const sim::RegisterWrite& w : chip().CoreWrites()) {
    if (w.reg == reg::ScanoutBase) {
      EXPECT_EQ(w.source, pc.dma ? sim::Source::Dma : sim::Source::Fifo);
    }
  }
  EXPECT_TRUE(display().basePending);
  // BF_FLIP_DONE must be clear once Flip returns, since the status calls take it as the sign that
  // the kernel side has seen the blank. BF_DRIVER_BUSY must be clear as well, so Flip may not
  // leave its busy mark behind.
  EXPECT_EQ(board()->dwFlags & (BF_FLIP_DONE | BF_DRIVER_BUSY), 0u);
  EXPECT_EQ(g.FlipTiming.dwFlipFromAddress, front);
  EXPECT_EQ(block->bTargetsMoved, 1u);

  // Until the blank: busy (PCI device 4 reports every flip done), and a
  // second flip writes nothing.
  const HRESULT pending = pc.device == 4 ? DD_OK : DDERR_WASSTILLDRAWING;
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), pending);
  EXPECT_EQ(FlipStatus(DDGFS_CANFLIP), pending);
  // Flip itself refuses on device 4 too, although the status calls there have just answered DD_OK.
  // The count of one ScanoutBase write that follows proves that the refusal came before any
  // output.
  EXPECT_EQ(RuntimeFlip(chain), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(ScanoutWrites(), 1u);

  RunToBlank();
  // The pending base 0x20000 takes effect at the blank, and the kernel side raises BF_FLIP_DONE
  // for the same blank.
  EXPECT_EQ(display().shownBase, kBack >> 3);
  EXPECT_NE(board()->dwFlags & BF_FLIP_DONE, 0u);
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  EXPECT_EQ(FlipStatus(DDGFS_CANFLIP), DD_OK);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);  // and back to the first buffer
  // The first buffer lies at offset 0, so the second flip writes base 0. The address flipped from
  // is now the back buffer's, front + 0x100000.
  EXPECT_EQ(chip().ValuesOf(reg::ScanoutBase), (std::vector<DWORD>{kBack >> 3, 0}));
  EXPECT_EQ(g.FlipTiming.dwFlipFromAddress, front + kBack);
}

INSTANTIATE_TEST_SUITE_P(Flip, FlipByCommandTest,
                         ::testing::Values(PathCase{"f4dev9Dma", FAMILY_4, 9, true},
                                           PathCase{"f4dev9Fifo", FAMILY_4, 9, false},
                                           PathCase{"f4dev4Dma", FAMILY_4, 4, true},
                                           PathCase{"f10Dma", FAMILY_10, 0x20, true},
                                           PathCase{"f10Fifo", FAMILY_10, 0x20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whenever the blank falls while Flip runs, the kernel side's BF_FLIP_DONE
// for it is not lost: the flip completes by the blank after at the latest.
TEST_F(FlipTest, BlankDuringTheFlipNeverLeavesItPendingForGood) {
  // Both paths are tried because they put the base out with different steps, which gives the blank
  // different places to fall.
  for (bool dma : {true, false}) {
    SCOPED_TRACE(dma);
    sim::FreshMachine();
    ASSERT_NE(Start(Family(FAMILY_4, 9), dma), nullptr);
    sim::SurfaceGroup& chain = Chain();
    // One chain is flipped back and forth, and each pass needs the previous flip to be complete or
    // RuntimeFlip would return busy. Moving the blank one tick at a time, from 1 to 150, tries it
    // at successive points of the flip.
    for (DWORD after = 1; after <= 150; ++after) {
      // Has to be armed before the flip is issued, so that the blank can arrive while Flip is
      // still running.
      display().BlankAfter(after);
      ASSERT_EQ(RuntimeFlip(chain), DD_OK) << after;
      // If the armed blank came before the base went out, this is the blank after it, and the flip
      // must be done by then. A flag cleared by Flip after the kernel side had set it for the last
      // time would stay clear and fail the next check.
      RunToBlank();
      ASSERT_NE(board()->dwFlags & BF_FLIP_DONE, 0u) << "blank " << after << " ticks into the flip";
      ASSERT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK);
    }
  }
}

// Without the interrupt nobody sets BF_FLIP_DONE, so completion is read from the chip's retrace
// flag. Flip clears that flag, and the next blank sets it again.
TEST_F(FlipTest, WithoutFlipInterruptTheRetraceFlagTimesTheFlip) {
  BoardConfig c = Family(FAMILY_4, 9);
  c.flags = 0;  // no flip interrupt: the 2D path is the FIFO
  ASSERT_NE(Start(c), nullptr);
  sim::SurfaceGroup& chain = Chain();
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK) << "the last blank is still flagged";
  chip().ClearTrace();
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  // The retrace flag is cleared after the base went out.
  size_t base = 0, clear = 0;
  // Records the trace index of the last ScanoutBase write and of the last write of 0x10 to
  // RW_IntFlags, so that their order can be compared. They are different record kinds, which is
  // why the raw trace is walked.
  for (size_t i = 0; i < chip().trace.size(); ++i) {
    const sim::TraceRecord& r = chip().trace[i];
    if (r.kind == sim::TraceRecord::CoreWrite && r.reg == reg::ScanoutBase) base = i;
    if (r.kind == sim::TraceRecord::WindowWrite && r.reg == RW_IntFlags && r.value == 0x10)
      clear = i;
  }
  // Index 0 doubles as "not found", so this also relies on the flip leaving some other record in
  // the trace before the base write.
  ASSERT_NE(base, 0u);
  // The order matters: if the flag were cleared first, a blank falling between the two steps would
  // set it again, and the flip would count as done before its base could be shown.
  EXPECT_GT(clear, base);
  EXPECT_FALSE(display().retraceFlag);
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  RunToBlank();
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  EXPECT_EQ(display().shownBase, kBack >> 3);
}

struct RoomCase {
  const char* name;
  DWORD family;
  DWORD device;
  // The smallest amount of free FIFO space at which the flip is accepted. The test tries room - 1,
  // which must refuse, and then room itself, which must pass: 257 and 258 for device 9, 15 and 16
  // for device 4.
  DWORD room;
};

void PrintTo(const RoomCase& k, std::ostream* os) { *os << k.name; }

class FlipRoomTest : public FlipTest, public ::testing::WithParamInterface<RoomCase> {};

// A short FIFO or a pending flip refuses the flip before anything changes.
TEST_P(FlipRoomTest, ShortFifoOrPendingFlipRefusesAndWritesNothing) {
  const RoomCase& rc = GetParam();
  ASSERT_NE(Start(Family(rc.family, rc.device)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  // Together with the cleared trace this gives a zero baseline: a refused flip must leave the
  // flag, the registers and the recorded flip address as they were.
  block->bTargetsMoved = 0;
  chip().ClearTrace();
  chip().fifoSpace = rc.room - 1;
  EXPECT_EQ(RuntimeFlip(chain), DDERR_WASSTILLDRAWING);
  // Device 4's status answers DD_OK even with too little room, while the flip just above was
  // refused. On that device the status is no promise that Flip will succeed.
  EXPECT_EQ(FlipStatus(DDGFS_CANFLIP), rc.device == 4 ? DD_OK : DDERR_WASSTILLDRAWING);
  EXPECT_EQ(block->bTargetsMoved, 0u);
  EXPECT_EQ(CoreWriteCount(), 0u);
  // The two counts are summed because both must be zero: ScreenBase is where family 1 puts its
  // base, and RW_IntFlags is where the retrace flag is cleared.
  EXPECT_EQ(WindowWrites(RW_ScreenBase) + WindowWrites(RW_IntFlags), 0u);
  EXPECT_EQ(g.FlipTiming.dwFlipFromAddress, 0u);

  chip().fifoSpace = rc.room;
  EXPECT_EQ(FlipStatus(DDGFS_CANFLIP), DD_OK);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  EXPECT_EQ(block->bTargetsMoved, 1u);
  // The sum covers both ways a flip goes out: command words on families 4 and 10, a ScreenBase
  // window write on family 1, which sends no command words. The later comparison with this number
  // shows that the refused second flip added nothing.
  const size_t writes = CoreWriteCount() + WindowWrites(RW_ScreenBase);
  EXPECT_GT(writes, 0u);
  block->bTargetsMoved = 0;
  EXPECT_EQ(RuntimeFlip(chain), DDERR_WASSTILLDRAWING) << "the first flip is still pending";
  EXPECT_EQ(block->bTargetsMoved, 0u);
  EXPECT_EQ(CoreWriteCount() + WindowWrites(RW_ScreenBase), writes);
}

// Device 4 and device 9 are both family 4 yet need 16 and 258, so the room depends on the device
// and not on the family alone.
INSTANTIATE_TEST_SUITE_P(Flip, FlipRoomTest,
                         ::testing::Values(RoomCase{"dev9", FAMILY_4, 9, 258},
                                           RoomCase{"dev3d07", FAMILY_4, 0x3d07, 258},
                                           RoomCase{"dev4", FAMILY_4, 4, 16},
                                           RoomCase{"f10", FAMILY_10, 0x20, 16},
                                           RoomCase{"f1dev2", FAMILY_1, 2, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the setting on, Flip still reports success and marks the targets as moved, so the caller
// carries on as usual, but no register is touched and the display base stays where it was.
TEST_F(FlipTest, NoFlipSettingAnswersButWritesNothing) {
  BoardConfig c = Family(FAMILY_4, 9);
  SetSetting(c, "Direct3DHAL.NoFlip", "1");
  ASSERT_NE(Start(c), nullptr);
  sim::SurfaceGroup& chain = Chain();
  chip().ClearTrace();
  block->bTargetsMoved = 0;
  EXPECT_EQ(CallFlip(chain[0], chain[1]).ddRVal, DD_OK);
  EXPECT_EQ(block->bTargetsMoved, 1u);
  EXPECT_EQ(CoreWriteCount(), 0u);
  EXPECT_EQ(WindowWrites(RW_IntFlags), 0u);
  // Since no flip is outstanding, BF_FLIP_DONE must remain set; if Flip cleared it, no base change
  // would follow to match it.
  EXPECT_NE(board()->dwFlags & BF_FLIP_DONE, 0u);
  // A flip the kernel side still reports pending is still refused.
  board()->dwFlags = board()->dwFlags & ~BF_FLIP_DONE;
  block->bTargetsMoved = 0;
  EXPECT_EQ(CallFlip(chain[0], chain[1]).ddRVal, DDERR_WASSTILLDRAWING);
  EXPECT_EQ(block->bTargetsMoved, 0u);
}

TEST_F(FlipTest, TargetOutsideTheFramebufferIsRefused) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  // A system-memory surface has an address outside the framebuffer, so there is no offset that
  // could be written as a base.
  sim::SurfaceGroup& sys = dd->SystemMemory(64, 64);
  chip().ClearTrace();
  block->bTargetsMoved = 0;
  EXPECT_EQ(CallFlip(chain[0], sys[0]).ddRVal, DDERR_INVALIDPARAMS);
  // The first address past the framebuffer, which tests that the upper bound is exclusive: offset
  // dwFrameBufferSize itself is already refused.
  chain[1].gbl.fpVidMem = block->fpFrameBuffer + board()->dwFrameBufferSize;
  EXPECT_EQ(CallFlip(chain[0], chain[1]).ddRVal, DDERR_INVALIDPARAMS);
  EXPECT_EQ(block->bTargetsMoved, 0u);
  EXPECT_EQ(CoreWriteCount(), 0u);
}

// Overlay surfaces take their own way through Flip. The call succeeds in each case here, but it
// records something only when the surface flipped from is the one shown and the device is 9.
TEST_F(FlipTest, OverlayFlipOnDevice9MarksTheShownOverlayOnly) {
  for (DWORD device : {9u, 4u}) {
    SCOPED_TRACE(device);
    sim::FreshMachine();
    ASSERT_NE(Start(Family(FAMILY_4, device)), nullptr);
    sim::SurfaceGroup& a = dd->Overlay(64, 64, sim::Rgb565());
    sim::SurfaceGroup& b = dd->Overlay(64, 64, sim::Rgb565());
    // The surfaces get distinct addresses inside the framebuffer, so that neither call can be
    // turned away for its target address.
    a[0].gbl.fpVidMem = block->fpFrameBuffer + 0x200000;
    b[0].gbl.fpVidMem = block->fpFrameBuffer + 0x210000;
    chip().ClearTrace();

    // Not the shown overlay: nothing.
    EXPECT_EQ(CallFlip(a[0], b[0]).ddRVal, DD_OK);
    EXPECT_EQ(block->overlay.bOverlayFlipped, 0u);
    EXPECT_EQ(board()->dwAutoupdateCountdown, 0u);

    block->overlay.bOverlayShown = 1;
    // Shown means both that bOverlayShown is set and that this pointer names the surface flipped
    // from. On device 9 the flip then sets the overlay flag and starts the countdown at 30; on
    // device 4 both stay 0.
    block->overlay.lpOverlaySurface = &a[0].lcl;
    EXPECT_EQ(CallFlip(a[0], b[0]).ddRVal, DD_OK);
    EXPECT_EQ(block->overlay.bOverlayFlipped, device == 9 ? 1u : 0u);
    EXPECT_EQ(board()->dwAutoupdateCountdown, device == 9 ? 30u : 0u);
    EXPECT_EQ(ScanoutWrites(), 0u) << "an overlay flip never moves the display base";
    EXPECT_EQ(g.FlipTiming.dwFlipFromAddress, 0u);
  }
}

// --- Device 9: the video-stream unit gets the base too, boundedly ---

struct StreamCase {
  const char* name;
  bool countRuns;                   // the stream unit counts frames
  bool posReached;                  // its position reaches dwStreamFlipPos
  uint64_t minCounter, maxCounter;  // FreeRunCounter ticks the flip's waits take
};

void PrintTo(const StreamCase& k, std::ostream* os) { *os << k.name; }

class StreamFlipTest : public FlipTest, public ::testing::WithParamInterface<StreamCase> {};

// Flip first waits for the stream's frame count to move on from the remembered one, then for the
// stream to reach the flip position, and then writes the three stream bases. Either wait may give
// up, and the bases must be written even then.
TEST_P(StreamFlipTest, StreamBaseWrittenAtItsPositionOrAfterTheBound) {
  const StreamCase& sc = GetParam();
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  board()->bStreamFlip = 1;
  board()->dwStreamFlipPos = 300;
  display().streamCount = 41;
  // The remembered count equals the chip's, so the first wait cannot end at once: it needs the
  // counter to go to 42 or its bound to run out.
  board()->dwStreamCount = 41;
  display().streamCountFrozen = !sc.countRuns;
  if (!sc.posReached) {
    display().streamPosFixed = true;
    // Pinned at 7, the position can never match the 300 asked for above, so the second wait has to
    // end by its bound.
    display().streamPos = 7;
  }
  // A fixed starting line makes the length of the waits predictable, which the limits in the case
  // table depend on.
  PlaceDisplayLine(100);
  chip().ClearTrace();
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  // The waits run from the first counter read.
  uint64_t start = 0;
  for (const sim::TraceRecord& r : chip().trace)
    if (r.kind == sim::TraceRecord::WindowRead && r.reg == RW_FreeRunCounter) {
      // The first read of the free-running counter marks the start of the waiting. Measuring from
      // there leaves out the time Flip spent before it.
      start = r.tick;
      break;
    }
  ASSERT_NE(start, 0u);

  // Each of the three base registers must be written exactly once, with the same value as the
  // display base, 0x100000 >> 3.
  for (DWORD offset : {RW_StreamBase0, RW_StreamBase1, RW_StreamBase2}) {
    const auto writes = display().WritesTo(offset);
    ASSERT_EQ(writes.size(), 1u) << offset;
    EXPECT_EQ(writes[0].value, kBack >> 3);
  }
  // Trace ticks are chip ticks, while the limits are in FreeRunCounter ticks, hence the factor.
  // One frame of 1666 chip ticks corresponds to 1,666,000 counter ticks.
  const uint64_t waited =
      (display().WritesTo(RW_StreamBase0)[0].tick - start) * sim::DisplayUnit::kCounterPerTick;
  EXPECT_GE(waited, sc.minCounter);
  EXPECT_LE(waited, sc.maxCounter);
  // The count has moved from 41 to 42 when the counter runs. When it is frozen the wait gives up
  // and 41 is stored again.
  EXPECT_EQ(board()->dwStreamCount, sc.countRuns ? 42u : 41u) << "the count last read is kept";
  if (sc.posReached) {
    EXPECT_NEAR(display().Line(), 300, 1) << "written at the stream's flip position";
  }
}

// A frame is 1666 chip ticks, 1,666,000 counter ticks; line 300 of a frame
// is 952,000 counter ticks after its blank starts. The flip starts near
// display line 100 (line 145 of the frame).
INSTANTIATE_TEST_SUITE_P(
    Flip, StreamFlipTest,
    ::testing::Values(
        // The next blank, then line 300 of the next frame: less than 3,000,000.
        StreamCase{"running", true, true, 952000, 1666000 + 952000},
        // Both waits give up after 3,000,000 ticks each.
        StreamCase{"stopped", false, false, 6000000, 6020000},
        StreamCase{"countStopped", false, true, 3000000, 3000000 + 1666000},
        StreamCase{"positionNeverReached", true, false, 3000000, 3000000 + 1666000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlipTest, StreamFlipOnlyOnDevice9WithTheStreamFeedingTheDisplay) {
  for (DWORD device : {9u, 4u}) {
    SCOPED_TRACE(device);
    sim::FreshMachine();
    ASSERT_NE(Start(Family(FAMILY_4, device)), nullptr);
    sim::SurfaceGroup& chain = Chain();
    // The flag is set on device 4 and clear on device 9, so each pass lacks exactly one of the two
    // conditions. Neither may write a stream base or read the stream's count.
    board()->bStreamFlip = device == 4;  // on device 4 the field means nothing
    ASSERT_EQ(RuntimeFlip(chain), DD_OK);
    EXPECT_TRUE(display().WritesTo(RW_StreamBase0).empty());
    EXPECT_EQ(chip().ReadCount(RW_StreamCount), 0u);
  }
}

// --- Family 1: ScreenBase and BankSelect, timed by the clock and the beam ---

struct Family1Case {
  const char* name;
  DWORD device;
  DWORD offset;
  // The offset in steps of 8 KB, that is offset >> 13: 0x3FE000 gives 0x1FF and 0x500000 gives
  // 0x280.
  DWORD screenBase;
  // Signed so that -1 can stand for "no write". Among the device 2 and 6 cases, offsets below 4 MB
  // expect 254 and those from 4 MB on expect 255.
  int bank;  // -1: no BankSelect write
};

void PrintTo(const Family1Case& k, std::ostream* os) { *os << k.name; }

class Family1FlipTest : public FlipTest, public ::testing::WithParamInterface<Family1Case> {};

TEST_P(Family1FlipTest, WritesScreenBaseAndBank) {
  const Family1Case& fc = GetParam();
  ASSERT_NE(Start(Family(FAMILY_1, fc.device)), nullptr);
  sim::SurfaceGroup& chain = Chain(fc.offset);
  chip().ClearTrace();
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  const auto base = display().WritesTo(RW_ScreenBase);
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].value, fc.screenBase);
  const auto bank = display().WritesTo(RW_BankSelect);
  if (fc.bank < 0) {
    EXPECT_TRUE(bank.empty());
  } else {
    ASSERT_EQ(bank.size(), 1u);
    EXPECT_EQ(bank[0].value, static_cast<DWORD>(fc.bank));
  }
  EXPECT_EQ(CoreWriteCount(), 0u) << "family 1 flips without command words";
  EXPECT_EQ(g.FlipTiming.bFlipPending, 1u);
  // Family 1 has no completion flag to wait for here, so Flip notes the time in milliseconds, and
  // the status calls later measure the flip's age from it.
  EXPECT_EQ(g.FlipTiming.dwFlipTime, static_cast<DWORD>(world().timeMs));
}

// 0x3FE000 is the last 8 KB step below 4 MB and 0x400000 the first at it; the pair pins the point
// where the bank value changes.
INSTANTIATE_TEST_SUITE_P(Flip, Family1FlipTest,
                         ::testing::Values(Family1Case{"dev1", 1, 0x100000, 0x80, -1},
                                           Family1Case{"dev2Low", 2, 0x100000, 0x80, 254},
                                           Family1Case{"dev2Below4MB", 2, 0x3FE000, 0x1FF, 254},
                                           Family1Case{"dev6High", 6, 0x500000, 0x280, 255},
                                           Family1Case{"dev6At4MB", 6, 0x400000, 0x200, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlipTest, Family1FlipInBlankIsBusyForOneFramePeriodByTheClock) {
  ASSERT_NE(Start(Family(FAMILY_1, 2)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  // A frame so long the beam stays in the blank: only the clock ends the flip.
  display().frameTicks = 1000000;
  display().PlaceBeam(10);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  EXPECT_EQ(g.FlipTiming.bFlippedInDisplay, 0u);
  EXPECT_EQ(g.FlipTiming.wFlipLine, 0u);
  const DWORD ms = MsUntilFlipDone();
  // 1000 / 60 rounded down. An age of 16 ms is still busy, because the test is for more than one
  // period, so 17 is the first age that counts as done.
  EXPECT_EQ(g.FlipTiming.dwFramePeriodMs, 16u);
  EXPECT_EQ(ms, 17u) << "busy while no more than one frame period has passed";
  EXPECT_TRUE(display().InBlank());
  EXPECT_EQ(g.FlipTiming.bFlipPending, 0u);
}

TEST_F(FlipTest, Family1FlipInDisplayEndsAtTheBlankOrAboveItsLine) {
  ASSERT_NE(Start(Family(FAMILY_1, 2)), nullptr);
  sim::SurfaceGroup& chain = Chain();

  // Issued at display line 300, polled: the blank ends it, well within a
  // frame period; the next query in the display period releases it.
  PlaceDisplayLine(300);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  EXPECT_EQ(g.FlipTiming.bFlippedInDisplay, 1u);
  // The beam moves on while Flip runs, so the recorded line may differ from 300 by a line or two.
  EXPECT_NEAR(g.FlipTiming.wFlipLine, 300, 2);
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  const DWORD ms = MsUntilFlipDone();
  EXPECT_LT(ms, 16u);
  EXPECT_TRUE(display().InBlank());
  EXPECT_EQ(g.FlipTiming.bBlankSeen, 1u);
  EXPECT_EQ(g.FlipTiming.bFlipPending, 1u) << "still pending until seen in the display period";
  Run(display().TicksUntilLine(display().vblankEnd + 50));
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  EXPECT_EQ(g.FlipTiming.bFlipPending, 0u);

  // Issued at line 300, queried below and above it.
  PlaceDisplayLine(300);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  // The trace was not cleared in this test, so the count covers both flips, one ScreenBase write
  // for each.
  EXPECT_EQ(display().WritesTo(RW_ScreenBase).size(), 2u);
  PlaceDisplayLine(350);
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  PlaceDisplayLine(100);
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  EXPECT_EQ(g.FlipTiming.bFlipPending, 0u);
}

TEST_F(FlipTest, Family1FlipBelowItsLineEndsAfterAFramePeriod) {
  ASSERT_NE(Start(Family(FAMILY_1, 6)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  display().frameTicks = 1000000;  // the beam stays on the flip's line
  PlaceDisplayLine(300);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  // The beam neither reaches the blank nor gets above the flip's line, so only the clock can end
  // the flip, after 16 ms have been exceeded.
  EXPECT_EQ(MsUntilFlipDone(), 17u);
  EXPECT_FALSE(display().InBlank());
}

struct RefreshCase {
  WORD hz;
  // 1000 / hz rounded down: 75 Hz gives 13 and 85 Hz gives 11. A rate of 0 is treated as 60 Hz and
  // gives 16.
  DWORD periodMs;
};

void PrintTo(const RefreshCase& k, std::ostream* os) { *os << k.hz << " Hz"; }

class FramePeriodTest : public FlipTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(FramePeriodTest, PeriodFromTheRefreshRate) {
  BoardConfig c = Family(FAMILY_1, 2);
  c.refreshRate = GetParam().hz;
  ASSERT_NE(Start(c), nullptr);
  EXPECT_EQ(g.FlipTiming.bFramePeriodStale, 1u) << "set-up marks the period stale";
  sim::SurfaceGroup& chain = Chain();
  display().frameTicks = 1000000;
  display().PlaceBeam(10);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  // This first query is what works out the period and clears the stale mark; Start only sets the
  // mark.
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(g.FlipTiming.bFramePeriodStale, 0u);
  EXPECT_EQ(g.FlipTiming.dwFramePeriodMs, GetParam().periodMs);
  // The age counts from dwFlipTime, so the earlier query does not shift the result: the flip ends
  // one millisecond past the period.
  EXPECT_EQ(MsUntilFlipDone(), GetParam().periodMs + 1);
}

INSTANTIATE_TEST_SUITE_P(Flip, FramePeriodTest,
                         ::testing::Values(RefreshCase{60, 16}, RefreshCase{75, 13},
                                           RefreshCase{85, 11},
                                           // No rate from the display driver: 60 Hz.
                                           RefreshCase{0, 16}),
                         [](const auto& info) { return "hz" + std::to_string(info.param.hz); });

// --- Status ---

TEST_F(FlipTest, FlipStatusOnPciDevice4IsAlwaysDone) {
  // 0x3d04 ends in the same byte as 4 but must behave like the other family-4 devices, so the
  // exception applies to the full device id.
  for (DWORD device : {4u, 0x3d04u}) {
    SCOPED_TRACE(device);
    sim::FreshMachine();
    ASSERT_NE(Start(Family(FAMILY_4, device)), nullptr);
    board()->dwFlags = board()->dwFlags & ~BF_FLIP_DONE;  // a flip the kernel side has not finished
    // No FIFO space and no BF_FLIP_DONE: both possible reasons for a busy answer are present, and
    // device 4 must ignore both.
    chip().fifoSpace = 0;
    const HRESULT expect = device == 4 ? DD_OK : DDERR_WASSTILLDRAWING;
    EXPECT_EQ(FlipStatus(DDGFS_CANFLIP), expect);
    EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), expect);
  }
}

TEST_F(FlipTest, FlipDoneIgnoresTheFifoCanFlipDoesNot) {
  ASSERT_NE(Start(Family(FAMILY_10, 0x20)), nullptr);
  // One below the 16 that family 10 needs. No flip is pending, so the lack of room is the one
  // thing that can make CANFLIP busy.
  chip().fifoSpace = 15;
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  EXPECT_EQ(FlipStatus(DDGFS_CANFLIP), DDERR_WASSTILLDRAWING);
}

TEST_F(FlipTest, BltStatusOnFamily1WaitsOnlyForTheSurfaceFlippedFrom) {
  ASSERT_NE(Start(Family(FAMILY_1, 2)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  sim::SurfaceGroup& other = dd->Offscreen(64, 64);
  // Placed apart from both chain buffers, at offsets 0 and 0x100000, so its address cannot match
  // the one flipped from.
  other[0].gbl.fpVidMem = block->fpFrameBuffer + 0x300000;
  // With so long a frame the beam stays in the blank and the flip stays pending throughout the
  // checks that follow.
  display().frameTicks = 1000000;
  display().PlaceBeam(10);
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  // chain[1] now names the memory that was on display when the flip went out.
  EXPECT_EQ(BltStatus(&chain[1], DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(BltStatus(&chain[0], DDGBS_CANBLT), DD_OK);
  EXPECT_EQ(BltStatus(&other[0], DDGBS_CANBLT), DD_OK);
  EXPECT_EQ(BltStatus(&chain[1], DDGBS_ISBLTDONE), DD_OK) << "the room test alone";
  // An unknown flag leaves ddRVal as the caller set it.
  EXPECT_EQ(BltStatus(&chain[1], 0x4), kUntouched);
  chip().fifoSpace = 15;
  EXPECT_EQ(BltStatus(&other[0], DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(BltStatus(&other[0], DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
}

TEST_F(FlipTest, BltStatusOnFamily4IgnoresPendingFlips) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  sim::SurfaceGroup& chain = Chain();
  ASSERT_EQ(RuntimeFlip(chain), DD_OK);
  EXPECT_EQ(BltStatus(&chain[1], DDGBS_CANBLT), DD_OK);
  // One below the 258 that device 9 needs, so the room test applies on family 4 even though a
  // pending flip does not matter.
  chip().fifoSpace = 257;
  EXPECT_EQ(BltStatus(&chain[1], DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
}

// --- The beam ---

struct ScanCase {
  const char* name;
  DWORD family;
  DWORD device;
  // The line at which the blank ends, held in two registers. Family 4 decides by the second
  // whether the beam is in the blank, but subtracts the first to get the display line. Giving them
  // different values shows which one was used.
  DWORD vblankEnd, vblankEndFamily4;
  DWORD line;  // LineCount
  HRESULT result = DD_OK;
  DWORD scanLine;
};

void PrintTo(const ScanCase& k, std::ostream* os) { *os << k.name; }

class ScanLineTest : public FlipTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanLineTest, ScanLineFromTheLineCounter) {
  const ScanCase& sc = GetParam();
  ASSERT_NE(Start(Family(sc.family, sc.device)), nullptr);
  display().vblankEnd = sc.vblankEnd;
  display().vblankEndFamily4 = sc.vblankEndFamily4;
  display().PlaceBeam(sc.line);
  DWORD line;
  EXPECT_EQ(ScanLine(&line), sc.result);
  EXPECT_EQ(line, sc.scanLine);
  // The beam moves on during the first call, so it is put back before the second one. Otherwise a
  // case placed just before a threshold could cross it between the calls.
  display().PlaceBeam(sc.line);
  DWORD inVB;
  EXPECT_EQ(WaitVB(DDWAITVB_I_TESTVB, &inVB).ddRVal, DD_OK);
  // Both callbacks must agree on the blank: bIsInVB is 1 exactly where GetScanLine answered
  // DDERR_VERTICALBLANKINPROGRESS.
  EXPECT_EQ(inVB, sc.result == DDERR_VERTICALBLANKINPROGRESS ? 1u : 0u);
}

const ScanCase kScanCases[] = {
    {.name = "f1Display",
     .family = FAMILY_1,
     .device = 2,
     .vblankEnd = 45,
     .vblankEndFamily4 = 99,
     .line = 100,
     .scanLine = 55},
    {.name = "f1Blank",
     .family = FAMILY_1,
     .device = 2,
     .vblankEnd = 45,
     .vblankEndFamily4 = 99,
     .line = 44,
     .result = DDERR_VERTICALBLANKINPROGRESS,
     .scanLine = 0},
    {.name = "f1FirstLine",
     .family = FAMILY_1,
     .device = 2,
     .vblankEnd = 45,
     .vblankEndFamily4 = 99,
     .line = 45,
     .scanLine = 0},
    {.name = "f10Display",
     .family = FAMILY_10,
     .device = 0x20,
     .vblankEnd = 45,
     .vblankEndFamily4 = 0,
     .line = 300,
     .scanLine = 255},
    // Family 4 judges the blank by +0x3040 and counts from +0x3038.
    {.name = "f4Display",
     .family = FAMILY_4,
     .device = 9,
     .vblankEnd = 40,
     .vblankEndFamily4 = 45,
     .line = 100,
     .scanLine = 60},
    {.name = "f4BlankByItsThreshold",
     .family = FAMILY_4,
     .device = 9,
     .vblankEnd = 40,
     .vblankEndFamily4 = 45,
     .line = 42,
     .result = DDERR_VERTICALBLANKINPROGRESS,
     .scanLine = 0},
    // Past the family-4 blank but above VBlankEnd: line 0, not a wrap.
    {.name = "f4BetweenThresholds",
     .family = FAMILY_4,
     .device = 9,
     .vblankEnd = 45,
     .vblankEndFamily4 = 40,
     .line = 42,
     .scanLine = 0},
};

INSTANTIATE_TEST_SUITE_P(Beam, ScanLineTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlipTest, WaitForBlankBeginReturnsAtTheStartOfTheNextBlank) {
  for (DWORD family : {FAMILY_1, FAMILY_4, FAMILY_10}) {
    SCOPED_TRACE(family);
    for (DWORD start : {200u, 10u}) {  // in the display period, inside a blank
      sim::FreshMachine();
      ASSERT_NE(Start(Family(family, family == FAMILY_1   ? 2
                                     : family == FAMILY_4 ? 9
                                                          : 0x20)),
                nullptr);
      display().PlaceBeam(start);
      const DWORD blanks = display().blanks;
      EXPECT_EQ(WaitVB(DDWAITVB_BLOCKBEGIN).ddRVal, DD_OK);
      EXPECT_EQ(display().blanks, blanks + 1) << "from line " << start;
      // A small allowance for the lines that pass between the start of the blank and the return of
      // the call.
      EXPECT_LE(display().Line(), 2u);
    }
  }
}

TEST_F(FlipTest, WaitForBlankEndReturnsAtTheEndOfTheCurrentOrNextBlank) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  display().vblankEnd = 30;  // family 4 waits by its own threshold
  display().vblankEndFamily4 = 45;
  display().PlaceBeam(10);
  DWORD blanks = display().blanks;
  EXPECT_EQ(WaitVB(DDWAITVB_BLOCKEND).ddRVal, DD_OK);
  EXPECT_EQ(display().blanks, blanks) << "the end of the current blank";
  EXPECT_GE(display().Line(), 45u);
  EXPECT_LE(display().Line(), 47u);

  display().PlaceBeam(200);
  blanks = display().blanks;
  EXPECT_EQ(WaitVB(DDWAITVB_BLOCKEND).ddRVal, DD_OK);
  // From the display period the wait has to go through the start of the next blank before it can
  // see its end, hence one blank more.
  EXPECT_EQ(display().blanks, blanks + 1) << "the end of the next blank";
  EXPECT_GE(display().Line(), 45u);
  EXPECT_LE(display().Line(), 47u);
}

TEST_F(FlipTest, WaitForBlankOtherFlagsAreNotHandled) {
  ASSERT_NE(Start(Family(FAMILY_4, 9)), nullptr);
  // The event form, no flag at all and an unknown bit. Each is declined with ddRVal left as it
  // was.
  for (DWORD flags : {DDWAITVB_BLOCKBEGINEVENT, 0u, 0x80000000u}) {
    const sim::CallResult r = WaitVB(flags);
    EXPECT_EQ(r.handled, DDHAL_DRIVER_NOTHANDLED) << flags;
    EXPECT_EQ(r.ddRVal, kUntouched);
  }
}

TEST_F(FlipTest, NoVBlankWaitAlternatesAndNeverReportsBusy) {
  BoardConfig c = Family(FAMILY_4, 9);
  SetSetting(c, "Direct3DHAL.NoVBlankWait", "1");
  ASSERT_NE(Start(c), nullptr);
  std::vector<DWORD> seen;
  // 0x77 is not a valid request, but with this setting the flags are not looked at, so it too is
  // handled and takes its turn in the alternation.
  for (DWORD flags : {DDWAITVB_I_TESTVB, DDWAITVB_BLOCKBEGIN, 0x77u, DDWAITVB_BLOCKEND}) {
    DWORD inVB;
    const sim::CallResult r = WaitVB(flags, &inVB);
    EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, DD_OK);
    seen.push_back(inVB);
  }
  // The answer toggles from call to call, so a caller that loops until the blank state changes
  // still gets out of its loop.
  EXPECT_EQ(seen, (std::vector<DWORD>{0, 1, 0, 1}));
  EXPECT_EQ(chip().ReadCount(RW_LineCount), 0u) << "the beam is never waited on";

  board()->dwFlags = board()->dwFlags & ~BF_FLIP_DONE;
  sim::SurfaceGroup& chain = Chain();
  EXPECT_EQ(FlipStatus(DDGFS_ISFLIPDONE), DD_OK);
  // The second flip follows with no blank in between and with the done flag cleared before the
  // first, yet both are accepted.
  EXPECT_EQ(RuntimeFlip(chain), DD_OK);
  EXPECT_EQ(RuntimeFlip(chain), DD_OK) << "never busy, whatever the kernel side says";
}

TEST_F(FlipTest, TablesOfferTheDisplayCallbacksOnEveryFamily) {
  for (DWORD family : {FAMILY_1, FAMILY_4, FAMILY_10}) {
    SCOPED_TRACE(family);
    sim::FreshMachine();
    ASSERT_NE(Start(Family(family, family == FAMILY_1   ? 2
                                   : family == FAMILY_4 ? 9
                                                        : 0x20)),
              nullptr);
    const DDHAL_DDCALLBACKS& cb = block->ddCallbacks;
    const DDHAL_DDSURFACECALLBACKS& sc = block->ddSurfaceCallbacks;
    EXPECT_EQ(cb.dwFlags & (DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_GETSCANLINE),
              DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_GETSCANLINE);
    EXPECT_EQ(cb.WaitForVerticalBlank, reinterpret_cast<DDHAL_CALLBACK>(WaitForVerticalBlank));
    EXPECT_EQ(cb.GetScanLine, reinterpret_cast<DDHAL_CALLBACK>(GetScanLine));
    // Tested as a subset: the table may carry further flags, but these four have to be set and
    // their entries must be the driver's own functions.
    const DWORD want = DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK | DDHAL_SURFCB32_GETBLTSTATUS |
                       DDHAL_SURFCB32_GETFLIPSTATUS;
    EXPECT_EQ(sc.dwFlags & want, want);
    EXPECT_EQ(sc.Flip, reinterpret_cast<DDHAL_CALLBACK>(Flip));
    EXPECT_EQ(sc.Lock, reinterpret_cast<DDHAL_CALLBACK>(Lock));
    EXPECT_EQ(sc.GetBltStatus, reinterpret_cast<DDHAL_CALLBACK>(GetBltStatus));
    EXPECT_EQ(sc.GetFlipStatus, reinterpret_cast<DDHAL_CALLBACK>(GetFlipStatus));
    // Family 4 is started with device 9 in this loop, so the family alone decides the expectation
    // here.
    EXPECT_EQ(sc.Unlock != nullptr, family == FAMILY_4) << "Unlock is device 9's";
  }
}

}  // namespace
