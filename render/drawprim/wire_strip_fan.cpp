// The wireframe and point-fill strip and fan walkers. Wireframe: every triangle that passes the
// cull rule as its three edges ab, cb, ca, each a line between vertex slots 0 and 1; no edge flags,
// so a shared edge is drawn twice.
//
// Point fill draws a triangle's vertices a, b, c, each as the line from
// (x, y) to (x, y + 1).
//
// Words of one triangle: level words 6, then per edge slot words 8 or 16
// (4 or 8 untextured), fog 2 or 4, colours 2 or 4, line 2: at most 62
// dwords (points 60) in one 0x200-byte room.
#include "render/drawprim/renderers.h"
#include "render/drawprim/walk.h"

namespace {

// What a wireframe or point triangle sends per vertex, prepared once per
// triangle: S, T, Q and intensities (textured), colours with the alpha
// fill; a VertexColour word also takes the class-1 mask, FlatColour not.
template <bool AA>
class OutlineTriangle {
 public:
  OutlineTriangle(D3DContext* ctx, CommandWriter& cmd, MipState& mip, const D3DTLVERTEX* const v[3],
                  float area)
      : cmd_(cmd),
        v_(v),
        rf_(ctx->dwRenderFlags),
        textured_(rf_ & RF_TEXTURE),
        mask_(BlendClassMask(ctx, rf_)) {
    if (textured_) TriangleTexCoords(ctx, cmd, rf_, mip, v, area, stq_, lum_);
    const DWORD fill = rf_ & RF_OPAQUE_ALPHA ? OPAQUE_ALPHA : 0;
    for (int k = 0; k < 3; ++k)
      c_[k] =
          (!textured_ && (rf_ & RF_SPECULAR) ? SaturatingSpecularAdd(v[k]->color, v[k]->specular)
                                             : v[k]->color) |
          fill;
  }
  // Vertex k's coordinates into slot s, y moved down by `dy`.
  void Load(DWORD s, int k, float dy = 0.0f) {
    D3DTLVERTEX p = *v_[k];
    p.sy += dy;
    if (textured_) {
      cmd_.Charge(4);
      SendSlotFull<AA>(cmd_, s, p, stq_[k], lum_[k]);
    } else {
      cmd_.Charge(2);
      cmd_.Burst(SlotGroup(s), SLOT_XYZ);
      SendSlotXYZ<AA>(cmd_, p);
    }
  }
  void Fog(DWORD s, int k) { cmd_.Write(FogValueReg(s), FogValueWord(v_[k]->specular)); }
  void Colour(DWORD s, int k) {
    cmd_.Burst(SlotGroup(s), SLOT_COLOUR);
    cmd_.Data(c_[k] & mask_);
  }
  void Flat() {
    cmd_.Charge(1);
    cmd_.Write(reg::FlatColour, FlatColourWord(c_[0]));
  }
  void Draw(DWORD command, DWORD word) {
    cmd_.Charge(1);
    cmd_.Write(command, word);
  }
  DWORD Line(int k0, int k1) const { return LineCommand(v_[k0]->sx, v_[k1]->sx); }
  bool Foggy() const { return rf_ & RF_FOG; }
  bool Gouraud() const { return rf_ & RF_GOURAUD; }

 private:
  CommandWriter& cmd_;
  const D3DTLVERTEX* const* v_;
  DWORD rf_;
  bool textured_;
  DWORD mask_;
  TexValues stq_[3];
  float lum_[3];
  DWORD c_[3];
};

// The walk of both: per triangle that passes the cull rule, room, the
// prepared values and draw(t, cmd, line word), then the pointer stored.
template <bool AA, typename Draw>
void OutlineWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V, Draw&& draw) {
  const DWORD line = ctx->dwDrawCommand & ~DRAW_AREA;
  MipState mip = MipStateOf(ctx, ctx->dwRenderFlags);
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  ForEachWalkTriangle(ctx, type, n, V, [&](const D3DTLVERTEX* const v[3], float area) {
    cmd.Reserve<PRIMITIVE_ROOM>();
    OutlineTriangle<AA> t(ctx, cmd, mip, v, area);
    draw(t, cmd, line);
    cmd.Commit();
  });
}

template <bool AA>
void WireWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  OutlineWalk<AA>(ctx, type, n, V, [](OutlineTriangle<AA>& t, CommandWriter& cmd, DWORD line) {
    // ab: a in slot 0, b in slot 1.
    t.Load(0, 0);
    t.Load(1, 1);
    if (t.Foggy()) {
      cmd.Charge(2);
      t.Fog(0, 0);
      t.Fog(1, 1);
    }
    if (t.Gouraud()) {
      cmd.Charge(2);
      t.Colour(0, 0);
      t.Colour(1, 1);
    } else {
      t.Flat();
    }
    t.Draw(t.Line(0, 1), line | DRAW_STRIP_START);
    // cb: c into slot 0; ca: a into slot 1.
    static constexpr int kNext[2][2] = {{0, 2}, {1, 0}};  // slot, vertex
    for (const auto& [s, k] : kNext) {
      t.Load(s, k);
      if (t.Foggy()) {
        cmd.Charge(1);
        t.Fog(s, k);
      }
      if (t.Gouraud()) {
        cmd.Charge(1);
        t.Colour(s, k);
      }
      t.Draw(t.Line(2, s == 0 ? 1 : 0), line);
    }
  });
}

template <bool AA>
void PointWalk(D3DContext* ctx, DWORD type, DWORD n, const WalkVertices& V) {
  OutlineWalk<AA>(ctx, type, n, V, [](OutlineTriangle<AA>& t, CommandWriter& cmd, DWORD line) {
    for (int k = 0; k < 3; ++k) {
      t.Load(0, k);
      t.Load(1, k, 1.0f);
      if (t.Foggy()) {
        cmd.Charge(2);
        t.Fog(0, k);
        t.Fog(1, k);
      }
      if (t.Gouraud()) {
        cmd.Charge(2);
        t.Colour(0, k);
        t.Colour(1, k);
      } else if (k == 0) {
        t.Flat();
      }
      t.Draw(reg::StartLine, line);
    }
  });
}

}  // namespace

QOVA_WALKER_TWINS(WireStripFan, WireWalk)
QOVA_WALKER_TWINS(PointFillStripFan, PointWalk)
