// The Direct3D HAL the runtime picks up from a DriverBlock: the callback
// table and the global driver data with the device description and the
// texture formats, per chip family and device.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/d3d_hal.h"

// The device-description templates, one per family and device group, in
// this order. They are never patched: each call copies one and patches the
// copy for the block at hand.
enum D3DCapsTemplateIndex : DWORD {
  CAPS_FAMILY1_DEVICE1 = 0,
  CAPS_FAMILY1_DEVICES2_6 = 1,
  CAPS_FAMILY4 = 2,
  CAPS_FAMILY10 = 3,
  CAPS_TEMPLATE_COUNT = 4,
};
extern const D3DDEVICEDESC D3DCapsTemplates[CAPS_TEMPLATE_COUNT];

constexpr DWORD MAX_TEXTURE_FORMATS = 15;
constexpr DWORD D3DHAL_OUT_DRIVER_DATA = 0;  // lpD3DHalOut and d3dHalMemory indices
constexpr DWORD D3DHAL_OUT_CALLBACKS = 1;

// Copies the device description and `entries` (the callbacks the entry
// wires in; the texture callbacks are dropped on a board without textures)
// into kernel memory the block owns and writes their addresses to the
// first two outputs and 0 to the third; 0 in all three when the HAL is
// disabled or no memory is left. Returns the table's address.
void* WINAPI InitD3DHal(DriverBlock* block, const D3DHAL_CALLBACKS& entries, void** globalData,
                        void** callbacks, void** third);

// Fill DriverBlock.ddsdTextureFormats and return the count listed: families
// 4 and 10, and family 1 (devices 2 and 6).
DWORD WINAPI BuildTextureFormats(DriverBlock* block);
DWORD WINAPI BuildTextureFormatsFamily1(DriverBlock* block);

// --- Shared by the format builders ---

// One row of a texture-format list.
struct TextureFormatRow {
  DWORD dwFlags;  // DDPF_*
  DWORD dwBits;
  DWORD dwR, dwG, dwB, dwA;
};

// The block's format list as descriptions.
inline DDSURFACEDESC* TextureFormatList(DriverBlock* block) {
  return reinterpret_cast<DDSURFACEDESC*>(block->ddsdTextureFormats);
}
static_assert(sizeof(DriverBlock::ddsdTextureFormats) ==
              MAX_TEXTURE_FORMATS * sizeof(DDSURFACEDESC));

// Writes the common part of all 15 entries (size, caps, pixel-format size).
void ClearTextureFormats(DriverBlock* block);
// Lists a row as entry `count` and returns count + 1.
DWORD ListTextureFormat(DriverBlock* block, DWORD count, const TextureFormatRow& row);

// The format settings both builders read.
struct TextureFormatSettings {
  bool enable8BitRgb;
  bool enableTrueColour;
  bool disableAlpha;
};
TextureFormatSettings ReadTextureFormatSettings();

// Rows both lists share.
inline constexpr TextureFormatRow kRgb555{DDPF_RGB, 16, 0x7c00, 0x3e0, 0x1f, 0};
inline constexpr TextureFormatRow kRgb888{DDPF_RGB, 32, 0xff0000, 0xff00, 0xff, 0};
inline constexpr TextureFormatRow kPalette4{DDPF_RGB | DDPF_PALETTEINDEXED4, 4, 0, 0, 0, 0};
inline constexpr TextureFormatRow kPalette8{DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0};
inline constexpr TextureFormatRow kRgb332{DDPF_RGB, 8, 0xe0, 0x1c, 0x3, 0};
inline constexpr TextureFormatRow kArgb1232{DDPF_RGB | DDPF_ALPHAPIXELS, 8, 0x60, 0x1c, 0x3, 0x80};
inline constexpr TextureFormatRow kArgb1555{
    DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7c00, 0x3e0, 0x1f, 0x8000};
inline constexpr TextureFormatRow kArgb4444{
    DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xf00, 0xf0, 0xf, 0xf000};
inline constexpr TextureFormatRow kArgb8888{
    DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xff0000, 0xff00, 0xff, 0xff000000u};
inline constexpr TextureFormatRow kRgb565{DDPF_RGB, 16, 0xf800, 0x7e0, 0x1f, 0};

// The rows from 3:3:2 to 8:8:8:8 that follow the palettes in both lists;
// `rgb332` says whether the 8-bit rows may be listed at all.
DWORD ListSharedTextureFormats(DriverBlock* block, DWORD count, const TextureFormatSettings& s,
                               bool rgb332);
