// The GDI and USER services the driver calls: the screen's device context,
// the system gamma ramp and the display-driver escape.
#pragma once

#include "platform/win32/win32.h"

// A gamma ramp: 256 16-bit entries for red, then green, then blue.
constexpr DWORD GAMMA_RAMP_ENTRIES = 256;

extern "C" {
// GetDC(nullptr) is the device context of the whole screen.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
BOOL WINAPI SetDeviceGammaRamp(HDC dc, LPVOID ramp);
int WINAPI ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);
}
