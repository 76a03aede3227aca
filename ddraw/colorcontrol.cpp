// Brightness, contrast and gamma of the primary display, applied through the
// system gamma ramp. The values persist in the DriverBlock.
#include <cmath>

#include "core/pixelformat.h"
#include "core/request.h"
#include "ddraw/flip.h"
#include "ddraw/surface.h"
#include "platform/win32/gdi.h"

namespace {

constexpr DWORD COLOR_FLAGS_REPORTED = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_GAMMA;

bool InRange(LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; }

// The nearest ramp word. A value that is not a finite number (only possible
// from stored values outside the ranges) becomes the nearest end instead of
// an undefined conversion.
WORD RampWord(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (!(v < 65535.0f)) return 65535;
  return static_cast<WORD>(std::lrintf(v));
}

}  // namespace

void BuildGammaRamp(LONG brightness, LONG contrast, LONG gamma, WORD ramp[3 * 256]) {
  // The values are taken as unsigned numbers, as the display driver's
  // interface defines them.
  const float B = static_cast<float>(static_cast<DWORD>(brightness)) * 0.0001f;
  const float K = static_cast<float>(static_cast<DWORD>(contrast)) * 0.00005f;
  const float G = 1.0f - 1.0f / (static_cast<float>(static_cast<DWORD>(gamma)) * 0.01f + 1.0f);
  float x = 0.0f;
  for (DWORD i = 0; i < 256; ++i) {
    x += 1.0f / 256.0f;
    // The gamma knee at 1 - G, then the contrast S-curve around the middle.
    float y = x < 1.0f - G ? x * G / (1.0f - G) : x * (1.0f - G) / G + (2.0f * G - 1.0f) / G;
    if (y < K / 2.0f)
      y = y * (1.0f - K) / K;
    else if (y < 1.0f - K / 2.0f)
      y = y * K / (1.0f - K) + (0.5f - K) / (1.0f - K);
    else
      y = y * (1.0f - K) / K + (2.0f * K - 1.0f) / K;
    const float v = ((1.0f - B) * y + B) * 65536.0f;
    ramp[i] = ramp[256 + i] = ramp[512 + i] = RampWord(v);
  }
}

DWORD WINAPI ColorControl(DDHAL_COLORCONTROLDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  DDCOLORCONTROL* c = r->lpColorData;
  if (!block || !c) {
    r->ddRVal = block ? DDERR_INVALIDPARAMS : DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  // Palettised displays have no ramp to set: no control is offered.
  if (GetSurfacePixelFormat(r->lpDDSurface)->dwBitCount <= 8) {
    c->dwFlags = 0;
    r->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  if (r->dwFlags & DDRAWI_GETCOLOR) {
    c->lBrightness = block->lBrightness;
    c->lContrast = block->lContrast;
    c->lGamma = block->lGamma;
    c->dwFlags = COLOR_FLAGS_REPORTED;
    r->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  if (!(r->dwFlags & DDRAWI_SETCOLOR)) return Refuse(r, E_INVALIDARG);
  // Out-of-range values would divide by zero or leave the curve's domain:
  // the request is refused whole and the stored values stay.
  if (((c->dwFlags & DDCOLOR_BRIGHTNESS) &&
       !InRange(c->lBrightness, COLOR_BRIGHTNESS_MIN, COLOR_BRIGHTNESS_MAX)) ||
      ((c->dwFlags & DDCOLOR_CONTRAST) &&
       !InRange(c->lContrast, COLOR_CONTRAST_MIN, COLOR_CONTRAST_MAX)) ||
      ((c->dwFlags & DDCOLOR_GAMMA) && !InRange(c->lGamma, COLOR_GAMMA_MIN, COLOR_GAMMA_MAX))) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  if (c->dwFlags & DDCOLOR_BRIGHTNESS) block->lBrightness = c->lBrightness;
  if (c->dwFlags & DDCOLOR_CONTRAST) block->lContrast = c->lContrast;
  if (c->dwFlags & DDCOLOR_GAMMA) block->lGamma = c->lGamma;

  WORD ramp[3 * 256];
  BuildGammaRamp(block->lBrightness, block->lContrast, block->lGamma, ramp);
  HDC dc = GetDC(nullptr);
  if (!dc) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  const BOOL loaded = SetDeviceGammaRamp(dc, ramp);
  ReleaseDC(nullptr, dc);
  // The values are kept either way; the caller learns the ramp is not on
  // the screen.
  r->ddRVal = loaded ? DD_OK : DDERR_GENERIC;
  return DDHAL_DRIVER_HANDLED;
}
