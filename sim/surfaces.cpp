/*
 * Plays the DirectDraw runtime towards a display driver: it builds the surface, palette and
 * description records the driver expects, calls the driver's callbacks and does the work the
 * driver leaves to the runtime. A surface is first built in a group without video memory; Create
 * then offers the whole group to the driver and places what the driver did not. Placement takes
 * memory from the AGP block or from the board's heaps by moving a pointer forward, and nothing is
 * given back. The DirectDraw object owns every surface, group and palette, so the references it
 * hands out last as long as it does.
 */
#include "sim/surfaces.h"

#include <cstring>

#include "sim/world.h"

namespace sim {

DDPIXELFORMAT RgbFormat(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  pf.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
  pf.dwRGBBitCount = bits;
  pf.dwRBitMask = r;
  pf.dwGBitMask = g;
  pf.dwBBitMask = b;
  pf.dwRGBAlphaBitMask = a;
  return pf;
}

// The bit count stays 0, so NewSurface works out a pitch of 0 for such a surface. Its real size
// has to come from the driver, or its pitch from a rectangular heap.
DDPIXELFORMAT FourCCFormat(DWORD fourcc) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  pf.dwFlags = DDPF_FOURCC;
  pf.dwFourCC = fourcc;
  return pf;
}

DDPIXELFORMAT PaletteFormat(DWORD bits) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  pf.dwFlags = DDPF_RGB | (bits == 4 ? DDPF_PALETTEINDEXED4 : DDPF_PALETTEINDEXED8);
  pf.dwRGBBitCount = bits;
  return pf;
}

DDPIXELFORMAT ZFormat(DWORD bits) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  pf.dwFlags = DDPF_ZBUFFER;
  pf.dwRGBBitCount = bits;  // the Z-buffer depth
  // The green mask shares its storage with the Z mask in DDPIXELFORMAT. Shifting a 32-bit 1 by 32
  // is undefined, hence the separate case; 16 bits give 0xFFFF.
  pf.dwGBitMask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return pf;
}

DDPIXELFORMAT Rgb565() { return RgbFormat(16, 0xF800, 0x07E0, 0x001F); }
DDPIXELFORMAT Argb1555() { return RgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
DDPIXELFORMAT Rgb555() { return RgbFormat(16, 0x7C00, 0x03E0, 0x001F); }
DDPIXELFORMAT Argb4444() { return RgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000); }
DDPIXELFORMAT Argb8888() { return RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u); }

DirectDraw::DirectDraw(DriverBlock* b, bool storeBlock, size_t runtimeBytes)
    : block(b), agp(runtimeBytes) {
  Board* board = World::Get().BoardOf(b->lpBoard);
  // The heaps and their fill positions belong to the board, not to this object. A block without a
  // board gets the empty list, so heap allocation then finds no room.
  heaps_ = board ? &board->RuntimeHeaps(b) : &noHeaps_;
  gbl.dwRefCnt = 1;
  gbl.fpPrimaryOrig = b->fpFrameBuffer;
  gbl.vmiData.fpPrimary = b->fpFrameBuffer;
  gbl.vmiData.dwDisplayWidth = b->dwScreenWidth;
  gbl.vmiData.dwDisplayHeight = b->dwScreenHeight;
  gbl.vmiData.ddpfDisplay = b->ddpfDisplay;
  gbl.vmiData.lDisplayPitch =
      static_cast<LONG>(b->dwScreenWidth * b->ddpfDisplay.dwRGBBitCount / 8);
  gbl.dwReserved1 = storeBlock ? static_cast<DWORD>(reinterpret_cast<uintptr_t>(b)) : 0;
  agpNext = reinterpret_cast<FLATPTR>(agp.data);
}

// Covers the video memory heaps only; an address in the AGP block gives false.
bool DirectDraw::InRuntimeHeap(FLATPTR p, size_t bytes) const {
  for (const RuntimeHeap& h : *heaps_)
    if (h.Contains(p, bytes)) return true;
  return false;
}

DDPIXELFORMAT FormatOfBits(DWORD bits) {
  switch (bits) {
    case 4: return PaletteFormat(4);
    case 8: return PaletteFormat(8);
    case 16: return Rgb565();
    case 24: return RgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
    default: return Argb8888();
  }
}

DirectDraw::~DirectDraw() = default;

// Builds one surface with its records linked to each other. Each surface is allocated on its own,
// so these inner pointers stay valid when the list of surfaces grows. Without a format the surface
// takes the display's bit count and leaves DDRAWISURF_HASPIXELFORMAT clear.
Surface& DirectDraw::NewSurface(DWORD caps, DWORD width, DWORD height,
                                const DDPIXELFORMAT* format) {
  surfaces_.push_back(std::make_unique<Surface>());
  Surface& s = *surfaces_.back();
  s.intf.lpLcl = &s.lcl;
  s.intf.dwIntRefCnt = 1;
  s.lcl.lpGbl = &s.gbl;
  s.lcl.lpSurfMore = &s.surfMore;
  s.lcl.dwLocalRefCnt = 1;
  s.lcl.dwProcessId = 0x1234;
  s.lcl.ddsCaps.dwCaps = caps;
  s.surfMore.dwSize = sizeof s.surfMore;
  s.more.dwSize = sizeof s.more;
  s.more.dwContentsStamp = 1;  // the runtime stamps every surface it makes
  s.gbl.dwRefCnt = 1;
  s.gbl.lpDD = &gbl;
  s.gbl.lpGblMore = &s.more;
  s.gbl.wWidth = static_cast<WORD>(width);
  s.gbl.wHeight = static_cast<WORD>(height);
  DWORD bits = gbl.vmiData.ddpfDisplay.dwRGBBitCount;
  if (format) {
    s.gbl.ddpfSurface = *format;
    s.lcl.dwFlags |= DDRAWISURF_HASPIXELFORMAT;
    bits = format->dwRGBBitCount;
  }
  // The runtime's own pitch, used when the driver chooses none: whole
  // dwords per line.
  s.gbl.lPitch = static_cast<LONG>(((width * bits + 7) / 8 + 3) & ~3u);
  if (caps & DDSCAPS_PRIMARYSURFACE) s.gbl.lPitch = gbl.vmiData.lDisplayPitch;
  if (caps & DDSCAPS_SYSTEMMEMORY) {
    // System memory exists before the driver is asked, and Create passes over it. A height of 0
    // still gets one line.
    s.systemMemory.assign(static_cast<size_t>(s.gbl.lPitch) * (height ? height : 1), 0);
    s.gbl.fpVidMem = reinterpret_cast<FLATPTR>(s.systemMemory.data());
  }
  return s;
}

// Makes the description the driver will see, with no surfaces yet. A primary carries no size.
// Without a format the display's is filled in but DDSD_PIXELFORMAT stays clear, and CanCreate
// reads that flag to tell the driver whether the format differs.
SurfaceGroup& DirectDraw::NewGroup(DWORD caps, DWORD width, DWORD height,
                                   const DDPIXELFORMAT* format) {
  groups_.push_back(std::make_unique<SurfaceGroup>());
  SurfaceGroup& g = *groups_.back();
  g.desc.dwSize = sizeof g.desc;
  g.desc.dwFlags = DDSD_CAPS;
  g.desc.ddsCaps.dwCaps = caps;
  if (!(caps & DDSCAPS_PRIMARYSURFACE)) {
    g.desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
    g.desc.dwWidth = width;
    g.desc.dwHeight = height;
  }
  if (format) {
    g.desc.dwFlags |= DDSD_PIXELFORMAT;
    g.desc.ddpfPixelFormat = *format;
  } else {
    g.desc.ddpfPixelFormat = gbl.vmiData.ddpfDisplay;
  }
  return g;
}

// Links one way only, and puts the new link at the head, so the surface attached last is found
// first. The surface attached from owns the link record.
void DirectDraw::Attach(Surface& from, Surface& to) {
  from.links.push_back(std::make_unique<ATTACHLIST>());
  ATTACHLIST& l = *from.links.back();
  l.lpAttached = &to.lcl;
  l.lpIAttached = &to.intf;
  l.lpLink = from.lcl.lpAttachList;
  from.lcl.lpAttachList = &l;
}

SurfaceGroup& DirectDraw::Custom(DWORD caps, DWORD width, DWORD height,
                                 const DDPIXELFORMAT* format) {
  SurfaceGroup& g = NewGroup(caps, width, height, format);
  Surface& s = NewSurface(caps, width, height, format);
  g.surfaces.push_back(&s);
  g.list.push_back(&s.lcl);
  return g;
}

SurfaceGroup& DirectDraw::Primary() {
  return Custom(DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY,
                block->dwScreenWidth, block->dwScreenHeight, nullptr);
}

// Only the first back buffer carries DDSCAPS_BACKBUFFER. With two back buffers the links run 0 to
// 1, 1 to 2 and 2 to 0; with none, the front is attached to itself.
SurfaceGroup& DirectDraw::FlipChain(DWORD backBuffers) {
  const DWORD chain = DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE;
  SurfaceGroup& g = NewGroup(DDSCAPS_PRIMARYSURFACE | chain, 0, 0, nullptr);
  g.desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
  g.desc.dwBackBufferCount = backBuffers;
  const DWORD w = block->dwScreenWidth, h = block->dwScreenHeight;
  Surface& front = NewSurface(
      DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE | chain, w, h, nullptr);
  front.lcl.dwBackBufferCount = backBuffers;
  g.surfaces.push_back(&front);
  for (DWORD i = 0; i < backBuffers; ++i) {
    const DWORD caps = (i == 0 ? DDSCAPS_BACKBUFFER : 0) | chain;
    Surface& back = NewSurface(caps, w, h, nullptr);
    g.surfaces.push_back(&back);
  }
  // A ring: front -> first back buffer -> ... -> front.
  for (size_t i = 0; i < g.surfaces.size(); ++i)
    Attach(*g.surfaces[i], *g.surfaces[(i + 1) % g.surfaces.size()]);
  for (Surface* s : g.surfaces) g.list.push_back(&s->lcl);
  return g;
}

SurfaceGroup& DirectDraw::Offscreen(DWORD width, DWORD height, const DDPIXELFORMAT* format,
                                    DWORD extraCaps) {
  return Custom(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | extraCaps, width, height, format);
}

SurfaceGroup& DirectDraw::Texture(DWORD width, DWORD height, const DDPIXELFORMAT& format,
                                  DWORD levels, DWORD extraCaps) {
  DWORD caps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | extraCaps;
  if (levels > 1) caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  SurfaceGroup& g = NewGroup(caps, width, height, &format);
  if (levels > 1) {
    g.desc.dwFlags |= DDSD_MIPMAPCOUNT;
    g.desc.dwMipMapCount = levels;
  }
  Surface* prev = nullptr;
  for (DWORD i = 0; i < levels; ++i) {
    // A side that shifts down to 0 is kept at 1: level 5 of a 64 x 16 texture is 2 x 1.
    const DWORD w = width >> i ? width >> i : 1, h = height >> i ? height >> i : 1;
    Surface& s = NewSurface(caps, w, h, &format);
    // Counts the levels from this one down, so with 7 levels the top says 7 and the smallest 1.
    s.surfMore.dwMipMapCount = levels - i;
    if (prev) Attach(*prev, s);
    prev = &s;
    g.surfaces.push_back(&s);
    g.list.push_back(&s.lcl);
  }
  return g;
}

SurfaceGroup& DirectDraw::ZBuffer(DWORD width, DWORD height, DWORD bits) {
  const DDPIXELFORMAT z = ZFormat(bits);
  SurfaceGroup& g = Custom(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, width, height, &z);
  g.desc.dwFlags |= DDSD_ZBUFFERBITDEPTH;
  g.desc.dwZBufferBitDepth = bits;
  return g;
}

SurfaceGroup& DirectDraw::SystemMemory(DWORD width, DWORD height, const DDPIXELFORMAT* format,
                                       DWORD extraCaps) {
  return Custom(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | extraCaps, width, height, format);
}

// The non-local flag is what sends RuntimeAllocate to the AGP block instead of the heaps.
SurfaceGroup& DirectDraw::AgpTexture(DWORD width, DWORD height, const DDPIXELFORMAT& format) {
  return Texture(width, height, format, 1, DDSCAPS_NONLOCALVIDMEM);
}

SurfaceGroup& DirectDraw::Overlay(DWORD width, DWORD height, const DDPIXELFORMAT& format) {
  return Custom(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, width, height, &format);
}

Palette& DirectDraw::NewPalette() {
  palettes_.push_back(std::make_unique<Palette>());
  Palette& p = *palettes_.back();
  p.intf.lpLcl = &p.lcl;
  p.intf.dwIntRefCnt = 1;
  p.lcl.lpGbl = &p.gbl;
  p.lcl.dwLocalRefCnt = 1;
  p.gbl.dwRefCnt = 1;
  p.gbl.lpColorTable = p.entries;
  // Blue wraps at 256: entry 100 is red 100, green 155, blue 44.
  for (DWORD i = 0; i < 256; ++i)
    p.entries[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0};
  p.gbl.dwContentsStamp = 1;
  return p;
}

void DirectDraw::SetPalette(Surface& surface, Palette* palette) {
  surface.lcl.lpDDPalette = palette ? &palette->intf : nullptr;
}

namespace {

// rv points into the request, so it is read only after the callback has returned. The callers
// preset it to 0xDEADBEEF; that value coming back means the callback was absent or left the result
// unset.
CallResult Call(DDHAL_CALLBACK cb, void* request, const HRESULT* rv) {
  if (!cb) return {DDHAL_DRIVER_NOTHANDLED, *rv};
  const DWORD handled = cb(request);
  return {handled, *rv};
}

}  // namespace

CallResult DirectDraw::CanCreate(DDSURFACEDESC& desc, bool differentFormat) {
  DDHAL_CANCREATESURFACEDATA r{};
  r.lpDD = &gbl;
  r.lpDDSurfaceDesc = &desc;
  r.bIsDifferentPixelFormat = differentFormat ? 1 : 0;
  r.ddRVal = static_cast<HRESULT>(0xDEADBEEFu);
  r.CanCreateSurface = block->ddCallbacks.CanCreateSurface;
  return Call(r.CanCreateSurface, &r, &r.ddRVal);
}

CallResult DirectDraw::CanCreate(SurfaceGroup& group) {
  return CanCreate(group.desc, (group.desc.dwFlags & DDSD_PIXELFORMAT) != 0);
}

namespace {

// The next 8-byte aligned `bytes` of a bump-allocated memory, or 0.
FLATPTR Take(FLATPTR base, size_t size, FLATPTR& next, DWORD bytes) {
  // The offset is tested before it is subtracted, because rounding up can pass the end and the
  // unsigned difference would wrap. A failed request leaves next unmoved. With next at 0x1005, 16
  // bytes land at 0x1008 and next becomes 0x1018.
  const FLATPTR at = (next + 7) & ~FLATPTR{7};
  if (bytes == 0 || at - base > size || bytes > size - (at - base)) return 0;
  next = at + bytes;
  return at;
}

}  // namespace

// Clears the address first, so a surface that finds no room ends with 0 and not with the driver's
// request marker. Non-local surfaces never fall back to the heaps. A size of 0 bytes means height
// times pitch.
void DirectDraw::RuntimeAllocate(Surface& s, DWORD bytes) {
  s.gbl.fpVidMem = 0;
  if (s.caps() & DDSCAPS_NONLOCALVIDMEM) {
    const FLATPTR base = reinterpret_cast<FLATPTR>(agp.data);
    const DWORD need = bytes ? bytes : s.gbl.wHeight * static_cast<DWORD>(s.gbl.lPitch);
    const FLATPTR at = Take(base, agp.size, agpNext, need);
    if (!at) return;
    s.gbl.fpVidMem = s.runtimeMemory = at;
    s.inAgp = true;
    // The device's address is the same offset into the block, counted from the device's base.
    s.more.fpPhysicalVidMem = agpDeviceBase + static_cast<DWORD>(at - base);
    return;
  }
  // The first heap that takes the surface and has room, as the runtime
  // walks the display driver's list; none: out of video memory.
  for (RuntimeHeap& h : *heaps_) {
    if (!h.Takes(s.caps())) continue;
    // A surface the runtime lays out itself (bytes 0) takes a rectangular
    // heap's pitch; one the driver sized keeps its pitch and size.
    const LONG pitch = bytes == 0 && h.pitch ? h.pitch : s.gbl.lPitch;
    const DWORD need = bytes ? bytes : s.gbl.wHeight * static_cast<DWORD>(pitch);
    const FLATPTR at = Take(h.base, h.size, h.next, need);
    if (!at) continue;
    // The pitch is stored only once a heap had room, so a heap that was tried and found full does
    // not change the surface.
    s.gbl.lPitch = pitch;
    s.gbl.fpVidMem = s.runtimeMemory = at;
    s.inAgp = false;
    return;
  }
}

// Hands the whole group to the driver in one call, then fills in addresses. Only a handled call
// with an error stops early; an unhandled one goes on to the runtime's own allocation. The
// driver's answer is returned unchanged even if an allocation finds no room, which shows only as
// an fpVidMem of 0.
CallResult DirectDraw::Create(SurfaceGroup& group) {
  DDHAL_CREATESURFACEDATA r{};
  r.lpDD = &gbl;
  r.lpDDSurfaceDesc = &group.desc;
  r.lplpSList = group.list.data();
  r.dwSCnt = static_cast<DWORD>(group.list.size());
  r.ddRVal = static_cast<HRESULT>(0xDEADBEEFu);
  r.CreateSurface = block->ddCallbacks.CreateSurface;
  const CallResult result = Call(r.CreateSurface, &r, &r.ddRVal);
  if (result.handled == DDHAL_DRIVER_HANDLED && result.ddRVal != DD_OK) return result;
  for (Surface* s : group.surfaces) {
    if (s->caps() & DDSCAPS_SYSTEMMEMORY) continue;
    if (s->caps() & DDSCAPS_PRIMARYSURFACE) {
      s->gbl.fpVidMem = gbl.fpPrimaryOrig;  // the display's memory, whatever was asked
      continue;
    }
    if (s->gbl.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE) {
      const DWORD bytes = s->gbl.dwBlockSizeX * s->gbl.dwBlockSizeY;
      // Logged before the allocation, so the request is kept whether or not it fits.
      blockRequests.push_back(bytes);
      RuntimeAllocate(*s, bytes);
    } else if (s->gbl.fpVidMem == 0 && result.handled == DDHAL_DRIVER_NOTHANDLED) {
      RuntimeAllocate(*s, 0);  // laid out by the runtime: the heap decides the pitch
    }
  }
  return result;
}

CallResult DirectDraw::Destroy(Surface& s) {
  DDHAL_DESTROYSURFACEDATA r{};
  r.lpDD = &gbl;
  r.lpDDSurface = &s.lcl;
  r.ddRVal = static_cast<HRESULT>(0xDEADBEEFu);
  r.DestroySurface = block->ddSurfaceCallbacks.DestroySurface;
  const CallResult result = Call(r.DestroySurface, &r, &r.ddRVal);
  // The runtime forgets the address only when the driver declined and the runtime had placed the
  // surface. The Surface object itself stays alive in the list.
  if (result.handled == DDHAL_DRIVER_NOTHANDLED && s.runtimeMemory) {
    s.runtimeMemory = 0;  // the runtime's bump allocator never reuses memory
    s.gbl.fpVidMem = 0;
  }
  return result;
}

CallResult DirectDraw::SetColorKey(Surface& s, DWORD flags, DDCOLORKEY key) {
  DDHAL_SETCOLORKEYDATA r{};
  r.lpDD = &gbl;
  r.lpDDSurface = &s.lcl;
  r.dwFlags = flags;
  r.ckNew = key;
  r.ddRVal = static_cast<HRESULT>(0xDEADBEEFu);
  r.SetColorKey = block->ddSurfaceCallbacks.SetColorKey;
  // The runtime keeps the key in the surface's local record.
  if (flags & DDCKEY_SRCBLT) {
    // Stored before the driver is called, so the driver finds the new key in the surface record
    // too, and it stays there whatever the driver answers.
    s.lcl.ddckCKSrcBlt = key;
    s.lcl.dwFlags |= DDRAWISURF_HASCKEYSRCBLT;
  }
  if (flags & DDCKEY_DESTOVERLAY) {
    s.lcl.ddckCKDestOverlay = key;
    s.lcl.dwFlags |= DDRAWISURF_HASCKEYDESTOVERLAY;
  }
  return Call(r.SetColorKey, &r, &r.ddRVal);
}

}  // namespace sim
