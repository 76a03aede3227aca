// The band list that the alpha-band subdivision (subdivide.cpp) builds and
// the band renderer (band.cpp) draws, both in the display's scratch
// buffers (DriverBlock.lpScratchIndices, lpScratchVertices).
//
// Per band triangle three 16-bit index words, then its mip level as a
// fourth word when the context mip-maps (RF_TEXTURE and RF_MIPMAP). An
// index word below 0x8000 is a request vertex; one with bit 15 set names
// band vertex k as 0xffff - k, so read as signed it is -(k + 1).
#pragma once

#include <emmintrin.h>

#include "d3d/context.h"

// Band vertices one list can name.
constexpr DWORD BAND_VERTEX_LIMIT = 0x8000;
// Words one list may hold: a run whose next triangle would take the list
// past it ends before that triangle (and the walk hands it off again), so
// neither buffer grows past 4 x this many bytes (index list) or 64 x
// BAND_VERTEX_LIMIT bytes (band vertices), whatever the request's size.
constexpr DWORD BAND_LIST_WORD_LIMIT = 0x40000;

constexpr WORD BandVertexWord(DWORD k) { return static_cast<WORD>(0xffffu - k); }
static_assert(BandVertexWord(0) == 0xffff && BandVertexWord(BAND_VERTEX_LIMIT - 1) == 0x8000);
static_assert(static_cast<int16_t>(BandVertexWord(5)) == -6);

// Whether a request triangle's indices can go into a band list unchanged:
// an index of 0x8000 or more would read as a band vertex.
inline bool BandIndices(const DWORD idx[3]) { return (idx[0] | idx[1] | idx[2]) < 0x8000; }
// The same of the indices in lanes 0-2 of a vector (lane 3 holds a
// negative word, no index).
inline bool BandIndices(__m128i idx) {
  return _mm_movemask_epi8(_mm_cmpgt_epi32(idx, _mm_set1_epi32(0x7fff))) == 0;
}
