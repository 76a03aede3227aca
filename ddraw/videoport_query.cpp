// The video port's queries: what it can create and connect to, its formats
// and bandwidth, its field, line, signal and flip status, and the two
// kernel-side callbacks.
#include <cstring>

#include "core/mmio.h"
#include "core/request.h"
#include "ddraw/surface.h"
#include "ddraw/videoport.h"

namespace {

// The limit is inclusive: CanCreateVideoPort accepts a field or VBI size of 2048 and refuses 2049.
constexpr DWORD VP_MAX_SIZE = 2048;
// Four sync types times two port widths. GetVideoPortConnectInfo picks the type with i / 2 from a
// table of four, so a larger count needs a longer table.
constexpr DWORD VP_CONNECT_ENTRIES = 8;
constexpr DWORD VP_REFUSED_CONNECT_FLAGS =
    DDVPCONNECT_DOUBLECLOCK | DDVPCONNECT_SHAREEVEN | DDVPCONNECT_SHAREODD;
constexpr DWORD VP_CONNECT_FLAGS = DDVPCONNECT_VACT | DDVPCONNECT_INVERTPOLARITY |
                                   DDVPCONNECT_DISCARDSVREFDATA | DDVPCONNECT_HALFLINE;
constexpr DWORD VP_STRETCH_FACTOR = 20;

// The one format the port takes and delivers.
constexpr DDPIXELFORMAT kYuy2 = {sizeof(DDPIXELFORMAT), DDPF_FOURCC, FOURCC_YUY2, 16,
                                 0xFFFFFFFFu,           0xFFFFFFFFu, 0xFFFFFFFFu, 0};

}  // namespace

// Judges the description alone: no driver block is looked up and no register is read, so the
// answer does not depend on whether a port is already open.
DWORD WINAPI CanCreateVideoPort(DDHAL_CANCREATEVPORTDATA* r) {
  const DDVIDEOPORTDESC* d = r->lpDDVideoPortDesc;
  if (!d || d->dwVideoPortID != 0 || d->dwFieldWidth > VP_MAX_SIZE || d->dwVBIWidth > VP_MAX_SIZE ||
      d->dwFieldHeight > VP_MAX_SIZE)
    return Refuse(r, E_INVALIDARG);
  // Only these three types are turned away. Another GUID passes, and CreateVideoPort later gives
  // one it does not recognise polarity 0.
  const GUID& type = d->VideoPortType.guidTypeID;
  if (type == DDVPTYPE_CCIR656 || type == DDVPTYPE_BROOKTREE || type == DDVPTYPE_PHILIPS)
    return Refuse(r, E_INVALIDARG);
  if ((d->VideoPortType.dwPortWidth != 8 && d->VideoPortType.dwPortWidth != 16) ||
      (d->VideoPortType.dwFlags & VP_REFUSED_CONNECT_FLAGS))
    return Refuse(r, E_INVALIDARG);
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoPortConnectInfo(DDHAL_GETVPORTCONNECTDATA* r) {
  if (r->dwPortId != 0) return Refuse(r, E_INVALIDARG);
  r->ddRVal = DD_OK;
  // Without an array this is a count query: the caller learns how many records to make room for
  // and can call again with the array.
  if (!r->lpConnect) {
    r->dwNumEntries = VP_CONNECT_ENTRIES;
    return DDHAL_DRIVER_HANDLED;
  }
  // Only as many records as the caller has room for.
  const GUID* types[4] = {&DDVPTYPE_E_HREFH_VREFH, &DDVPTYPE_E_HREFH_VREFL, &DDVPTYPE_E_HREFL_VREFH,
                          &DDVPTYPE_E_HREFL_VREFL};
  // Room for 3 records yields the first 3, room for 20 yields all 8; the number written goes back
  // in dwNumEntries.
  const DWORD n = r->dwNumEntries < VP_CONNECT_ENTRIES ? r->dwNumEntries : VP_CONNECT_ENTRIES;
  for (DWORD i = 0; i < n; ++i) {
    DDVIDEOPORTCONNECT& c = r->lpConnect[i];
    memset(&c, 0, sizeof c);
    c.dwSize = sizeof c;
    // Neighbouring entries share a sync type and differ in width: entry 4 is HREFL_VREFH with 8
    // bits, entry 5 the same type with 16.
    c.dwPortWidth = i % 2 ? 16 : 8;
    c.guidTypeID = *types[i / 2];
    c.dwFlags = VP_CONNECT_FLAGS;
  }
  r->dwNumEntries = n;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoPortBandwidth(DDHAL_GETVPORTBANDWIDTHDATA* r) {
  if (!r->lpBandwidth) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  DDVIDEOPORTBANDWIDTH& b = *r->lpBandwidth;
  b.dwSize = sizeof b;
  b.dwCaps = DDVPBCAPS_DESTINATION;
  // A DDVPB_TYPE request gets only the size and caps; the four factors keep what the caller had in
  // them.
  if (r->dwFlags != DDVPB_TYPE)
    b.dwOverlay = b.dwColorkey = b.dwYInterpolate = b.dwYInterpAndColorkey = VP_STRETCH_FACTOR;
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoPortInputFormats(DDHAL_GETVPORTINPUTFORMATDATA* r) {
  // A null array asks for the count only. Otherwise the array must have room for one entry, as the
  // incoming dwNumFormats is not read.
  if (r->lpddpfFormat) r->lpddpfFormat[0] = kYuy2;
  r->dwNumFormats = 1;
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoPortOutputFormats(DDHAL_GETVPORTOUTPUTFORMATDATA* r) {
  const DDPIXELFORMAT* in = r->lpddpfInputFormat;
  // dwFourCC has a meaning only when DDPF_FOURCC is set, so the flag is tested with the code.
  if (in && (in->dwFlags & DDPF_FOURCC) && in->dwFourCC == FOURCC_YUY2) {
    if (r->lpddpfOutputFormats) r->lpddpfOutputFormats[0] = kYuy2;
    r->dwNumFormats = 1;
  }
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoPortField(DDHAL_GETVPORTFIELDDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  const VideoPortState& vp = block->videoPort;
  if (!vp.bRunning) {
    r->ddRVal = DDERR_VIDEONOTACTIVE;
    return DDHAL_DRIVER_HANDLED;
  }
  // The field of the current buffer is known once the hardware has left it;
  // a port that stops delivering ends the wait.
  if (vp.dwBufferCount > 1) {
    // This can block for about VIDEO_BUFFER_WAIT_MS. A Stalled result means the activity check has
    // found or left bRunning at 0, so later calls end at the test above until the port is started
    // again.
    const VideoBufferWait w = WaitForVideoBuffer(block);
    if (w != VideoBufferWait::Moved) {
      r->ddRVal = w == VideoBufferWait::Stalled ? DDERR_VIDEONOTACTIVE : DDERR_WASSTILLDRAWING;
      return DDHAL_DRIVER_HANDLED;
    }
  }
  // One bit per buffer: with current buffer 2 and field bits 0x4 the result is 1. The mask keeps
  // the shift count below 32, where the shift is defined.
  r->bField = (block->lpBoard->dwVpFieldBits >> (vp.dwCurrentBuffer & 31)) & 1;
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoPortLine(DDHAL_GETVPORTLINEDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  if (!block->videoPort.bRunning) {
    r->ddRVal = DDERR_VIDEONOTACTIVE;
    return DDHAL_DRIVER_HANDLED;
  }
  r->dwLine = ReadRegister(block, RW_VpLine);
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoSignalStatus(DDHAL_GETVPORTSIGNALDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  const bool moved = ReadRegister(block, RW_VpHwBuffer) != block->videoPort.dwCurrentBuffer;
  // With wait 1 the activity check compares nothing: it replaces the sample and returns 1 as long
  // as bRunning is set. No signal is therefore reported only when the hardware is on the current
  // buffer and the port is stopped or was already judged dead. If the buffer has moved, the check
  // is skipped and the sample stays.
  r->dwStatus = moved || CheckVideoPortActivity(block, 1) ? DDVPSQ_SIGNALOK : DDVPSQ_NOSIGNAL;
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetVideoPortFlipStatus(DDHAL_GETVPORTFLIPSTATUSDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  const VideoPortState& vp = block->videoPort;
  // Asks once instead of waiting. The activity check comes last because it changes state: repeated
  // polls take samples and count stalls, and once more than VP_STALL_LIMIT comparisons in a row
  // show no progress it clears bRunning and the answer turns to DD_OK.
  r->ddRVal = vp.bRunning && ReadRegister(block, RW_VpHwBuffer) == vp.dwCurrentBuffer &&
                      CheckVideoPortActivity(block, 0)
                  ? DDERR_WASSTILLDRAWING
                  : DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI WaitForVideoPortSync(DDHAL_WAITFORVPORTSYNCDATA* r) {
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI SyncSurfaceData(DDHAL_SYNCSURFACEDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  if (!r->lpDDSurface || !r->lpDDSurface->lpGbl) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  // Both offsets are the same byte distance from the start of the frame buffer: memory at
  // 0x80100000 with the frame buffer at 0x80000000 gives 0x100000. UpdateVideoPort derives its
  // base registers from the same difference, but in units of 8 bytes.
  r->dwSurfaceOffset = r->dwOverlayOffset =
      static_cast<DWORD>(r->lpDDSurface->lpGbl->fpVidMem - block->fpFrameBuffer);
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI SyncVideoPortData(DDHAL_SYNCVIDEOPORTDATA* r) {
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}
