// The software set-up frame: what every triangle renderer of device 4 with
// the setup unit off runs per call and per triangle. The processor rounds
// the vertices to scan lines, orders them bottom to top, forms the plane
// equation of every interpolated value and the edge walk, and writes them
// as register bursts; the chip walks the spans.
//
// Per triangle, in order: fetch, round y, skip y-degenerate, area and cull,
// sort by y, plane factors (SetUpTriangle); room; the plane steps of the
// member; stipple; edge walk; publish. Every step is inline: each member
// expands the frame in place with its features fixed.
#pragma once

#include <emmintrin.h>
#include <cstring>
#include <utility>

#include "core/cmdstream.h"
#include "d3d/context.h"
#include "render/setup/protocol.h"
#include "render/soft/fixed.h"

namespace soft {

// Room for one triangle: the largest (a perspective textured member with
// every feature) writes 60 words; a wireframe triangle at most 117 (three
// edges of 37 words, RasterOptions twice, a flat colour), a point-fill one
// 90. On the DMA path a batch of triangles shares one room test
// (TriangleRoom), each triangle counted at its member's largest.
constexpr DWORD TRIANGLE_ROOM = 0x200;
static_assert(TRIANGLE_ROOM == PRIMITIVE_ROOM);
constexpr DWORD SOFT_TRIANGLE_BYTES = 4 * 60, FAST_FILL_BYTES = 4 * 24;
constexpr DWORD WIRE_TRIANGLE_BYTES = 4 * 117, POINT_TRIANGLE_BYTES = 4 * 90;
// Room for one register pair outside a primitive.
constexpr DWORD PAIR_ROOM = 8;

// Burst tags, register group | burst mode | mask.
constexpr DWORD TAG_COLOUR_RGB = 0x01ff80f0;   // RedStart .. BlueStepY
constexpr DWORD TAG_COLOUR_RGBA = 0x0fff80f0;  // RedStart .. AlphaStepY
constexpr DWORD TAG_DEPTH = 0x0fc08130;        // DepthStartHigh .. DepthStepYLow
constexpr DWORD TAG_FOG = 0x007080d0;          // FogStart, FogStepX, FogStepY
constexpr DWORD TAG_TEX_ST = 0x007e8070;       // TexSStart .. TexTStepY
constexpr DWORD TAG_TEX_STQ = 0x03fe8070;      // TexSStart .. TexQStepY
constexpr DWORD TAG_EDGE = 0x00ff8000;         // EdgeLongX .. StartSpans
constexpr DWORD TAG_EDGE_RESUME = 0x040c8000;  // EdgeShortX, EdgeShortXStep, ResumeWithShortEdge
static_assert(TAG_COLOUR_RGB == BurstTagRun(reg::RedStart, 9));
static_assert(TAG_COLOUR_RGBA == BurstTagRun(reg::RedStart, 12));
static_assert(TAG_DEPTH == BurstTagRun(reg::DepthStartHigh, 6));
static_assert(TAG_FOG == BurstTagRun(reg::FogStart, 3));
static_assert(TAG_TEX_ST == BurstTagRun(reg::TexSStart, 6));
static_assert(TAG_TEX_STQ == BurstTagRun(reg::TexSStart, 9));
static_assert(TAG_EDGE == BurstTagRun(reg::EdgeLongX, 8));
static_assert(TAG_EDGE_RESUME ==
              BurstTag(reg::EdgeLongX, 1u << reg::EdgeShortX | 1u << reg::EdgeShortXStep |
                                           1u << reg::ResumeWithShortEdge));

constexpr float kTwo23 = 8388608.0f;  // 2^23: adding it rounds y to an integer
constexpr float kXBias = 8192.0f;     // adding it puts x in 16.16 into the significand
constexpr float kDepthScale = 65535.0f;
constexpr DWORD EDGE_Y_STEP = 0xffff0000u;  // -1.0: the walk goes up

// A record of the instruction, read where it lies (the stride need not keep
// records aligned).
template <typename Record>
inline Record ReadRecord(const BYTE* p) {
  Record r;
  std::memcpy(&r, p, sizeof r);
  return r;
}

// The writer of one renderer call: the renderers' pacing rule (FIFO path
// only, none under FIFO disconnect), its credit starting at 0.
inline DriverBlock* BlockOf(const D3DContext* ctx) { return ctx->lpDriverBlock; }
#define QOVA_SOFT_WRITER(cmd, ctx) \
  CommandWriter cmd(BlockOf(ctx), Pacing::Renderer, (ctx)->bDisconnect == 1)
// The writer with the room of its triangles of at most `bytes` each.
#define QOVA_SOFT_ROOM(room, cmd, ctx, bytes) \
  TriangleRoom room((cmd), BlockOf(ctx)->lpBoard, (bytes))

// One triangle after the frame's set-up steps. Vertex 0 is V1 (the bottom,
// largest integer y), 1 is V2, 2 is V3 (the top).
struct SoftTriangle {
  const D3DTLVERTEX* v[3];
  const D3DTLVERTEX* first;  // the record's first vertex, before sorting
  float x[3], y[3];          // sx and the rounded sy
  LONG iy[3];                // the integer y
  float area;                // signed, of the sorted vertices
  float dx13, dy13, dx23, dy23, dx12;
  float f;  // -1 / |area|; 0 for an area of 0
  float wX13, wX23;
  float r13;  // NegReciprocalTable[y1 - y3]
};

// y rounded to a scan line by adding 2^23: the sum's significand holds the
// integer. The recipe holds for 0 <= sy < 2^23 - 0.5 only (the sum's
// exponent is then 150); false for anything else, NaN included.
inline bool RoundY(float sy, float& rounded, LONG& integer) {
  const float sum = sy + kTwo23;
  const DWORD b = Bits(sum);
  if ((b >> 23) != 150) return false;
  integer = static_cast<LONG>(b & 0xffffff);
  rounded = sum - kTwo23;
  return true;
}

// Fetch, Round y, Skip y-degenerate, Area and cull, Sort by y and Plane
// factors (Full = false: only r13, for the fast fill). False when the
// triangle is dropped: three equal integer y, culled, a vertex outside the
// rounding's range, or taller than the reciprocal table. The caller's
// vertices are read only: the rounded y live in the triangle.
template <bool Full = true>
inline bool SetUpTriangle(const D3DTRIANGLE& rec, const D3DTLVERTEX* base, DWORD cullMode,
                          SoftTriangle& t) {
  // Every value in a scalar of its own, never in an array swapped in place:
  // the sort's swaps then stay in registers and the stores into the
  // triangle below are plain, where copying arrays the swaps had left in
  // memory read 8-byte pairs back from 4-byte stores (a stall on each).
  const D3DTLVERTEX *v0 = base + rec.v1, *v1 = base + rec.v2, *v2 = base + rec.v3;
  float y0, y1, y2;
  LONG i0, i1, i2;
  if (!RoundY(v0->sy, y0, i0) || !RoundY(v1->sy, y1, i1) || !RoundY(v2->sy, y2, i2)) return false;
  if (i0 == i1 && i1 == i2) return false;
  float x0 = v0->sx, x1 = v1->sx, x2 = v2->sx;

  // Culled unless the area has the sign the cull mode keeps; a NaN area has
  // neither, so with culling on the triangle is dropped.
  float area = (x0 - x2) * (y1 - y2) - (y0 - y2) * (x1 - x2);
  if (CullDrops<NaNArea::Kept>(cullMode, area)) return false;

  // Largest integer y first; equal values stay; an odd number of swaps
  // turns the area's sign.
  bool oddSwaps = false;
  auto order = [&](const D3DTLVERTEX*& va, float& xa, float& ya, LONG& ia, const D3DTLVERTEX*& vb,
                   float& xb, float& yb, LONG& ib) {
    if (ia >= ib) return;
    std::swap(va, vb);
    std::swap(xa, xb);
    std::swap(ya, yb);
    std::swap(ia, ib);
    oddSwaps = !oddSwaps;
  };
  order(v0, x0, y0, i0, v1, x1, y1, i1);
  order(v0, x0, y0, i0, v2, x2, y2, i2);
  order(v1, x1, y1, i1, v2, x2, y2, i2);
  if (oddSwaps) area = -area;

  const LONG height = i0 - i2;
  if (height > static_cast<LONG>(NEG_RECIPROCAL_MAX)) return false;

  t.first = base + rec.v1;
  t.v[0] = v0, t.v[1] = v1, t.v[2] = v2;
  t.x[0] = x0, t.x[1] = x1, t.x[2] = x2;
  t.y[0] = y0, t.y[1] = y1, t.y[2] = y2;
  t.iy[0] = i0, t.iy[1] = i1, t.iy[2] = i2;
  t.area = area;
  t.dx13 = x0 - x2;
  t.dy13 = y0 - y2;
  t.dx23 = x1 - x2;
  t.dy23 = y1 - y2;
  t.dx12 = x0 - x1;
  t.r13 = NegReciprocalTable[height];
  if constexpr (Full) {
    // One division per triangle. An area of 0 (cull mode 1, y differing)
    // has no plane: its steps across are 0.
    t.f = area < 0.0f ? 1.0f / area : area > 0.0f ? -1.0f / area : 0.0f;
    t.wX13 = t.f * t.dy13;
    t.wX23 = t.f * t.dy23;
  }
  return true;
}

// --- Planes ---

struct Plane {
  float start, stepX, stepY;
};

// Start at the bottom vertex; StepX across a span away from the long edge;
// StepY per scan line up the long edge.
inline Plane PlaneOf(const SoftTriangle& t, float c1, float c2, float c3) {
  const float d13 = c1 - c3;
  const float d23 = c2 - c3;
  const float a = t.wX23 * d13;
  const float b = t.wX13 * d23;
  return {c1, a - b, d13 * t.r13};
}

// Four planes at once, a lane each: the same steps as PlaneOf lane by lane
// (the same operations on the same operands give the same bits).
struct PlanesX4 {
  __m128 start, stepX, stepY;
};
QOVA_WRITER_INLINE PlanesX4 PlanesOf(const SoftTriangle& t, __m128 c1, __m128 c2, __m128 c3) {
  const __m128 d13 = _mm_sub_ps(c1, c3);
  const __m128 d23 = _mm_sub_ps(c2, c3);
  const __m128 a = _mm_mul_ps(_mm_set1_ps(t.wX23), d13);
  const __m128 b = _mm_mul_ps(_mm_set1_ps(t.wX13), d23);
  return {c1, _mm_sub_ps(a, b), _mm_mul_ps(d13, _mm_set1_ps(t.r13))};
}

// The converted words of four planes (start, StepX, StepY a vector each, a
// lane per plane) in burst order: plane 0's start, StepX, StepY, then plane
// 1's, and so on; twelve words in three vectors, for 16-byte stores.
struct PlaneWords12 {
  __m128i w[3];
};
QOVA_WRITER_INLINE PlaneWords12 BurstOrder(__m128i start, __m128i stepX, __m128i stepY) {
  const __m128 s = _mm_castsi128_ps(start), x = _mm_castsi128_ps(stepX),
               y = _mm_castsi128_ps(stepY);
  const __m128 sx0 = _mm_unpacklo_ps(s, x), sx2 = _mm_unpackhi_ps(s, x);  // s0 x0 s1 x1, s2 x2 ..
  const __m128 ys0 = _mm_unpacklo_ps(y, s), ys2 = _mm_unpackhi_ps(y, s);  // y0 s0 y1 s1, y2 s2 ..
  const __m128 xy0 = _mm_unpacklo_ps(x, y), xy2 = _mm_unpackhi_ps(x, y);  // x0 y0 x1 y1, x2 y2 ..
  return {{_mm_castps_si128(_mm_shuffle_ps(sx0, ys0, _MM_SHUFFLE(3, 0, 1, 0))),    // s0 x0 y0 s1
           _mm_castps_si128(_mm_shuffle_ps(xy0, sx2, _MM_SHUFFLE(1, 0, 3, 2))),    // x1 y1 s2 x2
           _mm_castps_si128(_mm_shuffle_ps(ys2, xy2, _MM_SHUFFLE(3, 2, 3, 0)))}};  // y2 s3 x3 y3
}
QOVA_WRITER_INLINE void Store4(DWORD* p, __m128i w) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
}
// The first n (6, 9 or 12) of the twelve words at p.
template <int N>
QOVA_WRITER_INLINE void StoreWords(DWORD* p, const PlaneWords12& w) {
  static_assert(N == 6 || N == 9 || N == 12);
  Store4(p, w.w[0]);
  if constexpr (N == 6) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 4), w.w[1]);
  } else {
    Store4(p + 4, w.w[1]);
    if constexpr (N == 9)
      p[8] = static_cast<DWORD>(_mm_cvtsi128_si32(w.w[2]));
    else
      Store4(p + 8, w.w[2]);
  }
}

template <DWORD (*Convert)(float)>
QOVA_WRITER_INLINE void PlaneWords(CommandWriter& cmd, const Plane& p) {
  cmd.Data(Convert(p.start));
  cmd.Data(Convert(p.stepX));
  cmd.Data(Convert(p.stepY));
}

// One register pair outside a primitive, in its own batch.
QOVA_WRITER_INLINE void PairBatch(CommandWriter& cmd, DWORD reg, DWORD value) {
  cmd.Reserve<PAIR_ROOM>();
  cmd.Charge(2);
  cmd.Write(reg, value);
  cmd.Commit();
}

// FlatColour := the colour, A B G R.
QOVA_WRITER_INLINE void FlatColourPair(CommandWriter& cmd, DWORD c) {
  cmd.Charge(2);
  cmd.Write(reg::FlatColour, FlatColourWord(c));
}

// The colour planes of a Gouraud member from the three sorted colours, the
// alpha plane under RF_ALPHABLEND (all zero words for blend class 1),
// everything through FloatToFixed9_15. The four components are the four
// lanes of one computation; a grey triangle needs no shortcut of its own,
// its lanes come out equal.
QOVA_WRITER_INLINE __m128 ColourLanes(DWORD c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(c), zero), zero);
  return _mm_cvtepi32_ps(_mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2)));  // R G B A
}
QOVA_WRITER_INLINE void ColourPlanes(CommandWriter& cmd, const SoftTriangle& t, const DWORD c[3],
                                     DWORD flags, DWORD blendClass) {
  const PlanesX4 p = PlanesOf(t, ColourLanes(c[0]), ColourLanes(c[1]), ColourLanes(c[2]));
  __m128i start = FixedX4_9_15(p.start), stepX = FixedX4_9_15(p.stepX),
          stepY = FixedX4_9_15(p.stepY);
  const bool alpha = flags & RF_ALPHABLEND;
  cmd.Charge(alpha ? 13 : 10);
  cmd.Data(alpha ? TAG_COLOUR_RGBA : TAG_COLOUR_RGB);
  if (!alpha) {
    StoreWords<9>(cmd.Take(9), BurstOrder(start, stepX, stepY));
    return;
  }
  if (blendClass == 1) {
    const __m128i rgb = _mm_setr_epi32(-1, -1, -1, 0);
    start = _mm_and_si128(start, rgb);
    stepX = _mm_and_si128(stepX, rgb);
    stepY = _mm_and_si128(stepY, rgb);
  }
  StoreWords<12>(cmd.Take(12), BurstOrder(start, stepX, stepY));
}

// Depth: sz x 65535, each number as a 32.16 pair in place.
QOVA_WRITER_INLINE void DepthPlane(CommandWriter& cmd, const SoftTriangle& t) {
  const Plane p =
      PlaneOf(t, t.v[0]->sz * kDepthScale, t.v[1]->sz * kDepthScale, t.v[2]->sz * kDepthScale);
  cmd.Charge(7);
  cmd.Data(TAG_DEPTH);
  FixedX3_32_16(_mm_setr_ps(p.start, p.stepX, p.stepY, 0.0f), cmd.Take(6));
}

// Vertex fog: the specular alpha bytes, FloatToFixed10_14.
QOVA_WRITER_INLINE void VertexFogPlane(CommandWriter& cmd, const SoftTriangle& t) {
  const Plane p = PlaneOf(t, static_cast<float>(t.v[0]->specular >> 24),
                          static_cast<float>(t.v[1]->specular >> 24),
                          static_cast<float>(t.v[2]->specular >> 24));
  cmd.Charge(4);
  cmd.Data(TAG_FOG);
  PlaneWords<FloatToFixed10_14>(cmd, p);
}

// Under RF_STIPPLEDALPHA: the pattern of V1's alpha >> 4 when the chip holds
// another, and DRAW_STIPPLE in the draw word for the rest of the call.
QOVA_WRITER_INLINE void Stipple(CommandWriter& cmd, D3DContext* ctx, const SoftTriangle& t,
                                DWORD flags, DWORD& draw) {
  if (!(flags & RF_STIPPLEDALPHA)) return;
  SendStipplePattern(ctx, cmd, t.v[0]->color);
  draw |= DRAW_STIPPLE;
}

// x in 16.16 to the nearest 1/1024, from the significand of sx + 8192.
inline DWORD XStart(float sx) { return (Bits(sx + kXBias) & 0xffffff) << 6; }

// The edge walk from the line above the bottom vertex up to the top one:
// the long edge V1-V3 and the short edges V1-V2, then V2-V3.
QOVA_WRITER_INLINE void EdgeWalk(CommandWriter& cmd, const SoftTriangle& t, DWORD draw) {
  const DWORD x1 = XStart(t.x[0]);
  const DWORD longSlope = FloatToFixed16_16(t.dx13 * t.r13);
  const DWORD startY = (static_cast<DWORD>(t.iy[0]) << 16) - 0x10000;
  cmd.Charge(9);
  cmd.Data(TAG_EDGE);
  cmd.Data(x1);
  cmd.Data(longSlope);
  // The lower short edge from V1, the line count to the middle vertex.
  auto lowerPart = [&]() QOVA_BODY_INLINE {
    cmd.Data(x1);
    cmd.Data(FloatToFixed16_16(t.dx12 * NegReciprocalTable[t.iy[0] - t.iy[1]]));
    cmd.Data(startY);
    cmd.Data(EDGE_Y_STEP);
    cmd.Data(static_cast<DWORD>(t.iy[0] - t.iy[1]));
    cmd.Data(draw);
  };
  const DWORD upperSlope =
      t.iy[1] == t.iy[2] ? 0 : FloatToFixed16_16(t.dx23 * NegReciprocalTable[t.iy[1] - t.iy[2]]);
  if (t.iy[1] == t.iy[2]) {  // flat top
    lowerPart();
  } else if (t.iy[1] == t.iy[0]) {  // flat bottom: the upper edge from V2
    cmd.Data(XStart(t.x[1]));
    cmd.Data(upperSlope);
    cmd.Data(startY);
    cmd.Data(EDGE_Y_STEP);
    cmd.Data(static_cast<DWORD>(t.iy[0] - t.iy[2]));
    cmd.Data(draw);
  } else {
    lowerPart();
    cmd.Charge(4);
    cmd.Data(TAG_EDGE_RESUME);
    cmd.Data(XStart(t.x[1]));
    cmd.Data(upperSlope);
    cmd.Data(static_cast<DWORD>(t.iy[1] - t.iy[2]));
  }
}

}  // namespace soft
