// The video-port records of the DirectDraw driver interface: the port
// description and connection, the update request with its picture
// description, the queries and the two kernel-side requests. Laid out for
// this driver and its runtime stand-in; DDVIDEOPORTCONNECT, DDPIXELFORMAT
// and DDVIDEOPORTBANDWIDTH keep the fixed sizes the runtime relies on.
#pragma once

#include <cstddef>

#include "platform/ddk/surface.h"

constexpr HRESULT DDERR_VIDEONOTACTIVE = static_cast<HRESULT>(0x887602B7u);

// --- Connection types ---
extern "C" const GUID DDVPTYPE_E_HREFH_VREFH;
extern "C" const GUID DDVPTYPE_E_HREFH_VREFL;
extern "C" const GUID DDVPTYPE_E_HREFL_VREFH;
extern "C" const GUID DDVPTYPE_E_HREFL_VREFL;
extern "C" const GUID DDVPTYPE_CCIR656;
extern "C" const GUID DDVPTYPE_BROOKTREE;
extern "C" const GUID DDVPTYPE_PHILIPS;

// --- DDVIDEOPORTCONNECT.dwFlags ---
constexpr DWORD DDVPCONNECT_DOUBLECLOCK = 0x01;
constexpr DWORD DDVPCONNECT_VACT = 0x02;
constexpr DWORD DDVPCONNECT_INVERTPOLARITY = 0x04;
constexpr DWORD DDVPCONNECT_DISCARDSVREFDATA = 0x08;
constexpr DWORD DDVPCONNECT_HALFLINE = 0x10;
constexpr DWORD DDVPCONNECT_INTERLACED = 0x20;
constexpr DWORD DDVPCONNECT_SHAREEVEN = 0x40;
constexpr DWORD DDVPCONNECT_SHAREODD = 0x80;

struct DDVIDEOPORTCONNECT {
  DWORD dwSize;
  DWORD dwPortWidth;  // 8 or 16 bits
  GUID guidTypeID;    // DDVPTYPE_*
  DWORD dwFlags;      // DDVPCONNECT_*
  DWORD dwReserved1;
};
static_assert(sizeof(DDVIDEOPORTCONNECT) == 32);

struct DDVIDEOPORTDESC {
  DWORD dwSize;
  DWORD dwFieldWidth;
  DWORD dwVBIWidth;
  DWORD dwFieldHeight;
  DWORD dwMicrosecondsPerField;
  DWORD dwMaxPixelsPerSecond;
  DWORD dwVideoPortID;
  DWORD dwReserved1;
  DDVIDEOPORTCONNECT VideoPortType;
  DWORD dwReserved2;
  DWORD dwReserved3;
};

// --- DDVIDEOPORTINFO.dwVPFlags ---
constexpr DWORD DDVP_AUTOFLIP = 0x0001;
constexpr DWORD DDVP_CONVERT = 0x0002;
constexpr DWORD DDVP_CROP = 0x0004;
constexpr DWORD DDVP_INTERLEAVE = 0x0008;
constexpr DWORD DDVP_MIRRORLEFTRIGHT = 0x0010;
constexpr DWORD DDVP_MIRRORUPDOWN = 0x0020;
constexpr DWORD DDVP_PRESCALE = 0x0040;
constexpr DWORD DDVP_SKIPEVENFIELDS = 0x0080;
constexpr DWORD DDVP_SKIPODDFIELDS = 0x0100;

// What the port delivers and where: the update request's picture.
struct DDVIDEOPORTINFO {
  DWORD dwSize;
  DWORD dwOriginX;
  DWORD dwOriginY;
  DWORD dwVPFlags;  // DDVP_*
  RECT rCrop;
  DWORD dwPrescaleWidth;
  DWORD dwPrescaleHeight;
  DDPIXELFORMAT* lpddpfInputFormat;
  DDPIXELFORMAT* lpddpfVBIInputFormat;
  DDPIXELFORMAT* lpddpfVBIOutputFormat;
  DWORD dwVBIHeight;
  DWORD dwReserved1;
  DWORD dwReserved2;
};

// The runtime's record of one port.
struct DDRAWI_DDVIDEOPORT_LCL {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDVIDEOPORTDESC ddvpDesc;
  DDVIDEOPORTINFO ddvpInfo;
  DWORD dwNumAutoflip;
  DWORD dwReserved1;
};

// --- Bandwidth ---
constexpr DWORD DDVPBCAPS_DESTINATION = 0x2;
constexpr DWORD DDVPB_TYPE = 0x4;

struct DDVIDEOPORTBANDWIDTH {
  DWORD dwSize;
  DWORD dwCaps;  // DDVPBCAPS_*
  DWORD dwOverlay;
  DWORD dwColorkey;
  DWORD dwYInterpolate;
  DWORD dwYInterpAndColorkey;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(DDVIDEOPORTBANDWIDTH) == 32);

// --- Signal status ---
constexpr DWORD DDVPSQ_NOSIGNAL = 0x1;
constexpr DWORD DDVPSQ_SIGNALOK = 0x2;

// --- UpdateVideoPort ---
constexpr DWORD DDRAWI_VPORTSTART = 1;
constexpr DWORD DDRAWI_VPORTSTOP = 2;
constexpr DWORD DDRAWI_VPORTUPDATE = 3;

// --- Requests ---
struct DDHAL_CANCREATEVPORTDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDVIDEOPORTDESC* lpDDVideoPortDesc;
  HRESULT ddRVal;
  DDHAL_CALLBACK CanCreateVideoPort;
};

struct DDHAL_CREATEVPORTDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDVIDEOPORTDESC* lpDDVideoPortDesc;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  HRESULT ddRVal;
  DDHAL_CALLBACK CreateVideoPort;
};

struct DDHAL_DESTROYVPORTDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  HRESULT ddRVal;
  DDHAL_CALLBACK DestroyVideoPort;
};

struct DDHAL_UPDATEVPORTDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;      // its ddvpDesc describes the port
  DDRAWI_DDRAWSURFACE_INT** lplpDDSurface;  // the buffers (autoflip: dwNumAutoflip of them)
  DDRAWI_DDRAWSURFACE_INT** lplpDDVBISurface;
  DDVIDEOPORTINFO* lpVideoInfo;
  DWORD dwFlags;  // DDRAWI_VPORT*
  DWORD dwNumAutoflip;
  DWORD dwNumVBIAutoflip;
  HRESULT ddRVal;
  DDHAL_CALLBACK UpdateVideoPort;
};

struct DDHAL_FLIPVPORTDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DDRAWI_DDRAWSURFACE_LCL* lpSurfCurr;
  DDRAWI_DDRAWSURFACE_LCL* lpSurfTarg;
  HRESULT ddRVal;
  DDHAL_CALLBACK FlipVideoPort;
};

struct DDHAL_GETVPORTCONNECTDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DWORD dwPortId;
  DDVIDEOPORTCONNECT* lpConnect;  // nullptr: only the count is asked for
  DWORD dwNumEntries;             // in: room in lpConnect; out: entries
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoPortConnectInfo;
};

struct DDHAL_GETVPORTBANDWIDTHDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DDPIXELFORMAT* lpddpfFormat;
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwFlags;  // DDVPB_*
  DDVIDEOPORTBANDWIDTH* lpBandwidth;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoPortBandwidth;
};

struct DDHAL_GETVPORTINPUTFORMATDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DWORD dwFlags;
  DDPIXELFORMAT* lpddpfFormat;  // nullptr: only the count is asked for
  DWORD dwNumFormats;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoPortInputFormats;
};

struct DDHAL_GETVPORTOUTPUTFORMATDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DWORD dwFlags;
  DDPIXELFORMAT* lpddpfInputFormat;
  DDPIXELFORMAT* lpddpfOutputFormats;  // nullptr: only the count is asked for
  DWORD dwNumFormats;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoPortOutputFormats;
};

struct DDHAL_GETVPORTFIELDDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  BOOL bField;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoPortField;
};

struct DDHAL_GETVPORTLINEDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DWORD dwLine;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoPortLine;
};

struct DDHAL_GETVPORTSIGNALDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DWORD dwStatus;  // DDVPSQ_*
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoSignalStatus;
};

struct DDHAL_GETVPORTFLIPSTATUSDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  FLATPTR fpSurface;
  HRESULT ddRVal;
  DDHAL_CALLBACK GetVideoPortFlipStatus;
};

struct DDHAL_WAITFORVPORTSYNCDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DWORD dwFlags;
  DWORD dwLine;
  DWORD dwTimeOut;
  HRESULT ddRVal;
  DDHAL_CALLBACK WaitForVideoPortSync;
};

// --- Kernel-side requests ---
struct DDHAL_SYNCSURFACEDATA {
  DWORD dwSize;
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
  DWORD dwSurfaceOffset;  // out: from the framebuffer's start
  FLATPTR fpLockPtr;
  LONG lPitch;
  DWORD dwOverlayOffset;  // out
  DWORD dwDriverReserved[4];
  HRESULT ddRVal;
};

struct DDHAL_SYNCVIDEOPORTDATA {
  DWORD dwSize;
  DDRAWI_DIRECTDRAW_GBL* lpDD;
  DDRAWI_DDVIDEOPORT_LCL* lpVideoPort;
  DWORD dwOriginOffset;
  DWORD dwHeight;
  DWORD dwVBIHeight;
  DWORD dwDriverReserved[3];
  HRESULT ddRVal;
};
