// Every callback the driver hands the DirectDraw and Direct3D runtimes, by
// the table slot it fills. A slot names its function once that function is
// part of the driver; until then it is nullptr, and the table builders clear
// the slot's flag bit so the runtime never calls an empty entry.
#pragma once

#include <cstddef>

#include "core/blocks.h"
#include "d3d/clear.h"
#include "d3d/drawprim.h"
#include "d3d/execute.h"
#include "d3d/lifecycle.h"
#include "d3d/renderstate.h"
#include "d3d/rendertarget.h"
#include "d3d/texture.h"
#include "d3d/tracked.h"
#include "ddraw/family1/blt.h"
#include "ddraw/family10/blt.h"
#include "ddraw/family4/blt.h"
#include "ddraw/flip.h"
#include "ddraw/misc.h"
#include "ddraw/overlay.h"
#include "ddraw/surface.h"
#include "ddraw/videoport.h"

template <typename Fn>
inline DDHAL_CALLBACK AsCallback(Fn fn) {
  return reinterpret_cast<DDHAL_CALLBACK>(fn);
}
inline DDHAL_CALLBACK AsCallback(std::nullptr_t) { return nullptr; }

// DirectDraw driver callbacks.
#define DDCB_WAITFORVERTICALBLANK WaitForVerticalBlank
#define DDCB_CANCREATESURFACE CanCreateSurface
#define DDCB_GETSCANLINE GetScanLine
#define DDCB_CREATESURFACE_F1 CreateSurfaceFamily1
#define DDCB_CREATESURFACE_F4 CreateSurfaceFamily4
#define DDCB_CREATESURFACE_F10 CreateSurfaceFamily10

// Surface callbacks.
#define DDCB_DESTROYSURFACE DestroySurface
#define DDCB_FLIP Flip
#define DDCB_LOCK Lock
#define DDCB_UNLOCK Unlock
#define DDCB_GETBLTSTATUS GetBltStatus
#define DDCB_GETFLIPSTATUS GetFlipStatus
#define DDCB_SETCOLORKEY SetColorKey
#define DDCB_UPDATEOVERLAY UpdateOverlay
#define DDCB_SETOVERLAYPOSITION SetOverlayPosition
#define DDCB_BLT_F1 BltFamily1
#define DDCB_BLT_F4 BltFamily4
#define DDCB_BLT_F10 BltFamily10

// Miscellaneous, colour-control and kernel callbacks.
#define DDCB_GETHEAPALIGNMENT GetHeapAlignment
#define DDCB_GETAVAILDRIVERMEMORY GetAvailDriverMemory
#define DDCB_UPDATENONLOCALHEAP UpdateNonLocalHeap
#define DDCB_COLORCONTROL ColorControl
#define DDCB_SYNCSURFACEDATA SyncSurfaceData
#define DDCB_SYNCVIDEOPORTDATA SyncVideoPortData

// Video-port callbacks.
#define DDCB_CANCREATEVIDEOPORT CanCreateVideoPort
#define DDCB_CREATEVIDEOPORT CreateVideoPort
#define DDCB_FLIPVIDEOPORT FlipVideoPort
#define DDCB_GETVIDEOPORTBANDWIDTH GetVideoPortBandwidth
#define DDCB_GETVIDEOPORTINPUTFORMATS GetVideoPortInputFormats
#define DDCB_GETVIDEOPORTOUTPUTFORMATS GetVideoPortOutputFormats
#define DDCB_GETVIDEOPORTFIELD GetVideoPortField
#define DDCB_GETVIDEOPORTLINE GetVideoPortLine
#define DDCB_GETVIDEOPORTCONNECTINFO GetVideoPortConnectInfo
#define DDCB_DESTROYVIDEOPORT DestroyVideoPort
#define DDCB_GETVIDEOPORTFLIPSTATUS GetVideoPortFlipStatus
#define DDCB_UPDATEVIDEOPORT UpdateVideoPort
#define DDCB_WAITFORVIDEOPORTSYNC WaitForVideoPortSync
#define DDCB_GETVIDEOSIGNALSTATUS GetVideoSignalStatus

// Direct3D callbacks handed out through GetDriverInfo.
#define D3DCB_SETRENDERTARGET SetRenderTarget
#define D3DCB_CLEAR Clear
#define D3DCB_DRAWONEPRIMITIVE DrawOnePrimitive
#define D3DCB_DRAWONEINDEXEDPRIMITIVE DrawOneIndexedPrimitive
#define D3DCB_DRAWPRIMITIVES DrawPrimitives

// Direct3D HAL callbacks (D3DHAL_CALLBACKS, filled by InitD3DHal). The
// tracked create and destroy take the place of the plain ones with
// "Direct3DHAL.AdvancedDebug".
#define D3DCB_CONTEXTCREATE ContextCreate
#define D3DCB_CONTEXTDESTROY ContextDestroy
#define D3DCB_CONTEXTDESTROYALL ContextDestroyAll
#define D3DCB_CONTEXTCREATE_TRACKED ContextCreateTracked
#define D3DCB_CONTEXTDESTROY_TRACKED ContextDestroyTracked
#define D3DCB_SCENECAPTURE SceneCapture
#define D3DCB_RENDERSTATE RenderState
#define D3DCB_RENDERPRIMITIVE RenderPrimitive
#define D3DCB_TEXTURECREATE TextureCreate
#define D3DCB_TEXTUREDESTROY TextureDestroy
#define D3DCB_TEXTURESWAP TextureSwap
#define D3DCB_TEXTUREGETSURF TextureGetSurf
