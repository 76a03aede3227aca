// Depth subdivision of execute-buffer triangles.
#include <bit>
#include <cstring>
#include <initializer_list>

#include "core/globals.h"
#include "d3d/subdivide.h"

const D3DTRIANGLE SubdivTriangles[4] = {{0, 3, 5, 0}, {3, 1, 4, 0}, {4, 2, 5, 0}, {3, 4, 5, 0}};

namespace {

// The two instruction records handed to the inner renderer: four pieces
// from SubdivTriangles, or the caller's one record. The four pieces are
// 8-byte records, so their stride is 8 whatever the caller's bSize was (a
// larger stride would walk the renderer past the four records).
D3DINSTRUCTION SubdivInstructions[2] = {{0, sizeof(D3DTRIANGLE), 4}, {0, 0, 1}};

DWORD Bits(float f) { return std::bit_cast<DWORD>(f); }

// The midpoint of edge (a, b) in perspective: weights w = 1/rhw.
void Midpoint(const D3DTLVERTEX& a, const D3DTLVERTEX& b, D3DTLVERTEX* m) {
  const float wa = 1.0f / a.rhw, wb = 1.0f / b.rhw;
  const float s = 1.0f / (wa + wb);
  m->sx = (wa * a.sx + wb * b.sx) * s;
  m->sy = (wa * a.sy + wb * b.sy) * s;
  m->sz = (wa * a.sz + wb * b.sz) * s;
  m->rhw = 2.0f * s;
  m->color = ((a.color >> 1) & 0x7f7f7f7fu) + ((b.color >> 1) & 0x7f7f7f7fu);
  m->specular = ((a.specular >> 1) & 0x7f7f7f7fu) + ((b.specular >> 1) & 0x7f7f7f7fu);
  m->tu = (a.tu + b.tu) * 0.5f;
  m->tv = (a.tv + b.tv) * 0.5f;
}

void Subdivide(DWORD count, const D3DTLVERTEX* vertices, const D3DTRIANGLE* records, float ratio,
               DWORD level) {
  D3DContext* ctx = g.SubdivContext;
  for (DWORD i = 0; i < count; ++i) {
    const D3DTRIANGLE& t = records[i];
    D3DTLVERTEX v[6];
    v[0] = vertices[t.v1];
    v[1] = vertices[t.v2];
    v[2] = vertices[t.v3];
    Midpoint(v[0], v[1], &v[3]);
    Midpoint(v[1], v[2], &v[4]);
    Midpoint(v[2], v[0], &v[5]);
    if (ratio >= 1.7f && level < SUBDIV_MAX_LEVELS)
      Subdivide(4, v, SubdivTriangles, ratio * 0.5f, level + 1);
    else if (ctx->pfnTriangleInner)
      ctx->pfnTriangleInner(ctx, &SubdivInstructions[0], v, SubdivTriangles);
  }
}

// 1/w usable as a weight: positive and finite.
bool UsableRhw(float rhw) { return rhw > 0.0f && rhw <= 3.4028235e38f; }

}  // namespace

void WINAPI SubdivideTriangles(DWORD count, const D3DTLVERTEX* vertices, const D3DTRIANGLE* records,
                               float ratio) {
  Subdivide(count, vertices, records, ratio, 1);
}

void WINAPI TriSubdivideDepth(D3DContext* ctx, const D3DINSTRUCTION* instruction,
                              D3DTLVERTEX* vertices, const void* records) {
  g.SubdivContext = ctx;
  SubdivInstructions[1].bSize = instruction->bSize;
  // The records are 8 bytes apart whatever bSize says; the execute-buffer
  // entry checked them (and their indices) at that stride. A record is read
  // where it lies: an odd offset leaves it between words.
  const BYTE* p = static_cast<const BYTE*>(records);
  for (DWORD i = 0; i < instruction->wCount; ++i, p += sizeof(D3DTRIANGLE)) {
    D3DTRIANGLE t;
    std::memcpy(&t, p, sizeof t);
    const D3DTLVERTEX& a = vertices[t.v1];
    const D3DTLVERTEX& b = vertices[t.v2];
    const D3DTLVERTEX& c = vertices[t.v3];
    if (ctx->dwCullMode != D3DCULL_NONE) {
      const float area = (a.sx - c.sx) * (b.sy - c.sy) - (b.sx - c.sx) * (a.sy - c.sy);
      if ((Bits(area) ^ ctx->dwCullSignFlip) & 0x80000000u) continue;
    }
    // As unsigned words the rhw values of positive floats order as numbers.
    DWORD hi = Bits(a.rhw), lo = hi;
    for (DWORD r : {Bits(b.rhw), Bits(c.rhw)}) {
      if (r > hi) hi = r;
      if (r < lo) lo = r;
    }
    const float maxRhw = std::bit_cast<float>(hi), minRhw = std::bit_cast<float>(lo);
    // A zero, negative, infinite or NaN rhw gives no weights to split by:
    // such a triangle is drawn as it is.
    const bool usable = UsableRhw(a.rhw) && UsableRhw(b.rhw) && UsableRhw(c.rhw);
    if (!usable || 2.0f * minRhw * minRhw > maxRhw * maxRhw) {
      // The inner renderer gets this one record, where it lies.
      if (ctx->pfnTriangleInner) ctx->pfnTriangleInner(ctx, &SubdivInstructions[1], vertices, p);
    } else {
      SubdivideTriangles(1, vertices, &t, maxRhw / minRhw);
    }
  }
}
