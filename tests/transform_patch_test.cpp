// The transform-module patch on the simulated module image, the square-root
// tables and the two register-convention routines the patch installs.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "d3d/transform_patch.h"
#include "sim/transform_module.h"
#include "tests/d3d_fixture.h"

namespace {

DWORD Bits(float f) { return std::bit_cast<DWORD>(f); }

// FastSqrt as a patched site calls it: the operand in the stack slot 0x14
// above the stack pointer at entry, the result on the FPU stack and in the slot.
void CallFastSqrt(DWORD bits, DWORD* slotAfter, DWORD* result) {
  DWORD slot, res;
  void (*fn)() = FastSqrt;
  asm volatile(
      "sub $0x14, %%esp\n\t"
      "mov %[in], 0x10(%%esp)\n\t"
      "call *%[fn]\n\t"
      "fstps 0xc(%%esp)\n\t"
      "mov 0x10(%%esp), %[slot]\n\t"
      "mov 0xc(%%esp), %[res]\n\t"
      "add $0x14, %%esp"
      : [slot] "=&r"(slot), [res] "=&r"(res)
      : [in] "r"(bits), [fn] "r"(fn)
      : "memory", "cc");
  *slotAfter = slot;
  *result = res;
}

// FastNormalize: the measured vector in EAX, the scaled one pushed; the
// caller removes the argument. Returns EAX as the routine left it.
DWORD CallFastNormalize(const float* measured, float* scaled) {
  DWORD eax;
  void (*fn)() = FastNormalize;
  asm volatile(
      "push %[scaled]\n\t"
      "call *%[fn]\n\t"
      "add $4, %%esp"
      : "=a"(eax)
      : "a"(measured), [scaled] "r"(scaled), [fn] "r"(fn)
      : "memory", "cc");
  return eax;
}

}  // namespace

TEST(SquareRootTables, FastRsqrtAndFastSqrtValues) {
  BuildRsqrtTable();
  BuildSqrtTable();
  struct Case {
    float x;
    DWORD rsqrt, sqrt;
  } cases[] = {
      {1.0f, 0x3f7fe000, Bits(1.0f)},
      {4.0f, 0x3effe000, Bits(2.0f)},
      {2.0f, 0x3f350000, 0x3fb50000},
      {0.25f, 0x3fffe000, Bits(0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Bits(FastRsqrt(Bits(c.x))), c.rsqrt);
    EXPECT_EQ(FastSqrtBits(Bits(c.x)), c.sqrt);
    DWORD slot, result;
    CallFastSqrt(Bits(c.x), &slot, &result);
    EXPECT_EQ(slot, c.sqrt);
    EXPECT_EQ(result, c.sqrt);
  }
  // Ten bits of mantissa: within 0.2% over a spread of values.
  for (float x = 0.001f; x < 1.0e6f; x *= 1.37f) {
    EXPECT_NEAR(FastRsqrt(Bits(x)) * std::sqrt(x), 1.0f, 2e-3f) << x;
    EXPECT_NEAR(std::bit_cast<float>(FastSqrtBits(Bits(x))) / std::sqrt(x), 1.0f, 2e-3f) << x;
  }
  // A second build changes nothing.
  const DWORD entry = g.RsqrtTable[100];
  BuildRsqrtTable();
  EXPECT_EQ(g.RsqrtTable[100], entry);
}

TEST(SquareRootTables, FastNormalizeScalesBySecondVectorAndKeepsTinyOnes) {
  BuildRsqrtTable();
  const float measured[3] = {3.0f, 0.0f, 4.0f};
  float scaled[3] = {3.0f, -1.0f, 4.0f};
  EXPECT_EQ(CallFastNormalize(measured, scaled), reinterpret_cast<uintptr_t>(measured));
  const float r = FastRsqrt(Bits(25.0f));
  EXPECT_EQ(scaled[0], 3.0f * r);
  EXPECT_EQ(scaled[1], -1.0f * r);
  EXPECT_EQ(scaled[2], 4.0f * r);
  EXPECT_NEAR(scaled[0], 0.6f, 1e-3f);

  const float tiny[3] = {0.005f, 0.005f, 0.005f};  // squared length 7.5e-5
  float kept[3] = {1.0f, 2.0f, 3.0f};
  CallFastNormalize(tiny, kept);
  EXPECT_EQ(kept[0], 1.0f);
  EXPECT_EQ(kept[1], 2.0f);
  EXPECT_EQ(kept[2], 3.0f);
}

class TransformPatchTest : public D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    ctx = StartWithContext();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    sim::UnloadTransformModule();
    D3DTest::TearDown();
  }
  std::vector<BYTE> Image() const {
    return std::vector<BYTE>(module, module + sim::TransformModuleSize());
  }
  DWORD Word(DWORD offset) const {
    DWORD v;
    memcpy(&v, module + offset, 4);
    return v;
  }
  // What the record says the image must hold after the patch.
  void ExpectPatched(const TransformPatchRecord& r, sim::TransformBuild build) {
    for (LONG i = 0; i < r.nBytePatches; ++i)
      EXPECT_EQ(module[r.lpBytePatchOffsets[i]], 0x90) << std::hex << r.lpBytePatchOffsets[i];
    EXPECT_EQ(Word(sim::LayoutOf(build).constants[0]), 0x3f800000u);
    EXPECT_EQ(Word(sim::LayoutOf(build).constants[1]), 0x38d1b717u);
    const DWORD targets[3] = {Addr(FastNormalize), Addr(FastSqrt), Addr(FastSqrt)};
    for (int i = 0; i < 3; ++i) {
      const DWORD site = sim::LayoutOf(build).callSites[i];
      EXPECT_EQ(module[site], 0xe8);
      // The call lands on the driver's routine.
      EXPECT_EQ(Addr(module) + site + 5 + Word(site + 1), targets[i]) << i;
    }
  }
  static DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }
  static DWORD Addr(void (*p)()) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

  D3DContext* ctx = nullptr;
  BYTE* module = nullptr;
};

TEST_F(TransformPatchTest, EachKnownBuildIsPatchedByItsRecordWithProtectionRestored) {
  const sim::TransformBuild builds[] = {sim::TransformBuild::First, sim::TransformBuild::Second};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    module = sim::LoadTransformModule(builds[i]);
    ctx->nPatchAttempts = PATCH_ATTEMPTS;
    const std::vector<BYTE> before = Image();
    PatchTransformModule(ctx);
    EXPECT_EQ(ctx->nPatchAttempts, 0);
    ExpectPatched(TransformPatchRecords[i], builds[i]);
    // Only the patched bytes changed.
    const std::vector<BYTE> after = Image();
    DWORD changed = 0;
    for (size_t k = 0; k < before.size(); ++k) changed += before[k] != after[k];
    EXPECT_LE(changed, DWORD(TransformPatchRecords[i].nBytePatches) + 2 * 4 + 3 * 4);
    EXPECT_GE(changed, DWORD(TransformPatchRecords[i].nBytePatches) + 2);
    // Writable for the patch, then back to execute-read.
    ASSERT_EQ(sim::ProtectCalls().size(), 2u);
    EXPECT_EQ(sim::ProtectCalls()[0].protection, PAGE_EXECUTE_READWRITE);
    EXPECT_EQ(sim::ProtectCalls()[1].protection, PAGE_EXECUTE_READ);
    EXPECT_EQ(sim::TransformPageProtection(0x1100), PAGE_EXECUTE_READ);
    EXPECT_TRUE(g.bRsqrtTableBuilt && g.bSqrtTableBuilt);
  }
}

TEST_F(TransformPatchTest, ThePatchedCallSiteRunsTheDriversSquareRoot) {
  module = sim::LoadTransformModule(sim::TransformBuild::First);
  const sim::SqrtSite site = sim::TransformSqrtSite();
  EXPECT_EQ(site(Bits(2.0f)), std::sqrt(2.0f));  // the module's own fsqrt
  PatchTransformModule(ctx);
  ASSERT_EQ(ctx->nPatchAttempts, 0);
  EXPECT_EQ(Bits(site(Bits(2.0f))), 0x3fb50000u);  // the table's value
  EXPECT_EQ(site(Bits(4.0f)), 2.0f);
}

TEST_F(TransformPatchTest, ANewContextPatchesTheSameModuleAgainWithTheSameValues) {
  module = sim::LoadTransformModule(sim::TransformBuild::First);
  PatchTransformModule(ctx);
  const std::vector<BYTE> once = Image();
  D3DContext* second = NewContext();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->nPatchAttempts, PATCH_ATTEMPTS);
  PatchTransformModule(second);
  EXPECT_EQ(second->nPatchAttempts, 0);
  EXPECT_EQ(Image(), once);
  EXPECT_EQ(sim::ProtectCalls().size(), 4u);
}

TEST_F(TransformPatchTest, NothingIsWrittenUnlessTheWholeRecordMatches) {
  struct Case {
    const char* what;
    sim::TransformBuild build;
    bool exportEntry;
    void (*damage)(BYTE* image);
  } cases[] = {
      {"unknown build", sim::TransformBuild::Unknown, true, nullptr},
      {"no transform export", sim::TransformBuild::First, false, nullptr},
      {"one signature byte off", sim::TransformBuild::Second, true,
       [](BYTE* m) { m[0x1042] ^= 1; }},
      {"a call site that is no call", sim::TransformBuild::First, true,
       [](BYTE* m) { m[0x1180] = 0xff; }},
      {"an image too small for the patches", sim::TransformBuild::First, true,
       [](BYTE* m) {
         const DWORD size = 0x1200;
         memcpy(m + 0x80 + 0x18 + 0x38, &size, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module = sim::LoadTransformModule(c.build, c.exportEntry);
    if (c.damage) {
      DWORD old;
      VirtualProtect(module, sim::TransformModuleSize(), PAGE_EXECUTE_READWRITE, &old);
      c.damage(module);
      VirtualProtect(module, sim::TransformModuleSize(), PAGE_EXECUTE_READ, &old);
    }
    const std::vector<BYTE> before = Image();
    const size_t protects = sim::ProtectCalls().size();
    ctx->nPatchAttempts = PATCH_ATTEMPTS;
    PatchTransformModule(ctx);
    EXPECT_EQ(ctx->nPatchAttempts, PATCH_ATTEMPTS - 1);  // counted, not ended
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(sim::ProtectCalls().size(), protects);
  }
}

TEST_F(TransformPatchTest, FourFailedAttemptsEndTheTries) {
  sim::UnloadTransformModule();
  for (int i = 0; i < 4; ++i) PatchTransformModule(ctx);
  EXPECT_EQ(ctx->nPatchAttempts, 1);
  // The module appears now: the fifth call only ends the attempts.
  module = sim::LoadTransformModule(sim::TransformBuild::First);
  const std::vector<BYTE> before = Image();
  PatchTransformModule(ctx);
  EXPECT_EQ(ctx->nPatchAttempts, 0);
  EXPECT_EQ(Image(), before);
}
