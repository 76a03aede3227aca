// The DirectDraw core capabilities of DDHALINFO: the defaults every family
// starts from, the parts families 4 and 10 share, and each family's own
// set (ddraw/family*/caps.cpp). The entry builds DDHALINFO from them.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/surface.h"

// The ROP mask bit of each ROP code in ropBytes (bits 5-7 pick the word).
void SetRopCaps(const BYTE* ropBytes, DWORD* ropMask, DWORD count);

// What every family starts from: the Blt queue, colour and depth fills, 3D
// and Z-buffer surfaces.
constexpr DWORD DEFAULT_DDCAPS = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTQUEUE | DDCAPS_GDI |
                                 DDCAPS_READSCANLINE | DDCAPS_ALPHA | DDCAPS_BLTCOLORFILL |
                                 DDCAPS_BLTDEPTHFILL;
constexpr DWORD DEFAULT_DDSCAPS = DDSCAPS_ALPHA | DDSCAPS_FLIP | DDSCAPS_OFFSCREENPLAIN |
                                  DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER;
static_assert(DEFAULT_DDCAPS == 0x148204C1 && DEFAULT_DDSCAPS == 0x22252);

// The source colour keys of the Blt engines.
constexpr DWORD SRCKEY_DDCKEYCAPS =
    DDCKEYCAPS_SRCBLT | DDCKEYCAPS_SRCBLTCLRSPACE | DDCKEYCAPS_SRCBLTCLRSPACEYUV;
static_assert(SRCKEY_DDCKEYCAPS == 0xE00);

// The overlay and its colour keys.
constexpr DWORD OVERLAY_DDCAPS =
    DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH | DDCAPS_COLORKEYHWASSIST;
static_assert(OVERLAY_DDCAPS == 0x1006800);

// Fills the capabilities that do not depend on the family: the defaults,
// the ROPs (SRCCOPY, WHITENESS, BLACKNESS) for Blts and system-to-video
// Blts, and the alpha Blt depths.
void FillDefaultCoreCaps(DDCORECAPS& caps);

// Families 4 and 10: the Blt engines' stretches, keys and FOURCC copies,
// system-memory sources, textures, AGP memory; `mipmaps` adds mip-mapped
// textures. The overlay and video port come from each family.
void FillBltEngineCoreCaps(const DriverBlock* block, DDCORECAPS& caps, bool mipmaps);
// The overlay and one video port; `overlays` visible overlays at most, of
// which `current` are counted as shown.
void FillOverlayCoreCaps(DDCORECAPS& caps, DWORD overlays, DWORD current);
// The last words of families 4 and 10: colour control of the primary and
// surfaces wider than the display.
void FillColourControlCoreCaps(DDCORECAPS& caps);

// Each family's own set, on top of FillDefaultCoreCaps.
void FillCoreCapsFamily1(const DriverBlock* block, DDCORECAPS& caps);
void FillCoreCapsFamily4(const DriverBlock* block, DDCORECAPS& caps);
void FillCoreCapsFamily10(const DriverBlock* block, DDCORECAPS& caps);
