// Blt on chip family 1: the callback, its engines and uploads, and the
// rules by which they address surfaces.
//
//   dispatch.cpp   BltFamily1
//   fill.cpp       FillRectFamily1, FillLocalBufferFamily1
//   copy.cpp       CopyRectFamily1, CopyRectConvertFamily1
//   texpath.cpp    CopyRectKeyedFamily1, StretchRectFamily1, StretchRectKeyedFamily1,
//                      FloatToFixed21, RopToLogicOp, ConvertSourceColourKeyFamily1
//   upload.cpp     UploadTextureFamily1 (also family 10's texture upload),
//                      UploadSurfaceFamily1, and the data groups both families send
//
// Family 1 draws framebuffer surfaces with the screen's pitch and pixel size
// (FramebufferReadControl takes dwCurPitchCode), and keeps textures and
// depth buffers in the local buffer, which its depth unit walks in 32-bit
// units. The dispatch hands an engine only surfaces it can address that
// way, with rectangles inside them and not empty; engines that move edges
// put them back before they return.
#pragma once

#include "core/blocks.h"
#include "core/pixelformat.h"
#include "ddraw/surface.h"
#include "platform/ddk/blt.h"

// --- How family 1 addresses a surface ---

// A framebuffer surface the screen-pitch engines can draw: in video memory
// inside the framebuffer, of the display's depth, with the screen's pitch,
// at a whole pixel.
bool Blt1FrameSurface(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface);
// A local-buffer surface the depth unit can walk: inside the local buffer,
// dword-aligned, with a pitch whose 32-bit units a pitch code states exactly.
bool Blt1LocalSurface(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface);
// The pitch code of a local-buffer surface's pitch in 32-bit units.
DWORD Blt1LocalPitchCode(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface);

// --- Shared with family 10 ---

// x * 2^21 rounded to the nearest integer (ties to even), saturated at the
// ends of the 32-bit range (NaN gives 0): the 11.21 texture steps.
LONG FloatToFixed21(float x);
// The chip's logic-op code for a ROP byte's low nibble: its bits reversed.
inline constexpr DWORD RopToLogicOp[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
static_assert(RopToLogicOp[RopByte(SRCCOPY) & 0xF] == 3);
// The chip's bounds of a source colour key, by the source format's chip code.
void ConvertSourceColourKeyFamily1(const PixelFormatDesc* srcFmt, const DDCOLORKEY* key, DWORD* low,
                                   DWORD* high);

// --- The callback and its engines ---
DWORD WINAPI BltFamily1(DDHAL_BLTDATA* request);

void FillRectFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD dstOffset, DWORD value);
void FillLocalBufferFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* dst,
                            const PixelFormatDesc* dstFmt, RECTL* rDst, DWORD localOffset,
                            DWORD value);
void CopyRectFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src, DDRAWI_DDRAWSURFACE_LCL* dst,
                     const PixelFormatDesc* srcFmt, const PixelFormatDesc* dstFmt, RECTL* rSrc,
                     RECTL* rDst, LONG pixelPitch, DWORD dstOffset, LONG baseDistance,
                     DWORD logicOp);
// localOffset: the destination's 32-bit unit in the local buffer; distance:
// source minus destination in 32-bit units.
void CopyRectConvertFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                            DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                            const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst,
                            DWORD localOffset, LONG distance, DWORD logicOp);
void CopyRectKeyedFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                          RECTL* rDst, DWORD dstOffset, LONG baseDistance);
// sourceWord: what CopySourceOffset takes (the plain stretch: the source's
// offset from the framebuffer; the keyed stretch: the base distance).
void StretchRectFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                        DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                        const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                        RECTL* rDst, DWORD dstOffset, DWORD sourceWord);
void StretchRectKeyedFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                             DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                             const PixelFormatDesc* dstFmt, DDHAL_BLTDATA* request, RECTL* rSrc,
                             RECTL* rDst, DWORD dstOffset, DWORD sourceWord);

// The largest texture coordinate the 11.21 start values hold.
constexpr LONG FIXED21_MAX_COORD = 1023;

// --- Uploads from system memory ---
// Whether UploadTextureFamily1 can load the request: the whole texture, of
// the source's depth, whole 32-bit words per line, into the local buffer.
bool TextureUploadFits(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* src,
                       const DDRAWI_DDRAWSURFACE_LCL* dst, const RECTL* rSrc, const RECTL* rDst);
void UploadTextureFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst);
void UploadSurfaceFamily1(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* src,
                          DDRAWI_DDRAWSURFACE_LCL* dst, const PixelFormatDesc* srcFmt,
                          const PixelFormatDesc* dstFmt, RECTL* rSrc, RECTL* rDst);
