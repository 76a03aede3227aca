// Direct3D contexts: the record and its lookup, handles, creation and its
// initial state per family, the register streams of the reset and the
// initial values, MakeContextCurrent and the state load, destruction.
#include <gtest/gtest.h>
#include <ostream>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dma.h"
#include "core/hwcontext.h"
#include "core/mmio.h"
#include "core/paths2d.h"
#include "core/videoheap.h"
#include "d3d/lifecycle.h"
#include "d3d/state_load.h"
#include "render/setup/lines.h"
#include "tests/d3d_fixture.h"

namespace {

using Writes = std::vector<std::pair<DWORD, DWORD>>;

// Helpers for reading the simulated chip's trace and for starting again with a new machine. The
// trace accumulates, so tests call Settle or ClearTrace after their set-up; otherwise writes made
// while the board or context was being created would satisfy the searches or lengthen the streams
// that are compared.
class ContextTest : public D3DTest {
 protected:
  // Reports whether the pair occurs anywhere in the trace, with no regard to order or count. Tests
  // that care about order compare Sent() with a full list.
  bool WroteWindow(DWORD offset, DWORD value) {
    for (const sim::TraceRecord& r : chip().trace)
      if (r.kind == sim::TraceRecord::WindowWrite && r.reg == offset && r.value == value)
        return true;
    return false;
  }
  // Looks for a write of the sync marker register, which the destroy tests take as the sign that
  // the driver waited for the chip. The value written does not matter.
  bool Synced() {
    for (const sim::TraceRecord& r : chip().trace)
      if (r.kind == sim::TraceRecord::CoreWrite && r.reg == reg::SyncMarker) return true;
    return false;
  }
  // Counts the whole of the simulated kernel memory, not just contexts, so tests take the number
  // beforehand and compare the difference.
  size_t LiveKernelBlocks() const { return sim::World::Get().kernelMemory.size(); }
  // A fresh machine with one board and a context on it.
  D3DContext* FreshContext(DWORD family, DWORD device, bool dma) {
    // Restarting first keeps handles, loaded state and trace of an earlier loop pass out of this
    // one. A null result means that the board or the context could not be made.
    Restart();
    return Start(Family(family, device), dma) ? NewContext() : nullptr;
  }
};

// --- Lookup ---

// Only a filled slot in 1..199 whose record carries the live magic is found;
// the retired magic no longer counts as live.
TEST_F(ContextTest, LookupFindsOnlyLiveRecordsInRange) {
  // No board is started: the lookup needs nothing but the table, so the records are filled in and
  // placed by hand.
  static D3DContext live, retired, foreign;
  std::memset(&live, 0, sizeof live);
  live.dwMagic = D3DCONTEXT_MAGIC;
  retired = live;
  retired.dwMagic = kAltContextMagic;
  foreign = live;
  foreign.dwMagic = 0x12345678;
  // Slot 0 gets a live record on purpose. Handle 0 must still be refused, which shows that the
  // range check decides and not the content of the slot.
  g.ContextTable[0] = &live;
  g.ContextTable[1] = &live;
  g.ContextTable[2] = &retired;
  g.ContextTable[3] = &foreign;
  g.ContextTable[199] = &live;

  EXPECT_EQ(LookupContext(1), &live);
  EXPECT_EQ(LookupContext(199), &live);
  // 2 and 3 hold the wrong magic and 4 is empty. 200 is the first handle past the range and has to
  // be rejected before it is used as an index.
  for (DWORD handle : {0u, 2u, 3u, 4u, 200u, 0xffffffffu})
    EXPECT_EQ(LookupContext(handle), nullptr) << "handle " << handle;
  // These records did not come from Create, so they are taken out of the global table before
  // anything else can find them there.
  for (D3DContext*& slot : g.ContextTable) slot = nullptr;
}

// --- Handles ---

TEST_F(ContextTest, HandlesAreTheLowestFreeSlotUpTo199) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 9)));
  // Slot 0 stays unused, so the table gives 199 contexts, numbered in the order of creation while
  // nothing has been freed.
  for (DWORD h = 1; h <= 199; ++h) {
    const Created c = Create(&Target());
    ASSERT_EQ(c.ddrval, DD_OK) << h;
    ASSERT_EQ(c.handle, h);
    ASSERT_EQ(g.ContextTable[h]->dwContextHandle, h);
  }
  // Taken with the table full: the refused Create must find out that there is no slot before it
  // allocates a record, or the count would grow.
  const size_t kernel = LiveKernelBlocks();
  const Created full = Create(&Target());
  EXPECT_EQ(full.ddrval, D3DHAL_OUTOFCONTEXTS);
  EXPECT_EQ(LiveKernelBlocks(), kernel) << "nothing allocated for a refused context";
  EXPECT_EQ(g.ContextTable[0], nullptr);

  // 12 is freed after 57, yet it is handed out first, then 57. The slot number decides and not
  // which slot has been free the longest, and the table is full again afterwards.
  ASSERT_EQ(Destroy(57), DD_OK);
  ASSERT_EQ(Destroy(12), DD_OK);
  EXPECT_EQ(Create(&Target()).handle, 12u);
  EXPECT_EQ(Create(&Target()).handle, 57u);
  EXPECT_EQ(Create(&Target()).ddrval, D3DHAL_OUTOFCONTEXTS);
}

TEST_F(ContextTest, DestroyActsOnlyOnLiveRecords) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 9)));
  D3DContext* a = NewContext();
  D3DContext* b = NewContext();
  ASSERT_TRUE(a && b);
  // Leaves slot 1 empty and b live in slot 2, so the list of bad handles below can include one
  // that was valid a moment ago.
  ASSERT_EQ(Destroy(1), DD_OK);
  EXPECT_EQ(g.ContextTable[1], nullptr);
  const size_t kernel = LiveKernelBlocks();
  // 0x80000002 has the number of a live context in its low bits; the handle must be compared
  // whole, or b would be destroyed.
  for (DWORD handle : {0u, 1u, 3u, 200u, 0x80000002u})
    EXPECT_EQ(Destroy(handle), D3DHAL_CONTEXT_BAD) << handle;
  // A record with the retired magic or another word is not live: it is
  // neither revived nor freed.
  for (DWORD magic : {kAltContextMagic, 0u, D3DCONTEXT_MAGIC + 1}) {
    // Destroy reports the damaged record as a bad handle, while DestroyAll passes over it and
    // still answers DD_OK. Both leave the magic and the slot as they are.
    b->dwMagic = magic;
    EXPECT_EQ(Destroy(2), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(b->dwMagic, magic);
    EXPECT_EQ(g.ContextTable[2], b);
    EXPECT_EQ(DestroyAll(kPid), DD_OK);
    EXPECT_EQ(g.ContextTable[2], b);
  }
  EXPECT_EQ(LiveKernelBlocks(), kernel);
  // Putting the live magic back makes the record destroyable again, so the block is given back and
  // the count falls by one.
  b->dwMagic = D3DCONTEXT_MAGIC;
  EXPECT_EQ(Destroy(2), DD_OK);
  EXPECT_EQ(LiveKernelBlocks(), kernel - 1);
}

// --- Create: refusals ---

TEST_F(ContextTest, SurfacesTheDriverDidNotMakeAreRefused) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 9)));
  sim::SurfaceGroup& foreign = dd->Offscreen(64, 64, nullptr, DDSCAPS_3DDEVICE);  // never created
  // Compared after the three refusals, so that a record allocated before the surfaces were checked
  // would show up.
  const size_t kernel = LiveKernelBlocks();
  EXPECT_EQ(Create(nullptr).ddrval, E_INVALIDARG);
  EXPECT_EQ(Create(&foreign[0]).ddrval, E_INVALIDARG);
  // A good target does not excuse the depth surface: when one is given it has to be the driver's
  // own as well.
  EXPECT_EQ(Create(&Target(), &foreign[0]).ddrval, E_INVALIDARG);
  EXPECT_EQ(LiveKernelBlocks(), kernel);
  EXPECT_EQ(g.ContextTable[1], nullptr);

  const Created c = Create(&Target(), &ZBuffer());
  ASSERT_EQ(c.ddrval, DD_OK);
  // Handle 1 shows that the refusals above took no slot.
  EXPECT_EQ(c.handle, 1u);
  EXPECT_EQ(g.ContextTable[1]->lpTarget, &Target().lcl);
  EXPECT_EQ(g.ContextTable[1]->lpZBuffer, &ZBuffer().lcl);
}

TEST_F(ContextTest, NoKernelMemoryTakesNoSlot) {
  ASSERT_TRUE(Start(Family(FAMILY_10, 0x20)));
  // Called ahead of the failure setting, so that any allocation needed for the target surface is
  // not the one that fails.
  Target();
  // Fails a single allocation. The second Create gets its memory and handle 1, so the failed one
  // left no claim on the slot.
  world().failAllocations = 1;
  EXPECT_EQ(Create(&Target()).ddrval, E_OUTOFMEMORY);
  EXPECT_EQ(g.ContextTable[1], nullptr);
  EXPECT_EQ(Create(&Target()).handle, 1u);
}

// --- Create: the initial record ---

struct InitCase {
  // The fields up to dxVersion are inputs and the rest are expected results. Their defaults
  // describe a DMA board without settings, so a case names just what differs from that.
  const char* name;
  DWORD family, device;
  bool dma = true;
  std::vector<std::pair<const char*, const char*>> settings = {};
  DWORD dxVersion = 0x600;
  DWORD directFifo = 0, setupUnit = 1, colourKey = 0;
  // The setting is a fixed-point number with 16 fraction bits and the scale is 4 to the power of
  // the bias: 65536 gives 1.0 and 4.0, -32768 gives -0.5 and 0.5.
  float lodBias = 0.0f, lodScale = 1.0f;
};

void PrintTo(const InitCase& k, std::ostream* os) { *os << k.name; }

// Some cases come in pairs to show what a setting cannot do: DisableQuorb takes the setup unit
// from device 0x3d04 but not from device 9, and No3DDMA set to 0 does not give DMA to a FIFO
// board. Runtime version 0x300 starts with colour keying on; 0x500 and 0x600 do not.
const InitCase kInitCases[] = {
    {.name = "Family4Dma", .family = FAMILY_4, .device = 9},
    {.name = "Family4No3DDma",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.No3DDMA", "1"}},
     .directFifo = 1},
    {.name = "Family4FifoBoard",
     .family = FAMILY_4,
     .device = 9,
     .dma = false,
     .settings = {{"Direct3DHAL.No3DDMA", "0"}},
     .directFifo = 1},
    {.name = "Dev4NoSetupUnit",
     .family = FAMILY_4,
     .device = 0x3d04,
     .settings = {{"Direct3DHAL.DisableQuorb", "1"}},
     .setupUnit = 0},
    {.name = "Dev9KeepsSetupUnit",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.DisableQuorb", "1"}}},
    {.name = "LodBiasOne",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.MipMapLODBiasAdjust", "65536"}},
     .lodBias = 1.0f,
     .lodScale = 4.0f},
    {.name = "LodBiasMinusHalf",
     .family = FAMILY_10,
     .device = 0x20,
     .settings = {{"Direct3DHAL.MipMapLODBiasAdjust", "-32768"}},
     .lodBias = -0.5f,
     .lodScale = 0.5f},
    {.name = "OldRuntimeColourKey",
     .family = FAMILY_1,
     .device = 2,
     .dxVersion = 0x300,
     .colourKey = 1},
    {.name = "Family1Dev6", .family = FAMILY_1, .device = 6, .dxVersion = 0x500},
};

class ContextInitTest : public ContextTest, public testing::WithParamInterface<InitCase> {};

TEST_P(ContextInitTest, StartsWithTheInitialValues) {
  const InitCase& k = GetParam();
  sim::BoardConfig c = Family(k.family, k.device);
  c.dxVersion = k.dxVersion;
  ASSERT_TRUE(Start(c, k.dma, k.settings));
  Target();
  // An arbitrary value that is not zero, so the check of dwModeGeneration shows that the count was
  // copied from the block at creation.
  block->dwModeChangeCount = 7;
  // Counted after the board and target exist, so that the context record is the one block added.
  const size_t tasks = world().kernelMemory.size();
  D3DContext* ctx = NewContext(nullptr, 0x4321);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(world().kernelMemory.size(), tasks + 1);
  EXPECT_EQ(world().kernelMemory.back().bytes, sizeof(D3DContext));
  // The record keeps its own address and allocation handle; both are compared with what the
  // simulated allocator handed out.
  EXPECT_EQ(ctx->lpAlloc, reinterpret_cast<FLATPTR>(ctx));
  EXPECT_EQ(ctx->hAlloc, world().kernelMemory.back().handle);

  EXPECT_EQ(ctx->dwMagic, D3DCONTEXT_MAGIC);
  EXPECT_EQ(ctx->lpDriverBlock, block);
  EXPECT_EQ(ctx->nPatchAttempts, 5);
  EXPECT_EQ(ctx->bDirectFifo, k.directFifo);
  EXPECT_EQ(ctx->bSetupUnit, k.setupUnit);
  EXPECT_EQ(ctx->lpTarget, &Target().lcl);
  EXPECT_EQ(ctx->lpZBuffer, nullptr);
  EXPECT_EQ(ctx->dwOwnerPID, 0x4321u);
  EXPECT_EQ(ctx->dwCullMode, D3DCULL_CCW);
  EXPECT_EQ(ctx->bTextureValid, 1u);
  EXPECT_EQ(ctx->dwStippleLevel, 16u);
  EXPECT_EQ(ctx->dwModeGeneration, 7u);
  EXPECT_EQ(ctx->dwBytesPerPixel, 2u);
  // The family set-up marks a texture unit where the chip has one.
  const bool textureUnit = k.family == FAMILY_10 || (k.family == FAMILY_1 && k.device != 1);
  // The flags are compared as a whole, so an extra flag left on by the family set-up fails here
  // too.
  EXPECT_EQ(ctx->dwRenderFlags, RF_GOURAUD | (textureUnit ? RF_TEXTURE : 0));
  EXPECT_EQ(ctx->dwShadingControl, 3u);
  EXPECT_EQ(ctx->dwFillMode, 0u);
  EXPECT_EQ(ctx->dwDrawCommand, DRAW_D3D_BASE);
  EXPECT_EQ(ctx->bSpecularEnable, 1u);
  EXPECT_EQ(ctx->bStippleEnable | ctx->bDitherEnable | ctx->bColourKeyTest, 0u);
  EXPECT_EQ(ctx->dwFogColour, 0u);
  EXPECT_EQ(ctx->dwRenderState[D3DRENDERSTATE_COLORKEYENABLE], k.colourKey);
  EXPECT_EQ(ctx->fLodBiasAdjust, k.lodBias);
  EXPECT_FLOAT_EQ(ctx->fLodScale, k.lodScale);
  // Made current on creation: the reload's bits and the new context's.
  EXPECT_EQ(ctx->dwDirty, DIRTY_AT_RELOAD);
  // The board now names this context as the loaded one, which is why a MakeContextCurrent straight
  // after creation writes nothing.
  EXPECT_EQ(board()->dwLoadedState, LoadedStateOf(ctx));
  EXPECT_EQ(board()->dwCurrentContext, HWCTX_DIRECTDRAW);
  // The board's command path must agree with the context's own choice: FIFO when bDirectFifo is
  // set, DMA otherwise.
  EXPECT_EQ(board()->dwCommandPath, k.directFifo ? PATH_FIFO : PATH_DMA);
  // Creation must not leave the busy flag set once it has returned.
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  // Slots: lines and points per family (family 1's points draw nothing);
  // the others wait for the renderer choice.
  EXPECT_EQ(ctx->pfnTriangle, nullptr);
  EXPECT_EQ(ctx->pfnDrawIndexedPrim, nullptr);
  EXPECT_EQ(ctx->pfnLine, k.family == FAMILY_1 ? LineSetupUnit : LinePacked);
  EXPECT_EQ(ctx->pfnPoint, k.family == FAMILY_1 ? DrawNothing : PointViaPointList);
  EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
  EXPECT_EQ(ctx->dwLastTextureHandle, 0u);
  for (const TextureRecord* bucket : ctx->TextureBuckets) EXPECT_EQ(bucket, nullptr);
  for (DWORD w : ctx->dwOverrideMask) EXPECT_EQ(w, 0u);
}

INSTANTIATE_TEST_SUITE_P(Context, ContextInitTest, testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// FIFO disconnect goes to the board's own disconnect word, and only then does
// the context stop pacing.
TEST_F(ContextTest, DisconnectIsSwitchedOnTheBoardsOwnWord) {
  // word is the disconnect register expected to be written, and 0 stands for none; the expected
  // bDisconnect and the chip's state follow from it.
  struct Case {
    DWORD device, flags;
    const char* quorb;
    DWORD word;  // 0: none written
  } cases[] = {
      {9, BF_FLIP_IRQ, "0", RW_FifoDisconnect},
      {9, BF_FLIP_IRQ | BF_ALT_CONTROL, "0", RW_AltFifoDisconnect},
      {4, BF_FLIP_IRQ, "1", 0},  // no setup unit and no disconnect support
      {4, BF_FLIP_IRQ | BF_FIFO_DISCONNECT, "1", RW_FifoDisconnect},
  };
  // The third and fourth cases differ in BF_FIFO_DISCONNECT alone: without a setup unit, device 4
  // disconnects just when that flag is present.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    Restart();
    sim::BoardConfig c = Family(FAMILY_4, k.device);
    c.flags = k.flags;
    ASSERT_TRUE(Start(
        c, false, {{"Direct3DHAL.EnableDisconnects", "1"}, {"Direct3DHAL.DisableQuorb", k.quorb}}));
    // Board start-up is cleared from the trace, so the writes searched for below belong to the
    // creation of the context.
    chip().ClearTrace();
    D3DContext* ctx = NewContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->bDisconnect, k.word ? 1u : 0u);
    // Both registers are checked in each case, so a write to the wrong one fails as surely as a
    // missing one.
    EXPECT_EQ(WroteWindow(RW_FifoDisconnect, 1), k.word == RW_FifoDisconnect);
    EXPECT_EQ(WroteWindow(RW_AltFifoDisconnect, 1), k.word == RW_AltFifoDisconnect);
    EXPECT_EQ(chip().bypass.FifoDisconnected(), k.word != 0);
  }
}

TEST_F(ContextTest, DmaContextsTurnDmaControlOff) {
  // Disconnects are enabled here too, but the context runs on DMA, so the setting must have no
  // effect: DMA control is written with 0 and bDisconnect stays 0.
  ASSERT_TRUE(Start(Family(FAMILY_4, 9), true, {{"Direct3DHAL.EnableDisconnects", "1"}}));
  chip().ClearTrace();
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(WroteWindow(RW_DmaControl, 0));
  EXPECT_EQ(ctx->bDisconnect, 0u);
}

// --- The register streams of a new context ---

const Writes kResetCommon = {
    {0x014, 0}, {0x034, 0}, {0x035, 0}, {0x030, 0}, {0x134, 0}, {0x0fc, 0}, {0x0d2, 0}, {0x101, 0},
    {0x100, 0}, {0x110, 0}, {0x130, 0}, {0x131, 0}, {0x118, 0}, {0x150, 0}, {0x15f, 0}, {0x103, 0},
    {0x102, 0}, {0x105, 0}, {0x157, 0}, {0x181, 0}, {0x180, 0}, {0x018, 0}, {0x155, 0}, {0x119, 0},
};

// Takes its first list by value, so appending to it does not change the shared constant the caller
// passed.
Writes Concat(Writes a, const Writes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// group3 holds the pairs a family sends after the common 24. Family 1, device 2 has 4 of them,
// which gives a reset of 28 pairs.
struct ResetCase {
  const char* name;
  DWORD family, device;
  Writes group3;
};

void PrintTo(const ResetCase& k, std::ostream* os) { *os << k.name; }

// clang-format off
const ResetCase kResetCases[] = {
    {"Family4", FAMILY_4, 9,
     {{0x0ce, 0}, {0x0b1, 0}, {0x0b2, 0}, {0x0cf, 0}, {0x0d0, 0}, {0x0f9, 0x7f8000}, {0x0b0, 0},
      {0x098, 0}, {0x09b, 0}}},
    {"Family1Dev2", FAMILY_1, 2, {{0x108, 0}, {0x090, 0}, {0x070, 0}, {0x0d0, 0}}},
    {"Family1Dev6", FAMILY_1, 6,
     {{0x108, 0}, {0x090, 0}, {0x070, 0}, {0x0d0, 0}, {0x1e3, 0}, {0x09c, 0}, {0x09b, 0},
      {0x098, 0}, {0x09a, 0}}},
    {"Family10", FAMILY_10, 0x20,
     {{0x108, 0}, {0x090, 0}, {0x070, 0}, {0x1e3, 0}, {0x180, 0}, {0x09b, 0}, {0x098, 0},
      {0x09a, 0}}},
};
// clang-format on

class ContextStreamTest : public ContextTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(ContextStreamTest, ResetAndInitialValuesPerFamily) {
  const ResetCase& k = GetParam();
  // Both paths must carry the same pairs in the same order, so one expected list serves DMA and
  // FIFO.
  for (bool dma : {true, false}) {
    SCOPED_TRACE(dma ? "DMA" : "FIFO");
    D3DContext* ctx = FreshContext(k.family, k.device, dma);
    ASSERT_NE(ctx, nullptr);
    // Creation has already sent a reset of its own; without this the comparison below would see
    // those writes as well.
    Settle();
    ResetRenderRegisters(ctx);
    EXPECT_EQ(Sent(), Concat(kResetCommon, k.group3));

    chip().ClearTrace();
    // A bit outside the two that the initial values set. The register and the shadow must both end
    // as 0x10 | 3 = 0x13, so the bits are added to the shadow and do not replace it.
    ctx->dwShadingControl = 0x10;
    WriteInitialRenderRegisters(ctx);
    const Writes initial = {{0x030, 2},          {0x0fc, 0x13}, {0x151, 0}, {0x104, 0xffffffff},
                            {0x158, 0xffffffff}, {0x180, 0},    {0x181, 0}, {0x112, 0},
                            {0x039, 0},          {0x156, 0},    {0x014, 0}, {0x005, 0xffff0000},
                            {0x0d3, 0xffffffff}};
    EXPECT_EQ(Sent(), initial);
    EXPECT_EQ(ctx->dwShadingControl, 0x13u);
  }
}

INSTANTIATE_TEST_SUITE_P(Context, ContextStreamTest, testing::ValuesIn(kResetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The stream keeps its length of 13 pairs and its order; index 10 is the raster options register,
// which gets 0 when the setup unit is there.
TEST_F(ContextTest, WithoutTheSetupUnitRasterOptionsStartsAt0x20) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 4), true, {{"Direct3DHAL.DisableQuorb", "1"}}));
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  Settle();
  WriteInitialRenderRegisters(ctx);
  const Writes w = Sent();
  ASSERT_EQ(w.size(), 13u);
  EXPECT_EQ(w[10], std::make_pair(reg::RasterOptions, 0x20u));
}

// Creation sends the state load, the reset, the target offset, the initial
// values, then the family's set-up (30 pairs on family 1, device 2).
TEST_F(ContextTest, CreationSendsTheWholeInitialState) {
  ASSERT_TRUE(Start(Family(FAMILY_1, 2)));
  Target();
  Settle();
  ASSERT_NE(NewContext(), nullptr);
  const Writes w = Sent();
  // 34 is the common load of 25 pairs plus 9 for families 1 and 4; 28 is the common reset of 24
  // plus 4 for this device. With 1 target offset, 13 initial values and 30 set-up pairs the stream
  // is 106 long, and the indices below mark where each part begins.
  ASSERT_EQ(w.size(), 34u + 28u + 1u + 13u + 30u);
  EXPECT_EQ(w[0], std::make_pair(reg::ClipControl, 2u));            // the load
  EXPECT_EQ(w[34], std::make_pair(reg::RasterOptions, 0u));         // the reset
  EXPECT_EQ(w[34 + 28].first, reg::TargetPixelOffset);              // the targets
  EXPECT_EQ(w[34 + 28 + 1], std::make_pair(reg::ClipControl, 2u));  // the initial values
  EXPECT_EQ(w[34 + 28 + 13], std::make_pair(reg::FogBlendColour, 0xffffffffu));
  EXPECT_EQ(w[34 + 28 + 14].first, reg::DepthReadControl);  // the set-up's target
  EXPECT_EQ(w.back(), std::make_pair(reg::Reg0x108TexFamily1, 1u));
}

// --- The state load ---

void FillShadows(D3DContext* ctx) {
  // Most shadows get the number of the register they are replayed to, so a shadow sent to the
  // wrong register shows up as a mismatched pair in the expected lists.
  ctx->dwTargetClipSize = 0x01000200;
  ctx->dwShadow157 = 0x157;
  ctx->dwLogicOpControl = 0x105;
  ctx->dwDitherControl = 0x103;
  ctx->dwShadingControl = 0x0fc;
  ctx->dwDepthTestControl = 0x134;
  ctx->dwShadow131 = 0x131;
  ctx->dwShadow132 = 0x132;
  ctx->dwShadow0d2 = 0x0d2;
  ctx->dwFogColour = 0x0d3;
  ctx->dwSetupUnitControl = 0x260;
  ctx->dwShadow130 = 0x130;
  ctx->dwTexelTestControl = 0x1e0;
  // Eight different bytes, because each goes to a register of its own from 0x040 to 0x047: a
  // swapped or reversed order would be seen.
  const BYTE rows[8] = {0xaa, 0x55, 0xff, 0x00, 0x11, 0x22, 0x33, 0x80};
  std::memcpy(ctx->bStipplePattern, rows, 8);
  ctx->dwTargetOffset = 0x152;
  ctx->dwFramebufferReadControl = 0x150;
  ctx->dwAlphaBlendState = 0x102;
  ctx->dwDepthReadControl = 0x110;
  ctx->dwDepthWriteControl = 0x118;
  ctx->dwShadow111 = 0x111;
  ctx->dwShadow6a4 = 0x6a4;
  ctx->dwShadow6a0 = 0x6a0;
  // The family 10 shadows get the register number with a zero digit added, 0x1110 against 0x111,
  // so a load that reads the other families' field is caught.
  ctx->dwShadow111Fam10 = 0x1110;
  ctx->dwShadow119Fam10 = 0x1190;
  ctx->dwDepthWriteControl10 = 0x1180;
  ctx->dwSetupUnitControl10 = 0x2600;
  ctx->dwShadow26a = 0x26a;
  // The remaining values are there to be changed by the load: level 3 goes back to 16, and the
  // texture and palette are forgotten. 0x1000 is not a real record, so the load must clear the
  // pointer without following it.
  ctx->dwStippleLevel = 3;
  // The load has to add its dirty bits to this one and not overwrite it.
  ctx->dwDirty = 0x20;
  ctx->lpLoadedTexture = reinterpret_cast<TextureRecord*>(0x1000);
  ctx->dwLoadedPalette = 9;
}

// Sent on each family before its own tail. 25 pairs, the last eight being the stipple rows.
const Writes kLoadCommon = {
    {0x030, 2},     {0x014, 0},     {0x039, 0},     {0x034, 1},     {0x033, 0x01000200},
    {0x157, 0x157}, {0x105, 0x105}, {0x103, 0x103}, {0x0fc, 0x0fc}, {0x134, 0x134},
    {0x131, 0x131}, {0x132, 0x132}, {0x0d2, 0x0d2}, {0x0d3, 0x0d3}, {0x260, 0x260},
    {0x130, 0x130}, {0x1e0, 0x1e0}, {0x040, 0xaa},  {0x041, 0x55},  {0x042, 0xff},
    {0x043, 0x00},  {0x044, 0x11},  {0x045, 0x22},  {0x046, 0x33},  {0x047, 0x80},
};
// 0x111 and 0x119 are both fed from dwShadow111 here, while family 10 keeps a separate shadow for
// each.
const Writes kLoadFamily1And4 = {
    {0x156, 0},     {0x152, 0x152}, {0x15a, PSIZE_16BPP}, {0x150, 0x150}, {0x102, 0x102},
    {0x110, 0x110}, {0x118, 0x118}, {0x111, 0x111},       {0x119, 0x111},
};
// Order matters where a register repeats: 0x26a is first written as 0 and gets its shadow after
// the registers in between, and 0x260, already sent by the common part, is replaced by family 10's
// own value.
const Writes kLoadFamily10 = {
    {0x26a, 0},      {0x6a4, 0x6a4}, {0x6a0, 0x6a0},  {0x111, 0x1110}, {0x119, 0x1190},
    {0x118, 0x1180}, {0x6a6, 0},     {0x6a3, 0},      {0x6a9, 0},      {0x604, 0},
    {0x5d4, 0},      {0x5e2, 0},     {0x260, 0x2600}, {0x26a, 0x26a},  {0x108, 0},
    {0x723, 0x23a},  {0x724, 0x23b}, {0x725, 0x23c},  {0x726, 0x232},  {0x727, 0x23e},
    {0x728, 0x23f},  {0x729, 0x230}, {0x72a, 0x231},  {0x26b, 0xfff},
};

// tail points to one of the lists above, which exist for the whole run, so the case does not own
// or copy it.
struct LoadCase {
  const char* name;
  DWORD family, device;
  const Writes* tail;
};

void PrintTo(const LoadCase& k, std::ostream* os) { *os << k.name; }
const LoadCase kLoadCases[] = {
    {"Family4", FAMILY_4, 9, &kLoadFamily1And4},
    {"Family1", FAMILY_1, 6, &kLoadFamily1And4},
    {"Family10", FAMILY_10, 0x20, &kLoadFamily10},
};

class StateLoadTest : public ContextTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(StateLoadTest, ReplaysTheShadowsAndMarksEverythingDirty) {
  const LoadCase& k = GetParam();
  for (bool dma : {true, false}) {
    SCOPED_TRACE(dma ? "DMA" : "FIFO");
    D3DContext* ctx = FreshContext(k.family, k.device, dma);
    ASSERT_NE(ctx, nullptr);
    // Filled after creation, because creation sets these fields itself and would overwrite the
    // test's values.
    FillShadows(ctx);
    Settle();
    // A FIFO with just the room of the largest group: the load charges
    // every group for what it writes.
    chip().fifoSpace = 24;
    LoadD3DContextState(ctx, block);
    EXPECT_EQ(Sent(), Concat(kLoadCommon, *k.tail));
    EXPECT_EQ(ctx->dwStippleLevel, 16u);
    // 0x5f does not contain the bit 0x20, so the total of 0x7f is reached only if the bit set by
    // FillShadows survives the load.
    EXPECT_EQ(ctx->dwDirty, 0x5fu | 0x20u);
    // A remembered texture or palette would describe the chip before the reload; forgetting them
    // keeps a later draw from taking them as still loaded.
    EXPECT_EQ(ctx->lpLoadedTexture, nullptr);
    EXPECT_EQ(ctx->dwLoadedPalette, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Context, StateLoadTest, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The family-10 load is longer than the 0x140 bytes a smaller reservation
// would leave: with less than that left in the ring's last sub-buffer it
// moves on instead of writing past the end.
TEST_F(ContextTest, Family10LoadStaysInsideItsSubBuffer) {
  ASSERT_TRUE(Start(Family(FAMILY_10, 0x20)));
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  FillShadows(ctx);
  Settle();
  // The last sub-buffer is chosen because the next one after it is the first, so the wrap of the
  // ring is exercised together with the move.
  const DWORD last = board()->dwSubBufferCount - 1;
  board()->dwCurSubBuffer = last;
  // 0x150 bytes are 16 more than 0x140: a reservation of 0x140 would find room and stay here, and
  // so the move to sub-buffer 0 shows that more was asked for.
  board()->pWrite = reinterpret_cast<DWORD*>(board()->subBuffers[last].fpEnd - 0x150);
  LoadD3DContextState(ctx, block);
  EXPECT_EQ(board()->dwCurSubBuffer, 0u) << "moved on to the ring's first sub-buffer";
  const Writes w = Sent();
  ASSERT_GE(w.size(), 49u);
  // Compares the last 49 pairs, 25 common and 24 for family 10, so anything sent ahead of the load
  // does not disturb the check.
  EXPECT_EQ(Writes(w.end() - 49, w.end()), Concat(kLoadCommon, kLoadFamily10));
}

// --- MakeContextCurrent ---

TEST_F(ContextTest, MakeContextCurrentSwitchesReloadsOrDoesNothing) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 9)));
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);

  // Loaded already: nothing is written.
  Settle();
  // Creation left this context loaded, so the call has nothing to do, and the trace must stay
  // empty of direct register writes too.
  MakeContextCurrent(ctx);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(chip().trace.empty());

  // Context 5 current, the 2D state loaded: the path and a reload.
  MakeDirectDrawCurrent(block);
  Settle();
  FillShadows(ctx);
  // FillShadows leaves the bit 0x20 set, which the reload would keep; clearing it makes the dirty
  // word comparable with DIRTY_AT_RELOAD alone.
  ctx->dwDirty = 0;
  MakeContextCurrent(ctx);
  EXPECT_EQ(Sent(), Concat(kLoadCommon, kLoadFamily1And4));
  EXPECT_EQ(board()->dwLoadedState, LoadedStateOf(ctx));
  EXPECT_EQ(ctx->dwDirty, DIRTY_AT_RELOAD);

  // Another client's hardware context current: back to context 5 first.
  const DWORD other = QOVA_CreateContext(nullptr, 2);
  // A second hardware context is created and switched to directly, which is how another user of
  // the board would take the chip away.
  ASSERT_NE(other, HWCTX_FAILED);
  ASSERT_EQ(QOVA_SwitchContext(nullptr, other), 0u);
  ASSERT_EQ(board()->dwCurrentContext, other);
  Settle();
  // The board named this context as loaded before the switch. A full load is still expected,
  // because the time spent in another hardware context makes that marker worthless.
  MakeContextCurrent(ctx);
  EXPECT_EQ(board()->dwCurrentContext, HWCTX_DIRECTDRAW);
  EXPECT_EQ(board()->dwCommandPath, PATH_DMA);
  EXPECT_EQ(board()->dwLoadedState, LoadedStateOf(ctx));
  // The switch restores context 5's registers directly; the load follows.
  EXPECT_EQ(Sent(), Concat(kLoadCommon, kLoadFamily1And4));
}

// A context with its own path (here the FIFO while 2D runs on DMA) is
// reloaded on that path.
TEST_F(ContextTest, MakeContextCurrentChoosesTheContextsPath) {
  ASSERT_TRUE(Start(Family(FAMILY_10, 0x20), true, {{"Direct3DHAL.No3DDMA", "1"}}));
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ctx->bDirectFifo, 1u);
  // Lets 2D stay on DMA while the setting has moved the 3D context to the FIFO, so the two paths
  // differ and MakeContextCurrent has to change from one to the other.
  block->bNo2DDma = 0;
  MakeDirectDrawCurrent(block);
  ASSERT_EQ(board()->dwCommandPath, PATH_DMA);
  Settle();
  MakeContextCurrent(ctx);
  EXPECT_EQ(board()->dwCommandPath, PATH_FIFO);
  // Each write that arrived by DMA becomes a failure of its own that names the register, which
  // tells more than a wrong count would.
  for (const sim::RegisterWrite& w : chip().CoreWrites(sim::Source::Dma)) ADD_FAILURE() << w.reg;
  // 49 is the complete family 10 load, 25 common pairs and 24 of its own, so the whole of it went
  // through the FIFO.
  EXPECT_EQ(chip().CoreWrites(sim::Source::Fifo).size(), 49u);
}

// --- Destroy ---

TEST_F(ContextTest, DestroyDrainsSyncsAndFreesOnlyWhatTheContextOwns) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 9)));
  D3DContext* keep = NewContext();
  D3DContext* gone = NewContext();
  ASSERT_TRUE(keep && gone);
  // Takes real blocks from the video heap, so that freeing one of them a second time can be used
  // further down to tell whether Destroy released it.
  auto alloc = [&](DWORD bytes) {
    VideoHeapRequest r{sizeof r, VHF_BOTTOM_UP, 4, bytes, 0};
    EXPECT_EQ(VideoHeapAlloc(block, &r), VH_OK);
    return r.fpResult;
  };
  // The context being destroyed owns two buffers and the surviving one owns a third; the test
  // tells apart what goes and what stays.
  gone->fpAAColour = alloc(0x1000);
  gone->dwAAColourOffset = 0x40;
  gone->fpAADepth = alloc(0x1000);
  keep->fpAAColour = alloc(0x1000);
  // The scratch buffers hang on the driver block and not on a context, so they follow the
  // display's last context and not the first one destroyed.
  block->lpScratchIndices = HeapAlloc(g.SharedHeap, 0, 64);
  block->dwScratchIndicesCapacity = 64;
  block->lpScratchVertices = HeapAlloc(g.SharedHeap, 0, 96);
  block->dwScratchVerticesCapacity = 96;
  const size_t heapBlocks = world().heapBlocks.size();
  const size_t kernel = LiveKernelBlocks();
  // Words still queued for the chip when the runtime destroys the context.
  MakeContextCurrent(gone);
  // Queues a whole state load, so there are unread words in the ring that Destroy has to let the
  // chip finish before the record and its buffers go.
  LoadD3DContextState(gone, block);
  chip().ClearTrace();
  // The addresses are copied out now, because the record they are stored in is freed by Destroy
  // and cannot be read afterwards.
  const FLATPTR goneColour = gone->fpAAColour, goneDepth = gone->fpAADepth;
  const FLATPTR keepColour = keep->fpAAColour;

  ASSERT_EQ(Destroy(2), DD_OK);
  EXPECT_TRUE(Synced());
  EXPECT_TRUE(board()->dwDmaFlags & DMAF_IDLE);
  EXPECT_FALSE(chip().DmaBusy());
  EXPECT_EQ(g.ContextTable[2], nullptr);
  EXPECT_EQ(LiveKernelBlocks(), kernel - 1);
  // The display's alpha-band buffers stay while another context draws on it.
  EXPECT_EQ(world().heapBlocks.size(), heapBlocks);
  EXPECT_NE(block->lpScratchIndices, nullptr);
  EXPECT_EQ(block->dwScratchIndicesCapacity, 64u);
  EXPECT_EQ(block->dwScratchVerticesCapacity, 96u);
  // Freeing doubles as a probe: VH_NO_MEMORY means that the heap no longer knows the block, so
  // Destroy has already returned it.
  EXPECT_EQ(VideoHeapFree(block, goneColour), VH_NO_MEMORY) << "already freed";
  EXPECT_EQ(VideoHeapFree(block, goneDepth), VH_NO_MEMORY) << "already freed";
  EXPECT_EQ(keep->fpAAColour, keepColour);
  EXPECT_EQ(VideoHeapFree(block, keepColour), VH_OK) << "the other context's buffer stayed";
  // The probe above really freed this buffer. The field is cleared so that destroying the
  // surviving context does not free it again.
  keep->fpAAColour = 0;
  // The loaded-state marker no longer names the freed record.
  EXPECT_EQ(board()->dwLoadedState, LOADED_NONE);
  // Contexts are found by slot, so removing handle 2 leaves handle 1 valid.
  EXPECT_EQ(LookupContext(1), keep);
  // They go with the display's last context.
  ASSERT_EQ(Destroy(1), DD_OK);
  // Two heap blocks fewer, the indices and the vertices; their pointers and capacities are cleared
  // with them, so no size is left that describes a freed buffer.
  EXPECT_EQ(world().heapBlocks.size(), heapBlocks - 2);
  EXPECT_EQ(block->lpScratchIndices, nullptr);
  EXPECT_EQ(block->lpScratchVertices, nullptr);
  EXPECT_EQ(block->dwScratchIndicesCapacity | block->dwScratchVerticesCapacity, 0u);
}

TEST_F(ContextTest, DestroyAllTakesOneProcesssContextsAfterADrain) {
  ASSERT_TRUE(Start(Family(FAMILY_10, 0x20)));
  // The owners of slots 1, 2 and 3 are 7, 8 and 7, so the contexts to be destroyed lie on both
  // sides of one that must be kept.
  ASSERT_NE(NewContext(nullptr, 7), nullptr);
  ASSERT_NE(NewContext(nullptr, 8), nullptr);
  ASSERT_NE(NewContext(nullptr, 7), nullptr);
  const size_t kernel = LiveKernelBlocks();

  Settle();
  // A process without contexts is not an error, and it must not cost a wait for the chip.
  EXPECT_EQ(DestroyAll(9), DD_OK);
  EXPECT_FALSE(Synced()) << "no context of the process: nothing to wait for";
  EXPECT_EQ(LiveKernelBlocks(), kernel);

  D3DContext* third = g.ContextTable[3];
  MakeContextCurrent(third);
  // Process 7's last context has words queued, so this time the drain has to come before its
  // records are freed.
  LoadD3DContextState(third, block);  // still in the ring when the process ends
  chip().ClearTrace();
  EXPECT_EQ(DestroyAll(7), DD_OK);
  EXPECT_TRUE(Synced());
  EXPECT_TRUE(board()->dwDmaFlags & DMAF_IDLE);
  EXPECT_EQ(g.ContextTable[1], nullptr);
  EXPECT_EQ(g.ContextTable[3], nullptr);
  ASSERT_NE(LookupContext(2), nullptr);
  EXPECT_EQ(LookupContext(2)->dwOwnerPID, 8u);
  EXPECT_EQ(LiveKernelBlocks(), kernel - 2);
  // The first slot is free for reuse, while slot 2 still belongs to process 8.
  EXPECT_EQ(Create(&Target()).handle, 1u);
}

// The alpha-band buffers belong to the display: a process that ends leaves
// them to another process still drawing there, and the last one frees them.
TEST_F(ContextTest, BandBuffersStayWhileAnotherProcessDrawsOnTheDisplay) {
  ASSERT_TRUE(Start(Family(FAMILY_4, 9)));
  ASSERT_NE(NewContext(nullptr, 7), nullptr);
  ASSERT_NE(NewContext(nullptr, 8), nullptr);
  void* indices = HeapAlloc(g.SharedHeap, 0, 64);
  // Just the index buffer is set up; the vertex pointer is left as the board start made it.
  block->lpScratchIndices = indices;
  block->dwScratchIndicesCapacity = 64;
  // Process 7 has no contexts left after this, but process 8 does, and it is the display's count
  // of contexts that decides about the buffer.
  EXPECT_EQ(DestroyAll(7), DD_OK);
  EXPECT_EQ(block->lpScratchIndices, indices);
  EXPECT_EQ(block->dwScratchIndicesCapacity, 64u);
  EXPECT_TRUE(world().heapBlocks.count(indices));
  EXPECT_EQ(DestroyAll(8), DD_OK);
  EXPECT_EQ(block->lpScratchIndices, nullptr);
  EXPECT_EQ(block->dwScratchIndicesCapacity, 0u);
  EXPECT_FALSE(world().heapBlocks.count(indices));
}

// --- Small pieces ---

TEST(ContextPow, PowersOfFloats) {
  // The results of PowFour are powers of two here, which a float holds exactly, so they are
  // compared without tolerance: 4 to the power 2.5 is 2 to the power 5, or 32.
  EXPECT_EQ(PowFour(0.0f), 1.0f);
  EXPECT_EQ(PowFour(1.0f), 4.0f);
  EXPECT_EQ(PowFour(-0.5f), 0.5f);
  EXPECT_EQ(PowFour(2.5f), 32.0f);
  EXPECT_FLOAT_EQ(PowFloat(2.0f, 0.5f), 1.41421356f);
  EXPECT_FLOAT_EQ(PowFloat(10.0f, -2.0f), 0.01f);
  // A base of zero or below gives 0, even for -4 to the power 1, which is not the mathematical
  // answer. Callers get a plain number instead of a NaN.
  EXPECT_EQ(PowFloat(0.0f, 2.0f), 0.0f);
  EXPECT_EQ(PowFloat(-4.0f, 1.0f), 0.0f);
  // Results past the float range, with exponents past an int's.
  EXPECT_EQ(PowFour(-1.7e22f), 0.0f);
  EXPECT_EQ(PowFour(1.7e22f), INFINITY);
  // 4 to the power -80 is 2 to the power -160, below the smallest float, so it becomes 0; 4 to the
  // power 64 is 2 to the power 128, the first power of two too large for a float.
  EXPECT_EQ(PowFour(-80.0f), 0.0f);
  EXPECT_EQ(PowFour(64.0f), INFINITY);
  // 2 to the power -126 is the smallest normal float, so this end of the range must still come out
  // exactly and not be rounded to 0.
  EXPECT_EQ(PowFour(-63.0f), 0x1p-126f);
  EXPECT_EQ(PowFour(63.0f), 0x1p126f);
}

TEST_F(ContextTest, DrawNothingLeavesEverythingAlone) {
  ASSERT_TRUE(Start(Family(FAMILY_1, 2)));
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  // Family 1 has DrawNothing in its point slot, so calling through the slot below tests what a
  // real point draw would reach.
  ASSERT_EQ(ctx->pfnPoint, DrawNothing);
  Settle();
  D3DINSTRUCTION ins{D3DOP_POINT, sizeof(D3DPOINT), 1};
  D3DTLVERTEX v[1] = {};
  D3DPOINT p{1, 0};
  // A copy of the whole record is compared byte for byte afterwards, which also covers fields that
  // no other check here names.
  const D3DContext before = *ctx;
  ctx->pfnPoint(ctx, &ins, v, &p);
  EXPECT_TRUE(chip().trace.empty());
  EXPECT_EQ(std::memcmp(&before, ctx, sizeof before), 0);
}

}  // namespace
