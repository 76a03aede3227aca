// Clear (family 4) and the antialias resolve: rectangles of the render
// target and of the Z buffer filled by the chip's span engine in 2D
// fashion, and the private double-size colour buffer filtered 2x2 into the
// real target at a scene's end.
#pragma once

#include "core/pixelformat.h"
#include "d3d/context.h"

// The D3DHAL_CLEARDATA callback: DDHAL_DRIVER_HANDLED; ddrval DD_OK,
// D3DHAL_CONTEXT_BAD, or E_INVALIDARG for a rectangle list that is not
// readable memory. Rectangles are clipped to each surface; what is left
// outside is not written.
DWORD WINAPI Clear(D3DHAL_CLEARDATA* request);

// One rectangle (already clipped to the surface) of the target or Z buffer;
// the antialias forms fill the doubled rectangle of the private buffers and
// leave the caller's rectangle as it was.
void WINAPI ClearTarget(DriverBlock* block, D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* surface,
                        const PixelFormatDesc* format, const D3DRECT* rect, DWORD offset,
                        DWORD colour);
void WINAPI ClearTargetAntialias(DriverBlock* block, D3DContext* ctx,
                                 DDRAWI_DDRAWSURFACE_LCL* surface, const PixelFormatDesc* format,
                                 const D3DRECT* rect, DWORD offset, DWORD colour);
void WINAPI ClearDepth(DriverBlock* block, D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* surface,
                       const PixelFormatDesc* format, const D3DRECT* rect, DWORD offset,
                       DWORD depth);
void WINAPI ClearDepthAntialias(DriverBlock* block, D3DContext* ctx,
                                DDRAWI_DDRAWSURFACE_LCL* surface, const PixelFormatDesc* format,
                                const D3DRECT* rect, DWORD offset, DWORD depth);

// Draws the private colour buffer into the target through the texture unit,
// each 2x2 block filtered into one pixel. The caller hands the sub-buffer
// over afterwards.
void WINAPI ResolveAntialiasBuffer(D3DContext* ctx);

// The fill value of a colour for a surface of `bits` per pixel (the display
// red mask tells 5:5:5 from 5:6:5), whether a block fill may write it, and
// the pixel size code to send.
struct ClearColour {
  DWORD value;
  bool blockFill;
  DWORD sizeCode;
};
ClearColour ConvertClearColour(DWORD colour, DWORD bits, DWORD displayRedMask);
