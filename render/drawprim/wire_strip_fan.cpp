// The wireframe and point-fill strip and fan walkers. Wireframe: every triangle that passes the
// cull rule as its three edges ab, cb, ca, each a line between vertex slots 0 and 1; no edge flags,
// so a shared edge is drawn twice.
//
// Point fill draws a triangle's vertices a, b, c, each as the line from
// (x, y) to (x, y + 1).
//
// Words of one triangle: level words 6, then per edge slot words 8 or 16
// (4 or 8 untextured), fog 2 or 4, colours 2 or 4, line 2: at most 60
// dwords; a point triangle at most 84 (six slot loads). Both fit one
// 0x200-byte room.
#include "render/drawprim/renderers.h"
#include "render/drawprim/walk.h"

namespace {

// A vertex's first four words with sy + dy in place of sy (computed as a
// float even for dy = 0, as a point's second end is).
inline __m128 MovedDown(__m128 w, float dy) {
  const __m128 sum = _mm_add_ps(w, _mm_set1_ps(dy));
  const __m128 xy = _mm_move_ss(sum, w);                  // sx, sy + dy, ..
  return _mm_shuffle_ps(xy, w, _MM_SHUFFLE(3, 2, 1, 0));  // sx, sy + dy, sz, rhw
}

// One call of a wireframe or point walker: per triangle that passes the
// cull rule, the values it sends per vertex (S, T, Q and intensities when
// textured, colours with the alpha fill; a VertexColour word also takes
// the class-1 mask, FlatColour not), then its lines (`Lines`).
template <bool AA, DWORD Form>
class OutlineWalker : public DrawPrimCall {
  static constexpr bool kTextured = Form & RF_TEXTURE;

 public:
  OutlineWalker(D3DContext* ctx, DWORD largest)
      : DrawPrimCall(ctx, WalkFormOf<Form>{}),
        cmd_(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect),
        room_(cmd_, ctx->lpDriverBlock->lpBoard, largest),
        mask_(BlendClassMask(ctx, rf_)),
        fill_(rf_ & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0),
        line_(ctx->dwDrawCommand & ~DRAW_AREA) {}
  ~OutlineWalker() {
    cmd_.Commit();
    Store();
  }

  // Every triangle of the walk in walk order: a fan's (V(0), V(k+1),
  // V(k+2)), a list's separate triples (trailing vertices short of a
  // triangle ignored), any other type's strip triangles (V(k), V(k+1),
  // V(k+2)).
  template <typename Lines>
  QOVA_WRITER_INLINE void Walk(DWORD type, DWORD n, const WalkVertices& V, Lines&& lines) {
    if (n < 3) return;
    const bool list = type == D3DPT_TRIANGLELIST, fan = type == D3DPT_TRIANGLEFAN;
    const DWORD step = list ? 3 : 1;
    for (DWORD i = 0; i + 3 <= n; i += step) {
      v_[0] = fan ? V(0) : V(i), v_[1] = V(i + 1), v_[2] = V(i + 2);
      if (!v_[0] || !v_[1] || !v_[2]) continue;
      for (int k = 0; k < 3; ++k) w_[k] = VertexWords(*v_[k]);
      const float a = AreaProductsOf(w_[0], w_[1], w_[2]).Area();
      if (WalkCulled(cullMode_, a, !list && !fan && (i & 1))) continue;
      if (room_.Take())
        room_.Done(true, Triangle<UNPACED>(a, lines));
      else
        room_.Done(false, Triangle<PACED>(a, lines));
    }
  }

  // The steps of the lines: vertex k's coordinates into slot s, y moved
  // down by `dy`; its fog and colour words; the flat colour of a; a line.
  template <bool Paced>
  QOVA_WRITER_INLINE void Load(DWORD s, int k, float dy = 0.0f) {
    const __m128 w = MovedDown(w_[k], dy);
    if constexpr (kTextured) {
      Pace<Paced>(cmd_, 4);
      SendSlotFull<AA>(cmd_, s, w, STQ(frame_, k, *v_[k]), Lum<Form>(*v_[k], *v_[0]));
    } else {
      Pace<Paced>(cmd_, 2);
      SendSlotXYZ<AA>(cmd_, s, w);
    }
  }
  QOVA_WRITER_INLINE void Fog(DWORD s, int k) {
    cmd_.Write(FogValueReg(s), FogValueWord(v_[k]->specular));
  }
  QOVA_WRITER_INLINE void Colour(DWORD s, int k) {
    cmd_.Burst(SlotGroup(s), SLOT_COLOUR);
    cmd_.Data(c_[k] & mask_);
  }
  template <bool Paced>
  QOVA_WRITER_INLINE void Flat() {
    Pace<Paced>(cmd_, 1);
    cmd_.Write(reg::FlatColour, FlatColourWord(c_[0]));
  }
  template <bool Paced>
  QOVA_WRITER_INLINE void Draw(DWORD command, DWORD word) {
    Pace<Paced>(cmd_, 1);
    cmd_.Write(command, word);
  }
  DWORD Line(int k0, int k1) const { return LineCommand(v_[k0]->sx, v_[k1]->sx); }
  DWORD LineWord() const { return line_; }
  bool Foggy() const { return rf_ & RF_FOG; }
  static constexpr bool Gouraud() { return Form & RF_GOURAUD; }
  CommandWriter& Cmd() { return cmd_; }

 private:
  // A drawn triangle: its values, then its lines; true when the AGP window
  // moved.
  template <bool Paced, typename Lines>
  QOVA_WRITER_INLINE bool Triangle(float a, Lines& lines) {
    bool moved = false;
    if constexpr (kTextured) TexCoords<Form>(cmd_, v_, a, frame_, MIP_CHOOSE, moved);
    for (int k = 0; k < 3; ++k)
      c_[k] =
          (!kTextured && (rf_ & RF_SPECULAR) ? SaturatingSpecularAdd(v_[k]->color, v_[k]->specular)
                                             : v_[k]->color) |
          fill_;
    lines.template operator()<Paced>(*this);
    return moved;
  }

  CommandWriter cmd_;
  WalkRoom room_;
  DWORD mask_, fill_, line_;
  const D3DTLVERTEX* v_[3];
  __m128 w_[3];
  TexFrame frame_;
  DWORD c_[3];
};

// The largest triangle of a call: level words 6, per slot load 8 words (4
// untextured), per fog or colour word 2, per line 2.
inline DWORD OutlineLargest(DWORD rf, DWORD loads, DWORD fogs, DWORD colours, DWORD lines) {
  const bool textured = rf & RF_TEXTURE;
  DWORD words = ((textured && (rf & RF_MIPMAP)) ? 6 : 0) + loads * (textured ? 8 : 4) + 2 * lines;
  if (rf & RF_FOG) words += 2 * fogs;
  words += 2 * (rf & RF_GOURAUD ? colours : 1);
  return 4 * words;
}

template <bool AA, DWORD Form>
void WireWalkOf(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  OutlineWalker<AA, Form> walker(ctx, OutlineLargest(ctx->dwRenderFlags, 4, 4, 4, 3));
  walker.Walk(type, n, V, []<bool Paced>(OutlineWalker<AA, Form>& t) QOVA_BODY_INLINE {
    CommandWriter& cmd = t.Cmd();
    const DWORD line = t.LineWord();
    // ab: a in slot 0, b in slot 1.
    t.template Load<Paced>(0, 0);
    t.template Load<Paced>(1, 1);
    if (t.Foggy()) {
      Pace<Paced>(cmd, 2);
      t.Fog(0, 0);
      t.Fog(1, 1);
    }
    if (t.Gouraud()) {
      Pace<Paced>(cmd, 2);
      t.Colour(0, 0);
      t.Colour(1, 1);
    } else {
      t.template Flat<Paced>();
    }
    t.template Draw<Paced>(t.Line(0, 1), line | DRAW_STRIP_START);
    // cb: c into slot 0; ca: a into slot 1.
    static constexpr int kNext[2][2] = {{0, 2}, {1, 0}};  // slot, vertex
    for (const auto& [s, k] : kNext) {
      t.template Load<Paced>(s, k);
      if (t.Foggy()) {
        Pace<Paced>(cmd, 1);
        t.Fog(s, k);
      }
      if (t.Gouraud()) {
        Pace<Paced>(cmd, 1);
        t.Colour(s, k);
      }
      t.template Draw<Paced>(t.Line(2, s == 0 ? 1 : 0), line);
    }
  });
}

template <bool AA, DWORD Form>
void PointWalkOf(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  OutlineWalker<AA, Form> walker(ctx, OutlineLargest(ctx->dwRenderFlags, 6, 6, 6, 3));
  walker.Walk(type, n, V, []<bool Paced>(OutlineWalker<AA, Form>& t) QOVA_BODY_INLINE {
    CommandWriter& cmd = t.Cmd();
    for (int k = 0; k < 3; ++k) {
      t.template Load<Paced>(0, k);
      t.template Load<Paced>(1, k, 1.0f);
      if (t.Foggy()) {
        Pace<Paced>(cmd, 2);
        t.Fog(0, k);
        t.Fog(1, k);
      }
      if (t.Gouraud()) {
        Pace<Paced>(cmd, 2);
        t.Colour(0, k);
        t.Colour(1, k);
      } else if (k == 0) {
        t.template Flat<Paced>();
      }
      t.template Draw<Paced>(reg::StartLine, t.LineWord());
    }
  });
}

template <bool AA>
void WireWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  WithOutlineForm(ctx->dwRenderFlags, [&](auto form) { WireWalkOf<AA, form()>(ctx, type, n, V); });
}
template <bool AA>
void PointWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  WithOutlineForm(ctx->dwRenderFlags, [&](auto form) { PointWalkOf<AA, form()>(ctx, type, n, V); });
}

}  // namespace

QOVA_WALKER_TWINS(WireStripFan, WireWalk)
QOVA_WALKER_TWINS(PointFillStripFan, PointWalk)
