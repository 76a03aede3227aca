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

// Device caps (D3DDEVCAPS_*).
constexpr DWORD DEVCAPS_DRAWPRIMTLVERTEX = 0x400;
constexpr DWORD DEVCAPS_TEXTURENONLOCALVIDMEM = 0x1000;
// Triangle caps patched by the settings.
constexpr DWORD RASTER_ANTIALIASSORTINDEPENDENT = 0x800;
constexpr DWORD RASTER_MIPMAPLODBIAS = 0x2000;
constexpr DWORD FILTER_MIP_FILTERS = 0x3c;
constexpr DWORD SHADE_ALPHAGOURAUDBLEND = 0x4000;
constexpr DWORD TEXTURE_POW2 = 0x2;
constexpr DWORD RENDER_DEPTH_24 = 0x200;

struct PrimCapsValues {
  DWORD misc, raster, srcBlend, destBlend, alphaCmp, shade, texture, filter, blend, address;
};

constexpr D3DDEVICEDESC MakeTemplate(DWORD devCaps, const PrimCapsValues& v, DWORD zDepths) {
  D3DPRIMCAPS p{};
  p.dwSize = sizeof(D3DPRIMCAPS);
  p.dwMiscCaps = v.misc;
  p.dwRasterCaps = v.raster;
  p.dwZCmpCaps = 0xff;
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
  d.dwFlags = 0x1e3;    // colour model, device caps, line and triangle caps, both depths
  d.dcmColorModel = 2;  // RGB
  d.dwDevCaps = devCaps;
  d.dtcTransformCaps.dwSize = sizeof(D3DTRANSFORMCAPS);
  d.dlcLightingCaps.dwSize = sizeof(D3DLIGHTINGCAPS);
  d.dpcLineCaps = p;
  d.dpcTriCaps = p;
  d.dwDeviceRenderBitDepth = 0x500;  // 16 and 32 bits
  d.dwDeviceZBufferBitDepth = zDepths;
  return d;
}

}  // namespace

// Device 1 has no texture unit and no alpha test: it reports no alpha
// compare functions, and the shade caps of the others without the two
// alpha-blend shading modes.
const D3DDEVICEDESC D3DCapsTemplates[CAPS_TEMPLATE_COUNT] = {
    MakeTemplate(0x20f, {0x70, 0xb1, 0x7f3, 0xff, 0, 0xc228a, 0, 0, 0, 0}, 0x100),
    MakeTemplate(0x25b, {0x77, 0x2b1, 0x7f3, 0xff, 0, 0xc728a, 0xf, 0x3, 0x4f, 0x17}, 0x500),
    MakeTemplate(0x25b, {0x77, 0x2b9, 0x13, 0x27, 0, 0xc728a, 0xf, 0x3, 0x4f, 0x17}, 0x400),
    MakeTemplate(0x25b, {0x77, 0x2b9, 0x7f3, 0xff, 0xff, 0xc728a, 0xf, 0x3, 0x4f, 0x17}, 0x400),
};

namespace {

// The settings that change families 4 and 10, applied to the block's copy.
void PatchCaps(DriverBlock* block, D3DDEVICEDESC& caps, DWORD family) {
  D3DPRIMCAPS& tri = caps.dpcTriCaps;
  if (family == FAMILY_4) {
    caps.dwDeviceRenderBitDepth |= RENDER_DEPTH_24;
    if (ReadSetting(Setting::SolvenkaMip).IsOne()) {  // absent or 1
      tri.dwTextureFilterCaps |= FILTER_MIP_FILTERS;
      tri.dwRasterCaps |= RASTER_MIPMAPLODBIAS;
    }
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
  if (ReadSetting(Setting::DisableAntiAlias).NonZero()) {
    tri.dwRasterCaps &= ~RASTER_ANTIALIASSORTINDEPENDENT;
    block->bAntialiasCaps = 0;
  } else {
    tri.dwRasterCaps |= RASTER_ANTIALIASSORTINDEPENDENT;
    block->bAntialiasCaps = 1;
  }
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
  data.lpTextureFormats = TextureFormatList(block);
  return true;
}

// A board without a texture unit the driver can offer gets no texture
// callbacks.
void DropTextureCallbacks(D3DHAL_CALLBACKS& table) {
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
    for (D3DContext*& slot : g.ContextTable) slot = nullptr;
    g.bContextTableInit = 1;
  }
  if (ReadSetting(Setting::Disable).IsOne()) {
    NoHal(globalData, callbacks, third);
    return nullptr;
  }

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
    FreeKernelMemory(mem[0], dataLinear);
    std::memset(mem, 0, sizeof block->d3dHalMemory);
    return nullptr;
  }
  mem[2] = static_cast<DWORD>(dataLinear);
  mem[3] = static_cast<DWORD>(tableLinear);

  D3DHAL_GLOBALDRIVERDATA data{};
  data.dwSize = sizeof data;
  D3DHAL_CALLBACKS table = entries;
  table.dwSize = sizeof table;
  if (!DescribeDevice(block, data)) DropTextureCallbacks(table);

  *third = nullptr;
  std::memcpy(reinterpret_cast<void*>(dataLinear), &data, sizeof data);
  std::memcpy(reinterpret_cast<void*>(tableLinear), &table, sizeof table);
  *globalData = reinterpret_cast<void*>(dataLinear);
  *callbacks = reinterpret_cast<void*>(tableLinear);
  return *callbacks;
}
