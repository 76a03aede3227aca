// The indexed triangle walk's per-call state and its one-triangle body,
// shared by TriIndexed (the request's own list) and TriSubdivided (a band
// list): the same slot reuse, vertex values, fog, stipple, colour and draw
// words in the same order, with the same FIFO charges.
//
// Words of one triangle (at most 53 dwords, one reservation of 0x200 bytes):
//   level words 6, vertex bursts 24, fog 6, stipple 9, colours 6, draw 2.
// FIFO charges (entries, two words each) precede each group.
#pragma once

#include "render/drawprim/walk.h"

constexpr DWORD SLOT_EMPTY = 0x80000000u;  // no index word, sign-extended or not, equals it
static_assert(BurstTag(SlotGroup(0), SLOT_STQSXYZ) == 0x1c0f8230);
static_assert(BurstTag(SlotGroup(2), SLOT_STQ) == 0x00078250);
static_assert(BurstTag(SlotGroup(1), SLOT_XYZ) == 0x1c008240);
static_assert(BurstTag(FogValueReg(1), BANK_PACKED) == 0x40008219);

// The setup unit's slots as the walk last loaded them: the index each holds
// and, for the current triangle, the corner it serves.
struct SlotCache {
  DWORD index[3];
  DWORD corner[3];
  void Empty() { index[0] = index[1] = index[2] = SLOT_EMPTY; }
};

// Matches the corners of (i0, i1, i2) to the slots, in corner order: a
// corner claims the first unclaimed slot holding its index (slots 0, 1, 2;
// 1, 0, 2 for corners 1 and 2 once corner 0 took slot 2); the corners left
// over go, in corner order, into the free slots in slot order. Returns the
// slots loaded as a bit mask.
inline DWORD MatchSlots(SlotCache& c, const DWORD idx[3]) {
  static constexpr DWORD kPlain[3] = {0, 1, 2}, kSwapped[3] = {1, 0, 2};
  DWORD claimed = 0, matched = 0;
  const DWORD* order = kPlain;
  for (DWORD k = 0; k < 3; ++k) {
    for (DWORD j = 0; j < 3; ++j) {
      const DWORD s = order[j];
      if (!(claimed & (1u << s)) && c.index[s] == idx[k]) {
        claimed |= 1u << s;
        matched |= 1u << k;
        c.corner[s] = k;
        if (k == 0 && s == 2) order = kSwapped;
        break;
      }
    }
  }
  DWORD loaded = 0;
  for (DWORD k = 0, s = 0; k < 3; ++k) {
    if (matched & (1u << k)) continue;
    while (claimed & (1u << s)) ++s;
    claimed |= 1u << s;
    loaded |= 1u << s;
    c.corner[s] = k;
    c.index[s] = idx[k];
  }
  return loaded;
}

// One call's triangles: the slots, the mip level last sent and the draw
// word live from triangle to triangle.
template <bool AA>
class IndexedTriangles : SolidCall {
 public:
  explicit IndexedTriangles(D3DContext* ctx) : SolidCall(ctx) { cache_.Empty(); }

  // What another renderer drew in between leaves the slots and the level
  // words unknown.
  void Forget() {
    cache_.Empty();
    mip_.level = -1;
  }

  // Draws the triangle whose corners are `v`, named by `idx` for the slot
  // matching. `a` is its undoubled area; `level` its mip level, or
  // MIP_CHOOSE to choose it from the areas.
  // Expanded in each walk's loop, so the writer stays in registers.
  QOVA_WRITER_INLINE void Draw(CommandWriter& cmd, const DWORD idx[3],
                               const D3DTLVERTEX* const v[3], float a, LONG level = MIP_CHOOSE) {
    const DWORD loaded = MatchSlots(cache_, idx);
    cmd.Reserve<PRIMITIVE_ROOM>();

    if (textured_) {
      TexValues stq[3];
      float lum[3];
      const TexMarks marks = TriangleTexCoords(ctx_, cmd, rf_, mip_, v, a, stq, lum, level);
      if (marks.rebased) ctx_->bTexAdjust[TEX_ADJUST_REBASED] = 1;
      ctx_->bTexAdjust[TEX_ADJUST_WRAPPED_U] = marks.wrappedU;
      ctx_->bTexAdjust[TEX_ADJUST_WRAPPED_V] = marks.wrappedV;
      const bool adjusted = AdjustWord(ctx_) != 0;
      if (adjusted) cmd.Charge(6 + 2 * static_cast<LONG>(std::popcount(loaded)));
      for (DWORD s = 0; s < 3; ++s) {
        const DWORD k = cache_.corner[s];
        if (loaded & (1u << s)) {
          if (!adjusted) cmd.Charge(4);
          SendSlotFull<AA>(cmd, s, *v[k], stq[k], lum[k]);
        } else if (adjusted) {
          cmd.Burst(SlotGroup(s), SLOT_STQ);
          cmd.Data(Bits(stq[k].s));
          cmd.Data(Bits(stq[k].t));
          cmd.Data(Bits(stq[k].q));
        }
      }
    } else {
      for (DWORD s = 0; s < 3; ++s) {
        if (!(loaded & (1u << s))) continue;
        cmd.Charge(2);
        cmd.Burst(SlotGroup(s), SLOT_XYZ);
        SendSlotXYZ<AA>(cmd, *v[cache_.corner[s]]);
      }
    }

    if (rf_ & RF_FOG) {
      for (DWORD s = 0; s < 3; ++s) {
        if (!(loaded & (1u << s))) continue;
        cmd.Charge(1);
        cmd.Write(FogValueReg(s), FogValueWord(v[cache_.corner[s]]->specular));
      }
    }
    if (rf_ & RF_STIPPLEDALPHA) SendStipplePattern(ctx_, cmd, v[0]->color);

    const DWORD m[3] = {Colour(*v[0]), Colour(*v[1]), Colour(*v[2])};
    if (rf_ & RF_GOURAUD) {
      for (DWORD s = 0; s < 3; ++s) {
        cmd.Charge(1);
        cmd.Burst(FogValueReg(s), BANK_PACKED);
        cmd.Data((m[cache_.corner[s]] & 0x00ffffff) | (m[0] & 0xff000000));
      }
    } else {
      cmd.Charge(1);
      cmd.Write(reg::FlatColour, FlatColourWord(m[0]));
    }
    cmd.Charge(1);
    cmd.Write(reg::StartTriangle, draw_);
    cmd.Commit();

    if (AdjustWord(ctx_) != 0 && ctx_->bTexAdjust[TEX_ADJUST_LEVEL] == 0) cache_.Empty();
  }

  bool MipWords() const { return mip_.on; }

 private:
  SlotCache cache_;
};
