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

template <bool AA, DWORD Form>
class SolidWalker : public DrawPrimCall {
  static constexpr bool kTextured = Form & RF_TEXTURE, kGouraud = Form & RF_GOURAUD;

 public:
  SolidWalker(D3DContext* ctx)
      : DrawPrimCall(ctx, WalkFormOf<Form>{}),
        cmd_(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect),
        room_(cmd_, ctx->lpDriverBlock->lpBoard, LargestBytes(kTextured ? 24 : 12)) {}
  ~SolidWalker() {
    cmd_.Commit();
    Store();
  }

  // One triangle of the slots (`w`: each slot vertex's first four words);
  // `flip` for the odd triangles of a walk, whose slots hold them
  // reversed; `reuse` once the slots hold the last triangle drawn. Returns
  // whether this one was drawn. `Checked`: a slot may be empty (a vertex
  // past the array), which drops the triangle.
  // `Paced`: the call runs off the DMA path, where its words are charged
  // to the FIFO credit (on the DMA path no renderer word is).
  template <bool Checked, bool Paced>
  QOVA_WRITER_INLINE bool Triangle(const D3DTLVERTEX* const slot[3], const __m128 w[3],
                                   DWORD newSlot, DWORD firstSlot, bool flip, bool reuse) {
    if (Checked && (!slot[0] || !slot[1] || !slot[2])) return false;
    const float a = AreaProductsOf(w[0], w[1], w[2]).Area();
    if (WalkCulled(cullMode_, a, flip)) return false;
    const bool batched = room_.Take();
    room_.Done(batched, Words<Paced>(slot, w, a, newSlot, firstSlot, reuse));
    return true;
  }
  bool Dma() const { return ctx_->lpDriverBlock->lpBoard->dwCommandPath == PATH_DMA; }

 private:
  // The words of a drawn triangle; true when the AGP window moved.
  template <bool Paced>
  QOVA_WRITER_INLINE bool Words(const D3DTLVERTEX* const slot[3], const __m128 w[3], float a,
                                DWORD newSlot, DWORD firstSlot, bool reuse) {
    TexFrame tex;
    bool moved = false;
    if constexpr (kTextured) {
      // Only the reuse form records what the re-base and the wrap rule
      // moved.
      const TexMarks m = TexCoords<Form>(cmd_, slot, a, tex, MIP_CHOOSE, moved);
      if (reuse) Mark(m);
    } else {
      tex = TexFrame{};  // not read without a texture
    }
    if (reuse)
      Reuse<Paced>(slot, w, newSlot, tex);
    else
      Full<Paced>(slot, w, tex);
    Stipple(cmd_, slot[0]->color);
    if constexpr (kGouraud) {
      Pace<Paced>(cmd_, reuse ? 1 : 3);
      for (DWORD s = 0; s < 3; ++s)
        if (!reuse || s == newSlot) SendColour(s, *slot[s]);
    } else {
      Pace<Paced>(cmd_, 1);
      cmd_.Write(reg::FlatColour, FlatColourWord(Colour<Form>(*slot[firstSlot])));
    }
    Pace<Paced>(cmd_, 1);
    cmd_.Write(reg::StartTriangle, draw_);
    return moved;
  }

  // Slot s of the triangle whose vertices are `slot`, in slot order.
  QOVA_WRITER_INLINE void SendSlot(DWORD s, const D3DTLVERTEX* const slot[3], __m128 w,
                                   const TexFrame& tex) {
    if constexpr (kTextured)
      SendSlotFull<AA>(cmd_, s, w, STQ(tex, s, *slot[s]), Lum<Form>(*slot[s], *slot[0]));
    else
      SendSlotXYZ<AA>(cmd_, s, w);
  }
  QOVA_WRITER_INLINE void SendColour(DWORD s, const D3DTLVERTEX& v) {
    cmd_.Burst(SlotGroup(s), SLOT_COLOUR);
    cmd_.Data(Colour<Form>(v));
  }

  template <bool Paced>
  QOVA_WRITER_INLINE void Full(const D3DTLVERTEX* const slot[3], const __m128 w[3],
                               const TexFrame& tex) {
    Pace<Paced>(cmd_, kTextured ? 12 : 6);
    for (DWORD s = 0; s < 3; ++s) SendSlot(s, slot, w[s], tex);
    if (rf_ & RF_FOG) {
      Pace<Paced>(cmd_, 3);
      for (DWORD s = 0; s < 3; ++s) cmd_.Write(FogValueReg(s), FogValueWord(slot[s]->specular));
    }
  }

  template <bool Paced>
  QOVA_WRITER_INLINE void Reuse(const D3DTLVERTEX* const slot[3], const __m128 w[3], DWORD s,
                                const TexFrame& tex) {
    if (kTextured && adjust_ != 0) {
      Pace<Paced>(cmd_, 8);
      for (DWORD o : kOtherSlots[s]) SendSlotSTQ(cmd_, o, STQ(tex, o, *slot[o]));
    } else {
      Pace<Paced>(cmd_, kTextured ? 4 : 2);
    }
    SendSlot(s, slot, w[s], tex);
    if (rf_ & RF_FOG) {
      Pace<Paced>(cmd_, 1);
      cmd_.Write(FogValueReg(s), FogValueWord(slot[s]->specular));
    }
  }

  CommandWriter cmd_;
  WalkRoom room_;
};

// The walk. The slot a triangle's new vertex goes into, and the slot of its
// first vertex, follow the triangle number (a strip: (k + 2) mod 3 and
// k mod 3; a fan: 2 and 1, then 1 and 2). The new vertex is stored into
// its slot as a constant: a slot picked by a computed number is stored at
// an address the processor learns late, after the loads of the three slots
// have run ahead of it, and the loads start again. A strip through the
// vertices themselves on the DMA path (DrawPrimitive's usual strip) runs
// unrolled over the cycle, each step with its slots as constants; the
// others take one step for the cycle, the new vertex stored through a
// switch.
// `Indexed`: through an index array whose indices are checked against the
// vertex count; without one V(i) is vertex i, always inside the array.
template <bool AA, DWORD Form, bool Indexed>
struct SlotVertices {
  const WalkVertices& V;
  const D3DTLVERTEX* slot[3] = {nullptr, nullptr, nullptr};
  __m128 w[3] = {};
  QOVA_WRITER_INLINE void Fetch(DWORD s, DWORD i) {
    slot[s] = Indexed ? V(i) : V.base + i;
    if (!Indexed || slot[s]) w[s] = VertexWords(*slot[s]);
  }
};

// A strip through the vertices themselves on the DMA path: unrolled.
template <bool AA, DWORD Form>
void DmaStripWalk(D3DContext* ctx, DWORD n, const WalkVertices& V) {
  SolidWalker<AA, Form> walker(ctx);
  SlotVertices<AA, Form, false> sv{V};
  sv.Fetch(0, 0);
  sv.Fetch(1, 1);
  const DWORD count = n - 2;
  bool reuse = false;
  // Triangle k: V(k + 2) into slot S, the first vertex in slot First.
  auto step = [&]<DWORD S, DWORD First>(DWORD k) QOVA_BODY_INLINE {
    sv.Fetch(S, k + 2);
    reuse = walker.template Triangle<false, UNPACED>(sv.slot, sv.w, S, First, k & 1, reuse);
  };
  for (DWORD k = 0; k < count; k += 3) {
    step.template operator()<2, 0>(k);
    if (k + 1 < count) step.template operator()<0, 1>(k + 1);
    if (k + 2 < count) step.template operator()<1, 2>(k + 2);
  }
}

// Every other walk: one step for the cycle, the new vertex stored through
// a switch.
template <bool AA, DWORD Form, bool Indexed>
void SolidWalkOf(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  SolidWalker<AA, Form> walker(ctx);
  SlotVertices<AA, Form, Indexed> sv{V};
  const bool dma = walker.Dma();
  // The triangle in the slots, its words paced off the DMA path.
  auto triangle = [&](DWORD s, DWORD first, bool flip, bool reuse) QOVA_BODY_INLINE {
    if (dma)
      return walker.template Triangle<Indexed, UNPACED>(sv.slot, sv.w, s, first, flip, reuse);
    return walker.template Triangle<Indexed, PACED>(sv.slot, sv.w, s, first, flip, reuse);
  };
  if (type == D3DPT_TRIANGLELIST) {
    // Every triple its own triangle, in the full form; trailing indices
    // short of a triangle are ignored.
    for (DWORD i = 0; i + 3 <= n; i += 3) {
      sv.Fetch(0, i), sv.Fetch(1, i + 1), sv.Fetch(2, i + 2);
      triangle(0, 0, false, false);
    }
    return;
  }
  sv.Fetch(0, 0);
  sv.Fetch(1, 1);
  const bool fan = type == D3DPT_TRIANGLEFAN;
  bool reuse = false;
  // phase: k mod 3 of a strip, k mod 2 of a fan.
  for (DWORD k = 0, phase = 0; k < n - 2; ++k) {
    DWORD s, first;
    switch (fan ? 3 + phase : phase) {
      case 0: sv.Fetch(2, k + 2), s = 2, first = 0; break;
      case 1: sv.Fetch(0, k + 2), s = 0, first = 1; break;
      case 2: sv.Fetch(1, k + 2), s = 1, first = 2; break;
      case 3: sv.Fetch(2, k + 2), s = 2, first = 1; break;
      default: sv.Fetch(1, k + 2), s = 1, first = 2; break;
    }
    phase = phase + 1 == (fan ? 2u : 3u) ? 0 : phase + 1;
    reuse = triangle(s, first, k & 1, reuse);
  }
}

template <bool AA>
void SolidWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  std::memset(ctx->bTexAdjust, 0, sizeof ctx->bTexAdjust);
  if (n < 3) return;
  const bool dma = ctx->lpDriverBlock->lpBoard->dwCommandPath == PATH_DMA;
  WithWalkForm(ctx->dwRenderFlags, [&](auto form) {
    if (V.indices)
      SolidWalkOf<AA, form(), true>(ctx, type, n, V);
    else if (dma && type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLEFAN)
      DmaStripWalk<AA, form()>(ctx, n, V);
    else
      SolidWalkOf<AA, form(), false>(ctx, type, n, V);
  });
}

}  // namespace

QOVA_WALKER_TWINS(TriStripFan, SolidWalk)
