// The steps the device-9 renderers share on top of the setup-unit protocol:
// the packed cull rule with its area bits, the sliver test, packed colour
// words and the coordinates of the antialias twins.
//
// Every member reads its records bSize bytes apart, the stride the
// execute-buffer entry checked every vertex index with; the indices are
// used as they stand.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <type_traits>

#include "render/setup/protocol.h"

// A twin draws into the double-size antialias buffers: X and Y doubled,
// every decision made on the undoubled triangle.
constexpr bool SCREEN = false, DOUBLED = true;
template <bool AA>
inline float ScreenX(const D3DTLVERTEX& v) {
  return AA ? 2.0f * v.sx : v.sx;
}
template <bool AA>
inline float ScreenY(const D3DTLVERTEX& v) {
  return AA ? 2.0f * v.sy : v.sy;
}

// --- Vertex words as vectors ---
//
// A vertex's first four words (sx, sy, sz, rhw) are loaded once, as one
// vector: the area and the slot words are built from it, and X, Y, Z go
// out as one 16-byte store with the word before them.

inline __m128 VertexWords(const D3DTLVERTEX& v) {
  static_assert(offsetof(D3DTLVERTEX, sx) + 12 == offsetof(D3DTLVERTEX, rhw));
  return _mm_loadu_ps(&v.sx);
}

// Three words in lanes 0-2 moved up one lane, `first` in lane 0: a burst
// word or an extra word and the three words after it, in one store.
inline __m128i FirstAndThree(DWORD first, __m128 three) {
  const __m128i up = _mm_slli_si128(_mm_castps_si128(three), 4);
  return _mm_or_si128(up, _mm_cvtsi32_si128(static_cast<int>(first)));
}
// The same with the lanes moved by a float shuffle and `first` put in by a
// scalar move, for the words of a vertex read where they are sent: in the
// walks that hold many values across their loop, the compiler for the
// 32-bit processor took the byte shift (one 128-bit integer shift) through
// memory there, a store and a load before every burst.
inline __m128i FirstAndThreeShuffled(DWORD first, __m128 three) {
  const __m128 up = _mm_shuffle_ps(three, three, _MM_SHUFFLE(2, 1, 0, 0));
  const __m128 f = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(first)));
  return _mm_castps_si128(_mm_move_ss(up, f));
}
// A vertex's first four words with X and Y doubled in the twins (2 x sx,
// each lane the same single-precision product as one at a time).
template <bool AA>
inline __m128 ScreenWords(__m128 w) {
  if constexpr (!AA) return w;
  const __m128 doubled = _mm_mul_ps(w, _mm_set1_ps(2.0f));
  return _mm_shuffle_ps(doubled, w, _MM_SHUFFLE(3, 2, 1, 0));  // 2x, 2y, z, rhw
}
// X, Y, Z after `first` (X and Y doubled in the twins), Z as it lies.
template <bool AA>
inline __m128i FirstAndXYZ(DWORD first, __m128 w) {
  return FirstAndThree(first, ScreenWords<AA>(w));
}
// The same from the vertex itself.
template <bool AA>
inline __m128i FirstAndXYZ(DWORD first, const D3DTLVERTEX& v) {
  return FirstAndThreeShuffled(first, ScreenWords<AA>(VertexWords(v)));
}
inline void Store4(DWORD* p, __m128i words) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), words);
}

// A textured slot's S, T, Q as one vector: S, T, Q in lanes 0-2.
using SlotSTQ = __m128;

// S, T, Q of a vertex from its u, v (lanes 0, 1): scaled, and with
// perspective multiplied by rhw (each lane the same single-precision
// products as one at a time). Lanes: S, T, Q, Q.
inline SlotSTQ STQOf(__m128 uv, __m128 scale, bool perspective, const D3DTLVERTEX& v) {
  const __m128 st = _mm_mul_ps(uv, scale);
  if (perspective) {
    const __m128 q = _mm_load1_ps(&v.rhw);
    return _mm_shuffle_ps(_mm_mul_ps(st, q), q, _MM_SHUFFLE(0, 0, 1, 0));
  }
  return _mm_shuffle_ps(st, _mm_set1_ps(1.0f), _MM_SHUFFLE(0, 0, 1, 0));
}

constexpr DWORD SIGN_BIT = 0x80000000u;
constexpr DWORD AREA_THREE = 0x40400000u;  // 3.0f
constexpr DWORD BANK_PACKED = 0x4000;      // VertexPackedColour of a colour bank
constexpr DWORD SLOT_COLOUR = 0x4000;      // VertexColour of a vertex slot
static_assert(BurstTag(BankGroup(1), BANK_PACKED) == 0x40008210);

// A NaN area (a NaN among the x and y) is dropped by every member in every
// cull mode: the chip is never handed a NaN coordinate.
inline bool IsNaNBits(DWORD bits) { return (bits & 0x7fffffffu) > 0x7f800000u; }

// The packed cull rule: the area's bit pattern, its sign flipped under
// D3DCULL_CW, culled when negative. So D3DCULL_CCW draws +0.0 and culls
// -0.0, D3DCULL_CW the reverse. `a` receives the flipped bits for the
// sliver test.
// The two products of the signed area, (x1 - x3)(y2 - y3) and
// (x2 - x3)(y1 - y3), from vectors holding each vertex's sx and sy in
// their first two lanes: one subtraction per vertex pair and one
// multiplication, lane by lane the same single-precision operations as one
// at a time.
struct AreaProducts {
  float p, q;
  float Area() const { return p - q; }
};
inline AreaProducts AreaProductsOf(__m128 w1, __m128 w2, __m128 w3) {
  const __m128 d1 = _mm_sub_ps(w1, w3);  // x1 - x3, y1 - y3
  const __m128 d2 = _mm_sub_ps(w2, w3);  // x2 - x3, y2 - y3
  const __m128 pq = _mm_mul_ps(d1, _mm_shuffle_ps(d2, d2, _MM_SHUFFLE(3, 2, 0, 1)));
  return {_mm_cvtss_f32(pq), _mm_cvtss_f32(_mm_shuffle_ps(pq, pq, _MM_SHUFFLE(3, 2, 1, 1)))};
}
// sx and sy of a vertex in the first two lanes.
inline __m128 ScreenXY(const D3DTLVERTEX& v) {
  static_assert(offsetof(D3DTLVERTEX, sx) + 4 == offsetof(D3DTLVERTEX, sy));
  return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v.sx)));
}
inline float PackedArea(const Triangle& t) {
  return AreaProductsOf(ScreenXY(*t.v[0]), ScreenXY(*t.v[1]), ScreenXY(*t.v[2])).Area();
}

inline bool PackedCullTest(DWORD cullMode, DWORD signFlip, const Triangle& t, DWORD& a) {
  const DWORD bits = Bits(PackedArea(t));
  a = bits ^ signFlip;
  if (IsNaNBits(bits)) return true;
  return cullMode != D3DCULL_NONE && static_cast<LONG>(a) < 0;
}
inline bool PackedCullTest(const D3DContext* ctx, const Triangle& t, DWORD& a) {
  return PackedCullTest(ctx->dwCullMode, ctx->dwCullSignFlip, t, a);
}

// A small triangle (flipped area +0.0 or positive below 3.0) whose three y,
// or else whose three x, round to one integer covers no pixel centre row or
// column: dropped. Adding 2^23 rounds to the nearest integer, ties to even.
inline bool SliverAxis(float a, float b, float c) {
  constexpr float kRound = 8388608.0f;
  const float ra = a + kRound, rb = b + kRound, rc = c + kRound;
  return Bits(ra) == Bits(rb) && Bits(rb) == Bits(rc);
}
inline bool SliverReject(const D3DTLVERTEX& v1, const D3DTLVERTEX& v2, const D3DTLVERTEX& v3,
                         DWORD a) {
  if (a >= AREA_THREE) return false;
  return SliverAxis(v1.sy, v2.sy, v3.sy) || SliverAxis(v1.sx, v2.sx, v3.sx);
}

// The cull words of a call, read once: the ring the words go to may be any
// memory, so fields read through the context would be read again after
// every store.
struct PackedCull {
  DWORD mode, flip;
  explicit PackedCull(const D3DContext* ctx) : mode(ctx->dwCullMode), flip(ctx->dwCullSignFlip) {}
  // The packed cull test and, when `Slivers`, the sliver test in every mode
  // but D3DCULL_NONE.
  template <bool Slivers>
  bool Drops(const Triangle& t) const {
    DWORD a;
    if (PackedCullTest(mode, flip, t, a)) return true;
    return Slivers && mode != D3DCULL_NONE && SliverReject(*t.v[0], *t.v[1], *t.v[2], a);
  }
};

// The record loop of the Packed members: per record the packed cull test
// (and, when `Slivers`, the sliver test in every mode but D3DCULL_NONE),
// room for the largest primitive, body(triangle) and the write pointer.
constexpr bool WITH_SLIVERS = true, NO_SLIVERS = false;
template <DWORD Room, bool Slivers = NO_SLIVERS, typename Body>
QOVA_WRITER_INLINE void ForEachPackedTriangle(const D3DContext* ctx, CommandWriter& cmd,
                                              const D3DINSTRUCTION* ins,
                                              const D3DTLVERTEX* vertices, const void* records,
                                              Body&& body) {
  const PackedCull cull(ctx);
  TriangleRecords recs(ins, records);
  while (recs.More()) {
    const Triangle t = TakeTriangle(recs, vertices);
    if (cull.Drops<Slivers>(t)) continue;
    cmd.Reserve<Room>();
    body(t);
    cmd.Commit();
  }
}

// The same loop, with one room test for a batch of records while the DMA
// sub-buffer is far from full (BatchRoom for records of at most Largest
// bytes, each tested for Room), the batch opened without
// the writer's own test. The sub-buffers end where they end with a
// reservation per record. On the DMA path a renderer never paces: a batch
// body gets `paced` false and leaves the FIFO charges out; the record-by-
// record body (near a sub-buffer's end, or off the DMA path) gets true.
template <DWORD Room, DWORD Largest, bool Slivers, typename Body>
QOVA_WRITER_INLINE void ForEachPackedTriangleBatched(const D3DContext* ctx, CommandWriter& cmd,
                                                     const D3DINSTRUCTION* ins,
                                                     const D3DTLVERTEX* vertices,
                                                     const void* records, Body&& body) {
  static_assert(Largest <= Room);
  const BoardBlock* board = ctx->lpDriverBlock->lpBoard;
  const PackedCull cull(ctx);
  TriangleRecords recs(ins, records);
  while (recs.More()) {
    cmd.Commit();  // the room test reads the write pointer
    if (DWORD n = BatchRoom(board, Largest, Room)) {
      cmd.OpenPlaced<(BATCH_MAX - 1) * Largest + Room>();
      do {
        const Triangle t = TakeTriangle(recs, vertices);
        if (!cull.Drops<Slivers>(t)) body(t, std::false_type{});
      } while (--n != 0 && recs.More());
      continue;
    }
    const Triangle t = TakeTriangle(recs, vertices);
    if (cull.Drops<Slivers>(t)) continue;
    cmd.Reserve<Room>();
    body(t, std::true_type{});
  }
  cmd.Commit();
}

// The FIFO charge of a step of a batched body.
template <typename Paced>
QOVA_WRITER_INLINE void ChargeIf(CommandWriter& cmd, Paced, LONG entries) {
  if constexpr (Paced::value) cmd.Charge(entries);
}

// A vertex slot's X, Y, Z (doubled X and Y in the twins).
template <bool AA>
inline void SendXYZPacked(CommandWriter& cmd, DWORD slot, const D3DTLVERTEX& v) {
  cmd.Burst(SlotGroup(slot), SLOT_XYZ);
  cmd.Data(Bits(ScreenX<AA>(v)));
  cmd.Data(Bits(ScreenY<AA>(v)));
  cmd.Data(Bits(v.sz));
}

// The X, Y, Z groups of the three slots. At screen size each vertex is
// one 16-byte copy of sx, sy, sz and rhw, whose rhw lands where the next
// word goes and is overwritten by it: the caller writes at least one word
// after the groups.
template <bool AA>
QOVA_WRITER_INLINE void SendTriangleXYZPacked(CommandWriter& cmd, const Triangle& t) {
  if constexpr (AA) {
    for (DWORD k = 0; k < 3; ++k) SendXYZPacked<AA>(cmd, k, *t.v[k]);
  } else {
    static_assert(offsetof(D3DTLVERTEX, sx) + 12 == offsetof(D3DTLVERTEX, rhw));
    DWORD* p = cmd.Take(12);
    for (DWORD k = 0; k < 3; ++k) {
      p[4 * k] = BurstTag(SlotGroup(k), SLOT_XYZ);
      std::memcpy(p + 4 * k + 1, &t.v[k]->sx, 16);
    }
  }
}

// Colour bank k's packed colour: the whole 32-bit colour in one word.
inline void SendPackedColour(CommandWriter& cmd, DWORD bank, DWORD c) {
  cmd.Burst(BankGroup(bank), BANK_PACKED);
  cmd.Data(c);
}

// A member and its twin, from one template over the doubling.
#define QOVA_TWINS(name, impl)                                                            \
  void WINAPI name(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,     \
                   const void* records) {                                                 \
    impl<SCREEN>(ctx, ins, vertices, records);                                            \
  }                                                                                       \
  void WINAPI name##AA(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices, \
                       const void* records) {                                             \
    impl<DOUBLED>(ctx, ins, vertices, records);                                           \
  }
