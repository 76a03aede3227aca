// The renderers of chip family 10. Its setup unit takes whole D3DTLVERTEX
// records: the eight dwords of a vertex go unchanged into eight registers of
// a vertex slot (texture coordinates unscaled, colours in their ARGB form).
#pragma once

#include "d3d/context.h"

// Execute-buffer triangles (pfnTriangle), for every fill mode: no cull test,
// no STARTFLAT runs; the records are read 8 bytes apart whatever bSize says
// (RenderPrimitive checks them, and the indices in them, at that stride).
void WINAPI TriFamily10(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                        const void* records);

// DrawPrimitive indexed triangle lists (pfnDrawIndexedPrim): the chip
// fetches the vertex and index arrays itself, by bus address, from a kernel
// DMA buffer claimed for the purpose. A list goes in pieces of at most 192
// indices, each with the vertices it names copied into a slot of that
// buffer; a slot is used again only after the chip has finished with
// everything written before. A piece with an index that names no vertex of
// dwNumVertices is not drawn. Without a DMA buffer to spare the triangles
// go to the setup unit as TriFamily10 sends them.
void WINAPI DrawIndexedArrayFamily10(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);

// The memory and the layout of the fetch.
constexpr DWORD FETCH_PIECE_INDICES = 192;  // one DrawPrimitive batch of 64 triangles
constexpr DWORD FETCH_VERTEX_BYTES = FETCH_PIECE_INDICES * sizeof(D3DTLVERTEX);
constexpr DWORD FETCH_SLOT_BYTES = FETCH_VERTEX_BYTES + FETCH_PIECE_INDICES * sizeof(WORD);
static_assert(FETCH_SLOT_BYTES == 6528 && FETCH_SLOT_BYTES % 64 == 0);

// 0x711: dwords per fetched vertex in bits 0-5; the bits above (the flat
// shading bit 6) belong to the render-state hook's shadow.
constexpr DWORD FETCH_VERTEX_DWORDS = 8;
constexpr DWORD FETCH_DWORDS_FIELD = 0x3f;
