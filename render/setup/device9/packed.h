// The steps the device-9 renderers share on top of the setup-unit protocol:
// the packed cull rule with its area bits, the sliver test, packed colour
// words and the coordinates of the antialias twins.
//
// Every member reads its records bSize bytes apart, the stride the
// execute-buffer entry checked every vertex index with; the indices are
// used as they stand.
#pragma once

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
inline bool PackedCullTest(const D3DContext* ctx, const Triangle& t, DWORD& a) {
  const DWORD bits = Bits(TriangleSignedArea(t));
  a = bits ^ ctx->dwCullSignFlip;
  if (IsNaNBits(bits)) return true;
  return ctx->dwCullMode != D3DCULL_NONE && static_cast<LONG>(a) < 0;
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

// The record loop of the Packed members: per record the packed cull test
// (and, when `Slivers`, the sliver test in every mode but D3DCULL_NONE),
// room for the largest primitive, body(triangle) and the write pointer.
constexpr bool WITH_SLIVERS = true, NO_SLIVERS = false;
template <DWORD Room, bool Slivers = NO_SLIVERS, typename Body>
inline void ForEachPackedTriangle(const D3DContext* ctx, CommandWriter& cmd,
                                  const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                                  const void* records, Body&& body) {
  TriangleRecords recs(ins, records);
  while (recs.More()) {
    const Triangle t = TakeTriangle(recs, vertices);
    DWORD a;
    if (PackedCullTest(ctx, t, a)) continue;
    if (Slivers && ctx->dwCullMode != D3DCULL_NONE &&
        SliverReject(*t.v[0], *t.v[1], *t.v[2], a))
      continue;
    cmd.Reserve<Room>();
    body(t);
    cmd.Commit();
  }
}

// A vertex slot's X, Y, Z (doubled X and Y in the twins).
template <bool AA>
inline void SendXYZPacked(CommandWriter& cmd, DWORD slot, const D3DTLVERTEX& v) {
  cmd.Burst(SlotGroup(slot), SLOT_XYZ);
  cmd.Data(Bits(ScreenX<AA>(v)));
  cmd.Data(Bits(ScreenY<AA>(v)));
  cmd.Data(Bits(v.sz));
}

// Colour bank k's packed colour: the whole 32-bit colour in one word.
inline void SendPackedColour(CommandWriter& cmd, DWORD bank, DWORD c) {
  cmd.Burst(BankGroup(bank), BANK_PACKED);
  cmd.Data(c);
}

// A member and its twin, from one template over the doubling.
#define QOVA_TWINS(name, impl)                                                                 \
  void WINAPI name(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,          \
                   const void* records) {                                                      \
    impl<SCREEN>(ctx, ins, vertices, records);                                                 \
  }                                                                                            \
  void WINAPI name##AA(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,      \
                       const void* records) {                                                  \
    impl<DOUBLED>(ctx, ins, vertices, records);                                                \
  }
