// Lines and points: LinePacked is the model; LineStrip is LinePacked walking
// a strip with its Gouraud colours in the vertex slots, LineSetupUnit is
// LinePacked with family 1's colour banks, last-pixel rule and specular as
// fog, and PointList the one-vertex form. One line body serves the three
// line members, chosen at compile time.
//
// Word budgets per line (dwords): vertices 14 (16 with the specular or fog
// word), fog pairs 4, colours 8 (banks with alpha 10), StartLine 2,
// ResumeDrawing 2: at most 34, in the room of 0x200 bytes. FIFO charges
// (entries) precede each group, as the pacing counts them.
#include "render/setup/lines.h"

#include <cmath>

#include "render/setup/protocol.h"

namespace {

enum class Line { Packed, Strip, SetupUnit };

constexpr DWORD SLOT_COLOUR = 0x4000;  // VertexColour (slot) / VertexPackedColour (bank)
constexpr DWORD CLASS2_MASK = 0x007f7f7fu;
constexpr DWORD CLASS2_ALPHA = 0xc0000000u;
constexpr DWORD RASTER_LINES = 0x20;

// What a call keeps for its primitives.
struct LineCall {
  D3DContext* ctx;
  DWORD rf;
  DWORD orMask;  // 0xff000000 with RF_OPAQUE_ALPHA
  DWORD w;       // the StartLine word
  float scaleU, scaleV;
};

LineCall StartCall(D3DContext* ctx, DWORD w) {
  const DWORD rf = ctx->dwRenderFlags;
  const bool family4 = ctx->lpDriverBlock->lpBoard->dwChipFamily == FAMILY_4;
  return {ctx,
          rf,
          rf & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0,
          w,
          family4 ? ctx->fTexScaleU : 1.0f,
          family4 ? ctx->fTexScaleV : 1.0f};
}

// The RasterOptions pair that opens (0x20) or closes every call: it closes
// with the resting value (0 with the setup unit; on device 4 without it,
// where these renderers still draw the lines and points, the software
// set-up's 0x20).
void RasterFrame(CommandWriter& cmd, DWORD value) {
  cmd.Reserve<8>();
  cmd.Charge(1);
  cmd.Write(reg::RasterOptions, value);
  cmd.Commit();
}

// Both slots' textured groups: with the extra word `mask` names, or
// without one (mask 0).
inline void SendTexturedPair(CommandWriter& cmd, DWORD mask, const TexValues& t0, float e0,
                             const D3DTLVERTEX& v0, const TexValues& t1, float e1,
                             const D3DTLVERTEX& v1) {
  if (mask) {
    cmd.Charge(16);
    SendSTQExtraXYZ(cmd, 0, mask, t0, e0, v0);
    SendSTQExtraXYZ(cmd, 1, mask, t1, e1, v1);
  } else {
    cmd.Charge(14);
    SendSTQXYZ(cmd, 0, t0, v0);
    SendSTQXYZ(cmd, 1, t1, v1);
  }
}

inline void SendSlotColour(CommandWriter& cmd, DWORD group, DWORD c) {
  cmd.Burst(group, SLOT_COLOUR);
  cmd.Data(c);
}

// The two-vertex wrap: more than half a period apart, the smaller one moves
// up by one period.
inline void WrapPair(float& a, float& b) {
  if (std::fabs(b - a) > 0.5f) {
    if (b < a)
      b += 1.0f;
    else
      a += 1.0f;
  }
}

inline TexValues TexOf(const LineCall& c, float u, float v, float rhw) {
  u *= c.scaleU;
  v *= c.scaleV;
  if (c.rf & RF_PERSPECTIVE) return {u * rhw, v * rhw, rhw};
  return {u, v, 1.0f};
}

// One line from a (slot 0) to b (slot 1), with its room and write pointer.
template <Line K>
void DrawLine(const LineCall& c, CommandWriter& cmd, const D3DTLVERTEX& a, const D3DTLVERTEX& b) {
  const DWORD rf = c.rf;
  const bool gouraud = rf & RF_GOURAUD;
  cmd.Reserve<PRIMITIVE_ROOM>();

  // Last pixel. Packed and strip lines shorter than a pixel both ways are
  // lengthened at slot 0 and drawn without ResumeDrawing; family 1 moves
  // slot 0 up a line when both ends round to one pixel.
  D3DTLVERTEX v1 = a;
  bool resume = false;
  if (rf & RF_LASTPIXEL) {
    if constexpr (K == Line::SetupUnit) {
      if (std::nearbyint(a.sx) == std::nearbyint(b.sx) &&
          std::nearbyint(a.sy) == std::nearbyint(b.sy))
        v1.sy = a.sy - 1.0f;
      else
        resume = true;
    } else {
      if (std::fabs(a.sx - b.sx) < 1.0f && std::fabs(a.sy - b.sy) < 1.0f)
        v1.sx = a.sx > b.sx ? a.sx + 1.0f : a.sx - 1.0f;
      else
        resume = true;
    }
  }

  DWORD c1 = a.color, c2 = b.color;
  bool fogPairs = rf & RF_FOG;
  if (rf & RF_TEXTURE) {
    float u1 = a.tu, u2 = b.tu, t1 = a.tv, t2 = b.tv;
    const DWORD wrap = c.ctx->dwRenderState[D3DRENDERSTATE_WRAP0];
    if (wrap & WRAP_U) WrapPair(u1, u2);
    if (wrap & WRAP_V) WrapPair(t1, t2);
    const TexValues x1 = TexOf(c, u1, t1, a.rhw), x2 = TexOf(c, u2, t2, b.rhw);
    const bool specAsFog = K == Line::SetupUnit && (rf & RF_SPECULAR) && !(rf & RF_FOG);
    const bool specular = K != Line::SetupUnit && (rf & RF_SPECULAR);
    const DWORD s2 = gouraud ? b.specular : a.specular;
    float e1 = 0, e2 = 0;
    if (specAsFog) {
      e1 = SpecularFog(a.specular);
      e2 = SpecularFog(s2);
    } else if (specular) {
      e1 = SpecularLuminance(a.specular);
      e2 = SpecularLuminance(s2);
    }
    SendTexturedPair(cmd,
                     specAsFog  ? SLOT_STQFXYZ
                     : specular ? SLOT_STQSXYZ
                                : 0,
                     x1, e1, v1, x2, e2, b);
  } else {
    if (rf & RF_SPECULAR) {
      c1 = SaturatingSpecularAdd(c1, a.specular);
      c2 = SaturatingSpecularAdd(c2, b.specular);
    }
    cmd.Charge(8);
    SendXYZ(cmd, 0, v1);
    SendXYZ(cmd, 1, b);
    if constexpr (K == Line::SetupUnit) fogPairs = false;  // family 1 fogs textured lines only
  }
  if (fogPairs) {
    cmd.Charge(K == Line::SetupUnit ? 4 : 3);
    cmd.Write(FogValueReg(0), FogValueWord(a.specular));
    cmd.Write(FogValueReg(1), FogValueWord(b.specular));
  }

  cmd.Charge(14);
  if (gouraud) {
    const DWORD mask = BlendClassMask(c.ctx, rf);
    c1 = (c1 | c.orMask) & mask;
    c2 = (c2 | c.orMask) & mask;
    if constexpr (K == Line::Packed) {
      SendSlotColour(cmd, BankGroup(0), c1);
      SendSlotColour(cmd, BankGroup(1), c2);
    } else if constexpr (K == Line::Strip) {
      SendSlotColour(cmd, SlotGroup(0), c1);
      SendSlotColour(cmd, SlotGroup(1), c2);
    } else {
      const bool alpha = rf & RF_ALPHABLEND;
      SendColourBank(cmd, 0, c1, alpha);
      SendColourBank(cmd, 1, c2, alpha);
    }
  } else {
    cmd.Write(reg::FlatColour, FlatColourWord(c1 | c.orMask));
  }
  cmd.Write(reg::StartLine, c.w);
  if (resume) {
    cmd.Charge(2);
    cmd.Write(reg::ResumeDrawing, 1);
  }
  cmd.Commit();
}

// The execute-buffer line renderers: one line per D3DLINE record, records
// bSize bytes apart.
template <Line K>
void LineRecords(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                 const void* records) {
  DWORD w = (ctx->dwDrawCommand & ~DRAW_AREA) | DRAW_STRIP_START;
  if (K == Line::SetupUnit && (ctx->dwRenderFlags & RF_SPECULAR) && !(ctx->dwRenderFlags & RF_FOG))
    w |= DRAW_FOGGED;
  const LineCall c = StartCall(ctx, w);
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  RasterFrame(cmd, RASTER_LINES);
  const BYTE* p = static_cast<const BYTE*>(records);
  for (DWORD n = ins->wCount; n > 0; --n, p += ins->bSize) {
    D3DLINE l;
    std::memcpy(&l, p, sizeof l);  // bSize may leave a record unaligned
    DrawLine<K>(c, cmd, vertices[l.v1], vertices[l.v2]);
  }
  RasterFrame(cmd, RestingRasterOptions(ctx));
}

}  // namespace

void WINAPI LinePacked(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                       const void* records) {
  LineRecords<Line::Packed>(ctx, ins, vertices, records);
}

void WINAPI LineSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                          const void* records) {
  LineRecords<Line::SetupUnit>(ctx, ins, vertices, records);
}

void WINAPI LineStrip(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                      const WORD* indices) {
  const LineCall c = StartCall(ctx, (ctx->dwDrawCommand & ~DRAW_AREA) | DRAW_STRIP_START);
  const D3DTLVERTEX* v = static_cast<const D3DTLVERTEX*>(data->lpvVertices);
  const DWORD n = data->dwNumVertices;
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  RasterFrame(cmd, RASTER_LINES);
  for (DWORD i = 1; i < n; ++i) {
    const D3DTLVERTEX& a = indices ? v[indices[i - 1]] : v[i - 1];
    const D3DTLVERTEX& b = indices ? v[indices[i]] : v[i];
    DrawLine<Line::Strip>(c, cmd, a, b);
  }
  RasterFrame(cmd, RestingRasterOptions(ctx));
}

void WINAPI PointList(D3DContext* ctx, const D3DTLVERTEX* vertices, LONG count,
                      const WORD* indices) {
  const LineCall c = StartCall(ctx, ctx->dwDrawCommand & ~DRAW_AREA);
  const DWORD rf = c.rf;
  const bool gouraud = rf & RF_GOURAUD;
  const bool blend = rf & RF_ALPHABLEND;
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  RasterFrame(cmd, RASTER_LINES);
  for (LONG i = 0; i < count; ++i) {
    const D3DTLVERTEX& v = indices ? vertices[indices[i]] : vertices[i];
    D3DTLVERTEX below = v;
    below.sy = v.sy + 1.0f;
    cmd.Reserve<PRIMITIVE_ROOM>();
    DWORD col = v.color;
    if (rf & RF_TEXTURE) {
      // No wrap and no perspective: one texel for the whole point.
      const TexValues t = {v.tu * c.scaleU, v.tv * c.scaleV, 1.0f};
      const bool specular = rf & RF_SPECULAR;
      const float s = specular ? SpecularLuminance(v.specular) : 0.0f;
      SendTexturedPair(cmd, specular ? SLOT_STQSXYZ : 0, t, s, v, t, s, below);
    } else {
      if (rf & RF_SPECULAR) col = SaturatingSpecularAdd(col, v.specular);
      cmd.Charge(8);
      SendXYZ(cmd, 0, v);
      SendXYZ(cmd, 1, below);
    }
    if (rf & RF_FOG) {
      cmd.Charge(4);
      cmd.Write(FogValueReg(0), FogValueWord(v.specular));
      cmd.Write(FogValueReg(1), FogValueWord(v.specular));
    }
    if (gouraud) {
      col |= c.orMask;
      if (blend && ctx->dwBlendClass == 1) col &= CLASS1_MASK;
      if (blend && ctx->dwBlendClass == 2) col = (col & CLASS2_MASK) | CLASS2_ALPHA;
      cmd.Charge(12);
      SendSlotColour(cmd, SlotGroup(0), col);
      SendSlotColour(cmd, SlotGroup(1), col);
    } else {
      cmd.Charge(4);
      cmd.Write(reg::FlatColour, FlatColourWord(col | c.orMask));
    }
    cmd.Write(reg::StartLine, c.w);
    cmd.Commit();
  }
  RasterFrame(cmd, RestingRasterOptions(ctx));
}

void WINAPI PointViaPointList(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                              const void* records) {
  const BYTE* p = static_cast<const BYTE*>(records);
  for (DWORD n = ins->wCount; n > 0; --n, p += ins->bSize) {
    D3DPOINT r;
    std::memcpy(&r, p, sizeof r);
    PointList(ctx, vertices + r.wFirst, r.wCount, nullptr);
  }
}

namespace {

// Every index names one of the request's vertices.
bool IndicesName(const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  if (data->dwNumIndices && !data->lpwIndices) return false;
  for (DWORD i = 0; i < data->dwNumIndices; ++i)
    if (data->lpwIndices[i] >= data->dwNumVertices) return false;
  return true;
}

// The request form of an indexed request: its first five fields, with the
// index count as the vertex count, so the indices drive the loop; a count of
// 0 when an index names no vertex of the request.
D3DHAL_DRAWONEPRIMITIVEDATA ByIndexCount(const D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  D3DHAL_DRAWONEPRIMITIVEDATA r{};
  r.dwhContext = data->dwhContext;
  r.dwFlags = data->dwFlags;
  r.PrimitiveType = data->PrimitiveType;
  r.VertexType = data->VertexType;
  r.lpvVertices = data->lpvVertices;
  r.dwNumVertices = IndicesName(data) ? data->dwNumIndices : 0;
  return r;
}

// A count above the signed range draws as many points as the range holds:
// the arrays could not hold more anyway.
LONG PointCount(DWORD n) { return n > 0x7fffffffu ? 0x7fffffff : static_cast<LONG>(n); }

}  // namespace

void WINAPI PointListFromRecord(D3DContext* ctx, const D3DHAL_DRAWONEPRIMITIVEDATA* data,
                                const WORD* indices) {
  PointList(ctx, static_cast<const D3DTLVERTEX*>(data->lpvVertices),
            PointCount(data->dwNumVertices), indices);
}

void WINAPI DrawPrimLineStrip(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {
  LineStrip(ctx, data, nullptr);
}

void WINAPI DrawIndexedPrimLineStrip(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  const D3DHAL_DRAWONEPRIMITIVEDATA r = ByIndexCount(data);
  LineStrip(ctx, &r, data->lpwIndices);
}

void WINAPI DrawPrimPointList(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data) {
  PointListFromRecord(ctx, data, nullptr);
}

void WINAPI DrawIndexedPrimPointList(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  const D3DHAL_DRAWONEPRIMITIVEDATA r = ByIndexCount(data);
  PointListFromRecord(ctx, &r, data->lpwIndices);
}
