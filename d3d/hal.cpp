// Direct3D HAL initialisation: the device description per family and
// device, the callback table and the global driver data, in kernel memory
// the DriverBlock owns.
#include "d3d/hal.h"

#include <cstring>

#include "core/globals.h"
#include "core/kernel.h"
#include "core/settings.h"
#include "d3d/context.h"

namespace {

// --- The names of the device-description words ---
// clang-format off
// Fields the description fills (D3DDD_*).
constexpr DWORD DESC_COLORMODEL         = 0x1;
constexpr DWORD DESC_DEVCAPS            = 0x2;
constexpr DWORD DESC_LINECAPS           = 0x20;
constexpr DWORD DESC_TRICAPS            = 0x40;
constexpr DWORD DESC_RENDERBITDEPTH     = 0x80;
constexpr DWORD DESC_ZBUFFERBITDEPTH    = 0x100;
constexpr DWORD COLORMODEL_RGB          = 2;
// Device caps (D3DDEVCAPS_*).
constexpr DWORD DEVCAPS_FLOATTLVERTEX         = 0x1;
constexpr DWORD DEVCAPS_SORTINCREASINGZ       = 0x2;
constexpr DWORD DEVCAPS_SORTDECREASINGZ       = 0x4;
constexpr DWORD DEVCAPS_SORTEXACT             = 0x8;
constexpr DWORD DEVCAPS_EXECUTESYSTEMMEMORY   = 0x10;
constexpr DWORD DEVCAPS_TLVERTEXSYSTEMMEMORY  = 0x40;
constexpr DWORD DEVCAPS_TEXTUREVIDEOMEMORY    = 0x200;
constexpr DWORD DEVCAPS_DRAWPRIMTLVERTEX      = 0x400;
// Neither this bit nor DEVCAPS_DRAWPRIMTLVERTEX is part of a template word. PatchCaps adds both
// from the board's caps and the settings, so family-1 descriptions go out without them.
constexpr DWORD DEVCAPS_TEXTURENONLOCALVIDMEM = 0x1000;
// Primitive caps: miscellaneous (D3DPMISCCAPS_*).
constexpr DWORD MISC_MASKPLANES     = 0x1;
constexpr DWORD MISC_MASKZ          = 0x2;
constexpr DWORD MISC_LINEPATTERNREP = 0x4;
constexpr DWORD MISC_CULLNONE       = 0x10;
constexpr DWORD MISC_CULLCW         = 0x20;
constexpr DWORD MISC_CULLCCW        = 0x40;
// Raster (D3DPRASTERCAPS_*).
constexpr DWORD RASTER_DITHER                   = 0x1;
constexpr DWORD RASTER_PAT                      = 0x8;
constexpr DWORD RASTER_ZTEST                    = 0x10;
constexpr DWORD RASTER_SUBPIXEL                 = 0x20;
constexpr DWORD RASTER_FOGVERTEX                = 0x80;
constexpr DWORD RASTER_STIPPLE                  = 0x200;
// Kept out of the RASTER_* template words below: PatchCaps sets or clears it, together with the
// block's bAntialiasCaps.
constexpr DWORD RASTER_ANTIALIASSORTINDEPENDENT = 0x800;
constexpr DWORD RASTER_MIPMAPLODBIAS            = 0x2000;
// Z and alpha compare functions: all eight.
constexpr DWORD CMP_ALL = 0xff;
// Blend factors (D3DPBLENDCAPS_*), and the fuller sets of families 1 and 10.
constexpr DWORD BLEND_ZERO        = 0x1;
constexpr DWORD BLEND_ONE         = 0x2;
constexpr DWORD BLEND_SRCCOLOR    = 0x4;
constexpr DWORD BLEND_SRCALPHA    = 0x10;
constexpr DWORD BLEND_INVSRCALPHA = 0x20;
// 0x7f3 has bits 0x4 and 0x8 clear, so BLEND_SRCCOLOR is not offered as a source factor, while the
// destination set 0xff includes it.
constexpr DWORD BLEND_FULL_SOURCE = 0x7f3;
constexpr DWORD BLEND_FULL_DEST   = 0xff;
// Shading (D3DPSHADECAPS_*).
constexpr DWORD SHADE_COLORFLATRGB       = 0x2;
constexpr DWORD SHADE_COLORGOURAUDRGB    = 0x8;
constexpr DWORD SHADE_SPECULARFLATRGB    = 0x80;
constexpr DWORD SHADE_SPECULARGOURAUDRGB = 0x200;
constexpr DWORD SHADE_ALPHAFLATBLEND     = 0x1000;
constexpr DWORD SHADE_ALPHAFLATSTIPPLED  = 0x2000;
constexpr DWORD SHADE_ALPHAGOURAUDBLEND  = 0x4000;
constexpr DWORD SHADE_FOGFLAT            = 0x40000;
constexpr DWORD SHADE_FOGGOURAUD         = 0x80000;
// Textures (D3DPTEXTURECAPS_*).
constexpr DWORD TEXTURE_PERSPECTIVE  = 0x1;
constexpr DWORD TEXTURE_POW2         = 0x2;
constexpr DWORD TEXTURE_ALPHA        = 0x4;
constexpr DWORD TEXTURE_TRANSPARENCY = 0x8;
// Texture filters (D3DPTFILTERCAPS_*): nearest, linear, and the four mip filters.
constexpr DWORD FILTER_NEAREST     = 0x1;
constexpr DWORD FILTER_LINEAR      = 0x2;
// Bits 2 to 5, which do not overlap FILTER_NEAREST and FILTER_LINEAR. ORing them into
// FILTER_TEXTURED therefore keeps the plain filters: 0x3 | 0x3c = 0x3f.
constexpr DWORD FILTER_MIP_FILTERS = 0x3c;
// Texture blends (D3DPTBLENDCAPS_*).
constexpr DWORD TBLEND_DECAL         = 0x1;
constexpr DWORD TBLEND_MODULATE      = 0x2;
constexpr DWORD TBLEND_DECALALPHA    = 0x4;
constexpr DWORD TBLEND_MODULATEALPHA = 0x8;
constexpr DWORD TBLEND_COPY          = 0x40;
// Texture addressing (D3DPTADDRESSCAPS_*).
constexpr DWORD ADDRESS_WRAP          = 0x1;
constexpr DWORD ADDRESS_MIRROR        = 0x2;
constexpr DWORD ADDRESS_CLAMP         = 0x4;
constexpr DWORD ADDRESS_INDEPENDENTUV = 0x10;
// Render target depths beside DDBD_16 and DDBD_32.
constexpr DWORD RENDER_DEPTH_24 = 0x200;
// clang-format on

// --- The words the templates hold ---
constexpr DWORD DESC_FIELDS = DESC_COLORMODEL | DESC_DEVCAPS | DESC_LINECAPS | DESC_TRICAPS |
                              DESC_RENDERBITDEPTH | DESC_ZBUFFERBITDEPTH;
// The asserts in this section pin each composed word to its number, so a changed bit or a dropped
// name stops the build instead of silently changing what the runtime is told. Here 0x1 + 0x2 +
// 0x20 + 0x40 + 0x80 + 0x100 = 0x1e3; the transform and lighting caps have no flag in the sum.
static_assert(DESC_FIELDS == 0x1e3);
constexpr DWORD DEVCAPS_DEVICE1 = DEVCAPS_FLOATTLVERTEX | DEVCAPS_SORTINCREASINGZ |
                                  DEVCAPS_SORTDECREASINGZ | DEVCAPS_SORTEXACT |
                                  DEVCAPS_TEXTUREVIDEOMEMORY;
// Not a superset of DEVCAPS_DEVICE1: it adds the two system-memory bits but lacks
// DEVCAPS_SORTDECREASINGZ, so one word cannot be derived from the other.
constexpr DWORD DEVCAPS_TEXTURED = DEVCAPS_FLOATTLVERTEX | DEVCAPS_SORTINCREASINGZ |
                                   DEVCAPS_SORTEXACT | DEVCAPS_EXECUTESYSTEMMEMORY |
                                   DEVCAPS_TLVERTEXSYSTEMMEMORY | DEVCAPS_TEXTUREVIDEOMEMORY;
static_assert(DEVCAPS_DEVICE1 == 0x20f && DEVCAPS_TEXTURED == 0x25b);
constexpr DWORD MISC_CULL_MODES = MISC_CULLNONE | MISC_CULLCW | MISC_CULLCCW;
constexpr DWORD MISC_TEXTURED =
    MISC_MASKPLANES | MISC_MASKZ | MISC_LINEPATTERNREP | MISC_CULL_MODES;
static_assert(MISC_CULL_MODES == 0x70 && MISC_TEXTURED == 0x77);
constexpr DWORD RASTER_DEVICE1 = RASTER_DITHER | RASTER_ZTEST | RASTER_SUBPIXEL | RASTER_FOGVERTEX;
// The three raster words nest, each adding one bit: 0xb1, then 0x2b1 with stipple, then 0x2b9 with
// line patterns. A bit added to RASTER_DEVICE1 reaches every template.
constexpr DWORD RASTER_STIPPLED = RASTER_DEVICE1 | RASTER_STIPPLE;
constexpr DWORD RASTER_PATTERNED = RASTER_STIPPLED | RASTER_PAT;
static_assert(RASTER_DEVICE1 == 0xb1 && RASTER_STIPPLED == 0x2b1 && RASTER_PATTERNED == 0x2b9);
// Family 4 has different factors on each side: source alpha can be used only as a source and its
// inverse only as a destination, which is the pair ordinary transparency needs.
constexpr DWORD BLEND_FAMILY4_SOURCE = BLEND_ZERO | BLEND_ONE | BLEND_SRCALPHA;
constexpr DWORD BLEND_FAMILY4_DEST = BLEND_ZERO | BLEND_ONE | BLEND_SRCCOLOR | BLEND_INVSRCALPHA;
static_assert(BLEND_FAMILY4_SOURCE == 0x13 && BLEND_FAMILY4_DEST == 0x27);
// Stippled alpha stays in this word, so a device reporting it can still offer transparency without
// blending. SHADE_TEXTURED adds 0x1000 and 0x4000, turning 0xc228a into 0xc728a.
constexpr DWORD SHADE_NO_ALPHA_BLEND = SHADE_COLORFLATRGB | SHADE_COLORGOURAUDRGB |
                                       SHADE_SPECULARFLATRGB | SHADE_SPECULARGOURAUDRGB |
                                       SHADE_ALPHAFLATSTIPPLED | SHADE_FOGFLAT | SHADE_FOGGOURAUD;
constexpr DWORD SHADE_TEXTURED =
    SHADE_NO_ALPHA_BLEND | SHADE_ALPHAFLATBLEND | SHADE_ALPHAGOURAUDBLEND;
static_assert(SHADE_NO_ALPHA_BLEND == 0xc228a && SHADE_TEXTURED == 0xc728a);
constexpr DWORD TEXTURE_TEXTURED =
    TEXTURE_PERSPECTIVE | TEXTURE_POW2 | TEXTURE_ALPHA | TEXTURE_TRANSPARENCY;
constexpr DWORD FILTER_TEXTURED = FILTER_NEAREST | FILTER_LINEAR;
constexpr DWORD TBLEND_TEXTURED =
    TBLEND_DECAL | TBLEND_MODULATE | TBLEND_DECALALPHA | TBLEND_MODULATEALPHA | TBLEND_COPY;
constexpr DWORD ADDRESS_TEXTURED =
    ADDRESS_WRAP | ADDRESS_MIRROR | ADDRESS_CLAMP | ADDRESS_INDEPENDENTUV;
static_assert(TEXTURE_TEXTURED == 0xf && FILTER_TEXTURED == 0x3 && TBLEND_TEXTURED == 0x4f &&
              ADDRESS_TEXTURED == 0x17);

// Filled by position, both in Textured and in the device-1 template. All ten members are DWORDs,
// so the compiler does not notice two swapped values; a new or moved member means changing both
// places.
struct PrimCapsValues {
  DWORD misc, raster, srcBlend, destBlend, alphaCmp, shade, texture, filter, blend, address;
};

// Fills in what all templates share and takes the rest as arguments. Structures start zeroed, so a
// field not named here is reported as 0.
constexpr D3DDEVICEDESC MakeTemplate(DWORD devCaps, const PrimCapsValues& v, DWORD zDepths) {
  D3DPRIMCAPS p{};
  p.dwSize = sizeof(D3DPRIMCAPS);
  p.dwMiscCaps = v.misc;
  p.dwRasterCaps = v.raster;
  p.dwZCmpCaps = CMP_ALL;
  p.dwSrcBlendCaps = v.srcBlend;
  p.dwDestBlendCaps = v.destBlend;
  p.dwAlphaCmpCaps = v.alphaCmp;
  p.dwShadeCaps = v.shade;
  p.dwTextureCaps = v.texture;
  p.dwTextureFilterCaps = v.filter;
  p.dwTextureBlendCaps = v.blend;
  p.dwTextureAddressCaps = v.address;
  p.dwStippleWidth = 8;
  p.dwStippleHeight = 8;
  D3DDEVICEDESC d{};
  d.dwSize = sizeof(D3DDEVICEDESC);
  d.dwFlags = DESC_FIELDS;
  d.dcmColorModel = COLORMODEL_RGB;
  d.dwDevCaps = devCaps;
  // The sizes of the two nested structures are filled in although DESC_FIELDS does not mark their
  // contents as valid; their other fields stay 0.
  d.dtcTransformCaps.dwSize = sizeof(D3DTRANSFORMCAPS);
  d.dlcLightingCaps.dwSize = sizeof(D3DLIGHTINGCAPS);
  // Lines and triangles start with identical caps. Later changes, in PatchCaps and for device 6,
  // go to dpcTriCaps alone, so the line caps keep the template's values.
  d.dpcLineCaps = p;
  d.dpcTriCaps = p;
  d.dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
  d.dwDeviceZBufferBitDepth = zDepths;
  return d;
}

// The caps of the devices with a texture unit; the families differ in
// their raster, blend and alpha-compare words.
constexpr PrimCapsValues Textured(DWORD raster, DWORD srcBlend, DWORD destBlend, DWORD alphaCmp) {
  // The order must follow the members of PrimCapsValues: misc, raster, the two blend words, alpha
  // compare, then shade and the four texture words.
  return {MISC_TEXTURED,  raster,           srcBlend,        destBlend,       alphaCmp,
          SHADE_TEXTURED, TEXTURE_TEXTURED, FILTER_TEXTURED, TBLEND_TEXTURED, ADDRESS_TEXTURED};
}

}  // namespace

// Device 1 has no texture unit and no alpha test: it reports no alpha
// compare functions, and the shade caps of the others without the two
// alpha-blend shading modes.
const D3DDEVICEDESC D3DCapsTemplates[CAPS_TEMPLATE_COUNT] = {
    // CAPS_FAMILY1_DEVICE1
    MakeTemplate(DEVCAPS_DEVICE1,
                 {MISC_CULL_MODES, RASTER_DEVICE1, BLEND_FULL_SOURCE, BLEND_FULL_DEST, 0,
                  SHADE_NO_ALPHA_BLEND, 0, 0, 0, 0},
                 DDBD_32),
    // CAPS_FAMILY1_DEVICES2_6
    MakeTemplate(DEVCAPS_TEXTURED, Textured(RASTER_STIPPLED, BLEND_FULL_SOURCE, BLEND_FULL_DEST, 0),
                 DDBD_16 | DDBD_32),
    // CAPS_FAMILY4
    MakeTemplate(DEVCAPS_TEXTURED,
                 Textured(RASTER_PATTERNED, BLEND_FAMILY4_SOURCE, BLEND_FAMILY4_DEST, 0), DDBD_16),
    // CAPS_FAMILY10
    MakeTemplate(DEVCAPS_TEXTURED,
                 Textured(RASTER_PATTERNED, BLEND_FULL_SOURCE, BLEND_FULL_DEST, CMP_ALL), DDBD_16),
};

namespace {

// The settings that change families 4 and 10, applied to the block's copy.
void PatchCaps(DriverBlock* block, D3DDEVICEDESC& caps, DWORD family) {
  // A reference into the caller's description, so each change below lands in the data InitD3DHal
  // later copies to kernel memory.
  D3DPRIMCAPS& tri = caps.dpcTriCaps;
  // The else branch stands for family 10: DescribeDevice calls this for families 4 and 10 only.
  if (family == FAMILY_4) {
    caps.dwDeviceRenderBitDepth |= RENDER_DEPTH_24;
    if (ReadSetting(Setting::SolvenkaMip).IsOne()) {  // absent or 1
      tri.dwTextureFilterCaps |= FILTER_MIP_FILTERS;
      tri.dwRasterCaps |= RASTER_MIPMAPLODBIAS;
    }
    // Quality sets the default and GouraudAlpha, read afterwards, overrides it, so the order
    // matters. With lQuality 0 the shade word drops from 0xc728a to 0xc328a; GouraudAlpha 1 then
    // brings back 0xc728a. A value other than 1 or 2 leaves the quality's choice.
    if (g.lQuality < 1)
      tri.dwShadeCaps &= ~SHADE_ALPHAGOURAUDBLEND;
    else
      tri.dwShadeCaps |= SHADE_ALPHAGOURAUDBLEND;
    const LONG gouraudAlpha = ReadSetting(Setting::GouraudAlpha).value;  // absent: 0
    if (gouraudAlpha == 1) tri.dwShadeCaps |= SHADE_ALPHAGOURAUDBLEND;
    if (gouraudAlpha == 2) tri.dwShadeCaps &= ~SHADE_ALPHAGOURAUDBLEND;
  } else {
    tri.dwTextureFilterCaps |= FILTER_MIP_FILTERS;
    tri.dwRasterCaps |= RASTER_MIPMAPLODBIAS;
  }
  if (block->dwDisplayCaps & DCAPS_AGP) caps.dwDevCaps |= DEVCAPS_TEXTURENONLOCALVIDMEM;
  // Both branches write the raster bit and bAntialiasCaps together, so what the runtime is told
  // and what the block records agree.
  if (ReadSetting(Setting::DisableAntiAlias).NonZero()) {
    tri.dwRasterCaps &= ~RASTER_ANTIALIASSORTINDEPENDENT;
    block->bAntialiasCaps = 0;
  } else {
    tri.dwRasterCaps |= RASTER_ANTIALIASSORTINDEPENDENT;
    block->bAntialiasCaps = 1;
  }
  // In Direct3D this cap states a restriction, that texture sides must be powers of two. Clearing
  // it, 0xf to 0xd, announces more freedom rather than less.
  if (ReadSetting(Setting::DisablePOW2).NonZero()) tri.dwTextureCaps &= ~TEXTURE_POW2;
  if (!ReadSetting(Setting::NoDrawPrim).NonZero()) caps.dwDevCaps |= DEVCAPS_DRAWPRIMTLVERTEX;
}

// The device description and texture formats of the block's board; false
// when the board has no texture unit the driver can offer.
bool DescribeDevice(DriverBlock* block, D3DHAL_GLOBALDRIVERDATA& data) {
  const BoardBlock* board = block->lpBoard;
  const DWORD family = board->dwChipFamily;
  DWORD formats = 0;
  if (family == FAMILY_10 || family == FAMILY_4) {
    data.hwCaps = D3DCapsTemplates[family == FAMILY_10 ? CAPS_FAMILY10 : CAPS_FAMILY4];
    PatchCaps(block, data.hwCaps, family);
    formats = BuildTextureFormats(block);
  } else if (board->dwDeviceId == 1) {
    // Device 1 still gets a usable description. The false result concerns textures only: the
    // format count and list pointer keep the zeros the caller put there.
    data.hwCaps = D3DCapsTemplates[CAPS_FAMILY1_DEVICE1];
    return false;
  } else if (board->dwDeviceId == 2 || board->dwDeviceId == 6) {
    data.hwCaps = D3DCapsTemplates[CAPS_FAMILY1_DEVICES2_6];
    // Device 6 filters between mip levels.
    if (board->dwDeviceId == 6) data.hwCaps.dpcTriCaps.dwTextureFilterCaps |= FILTER_MIP_FILTERS;
    formats = BuildTextureFormatsFamily1(block);
  } else {
    return false;  // an unknown family-1 device: no caps, no textures
  }
  data.dwNumTextureFormats = formats;
  // The list is not copied: the pointer leads into the block's own ddsdTextureFormats, so the
  // block must outlive any use of the global data, and rebuilding the list changes what that
  // pointer shows.
  data.lpTextureFormats = TextureFormatList(block);
  return true;
}

// A board without a texture unit the driver can offer gets no texture
// callbacks.
void DropTextureCallbacks(D3DHAL_CALLBACKS& table) {
  // Works on InitD3DHal's local copy of the table; the caller's `entries` keep their texture
  // callbacks.
  table.TextureCreate = table.TextureDestroy = table.TextureSwap = table.TextureGetSurf = nullptr;
}

void NoHal(void** globalData, void** callbacks, void** third) {
  *globalData = *callbacks = *third = nullptr;
}

}  // namespace

void* WINAPI InitD3DHal(DriverBlock* block, const D3DHAL_CALLBACKS& entries, void** globalData,
                        void** callbacks, void** third) {
  // One table for every process: zeroed by the first initialisation after
  // the library is loaded.
  if (!g.bContextTableInit) {
    // Done ahead of the Disable check, so the table is empty even when this call ends without a
    // HAL. The flag keeps later calls, for another block or process, from dropping live contexts.
    // FreeContextSlot relies on null meaning a free slot.
    for (D3DContext*& slot : g.ContextTable) slot = nullptr;
    g.bContextTableInit = 1;
  }
  if (ReadSetting(Setting::Disable).IsOne()) {
    NoHal(globalData, callbacks, third);
    return nullptr;
  }

  // Layout of the four words: 0 and 1 hold the allocation handles of the driver data and the
  // callback table, 2 and 3 their linear addresses in the same order.
  DWORD* mem = block->d3dHalMemory;
  std::memset(mem, 0, sizeof block->d3dHalMemory);
  FLATPTR dataLinear = 0, tableLinear = 0;
  if (!AllocKernelMemory(&mem[0], &dataLinear, sizeof(D3DHAL_GLOBALDRIVERDATA))) {
    NoHal(globalData, callbacks, third);
    mem[0] = mem[2] = 0;
    return nullptr;
  }
  if (!AllocKernelMemory(&mem[1], &tableLinear, sizeof(D3DHAL_CALLBACKS))) {
    NoHal(globalData, callbacks, third);
    // The first block is already allocated and must be given back here. Its handle is read from
    // mem[0], so the free has to come before the memset that wipes it.
    FreeKernelMemory(mem[0], dataLinear);
    std::memset(mem, 0, sizeof block->d3dHalMemory);
    return nullptr;
  }
  // Stored only once both allocations have succeeded; the failure paths above leave the address
  // words at 0.
  mem[2] = static_cast<DWORD>(dataLinear);
  mem[3] = static_cast<DWORD>(tableLinear);

  // Built on the stack and copied over whole at the end. Starting from zero matters, because
  // DescribeDevice leaves fields untouched on its false paths.
  D3DHAL_GLOBALDRIVERDATA data{};
  data.dwSize = sizeof data;
  D3DHAL_CALLBACKS table = entries;
  table.dwSize = sizeof table;
  // False is not a failure of the initialisation: the HAL is still handed out, just without
  // texture callbacks.
  if (!DescribeDevice(block, data)) DropTextureCallbacks(table);

  *third = nullptr;
  std::memcpy(reinterpret_cast<void*>(dataLinear), &data, sizeof data);
  std::memcpy(reinterpret_cast<void*>(tableLinear), &table, sizeof table);
  *globalData = reinterpret_cast<void*>(dataLinear);
  *callbacks = reinterpret_cast<void*>(tableLinear);
  // Non-null here, against nullptr on the three early exits, so the result alone tells a caller
  // whether there is a HAL.
  return *callbacks;
}
