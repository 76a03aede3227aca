// Render targets and Z buffers the chip cannot draw into: ContextCreate and
// SetRenderTarget refuse them before the chip is touched, on every family
// and device. The target registers address the framebuffer; the depth
// registers the framebuffer on families 4 and 10 and the local buffer on
// family 1. Family 1 draws every target at the display's pitch: a target of
// another pitch is refused there. A Z buffer smaller than its target is
// refused on every family (the depth of the pixels past it would be written
// after its last line or past its lines' ends).
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "d3d/rendertarget.h"
#include "tests/d3d_fixture.h"

namespace {

struct BoardCase {
  const char* name;
  DWORD family, device;
};

// Where a surface's records say it lies.
enum class Where {
  AsPlaced,         // where the driver or the runtime put it
  FramebufferEnd,   // its last line ends at the framebuffer's last byte
  PastFramebuffer,  // its last line runs past the framebuffer's end
  BelowFramebuffer,
  LocalBuffer,     // at the local buffer's first byte
  LocalBufferEnd,  // its last line ends at the local buffer's last byte
  PastLocalBuffer,
  SystemMemory,
  Agp,
  NegativePitch,   // in place, with a pitch below 0
  DoublePitch,     // in place, lines twice as far apart
  NarrowPitch,     // in place, lines closer than the surface is wide
  OneLineShort,    // in place, a line less than it was made with
  OnePixelNarrow,  // in place, a pixel narrower
};

struct PlaceCase {
  const char* name;
  Where where;
  bool target;         // may be a target on families 4 and 10
  bool zFamily1;       // may be a Z buffer on family 1
  bool zOthers;        // ... on families 4 and 10
  bool targetFamily1;  // may be a target on family 1
};

void PrintTo(const BoardCase& b, std::ostream* os) { *os << b.name; }
void PrintTo(const PlaceCase& p, std::ostream* os) { *os << p.name; }

// clang-format off
const PlaceCase kPlaces[] = {
    {"AsPlaced",         Where::AsPlaced,         true,  true,  true,  true},
    {"FramebufferEnd",   Where::FramebufferEnd,   true,  false, true,  true},
    {"PastFramebuffer",  Where::PastFramebuffer,  false, false, false, false},
    {"BelowFramebuffer", Where::BelowFramebuffer, false, false, false, false},
    {"LocalBuffer",      Where::LocalBuffer,      false, true,  false, false},
    {"LocalBufferEnd",   Where::LocalBufferEnd,   false, true,  false, false},
    {"PastLocalBuffer",  Where::PastLocalBuffer,  false, false, false, false},
    {"SystemMemory",     Where::SystemMemory,     false, false, false, false},
    {"Agp",              Where::Agp,              false, false, false, false},
    {"NegativePitch",    Where::NegativePitch,    false, false, false, false},
    {"DoublePitch",      Where::DoublePitch,      true,  true,  true,  false},
    {"NarrowPitch",      Where::NarrowPitch,      false, false, false, false},
    // A Z buffer smaller than the target (the target the Z buffer's size).
    {"OneLineShort",     Where::OneLineShort,     true,  false, false, true},
    {"OnePixelNarrow",   Where::OnePixelNarrow,   true,  false, false, true},
};
const BoardCase kBoards[] = {
    {"Family1Device1", FAMILY_1, 1}, {"Family1Device2", FAMILY_1, 2},
    {"Family1Device6", FAMILY_1, 6}, {"Family4Device4", FAMILY_4, 4},
    {"Family4Device9", FAMILY_4, 9}, {"Family10", FAMILY_10, 0x20},
};
// clang-format on

class TargetMemoryTest : public D3DTest,
                         public ::testing::WithParamInterface<std::tuple<BoardCase, PlaceCase>> {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    const BoardCase& b = std::get<0>(GetParam());
    ASSERT_TRUE(Start(Family(b.family, b.device)));
    Target();
    ZBuffer();
  }

  // A copy of a surface's records (the driver's private record shared),
  // moved to where the case says.
  sim::Surface& Moved(const sim::Surface& from, Where where) {
    copies_.push_back(std::make_unique<sim::Surface>());
    sim::Surface& s = *copies_.back();
    s.CopyRecordsOf(from);
    const DWORD lines = s.gbl.wHeight;
    const FLATPTR bytes = FLATPTR(s.gbl.lPitch) * lines;
    const FLATPTR fb = block->fpFrameBuffer, fbEnd = fb + board()->dwFrameBufferSize;
    const FLATPTR lb = block->fpLocalBuffer, lbEnd = lb + board()->dwLocalBufferSize;
    DWORD& caps = s.lcl.ddsCaps.dwCaps;
    switch (where) {
      case Where::AsPlaced: break;
      case Where::FramebufferEnd: s.gbl.fpVidMem = fbEnd - bytes; break;
      case Where::PastFramebuffer: s.gbl.fpVidMem = fbEnd - bytes + s.gbl.lPitch; break;
      case Where::BelowFramebuffer: s.gbl.fpVidMem = fb - 4096; break;
      case Where::LocalBuffer: s.gbl.fpVidMem = lb; break;
      case Where::LocalBufferEnd: s.gbl.fpVidMem = lbEnd - bytes; break;
      case Where::PastLocalBuffer: s.gbl.fpVidMem = lbEnd - bytes + 4; break;
      case Where::SystemMemory:
        system_.emplace_back(bytes);
        s.gbl.fpVidMem = reinterpret_cast<FLATPTR>(system_.back().data());
        caps = (caps & ~(DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM)) | DDSCAPS_SYSTEMMEMORY;
        break;
      case Where::Agp:
        s.gbl.fpVidMem = reinterpret_cast<FLATPTR>(dd->agp.data);
        caps = (caps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM;
        break;
      case Where::NegativePitch: s.gbl.lPitch = -s.gbl.lPitch; break;
      case Where::DoublePitch: s.gbl.lPitch *= 2; break;
      case Where::NarrowPitch: s.gbl.lPitch = s.gbl.wWidth; break;  // a byte a pixel
      case Where::OneLineShort: --s.gbl.wHeight; break;
      case Where::OnePixelNarrow: --s.gbl.wWidth; break;
    }
    return s;
  }

  bool ZAllowed(const PlaceCase& p) const {
    return std::get<0>(GetParam()).family == FAMILY_1 ? p.zFamily1 : p.zOthers;
  }
  bool TargetAllowed(const PlaceCase& p) const {
    return std::get<0>(GetParam()).family == FAMILY_1 ? p.targetFamily1 : p.target;
  }

  // The SetRenderTarget entry GetDriverInfo hands the runtime.
  HRESULT SetTarget(DWORD handle, sim::Surface* t, sim::Surface* z) {
    const auto cb = DriverInfo<D3DHAL_CALLBACKS2>(block, GUID_D3DCallbacks2);
    EXPECT_NE(cb.SetRenderTarget, nullptr);
    if (!cb.SetRenderTarget) return kUntouched;
    D3DHAL_SETRENDERTARGETDATA r{handle, &t->intf, z ? &z->intf : nullptr, kUntouched};
    EXPECT_EQ(cb.SetRenderTarget(&r), DDHAL_DRIVER_HANDLED);
    return r.ddrval;
  }

  // Where the chip was told the target lies, in bytes from the framebuffer.
  DWORD TargetBytesSent() {
    if (std::get<0>(GetParam()).family == FAMILY_10) return LastSent(reg::Fam10DestOffset);
    return LastSent(reg::TargetPixelOffset) * (block->ddpfDisplay.dwRGBBitCount / 8);
  }
  DWORD LastSent(DWORD reg) {
    DWORD value = kUntouched;
    for (const auto& [r, v] : Sent())
      if (r == reg) value = v;
    return value;
  }

  std::vector<std::unique_ptr<sim::Surface>> copies_;
  std::vector<std::vector<BYTE>> system_;
};

// ContextCreate: a target or Z buffer outside the memory its registers
// address gets the answer a system-memory target gets, and nothing else
// happens: no slot, no record, no word to the chip. An accepted target is
// programmed inside the framebuffer.
TEST_P(TargetMemoryTest, ContextCreateRefusesWhatTheChipCannotDrawInto) {
  const PlaceCase& p = std::get<1>(GetParam());
  for (const bool movingTarget : {true, false}) {
    SCOPED_TRACE(movingTarget ? "target moved" : "Z buffer moved");
    sim::Surface& t = movingTarget ? Moved(Target(), p.where) : Target();
    sim::Surface& z = movingTarget ? ZBuffer() : Moved(ZBuffer(), p.where);
    const bool ok = movingTarget ? TargetAllowed(p) : ZAllowed(p);
    Settle();
    const size_t kernel = world().kernelMemory.size();
    const Created c = Create(&t, &z);
    if (!ok) {
      EXPECT_EQ(c.ddrval, DDERR_CURRENTLYNOTAVAIL);
      EXPECT_TRUE(chip().trace.empty()) << "refused before the chip is touched";
      EXPECT_EQ(world().kernelMemory.size(), kernel);
      EXPECT_EQ(g.ContextTable[1], nullptr);
      continue;
    }
    ASSERT_EQ(c.ddrval, DD_OK);
    const DWORD at = static_cast<DWORD>(t.gbl.fpVidMem - block->fpFrameBuffer);
    EXPECT_EQ(TargetBytesSent(), at);
    EXPECT_LE(uint64_t{at} + uint64_t(t.gbl.lPitch) * t.gbl.wHeight, board()->dwFrameBufferSize);
    EXPECT_EQ(Destroy(c.handle), DD_OK);
  }
}

// SetRenderTarget on a context that draws: the same refusals, the context
// left on its old target and Z buffer, nothing sent.
TEST_P(TargetMemoryTest, SetRenderTargetRefusesWhatTheChipCannotDrawInto) {
  const PlaceCase& p = std::get<1>(GetParam());
  const Created c = Create(&Target(), &ZBuffer());
  ASSERT_EQ(c.ddrval, DD_OK);
  D3DContext* ctx = g.ContextTable[c.handle];
  for (const bool movingTarget : {true, false}) {
    SCOPED_TRACE(movingTarget ? "target moved" : "Z buffer moved");
    sim::Surface& t = movingTarget ? Moved(Target(), p.where) : Target();
    sim::Surface& z = movingTarget ? ZBuffer() : Moved(ZBuffer(), p.where);
    const bool ok = movingTarget ? TargetAllowed(p) : ZAllowed(p);
    ctx->lpTarget = &Target().lcl;
    ctx->lpZBuffer = &ZBuffer().lcl;
    ctx->dwDirty = 0;
    Settle();
    const HRESULT r = SetTarget(c.handle, &t, &z);
    if (!ok) {
      EXPECT_EQ(r, DDERR_CURRENTLYNOTAVAIL);
      EXPECT_TRUE(chip().trace.empty()) << "refused before the chip is touched";
      EXPECT_EQ(ctx->lpTarget, &Target().lcl);
      EXPECT_EQ(ctx->lpZBuffer, &ZBuffer().lcl);
      EXPECT_EQ(ctx->dwDirty, 0u);
      continue;
    }
    EXPECT_EQ(r, DD_OK);
    EXPECT_EQ(ctx->lpTarget, &t.lcl);
    EXPECT_EQ(ctx->lpZBuffer, &z.lcl);
  }
}

INSTANTIATE_TEST_SUITE_P(D3D, TargetMemoryTest,
                         ::testing::Combine(::testing::ValuesIn(kBoards),
                                            ::testing::ValuesIn(kPlaces)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// The runtime's own placements on family 1 follow its heaps: a 3D target in
// the framebuffer, where the context draws into it; a Z buffer and a
// texture in the local buffer, and a texture asked for as a 3D target is
// refused as one there.
TEST_F(D3DTest, Family1RuntimePlacesTargetsWhereTheChipDrawsThem) {
  ASSERT_TRUE(Start(Family(FAMILY_1, 6)));
  sim::Board& b = *world().BoardOf(board());
  EXPECT_TRUE(b.frameBuffer.Contains(Target().gbl.fpVidMem, 64 * Target().gbl.lPitch));
  EXPECT_EQ(Target().gbl.lPitch, dd->gbl.vmiData.lDisplayPitch) << "a rectangular heap";
  EXPECT_GT(Target().gbl.fpVidMem, block->fpHeapStart[1]) << "not in the driver's own heap";
  EXPECT_TRUE(b.localBuffer.Contains(ZBuffer().gbl.fpVidMem, 64 * ZBuffer().gbl.lPitch));
  EXPECT_TRUE(DrawableTarget(block, &Target().lcl));
  EXPECT_TRUE(DrawableDepth(block, &ZBuffer().lcl));
  EXPECT_EQ(Create(&Target(), &ZBuffer()).ddrval, DD_OK);

  sim::Surface* texture =
      Made(dd->Custom(DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 64, 64, nullptr));
  EXPECT_TRUE(b.localBuffer.Contains(texture->gbl.fpVidMem));
  EXPECT_EQ(Create(texture, nullptr).ddrval, DDERR_CURRENTLYNOTAVAIL);
}

}  // namespace
