// What the DrawPrimitive front end takes from pieces built elsewhere; a
// nullptr name is skipped until its piece is part of the driver.
#pragma once

#include "d3d/validate.h"

// void WINAPI (D3DContext*): marks the loaded texture for reload when its
// colour key or palette changed behind the driver's back.
#define D3D_CHECK_TEXTURE_CHANGED CheckTextureChanged

// The DrawPrimitive point-list and line-strip renderers (request form,
// DrawPrimListRenderer; indexed form, DrawPrimRenderer).
#define D3D_DRAWPRIM_POINT_LIST nullptr
#define D3D_DRAWPRIM_LINE_STRIP nullptr
#define D3D_DRAWINDEXEDPRIM_POINT_LIST nullptr
#define D3D_DRAWINDEXEDPRIM_LINE_STRIP nullptr
