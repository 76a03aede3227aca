// Settings: one registry key per board,
// HKEY_LOCAL_MACHINE\SOFTWARE\<board key name>\DirectX.
#pragma once

#include "core/blocks.h"

constexpr DWORD SETTINGS_PATH_BUFFER = 52;
constexpr REGSAM SETTINGS_KEY_ACCESS = KEY_READ | KEY_SET_VALUE;  // 0x2001B

void OpenSettingsKey(DriverBlock* block);
// Signed decimal text; 1 when present (out = the value), else 0 (out = 0).
DWORD ReadSetting(const char* name, LONG* out);
// Four raw bytes; 1 when present (out = the word), else 0 (out = 0).
DWORD ReadSettingDword(const char* name, DWORD* out);
// Writes the value as decimal text; 1 on success.
DWORD WriteSetting(const char* name, DWORD value);
void ReadDriverSettings(DriverBlock* block);
// Fills DriverBlock.adwPartialProducts for the board's family and device.
void BuildPartialProductTable(DriverBlock* block);

// Convenience forms of ReadSetting used by the readers.
inline bool SettingIs(const char* name, LONG value) {
  LONG v;
  return ReadSetting(name, &v) && v == value;
}
inline bool SettingNonZero(const char* name) {
  LONG v;
  return ReadSetting(name, &v) && v != 0;
}
