// Surfaces through the callbacks DriverInit put into the tables: the pitch
// rule, which surfaces CanCreateSurface refuses, where each family places a
// surface (its heap, the runtime, AGP memory), the AGP placement rule,
// records, colour keys, and giving everything back on failure and destroy.
#include "ddraw/surface.h"

#include <memory>
#include <ostream>
#include <string>

#include "core/pixelformat.h"
#include "core/videoheap.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

namespace {

using sim::BoardConfig;
using sim::CallResult;
using sim::SurfaceGroup;

// --- The pitch rule ---

struct PitchCase {
  // This string becomes the suffix of the generated test's name through the lambda in the
  // instantiation, so GoogleTest needs it to be non-empty, unique within its table and made of
  // letters, digits and underscores.
  const char* name;
  // The width is in pixels and topShift is the log2 of the largest partial product. At 10 a pitch
  // may use up to three units of 1024, at 11 three units of 2048, which is why the widest accepted
  // widths in the table are 3072 and 6144.
  DWORD width, sizeCode, topShift;
  HRESULT result;
  DWORD pitch;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as PitchCase. Without it a failing case would be reported as a dump of the struct's
// bytes instead of its name.
void PrintTo(const PitchCase& k, std::ostream* os) { *os << k.name; }

class SurfacePitchRuleTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P(SurfacePitchRuleTest, FitsAtMostThreePartialProducts) {
  const PitchCase& k = GetParam();
  // Seeded with a value no case expects, so the refused cases, which expect 0, also prove that the
  // function writes the output on failure instead of leaving it alone.
  DWORD pitch = 0xFFFFFFFFu;
  EXPECT_EQ(FitPartialProductsPitch(k.width, k.sizeCode, k.topShift, &pitch), k.result);
  EXPECT_EQ(pitch, k.pitch);
}

// The fit works on pixels and is then scaled to bytes: 100 pixels at 16 bits round up to 128,
// giving 256 bytes, and at 24 bits 128 * 3 = 384. Four-bit widths are halved first, rounding up,
// so 65 pixels become 33 bytes and then 64.
INSTANTIATE_TEST_SUITE_P(
    Surface, SurfacePitchRuleTest,
    ::testing::Values(
        PitchCase{"OneTermAt16Bits", 100, PSIZE_16BPP, 10, DD_OK, 256},
        // 1824 = 1024 + 512 + 256 + 32 and every multiple of 32 up to 2016
        // has four or more terms; 2048 is two top units.
        PitchCase{"FourTermsGrowToTwoUnits", 1800, PSIZE_16BPP, 10, DD_OK, 4096},
        PitchCase{"FourTermsAtTopShift11", 1800, PSIZE_32BPP, 11, DD_OK, 8192},
        PitchCase{"ThreeTermsStay", 1600, PSIZE_8BPP, 10, DD_OK, 1600},
        PitchCase{"FourBitHalvesTheWidth", 64, PSIZE_4BPP, 10, DD_OK, 32},
        PitchCase{"FourBitOddWidthKeepsItsLastByte", 65, PSIZE_4BPP, 10, DD_OK, 64},
        PitchCase{"TwentyFourBitsTimesThree", 100, PSIZE_24BPP, 10, DD_OK, 384},
        PitchCase{"ThirtyTwoBitsTimesFour", 640, PSIZE_32BPP, 11, DD_OK, 2560},
        PitchCase{"ThreeTopUnitsIsTheWidest", 3072, PSIZE_8BPP, 10, DD_OK, 3072},
        PitchCase{"JustPastThreeUnitsNeverFits", 3073, PSIZE_8BPP, 10, DDERR_TOOBIGWIDTH, 0},
        PitchCase{"WideSurfaceOnFamily4", 4000, PSIZE_16BPP, 10, DDERR_TOOBIGWIDTH, 0},
        PitchCase{"WidestAtTopShift9", 1536, PSIZE_16BPP, 9, DD_OK, 3072},
        PitchCase{"TooWideAtTopShift9", 1537, PSIZE_16BPP, 9, DDERR_TOOBIGWIDTH, 0},
        PitchCase{"WidestAtTopShift11", 6144, PSIZE_32BPP, 11, DD_OK, 24576},
        PitchCase{"Widest16BitWord", 65535, PSIZE_8BPP, 11, DDERR_TOOBIGWIDTH, 0},
        PitchCase{"ZeroWidth", 0, PSIZE_16BPP, 10, DDERR_INVALIDPARAMS, 0},
        PitchCase{"UnknownSizeCode", 64, PSIZE_UNSUPPORTED, 10, DDERR_INVALIDPIXELFORMAT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every fitted pitch of every width is the narrowest multiple of 32 at or
// above the width with at most three terms.
TEST(SurfacePitchRule, FittedWidthIsTheNarrowestThatFits) {
  // Counts partial products independently of the driver: whole top units plus one for each set bit
  // between 32 and the top unit. Bits below 32 are masked out because widths are multiples of 32.
  // For 1824 at shift 10 this gives 1 + 3 (512, 256 and 32) = 4, one too many.
  auto terms = [](DWORD w, DWORD shift) {
    return (w >> shift) + static_cast<DWORD>(__builtin_popcount(w & ((1u << shift) - 1) & ~31u));
  };
  for (DWORD shift : {9u, 10u, 11u}) {
    // Widths are sampled with a step of 7, which shares no factor with 32, so all remainders
    // modulo 32 come up. The bound of three top units is the widest that can be fitted, so DD_OK
    // is expected throughout the loop.
    for (DWORD width = 1; width <= (3u << shift); width += 7) {
      DWORD pitch = 0;
      // At 8 bits a pixel is one byte, so the pitch returned can be compared directly with the
      // width and fed to terms().
      ASSERT_EQ(FitPartialProductsPitch(width, PSIZE_8BPP, shift, &pitch), DD_OK) << width;
      ASSERT_GE(pitch, width);
      ASSERT_EQ(pitch % 32, 0u);
      ASSERT_LE(terms(pitch, shift), 3u) << width;
      // Proves that nothing narrower would do: every multiple of 32 from the rounded-up width to
      // just below the chosen pitch must need more than three terms. For width 1800 at shift 10
      // the loop visits 1824 to 2016 and the pitch is 2048.
      for (DWORD w = (width + 31) & ~31u; w < pitch; w += 32) ASSERT_GT(terms(w, shift), 3u);
    }
  }
}

// --- A board, its DirectDraw object, and helpers ---

class SurfaceTest : public BoardTest {
 protected:
  // The simulated DirectDraw object is built on the block, so it is only made when Init succeeded,
  // and callers must check the result before they touch dd. Calling Start again replaces both; the
  // tests that loop over boards call sim::FreshMachine() before each new Start.
  DriverBlock* Start(BoardConfig c) {
    config_ = c;
    block = Init(c);
    if (block) dd = std::make_unique<sim::DirectDraw>(block);
    return block;
  }
  DriverBlock* Start(DWORD family, DWORD device) { return Start(Family(family, device)); }

  // The runtime's AGP heap, handed over as the runtime does on an AGP board.
  void EnableAgp() {
    // Needs a running board, so it comes after Start. The callback table is asked for by GUID, as
    // the heap update is not part of the ordinary surface callbacks.
    const auto misc =
        DriverInfo<DDHAL_DDMISCELLANEOUSCALLBACKS>(block, GUID_MiscellaneousCallbacks);
    ASSERT_TRUE(misc.UpdateNonLocalHeap) << "an AGP board answers with UpdateNonLocalHeap";
    DDHAL_UPDATENONLOCALHEAPDATA u{};
    u.lpDD = &dd->gbl;
    // The heap is described twice, by the address the processor uses and by the address the device
    // uses, together with its size. InAgp later checks surfaces against the first of these ranges.
    u.fpGARTLin = reinterpret_cast<FLATPTR>(dd->agp.data);
    u.fpGARTDev = dd->agpDeviceBase;
    u.ulPolicyMaxBytes = static_cast<DWORD>(dd->agp.size);
    misc.UpdateNonLocalHeap(&u);
    ASSERT_EQ(u.ddRVal, DD_OK);
  }
  BoardConfig Agp(DWORD family, DWORD device) {
    BoardConfig c = Family(family, device);
    // This only makes the board an AGP board. The driver has no AGP heap to place textures in
    // until EnableAgp hands one over, and OtherSurfacesAreRefusedWhenTheHeapIsFull relies on being
    // able to stop between the two steps.
    c.displayCaps = DCAPS_AGP;
    return c;
  }

  // Leaves `bytes` free in the heap, at its top, by taking the rest.
  void LeaveFree(DWORD bytes) {
    const DWORD free = VideoHeapFreeBytes(block);
    // The comparison is strict because the request below is for free - bytes: an equal value would
    // ask for nothing and a larger one would wrap the unsigned subtraction. The tests call this
    // before creating any surface, while the free memory is still one piece that a single request
    // can take.
    ASSERT_GT(free, bytes);
    VideoHeapRequest r{sizeof r, VHF_BOTTOM_UP, 4, free - bytes, 0};
    ASSERT_EQ(VideoHeapAlloc(block, &r), VH_OK);
  }

  bool InHeap(FLATPTR p, DWORD bytes) const {
    // The second heap bound is the address of the last byte, not one past it, hence bytes - 1.
    // Testing bytes > 0 first keeps that subtraction from wrapping and makes a surface with no
    // height or pitch count as not placed.
    return p >= block->fpHeapStart[0] && bytes > 0 && p + (bytes - 1) <= block->fpHeapStart[1];
  }
  // In one of the runtime's own heaps; in its heap of the framebuffer
  // (above the driver's own heap) or of the local buffer.
  bool InRuntimeLocal(FLATPTR p, DWORD bytes = 1) const { return dd->InRuntimeHeap(p, bytes); }
  bool InRuntimeFramebuffer(FLATPTR p, DWORD bytes) const {
    // The board is looked up from the block on each call, so the answer follows the current
    // machine after a fresh Start.
    const sim::Board& b = *sim::World::Get().BoardOf(block->lpBoard);
    return InRuntimeLocal(p, bytes) && b.frameBuffer.Contains(p, bytes) &&
           p > block->fpHeapStart[1];
  }
  bool InRuntimeLocalBuffer(FLATPTR p, DWORD bytes) const {
    return InRuntimeLocal(p, bytes) &&
           sim::World::Get().BoardOf(block->lpBoard)->localBuffer.Contains(p, bytes);
  }
  // Looks at the start address only, so it says which memory a surface is in but not that the
  // whole surface fits there.
  bool InAgp(FLATPTR p) const { return dd->agp.Contains(p); }
  // The driver's surface records are allocated from the simulated shared heap, so comparing this
  // count before and after a call shows whether a record was leaked or given back.
  size_t SharedHeapBlocks() { return world().heapBlocks.size(); }

  BoardConfig config_;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
};

// --- CanCreateSurface ---

struct JudgeCase {
  const char* name;
  // Designated initialisers must follow the declaration order, so a field added here has to be
  // placed where the tables can name it in sequence. The defaults describe a 640-pixel-wide 16-bit
  // display; a case names pixelSize or width only when the verdict depends on them.
  DWORD family, device, pixelSize = PSIZE_16BPP, width = 640;
  bool rectAlloc = false;
  DWORD caps;
  DDPIXELFORMAT format;
  // Passed on to CanCreate as the statement that the surface's format differs from the display's.
  // With false the format is accepted without being judged, as the last two cases of the table
  // show.
  bool different = true;
  HRESULT result;
  DWORD bitCountAfter;  // the description's bit count after the call
};

void PrintTo(const JudgeCase& k, std::ostream* os) { *os << k.name; }

DDPIXELFORMAT Fourcc(char a, char b, char c, char d) {
  return sim::FourCCFormat(MakeFourCC(a, b, c, d));
}
// Changes the bit count but leaves the colour masks and flags, so the 48 and 64 bit cases are
// still marked as RGB and can only be refused for their size.
DDPIXELFORMAT Bits(DDPIXELFORMAT pf, DWORD bits) {
  pf.dwRGBBitCount = bits;
  return pf;
}
// Clears the RGB flag and keeps the bit count, so a format with a usable size is refused for the
// flag alone.
DDPIXELFORMAT NoRgb(DDPIXELFORMAT pf) {
  pf.dwFlags &= ~DDPF_RGB;
  return pf;
}

constexpr DWORD kOverlay = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
constexpr DWORD kOffscreen = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
constexpr DWORD kZ = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
constexpr HRESULT kBadFormat = DDERR_INVALIDPIXELFORMAT;

class SurfaceJudgeTest : public SurfaceTest, public ::testing::WithParamInterface<JudgeCase> {};

TEST_P(SurfaceJudgeTest, AcceptsOrRefusesTheFormat) {
  const JudgeCase& k = GetParam();
  BoardConfig c = Family(k.family, k.device);
  c.mode.pixelSizeCode = k.pixelSize;
  c.mode.width = k.width;
  if (k.rectAlloc) SetSetting(c, "Direct3DHAL.RectAlloc", "1");
  ASSERT_NE(Start(c), nullptr);
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = desc.dwHeight = 64;
  desc.ddsCaps.dwCaps = k.caps;
  desc.ddpfPixelFormat = k.format;
  // A Z buffer's depth is given in two places, the pixel format and the older depth field. Both
  // are filled with the same number so that the verdict does not hang on which one is read.
  if (k.caps & DDSCAPS_ZBUFFER) {
    desc.dwFlags |= DDSD_ZBUFFERBITDEPTH;
    desc.dwZBufferBitDepth = k.format.dwRGBBitCount;
  }
  const CallResult r = dd->CanCreate(desc, k.different);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, k.result);
  // The description is an output as well as an input. Family 1 turns a 16-bit Z buffer into 32
  // bits here, and a refused FOURCC can still come back with a bit count: Y411 reports 32 on the
  // 16-bit display but 0 on the 8-bit one.
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, k.bitCountAfter);
  // These two hold for refused formats too: the call records which DirectDraw object it came from
  // and marks the surfaces as changed whatever the verdict.
  EXPECT_EQ(block->lpDDGlobal, &dd->gbl);
  EXPECT_EQ(block->bSurfacesChanged, 1u);
}

// Several entries differ in a single field to isolate one condition. YUY2 on a 32-bit display of
// device 4 is refused at width 800 with RectAlloc, accepted at 640 with it, and accepted at 800
// without it, so only the combination of wide display and RectAlloc refuses.
const JudgeCase kJudgeCases[] = {
    // Device 9 overlays in a format other than the display's.
    {.name = "Dev9OverlayYuy2",
     .family = 4,
     .device = 9,
     .caps = kOverlay,
     .format = sim::FourCCFormat(FOURCC_YUY2),
     .result = DD_OK,
     .bitCountAfter = 16},
    {.name = "Dev9OverlayOtherFourCC",
     .family = 4,
     .device = 9,
     .caps = kOverlay,
     .format = Fourcc('U', 'Y', 'V', 'Y'),
     .result = kBadFormat,
     .bitCountAfter = 0},
    {.name = "Dev9OverlayNotRgb",
     .family = 4,
     .device = 9,
     .caps = kOverlay,
     .format = NoRgb(sim::Rgb565()),
     .result = kBadFormat,
     .bitCountAfter = 16},
    {.name = "Dev9OverlayRgb",
     .family = 4,
     .device = 9,
     .caps = kOverlay,
     .format = sim::Argb1555(),
     .result = DD_OK,
     .bitCountAfter = 16},
    // Z buffers in video memory.
    {.name = "Family4Z16",
     .family = 4,
     .device = 9,
     .caps = kZ,
     .format = sim::ZFormat(16),
     .result = DD_OK,
     .bitCountAfter = 16},
    {.name = "Family4Z24",
     .family = 4,
     .device = 9,
     .caps = kZ,
     .format = sim::ZFormat(24),
     .result = kBadFormat,
     .bitCountAfter = 24},
    {.name = "Family4Z32",
     .family = 4,
     .device = 4,
     .caps = kZ,
     .format = sim::ZFormat(32),
     .result = kBadFormat,
     .bitCountAfter = 32},
    {.name = "Family1Z16BecomesZ32",
     .family = 1,
     .device = 2,
     .caps = kZ,
     .format = sim::ZFormat(16),
     .result = DD_OK,
     .bitCountAfter = 32},
    {.name = "Family10AnyZ",
     .family = 10,
     .device = 7,
     .caps = kZ,
     .format = sim::ZFormat(24),
     .result = DD_OK,
     .bitCountAfter = 24},
    // FOURCC surfaces on families 4 and 10.
    {.name = "Y411Refused",
     .family = 4,
     .device = 9,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_Y411),
     .result = kBadFormat,
     .bitCountAfter = 32},
    {.name = "Y411On8BitDisplay",
     .family = 4,
     .device = 9,
     .pixelSize = 0,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_Y411),
     .result = kBadFormat,
     .bitCountAfter = 0},
    {.name = "Yuy2On16BitDisplay",
     .family = 10,
     .device = 7,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_YUY2),
     .result = DD_OK,
     .bitCountAfter = 16},
    {.name = "Yuy2On8BitDisplay",
     .family = 10,
     .device = 7,
     .pixelSize = 0,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_YUY2),
     .result = kBadFormat,
     .bitCountAfter = 0},
    {.name = "Yuy2RectAllocWide32Bit",
     .family = 4,
     .device = 4,
     .pixelSize = 2,
     .width = 800,
     .rectAlloc = true,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_YUY2),
     .result = kBadFormat,
     .bitCountAfter = 0},
    {.name = "Yuy2RectAlloc640",
     .family = 4,
     .device = 4,
     .pixelSize = 2,
     .rectAlloc = true,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_YUY2),
     .result = DD_OK,
     .bitCountAfter = 16},
    {.name = "Yuy2Wide32BitWithoutRectAlloc",
     .family = 4,
     .device = 4,
     .pixelSize = 2,
     .width = 800,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_YUY2),
     .result = DD_OK,
     .bitCountAfter = 16},
    {.name = "OtherFourCCOnFamily4",
     .family = 4,
     .device = 4,
     .caps = kOffscreen,
     .format = Fourcc('U', 'Y', 'V', 'Y'),
     .result = kBadFormat,
     .bitCountAfter = 0},
    // Family 1 judges a FOURCC like any format: RGB or refused.
    {.name = "Family1Yuy2",
     .family = 1,
     .device = 6,
     .caps = kOffscreen,
     .format = sim::FourCCFormat(FOURCC_YUY2),
     .result = kBadFormat,
     .bitCountAfter = 0},
    {.name = "Family1OtherRgb",
     .family = 1,
     .device = 6,
     .caps = kOffscreen,
     .format = sim::Argb4444(),
     .result = DD_OK,
     .bitCountAfter = 16},
    {.name = "NotRgbRefused",
     .family = 4,
     .device = 4,
     .caps = kOffscreen,
     .format = NoRgb(sim::Argb4444()),
     .result = kBadFormat,
     .bitCountAfter = 16},
    // Pixel sizes of 48 bits and more have no size code.
    {.name = "Rgb48Refused",
     .family = 4,
     .device = 9,
     .caps = kOffscreen,
     .format = Bits(sim::Argb8888(), 48),
     .result = kBadFormat,
     .bitCountAfter = 48},
    {.name = "Rgb64RefusedOnFamily1",
     .family = 1,
     .device = 2,
     .caps = kOffscreen,
     .format = Bits(sim::Argb8888(), 64),
     .result = kBadFormat,
     .bitCountAfter = 64},
    // The display's own format is always accepted.
    {.name = "SameFormatAsTheDisplay",
     .family = 4,
     .device = 9,
     .caps = kOffscreen,
     .format = sim::Rgb565(),
     .different = false,
     .result = DD_OK,
     .bitCountAfter = 16},
    {.name = "SameFormatFamily1",
     .family = 1,
     .device = 1,
     .pixelSize = 0,
     .caps = kOffscreen,
     .format = sim::PaletteFormat(8),
     .different = false,
     .result = DD_OK,
     .bitCountAfter = 8},
};

INSTANTIATE_TEST_SUITE_P(Surface, SurfaceJudgeTest, ::testing::ValuesIn(kJudgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Where surfaces go ---

// RuntimeFramebuffer, RuntimeLocalBuffer: the runtime placed it, in its heap
// of the framebuffer or of the local buffer.
enum class Where {
  // Heap means the driver's own heap, between the two fpHeapStart bounds. The distinction from the
  // Runtime values is who allocated the memory, and therefore who has to free it, not only where
  // it lies.
  Heap,
  RuntimeFramebuffer,
  RuntimeLocalBuffer,
  RuntimeAgp,
  Display,
  SystemMemory,
  Nowhere
};

struct PlaceCase {
  const char* name;
  BoardConfig config;
  // Split at the equals sign, so "Direct3DHAL.RectAlloc=1" gives the name before it and the value
  // "1" after it. A string without the sign would end up whole as both name and value.
  const char* setting = nullptr;  // "Name=value" or nullptr
  bool agp = false;               // the runtime handed over its AGP heap
  // A function instead of a ready surface, because the table is built before any board exists
  // while a surface group belongs to a live DirectDraw object. The test calls it after Start.
  SurfaceGroup& (*build)(sim::DirectDraw&);
  // What the driver answers and where the surface ends up are separate facts.
  // Family10OffscreenInHeapUnsized is not handled although the driver placed the surface, and
  // Family1ZSizedForRuntime is handled although the runtime's heap supplies the memory.
  DWORD handled = DDHAL_DRIVER_HANDLED;
  HRESULT result = DD_OK;
  Where where;
  DWORD memoryCaps;     // DDSCAPS_LOCALVIDMEM / NONLOCALVIDMEM after the call, 0 = unchanged
  DWORD alignment = 4;  // of the offset from the framebuffer, for heap placements
};

void PrintTo(const PlaceCase& k, std::ostream* os) { *os << k.name; }

// Touches no fixture and no board, so it can run during static initialisation, when the case table
// is built. Anything not set here, such as the display's width, keeps the default of BoardConfig.
BoardConfig Cfg(DWORD family, DWORD device, DWORD pixelSize = PSIZE_16BPP, DWORD caps = 0) {
  BoardConfig c;
  c.family = family;
  c.deviceId = device;
  c.mode.pixelSizeCode = pixelSize;
  c.displayCaps = caps;
  return c;
}

SurfaceGroup& Offscreen565(sim::DirectDraw& d) {
  // The format is passed by address, and static storage keeps that address valid after the builder
  // has returned.
  static const DDPIXELFORMAT f = sim::Rgb565();
  return d.Offscreen(100, 50, &f);
}
SurfaceGroup& OffscreenDisplay(sim::DirectDraw& d) { return d.Offscreen(100, 50); }
SurfaceGroup& Offscreen24(sim::DirectDraw& d) {
  static const DDPIXELFORMAT f = sim::RgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
  return d.Offscreen(100, 50, &f);
}
SurfaceGroup& VideoPortSurface(sim::DirectDraw& d) {
  static const DDPIXELFORMAT f = sim::RgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
  return d.Offscreen(100, 50, &f, DDSCAPS_VIDEOPORT);
}
SurfaceGroup& Texture64(sim::DirectDraw& d) { return d.Texture(64, 64, sim::Argb4444()); }
SurfaceGroup& AppAgpTexture(sim::DirectDraw& d) { return d.AgpTexture(64, 64, sim::Argb4444()); }
SurfaceGroup& Z16(sim::DirectDraw& d) { return d.ZBuffer(640, 480, 16); }
SurfaceGroup& Yuy2Overlay(sim::DirectDraw& d) {
  return d.Overlay(320, 240, sim::FourCCFormat(FOURCC_YUY2));
}
SurfaceGroup& SysMem(sim::DirectDraw& d) { return d.SystemMemory(64, 64); }
SurfaceGroup& PrimarySurface(sim::DirectDraw& d) { return d.Primary(); }

class SurfacePlacementTest : public SurfaceTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(SurfacePlacementTest, PlacesTheSurface) {
  const PlaceCase& k = GetParam();
  // The setting is stored before Start so that it is in place when the driver sets itself up;
  // adding it afterwards would test a driver configured without it.
  if (k.setting) {
    const std::string s = k.setting;
    SetSetting(k.config, s.substr(0, s.find('=')), s.substr(s.find('=') + 1));
  }
  ASSERT_NE(Start(k.config), nullptr);
  if (k.agp) EnableAgp();
  SurfaceGroup& group = k.build(*dd);
  // Taken after the group is built but before Create, so the system memory case can show that
  // neither its caps nor its address changed, and the other cases can tell whether the driver's
  // heap was used.
  const DWORD capsBefore = group[0].caps();
  const FLATPTR sysBefore = group[0].vidMem();
  const DWORD freeBefore = VideoHeapFreeBytes(block);

  const CallResult r = dd->Create(group);
  EXPECT_EQ(r.handled, k.handled);
  // When the driver answers not handled, the final result belongs to the runtime, so the driver's
  // return value is only compared for handled calls.
  if (k.handled == DDHAL_DRIVER_HANDLED) {
    EXPECT_EQ(r.ddRVal, k.result);
  }
  const sim::Surface& s = group[0];
  const FLATPTR p = s.vidMem();
  // Uses the pitch as it stands after the call, so any widening by the driver is part of the range
  // checked: a 100 x 50 surface at 16 bits on family 4 spans 50 * 256 = 12800 bytes, not 50 * 200.
  const DWORD bytes = s.gbl.wHeight * static_cast<DWORD>(s.gbl.lPitch);
  switch (k.where) {
    case Where::Heap:
      EXPECT_TRUE(InHeap(p, bytes)) << std::hex << p;
      EXPECT_LT(VideoHeapFreeBytes(block), freeBefore);
      // The alignment is measured from the start of the framebuffer, not from the start of the
      // heap. For 24-bit surfaces it is 12, the smallest number that is a multiple of both a
      // 3-byte pixel and a 4-byte word.
      EXPECT_EQ((p - block->fpFrameBuffer) % k.alignment, 0u);
      EXPECT_TRUE(dd->blockRequests.empty()) << "a placed surface is not the runtime's to place";
      break;
    case Where::RuntimeFramebuffer:
      EXPECT_TRUE(InRuntimeFramebuffer(p, bytes)) << std::hex << p;
      // Unchanged free space is the proof that the driver did not also take memory of its own for
      // a surface the runtime placed.
      EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
      break;
    case Where::RuntimeLocalBuffer:
      EXPECT_TRUE(InRuntimeLocalBuffer(p, bytes)) << std::hex << p;
      EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
      break;
    case Where::RuntimeAgp:
      EXPECT_TRUE(InAgp(p)) << std::hex << p;
      EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
      break;
    case Where::Display:
      EXPECT_EQ(p, block->fpFrameBuffer);
      EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
      break;
    case Where::SystemMemory:
      EXPECT_EQ(p, sysBefore);
      EXPECT_EQ(s.caps(), capsBefore);
      break;
    case Where::Nowhere: EXPECT_EQ(p, 0u); break;
  }
  // A case with memoryCaps of 0 makes no statement here. The system memory case has already
  // compared its complete caps above.
  if (k.memoryCaps) {
    EXPECT_EQ(s.caps() & (DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM), k.memoryCaps);
  }
  if (k.where != Where::Nowhere) {
    // The driver attaches its record wherever the surface ended up, including system memory and
    // surfaces placed by the runtime.
    EXPECT_NE(SurfacePrivateOf(&s.lcl), nullptr);
  }
}

constexpr DWORD kLocal = DDSCAPS_LOCALVIDMEM;
constexpr DWORD kNonLocal = DDSCAPS_NONLOCALVIDMEM;
constexpr DWORD H = DDHAL_DRIVER_HANDLED;
constexpr DWORD NH = DDHAL_DRIVER_NOTHANDLED;

// The same builder is reused under different settings to show what moves a surface.
// OffscreenDisplay on family 4, device 4 goes to the driver's heap by default, while with
// RectAlloc=1 the driver answers not handled and the runtime's framebuffer heap takes it.
const PlaceCase kPlaceCases[] = {
    {.name = "Family4Offscreen",
     .config = Cfg(4, 9),
     .build = Offscreen565,
     .where = Where::Heap,
     .memoryCaps = kLocal},
    {.name = "Family4OffscreenDisplayFormat",
     .config = Cfg(4, 4),
     .build = OffscreenDisplay,
     .where = Where::Heap,
     .memoryCaps = kLocal},
    {.name = "Family4TwentyFourBitsAlignTo12",
     .config = Cfg(4, 9, PSIZE_24BPP),
     .build = Offscreen24,
     .where = Where::Heap,
     .memoryCaps = kLocal,
     .alignment = 12},
    {.name = "Family4VideoPortAlignsTo8",
     .config = Cfg(4, 9),
     .build = VideoPortSurface,
     .where = Where::Heap,
     .memoryCaps = kLocal,
     .alignment = 8},
    {.name = "Family4Texture",
     .config = Cfg(4, 9),
     .build = Texture64,
     .where = Where::Heap,
     .memoryCaps = kLocal},
    {.name = "Family4ZBuffer",
     .config = Cfg(4, 9),
     .build = Z16,
     .where = Where::Heap,
     .memoryCaps = kLocal},
    {.name = "Family4Primary",
     .config = Cfg(4, 9),
     .build = PrimarySurface,
     .where = Where::Display,
     .memoryCaps = kLocal},
    {.name = "Family4SystemMemoryLeftAlone",
     .config = Cfg(4, 9),
     .build = SysMem,
     .where = Where::SystemMemory,
     .memoryCaps = 0},
    {.name = "Family4RectAllocOffscreenByRuntime",
     .config = Cfg(4, 4),
     .setting = "Direct3DHAL.RectAlloc=1",
     .build = OffscreenDisplay,
     .handled = NH,
     .where = Where::RuntimeFramebuffer,
     .memoryCaps = kLocal},
    {.name = "Family4RectAllocTextureSizedForRuntime",
     .config = Cfg(4, 4),
     .setting = "Direct3DHAL.RectAlloc=1",
     .build = Texture64,
     .where = Where::RuntimeFramebuffer,
     .memoryCaps = kLocal},
    {.name = "Family4ForcedAgpTexture",
     .config = Cfg(4, 9, PSIZE_16BPP, DCAPS_AGP),
     .setting = "Direct3DHAL.ForceAGPTextures=1",
     .agp = true,
     .build = Texture64,
     .where = Where::RuntimeAgp,
     .memoryCaps = kNonLocal},
    {.name = "Family4ApplicationAgpTexture",
     .config = Cfg(4, 9, PSIZE_16BPP, DCAPS_AGP),
     .agp = true,
     .build = AppAgpTexture,
     .where = Where::RuntimeAgp,
     .memoryCaps = kNonLocal},
    {.name = "OtherFamilyCodeSizesForRuntime",
     .config = Cfg(7, 7),
     .build = Offscreen565,
     .where = Where::RuntimeFramebuffer,
     .memoryCaps = kLocal},
    {.name = "Family1OffscreenByRuntime",
     .config = Cfg(1, 6),
     .build = OffscreenDisplay,
     .handled = NH,
     .where = Where::RuntimeFramebuffer,
     .memoryCaps = 0},
    {.name = "Family1TextureByRuntime",
     .config = Cfg(1, 6),
     .build = Texture64,
     .handled = NH,
     .where = Where::RuntimeLocalBuffer,
     .memoryCaps = 0},
    {.name = "Family1ZSizedForRuntime",
     .config = Cfg(1, 2),
     .build = Z16,
     .where = Where::RuntimeLocalBuffer,
     .memoryCaps = 0},
    {.name = "Family10OffscreenInHeapUnsized",
     .config = Cfg(10, 7),
     .build = Offscreen565,
     .handled = NH,
     .where = Where::Heap,
     .memoryCaps = kLocal},
    {.name = "Family10Yuy2Overlay",
     .config = Cfg(10, 7),
     .build = Yuy2Overlay,
     .where = Where::Heap,
     .memoryCaps = kLocal},
    {.name = "Family10ForcedAgpTexture",
     .config = Cfg(10, 7, PSIZE_16BPP, DCAPS_AGP),
     .setting = "Direct3DHAL.ForceAGPTextures=1",
     .agp = true,
     .build = Texture64,
     .handled = NH,
     .where = Where::RuntimeAgp,
     .memoryCaps = kNonLocal},
};

INSTANTIATE_TEST_SUITE_P(Surface, SurfacePlacementTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfaceTest, Family4SizesWithThePartialProductsPitch) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  const DDPIXELFORMAT f = sim::Rgb565();
  SurfaceGroup& narrow = dd->Offscreen(100, 50, &f);
  SurfaceGroup& wide = dd->Offscreen(1800, 10, &f);
  ASSERT_EQ(dd->Create(narrow).ddRVal, DD_OK);
  ASSERT_EQ(dd->Create(wide).ddRVal, DD_OK);
  // 100 pixels round up to 128, and 128 * 2 bytes make 256. The block is then described as one
  // line of 50 * 256 bytes, so X carries the total size and Y is 1. The wide surface needs 2048
  // pixels, hence 4096.
  EXPECT_EQ(narrow[0].gbl.lPitch, 256);
  EXPECT_EQ(narrow[0].gbl.dwBlockSizeX, 50u * 256);
  EXPECT_EQ(narrow[0].gbl.dwBlockSizeY, 1u);
  EXPECT_EQ(wide[0].gbl.lPitch, 4096);
  EXPECT_NE(SurfacePrivateOf(&narrow[0].lcl)->dwFlags & SPF_DRIVER_PITCH, 0u);
}

// A width beyond three top units can never be fitted: the surface is
// refused instead of the fit running for ever, and nothing is kept.
TEST_F(SurfaceTest, TooWideSurfaceIsRefusedOnEveryFamily) {
  for (DWORD family : {FAMILY_1, FAMILY_4}) {
    SCOPED_TRACE(family);
    sim::FreshMachine();
    ASSERT_NE(Start(family, family == FAMILY_1 ? 2 : 9), nullptr);
    const DWORD freeBefore = VideoHeapFreeBytes(block);
    const size_t recordsBefore = SharedHeapBlocks();
    const DDPIXELFORMAT f = sim::Rgb565();
    // Both widths are just beyond reach for their top unit: 6200 exceeds 3 * 2048 = 6144 and 4000
    // exceeds 3 * 1024 = 3072. The heights of 2 keep the surfaces small, so lack of memory cannot
    // be the reason for the refusal.
    SurfaceGroup& g = family == FAMILY_1 ? dd->ZBuffer(6200, 2, 16) : dd->Offscreen(4000, 2, &f);
    const CallResult r = dd->Create(g);
    EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, DDERR_TOOBIGWIDTH);
    // Nothing kept means four things: no address, no record pointer in dwReserved1, no heap memory
    // taken and no record left allocated.
    EXPECT_EQ(g[0].vidMem(), 0u);
    EXPECT_EQ(g[0].gbl.dwReserved1, 0u);
    EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
    EXPECT_EQ(SharedHeapBlocks(), recordsBefore);
  }
}

TEST_F(SurfaceTest, PitchCodeTableIsReadOnlyWithinItsEntries) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  DWORD code = 0xABCD;
  // The table is indexed by width / 32, so 8192 reads entry 256 and 1024 reads entry 32. Width
  // 8224 would need entry 257 and is turned down.
  ASSERT_EQ(PitchCodeOfWidth(block, 8192, &code), 1u);
  EXPECT_EQ(code, block->adwPartialProducts[256]);
  ASSERT_EQ(PitchCodeOfWidth(block, 1024, &code), 1u);
  EXPECT_EQ(code, block->adwPartialProducts[32]);
  code = 0xABCD;
  EXPECT_EQ(PitchCodeOfWidth(block, 8224, &code), 0u);
  EXPECT_EQ(PitchCodeOfWidth(block, 0xFFFFFFFFu, &code), 0u);
  // A failed lookup returns 0 and leaves the caller's variable as it was, so callers must test the
  // return value before using the code.
  EXPECT_EQ(code, 0xABCDu);
}

TEST_F(SurfaceTest, TexturesAndOtherSurfacesFillTheHeapFromOppositeEnds) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  SurfaceGroup& t = dd->Texture(64, 64, sim::Argb4444());
  SurfaceGroup& o = dd->Offscreen(64, 64);
  ASSERT_EQ(dd->Create(t).ddRVal, DD_OK);
  ASSERT_EQ(dd->Create(o).ddRVal, DD_OK);
  // Both surfaces are tiny compared with the heap, so lying on different sides of its middle is
  // enough to show that they were taken from different ends.
  const FLATPTR mid = block->fpHeapStart[0] + (block->fpHeapStart[1] - block->fpHeapStart[0]) / 2;
  EXPECT_GT(t[0].vidMem(), mid);
  EXPECT_LT(o[0].vidMem(), mid);
}

TEST_F(SurfaceTest, EmptyRequestAnswersPerFamily) {
  struct Case {
    DWORD family;
    bool rectAlloc;
    DWORD handled;
  };
  for (const Case& k :
       {Case{FAMILY_4, false, H}, Case{FAMILY_4, true, NH}, Case{FAMILY_10, false, NH}}) {
    sim::FreshMachine();
    BoardConfig c = Family(k.family, 9);
    if (k.rectAlloc) SetSetting(c, "Direct3DHAL.RectAlloc", "1");
    ASSERT_NE(Start(c), nullptr);
    // Zero-filled apart from the DirectDraw object, so the request names no surfaces. It goes
    // straight to the callback table because the simulated Create works on a surface group.
    DDHAL_CREATESURFACEDATA r{};
    r.lpDD = &dd->gbl;
    // A value that is not DD_OK, so that finding DD_OK afterwards proves the callback wrote the
    // result itself.
    r.ddRVal = 7;
    EXPECT_EQ(block->ddCallbacks.CreateSurface(&r), k.handled) << k.family << k.rectAlloc;
    if (k.handled == H) {
      EXPECT_EQ(r.ddRVal, DD_OK);
    }
  }
}

// --- Video memory runs out ---

TEST_F(SurfaceTest, TextureGoesToAgpWhenTheHeapIsFull) {
  ASSERT_NE(Start(Agp(FAMILY_4, 9)), nullptr);
  EnableAgp();
  LeaveFree(4096);
  SurfaceGroup& t = dd->Texture(256, 256, sim::Argb4444());
  const CallResult r = dd->Create(t);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_TRUE(InAgp(t[0].vidMem()));
  EXPECT_EQ(t[0].caps() & (kLocal | kNonLocal), kNonLocal);
  ASSERT_EQ(dd->blockRequests.size(), 1u);
  // The runtime is asked exactly once, for 256 lines of 256 * 2 bytes = 131072, far more than the
  // 4096 bytes left in the heap.
  EXPECT_EQ(dd->blockRequests[0], 256u * 512);
}

TEST_F(SurfaceTest, OtherSurfacesAreRefusedWhenTheHeapIsFull) {
  // Runs with and without the AGP heap handed over, to show that AGP memory is no way out for a
  // surface that is not a texture.
  for (bool agp : {false, true}) {
    sim::FreshMachine();
    ASSERT_NE(Start(Agp(FAMILY_4, 9)), nullptr);
    if (agp) EnableAgp();
    LeaveFree(4096);
    SurfaceGroup& o = dd->Offscreen(256, 256);
    const CallResult r = dd->Create(o);
    EXPECT_EQ(r.handled, H);
    EXPECT_EQ(r.ddRVal, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(o[0].vidMem(), 0u);
  }
  // Without an AGP window a texture has nowhere else to go either.
  sim::FreshMachine();
  ASSERT_NE(Start(FAMILY_10, 7), nullptr);
  LeaveFree(4096);
  SurfaceGroup& t = dd->Texture(256, 256, sim::Argb4444());
  EXPECT_EQ(dd->Create(t).ddRVal, DDERR_OUTOFVIDEOMEMORY);
}

// A mip chain whose third level does not fit: the two levels already placed
// and every record of the call are given back.
TEST_F(SurfaceTest, FailedMultiSurfaceCreateGivesBackWhatItPlaced) {
  for (DWORD family : {FAMILY_4, FAMILY_10}) {
    SCOPED_TRACE(family);
    sim::FreshMachine();
    ASSERT_NE(Start(family, family == FAMILY_4 ? 9 : 7), nullptr);
    // Levels of 128K, 32K, 8K and 2K bytes; room for the first two and 4K.
    LeaveFree(128 * 1024 + 32 * 1024 + 4096);
    // Measured after LeaveFree, so the comparison below covers just what this Create took and
    // returned. The third level needs 64 * 128 = 8192 bytes and finds 4096.
    const DWORD freeBefore = VideoHeapFreeBytes(block);
    const size_t recordsBefore = SharedHeapBlocks();
    SurfaceGroup& chain = dd->Texture(256, 256, sim::Rgb565(), 4);
    // Family 10 places these by the pitch the runtime chose.
    for (size_t i = 0; i < chain.size(); ++i) {
      ASSERT_GT(chain[i].gbl.lPitch, 0);
    }
    const CallResult r = dd->Create(chain);
    EXPECT_EQ(r.handled, H);
    EXPECT_EQ(r.ddRVal, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
    EXPECT_EQ(SharedHeapBlocks(), recordsBefore);
    // Covers the two levels that had been placed and the third that failed. Each must lose both
    // its address and its record pointer, or a later Destroy would free the same memory again.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(chain[i].vidMem(), 0u) << i;
      EXPECT_EQ(chain[i].gbl.dwReserved1, 0u) << i;
    }
  }
}

TEST_F(SurfaceTest, NoMemoryForARecordPlacesNothing) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  const DWORD freeBefore = VideoHeapFreeBytes(block);
  SurfaceGroup& o = dd->Offscreen(64, 64);
  // Set after Start and after the surface is built, so the single failing allocation is the
  // driver's record and not something needed for set-up.
  world().failHeapAllocs = 1;
  const CallResult r = dd->Create(o);
  EXPECT_EQ(r.handled, H);
  // Different from the DDERR_OUTOFVIDEOMEMORY of a full heap: here the shortage is of ordinary
  // memory for the record, and the video heap is left untouched.
  EXPECT_EQ(r.ddRVal, E_OUTOFMEMORY);
  EXPECT_EQ(o[0].gbl.dwReserved1, 0u);
  EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
}

// --- The AGP placement rule ---

class SurfaceAgpRuleTest : public SurfaceTest {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so the tests below can use
  // block and dd without checking them again.
  void SetUp() override {
    SurfaceTest::SetUp();
    ASSERT_NE(Start(Agp(FAMILY_4, 9)), nullptr);
    EnableAgp();
  }
  void Select(LONG rule) {
    // The rule state is global and consists of an index and a count of matches left. The reload
    // value makes the first match start from the rule's own count: after one match rule 0 has 1
    // left and rule 2 has 15.
    g.AgpRuleIndex = rule;
    g.AgpRuleRemaining = static_cast<DWORD>(AGP_RULE_RELOAD);
  }
  // Creates a texture; true when it went to AGP memory.
  bool TextureGoesToAgp(DWORD side, const DDPIXELFORMAT& f) {
    SurfaceGroup& t = dd->Texture(side, side, f);
    EXPECT_EQ(dd->Create(t).ddRVal, DD_OK);
    // Wants both signs of AGP placement, the address and the non-local flag, so a surface moved
    // without its caps being updated does not pass. The texture stays allocated, so successive
    // calls in one test add up.
    return InAgp(t[0].vidMem()) && (t[0].caps() & kNonLocal);
  }
};

TEST_F(SurfaceAgpRuleTest, RuleZeroSendsTwoTexturesToAgpThenClears) {
  Select(0);
  const DDPIXELFORMAT f1 = sim::Argb1555();  // chip format 1
  EXPECT_TRUE(TextureGoesToAgp(256, f1));
  EXPECT_EQ(g.AgpRuleIndex, 0);
  EXPECT_EQ(static_cast<LONG>(g.AgpRuleRemaining), 1);
  // Too small for the rule: placed normally, the count unchanged.
  EXPECT_FALSE(TextureGoesToAgp(128, f1));
  EXPECT_EQ(static_cast<LONG>(g.AgpRuleRemaining), 1);
  // Another chip format does not match rule 0.
  EXPECT_FALSE(TextureGoesToAgp(256, sim::Rgb565()));
  EXPECT_EQ(static_cast<LONG>(g.AgpRuleRemaining), 1);
  // The second match uses up the rule. The count reaches 0 and the index goes to AGP_RULE_NONE in
  // the same call, after which the same texture is placed in the driver's heap again.
  EXPECT_TRUE(TextureGoesToAgp(256, f1));
  EXPECT_EQ(g.AgpRuleIndex, AGP_RULE_NONE);
  EXPECT_EQ(g.AgpRuleRemaining, 0u);
  EXPECT_FALSE(TextureGoesToAgp(256, f1));
}

TEST_F(SurfaceAgpRuleTest, RuleTwoTakesAnyFormatBetweenItsSides) {
  Select(2);
  EXPECT_TRUE(TextureGoesToAgp(128, sim::Rgb565()));
  EXPECT_EQ(static_cast<LONG>(g.AgpRuleRemaining), 15);
  // Side 64 is below the rule's range, and a texture that does not match costs nothing: the count
  // is 15 before this call and falls to 14 only with the 256 texture that follows.
  EXPECT_FALSE(TextureGoesToAgp(64, sim::Rgb565()));
  EXPECT_TRUE(TextureGoesToAgp(256, sim::Argb8888()));
  EXPECT_EQ(static_cast<LONG>(g.AgpRuleRemaining), 14);
}

TEST_F(SurfaceAgpRuleTest, ANonTextureMeetingTheRuleIsRefusedAndCounted) {
  Select(0);
  const DDPIXELFORMAT f1 = sim::Argb1555();
  SurfaceGroup& o = dd->Offscreen(256, 256, &f1);
  const CallResult r = dd->Create(o);
  EXPECT_EQ(r.handled, H);
  // The rule forbids the driver's heap and only textures may go to AGP, so an offscreen surface
  // has nowhere to go even though the heap is not full. It still uses up one of the rule's
  // matches.
  EXPECT_EQ(r.ddRVal, DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(o[0].vidMem(), 0u);
  EXPECT_EQ(static_cast<LONG>(g.AgpRuleRemaining), 1);
}

TEST_F(SurfaceAgpRuleTest, BadIndexOrSpentCountClearsTheSelection) {
  // No rule has this index, so the selection is dropped although the count says 5 are left. The
  // second half covers the reverse, a usable index with nothing left. In both the texture itself
  // is created normally.
  g.AgpRuleIndex = 3;
  g.AgpRuleRemaining = 5;
  EXPECT_FALSE(TextureGoesToAgp(256, sim::Argb1555()));
  EXPECT_EQ(g.AgpRuleIndex, AGP_RULE_NONE);
  EXPECT_EQ(g.AgpRuleRemaining, 0u);
  g.AgpRuleIndex = 1;
  g.AgpRuleRemaining = 0;
  EXPECT_FALSE(TextureGoesToAgp(256, sim::Argb1555()));
  EXPECT_EQ(g.AgpRuleIndex, AGP_RULE_NONE);
}

TEST_F(SurfaceTest, SelectedRuleIsIgnoredWithoutAnAgpWindow) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  g.AgpRuleIndex = 0;
  g.AgpRuleRemaining = static_cast<DWORD>(AGP_RULE_RELOAD);
  SurfaceGroup& t = dd->Texture(256, 256, sim::Argb1555());
  EXPECT_EQ(dd->Create(t).ddRVal, DD_OK);
  EXPECT_TRUE(InHeap(t[0].vidMem(), 256 * 512));
  // The selection is not merely skipped but kept whole, with the count still at its reload value,
  // so the rule has not lost a match to a board that cannot follow it.
  EXPECT_EQ(g.AgpRuleIndex, 0);
  EXPECT_EQ(static_cast<LONG>(g.AgpRuleRemaining), AGP_RULE_RELOAD);
}

// --- Palette textures and family-specific sizing ---

TEST_F(SurfaceTest, PaletteTexturesGetLinesFor1024ExtraBytes) {
  struct Case {
    // The extra lines are 1024 bytes divided by the pitch, rounded up: 4 at 256, 8 at 128, 2 at
    // 1000 and 1 at 2048. Device 4 of family 4 adds none.
    DWORD family, device, width, pitch, extraLines;
  };
  for (const Case& k :
       {Case{4, 9, 256, 256, 4}, Case{4, 9, 2048, 2048, 1}, Case{4, 9, 100, 128, 8},
        Case{4, 4, 256, 256, 0}, Case{10, 7, 256, 256, 4}, Case{10, 7, 1000, 1000, 2}}) {
    SCOPED_TRACE(testing::Message() << k.family << "/" << k.device << " width " << k.width);
    sim::FreshMachine();
    ASSERT_NE(Start(k.family, k.device), nullptr);
    SurfaceGroup& t = dd->Texture(k.width, 16, sim::PaletteFormat(8));
    EXPECT_EQ(dd->Create(t).ddRVal, DD_OK);
    EXPECT_EQ(t[0].gbl.lPitch, static_cast<LONG>(k.pitch));
    // The extra lines appear in the block size only, not in the surface's height. The first case
    // asks for (16 + 4) * 256 = 5120 bytes.
    EXPECT_EQ(t[0].gbl.dwBlockSizeX, (16 + k.extraLines) * k.pitch);
  }
}

TEST_F(SurfaceTest, Family1PaletteTextureOnDevice6IsSizedWithTheRuntimesPitch) {
  ASSERT_NE(Start(FAMILY_1, 6), nullptr);
  SurfaceGroup& t = dd->Texture(256, 16, sim::PaletteFormat(8));
  // Read before Create, because this is the pitch the runtime chose and the driver is expected to
  // size the block with it. The single block request at the end shows that the runtime then did
  // the placing.
  const LONG pitch = t[0].gbl.lPitch;
  const CallResult r = dd->Create(t);
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(t[0].gbl.dwBlockSizeX, (16u + 4) * static_cast<DWORD>(pitch));
  ASSERT_EQ(dd->blockRequests.size(), 1u);
}

TEST_F(SurfaceTest, Family1ZBufferIsWidenedTo32Bits) {
  ASSERT_NE(Start(FAMILY_1, 2), nullptr);
  SurfaceGroup& z = dd->ZBuffer(640, 480, 16);
  const CallResult r = dd->Create(z);
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(z[0].gbl.ddpfSurface.dwRGBBitCount, 32u);
  // Widening has to reach the surface and the description handed back alike. With only one of them
  // changed, a caller would step through 2560-byte lines using the 1280 bytes of a 16-bit buffer.
  EXPECT_EQ(z[0].gbl.lPitch, 640 * 4);
  EXPECT_EQ(z.desc.lPitch, 640 * 4);
  EXPECT_NE(z.desc.dwFlags & DDSD_PITCH, 0u);
  const SurfacePrivate* p = SurfacePrivateOf(&z[0].lcl);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->dwFlags & (SPF_Z32 | SPF_DRIVER_PITCH), SPF_Z32 | SPF_DRIVER_PITCH);
  // Already 32 bits deep: not marked as widened.
  SurfaceGroup& z32 = dd->ZBuffer(640, 480, 32);
  ASSERT_EQ(dd->Create(z32).ddRVal, DD_OK);
  EXPECT_EQ(SurfacePrivateOf(&z32[0].lcl)->dwFlags & SPF_Z32, 0u);
}

TEST_F(SurfaceTest, Family10SizesFourCCSurfacesLinearly) {
  ASSERT_NE(Start(FAMILY_10, 7), nullptr);
  SurfaceGroup& y411 = dd->Overlay(300, 20, sim::FourCCFormat(FOURCC_Y411));
  SurfaceGroup& yuy2 = dd->Overlay(300, 20, sim::FourCCFormat(FOURCC_YUY2));
  ASSERT_EQ(dd->Create(y411).ddRVal, DD_OK);
  ASSERT_EQ(dd->Create(yuy2).ddRVal, DD_OK);
  // Linear means width times bytes per pixel without fitting to partial products: 300 * 4 = 1200
  // for Y411 and 300 * 2 = 600 for YUY2. SPF_DRIVER_PITCH therefore stays clear.
  EXPECT_EQ(y411[0].gbl.lPitch, 300 * 4);
  EXPECT_EQ(y411[0].gbl.ddpfSurface.dwRGBBitCount, 32u);
  EXPECT_EQ(yuy2[0].gbl.lPitch, 300 * 2);
  EXPECT_EQ(SurfacePrivateOf(&yuy2[0].lcl)->dwFlags & SPF_DRIVER_PITCH, 0u);
  EXPECT_TRUE(InHeap(yuy2[0].vidMem(), 300 * 2 * 20));

  // 131070-byte lines of 65535 lines do not fit the 32-bit block size: the
  // surface is refused rather than given a block smaller than it spans.
  const DWORD freeBefore = VideoHeapFreeBytes(block);
  SurfaceGroup& huge = dd->Overlay(65535, 65535, sim::FourCCFormat(FOURCC_YUY2));
  const CallResult r = dd->Create(huge);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  // 131070 * 65535 is about 8.59 billion, twice what 32 bits hold, so the product must be checked
  // before it is stored. The error is about size, which tells this apart from a heap that is
  // merely full.
  EXPECT_EQ(r.ddRVal, DDERR_TOOBIGSIZE);
  EXPECT_EQ(huge[0].vidMem(), 0u);
  EXPECT_EQ(huge[0].gbl.dwReserved1, 0u);
  EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
}

// --- Records ---

TEST_F(SurfaceTest, EachSurfaceOfAFlipChainGetsItsOwnRecord) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  SurfaceGroup& chain = dd->FlipChain(2);
  ASSERT_EQ(dd->Create(chain).ddRVal, DD_OK);
  // FlipChain takes the number of back buffers, so 2 gives three surfaces including the front.
  ASSERT_EQ(chain.size(), 3u);
  const SurfacePrivate* seen[3];
  for (size_t i = 0; i < 3; ++i) {
    seen[i] = SurfacePrivateOf(&chain[i].lcl);
    ASSERT_NE(seen[i], nullptr);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  // The back buffers are in the heap, the front buffer is the display.
  EXPECT_EQ(chain[0].vidMem(), block->fpFrameBuffer);
  // A back buffer has the size of the display: 480 lines of 640 * 2 = 1280 bytes.
  EXPECT_TRUE(InHeap(chain[1].vidMem(), 480 * 1280));
  EXPECT_TRUE(InHeap(chain[2].vidMem(), 480 * 1280));
  EXPECT_NE(chain[1].vidMem(), chain[2].vidMem());
}

TEST_F(SurfaceTest, RecreatingASurfaceReusesItsRecordWithFreshFlags) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  SurfaceGroup& t = dd->Texture(64, 64, sim::Argb4444());
  ASSERT_EQ(dd->Create(t).ddRVal, DD_OK);
  SurfacePrivate* first = SurfacePrivateOf(&t[0].lcl);
  ASSERT_NE(first, nullptr);
  dd->SetColorKey(t[0], DDCKEY_SRCBLT, {1, 1});
  first->dwFlags |= SPF_CONVERTED;
  // Frees the heap memory directly instead of calling Destroy, so the record stays attached to the
  // surface. The next Create then meets a surface that has a record but no memory.
  ASSERT_EQ(VideoHeapFree(block, t[0].vidMem()), VH_OK);  // the runtime lost the memory
  ASSERT_EQ(dd->Create(t).ddRVal, DD_OK);
  EXPECT_EQ(SurfacePrivateOf(&t[0].lcl), first);
  // The record is reused but its flags are not: a colour key or conversion mark left from the lost
  // contents would describe memory that has since been replaced.
  EXPECT_EQ(first->dwFlags & (SPF_COLORKEY | SPF_CONVERTED), 0u);
}

TEST_F(SurfaceTest, ForeignRecordIsReplacedOnCreateAndRefusedOnDestroy) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  // Stands in for a record written by someone else. The first word is not the mark that the
  // driver's records start with, and the second lies where their flags would be, so a stray write
  // to either shows up below.
  DWORD foreign[2] = {0x12345678, 0x55};
  SurfaceGroup& o = dd->Offscreen(64, 64);
  // dwReserved1 is a 32-bit field that holds the record's address, so this works only where
  // addresses fit in 32 bits.
  o[0].gbl.dwReserved1 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(foreign));
  ASSERT_EQ(dd->Create(o).ddRVal, DD_OK);
  EXPECT_NE(SurfacePrivateOf(&o[0].lcl), nullptr);
  EXPECT_EQ(foreign[0], 0x12345678u);
  EXPECT_EQ(foreign[1], 0x55u);

  // A surface whose record is another's: destroying it frees nothing.
  SurfaceGroup& other = dd->Offscreen(64, 64);
  ASSERT_EQ(dd->Create(other).ddRVal, DD_OK);
  SurfacePrivate* own = SurfacePrivateOf(&other[0].lcl);
  other[0].gbl.dwReserved1 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(foreign));
  const DWORD freeBefore = VideoHeapFreeBytes(block);
  const FLATPTR at = other[0].vidMem();
  const CallResult r = dd->Destroy(other[0]);
  EXPECT_EQ(r.handled, NH);
  // Not handled together with an error, where a surface the runtime placed gives not handled with
  // DD_OK. The surface keeps its address and its memory, so the destroy can be repeated once the
  // record is right.
  EXPECT_EQ(r.ddRVal, DDERR_GENERIC);
  EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
  EXPECT_EQ(other[0].vidMem(), at);
  EXPECT_EQ(foreign[0], 0x12345678u);
  EXPECT_EQ(foreign[1], 0x55u);
  // Handing the own record back lets the destroy go through.
  other[0].gbl.dwReserved1 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(own));
  EXPECT_EQ(dd->Destroy(other[0]).handled, H);
}

// --- Texture layout ---

struct PatchCase {
  const char* name;
  DWORD family = FAMILY_4, device = 9;
  const char* patchMode;  // nullptr: absent
  // Height has no default, so each case has to state it; it is the dimension that decides between
  // PatchModeOne at 32 lines and TooShort at 16.
  DWORD width = 64, height, extraCaps = 0;
  bool patched;
};

void PrintTo(const PatchCase& k, std::ostream* os) { *os << k.name; }

class SurfacePatchTest : public SurfaceTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(SurfacePatchTest, ChoosesTheTextureLayout) {
  const PatchCase& k = GetParam();
  BoardConfig c = Family(k.family, k.device);
  if (k.patchMode) SetSetting(c, "Direct3DHAL.PatchMode", k.patchMode);
  ASSERT_NE(Start(c), nullptr);
  SurfaceGroup& t = dd->Texture(k.width, k.height, sim::Rgb565(), 1, k.extraCaps);
  // The result is not checked, since family 1 leaves textures to the runtime and answers not
  // handled. What matters is the layout flag in the record.
  dd->Create(t);
  const SurfacePrivate* p = SurfacePrivateOf(&t[0].lcl);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((p->dwFlags & SPF_PATCHED) != 0, k.patched);
  EXPECT_EQ(p->dwFlags & SPF_CONVERTED, 0u);
}

// Mode 1 patches any texture that is tall enough, mode 2 patches none even with ALLOCONLOAD, and
// an absent setting or 3 leaves the choice to ALLOCONLOAD. For family 1 a 64-pixel line at 16 bits
// just reaches 128 bytes, while 32 pixels give 64.
const PatchCase kPatchCases[] = {
    {.name = "PatchModeOne", .patchMode = "1", .height = 32, .patched = true},
    {.name = "TooShort", .patchMode = "1", .height = 16, .patched = false},
    {.name = "PatchModeAbsentWithoutAllocOnLoad",
     .patchMode = nullptr,
     .height = 64,
     .patched = false},
    {.name = "PatchModeAbsentAllocOnLoad",
     .patchMode = nullptr,
     .height = 64,
     .extraCaps = DDSCAPS_ALLOCONLOAD,
     .patched = true},
    {.name = "PatchModeTwo",
     .patchMode = "2",
     .height = 64,
     .extraCaps = DDSCAPS_ALLOCONLOAD,
     .patched = false},
    {.name = "PatchModeThreeReadsAsZero",
     .patchMode = "3",
     .height = 64,
     .extraCaps = DDSCAPS_ALLOCONLOAD,
     .patched = true},
    // Family 1 also needs lines of at least 128 bytes (the runtime's pitch).
    {.name = "Family1WidePitch",
     .family = 1,
     .device = 6,
     .patchMode = "1",
     .height = 64,
     .patched = true},
    {.name = "Family1NarrowPitch",
     .family = 1,
     .device = 6,
     .patchMode = "1",
     .width = 32,
     .height = 64,
     .patched = false},
};

INSTANTIATE_TEST_SUITE_P(Surface, SurfacePatchTest, ::testing::ValuesIn(kPatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfaceTest, ChooseTexturePatchingLeavesOtherSurfacesLayoutAlone) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  SurfaceGroup& o = dd->Offscreen(64, 64);
  // A local record that belongs to no surface, with three flags set, so the exact effect can be
  // read off: for a surface that is not a texture only SPF_CONVERTED is cleared.
  SurfacePrivate record{SURFACE_PRIVATE_MAGIC, SPF_PATCHED | SPF_CONVERTED | SPF_COLORKEY};
  ChooseTexturePatching(block, &record, &o[0].lcl);
  EXPECT_EQ(record.dwFlags, SPF_PATCHED | SPF_COLORKEY);
}

// --- Destroy ---

TEST_F(SurfaceTest, DestroyGivesTheHeapItsMemoryBack) {
  for (DWORD family : {FAMILY_4, FAMILY_10}) {
    SCOPED_TRACE(family);
    sim::FreshMachine();
    ASSERT_NE(Start(family, family == FAMILY_4 ? 9 : 7), nullptr);
    const DWORD freeBefore = VideoHeapFreeBytes(block);
    const size_t recordsBefore = SharedHeapBlocks();
    SurfaceGroup& t = dd->Texture(128, 128, sim::Rgb565(), 3);
    ASSERT_EQ(dd->Create(t).ddRVal, DD_OK);
    ASSERT_LT(VideoHeapFreeBytes(block), freeBefore);
    for (size_t i = 0; i < t.size(); ++i) {
      // Reset before every destroy, so each call has to set the mark itself and cannot pass on
      // what an earlier one left.
      block->bSurfacesChanged = 0;
      const CallResult r = dd->Destroy(t[i]);
      EXPECT_EQ(r.handled, H);
      EXPECT_EQ(r.ddRVal, DD_OK);
      EXPECT_EQ(t[i].vidMem(), 0u);
      EXPECT_EQ(t[i].gbl.dwReserved1, 0u);
      EXPECT_EQ(block->bSurfacesChanged, 1u);
    }
    EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
    EXPECT_EQ(SharedHeapBlocks(), recordsBefore);
    EXPECT_EQ(block->lpBoard->dwFlags & BF_DRIVER_BUSY, 0u);
  }
}

TEST_F(SurfaceTest, DestroyLeavesWhatTheRuntimePlacedToTheRuntime) {
  ASSERT_NE(Start(Agp(FAMILY_4, 9)), nullptr);
  EnableAgp();
  SurfaceGroup& primary = dd->Primary();
  SurfaceGroup& agp = dd->AgpTexture(64, 64, sim::Rgb565());
  SurfaceGroup& sys = dd->SystemMemory(64, 64);
  for (SurfaceGroup* g : {&primary, &agp, &sys}) ASSERT_EQ(dd->Create(*g).ddRVal, DD_OK);
  const DWORD freeBefore = VideoHeapFreeBytes(block);
  const FLATPTR sysMemory = sys[0].vidMem();
  for (SurfaceGroup* g : {&primary, &agp, &sys}) {
    const CallResult r = dd->Destroy((*g)[0]);
    // The driver releases its own record but answers not handled with DD_OK, which leaves the
    // memory for the runtime to free. Answering handled would tell the runtime that this had
    // already been done.
    EXPECT_EQ(r.handled, NH);
    EXPECT_EQ(r.ddRVal, DD_OK);
    EXPECT_EQ((*g)[0].gbl.dwReserved1, 0u);
  }
  EXPECT_EQ(sys[0].vidMem(), sysMemory);
  EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
}

TEST_F(SurfaceTest, DestroyOnRectAllocLeavesTheRuntimesMemory) {
  BoardConfig c = Family(FAMILY_4, 4);
  SetSetting(c, "Direct3DHAL.RectAlloc", "1");
  ASSERT_NE(Start(c), nullptr);
  SurfaceGroup& o = dd->Offscreen(64, 64);
  dd->Create(o);
  ASSERT_TRUE(InRuntimeLocal(o[0].vidMem()));
  const CallResult r = dd->Destroy(o[0]);
  EXPECT_EQ(r.handled, NH) << "the runtime placed it, the runtime frees it";
  EXPECT_EQ(r.ddRVal, DD_OK);
}

// Family 1 at 640 x 480 in 8 bits: at most two flip surfaces exist at once.
TEST_F(SurfaceTest, LowResolutionModeCountsFlipSurfaces) {
  BoardConfig c = Family(FAMILY_1, 2);
  c.mode.pixelSizeCode = PSIZE_8BPP;
  ASSERT_NE(Start(c), nullptr);
  dd->CanCreate(dd->Primary());  // the first surface call settles the mode
  // Set after that first call, which would otherwise overwrite these values when it settles the
  // mode. The count starts at 0 so the limit of two applies to this test's chains alone.
  block->bLowResFlipMode = 1;
  block->dwLowResFlipCount = 0;

  const size_t recordsBefore = SharedHeapBlocks();
  // Front plus two back buffers make three, one over the limit. The whole chain is refused, and
  // surfaces already counted must be taken off again, or the two-surface chain below would not
  // fit.
  SurfaceGroup& three = dd->FlipChain(2);
  const CallResult r = dd->Create(three);
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(block->dwLowResFlipCount, 0u) << "the refused chain counts no surface";
  EXPECT_EQ(SharedHeapBlocks(), recordsBefore);

  SurfaceGroup& two = dd->FlipChain(1);
  dd->Create(two);
  EXPECT_EQ(block->dwLowResFlipCount, 2u);
  dd->Destroy(two[0]);
  dd->Destroy(two[1]);
  EXPECT_EQ(block->dwLowResFlipCount, 0u);
  // A flip surface from before the mode began: the count stays at 0.
  dd->Destroy(two[1]);
  EXPECT_EQ(block->dwLowResFlipCount, 0u);
  SurfaceGroup& again = dd->FlipChain(1);
  EXPECT_EQ(dd->Create(again).handled, NH);
  EXPECT_EQ(block->dwLowResFlipCount, 2u);
}

// --- Colour keys ---

TEST_F(SurfaceTest, SetColorKeyMarksTheRecordOnly) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  SurfaceGroup& t = dd->Texture(64, 64, sim::Rgb565());
  ASSERT_EQ(dd->Create(t).ddRVal, DD_OK);
  const CallResult r = dd->SetColorKey(t[0], DDCKEY_SRCBLT, {0x1234, 0x1234});
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_NE(SurfacePrivateOf(&t[0].lcl)->dwFlags & SPF_COLORKEY, 0u);

  // Without the driver's record there is nothing to mark, and nothing is
  // written through the foreign pointer.
  DWORD foreign[2] = {0x11, 0};
  SurfaceGroup& o = dd->Offscreen(64, 64);
  // Points the surface at memory that is not one of the driver's records. The second word lies
  // where the flags would be, so it would change if the key were marked without checking the
  // record first.
  o[0].gbl.dwReserved1 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(foreign));
  EXPECT_EQ(dd->SetColorKey(o[0], DDCKEY_SRCBLT, {1, 1}).ddRVal, DD_OK);
  EXPECT_EQ(foreign[1], 0u);
  // This surface has not been through Create, so the driver has given it no record. Setting a key
  // still succeeds.
  SurfaceGroup& none = dd->Offscreen(64, 64);
  EXPECT_EQ(dd->SetColorKey(none[0], DDCKEY_SRCBLT, {1, 1}).ddRVal, DD_OK);
}

TEST_F(SurfaceTest, SetColorKeyIsOnlyInTheTablesOfFamilies4And10) {
  for (DWORD family : {FAMILY_1, FAMILY_4, FAMILY_10}) {
    sim::FreshMachine();
    ASSERT_NE(Start(family, 6), nullptr);
    const bool expected = family != FAMILY_1;
    EXPECT_EQ(block->ddSurfaceCallbacks.SetColorKey != nullptr, expected) << family;
    // The runtime learns which entries of a callback table are valid from its flags, so the
    // function pointer and its flag have to appear and disappear together.
    EXPECT_EQ((block->ddSurfaceCallbacks.dwFlags & DDHAL_SURFCB32_SETCOLORKEY) != 0, expected);
    EXPECT_NE(block->ddSurfaceCallbacks.DestroySurface, nullptr);
    EXPECT_NE(block->ddCallbacks.CanCreateSurface, nullptr);
  }
}

// --- Callbacks find their block ---

TEST_F(SurfaceTest, CallbacksFallBackToThePrimaryBlock) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  sim::DirectDraw anonymous(block, false);
  SurfaceGroup& o = anonymous.Offscreen(64, 64);
  EXPECT_EQ(anonymous.Create(o).ddRVal, DD_OK);
  // 64 lines of 64 * 2 bytes. Lying in the heap of this block shows which block the callback fell
  // back to.
  EXPECT_TRUE(InHeap(o[0].vidMem(), 64 * 128));
}

TEST_F(SurfaceTest, AllocateRectBufferPitchesByDevice) {
  struct Case {
    DWORD device, width, sizeCode, pitch;
  };
  // Device 9 fits 1800 pixels to 2048, so 4096 bytes. Device 4 follows a different rule: 1000
  // pixels give 1024 * 2 = 2048, but 1600 is refused although it would need only three partial
  // products.
  for (const Case& k : {Case{9, 1800, PSIZE_16BPP, 4096}, Case{4, 1000, PSIZE_16BPP, 2048},
                        Case{4, 1600, PSIZE_16BPP, 0}, Case{9, 100, PSIZE_24BPP, 384}}) {
    sim::FreshMachine();
    ASSERT_NE(Start(FAMILY_4, k.device), nullptr);
    const DWORD freeBefore = VideoHeapFreeBytes(block);
    DWORD pitch = 0xFFFF;
    const FLATPTR p = AllocateRectBuffer(block, k.width, 10, k.sizeCode, 0, &pitch);
    EXPECT_EQ(pitch, k.pitch) << k.device << " " << k.width;
    if (k.pitch == 0) {
      EXPECT_EQ(p, 0u);
      // A refusal returns address 0 and pitch 0, so there is nothing to check or free.
      continue;
    }
    EXPECT_TRUE(InHeap(p, 10 * k.pitch));
    if (k.sizeCode == PSIZE_24BPP) {
      EXPECT_EQ((p - block->fpFrameBuffer) % 12, 0u);
    }
    FreeRectBuffer(block, p);
    EXPECT_EQ(VideoHeapFreeBytes(block), freeBefore);
  }
}

}  // namespace

namespace {

// Before a surface's memory changes hands, the words still buffered for the
// chip are handed over and run to their end.
TEST_F(SurfaceTest, DestroyHandsBufferedWordsToTheChipAndWaitsForThem) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  ASSERT_EQ(block->lpBoard->dwCommandPath, PATH_DMA);
  SurfaceGroup& o = dd->Offscreen(64, 64);
  ASSERT_EQ(dd->Create(o).ddRVal, DD_OK);  // the first call loaded the 2D state
  sim::Chip* chip = sim::Chip::For(block->lpRegisterWindow);
  ASSERT_NE(chip, nullptr);
  const size_t transfersBefore = chip->transfers.size();
  // Checks the starting point: commands are waiting in the buffer and none has reached the chip by
  // DMA. Without this, the writes seen after Destroy could have been there already.
  ASSERT_TRUE(chip->CoreWrites(sim::Source::Dma).empty()) << "the 2D state is still buffered";
  // Keeps the chip's DMA busy for a while, so a Destroy that handed the words over without waiting
  // would return with the transfer still running and fail the DmaBusy check.
  chip->HoldDma(5000);
  const CallResult r = dd->Destroy(o[0]);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_GT(chip->transfers.size(), transfersBefore);
  EXPECT_FALSE(chip->CoreWrites(sim::Source::Dma).empty());
  EXPECT_FALSE(chip->DmaBusy());
  EXPECT_EQ(block->lpBoard->dwFlags & BF_DRIVER_BUSY, 0u);
}

}  // namespace

namespace {

// The busy flag shares its word with flags the kernel side sets: Destroy
// changes only its own bit, and leaves a busy flag that an outer holder (a
// component holding the driver lock) set before the call.
TEST_F(SurfaceTest, DestroyLeavesTheBusyFlagOfAnOuterHolderAndTheKernelFlags) {
  ASSERT_NE(Start(FAMILY_4, 9), nullptr);
  SurfaceGroup& o = dd->Offscreen(64, 64);
  ASSERT_EQ(dd->Create(o).ddRVal, DD_OK);
  BoardBlock* board = block->lpBoard;
  // Sets the flags as an outer holder and the kernel side would have left them. BF_FLIP_DONE
  // shares the word with the busy bit, so a Destroy that wrote back a stale or cleared word would
  // lose it.
  board->dwFlags = board->dwFlags | BF_DRIVER_BUSY | BF_FLIP_DONE;
  const DWORD before = board->dwFlags;
  const CallResult r = dd->Destroy(o[0]);
  EXPECT_EQ(r.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(board->dwFlags, before) << "the outer holder's busy flag and BF_FLIP_DONE stay";
  // Takes back just the two bits set by hand, so the board is torn down without a busy flag that
  // nobody would release.
  board->dwFlags = board->dwFlags & ~(BF_DRIVER_BUSY | BF_FLIP_DONE);
}

}  // namespace
