// SetupUnit wireframe and point renderers: the enabled edges of each
// triangle as lines between vertex slots 0 and 1, or its vertices as
// one-pixel points. The vertex shared by two edges stays in its slot, so an
// edge costs one vertex load and one command.
//
// Word budgets per triangle (dwords): wireframe 50 untextured, 62 textured;
// the room of 0x200 bytes covers either. FIFO charges (entries) precede each
// group, as the pacing counts them.
#include "render/setup/protocol.h"
#include "render/setup/renderers.h"

namespace {

enum class Wire { Plain, Tex, TexSpecAsFog };

// What one member sends for a vertex load, and its charges.
template <Wire K>
struct WireMember {
  static constexpr bool kTextured = K != Wire::Plain;
  static constexpr bool kSpecAsFog = K == Wire::TexSpecAsFog;
  static constexpr LONG kFirstPair = K == Wire::Plain ? 8 : K == Wire::Tex ? 14 : 16;
  static constexpr LONG kLaterVertex = K == Wire::Plain ? 12 : K == Wire::Tex ? 15 : 14;
};

// A vertex's load into a slot: its values, its fog value and its colour.
struct WireVertex {
  const D3DTLVERTEX* v;
  TexValues tex;
  float fog;  // specular as fog
  DWORD colour;
};

template <Wire K>
inline void LoadSlot(CommandWriter& cmd, DWORD slot, const WireVertex& x) {
  if constexpr (K == Wire::Plain)
    SendXYZ(cmd, slot, *x.v);
  else if constexpr (K == Wire::Tex)
    SendSTQXYZ(cmd, slot, x.tex, *x.v);
  else
    SendSTQFXYZ(cmd, slot, x.tex, x.fog, *x.v);
}

template <Wire K>
void WireTriangles(D3DContext* ctx, const D3DINSTRUCTION* ins, const D3DTLVERTEX* vertices,
                   const void* records) {
  using M = WireMember<K>;
  const DWORD rf = ctx->dwRenderFlags;
  const DWORD o = M::kTextured && (rf & RF_OPAQUE_ALPHA) ? OPAQUE_ALPHA : 0;
  const bool gouraud = rf & RF_GOURAUD;
  const bool alpha = rf & RF_ALPHABLEND;
  const bool fogValues = !M::kSpecAsFog && (rf & RF_FOG);
  const DWORD mask = BlendClassMask(ctx, rf);
  const DWORD flatMask = M::kSpecAsFog && ctx->dwBlendClass == 1 ? CLASS1_MASK : 0xffffffffu;
  DriverBlock* block = ctx->lpDriverBlock;
  const bool family4 = block->lpBoard->dwChipFamily == FAMILY_4;
  const float scaleU = family4 ? ctx->fTexScaleU : 1.0f;
  const float scaleV = family4 ? ctx->fTexScaleV : 1.0f;
  DWORD w = (ctx->dwDrawCommand & ~DRAW_AREA) | (M::kSpecAsFog ? DRAW_FOGGED : 0);

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect);
  ForEachTriangle<NO_STARTFLAT>(ctx, cmd, ins, vertices, records, [&](const Triangle& t, float) {
    w |= DRAW_STRIP_START;

    WireVertex x[3];
    TriangleTex tc{};
    if constexpr (M::kTextured) tc = TexCoordSteps(ctx, rf, t.v, scaleU, scaleV);
    for (int k = 0; k < 3; ++k) {
      const D3DTLVERTEX* v = t.v[k];
      x[k].v = v;
      x[k].tex = tc.v[k];
      x[k].colour = M::kTextured       ? v->color | o
                    : rf & RF_SPECULAR ? SaturatingSpecularAdd(v->color, v->specular)
                                       : v->color;
    }
    if constexpr (M::kSpecAsFog) {
      x[0].fog = SpecularFog(t.v[0]->specular);
      x[1].fog = gouraud ? SpecularFog(t.v[1]->specular) : x[0].fog;
      x[2].fog = gouraud ? SpecularFog(t.v[2]->specular) : x[0].fog;
    }
    const DWORD flags = t.rec.wFlags;

    // Slot 0 := V1, slot 1 := V2, whatever the edges.
    cmd.Charge(M::kFirstPair);
    LoadSlot<K>(cmd, 0, x[0]);
    LoadSlot<K>(cmd, 1, x[1]);
    if (fogValues) {
      cmd.Charge(4);
      cmd.Write(FogValueReg(0), FogValueWord(t.v[0]->specular));
      cmd.Write(FogValueReg(1), FogValueWord(t.v[1]->specular));
    }
    if (gouraud) {
      cmd.Charge(12);
      SendColourBank(cmd, 0, x[0].colour & mask, alpha);
      SendColourBank(cmd, 1, x[1].colour & mask, alpha);
    } else {
      cmd.Charge(4);
      cmd.Write(reg::FlatColour, FlatColourWord(x[0].colour & flatMask));
    }
    // Edge V1-V2: the only one that may start the strip.
    if (flags & D3DTRIFLAG_EDGEENABLE1) {
      if constexpr (M::kSpecAsFog) cmd.Charge(1);
      cmd.Write(LineCommand(t.v[0]->sx, t.v[1]->sx), w);
    }
    w &= ~DRAW_STRIP_START;

    // Slot 0 := V3; edge V2-V3 runs from slot 0 (V3) to slot 1 (V2).
    cmd.Charge(M::kLaterVertex);
    LoadSlot<K>(cmd, 0, x[2]);
    if (fogValues) cmd.Write(FogValueReg(0), FogValueWord(t.v[2]->specular));
    if (gouraud) SendColourBank(cmd, 0, x[2].colour & mask, alpha);
    if (flags & D3DTRIFLAG_EDGEENABLE2) cmd.Write(LineCommand(t.v[2]->sx, t.v[1]->sx), w);

    // Slot 1 := V1 again only for edge V3-V1.
    if (flags & D3DTRIFLAG_EDGEENABLE3) {
      cmd.Charge(M::kLaterVertex);
      LoadSlot<K>(cmd, 1, x[0]);
      if (fogValues) cmd.Write(FogValueReg(1), FogValueWord(t.v[0]->specular));
      if (gouraud) SendColourBank(cmd, 1, x[0].colour & mask, alpha);
      cmd.Write(LineCommand(t.v[2]->sx, t.v[0]->sx), w);
    }
  });
}

}  // namespace

void WINAPI WireSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                          const void* records) {
  WireTriangles<Wire::Plain>(ctx, ins, vertices, records);
}

void WINAPI WireSetupUnitTex(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                             const void* records) {
  WireTriangles<Wire::Tex>(ctx, ins, vertices, records);
}

void WINAPI WireSetupUnitTexSpecAsFog(D3DContext* ctx, const D3DINSTRUCTION* ins,
                                      D3DTLVERTEX* vertices, const void* records) {
  WireTriangles<Wire::TexSpecAsFog>(ctx, ins, vertices, records);
}

namespace {

// A point's two slots share its fog value and its colour.
inline void SendPointFog(CommandWriter& cmd, const D3DTLVERTEX& v) {
  cmd.Write(FogValueReg(0), FogValueWord(v.specular));
  cmd.Write(FogValueReg(1), FogValueWord(v.specular));
}
inline void SendPointColour(CommandWriter& cmd, DWORD c, bool alpha) {
  SendColourBank(cmd, 0, c, alpha);
  SendColourBank(cmd, 1, c, alpha);
}

}  // namespace

// Point fill: each enabled vertex as the one-pixel vertical line from
// (x, y) to (x, y + 1), always walked forward, drawn untextured.
void WINAPI PointFillSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                               const void* records) {
  const DWORD rf = ctx->dwRenderFlags;
  const bool gouraud = rf & RF_GOURAUD;
  const bool alpha = rf & RF_ALPHABLEND;
  const DWORD mask = BlendClassMask(ctx, rf);
  const DWORD w = ctx->dwDrawCommand & ~(DRAW_AREA | DRAW_TEXTURED);
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  ForEachTriangle<NO_STARTFLAT>(ctx, cmd, ins, vertices, records, [&](const Triangle& t, float) {
    const DWORD flags = t.rec.wFlags;
    for (DWORD k = 0; k < 3; ++k) {
      const DWORD enable = D3DTRIFLAG_EDGEENABLE1 << k;
      if (k == 2 && !(flags & enable)) break;  // V3 is loaded only to be drawn
      const D3DTLVERTEX& v = *t.v[k];
      const DWORD c = rf & RF_SPECULAR ? SaturatingSpecularAdd(v.color, v.specular) : v.color;
      D3DTLVERTEX below = v;
      below.sy = v.sy + 1.0f;
      cmd.Charge(8);
      SendXYZ(cmd, 0, v);
      SendXYZ(cmd, 1, below);
      if (k == 0) {
        if (rf & RF_FOG) {
          cmd.Charge(4);
          SendPointFog(cmd, v);
        }
        if (gouraud) {
          cmd.Charge(12);
          SendPointColour(cmd, c & mask, alpha);
        } else {
          // The flat colour once for the triangle, with the first point.
          cmd.Charge(4);
          cmd.Write(reg::FlatColour, FlatColourWord(c));
        }
      } else {
        cmd.Charge(14);
        if (rf & RF_FOG) SendPointFog(cmd, v);
        if (gouraud) SendPointColour(cmd, c & mask, alpha);
      }
      if (flags & enable) cmd.Write(reg::StartLine, w);
    }
  });
}
