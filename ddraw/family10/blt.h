// Blt on chip family 10: the callback and its engines, which draw through
// the family's rectangle unit: a destination and a source offset (bytes from
// the framebuffer base) and pitch (pixels), and a rectangle origin and size
// whose size word also carries the operation.
//
//   dispatch.cpp   BltFamily10
//   rect.cpp       FillRectFamily10, CopyRectFamily10, CopyRectKeyedFamily10
//   upload.cpp     UploadSurfaceFamily10 (textures in the local buffer take
//                      UploadTextureFamily1, ddraw/family1/)
//
// The dispatch hands an engine only framebuffer surfaces of the display's
// depth, with rectangles inside them and not empty.
#pragma once

#include "core/blocks.h"
#include "core/pixelformat.h"
#include "ddraw/surface.h"
#include "platform/ddk/blt.h"

// The rectangle unit's size word: 12 bits per side.
constexpr LONG FAM10_MAX_SIDE = 0xFFF;
constexpr DWORD FAM10_OP_FILL = 0x30000000;
constexpr DWORD FAM10_OP_COPY = 0x3000C000;
constexpr DWORD FAM10_OP_UPLOAD = 0x30009000;

// A surface the rectangle unit can draw: in video memory inside the
// framebuffer, of the display's depth, at whole pixels.
bool Blt10Surface(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface);

DWORD WINAPI BltFamily10(DDHAL_BLTDATA* request);

// Rectangles of any size: the engines draw them in tiles of at most 4095
// pixels a side.
void FillRectFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                      const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD value);
// The source may lie at most 32767 pixels from the destination on each axis.
void CopyRectFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                      DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                      const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst, LONG pixelPitch,
                      DWORD dstOffset, LONG baseDistance, DWORD logicOp);
void CopyRectKeyedFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                           DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                           const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                           RECTL* rDst, DWORD dstOffset, LONG baseDistance);
// Sides of at most 4095 pixels, of the source's depth.
void UploadSurfaceFamily10(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                           DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                           const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst);

// Whether the copies' source delta (source minus destination) fits the
// unit's two signed 16-bit halves.
constexpr bool Fam10DeltaFits(int64_t dx, int64_t dy) {
  return dx >= -32768 && dx <= 32767 && dy >= -32768 && dy <= 32767;
}
