// The indexed triangle walk's per-call state and its one-triangle body,
// shared by TriIndexed (the request's own list) and TriSubdivided (a band
// list): the same slot reuse, vertex values, fog, stipple, colour and draw
// words in the same order, with the same FIFO charges.
//
// Words of one triangle (at most 53 dwords, one reservation of 0x200 bytes):
//   level words 6, vertex bursts 24, fog 6, stipple 9, colours 6, draw 2.
// FIFO charges (entries, two words each) precede each group.
#pragma once

#include <array>

#include "render/drawprim/walk.h"

constexpr DWORD SLOT_EMPTY = 0x80000000u;  // no index word, sign-extended or not, equals it
static_assert(BurstTag(SlotGroup(0), SLOT_STQSXYZ) == 0x1c0f8230);
static_assert(BurstTag(SlotGroup(2), SLOT_STQ) == 0x00078250);
static_assert(BurstTag(SlotGroup(1), SLOT_XYZ) == 0x1c008240);
static_assert(BurstTag(FogValueReg(1), BANK_PACKED) == 0x40008219);

// The slot matching: the corners of (i0, i1, i2) matched to the slots in
// corner order: a corner claims the first unclaimed slot holding its index
// (slots 0, 1, 2; 1, 0, 2 for corners 1 and 2 once corner 0 took slot 2);
// the corners left over go, in corner order, into the free slots in slot
// order. The outcome depends only on which slots hold which corner's index
// (`holds`: bit 3 s + k when slot s holds corner k's), so it is worked out
// here, for each pattern, from this rule.
//
// An outcome: the slots loaded (bits 0-2), the corner each slot serves
// (bits 3 + 2 s and 4 + 2 s) and the number of that assignment of corners
// to slots (bits 9-11, below).
constexpr DWORD OutcomeLoaded(DWORD o) { return o & 7; }
constexpr DWORD OutcomeCorner(DWORD o, DWORD slot) { return (o >> (3 + 2 * slot)) & 3; }
constexpr DWORD OutcomeOrder(DWORD o) { return o >> 9; }

// The six assignments of the corners to the slots (corner of slot 0, 1, 2),
// and a seventh state: every slot empty.
constexpr DWORD kSlotOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                     {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
constexpr DWORD SLOTS_EMPTY = 6;
constexpr DWORD OrderOf(const DWORD corner[3]) {
  for (DWORD i = 0; i < 6; ++i)
    if (kSlotOrders[i][0] == corner[0] && kSlotOrders[i][1] == corner[1] &&
        kSlotOrders[i][2] == corner[2])
      return i;
  return SLOTS_EMPTY;
}

constexpr WORD MatchOutcome(DWORD holds) {
  DWORD claimed = 0, unmatched = 0, corner[3] = {0, 0, 0};
  bool swapped = false;
  for (DWORD k = 0; k < 3; ++k) {
    const DWORD order[3] = {swapped ? 1u : 0u, swapped ? 0u : 1u, 2u};
    bool found = false;
    for (DWORD s : order) {
      if (!(claimed & (1u << s)) && (holds >> (3 * s + k) & 1)) {
        claimed |= 1u << s;
        corner[s] = k;
        if (k == 0 && s == 2) swapped = true;
        found = true;
        break;
      }
    }
    if (!found) unmatched |= 1u << k;
  }
  DWORD loaded = 0;
  for (DWORD k = 0; k < 3; ++k) {
    if (!(unmatched & (1u << k))) continue;
    DWORD s = 0;
    while (claimed & (1u << s)) ++s;
    claimed |= 1u << s;
    loaded |= 1u << s;
    corner[s] = k;
  }
  return static_cast<WORD>(loaded | corner[0] << 3 | corner[1] << 5 | corner[2] << 7 |
                           OrderOf(corner) << 9);
}
// Empty slots: every corner loaded in order. The list (0,1,2), (2,1,3):
// slot 2 serves corner 0, slot 1 corner 1, and corner 2 goes into slot 0.
static_assert(MatchOutcome(0) == (7 | 0 << 3 | 1 << 5 | 2 << 7 | 0 << 9));
static_assert(MatchOutcome(1u << (3 * 2 + 0) | 1u << (3 * 1 + 1)) ==
              (1 | 2 << 3 | 1 << 5 | 0 << 7 | 5 << 9));

// After a drawn triangle slot s holds the index of the corner c(s) it
// served. So which slots hold the next triangle's indices follows from
// which of the last triangle's corners do (`same`: bit 3 j + k when the
// last triangle's corner j has the next one's corner k's index), the rows
// of `same` taken in the order of c: a comparison of the two triangles'
// indices, independent of the last match, and one look-up in the table of
// the last order. (Each triangle's match would otherwise wait on the slot
// indices the last one stored.)
//
// An entry holds the outcome a byte a field, so that each field is one
// load from the entry rather than shifts and masks of one word: the slots
// loaded (bits 0-2) and the order (bits 3-5), then the corner of slot 0,
// 1 and 2.
struct MatchEntry {
  BYTE loadedAndOrder;
  BYTE corner[3];
};
static_assert(sizeof(MatchEntry) == 4 && offsetof(MatchEntry, loadedAndOrder) == 0);
// The first field read as part of the entry's whole word: read as a byte,
// the compiler may keep it in a byte register and, short of registers, put
// it on the stack as a byte and read it back as a word, which waits for
// the store.
inline DWORD LoadedAndOrder(const MatchEntry& e) {
  DWORD w;
  std::memcpy(&w, &e, sizeof w);
  return w;
}
inline constexpr auto kMatchOutcomes = [] {
  std::array<std::array<MatchEntry, 512>, SLOTS_EMPTY + 1> t{};
  for (DWORD order = 0; order <= SLOTS_EMPTY; ++order) {
    for (DWORD same = 0; same < 512; ++same) {
      DWORD holds = 0;
      if (order != SLOTS_EMPTY)
        for (DWORD s = 0; s < 3; ++s) holds |= (same >> (3 * kSlotOrders[order][s]) & 7) << (3 * s);
      const DWORD o = MatchOutcome(holds);
      t[order][same] = {
          static_cast<BYTE>(OutcomeLoaded(o) | OutcomeOrder(o) << 3),
          {static_cast<BYTE>(OutcomeCorner(o, 0)), static_cast<BYTE>(OutcomeCorner(o, 1)),
           static_cast<BYTE>(OutcomeCorner(o, 2))}};
    }
  }
  return t;
}();
static_assert(kMatchOutcomes[SLOTS_EMPTY][0].loadedAndOrder == (7 | 0 << 3));

// The slots as the walk left them: empty, or holding the indices of the
// last triangle drawn (`last`, in corner order) in the order of its match.
struct SlotCache {
  __m128i last = _mm_setzero_si128();
  DWORD order = SLOTS_EMPTY;
  void Empty() { order = SLOTS_EMPTY; }
};

// Matches the corners of the triangle whose indices are `idx` (lanes 0-2)
// to the slots, and keeps the triangle for the next match. Returns the
// outcome's entry.
QOVA_WRITER_INLINE const MatchEntry& MatchSlots(SlotCache& c, __m128i idx) {
  // (Lane 3 of idx holds no index, so its bit of each comparison is 0.)
  auto same = [&]<int j>() QOVA_BODY_INLINE {
    const __m128i lastCorner = _mm_shuffle_epi32(c.last, _MM_SHUFFLE(j, j, j, j));
    const auto equal =
        static_cast<DWORD>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(idx, lastCorner))));
    return equal << (3 * j);
  };
  const DWORD rows =
      same.template operator()<0>() | same.template operator()<1>() | same.template operator()<2>();
  const MatchEntry& e = kMatchOutcomes[c.order][rows];
  c.last = idx;
  c.order = LoadedAndOrder(e) >> 3 & 7;
  return e;
}

// Calls fn(s) for the slots 0, 1 and 2 in turn, s a constant: each slot's
// test of the set loaded is then a test of one fixed bit (over a loop the
// compiler shifts the set from slot to slot instead).
template <typename Fn>
QOVA_WRITER_INLINE void EachSlot(Fn&& fn) {
  fn(std::integral_constant<DWORD, 0>{});
  fn(std::integral_constant<DWORD, 1>{});
  fn(std::integral_constant<DWORD, 2>{});
}

// A triangle of the walk: its corners' indices (for the slot matching) in
// lanes 0-2 and in lane 3 a word no index equals (NO_INDEX), and its
// vertices and undoubled area.
constexpr DWORD NO_INDEX = 0xffff0000u;
static_assert(NO_INDEX > 0xffff && NO_INDEX != SLOT_EMPTY && static_cast<LONG>(NO_INDEX) < 0);
inline __m128i CornerIndices(DWORD i0, DWORD i1, DWORD i2) {
  return _mm_setr_epi32(static_cast<int>(i0), static_cast<int>(i1), static_cast<int>(i2),
                        static_cast<int>(NO_INDEX));
}
// The same from the three index words at p, read again there rather than
// kept from the bound test: two loads and a widening (which puts NO_INDEX
// into lane 3), and three fewer values held across the triangle's other
// steps.
inline __m128i CornerIndices(const WORD* p) {
  int first2;
  std::memcpy(&first2, p, sizeof first2);
  const __m128i w = _mm_insert_epi16(_mm_cvtsi32_si128(first2), p[2], 2);
  return _mm_unpacklo_epi16(w, _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0));
}
struct IndexedTriangle {
  __m128i idx;  // lanes 0-2, NO_INDEX in lane 3
  const D3DTLVERTEX* v[3];
  float a;
};

// One call's triangles: the slots, the mip level last sent and the draw
// word live from triangle to triangle. The loop is compiled for the call's
// form (WithWalkForm).
template <bool AA, DWORD Form>
class IndexedTriangles : public DrawPrimCall {
  static constexpr bool kTextured = Form & RF_TEXTURE, kGouraud = Form & RF_GOURAUD;

 public:
  explicit IndexedTriangles(D3DContext* ctx)
      : DrawPrimCall(ctx, WalkFormOf<Form>{}),
        lowOr_(_mm_setr_epi32(static_cast<int>(masks_.orMask & 0x00ffffff),
                              static_cast<int>(masks_.orMask & 0x00ffffff),
                              static_cast<int>(masks_.orMask & 0x00ffffff), 0)),
        lowAnd_(_mm_setr_epi32(static_cast<int>(masks_.andMask & 0x00ffffff),
                               static_cast<int>(masks_.andMask & 0x00ffffff),
                               static_cast<int>(masks_.andMask & 0x00ffffff), -1)),
        alphaLanes_(_mm_setr_epi32(static_cast<int>(0xff000000u), static_cast<int>(0xff000000u),
                                   static_cast<int>(0xff000000u), 0)) {
    cache_.Empty();
  }

  // What another renderer drew in between leaves the slots and the level
  // words unknown, and bTexAdjust and the stipple level as it left them.
  void Forget() {
    cache_.Empty();
    mip_.level = -1;
    Load();
  }

  bool MipWords() const { return mip_.on; }
  DWORD CullMode() const { return cullMode_; }
  // The bytes the largest triangle of the call writes.
  DWORD Largest() const { return LargestBytes(kTextured ? 24 : 12); }

  // The mip level a triangle of the call is drawn at, and whether it is the
  // one last sent (MipWords() only).
  LONG LevelOf(const IndexedTriangle& t) const {
    return SelectMipLevel(mip_.choice, t.a, *t.v[0], *t.v[1], *t.v[2]);
  }
  bool LevelSent(LONG level) const { return level == mip_.level; }

  // Draws the triangle, the room for it reserved (`Paced`: its words are
  // charged to the FIFO credit). `level` is its mip level, or MIP_CHOOSE to
  // choose it from the areas. True when the AGP window moved: a batch ends
  // with this triangle. Expanded in each walk's loop, so the writer stays
  // in registers. `LevelSent`: `level` is the level last sent (no level
  // words, and so no AGP window step, in this expansion).
  template <bool Paced, bool LevelSent = false>
  QOVA_WRITER_INLINE bool Draw(CommandWriter& cmd, const IndexedTriangle& t,
                               LONG level = MIP_CHOOSE) {
    const MatchEntry& outcome = MatchSlots(cache_, t.idx);
    const DWORD loaded = LoadedAndOrder(outcome) & 7;
    bool moved = false;
    // The triangle's vertices in corner order: its own, or copies that
    // carry the u and v its texture steps moved. So the slots' S, T, Q
    // come from the vertex each slot serves, with no copy of the
    // coordinates kept for the triangles whose steps move nothing.
    const D3DTLVERTEX* const* corners = t.v;
    [[maybe_unused]] D3DTLVERTEX copies[3];
    [[maybe_unused]] const D3DTLVERTEX* copied[3];
    if constexpr (kTextured) {
      TexFrame tex;
      const TexMarks marks =
          TexCoords<Form, LevelSent, UV_IF_MOVED>(cmd, t.v, t.a, tex, level, moved);
      Mark(marks);
      if (marks != 0) [[unlikely]] {
        for (int k = 0; k < 3; ++k) {
          copies[k] = *t.v[k];
          _mm_storel_pi(reinterpret_cast<__m64*>(&copies[k].tu), tex.c.uv[k]);
          copied[k] = &copies[k];
        }
        corners = copied;
      }
    }
    // The vertex each slot serves.
    const D3DTLVERTEX* const vs[3] = {corners[outcome.corner[0]], corners[outcome.corner[1]],
                                      corners[outcome.corner[2]]};
    // bTexAdjust as a textured triangle's steps left it, read once (the
    // ring's stores below may alias the call's copy as far as the compiler
    // knows); the untextured forms read their unchanging copy at the end.
    [[maybe_unused]] const DWORD adjust = kTextured ? adjust_ : 0;
    if constexpr (kTextured) {
      const bool adjusted = adjust != 0;
      // (The slots loaded counted without a call: no popcount instruction
      // on the processors this runs on.)
      if (adjusted)
        Pace<Paced>(cmd,
                    6 + 2 * static_cast<LONG>((loaded & 1) + (loaded >> 1 & 1) + (loaded >> 2)));
      EachSlot([&](auto s) QOVA_BODY_INLINE {
        if (loaded & (1u << s)) {
          const float lum = Lum<Form>(*vs[s], *corners[0]);
          if constexpr (Paced) {
            if (!adjusted) Pace<Paced>(cmd, 4);
            SendSlotFull<AA>(cmd, s, *vs[s], STQ(*vs[s]), lum);
          } else {
            SendSlotFullInBatch<AA>(cmd, s, VertexWords(*vs[s]), STQ(*vs[s]), lum);
          }
        } else if (adjusted) {
          if constexpr (Paced)
            SendSlotSTQ(cmd, s, STQ(*vs[s]));
          else
            SendSlotSTQInBatch(cmd, s, STQ(*vs[s]));
        }
      });
    } else if constexpr (!Paced && !AA) {
      // In a batch the slot's vertex words go out as they lie (rhw over
      // the word after the burst, which the colour and draw words always
      // overwrite).
      EachSlot([&](auto s) QOVA_BODY_INLINE {
        if (loaded & (1u << s)) SendSlotXYZInBatch(cmd, s, *vs[s]);
      });
    } else {
      for (DWORD s = 0; s < 3; ++s) {
        if (!(loaded & (1u << s))) continue;
        Pace<Paced>(cmd, 2);
        SendSlotXYZ<AA>(cmd, s, *vs[s]);
      }
    }

    // Fog and stipple behind one test: most calls have neither.
    if (rf_ & (RF_FOG | RF_STIPPLEDALPHA)) {
      if (rf_ & RF_FOG) {
        for (DWORD s = 0; s < 3; ++s) {
          if (!(loaded & (1u << s))) continue;
          Pace<Paced>(cmd, 1);
          cmd.Write(FogValueReg(s), FogValueWord(vs[s]->specular));
        }
      }
      Stipple(cmd, t.v[0]->color);
    }

    const DWORD m0 = Colour<Form>(*t.v[0]);
    if constexpr (kGouraud && !Paced) {
      // Colours per vertex, the alpha of corner 0 on all three, and the
      // draw word: the three bursts' tags and the StartTriangle tag
      // interleaved with the three colours and the draw word, as two
      // 16-byte stores (a batch's words take no charges between them).
      const __m128i raw = _mm_setr_epi32(
          static_cast<int>(BaseColour<Form>(*vs[0])), static_cast<int>(BaseColour<Form>(*vs[1])),
          static_cast<int>(BaseColour<Form>(*vs[2])), static_cast<int>(draw_));
      const __m128i alpha = _mm_and_si128(_mm_set1_epi32(static_cast<int>(m0)), alphaLanes_);
      const __m128i colours =
          _mm_or_si128(_mm_and_si128(_mm_or_si128(raw, lowOr_), lowAnd_), alpha);
      const __m128i tags = _mm_setr_epi32(
          BurstTag(FogValueReg(0), BANK_PACKED), BurstTag(FogValueReg(1), BANK_PACKED),
          BurstTag(FogValueReg(2), BANK_PACKED), reg::StartTriangle);
      DWORD* q = cmd.Take(8);
      Store4(q, _mm_unpacklo_epi32(tags, colours));
      Store4(q + 4, _mm_unpackhi_epi32(tags, colours));
    } else if constexpr (kGouraud) {
      // Colours per vertex, the alpha of corner 0 on all three.
      const DWORD alpha = m0 & 0xff000000, lowOr = masks_.orMask & 0x00ffffff,
                  lowAnd = masks_.andMask & 0x00ffffff;
      for (DWORD s = 0; s < 3; ++s) {
        Pace<Paced>(cmd, 1);
        cmd.Burst(FogValueReg(s), BANK_PACKED);
        cmd.Data(((BaseColour<Form>(*vs[s]) | lowOr) & lowAnd) | alpha);
      }
    } else {
      Pace<Paced>(cmd, 1);
      cmd.Write(reg::FlatColour, FlatColourWord(m0));
    }
    if constexpr (!kGouraud || Paced) {
      Pace<Paced>(cmd, 1);
      cmd.Write(reg::StartTriangle, draw_);
    }

    const DWORD after = kTextured ? adjust : adjust_;
    if (after != 0 && !(after & TexAdjustBit(TEX_ADJUST_LEVEL))) cache_.Empty();
    return moved;
  }

 private:
  SlotCache cache_;
  // The Gouraud colour masks without the alpha byte in lanes 0-2, lane 3
  // (the draw word) left as it is; the alpha byte of lanes 0-2.
  __m128i lowOr_, lowAnd_, alphaLanes_;
};
