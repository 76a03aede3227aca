/*
 * Fills DDCORECAPS in layers. The defaults assign their fields outright, so they must run first.
 * The Blt engine part comes next, as it still assigns dwCaps and dwFXCaps, and the overlay and
 * colour control parts then OR their bits in.
 */
#include "ddraw/caps.h"

#include <cstring>

void SetRopCaps(const BYTE* ropBytes, DWORD* ropMask, DWORD count) {
  // 0xCC sets bit 12 of word 6 (0xCC >> 5 = 6, 0xCC & 31 = 12). Bits are only added, so the caller
  // passes eight zeroed words.
  for (DWORD i = 0; i < count; ++i) ropMask[ropBytes[i] >> 5] |= 1u << (ropBytes[i] & 31);
}

void FillDefaultCoreCaps(DDCORECAPS& c) {
  static constexpr BYTE kRops[] = {0xCC, 0xFF, 0x00};  // SRCCOPY, WHITENESS, BLACKNESS
  DWORD rops[8] = {};
  SetRopCaps(kRops, rops, 3);
  c.dwCaps = DEFAULT_DDCAPS;
  c.dwCaps2 = DDCAPS2_NOPAGELOCKEDREQUIRED;
  c.dwFXCaps = 0;
  c.ddsCaps.dwCaps = DEFAULT_DDSCAPS;
  c.dwSVBCaps = DDCAPS_BLT;
  c.dwSVBCKeyCaps = 0;
  c.dwSVBFXCaps = 0;
  memcpy(c.dwSVBRops, rops, sizeof rops);
  c.dwAlphaBltConstBitDepths = 0x3800;
  c.dwAlphaBltPixelBitDepths = 0x4800;
  c.dwAlphaBltSurfaceBitDepths = 0x7800;
  memcpy(c.dwRops, rops, sizeof rops);
}

void FillBltEngineCoreCaps(const DriverBlock* block, DDCORECAPS& c, bool mipmaps) {
  // Assigned, not ORed: dwCaps bits set before this call are lost.
  c.dwCaps =
      DEFAULT_DDCAPS | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH | DDCAPS_COLORKEY | DDCAPS_CANBLTSYSMEM;
  c.dwCKeyCaps = SRCKEY_DDCKEYCAPS;
  c.dwFXCaps = DDFXCAPS_BLTSHRINKSTRETCHMIRROR;
  c.dwZBufferBitDepths = DDBD_16;
  c.ddsCaps.dwCaps |= DDSCAPS_TEXTURE | (mipmaps ? DDSCAPS_MIPMAP : 0);
  if (block->dwDisplayCaps & DCAPS_AGP) {
    c.dwCaps2 |= DDCAPS2_NONLOCALVIDMEM;
    c.ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;
  }
}
// Repeats the dwCaps expression above by hand, so change both together.
static_assert((DEFAULT_DDCAPS | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH | DDCAPS_COLORKEY |
               DDCAPS_CANBLTSYSMEM) == 0x94C207C1);

void FillOverlayCoreCaps(DDCORECAPS& c, DWORD overlays, DWORD current) {
  c.dwCaps2 |= DDCAPS2_VIDEOPORT | DDCAPS2_CANBOBNONINTERLEAVED;
  c.dwMaxVideoPorts = 1;
  c.dwCurrVideoPorts = 0;
  c.dwMaxVisibleOverlays = overlays;
  c.dwCurrVisibleOverlays = current;
  c.ddsCaps.dwCaps |= DDSCAPS_OVERLAY | DDSCAPS_VIDEOPORT;
  // ORed to keep the Blt stretch bits already there.
  c.dwFXCaps |= DDFXCAPS_OVERLAYSHRINKSTRETCH;
}

void FillColourControlCoreCaps(DDCORECAPS& c) {
  c.dwCaps2 |= DDCAPS2_COLORCONTROLPRIMARY | DDCAPS2_WIDESURFACES;
}
