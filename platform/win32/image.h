// The parts of a loaded module image the driver reads: the DOS header, the
// PE headers and the export directory. Offsets are those of the 32-bit
// image format; the driver reads them as plain words from the module base.
#pragma once

#include "platform/win32/win32.h"

constexpr WORD IMAGE_DOS_SIGNATURE = 0x5A4D;  // "MZ"
constexpr DWORD IMAGE_NT_SIGNATURE = 0x4550;  // "PE\0\0"
constexpr WORD IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x10b;

// DOS header: the signature at 0, the PE header's offset at 0x3c.
constexpr DWORD IMAGE_DOS_LFANEW = 0x3c;
constexpr DWORD IMAGE_DOS_HEADER_BYTES = 0x40;

// From the PE signature: the file header (20 bytes), then the optional
// header with its data directories.
constexpr DWORD IMAGE_NT_FILE_HEADER = 0x04;
constexpr DWORD IMAGE_NT_OPTIONAL_HEADER = 0x18;
constexpr DWORD IMAGE_OPT_MAGIC = 0x00;
constexpr DWORD IMAGE_OPT_SIZE_OF_IMAGE = 0x38;
constexpr DWORD IMAGE_OPT_SIZE_OF_HEADERS = 0x3c;
constexpr DWORD IMAGE_OPT_RVA_COUNT = 0x5c;
constexpr DWORD IMAGE_OPT_DIRECTORIES = 0x60;  // {RVA, size} pairs; 0 is the export directory
constexpr DWORD IMAGE_NT_EXPORT_DIRECTORY = IMAGE_NT_OPTIONAL_HEADER + IMAGE_OPT_DIRECTORIES;
constexpr DWORD IMAGE_NT_HEADERS_BYTES = IMAGE_NT_EXPORT_DIRECTORY + 8;
static_assert(IMAGE_NT_EXPORT_DIRECTORY == 0x78);

// The export directory.
constexpr DWORD IMAGE_EXPORT_NAME = 0x0c;
constexpr DWORD IMAGE_EXPORT_BASE = 0x10;
constexpr DWORD IMAGE_EXPORT_FUNCTION_COUNT = 0x14;
constexpr DWORD IMAGE_EXPORT_NAME_COUNT = 0x18;
constexpr DWORD IMAGE_EXPORT_FUNCTIONS = 0x1c;
constexpr DWORD IMAGE_EXPORT_NAMES = 0x20;
constexpr DWORD IMAGE_EXPORT_NAME_ORDINALS = 0x24;
constexpr DWORD IMAGE_EXPORT_DIRECTORY_BYTES = 0x28;
