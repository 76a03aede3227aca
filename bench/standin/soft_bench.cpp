// The software-setup renderers of device 4: one call through members of
// each kind, beside the floor storing as many words.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/standin/standin.h"
#include "d3d/context.h"
#include "render/soft/renderers.h"

namespace {

// Holds all that one renderer call points at, so it must outlive the timed run.
struct SoftScene {
  D3DContext ctx;
  std::vector<D3DTLVERTEX> vertices;
  std::vector<D3DTRIANGLE> triangles;
  D3DINSTRUCTION ins;
};

// A strip-like mesh of 16 triangles, 24 pixels a side, all drawn (cull
// mode 1).
std::unique_ptr<SoftScene> MakeScene(DriverBlock* block, DWORD flags, WORD count) {
  auto s = std::make_unique<SoftScene>();
  std::memset(&s->ctx, 0, sizeof s->ctx);
  D3DContext& c = s->ctx;
  c.dwMagic = D3DCONTEXT_MAGIC;
  c.lpDriverBlock = block;
  c.dwRenderFlags = flags;
  c.dwDrawCommand = DRAW_D3D_BASE | (flags & RF_TEXTURE ? DRAW_TEXTURED : 0);
  c.dwCullMode = D3DCULL_NONE;
  c.dwStippleLevel = STIPPLE_LEVEL_NONE;
  c.dwBytesPerPixel = 2;
  c.fTexWidth = c.fTexHeight = 256.0f;
  c.fRebaseLimitU = c.fRebaseLimitV = 8.0f;
  c.iRebaseU = c.iRebaseV = 7;
  // The vertices zigzag between two rows: each pair shares an x, from 10 for i = 0 and 1 to 106
  // for i = 16 and 17, while y alternates between 16.25 and 40.5.
  for (int i = 0; i < 18; ++i) {
    const float x = 10.0f + 12.0f * static_cast<float>(i / 2);
    const float y = i % 2 ? 40.5f : 16.25f;
    const DWORD colour = 0xff000000 | (i * 0x0b1d2f);
    s->vertices.push_back({x, y, 0.1f + 0.04f * i, 1.0f / (1 + i), colour,
                           static_cast<DWORD>(i) << 28, 0.05f * i, 0.5f * (i % 2)});
  }
  // Odd triangles swap their last two corners so that the whole strip keeps one winding: k = 0
  // gives 0, 1, 2 and k = 1 gives 1, 3, 2. The highest index, 15 + 2, is the last of the 18
  // vertices.
  for (WORD k = 0; k < 16; ++k)
    s->triangles.push_back(
        k % 2 ? D3DTRIANGLE{k, static_cast<WORD>(k + 2), static_cast<WORD>(k + 1), 0x700}
              : D3DTRIANGLE{k, static_cast<WORD>(k + 1), static_cast<WORD>(k + 2), 0x700});
  // The instruction asks for count triangles, which may be fewer than the 16 built.
  s->ins = {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), count};
  return s;
}

}  // namespace

QOVA_STANDIN_ROWS(Soft) {
  s.Block("The device-4 software-setup renderers, one call a row");
  struct Member {
    const char* name;
    ExecuteRenderer fn;
    DWORD flags;
    WORD count;  // as many as one sub-buffer holds
  };
  static const Member members[] = {
      {"TriSoftFlatFill 16 triangles", TriSoftFlatFill, 0, 16},
      {"TriSoftGouraudZFog 4 triangles", TriSoftGouraudZFog, RF_GOURAUD | RF_ZTEST | RF_FOG, 4},
      {"TriSoftTexGouraudZ 4 triangles", TriSoftTexGouraudZ, RF_TEXTURE | RF_GOURAUD | RF_ZTEST, 4},
      {"TriSoftTexPerspGouraudZ 4 triangles", TriSoftTexPerspGouraudZ,
       RF_TEXTURE | RF_PERSPECTIVE | RF_GOURAUD | RF_ZTEST, 4},
      {"WireSoft 2 triangles", WireSoft, RF_GOURAUD | RF_ZTEST, 2},
  };
  // Static, because the rows run again after this function returns and each lambda keeps a raw
  // pointer. The unique_ptr keeps a scene's address fixed when the vector grows.
  static std::vector<std::unique_ptr<SoftScene>> scenes;
  for (const Member& m : members) {
    scenes.push_back(MakeScene(s.block, m.flags, m.count));
    SoftScene* scene = scenes.back().get();
    const ExecuteRenderer fn = m.fn;
    s.Row(m.name, [scene, fn] {
      fn(&scene->ctx, &scene->ins, scene->vertices.data(), scene->triangles.data());
    });
  }
}
