// The DirectDraw palette records as the runtime keeps them: the interface
// object a surface points at, its local record and the shared colour table.
// The runtime changes dwContentsStamp whenever the entries change;
// dwDriverReserved is left to the driver (the last stamp it saw).
#pragma once

#include "platform/ddk/surface.h"

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct DDRAWI_DDRAWPALETTE_GBL;
struct DDRAWI_DDRAWPALETTE_LCL;

struct DDRAWI_DDRAWPALETTE_INT {
  void* lpVtbl;
  DDRAWI_DDRAWPALETTE_LCL* lpLcl;
  DDRAWI_DDRAWPALETTE_INT* lpLink;
  DWORD dwIntRefCnt;
};

struct DDRAWI_DDRAWPALETTE_LCL {
  DWORD lpPalMore;
  DDRAWI_DDRAWPALETTE_GBL* lpGbl;
  DWORD dwUnused0;
  DWORD dwLocalRefCnt;
};

struct DDRAWI_DDRAWPALETTE_GBL {
  DWORD dwRefCnt;
  DWORD dwFlags;
  void* lpDD_lcl;
  DWORD dwProcessId;
  PALETTEENTRY* lpColorTable;  // 256 entries (16 for a 4-bit palette)
  DWORD dwReserved1;
  DWORD dwDriverReserved;  // left to the driver
  DWORD dwContentsStamp;   // changed by the runtime with the entries
};
