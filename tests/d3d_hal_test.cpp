// Direct3D HAL initialisation: the device description and texture formats
// each family and device reports, the settings that change them, and the
// callback table, as the runtime finds them in the DriverBlock.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "d3d/lifecycle.h"
#include "tests/d3d_fixture.h"

namespace {

using Settings = std::vector<std::pair<const char*, const char*>>;

// A format as "flags/bits/R/G/B/A" in hex, for readable lists.
std::string Describe(const DDSURFACEDESC& d) {
  // The longest possible text is 55 characters plus the terminator (five hex words of 8 digits, a
  // 10-digit decimal and five slashes), so 80 bytes never truncate a description.
  char text[80];
  const DDPIXELFORMAT& p = d.ddpfPixelFormat;
  // The bit count is printed in decimal and the other five fields in hex without prefix or
  // padding. The expected strings must be spelled the same way, because formats are compared as
  // text.
  snprintf(text, sizeof text, "%x/%u/%x/%x/%x/%x", p.dwFlags, p.dwRGBBitCount, p.dwRBitMask,
           p.dwGBitMask, p.dwBBitMask, p.dwRGBAlphaBitMask);
  return text;
}
// The flags come first: 40 is plain RGB, 41 adds an alpha channel, and 48 and 60 are RGB with a
// 4-bit or 8-bit palette index, whose masks are all 0. So 40/16/7c00/3e0/1f/0 is 16 bits with 5
// each for red, green and blue, and no alpha.
const char* const k555 = "40/16/7c00/3e0/1f/0";
const char* const k888 = "40/32/ff0000/ff00/ff/0";
const char* const kPal4 = "48/4/0/0/0/0";
const char* const kPal8 = "60/8/0/0/0/0";
const char* const k332 = "40/8/e0/1c/3/0";
// One alpha bit (80), two red (60), three green (1c) and two blue (3) fill the 8 bits, where k332
// gives the top bit to red instead.
const char* const k1232 = "41/8/60/1c/3/80";
const char* const k1555 = "41/16/7c00/3e0/1f/8000";
const char* const k4444 = "41/16/f00/f0/f/f000";
const char* const k8888 = "41/32/ff0000/ff00/ff/ff000000";
const char* const k565 = "40/16/f800/7e0/1f/0";

class D3DHalTest : public D3DTest {
 protected:
  // Keeps the driver's own order, so a comparison also fails when two formats are swapped. With a
  // count of 0 the loop never touches lpTextureFormats, which is null for a device without
  // textures.
  std::vector<std::string> Formats() {
    const D3DHAL_GLOBALDRIVERDATA& d = DriverData();
    std::vector<std::string> out;
    for (DWORD i = 0; i < d.dwNumTextureFormats; ++i)
      out.push_back(Describe(d.lpTextureFormats[i]));
    return out;
  }
  // The registry key matters once a test has several boards at the same time: each then gets a key
  // of its own, so that settings stored for one are not read for another.
  static sim::BoardConfig Board(DWORD family, DWORD device, DWORD displayCaps = 0,
                                const char* key = "Zuvex") {
    sim::BoardConfig c = Family(family, device);
    c.displayCaps = displayCaps;
    c.registryKey = key;
    return c;
  }
};

// --- Device descriptions ---

// A row gives the words that differ from family 4's device 9 without settings.
struct CapsCase {
  const char* name;
  DWORD family, device;
  DWORD displayCaps = 0;
  Settings settings = {};
  // AGP adds 0x1000 (0x165b) and NoDrawPrim takes away 0x400 (0x25b).
  DWORD devCaps = 0x65b;
  // The settings clear single bits here: SolvenkaMip 0 clears raster bit 0x2000 and cuts the
  // filters from 0x3f to 0x3, DisableAntiAlias clears raster bit 0x800, and DisablePOW2 clears
  // texture bit 0x2.
  DWORD raster = 0x2ab9, filter = 0x3f, shade = 0xc728a, textureCaps = 0xf, alphaCmp = 0;
  // DirectDraw's depth bits run downwards: 0x400 is 16 bits, 0x200 is 24 and 0x100 is 32. So 0x700
  // means all three, and 0x500 means 16 and 32 without 24.
  DWORD renderDepths = 0x700, zDepths = 0x400;
  // Compared with the driver block's own bAntialiasCaps rather than with a field of the
  // description. It must agree with raster bit 0x800, which is absent from each row that has 0
  // here.
  DWORD antialias = 1;
};

// GoogleTest finds this overload through the parameter's namespace and prints the row's name when
// a test fails. Without it the report would dump the bytes of the struct.
void PrintTo(const CapsCase& k, std::ostream* os) { *os << k.name; }

// Designated initialisers must follow the order of the members, and a member left out keeps its
// family-4 default. The GouraudAlpha rows show which setting wins over shade bit 0x4000: Quality 0
// clears it (0xc728a becomes 0xc328a), GouraudAlpha 1 keeps it even then, 2 clears it without
// Quality, and 3 counts as not set, so Quality decides.
const CapsCase kCapsCases[] = {
    {.name = "Family4Dev9", .family = FAMILY_4, .device = 9},
    {.name = "Family4Dev4Agp",
     .family = FAMILY_4,
     .device = 4,
     .displayCaps = DCAPS_AGP,
     .devCaps = 0x165b},
    {.name = "Family4QualityZero",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.Quality", "0"}},
     .shade = 0xc328a},
    {.name = "Family4GouraudAlpha1OverQuality",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.Quality", "0"}, {"Direct3DHAL.GouraudAlpha", "1"}}},
    {.name = "Family4GouraudAlpha2",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.GouraudAlpha", "2"}},
     .shade = 0xc328a},
    {.name = "Family4GouraudAlpha3Ignored",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.Quality", "0"}, {"Direct3DHAL.GouraudAlpha", "3"}},
     .shade = 0xc328a},
    {.name = "Family4NoMip",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.SolvenkaMip", "0"}},
     .raster = 0xab9,
     .filter = 0x3},
    {.name = "Family4MipOne",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.SolvenkaMip", "1"}}},
    {.name = "Family4NoAntialias",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.DisableAntiAlias", "1"}},
     .raster = 0x22b9,
     .antialias = 0},
    {.name = "Family4NoPow2",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.DisablePOW2", "1"}},
     .textureCaps = 0xd},
    {.name = "Family4NoDrawPrim",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.NoDrawPrim", "1"}},
     .devCaps = 0x25b},
    {.name = "Family10",
     .family = FAMILY_10,
     .device = 0x20,
     .alphaCmp = 0xff,
     .renderDepths = 0x500},
    {.name = "Family10AgpQualityIgnored",
     .family = FAMILY_10,
     .device = 0x20,
     .displayCaps = DCAPS_AGP,
     .settings = {{"Direct3DHAL.Quality", "0"}, {"Direct3DHAL.SolvenkaMip", "0"}},
     .devCaps = 0x165b,
     .alphaCmp = 0xff,
     .renderDepths = 0x500},
    {.name = "Family10NoAntialias",
     .family = FAMILY_10,
     .device = 0x20,
     .settings = {{"Direct3DHAL.DisableAntiAlias", "2"}},
     .raster = 0x22b9,
     .alphaCmp = 0xff,
     .renderDepths = 0x500,
     .antialias = 0},
    // Family 1 has no patches but device 6's mip filters; AGP and the
    // settings leave it alone.
    {.name = "Family1Dev1",
     .family = FAMILY_1,
     .device = 1,
     .displayCaps = DCAPS_AGP,
     .settings = {{"Direct3DHAL.NoDrawPrim", "0"}},
     .devCaps = 0x20f,
     .raster = 0xb1,
     .filter = 0,
     .shade = 0xc228a,
     .textureCaps = 0,
     .renderDepths = 0x500,
     .zDepths = 0x100,
     .antialias = 0},
    {.name = "Family1Dev2",
     .family = FAMILY_1,
     .device = 2,
     .devCaps = 0x25b,
     .raster = 0x2b1,
     .filter = 0x3,
     .renderDepths = 0x500,
     .zDepths = 0x500,
     .antialias = 0},
    {.name = "Family1Dev6",
     .family = FAMILY_1,
     .device = 6,
     .devCaps = 0x25b,
     .raster = 0x2b1,
     .renderDepths = 0x500,
     .zDepths = 0x500,
     .antialias = 0},
};

class D3DHalCapsTest : public D3DHalTest, public testing::WithParamInterface<CapsCase> {};

TEST_P(D3DHalCapsTest, ReportsTheFamilysCaps) {
  const CapsCase& k = GetParam();
  // Start returns null when DriverInit fails, and DriverData reads through the block, so the test
  // has to stop here rather than carry on.
  ASSERT_TRUE(Start(Board(k.family, k.device, k.displayCaps), true, k.settings));
  const D3DHAL_GLOBALDRIVERDATA& d = DriverData();
  EXPECT_EQ(d.dwSize, 192u);
  const D3DDEVICEDESC& caps = d.hwCaps;
  EXPECT_EQ(caps.dwSize, 172u);
  // The flags and the colour model (2, RGB) are the same for every family and setting, so they are
  // literals here and not columns of the table.
  EXPECT_EQ(caps.dwFlags, 0x1e3u);
  EXPECT_EQ(caps.dcmColorModel, 2u);
  EXPECT_EQ(caps.dwDevCaps, k.devCaps);
  const D3DPRIMCAPS& tri = caps.dpcTriCaps;
  EXPECT_EQ(tri.dwRasterCaps, k.raster);
  EXPECT_EQ(tri.dwTextureFilterCaps, k.filter);
  EXPECT_EQ(tri.dwShadeCaps, k.shade);
  EXPECT_EQ(tri.dwTextureCaps, k.textureCaps);
  EXPECT_EQ(tri.dwAlphaCmpCaps, k.alphaCmp);
  EXPECT_EQ(tri.dwStippleWidth, 8u);
  EXPECT_EQ(caps.dwDeviceRenderBitDepth, k.renderDepths);
  EXPECT_EQ(caps.dwDeviceZBufferBitDepth, k.zDepths);
  EXPECT_EQ(block->bAntialiasCaps, k.antialias);
  // The line caps are never patched.
  const D3DDEVICEDESC& t = D3DCapsTemplates[k.family == FAMILY_10  ? CAPS_FAMILY10
                                            : k.family == FAMILY_4 ? CAPS_FAMILY4
                                            : k.device == 1        ? CAPS_FAMILY1_DEVICE1
                                                                   : CAPS_FAMILY1_DEVICES2_6];
  // The template is picked by family, and within family 1 by device, with 2 and 6 sharing one.
  // Comparing the whole struct catches a setting that was applied to the line caps along with the
  // triangle caps.
  EXPECT_EQ(std::memcmp(&caps.dpcLineCaps, &t.dpcLineCaps, sizeof(D3DPRIMCAPS)), 0);
  EXPECT_EQ(caps.dtcTransformCaps.dwSize, 8u);
  EXPECT_EQ(caps.dlcLightingCaps.dwSize, 16u);
  EXPECT_EQ(d.dwNumVertices, 0u);
  EXPECT_EQ(d.dwNumClipVertices, 0u);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(D3DHal, D3DHalCapsTest, testing::ValuesIn(kCapsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Texture formats ---

struct FormatCase {
  const char* name;
  DWORD family, device;
  Settings settings = {};
  // In the order the driver must report them. An empty list means the device has no texturing at
  // all: no format array and no TextureCreate entry.
  std::vector<std::string> formats;
};

void PrintTo(const FormatCase& k, std::ostream* os) { *os << k.name; }

// Every list that is not empty starts with k555 and ends with k565; optional formats go in
// between. Settings can only do what the device allows: EnableLUTTextures 0 removes kPal4 from
// device 4, but 1 does not add it to device 9, and family 1 keeps kPal4 even with 0.
// DisableAlphaTextures drops each format with an alpha mask, so device 4 with 8-bit textures keeps
// k332 and loses k1232.
const FormatCase kFormatCases[] = {
    {.name = "Dev9", .family = FAMILY_4, .device = 9, .formats = {k555, k1555, k4444, k565}},
    {.name = "Dev9LutStaysOff",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.EnableLUTTextures", "1"}},
     .formats = {k555, k1555, k4444, k565}},
    {.name = "Dev3d07",
     .family = FAMILY_4,
     .device = 0x3d07,
     .formats = {k555, kPal4, kPal8, k1555, k4444, k565}},
    {.name = "Dev4", .family = FAMILY_4, .device = 4, .formats = {k555, kPal4, k1555, k4444, k565}},
    {.name = "Dev4NoLut",
     .family = FAMILY_4,
     .device = 4,
     .settings = {{"Direct3DHAL.EnableLUTTextures", "0"}},
     .formats = {k555, k1555, k4444, k565}},
    {.name = "Dev3d04EightBit",
     .family = FAMILY_4,
     .device = 0x3d04,
     .settings = {{"Direct3DHAL.Enable8BitRGBTextures", "1"}},
     .formats = {k555, kPal4, k332, k1232, k1555, k4444, k565}},
    {.name = "Dev4EightBitNoAlpha",
     .family = FAMILY_4,
     .device = 4,
     .settings = {{"Direct3DHAL.Enable8BitRGBTextures", "1"},
                  {"Direct3DHAL.DisableAlphaTextures", "1"}},
     .formats = {k555, kPal4, k332, k565}},
    {.name = "Dev9TrueColour",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.EnableTrueColorTextures", "1"}},
     .formats = {k555, k888, k1555, k4444, k8888, k565}},
    {.name = "Dev9TrueColourNoAlpha",
     .family = FAMILY_4,
     .device = 9,
     .settings = {{"Direct3DHAL.EnableTrueColorTextures", "1"},
                  {"Direct3DHAL.DisableAlphaTextures", "1"}},
     .formats = {k555, k888, k565}},
    {.name = "Family10EightBitNeedsTheDevice",
     .family = FAMILY_10,
     .device = 0x20,
     .settings = {{"Direct3DHAL.Enable8BitRGBTextures", "1"}},
     .formats = {k555, k1555, k4444, k565}},
    {.name = "Family1Dev2",
     .family = FAMILY_1,
     .device = 2,
     .formats = {k555, kPal4, k1555, k4444, k565}},
    {.name = "Family1Dev6",
     .family = FAMILY_1,
     .device = 6,
     .formats = {k555, kPal4, kPal8, k1555, k4444, k565}},
    {.name = "Family1Dev2EightBitTrueColour",
     .family = FAMILY_1,
     .device = 2,
     .settings = {{"Direct3DHAL.Enable8BitRGBTextures", "1"},
                  {"Direct3DHAL.EnableTrueColorTextures", "1"},
                  {"Direct3DHAL.EnableLUTTextures", "0"}},
     .formats = {k555, kPal4, k332, k1232, k1555, k4444, k8888, k565}},
    {.name = "Family1Dev1", .family = FAMILY_1, .device = 1, .formats = {}},
    {.name = "Family1UnknownDevice", .family = FAMILY_1, .device = 3, .formats = {}},
};

class D3DHalFormatTest : public D3DHalTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(D3DHalFormatTest, ListsTheDevicesFormats) {
  const FormatCase& k = GetParam();
  ASSERT_TRUE(Start(Board(k.family, k.device), true, k.settings));
  EXPECT_EQ(Formats(), k.formats);
  const D3DHAL_GLOBALDRIVERDATA& d = DriverData();
  const D3DHAL_CALLBACKS& cb = Hal();
  // The checks after this block read through lpTextureFormats, which is null here, so the case has
  // to end inside it.
  if (k.formats.empty()) {
    EXPECT_EQ(d.lpTextureFormats, nullptr);
    EXPECT_EQ(cb.TextureCreate, nullptr);
    return;
  }
  // The list lies in the driver block itself, so each board has its own. The array is
  // MAX_TEXTURE_FORMATS long whatever the count, which is why the loop below may read past
  // dwNumTextureFormats.
  EXPECT_EQ(d.lpTextureFormats, reinterpret_cast<DDSURFACEDESC*>(block->ddsdTextureFormats));
  // Every entry carries the common part; those past the count only that.
  for (DWORD i = 0; i < MAX_TEXTURE_FORMATS; ++i) {
    const DDSURFACEDESC& e = d.lpTextureFormats[i];
    EXPECT_EQ(e.dwSize, 108u);
    EXPECT_EQ(e.dwFlags, DDSD_CAPS | DDSD_PIXELFORMAT);
    EXPECT_EQ(e.ddpfPixelFormat.dwSize, 32u);
    EXPECT_EQ(e.ddsCaps.dwCaps, DDSCAPS_TEXTURE);
    // The three words are ORed so that one comparison fails if any of them is not 0.
    EXPECT_EQ(e.dwWidth | e.dwHeight | e.ddpfPixelFormat.dwFourCC, 0u);
    // Device 9 without settings reports 4 formats, for example, so its entries from index 4 on
    // must have a bit count of 0.
    if (i >= d.dwNumTextureFormats) {
      EXPECT_EQ(e.ddpfPixelFormat.dwRGBBitCount, 0u) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(D3DHal, D3DHalFormatTest, testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The callback table and the memory behind it ---

TEST_F(D3DHalTest, TableAndDataLiveInKernelMemoryTheBlockOwns) {
  ASSERT_TRUE(Start(Board(FAMILY_4, 9)));
  // Words 0 and 1 hold the handles of the two allocations, words 2 and 3 their linear addresses in
  // the same order, and words 4 and 5 stay 0.
  const DWORD* mem = block->d3dHalMemory;
  EXPECT_EQ(block->lpD3DHalOut[0], reinterpret_cast<void*>(mem[2]));
  EXPECT_EQ(block->lpD3DHalOut[1], reinterpret_cast<void*>(mem[3]));
  EXPECT_EQ(block->lpD3DHalOut[2], nullptr);
  EXPECT_EQ(mem[4] | mem[5], 0u);
  std::vector<DWORD> sizes;
  // Only blocks whose address the driver block holds are collected. If one of them were not a live
  // allocation, its size would be missing and the comparison after the loop would fail.
  for (const sim::KernelMemoryBlock& m : world().kernelMemory) {
    if (m.linear != mem[2] && m.linear != mem[3]) continue;
    EXPECT_EQ(m.handle, m.linear == mem[2] ? mem[0] : mem[1]);
    sizes.push_back(m.bytes);
  }
  // The driver data (192 bytes) comes before the callback table (140 bytes), and each allocation
  // is exactly as large as the dwSize its structure reports.
  EXPECT_EQ(sizes, (std::vector<DWORD>{192, 140}));

  const D3DHAL_CALLBACKS& cb = Hal();
  EXPECT_EQ(cb.dwSize, 140u);
  // The table stores untyped DDHAL_CALLBACK pointers while each entry point takes its own data
  // struct, hence the casts.
  EXPECT_EQ(cb.ContextCreate, reinterpret_cast<DDHAL_CALLBACK>(ContextCreate));
  EXPECT_EQ(cb.ContextDestroy, reinterpret_cast<DDHAL_CALLBACK>(ContextDestroy));
  EXPECT_EQ(cb.ContextDestroyAll, reinterpret_cast<DDHAL_CALLBACK>(ContextDestroyAll));
  EXPECT_EQ(cb.GetState, nullptr);
  // Reserved words stay 0.
  for (DWORD w : cb.dwReserved14) EXPECT_EQ(w, 0u);
  for (DWORD w : cb.dwReserved25) EXPECT_EQ(w, 0u);
}

TEST_F(D3DHalTest, DisabledHalGivesNothingAndAllocatesNothing) {
  // Start must still succeed: switching off Direct3D leaves the rest of the driver working.
  ASSERT_TRUE(Start(Board(FAMILY_4, 9), true, {{"Direct3DHAL.Disable", "1"}}));
  EXPECT_EQ(block->lpD3DHalOut[0], nullptr);
  EXPECT_EQ(block->lpD3DHalOut[1], nullptr);
  EXPECT_EQ(block->lpD3DHalOut[2], nullptr);
  EXPECT_TRUE(world().kernelMemory.empty());
}

TEST_F(D3DHalTest, AllocationFailureLeavesTheOutputsZeroAndNothingHeld) {
  // The count is how many allocations succeed before one fails. With 0 the first is refused; with
  // 1 the driver data is already held when the callback table is refused, so the set-up has to
  // release it again.
  for (int before : {0, 1}) {
    SCOPED_TRACE(before ? "callback table refused" : "driver data refused");
    // Each round needs a machine without boards, and the failure settings go in after this call
    // because it starts a fresh one.
    Restart();
    world().allocationsBeforeFailing = before;
    world().failAllocations = 1;
    ASSERT_TRUE(Start(Board(FAMILY_4, 9)));
    EXPECT_EQ(block->lpD3DHalOut[0], nullptr);
    EXPECT_EQ(block->lpD3DHalOut[1], nullptr);
    // The handles must be cleared as well as the addresses, or the block would still name memory
    // that was given back.
    for (DWORD w : block->d3dHalMemory) EXPECT_EQ(w, 0u);
    EXPECT_TRUE(world().kernelMemory.empty());
  }
}

TEST_F(D3DHalTest, ZeroAddressCountsAsNoMemory) {
  world().allocReturnsZero = true;
  ASSERT_TRUE(Start(Board(FAMILY_10, 0x20)));
  EXPECT_EQ(block->lpD3DHalOut[0], nullptr);
  EXPECT_EQ(block->lpD3DHalOut[1], nullptr);
}

// A board or display initialised after another never inherits what the
// other's settings or hardware added.
TEST_F(D3DHalTest, ASecondBoardDoesNotInheritTheFirstsCaps) {
  sim::BoardConfig first = Board(FAMILY_4, 9, DCAPS_AGP, "First");
  SetSetting(first, "Direct3DHAL.DisableAntiAlias", "1");
  // There is no Restart between the boards in this test, so whatever the library keeps in globals
  // survives from one to the next. After each Start, block and DriverData refer to the newest
  // board.
  ASSERT_TRUE(Start(first));
  EXPECT_EQ(DriverData().hwCaps.dwDevCaps, 0x165bu);
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwRasterCaps, 0x22b9u);

  sim::BoardConfig second = Board(FAMILY_4, 9, 0, "Second");
  SetSetting(second, "Direct3DHAL.NoDrawPrim", "1");
  SetSetting(second, "Direct3DHAL.SolvenkaMip", "0");
  ASSERT_TRUE(Start(second));
  // Had the first board's changes stuck, this would read 0x125b (AGP's 0x1000 still set) and the
  // raster caps 0x2b9 (0x800 still missing).
  EXPECT_EQ(DriverData().hwCaps.dwDevCaps, 0x25bu) << "no AGP, no DrawPrimitive";
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwRasterCaps, 0xab9u) << "antialiasing, no LOD bias";
  EXPECT_EQ(block->bAntialiasCaps, 1u);

  // A board without settings has to get the full defaults back, which shows that the second
  // board's cleared bits did not last either.
  ASSERT_TRUE(Start(Board(FAMILY_4, 9, 0, "Third")));
  EXPECT_EQ(DriverData().hwCaps.dwDevCaps, 0x65bu);
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwTextureFilterCaps, 0x3fu);

  // Device 6 must come before device 2. Both start from the same template, and only device 6 gets
  // the mip filters, so a patch written into the template itself would show up as 0x3f on device
  // 2.
  ASSERT_TRUE(Start(Board(FAMILY_1, 6, 0, "Fourth")));
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwTextureFilterCaps, 0x3fu);
  ASSERT_TRUE(Start(Board(FAMILY_1, 2, 0, "Fifth")));
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwTextureFilterCaps, 0x3u) << "device 6's mip filters";
}

// The ContextTable is cleared once per load: a later board's set-up keeps
// the contexts the first one's runtime made.
TEST_F(D3DHalTest, LaterSetUpsKeepTheContextTable) {
  ASSERT_TRUE(Start(Board(FAMILY_4, 9, 0, "First")));
  D3DContext* ctx = NewContext();
  ASSERT_NE(ctx, nullptr);
  // The next Start replaces block, so the first board's pointer is saved for the last check.
  DriverBlock* first = block;
  ASSERT_TRUE(Start(Board(FAMILY_10, 0x20, 0, "Second")));
  // The first context made after loading has handle 1, so its entry must still hold the same
  // pointer after the second board's set-up.
  EXPECT_EQ(g.ContextTable[1], ctx);
  EXPECT_EQ(ctx->lpDriverBlock, first);
}

}  // namespace
