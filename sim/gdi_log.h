// What the simulated GDI saw: device contexts handed out and given back,
// gamma ramps loaded and display-driver escapes sent. Tests read it and can
// make the calls fail.
#pragma once

#include <array>
#include <vector>

#include "platform/win32/win32.h"

namespace sim {

struct GdiEscape {
  HDC dc;
  int escape;
  std::vector<BYTE> input;
  int outputSize;
};

struct GdiLog {
  // The screen's device context (GetDC of no window).
  static constexpr uintptr_t kScreenDc = 0x5c000;
  int getDcCalls = 0;
  int releaseDcCalls = 0;
  int dcBalance = 0;        // handed out and not yet released
  int foreignReleases = 0;  // ReleaseDC of a context GetDC never gave
  bool failGetDc = false;
  bool failGammaRamp = false;
  // Every ramp SetDeviceGammaRamp was given: red 0-255, green 256-511, blue 512-767.
  std::vector<std::array<WORD, 768>> ramps;
  std::vector<HDC> rampDcs;
  std::vector<GdiEscape> escapes;
};

}  // namespace sim
