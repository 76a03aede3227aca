// Wireframe and point fill of execute-buffer triangles, and line lists,
// without the setup unit: each edge, point or line becomes one edge walk
// that steps one unit per line along its major axis, with the per-step
// gradients of every attribute. One routine serves every feature
// combination, chosen per call from the RenderFlags. The caller's vertices
// are only read.
#include <cmath>

#include "render/soft/frame.h"
#include "render/soft/renderers.h"

namespace soft {
namespace {

constexpr DWORD TAG_EDGE_LINE = 0x00f38000;  // EdgeLongX, ..XStep, StartY, YStep, Count, StartSpans
constexpr DWORD TAG_COLOUR_LINE = 0x016d80f0;  // Red/Green/Blue Start and StepY
constexpr DWORD TAG_DEPTH_LINE = 0x0cc08130;   // DepthStart and DepthStepY pairs
static_assert(TAG_EDGE_LINE ==
              BurstTag(reg::EdgeLongX, 1u << reg::EdgeLongX | 1u << reg::EdgeLongXStep |
                                           1u << reg::EdgeStartY | 1u << reg::EdgeYStep |
                                           1u << reg::EdgeLineCount | 1u << reg::StartSpans));
static_assert(TAG_COLOUR_LINE ==
              BurstTag(reg::RedStart, 1u << 0 | 1u << (reg::RedStepY - reg::RedStart) |
                                          1u << (reg::GreenStart - reg::RedStart) |
                                          1u << (reg::GreenStepY - reg::RedStart) |
                                          1u << (reg::BlueStart - reg::RedStart) |
                                          1u << (reg::BlueStepY - reg::RedStart)));
static_assert(TAG_DEPTH_LINE ==
              BurstTag(reg::Reg0x130DepthGroup,
                       0x3u << (reg::DepthStartHigh & 15) | 0x3u << (reg::DepthStepYHigh & 15)));
constexpr DWORD POINT_Q = 0x00100000;  // TexQStart of a point
constexpr WORD EDGE_FLAGS[3] = {D3DTRIFLAG_EDGEENABLE1, D3DTRIFLAG_EDGEENABLE2,
                                D3DTRIFLAG_EDGEENABLE3};

// The values of one vertex an edge or point interpolates.
struct EdgeVertex {
  float x, y;
  DWORD c;        // ARGB
  float specFog;  // 1 - luminance (textured, RF_SPECULAR)
  float z;        // sz x 65535
  float fog;      // the specular alpha byte, or its fraction of 255
  float s, t, q;
};

// A step count from the rounded ends: the walk needs a whole number of
// lines; ends past the 32-bit range saturate instead of converting
// undefined.
inline DWORD StepCount(float a, float b) {
  const float d = std::fabs(b - a);
  return d < 4294967296.0f ? static_cast<DWORD>(d) : 0xffffffffu;
}

// The set-up of one walk from P to E: major axis, step count, x and y
// steps and the inverse length. False when the rounded ends on the major
// axis coincide (or are not numbers): nothing is drawn.
struct Walk {
  float inv, xStep, yStep;
  DWORD count;
};
inline bool SetUpWalk(float px, float py, float ex, float ey, Walk& w) {
  const float dx = ex - px, dy = ey - py;
  const bool yMajor = std::fabs(dy) > std::fabs(dx);
  const float pm = yMajor ? py : px, em = yMajor ? ey : ex;
  const float rs = RoundEven(pm), re = RoundEven(em);
  if (!(rs != re) || !std::isfinite(rs) || !std::isfinite(re)) return false;
  const float d = yMajor ? dy : dx;
  const float major = em > pm ? 1.0f : -1.0f;
  const float minor = ((yMajor ? dx : dy) / d) * major;
  w.inv = std::fabs(1.0f / d);
  w.count = StepCount(rs, re);
  w.xStep = yMajor ? minor : major;
  w.yStep = yMajor ? major : minor;
  return true;
}

QOVA_WRITER_INLINE void EdgeBurst(CommandWriter& cmd, float x, float xStep, float y, float yStep,
                                  DWORD count, DWORD draw) {
  cmd.Charge(7);
  cmd.Data(TAG_EDGE_LINE);
  // x, its step, y, its step: four contiguous words of one conversion.
  Store4(cmd.Take(4), FixedX4_16_16(_mm_setr_ps(x, xStep, y, yStep)));
  cmd.Data(count);
  cmd.Data(draw);
}

QOVA_WRITER_INLINE void RasterOptions(CommandWriter& cmd, DWORD value) {
  cmd.Charge(2);
  cmd.Write(reg::RasterOptions, value);
}

QOVA_WRITER_INLINE void GouraudLine(CommandWriter& cmd, DWORD cp, DWORD ce, float inv) {
  // Red, green and blue (and an unsent alpha) in the lanes: the starts and
  // the steps are a conversion each, interleaved into the burst's order.
  const __m128 a = ColourLanes(cp);
  const __m128i start = FixedX4_9_15(a);
  const __m128i step = FixedX4_9_15(_mm_mul_ps(_mm_sub_ps(ColourLanes(ce), a), _mm_set1_ps(inv)));
  cmd.Charge(7);
  cmd.Data(TAG_COLOUR_LINE);
  DWORD* p = cmd.Take(6);
  Store4(p, _mm_unpacklo_epi32(start, step));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 4), _mm_unpackhi_epi32(start, step));
}

QOVA_WRITER_INLINE void TextureLine(CommandWriter& cmd, bool persp, const EdgeVertex& p,
                                    const EdgeVertex& e, float inv) {
  cmd.Charge(persp ? 10 : 7);
  cmd.Data(persp ? TAG_TEX_STQ : TAG_TEX_ST);
  cmd.Data(FloatToFixed12_20(p.s));
  cmd.Data(0);
  cmd.Data(FloatToFixed12_20((e.s - p.s) * inv));
  cmd.Data(FloatToFixed12_20(p.t));
  cmd.Data(0);
  cmd.Data(FloatToFixed12_20((e.t - p.t) * inv));
  if (persp) {
    cmd.Data(FloatToFixed2_30(p.q));
    cmd.Data(0);
    cmd.Data(FloatToFixed2_30((e.q - p.q) * inv));
  }
}

template <DWORD (*Convert)(float)>
QOVA_WRITER_INLINE void FogLine(CommandWriter& cmd, float p, float e, float inv) {
  cmd.Charge(4);
  cmd.Data(TAG_FOG);
  cmd.Data(Convert(p));
  cmd.Data(0);
  cmd.Data(Convert((e - p) * inv));
}

QOVA_WRITER_INLINE void DepthLine(CommandWriter& cmd, float p, float e, float inv) {
  cmd.Charge(5);
  cmd.Data(TAG_DEPTH_LINE);
  FloatToFixed32_16(p, cmd.Take(2));
  FloatToFixed32_16((e - p) * inv, cmd.Take(2));
}

// Area and cull on the unrounded vertices in record order; false when the
// triangle is dropped (three equal sy included).
inline bool KeepTriangle(const D3DTLVERTEX* const v[3], DWORD cullMode) {
  if (v[0]->sy - v[2]->sy == 0.0f && v[1]->sy - v[2]->sy == 0.0f) return false;
  const float a =
      (v[0]->sx - v[2]->sx) * (v[1]->sy - v[2]->sy) - (v[1]->sx - v[2]->sx) * (v[0]->sy - v[2]->sy);
  return !CullDrops<NaNArea::Kept>(cullMode, a);
}

// The texture preparation of a wireframe or point-fill triangle, in record
// order: re-base, wrap, perspective weights (ties to the later vertex), the
// scale to texels.
inline void PrepareTexture(const D3DContext* ctx, DWORD flags, const D3DTLVERTEX* const v[3],
                           EdgeVertex ev[3]) {
  float u[3] = {v[0]->tu, v[1]->tu, v[2]->tu};
  float w[3] = {v[0]->tv, v[1]->tv, v[2]->tv};
  RebaseTexCoords(ctx, u, w);
  WrapTexCoords(ctx, u, w);
  float q[3] = {1.0f, 1.0f, 1.0f};
  if (flags & RF_PERSPECTIVE) {
    const int m = (v[2]->rhw >= v[0]->rhw && v[2]->rhw >= v[1]->rhw) ? 2
                  : v[1]->rhw >= v[0]->rhw                           ? 1
                                                                     : 0;
    // No positive rhw: no perspective to correct, every Q stays 1.
    if (v[m]->rhw > 0.0f) {
      const float inv = 1.0f / v[m]->rhw;
      for (int i = 0; i < 3; ++i)
        if (i != m) {
          q[i] = inv * v[i]->rhw;
          u[i] *= q[i];
          w[i] *= q[i];
        }
    }
  }
  for (int i = 0; i < 3; ++i) {
    ev[i].s = u[i] * ctx->fTexWidth;
    ev[i].t = w[i] * ctx->fTexHeight;
    ev[i].q = q[i];
  }
}

inline DWORD VertexColour(const D3DTLVERTEX& v, bool addSpecular) {
  return addSpecular ? SaturatingSpecularAdd(v.color, v.specular) : v.color;
}

}  // namespace

void Wireframe(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* base,
               const void* records) {
  const DWORD flags = ctx->dwRenderFlags;
  const bool textured = flags & RF_TEXTURE;
  const bool gouraud = flags & RF_GOURAUD;
  const bool specFog = textured && (flags & RF_SPECULAR);
  DWORD draw = ctx->dwDrawCommand & ~DRAW_AREA;
  if (specFog) draw |= DRAW_FOGGED;
  const DWORD cull = ctx->dwCullMode;
  const BYTE* rec = static_cast<const BYTE*>(records);
  const DWORD stride = ins->bSize;
  QOVA_SOFT_WRITER(cmd, ctx);
  QOVA_SOFT_ROOM(room, cmd, ctx, WIRE_TRIANGLE_BYTES);
  for (DWORD n = ins->wCount; n; --n, rec += stride) {
    const D3DTRIANGLE r = ReadRecord<D3DTRIANGLE>(rec);
    const D3DTLVERTEX* v[3] = {base + r.v1, base + r.v2, base + r.v3};
    if (!KeepTriangle(v, cull)) continue;
    const bool batched = room.Take();
    RasterOptions(cmd, 0);
    EdgeVertex ev[3];
    for (int i = 0; i < 3; ++i) {
      ev[i].x = v[i]->sx;
      ev[i].y = v[i]->sy;
      ev[i].c = VertexColour(*v[i], !textured && (flags & RF_SPECULAR));
      ev[i].z = v[i]->sz * kDepthScale;
      ev[i].fog = static_cast<float>(v[i]->specular >> 24);
      ev[i].specFog = specFog ? SpecularFog((gouraud ? v[i] : v[0])->specular) : 0.0f;
    }
    if (!gouraud) FlatColourPair(cmd, ev[0].c);
    if (textured) PrepareTexture(ctx, flags, v, ev);
    static constexpr int kEnds[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int k = 0; k < 3; ++k) {
      if (!(r.wFlags & EDGE_FLAGS[k])) continue;
      const EdgeVertex* p = &ev[kEnds[k][0]];
      const EdgeVertex* e = &ev[kEnds[k][1]];
      if (p->x > e->x) std::swap(p, e);
      Walk w;
      if (!SetUpWalk(p->x, p->y, e->x, e->y, w)) continue;
      if (gouraud) GouraudLine(cmd, p->c, e->c, w.inv);
      if (textured) TextureLine(cmd, flags & RF_PERSPECTIVE, *p, *e, w.inv);
      if (specFog) FogLine<FloatToFixed2_22>(cmd, p->specFog, e->specFog, w.inv);
      if (flags & RF_ZTEST) DepthLine(cmd, p->z, e->z, w.inv);
      if (flags & RF_FOG) FogLine<FloatToFixed10_14>(cmd, p->fog, e->fog, w.inv);
      EdgeBurst(cmd, p->x, w.xStep, p->y, w.yStep, w.count, draw);
    }
    RasterOptions(cmd, RASTER_RESTING_SOFT);
    room.Done(batched);
  }
  cmd.Commit();
}

void PointFill(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* base,
               const void* records) {
  const DWORD flags = ctx->dwRenderFlags;
  const bool textured = flags & RF_TEXTURE;
  const bool gouraud = flags & RF_GOURAUD;
  const DWORD draw = ctx->dwDrawCommand | DRAW_POINT;
  const DWORD cull = ctx->dwCullMode;
  const BYTE* rec = static_cast<const BYTE*>(records);
  const DWORD stride = ins->bSize;
  QOVA_SOFT_WRITER(cmd, ctx);
  if (gouraud) PairBatch(cmd, reg::ShadingControl, 1);  // shading on, Gouraud off
  QOVA_SOFT_ROOM(room, cmd, ctx, POINT_TRIANGLE_BYTES);
  for (DWORD n = ins->wCount; n; --n, rec += stride) {
    const D3DTRIANGLE r = ReadRecord<D3DTRIANGLE>(rec);
    const D3DTLVERTEX* v[3] = {base + r.v1, base + r.v2, base + r.v3};
    if (!KeepTriangle(v, cull)) continue;
    const bool batched = room.Take();
    EdgeVertex ev[3];
    if (textured) PrepareTexture(ctx, flags, v, ev);
    bool flatSent = false;
    for (int k = 0; k < 3; ++k) {
      if (!(r.wFlags & EDGE_FLAGS[k])) continue;
      const D3DTLVERTEX& p = *v[k];
      if (textured) {
        cmd.Charge(10);
        cmd.Data(TAG_TEX_STQ);
        cmd.Data(FloatToFixed12_20(ev[k].s));
        cmd.Data(0);
        cmd.Data(0);
        cmd.Data(FloatToFixed12_20(ev[k].t));
        cmd.Data(0);
        cmd.Data(0);
        cmd.Data(POINT_Q);
        cmd.Data(0);
        cmd.Data(0);
      }
      auto fog = [&] {
        cmd.Charge(4);
        cmd.Data(TAG_FOG);
        cmd.Data(FloatToFixed10_14(static_cast<float>(p.specular >> 24)));
        cmd.Data(0);
        cmd.Data(0);
      };
      auto depth = [&] {
        cmd.Charge(7);
        cmd.Data(TAG_DEPTH);
        FloatToFixed32_16(p.sz * kDepthScale, cmd.Take(2));
        FloatToFixed32_16(0.0f, cmd.Take(2));
        FloatToFixed32_16(0.0f, cmd.Take(2));
      };
      // The point of v1 writes fog before depth, the others depth first.
      if (k == 0) {
        if (flags & RF_FOG) fog();
        if (flags & RF_ZTEST) depth();
      } else {
        if (flags & RF_ZTEST) depth();
        if (flags & RF_FOG) fog();
      }
      const bool addSpecular = flags & RF_SPECULAR;
      if (gouraud) {
        FlatColourPair(cmd, VertexColour(p, addSpecular));
      } else if (!flatSent) {
        FlatColourPair(cmd, VertexColour(*v[0], addSpecular));
        flatSent = true;
      }
      EdgeBurst(cmd, p.sx, 0.0f, p.sy, 0.0f, 1, draw);
    }
    room.Done(batched);
  }
  if (ctx->dwRenderFlags & RF_GOURAUD) PairBatch(cmd, reg::ShadingControl, ctx->dwShadingControl);
}

void LineList(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* base,
              const void* records) {
  const DWORD flags = ctx->dwRenderFlags;
  const bool textured = flags & RF_TEXTURE;
  const bool gouraud = flags & RF_GOURAUD;
  const bool persp = flags & RF_PERSPECTIVE;
  DWORD draw = ctx->dwDrawCommand & ~DRAW_AREA;
  const BYTE* rec = static_cast<const BYTE*>(records);
  const DWORD stride = ins->bSize;
  QOVA_SOFT_WRITER(cmd, ctx);
  for (DWORD n = ins->wCount; n; --n, rec += stride) {
    const D3DLINE r = ReadRecord<D3DLINE>(rec);
    const D3DTLVERTEX& vp = base[r.v1];
    const D3DTLVERTEX& ve = base[r.v2];
    float px = vp.sx, py = vp.sy;
    const float ex = ve.sx, ey = ve.sy;
    // A line within one pixel is lengthened upward by a line so the pixel
    // is drawn; it then needs no last-pixel word.
    bool lengthened = false;
    if (flags & RF_LASTPIXEL) {
      if (RoundEven(px) == RoundEven(ex) && RoundEven(py) == RoundEven(ey)) {
        py -= 1.0f;
        lengthened = true;
      }
    }
    // A line whose rounded ends coincide is dropped before any word, so
    // the chip's RasterOptions never stays at 0 behind it.
    Walk w;
    if (!SetUpWalk(px, py, ex, ey, w)) continue;
    cmd.Reserve<TRIANGLE_ROOM>();
    RasterOptions(cmd, 0);
    if (textured) {
      float u[2] = {vp.tu, ve.tu}, t[2] = {vp.tv, ve.tv};
      const DWORD wrap = ctx->dwRenderState[D3DRENDERSTATE_WRAP0];
      auto wrap2 = [](float c[2]) {
        if (std::fabs(c[1] - c[0]) > 0.5f) {
          if (c[1] < c[0])
            c[1] += 1.0f;
          else
            c[0] += 1.0f;
        }
      };
      if (wrap & WRAP_U) wrap2(u);
      if (wrap & WRAP_V) wrap2(t);
      EdgeVertex p{}, e{};
      p.q = persp ? vp.rhw : 1.0f;
      e.q = persp ? ve.rhw : 1.0f;
      p.s = u[0] * p.q * ctx->fTexWidth;
      p.t = t[0] * p.q * ctx->fTexHeight;
      e.s = u[1] * e.q * ctx->fTexWidth;
      e.t = t[1] * e.q * ctx->fTexHeight;
      TextureLine(cmd, persp, p, e, w.inv);
      if (flags & RF_SPECULAR) {
        const float fp = SpecularFog(vp.specular);
        const float fe = gouraud ? SpecularFog(ve.specular) : fp;
        FogLine<FloatToFixed2_22>(cmd, fp, fe, w.inv);
        draw |= DRAW_FOGGED;
      }
    }
    const bool addSpecular = !textured && (flags & RF_SPECULAR);
    if (gouraud)
      GouraudLine(cmd, VertexColour(vp, addSpecular), VertexColour(ve, addSpecular), w.inv);
    else
      FlatColourPair(cmd, VertexColour(vp, addSpecular));
    if (flags & RF_ZTEST) DepthLine(cmd, vp.sz * kDepthScale, ve.sz * kDepthScale, w.inv);
    if (flags & RF_FOG)
      FogLine<FloatToFixed2_22>(cmd, static_cast<float>(vp.specular >> 24) / 255.0f,
                                static_cast<float>(ve.specular >> 24) / 255.0f, w.inv);
    EdgeBurst(cmd, px, w.xStep, py, w.yStep, w.count, draw);
    if ((flags & RF_LASTPIXEL) && !lengthened) {
      cmd.Charge(2);
      cmd.Write(reg::ResumeDrawing, 1);
    }
    RasterOptions(cmd, RASTER_RESTING_SOFT);
    cmd.Commit();
  }
}

}  // namespace soft

QOVA_SOFT_RENDERER(WireSoft) { soft::Wireframe(ctx, ins, vertices, records); }
QOVA_SOFT_RENDERER(PointFillSoft) { soft::PointFill(ctx, ins, vertices, records); }
QOVA_SOFT_RENDERER(LineSoft) { soft::LineList(ctx, ins, vertices, records); }
