// Settings: one registry key per board,
// HKEY_LOCAL_MACHINE\SOFTWARE\<board key name>\DirectX.
#pragma once

#include "core/blocks.h"

constexpr DWORD SETTINGS_PATH_BUFFER = 52;
constexpr REGSAM SETTINGS_KEY_ACCESS = KEY_READ | KEY_SET_VALUE;  // 0x2001B

// Every value the driver reads or writes under the key. The table in
// settings.cpp gives each its name, how it is stored and what an absent
// value reads as; the driver reads them only through ReadSetting(Setting).
enum class Setting : uint8_t {
  // Set-up and the command path.
  Initialised,  // present and 0: the first set-up writes it 1 and NoDMA 0
  NoDMA,
  SubBuffers,
  No2DDMA,
  // The one-time read into the shared globals and the block.
  ForceAGPTextures,
  PatchMode,
  ZPatch,
  AdvancedDebug,
  NoVBlankWait,
  FilterStretch,
  FilterVideo,
  RectAlloc,
  NoFlip,
  AlwaysDither,
  Disable332AntiAlias,
  NullDriver,
  Quality,
  // Capabilities, callbacks and texture formats.
  SolvenkaMip,
  ReportTransparency,
  NoDrawPrim,
  Disable,
  DisableAntiAlias,
  DisablePOW2,
  GouraudAlpha,
  Enable8BitRGBTextures,
  EnableTrueColorTextures,
  DisableAlphaTextures,
  EnableLUTTextures,
  // Direct3D contexts.
  No3DDMA,
  DisableQuorb,
  EnableDisconnects,
  MipMapLODBiasAdjust,  // 16.16 fixed point
  FastPerspective,
  // DMA-buffer clients: raw 32-bit words.
  SizeOfBuffer,  // KB of a client sub-buffer
  NumberOfSubBuffers,
  Count,
};

// A setting as read. `present`: the value exists and, for a text value, is
// a number within 32 bits. `value`: what it holds, or the table's default
// when absent (and, for the values whose 0 means the default, when 0).
struct SettingValue {
  bool present;
  LONG value;
  bool IsOne() const { return value == 1; }
  bool NonZero() const { return value != 0; }
  // The value as an unsigned word: a raw word as stored, or text read as
  // signed and taken as its 32 bits.
  DWORD Word() const { return static_cast<DWORD>(value); }
};

SettingValue ReadSetting(Setting setting);
// Writes the value as decimal text under the setting's name; 1 on success.
DWORD WriteSetting(Setting setting, DWORD value);
const char* SettingName(Setting setting);

void OpenSettingsKey(DriverBlock* block);
void ReadDriverSettings(DriverBlock* block);
// Fills DriverBlock.adwPartialProducts for the board's family and device.
void BuildPartialProductTable(DriverBlock* block);

// --- Reads and writes by name, under the table's accessors ---
// Signed decimal text; 1 when present (out = the value), else 0 (out = 0).
DWORD ReadSetting(const char* name, LONG* out);
// Four raw bytes; 1 when present (out = the word), else 0 (out = 0).
DWORD ReadSettingDword(const char* name, DWORD* out);
// Writes the value as decimal text; 1 on success.
DWORD WriteSetting(const char* name, DWORD value);
