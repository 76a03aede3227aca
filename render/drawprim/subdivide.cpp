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

// The values a cut walks along one edge P-Q, one whole alpha step a level:
// position, depth, 1/w and the perspective texture coordinates as floats,
// the colour and specular bytes in 8.8 fixed point.
class EdgeWalk {
 public:
  // The edge's first level is qP + 1.
  void Start(const Corner& p, const Corner& q) {
    const float r = 1.0f / (q.a - p.a);
    const float f = static_cast<float>(p.q + 1) - p.a;
    float from[kFloats], to[kFloats];
    FloatsOf(*p.v, from);
    FloatsOf(*q.v, to);
    for (int i = 0; i < kFloats; ++i) {
      step_[i] = (to[i] - from[i]) * r;
      value_[i] = from[i] + f * step_[i];
    }
    // The products of a small triangle's steps (r up to 32, k up to 2^19)
    // pass 32 bits: they are formed in 64.
    const auto k = static_cast<int64_t>(RoundEven(COLOUR_STEP_ONE * r));
    const auto kf = static_cast<int64_t>(RoundEven(COLOUR_STEP_ONE * f));
    for (int i = 0; i < kBytes; ++i) {
      const LONG from8 = ByteOf(*p.v, i) << 8, to8 = ByteOf(*q.v, i) << 8;
      colourStep_[i] =
          static_cast<LONG>((static_cast<int64_t>(to8 - from8) * k) >> COLOUR_STEP_SHIFT);
      colour_[i] = from8 + static_cast<LONG>((kf * colourStep_[i]) >> COLOUR_STEP_SHIFT);
    }
  }

  // The current level's vertex, then on to the next level.
  void Emit(D3DTLVERTEX& out) {
    out.sx = value_[0];
    out.sy = value_[1];
    out.sz = value_[2];
    out.rhw = value_[3];
    out.tu = value_[4] / value_[3];
    out.tv = value_[5] / value_[3];
    out.color = Packed(0);
    out.specular = Packed(4);
    for (int i = 0; i < kFloats; ++i) value_[i] += step_[i];
    for (int i = 0; i < kBytes; ++i) colour_[i] += colourStep_[i];
  }

 private:
  static constexpr int kFloats = 6, kBytes = 8;
  static void FloatsOf(const D3DTLVERTEX& v, float out[kFloats]) {
    out[0] = v.sx, out[1] = v.sy, out[2] = v.sz, out[3] = v.rhw;
    out[4] = v.rhw * v.tu, out[5] = v.rhw * v.tv;
  }
  // Bytes 0-3: colour alpha, red, green, blue; 4-7 the specular's.
  static LONG ByteOf(const D3DTLVERTEX& v, int i) {
    const DWORD w = i < 4 ? v.color : v.specular;
    return static_cast<LONG>((w >> (24 - 8 * (i & 3))) & 0xff);
  }
  // A walked byte that overshoots its ends (the last cut can lie a
  // rounding step past the edge) stays at 0 or 255 rather than wrapping.
  DWORD Packed(int first) const {
    DWORD w = 0;
    for (int i = first; i < first + 4; ++i)
      w = w << 8 | static_cast<DWORD>(std::clamp<LONG>(colour_[i], 0, 0xffff) >> 8);
    return w;
  }
  float value_[kFloats], step_[kFloats];
  LONG colour_[kBytes], colourStep_[kBytes];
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
    WORD* w = scratch_.Words() + words_;
    w[0] = a;
    w[1] = mirrored ? c : b;
    w[2] = mirrored ? b : c;
    if (perTriangle_ == 4) w[3] = static_cast<WORD>(level);
    words_ += perTriangle_;
    entries_ += 3;
  }
  // The next band vertex, numbered from 0 in the call.
  D3DTLVERTEX& NewVertex() { return scratch_.Vertices()[made_++]; }
  DWORD Made() const { return made_; }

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
  EdgeWalk ac, ab, bc;
  ac.Start(A, C);
  if (atB > 0) ab.Start(A, B);
  if (atB < n) bc.Start(B, C);
  for (DWORD j = 0; j < n; ++j) {
    ac.Emit(list.NewVertex());
    (j < atB ? ab : bc).Emit(list.NewVertex());
  }
  auto L = [base](DWORD j) { return BandVertexWord(base + 2 * j); };
  auto S = [base](DWORD j) { return BandVertexWord(base + 2 * j + 1); };
  auto tri = [&](WORD a, WORD b, WORD c) { list.Triangle(a, b, c, level, mirrored); };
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
    adjust = Marked(adjust, AdjustTexCoords(steps, ordered, uv));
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
