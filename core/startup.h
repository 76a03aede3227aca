// Library entry, DriverInit and the one-time set-up of a DriverBlock.
#pragma once

#include "core/blocks.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
QOVA_EXPORT DriverBlock* WINAPI DriverInit(DWORD context);

DWORD SetupDriverBlock(DriverBlock* block);
void BuildHalInfo(DriverBlock* block, DDHALINFO* hal);
void SetRopCaps(const BYTE* ropBytes, DWORD* ropMask, DWORD count);
DWORD WINAPI GetDriverInfo(DDHAL_GETDRIVERINFODATA* request);
