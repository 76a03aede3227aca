// The DirectDraw runtime's side of surfaces: its DirectDraw object for a
// display and the surface records it builds for each kind of surface, laid
// out as the runtime hands them to the driver, plus the runtime's own
// allocation of what the driver sized but did not place. Tests drive the
// driver's surface callbacks through the tables DriverInit filled.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "platform/ddk/palette.h"
#include "platform/ddk/surface.h"
#include "sim/board.h"

namespace sim {

// Pixel formats as applications describe them.
DDPIXELFORMAT RgbFormat(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a = 0);
DDPIXELFORMAT FourCCFormat(DWORD fourcc);
DDPIXELFORMAT PaletteFormat(DWORD bits);  // 4 or 8
DDPIXELFORMAT ZFormat(DWORD bits);
DDPIXELFORMAT Rgb565();
DDPIXELFORMAT Argb1555();
DDPIXELFORMAT Rgb555();
DDPIXELFORMAT Argb4444();
DDPIXELFORMAT Argb8888();
// A plain format of a bit depth: palettised at 4 and 8 bits, 5:6:5 at 16,
// 8:8:8 at 24, 8:8:8:8 otherwise.
DDPIXELFORMAT FormatOfBits(DWORD bits);

// One surface as the runtime keeps it: its interface, local, global and
// extra records, linked to each other.
struct Surface {
  DDRAWI_DDRAWSURFACE_INT intf{};
  DDRAWI_DDRAWSURFACE_LCL lcl{};
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  DDRAWI_DDRAWSURFACE_GBL_MORE more{};
  DDRAWI_DDRAWSURFACE_MORE surfMore{};
  std::vector<std::unique_ptr<ATTACHLIST>> links;  // owned attachment entries
  // Memory the runtime allocated for the surface itself (0 = none).
  FLATPTR runtimeMemory = 0;
  bool inAgp = false;
  std::vector<BYTE> systemMemory;  // a system-memory surface's pixels

  DWORD caps() const { return lcl.ddsCaps.dwCaps; }
  // Takes `from`'s local and global records (its place, size and the
  // driver's private record) and links them to this surface's own: a
  // surface made by copying one the runtime made.
  void CopyRecordsOf(const Surface& from) {
    lcl = from.lcl;
    gbl = from.gbl;
    lcl.lpGbl = &gbl;
    intf.lpLcl = &lcl;
  }
  // The application changed the pixels: the runtime moves the stamp on.
  void Touch() { ++more.dwContentsStamp; }
  FLATPTR vidMem() const { return gbl.fpVidMem; }
  // The surface attached to this one first (next flip buffer, next mip
  // level), or nullptr.
  DDRAWI_DDRAWSURFACE_LCL* Next() const {
    return lcl.lpAttachList ? lcl.lpAttachList->lpAttached : nullptr;
  }
};

// The surfaces of one create call, in the order the runtime lists them, with
// the description the application gave.
struct SurfaceGroup {
  DDSURFACEDESC desc{};
  std::vector<Surface*> surfaces;
  std::vector<DDRAWI_DDRAWSURFACE_LCL*> list;
  Surface& operator[](size_t i) const { return *surfaces[i]; }
  size_t size() const { return surfaces.size(); }
};

// A palette as the runtime keeps it, with its colour table; SetEntry moves
// the contents stamp on, as the runtime does for every change.
struct Palette {
  DDRAWI_DDRAWPALETTE_INT intf{};
  DDRAWI_DDRAWPALETTE_LCL lcl{};
  DDRAWI_DDRAWPALETTE_GBL gbl{};
  PALETTEENTRY entries[256]{};
  void SetEntry(DWORD i, BYTE r, BYTE g, BYTE b) {
    entries[i & 0xff] = {r, g, b, 0};
    ++gbl.dwContentsStamp;
  }
};

struct CallResult {
  DWORD handled;  // DDHAL_DRIVER_HANDLED or _NOTHANDLED
  HRESULT ddRVal;
};

// The runtime's DirectDraw object for one display, and everything it built.
class DirectDraw {
 public:
  // storeBlock: the runtime keeps the DriverBlock in the object's
  // dwReserved1 (as it does once DriverInit returned it); false leaves 0 so
  // callbacks fall back to the primary block.
  // runtimeBytes: the size of the runtime's AGP memory below.
  explicit DirectDraw(DriverBlock* block, bool storeBlock = true, size_t runtimeBytes = 4u << 20);
  ~DirectDraw();
  DirectDraw(const DirectDraw&) = delete;
  DirectDraw& operator=(const DirectDraw&) = delete;

  DDRAWI_DIRECTDRAW_GBL gbl{};
  DriverBlock* block;

  // --- Surface groups as the runtime lays them out ---
  SurfaceGroup& Primary();
  // The primary surface and `backBuffers` back buffers in a flip ring.
  SurfaceGroup& FlipChain(DWORD backBuffers);
  SurfaceGroup& Offscreen(DWORD width, DWORD height, const DDPIXELFORMAT* format = nullptr,
                          DWORD extraCaps = 0);
  // A texture and its mip levels (each half the size of the one before).
  SurfaceGroup& Texture(DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD levels = 1,
                        DWORD extraCaps = 0);
  SurfaceGroup& ZBuffer(DWORD width, DWORD height, DWORD bits);
  SurfaceGroup& SystemMemory(DWORD width, DWORD height, const DDPIXELFORMAT* format = nullptr,
                             DWORD extraCaps = 0);
  // A texture the application asks for in non-local (AGP) memory.
  SurfaceGroup& AgpTexture(DWORD width, DWORD height, const DDPIXELFORMAT& format);
  SurfaceGroup& Overlay(DWORD width, DWORD height, const DDPIXELFORMAT& format);
  // Any surface: caps, size and an own pixel format (nullptr: the display's).
  SurfaceGroup& Custom(DWORD caps, DWORD width, DWORD height, const DDPIXELFORMAT* format);

  // A palette whose entry i is (i, 255 - i, i * 3), already stamped once,
  // and its attachment to a surface (nullptr detaches).
  Palette& NewPalette();
  void SetPalette(Surface& surface, Palette* palette);

  // --- The callbacks, through the tables DriverInit filled ---
  // CanCreateSurface for a group's description; differentFormat as the
  // runtime judges it (the group has its own pixel format).
  CallResult CanCreate(SurfaceGroup& group);
  CallResult CanCreate(DDSURFACEDESC& desc, bool differentFormat);
  // CreateSurface for the whole group, then the runtime's own allocation of
  // what the driver left to it (sized surfaces, and every surface when the
  // driver did not handle the call).
  CallResult Create(SurfaceGroup& group);
  CallResult Destroy(Surface& surface);
  CallResult SetColorKey(Surface& surface, DWORD flags, DDCOLORKEY key);

  // --- The runtime's own memory ---
  // Non-local (AGP) memory the runtime hands out for AGP surfaces.
  Region agp{4u << 20};
  DWORD agpDeviceBase = 0xE0000000;
  FLATPTR agpNext = 0;
  // The local video memory the runtime places surfaces in itself (family
  // 1, "RectAlloc"): the heaps the display driver listed for the display
  // (sim/board.h), shared by every DirectDraw object of it.
  std::vector<RuntimeHeap>& heaps() { return *heaps_; }
  bool InRuntimeHeap(FLATPTR p, size_t bytes = 1) const;
  // Sizes the runtime was asked for by DDHAL_PLEASEALLOC_BLOCKSIZE, in order.
  std::vector<DWORD> blockRequests;

 private:
  Surface& NewSurface(DWORD caps, DWORD width, DWORD height, const DDPIXELFORMAT* format);
  SurfaceGroup& NewGroup(DWORD caps, DWORD width, DWORD height, const DDPIXELFORMAT* format);
  void Attach(Surface& from, Surface& to);
  // Places a surface where the runtime would: `bytes` for one the driver
  // sized, 0 for one the runtime lays out itself (a rectangular heap then
  // gives it the display's pitch).
  void RuntimeAllocate(Surface& s, DWORD bytes);
  std::vector<RuntimeHeap>* heaps_;
  std::vector<RuntimeHeap> noHeaps_;  // a block on no board of the world
  std::vector<std::unique_ptr<Surface>> surfaces_;
  std::vector<std::unique_ptr<SurfaceGroup>> groups_;
  std::vector<std::unique_ptr<Palette>> palettes_;
};

}  // namespace sim
