// Packed wireframe and point renderers: the enabled edges of each triangle
// as lines between vertex slots 0 and 1, or its enabled vertices as lines
// one pixel long. The vertex two edges share stays in its slot, so the
// second and third edges reload one slot each.
//
// Word budgets per triangle (dwords): WirePacked 38, WirePackedTex 54,
// PointFillPacked 54; the room of 0x200 bytes covers each.
#include "render/setup/device9/packed.h"
#include "render/setup/device9/renderers.h"

namespace {

constexpr WORD EDGE_12 = 0x100, EDGE_23 = 0x200, EDGE_31 = 0x400;

// The two wireframe members: what a vertex load carries and the charges
// of their groups.
struct WireTraits {
  bool textured;
  LONG firstPair;  // slot 0 = V1, slot 1 = V2
  LONG firstFog;   // their fog values
  LONG gouraud;    // their packed colours
  LONG flat;       // the flat colour
  LONG firstLine;  // the line V1-V2
  LONG laterLoad;  // V3 into slot 0, or V1 into slot 1, with fog and colour
  LONG laterFog;   // that load's fog value, charged apart
};
constexpr WireTraits kWirePlain = {false, 6, 2, 2, 1, 1, 12, 0};
constexpr WireTraits kWireTex = {true, 16, 3, 12, 4, 0, 14, 1};

// A vertex as a wireframe member loads it.
struct WireVertex {
  const D3DTLVERTEX* v;
  TexValues tex;
  float specular;
  DWORD colour;  // Gouraud colour, masked
};

template <const WireTraits& M, bool AA>
inline void LoadSlot(CommandWriter& cmd, DWORD rf, DWORD slot, const WireVertex& x) {
  if constexpr (!M.textured) {
    SendXYZPacked<AA>(cmd, slot, *x.v);
  } else {
    const bool specular = rf & RF_SPECULAR;
    cmd.Burst(SlotGroup(slot), specular ? SLOT_STQSXYZ : SLOT_STQXYZ);
    cmd.Data(Bits(x.tex.s));
    cmd.Data(Bits(x.tex.t));
    cmd.Data(Bits(x.tex.q));
    if (specular) cmd.Data(Bits(x.specular));
    cmd.Data(Bits(ScreenX<AA>(*x.v)));
    cmd.Data(Bits(ScreenY<AA>(*x.v)));
    cmd.Data(Bits(x.v->sz));
  }
}

inline void Line(CommandWriter& cmd, const D3DTLVERTEX& s0, const D3DTLVERTEX& s1, DWORD w) {
  cmd.Write(LineCommand(s0.sx, s1.sx), w);
}

template <const WireTraits& M, bool AA>
void WireTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                   const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const bool gouraud = rf & RF_GOURAUD, fog = rf & RF_FOG;
  const DWORD opaque = M.textured && (rf & RF_OPAQUE_ALPHA) ? OPAQUE_ALPHA : 0;
  const bool class1 = (rf & RF_ALPHABLEND) && ctx->dwBlendClass == 1;
  const DWORD base = ctx->dwDrawCommand & ~DRAW_AREA;
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  ForEachPackedTriangle<PRIMITIVE_ROOM>(ctx, cmd, ins, vertices, records, [&](const Triangle& t) {
    const WORD edges = t.rec.wFlags;
    DWORD w = base | DRAW_STRIP_START;

    WireVertex x[3];
    float u[3] = {t.v[0]->tu, t.v[1]->tu, t.v[2]->tu};
    float v[3] = {t.v[0]->tv, t.v[1]->tv, t.v[2]->tv};
    if constexpr (M.textured) WrapTexCoords(ctx, u, v);
    for (int k = 0; k < 3; ++k) {
      const D3DTLVERTEX& p = *t.v[k];
      x[k].v = &p;
      DWORD c;
      if constexpr (M.textured) {
        const float s = u[k] * ctx->fTexScaleU, tt = v[k] * ctx->fTexScaleV;
        x[k].tex =
            rf & RF_PERSPECTIVE ? TexValues{s * p.rhw, tt * p.rhw, p.rhw} : TexValues{s, tt, 1.0f};
        x[k].specular = !(rf & RF_SPECULAR) ? 0.0f
                        : k == 0 || gouraud ? SpecularLuminance(p.specular)
                                            : x[0].specular;
        c = class1 ? p.color & CLASS1_MASK : p.color | opaque;
      } else {
        c = SpecularAdded(rf, p);
        if (class1) c &= CLASS1_MASK;
      }
      x[k].colour = c;
    }

    cmd.Charge(M.firstPair);
    LoadSlot<M, AA>(cmd, rf, 0, x[0]);
    LoadSlot<M, AA>(cmd, rf, 1, x[1]);
    if (fog) {
      cmd.Charge(M.firstFog);
      cmd.Write(FogValueReg(0), FogValueWord(t.v[0]->specular));
      cmd.Write(FogValueReg(1), FogValueWord(t.v[1]->specular));
    }
    if (gouraud) {
      cmd.Charge(M.gouraud);
      SendPackedColour(cmd, 0, x[0].colour);
      SendPackedColour(cmd, 1, x[1].colour);
    } else {
      // No member masks its flat colour.
      const DWORD c1 = M.textured ? t.v[0]->color | opaque : SpecularAdded(rf, *t.v[0]);
      cmd.Charge(M.flat);
      cmd.Write(reg::FlatColour, FlatColourWord(c1));
    }
    if (M.firstLine) cmd.Charge(M.firstLine);
    if (edges & EDGE_12) Line(cmd, *t.v[0], *t.v[1], w);
    w &= ~DRAW_STRIP_START;  // whether or not that edge was drawn

    // V3 into slot 0 (beside V2 in slot 1), then V1 into slot 1.
    for (int e = 0; e < 2; ++e) {
      if (e == 1 && !(edges & EDGE_31)) break;
      const DWORD slot = e == 0 ? 0 : 1;
      const WireVertex& in = x[e == 0 ? 2 : 0];
      cmd.Charge(M.laterLoad);
      LoadSlot<M, AA>(cmd, rf, slot, in);
      if (fog) {
        if (M.laterFog) cmd.Charge(M.laterFog);
        cmd.Write(FogValueReg(slot), FogValueWord(in.v->specular));
      }
      if (gouraud) SendPackedColour(cmd, slot, in.colour);
      if (e == 0 && (edges & EDGE_23)) Line(cmd, *t.v[2], *t.v[1], w);
      if (e == 1) Line(cmd, *t.v[2], *t.v[0], w);
    }
  });
}

// A point is the line from (x, y) to (x, y + 1), the same colour and fog at
// both ends. The groups of V1 and V2 go out even when their point is not
// enabled, V3's only when it is.
template <bool AA>
inline void PointGroup(CommandWriter& cmd, const D3DTLVERTEX& v) {
  const float below = v.sy + 1.0f;
  SendXYZPacked<AA>(cmd, 0, v);
  cmd.Burst(SlotGroup(1), SLOT_XYZ);
  cmd.Data(Bits(ScreenX<AA>(v)));
  cmd.Data(Bits(AA ? 2.0f * below : below));
  cmd.Data(Bits(v.sz));
}

template <bool AA>
void PointTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                    const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const bool gouraud = rf & RF_GOURAUD, fog = rf & RF_FOG;
  const DWORD mask = BlendClassMask(ctx, rf);
  const DWORD w = ctx->dwDrawCommand & ~(DRAW_AREA | DRAW_TEXTURED);  // untextured points
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  ForEachPackedTriangle<PRIMITIVE_ROOM>(ctx, cmd, ins, vertices, records, [&](const Triangle& t) {
    const WORD enabled = t.rec.wFlags;
    const DWORD c[3] = {SpecularAdded(rf, *t.v[0]), SpecularAdded(rf, *t.v[1]),
                        SpecularAdded(rf, *t.v[2])};
    for (int k = 0; k < 3; ++k) {
      const WORD bit = static_cast<WORD>(EDGE_12 << k);
      if (k == 2 && !(enabled & bit)) break;
      const D3DTLVERTEX& v = *t.v[k];
      // Each point group is charged 8; V1's fog and colour words are
      // charged on their own, V2's and V3's together (14).
      cmd.Charge(8);
      PointGroup<AA>(cmd, v);
      if (k == 0) {
        if (fog) cmd.Charge(4);
      } else {
        cmd.Charge(14);
      }
      if (fog) {
        cmd.Write(FogValueReg(0), FogValueWord(v.specular));
        cmd.Write(FogValueReg(1), FogValueWord(v.specular));
      }
      if (gouraud) {
        if (k == 0) cmd.Charge(12);
        SendPackedColour(cmd, 0, c[k] & mask);
        SendPackedColour(cmd, 1, c[k] & mask);
      } else if (k == 0) {
        cmd.Charge(4);
        cmd.Write(reg::FlatColour, FlatColourWord(c[0]));
      }
      if (enabled & bit) cmd.Write(reg::StartLine, w);
    }
  });
}

template <bool AA>
void WirePlain(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* v, const void* r) {
  WireTriangles<kWirePlain, AA>(ctx, ins, v, r);
}
template <bool AA>
void WireTex(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* v, const void* r) {
  WireTriangles<kWireTex, AA>(ctx, ins, v, r);
}

}  // namespace

QOVA_TWINS(WirePacked, WirePlain)
QOVA_TWINS(WirePackedTex, WireTex)
QOVA_TWINS(PointFillPacked, PointTriangles)
