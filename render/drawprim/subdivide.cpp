// TriSubdivideAlpha: the chip draws a triangle with one alpha, its first
// vertex's. A run of triangles whose vertex alphas differ is cut along
// lines of equal alpha into bands, each band triangle again led by a vertex
// of its band's alpha, so the bands approximate the alpha ramp in steps;
// the band list (render/drawprim/bands.h) then goes to TriSubdivided.
//
// Per triangle: s = |area| / 16384 held to 1/32 .. 1/2 (twice the area in
// pixels, so small triangles get few bands), each vertex's scaled alpha
// a = alpha x s and its band number q = a rounded to 1/4096, whole part.
// One cut line lies at every whole number between the lowest and highest
// q; the long vertex of a cut lies on the edge A-C, the short one on A-B
// or B-C (A, B, C the vertices by band number). Equal band numbers pass
// the triangle through unchanged.
//
// The buffers belong to the display (DriverBlock) and are kept from call to
// call, grown to twice the need and never shrunk, so a program drawing
// frame after frame stops allocating after its first frames. Their growth
// is bounded (BAND_LIST_WORD_LIMIT, BAND_VERTEX_LIMIT): a run that would
// pass either ends before the triangle that would, and the caller's walk
// hands that triangle off again. When the shared heap cannot give a block,
// the rest of the list is drawn in one piece by TriIndexedUnbanded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/globals.h"
#include "render/drawprim/bands.h"
#include "render/drawprim/renderers.h"
#include "render/drawprim/walk.h"

namespace {

constexpr float AREA_TO_SCALE = 1.0f / 16384.0f;
constexpr float SCALE_MIN = 1.0f / 32.0f, SCALE_MAX = 0.5f;
// Added to a scaled alpha, it leaves the alpha rounded to 1/4096 (the
// sum's last mantissa bit) with the whole part in bits 12-21.
constexpr float BAND_ROUNDING = 2048.0f;
constexpr DWORD BAND_FRACTION_BITS = 12, BAND_NUMBER_MASK = 0x3ff;
// Colours are walked in 8.8 fixed point, steps in 2^-14.
constexpr float COLOUR_STEP_ONE = 16384.0f;
constexpr DWORD COLOUR_STEP_SHIFT = 14;

inline DWORD BandNumber(float scaledAlpha) {
  const float t = scaledAlpha + BAND_ROUNDING;
  return (Bits(t) >> BAND_FRACTION_BITS) & BAND_NUMBER_MASK;
}

// The display's two scratch buffers: pointer and capacity (bytes) are
// stored together, after an allocation that succeeded.
class Scratch {
 public:
  explicit Scratch(DriverBlock* block) : b_(block) {}
  WORD* Words() const { return static_cast<WORD*>(b_->lpScratchIndices); }
  D3DTLVERTEX* Vertices() const { return static_cast<D3DTLVERTEX*>(b_->lpScratchVertices); }

  // Room for `words` list words, the first `kept` of them carried over.
  bool FitWords(DWORD words, DWORD kept) {
    return Fit(b_->lpScratchIndices, b_->dwScratchIndicesCapacity, words * sizeof(WORD),
               kept * sizeof(WORD));
  }
  bool FitVertices(DWORD count, DWORD kept) {
    return Fit(b_->lpScratchVertices, b_->dwScratchVerticesCapacity, count * sizeof(D3DTLVERTEX),
               kept * sizeof(D3DTLVERTEX));
  }

 private:
  // When the buffer holds fewer than `need` bytes, a block of twice the
  // need replaces it; the first `kept` bytes move over.
  static bool Fit(void*& buffer, DWORD& capacity, DWORD need, DWORD kept) {
    if (capacity >= need) return true;
    void* grown = HeapAlloc(g.SharedHeap, 0, 2 * need);
    if (!grown) return false;
    if (buffer) {
      std::memcpy(grown, buffer, kept);
      HeapFree(g.SharedHeap, 0, buffer);
    }
    buffer = grown;
    capacity = 2 * need;
    return true;
  }
  DriverBlock* b_;
};
static_assert(sizeof(D3DTLVERTEX) == 32);

// A vertex of the triangle being cut with its scaled alpha and band number.
struct Corner {
  const D3DTLVERTEX* v;
  float a;
  DWORD q;
  WORD index;
};

// A, B, C of a cut (qA <= qB <= qC, ties as the table below), and whether
// that order is an odd permutation of the triangle's: the band triangles
// then exchange their second and third index to keep the winding.
struct CutOrder {
  int a, b, c;
  bool mirrored;
};
inline CutOrder OrderOf(const DWORD q[3]) {
  if (q[0] == q[1]) return q[0] < q[2] ? CutOrder{0, 1, 2, false} : CutOrder{2, 0, 1, false};
  if (q[1] == q[2]) return q[1] < q[0] ? CutOrder{2, 1, 0, true} : CutOrder{0, 1, 2, false};
  if (q[0] == q[2]) return q[0] < q[1] ? CutOrder{2, 0, 1, false} : CutOrder{1, 0, 2, true};
  int o[3] = {0, 1, 2};
  std::sort(o, o + 3, [&](int x, int y) { return q[x] < q[y]; });
  // Even permutations of (0, 1, 2) are its rotations.
  return {o[0], o[1], o[2], o[1] != (o[0] + 1) % 3};
}

// A whole number as RoundEven leaves it, as a 64-bit integer: below 2^31
// through the processor's 32-bit conversion (a 64-bit one is a library
// call on the 32-bit processor), the same value.
inline int64_t WholeToInt64(float x) {
  return std::fabs(x) < 2147483648.0f ? int64_t{static_cast<int32_t>(x)} : static_cast<int64_t>(x);
}
// a x b in 64 bits; one 32 x 32 multiplication when b fits 32 bits.
inline int64_t Times(LONG a, int64_t b) {
  if (b == static_cast<int32_t>(b)) return int64_t{a} * int64_t{static_cast<int32_t>(b)};
  return int64_t{a} * b;
}

// The values a cut walks along one edge P-Q, one whole alpha step a level:
// position, depth, 1/w and the perspective texture coordinates as floats,
// the colour and specular bytes in 8.8 fixed point. The floats are walked
// as vectors, lane by lane the same single-precision steps: (sx, sy, sz,
// rhw) and (rhw tu, rhw tv); the bytes as eight 32-bit lanes, the colour's
// and the specular's blue, green, red, alpha (the order they are packed
// back in).
class EdgeWalk {
 public:
  // The edge's first level is qP + 1.
  void Start(const Corner& p, const Corner& q) {
    const float r = 1.0f / (q.a - p.a);
    const float f = static_cast<float>(p.q + 1) - p.a;
    const __m128 vr = _mm_set1_ps(r), vf = _mm_set1_ps(f);
    const __m128 fromA = VertexWords(*p.v), toA = VertexWords(*q.v);
    const __m128 fromB = PerspectiveUV(*p.v), toB = PerspectiveUV(*q.v);
    stepA_ = _mm_mul_ps(_mm_sub_ps(toA, fromA), vr);
    stepB_ = _mm_mul_ps(_mm_sub_ps(toB, fromB), vr);
    valueA_ = _mm_add_ps(fromA, _mm_mul_ps(vf, stepA_));
    valueB_ = _mm_add_ps(fromB, _mm_mul_ps(vf, stepB_));
    // The products of a small triangle's steps (r up to 32, k up to 2^19)
    // pass 32 bits: they are formed in 64.
    const int64_t k = WholeToInt64(RoundEven(COLOUR_STEP_ONE * r));
    const int64_t kf = WholeToInt64(RoundEven(COLOUR_STEP_ONE * f));
    LONG step[kBytes], start[kBytes];
    if (k == static_cast<int32_t>(k) && kf == static_cast<int32_t>(kf)) {
      // Both factors fit 32 bits (all but the thinnest bands): each product
      // is one 32 x 32 multiplication, the test made once for the edge.
      const auto k32 = static_cast<int32_t>(k), kf32 = static_cast<int32_t>(kf);
      for (int i = 0; i < kBytes; ++i) {
        const LONG from8 = ByteOf(*p.v, i) << 8, to8 = ByteOf(*q.v, i) << 8;
        step[i] = static_cast<LONG>(int64_t{to8 - from8} * k32 >> COLOUR_STEP_SHIFT);
        start[i] = from8 + static_cast<LONG>(int64_t{step[i]} * kf32 >> COLOUR_STEP_SHIFT);
      }
    } else {
      for (int i = 0; i < kBytes; ++i) {
        const LONG from8 = ByteOf(*p.v, i) << 8, to8 = ByteOf(*q.v, i) << 8;
        step[i] = static_cast<LONG>(Times(to8 - from8, k) >> COLOUR_STEP_SHIFT);
        start[i] = from8 + static_cast<LONG>(Times(step[i], kf) >> COLOUR_STEP_SHIFT);
      }
    }
    colour_ = _mm_setr_epi32(start[0], start[1], start[2], start[3]);
    specular_ = _mm_setr_epi32(start[4], start[5], start[6], start[7]);
    colourStep_ = _mm_setr_epi32(step[0], step[1], step[2], step[3]);
    specularStep_ = _mm_setr_epi32(step[4], step[5], step[6], step[7]);
  }

  // The current level's vertex, then on to the next level.
  void Emit(D3DTLVERTEX& out) {
    static_assert(offsetof(D3DTLVERTEX, color) == 16 && offsetof(D3DTLVERTEX, specular) == 20 &&
                  offsetof(D3DTLVERTEX, tu) == 24 && offsetof(D3DTLVERTEX, tv) == 28);
    auto* o = reinterpret_cast<BYTE*>(&out);
    _mm_storeu_ps(reinterpret_cast<float*>(o), valueA_);  // sx, sy, sz, rhw
    // tu, tv: rhw tu / rhw and rhw tv / rhw.
    const __m128 uv =
        _mm_div_ps(valueB_, _mm_shuffle_ps(valueA_, valueA_, _MM_SHUFFLE(3, 3, 3, 3)));
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 24), uv);
    // A walked byte that overshoots its ends (the last cut can lie a
    // rounding step past the edge) stays at 0 or 255 rather than wrapping:
    // clamp(x, 0, 0xffff) >> 8 is clamp(x >> 8, 0, 255), the two saturating
    // packs.
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(colour_, 8), _mm_srai_epi32(specular_, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm_packus_epi16(words, words));
    valueA_ = _mm_add_ps(valueA_, stepA_);
    valueB_ = _mm_add_ps(valueB_, stepB_);
    colour_ = _mm_add_epi32(colour_, colourStep_);
    specular_ = _mm_add_epi32(specular_, specularStep_);
  }

 private:
  static constexpr int kBytes = 8;
  // rhw x tu and rhw x tv in lanes 0 and 1.
  static __m128 PerspectiveUV(const D3DTLVERTEX& v) {
    const __m128 uv = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v.tu)));
    return _mm_mul_ps(_mm_load1_ps(&v.rhw), uv);
  }
  // Bytes 0-3: colour blue, green, red, alpha; 4-7 the specular's.
  static LONG ByteOf(const D3DTLVERTEX& v, int i) {
    const DWORD w = i < 4 ? v.color : v.specular;
    return static_cast<LONG>((w >> (8 * (i & 3))) & 0xff);
  }
  // Zero until Start (a cut starts only the edges it walks).
  __m128 valueA_{}, valueB_{}, stepA_{}, stepB_{};
  __m128i colour_{}, specular_{}, colourStep_{}, specularStep_{};
};

// One call's band list in the scratch buffers.
class BandList {
 public:
  BandList(DriverBlock* block, bool mipWord) : scratch_(block), perTriangle_(mipWord ? 4 : 3) {}

  // Room for `triangles` more band triangles and `vertices` more band
  // vertices. kLimit: the list would pass its bounds (the run ends before
  // this triangle); kNoMemory: the heap failed.
  enum Fit { kFits, kLimit, kNoMemory };
  Fit Make(DWORD triangles, DWORD vertices) {
    const DWORD words = words_ + triangles * perTriangle_, made = made_ + vertices;
    if (words > BAND_LIST_WORD_LIMIT || made > BAND_VERTEX_LIMIT) return kLimit;
    if (!scratch_.FitWords(words, words_)) return kNoMemory;
    if (vertices && !scratch_.FitVertices(made, made_)) return kNoMemory;
    return kFits;
  }
  // The set-up room: two words per index, within the list's bound.
  bool Prepare(DWORD indices) {
    return scratch_.FitWords(2 * std::min(indices, BAND_LIST_WORD_LIMIT / 2), 0);
  }

  void Triangle(WORD a, WORD b, WORD c, LONG level, bool mirrored) {
    Cursor cursor = At();
    cursor.Triangle(a, b, c, level, mirrored);
    Advance(1, 0);
  }
  DWORD Made() const { return made_; }

  // Where the next band triangles and band vertices go: the buffers stay
  // where Make left them, so a cut writes through the cursor and the list
  // counts its triangles and vertices afterwards (Advance).
  struct Cursor {
    WORD* words;
    D3DTLVERTEX* vertices;
    DWORD perTriangle;
    void Triangle(WORD a, WORD b, WORD c, LONG level, bool mirrored) {
      words[0] = a;
      words[1] = mirrored ? c : b;
      words[2] = mirrored ? b : c;
      if (perTriangle == 4) words[3] = static_cast<WORD>(level);
      words += perTriangle;
    }
  };
  Cursor At() const {
    return {scratch_.Words() + words_, scratch_.Vertices() + made_, perTriangle_};
  }
  void Advance(DWORD triangles, DWORD vertices) {
    words_ += triangles * perTriangle_;
    entries_ += 3 * triangles;
    made_ += vertices;
  }

  void Draw(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data, bool aa) const {
    if (entries_ == 0) return;
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA bands = *data;
    bands.dwNumIndices = entries_;
    (aa ? TriSubdividedAA : TriSubdivided)(ctx, &bands, scratch_.Words(), scratch_.Vertices());
  }

 private:
  Scratch scratch_;
  DWORD perTriangle_;
  DWORD words_ = 0, entries_ = 0, made_ = 0;
};

// The band triangles of one cut, lowest band first: 2n band vertices and
// 2n + 1 triangles for n = qC - qA cut lines.
void Cut(BandList& list, const Corner& A, const Corner& B, const Corner& C, LONG level,
         bool mirrored) {
  const DWORD n = C.q - A.q, atB = B.q - A.q;  // the cut line through B's band
  const DWORD base = list.Made();
  BandList::Cursor to = list.At();
  // Cut line j's long vertex is band vertex 2 j, its short one 2 j + 1.
  // Each edge is walked in a loop of its own: the eight vectors of one walk
  // nearly fill the processor's vector registers, two walks side by side
  // would keep half their values in memory.
  D3DTLVERTEX* const made = to.vertices;
  {
    EdgeWalk ac;
    ac.Start(A, C);
    for (DWORD j = 0; j < n; ++j) ac.Emit(made[2 * j]);
  }
  if (atB > 0) {
    EdgeWalk ab;
    ab.Start(A, B);
    for (DWORD j = 0; j < atB; ++j) ab.Emit(made[2 * j + 1]);
  }
  if (atB < n) {
    EdgeWalk bc;
    bc.Start(B, C);
    for (DWORD j = atB; j < n; ++j) bc.Emit(made[2 * j + 1]);
  }
  to.vertices += 2 * n;
  auto L = [base](DWORD j) { return BandVertexWord(base + 2 * j); };
  auto S = [base](DWORD j) { return BandVertexWord(base + 2 * j + 1); };
  auto tri = [&](WORD a, WORD b, WORD c) { to.Triangle(a, b, c, level, mirrored); };
  if (atB == 0) {
    tri(B.index, L(0), A.index);
    tri(B.index, S(0), L(0));
  } else {
    tri(A.index, S(0), L(0));
  }
  for (DWORD j = 1; j < n; ++j) {
    if (j == atB) {
      tri(B.index, L(j - 1), S(j - 1));
      tri(B.index, L(j), L(j - 1));
      tri(B.index, S(j), L(j));
    } else {
      tri(S(j - 1), L(j), L(j - 1));
      tri(S(j - 1), S(j), L(j));
    }
  }
  if (atB == n) {
    tri(B.index, L(n - 1), S(n - 1));
    tri(B.index, C.index, L(n - 1));
  } else {
    tri(C.index, L(n - 1), S(n - 1));
  }
  list.Advance(2 * n + 1, 2 * n);
}

template <bool AA>
DWORD SubdivideAlpha(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                     const WORD* first) {
  const DWORD n = data->dwNumIndices - data->dwNumIndices % 3;
  if (n == 0) return 0;
  const DWORD rf = ctx->dwRenderFlags;
  const bool mipWord = (rf & RF_TEXTURE) && (rf & RF_MIPMAP);
  const MipChoice choice = mipWord ? MipChoiceFor(ctx, ctx->lpLoadedTexture) : MipChoice{};
  const auto* vertices = static_cast<const D3DTLVERTEX*>(data->lpvVertices);
  const DWORD numVertices = data->dwNumVertices;
  const DWORD cullMode = ctx->dwCullMode;
  const TexSteps steps(ctx, rf);
  // bTexAdjust for the run, stored back before another renderer runs.
  DWORD adjust = AdjustWord(ctx);
  auto unbanded = [&] {
    StoreAdjust(ctx, adjust);
    (AA ? TriIndexedUnbandedAA : TriIndexedUnbanded)(ctx, data, first, n);
    return n;
  };

  BandList list(ctx->lpDriverBlock, mipWord);
  if (!list.Prepare(n)) return unbanded();
  DWORD pos = 0;
  for (; pos < n; pos += 3) {
    const DWORD idx[3] = {first[pos], first[pos + 1], first[pos + 2]};
    if (idx[0] >= numVertices || idx[1] >= numVertices || idx[2] >= numVertices) continue;
    const D3DTLVERTEX* v[3] = {vertices + idx[0], vertices + idx[1], vertices + idx[2]};
    const float ar = TriangleSignedArea(*v[0], *v[1], *v[2]);
    if (CullDrops(cullMode, ar)) continue;
    const DWORD alpha = v[0]->color >> 24;
    if ((v[1]->color >> 24) == alpha && (v[2]->color >> 24) == alpha) break;
    if (!BandIndices(idx)) break;  // left to the caller's walk, drawn in one piece

    const float s = std::clamp(std::fabs(ar) * AREA_TO_SCALE, SCALE_MIN, SCALE_MAX);
    Corner k[3];
    DWORD q[3];
    for (int i = 0; i < 3; ++i) {
      const float a = static_cast<float>(v[i]->color >> 24) * s;
      q[i] = BandNumber(a);
      k[i] = {v[i], a, q[i], static_cast<WORD>(idx[i])};
    }
    // An infinite area has no cut lines to place: passed through.
    const bool cut = !(q[0] == q[1] && q[1] == q[2]) && std::isfinite(ar);
    const CutOrder o = cut ? OrderOf(q) : CutOrder{0, 1, 2, false};
    const DWORD cuts = cut ? k[o.c].q - k[o.a].q : 0;
    const BandList::Fit fit = list.Make(2 * cuts + 1, 2 * cuts);
    if (fit == BandList::kLimit) break;
    if (fit == BandList::kNoMemory) return unbanded();

    // The texture marks and the level, from the vertices in cut order.
    const D3DTLVERTEX* ordered[3] = {k[o.a].v, k[o.b].v, k[o.c].v};
    TriangleUV uv;
    adjust = Marked(adjust, AdjustTexCoords<UV_IF_MOVED>(steps, ordered, uv));
    const LONG level =
        mipWord ? SelectMipLevel(choice, ar, *ordered[0], *ordered[1], *ordered[2]) : 0;
    if (cut)
      Cut(list, k[o.a], k[o.b], k[o.c], level, o.mirrored);
    else
      list.Triangle(k[0].index, k[1].index, k[2].index, level, false);
  }
  StoreAdjust(ctx, adjust);
  list.Draw(ctx, data, AA);
  return pos;
}

}  // namespace

DWORD TriSubdivideAlpha(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                        const WORD* first) {
  return SubdivideAlpha<SCREEN>(ctx, data, first);
}
DWORD TriSubdivideAlphaAA(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                          const WORD* first) {
  return SubdivideAlpha<DOUBLED>(ctx, data, first);
}
