// The execute-buffer renderers of device 9 (family 4, PCI ids 9 and
// 0x3d07): the Packed set (one packed colour word per vertex) and the fast
// packet path (DMA only, one burst per vertex). Every member has an
// antialias twin (AA) that sends X and Y doubled. All are ExecuteRenderers,
// stored in D3DContext.pfnTriangle by the renderer choice.
#pragma once

#include "d3d/context.h"

#define QOVA_DEVICE9_RENDERER(name)                                                       \
  void WINAPI name(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,     \
                   const void* records);                                                  \
  void WINAPI name##AA(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices, \
                       const void* records);

// Packed: solid, wireframe and point fill.
QOVA_DEVICE9_RENDERER(TriPacked)
QOVA_DEVICE9_RENDERER(TriPackedFlatFill)
QOVA_DEVICE9_RENDERER(TriPackedTex)
QOVA_DEVICE9_RENDERER(TriPackedTexMip)
QOVA_DEVICE9_RENDERER(WirePacked)
QOVA_DEVICE9_RENDERER(WirePackedTex)
QOVA_DEVICE9_RENDERER(PointFillPacked)

// Fast packets.
QOVA_DEVICE9_RENDERER(TriFast)
QOVA_DEVICE9_RENDERER(TriFastSpec)
QOVA_DEVICE9_RENDERER(TriFastTex)
QOVA_DEVICE9_RENDERER(TriFastTexSpec)
QOVA_DEVICE9_RENDERER(TriFastTexFog)
QOVA_DEVICE9_RENDERER(TriFastTexMip)
QOVA_DEVICE9_RENDERER(TriFastTexMipFog)

#undef QOVA_DEVICE9_RENDERER
