// What the DrawPrimitive front end takes from pieces built elsewhere; a
// nullptr name is skipped until its piece is part of the driver.
#pragma once

#include "d3d/validate.h"

// void WINAPI (D3DContext*): marks the loaded texture for reload when its
// colour key or palette changed behind the driver's back.
#define D3D_CHECK_TEXTURE_CHANGED CheckTextureChanged

// The DrawPrimitive point-list and line-strip renderers (request form,
// DrawPrimListRenderer; indexed form, DrawPrimRenderer). The renderer floor
// defines them (render/setup/lines.h, which declares them alike).
void WINAPI DrawPrimPointList(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawPrimLineStrip(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimPointList(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
void WINAPI DrawIndexedPrimLineStrip(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
#define D3D_DRAWPRIM_POINT_LIST DrawPrimPointList
#define D3D_DRAWPRIM_LINE_STRIP DrawPrimLineStrip
#define D3D_DRAWINDEXEDPRIM_POINT_LIST DrawIndexedPrimPointList
#define D3D_DRAWINDEXEDPRIM_LINE_STRIP DrawIndexedPrimLineStrip
