// QOVA_Service over real Direct3D contexts: the tracked create and destroy
// entries InitD3DHal hands out with "Direct3DHAL.AdvancedDebug", the handle
// lists after ContextDestroyAll and a reused handle, and a context's
// registers read back through its own state load.
#include <vector>

#include "d3d/lifecycle.h"
#include "d3d/service_contexts.h"
#include "d3d/tracked.h"
#include "driver/service.h"
#include "driver/tables.h"
#include "tests/d3d_fixture.h"

namespace {

// Creates and destroys contexts through the driver's own entries, with handle tracking switched on
// or off at Boot, and compares what QOVA_Service reports with the contexts that are really alive.
// Count gives the length of the tracked list, dead nodes included, while Listed gives the handles
// of live contexts, so the two can differ until the next creation drops the dead nodes.
class ServiceD3DTest : public D3DTest {
 protected:
  void Boot(const char* advancedDebug) {
    ASSERT_NE(Start(Family(FAMILY_4, 9), false, {{"Direct3DHAL.AdvancedDebug", advancedDebug}}),
              nullptr);
  }
  DWORD Count() {
    DWORD p[1] = {kUntouched};
    EXPECT_EQ(QOVA_Service(QSVC_COUNT_D3D_HANDLES, p), 0);
    return p[0];
  }
  std::vector<DWORD> Listed() {
    // The list request has to carry the current count, so it is asked for first.
    const DWORD n = Count();
    // The extra record and the places of dead handles keep kUntouched, and the loop below leaves
    // them out.
    std::vector<ServiceHandleRecord> records(n + 1, {kUntouched, kUntouched});
    DWORD p[2] = {n, static_cast<DWORD>(reinterpret_cast<uintptr_t>(records.data()))};
    EXPECT_EQ(QOVA_Service(QSVC_LIST_D3D_HANDLES, p), 0);
    std::vector<DWORD> handles;
    for (const ServiceHandleRecord& r : records)
      if (r.dwhContext != kUntouched) handles.push_back(r.dwhContext);
    return handles;
  }
};

TEST_F(ServiceD3DTest, AdvancedDebugTracksTheHandlesOfLiveContexts) {
  Boot("1");
  EXPECT_EQ(Hal().ContextCreate, AsCallback(ContextCreateTracked));
  EXPECT_EQ(Hal().ContextDestroy, AsCallback(ContextDestroyTracked));
  // Called once before the heap is measured, so that anything its first use allocates is not taken
  // for a leaked node.
  Target();
  const size_t heap = world().heapBlocks.size();
  const DWORD a = Create(&Target()).handle;
  const DWORD b = Create(&Target(), nullptr, 0x99).handle;
  const DWORD c = Create(&Target()).handle;
  EXPECT_EQ(Listed(), (std::vector<DWORD>{c, b, a}));
  EXPECT_EQ(Destroy(b), DD_OK);
  EXPECT_EQ(Listed(), (std::vector<DWORD>{c, a}));

  // The process ends: its contexts go without their destroy callback.
  EXPECT_EQ(DestroyAll(kPid), DD_OK);
  EXPECT_EQ(Count(), 2u) << "the list itself is not touched";
  EXPECT_TRUE(Listed().empty()) << "only live contexts are listed";
  const DWORD again = Create(&Target()).handle;
  EXPECT_EQ(Listed(), (std::vector<DWORD>{again})) << "a reused handle appears once";
  EXPECT_EQ(Count(), 1u) << "the dead nodes are gone";
  EXPECT_EQ(Destroy(again), DD_OK);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(world().heapBlocks.size(), heap) << "every node freed";
}

TEST_F(ServiceD3DTest, WithoutAdvancedDebugNothingIsTracked) {
  Boot("0");
  EXPECT_EQ(Hal().ContextCreate, AsCallback(ContextCreate));
  Create(&Target());
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ServiceD3DTest, ContextsCountedWithTheHardwareSlotsAndReadBack) {
  Boot("0");
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  DWORD p[2] = {0, 0};
  ASSERT_EQ(QOVA_Service(QSVC_COUNT_HW_CONTEXTS, p), 0);
  EXPECT_EQ(p[0], 7u) << "slots 0-5 of the first page and the context";

  Settle();
  DWORD out[4] = {};
  // The request holds the register count, the first register, the target and the output address.
  // The answer is pairs of index and value, with the index counted from the first register: 0 and
  // 1 here.
  DWORD q[4] = {2, reg::LogicOpControl, static_cast<DWORD>(reinterpret_cast<uintptr_t>(ctx)),
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(out))};
  ASSERT_EQ(QOVA_Service(QSVC_READ_CORE_REGS, q), 0);
  EXPECT_EQ(board()->dwLoadedState, LoadedStateOf(ctx));
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], ctx->dwLogicOpControl);
  EXPECT_EQ(out[2], 1u);
  EXPECT_EQ(out[3], chip().CoreRegister(reg::LogicOpControl + 1));

  EXPECT_EQ(Destroy(ctx->dwContextHandle), DD_OK);
  // The request still holds the address of the destroyed record, so the address has to be checked
  // against the live contexts before it is used.
  EXPECT_EQ(QOVA_Service(QSVC_READ_CORE_REGS, q), -1) << "a destroyed context is no target";
}

}  // namespace
