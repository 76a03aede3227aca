// The solid strip and fan walker: the current triangle's three vertices
// stay in the setup unit's slots, so every further triangle of a strip or
// fan sends its one new vertex and StartTriangle. The first triangle of a
// call and the first after a culled one send all three (the full form).
//
// Words of one triangle, full form (the reuse form sends slot s only):
//   level words 6, vertex bursts 24 (12 untextured), fog 6, stipple 9,
//   colours 6 (flat 2), draw 2 = at most 53 dwords in one 0x200-byte room.
#include "render/drawprim/renderers.h"
#include "render/drawprim/walk.h"

namespace {

static_assert(BurstTag(SlotGroup(2), SLOT_COLOUR) == 0x40008250);

// The slot order of the reuse form's S, T, Q re-send: the two slots other
// than the new one.
constexpr DWORD kOtherSlots[3][2] = {{1, 2}, {0, 2}, {1, 0}};

template <bool AA>
class SolidWalker : SolidCall {
 public:
  SolidWalker(D3DContext* ctx)
      : SolidCall(ctx), cmd_(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect) {}

  // One triangle of the slots; `flip` for the odd triangles of a walk,
  // whose slots hold them reversed; `reuse` once the slots hold the last
  // triangle drawn. Returns whether this one was drawn.
  bool Triangle(const D3DTLVERTEX* const slot[3], DWORD newSlot, DWORD firstSlot, bool flip,
                bool reuse) {
    if (!slot[0] || !slot[1] || !slot[2]) return false;
    const float a = TriangleSignedArea(*slot[0], *slot[1], *slot[2]);
    if (WalkCulled(ctx_, a, flip)) return false;
    cmd_.Reserve<PRIMITIVE_ROOM>();
    TexValues stq[3];
    float lum[3] = {0, 0, 0};
    if (textured_) TexCoords(slot, a, reuse, stq, lum);
    if (reuse)
      Reuse(slot, newSlot, stq, lum);
    else
      Full(slot, stq, lum);
    if (rf_ & RF_STIPPLEDALPHA) SendStipplePattern(ctx_, cmd_, slot[0]->color);
    if (rf_ & RF_GOURAUD) {
      cmd_.Charge(reuse ? 1 : 3);
      for (DWORD s = 0; s < 3; ++s)
        if (!reuse || s == newSlot) SendColour(s, *slot[s]);
    } else {
      cmd_.Charge(1);
      cmd_.Write(reg::FlatColour, FlatColourWord(Colour(*slot[firstSlot])));
    }
    cmd_.Charge(1);
    cmd_.Write(reg::StartTriangle, draw_);
    cmd_.Commit();
    return true;
  }

 private:
  // The slots' S, T, Q and intensities; only the reuse form records what
  // the re-base and the wrap rule moved.
  void TexCoords(const D3DTLVERTEX* const slot[3], float a, bool reuse, TexValues stq[3],
                 float lum[3]) {
    const TexMarks m = TriangleTexCoords(ctx_, cmd_, rf_, mip_, slot, a, stq, lum);
    if (reuse) {
      if (m.rebased) ctx_->bTexAdjust[TEX_ADJUST_REBASED] = 1;
      ctx_->bTexAdjust[TEX_ADJUST_WRAPPED_U] = m.wrappedU;
      ctx_->bTexAdjust[TEX_ADJUST_WRAPPED_V] = m.wrappedV;
    }
  }

  void SendSlot(DWORD s, const D3DTLVERTEX& v, const TexValues& t, float lum) {
    if (textured_) {
      SendSlotFull<AA>(cmd_, s, v, t, lum);
    } else {
      cmd_.Burst(SlotGroup(s), SLOT_XYZ);
      SendSlotXYZ<AA>(cmd_, v);
    }
  }
  void SendColour(DWORD s, const D3DTLVERTEX& v) {
    cmd_.Burst(SlotGroup(s), SLOT_COLOUR);
    cmd_.Data(Colour(v));
  }

  void Full(const D3DTLVERTEX* const slot[3], const TexValues stq[3], const float lum[3]) {
    cmd_.Charge(textured_ ? 12 : 6);
    for (DWORD s = 0; s < 3; ++s) SendSlot(s, *slot[s], stq[s], lum[s]);
    if (rf_ & RF_FOG) {
      cmd_.Charge(3);
      for (DWORD s = 0; s < 3; ++s) cmd_.Write(FogValueReg(s), FogValueWord(slot[s]->specular));
    }
  }

  void Reuse(const D3DTLVERTEX* const slot[3], DWORD s, const TexValues stq[3],
             const float lum[3]) {
    if (textured_ && AdjustWord(ctx_) != 0) {
      cmd_.Charge(8);
      for (DWORD o : kOtherSlots[s]) {
        cmd_.Burst(SlotGroup(o), SLOT_STQ);
        cmd_.Data(Bits(stq[o].s));
        cmd_.Data(Bits(stq[o].t));
        cmd_.Data(Bits(stq[o].q));
      }
    } else {
      cmd_.Charge(textured_ ? 4 : 2);
    }
    SendSlot(s, *slot[s], stq[s], lum[s]);
    if (rf_ & RF_FOG) {
      cmd_.Charge(1);
      cmd_.Write(FogValueReg(s), FogValueWord(slot[s]->specular));
    }
  }

  CommandWriter cmd_;
};

template <bool AA>
void SolidWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  std::memset(ctx->bTexAdjust, 0, sizeof ctx->bTexAdjust);
  if (n < 3) return;
  SolidWalker<AA> w(ctx);
  const D3DTLVERTEX* slot[3];
  if (type == D3DPT_TRIANGLELIST) {
    // Every triple its own triangle, in the full form; trailing indices
    // short of a triangle are ignored.
    for (DWORD i = 0; i + 3 <= n; i += 3) {
      slot[0] = V(i), slot[1] = V(i + 1), slot[2] = V(i + 2);
      w.Triangle(slot, 0, 0, false, false);
    }
    return;
  }
  const bool fan = type == D3DPT_TRIANGLEFAN;
  slot[0] = V(0);
  slot[1] = V(1);
  slot[2] = nullptr;
  bool reuse = false;
  for (DWORD k = 0; k < n - 2; ++k) {
    const bool odd = k & 1;
    const DWORD s = fan ? (odd ? 1 : 2) : (k + 2) % 3;
    const DWORD first = fan ? (odd ? 2 : 1) : k % 3;
    slot[s] = V(k + 2);
    reuse = w.Triangle(slot, s, first, odd, reuse);
  }
}

}  // namespace

QOVA_WALKER_TWINS(TriStripFan, SolidWalk)
