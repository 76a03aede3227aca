// GetDriverInfo: the records the DirectDraw runtime asks for by GUID after
// DriverInit (the Direct3D callbacks of the second table, the
// miscellaneous, video-port, colour-control and kernel callbacks, and the
// capability records).
#include <cstring>

#include "core/globals.h"
#include "core/settings.h"
#include "d3d/clear.h"
#include "d3d/drawprim.h"
#include "d3d/rendertarget.h"
#include "ddraw/flip.h"
#include "ddraw/misc.h"
#include "ddraw/videoport.h"
#include "driver/entry.h"
#include "driver/tables.h"

namespace {

// Copies no more than the caller has room for but reports the full record size, so a caller with a
// shorter struct can tell it got a prefix: expecting 8 bytes of a 28-byte record, it receives 8
// and reads 28 in dwActualSize. ddRVal becomes DD_OK only here, even for a shortened copy.
void Answer(DDHAL_GETDRIVERINFODATA* request, const void* record, DWORD size) {
  if (!request->lpvData) return;  // nowhere to put it: the request stays unanswered
  const DWORD n = request->dwExpectedSize < size ? request->dwExpectedSize : size;
  memcpy(request->lpvData, record, n);
  request->dwActualSize = size;
  request->ddRVal = DD_OK;
}

}  // namespace

DWORD WINAPI GetDriverInfo(DDHAL_GETDRIVERINFODATA* request) {
  // The failure code is set before anything can return, so an unresolved block, an unmatched GUID
  // and a refused size all report it without code of their own. The return value is
  // DDHAL_DRIVER_HANDLED in every case; ddRVal alone carries the outcome.
  request->ddRVal = DDERR_CURRENTLYNOTAVAIL;
  DriverBlock* block = ResolveBlock(reinterpret_cast<DriverBlock*>(request->dwContext));
  if (!block) return DDHAL_DRIVER_HANDLED;
  const DWORD family = block->lpBoard->dwChipFamily;
  const bool agp = block->dwDisplayCaps & DCAPS_AGP;
  const GUID& id = request->guidInfo;

  if (id == GUID_D3DCallbacks2) {
    D3DHAL_CALLBACKS2 r{};
    r.dwSize = sizeof r;
    DWORD flags = 0;
    // SetRenderTarget depends on the block's DirectX version alone and the draw entries on family
    // and setting, so either group can be present without the other.
    if (block->dwDXVersion >= 0x600) {
      flags = D3DHAL2_CB32_SETRENDERTARGET;
      r.SetRenderTarget = AsCallback(SetRenderTarget);
    }
    if ((family == FAMILY_4 || family == FAMILY_10) &&
        !ReadSetting(Setting::NoDrawPrim).NonZero()) {
      flags |= D3DHAL2_CB32_DRAWONEPRIMITIVE | D3DHAL2_CB32_DRAWONEINDEXEDPRIMITIVE |
               D3DHAL2_CB32_DRAWPRIMITIVES;
      r.DrawOnePrimitive = AsCallback(DrawOnePrimitive);
      r.DrawOneIndexedPrimitive = AsCallback(DrawOneIndexedPrimitive);
      r.DrawPrimitives = AsCallback(DrawPrimitives);
      // Clear sits inside the NoDrawPrim test, so a nonzero setting removes it along with the draw
      // calls. Family 10 gets the draw calls without it.
      if (family == FAMILY_4) {
        r.Clear = AsCallback(Clear);
        flags |= D3DHAL2_CB32_CLEAR;
      }
    }
    // With neither group offered, the record still goes out, with DD_OK and no flags.
    r.dwFlags = FlagsWithEntries(flags, &r.SetRenderTarget, 5);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_MiscellaneousCallbacks) {
    DDHAL_DDMISCELLANEOUSCALLBACKS r{};
    r.dwSize = sizeof r;
    DWORD flags = DDHAL_MISCCB32_GETHEAPALIGNMENT;
    r.GetHeapAlignment = AsCallback(GetHeapAlignment);
    if (block->dwDXVersion >= 0x500) {
      // A nonzero RectAlloc setting withdraws GetAvailDriverMemory on family 4; family 10 does not
      // consult it.
      if ((family == FAMILY_4 && !ReadSetting(Setting::RectAlloc).NonZero()) ||
          family == FAMILY_10) {
        // This replaces `flags` rather than adding to it, so the heap alignment bit has to be
        // named again.
        flags = DDHAL_MISCCB32_GETHEAPALIGNMENT | DDHAL_MISCCB32_GETAVAILDRIVERMEMORY;
        r.GetAvailDriverMemory = AsCallback(GetAvailDriverMemory);
      }
      if ((family == FAMILY_4 || family == FAMILY_10) && agp) {
        r.UpdateNonLocalHeap = AsCallback(UpdateNonLocalHeap);
        flags |= DDHAL_MISCCB32_UPDATENONLOCALHEAP;
      }
    }
    r.dwFlags = FlagsWithEntries(flags, &r.GetAvailDriverMemory, 4);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_VideoPortCallbacks) {
    DDHAL_DDVIDEOPORTCALLBACKS r{};
    r.dwSize = sizeof r;
    r.CanCreateVideoPort = AsCallback(CanCreateVideoPort);
    r.CreateVideoPort = AsCallback(CreateVideoPort);
    r.FlipVideoPort = AsCallback(FlipVideoPort);
    r.GetVideoPortBandwidth = AsCallback(GetVideoPortBandwidth);
    r.GetVideoPortInputFormats = AsCallback(GetVideoPortInputFormats);
    r.GetVideoPortOutputFormats = AsCallback(GetVideoPortOutputFormats);
    r.GetVideoPortField = AsCallback(GetVideoPortField);
    r.GetVideoPortLine = AsCallback(GetVideoPortLine);
    r.GetVideoPortConnectInfo = AsCallback(GetVideoPortConnectInfo);
    r.DestroyVideoPort = AsCallback(DestroyVideoPort);
    r.GetVideoPortFlipStatus = AsCallback(GetVideoPortFlipStatus);
    r.UpdateVideoPort = AsCallback(UpdateVideoPort);
    r.WaitForVideoPortSync = AsCallback(WaitForVideoPortSync);
    r.GetVideoSignalStatus = AsCallback(GetVideoSignalStatus);
    // 0x7FBF is bits 0 to 14 without bit 6, one for each of the fourteen entries assigned above.
    // The walk covers sixteen slots; the two left null have no bit to lose.
    r.dwFlags = FlagsWithEntries(0x7FBF, &r.CanCreateVideoPort, 16);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_VideoPortCaps) {
    // Unlike the callback tables, this record must match in size exactly: any other dwExpectedSize
    // leaves the request at DDERR_CURRENTLYNOTAVAIL instead of getting a shortened copy.
    if (request->dwExpectedSize != sizeof(DDVIDEOPORTCAPS)) return DDHAL_DRIVER_HANDLED;
    DDVIDEOPORTCAPS r{};
    r.dwSize = sizeof r;
    r.dwFlags = 0x7B;
    r.dwMaxWidth = r.dwMaxVBIWidth = r.dwMaxHeight = 2048;
    r.dwVideoPortID = 0;
    r.dwCaps = 0xADF;
    r.dwFX = 0x7033E;
    r.dwNumAutoFlipSurfaces = 2;
    r.dwAlignVideoPortBoundary = r.dwAlignVideoPortPrescaleWidth = 4;
    r.dwAlignVideoPortCropBoundary = r.dwAlignVideoPortCropWidth = 4;
    r.dwPreshrinkXStep = r.dwPreshrinkYStep = 1;
    Answer(request, &r, sizeof r);
  } else if (id == GUID_ColorControlCallbacks) {
    DDHAL_DDCOLORCONTROLCALLBACKS r{};
    r.dwSize = sizeof r;
    r.ColorControl = AsCallback(ColorControl);
    r.dwFlags = FlagsWithEntries(1, &r.ColorControl, 1);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_KernelCallbacks) {
    DDHAL_DDKERNELCALLBACKS r{};
    r.dwSize = sizeof r;
    r.SyncSurfaceData = AsCallback(SyncSurfaceData);
    r.SyncVideoPortData = AsCallback(SyncVideoPortData);
    r.dwFlags = FlagsWithEntries(3, &r.SyncSurfaceData, 2);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_KernelCaps) {
    if (request->dwExpectedSize != sizeof(DDKERNELCAPS)) return DDHAL_DRIVER_HANDLED;
    // The initialisers fill the struct by position, so they must stay in its declaration order.
    DDKERNELCAPS r{sizeof(DDKERNELCAPS), 0x17F, 4};
    Answer(request, &r, sizeof r);
  } else if (id == GUID_D3DExtendedCaps) {
    D3DHAL_D3DEXTENDEDCAPS r{};
    r.dwSize = sizeof r;
    // Width and height share each limit. Family 4, for example, gets textures from 1 to 2048 and a
    // stipple fixed at 8 by 8, its minimum and maximum being equal.
    auto limits = [&r](DWORD texMax, DWORD stipMin, DWORD stipMax) {
      r.dwMinTextureWidth = r.dwMinTextureHeight = 1;
      r.dwMaxTextureWidth = r.dwMaxTextureHeight = texMax;
      r.dwMinStippleWidth = r.dwMinStippleHeight = stipMin;
      r.dwMaxStippleWidth = r.dwMaxStippleHeight = stipMax;
    };
    if (family == FAMILY_1)
      limits(block->lpBoard->dwDeviceId == 6 ? 8192 : 4096, 1, 32);
    else if (family == FAMILY_4)
      limits(2048, 8, 8);
    else if (family == FAMILY_10)
      limits(8192, 32, 32);
    // An unknown family never calls `limits`, so its answer is DD_OK with every limit zero.
    Answer(request, &r, sizeof r);
  }
  return DDHAL_DRIVER_HANDLED;
}
