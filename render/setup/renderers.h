// The SetupUnit execute-buffer renderers of family 1 and of the family-4
// devices 4 and 0x3d04 with the setup unit in use: each vertex component
// into its own register, colours into the colour banks. All of them are
// ExecuteRenderers, stored in D3DContext.pfnTriangle by the renderer choice.
#pragma once

#include "d3d/context.h"

// Solid fill.
void WINAPI TriSetupUnitFlatFill(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                                 const void* records);
void WINAPI TriSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                         const void* records);
void WINAPI TriSetupUnitTex(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                            const void* records);
void WINAPI TriSetupUnitTexSpecAsFog(D3DContext* ctx, const D3DINSTRUCTION* ins,
                                     D3DTLVERTEX* vertices, const void* records);
void WINAPI TriSetupUnitTexMip(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                               const void* records);
void WINAPI TriSetupUnitTexMipSpecAsFog(D3DContext* ctx, const D3DINSTRUCTION* ins,
                                        D3DTLVERTEX* vertices, const void* records);

// Wireframe and point fill.
void WINAPI WireSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                          const void* records);
void WINAPI WireSetupUnitTex(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                             const void* records);
void WINAPI WireSetupUnitTexSpecAsFog(D3DContext* ctx, const D3DINSTRUCTION* ins,
                                      D3DTLVERTEX* vertices, const void* records);
void WINAPI PointFillSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                               const void* records);
