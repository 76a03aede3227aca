// TriIndexed: the indexed triangle lists of the DrawPrimitive front end
// through the setup unit's three vertex slots. A vertex a slot already holds
// from the previous triangle is not sent again, so a list that walks a mesh
// sends about one vertex per triangle.
//
// Words of one triangle (at most 53 dwords, one reservation of 0x200 bytes):
//   level words 6, vertex bursts 24, fog 6, stipple 9, colours 6, draw 2.
// FIFO charges (entries, two words each) precede each group.
//
// The request is read only. Its contract: dwNumIndices is a multiple of
// three and every index lies below dwNumVertices. The front end checks
// both; the walk checks them again, so a request that breaks them cannot
// make it read outside its arrays: trailing indices short of a triangle
// are ignored and a triangle that names a vertex past the array is dropped.
#include "render/drawprim/renderers.h"
#include "render/drawprim/walk.h"

namespace {

constexpr DWORD SLOT_EMPTY = 0x80000000u;  // no 16-bit index equals it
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

// The walk over `count` indices from `first`.
template <bool AA>
void IndexedWalk(D3DContext* ctx, const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                 const WORD* first, DWORD count) {
  count -= count % 3;
  if (count == 0) return;
  const DWORD rf = ctx->dwRenderFlags;
  const bool textured = rf & RF_TEXTURE;
  const ColourMasks masks = MasksOf(ctx, rf);
  DWORD draw = ctx->dwDrawCommand | DRAW_AREA;
  const auto* vertices = static_cast<const D3DTLVERTEX*>(data->lpvVertices);
  const DWORD numVertices = data->dwNumVertices;
  MipState mip = MipStateOf(ctx, rf);

  SlotCache cache;
  cache.Empty();
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  for (const WORD* p = first, *end = first + count; p != end; p += 3) {
    const DWORD idx[3] = {p[0], p[1], p[2]};
    if (idx[0] >= numVertices || idx[1] >= numVertices || idx[2] >= numVertices) continue;
    const D3DTLVERTEX* v[3] = {vertices + idx[0], vertices + idx[1], vertices + idx[2]};
    const float a = TriangleSignedArea(*v[0], *v[1], *v[2]);
    if (CullTest(ctx, a)) continue;

    const DWORD loaded = MatchSlots(cache, idx);
    cmd.Reserve<PRIMITIVE_ROOM>();

    TexValues stq[3];
    float lum[3];
    if (textured) {
      const TexMarks marks = TriangleTexCoords(ctx, cmd, rf, mip, v, a, stq, lum);
      if (marks.rebased) ctx->bTexAdjust[2] = 1;
      ctx->bTexAdjust[0] = marks.wrappedU;
      ctx->bTexAdjust[1] = marks.wrappedV;
      const bool adjusted = AdjustWord(ctx) != 0;
      if (adjusted) cmd.Charge(6 + 2 * static_cast<LONG>(std::popcount(loaded)));
      for (DWORD s = 0; s < 3; ++s) {
        const DWORD k = cache.corner[s];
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
        SendSlotXYZ<AA>(cmd, *v[cache.corner[s]]);
      }
    }

    if (rf & RF_FOG) {
      for (DWORD s = 0; s < 3; ++s) {
        if (!(loaded & (1u << s))) continue;
        cmd.Charge(1);
        cmd.Write(FogValueReg(s), FogValueWord(v[cache.corner[s]]->specular));
      }
    }
    if (rf & RF_STIPPLEDALPHA) {
      SendStipplePattern(ctx, cmd, v[0]->color);
      draw |= DRAW_STIPPLE;
    }

    DWORD m[3];
    for (int k = 0; k < 3; ++k) {
      const DWORD c = !textured && (rf & RF_SPECULAR)
                          ? SaturatingSpecularAdd(v[k]->color, v[k]->specular)
                          : v[k]->color;
      m[k] = masks(c);
    }
    if (rf & RF_GOURAUD) {
      for (DWORD s = 0; s < 3; ++s) {
        cmd.Charge(1);
        cmd.Burst(FogValueReg(s), BANK_PACKED);
        cmd.Data((m[cache.corner[s]] & 0x00ffffff) | (m[0] & 0xff000000));
      }
    } else {
      cmd.Charge(1);
      cmd.Write(reg::FlatColour, FlatColourWord(m[0]));
    }
    cmd.Charge(1);
    cmd.Write(reg::StartTriangle, draw);
    cmd.Commit();

    if (AdjustWord(ctx) != 0 && ctx->bTexAdjust[3] == 0) cache.Empty();
  }
}

}  // namespace

void WINAPI TriIndexed(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  IndexedWalk<SCREEN>(ctx, data, data->lpwIndices, data->dwNumIndices);
}
void WINAPI TriIndexedAA(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  IndexedWalk<DOUBLED>(ctx, data, data->lpwIndices, data->dwNumIndices);
}
void TriIndexedUnbanded(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                        const WORD* first, DWORD count) {
  IndexedWalk<SCREEN>(ctx, data, first, count);
}
void TriIndexedUnbandedAA(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data,
                          const WORD* first, DWORD count) {
  IndexedWalk<DOUBLED>(ctx, data, first, count);
}
