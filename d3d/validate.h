// State validation and the renderer choice: the family hooks that turn a
// context's DirtyBits into register writes before a primitive, the
// selectors they run, and the dirty protocol every drawing entry follows.
#pragma once

#include "d3d/renderers.h"

// --- The validation hooks (ValidateHook) ---
void WINAPI ValidateStateFamily4(DriverBlock* block, D3DContext* ctx, DWORD key);
void WINAPI ValidateStateFamily10(DriverBlock* block, D3DContext* ctx, DWORD key);
void WINAPI ValidateStateFamily1(DriverBlock* block, D3DContext* ctx, DWORD key);

// --- The renderer choice (stdcall; write only the slots their choice names) ---
void WINAPI SelectRenderersDev4(D3DContext* ctx, DWORD flags);
void WINAPI SelectRenderersDev9(D3DContext* ctx, DWORD flags, DWORD key);
void WINAPI SelectRenderersFamily1(D3DContext* ctx, DWORD flags);
void WINAPI SelectRenderersFamily10(D3DContext* ctx, DWORD flags, DWORD key);

// The choices themselves, from the context's state and the flags handed in.
RendererChoice ChooseRenderersDev4(const D3DContext* ctx, DWORD flags);
RendererChoice ChooseRenderersDev9(const D3DContext* ctx, DWORD flags, DWORD key);
RendererChoice ChooseRenderersFamily1(const D3DContext* ctx, DWORD flags);
RendererChoice ChooseRenderersFamily10(DWORD key);

// The untextured software-setup triangle: Gouraud by fog and Z, flat with
// fog by Z; flat without either goes to TriSoftFlatZ when `pixelPath` (the
// alpha, stippled-alpha or stipple per-pixel work) is wanted, else to the
// plain fill.
ExecuteRendererId SoftUntexturedTriangle(DWORD flags, bool pixelPath);

// The setup-unit triangle renderer of a fill mode (families 1 and 4): the
// mip-map variants by RF_MIPMAP, the stipple as one of the shading reasons.
ExecuteRendererId SetupUnitTriangle(DWORD fill, DWORD flags, bool stipple);

inline bool HasAny(DWORD flags, DWORD bits) { return (flags & bits) != 0; }

// Device 9 after its selection: an execute-buffer triangle with mip levels
// interpolated goes through the depth-subdivision wrapper, which calls the
// renderer just chosen from pfnTriangleInner.
void ApplySubdivisionRule(D3DContext* ctx, DWORD key);

// --- Shared by the family hooks ---

// The blend code the render-state hooks keep in bits 1-7 of
// dwAlphaBlendState; code 1 means no blending.
constexpr DWORD BLEND_CODE_NONE = 1;
constexpr DWORD BlendCode(DWORD alphaBlendState) { return alphaBlendState >> 1 & 0x7f; }

// Family 4: what a blend code becomes on the chip. Codes the table does not
// list turn blending off.
struct BlendCodeEntry {
  DWORD code;
  int bit4000;       // 1 set, 0 cleared, -1 unchanged
  DWORD blendClass;  // dwBlendClass
  DWORD chipCode;    // code in bits 1-7 of AlphaBlendControl (0: blending off)
};
BlendCodeEntry LookupBlendCode(DWORD code);

// Family 10: the alpha-test word (ALPHATESTENABLE, ALPHAREF, ALPHAFUNC into
// dwAlphaTest10) and the blend words from SRCBLEND and DESTBLEND.
DWORD AlphaTestWordFamily10(DWORD word, DWORD enable, DWORD alphaRef, DWORD alphaFunc);
// The chip's source and destination factor codes, or -1 for a value with
// none (the field is then left as it is).
int SourceBlendFamily10(DWORD srcBlend);
int DestBlendFamily10(DWORD destBlend);

// The depth group of families 1 and 4: the shadows for the depth test, Z
// writes and the compare function (bits 4-6 of dwDepthTestControl) and the
// setup unit's depth bit, sent (with the 0x130 group on family 4) as one
// run; DIRTY_RENDERERS follows.
class CommandWriter;
void ValidateDepthGroup(CommandWriter& cmd, D3DContext* ctx, bool group130);

// --- Texture changes behind the driver's back ---

// Marks the loaded texture for reload when its colour key was set or its
// palette changed since it was loaded.
void WINAPI CheckTextureChanged(D3DContext* ctx);
// After a texture load: the colour key and palette stamp it took count as
// seen, so CheckTextureChanged does not load the texture a second time.
void NoteTextureLoaded(D3DContext* ctx);
