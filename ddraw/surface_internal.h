// Steps the surface callbacks share; not used outside ddraw/surface_*.cpp.
#pragma once

#include "core/blocks.h"
#include "ddraw/surface.h"

// Start of CanCreateSurface and the create callbacks: surfaces change, and
// a stale display mode is rebuilt before anything is sized against it.
void BeginSurfaceCallback(DriverBlock* block);

// Gives the surface its record (reusing one with the driver's magic, flags
// cleared) and chooses its texture layout. nullptr when the shared heap has
// no 8 bytes left.
SurfacePrivate* AttachSurfacePrivate(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface);
// Frees the surface's record if it is the driver's and clears the pointer.
void ReleaseSurfacePrivate(DDRAWI_DDRAWSURFACE_LCL* surface);

// A Z buffer: Z caps, or a surface format of Z type.
bool IsZBufferSurface(const DDRAWI_DDRAWSURFACE_LCL* surface);
// Bits per pixel the create callbacks size with: a Z buffer's depth, the
// fixed YUV counts ("Y411" 32, "YUY2" 16, written into the surface's own
// format), otherwise the surface's (or the display's) bit count.
DWORD CreateBitCount(DDRAWI_DDRAWSURFACE_LCL* surface, const DDSURFACEDESC* desc);

// Sizes the surface for the runtime: fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE,
// dwBlockSizeX = height x pitch, dwBlockSizeY = 1, lPitch = pitch.
// DDERR_TOOBIGSIZE (nothing written) when the bytes do not fit 32 bits.
HRESULT SizeSurface(DDRAWI_DDRAWSURFACE_GBL* gbl, DWORD pitch);
// The partial-products pitch of the surface's width, and the surface sized
// with it; the fit's refusal otherwise.
HRESULT SizeWithPartialProducts(DDRAWI_DDRAWSURFACE_GBL* gbl, DWORD sizeCode, DWORD topShift,
                                DWORD* pitch);
// Adds the whole lines that cover a palette texture's 1024 bytes of extra
// memory (at least one), sizing it first with its lPitch when it was not
// sized. DDERR_INVALIDPARAMS for a pitch that is not positive,
// DDERR_TOOBIGSIZE for a size beyond 32 bits.
HRESULT AddPaletteLines(DDRAWI_DDRAWSURFACE_GBL* gbl, bool sized);

// Families 4 and 10: places a surface in the video heap, or moves a texture
// that does not fit (or that the AGP rule forces) to non-local memory.
// DD_OK or DDERR_OUTOFVIDEOMEMORY (fpVidMem 0).
HRESULT PlaceSurface(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL* surface, bool sized, DWORD bits);
// Marks a surface non-local when it already is, or is a texture while AGP
// textures are forced; every other surface local.
void FixUpMemoryCaps(DDRAWI_DDRAWSURFACE_LCL* surface);

// A create call that fails part way: the first `count` surfaces of the list
// give back their heap placements (when the driver placed them) and their
// records, so nothing outlives the surfaces the runtime discards.
void UndoCreate(DriverBlock* block, DDRAWI_DDRAWSURFACE_LCL** list, DWORD count, bool driverPlaced);

// The chip work around a surface's memory changing hands: the 2D state made
// current, the command stream flushed and DMA drained, with the board marked
// busy meanwhile.
void IdleChipForSurfaceChange(DriverBlock* block);
