// KERNEL32's lock functions by ordinal, found by walking the module's
// export table. The image is read only at offsets checked against its size,
// so a damaged or foreign image gives "not found", never a read outside it.
#include <cstring>

#include "core/exports.h"
#include "core/globals.h"
#include "platform/win32/image.h"

namespace {

// A module's bytes, read as words at checked offsets.
class ImageView {
 public:
  ImageView(const BYTE* base, DWORD size) : base_(base), size_(size) {}
  bool Has(DWORD offset, DWORD bytes) const { return bytes <= size_ && offset <= size_ - bytes; }
  bool Word16(DWORD offset, WORD* out) const {
    if (!Has(offset, 2)) return false;
    memcpy(out, base_ + offset, 2);
    return true;
  }
  bool Word32(DWORD offset, DWORD* out) const {
    if (!Has(offset, 4)) return false;
    memcpy(out, base_ + offset, 4);
    return true;
  }
  void Resize(DWORD size) { size_ = size; }

 private:
  const BYTE* base_;
  DWORD size_;
};

// The headers of a loaded image lie in its first page: all a module
// handle promises before SizeOfImage is known.
constexpr DWORD kHeaderPage = 0x1000;

// The offset of the PE headers of a 32-bit image, after the DOS, PE and
// optional-header signatures; 0 when one of them is wrong.
DWORD PeHeaderOffset(const ImageView& image) {
  WORD dosMagic, optMagic;
  DWORD pe, peMagic;
  if (!image.Word16(0, &dosMagic) || dosMagic != IMAGE_DOS_SIGNATURE) return 0;
  if (!image.Word32(IMAGE_DOS_LFANEW, &pe) || pe < IMAGE_DOS_HEADER_BYTES ||
      !image.Has(pe, IMAGE_NT_HEADERS_BYTES))
    return 0;
  if (!image.Word32(pe, &peMagic) || peMagic != IMAGE_NT_SIGNATURE) return 0;
  if (!image.Word16(pe + IMAGE_NT_OPTIONAL_HEADER + IMAGE_OPT_MAGIC, &optMagic) ||
      optMagic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return 0;
  return pe;
}

// The RVA of export `ordinal`, or 0.
DWORD ExportRva(const BYTE* base, DWORD ordinal) {
  ImageView image(base, kHeaderPage);
  DWORD imageSize, directories, exportRva, exportSize;
  const DWORD pe = PeHeaderOffset(image);
  if (!pe) return 0;
  const DWORD opt = pe + IMAGE_NT_OPTIONAL_HEADER;
  if (!image.Word32(opt + IMAGE_OPT_SIZE_OF_IMAGE, &imageSize) ||
      !image.Word32(opt + IMAGE_OPT_RVA_COUNT, &directories) || directories < 1 ||
      !image.Word32(pe + IMAGE_NT_EXPORT_DIRECTORY, &exportRva) ||
      !image.Word32(pe + IMAGE_NT_EXPORT_DIRECTORY + 4, &exportSize))
    return 0;
  if (imageSize < kHeaderPage) return 0;
  image.Resize(imageSize);
  if (!image.Has(exportRva, IMAGE_EXPORT_DIRECTORY_BYTES)) return 0;

  DWORD ordinalBase, count, functions;
  if (!image.Word32(exportRva + IMAGE_EXPORT_BASE, &ordinalBase) ||
      !image.Word32(exportRva + IMAGE_EXPORT_FUNCTION_COUNT, &count) ||
      !image.Word32(exportRva + IMAGE_EXPORT_FUNCTIONS, &functions))
    return 0;
  if (ordinal < ordinalBase || ordinal - ordinalBase >= count) return 0;
  DWORD rva;
  if (!image.Word32(functions + 4 * (ordinal - ordinalBase), &rva) || rva == 0 ||
      !image.Has(rva, 1))
    return 0;
  // An RVA inside the export directory names a forwarder string, not code.
  if (rva >= exportRva && rva - exportRva < exportSize) return 0;
  return rva;
}

}  // namespace

DWORD LoadedImageSize(const void* module) {
  if (!module) return 0;
  ImageView image(static_cast<const BYTE*>(module), kHeaderPage);
  DWORD imageSize;
  const DWORD pe = PeHeaderOffset(image);
  if (!pe || !image.Word32(pe + IMAGE_NT_OPTIONAL_HEADER + IMAGE_OPT_SIZE_OF_IMAGE, &imageSize) ||
      imageSize < kHeaderPage)
    return 0;
  return imageSize;
}

void* GetKernel32Ordinal(DWORD ordinal) {
  if (!g.Kernel32Module) g.Kernel32Module = GetModuleHandleA("KERNEL32");
  const BYTE* base = static_cast<const BYTE*>(g.Kernel32Module);
  if (!base) return nullptr;
  const DWORD rva = ExportRva(base, ordinal);
  return rva ? const_cast<BYTE*>(base) + rva : nullptr;
}

DWORD FindSystemLock(SystemLock* out) {
  auto getLock = reinterpret_cast<PFN_GET_SYS16_LOCK>(GetKernel32Ordinal(K32_GET_SYS16_LOCK));
  out->enter = reinterpret_cast<PFN_SYS_LEVEL>(GetKernel32Ordinal(K32_ENTER_SYS_LEVEL));
  out->leave = reinterpret_cast<PFN_SYS_LEVEL>(GetKernel32Ordinal(K32_LEAVE_SYS_LEVEL));
  out->lock = nullptr;
  // A lock that could be entered but not left (or the reverse) is no lock.
  if (!getLock || !out->enter || !out->leave) return 0;
  getLock(&out->lock);
  return out->lock ? 1 : 0;
}
