// The simulated software transform module of the Direct3D runtime: an image
// in memory with DOS and PE headers, one named export and the code bytes of
// one of its two known builds (or of a build nobody knows), mapped
// execute-read like a loaded module, so the driver's patch must make its
// range writable before it writes. VirtualProtect changes the protection of
// the image's pages for real and records each call.
#pragma once

#include <vector>

#include "platform/win32/win32.h"

namespace sim {

enum class TransformBuild { First = 1, Second = 2, Unknown = 3 };

// Builds (or rebuilds) the image and makes GetModuleHandleA find it as
// "VORMIKA.DLL"; `exportEntry` false leaves the transform entry out of the
// export table.
BYTE* LoadTransformModule(TransformBuild build, bool exportEntry = true);
// GetModuleHandleA no longer finds it.
void UnloadTransformModule();
DWORD TransformModuleSize();

// The first build's code around its second call site, callable: the square
// root of the float with the argument's bits, through the module's helper
// and fsqrt before the patch, through the site's new target after it.
using SqrtSite = float (*)(DWORD bits);
SqrtSite TransformSqrtSite();

// The code layout of the two builds: where the helper calls and the
// replaced instructions sit.
struct TransformBuildLayout {
  DWORD callSites[3];          // offset of each E8 opcode
  std::vector<DWORD> removed;  // bytes the patch turns into NOPs
  DWORD constants[2];          // offsets of the two loop constants
};
const TransformBuildLayout& LayoutOf(TransformBuild build);

struct ProtectCall {
  FLATPTR address;
  SIZE_T bytes;
  DWORD protection;
  DWORD old;
};
// Every VirtualProtect call since the last load, and the protection of the
// page at `offset` of the image now.
const std::vector<ProtectCall>& ProtectCalls();
DWORD TransformPageProtection(DWORD offset);

}  // namespace sim
