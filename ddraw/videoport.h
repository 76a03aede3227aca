// The video port: the DirectDraw video-port callbacks, the two kernel-side
// callbacks, and the activity check the emulated overlay and the family-4
// Blt consult before they read a buffer the port may still be filling.
// One port (id 0); the external decoder is programmed through the kernel
// driver, the port's registers are written directly.
#pragma once

#include "core/blocks.h"
#include "platform/ddk/videoport.h"

// IntEnable bit of the video-port interrupt.
constexpr DWORD INT_VIDEO_PORT = 0x200;

// The activity check: counter ticks between two comparisons, and the
// stalled comparisons in a row a running port survives.
constexpr DWORD VP_SAMPLE_TICKS = 470000;
constexpr DWORD VP_STALL_LIMIT = 50;
// Milliseconds a wait for the hardware to leave a video buffer lasts.
constexpr DWORD VIDEO_BUFFER_WAIT_MS = 100;

// Decoder registers written through the kernel driver.
constexpr DWORD DECODER_REG_HEIGHT = 0xB0;
constexpr DWORD DECODER_REG_SYNC = 0xC0;

// 1 while the port is judged to deliver, 0 when it is not running or has
// stalled (more than VP_STALL_LIMIT comparisons without progress stop it).
// `wait` 1 only takes a fresh sample.
DWORD CheckVideoPortActivity(DriverBlock* block, DWORD wait);

// How a wait for the hardware to leave the current buffer ended.
enum class VideoBufferWait {
  Moved,     // the hardware fills another buffer now
  Stalled,   // the activity check judged the port dead: nothing fills the buffer
  TimedOut,  // VIDEO_BUFFER_WAIT_MS passed with the port still on the buffer
};
VideoBufferWait WaitForVideoBuffer(DriverBlock* block);

DWORD WINAPI CanCreateVideoPort(DDHAL_CANCREATEVPORTDATA* request);
DWORD WINAPI CreateVideoPort(DDHAL_CREATEVPORTDATA* request);
DWORD WINAPI DestroyVideoPort(DDHAL_DESTROYVPORTDATA* request);
DWORD WINAPI UpdateVideoPort(DDHAL_UPDATEVPORTDATA* request);
DWORD WINAPI FlipVideoPort(DDHAL_FLIPVPORTDATA* request);
DWORD WINAPI GetVideoPortConnectInfo(DDHAL_GETVPORTCONNECTDATA* request);
DWORD WINAPI GetVideoPortBandwidth(DDHAL_GETVPORTBANDWIDTHDATA* request);
DWORD WINAPI GetVideoPortInputFormats(DDHAL_GETVPORTINPUTFORMATDATA* request);
DWORD WINAPI GetVideoPortOutputFormats(DDHAL_GETVPORTOUTPUTFORMATDATA* request);
DWORD WINAPI GetVideoPortField(DDHAL_GETVPORTFIELDDATA* request);
DWORD WINAPI GetVideoPortLine(DDHAL_GETVPORTLINEDATA* request);
DWORD WINAPI GetVideoSignalStatus(DDHAL_GETVPORTSIGNALDATA* request);
DWORD WINAPI GetVideoPortFlipStatus(DDHAL_GETVPORTFLIPSTATUSDATA* request);
DWORD WINAPI WaitForVideoPortSync(DDHAL_WAITFORVPORTSYNCDATA* request);
DWORD WINAPI SyncSurfaceData(DDHAL_SYNCSURFACEDATA* request);
DWORD WINAPI SyncVideoPortData(DDHAL_SYNCVIDEOPORTDATA* request);
