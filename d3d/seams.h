// What the context lifecycle takes from Direct3D pieces built elsewhere:
// the family set-ups, the render-target programming, the texture release,
// and the line and point renderers a new context starts with. A name stays nullptr until its piece
// is part of the driver; a nullptr set-up is skipped and a nullptr renderer
// leaves its slot empty (the front end never calls an empty slot).
#pragma once

#include <cstddef>

#include "d3d/context.h"
#include "d3d/rendertarget.h"
#include "d3d/texture.h"

// DWORD WINAPI (D3DContext*): the family's register shadows and hooks.
#define D3D_SETUP_CONTEXT_F1 SetupContextFamily1
#define D3D_SETUP_CONTEXT_F4 SetupContextFamily4
#define D3D_SETUP_CONTEXT_F10 SetupContextFamily10
// void WINAPI (DriverBlock*, D3DContext*): target and Z addresses.
#define D3D_PROGRAM_RENDER_TARGETS ProgramRenderTargets

// void WINAPI (D3DContext*): frees the textures a context owns (the records
// in its buckets whose owner is the context) to the shared heap.
#define D3D_FREE_CONTEXT_TEXTURES FreeContextTextures

// ExecuteRenderer: the line and point slots of a new context. The renderer
// floor defines them (render/setup/lines.h, which declares them alike); the
// set-up names them here without including a floor above its own.
void WINAPI LinePacked(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                       const void* records);
void WINAPI PointViaPointList(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                              const void* records);
void WINAPI LineSetupUnit(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                          const void* records);
#define D3D_RENDERER_LINE_PACKED LinePacked
#define D3D_RENDERER_POINT_VIA_POINT_LIST PointViaPointList
#define D3D_RENDERER_LINE_SETUP_UNIT LineSetupUnit

template <typename Fn, typename... Args>
inline void CallIfPresent(Fn fn, Args... args) {
  fn(args...);
}
template <typename... Args>
inline void CallIfPresent(std::nullptr_t, Args...) {}

template <typename Fn>
inline ExecuteRenderer AsExecuteRenderer(Fn fn) {
  return fn;
}
inline ExecuteRenderer AsExecuteRenderer(std::nullptr_t) { return nullptr; }
