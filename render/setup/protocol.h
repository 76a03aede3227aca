// The setup-unit vertex protocol: the steps every renderer that feeds the
// chip's triangle-setup unit shares. A primitive is up to three vertices of
// raw single-precision values in three vertex slots (and their colour
// banks), then one draw command; the unit does the edge walk and every
// interpolant itself.
//
//   vertex slot k   register group 0x230 + 0x10 k: S T Q Specular .. Fog X Y Z
//   colour bank k   register group 0x200 + 0x10 k: R G B A FogValue
//   StartTriangle   draws slots 0-2; StartLine / StartLineReversed slots 0-1
//
// Every step here is inline: the renderer loops of every family expand them
// in place, per triangle, with no call.
#pragma once

#include <bit>
#include <cmath>
#include <cstring>

#include "core/cmdstream.h"
#include "d3d/context.h"
#include "d3d/texture.h"
#include "render/setup/tables.h"

// A lambda that writes words is expanded in its loop like the writer's
// members: called, it would keep the writer in memory.
#define QOVA_BODY_INLINE __attribute__((always_inline))

// --- Registers and command words ---

// Room every renderer reserves before one primitive: it covers the largest
// (a textured mip triangle is 59 dwords, a textured wireframe triangle 62).
constexpr DWORD PRIMITIVE_ROOM = 0x200;

constexpr DWORD SLOT_STRIDE = 0x10;
constexpr DWORD SlotGroup(DWORD k) { return reg::VertexS + SLOT_STRIDE * k; }
constexpr DWORD BankGroup(DWORD k) { return (reg::VertexRed & TAG_GROUP_MASK) + SLOT_STRIDE * k; }
constexpr DWORD FogValueReg(DWORD k) { return reg::VertexFogValue + SLOT_STRIDE * k; }

// Burst masks over a slot's group (bit = register - group).
constexpr DWORD SLOT_XY = 0x0c00;
constexpr DWORD SLOT_XYZ = 0x1c00;
constexpr DWORD SLOT_STQXYZ = 0x1c07;
constexpr DWORD SLOT_STQFXYZ = 0x1e07;  // Fog: specular as fog
constexpr DWORD SLOT_STQSXYZ = 0x1c0f;  // Specular: the specular register
// ... and over a colour bank's group.
constexpr DWORD BANK_RGB = 0x00e0;
constexpr DWORD BANK_RGBA = 0x01e0;
constexpr DWORD STIPPLE_ROWS_MASK = 0x00ff;

static_assert(BurstTag(SlotGroup(0), SLOT_XY) == 0x0c008230);
static_assert(BurstTag(SlotGroup(1), SLOT_XYZ) == 0x1c008240);
static_assert(BurstTag(SlotGroup(2), SLOT_STQXYZ) == 0x1c078250);
static_assert(BurstTag(SlotGroup(0), SLOT_STQFXYZ) == 0x1e078230);
static_assert(BurstTag(SlotGroup(0), SLOT_STQSXYZ) == 0x1c0f8230);
static_assert(BurstTag(BankGroup(1), BANK_RGB) == 0x00e08210);
static_assert(BurstTag(BankGroup(2), BANK_RGBA) == 0x01e08220);
static_assert(BurstTag(reg::StippleRow0, STIPPLE_ROWS_MASK) == 0x00ff8040);
static_assert(reg::VertexZ2 == 0x25c && reg::VertexFogValue2 == 0x229 &&
              reg::VertexAlpha1 == 0x218);

constexpr DWORD OPAQUE_ALPHA = 0xff000000u;
constexpr DWORD CLASS1_MASK = 0x00ffffffu;
constexpr DWORD WRAP_U = 0x1, WRAP_V = 0x2;

inline DWORD Bits(const float& f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// The four bTexAdjust flags as one word: non-zero when any is set; and the
// word stored back, all four bytes in one store.
inline DWORD AdjustWord(const D3DContext* ctx) {
  DWORD w;
  std::memcpy(&w, ctx->bTexAdjust, 4);
  return w;
}
inline void StoreAdjust(D3DContext* ctx, DWORD adjust) {
  std::memcpy(ctx->bTexAdjust, &adjust, sizeof adjust);
}

// --- The record loop ---

// The records of one execute-buffer instruction: wCount of them, bSize
// bytes apart. The vertex indices they carry are used as they stand: the
// execute-buffer entry checks every index against the vertex count before
// any renderer runs.
// Stride 0 steps by the instruction's bSize, read at run time; any other
// value is a record size fixed at compile time, for a loop compiled for the
// usual 8-byte records only.
template <DWORD Stride = 0>
class BasicTriangleRecords {
 public:
  BasicTriangleRecords(const D3DINSTRUCTION* ins, const void* first)
      : p_(static_cast<const BYTE*>(first)),
        stride_(Stride ? Stride : ins->bSize),
        left_(ins->wCount) {}
  bool More() const { return left_ > 0; }
  // The next record; the pointer moves past it.
  D3DTRIANGLE Next() {
    D3DTRIANGLE t;
    std::memcpy(&t, p_, sizeof t);  // bSize may leave a record unaligned
    p_ += Stride ? Stride : stride_;
    --left_;
    return t;
  }
  // The next record's three vertex indices, each read as a word (wFlags is
  // not read); the pointer moves past the record.
  D3DTRIANGLE NextIndices() {
    D3DTRIANGLE t;
    std::memcpy(&t.v1, p_ + offsetof(D3DTRIANGLE, v1), sizeof t.v1);
    std::memcpy(&t.v2, p_ + offsetof(D3DTRIANGLE, v2), sizeof t.v2);
    std::memcpy(&t.v3, p_ + offsetof(D3DTRIANGLE, v3), sizeof t.v3);
    t.wFlags = 0;
    p_ += Stride ? Stride : stride_;
    --left_;
    return t;
  }
  // Drops the next n records, or all that are left.
  void Skip(DWORD n) {
    if (n >= left_) {
      left_ = 0;
      return;
    }
    p_ += n * (Stride ? Stride : stride_);
    left_ -= n;
  }

 private:
  const BYTE* p_;
  DWORD stride_;
  DWORD left_;
};
using TriangleRecords = BasicTriangleRecords<>;

// A record and its three vertices.
struct Triangle {
  D3DTRIANGLE rec;
  const D3DTLVERTEX* v[3];
};
inline Triangle TriangleOf(const D3DTRIANGLE& rec, const D3DTLVERTEX* base) {
  return {rec, {base + rec.v1, base + rec.v2, base + rec.v3}};
}
template <DWORD Stride>
inline Triangle TakeTriangle(BasicTriangleRecords<Stride>& records, const D3DTLVERTEX* base) {
  return TriangleOf(records.Next(), base);
}

// --- Cull rule ---

// Twice the triangle's signed area, in single precision; > 0 for vertices
// that run clockwise on the screen (y grows downwards).
inline float TriangleSignedArea(const D3DTLVERTEX& v1, const D3DTLVERTEX& v2,
                                const D3DTLVERTEX& v3) {
  return (v1.sx - v3.sx) * (v2.sy - v3.sy) - (v2.sx - v3.sx) * (v1.sy - v3.sy);
}
inline float TriangleSignedArea(const Triangle& t) {
  return TriangleSignedArea(*t.v[0], *t.v[1], *t.v[2]);
}

// The cull rule of every renderer, on twice a triangle's signed area A:
// D3DCULL_NONE draws everything, D3DCULL_CCW (the default) drops A <= 0,
// any other mode A >= 0. A NaN area (a NaN or an infinity among the x and
// y) fails both comparisons, so both windings drop it; D3DCULL_NONE drops
// it too (the chip is never handed a NaN coordinate), except where the
// caller keeps it (NaNArea::Kept: the software set-up draws what it is
// given there).
//
// A is given as the difference p - q of its two products: with gradual
// underflow the difference of two floats is 0 only when they are equal,
// so p > q exactly when the rounded p - q > 0 (and an unordered pair or
// two equal infinities fail both comparisons, as their NaN difference
// does). A caller that holds the products compares them without waiting
// for the subtraction; one that holds A passes q = 0.
enum class NaNArea { Kept, Dropped };
template <NaNArea InNone = NaNArea::Dropped>
constexpr bool CullDrops(DWORD cullMode, float p, float q) {
  switch (cullMode) {
    case D3DCULL_NONE: return InNone == NaNArea::Dropped && (p - q) != (p - q);
    case D3DCULL_CCW: return !(p > q);
    default: return !(p < q);
  }
}
template <NaNArea InNone = NaNArea::Dropped>
constexpr bool CullDrops(DWORD cullMode, float a) {
  return CullDrops<InNone>(cullMode, a, 0.0f);
}
static_assert(CullDrops(D3DCULL_CCW, 0.0f) && !CullDrops(D3DCULL_CCW, 1.0f) &&
              CullDrops(D3DCULL_CW, 0.0f) && !CullDrops(D3DCULL_CW, -1.0f) &&
              !CullDrops(D3DCULL_NONE, 0.0f) && CullDrops(D3DCULL_CCW, 2.0f, 2.0f));

inline bool CullTest(const D3DContext* ctx, float a) { return CullDrops(ctx->dwCullMode, a); }

// The STARTFLAT run of a record (wFlags bits 0-4; 30 and 31 are strip
// members, not runs): the records after a culled triangle that are dropped
// with it. Never used for the first triangle of a call nor for the one after
// a culled triangle (the skip flag is set then).
constexpr DWORD STARTFLAT_MASK = 31;
constexpr DWORD STARTFLAT_MAX = 29;
inline DWORD SkipStartFlatRun(const D3DTRIANGLE& t, bool skipFlag) {
  const DWORD n = t.wFlags & STARTFLAT_MASK;
  return skipFlag || n > STARTFLAT_MAX ? 0 : n;
}

// The cull test of the renderers that skip STARTFLAT runs: true when the
// triangle (and its run) is dropped. The skip flag starts at 1 in every call.
inline bool CullStartFlat(const D3DContext* ctx, TriangleRecords& records, const D3DTRIANGLE& t,
                          float a, bool& skipFlag) {
  if (CullTest(ctx, a)) {
    records.Skip(SkipStartFlatRun(t, skipFlag));
    skipFlag = true;
    return true;
  }
  if (ctx->dwCullMode != D3DCULL_NONE) skipFlag = false;
  return false;
}

// The record loop of the execute-buffer triangle renderers: per record the
// cull test (with STARTFLAT runs skipped when `StartFlat`), then room for
// one primitive, the renderer's words (body(triangle, area)) and the write
// pointer stored. A culled triangle writes nothing.
constexpr bool WITH_STARTFLAT = true, NO_STARTFLAT = false;
template <bool StartFlat, typename Body>
inline void ForEachTriangle(D3DContext* ctx, CommandWriter& cmd, const D3DINSTRUCTION* ins,
                            const D3DTLVERTEX* vertices, const void* records, Body&& body) {
  TriangleRecords recs(ins, records);
  bool skip = true;
  while (recs.More()) {
    const Triangle t = TakeTriangle(recs, vertices);
    const float a = TriangleSignedArea(t);
    if constexpr (StartFlat) {
      if (CullStartFlat(ctx, recs, t.rec, a, skip)) continue;
    } else {
      if (CullTest(ctx, a)) continue;
    }
    cmd.Reserve<PRIMITIVE_ROOM>();
    body(t, a);
    cmd.Commit();
  }
}

// --- Batches ---
//
// On the DMA path a run of triangles shares one room test: a batch of n
// triangles of at most L bytes each is opened where the first lies so far
// from the sub-buffer's end that every one of them would pass its own test
// for PRIMITIVE_ROOM (it starts at most (n - 1) L bytes further on). So the
// sub-buffers end exactly where a test per triangle ends them; near the end
// the triangles go one by one, each under its own reservation, and so do
// they off the DMA path (every FIFO batch starts at the window's start).

// Triangles of a batch at most; each writes at most PRIMITIVE_ROOM bytes.
constexpr DWORD BATCH_MAX = 16;

// How many triangles of at most `largest` bytes the next batch may take
// (0: none, the next one goes under its own reservation). A triangle's own
// test for `room` bytes passes while used + room < size; a batch of n
// starts where its first triangle would, and triangle i of it starts at
// most i x largest bytes further on, so each passes that test while
// used + (n - 1) largest + room < size.
inline DWORD BatchRoom(const BoardBlock* b, DWORD largest, DWORD room = PRIMITIVE_ROOM) {
  if (b->dwCommandPath != PATH_DMA) return 0;
  const SubBufferEntry& e = b->subBuffers[b->dwCurSubBuffer & (MAX_SUB_BUFFERS - 1)];
  const FLATPTR used = reinterpret_cast<FLATPTR>(b->pWrite) - e.fpStart;
  const FLATPTR size = e.fpEnd - e.fpStart;
  if (used >= size || size - used <= room) return 0;
  const DWORD n = static_cast<DWORD>(size - used - room - 1) / largest + 1;
  return n < BATCH_MAX ? n : BATCH_MAX;
}

// The room of a walk's drawn triangles, batch by batch. Take() before a
// triangle's words: true when it lies in a batch, whose words are never
// paced (the DMA path); false when it has a reservation of its own. Done()
// after them.
class TriangleRoom {
 public:
  QOVA_WRITER_INLINE TriangleRoom(CommandWriter& cmd, const BoardBlock* board, DWORD largest)
      : cmd_(cmd), board_(board), largest_(largest) {}

  QOVA_WRITER_INLINE bool Take() {
    if (left_ != 0) {
      --left_;
      return true;
    }
    cmd_.Commit();  // the test reads the write pointer
    if (const DWORD n = BatchRoom(board_, largest_)) {
      cmd_.OpenPlaced<BATCH_MAX * PRIMITIVE_ROOM>();
      left_ = n - 1;
      return true;
    }
    cmd_.Reserve<PRIMITIVE_ROOM>();
    return false;
  }
  // `moved`: the AGP window moved inside the triangle, which then went on
  // in a reservation of its own: the batch ends with it.
  QOVA_WRITER_INLINE void Done(bool batched, bool moved = false) {
    if (batched && !moved) return;
    cmd_.Commit();
    left_ = 0;
  }

 private:
  CommandWriter& cmd_;
  const BoardBlock* board_;
  DWORD largest_;
  DWORD left_ = 0;  // triangles the open batch may still take
};

// --- Colour steps ---

// Colour plus specular, per component with saturation: each of B, G, R is
// the sum with its lowest bits cleared plus the carry from the one below; an
// overflowing component becomes 0xfe or 0xff. The alpha is the colour's,
// its lowest bit replaced by red's carry.
constexpr DWORD SaturatingSpecularAdd(DWORD c, DWORD s) {
  const DWORD sum = (c & 0xfefefefe) + (s & 0x00fefefe);
  const DWORD k = (sum >> 8) & 0x00010101;
  return sum | ((0x00010100 - 2 * k) & 0x00fefefe);
}
static_assert(SaturatingSpecularAdd(0x00ffffff, 0x00ffffff) == 0x01fffffe);
static_assert(SaturatingSpecularAdd(0xff112131, 0) == 0xfe102030);

// A vertex's colour as the untextured renderers send it: its specular
// added under RF_SPECULAR.
inline DWORD SpecularAdded(DWORD renderFlags, const D3DTLVERTEX& v) {
  return renderFlags & RF_SPECULAR ? SaturatingSpecularAdd(v.color, v.specular) : v.color;
}

// The luminance of a specular colour, 0.0..1.0.
inline float SpecularLuminance(DWORD s) {
  return static_cast<float>(LuminanceWeights.red * ((s >> 16) & 0xff) +
                            LuminanceWeights.green * ((s >> 8) & 0xff) +
                            LuminanceWeights.blue * (s & 0xff));
}

// Specular as fog: the fog a slot carries.
inline float SpecularFog(DWORD s) { return 1.0f - SpecularLuminance(s); }

// Blue, green and red through their columns of the colour curve; alpha kept.
inline DWORD ColourCurve(DWORD c) {
  return (c & 0xff000000) | DWORD{ColourCurveTable[(c >> 16) & 0xff][CURVE_RED]} << 16 |
         DWORD{ColourCurveTable[(c >> 8) & 0xff][CURVE_GREEN]} << 8 |
         ColourCurveTable[c & 0xff][CURVE_BLUE];
}

// A colour's bank words: each component's 8 bits in bits 22-29.
struct BankWords {
  DWORD r, g, b, a;
};
constexpr BankWords ColourBankWords(DWORD c) {
  return {(c & 0x00ff0000) << 6, (c & 0x0000ff00) << 14, (c & 0x000000ff) << 22,
          (c >> 2) & 0x3fc00000};
}
static_assert(ColourBankWords(0x80ff4020).r == 0x3fc00000 &&
              ColourBankWords(0x80ff4020).g == 0x10000000 &&
              ColourBankWords(0x80ff4020).b == 0x08000000 &&
              ColourBankWords(0x80ff4020).a == 0x20000000);

// FlatColour data: the colour with red and blue exchanged (A B G R).
constexpr DWORD FlatColourWord(DWORD c) {
  return (c & 0xff00ff00) | ((c >> 16) & 0xff) | ((c & 0xff) << 16);
}
static_assert(FlatColourWord(0x80112233) == 0x80332211);

// VertexFogValue data: the fog factor (the specular alpha) in bits 14-21.
constexpr DWORD FogValueWord(DWORD s) { return (s >> 10) & 0x003fc000; }
static_assert(FogValueWord(0xff000000) == 0x003fc000);

// The class-1 rule: under alpha blending with blend class 1 the vertex
// alpha is dropped.
inline DWORD BlendClassMask(const D3DContext* ctx, DWORD renderFlags) {
  return (renderFlags & RF_ALPHABLEND) && ctx->dwBlendClass == 1 ? CLASS1_MASK : 0xffffffffu;
}

// --- Slot and bank words ---

inline void SendXY(CommandWriter& cmd, DWORD slot, const D3DTLVERTEX& v) {
  cmd.Burst(SlotGroup(slot), SLOT_XY);
  cmd.Data(Bits(v.sx));
  cmd.Data(Bits(v.sy));
}

inline void SendXYZ(CommandWriter& cmd, DWORD slot, const D3DTLVERTEX& v) {
  cmd.Burst(SlotGroup(slot), SLOT_XYZ);
  cmd.Data(Bits(v.sx));
  cmd.Data(Bits(v.sy));
  cmd.Data(Bits(v.sz));
}

// The S, T, Q a textured slot receives.
struct TexValues {
  float s, t, q;
};

inline void SendSTQXYZ(CommandWriter& cmd, DWORD slot, const TexValues& tv, const D3DTLVERTEX& v) {
  cmd.Burst(SlotGroup(slot), SLOT_STQXYZ);
  cmd.Data(Bits(tv.s));
  cmd.Data(Bits(tv.t));
  cmd.Data(Bits(tv.q));
  cmd.Data(Bits(v.sx));
  cmd.Data(Bits(v.sy));
  cmd.Data(Bits(v.sz));
}

// S, T, Q, one extra word (the mask names it: Fog or Specular), X, Y, Z.
inline void SendSTQExtraXYZ(CommandWriter& cmd, DWORD slot, DWORD mask, const TexValues& tv,
                            float extra, const D3DTLVERTEX& v) {
  cmd.Burst(SlotGroup(slot), mask);
  cmd.Data(Bits(tv.s));
  cmd.Data(Bits(tv.t));
  cmd.Data(Bits(tv.q));
  cmd.Data(Bits(extra));
  cmd.Data(Bits(v.sx));
  cmd.Data(Bits(v.sy));
  cmd.Data(Bits(v.sz));
}

inline void SendSTQFXYZ(CommandWriter& cmd, DWORD slot, const TexValues& tv, float fog,
                        const D3DTLVERTEX& v) {
  SendSTQExtraXYZ(cmd, slot, SLOT_STQFXYZ, tv, fog, v);
}

// Colour bank `bank` := c: R, G, B, and A when `alpha`.
inline void SendColourBank(CommandWriter& cmd, DWORD bank, DWORD c, bool alpha) {
  const BankWords w = ColourBankWords(c);
  cmd.Burst(BankGroup(bank), alpha ? BANK_RGBA : BANK_RGB);
  cmd.Data(w.r);
  cmd.Data(w.g);
  cmd.Data(w.b);
  if (alpha) cmd.Data(w.a);
}

// The line between slots 0 and 1: walked from slot 0 when its x is the
// smaller, else (equal x included) from slot 1.
inline DWORD LineCommand(float x0, float x1) {
  return x0 < x1 ? reg::StartLine : reg::StartLineReversed;
}

// --- Texture coordinates ---

// Round to nearest, ties to even, in single precision (the FPU's default
// mode); values of 2^23 and more are whole already.
inline float RoundEven(float x) {
  constexpr float kWhole = 8388608.0f;  // 2^23
  if (!(std::fabs(x) < kWhole)) return x;
  const float m = std::copysign(kWhole, x);
  return (x + m) - m;
}

// Moves the three coordinates of one axis by whole texture periods, so that
// the extreme one lands `periods` periods from 0 and the differences stay
// exact. The shift is computed in floating point: a coordinate beyond the
// integer range moves like any other, and an infinite one (which has no
// period to remove) leaves the three as they are. Returns whether a bit
// pattern changed.
inline bool RebaseAxis(float c[3], float limit, LONG periods) {
  float hi = c[0], lo = c[0];
  if (c[1] > hi) hi = c[1];
  if (c[2] > hi) hi = c[2];
  if (c[1] < lo) lo = c[1];
  if (c[2] < lo) lo = c[2];
  float k;
  if (hi >= limit)
    k = RoundEven(hi) - static_cast<float>(periods);
  else if (lo <= -limit)
    k = RoundEven(lo) + static_cast<float>(periods);
  else
    return false;
  if (!std::isfinite(k)) return false;
  const float m[3] = {c[0] - k, c[1] - k, c[2] - k};
  const DWORD changed =
      (Bits(m[0]) ^ Bits(c[0])) | (Bits(m[1]) ^ Bits(c[1])) | (Bits(m[2]) ^ Bits(c[2]));
  c[0] = m[0];
  c[1] = m[1];
  c[2] = m[2];
  return changed != 0;
}

inline void RebaseTexCoords(const D3DContext* ctx, float u[3], float v[3]) {
  RebaseAxis(u, ctx->fRebaseLimitU, ctx->iRebaseU);
  RebaseAxis(v, ctx->fRebaseLimitV, ctx->iRebaseV);
}

// One axis of the WRAP rule: when one vertex lies more than half a period
// from both others, the triangle takes the short way round.
inline void WrapAxis(float c[3]) {
  const bool g12 = std::fabs(c[1] - c[0]) > 0.5f;
  const bool g23 = std::fabs(c[2] - c[1]) > 0.5f;
  const bool g31 = std::fabs(c[0] - c[2]) > 0.5f;
  if (g12 && g23) {
    if (c[1] >= c[2]) {
      c[0] += 1.0f;
      c[2] += 1.0f;
    } else {
      c[1] += 1.0f;
    }
  } else if (g23 && g31) {
    if (c[2] >= c[0]) {
      c[0] += 1.0f;
      c[1] += 1.0f;
    } else {
      c[2] += 1.0f;
    }
  } else if (g31 && g12) {
    if (c[0] >= c[1]) {
      c[1] += 1.0f;
      c[2] += 1.0f;
    } else {
      c[0] += 1.0f;
    }
  }
}

inline void WrapTexCoords(const D3DContext* ctx, float u[3], float v[3]) {
  const DWORD wrap = ctx->dwRenderState[D3DRENDERSTATE_WRAP0];
  if (wrap & WRAP_U) WrapAxis(u);
  if (wrap & WRAP_V) WrapAxis(v);
}

// The texture steps of one triangle, in order: re-base, wrap, scale,
// perspective. Returns S, T, Q of the three vertices.
struct TriangleTex {
  TexValues v[3];
};
inline TriangleTex TexCoordSteps(const D3DContext* ctx, DWORD renderFlags,
                                 const D3DTLVERTEX* const vx[3], float scaleU, float scaleV) {
  float u[3] = {vx[0]->tu, vx[1]->tu, vx[2]->tu};
  float v[3] = {vx[0]->tv, vx[1]->tv, vx[2]->tv};
  RebaseTexCoords(ctx, u, v);
  WrapTexCoords(ctx, u, v);
  TriangleTex out;
  for (int i = 0; i < 3; ++i) {
    const float su = u[i] * scaleU, sv = v[i] * scaleV;
    if (renderFlags & RF_PERSPECTIVE) {
      const float q = vx[i]->rhw;
      out.v[i] = {su * q, sv * q, q};
    } else {
      out.v[i] = {su, sv, 1.0f};
    }
  }
  return out;
}

// --- Stipple ---

// The stipple level of stippled alpha is V1's alpha >> 4 (its colour before
// any colour step). The pattern goes out only when the level changes; the
// caller's draw command carries DRAW_STIPPLE for every triangle.
// `shown` is the level the chip holds: the context's dwStippleLevel, or a
// renderer's copy of it for the call.
constexpr LONG STIPPLE_CHARGE = 9;
QOVA_WRITER_INLINE void SendStipplePattern(DWORD& shown, CommandWriter& cmd, DWORD v1Colour) {
  const DWORD level = v1Colour >> 28;
  if (level == shown) return;
  shown = level;
  cmd.Charge(STIPPLE_CHARGE);
  cmd.Burst(reg::StippleRow0, STIPPLE_ROWS_MASK);
  // Eight plain stores: a copy loop here would become a library call.
  const auto& rows = StipplePatternTable[level];
  DWORD* p = cmd.Take(STIPPLE_ROWS);
  p[0] = rows[0];
  p[1] = rows[1];
  p[2] = rows[2];
  p[3] = rows[3];
  p[4] = rows[4];
  p[5] = rows[5];
  p[6] = rows[6];
  p[7] = rows[7];
}
QOVA_WRITER_INLINE void SendStipplePattern(D3DContext* ctx, CommandWriter& cmd, DWORD v1Colour) {
  SendStipplePattern(ctx->dwStippleLevel, cmd, v1Colour);
}

// --- Per-triangle mip level ---

// What SelectMipLevel needs once per call: the texel-area factor and the
// last level the texture has (at most the twelve levels a record holds).
struct MipChoice {
  float scale;     // fLodScale x fTexArea
  LONG lastLevel;  // min(dwLevelCount, 12) - 1, at least 0
};
inline MipChoice MipChoiceFor(const D3DContext* ctx, const TextureRecord* tex) {
  const DWORD levels = TextureLevelsUsed(tex);
  return {ctx->fLodScale * tex->fTexArea, levels > 0 ? static_cast<LONG>(levels) - 1 : 0};
}

// Twice the signed area of a triangle in texture space, from the vertices'
// own tu and tv (before re-base, wrap and scale).
inline float TexelCross(const D3DTLVERTEX& v1, const D3DTLVERTEX& v2, const D3DTLVERTEX& v3) {
  return (v1.tu - v3.tu) * (v2.tv - v3.tv) - (v2.tu - v3.tu) * (v1.tv - v3.tv);
}

// The mip exponent of a texel area and a screen area, both non-negative:
// half the difference of their binary exponents (the mantissas read as a
// linear fraction) plus `plusOne` levels, rounded down, from the two
// floats' bit patterns. Their difference wraps in unsigned arithmetic and
// is read back as signed. `plusOne` is the added level (the antialias
// twins of the fast path leave it out).
constexpr DWORD MIP_PLUS_ONE = 0x01000000u;
inline LONG MipExponent(float texel, float screen, DWORD plusOne = MIP_PLUS_ONE) {
  return static_cast<LONG>(Bits(texel) - Bits(screen) + plusOne) >> 24;
}

// The mip exponent of |texel cross| x the call's factor against |a|,
// clamped to the levels the texture has.
inline LONG SelectMipLevel(const MipChoice& m, float a, const D3DTLVERTEX& v1,
                           const D3DTLVERTEX& v2, const D3DTLVERTEX& v3,
                           DWORD plusOne = MIP_PLUS_ONE) {
  const LONG level =
      MipExponent(std::fabs(TexelCross(v1, v2, v3)) * m.scale, std::fabs(a), plusOne);
  return level > m.lastLevel ? m.lastLevel : level < 0 ? 0 : level;
}

// TexFetchControl size and filter fields.
constexpr DWORD TEXREAD_LOG2W_SHIFT = 9;
constexpr DWORD TEXREAD_LOG2H_SHIFT = 13;
constexpr DWORD TEXREAD_LINEAR = 0x20000;
constexpr DWORD TEXREAD_LEVEL_BITS =
    0xf << TEXREAD_LOG2W_SHIFT | 0xf << TEXREAD_LOG2H_SHIFT | TEXREAD_LINEAR;

// The renderer-side move of the AGP texture window (devices 9 and 0x3d07,
// a level in non-local video memory): the window moves to the level's
// surface when the surface and the 1 KB after it do not lie inside it, the
// texture's level addresses follow the window, and after a move everything
// written so far runs before the new base reaches the chip; the caller's
// batch is open again afterwards. Returns whether the window moved.
//
// The writer stays with the caller: handed to a function that is not
// expanded in place, it would live in memory for the renderer's whole
// loop, and every word stored through it could (for all the compiler
// knows) change it. So the two steps out of line take the block only:
// AgpWindowStep moves the window and refreshes the texture's levels
// (true when the window moved), AgpWindowHandOver hands the words written
// so far to the chip, waits for it and writes the new base.
bool AgpWindowStep(DriverBlock* block, TextureRecord* tex, const DDRAWI_DDRAWSURFACE_LCL* surface);
void AgpWindowHandOver(DriverBlock* block);
QOVA_WRITER_INLINE bool RendererAgpWindowMove(DriverBlock* block, CommandWriter& cmd,
                                              TextureRecord* tex,
                                              const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (!AgpWindowStep(block, tex, surface)) return false;
  // Earlier words still read through the old window: hand them over now,
  // whatever room is left, and let the chip run them before the new base.
  cmd.Commit();
  AgpWindowHandOver(block);
  cmd.Reserve<PRIMITIVE_ROOM>();
  return true;
}

// The level words of a new mip level: the shadows rewritten, then
// TexFetchControl and TexLevelLayout, the AGP window step on devices 9 and
// 0x3d07 for a level in non-local video memory, and TexLevelAddress (read
// after that step). `afterMove` runs when the window moved, before the
// TexLevelAddress pair (the fast path re-tests its room there). The
// renderers that keep bTexAdjust for the call mark the level change in
// their copy; SendMipLevelWords marks it in the context.
struct NoMoveStep {
  void operator()() const {}
};
template <typename AfterMove = NoMoveStep>
QOVA_WRITER_INLINE void SendLevelWords(D3DContext* ctx, CommandWriter& cmd, TextureRecord* tex,
                                       LONG level, AfterMove&& afterMove = {}) {
  const TextureLevel& l = tex->TexLevels[level];
  DWORD rc = ctx->dwTexReadControl & ~TEXREAD_LEVEL_BITS;
  rc |= (l.dwLog2Width & 0xf) << TEXREAD_LOG2W_SHIFT | (l.dwLog2Height & 0xf)
                                                           << TEXREAD_LOG2H_SHIFT;
  if (level == 0 ? ctx->bMagLinear : ctx->bMinLinear) rc |= TEXREAD_LINEAR;
  ctx->dwTexReadControl = rc;
  ctx->dwTexLevelLayout = l.dwLevelLayout;
  cmd.Charge(3);
  cmd.Write(reg::TexFetchControl, rc);
  cmd.Write(reg::TexLevelLayout, l.dwLevelLayout);
  DriverBlock* block = ctx->lpDriverBlock;
  if (l.lpLevelSurface && (l.lpLevelSurface->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) &&
      IsDevice9(block->lpBoard) && RendererAgpWindowMove(block, cmd, tex, l.lpLevelSurface))
    afterMove();
  cmd.Charge(1);
  cmd.Write(reg::TexLevelAddress, l.dwLevelAddress);
}
template <typename AfterMove = NoMoveStep>
QOVA_WRITER_INLINE void SendMipLevelWords(D3DContext* ctx, CommandWriter& cmd, TextureRecord* tex,
                                          LONG level, AfterMove&& afterMove = {}) {
  ctx->bTexAdjust[TEX_ADJUST_LEVEL] = 1;
  SendLevelWords(ctx, cmd, tex, level, afterMove);
}
