// What the renderers read of a texture record: the texel area, the level
// count, the mip levels and the AGP bookkeeping. The record sits in the
// shared heap at a fixed layout (0x258 bytes); the renderers reach it only
// through these accessors.
#pragma once

#include <cstddef>

#include "d3d/context.h"
#include "platform/ddk/surface.h"

// One mip level of a texture record (44 bytes, twelve of them from +0x28).
struct TexLevelView {
  DWORD dwLog2Width;
  DWORD dwLog2Height;
  float fLevelScaleU;  // level width / 2048 (family 4)
  float fLevelScaleV;
  DWORD dwPP0, dwPP1, dwPP2;
  DWORD dwLevelLayout;   // TexLevelLayout
  DWORD dwLevelAddress;  // TexLevelAddress
  DWORD dwLevelOffset;
  DDRAWI_DDRAWSURFACE_LCL* lpLevelSurface;
};
static_assert(sizeof(TexLevelView) == 44);
static_assert(offsetof(TexLevelView, dwLevelLayout) == 28);
static_assert(offsetof(TexLevelView, dwLevelAddress) == 32);
static_assert(offsetof(TexLevelView, lpLevelSurface) == 40);

constexpr DWORD TEX_MAX_LEVELS = 12;
constexpr size_t TEXREC_PALETTE_SOURCE = 0x10;
constexpr size_t TEXREC_AGP_BASE = 0x14;
constexpr size_t TEXREC_AREA = 0x1c;
constexpr size_t TEXREC_LEVELS = 0x28;
constexpr size_t TEXREC_LEVEL_COUNT = 0x248;
constexpr size_t TEXREC_BYTES = 0x258;
static_assert(TEXREC_LEVELS + TEX_MAX_LEVELS * sizeof(TexLevelView) + 0x10 == TEXREC_LEVEL_COUNT);

namespace texview_detail {
template <typename T>
inline T* Field(TextureRecord* t, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(t) + offset);
}
template <typename T>
inline const T* Field(const TextureRecord* t, size_t offset) {
  return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(t) + offset);
}
}  // namespace texview_detail

inline float TexArea(const TextureRecord* t) {
  return *texview_detail::Field<float>(t, TEXREC_AREA);
}
inline DWORD TexLevelCount(const TextureRecord* t) {
  return *texview_detail::Field<DWORD>(t, TEXREC_LEVEL_COUNT);
}
inline const TexLevelView& TexLevel(const TextureRecord* t, DWORD i) {
  return texview_detail::Field<const TexLevelView>(t, TEXREC_LEVELS)[i];
}
inline DWORD& TexAgpBase(TextureRecord* t) {
  return *texview_detail::Field<DWORD>(t, TEXREC_AGP_BASE);
}
inline DWORD& TexPaletteSource(TextureRecord* t) {
  return *texview_detail::Field<DWORD>(t, TEXREC_PALETTE_SOURCE);
}
