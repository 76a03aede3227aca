// Library entry, DriverInit and the one-time set-up of a DriverBlock.
#pragma once

#include "core/blocks.h"

// Smallest sub-buffer that holds the largest reservation any writer makes
// before its next room test.
constexpr DWORD MIN_SUB_BUFFER_BYTES = 0x320;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
QOVA_EXPORT DriverBlock* WINAPI DriverInit(DWORD context);

DWORD SetupDriverBlock(DriverBlock* block);
void BuildHalInfo(DriverBlock* block, DDHALINFO* hal);
void SetRopCaps(const BYTE* ropBytes, DWORD* ropMask, DWORD count);
DWORD WINAPI GetDriverInfo(DDHAL_GETDRIVERINFODATA* request);

// The block a caller means: its own, or the primary one when it passes 0.
DriverBlock* ResolveBlock(DriverBlock* block);
