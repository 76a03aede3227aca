// Depth subdivision of execute-buffer triangles (family 4, device 9): the
// chip picks one mip level per triangle, so a triangle whose 1/w range is
// large is split at its perspective-correct edge midpoints until the pieces
// are flat enough, and the pieces go to the real renderer in
// pfnTriangleInner.
#pragma once

#include "d3d/context.h"

// An ExecuteRenderer, stored in pfnTriangle in front of the real renderer.
// Records are the 8-byte D3DTRIANGLE, taken 8 bytes apart whatever bSize
// says (RenderPrimitive checks them at that stride); an unsplit triangle
// goes to the inner renderer as its own record, in an instruction of one.
void WINAPI TriSubdivideDepth(D3DContext* ctx, const D3DINSTRUCTION* instruction,
                              D3DTLVERTEX* vertices, const void* records);

// Splits `count` triangles (8-byte records into `vertices`) into four and
// either recurses on the pieces (ratio >= 1.7, with ratio / 2) or hands them
// to g.SubdivContext's pfnTriangleInner.
void WINAPI SubdivideTriangles(DWORD count, const D3DTLVERTEX* vertices, const D3DTRIANGLE* records,
                               float ratio);

// The four pieces over the six-vertex array: corners 0-2, then the midpoints
// of edges 0-1, 1-2 and 2-0.
extern const D3DTRIANGLE SubdivTriangles[4];
// How often a piece is split again at most: a triangle is cut into at most
// 4 ^ SUBDIV_MAX_LEVELS pieces (ratios up to 1.7 * 2^(levels-1) are split
// exactly as far as they ask).
constexpr DWORD SUBDIV_MAX_LEVELS = 5;
