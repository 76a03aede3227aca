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
  char text[80];
  const DDPIXELFORMAT& p = d.ddpfPixelFormat;
  snprintf(text, sizeof text, "%x/%u/%x/%x/%x/%x", p.dwFlags, p.dwRGBBitCount, p.dwRBitMask,
           p.dwGBitMask, p.dwBBitMask, p.dwRGBAlphaBitMask);
  return text;
}
const char* const k555 = "40/16/7c00/3e0/1f/0";
const char* const k888 = "40/32/ff0000/ff00/ff/0";
const char* const kPal4 = "48/4/0/0/0/0";
const char* const kPal8 = "60/8/0/0/0/0";
const char* const k332 = "40/8/e0/1c/3/0";
const char* const k1232 = "41/8/60/1c/3/80";
const char* const k1555 = "41/16/7c00/3e0/1f/8000";
const char* const k4444 = "41/16/f00/f0/f/f000";
const char* const k8888 = "41/32/ff0000/ff00/ff/ff000000";
const char* const k565 = "40/16/f800/7e0/1f/0";

class D3DHalTest : public D3DTest {
 protected:
  std::vector<std::string> Formats() {
    const D3DHAL_GLOBALDRIVERDATA& d = DriverData();
    std::vector<std::string> out;
    for (DWORD i = 0; i < d.dwNumTextureFormats; ++i)
      out.push_back(Describe(d.lpTextureFormats[i]));
    return out;
  }
  static sim::BoardConfig Board(DWORD family, DWORD device, DWORD displayCaps = 0,
                                const char* key = "Zuvex") {
    sim::BoardConfig c = Family(family, device);
    c.displayCaps = displayCaps;
    c.registryKey = key;
    return c;
  }
};

// --- Device descriptions ---

struct CapsCase {
  const char* name;
  DWORD family, device, displayCaps;
  Settings settings;
  DWORD devCaps, raster, filter, shade, textureCaps, alphaCmp, renderDepths, zDepths;
  DWORD antialias;
};

void PrintTo(const CapsCase& k, std::ostream* os) { *os << k.name; }

// clang-format off
const CapsCase kCapsCases[] = {
    {"Family4Dev9", FAMILY_4, 9, 0, {}, 0x65b, 0x2ab9, 0x3f, 0xc728a, 0xf, 0, 0x700, 0x400, 1},
    {"Family4Dev4Agp", FAMILY_4, 4, DCAPS_AGP, {}, 0x165b, 0x2ab9, 0x3f, 0xc728a, 0xf, 0, 0x700,
     0x400, 1},
    {"Family4QualityZero", FAMILY_4, 9, 0, {{"Direct3DHAL.Quality", "0"}}, 0x65b, 0x2ab9, 0x3f,
     0xc328a, 0xf, 0, 0x700, 0x400, 1},
    {"Family4GouraudAlpha1OverQuality", FAMILY_4, 9, 0,
     {{"Direct3DHAL.Quality", "0"}, {"Direct3DHAL.GouraudAlpha", "1"}}, 0x65b, 0x2ab9, 0x3f,
     0xc728a, 0xf, 0, 0x700, 0x400, 1},
    {"Family4GouraudAlpha2", FAMILY_4, 9, 0, {{"Direct3DHAL.GouraudAlpha", "2"}}, 0x65b, 0x2ab9,
     0x3f, 0xc328a, 0xf, 0, 0x700, 0x400, 1},
    {"Family4GouraudAlpha3Ignored", FAMILY_4, 9, 0,
     {{"Direct3DHAL.Quality", "0"}, {"Direct3DHAL.GouraudAlpha", "3"}}, 0x65b, 0x2ab9, 0x3f,
     0xc328a, 0xf, 0, 0x700, 0x400, 1},
    {"Family4NoMip", FAMILY_4, 9, 0, {{"Direct3DHAL.SolvenkaMip", "0"}}, 0x65b, 0xab9, 0x3, 0xc728a,
     0xf, 0, 0x700, 0x400, 1},
    {"Family4MipOne", FAMILY_4, 9, 0, {{"Direct3DHAL.SolvenkaMip", "1"}}, 0x65b, 0x2ab9, 0x3f,
     0xc728a, 0xf, 0, 0x700, 0x400, 1},
    {"Family4NoAntialias", FAMILY_4, 9, 0, {{"Direct3DHAL.DisableAntiAlias", "1"}}, 0x65b, 0x22b9,
     0x3f, 0xc728a, 0xf, 0, 0x700, 0x400, 0},
    {"Family4NoPow2", FAMILY_4, 9, 0, {{"Direct3DHAL.DisablePOW2", "1"}}, 0x65b, 0x2ab9, 0x3f,
     0xc728a, 0xd, 0, 0x700, 0x400, 1},
    {"Family4NoDrawPrim", FAMILY_4, 9, 0, {{"Direct3DHAL.NoDrawPrim", "1"}}, 0x25b, 0x2ab9, 0x3f,
     0xc728a, 0xf, 0, 0x700, 0x400, 1},
    {"Family10", FAMILY_10, 0x20, 0, {}, 0x65b, 0x2ab9, 0x3f, 0xc728a, 0xf, 0xff, 0x500, 0x400, 1},
    {"Family10AgpQualityIgnored", FAMILY_10, 0x20, DCAPS_AGP,
     {{"Direct3DHAL.Quality", "0"}, {"Direct3DHAL.SolvenkaMip", "0"}}, 0x165b, 0x2ab9, 0x3f,
     0xc728a, 0xf, 0xff, 0x500, 0x400, 1},
    {"Family10NoAntialias", FAMILY_10, 0x20, 0, {{"Direct3DHAL.DisableAntiAlias", "2"}}, 0x65b,
     0x22b9, 0x3f, 0xc728a, 0xf, 0xff, 0x500, 0x400, 0},
    // Family 1 has no patches but device 6's mip filters; AGP and the
    // settings leave it alone.
    {"Family1Dev1", FAMILY_1, 1, DCAPS_AGP, {{"Direct3DHAL.NoDrawPrim", "0"}}, 0x20f, 0xb1, 0, 0xc228a,
     0, 0, 0x500, 0x100, 0},
    {"Family1Dev2", FAMILY_1, 2, 0, {}, 0x25b, 0x2b1, 0x3, 0xc728a, 0xf, 0, 0x500, 0x500, 0},
    {"Family1Dev6", FAMILY_1, 6, 0, {}, 0x25b, 0x2b1, 0x3f, 0xc728a, 0xf, 0, 0x500, 0x500, 0},
};
// clang-format on

class D3DHalCapsTest : public D3DHalTest, public testing::WithParamInterface<CapsCase> {};

TEST_P(D3DHalCapsTest, ReportsTheFamilysCaps) {
  const CapsCase& k = GetParam();
  ASSERT_TRUE(Start(Board(k.family, k.device, k.displayCaps), true, k.settings));
  const D3DHAL_GLOBALDRIVERDATA& d = DriverData();
  EXPECT_EQ(d.dwSize, 192u);
  const D3DDEVICEDESC& caps = d.hwCaps;
  EXPECT_EQ(caps.dwSize, 172u);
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
  EXPECT_EQ(std::memcmp(&caps.dpcLineCaps, &t.dpcLineCaps, sizeof(D3DPRIMCAPS)), 0);
  EXPECT_EQ(caps.dtcTransformCaps.dwSize, 8u);
  EXPECT_EQ(caps.dlcLightingCaps.dwSize, 16u);
  EXPECT_EQ(d.dwNumVertices, 0u);
  EXPECT_EQ(d.dwNumClipVertices, 0u);
}

INSTANTIATE_TEST_SUITE_P(D3DHal, D3DHalCapsTest, testing::ValuesIn(kCapsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Texture formats ---

struct FormatCase {
  const char* name;
  DWORD family, device;
  Settings settings;
  std::vector<std::string> formats;
};

void PrintTo(const FormatCase& k, std::ostream* os) { *os << k.name; }

// clang-format off
const FormatCase kFormatCases[] = {
    {"Dev9", FAMILY_4, 9, {}, {k555, k1555, k4444, k565}},
    {"Dev9LutStaysOff", FAMILY_4, 9, {{"Direct3DHAL.EnableLUTTextures", "1"}}, {k555, k1555, k4444, k565}},
    {"Dev3d07", FAMILY_4, 0x3d07, {}, {k555, kPal4, kPal8, k1555, k4444, k565}},
    {"Dev4", FAMILY_4, 4, {}, {k555, kPal4, k1555, k4444, k565}},
    {"Dev4NoLut", FAMILY_4, 4, {{"Direct3DHAL.EnableLUTTextures", "0"}}, {k555, k1555, k4444, k565}},
    {"Dev3d04EightBit", FAMILY_4, 0x3d04, {{"Direct3DHAL.Enable8BitRGBTextures", "1"}},
     {k555, kPal4, k332, k1232, k1555, k4444, k565}},
    {"Dev4EightBitNoAlpha", FAMILY_4, 4,
     {{"Direct3DHAL.Enable8BitRGBTextures", "1"}, {"Direct3DHAL.DisableAlphaTextures", "1"}},
     {k555, kPal4, k332, k565}},
    {"Dev9TrueColour", FAMILY_4, 9, {{"Direct3DHAL.EnableTrueColorTextures", "1"}},
     {k555, k888, k1555, k4444, k8888, k565}},
    {"Dev9TrueColourNoAlpha", FAMILY_4, 9,
     {{"Direct3DHAL.EnableTrueColorTextures", "1"}, {"Direct3DHAL.DisableAlphaTextures", "1"}},
     {k555, k888, k565}},
    {"Family10EightBitNeedsTheDevice", FAMILY_10, 0x20, {{"Direct3DHAL.Enable8BitRGBTextures", "1"}},
     {k555, k1555, k4444, k565}},
    {"Family1Dev2", FAMILY_1, 2, {}, {k555, kPal4, k1555, k4444, k565}},
    {"Family1Dev6", FAMILY_1, 6, {}, {k555, kPal4, kPal8, k1555, k4444, k565}},
    {"Family1Dev2EightBitTrueColour", FAMILY_1, 2,
     {{"Direct3DHAL.Enable8BitRGBTextures", "1"},
      {"Direct3DHAL.EnableTrueColorTextures", "1"},
      {"Direct3DHAL.EnableLUTTextures", "0"}},
     {k555, kPal4, k332, k1232, k1555, k4444, k8888, k565}},
    {"Family1Dev1", FAMILY_1, 1, {}, {}},
    {"Family1UnknownDevice", FAMILY_1, 3, {}, {}},
};
// clang-format on

class D3DHalFormatTest : public D3DHalTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(D3DHalFormatTest, ListsTheDevicesFormats) {
  const FormatCase& k = GetParam();
  ASSERT_TRUE(Start(Board(k.family, k.device), true, k.settings));
  EXPECT_EQ(Formats(), k.formats);
  const D3DHAL_GLOBALDRIVERDATA& d = DriverData();
  const D3DHAL_CALLBACKS& cb = Hal();
  if (k.formats.empty()) {
    EXPECT_EQ(d.lpTextureFormats, nullptr);
    EXPECT_EQ(cb.TextureCreate, nullptr);
    return;
  }
  EXPECT_EQ(d.lpTextureFormats, reinterpret_cast<DDSURFACEDESC*>(block->ddsdTextureFormats));
  // Every entry carries the common part; those past the count only that.
  for (DWORD i = 0; i < MAX_TEXTURE_FORMATS; ++i) {
    const DDSURFACEDESC& e = d.lpTextureFormats[i];
    EXPECT_EQ(e.dwSize, 108u);
    EXPECT_EQ(e.dwFlags, DDSD_CAPS | DDSD_PIXELFORMAT);
    EXPECT_EQ(e.ddpfPixelFormat.dwSize, 32u);
    EXPECT_EQ(e.ddsCaps.dwCaps, DDSCAPS_TEXTURE);
    EXPECT_EQ(e.dwWidth | e.dwHeight | e.ddpfPixelFormat.dwFourCC, 0u);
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
  const DWORD* mem = block->d3dHalMemory;
  EXPECT_EQ(block->lpD3DHalOut[0], reinterpret_cast<void*>(mem[2]));
  EXPECT_EQ(block->lpD3DHalOut[1], reinterpret_cast<void*>(mem[3]));
  EXPECT_EQ(block->lpD3DHalOut[2], nullptr);
  EXPECT_EQ(mem[4] | mem[5], 0u);
  std::vector<DWORD> sizes;
  for (const sim::KernelMemoryBlock& m : world().kernelMemory) {
    if (m.linear != mem[2] && m.linear != mem[3]) continue;
    EXPECT_EQ(m.handle, m.linear == mem[2] ? mem[0] : mem[1]);
    sizes.push_back(m.bytes);
  }
  EXPECT_EQ(sizes, (std::vector<DWORD>{192, 140}));

  const D3DHAL_CALLBACKS& cb = Hal();
  EXPECT_EQ(cb.dwSize, 140u);
  EXPECT_EQ(cb.ContextCreate, reinterpret_cast<DDHAL_CALLBACK>(ContextCreate));
  EXPECT_EQ(cb.ContextDestroy, reinterpret_cast<DDHAL_CALLBACK>(ContextDestroy));
  EXPECT_EQ(cb.ContextDestroyAll, reinterpret_cast<DDHAL_CALLBACK>(ContextDestroyAll));
  EXPECT_EQ(cb.GetState, nullptr);
  // Reserved words stay 0.
  for (DWORD w : cb.dwReserved14) EXPECT_EQ(w, 0u);
  for (DWORD w : cb.dwReserved25) EXPECT_EQ(w, 0u);
}

TEST_F(D3DHalTest, DisabledHalGivesNothingAndAllocatesNothing) {
  ASSERT_TRUE(Start(Board(FAMILY_4, 9), true, {{"Direct3DHAL.Disable", "1"}}));
  EXPECT_EQ(block->lpD3DHalOut[0], nullptr);
  EXPECT_EQ(block->lpD3DHalOut[1], nullptr);
  EXPECT_EQ(block->lpD3DHalOut[2], nullptr);
  EXPECT_TRUE(world().kernelMemory.empty());
}

TEST_F(D3DHalTest, AllocationFailureLeavesTheOutputsZeroAndNothingHeld) {
  for (int before : {0, 1}) {
    SCOPED_TRACE(before ? "callback table refused" : "driver data refused");
    Restart();
    world().allocationsBeforeFailing = before;
    world().failAllocations = 1;
    ASSERT_TRUE(Start(Board(FAMILY_4, 9)));
    EXPECT_EQ(block->lpD3DHalOut[0], nullptr);
    EXPECT_EQ(block->lpD3DHalOut[1], nullptr);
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
  ASSERT_TRUE(Start(first));
  EXPECT_EQ(DriverData().hwCaps.dwDevCaps, 0x165bu);
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwRasterCaps, 0x22b9u);

  sim::BoardConfig second = Board(FAMILY_4, 9, 0, "Second");
  SetSetting(second, "Direct3DHAL.NoDrawPrim", "1");
  SetSetting(second, "Direct3DHAL.SolvenkaMip", "0");
  ASSERT_TRUE(Start(second));
  EXPECT_EQ(DriverData().hwCaps.dwDevCaps, 0x25bu) << "no AGP, no DrawPrimitive";
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwRasterCaps, 0xab9u) << "antialiasing, no LOD bias";
  EXPECT_EQ(block->bAntialiasCaps, 1u);

  ASSERT_TRUE(Start(Board(FAMILY_4, 9, 0, "Third")));
  EXPECT_EQ(DriverData().hwCaps.dwDevCaps, 0x65bu);
  EXPECT_EQ(DriverData().hwCaps.dpcTriCaps.dwTextureFilterCaps, 0x3fu);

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
  DriverBlock* first = block;
  ASSERT_TRUE(Start(Board(FAMILY_10, 0x20, 0, "Second")));
  EXPECT_EQ(g.ContextTable[1], ctx);
  EXPECT_EQ(ctx->lpDriverBlock, first);
}

}  // namespace
