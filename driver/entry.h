// The library's entry: what the loader and the DirectDraw runtime call
// first. DriverInit sets a DriverBlock up once and wires every floor's
// callbacks into the tables the runtimes read.
#pragma once

#include "core/blocks.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
QOVA_EXPORT DriverBlock* WINAPI DriverInit(DWORD context);

// DDHALINFO.GetDriverInfo: the callback tables and capability records the
// runtime asks for by GUID.
DWORD WINAPI GetDriverInfo(DDHAL_GETDRIVERINFODATA* request);
