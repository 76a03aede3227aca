// The software-setup renderers of device 4 (the chip's setup unit off):
// execute-buffer renderers that compute plane equations and the edge walk
// on the processor. The renderer choice stores them in D3DContext.pfnTriangle
// (LineSoft in pfnLine of a family-1 context without the setup unit).
#pragma once

#include "d3d/context.h"

#define QOVA_SOFT_RENDERER(name)                                                      \
  void WINAPI name(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices, \
                   const void* records)

// Untextured solid triangles.
QOVA_SOFT_RENDERER(TriSoftFlatFill);
QOVA_SOFT_RENDERER(TriSoftFlatFillFog);
QOVA_SOFT_RENDERER(TriSoftFlatZ);
QOVA_SOFT_RENDERER(TriSoftFlatZFog);
QOVA_SOFT_RENDERER(TriSoftGouraud);
QOVA_SOFT_RENDERER(TriSoftGouraudFog);
QOVA_SOFT_RENDERER(TriSoftGouraudZ);
QOVA_SOFT_RENDERER(TriSoftGouraudZFog);
// Textured, perspective-correct.
QOVA_SOFT_RENDERER(TriSoftTexPerspFlat);
QOVA_SOFT_RENDERER(TriSoftTexPerspFlatFog);
QOVA_SOFT_RENDERER(TriSoftTexPerspFlatZ);
QOVA_SOFT_RENDERER(TriSoftTexPerspFlatZFog);
QOVA_SOFT_RENDERER(TriSoftTexPerspGouraud);
QOVA_SOFT_RENDERER(TriSoftTexPerspGouraudFog);
QOVA_SOFT_RENDERER(TriSoftTexPerspGouraudZ);
QOVA_SOFT_RENDERER(TriSoftTexPerspGouraudZFog);
// Textured, affine.
QOVA_SOFT_RENDERER(TriSoftTexFlat);
QOVA_SOFT_RENDERER(TriSoftTexFlatFog);
QOVA_SOFT_RENDERER(TriSoftTexFlatZ);
QOVA_SOFT_RENDERER(TriSoftTexFlatZFog);
QOVA_SOFT_RENDERER(TriSoftTexGouraud);
QOVA_SOFT_RENDERER(TriSoftTexGouraudFog);
QOVA_SOFT_RENDERER(TriSoftTexGouraudZ);
QOVA_SOFT_RENDERER(TriSoftTexGouraudZFog);
// Wireframe and point fill of triangles; line lists.
QOVA_SOFT_RENDERER(WireSoft);
QOVA_SOFT_RENDERER(PointFillSoft);
QOVA_SOFT_RENDERER(LineSoft);
