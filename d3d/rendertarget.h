// Render targets: the per-family context set-up (which programs the target
// first), the target programming of each family, the SetRenderTarget
// callback and ProgramRenderTargets, which sends the colour and depth
// addresses (and moves the target into the private antialias buffers).
#pragma once

#include "d3d/context.h"

class CommandWriter;

// --- The families' pieces ---
DWORD WINAPI SetupContextFamily4(D3DContext* ctx);
DWORD WINAPI SetupContextFamily10(D3DContext* ctx);
DWORD WINAPI SetupContextFamily1(D3DContext* ctx);
// Program the target and Z buffer (0: none) and make them the context's.
void WINAPI SetRenderTargetFamily4(D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target,
                                   DDRAWI_DDRAWSURFACE_LCL* z);
void WINAPI SetRenderTargetFamily10(D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target,
                                    DDRAWI_DDRAWSURFACE_LCL* z);
void WINAPI SetRenderTargetFamily1(D3DContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target,
                                   DDRAWI_DDRAWSURFACE_LCL* z);

// The Direct3D callback. ddrval: 0; E_INVALIDARG without a target or for a
// target or Z buffer the driver did not create; DDERR_CURRENTLYNOTAVAIL for
// one the chip cannot draw into (see DrawablePair); D3DHAL_CONTEXT_BAD.
// Nothing reaches the chip before all checks pass.
DWORD WINAPI SetRenderTarget(D3DHAL_SETRENDERTARGETDATA* request);

// --- Where the chip draws ---
// The target registers hold offsets from the framebuffer on every family;
// the depth registers from the framebuffer on families 4 and 10 and from the
// local buffer on family 1. A surface the chip can draw into as a target
// (as a depth buffer) lies wholly there, pitch times height from its first
// byte, and is neither in system nor in AGP memory: any other would be
// programmed as an offset outside the memory it draws into. A family-1
// target also has the display's pitch, the only one that family's targets
// are drawn at. ContextCreate, SetRenderTarget and Clear ask these.
bool DrawableTarget(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface);
bool DrawableDepth(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* surface);
// A target with its Z buffer (or none): both drawable, and the Z buffer at
// least the target's width and height. The chip tests and writes the depth
// of each target pixel at the same place in the Z buffer, so a smaller one
// would be written past its lines, into whatever lies after it.
bool DrawablePair(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* target,
                  const DDRAWI_DDRAWSURFACE_LCL* z);

// Sends the target and depth offsets (and, while antialiasing, the private
// buffers' pitches and doubled clip size); clears DriverBlock.bTargetsMoved.
void WINAPI ProgramRenderTargets(DriverBlock* block, D3DContext* ctx);

// --- Surface measures the target code shares ---

// Bits per pixel: the surface's own format, else its display's.
DWORD TargetBitCount(const DDRAWI_DDRAWSURFACE_LCL* surface);
// The surface's pitch in pixels (signed: the runtime's lPitch).
LONG PitchInPixels(const DDRAWI_DDRAWSURFACE_LCL* surface);
// PSIZE_* of the surface's bit count (PSIZE_UNSUPPORTED beyond 47 bits).
DWORD TargetSizeCode(const DDRAWI_DDRAWSURFACE_LCL* surface);
// Replaces the pitch code (bits 0-8) of a shadow with that of a width in
// pixels. A width the partial-product table does not cover (negative, or
// past its last entry) leaves the shadow as it was: nothing outside the
// table is read.
void SetPitchCode(const DriverBlock* block, DWORD& shadow, LONG pixels);
// Bits 0-10 width, 16-26 height; the other bits of the shadow kept.
void SetTargetClipSize(D3DContext* ctx, const DDRAWI_DDRAWSURFACE_LCL* target);

constexpr DWORD PITCH_CODE_MASK = 0x1ff;

// Family 4: PixelSizeCode and the dither and blend format bits of a
// target's size code, written through the caller's batch (at most one
// pair). aaSpecialCase: a 16-bit target with the 8-bit private buffer is
// programmed with the buffer's 8-bit pixels.
void Family4TargetFormat(CommandWriter& cmd, DriverBlock* block, D3DContext* ctx,
                         const DDRAWI_DDRAWSURFACE_LCL* target, bool aaSpecialCase);
