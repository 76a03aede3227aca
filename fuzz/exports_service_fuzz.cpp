// The QOVA_ exports as other components call them, QOVA_Service with every
// code and QOVA_DebugHelp: counts, register ranges, areas, sizes and
// context ids from the input, each output a buffer of exactly the size the
// request entitles the driver to (AddressSanitizer reports a byte more).
// Only QOVA_CopyBlt may write video memory (the rows of its destination, and
// on family 4 exactly what its source held); an allocation must not overlap
// a surface (but for the framebuffer itself, asked for by its flag), and an
// id that names nothing must not succeed.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "core/exports.h"
#include "core/hwcontext.h"
#include "core/service.h"
#include "d3d/service_contexts.h"
#include "ddraw/service_surfaces.h"
#include "driver/service.h"
#include "fuzz/d3d.h"

namespace {

using fuzz::Bytes;
using fuzz::Expect;
using fuzz::Station;

DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

struct Exports {
  fuzz::Rig& rig;
  Station& s;
  std::vector<FLATPTR> allocations;
  std::set<DWORD> hwContexts;
  std::set<const sim::Surface*> released;  // surfaces whose range a free gave back

  std::string On(const std::string& what) const { return what + " on " + s.name; }
  // The caller's block: its own, or 0 for the primary one.
  DriverBlock* Block(Bytes& in) { return (in.U8() & 1) ? s.block : nullptr; }
  // A count: mostly small, sometimes any.
  DWORD Count(Bytes& in, DWORD small) { return (in.U8() & 7) == 7 ? in.Value() : in.U8() % small; }

  void Service(Bytes& in) {
    const DWORD code = (in.U8() & 15) == 15 ? in.Value() : in.Pick(15);
    DWORD p[4] = {};
    std::vector<DWORD> out;
    std::vector<BYTE> image;
    ServiceSurfaceRecord description{};
    switch (code) {
      case QSVC_READ_CORE_REGS:
      case QSVC_READ_VIDEO_REGS: {
        p[0] = Count(in, 80);
        p[1] = (in.U8() & 3) == 3 ? in.Value() : in.U16() % 0x400;
        const uint8_t t = in.U8();
        p[2] = (t & 7) == 7 ? in.Value() : t % 8;
        if (p[0] <= 0x10000) out.resize(2 * p[0]);
        p[3] = out.empty() ? 0 : Addr(out.data());
        break;
      }
      case QSVC_LIST_HW_CONTEXTS:
      case QSVC_LIST_D3D_HANDLES:
      case QSVC_DESCRIBE_SURFACES: {
        p[0] = Count(in, 16);
        const size_t words = code == QSVC_LIST_HW_CONTEXTS   ? 3
                             : code == QSVC_LIST_D3D_HANDLES ? 2
                                                             : QSVC_SURFACE_WORDS;
        if (p[0] <= 64) out.resize(words * p[0]);
        p[1] = out.empty() ? 0 : Addr(out.data());
        break;
      }
      case QSVC_READ_SURFACES: {
        sim::Surface* surface = s.Surface(in);
        description.lpSurface = surface ? Addr(&surface->lcl) : in.Value();
        const uint8_t how = in.U8();
        if (surface && !(how & 3))
          p[0] = surface->gbl.wHeight * ServiceRowBytes(&surface->lcl);
        else
          p[0] = Count(in, 255);
        if (p[0] <= (4u << 20)) image.resize(p[0]);
        p[1] = image.empty() ? 0 : Addr(image.data());
        p[2] = (how & 4) ? 0 : Addr(&description);
        break;
      }
      default:
        for (DWORD& w : p) w = in.Value();
        break;
    }
    const bool none = (in.U8() & 15) == 15;
    const std::string what = "QOVA_Service " + fuzz::Hex(code) + " {" + fuzz::Hex(p[0]) + "," +
                             fuzz::Hex(p[1]) + "," + fuzz::Hex(p[2]) + "," + fuzz::Hex(p[3]) + "}" +
                             (none ? " no record" : "");
    LONG result = 0;
    rig.Run(s, what, {}, [&] { result = QOVA_Service(code, none ? nullptr : p); });
    if (none)
      Expect(result != QSVC_OK || code == 1 || code == 2 || code == 8 || code > 13,
             On(what) + ": success without its record");
  }

  void DebugHelp(Bytes& in) {
    DebugHelpRequest r{};
    r.dwCode = (in.U8() & 7) == 7 ? in.Value() : in.Pick(4);
    const uint8_t a = in.U8();
    r.dwArgument = (a & 3) == 3 ? in.Value() : a % 8;
    r.dwCount = (in.U8() & 3) == 3 ? in.Value() : in.U16() % 0x2000;
    // Registers come as pairs, memory as dwords.
    const uint64_t words = r.dwCode == DBGH_READ_REGISTERS ? 2ull * r.dwCount : r.dwCount;
    std::vector<DWORD> out(words <= (1u << 18) ? words : 0);
    r.dwOutput = out.empty() ? 0 : Addr(out.data());
    r.dwWord5 = 0x55;
    const std::string what = "QOVA_DebugHelp code " + fuzz::Hex(r.dwCode) + " argument " +
                             fuzz::Hex(r.dwArgument) + " count " + fuzz::Hex(r.dwCount);
    LONG result = 0;
    rig.Run(s, what, {}, [&] { result = QOVA_DebugHelp(&r); });
    if (r.dwCode == DBGH_READ_MEMORY && r.dwCount && !r.dwOutput)
      Expect(result != QSVC_OK, On(what) + ": success with nowhere to copy to");
  }

  void GetInfo(Bytes& in) {
    const DWORD size = (in.U8() & 7) == 7 ? in.Value() % 4096 : in.U8() % 100;
    std::vector<BYTE> info(std::max<DWORD>(size, sizeof(DWORD)), 0xA5);
    memcpy(info.data(), &size, sizeof size);
    DriverBlock* block = Block(in);
    const std::string what = "QOVA_GetInfo size " + std::to_string(size);
    rig.Run(s, what, {}, [&] { QOVA_GetInfo(block, reinterpret_cast<QovaInfo*>(info.data())); });
    if (size < QOVA_INFO_MIN_SIZE)
      for (size_t i = sizeof(DWORD); i < info.size(); ++i)
        Expect(info[i] == 0xA5, On(what) + ": wrote a record too small for it");
  }

  void Allocate(Bytes& in) {
    VideoHeapRequest r{};
    r.dwSize = (in.U8() & 7) == 7 ? in.Value() : sizeof r;
    r.dwFlags = in.Value();
    r.dwAlignment = in.Value();
    r.dwBytes = (in.U8() & 3) == 3 ? in.Value() : in.U16();
    const DWORD bytes = r.dwBytes;
    DriverBlock* block = Block(in);
    const std::string what = "QOVA_AllocateVideoMemory size " + fuzz::Hex(r.dwSize) + " flags " +
                             fuzz::Hex(r.dwFlags) + " alignment " + fuzz::Hex(r.dwAlignment) +
                             " bytes " + fuzz::Hex(bytes);
    LONG result = -1;
    rig.Run(s, what, {}, [&] { result = QOVA_AllocateVideoMemory(block, &r); });
    if (result != 0) return;
    Expect(r.fpResult != 0, On(what) + ": success without an address");
    // The framebuffer flag asks for the framebuffer itself, by design.
    if (r.dwFlags & VHF_FRAMEBUFFER) {
      Expect(r.fpResult == s.block->fpFrameBuffer,
             On(what) + ": the framebuffer flag answered another address");
      return;
    }
    // A shared request may be given memory already handed out under its tag.
    if (r.dwFlags & VHF_SHARE) return;
    for (const sim::Surface* surface : s.surfaces) {
      if (released.count(surface)) continue;
      const fuzz::Writable::Range e = fuzz::Extent(s, *surface);
      Expect(r.fpResult + bytes <= e.begin || r.fpResult >= e.begin + e.bytes || !bytes,
             On(what) + ": handed out " + fuzz::Hex(static_cast<DWORD>(r.fpResult)) +
                 ", inside a surface");
    }
    allocations.push_back(r.fpResult);
  }

  void Free(Bytes& in) {
    FLATPTR at = in.Value();
    const uint8_t b = in.U8();
    if (!allocations.empty() && (b & 3) != 3) {
      at = allocations[b % allocations.size()];
      allocations.erase(std::find(allocations.begin(), allocations.end(), at));
    } else if ((b & 3) == 3 && !s.surfaces.empty()) {
      at = s.surfaces[b % s.surfaces.size()]->gbl.fpVidMem + (in.U8() & 3);  // not an allocation
    }
    DriverBlock* block = Block(in);
    // A free of an address inside a used range frees the whole range, by
    // design: a surface's range freed so is no longer the surface's.
    std::vector<const sim::Surface*> holding;
    for (const sim::Surface* surface : s.surfaces) {
      const fuzz::Writable::Range e = fuzz::Extent(s, *surface);
      if (at >= e.begin && at - e.begin < e.bytes) holding.push_back(surface);
    }
    DWORD result = 1;
    rig.Run(s, "QOVA_FreeVideoMemory " + fuzz::Hex(static_cast<DWORD>(at)), {},
            [&] { result = QOVA_FreeVideoMemory(block, at); });
    if (result == 0 && at != s.block->fpFrameBuffer)
      released.insert(holding.begin(), holding.end());
  }

  void CopyBlt(Bytes& in) {
    const RECTL l = in.Rect();
    const RECT rect{l.left, l.top, l.right, l.bottom};
    const DWORD dst = (in.U8() & 3) == 3 ? in.Value() : in.U16() % (256 * 160);
    const DWORD src = (in.U8() & 3) == 3 ? in.Value() : in.U16() % (256 * 160);
    DriverBlock* block = Block(in);
    const bool none = (in.U8() & 15) == 15;
    const std::string what = "QOVA_CopyBlt " + fuzz::Str(l) + " dst " + fuzz::Hex(dst) + " src " +
                             fuzz::Hex(src) + (none ? " no rect" : "");
    // The copy as it must be carried out: the rectangle cut to the screen,
    // at both pixel offsets with the screen's width as the pitch, and only
    // when both places lie in the framebuffer (they may lie anywhere in
    // it). It writes the destination's rows and nothing else.
    const DriverBlock* b = s.block;
    const int64_t width = b->dwScreenWidth, bpp = b->ddpfDisplay.dwRGBBitCount / 8;
    const int64_t left = std::max<int64_t>(l.left, 0), top = std::max<int64_t>(l.top, 0);
    const int64_t right = std::min<int64_t>(l.right, width);
    const int64_t bottom = std::min<int64_t>(l.bottom, b->dwScreenHeight);
    const FLATPTR fb = b->fpFrameBuffer;
    auto row = [&](DWORD offset, int64_t y) {
      return fuzz::Writable::Range{fb + static_cast<FLATPTR>((offset + y * width + left) * bpp),
                                   static_cast<size_t>((right - left) * bpp)};
    };
    auto inside = [&](DWORD offset) {  // its first pixel is never before the start
      const int64_t end = offset + (bottom - 1) * width + right;
      return end * bpp <= static_cast<int64_t>(b->lpBoard->dwFrameBufferSize);
    };
    const bool done = !none && bpp && right > left && bottom > top && inside(dst) && inside(src);
    fuzz::Writable may;
    std::vector<BYTE> source;  // the source rows as they were
    if (done)
      for (int64_t y = top; y < bottom; ++y) {
        const fuzz::Writable::Range d = row(dst, y), from = row(src, y);
        may.Add(d.begin, d.bytes);
        const BYTE* p = reinterpret_cast<const BYTE*>(from.begin);
        source.insert(source.end(), p, p + from.bytes);
      }
    rig.Run(s, what, may, [&] { QOVA_CopyBlt(block, none ? nullptr : &rect, dst, src); });
    // Family 4's walk is simulated to the pixel: each destination row
    // holds what its source row held before (as a move, overlaps too).
    if (!done || b->lpBoard->dwChipFamily != FAMILY_4) return;
    const BYTE* was = source.data();
    for (int64_t y = top; y < bottom; ++y) {
      const fuzz::Writable::Range d = row(dst, y);
      Expect(!memcmp(reinterpret_cast<const BYTE*>(d.begin), was, d.bytes),
             On(what) + ": row " + std::to_string(y) + " is not what the source row held");
      was += d.bytes;
    }
  }

  void HardwareContexts(Bytes& in) {
    DriverBlock* block = Block(in);
    const uint8_t op = in.U8() % 3;
    DWORD id = in.Value();
    if (op && !hwContexts.empty() && (in.U8() & 3) != 3) {
      auto it = hwContexts.begin();
      std::advance(it, in.U8() % hwContexts.size());
      id = *it;
    }
    DWORD result = 0;
    if (op == 0) {
      const DWORD sub = in.U8() % 8;
      rig.Run(s, "QOVA_CreateContext " + std::to_string(sub), {},
              [&] { result = QOVA_CreateContext(block, sub); });
      if (result) {
        Expect(!hwContexts.count(result), On("QOVA_CreateContext") + ": a live id again");
        hwContexts.insert(result);
      }
    } else if (op == 1) {
      rig.Run(s, "QOVA_SwitchContext " + fuzz::Hex(id), {},
              [&] { result = QOVA_SwitchContext(block, id); });
    } else {
      rig.Run(s, "QOVA_DeleteContext " + fuzz::Hex(id), {},
              [&] { result = QOVA_DeleteContext(block, id); });
      hwContexts.erase(id);
    }
  }

  void ClientDma(Bytes& in) {
    DriverBlock* block = Block(in);
    if (in.U8() & 1) {
      DWORD out[4] = {};
      LONG result = -1;
      rig.Run(s, "QOVA_GetDMABuffer", {}, [&] { result = QOVA_GetDMABuffer(block, out); });
      if (result >= 0)
        Expect(out[0] && out[2], On("QOVA_GetDMABuffer") + ": a sub-buffer without room");
    } else {
      const DWORD index = (in.U8() & 3) == 3 ? in.Value() : in.U8() % 6;
      rig.Run(s, "QOVA_FreeDMABuffer " + fuzz::Hex(index), {},
              [&] { QOVA_FreeDMABuffer(block, index); });
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  Exports e{rig, s, {}, {}, {}};
  rig.Run(s, "QOVA_Initialize", {}, [&] { QOVA_Initialize(s.block); });
  for (int n = 0; in.More() && n < 16; ++n) {
    switch (in.U8() % 8) {
      case 0: e.Service(in); break;
      case 1: e.DebugHelp(in); break;
      case 2: e.GetInfo(in); break;
      case 3: e.Allocate(in); break;
      case 4: e.Free(in); break;
      case 5: e.CopyBlt(in); break;
      case 6: e.HardwareContexts(in); break;
      default: e.ClientDma(in); break;
    }
  }
  return 0;
}
