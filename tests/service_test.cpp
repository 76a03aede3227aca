// QOVA_Service and QOVA_DebugHelp as a debugging tool calls them: the lock
// frame, register read-backs of hardware contexts, the surface list, its
// descriptions and images, the memory dumps, with good and hostile requests.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/exports.h"
#include "core/pixelformat.h"
#include "core/service.h"
#include "d3d/context.h"
#include "d3d/service_contexts.h"
#include "d3d/tracked.h"
#include "ddraw/service_surfaces.h"
#include "ddraw/surface.h"
#include "driver/service.h"
#include "platform/ddk/palette.h"
#include "sim/kernel32.h"
#include "sim/surfaces.h"
#include "tests/stream_fixture.h"

namespace {

// Sends hand-built request arrays to the two debugging entries on a family 4 board and checks the
// return code, the output and the state left behind: lock counts, busy flag and current context.
// Output buffers are filled with kUntouched first, so a refused request that writes, or a write
// past the count, shows up. ServiceTest supplies the boot and the register read-back, and the
// fixtures derived from it add context records, tracked handles, a surface list or memory dumps.
// Requests carry addresses as DWORDs, which is what Addr produces.
DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// Boot is left to the tests and not done in SetUp, because the first test needs a call made before
// a primary block exists. The derived fixtures that need a board in each test call it from their
// own SetUp.
class ServiceTest : public StreamTest {
 protected:
  void Boot() {
    ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
    Ready2D();
  }
  sim::Kernel32State& k32() { return world().kernel32; }
  // A read-back request for n registers from r into `out`.
  LONG ReadBack(DWORD code, DWORD n, DWORD r, DWORD target) {
    // Two dwords per register plus two that must stay untouched. The size is capped at 64
    // registers because the hostile requests pass counts up to 0xffffffff; those have to fail
    // before anything is written.
    out.assign(2 * (n < 64 ? n : 64) + 2, kUntouched);
    DWORD q[4] = {n, r, target, Addr(out.data())};
    return QOVA_Service(code, q);
  }
  // True while no dword of the last read-back's buffer has changed, the guard dwords included.
  bool OutUntouched() const {
    for (DWORD v : out)
      if (v != kUntouched) return false;
    return true;
  }
  std::vector<DWORD> out;
};

TEST_F(ServiceTest, EveryRequestRunsUnderTheSystemLock) {
  DWORD p[2] = {kUntouched, kUntouched};
  EXPECT_EQ(QOVA_Service(QSVC_PRESENT, p), -1) << "no primary block";
  Boot();
  EXPECT_EQ(QOVA_Service(QSVC_PRESENT, p), 0);
  EXPECT_EQ(p[0], 1u);
  EXPECT_EQ(k32().enters, 1u);
  EXPECT_EQ(k32().leaves, 1u);
  EXPECT_EQ(k32().lastLockArg, sim::SystemLockObject());

  p[0] = kUntouched;
  // Takes away the address of the lock while the rest stays in place; the request has to fail and
  // not run unlocked.
  k32().noLockAddress = true;
  EXPECT_EQ(QOVA_Service(QSVC_PRESENT, p), -1);
  k32().noLockAddress = false;
  // The table holds one 4-byte entry per ordinal, starting at ordinal 1, so ordinal 98 is entry
  // 97, at byte 388.
  const DWORD leave = sim::kKernel32FunctionsRva + 4 * 97;
  memset(sim::Kernel32Image() + leave, 0, 4);  // ordinal 98 gone: never enter
  EXPECT_EQ(QOVA_Service(QSVC_PRESENT, p), -1);
  EXPECT_EQ(p[0], kUntouched);
  // The count is still the 1 of the successful request: both failures came before the lock was
  // taken. Entering without a way to leave would hold the system lock for good.
  EXPECT_EQ(k32().enters, 1u);
  DebugHelpRequest r{0, DBGH_READ_REGISTERS, 5, 0, 0, 0};
  EXPECT_EQ(QOVA_DebugHelp(&r), -1);
}

TEST_F(ServiceTest, CodesWithoutAnActionSucceedAndOthersNeedTheirRecord) {
  Boot();
  DWORD p[2] = {kUntouched, kUntouched};
  // These codes never touch their record, so p must come back as it was.
  for (DWORD code : {1u, 2u, 8u, 14u, 0xffffffffu}) EXPECT_EQ(QOVA_Service(code, p), 0) << code;
  EXPECT_EQ(p[0], kUntouched);
  // The codes that do act are refused when the record is null, and the check after the loop shows
  // that a refusal still releases the lock.
  for (DWORD code : {0u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u, 12u, 13u})
    EXPECT_EQ(QOVA_Service(code, nullptr), -1) << code;
  EXPECT_EQ(k32().enters, k32().leaves);
}

// --- Hardware and Direct3D contexts ---

class ServiceContextTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    Boot();
  }
  void TearDown() override {
    // The table holds plain pointers to objects owned by records. They are cleared before the base
    // class tears down, so nothing it does can reach a record made here.
    for (D3DContext*& slot : g.ContextTable) slot = nullptr;
    ServiceTest::TearDown();
  }

 public:
  // A live context record at `handle` of this block.
  D3DContext* Live(DWORD handle) {
    records.push_back(std::make_unique<D3DContext>());
    D3DContext* ctx = records.back().get();
    // Starts from zero so that each test sees only the fields it sets. The magic, the block and
    // the table entry together make the record count as live.
    memset(ctx, 0, sizeof *ctx);
    ctx->dwMagic = D3DCONTEXT_MAGIC;
    ctx->lpDriverBlock = block;
    ctx->bDirectFifo = 1;
    ctx->dwContextHandle = handle;
    g.ContextTable[handle] = ctx;
    return ctx;
  }
  // Owns the records. Each sits in its own allocation, so the addresses in ContextTable stay valid
  // when the vector grows.
  std::vector<std::unique_ptr<D3DContext>> records;
};

TEST_F(ServiceContextTest, CountsAndListsHardwareSlotsThenDirect3DContexts) {
  D3DContext* a = Live(3);
  D3DContext* b = Live(7);
  Live(9)->dwMagic = kAltContextMagic;  // not live
  const DWORD client = QOVA_CreateContext(nullptr, 2);
  // Created and deleted again to show that a freed slot is not counted.
  const DWORD gone = QOVA_CreateContext(nullptr, 2);
  ASSERT_EQ(QOVA_DeleteContext(nullptr, gone), 0u);

  DWORD p[2] = {kUntouched, 0};
  ASSERT_EQ(QOVA_Service(QSVC_COUNT_HW_CONTEXTS, p), 0);
  EXPECT_EQ(p[0], 9u) << "slots 0-5 and the client's, then two Direct3D contexts";

  // One record more than the nine expected, to catch a write past the count.
  std::vector<ServiceContextRecord> list(10, {kUntouched, kUntouched, kUntouched});
  p[1] = Addr(list.data());
  p[0] = 8;
  // The tool asks for the count first and repeats it here. A different number means its buffer may
  // not fit the list, so nothing is written.
  EXPECT_EQ(QOVA_Service(QSVC_LIST_HW_CONTEXTS, p), -1) << "a count that does not match";
  EXPECT_EQ(list[0].dwKind, kUntouched);
  p[0] = 9;
  ASSERT_EQ(QOVA_Service(QSVC_LIST_HW_CONTEXTS, p), 0);
  // For a hardware context the id is its slot number, for a Direct3D context the address of its
  // record. That address is also what a read-back takes as its target.
  const std::vector<std::pair<DWORD, DWORD>> expected{
      {QCTX_OTHER, 0},      {QCTX_OTHER, 1},     {QCTX_OTHER, 2},
      {QCTX_NOSAVE, 3},     {QCTX_SLOT4, 4},     {QCTX_DIRECTDRAW, 5},
      {QCTX_OTHER, client}, {QCTX_D3D, Addr(a)}, {QCTX_D3D, Addr(b)}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list[i].dwKind, expected[i].first) << i;
    EXPECT_EQ(list[i].dwId, expected[i].second) << i;
    EXPECT_EQ(list[i].dwUnused, kUntouched) << i;
  }
  EXPECT_EQ(list[9].dwKind, kUntouched);
}

TEST_F(ServiceContextTest, ReadBackOfADirect3DContextOnlyForTheTablesLiveRecords) {
  D3DContext* ctx = Live(4);
  // Set only in the record, not on the chip, so reading 0x77 back shows that the record's state
  // was loaded first.
  ctx->dwLogicOpControl = 0x77;
  ASSERT_EQ(ReadBack(QSVC_READ_CORE_REGS, 1, reg::LogicOpControl, Addr(ctx)), 0);
  EXPECT_EQ(board()->dwLoadedState, LoadedStateOf(ctx)) << "its state was loaded";
  EXPECT_EQ(out[1], 0x77u);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);

  // Brings the 2D state back, so that LOADED_2D after each refusal below proves that no context
  // was loaded on the way.
  MakeDirectDrawCurrent(block);
  D3DContext stray;  // a record with the magic that the table does not hold
  memcpy(&stray, ctx, sizeof stray);
  D3DContext* other = Live(5);
  // Only has to differ from this test's block; the record is otherwise live and in the table.
  other->lpDriverBlock = reinterpret_cast<DriverBlock*>(&stray);  // another display's
  D3DContext* dead = Live(6);
  dead->dwMagic = 0;
  // Each target breaks one rule: a perfect copy that is not in the table, a record of another
  // block, a record without its magic, and an address 4 bytes into a live record.
  for (DWORD target : {Addr(&stray), Addr(other), Addr(dead), Addr(ctx) + 4}) {
    EXPECT_EQ(ReadBack(QSVC_READ_CORE_REGS, 1, 0, target), -1) << std::hex << target;
    EXPECT_TRUE(OutUntouched());
    EXPECT_EQ(board()->dwLoadedState, LOADED_2D);
    EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  }
}

// The runtime's context callbacks as the tracked wrappers see them: create
// fills the next handle with a live record, destroy retires it.
struct FakeCallbacks {
  // Static, because the wrappers take plain function pointers and leave no room to pass the
  // fixture along.
  static inline ServiceContextTest* test = nullptr;
  static inline DWORD nextHandle = 3;
  static inline HRESULT createResult = DD_OK;
  static DWORD WINAPI Create(D3DHAL_CONTEXTCREATEDATA* r) {
    // On failure no record is made and dwhContext keeps the caller's value, so the wrapper has
    // only ddrval to tell it not to track.
    r->ddrval = createResult;
    if (createResult == DD_OK) {
      test->Live(nextHandle);
      r->dwhContext = nextHandle;
    }
    return DDHAL_DRIVER_HANDLED;
  }
  static DWORD WINAPI Destroy(D3DHAL_CONTEXTDESTROYDATA* r) {
    // The record stays in the table and in memory; without its magic it merely stops being live.
    if (D3DContext* ctx = LookupContext(r->dwhContext)) ctx->dwMagic = 0;
    r->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
};

class TrackedContextTest : public ServiceContextTest {
 protected:
  void SetUp() override {
    ServiceContextTest::SetUp();
    FakeCallbacks::test = this;
    FakeCallbacks::createResult = DD_OK;
  }
  void TearDown() override {
    // The tracked list is global and would carry over into the next test. Each pass destroys the
    // head node's handle through the wrapper, and the loop ends because the wrapper takes that
    // node off the list.
    while (g.TrackedContextList) {
      D3DHAL_CONTEXTDESTROYDATA d{g.TrackedContextList->dwhContext, 0};
      TrackContextDestroy(&d, FakeCallbacks::Destroy);
    }
    ServiceContextTest::TearDown();
  }
  DWORD Create(DWORD handle) {
    FakeCallbacks::nextHandle = handle;
    D3DHAL_CONTEXTCREATEDATA c{};
    EXPECT_EQ(TrackContextCreate(&c, FakeCallbacks::Create), DDHAL_DRIVER_HANDLED);
    return c.dwhContext;
  }
  void Destroy(DWORD handle) {
    D3DHAL_CONTEXTDESTROYDATA d{handle, 0};
    EXPECT_EQ(TrackContextDestroy(&d, FakeCallbacks::Destroy), DDHAL_DRIVER_HANDLED);
  }
  DWORD Count() {
    DWORD p[1] = {kUntouched};
    EXPECT_EQ(QOVA_Service(QSVC_COUNT_D3D_HANDLES, p), 0);
    return p[0];
  }
  // Takes the count as an argument, unlike a plain listing, so a test can pass a wrong one; a
  // refused request comes back as the single value 0xBAD.
  std::vector<DWORD> Listed(DWORD count) {
    std::vector<ServiceHandleRecord> records(count + 1, {kUntouched, kUntouched});
    DWORD p[2] = {count, Addr(records.data())};
    std::vector<DWORD> handles;
    if (QOVA_Service(QSVC_LIST_D3D_HANDLES, p) != 0) return {0xBAD};
    for (const ServiceHandleRecord& r : records) {
      EXPECT_EQ(r.dwUnused, kUntouched);
      if (r.dwhContext != kUntouched) handles.push_back(r.dwhContext);
    }
    return handles;
  }
};

TEST_F(TrackedContextTest, HandlesOfLiveContextsNewestFirst) {
  EXPECT_EQ(Count(), 0u);
  Create(3);
  Create(4);
  Create(8);
  EXPECT_EQ(Count(), 3u);
  EXPECT_EQ(Listed(3), (std::vector<DWORD>{8, 4, 3}));
  EXPECT_EQ(Listed(2), (std::vector<DWORD>{0xBAD})) << "a count that does not match";
  Destroy(4);
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(Listed(2), (std::vector<DWORD>{8, 3}));
}

TEST_F(TrackedContextTest, ContextsEndedWithoutTheirCallbackAreSkippedThenDropped) {
  // Taken before the first creation, so the later comparison counts exactly the nodes still held.
  const size_t before = world().heapBlocks.size();
  Create(3);
  Create(4);
  // A process's ContextDestroyAll ends its contexts without the wrappers.
  g.ContextTable[3]->dwMagic = 0;
  g.ContextTable[4]->dwMagic = 0;
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(Listed(2).empty()) << "dead handles are not listed";
  // If the old node for handle 4 stayed, it would look live again, since a node knows its context
  // only by handle, and 4 would be listed twice.
  Create(4);  // the handle is handed out again
  EXPECT_EQ(Count(), 1u) << "the dead nodes went with the next creation";
  EXPECT_EQ(Listed(1), (std::vector<DWORD>{4})) << "listed once";
  EXPECT_EQ(world().heapBlocks.size(), before + 1) << "no node leaked";

  FakeCallbacks::createResult = D3DHAL_OUTOFCONTEXTS;
  // The callback reports failure, and the count must stay at the one node of handle 4.
  Create(5);
  EXPECT_EQ(Count(), 1u) << "a failed creation records nothing";
}

TEST_F(ServiceTest, CoreRegistersOfTheLoaded2DStateWithoutAReload) {
  Boot();
  for (DWORD i = 0; i < 3; ++i) chip().SetCoreRegister(0x100 + i, 0xA0 + i);
  chip().ClearTrace();
  // The DirectDraw context is already current, so the registers can be read without a switch.
  ASSERT_EQ(ReadBack(QSVC_READ_CORE_REGS, 3, 0x100, HWCTX_DIRECTDRAW), 0);
  // The first number of each pair counts from the start of the request, so register 0x100 appears
  // as 0. Three registers fill six dwords and the last two stay untouched.
  EXPECT_EQ(out, (std::vector<DWORD>{0, 0xA0, 1, 0xA1, 2, 0xA2, kUntouched, kUntouched}));
  // Only the synchronisation reached the chip.
  const std::vector<sim::RegisterWrite> sync{{reg::ReadbackControl, 0x400, sim::Source::Direct},
                                             {reg::SyncMarker, 0, sim::Source::Direct},
                                             {reg::ReadbackControl, 0, sim::Source::Direct}};
  EXPECT_EQ(chip().CoreWrites(), sync);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
}

TEST_F(ServiceTest, ReadBackOfAnotherContextSwitchesThereAndBack) {
  Boot();
  chip().SetCoreRegister(reg::AlphaBlendControl, 0x1111);
  const DWORD id = QOVA_CreateContext(nullptr, 2);  // holds 0x1111
  ASSERT_NE(id, HWCTX_FAILED);
  // Changes the register only for the current context, so the two contexts now hold different
  // values and the read shows which one was on the chip.
  chip().SetCoreRegister(reg::AlphaBlendControl, 0xAAAA);
  ASSERT_EQ(ReadBack(QSVC_READ_CORE_REGS, 1, reg::AlphaBlendControl, id), 0);
  EXPECT_EQ(out[1], 0x1111u) << "read in the client's context";
  EXPECT_EQ(board()->dwCurrentContext, HWCTX_DIRECTDRAW) << "switched back";
  // Switching back alone is not enough: the value has to have been saved on the way out and loaded
  // again on return.
  EXPECT_EQ(chip().CoreRegister(reg::AlphaBlendControl), 0xAAAAu);
}

TEST_F(ServiceTest, HostileReadBacksFailWithoutWritingOrSwitching) {
  Boot();
  struct Case {
    DWORD code, n, r, target;
  };
  // The core file has 0x800 registers, so 2 from 0x7ff ends one too far. For 0xffffffff from 1 and
  // 2 from 0xffffffff the 32-bit sum wraps to 0 and 1, so a check that merely adds start and count
  // would accept them.
  for (const Case& c :
       std::vector<Case>{{QSVC_READ_CORE_REGS, 1, 0, 0xDEADBEEF},  // no Direct3D context there
                         {QSVC_READ_CORE_REGS, 1, 0, 1001},
                         {QSVC_READ_CORE_REGS, 1, 0, 31},     // no such hardware context
                         {QSVC_READ_CORE_REGS, 1, 0, 0},      // a template, not a context
                         {QSVC_READ_CORE_REGS, 2, 0x7ff, 5},  // past the register file
                         {QSVC_READ_CORE_REGS, 1, 0x800, 5},
                         {QSVC_READ_CORE_REGS, 0xffffffff, 1, 5},
                         {QSVC_READ_CORE_REGS, 2, 0xffffffff, 5},  // wraps
                         {QSVC_READ_VIDEO_REGS, 1, 0x100, 5},      // past the video bank
                         {QSVC_READ_VIDEO_REGS, 0x101, 0, 5}}) {
    EXPECT_EQ(ReadBack(c.code, c.n, c.r, c.target), -1) << c.n << " " << c.r << " " << c.target;
    EXPECT_TRUE(OutUntouched());
    // A target or range has to be refused before the switch, or the board would be left in another
    // context.
    EXPECT_EQ(board()->dwCurrentContext, HWCTX_DIRECTDRAW);
    EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  }
  DWORD q[4] = {1, 0, 5, 0};
  EXPECT_EQ(QOVA_Service(QSVC_READ_CORE_REGS, q), -1) << "no output";
  EXPECT_EQ(k32().enters, k32().leaves);
}

TEST_F(ServiceTest, VideoUnitRegisters) {
  Boot();
  sim::Board& b = *world().boards[0];
  // Writes the registers through the register window, where they lie 8 bytes apart, to give the
  // read-back known values.
  b.WindowWrite(RW_VideoUnit + 8 * 1, 0x5801);
  b.WindowWrite(RW_VideoUnit + 8 * 2, 0x5802);
  ASSERT_EQ(ReadBack(QSVC_READ_VIDEO_REGS, 2, 1, HWCTX_DIRECTDRAW), 0);
  EXPECT_EQ(out, (std::vector<DWORD>{0, 0x5801, 1, 0x5802, kUntouched, kUntouched}));
  // The bank has 0x100 registers, so 0xff with a count of 1 is still allowed, while 0x100 is
  // refused in the test above.
  EXPECT_EQ(ReadBack(QSVC_READ_VIDEO_REGS, 1, 0xff, HWCTX_DIRECTDRAW), 0) << "the bank's last";
}

// --- The surface list ---

class ServiceSurfaceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    Boot();
    dd = std::make_unique<sim::DirectDraw>(block);
    sim::SurfaceGroup& a = dd->Offscreen(40, 6);
    ASSERT_EQ(dd->CanCreate(a).ddRVal, DD_OK);  // the block learns its DirectDraw object
    ASSERT_EQ(dd->Create(a).ddRVal, DD_OK);
    const DDPIXELFORMAT pal8 = sim::PaletteFormat(8);
    sim::SurfaceGroup& b = dd->Offscreen(16, 4, &pal8);
    dd->Create(b);
    plain = &a[0];
    paletted = &b[0];
    ASSERT_EQ(block->lpDDGlobal, &dd->gbl);
    // The runtime's list: newest first, and one entry that lost its records.
    dd->gbl.dsList = &paletted->intf;
    paletted->intf.lpLink = &plain->intf;
    // The orphan is zero-initialised: it has no local record, and its null link ends the list of
    // three.
    plain->intf.lpLink = &orphan;
    // Each channel gets a different value, so swapped bytes would show. The casts wrap at the end:
    // entry 255 is 255, 0, 1 with flags 3.
    for (DWORD i = 0; i < 256; ++i)
      colours[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i + 1), static_cast<BYTE>(i + 2),
                    static_cast<BYTE>(i & 3)};
    palGbl.lpColorTable = colours;
    palLcl.lpGbl = &palGbl;
    // The driver reaches the colours by following the palette's interface, local and global
    // records, so each link has to be set.
    palInt.lpLcl = &palLcl;
    paletted->lcl.lpDDPalette = &palInt;
  }
  std::unique_ptr<sim::DirectDraw> dd;
  sim::Surface* plain = nullptr;
  sim::Surface* paletted = nullptr;
  DDRAWI_DDRAWSURFACE_INT orphan{};
  PALETTEENTRY colours[256];
  DDRAWI_DDRAWPALETTE_GBL palGbl{};
  DDRAWI_DDRAWPALETTE_LCL palLcl{};
  DDRAWI_DDRAWPALETTE_INT palInt{};
};

TEST_F(ServiceSurfaceTest, CountAndDescribeTheList) {
  DWORD p[2] = {kUntouched, 0};
  ASSERT_EQ(QOVA_Service(QSVC_COUNT_SURFACES, p), 0);
  EXPECT_EQ(p[0], 3u);

  std::vector<ServiceSurfaceRecord> records(4);
  // The vector starts out as zeros, but the record of the orphan is expected to be zero as well.
  // Filling it first shows that those zeros were written by the request.
  std::fill_n(reinterpret_cast<DWORD*>(records.data()), records.size() * QSVC_SURFACE_WORDS,
              kUntouched);
  p[1] = Addr(records.data());
  p[0] = 2;
  EXPECT_EQ(QOVA_Service(QSVC_DESCRIBE_SURFACES, p), -1) << "a count that does not match";
  EXPECT_EQ(records[0].dwCaps, kUntouched);
  p[0] = 3;
  ASSERT_EQ(QOVA_Service(QSVC_DESCRIBE_SURFACES, p), 0);

  // The records follow the list order, newest first: the paletted surface is 0, this one 1 and the
  // orphan 2.
  const ServiceSurfaceRecord& a = records[1];
  EXPECT_EQ(a.dwCaps, plain->caps());
  // Counts the visible pixels only: 40 pixels of 2 bytes make 80 bytes a row, whatever the pitch
  // is.
  EXPECT_EQ(a.dwImageBytes, 6u * 80);
  EXPECT_EQ(a.dwWidth, 40u);
  EXPECT_EQ(a.lPitch, plain->gbl.lPitch);
  EXPECT_EQ(a.dwHeight, 6u);
  EXPECT_EQ(a.dwBitCount, 16u);
  EXPECT_EQ(a.dwRMask, 0xF800u);
  EXPECT_EQ(a.dwGMask, 0x07E0u);
  EXPECT_EQ(a.dwBMask, 0x001Fu);
  EXPECT_EQ(a.bConverted, 0u);
  EXPECT_EQ(a.fpVidMem, plain->vidMem());
  EXPECT_EQ(a.dwChipFormat, PixelFormatTable[PFROW_RGB565].dwChipFormat);
  for (DWORD w : a.adwPalette) ASSERT_EQ(w, 0u);
  EXPECT_EQ(a.lpSurface, Addr(&plain->lcl));

  const ServiceSurfaceRecord& b = records[0];
  EXPECT_EQ(b.dwImageBytes, 4u * 16);
  EXPECT_EQ(b.dwChipFormat, CHIPFMT_PALETTE8);
  EXPECT_EQ(b.adwPalette[0], 0x00000102u);
  // The word is flags, red, green, blue from the top byte down: entry 255 with 255, 0, 1 and flags
  // 3 gives 0x03FF0001.
  EXPECT_EQ(b.adwPalette[255], 0x03FF0001u);
  EXPECT_EQ(b.lpSurface, Addr(&paletted->lcl));

  for (DWORD w = 0; w < QSVC_SURFACE_WORDS; ++w)
    ASSERT_EQ(reinterpret_cast<const DWORD*>(&records[2])[w], 0u) << "an entry without records";
  EXPECT_EQ(records[3].dwCaps, kUntouched) << "nothing past the count";

  SurfacePrivate* own = SurfacePrivateOf(&plain->lcl);
  ASSERT_NE(own, nullptr);
  // bConverted needs both the private flag and DDSCAPS_VIDEOMEMORY. The flag stays set below while
  // the capability is taken away, so each half of the condition is seen.
  own->dwFlags |= SPF_CONVERTED;
  plain->lcl.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY;
  ASSERT_EQ(QOVA_Service(QSVC_DESCRIBE_SURFACES, p), 0);
  EXPECT_EQ(records[1].bConverted, 1u);
  plain->lcl.ddsCaps.dwCaps &= ~DDSCAPS_VIDEOMEMORY;
  ASSERT_EQ(QOVA_Service(QSVC_DESCRIBE_SURFACES, p), 0);
  EXPECT_EQ(records[1].bConverted, 0u) << "converted, but not in video memory";
}

TEST_F(ServiceSurfaceTest, ACyclicListIsRefusedNotWalkedForever) {
  // Links the last entry back to the first, a ring of three in which a plain walk to the null link
  // would not end.
  orphan.lpLink = &paletted->intf;
  DWORD p[2] = {kUntouched, 0};
  EXPECT_EQ(QOVA_Service(QSVC_COUNT_SURFACES, p), -1);
  EXPECT_EQ(p[0], kUntouched);
  orphan.lpLink = nullptr;
  // An empty list is a valid answer of 0, not a failure.
  dd->gbl.dsList = nullptr;
  ASSERT_EQ(QOVA_Service(QSVC_COUNT_SURFACES, p), 0);
  EXPECT_EQ(p[0], 0u);
}

TEST_F(ServiceSurfaceTest, ReadsOneSurfaceImageRowByRow) {
  ASSERT_NE(plain->vidMem(), 0u);
  for (DWORD y = 0; y < 6; ++y)
    for (DWORD x = 0; x < 40; ++x)
      reinterpret_cast<WORD*>(plain->vidMem() + y * plain->gbl.lPitch)[x] =
          static_cast<WORD>(y << 8 | x);
  // Only lpSurface is filled in: the request finds the surface by this address and needs none of
  // the other fields for it.
  ServiceSurfaceRecord description{};
  description.lpSurface = Addr(&plain->lcl);
  // Eight words more than the 240 pixels of the image, to catch a write past its end.
  std::vector<WORD> image(6 * 40 + 8, 0xCDCD);
  DWORD p[3] = {6 * 80, Addr(image.data()), Addr(&description)};
  ASSERT_EQ(QOVA_Service(QSVC_READ_SURFACES, p), 0);
  // The source rows lie lPitch bytes apart, but the output is packed, so row y starts at word y *
  // 40.
  for (DWORD y = 0; y < 6; ++y)
    for (DWORD x = 0; x < 40; ++x) ASSERT_EQ(image[y * 40 + x], y << 8 | x) << x << "," << y;
  EXPECT_EQ(image[240], 0xCDCD);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);

  // Refills the buffer once; the refusals that follow must all leave it alone, which the last line
  // of the test checks.
  image.assign(image.size(), 0xCDCD);
  // 478 bytes instead of 480. The size has to match the sum of the listed images exactly.
  p[0] = 6 * 80 - 2;
  EXPECT_EQ(QOVA_Service(QSVC_READ_SURFACES, p), -1) << "a size that does not match";
  p[0] = 6 * 80;
  // The address of an interface record. The list is matched by local surface records, so this one
  // is not found.
  description.lpSurface = Addr(&orphan);
  EXPECT_EQ(QOVA_Service(QSVC_READ_SURFACES, p), -1) << "not a surface of the list";
  description.lpSurface = Addr(&plain->lcl);
  p[2] = 0;
  EXPECT_EQ(QOVA_Service(QSVC_READ_SURFACES, p), -1);
  p[2] = Addr(&description);
  // A surface whose memory the system does not vouch for is not read.
  WORD stray[6 * 40];
  plain->gbl.fpVidMem = reinterpret_cast<FLATPTR>(stray);
  EXPECT_EQ(QOVA_Service(QSVC_READ_SURFACES, p), -1);
  ASSERT_FALSE(k32().badReadPtrCalls.empty());
  // The last probe is for 80 bytes at the start of the memory, which is the first row: the read
  // stopped there and went no further.
  EXPECT_EQ(k32().badReadPtrCalls.back(), (std::pair<FLATPTR, UINT>{plain->gbl.fpVidMem, 80}));
  EXPECT_EQ(image[0], 0xCDCD);
}

TEST_F(ServiceSurfaceTest, SurfacesChangedIsReadAndCleared) {
  DWORD p[1] = {kUntouched};
  block->bSurfacesChanged = 1;
  ASSERT_EQ(QOVA_Service(QSVC_SURFACES_CHANGED, p), 0);
  EXPECT_EQ(p[0], 1u);
  // The first request cleared the flag, so a tool learns of each change once.
  ASSERT_EQ(QOVA_Service(QSVC_SURFACES_CHANGED, p), 0);
  EXPECT_EQ(p[0], 0u);
}

// --- QOVA_DebugHelp ---

class DebugHelpTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    Boot();
    fb = reinterpret_cast<DWORD*>(block->fpFrameBuffer);
    lb = reinterpret_cast<DWORD*>(block->fpLocalBuffer);
    fb[0] = 0xF0;
    // The pointer counts dwords, so 0x100000 of them are 4 MB; in the same way lb[100] is byte 400
    // of the local buffer.
    fb[0x100000] = 0xF1;  // 4 MB in
    lb[0] = 0x10;
    lb[100] = 0x1100;
    lb[board()->dwLocalBufferSize / 4 - 1] = 0x1E;
  }
  LONG Help(DWORD code, DWORD argument, DWORD count) {
    // Four guard dwords follow the requested count.
    dump.assign(count + 4, kUntouched);
    // The last word is preset so that a test can tell a finished dump, which sets it to 0, from a
    // refused or empty one, which leaves it alone.
    r = {0, code, argument, Addr(dump.data()), count, kUntouched};
    return QOVA_DebugHelp(&r);
  }
  DWORD* fb = nullptr;
  DWORD* lb = nullptr;
  std::vector<DWORD> dump;
  DebugHelpRequest r{};
};

TEST_F(DebugHelpTest, MemoryAreas) {
  const DWORD lbDwords = board()->dwLocalBufferSize / 4;
  ASSERT_EQ(Help(DBGH_READ_MEMORY, 0, 2), 0);
  EXPECT_EQ(dump[0], 0xF0u);
  EXPECT_EQ(dump[2], kUntouched);
  ASSERT_EQ(Help(DBGH_READ_MEMORY, 1, 1), 0);
  EXPECT_EQ(dump[0], 0xF1u);
  ASSERT_EQ(Help(DBGH_READ_MEMORY, 2, 1), 0);
  EXPECT_EQ(dump[0], 0x10u);
  // Area 100 is taken as a dword index: 4 x 100 is byte 400, where SetUp put 0x1100.
  ASSERT_EQ(Help(DBGH_READ_MEMORY, 100, 1), 0);
  EXPECT_EQ(dump[0], 0x1100u) << "any other area: local buffer + 4 x area";
  ASSERT_EQ(Help(DBGH_READ_MEMORY, DBGH_AREA_WHOLE_LOCAL_BUFFER, lbDwords), 0);
  EXPECT_EQ(dump[0], 0x10u);
  EXPECT_EQ(dump[lbDwords - 1], 0x1Eu);
  EXPECT_EQ(dump[lbDwords], kUntouched);
  EXPECT_EQ(r.dwWord5, 0u);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  // One enter for each of the five dumps above; SetUp made no request.
  EXPECT_EQ(k32().enters, 5u);
  EXPECT_EQ(k32().leaves, 5u);
}

TEST_F(DebugHelpTest, DumpsStayInsideTheirBuffersAndTheCallersCount) {
  const DWORD lbDwords = board()->dwLocalBufferSize / 4;
  struct Case {
    DWORD area, count;
  };
  // The count is the room the caller has, so a whole-buffer dump into 16 dwords is refused, not
  // cut short. Area 0x40000000 times 4 wraps to 0 and would pass for the buffer's start. From area
  // 1, which begins at 4 MB, 0x100001 dwords end 4 bytes past 8 MB.
  for (const Case& c :
       std::vector<Case>{{DBGH_AREA_WHOLE_LOCAL_BUFFER, 16},  // the whole buffer into 16 dwords
                         {3, 1},                              // local buffer + 4 MB: past its 4 MB
                         {2, lbDwords + 1},
                         {lbDwords - 1, 2},
                         {0x40000000, 1},  // 4 x area wraps
                         {0xffffffff, 1},
                         {0, 0x200001},  // past the 8 MB framebuffer
                         {1, 0x100001}}) {
    EXPECT_EQ(Help(DBGH_READ_MEMORY, c.area, c.count), -1) << c.area << " " << c.count;
    EXPECT_EQ(dump[0], kUntouched);
    EXPECT_EQ(r.dwWord5, kUntouched);
  }
  // The last dword on its own still fits, so the limit is not one too strict.
  EXPECT_EQ(Help(DBGH_READ_MEMORY, lbDwords - 1, 1), 0);
  EXPECT_EQ(dump[0], 0x1Eu);
  DebugHelpRequest none{0, DBGH_READ_MEMORY, 0, 0, 4, 0};
  EXPECT_EQ(QOVA_DebugHelp(&none), -1) << "no output";
  EXPECT_EQ(QOVA_DebugHelp(nullptr), -1);
  EXPECT_EQ(Help(4, 0, 0), 0) << "code 4: nothing";
}

// A dump of no dwords with no output succeeds and copies nothing (the
// fuzzer found the copy of zero bytes to a null address).
TEST_F(DebugHelpTest, AnEmptyDumpNeedsNoOutput) {
  for (DWORD area : {0u, 1u, 2u, 3u, 100u}) {
    DebugHelpRequest empty{0, DBGH_READ_MEMORY, area, 0, 0, kUntouched};
    EXPECT_EQ(QOVA_DebugHelp(&empty), 0) << area;
    // Even though the call succeeds, the last word is not set to 0 as it is after a dump that
    // copies something.
    EXPECT_EQ(empty.dwWord5, kUntouched);
  }
  EXPECT_EQ(k32().enters, k32().leaves);
}

TEST_F(DebugHelpTest, RegistersOfAContext) {
  for (DWORD i = 0; i < 3; ++i) chip().SetCoreRegister(i, 0x70 + i);
  ASSERT_EQ(Help(DBGH_READ_REGISTERS, HWCTX_DIRECTDRAW, 3), 0);
  // For registers the count means registers, not dwords: 3 of them write six dwords. That leaves
  // just one of the guard dwords in the seven-dword buffer untouched.
  EXPECT_EQ(dump, (std::vector<DWORD>{0, 0x70, 1, 0x71, 2, 0x72, kUntouched}));
  EXPECT_EQ(Help(DBGH_READ_REGISTERS, HWCTX_DIRECTDRAW, 0x801), -1) << "past the register file";
  EXPECT_EQ(Help(DBGH_READ_REGISTERS, 31, 1), -1) << "no such context";
  EXPECT_EQ(dump[0], kUntouched);

  const DWORD id = QOVA_CreateContext(nullptr, 2);
  ASSERT_EQ(Help(DBGH_READ_REGISTERS, id, 1), 0);
  // Unlike the read-back of QOVA_Service, which returns to the DirectDraw context, this one leaves
  // the board in the context it read. Code that runs afterwards cannot assume the earlier context
  // is still current.
  EXPECT_EQ(board()->dwCurrentContext, id) << "not switched back";
}

}  // namespace
