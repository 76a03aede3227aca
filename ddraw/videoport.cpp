// The video port's state machine: create, update (start, stop), flip and
// destroy, the activity check and the bounded wait for a video buffer.
#include "ddraw/videoport.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/kernel.h"
#include "core/mmio.h"
#include "core/paths2d.h"
#include "ddraw/surface.h"

namespace {

constexpr DWORD MAX_VP_BUFFERS = 3;

// VpControl bits.
constexpr DWORD VPC_ENABLE = 0x1;
constexpr DWORD VPC_THREE_BUFFERS = 0x4;
constexpr DWORD VPC_HSHRINK_SHIFT = 3;
constexpr DWORD VPC_VSHRINK_SHIFT = 5;
constexpr DWORD VPC_MIRROR_LEFTRIGHT = 0x80;
constexpr DWORD VPC_MIRROR_UPDOWN = 0x100;
constexpr DWORD VPC_SKIP_SHIFT = 9;
constexpr DWORD VPC_INTERLEAVE = 0x800;

// Decoder sync word: polarity in bits 0-1, bits 2, 7 and 8 always set,
// bit 4 the inverted polarity of the connection.
constexpr DWORD DECODER_SYNC_FIXED = 0x184;
constexpr DWORD DECODER_SYNC_INVERT = 0x10;

constexpr DWORD VP_LAST_COLUMN = 2047;
constexpr DWORD VP_CLEARED_REGISTERS = 10;

void ZeroState(VideoPortState& vp) { memset(&vp, 0, sizeof vp); }

// The board's autoflip pair goes off with the port.
void StopAutoflip(BoardBlock* board) {
  if (board->dwAutoflipMode) {
    board->dwAutoflipMode = 0;
    board->dwAutoflipCountdown = 0;
  }
}

// One request to the kernel driver's video-port service; false when the
// service refused it.
bool VideoPortService(DriverBlock* block, DWORD op, DWORD reg, DWORD value,
                      VideoPortRequest* answer) {
  VideoPortRequest r{};
  r.dwSize = sizeof r;
  r.dwDevice = block->dwKernelDeviceId;
  r.dwOp = op;
  r.dwRegister = reg;
  r.dwValue = value;
  r.dwHandle = block->videoPort.hKernelPort;
  const DWORD ok = KernelDriverRequest(KD_IOCTL_VIDEO_PORT, &r, sizeof r, &r, sizeof r);
  if (answer) *answer = r;
  return ok != 0;
}

void WriteDecoder(DriverBlock* block, DWORD reg, DWORD value) {
  VideoPortService(block, VPR_WRITE_REG, reg, value, nullptr);  // a refusal changes nothing here
}

DWORD PolarityOf(const GUID& type) {
  if (type == DDVPTYPE_E_HREFH_VREFH) return 3;
  if (type == DDVPTYPE_E_HREFH_VREFL) return 1;
  if (type == DDVPTYPE_E_HREFL_VREFH) return 2;
  return 0;  // HREFL_VREFL and any other connection
}

// Shrink code of a field size against its prescaled size.
DWORD ShrinkCode(DWORD field, DWORD prescaled) {
  if (prescaled == 0 || prescaled == field) return 0;
  switch (field / prescaled) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

void SetIntEnable(DriverBlock* block, bool on) {
  const DWORD v = ReadRegister(block, RW_IntEnable);
  WriteRegister(block, RW_IntEnable, on ? v | INT_VIDEO_PORT : v & ~INT_VIDEO_PORT);
}

DDRAWI_DDRAWSURFACE_LCL* LocalOf(DDRAWI_DDRAWSURFACE_INT* s) { return s ? s->lpLcl : nullptr; }

// The buffers of a start or update: the request's list with autoflip, else
// the attachment chain of its first surface. At most three (the port has
// three base registers); a chain that never comes back to its first
// surface ends at the third. 0 when a surface is missing its records.
DWORD CollectBuffers(const DDHAL_UPDATEVPORTDATA* r, bool autoflip,
                     DDRAWI_DDRAWSURFACE_LCL* out[MAX_VP_BUFFERS]) {
  if (!r->lplpDDSurface) return 0;
  DWORD count = 0;
  if (autoflip) {
    DWORD n = r->dwNumAutoflip ? r->dwNumAutoflip : 1;
    if (n > MAX_VP_BUFFERS) n = MAX_VP_BUFFERS;
    for (; count < n; ++count) {
      out[count] = LocalOf(r->lplpDDSurface[count]);
      if (!out[count] || !out[count]->lpGbl) return 0;
    }
    return count;
  }
  DDRAWI_DDRAWSURFACE_LCL* first = LocalOf(r->lplpDDSurface[0]);
  for (DDRAWI_DDRAWSURFACE_LCL* s = first; s && count < MAX_VP_BUFFERS;) {
    if (!s->lpGbl) return 0;
    out[count++] = s;
    s = s->lpAttachList ? s->lpAttachList->lpAttached : nullptr;
    if (s == first) break;
  }
  return count;
}

// A crop must be a non-empty part of the field: the port's lines and
// columns are taken from it.
bool CropFits(const RECT& c, const DDVIDEOPORTDESC& d) {
  return c.left >= 0 && c.top >= 0 && c.right > c.left && c.bottom > c.top &&
         static_cast<DWORD>(c.right) <= d.dwFieldWidth &&
         static_cast<DWORD>(c.bottom) <= d.dwFieldHeight;
}

DWORD FrontBufferIndex(DDRAWI_DDRAWSURFACE_LCL* const buffers[], DWORD count) {
  for (DWORD i = 0; i < count; ++i)
    if (buffers[i]->ddsCaps.dwCaps & DDSCAPS_FRONTBUFFER) return i;
  return 0;  // no front buffer named: the port starts at the first
}

}  // namespace

DWORD CheckVideoPortActivity(DriverBlock* block, DWORD wait) {
  VideoPortState& vp = block->videoPort;
  if (!vp.bRunning) return 0;
  if (wait == 1) vp.bResample = 1;
  if (vp.bResample) {
    vp.dwSampleLine = ReadRegister(block, RW_VpLine);
    vp.dwSampleBuffer = ReadRegister(block, RW_VpHwBuffer);
    vp.dwSampleTime = ReadRegister(block, RW_FreeRunCounter);
    vp.bResample = 0;
    return 1;
  }
  if (ReadRegister(block, RW_FreeRunCounter) - vp.dwSampleTime < VP_SAMPLE_TICKS)
    return vp.bRunning;
  const DWORD line = ReadRegister(block, RW_VpLine);
  const DWORD buffer = ReadRegister(block, RW_VpHwBuffer);
  if (line == vp.dwSampleLine && buffer == vp.dwSampleBuffer) {
    if (++vp.dwStallCount > VP_STALL_LIMIT) {
      vp.bRunning = 0;
      return 0;
    }
  } else {
    vp.dwStallCount = 0;
  }
  vp.bResample = 1;
  return vp.bRunning;
}

VideoBufferWait WaitForVideoBuffer(DriverBlock* block) {
  const VideoPortState& vp = block->videoPort;
  const DWORD start = timeGetTime();
  while (ReadRegister(block, RW_VpHwBuffer) == vp.dwCurrentBuffer) {
    if (!CheckVideoPortActivity(block, 0)) return VideoBufferWait::Stalled;
    if (timeGetTime() - start > VIDEO_BUFFER_WAIT_MS) return VideoBufferWait::TimedOut;
    SpinPause(block);
  }
  return VideoBufferWait::Moved;
}

DWORD WINAPI CreateVideoPort(DDHAL_CREATEVPORTDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  VideoPortState& vp = block->videoPort;
  ZeroState(vp);
  VideoPortRequest answer{};
  if (!VideoPortService(block, VPR_OPEN, 0, 0, &answer) || answer.dwHandle == 0) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  vp.hKernelPort = answer.dwHandle;
  vp.bPortOpen = 0;
  vp.bRunning = 0;
  WaitFifoSpace(block, 2);
  WriteRegister(block, RW_VpControl, 0);
  vp.bPortOpen = 1;
  vp.dwPolarity =
      r->lpDDVideoPortDesc ? PolarityOf(r->lpDDVideoPortDesc->VideoPortType.guidTypeID) : 0;
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_NOTHANDLED;  // the runtime builds the port object
}

DWORD WINAPI DestroyVideoPort(DDHAL_DESTROYVPORTDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  VideoPortState& vp = block->videoPort;
  WaitFifoSpace(block, 2);
  WriteRegister(block, RW_VpControl, 0);
  vp.bPortOpen = 0;
  vp.bRunning = 0;
  if (vp.hKernelPort) VideoPortService(block, VPR_CLOSE, 0, 0, nullptr);
  ZeroState(vp);
  StopAutoflip(block->lpBoard);
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_NOTHANDLED;
}

DWORD WINAPI UpdateVideoPort(DDHAL_UPDATEVPORTDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  BoardBlock* board = block->lpBoard;
  VideoPortState& vp = block->videoPort;
  for (DWORD& w : board->adwVideoPortWords) w = 0;
  r->ddRVal = DD_OK;

  if (r->dwFlags == DDRAWI_VPORTSTOP) {
    StopAutoflip(board);
    WaitFifoSpace(block, 2);
    vp.bRunning = 0;
    vp.bResample = 1;
    vp.dwStallCount = 0;
    for (void*& s : vp.lpBufferSurface) s = nullptr;
    SetIntEnable(block, false);
    WriteRegister(block, RW_VpControl, 0);
    return DDHAL_DRIVER_HANDLED;
  }
  if (r->dwFlags != DDRAWI_VPORTSTART && r->dwFlags != DDRAWI_VPORTUPDATE)
    return DDHAL_DRIVER_HANDLED;

  // Everything the start needs is checked before the port is touched.
  const DDRAWI_DDVIDEOPORT_LCL* port = r->lpVideoPort;
  const DDVIDEOPORTINFO* info = r->lpVideoInfo;
  const DWORD vpFlags = info ? info->dwVPFlags : 0;
  const bool autoflip = vpFlags & DDVP_AUTOFLIP;
  DDRAWI_DDRAWSURFACE_LCL* buffers[MAX_VP_BUFFERS] = {};
  const DWORD count = port && info ? CollectBuffers(r, autoflip, buffers) : 0;
  const bool crop = vpFlags & DDVP_CROP;
  if (count == 0 || (crop && !CropFits(info->rCrop, port->ddvpDesc))) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  const DDVIDEOPORTDESC& desc = port->ddvpDesc;
  const DDVIDEOPORTCONNECT& connect = desc.VideoPortType;

  // 4. The buffer fields start afresh; the port stops while it is set up.
  vp.dwBufferCount = 0;
  for (DWORD i = 0; i < MAX_VP_BUFFERS; ++i) {
    vp.lpBufferSurface[i] = nullptr;
    vp.fpBufferAddress[i] = 0;
  }
  WaitFifoSpace(block, 100);
  WriteRegister(block, RW_VpControl, 0);

  // 5-6. Buffers.
  if (autoflip) {
    if (board->dwAutoflipMode == 0) board->dwAutoflipMode = board->dwAutoflipCountdown = 1;
  } else {
    StopAutoflip(board);
  }
  vp.dwBufferCount = count;
  for (DWORD i = 0; i < count; ++i) {
    vp.lpBufferSurface[i] = buffers[i];
    vp.fpBufferAddress[i] = buffers[i]->lpGbl->fpVidMem;
  }
  vp.dwFieldWidth = desc.dwFieldWidth;
  vp.dwFieldHeight = desc.dwFieldHeight;
  vp.dwCurrentBuffer = FrontBufferIndex(buffers, count);

  // 7. Picture size.
  DWORD width = crop ? static_cast<DWORD>(info->rCrop.right - info->rCrop.left) : desc.dwFieldWidth;
  DWORD height =
      crop ? static_cast<DWORD>(info->rCrop.bottom - info->rCrop.top) : desc.dwFieldHeight;
  DWORD hShrink = 0, vShrink = 0;
  if (vpFlags & DDVP_PRESCALE) {
    width = info->dwPrescaleWidth;
    height = info->dwPrescaleHeight;
    hShrink = ShrinkCode(desc.dwFieldWidth, info->dwPrescaleWidth);
    vShrink = ShrinkCode(desc.dwFieldHeight, info->dwPrescaleHeight);
  }

  // 8. Up-down mirroring: the port writes each buffer from its last line
  // up, so the base moves to the start of that line.
  const LONG pitch = buffers[0]->lpGbl->lPitch;
  if (vpFlags & DDVP_MIRRORUPDOWN) {
    const DWORD lines = vShrink ? info->dwPrescaleHeight : desc.dwFieldHeight;
    const FLATPTR lastLine =
        lines ? static_cast<FLATPTR>((lines - 1) * static_cast<DWORD>(pitch)) : 0;
    for (DWORD i = 0; i < count; ++i) vp.fpBufferAddress[i] += lastLine;
  }

  // 9. The decoder.
  WriteDecoder(block, DECODER_REG_HEIGHT, (height & ~7u) | (connect.dwPortWidth == 8 ? 3 : 4));
  WriteDecoder(block, DECODER_REG_SYNC,
               (vp.dwPolarity & 3) | DECODER_SYNC_FIXED |
                   (connect.dwFlags & DDVPCONNECT_INVERTPOLARITY ? DECODER_SYNC_INVERT : 0));

  // 10-16. The port.
  DWORD control = VPC_ENABLE | (count == 3 ? VPC_THREE_BUFFERS : 0) | hShrink << VPC_HSHRINK_SHIFT |
                  vShrink << VPC_VSHRINK_SHIFT;
  if (vpFlags & DDVP_MIRRORLEFTRIGHT) control |= VPC_MIRROR_LEFTRIGHT;
  if (vpFlags & DDVP_MIRRORUPDOWN) control |= VPC_MIRROR_UPDOWN;
  if (vpFlags & DDVP_SKIPEVENFIELDS)
    control |= 1u << VPC_SKIP_SHIFT;
  else if (vpFlags & DDVP_SKIPODDFIELDS)
    control |= 2u << VPC_SKIP_SHIFT;
  if (vpFlags & DDVP_INTERLEAVE) control |= VPC_INTERLEAVE;
  WriteRegister(block, RW_VpControl, control);
  WriteRegister(block, RW_VpCurrentBuffer, vp.dwCurrentBuffer);
  WriteRegister(block, RW_VpPitch, static_cast<DWORD>(pitch >> 3));
  const DWORD top = crop ? static_cast<DWORD>(info->rCrop.top) : 0;
  WriteRegister(block, RW_VpFirstLine, top);
  WriteRegister(block, RW_VpLastLine, top + height);
  for (DWORD i = 0; i < VP_CLEARED_REGISTERS; ++i) WriteRegister(block, RW_VpClear0 + 8 * i, 0);
  DWORD firstColumn = 0, lastColumn = width * 2;
  if (connect.dwFlags & DDVPCONNECT_VACT) {
    lastColumn = VP_LAST_COLUMN;
  } else if (crop) {
    const DWORD left = static_cast<DWORD>(info->rCrop.left);
    firstColumn = left * 2;
    lastColumn = (width / 2 + left) * 2;
  }
  WriteRegister(block, RW_VpFirstColumn, firstColumn);
  WriteRegister(block, RW_VpLastColumn, lastColumn);
  for (DWORD i = 0; i < MAX_VP_BUFFERS; ++i)
    WriteRegister(
        block, RW_VpBase0 + 8 * i,
        i < count ? static_cast<DWORD>(vp.fpBufferAddress[i] - block->fpFrameBuffer) >> 3 : 0);
  SetIntEnable(block, true);
  WriteRegister(block, RW_VpReg5908, 0);
  vp.bRunning = 1;
  vp.bResample = 1;
  vp.dwStallCount = 0;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI FlipVideoPort(DDHAL_FLIPVPORTDATA* r) {
  DriverBlock* block = BlockOfRequest(r);
  if (!block) return DDHAL_DRIVER_HANDLED;
  VideoPortState& vp = block->videoPort;
  r->ddRVal = DD_OK;
  if (!vp.bRunning) return DDHAL_DRIVER_HANDLED;
  // With one buffer there is nothing to wait for: the flip lands on the
  // same buffer. A port that still fills the current buffer after the wait
  // keeps it; a port judged dead fills nothing.
  const DWORD count = vp.dwBufferCount ? vp.dwBufferCount : 1;
  if (count > 1 && WaitForVideoBuffer(block) == VideoBufferWait::TimedOut) {
    r->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
  }
  const DWORD next = vp.dwCurrentBuffer + 1 >= count ? 0 : vp.dwCurrentBuffer + 1;
  vp.dwCurrentBuffer = next;
  {
    DriverBusy busy(block);
    MakeDirectDrawCurrent(block);
    FlushCommandStream(block);
  }
  DrainAndSync(block);
  WriteRegister(block, RW_VpCurrentBuffer, next);
  return DDHAL_DRIVER_HANDLED;
}
