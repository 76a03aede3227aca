// The DirectDraw HAL description, the callback tables and GetDriverInfo, per
// family, device, AGP, chip revision and display mode.
#include <cstring>
#include <ostream>
#include <vector>

#include "tests/fixture.h"

namespace {

using sim::BoardConfig;

// One board set-up and the capability words expected from it. Members with an initializer may be
// left out of a table entry; the table uses designated initializers, which must follow the order
// of declaration.
struct CapsCase {
  const char* name;
  DWORD family, device, revision = 0, pixelSize, redMask, displayCaps = 0;
  const char* setting = nullptr;  // "Name=value" or nullptr
  DWORD caps, caps2, ckeyCaps, fxCaps, ddsCaps, zBitDepths;
  DWORD maxOverlays = 0, currOverlays = 0, maxVideoPorts = 0;
};

void PrintTo(const CapsCase& k, std::ostream* os) { *os << k.name; }

class HalInfoTest : public BoardTest, public ::testing::WithParamInterface<CapsCase> {};

// Builds the board from the case, runs DriverInit and compares the finished DDHALINFO. The words
// that vary come from the case, and those common to all the cases are spelled out at the end.
TEST_P(HalInfoTest, ReportsTheFamilysCapabilities) {
  const CapsCase& k = GetParam();
  BoardConfig c = Family(k.family, k.device);
  c.chipRevision = k.revision;
  c.mode.pixelSizeCode = k.pixelSize;
  c.mode.redMask = k.redMask;
  c.displayCaps = k.displayCaps;
  AddBoard(c);
  if (k.setting) {
    // Split at the first '=': "Direct3DHAL.ReportTransparency=1" gives the name up to the sign and
    // the value "1". The setting has to be in place before DriverInit runs, since the block is
    // filled in there.
    std::string s = k.setting;
    SetSetting(c, s.substr(0, s.find('=')), s.substr(s.find('=') + 1));
  }
  DriverBlock* block = DriverInit(world().boards[0]->contexts[0]);
  ASSERT_NE(block, nullptr);
  const DDHALINFO& hal = block->ddHalInfo;
  const DDCORECAPS& cc = hal.ddCaps;
  EXPECT_EQ(hal.dwSize, 460u);
  EXPECT_EQ(cc.dwCaps, k.caps);
  EXPECT_EQ(cc.dwCaps2, k.caps2);
  EXPECT_EQ(cc.dwCKeyCaps, k.ckeyCaps);
  EXPECT_EQ(cc.dwFXCaps, k.fxCaps);
  EXPECT_EQ(cc.ddsCaps.dwCaps, k.ddsCaps);
  EXPECT_EQ(cc.dwZBufferBitDepths, k.zBitDepths);
  EXPECT_EQ(cc.dwMaxVisibleOverlays, k.maxOverlays);
  EXPECT_EQ(cc.dwCurrVisibleOverlays, k.currOverlays);
  EXPECT_EQ(cc.dwMaxVideoPorts, k.maxVideoPorts);
  EXPECT_EQ(cc.dwCurrVideoPorts, 0u);
  // Common to every family.
  EXPECT_EQ(cc.dwAlphaBltConstBitDepths, 0x3800u);
  EXPECT_EQ(cc.dwAlphaBltPixelBitDepths, 0x4800u);
  EXPECT_EQ(cc.dwAlphaBltSurfaceBitDepths, 0x7800u);
  EXPECT_EQ(cc.dwSVBCaps, 0x40u);
  EXPECT_EQ(cc.dwSVBCKeyCaps, 0u);
  EXPECT_EQ(cc.dwSVBFXCaps, 0u);
  // A bitmap of 256 raster operations, 32 to a word. SRCCOPY is operation 0xCC, that is 204 = 6 *
  // 32 + 12, so it is bit 12 of word 6; WHITENESS is 0xFF, bit 31 of word 7, and BLACKNESS is bit
  // 0 of word 0.
  const DWORD rops[8] = {1, 0, 0, 0, 0, 0, 1u << 12, 1u << 31};  // BLACKNESS, SRCCOPY, WHITENESS
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cc.dwRops[i], rops[i]) << i;
    EXPECT_EQ(cc.dwSVBRops[i], rops[i]) << i;
    EXPECT_EQ(cc.dwVSBRops[i], 0u);
    EXPECT_EQ(cc.dwSSBRops[i], 0u);
  }
  // The words are joined with OR, so a single comparison with 0 demands that each of them is zero.
  EXPECT_EQ(cc.dwVSBCaps | cc.dwSSBCaps | cc.dwVSBCKeyCaps | cc.dwSSBFXCaps, 0u);
  EXPECT_EQ(hal.dwFlags & DDHALINFO_GETDRIVERINFOSET, DDHALINFO_GETDRIVERINFOSET);
  EXPECT_EQ(hal.GetDriverInfo, &GetDriverInfo);
}

constexpr DWORD kAgp = DCAPS_AGP;
// Neighbouring entries differ in one input, so the changed bits show its effect. Going from 565 to
// 555 on device 9 adds 0x1000000 to caps and 0x10 to ckeyCaps. On family 1 device 2 the
// transparency setting adds 0x400000 and key caps 0x600 for the value 1, but nothing for 2. Family
// 7 covers the answer for a family the driver does not know.
const CapsCase kCapsCases[] = {
    {.name = "f1dev1",
     .family = 1,
     .device = 1,
     .pixelSize = 1,
     .redMask = 0xF800,
     .caps = 0x948204C1,
     .caps2 = 0x800,
     .ckeyCaps = 0,
     .fxCaps = 0,
     .ddsCaps = 0x23252,
     .zBitDepths = 0x500},
    {.name = "f1dev2",
     .family = 1,
     .device = 2,
     .pixelSize = 1,
     .redMask = 0xF800,
     .caps = 0x948204C1,
     .caps2 = 0x800,
     .ckeyCaps = 0,
     .fxCaps = 0,
     .ddsCaps = 0x23252,
     .zBitDepths = 0x500},
    {.name = "f1dev2transparency",
     .family = 1,
     .device = 2,
     .pixelSize = 1,
     .redMask = 0xF800,
     .setting = "Direct3DHAL.ReportTransparency=1",
     .caps = 0x94C204C1,
     .caps2 = 0x800,
     .ckeyCaps = 0x600,
     .fxCaps = 0,
     .ddsCaps = 0x23252,
     .zBitDepths = 0x500},
    {.name = "f1dev2transparency2",
     .family = 1,
     .device = 2,
     .pixelSize = 1,
     .redMask = 0xF800,
     .setting = "Direct3DHAL.ReportTransparency=2",
     .caps = 0x948204C1,
     .caps2 = 0x800,
     .ckeyCaps = 0,
     .fxCaps = 0,
     .ddsCaps = 0x23252,
     .zBitDepths = 0x500},
    {.name = "f1dev6",
     .family = 1,
     .device = 6,
     .pixelSize = 1,
     .redMask = 0xF800,
     .displayCaps = kAgp,
     .caps = 0x94C206C1,
     .caps2 = 0x800,
     .ckeyCaps = 0x600,
     .fxCaps = 0x3FCC0,
     .ddsCaps = 0x423252,
     .zBitDepths = 0x500},
    {.name = "f4dev9_565",
     .family = 4,
     .device = 9,
     .pixelSize = 1,
     .redMask = 0xF800,
     .caps = 0x94C26FC1,
     .caps2 = 0x18A4,
     .ckeyCaps = 0xE00,
     .fxCaps = 0x7FBFCC0,
     .ddsCaps = 0x84232D2,
     .zBitDepths = 0x400,
     .maxOverlays = 10,
     .currOverlays = 1,
     .maxVideoPorts = 1},
    {.name = "f4dev9_555",
     .family = 4,
     .device = 9,
     .pixelSize = 1,
     .redMask = 0x7C00,
     .caps = 0x95C26FC1,
     .caps2 = 0x18A4,
     .ckeyCaps = 0xE10,
     .fxCaps = 0x7FBFCC0,
     .ddsCaps = 0x84232D2,
     .zBitDepths = 0x400,
     .maxOverlays = 10,
     .currOverlays = 1,
     .maxVideoPorts = 1},
    {.name = "f4dev9_32agp",
     .family = 4,
     .device = 9,
     .pixelSize = 2,
     .redMask = 0,
     .displayCaps = kAgp,
     .caps = 0x95C26FC1,
     .caps2 = 0x1AA4,
     .ckeyCaps = 0xE10,
     .fxCaps = 0x7FBFCC0,
     .ddsCaps = 0x384232D2,
     .zBitDepths = 0x400,
     .maxOverlays = 10,
     .currOverlays = 1,
     .maxVideoPorts = 1},
    {.name = "f4dev4_8bpp",
     .family = 4,
     .device = 4,
     .pixelSize = 0,
     .redMask = 0,
     .caps = 0x94C207C1,
     .caps2 = 0x1880,
     .ckeyCaps = 0xE00,
     .fxCaps = 0x3FCC0,
     .ddsCaps = 0x423252,
     .zBitDepths = 0x400},
    {.name = "f4noMip",
     .family = 4,
     .device = 4,
     .pixelSize = 0,
     .redMask = 0,
     .setting = "Direct3DHAL.SolvenkaMip=0",
     .caps = 0x94C207C1,
     .caps2 = 0x1880,
     .ckeyCaps = 0xE00,
     .fxCaps = 0x3FCC0,
     .ddsCaps = 0x23252,
     .zBitDepths = 0x400},
    {.name = "f4mipOne",
     .family = 4,
     .device = 4,
     .pixelSize = 0,
     .redMask = 0,
     .setting = "Direct3DHAL.SolvenkaMip=1",
     .caps = 0x94C207C1,
     .caps2 = 0x1880,
     .ckeyCaps = 0xE00,
     .fxCaps = 0x3FCC0,
     .ddsCaps = 0x423252,
     .zBitDepths = 0x400},
    {.name = "f10rev0",
     .family = 10,
     .device = 0x20,
     .pixelSize = 2,
     .redMask = 0,
     .caps = 0x94C207C1,
     .caps2 = 0x1880,
     .ckeyCaps = 0xE00,
     .fxCaps = 0x3FCC0,
     .ddsCaps = 0x423252,
     .zBitDepths = 0x400},
    {.name = "f10rev10agp",
     .family = 10,
     .device = 0x20,
     .revision = 10,
     .pixelSize = 2,
     .redMask = 0,
     .displayCaps = kAgp,
     .caps = 0x95C26FC1,
     .caps2 = 0x1AA4,
     .ckeyCaps = 0xE10,
     .fxCaps = 0x7FBFCC0,
     .ddsCaps = 0x384232D2,
     .zBitDepths = 0x400,
     .maxOverlays = 1,
     .maxVideoPorts = 1},
    {.name = "unknownFamily",
     .family = 7,
     .device = 1,
     .pixelSize = 1,
     .redMask = 0xF800,
     .caps = 0x148204C1,
     .caps2 = 0x800,
     .ckeyCaps = 0,
     .fxCaps = 0,
     .ddsCaps = 0x22252,
     .zBitDepths = 0},
};

// The case name is the test's suffix, so two entries with the same name would be rejected by
// GoogleTest.
INSTANTIATE_TEST_SUITE_P(Families, HalInfoTest, ::testing::ValuesIn(kCapsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every flag bit the tables set must have an entry behind it.
void ExpectNoEmptyFlaggedEntry(DWORD flags, const DDHAL_CALLBACK* entries, DWORD count) {
  // Reads the callback members as an array from the first one on, with flag bit i belonging to
  // entry i. This relies on the members lying side by side in the structure in the order of their
  // bits.
  for (DWORD i = 0; i < count; ++i)
    if (flags & (1u << i)) {
      EXPECT_NE(entries[i], nullptr) << "flag bit " << i << " has no entry";
    }
  // A bit at position count or above would have no entry at all. The count must stay below 32, as
  // a shift by the full width is undefined; the callers pass at most 16.
  EXPECT_EQ(flags >> count, 0u);
}

TEST_F(BoardTest, CallbackTablesNeverFlagAnEmptyEntry) {
  // Pairs of family and device. They include the two ids that offer Unlock, 9 and 0x3d07, and the
  // unknown family 7, whose tables must be consistent too.
  const DWORD families[][2] = {{1, 1}, {1, 2},      {1, 6},     {4, 4},
                               {4, 9}, {4, 0x3d07}, {10, 0x20}, {7, 1}};
  for (const auto& f : families) {
    sim::FreshMachine();
    DriverBlock* block = Init(Family(f[0], f[1]));
    ASSERT_NE(block, nullptr);
    const DDHAL_DDCALLBACKS& cb = block->ddCallbacks;
    const DDHAL_DDSURFACECALLBACKS& sc = block->ddSurfaceCallbacks;
    EXPECT_EQ(cb.dwSize, 0x30u);
    EXPECT_EQ(sc.dwSize, 0x40u);
    // The counts follow from the sizes checked above: 0x30 bytes less two 4-byte header words
    // leave 10 entries of 4 bytes, and 0x40 bytes leave 14.
    ExpectNoEmptyFlaggedEntry(cb.dwFlags, &cb.DestroyDriver, 10);
    ExpectNoEmptyFlaggedEntry(sc.dwFlags, &sc.DestroySurface, 14);
    // Entries the tables never offer.
    EXPECT_EQ(cb.DestroyDriver, nullptr);
    EXPECT_EQ(cb.SetMode, nullptr);
    EXPECT_EQ(sc.SetClipList, nullptr);
    EXPECT_EQ(sc.SetPalette, nullptr);
    if (f[0] == 1) {
      EXPECT_EQ(sc.SetColorKey, nullptr);
      EXPECT_EQ(sc.UpdateOverlay, nullptr);
      // The mask 0xC50 covers Unlock, SetColorKey, UpdateOverlay and SetOverlayPosition. A null
      // pointer alone would not be enough, since the runtime goes by the flag bits.
      EXPECT_EQ(sc.dwFlags & 0xC50u, 0u) << "family 1 offers no key, overlay or unlock";
    }
    // Unlock is tied to these two device ids, not to family 4: device 4 must leave the entry
    // empty.
    if (!(f[0] == 4 && (f[1] == 9 || f[1] == 0x3d07))) {
      EXPECT_EQ(sc.Unlock, nullptr);
    }
    if (f[0] == 7) {
      EXPECT_EQ(sc.Blt, nullptr);
    }
    // The description has to point at the tables inside this same block, not at a shared copy,
    // because the tables differ from board to board.
    EXPECT_EQ(block->ddHalInfo.lpDDCallbacks, &block->ddCallbacks);
    EXPECT_EQ(block->ddHalInfo.lpDDSurfaceCallbacks, &block->ddSurfaceCallbacks);
  }
}

// --- GetDriverInfo ---

class GetDriverInfoTest : public BoardTest {
 protected:
  // Sends one request and keeps the answer in buffer. The block travels as a 32-bit context value,
  // so its address has to fit in a DWORD; a null block becomes context 0.
  DDHAL_GETDRIVERINFODATA Ask(DriverBlock* block, const GUID& guid, DWORD expected) {
    // The buffer is larger than the largest record asked for, 72 bytes, and is refilled on each
    // call. Bytes still holding 0xEE afterwards are taken as not written.
    buffer.assign(256, 0xEE);
    DDHAL_GETDRIVERINFODATA r{};
    r.dwSize = sizeof r;
    r.guidInfo = guid;
    r.dwExpectedSize = expected;
    r.lpvData = buffer.data();
    r.dwContext = static_cast<DWORD>(reinterpret_cast<uintptr_t>(block));
    // A value that is neither DD_OK nor the expected error, so an answer that was not set is
    // noticed.
    r.ddRVal = 12345;
    EXPECT_EQ(GetDriverInfo(&r), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    return r;
  }
  // Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
  // trouble. It shows the last Ask alone, so a record has to be taken before the next request.
  template <typename T>
  T Record() const {
    T t;
    memcpy(&t, buffer.data(), sizeof t);
    return t;
  }
  // Checks from the given offset to the end: Untouched(0) means nothing was written,
  // Untouched(size) that the copy did not run past the record.
  bool Untouched(size_t from) const {
    for (size_t i = from; i < buffer.size(); ++i)
      if (buffer[i] != 0xEE) return false;
    return true;
  }
  std::vector<BYTE> buffer;
};

// First asks for each record with its exact size, then goes through the odd requests: a short
// buffer, a wrong size for a caps record, an unknown GUID and a missing data pointer.
TEST_F(GetDriverInfoTest, RecordSizesAndCopyRules) {
  DriverBlock* block = Init(Family(FAMILY_4, 9));
  ASSERT_NE(block, nullptr);
  struct {
    const GUID* guid;
    DWORD size;
  } records[] = {
      {&GUID_D3DCallbacks2, 28}, {&GUID_MiscellaneousCallbacks, 24}, {&GUID_VideoPortCallbacks, 72},
      {&GUID_VideoPortCaps, 72}, {&GUID_ColorControlCallbacks, 12},  {&GUID_KernelCallbacks, 16},
      {&GUID_KernelCaps, 12},    {&GUID_D3DExtendedCaps, 36}};
  for (const auto& rec : records) {
    auto r = Ask(block, *rec.guid, rec.size);
    EXPECT_EQ(r.ddRVal, DD_OK);
    EXPECT_EQ(r.dwActualSize, rec.size);
    DWORD dwSize;
    // These records begin with their own size, which must agree with both the size asked for and
    // the size reported back.
    memcpy(&dwSize, buffer.data(), 4);
    EXPECT_EQ(dwSize, rec.size);
    EXPECT_TRUE(Untouched(rec.size));
  }
  // A short buffer gets a short copy, the full size is reported.
  auto r = Ask(block, GUID_D3DCallbacks2, 8);
  EXPECT_EQ(r.ddRVal, DD_OK);
  // The caller learns from dwActualSize that 28 bytes exist although 8 were copied, and the bytes
  // from offset 8 on stay as they were.
  EXPECT_EQ(r.dwActualSize, 28u);
  EXPECT_TRUE(Untouched(8));
  // The caps records want their exact size.
  r = Ask(block, GUID_KernelCaps, 16);
  // Even a buffer larger than the 12-byte record is refused, so the rule is equality and not a
  // minimum. VideoPortCaps below is refused for 64 instead of 72.
  EXPECT_EQ(r.ddRVal, DDERR_CURRENTLYNOTAVAIL);
  EXPECT_TRUE(Untouched(0));
  r = Ask(block, GUID_VideoPortCaps, 64);
  EXPECT_EQ(r.ddRVal, DDERR_CURRENTLYNOTAVAIL);
  EXPECT_TRUE(Untouched(0));
  // An unknown GUID.
  GUID other = GUID_D3DCallbacks2;
  // Changing just the last byte shows that the whole GUID is compared, not merely its leading
  // part.
  other.Data4[7] ^= 0xff;
  r = Ask(block, other, 28);
  EXPECT_EQ(r.ddRVal, DDERR_CURRENTLYNOTAVAIL);
  EXPECT_TRUE(Untouched(0));
  // No data pointer: nothing written anywhere, nothing claimed.
  DDHAL_GETDRIVERINFODATA n{};
  n.guidInfo = GUID_KernelCaps;
  // The GUID, the size and the context are all valid here, so the null data pointer is the one
  // cause left for the refusal.
  n.dwExpectedSize = 12;
  n.dwContext = static_cast<DWORD>(reinterpret_cast<uintptr_t>(block));
  EXPECT_EQ(GetDriverInfo(&n), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
  EXPECT_EQ(n.ddRVal, DDERR_CURRENTLYNOTAVAIL);
}

TEST_F(GetDriverInfoTest, FixedRecords) {
  DriverBlock* block = Init(Family(FAMILY_4, 9));
  ASSERT_NE(block, nullptr);
  Ask(block, GUID_KernelCaps, 12);
  auto kc = Record<DDKERNELCAPS>();
  EXPECT_EQ(kc.dwCaps, 0x17Fu);
  EXPECT_EQ(kc.dwIRQCaps, 4u);
  Ask(block, GUID_VideoPortCaps, 72);
  auto vp = Record<DDVIDEOPORTCAPS>();
  EXPECT_EQ(vp.dwFlags, 0x7Bu);
  EXPECT_EQ(vp.dwMaxWidth, 2048u);
  EXPECT_EQ(vp.dwMaxVBIWidth, 2048u);
  EXPECT_EQ(vp.dwMaxHeight, 2048u);
  EXPECT_EQ(vp.dwVideoPortID, 0u);
  EXPECT_EQ(vp.dwCaps, 0xADFu);
  EXPECT_EQ(vp.dwFX, 0x7033Eu);
  EXPECT_EQ(vp.dwNumAutoFlipSurfaces, 2u);
  EXPECT_EQ(vp.dwAlignVideoPortBoundary, 4u);
  EXPECT_EQ(vp.dwAlignVideoPortCropWidth, 4u);
  EXPECT_EQ(vp.dwPreshrinkXStep, 1u);
  EXPECT_EQ(vp.dwPreshrinkYStep, 1u);
  // Joined with OR so that one check covers three fields which must all be 0.
  EXPECT_EQ(vp.dwNumVBIAutoFlipSurfaces | vp.dwNumPreferredAutoflip | vp.wNumFilterTapsX, 0u);
}

TEST_F(GetDriverInfoTest, ExtendedCapsPerFamily) {
  // Family 1 appears twice because its texture limit depends on the device: 4096 on device 2 and
  // 8192 on device 6. The unknown family reports zero limits, though its record still carries the
  // size 36.
  struct {
    DWORD family, device, texMax, stipMin, stipMax;
  } cases[] = {{1, 2, 4096, 1, 32},
               {1, 6, 8192, 1, 32},
               {4, 9, 2048, 8, 8},
               {10, 0x20, 8192, 32, 32},
               {7, 1, 0, 0, 0}};
  for (const auto& k : cases) {
    sim::FreshMachine();
    DriverBlock* block = Init(Family(k.family, k.device));
    ASSERT_NE(block, nullptr);
    Ask(block, GUID_D3DExtendedCaps, 36);
    auto x = Record<D3DHAL_D3DEXTENDEDCAPS>();
    EXPECT_EQ(x.dwSize, 36u);
    EXPECT_EQ(x.dwMaxTextureWidth, k.texMax) << k.family;
    EXPECT_EQ(x.dwMaxTextureHeight, k.texMax);
    // The minimum is 1 wherever textures are offered and 0 where the maximum is 0 as well.
    EXPECT_EQ(x.dwMinTextureWidth, k.texMax ? 1u : 0u);
    EXPECT_EQ(x.dwMinStippleWidth, k.stipMin);
    EXPECT_EQ(x.dwMaxStippleHeight, k.stipMax);
  }
}

TEST_F(GetDriverInfoTest, ContextZeroMeansThePrimaryBlock) {
  BoardConfig c = Family(FAMILY_1, 6);
  DriverBlock* block = Init(c);
  ASSERT_EQ(g.PrimaryBlock, block);
  // Device 6 reports 8192, so this value shows that the answer was built from the primary block.
  Ask(nullptr, GUID_D3DExtendedCaps, 36);
  EXPECT_EQ(Record<D3DHAL_D3DEXTENDEDCAPS>().dwMaxTextureWidth, 8192u);

  // The new machine has no primary block, so context 0 leads nowhere and the request must be
  // refused without touching the buffer.
  sim::FreshMachine();
  auto r = Ask(nullptr, GUID_D3DExtendedCaps, 36);  // no primary block yet
  EXPECT_EQ(r.ddRVal, DDERR_CURRENTLYNOTAVAIL);
  EXPECT_TRUE(Untouched(0));
}

TEST_F(GetDriverInfoTest, CallbackRecordsFlagOnlyWhatTheyHold) {
  const DWORD families[][2] = {{1, 2}, {4, 9}, {10, 0x20}};
  for (const auto& f : families) {
    // The callbacks offered depend on the DirectX version as well as the family, so each family is
    // set up anew with a version below 5, with 5 and with 6.
    for (DWORD dx : {0x300u, 0x500u, 0x600u}) {
      sim::FreshMachine();
      BoardConfig c = Family(f[0], f[1]);
      c.dxVersion = dx;
      c.displayCaps = DCAPS_AGP;
      DriverBlock* block = Init(c);
      ASSERT_NE(block, nullptr);
      Ask(block, GUID_D3DCallbacks2, 28);
      auto d3 = Record<D3DHAL_CALLBACKS2>();
      // Five entries, from 28 bytes less the 8 bytes of size and flags. The other counts below
      // come about the same way: 24 gives 4, 72 gives 16, 12 gives 1 and 16 gives 2.
      ExpectNoEmptyFlaggedEntry(d3.dwFlags, &d3.SetRenderTarget, 5);
      if (dx < 0x600) {
        EXPECT_EQ(d3.SetRenderTarget, nullptr);
      }
      if (f[0] == 1) {
        // The mask 0x1E covers bits 1 to 4, the entries after SetRenderTarget: family 1 offers
        // none of them, whatever the version.
        EXPECT_EQ(d3.dwFlags & 0x1E, 0u);
      }
      Ask(block, GUID_MiscellaneousCallbacks, 24);
      auto misc = Record<DDHAL_DDMISCELLANEOUSCALLBACKS>();
      ExpectNoEmptyFlaggedEntry(misc.dwFlags, &misc.GetAvailDriverMemory, 4);
      // Either condition is enough to leave both entries empty: a version below 0x500, or family 1
      // even with AGP and the newest version tried here.
      if (dx < 0x500 || f[0] == 1) {
        EXPECT_EQ(misc.GetAvailDriverMemory, nullptr);
        EXPECT_EQ(misc.UpdateNonLocalHeap, nullptr);
      }
      Ask(block, GUID_VideoPortCallbacks, 72);
      auto vp = Record<DDHAL_DDVIDEOPORTCALLBACKS>();
      ExpectNoEmptyFlaggedEntry(vp.dwFlags, &vp.CanCreateVideoPort, 16);
      // Bit 6 belongs to a slot the interface keeps reserved. The helper above would accept the
      // bit if the slot held a pointer, so it is checked separately.
      EXPECT_EQ(vp.dwFlags & 0x40, 0u) << "the reserved slot is never offered";
      Ask(block, GUID_ColorControlCallbacks, 12);
      auto cc = Record<DDHAL_DDCOLORCONTROLCALLBACKS>();
      ExpectNoEmptyFlaggedEntry(cc.dwFlags, &cc.ColorControl, 1);
      Ask(block, GUID_KernelCallbacks, 16);
      auto kc = Record<DDHAL_DDKERNELCALLBACKS>();
      ExpectNoEmptyFlaggedEntry(kc.dwFlags, &kc.SyncSurfaceData, 2);
    }
  }
}

}  // namespace
