// GDI and USER as the driver sees them: the screen's device context, the
// system gamma ramp and display escapes, all recorded in World::gdi.
#include "platform/win32/gdi.h"

#include <cstring>

#include "sim/world.h"

using sim::GdiLog;
using sim::World;

extern "C" {

HDC WINAPI GetDC(HWND window) {
  GdiLog& g = World::Get().gdi;
  ++g.getDcCalls;
  if (g.failGetDc) return nullptr;
  ++g.dcBalance;
  return reinterpret_cast<HDC>(GdiLog::kScreenDc + reinterpret_cast<uintptr_t>(window));
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
  GdiLog& g = World::Get().gdi;
  ++g.releaseDcCalls;
  if (dc != reinterpret_cast<HDC>(GdiLog::kScreenDc + reinterpret_cast<uintptr_t>(window)) ||
      g.dcBalance == 0) {
    ++g.foreignReleases;
    return 0;
  }
  --g.dcBalance;
  return 1;
}

BOOL WINAPI SetDeviceGammaRamp(HDC dc, LPVOID ramp) {
  GdiLog& g = World::Get().gdi;
  if (g.failGammaRamp || !dc || !ramp) return 0;
  std::array<WORD, 768> copy;
  memcpy(copy.data(), ramp, sizeof copy);
  g.ramps.push_back(copy);
  g.rampDcs.push_back(dc);
  return 1;
}

int WINAPI ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR) {
  GdiLog& g = World::Get().gdi;
  sim::GdiEscape e{dc, escape, {}, outputSize};
  if (input && inputSize > 0) e.input.assign(input, input + inputSize);
  g.escapes.push_back(std::move(e));
  return 1;
}

}  // extern "C"
