// RenderPrimitive and SceneCapture through the HAL table: an execute buffer
// built as the runtime builds it reaching the slot's renderer with exact
// pointers, every refusal of a batch that reaches outside its buffers, the
// early returns, the dirty protocol, and the scene start and end.
#include <gtest/gtest.h>

#include "d3d/execute.h"
#include "tests/validate_fixture.h"

namespace {

// What the last renderer call received.
struct Call {
  int count = 0;
  D3DContext* ctx = nullptr;
  const D3DINSTRUCTION* instruction = nullptr;
  D3DTLVERTEX* vertices = nullptr;
  const void* records = nullptr;
};
Call gCall;
void WINAPI Spy(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* v, const void* r) {
  gCall = {gCall.count + 1, ctx, ins, v, r};
}

class ExecuteTest : public ValidateTest {
 protected:
  void SetUp() override {
    ValidateTest::SetUp();
    gCall = {};
  }
  // The runtime's layout: an instruction header, then its records, in the
  // execute buffer; the TL buffer holds kVertices vertices after one that
  // the offset skips.
  static constexpr DWORD kRecordOffset = 16;
  static constexpr DWORD kTLOffset = 32;
  static constexpr DWORD kVertices = 4;
  RuntimeBuffer exe{kRecordOffset + 8 * 8};
  RuntimeBuffer tl{kTLOffset + kVertices * sizeof(D3DTLVERTEX)};

  D3DHAL_RENDERPRIMITIVEDATA Request(D3DContext* ctx, BYTE opcode, WORD count, BYTE size) {
    D3DHAL_RENDERPRIMITIVEDATA r{};
    r.dwhContext = ctx ? ctx->dwContextHandle : 0;
    r.dwOffset = kRecordOffset;
    r.lpExeBuf = &exe.lcl;
    r.dwTLOffset = kTLOffset;
    r.lpTLBuf = &tl.lcl;
    r.diInstruction = {opcode, size, count};
    r.dwStatus = D3DSTATUS_ZNOTVISIBLE | 0x5;
    r.ddrval = kUntouched;
    return r;
  }
  HRESULT Render(D3DHAL_RENDERPRIMITIVEDATA& r) {
    EXPECT_EQ(Hal().RenderPrimitive(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_FALSE(board()->dwFlags & BF_DRIVER_BUSY);
    return r.ddrval;
  }
  void Triangles(std::initializer_list<D3DTRIANGLE> t) {
    DWORD at = kRecordOffset;
    for (const D3DTRIANGLE& x : t) exe.Put(at, x), at += sizeof x;
  }
  // A context whose line slot is the spy, and one line record in place.
  D3DContext* LineContext(DWORD family, DWORD device) {
    D3DContext* ctx = Fresh(family, device);
    if (ctx) ctx->pfnLine = Spy;
    exe.Put(kRecordOffset, D3DLINE{0, 1});
    return ctx;
  }
  HRESULT Scene(D3DContext* ctx, DWORD flag) {
    D3DHAL_SCENECAPTUREDATA r{ctx ? ctx->dwContextHandle : 0, flag, kUntouched};
    EXPECT_EQ(Hal().SceneCapture(&r), DDHAL_DRIVER_HANDLED);
    return r.ddrval;
  }
};

TEST_F(ExecuteTest, TheHalTableOffersBothEntries) {
  ASSERT_NE(Fresh(FAMILY_4, 9), nullptr);
  EXPECT_EQ(Hal().RenderPrimitive, reinterpret_cast<DDHAL_CALLBACK>(RenderPrimitive));
  EXPECT_EQ(Hal().SceneCapture, reinterpret_cast<DDHAL_CALLBACK>(SceneCapture));
}

// Lines and triangles reach their slot with the request's own instruction,
// the vertex base after dwTLOffset and the records after dwOffset.
TEST_F(ExecuteTest, TheSlotGetsExactPointers) {
  for (const DWORD family : {FAMILY_4, FAMILY_10, FAMILY_1}) {
    SCOPED_TRACE(family);
    D3DContext* ctx = Fresh(family, family == FAMILY_1 ? 2 : family == FAMILY_4 ? 9 : 10);
    ASSERT_NE(ctx, nullptr);
    ctx->pfnLine = Spy;
    exe.Put(kRecordOffset, D3DLINE{0, 3});
    exe.Put(kRecordOffset + 4, D3DLINE{2, 1});
    gCall = {};
    D3DHAL_RENDERPRIMITIVEDATA r = Request(ctx, D3DOP_LINE, 2, sizeof(D3DLINE));
    EXPECT_EQ(Render(r), DD_OK);
    EXPECT_EQ(gCall.count, 1);
    EXPECT_EQ(gCall.ctx, ctx);
    EXPECT_EQ(gCall.instruction, &r.diInstruction);
    EXPECT_EQ(gCall.vertices, reinterpret_cast<D3DTLVERTEX*>(tl.At(kTLOffset)));
    EXPECT_EQ(gCall.records, exe.At(kRecordOffset));
    EXPECT_EQ(board()->dwLoadedState, LoadedStateOf(ctx));
  }
  // A triangle slot the choice filled: once validated with this key, the
  // next instruction goes straight to the slot.
  D3DContext* ctx = Fresh(FAMILY_10, 10);
  ASSERT_NE(ctx, nullptr);
  Triangles({{0, 1, 2, 0}});
  D3DHAL_RENDERPRIMITIVEDATA r = Request(ctx, D3DOP_TRIANGLE, 1, 8);
  Render(r);
  EXPECT_EQ(ctx->dwLastPrimKey, DWORD{D3DOP_TRIANGLE});
  EXPECT_EQ(ctx->dwDirty, 0u);
  ctx->pfnTriangle = Spy;
  gCall = {};
  EXPECT_EQ(Render(r), DD_OK);
  EXPECT_EQ(gCall.count, 1);
  EXPECT_EQ(gCall.records, exe.At(kRecordOffset));
}

// Every record and every vertex a record names must lie inside its buffer,
// and the vertices on a dword boundary; a batch that does not is refused
// before anything reaches the chip.
TEST_F(ExecuteTest, BatchesReachingOutsideTheirBuffersAreRefused) {
  struct Case {
    const char* name;
    BYTE opcode = D3DOP_TRIANGLE;
    WORD count = 8;
    BYTE size = 8;
    DWORD offset = kRecordOffset, tlOffset = kTLOffset;
    D3DTRIANGLE tri;  // the last record (a line or point record uses its first two words)
    bool missingExe = false, missingTL = false;
    bool accepted = false;
  };
  constexpr DWORD kLastAt = kRecordOffset + 7 * 8;  // record 7 of 8, 8 bytes apart
  const Case cases[] = {
      {.name = "AllInside", .tri = {3, 2, 1, 0}, .accepted = true},
      {.name = "RecordPastTheEnd", .count = 9, .tri = {3, 2, 1, 0}},
      {.name = "StridePastTheEnd", .size = 9, .tri = {3, 2, 1, 0}},
      {.name = "OffsetPastTheEnd", .count = 1, .offset = 0xfffffff8u, .tri = {0, 0, 0, 0}},
      {.name = "ThirdVertexOutside", .tri = {0, 1, 4, 0}},
      {.name = "FirstVertexFarOutside", .tri = {0xffff, 1, 2, 0}},
      {.name = "TLOffsetLeavesTooFew", .tlOffset = kTLOffset + 32, .tri = {3, 2, 1, 0}},
      {.name = "TLOffsetPastTheEnd", .tlOffset = 0xffffffe0u, .tri = {0, 0, 0, 0}},
      {.name = "TLOffsetBetweenWords", .tlOffset = kTLOffset + 2, .tri = {2, 1, 0, 0}},
      {.name = "RecordsBetweenWords",
       .size = 7,
       .offset = kRecordOffset + 7,
       .tri = {3, 2, 1, 0},
       .accepted = true},
      {.name = "LineVertexOutside", .opcode = D3DOP_LINE, .tri = {1, 4, 0, 0}},
      {.name = "LineInside", .opcode = D3DOP_LINE, .tri = {1, 3, 0, 0}, .accepted = true},
      {.name = "PointRunInside", .opcode = D3DOP_POINT, .tri = {3, 1, 0, 0}, .accepted = true},
      {.name = "PointRunPastTheEnd", .opcode = D3DOP_POINT, .tri = {4, 1, 0, 0}},
      {.name = "NoExecuteBuffer", .count = 1, .tri = {0, 1, 2, 0}, .missingExe = true},
      {.name = "NoTLBuffer", .count = 1, .tri = {0, 1, 2, 0}, .missingTL = true},
  };
  D3DContext* ctx = Fresh(FAMILY_4, 9);
  ASSERT_NE(ctx, nullptr);
  ctx->pfnLine = ctx->pfnPoint = Spy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(exe.memory.begin(), exe.memory.end(), 0);
    exe.Put(kLastAt, c.tri);
    gCall = {};
    Settle();
    D3DHAL_RENDERPRIMITIVEDATA r = Request(ctx, c.opcode, c.count, c.size);
    r.dwOffset = c.offset;
    r.dwTLOffset = c.tlOffset;
    if (c.missingExe) r.lpExeBuf = nullptr;
    if (c.missingTL) r.lpTLBuf = nullptr;
    ctx->pfnTriangle = Spy;
    ctx->dwLastPrimKey = c.opcode;
    ctx->dwDirty = 0;
    const HRESULT hr = Render(r);
    EXPECT_EQ(hr, c.accepted ? DD_OK : E_INVALIDARG);
    EXPECT_EQ(gCall.count, c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_TRUE(chip().CoreWrites().empty());
    }
  }
}

// The returns before any drawing: an empty instruction (even for a dead
// handle), the null driver, a dead handle, ZVISIBLE, other opcodes.
TEST_F(ExecuteTest, EarlyReturns) {
  D3DContext* ctx = LineContext(FAMILY_4, 9);
  ASSERT_NE(ctx, nullptr);

  D3DHAL_RENDERPRIMITIVEDATA r = Request(nullptr, D3DOP_LINE, 0, 4);
  r.dwhContext = 150;
  EXPECT_EQ(Render(r), DD_OK);
  r.diInstruction.wCount = 1;
  EXPECT_EQ(Render(r), D3DHAL_CONTEXT_BAD);

  g.bNullDriver = 1;
  r = Request(ctx, D3DOP_LINE, 1, 4);
  EXPECT_EQ(Render(r), DD_OK);
  g.bNullDriver = 0;
  EXPECT_EQ(gCall.count, 0);

  // ZVISIBLE: the status bit goes, the context is made current, nothing is
  // drawn or validated.
  Settle();
  board()->dwLoadedState = 0;
  ctx->bZVisible = 1;
  ctx->dwDirty = DIRTY_RENDERERS;
  r = Request(ctx, D3DOP_LINE, 1, 4);
  EXPECT_EQ(Render(r), DD_OK);
  EXPECT_EQ(r.dwStatus, 0x5u);
  EXPECT_EQ(gCall.count, 0);
  EXPECT_EQ(ctx->dwDirty, DIRTY_AT_RELOAD);  // the reload's bits, not yet validated
  EXPECT_EQ(board()->dwLoadedState, LoadedStateOf(ctx));
  ctx->bZVisible = 0;

  r = Request(ctx, 9, 1, 4);  // an opcode the driver does not draw
  EXPECT_EQ(Render(r), DD_OK);
  EXPECT_EQ(gCall.count, 0);
}

// An empty slot is never called: the batch is refused.
TEST_F(ExecuteTest, EmptySlotsRefuseTheBatch) {
  D3DContext* ctx = Fresh(FAMILY_4, 0x3d05);  // a family-4 device with no renderers
  ASSERT_NE(ctx, nullptr);
  Triangles({{0, 1, 2, 0}});
  ctx->pfnTriangle = nullptr;
  D3DHAL_RENDERPRIMITIVEDATA r = Request(ctx, D3DOP_TRIANGLE, 1, 8);
  EXPECT_EQ(Render(r), E_INVALIDARG);
  EXPECT_EQ(ctx->pfnTriangle, nullptr);
  ctx->pfnPoint = nullptr;
  exe.Put(kRecordOffset, D3DPOINT{1, 0});
  r = Request(ctx, D3DOP_POINT, 1, 4);
  EXPECT_EQ(Render(r), E_INVALIDARG);
}

// The dirty protocol: a key change re-runs the choice, an unusable texture
// fails the batch and keeps DIRTY_TEXTURE, a mode change moves the targets.
int gHookRuns = 0;
DWORD gHookDirty = 0;
void WINAPI CountingHook(DriverBlock*, D3DContext* ctx, DWORD) {
  ++gHookRuns;
  gHookDirty = ctx->dwDirty;
}
void WINAPI UnusableTextureHook(DriverBlock*, D3DContext* ctx, DWORD) { ctx->bTextureValid = 0; }

TEST_F(ExecuteTest, DirtyProtocol) {
  D3DContext* ctx = LineContext(FAMILY_4, 9);
  ASSERT_NE(ctx, nullptr);
  D3DHAL_RENDERPRIMITIVEDATA line = Request(ctx, D3DOP_LINE, 1, 4);
  EXPECT_EQ(Render(line), DD_OK);
  EXPECT_EQ(ctx->dwLastPrimKey, DWORD{D3DOP_LINE});

  // A triangle right after a line: the key changes, the choice runs again.
  block->bTargetsMoved = 0;
  Triangles({{0, 1, 2, 0}});
  ctx->pfnValidate = CountingHook;
  gHookRuns = 0;
  D3DHAL_RENDERPRIMITIVEDATA tri = Request(ctx, D3DOP_TRIANGLE, 1, 8);
  Render(tri);
  EXPECT_EQ(gHookRuns, 1);
  EXPECT_EQ(gHookDirty, DIRTY_RENDERERS);
  EXPECT_EQ(ctx->dwDirty, 0u);
  // Nothing dirty, same key: no validation.
  ctx->dwLastPrimKey = D3DOP_LINE;
  Render(line);
  EXPECT_EQ(gHookRuns, 1);

  // A display-mode change: the targets are reprogrammed before drawing.
  ++block->dwModeChangeCount;
  Render(line);
  EXPECT_EQ(gHookRuns, 2);
  EXPECT_TRUE(gHookDirty & DIRTY_TARGET);
  EXPECT_EQ(ctx->dwModeGeneration, block->dwModeChangeCount);

  // A texture the loader could not use fails this batch and every later one.
  ctx->pfnValidate = UnusableTextureHook;
  ctx->dwDirty = DIRTY_TEXTURE;
  gCall = {};
  EXPECT_EQ(Render(line), E_INVALIDARG);
  EXPECT_EQ(ctx->dwDirty, DIRTY_TEXTURE);
  EXPECT_EQ(Render(line), E_INVALIDARG);
  EXPECT_EQ(gCall.count, 0);
}

// Device 4 never records the key: every instruction runs the choice.
TEST_F(ExecuteTest, Device4ChoosesForEveryInstruction) {
  D3DContext* ctx = LineContext(FAMILY_4, 4);
  ASSERT_NE(ctx, nullptr);
  D3DHAL_RENDERPRIMITIVEDATA line = Request(ctx, D3DOP_LINE, 1, 4);
  for (int i = 0; i < 2; ++i) {
    ctx->pfnTriangle = Spy;
    EXPECT_EQ(Render(line), DD_OK);
    EXPECT_EQ(ctx->dwLastPrimKey, 0u);
    EXPECT_NE(ctx->pfnTriangle, Spy);
    EXPECT_EQ(ctx->pfnTriangle,
              Renderers().execute[ChooseRenderersDev4(ctx, ctx->dwRenderFlags).triangle]);
  }
  EXPECT_EQ(gCall.count, 2);
}

// --- SceneCapture ---

TEST_F(ExecuteTest, SceneStartShortensTheFirstTransfer) {
  D3DContext* ctx = Fresh(FAMILY_4, 9);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(Scene(nullptr, D3DHAL_SCENE_CAPTURE_START), D3DHAL_CONTEXT_BAD);
  block->dwSubBufferLimit = 0;
  EXPECT_EQ(Scene(ctx, D3DHAL_SCENE_CAPTURE_START), DD_OK);
  EXPECT_EQ(block->dwSubBufferLimit, SCENE_FIRST_SUBMIT_WORDS);
  block->dwSubBufferLimit = 0;
  EXPECT_EQ(Scene(ctx, 7), DD_OK);
  EXPECT_EQ(block->dwSubBufferLimit, 0u);
}

// Scene end on the DMA path submits a sub-buffer with words in it and moves
// on; an empty one stays.
TEST_F(ExecuteTest, SceneEndSubmitsTheFilledSubBuffer) {
  D3DContext* ctx = Fresh(FAMILY_4, 9);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(board()->dwCommandPath, PATH_DMA);
  const DWORD before = board()->dwCurSubBuffer;
  {
    CommandWriter cmd(block, Pacing::Renderer);
    cmd.Reserve<8>();
    cmd.Write(reg::AlphaStart, 0x1234);
  }
  EXPECT_EQ(Scene(ctx, D3DHAL_SCENE_CAPTURE_END), DD_OK);
  const DWORD after = board()->dwCurSubBuffer;
  EXPECT_EQ(after, (before + 1) % board()->dwSubBufferCount);
  EXPECT_EQ(reinterpret_cast<FLATPTR>(board()->pWrite), board()->subBuffers[after].fpStart);
  DrainDma(block);
  EXPECT_EQ(chip().ValuesOf(reg::AlphaStart), std::vector<DWORD>{0x1234});
  EXPECT_FALSE(board()->dwFlags & BF_DRIVER_BUSY);

  EXPECT_EQ(Scene(ctx, D3DHAL_SCENE_CAPTURE_END), DD_OK);
  EXPECT_EQ(board()->dwCurSubBuffer, after);
}

// In FIFO mode without antialiasing a scene end writes nothing; with
// antialiasing the pending resolve is taken.
TEST_F(ExecuteTest, SceneEndInFifoModeAndWithAntialiasing) {
  D3DContext* ctx = Fresh(FAMILY_4, 9, /*dma=*/false);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(Scene(ctx, D3DHAL_SCENE_CAPTURE_END), DD_OK);
  EXPECT_TRUE(chip().CoreWrites().empty());
  ctx->dwRenderFlags |= RF_ANTIALIAS;
  ctx->bResolvePending = 1;
  EXPECT_EQ(Scene(ctx, D3DHAL_SCENE_CAPTURE_END), DD_OK);
  EXPECT_EQ(ctx->bResolvePending, 0u);
  EXPECT_FALSE(board()->dwFlags & BF_DRIVER_BUSY);
}

}  // namespace
