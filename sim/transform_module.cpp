#include "sim/transform_module.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/image.h"
#include "sim/world.h"

namespace sim {
namespace {

constexpr DWORD kImageBytes = 0x2000;
constexpr DWORD kPage = 0x1000;
constexpr DWORD kPeOffset = 0x80;
constexpr DWORD kExportRva = 0x200;
constexpr DWORD kEntryRva = 0x1000;   // the transform entry: the prologue at the code start
constexpr DWORD kHelperRva = 0x1f00;  // the module's own normalise/sqrt helper
constexpr DWORD kSqrtSiteRva = 0x1170;
constexpr char kExportName[] = "D3DHELTrans_TransformClipped";

BYTE* g_image = nullptr;
DWORD g_pageProtection[kImageBytes / kPage] = {};
std::vector<ProtectCall> g_protectCalls;

void Put16(DWORD offset, WORD v) { memcpy(g_image + offset, &v, 2); }
void Put32(DWORD offset, DWORD v) { memcpy(g_image + offset, &v, 4); }

int HostProtection(DWORD protection) {
  switch (protection) {
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    default: return -1;
  }
}

void SetPages(DWORD firstPage, DWORD lastPage, DWORD protection) {
  if (mprotect(g_image + firstPage * kPage, (lastPage - firstPage + 1) * kPage,
               HostProtection(protection)) != 0)
    std::abort();
  for (DWORD p = firstPage; p <= lastPage; ++p) g_pageProtection[p] = protection;
}

void Call(DWORD site) {
  g_image[site] = 0xe8;
  Put32(site + 1, kHelperRva - (site + 5));
}

const TransformBuildLayout kFirst{
    {0x1100, 0x1180, 0x11c0},
    {0x10f8, 0x10f9, 0x10fa, 0x10fb, 0x10fc, 0x1185, 0x1186, 0x11c5, 0x11c6},
    {0x1300, 0x1304}};
const TransformBuildLayout kSecond{{0x1200, 0x1280, 0x12c0},
                                   {0x11fa, 0x11fb, 0x11fc, 0x1285, 0x1286, 0x12c5, 0x12c6},
                                   {0x1400, 0x1404}};

void WriteCode(TransformBuild build) {
  // The entry's prologue: push ebp; mov ebp, esp; then sub esp, n (second
  // build) or push ecx (first and unknown builds).
  const BYTE prologue[] = {0x55, 0x8b, 0xec};
  memcpy(g_image + kEntryRva, prologue, 3);
  g_image[kEntryRva + 3] = build == TransformBuild::Second ? 0x83 : 0x51;
  g_image[kEntryRva + 4] = build == TransformBuild::Second ? 0xec : 0x90;
  // The helper loads the operand its caller left 0x14 above the stack
  // pointer at entry: fld dword [esp+0x14]; ret.
  const BYTE helper[] = {0xd9, 0x44, 0x24, 0x14, 0xc3};
  memcpy(g_image + kHelperRva, helper, sizeof helper);
  if (build == TransformBuild::Unknown) {
    // Looks like the first build at its code start, but its square root
    // sits elsewhere.
    g_image[0x1080] = 0xd9;
    g_image[0x1081] = 0xe8;
    return;
  }
  const TransformBuildLayout& l = LayoutOf(build);
  // fsqrt (D9 FA) pairs and the inline divide, all replaced by the patch.
  for (DWORD offset : l.removed) g_image[offset] = 0xd9;
  for (DWORD site : l.callSites) Call(site);
  g_image[l.callSites[1] + 5] = 0xd9;
  g_image[l.callSites[1] + 6] = 0xfa;
  g_image[l.callSites[2] + 5] = 0xd9;
  g_image[l.callSites[2] + 6] = 0xfa;
  Put32(l.constants[0], 0x3f000000);
  Put32(l.constants[1], 0x3a83126f);
  if (build == TransformBuild::First) {
    // A callable square root around the second call site (cdecl, float of
    // the argument's bits on the FPU stack):
    //   sub esp, 0x14; mov eax, [esp+0x18]; mov [esp+0x10], eax; nops;
    //   call helper; fsqrt; add esp, 0x14; ret
    const BYTE head[] = {0x83, 0xec, 0x14, 0x8b, 0x44, 0x24, 0x18, 0x89, 0x44, 0x24, 0x10};
    memcpy(g_image + kSqrtSiteRva, head, sizeof head);
    memset(g_image + kSqrtSiteRva + sizeof head, 0x90, l.callSites[1] - kSqrtSiteRva - sizeof head);
    const BYTE tail[] = {0x83, 0xc4, 0x14, 0xc3};
    memcpy(g_image + l.callSites[1] + 7, tail, sizeof tail);
    g_image[0x1080] = 0xd9;
    g_image[0x1081] = 0xfa;
  } else {
    g_image[0x1040] = 0xd9;
    g_image[0x1041] = 0xfa;
    g_image[0x1042] = 0xde;
  }
}

}  // namespace

const TransformBuildLayout& LayoutOf(TransformBuild build) {
  return build == TransformBuild::Second ? kSecond : kFirst;
}

BYTE* LoadTransformModule(TransformBuild build, bool exportEntry) {
  if (!g_image) {
    void* p =
        mmap(nullptr, kImageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    g_image = static_cast<BYTE*>(p);
  }
  SetPages(0, kImageBytes / kPage - 1, PAGE_EXECUTE_READWRITE);
  memset(g_image, 0, kImageBytes);
  Put16(0, IMAGE_DOS_SIGNATURE);
  Put32(IMAGE_DOS_LFANEW, kPeOffset);
  Put32(kPeOffset, IMAGE_NT_SIGNATURE);
  Put16(kPeOffset + IMAGE_NT_FILE_HEADER, 0x14c);
  const DWORD opt = kPeOffset + IMAGE_NT_OPTIONAL_HEADER;
  Put16(opt + IMAGE_OPT_MAGIC, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  Put32(opt + IMAGE_OPT_SIZE_OF_IMAGE, kImageBytes);
  Put32(opt + IMAGE_OPT_SIZE_OF_HEADERS, 0x400);
  Put32(opt + IMAGE_OPT_RVA_COUNT, 16);
  Put32(opt + IMAGE_OPT_DIRECTORIES, kExportRva);
  Put32(opt + IMAGE_OPT_DIRECTORIES + 4, 0x100);
  // One function, one name.
  const DWORD functions = kExportRva + 0x40, names = kExportRva + 0x44,
              ordinals = kExportRva + 0x48, name = kExportRva + 0x50;
  Put32(kExportRva + IMAGE_EXPORT_BASE, 1);
  Put32(kExportRva + IMAGE_EXPORT_FUNCTION_COUNT, 1);
  Put32(kExportRva + IMAGE_EXPORT_NAME_COUNT, 1);
  Put32(kExportRva + IMAGE_EXPORT_FUNCTIONS, functions);
  Put32(kExportRva + IMAGE_EXPORT_NAMES, names);
  Put32(kExportRva + IMAGE_EXPORT_NAME_ORDINALS, ordinals);
  Put32(functions, kEntryRva);
  Put32(names, name);
  Put16(ordinals, 0);
  const std::string exported = exportEntry ? kExportName : "D3DHELTrans_Other";
  memcpy(g_image + name, exported.c_str(), exported.size() + 1);
  WriteCode(build);
  SetPages(0, kImageBytes / kPage - 1, PAGE_EXECUTE_READ);
  g_protectCalls.clear();

  auto& modules = World::Get().kernel32.modules;
  std::erase_if(modules, [](const auto& m) { return m.first == "vormika.dll"; });
  modules.push_back({"vormika.dll", g_image});
  return g_image;
}

void UnloadTransformModule() {
  std::erase_if(World::Get().kernel32.modules,
                [](const auto& m) { return m.first == "vormika.dll"; });
}

DWORD TransformModuleSize() { return kImageBytes; }

SqrtSite TransformSqrtSite() { return reinterpret_cast<SqrtSite>(g_image + kSqrtSiteRva); }

const std::vector<ProtectCall>& ProtectCalls() { return g_protectCalls; }

DWORD TransformPageProtection(DWORD offset) { return g_pageProtection[offset / kPage]; }

}  // namespace sim

extern "C" {

// Named exports of the transform image; the other modules export by
// ordinal only.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  using namespace sim;
  if (!module || module != g_image || !name) return nullptr;
  DWORD count, names, ordinals, functions;
  memcpy(&count, g_image + kExportRva + IMAGE_EXPORT_NAME_COUNT, 4);
  memcpy(&names, g_image + kExportRva + IMAGE_EXPORT_NAMES, 4);
  memcpy(&ordinals, g_image + kExportRva + IMAGE_EXPORT_NAME_ORDINALS, 4);
  memcpy(&functions, g_image + kExportRva + IMAGE_EXPORT_FUNCTIONS, 4);
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameRva, rva;
    WORD ordinal;
    memcpy(&nameRva, g_image + names + 4 * i, 4);
    if (strcmp(reinterpret_cast<const char*>(g_image + nameRva), name) != 0) continue;
    memcpy(&ordinal, g_image + ordinals + 2 * i, 2);
    memcpy(&rva, g_image + functions + 4 * ordinal, 4);
    return reinterpret_cast<FARPROC>(g_image + rva);
  }
  return nullptr;
}

// The transform image's pages only; anything else is refused.
BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T bytes, DWORD protection, DWORD* old) {
  using namespace sim;
  const FLATPTR a = reinterpret_cast<FLATPTR>(address), base = reinterpret_cast<FLATPTR>(g_image);
  if (!g_image || !old || bytes == 0 || a < base || a - base >= kImageBytes ||
      bytes > kImageBytes - (a - base) || HostProtection(protection) < 0)
    return 0;
  const DWORD first = static_cast<DWORD>(a - base) / kPage;
  const DWORD last = static_cast<DWORD>(a - base + bytes - 1) / kPage;
  *old = g_pageProtection[first];
  g_protectCalls.push_back({a, bytes, protection, *old});
  SetPages(first, last, protection);
  return 1;
}

}  // extern "C"
