// The steps the DrawPrimitive renderers share on top of the setup-unit
// protocol and the device-9 steps: the per-call state of a walk (flags,
// colour masks, draw word, texture steps, mip level, and the copies of
// bTexAdjust and of the stipple level the walk keeps for the call), the
// slot words, and the batches that share one room test.
//
// The ring the words go to may be any memory as far as the compiler knows:
// a context field read after a store is read again, and a field written
// byte by byte and read back as a word waits for the stores. So a walk
// reads what it needs from the context once, keeps what it changes in its
// own copies, and writes them back when it ends or hands the context to
// another renderer.
#pragma once

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "render/setup/device9/packed.h"
#include "render/setup/protocol.h"

constexpr DWORD SLOT_STQ = 0x0007;
constexpr DWORD CLASS2_OR = 0xc0000000u, CLASS2_AND = 0xc07f7f7fu;

// The colour masks of a call, (c | orMask) & andMask: the class-1 rule
// under alpha blending drops the alpha, class 2 halves the colour and pins
// the alpha, RF_OPAQUE_ALPHA forces it to 0xff otherwise.
struct ColourMasks {
  DWORD orMask, andMask;
  DWORD operator()(DWORD c) const { return (c | orMask) & andMask; }
};
inline ColourMasks MasksOf(const D3DContext* ctx, DWORD rf) {
  const DWORD o = rf & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0;
  if ((rf & RF_ALPHABLEND) && ctx->dwBlendClass == 1) return {o, CLASS1_MASK};
  if (ctx->dwBlendClass == 2) return {CLASS2_OR, CLASS2_AND};
  return {o, 0xffffffffu};
}

// --- Slot words ---

// An untextured slot: the burst word and X, Y, Z, four words (`w`: the
// vertex's first four words, or the vertex).
template <bool AA, typename Words>
QOVA_WRITER_INLINE void SendSlotXYZ(CommandWriter& cmd, DWORD slot, const Words& w) {
  Store4(cmd.Take(4), FirstAndXYZ<AA>(BurstTag(SlotGroup(slot), SLOT_XYZ), w));
}

// The same at screen size in a batch (memory the chip reads only once it
// is handed over): the vertex's first four words stored as they lie after
// the burst word, with no shift to make room for it. The fourth (rhw)
// lands on the word after the burst, so the caller writes at least one
// more word after it, which overwrites it.
QOVA_WRITER_INLINE void SendSlotXYZInBatch(CommandWriter& cmd, DWORD slot, const D3DTLVERTEX& v) {
  DWORD* p = cmd.Take(4);
  _mm_storeu_ps(reinterpret_cast<float*>(p + 1), VertexWords(v));
  p[0] = BurstTag(SlotGroup(slot), SLOT_XYZ);
}

// A textured slot's seven registers: S, T, Q, intensity, X, Y, Z.
template <bool AA, typename Words>
QOVA_WRITER_INLINE void SendSlotFull(CommandWriter& cmd, DWORD slot, const Words& w, SlotSTQ stq,
                                     float lum) {
  DWORD* p = cmd.Take(8);
  Store4(p, FirstAndThree(BurstTag(SlotGroup(slot), SLOT_STQSXYZ), stq));
  Store4(p + 4, FirstAndXYZ<AA>(Bits(lum), w));
}

// The same two in a batch, their vectors stored as they lie after the
// burst word: S, T, Q, Q, the intensity over the second Q, then X, Y, Z,
// rhw (X and Y doubled in the twins); rhw lands on the word after the
// slot, which the caller always overwrites with a later word. No shifts
// to make room for the burst word.
template <bool AA>
QOVA_WRITER_INLINE void SendSlotFullInBatch(CommandWriter& cmd, DWORD slot, __m128 w, SlotSTQ stq,
                                            float lum) {
  if constexpr (AA) {
    const __m128 doubled = _mm_mul_ps(w, _mm_set1_ps(2.0f));
    w = _mm_shuffle_ps(doubled, w, _MM_SHUFFLE(3, 2, 1, 0));  // 2x, 2y, z, rhw
  }
  DWORD* p = cmd.Take(8);
  _mm_storeu_ps(reinterpret_cast<float*>(p + 1), stq);
  std::memcpy(p + 4, &lum, sizeof lum);
  _mm_storeu_ps(reinterpret_cast<float*>(p + 5), w);
  p[0] = BurstTag(SlotGroup(slot), SLOT_STQSXYZ);
}
// A kept slot's S, T, Q in a batch: the second Q lands on the next word.
QOVA_WRITER_INLINE void SendSlotSTQInBatch(CommandWriter& cmd, DWORD slot, SlotSTQ stq) {
  DWORD* p = cmd.Take(4);
  _mm_storeu_ps(reinterpret_cast<float*>(p + 1), stq);
  p[0] = BurstTag(SlotGroup(slot), SLOT_STQ);
}

// A kept textured slot's S, T, Q.
QOVA_WRITER_INLINE void SendSlotSTQ(CommandWriter& cmd, DWORD slot, SlotSTQ stq) {
  Store4(cmd.Take(4), FirstAndThree(BurstTag(SlotGroup(slot), SLOT_STQ), stq));
}

// A FIFO charge of the triangle words that take one: the words of a batch
// (DMA path, `Paced` false) are never paced.
template <bool Paced>
QOVA_WRITER_INLINE void Pace(CommandWriter& cmd, LONG entries) {
  if constexpr (Paced) cmd.Charge(entries);
}
constexpr bool PACED = true, UNPACED = false;

// The room of a walk's drawn triangles: on the DMA path one batch runs as
// long as the triangles' own tests would pass, that is while the write
// pointer lies below the last place where a triangle's test (used +
// PRIMITIVE_ROOM < size) passes, and where the largest triangle still
// ends inside the batch's bound. So a batch ends where the per-triangle
// reservations would flush, not after a count worked out from the largest
// triangle (a mesh's triangles are mostly smaller, and the count ran out
// some times a sub-buffer); each triangle costs one comparison. Take()
// before a triangle's words: true when it lies in a batch, whose words are
// never paced; false when it has a reservation of its own (made here when
// `Reserves`, else by the caller). Done() after them.
template <bool Reserves>
class BasicWalkRoom {
 public:
  QOVA_WRITER_INLINE BasicWalkRoom(CommandWriter& cmd, const BoardBlock* board, DWORD largest)
      : cmd_(cmd), board_(board), largest_(largest) {}

  QOVA_WRITER_INLINE bool Take() {
    if (reinterpret_cast<FLATPTR>(cmd_.Take(0)) < limit_) return true;
    return Open();
  }
  // `moved`: the AGP window moved inside the triangle, which then went on
  // in a reservation of its own: the batch ends with it.
  QOVA_WRITER_INLINE void Done(bool batched, bool moved = false) {
    if (batched && !moved) return;
    cmd_.Commit();
    limit_ = 0;
  }

 private:
  static constexpr DWORD kBatchBytes = BATCH_MAX * PRIMITIVE_ROOM;

  // A new batch at the write pointer, or the next triangle's own
  // reservation when the sub-buffer has no room for a batch (or the path
  // is not DMA).
  QOVA_WRITER_INLINE bool Open() {
    cmd_.Commit();  // the test reads the write pointer
    const BoardBlock* b = board_;
    if (b->dwCommandPath == PATH_DMA) {
      const SubBufferEntry& e = b->subBuffers[b->dwCurSubBuffer & (MAX_SUB_BUFFERS - 1)];
      const auto p = reinterpret_cast<FLATPTR>(b->pWrite);
      const FLATPTR used = p - e.fpStart, size = e.fpEnd - e.fpStart;
      if (used < size && size - used > PRIMITIVE_ROOM) {
        cmd_.OpenPlaced<kBatchBytes>();
        const FLATPTR lastTest = e.fpEnd - PRIMITIVE_ROOM;  // a triangle below it passes
        const FLATPTR lastFit = p + (kBatchBytes - largest_) + 1;
        limit_ = lastTest < lastFit ? lastTest : lastFit;
        return true;
      }
    }
    if constexpr (Reserves) cmd_.Reserve<PRIMITIVE_ROOM>();
    limit_ = 0;
    return false;
  }

  CommandWriter& cmd_;
  const BoardBlock* board_;
  DWORD largest_;
  FLATPTR limit_ = 0;  // the open batch takes a triangle starting below it
};
using WalkRoom = BasicWalkRoom<true>;
// The same for a walk that reserves for a triangle outside a batch itself,
// through another writer.
using BatchRoomOnly = BasicWalkRoom<false>;

// --- Texture steps ---

// The per-call mip state: the texture, its level choice and the level last
// sent in this call (none at the start).
struct MipState {
  bool on = false;
  TextureRecord* tex = nullptr;
  MipChoice choice{};
  LONG level = -1;
};
inline MipState MipStateOf(const D3DContext* ctx, DWORD rf) {
  MipState m;
  m.on = (rf & RF_TEXTURE) && (rf & RF_MIPMAP);
  m.tex = ctx->lpLoadedTexture;
  if (m.on) m.choice = MipChoiceFor(ctx, m.tex);
  return m;
}

// What the texture steps read from the context, once per call.
struct TexSteps {
  float limitU, limitV;
  LONG periodsU, periodsV;
  DWORD wrap;  // the WRAP0 state
  float scaleU, scaleV;
  bool perspective;
  __m128 limits, negLimits;  // the re-base limits of u and v in lanes 0, 1
  // Q of a vertex without a branch: (rhw & qRhw) | qOne, where qRhw is all
  // ones and qOne 0 under RF_PERSPECTIVE, qRhw 0 and qOne 1.0 otherwise.
  __m128 qRhw, qOne;
  // The caller has found that no vertex of the call passes a limit and the
  // wrap rule is off (only for steps taken with UV_IF_MOVED).
  bool inside;
  // An untextured walk's, never read: left unset, so that such a call
  // spends no stores on it.
  TexSteps() {}
  explicit TexSteps(const D3DContext* ctx, DWORD rf)
      : limitU(ctx->fRebaseLimitU),
        limitV(ctx->fRebaseLimitV),
        periodsU(ctx->iRebaseU),
        periodsV(ctx->iRebaseV),
        wrap(ctx->dwRenderState[D3DRENDERSTATE_WRAP0]),
        scaleU(ctx->fTexScaleU),
        scaleV(ctx->fTexScaleV),
        perspective(rf & RF_PERSPECTIVE),
        limits(_mm_setr_ps(limitU, limitV, 0.0f, 0.0f)),
        negLimits(_mm_setr_ps(-limitU, -limitV, 0.0f, 0.0f)),
        qRhw(_mm_castsi128_ps(_mm_set1_epi32(perspective ? -1 : 0))),
        qOne(_mm_set1_ps(perspective ? 0.0f : 1.0f)),
        inside(false) {}
};

// What the re-base and the wrap rule moved in one triangle, as the bits of
// bTexAdjust: a moved coordinate is one whose bit pattern changed.
inline bool Moved(const float a[3], const float b[3]) {
  return ((Bits(a[0]) ^ Bits(b[0])) | (Bits(a[1]) ^ Bits(b[1])) | (Bits(a[2]) ^ Bits(b[2]))) != 0;
}
inline bool WrapMoved(float c[3]) {
  const float before[3] = {c[0], c[1], c[2]};
  WrapAxis(c);
  return Moved(c, before);
}
// The marks as the bits of bTexAdjust (as one word) they set: the wrap
// marks (TEX_ADJUST_WRAPPED_U and _V) and the re-base mark.
using TexMarks = DWORD;
// bTexAdjust (as one word) after a triangle's marks: the wrap marks
// replaced, the re-base mark set (never cleared by the marks).
inline DWORD Marked(DWORD adjust, TexMarks m) { return (adjust & ~TEX_ADJUST_WRAP_MARKS) | m; }

// A vertex's u and v in lanes 0 and 1.
inline __m128 TexUV(const D3DTLVERTEX& v) {
  static_assert(offsetof(D3DTLVERTEX, tu) + 4 == offsetof(D3DTLVERTEX, tv));
  return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v.tu)));
}

// A triangle's u and v: vertex k's in lanes 0 and 1 of uv[k].
struct TriangleUV {
  __m128 uv[3];
};

// The re-base and the wrap rule one coordinate at a time, in the order
// given: the rare triangles the re-base moves or the wrap rule may move.
// Its arguments in registers: a walk's loop that pushes arguments for a
// call gives up the frame pointer's register.
__attribute__((regparm(3))) TexMarks AdjustTexCoordsSlowly(const TexSteps& x, TriangleUV& c);

// The re-base and the wrap rule on the u and v of a triangle's vertices, in
// the order given; what they moved. Both axes are tested at once, as the
// one-at-a-time rule would: the largest of three is the first, replaced by
// each later one that is greater (maxps(later, so far)); likewise the
// smallest; a coordinate moves only when one of them passes a limit or
// the wrap rule is on. `c` receives the coordinates as the steps leave
// them; with `MovedOnly`, only when the steps may have moved one (the
// caller reads a vertex's own where the marks are 0).
constexpr bool UV_IF_MOVED = true;
template <bool MovedOnly = false>
QOVA_WRITER_INLINE TexMarks AdjustTexCoords(const TexSteps& x, const D3DTLVERTEX* const v[3],
                                            TriangleUV& c) {
  if (MovedOnly && x.inside) return 0;
  __m128 uv[3];
  for (int k = 0; k < 3; ++k) uv[k] = TexUV(*v[k]);
  const __m128 hi = _mm_max_ps(uv[2], _mm_max_ps(uv[1], uv[0]));
  const __m128 lo = _mm_min_ps(uv[2], _mm_min_ps(uv[1], uv[0]));
  const __m128 out = _mm_or_ps(_mm_cmpge_ps(hi, x.limits), _mm_cmple_ps(lo, x.negLimits));
  const bool still = (_mm_movemask_ps(out) & 3) == 0 && (x.wrap & (WRAP_U | WRAP_V)) == 0;
  if (!still || !MovedOnly)
    for (int k = 0; k < 3; ++k) c.uv[k] = uv[k];
  if (still) return 0;
  return AdjustTexCoordsSlowly(x, c);
}

// The render flags a walk's loop is compiled for: textured or not, Gouraud
// or flat, and on untextured triangles the specular added to the colour
// (the textured intensities follow RF_SPECULAR at run time: a few floats a
// triangle). WithWalkForm(rf, fn) calls fn with the form of rf as a
// constant; WithOutlineForm, for the wireframe and point walkers, leaves
// the specular add to run time too.
constexpr DWORD WALK_FORM = RF_TEXTURE | RF_GOURAUD | RF_SPECULAR;
template <DWORD Form>
using WalkFormOf = std::integral_constant<DWORD, Form>;
template <typename Fn>
inline void WithWalkForm(DWORD rf, Fn&& fn) {
  constexpr DWORD T = RF_TEXTURE, G = RF_GOURAUD, S = RF_SPECULAR;
  switch (rf & (rf & T ? T | G : WALK_FORM)) {
    case 0: return fn(WalkFormOf<0>{});
    case G: return fn(WalkFormOf<G>{});
    case S: return fn(WalkFormOf<S>{});
    case G | S: return fn(WalkFormOf<G | S>{});
    case T: return fn(WalkFormOf<T>{});
    default: return fn(WalkFormOf<T | G>{});
  }
}
template <typename Fn>
inline void WithOutlineForm(DWORD rf, Fn&& fn) {
  constexpr DWORD T = RF_TEXTURE, G = RF_GOURAUD;
  switch (rf & (T | G)) {
    case 0: return fn(WalkFormOf<0>{});
    case G: return fn(WalkFormOf<G>{});
    case T: return fn(WalkFormOf<T>{});
    default: return fn(WalkFormOf<T | G>{});
  }
}

// A textured triangle's u and v after its texture steps (re-based and
// wrapped): vertex k's (v, the k-th of the order the steps were given) in
// lanes 0 and 1 of c.uv[k]. Its S, T, Q and its slots' intensities come
// from the call (DrawPrimCall::STQ and Lum), which holds the scale of the
// triangle's level: the frame holds only what differs from triangle to
// triangle.
struct TexFrame {
  TriangleUV c;
};

// A mip level to be chosen from the triangle's areas.
constexpr LONG MIP_CHOOSE = -1;

// What a walk's triangles share within one call: the flags, the colour
// masks, the draw word (DRAW_STIPPLE on every triangle under
// RF_STIPPLEDALPHA), the texture steps and the mip state, and the copies of
// bTexAdjust (as one word) and of the stipple level. Store() writes the
// copies back; Load() reads them again after another renderer ran.
class DrawPrimCall {
 public:
  void Store() {
    StoreAdjust(ctx_, adjust_);
    ctx_->dwStippleLevel = stipple_;
  }
  void Load() {
    adjust_ = AdjustWord(ctx_);
    stipple_ = ctx_->dwStippleLevel;
  }
  // No vertex of the call passes a re-base limit and the wrap rule is off
  // (its coordinates tested before the walk): the steps taken with
  // UV_IF_MOVED test none.
  void KnowUVInside() { tex_.inside = true; }

 protected:
  // `Form`: the render flags the walk's loop is compiled for
  // (WithWalkForm); the texture steps are read only for a textured form.
  template <DWORD Form>
  DrawPrimCall(D3DContext* ctx, WalkFormOf<Form>)
      : ctx_(ctx),
        rf_(ctx->dwRenderFlags),
        masks_(MasksOf(ctx, rf_)),
        draw_(ctx->dwDrawCommand | DRAW_AREA | (rf_ & RF_STIPPLEDALPHA ? DRAW_STIPPLE : 0)),
        cullMode_(ctx->dwCullMode),
        tex_(Form & RF_TEXTURE ? TexSteps(ctx, rf_) : TexSteps()),
        scale_(Form & RF_TEXTURE ? _mm_setr_ps(tex_.scaleU, tex_.scaleV, 0.0f, 0.0f)
                                 : _mm_setzero_ps()),
        mip_(Form & RF_TEXTURE ? MipStateOf(ctx, rf_) : MipState{}) {
    Load();
  }

  // A vertex's colour before the masks, and as the slots receive it: its
  // specular added in the untextured forms with RF_SPECULAR, then masked.
  template <DWORD Form>
  static DWORD BaseColour(const D3DTLVERTEX& v) {
    if constexpr ((Form & RF_SPECULAR) && !(Form & RF_TEXTURE))
      return SaturatingSpecularAdd(v.color, v.specular);
    return v.color;
  }
  template <DWORD Form>
  DWORD Colour(const D3DTLVERTEX& v) const {
    return masks_(BaseColour<Form>(v));
  }

  // The stipple pattern of V1's alpha when the chip holds another.
  QOVA_WRITER_INLINE void Stipple(CommandWriter& cmd, DWORD v1Colour) {
    if (rf_ & RF_STIPPLEDALPHA) SendStipplePattern(stipple_, cmd, v1Colour);
  }

  // Records the marks of a triangle in the bTexAdjust copy.
  void Mark(TexMarks m) { adjust_ = Marked(adjust_, m); }

  // S, T, Q of a vertex from u and v (lanes 0, 1) and its rhw, at the scale
  // of the triangle last stepped: the products of STQOf, with Q chosen
  // without a branch (one more product, by 1.0, without RF_PERSPECTIVE).
  SlotSTQ STQOfUV(__m128 uv, const D3DTLVERTEX& v) const {
    const __m128 st = _mm_mul_ps(uv, scale_);
    const __m128 q = _mm_or_ps(_mm_and_ps(_mm_load1_ps(&v.rhw), tex_.qRhw), tex_.qOne);
    return _mm_shuffle_ps(_mm_mul_ps(st, q), q, _MM_SHUFFLE(0, 0, 1, 0));
  }

  // S, T, Q of vertex k (v) of the triangle TexCoords last stepped, at its
  // level's scale.
  SlotSTQ STQ(const TexFrame& f, int k, const D3DTLVERTEX& v) const {
    return STQOfUV(f.c.uv[k], v);
  }
  // The same of a vertex that carries its u and v as the steps left them.
  SlotSTQ STQ(const D3DTLVERTEX& v) const { return STQOfUV(TexUV(v), v); }
  // The intensity of a slot whose vertex is v, in a triangle whose first
  // vertex (in the order its steps were given) is v0: v's specular
  // luminance under RF_GOURAUD, v0's otherwise, 0 without RF_SPECULAR.
  // Worked out for the slots sent only.
  // (The luminance laid out of the slot's way: the slot without it then
  // takes no jump.)
  template <DWORD Form>
  float Lum(const D3DTLVERTEX& v, const D3DTLVERTEX& v0) const {
    if (rf_ & RF_SPECULAR) [[unlikely]]
      return SpecularLuminance((Form & RF_GOURAUD ? v : v0).specular);
    return 0.0f;
  }

  // The texture steps of a textured triangle's vertices, in the order
  // given: re-base, wrap, the level (its words sent when it changes) and its
  // scale; S, T, Q and the intensities follow on demand (STQ and Lum, for
  // the slots sent). `a` is the triangle's undoubled area; the level is
  // chosen from it unless `given` names one. Returns the marks of the
  // re-base and the wrap rule; `moved` is set when the AGP window moved.
  // `LevelSent`: the caller has found that `given` is the level last sent,
  // so no level words are compiled in. `MovedOnly`: f holds the
  // coordinates only where the marks are not 0 (AdjustTexCoords).
  template <DWORD Form, bool LevelSent = false, bool MovedOnly = false>
  QOVA_WRITER_INLINE TexMarks TexCoords(CommandWriter& cmd, const D3DTLVERTEX* const v[3], float a,
                                        TexFrame& f, LONG given, bool& moved) {
    const TexMarks marks = AdjustTexCoords<MovedOnly>(tex_, v, f.c);
    if (mip_.on) {
      const LONG l = given >= 0 ? given : SelectMipLevel(mip_.choice, a, *v[0], *v[1], *v[2]);
      if (!LevelSent && l != mip_.level) {
        mip_.level = l;
        adjust_ |= TexAdjustBit(TEX_ADJUST_LEVEL);
        SendLevelWords(ctx_, cmd, mip_.tex, l, [&moved] { moved = true; });
      }
      const TextureLevel& level = mip_.tex->TexLevels[l];
      scale_ = _mm_setr_ps(level.fLevelScaleU, level.fLevelScaleV, 0.0f, 0.0f);
    }
    return marks;
  }

  // The bytes of the largest triangle of a solid walk's call, for the
  // batches, from the words of its three vertex bursts: at most 53 words
  // (level words 6, vertex bursts 24, fog 6, stipple 9, colours 6, draw 2).
  DWORD LargestBytes(DWORD slotWords) const {
    DWORD words = (mip_.on ? 6 : 0) + slotWords + 2;
    if (rf_ & RF_FOG) words += 6;
    if (rf_ & RF_STIPPLEDALPHA) words += STIPPLE_ROWS + 1;
    words += rf_ & RF_GOURAUD ? 6 : 2;
    return 4 * words;
  }

  D3DContext* ctx_;
  DWORD rf_;
  ColourMasks masks_;
  DWORD draw_;
  DWORD cullMode_;
  TexSteps tex_;
  // The scale of the triangle last stepped in lanes 0, 1: fTexScaleU and
  // fTexScaleV, or its level's with mipmapping.
  __m128 scale_;
  MipState mip_;
  DWORD adjust_;   // bTexAdjust for the call
  DWORD stipple_;  // dwStippleLevel for the call
};

// --- Walks ---

// The triangles of a strip, fan or list walk, V(i) through the index array
// or in order; a vertex past the array is null and drops its triangles.
struct WalkVertices {
  const D3DTLVERTEX* base;
  const WORD* indices;
  DWORD limit;  // vertices in the array
  const D3DTLVERTEX* operator()(DWORD i) const {
    const DWORD k = indices ? indices[i] : i;
    return k < limit ? base + k : nullptr;
  }
};

// The walk's cull rule on a triangle in walk order: the cull rule, on the
// area negated for an odd strip triangle (`flip`), whose vertices run the
// other way round.
inline bool WalkCulled(DWORD cullMode, float a, bool flip) {
  return CullDrops(cullMode, flip ? -a : a);
}

// A walker, its antialias twin and the four adaptors that put them into
// the DrawPrimitive slots, from one template over the doubling:
// impl<AA>(ctx, type, vertex count, vertices).
#define QOVA_WALKER_TWINS(name, impl)                                                            \
  void WINAPI name(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,                     \
                   const WORD* indices) {                                                        \
    impl<SCREEN>(ctx, data->PrimitiveType, data->dwNumVertices,                                  \
                 {static_cast<const D3DTLVERTEX*>(data->lpvVertices), indices,                   \
                  indices ? 0x10000u : data->dwNumVertices});                                    \
  }                                                                                              \
  void WINAPI name##AA(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,                 \
                       const WORD* indices) {                                                    \
    impl<DOUBLED>(ctx, data->PrimitiveType, data->dwNumVertices,                                 \
                  {static_cast<const D3DTLVERTEX*>(data->lpvVertices), indices,                  \
                   indices ? 0x10000u : data->dwNumVertices});                                   \
  }                                                                                              \
  void WINAPI DrawPrim##name(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {               \
    name(ctx, data, nullptr);                                                                    \
  }                                                                                              \
  void WINAPI DrawPrim##name##AA(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {           \
    name##AA(ctx, data, nullptr);                                                                \
  }                                                                                              \
  void WINAPI DrawIndexedPrim##name(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) { \
    impl<SCREEN>(ctx, data->PrimitiveType, data->dwNumIndices,                                   \
                 {static_cast<const D3DTLVERTEX*>(data->lpvVertices), data->lpwIndices,          \
                  data->dwNumVertices});                                                         \
  }                                                                                              \
  void WINAPI DrawIndexedPrim##name##AA(D3DContext* ctx,                                         \
                                        D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {              \
    impl<DOUBLED>(ctx, data->PrimitiveType, data->dwNumIndices,                                  \
                  {static_cast<const D3DTLVERTEX*>(data->lpvVertices), data->lpwIndices,         \
                   data->dwNumVertices});                                                        \
  }
