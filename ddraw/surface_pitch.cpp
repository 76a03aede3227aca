// The partial-products pitch and the rectangle buffers placed with it.
#include <cstdint>

#include "core/videoheap.h"
#include "ddraw/surface.h"

namespace {

// Partial products a width (a multiple of 32) needs: its top units plus the
// set bits from bit 5 up to the bit below the top unit.
DWORD PartialProductTerms(DWORD width, DWORD topShift) {
  const DWORD below = width & ((1u << topShift) - 1) & ~31u;
  return (width >> topShift) + static_cast<DWORD>(__builtin_popcount(below));
}

}  // namespace

HRESULT FitPartialProductsPitch(DWORD width, DWORD sizeCode, DWORD topShift, DWORD* pitchBytes) {
  *pitchBytes = 0;
  if (sizeCode >= PSIZE_COUNT) return DDERR_INVALIDPIXELFORMAT;
  // A 4-bit surface is fitted by its bytes: two pixels a byte, an odd last
  // pixel still needing its byte.
  DWORD w = sizeCode == PSIZE_4BPP ? width / 2 + (width & 1) : width;
  if (w == 0) return DDERR_INVALIDPARAMS;
  // Three top units is the widest pitch with at most three terms, and every
  // narrower width fits at or below it: anything wider can never be fitted.
  const DWORD widest = PITCH_MAX_TERMS << topShift;
  if (w > widest) return DDERR_TOOBIGWIDTH;
  w = (w + 31) & ~31u;
  while (PartialProductTerms(w, topShift) > PITCH_MAX_TERMS) w += 32;
  switch (sizeCode) {
    case PSIZE_8BPP:
    case PSIZE_16BPP:
    case PSIZE_32BPP: *pitchBytes = w << sizeCode; break;
    case PSIZE_24BPP: *pitchBytes = w * 3; break;
    default:  // PSIZE_4BPP: already bytes
      *pitchBytes = w;
      break;
  }
  return DD_OK;
}

DWORD PitchCodeOfWidth(const DriverBlock* block, DWORD pixels, DWORD* code) {
  const DWORD index = pixels >> 5;
  if (index >= PARTIAL_PRODUCT_ENTRIES) return 0;
  *code = block->adwPartialProducts[index];
  return 1;
}

FLATPTR AllocateRectBuffer(DriverBlock* block, DWORD width, DWORD height, DWORD sizeCode,
                           DWORD caps, DWORD* pitch) {
  *pitch = 0;
  const DWORD topShift = IsDevice9(block->lpBoard) ? PITCH_TOP_SHIFT_1024 : PITCH_TOP_SHIFT_512;
  DWORD bytesPerLine = 0;
  if (FitPartialProductsPitch(width, sizeCode, topShift, &bytesPerLine) != DD_OK) return 0;
  const uint64_t bytes = uint64_t{bytesPerLine} * height;
  if (bytes == 0 || bytes > UINT32_MAX) return 0;
  VideoHeapRequest request{};
  request.dwSize = sizeof request;
  request.dwFlags = (caps & DDSCAPS_TEXTURE) ? TEXTURE_HEAP_FLAGS : SURFACE_HEAP_FLAGS;
  request.dwAlignment = PlacementAlignment(caps, sizeCode);
  request.dwBytes = static_cast<DWORD>(bytes);
  if (VideoHeapAlloc(block, &request) != VH_OK) return 0;
  *pitch = bytesPerLine;
  return request.fpResult;
}

void FreeRectBuffer(DriverBlock* block, FLATPTR address) { VideoHeapFree(block, address); }
