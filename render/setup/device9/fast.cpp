// The fast packet path: one packet of burst words per triangle, straight
// into the current DMA sub-buffer. Each vertex is one burst on its slot's
// group (raw floats and one packed colour), then the StartTriangle pair
// with a constant draw word. Room is tested against a moving bound, so
// that after a scene start the chip gets its first sub-buffer early: the
// sub-buffers end where a test per packet ends them, though far from the
// bound one test covers a batch of packets. The renderer choice installs a
// member only on the DMA path, in
// D3DCULL_CCW, without WRAP0 and with equal S and T scales.
//
// Largest packet per member (bytes, the room N):
//   TriFast, TriFastSpec             0x44  three 5-word groups, draw pair
//   TriFastTex                       0x68  three 8-word groups (+0x10 with the filter switch)
//   TriFastTexSpec, TriFastTexFog    0x74  three 9-word groups (+0x10 with the filter switch)
//   TriFastTexMip                    0x80  three texture pairs, three 8-word groups
//   TriFastTexMipFog                 0x8c  three texture pairs, three 9-word groups
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "core/dma.h"
#include "render/setup/device9/packed.h"
#include "render/setup/device9/renderers.h"

namespace {

enum class FastCull { Exact, Sliver };
enum class FastColour { Plain, SpecularAdd, Masked, MaskedClass1, OpaqueOnly };

// One row of the member table.
struct FastTraits {
  DWORD mask;  // the slot burst mask
  DWORD draw;  // StartTriangle data
  DWORD room;  // N
  FastCull cull;
  FastColour colour;
  bool reuse;    // vertex-0 reuse
  bool filter;   // the filter switch (under linear filtering)
  bool mip;      // the per-triangle mip level
  bool aaLower;  // the twin leaves the added level out of the mip level and e
};

constexpr DWORD FAST_XYZC = SLOT_XYZ | SLOT_COLOUR;
constexpr DWORD FAST_STQXYZC = SLOT_STQXYZ | SLOT_COLOUR;
constexpr DWORD FAST_STQFXYZC = SLOT_STQFXYZ | SLOT_COLOUR;
constexpr DWORD FAST_STQSXYZC = SLOT_STQSXYZ | SLOT_COLOUR;
static_assert(BurstTag(SlotGroup(0), FAST_XYZC) == 0x5c008230);
static_assert(BurstTag(SlotGroup(0), FAST_STQXYZC) == 0x5c078230);
static_assert(BurstTag(SlotGroup(0), FAST_STQFXYZC) == 0x5e078230);
static_assert(BurstTag(SlotGroup(0), FAST_STQSXYZC) == 0x5c0f8230);

constexpr DWORD DRAW_FAST = DRAW_D3D_BASE | DRAW_AREA;
constexpr DWORD DRAW_FAST_TEX = DRAW_FAST | DRAW_TEXTURED;
constexpr DWORD DRAW_FAST_FOG = DRAW_FAST_TEX | DRAW_FOGGED;
static_assert(DRAW_FAST == 0x10040 && DRAW_FAST_TEX == 0x12040 && DRAW_FAST_FOG == 0x16040);

constexpr DWORD FILTER_ROOM = 0x10;  // the switching pair and the closing pair

// clang-format off
constexpr FastTraits kTriFast = {FAST_XYZC,  DRAW_FAST,         0x44, FastCull::Exact,
                                 FastColour::Plain, false, false, false, false};
constexpr FastTraits kTriFastSpec = {FAST_XYZC,  DRAW_FAST,    0x44,  FastCull::Exact,
                                     FastColour::SpecularAdd, false, false, false, false};
constexpr FastTraits kTriFastTex = {FAST_STQXYZC, DRAW_FAST_TEX, 0x68, FastCull::Exact,
                                    FastColour::Masked, true, true, false, false};
constexpr FastTraits kTriFastTexSpec = {FAST_STQSXYZC, DRAW_FAST_TEX, 0x74, FastCull::Sliver,
                                        FastColour::OpaqueOnly, true, true, false, true};
constexpr FastTraits kTriFastTexFog = {FAST_STQFXYZC, DRAW_FAST_FOG, 0x74, FastCull::Exact,
                                       FastColour::OpaqueOnly, true, false, false, false};
constexpr FastTraits kTriFastTexMip = {FAST_STQXYZC, DRAW_FAST_TEX, 0x80, FastCull::Sliver,
                                       FastColour::MaskedClass1, false, false, true, true};
constexpr FastTraits kTriFastTexMipFog = {FAST_STQFXYZC, DRAW_FAST_FOG, 0x8c, FastCull::Sliver,
                                          FastColour::MaskedClass1, false, false, true, true};
// clang-format on

// Packet sizes: the words of one group with its burst word.
constexpr DWORD GroupWords(DWORD mask) { return 1 + static_cast<DWORD>(__builtin_popcount(mask)); }
static_assert(4 * (3 * GroupWords(FAST_XYZC) + 2) == 0x44);
static_assert(4 * (3 * GroupWords(FAST_STQXYZC) + 2) == 0x68);
static_assert(4 * (3 * GroupWords(FAST_STQFXYZC) + 2) == 0x74);
static_assert(4 * (6 + 3 * GroupWords(FAST_STQXYZC) + 2) == 0x80);
static_assert(4 * (6 + 3 * GroupWords(FAST_STQFXYZC) + 2) == 0x8c);

// The room after an AGP window move: the TexLevelAddress pair, three groups
// and the draw pair.
constexpr DWORD MOVE_ROOM = 0x80;

// The packet bound: dwSubBufferLimit dwords from the current sub-buffer's
// start, never past its end (the limit may be larger than a sub-buffer, or
// anything before the first scene start).
inline FLATPTR FastPacketBound(const DriverBlock* block) {
  const BoardBlock* b = block->lpBoard;
  const SubBufferEntry& e = b->subBuffers[b->dwCurSubBuffer & (MAX_SUB_BUFFERS - 1)];
  const FLATPTR size = e.fpEnd - e.fpStart;
  const DWORD limit = block->dwSubBufferLimit;
  return e.fpStart + (limit < size / 4 ? FLATPTR{limit} * 4 : size);
}

// The bound with the sub-buffer's start, for the batches that skip the
// writer's own room test: a batch of n bytes at p is placed when p lies in
// the sub-buffer and p + n < bound (one unsigned compare: p below the start
// wraps past the span). Off the DMA path nothing is placed, and every
// packet goes through the writer's tested reservation.
struct FastPlace {
  FLATPTR start, span;
  bool Fits(const BoardBlock* board, DWORD n) const {
    return reinterpret_cast<FLATPTR>(board->pWrite) - start + n < span;
  }
};
inline FastPlace FastPlaceOf(const DriverBlock* block, FLATPTR bound) {
  const BoardBlock* b = block->lpBoard;
  if (b->dwCommandPath != PATH_DMA) return {0, 0};
  const FLATPTR start = b->subBuffers[b->dwCurSubBuffer & (MAX_SUB_BUFFERS - 1)].fpStart;
  return {start, bound - start};
}

// Hands the filled part of the sub-buffer to the chip (a sub-buffer holding
// no dword stays) and moves to the next one, which the fast path fills to
// its end. Returns the new bound.
FLATPTR FastPathFlush(DriverBlock* block) {
  block->dwSubBufferLimit = block->dwSubBufferDwords;
  FlushCommandStream(block);
  return FastPacketBound(block);
}

// A record's three vertices with the first four words of each (sx, sy, sz,
// rhw) loaded once: the cull test and the groups both work from them.
struct FastTriangle {
  Triangle t;
  __m128 w[3];
};
template <typename Records>
inline FastTriangle TakeFastTriangle(Records& records, const D3DTLVERTEX* base) {
  static_assert(offsetof(D3DTLVERTEX, sx) + 12 == offsetof(D3DTLVERTEX, rhw));
  // The fast path never reads wFlags.
  FastTriangle f{TriangleOf(records.NextIndices(), base), {}};
  for (int k = 0; k < 3; ++k) f.w[k] = _mm_loadu_ps(&f.t.v[k]->sx);
  return f;
}

// The fixed cull rule of the member: counter-clockwise and zero-area
// triangles are culled (and NaN areas: every comparison with one is false).
//   exact           the cull rule of D3DCULL_CCW, the two products
//                   compared
//   sliver          the rounded area's sign bit clear, and a small area's
//                   three y not all on one integer
// `a` receives the single-precision area.
inline bool FastCullTest(FastCull rule, const FastTriangle& f, float& a) {
  const auto [p, q] = AreaProductsOf(f.w[0], f.w[1], f.w[2]);
  a = p - q;
  if (rule == FastCull::Exact) return CullDrops(D3DCULL_CCW, p, q);
  const DWORD bits = Bits(a);
  if ((bits & SIGN_BIT) || IsNaNBits(bits)) return true;
  return bits < AREA_THREE && SliverAxis(f.t.v[0]->sy, f.t.v[1]->sy, f.t.v[2]->sy);
}

// The colour masks of a member: OR = 0xff000000 with RF_OPAQUE_ALPHA; the
// masked forms take blend class 2's pair, the class-1 form also drops the
// alpha of class 1.
struct FastMasks {
  DWORD andMask = 0xffffffffu, orMask = 0;
};
inline FastMasks FastMasksOf(FastColour form, const D3DContext* ctx) {
  FastMasks m;
  if (ctx->dwRenderFlags & RF_OPAQUE_ALPHA) m.orMask = OPAQUE_ALPHA;
  if (form == FastColour::Masked || form == FastColour::MaskedClass1) {
    if (ctx->dwBlendClass == 2) m = {0xc07f7f7fu, 0xc0000000u};
    if (form == FastColour::MaskedClass1 && ctx->dwBlendClass == 1) m.andMask = CLASS1_MASK;
  }
  return m;
}
inline DWORD FastColourWord(FastColour form, const FastMasks& m, const D3DTLVERTEX& v) {
  switch (form) {
    case FastColour::Plain: return v.color;
    case FastColour::SpecularAdd: return SaturatingSpecularAdd(v.color, v.specular);
    case FastColour::Masked: return (v.color & m.andMask) | m.orMask;
    case FastColour::MaskedClass1: return (v.color | m.orMask) & m.andMask;
    case FastColour::OpaqueOnly: return v.color | m.orMask;
  }
  return v.color;
}

// Linear filtering only for magnified triangles: e > 0 (texel area at least
// the screen area) turns the filter bit off, e <= 0 back on. Returns whether
// a TexFetchControl pair is due and its value.
inline bool FastFilterSwitch(bool& on, LONG e, DWORD readControl, DWORD& value) {
  if (on && e > 0) {
    on = false;
    value = readControl & ~TEXREAD_LINEAR;
    return true;
  }
  if (!on && e <= 0) {
    on = true;
    value = readControl;
    return true;
  }
  return false;
}

// One vertex group, in as few stores as the words allow. X, Y, Z go out
// as the vertex holds them, from its first four words (sx, sy, sz, rhw) in
// one 16-byte store: moved up one place under the burst word in the
// untextured group; turned into Q, X, Y, Z in the textured groups without
// an extra word; as they stand at the end of the others, where the colour
// then overwrites rhw. S and T are one 8-byte store. The twins double X
// and Y word by word.
// `early`: the colour word as the caller read it ahead of the stores, used
// by the members that read it so; the others read it here.
template <const FastTraits& M, bool AA, bool Early>
QOVA_WRITER_INLINE void FastGroup(CommandWriter& cmd, DWORD slot, const D3DTLVERTEX& v,
                                  __m128 words, float s, const FastMasks& masks, DWORD early) {
  auto colour = [&] { return Early ? early : FastColourWord(M.colour, masks, v); };
  static_assert(offsetof(D3DTLVERTEX, sx) + 12 == offsetof(D3DTLVERTEX, rhw) &&
                offsetof(D3DTLVERTEX, tu) + 4 == offsetof(D3DTLVERTEX, tv));
  constexpr bool textured = M.mask != FAST_XYZC;
  constexpr bool extra = M.mask == FAST_STQFXYZC || M.mask == FAST_STQSXYZC;
  DWORD* p = cmd.Take(GroupWords(M.mask));
  const __m128i xyzw = _mm_castps_si128(words);
  if constexpr (!textured && !AA) {
    // The burst word and X, Y, Z in one store: the vertex's words moved up
    // one place, the burst word in the first.
    const __m128i tag = _mm_cvtsi32_si128(static_cast<int>(BurstTag(SlotGroup(slot), M.mask)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_slli_si128(xyzw, 4), tag));
    p[4] = colour();
    return;
  }
  p[0] = BurstTag(SlotGroup(slot), M.mask);
  if constexpr (textured) {
    // s * rhw from the loaded rhw, in every lane.
    const __m128 sq =
        _mm_mul_ps(_mm_shuffle_ps(words, words, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_ps(s));
    const __m128 uv = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v.tu)));
    _mm_storel_pi(reinterpret_cast<__m64*>(p + 1), _mm_mul_ps(uv, sq));
    if constexpr (extra || AA) {
      p[3] = Bits(v.rhw);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3),
                       _mm_shuffle_epi32(xyzw, _MM_SHUFFLE(2, 1, 0, 3)));
    }
    if constexpr (M.mask == FAST_STQFXYZC) p[4] = Bits(FogRamp32[v.specular >> 27]);
    if constexpr (M.mask == FAST_STQSXYZC)
      p[4] = Bits(SpecularRamp48[(((v.specular >> 16) & 0xff) + ((v.specular >> 8) & 0xff) +
                                  (v.specular & 0xff)) >>
                                 4]);
  }
  DWORD* xyz = p + GroupWords(M.mask) - 4;
  if constexpr (AA) {
    xyz[0] = Bits(ScreenX<AA>(v));
    xyz[1] = Bits(ScreenY<AA>(v));
    xyz[2] = Bits(v.sz);
  } else if constexpr (!textured || extra) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(xyz), xyzw);
  }
  xyz[3] = colour();
}

// Packets per room test while the bound is far: a batch's room is that of
// n largest packets, so every packet of the batch would pass its own test.
// Up to eight packets a batch, then half as many nearer the bound, and
// each packet tested alone near it: the sub-buffers are handed over where
// a test per packet hands them over. The mip-mapping members test each
// packet: an AGP window move inside one starts a new sub-buffer.
template <const FastTraits& M, DWORD Room>
constexpr DWORD FastBatch = M.mip ? 1 : std::min<DWORD>(8, MIN_SUB_BUFFER_BYTES / Room);

// One call of a member, with the filter switch in use or not (`Filter`:
// the members with the switch under linear filtering), its records
// `Stride` bytes apart (0: the instruction's bSize). What the packets
// share from one to the next (the packet bound, the filter and the mip
// level, the vertex in slot 0) lives in the object for the call; every
// operation is expanded in Run, so it stays in registers.
template <const FastTraits& M, bool AA, bool Filter, DWORD Stride>
class FastCall {
 public:
  QOVA_WRITER_INLINE FastCall(D3DContext* ctx, const D3DINSTRUCTION* ins,
                              const D3DTLVERTEX* vertices, const void* records)
      : ctx_(ctx),
        block_(ctx->lpDriverBlock),
        board_(block_->lpBoard),
        vertices_(vertices),
        masks_(FastMasksOf(M.colour, ctx)),
        readControl_(ctx->dwTexReadControl),
        tex_(ctx->lpLoadedTexture),
        scale_(ctx->fTexScaleU),
        bound_(FastPacketBound(block_)),
        place_(FastPlaceOf(block_, bound_)),
        recs_(ins, records) {
    if (M.mip || Filter) mip_ = MipChoiceFor(ctx, tex_);
  }

  // Every record: batches under one room test while the bound is far,
  // then one by one. Records of another size than the usual 8 bytes are
  // rare: they go one by one, through the least code.
  QOVA_WRITER_INLINE void Run() {
    while (recs_.More()) {
      if constexpr (kWide > 1) {
        if (place_.Fits(board_, kWide * kRoom)) {
          Batch<kWide>();
          continue;
        }
        if (place_.Fits(board_, kNarrow * kRoom)) {
          Batch<kNarrow>();
          continue;
        }
      }
      Single();
    }
    if (Filter && !filterOn_) {
      // The closing pair: N kept room for it.
      cmd_.Reserve<8>();
      cmd_.Write(reg::TexFetchControl, readControl_);
    }
    cmd_.Commit();
  }

 private:
  static constexpr DWORD kRoom = M.room + (Filter ? FILTER_ROOM : 0);
  static constexpr DWORD kPlusOne = AA && M.aaLower ? 0 : MIP_PLUS_ONE;
  static constexpr DWORD kWide = Stride ? FastBatch<M, kRoom> : 1, kNarrow = kWide / 2;

  // The room test against the packet bound: when n more bytes would reach
  // it, the sub-buffer goes to the chip and the bound follows the next.
  QOVA_WRITER_INLINE void TestRoom(DWORD n) {
    if (reinterpret_cast<FLATPTR>(board_->pWrite) + n >= bound_) {
      bound_ = FastPathFlush(block_);
      place_ = FastPlaceOf(block_, bound_);
    }
  }

  // After an AGP window move inside a packet: the words before the move
  // went out with it, so the bound follows the new sub-buffer (the limit
  // stays), and the rest of the packet gets its room.
  QOVA_WRITER_INLINE void AfterWindowMove() {
    bound_ = FastPacketBound(block_);
    place_ = FastPlaceOf(block_, bound_);
    TestRoom(MOVE_ROOM);
    cmd_.Reserve<MOVE_ROOM>();
  }

  // The filter pair of a drawn triangle, when its magnification changed.
  QOVA_WRITER_INLINE void FilterSwitch(const Triangle& t, float a) {
    const float texel = TexelCross(*t.v[0], *t.v[1], *t.v[2]) * mip_.scale;
    const LONG e = MipExponent(std::fabs(texel), a, kPlusOne);
    DWORD value;
    if (FastFilterSwitch(filterOn_, e, readControl_, value))
      cmd_.Write(reg::TexFetchControl, value);
  }

  // The level words of a drawn triangle, when its mip level changed.
  QOVA_WRITER_INLINE void MipLevel(const Triangle& t, float a) {
    const LONG level = SelectMipLevel(mip_, a, *t.v[0], *t.v[1], *t.v[2], kPlusOne);
    if (level == lastLevel_) return;
    SendMipLevelWords(ctx_, cmd_, tex_, level, [this] { AfterWindowMove(); });
    lastLevel_ = level;
    scale_ = tex_->TexLevels[level].fLevelScaleU;
  }

  // One drawn triangle's packet, after its room test.
  QOVA_WRITER_INLINE void Packet(const FastTriangle& f, float a) {
    const Triangle& t = f.t;
    if constexpr (Filter) FilterSwitch(t, a);
    if constexpr (M.mip) MipLevel(t, a);

    // The plain-colour member reads the three colours before the first
    // store: the ring may be any memory, so a load after a store stays
    // after it, and a load issued ahead of the stores is not held up by
    // them. The other members' groups need more registers than are left
    // for three colours held across them: theirs are read group by group.
    constexpr bool early = M.mask == FAST_XYZC && M.colour == FastColour::Plain && !AA;
    DWORD c[3] = {};
    if constexpr (early)
      for (int k = 0; k < 3; ++k) c[k] = FastColourWord(M.colour, masks_, *t.v[k]);
    if (!M.reuse || t.rec.v1 != lastSlot0_) {
      FastGroup<M, AA, early>(cmd_, 0, *t.v[0], f.w[0], scale_, masks_, c[0]);
      if constexpr (M.reuse) lastSlot0_ = t.rec.v1;
    }
    FastGroup<M, AA, early>(cmd_, 1, *t.v[1], f.w[1], scale_, masks_, c[1]);
    FastGroup<M, AA, early>(cmd_, 2, *t.v[2], f.w[2], scale_, masks_, c[2]);
    cmd_.Write(reg::StartTriangle, M.draw);
  }

  // A batch of up to n records under one room test, opened without the
  // writer's own (the test placed it inside the sub-buffer).
  template <DWORD n>
  QOVA_WRITER_INLINE void Batch() {
    cmd_.OpenPlaced<n * kRoom>();
    for (DWORD i = n; i != 0 && recs_.More(); --i) {
      const FastTriangle f = TakeFastTriangle(recs_, vertices_);
      float a;
      if (FastCullTest(M.cull, f, a)) continue;
      Packet(f, a);
    }
    cmd_.Commit();
  }

  // One record under its own room test.
  QOVA_WRITER_INLINE void Single() {
    const FastTriangle f = TakeFastTriangle(recs_, vertices_);
    float a;
    if (FastCullTest(M.cull, f, a)) return;
    TestRoom(kRoom);
    if (place_.Fits(board_, kRoom))
      cmd_.OpenPlaced<kRoom>();
    else
      cmd_.Reserve<kRoom>();
    Packet(f, a);
    cmd_.Commit();
  }

  D3DContext* const ctx_;
  DriverBlock* const block_;
  BoardBlock* const board_;
  const D3DTLVERTEX* const vertices_;
  const FastMasks masks_;
  const DWORD readControl_;
  TextureRecord* const tex_;
  MipChoice mip_{};
  float scale_;          // S and T scale of the level in use
  LONG lastLevel_ = -1;  // the level last sent, none yet
  bool filterOn_ = true;
  DWORD lastSlot0_ = 0xffffffffu;  // the vertex in slot 0, none yet
  // Never paced: the fast path runs on the DMA path only.
  CommandWriter cmd_{block_, Pacing::Renderer, 1};
  FLATPTR bound_;
  FastPlace place_;
  BasicTriangleRecords<Stride> recs_;
};

template <const FastTraits& M, bool AA, bool Filter, DWORD Stride>
void FastTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                   const void* records) {
  FastCall<M, AA, Filter, Stride>(ctx, ins, vertices, records).Run();
}

// A member: the filter switch is in use when the call starts under linear
// filtering with a texture loaded. Records of the usual 8 bytes are stepped
// by a constant (a batch then reads them at fixed offsets); any other
// bSize by the instruction's, a record at a time.
template <const FastTraits& M, bool AA, bool Filter>
void FastStride(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                const void* records) {
  if (ins->bSize == sizeof(D3DTRIANGLE))
    return FastTriangles<M, AA, Filter, sizeof(D3DTRIANGLE)>(ctx, ins, vertices, records);
  FastTriangles<M, AA, Filter, 0>(ctx, ins, vertices, records);
}
template <const FastTraits& M, bool AA>
void FastMember(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                const void* records) {
  if constexpr (M.filter) {
    if ((ctx->dwTexReadControl & TEXREAD_LINEAR) && ctx->lpLoadedTexture)
      return FastStride<M, AA, true>(ctx, ins, vertices, records);
  }
  FastStride<M, AA, false>(ctx, ins, vertices, records);
}

}  // namespace

#define QOVA_FAST(name, traits)                                                           \
  void WINAPI name(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,     \
                   const void* records) {                                                 \
    FastMember<traits, SCREEN>(ctx, ins, vertices, records);                              \
  }                                                                                       \
  void WINAPI name##AA(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices, \
                       const void* records) {                                             \
    FastMember<traits, DOUBLED>(ctx, ins, vertices, records);                             \
  }

QOVA_FAST(TriFast, kTriFast)
QOVA_FAST(TriFastSpec, kTriFastSpec)
QOVA_FAST(TriFastTex, kTriFastTex)
QOVA_FAST(TriFastTexSpec, kTriFastTexSpec)
QOVA_FAST(TriFastTexFog, kTriFastTexFog)
QOVA_FAST(TriFastTexMip, kTriFastTexMip)
QOVA_FAST(TriFastTexMipFog, kTriFastTexMipFog)
