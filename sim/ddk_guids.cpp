// The GetDriverInfo request identifiers the simulated runtime sends, and the
// video-port connection types it names.
#include "platform/ddk/ddraw_hal.h"
#include "platform/ddk/videoport.h"

#define QOVA_GUID(name, n) \
  extern "C" const GUID name = {0x51a0d000u + (n), 0x7e11, 0x4b2a, {0x9c, 0x40, 0, 0, 0, 0, 0, (n)}}
QOVA_GUID(GUID_D3DCallbacks2, 1);
QOVA_GUID(GUID_MiscellaneousCallbacks, 2);
QOVA_GUID(GUID_VideoPortCallbacks, 3);
QOVA_GUID(GUID_VideoPortCaps, 4);
QOVA_GUID(GUID_ColorControlCallbacks, 5);
QOVA_GUID(GUID_KernelCallbacks, 6);
QOVA_GUID(GUID_KernelCaps, 7);
QOVA_GUID(GUID_D3DExtendedCaps, 8);
// Video-port connection types.
QOVA_GUID(DDVPTYPE_E_HREFH_VREFH, 0x20);
QOVA_GUID(DDVPTYPE_E_HREFH_VREFL, 0x21);
QOVA_GUID(DDVPTYPE_E_HREFL_VREFH, 0x22);
QOVA_GUID(DDVPTYPE_E_HREFL_VREFL, 0x23);
QOVA_GUID(DDVPTYPE_CCIR656, 0x24);
QOVA_GUID(DDVPTYPE_BROOKTREE, 0x25);
QOVA_GUID(DDVPTYPE_PHILIPS, 0x26);
#undef QOVA_GUID
