// The library's shared data section: one copy for every process that loads
// the library. Everything here is common to all processes and all blocks.
#pragma once

#include "core/blocks.h"

struct D3DContext;
struct TrackedContextNode;
constexpr DWORD CONTEXT_TABLE_SIZE = 200;

// Flip timing (display and flip callbacks): one flip state for every
// process and display. Families 4 and 10 time flips by chip flags and use
// only dwFlipFromAddress; family 1 times them by the clock and the beam.
struct FlipTimingState {
  DWORD dwFlipFromAddress =
      0;                      // fpVidMem of the surface shown when the last primary flip was issued
  DWORD dwFlipTime = 0;       // timeGetTime at the last family-1 flip
  DWORD dwFramePeriodMs = 0;  // 1000 / refresh rate
  DWORD bFlipPending = 0;     // a family-1 flip has not been seen to complete
  DWORD bFramePeriodStale = 1;  // recompute dwFramePeriodMs at the next query; set by every set-up
  DWORD bBlankSeen = 0;         // a blank was seen after a flip issued in the display period
  DWORD bFlippedInDisplay = 0;  // the last flip was issued outside the vertical blank
  WORD wFlipLine = 0;           // display line (LineCount - VBlankEnd) of that flip
};

// Memory the family-10 DrawPrimitive renderer hands the chip to fetch its
// vertex and index arrays from (the chip fetches by bus address): a kernel
// DMA buffer of the board, claimed at the first use, used slot after slot.
struct ArrayFetchMemory {
  BoardBlock* lpBoard = nullptr;  // nullptr: the entry is free
  DWORD dwPhysical = 0;
  FLATPTR fpLinear = 0;
  DWORD dwSlots = 0;     // slots the buffer holds
  DWORD dwNextSlot = 0;  // dwSlots: every slot used since the chip last finished
};

// Who holds the driver lock of a board (core/exports.cpp). The lock's state
// is the BoardBlock's, where the display driver reads it; the holder is the
// library's own bookkeeping, so it stays out of the kernel driver's bytes.
// An entry belongs to a board while its lock is held.
struct DriverLockHolder {
  BoardBlock* lpBoard = nullptr;  // nullptr: the entry is free
  DWORD dwThread = 0;             // the thread that took the lock
  void* lpSurface = nullptr;      // the DCI surface of a DCI lock, else nullptr
};

struct SharedData {
  HMODULE ModuleHandle = nullptr;
  DriverBlock* PrimaryBlock = nullptr;
  HANDLE SharedHeap = nullptr;
  HKEY SettingsKey = 0;
  DWORD bLoadInitDone = 0;
  HMODULE Kernel32Module = nullptr;  // fetched once by GetKernel32Ordinal

  // General settings, written only by ReadDriverSettings.
  DWORD bForceAgpTextures = 0;
  DWORD dwPatchMode = 0;
  DWORD bZPatch = 0;
  DWORD bAdvancedDebug = 0;
  DWORD bNoVBlankWait = 0;
  DWORD bFilterVideo = 1;
  DWORD bNoFlip = 0;
  DWORD bAlwaysDither = 0;
  DWORD bAllow332Antialias = 1;
  DWORD bNullDriver = 0;
  LONG lQuality = 1;

  FlipTimingState FlipTiming;
  // Flipped by every WaitForVerticalBlank while "Direct3DHAL.NoVBlankWait"
  // is on, so callers polling for the blank see it come and go.
  DWORD VBlankToggle = 1;

  // AGP texture placement rule (surface creation and texture fingerprint).
  LONG AgpRuleIndex = -1;
  DWORD AgpRuleRemaining = 0;
  // The texture fingerprint (d3d/fingerprint.h): the first textures an
  // application creates, and how each known sequence still matches them.
  static constexpr DWORD kFingerprintRecords = 32;
  static constexpr DWORD kFingerprintSequences = 3;
  LONG FingerprintCount = 0;
  DWORD FingerprintLog[kFingerprintRecords][4] = {};
  LONG FingerprintMatchState[kFingerprintSequences] = {1, 1, 1};

  // --- Surfaces and miscellaneous callbacks ---
  // The DriverBlocks DriverInit has handed out: a request that names its
  // block by a bare number (GetHeapAlignment's dwInstance) is checked
  // against them before the number is used as a block.
  static constexpr DWORD kMaxKnownBlocks = 16;
  DriverBlock* KnownBlocks[kMaxKnownBlocks] = {};
  DWORD KnownBlockCount = 0;

  // The driver lock's holders, one entry per board whose lock is held; a
  // lock asked for while every entry serves another board is not granted.
  static constexpr DWORD kMaxLockHolders = 16;
  DriverLockHolder LockHolders[kMaxLockHolders] = {};

  // --- Direct3D ---
  // The Direct3D contexts of every process, by handle (d3d/context.h);
  // zeroed by the first HAL initialisation after the library is loaded.
  D3DContext* ContextTable[CONTEXT_TABLE_SIZE] = {};
  DWORD bContextTableInit = 0;
  // Handles of the contexts created while "Direct3DHAL.AdvancedDebug" is 1,
  // newest first, in shared-heap nodes (d3d/tracked.h).
  TrackedContextNode* TrackedContextList = nullptr;

  // --- Direct3D front end: square-root tables, subdivision, DrawPrimitive ---
  // The transform patch's mantissa tables, each built once (d3d/transform_patch.h).
  DWORD RsqrtTable[1024] = {};
  DWORD SqrtTable[1024] = {};
  DWORD bRsqrtTableBuilt = 0;
  DWORD bSqrtTableBuilt = 0;
  // The context being subdivided, read by every level of the recursion.
  D3DContext* SubdivContext = nullptr;
  // Indexed strips and fans re-expanded into triangle lists, 64 at a time.
  WORD StripFanIndexScratch[192] = {};
  // The family-10 vertex-array fetch memory of each board.
  ArrayFetchMemory Fam10Arrays[kMaxKnownBlocks] = {};
};

extern SharedData g;

// Records a block DriverInit returns (once; a full list keeps the first).
inline void RememberDriverBlock(DriverBlock* block) {
  for (DWORD i = 0; i < g.KnownBlockCount; ++i)
    if (g.KnownBlocks[i] == block) return;
  if (block && g.KnownBlockCount < SharedData::kMaxKnownBlocks)
    g.KnownBlocks[g.KnownBlockCount++] = block;
}
inline bool IsKnownDriverBlock(const DriverBlock* block) {
  if (block && block == g.PrimaryBlock) return true;
  for (DWORD i = 0; i < g.KnownBlockCount; ++i)
    if (g.KnownBlocks[i] == block) return true;
  return false;
}

// Stands for "the library was unloaded in every process": every shared
// global back to its load-time value.
void ResetSharedData();
