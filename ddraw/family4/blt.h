// Blt on chip family 4: the callback, its engines, and the per-surface
// values every family-4 engine derives the same way.
//
// Who implements what:
//   dispatch.cpp   BltFamily4 (the Blt callback: checks, 2D state, engine
//                       choice, temporary buffer, AGP window move)
//   fill.cpp       FillRectFamily4, DepthFillFamily4
//   copy.cpp       CopyRectFamily4, CopyRectConvertFamily4
//   stretch.cpp    StretchRectFamily4, StretchRectKeyedFamily4,
//                       CopyRectKeyedFamily4, BltYuvStretch, ConvertSourceColourKey
//   upload*.cpp    UploadTexture, UploadTextureDma, SwizzleCopyBytes,
//                       SwizzleCopyDwords, UploadSurface, UploadSurfaceDma,
//                       UploadToAgpSurface, QueueBypassDma
//
// Contract between the dispatch and the engines: the caller has set
// BF_DRIVER_BUSY and made the 2D state current; it clears the flag after the
// engine returns. The rectangles an engine receives have been checked by the
// dispatch: the destination rectangle lies inside the destination surface and
// the source rectangle (where the engine reads one) inside the source
// surface, neither empty. The engines may move edges of the rectangles they
// are given but restore them before returning (except that a mirrored
// stretch leaves the reflected source rectangle in the dispatch's copy).
#pragma once

#include "core/blocks.h"
#include "core/pixelformat.h"
#include "ddraw/surface.h"
#include "platform/ddk/blt.h"

// --- Per-surface values (the same rules in every family-4 engine) ---

// Bits per pixel: the surface's own format when its local record has
// DDRAWISURF_HASPIXELFORMAT, else the display format of its DirectDraw object.
inline DWORD Blt4BitDepth(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  return SurfaceBitCount(surface);
}

// log2 of the bytes per pixel: 16 bits 1, 32 bits 2, everything else 0 (the
// byte offsets of 4-bit surfaces stay in bytes; 24 bits divide by 3 instead).
constexpr DWORD Blt4ByteShift(DWORD bits) { return bits == 16 ? 1 : bits == 32 ? 2 : 0; }

// A byte distance in pixels of a bit depth.
constexpr DWORD Blt4BytesToPixels(DWORD bytes, DWORD bits) {
  return bits == 24 ? bytes / 3 : bytes >> Blt4ByteShift(bits);
}

// A pitch in bytes as pixels of a bit depth (signed: a pitch may be negative).
constexpr LONG Blt4PitchToPixels(LONG pitch, DWORD bits) {
  return bits == 24  ? pitch / 3
         : bits == 4 ? static_cast<LONG>(static_cast<DWORD>(pitch) * 2)
                     : pitch >> Blt4ByteShift(bits);
}

// A byte distance in pixels of a format's size code (PSIZE_*): divided by 3
// at PSIZE_24BPP, otherwise shifted right by the code. Used where the
// dispatch converts with a format rather than with a bit depth.
constexpr DWORD Blt4BytesBySizeCode(DWORD bytes, DWORD sizeCode) {
  return sizeCode == PSIZE_24BPP ? bytes / 3 : bytes >> (sizeCode & 31);
}

// The aperture-relative address of a surface: against the AGP window for a
// non-local surface (its device address), else against the framebuffer.
// *ok is false when the surface has no device address or lies below its
// aperture.
inline DWORD Blt4ApertureBytes(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface,
                               bool* ok) {
  const DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
  FLATPTR address, base;
  if (surface->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) {
    if (!gbl->lpGblMore) {
      *ok = false;
      return 0;
    }
    address = gbl->lpGblMore->fpPhysicalVidMem;
    base = block->dwAgpWindowDev;
  } else {
    address = gbl->fpVidMem;
    base = block->fpFrameBuffer;
  }
  *ok = address >= base;
  return static_cast<DWORD>(address - base);
}

// Pixel offset of a surface from its aperture base.
inline DWORD Blt4PixelOffset(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface) {
  bool ok;
  return Blt4BytesToPixels(Blt4ApertureBytes(block, surface, &ok), Blt4BitDepth(surface));
}

// Pixel pitch of a surface.
inline LONG Blt4PixelPitch(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  return Blt4PitchToPixels(surface->lpGbl->lPitch, Blt4BitDepth(surface));
}

// How a bit depth turns bytes into pixels, with its size code, for every
// count below 48 (the counts with a size code): one lookup of the depth
// gives what Blt4BytesToPixels, Blt4PitchToPixels and SizeCodeOfBitCount
// derive from it.
struct Blt4DepthRule {
  DWORD sizeCode;  // SizeCodeOfBitCount
  DWORD shift;     // Blt4ByteShift
  bool plain;      // pixels are bytes >> shift (not 24 or 4 bits)
};
constexpr DWORD BLT4_DEPTH_RULES = SIZE_CODE_TABLE_ENTRIES * 4;
constexpr Blt4DepthRule Blt4DepthRuleFor(DWORD bits) {
  return {SizeCodeOfBitCount(bits), Blt4ByteShift(bits), bits != 24 && bits != 4};
}
struct Blt4DepthRules {
  Blt4DepthRule rule[BLT4_DEPTH_RULES];
  constexpr Blt4DepthRules() : rule() {
    for (DWORD bits = 0; bits < BLT4_DEPTH_RULES; ++bits) rule[bits] = Blt4DepthRuleFor(bits);
  }
};
inline constexpr Blt4DepthRules kBlt4DepthRules;
static_assert(SizeCodeOfBitCount(BLT4_DEPTH_RULES) == PSIZE_UNSUPPORTED &&
              SizeCodeOfBitCount(BLT4_DEPTH_RULES - 1) != PSIZE_UNSUPPORTED);
inline Blt4DepthRule Blt4DepthRuleOf(DWORD bits) {
  return bits < BLT4_DEPTH_RULES ? kBlt4DepthRules.rule[bits] : Blt4DepthRuleFor(bits);
}
// Blt4BytesToPixels and Blt4PitchToPixels by a depth's rule.
inline DWORD Blt4BytesToPixels(DWORD bytes, DWORD bits, Blt4DepthRule rule) {
  return rule.plain ? bytes >> rule.shift : Blt4BytesToPixels(bytes, bits);
}
inline LONG Blt4PitchToPixels(LONG pitch, DWORD bits, Blt4DepthRule rule) {
  return rule.plain ? pitch >> rule.shift : Blt4PitchToPixels(pitch, bits);
}

// Whether a pixel pitch has an entry in the partial-products table.
constexpr bool Blt4PitchCodeKnown(LONG pixelPitch) {
  // A negative pitch is a large unsigned one: one compare for both ends.
  return static_cast<DWORD>(pixelPitch) < PARTIAL_PRODUCT_ENTRIES * 32;
}

// The partial-products code the 2D registers take for a pitch the table
// covers; Blt4PitchCode gives 0 for any other (the dispatch refuses such
// surfaces).
inline DWORD Blt4KnownPitchCode(const DriverBlock* block, LONG pixelPitch) {
  return block->adwPartialProducts[static_cast<DWORD>(pixelPitch) >> 5] & 0x1FF;
}
inline DWORD Blt4PitchCode(const DriverBlock* block, LONG pixelPitch) {
  return Blt4PitchCodeKnown(pixelPitch) ? Blt4KnownPitchCode(block, pixelPitch) : 0;
}

// All of a surface's values at once.
struct Blt4Surface {
  DDRAWI_DDRAWSURFACE_LCL* lcl = nullptr;
  const PixelFormatDesc* format = nullptr;
  SurfacePrivate* priv = nullptr;  // nullptr when the surface has no driver record
  DWORD bits = 0;
  DWORD sizeCode = 0;  // SizeCodeOfBitCount(bits)
  DWORD pixelOffset = 0;
  LONG pixelPitch = 0;
  DWORD pitchCode = 0;
  bool addressable = false;           // lies inside its aperture, pitch known to the table
  const DDPIXELFORMAT* pf = nullptr;  // the format record the values come from

  static Blt4Surface Of(const DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface) {
    // One format lookup gives the row and the depth.
    Blt4Surface s = PlacementOf(block, surface);
    s.format = PixelFormatRowOf(s.pf);
    s.priv = SurfacePrivateOf(surface);
    return s;
  }

  // The same, for a surface beside `other`: when both take their format from
  // one record (two surfaces of the display's format), its row is looked up
  // once.
  static Blt4Surface Of(const DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface,
                        const Blt4Surface& other) {
    const DDPIXELFORMAT* pf = SurfacePixelFormat(surface);
    const bool shared = pf && pf == other.pf;
    Blt4Surface s = shared ? Placement(block, surface, pf, other.bits, Blt4DepthRuleOf(other.bits))
                           : Placement(block, surface, pf);
    s.format = shared && other.format ? other.format : PixelFormatRowOf(pf);
    s.priv = SurfacePrivateOf(surface);
    return s;
  }

  // Everything but the format row and the driver record (nullptr here):
  // what the fills need.
  static Blt4Surface PlacementOf(const DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface) {
    return Placement(block, surface, SurfacePixelFormat(surface));
  }

 private:
  static Blt4Surface Placement(const DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface,
                               const DDPIXELFORMAT* pf) {
    const DWORD bits = pf ? pf->dwRGBBitCount : 0;
    return Placement(block, surface, pf, bits, Blt4DepthRuleOf(bits));
  }
  // The same with the depth's rule known (read from pf before).
  static Blt4Surface Placement(const DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface,
                               const DDPIXELFORMAT* pf, DWORD bits, Blt4DepthRule rule) {
    // Every member set here: no zeroing of the whole record first.
    bool ok;
    const DWORD pixelOffset = Blt4BytesToPixels(Blt4ApertureBytes(block, surface, &ok), bits, rule);
    const LONG pixelPitch = Blt4PitchToPixels(surface->lpGbl->lPitch, bits, rule);
    return Blt4Surface{surface,
                       nullptr,
                       nullptr,
                       bits,
                       rule.sizeCode,
                       pixelOffset,
                       pixelPitch,
                       Blt4PitchCode(block, pixelPitch),
                       ok && Blt4PitchCodeKnown(pixelPitch) && rule.sizeCode != PSIZE_UNSUPPORTED,
                       pf};
  }
};

// --- The callback ---
DWORD WINAPI BltFamily4(DDHAL_BLTDATA* request);

// --- Fills and copies (fill.cpp, copy.cpp) ---
void FillRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD value);
// The same fills with the destination's values as the dispatch derived them
// (Blt4Surface::PlacementOf).
void FillRectFamily4(DriverBlock* block, const Blt4Surface& dst, RECTL* rDst, DWORD value);
void DepthFillFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                      const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD depth);
void DepthFillFamily4(DriverBlock* block, const Blt4Surface& dst, RECTL* rDst, DWORD depth);
// baseDistance: source pixel offset minus destination pixel offset (0 within
// one surface). dstPixelPitch, the formats and lastWord are carried for the
// caller's symmetry; the engines read the pitch codes from the surfaces.
void CopyRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt,
                     LONG dstPixelPitch, LONG srcPixelPitch, RECTL* rSrc, RECTL* rDst,
                     DWORD dstOffset, LONG baseDistance, DWORD lastWord);
// The same copy with the surfaces' values as the dispatch derived them.
void CopyRectFamily4(DriverBlock* block, const Blt4Surface& src, const Blt4Surface& dst,
                     RECTL* rSrc, RECTL* rDst, LONG baseDistance);
void CopyRectConvertFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                            DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                            const PixelFormatDesc* dstFmt, LONG dstPixelPitch, LONG srcPixelPitch,
                            RECTL* rSrc, RECTL* rDst, DWORD dstOffset, LONG baseDistance,
                            DWORD lastWord);

// --- Stretches and keyed copies (stretch.cpp) ---
// request: the caller's Blt request (dwFlags, dwDDFX, the source key and the
// caller's two surfaces); src may be the dispatch's scratch surface.
void StretchRectFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                        DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                        const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                        RECTL* rDst, DWORD dstOffset, DWORD srcOffset);
void StretchRectKeyedFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                             DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                             const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                             RECTL* rDst, DWORD dstOffset, DWORD srcOffset);
void CopyRectKeyedFamily4(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                          RECTL* rDst, DWORD dstOffset, DWORD srcOffset);
void BltYuvStretch(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                   const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, DDBLTFX* bltFX,
                   RECTL* rSrc, RECTL* rDst, DWORD dstOffset, DWORD srcOffset);
// The chip's bounds of a source colour key (red in byte 0 ... alpha in byte
// 3), from the source surface's own format or the display's.
void ConvertSourceColourKey(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* src,
                            const DDCOLORKEY* key, DWORD* low, DWORD* high);

// --- Uploads from system memory (upload*.cpp) ---
void UploadTexture(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                   const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                   RECTL* rDst);
void UploadTextureDma(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst);
void SwizzleCopyBytes(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst);
void SwizzleCopyDwords(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                       DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                       const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst);
void UploadSurface(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                   const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                   RECTL* rDst);
void UploadSurfaceDma(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst);
void UploadToAgpSurface(DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                        const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                        RECTL* rDst);
// Hands one staged chunk (in the current sub-buffer) to the bypass DMA
// engine, or queues it for the interrupt side; moves to the next sub-buffer.
void QueueBypassDma(DriverBlock* block, DWORD p1, DWORD p2, DWORD p3, DWORD p4, DWORD p5);
