// Direct3D contexts: creation for a render target (and optionally a Z
// buffer), destruction one by one or per process, and the initial chip
// state of a new context.
#pragma once

#include "d3d/context.h"

// The HAL callbacks. All return DDHAL_DRIVER_HANDLED; the result is in
// ddrval: 0, D3DHAL_OUTOFCONTEXTS (no free handle), E_OUTOFMEMORY,
// E_INVALIDARG (no block, or a target or Z surface the driver did not make),
// DDERR_CURRENTLYNOTAVAIL (a target or Z buffer outside the memory the chip
// draws it into, or a Z buffer smaller than the target: DrawablePair),
// D3DHAL_CONTEXT_BAD (a
// handle that names no live context).
DWORD WINAPI ContextCreate(D3DHAL_CONTEXTCREATEDATA* request);
DWORD WINAPI ContextDestroy(D3DHAL_CONTEXTDESTROYDATA* request);
DWORD WINAPI ContextDestroyAll(D3DHAL_CONTEXTDESTROYALLDATA* request);

// Makes a new context current and brings the chip's 3D registers into a
// known state: the reset list, the render targets, the initial values and
// the family's set-up.
void WINAPI InitRenderContext(D3DContext* ctx);
void WINAPI ResetRenderRegisters(D3DContext* ctx);
void WINAPI WriteInitialRenderRegisters(D3DContext* ctx);
// Gives back what a context owns: its antialias buffers, the display's
// scratch lists, its textures. The caller frees the record.
void WINAPI FreeRenderContext(D3DContext* ctx);

// x to the power y for positive x (0 otherwise); PowFour(y) = 4 ^ y.
float WINAPI PowFloat(float x, float y);
float WINAPI PowFour(float y);

// An ExecuteRenderer that draws nothing.
void WINAPI DrawNothing(D3DContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices,
                        const void* records);
