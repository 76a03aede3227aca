// The Direct3D context record: one per context the runtime creates, reached
// through the ContextTable by the handle every request carries. It holds the
// shadows of the chip registers that make up the context's 3D state (so the
// state can be replayed whenever hardware context 5 was used by someone
// else), the raw render states, the feature word RenderFlags, the DirtyBits
// the validation hook turns into register writes, the renderer slots and the
// per-family hooks, texture-stage state, what the texture loaders leave for
// the renderers, and the context's texture hash.
//
// The renderers of every family read this record directly, so every field
// sits at a fixed offset (asserted below) and the record is 4452 bytes.
#pragma once

#include <cstddef>

#include "core/blocks.h"
#include "core/globals.h"
#include "d3d/state_load.h"
#include "platform/ddk/d3d_hal.h"

// Defined with the texture handles; the record only points at them.
struct TextureRecord;
struct D3DContext;

constexpr DWORD D3DCONTEXT_MAGIC = 0xD3D00100u;

// --- The ContextTable ---
// CONTEXT_TABLE_SIZE slots in the shared data section (g.ContextTable); the
// handle is the index. Slot 0 is never used, so handles run 1..199.
constexpr DWORD FIRST_CONTEXT_HANDLE = 1;
static_assert(CONTEXT_TABLE_SIZE == 200);

// --- RenderFlags (D3DContext.dwRenderFlags) ---
constexpr DWORD RF_GOURAUD = 0x1;
constexpr DWORD RF_ZTEST = 0x2;
constexpr DWORD RF_SPECULAR = 0x4;
constexpr DWORD RF_FOG = 0x8;
constexpr DWORD RF_PERSPECTIVE = 0x10;
constexpr DWORD RF_TEXTURE = 0x20;
constexpr DWORD RF_ALPHABLEND = 0x40;
constexpr DWORD RF_MONO = 0x80;
constexpr DWORD RF_STIPPLEDALPHA = 0x400;
constexpr DWORD RF_ZWRITE = 0x800;
constexpr DWORD RF_LASTPIXEL = 0x1000;
constexpr DWORD RF_COLOURKEY = 0x2000;
constexpr DWORD RF_MIPMAP = 0x4000;
constexpr DWORD RF_OPAQUE_ALPHA = 0x8000;
constexpr DWORD RF_ANTIALIAS = 0x10000;

// --- DirtyBits (D3DContext.dwDirty) ---
constexpr DWORD DIRTY_RENDERERS = 0x01;
constexpr DWORD DIRTY_BLEND = 0x02;
constexpr DWORD DIRTY_DEPTH = 0x04;
constexpr DWORD DIRTY_TEXTURE = 0x08;
constexpr DWORD DIRTY_TARGET = 0x10;
constexpr DWORD DIRTY_ALPHATEST = 0x40;
// What a new context must validate, and what a state reload leaves to the
// next validation.
constexpr DWORD DIRTY_AT_INIT = DIRTY_RENDERERS | DIRTY_BLEND | DIRTY_TEXTURE | DIRTY_ALPHATEST;
constexpr DWORD DIRTY_AT_RELOAD = DIRTY_AT_INIT | DIRTY_DEPTH | DIRTY_TARGET;
static_assert(DIRTY_AT_INIT == 0x4b && DIRTY_AT_RELOAD == 0x5f);

// --- PrimitiveKey (third argument of the validation hook) ---
// Execute buffers: the opcode (D3DOP_POINT/LINE/TRIANGLE), high byte 0.
// DrawOnePrimitive and DrawPrimitives: the D3DPRIMITIVETYPE | PRIMKEY_DRAWPRIM.
// DrawOneIndexedPrimitive: the D3DPRIMITIVETYPE | PRIMKEY_DRAWINDEXED.
constexpr DWORD PRIMKEY_DRAWPRIM = 0x1000000;
constexpr DWORD PRIMKEY_DRAWINDEXED = 0x2000000;
constexpr DWORD PRIMKEY_SOURCE_MASK = 0xff000000u;
constexpr DWORD PrimKeyOfDrawPrim(DWORD primitiveType) { return primitiveType | PRIMKEY_DRAWPRIM; }
constexpr DWORD PrimKeyOfDrawIndexed(DWORD primitiveType) {
  return primitiveType | PRIMKEY_DRAWINDEXED;
}
constexpr bool IsDrawPrimKey(DWORD key) { return (key & PRIMKEY_SOURCE_MASK) != 0; }

// --- Draw-command word bits (D3DContext.dwDrawCommand and the renderers) ---
constexpr DWORD DRAW_STIPPLE = 0x1;
constexpr DWORD DRAW_STRIP_START = 0x4;
constexpr DWORD DRAW_BLOCK_FILL = 0x8;
constexpr DWORD DRAW_AREA = 0x40;
constexpr DWORD DRAW_POINT = 0x80;
constexpr DWORD DRAW_TEXTURED = 0x2000;
constexpr DWORD DRAW_FOGGED = 0x4000;
constexpr DWORD DRAW_D3D_BASE = 0x10000;

// --- Call forms of the slots and hooks (all stdcall) ---

// pfnTriangle, pfnTriangleInner, pfnLine, pfnPoint: the instruction (bSize
// the record stride, wCount >= 1), the base of the D3DTLVERTEX array (vertex
// i at base + 32 i) and the first record (D3DTRIANGLE, D3DLINE or D3DPOINT),
// which need not lie on a word. The family-10 renderer and the depth-
// subdivision wrapper read 8-byte records 8 bytes apart whatever bSize says;
// RenderPrimitive checks the records where the slot's renderer reads them.
using ExecuteRenderer = void(WINAPI*)(D3DContext* ctx, const D3DINSTRUCTION* instruction,
                                      D3DTLVERTEX* vertices, const void* records);
// pfnDrawIndexedPrim: an indexed triangle list (PrimitiveType always
// D3DPT_TRIANGLELIST from the front end).
using DrawPrimRenderer = void(WINAPI*)(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data);
// pfnDrawPrim: the non-indexed twin the device-9 renderer choice stores
// beside pfnDrawIndexedPrim; the front end never calls it.
using DrawPrimListRenderer = void(WINAPI*)(D3DContext* ctx, D3DHAL_DRAWONEPRIMITIVEDATA* data);
// pfnValidate: re-sends what dwDirty names and chooses the renderers.
using ValidateHook = void(WINAPI*)(DriverBlock* block, D3DContext* ctx, DWORD primitiveKey);
// pfnRenderState: count (D3DRENDERSTATETYPE, value) pairs, read where they
// lie (an execute buffer's offset need not leave them on a word); the
// result goes to the request's ddrval.
using RenderStateHook = HRESULT(WINAPI*)(D3DContext* ctx, DWORD count, const void* pairs);

// One texture stage's states, indexed by the D3DTSS_ numbers (index 0 is
// the texture handle). Only stages 0 and 1 are used.
struct TextureStageState {
  DWORD dwState[24];
};
static_assert(sizeof(TextureStageState) == 96);
constexpr DWORD TEXTURE_STAGES = 8;
constexpr DWORD TSS_TEXTUREHANDLE = 0;

constexpr DWORD RENDER_STATE_COUNT = 512;
constexpr DWORD TEXTURE_BUCKETS = 256;
constexpr DWORD STIPPLE_LEVEL_NONE = 16;
constexpr LONG PATCH_ATTEMPTS = 5;

// "Family N" below: the shadow is set and used only on that family and
// stays 0 on the others. "Shadow of R": the value last sent to register R.
struct D3DContext {
  DWORD dwMagic;                   // D3DCONTEXT_MAGIC while live
  DWORD hAlloc;                    // kernel-memory handle of the record
  FLATPTR lpAlloc;                 // its linear address (the record itself)
  DWORD dwAlphaBlendControl;       // family 4: AlphaBlendControl as last built
  DWORD dwRenderFlags;             // RF_*
  DWORD dwFillMode;                // D3DFILL_*; 0 until the first FILLMODE state
  DWORD dwFogColour;               // FogBlendColour, A B G R
  DWORD dwDepthReadControl;        // families 1, 4: DepthReadControl
  DWORD dwShadow111;               // families 1, 4: 0x111, also sent as 0x119
  DWORD dwDepthWriteControl;       // families 1, 4: DepthWriteControl (bit 0 writes on)
  DWORD dwFramebufferReadControl;  // families 1, 4: FramebufferReadControl
  DWORD dwShadow157;               // Reg0x157
  DWORD dwLogicOpControl;          // LogicOpControl; 0 in Direct3D
  DWORD dwDitherControl;           // DitherControl, colour-format bits included
  DWORD dwShadingControl;          // ShadingControl: bit 0 on, bit 1 Gouraud
  DWORD dwDepthTestControl;        // families 1, 4: DepthTestControl
  DWORD dwShadow131;               // Reg0x131DepthGroup
  DWORD dwShadow132;               // Reg0x132DepthGroup; stays 0
  DWORD dwShadow130;               // Reg0x130DepthGroup
  DWORD dwShadow100;               // family 1: Reg0x100, untextured
  DWORD dwAlphaBlendState;         // alpha-blend state word (sent as 0x102 on families 1, 4)
  DWORD dwTexAlphaBlend1;          // family 1: AlphaBlendControl for textured drawing
  DWORD dwShadow100Tex;            // family 1: Reg0x100, textured
  DWORD dwShadow0d2;               // Reg0x0d2FogGroup
  DWORD dwSetupUnitControl;        // SetupUnitControl
  DWORD dwTexColourMode;           // families 1, 4: TexelCombineMode
  DWORD dwTexCoordControl1;        // family 1: TexCoordControl
  DWORD dwFam1TexReadControl;      // family 1: Fam1TexReadControl
  DWORD dwShadow091;               // family 1: Reg0x091TexFamily1
  DWORD dwShadow09c;               // family 1: Reg0x09cTexFamily1
  DWORD dwShadow1e3;               // families 1, 10: Reg0x1e3TexelControl
  DWORD dwTexelTestControl;        // TexelTestControl
  DWORD dwTexCoordControl;         // family 4: TexCoordControl
  DWORD dwTexReadControl;          // family 4: TexFetchControl (renderers rewrite size/filter)
  DWORD dwTexelFormat;             // family 4: TexelFormat
  DWORD dwTexLevelLayout;          // family 4: TexLevelLayout (renderers rewrite it)
  DWORD dwTargetClipSize;          // TargetClipSize: height bits 16-26, width bits 0-10
  DWORD dwShadow6a4;               // family 10: Reg0x6a4Fam10
  DWORD dwShadow6a0;               // family 10: Reg0x6a0Fam10
  DWORD dwDepthWriteControl10;     // family 10: DepthWriteControl
  DWORD dwDepthTestControl10;      // family 10: DepthTestControl
  DWORD dwShadow111Fam10;          // family 10: 0x111
  DWORD dwShadow119Fam10;          // family 10: 0x119
  DWORD dwShadow680;               // family 10: texture registers 0x680, 0x681, 0x667,
  DWORD dwShadow681;               //   0x668, 0x682
  DWORD dwShadow667;
  DWORD dwShadow668;
  DWORD dwShadow682;
  DWORD dwTexCoordControl10;  // family 10: TexCoordControl
  DWORD dwTexColourMode10;    // family 10: TexelCombineMode
  DWORD dwShadow09cFam10;     // family 10: 0x09c
  DWORD dwShadow661;          // family 10: texture registers 0x661, 0x663, 0x662, 0x664
  DWORD dwShadow663;
  DWORD dwShadow662;
  DWORD dwShadow664;
  DWORD dwAlphaTest10;  // family 10: alpha test, sent as Reg0x100
  DWORD dwShadow5f5;    // family 10: blend words 0x5f5, 0x5f4
  DWORD dwShadow5f4;
  DWORD dwShadow5dc;           // family 10: Reg0x5dcFam10
  DWORD dwShadow5e0;           // family 10: Reg0x5e0Fam10
  DWORD dwSetupUnitControl10;  // family 10: SetupUnitControl, sent after dwSetupUnitControl
  DWORD dwShadow26a;           // family 10: Reg0x26aSetupFamily10
  DWORD dwShadow711;           // family 10: 0x711 (render-state hook)
  DWORD dwContextHandle;       // own ContextTable index
  DDRAWI_DDRAWSURFACE_LCL* lpTarget;
  DDRAWI_DDRAWSURFACE_LCL* lpZBuffer;  // or 0
  ExecuteRenderer pfnTriangle;         // D3DOP_TRIANGLE (or the depth-subdivision wrapper)
  ExecuteRenderer pfnTriangleInner;    // the real triangle renderer behind the wrapper
  ExecuteRenderer pfnLine;
  ExecuteRenderer pfnPoint;
  DrawPrimRenderer pfnDrawIndexedPrim;
  DWORD bDirectFifo;      // 1: PATH_FIFO, 0: PATH_DMA
  DWORD dwBytesPerPixel;  // display bits per pixel / 8
  DWORD bZVisible;        // ZVISIBLE render state
  DWORD bDisconnect;      // FIFO disconnect on: writers skip the free-space polling
  DWORD bSetupUnit;       // 1: the triangle-setup unit is used
  DWORD bResolvePending;  // an antialias renderer was chosen
  LONG nPatchAttempts;    // transform-module patch attempts left
  ValidateHook pfnValidate;
  RenderStateHook pfnRenderState;
  DriverBlock* lpDriverBlock;
  DWORD bStippleEnable;
  DWORD bSpecularEnable;
  DWORD bDitherEnable;
  DWORD bColourKeyTest;                     // the texel range test is set up for the loaded texture
  DWORD bTextureValid;                      // 0: the bound texture is unusable
  DWORD dwDrawCommand;                      // DRAW_D3D_BASE | kept stipple, fog, texture bits
  DWORD dwRenderState[RENDER_STATE_COUNT];  // raw values by D3DRENDERSTATETYPE
  DWORD dwDirty;                            // DIRTY_*
  DWORD dwLastPrimKey;                      // PrimitiveKey of the last renderer choice
  BYTE bStipplePattern[8];                  // STIPPLEPATTERN00..07 low bytes
  TextureStageState TextureStage[TEXTURE_STAGES];
  DWORD bMagLinear;
  DWORD bMinLinear;
  DWORD bMipInterpolate;
  float fLodScale;          // 4 ^ (fLodBiasAdjust - stage-0 MIPMAPLODBIAS)
  float fLodBiasAdjust;     // "Direct3DHAL.MipMapLODBiasAdjust" / 65536
  DWORD dwCullMode;         // D3DCULL_*
  DWORD dwCullSignMask;     // device 9: 0 for NONE, 0x80000000 otherwise
  DWORD dwCullSignFlip;     // device 9: 0x80000000 for CW
  DWORD dwBlendClass;       // 0..3, the family-4 blend special case
  DWORD dwOverrideMask[8];  // bit (type - 1): render state `type` ignored
  float fTexWidth;
  float fTexHeight;
  float fTexScaleV;     // family 4: height / 2048 (V before U)
  float fTexScaleU;     // family 4: width / 2048
  LONG iRebaseU;        // (2048 div width) - 1
  float fRebaseLimitU;  // 2048 div width
  LONG iRebaseV;
  float fRebaseLimitV;
  BYTE bTexAdjust[4];              // per-triangle renderer scratch, also read as one word
  TextureRecord* lpLoadedTexture;  // texture whose state the chip holds; 0 forces a reload
  DWORD dwLoadedPalette;           // cleared with lpLoadedTexture
  DWORD dwTargetOffset;
  DWORD dwDepthOffset;
  DWORD dwAAColourOffset;
  DWORD dwAADepthOffset;
  FLATPTR fpAADepth;       // antialias Z buffer, 0 = none
  FLATPTR fpAAColour;      // antialias colour buffer, 0 = none
  DWORD dwOwnerPID;        // process that created the context
  DWORD dwStippleLevel;    // pattern now in the stipple registers, 16 = none
  DWORD dwModeGeneration;  // DriverBlock.dwModeChangeCount when last checked
  TextureRecord* TextureBuckets[TEXTURE_BUCKETS];  // hash chains, bucket = handle & 0xff
  DWORD dwLastTextureHandle;                       // pre-incremented: the first handle is 1
  // The rest of the record: the non-indexed DrawPrimitive slot, then room.
  DrawPrimListRenderer pfnDrawPrim;
  BYTE _reserved[92];
};

#define QOVA_CTX(f, off) static_assert(offsetof(D3DContext, f) == (off), "D3DContext." #f)
QOVA_CTX(dwMagic, 0);
QOVA_CTX(hAlloc, 4);
QOVA_CTX(lpAlloc, 8);
QOVA_CTX(dwAlphaBlendControl, 12);
QOVA_CTX(dwRenderFlags, 16);
QOVA_CTX(dwFillMode, 20);
QOVA_CTX(dwFogColour, 24);
QOVA_CTX(dwDepthReadControl, 28);
QOVA_CTX(dwShadow111, 32);
QOVA_CTX(dwDepthWriteControl, 36);
QOVA_CTX(dwFramebufferReadControl, 40);
QOVA_CTX(dwShadow157, 44);
QOVA_CTX(dwLogicOpControl, 48);
QOVA_CTX(dwDitherControl, 52);
QOVA_CTX(dwShadingControl, 56);
QOVA_CTX(dwDepthTestControl, 60);
QOVA_CTX(dwShadow131, 64);
QOVA_CTX(dwShadow132, 68);
QOVA_CTX(dwShadow130, 72);
QOVA_CTX(dwShadow100, 76);
QOVA_CTX(dwAlphaBlendState, 80);
QOVA_CTX(dwTexAlphaBlend1, 84);
QOVA_CTX(dwShadow100Tex, 88);
QOVA_CTX(dwShadow0d2, 92);
QOVA_CTX(dwSetupUnitControl, 96);
QOVA_CTX(dwTexColourMode, 100);
QOVA_CTX(dwTexCoordControl1, 104);
QOVA_CTX(dwFam1TexReadControl, 108);
QOVA_CTX(dwShadow091, 112);
QOVA_CTX(dwShadow09c, 116);
QOVA_CTX(dwShadow1e3, 120);
QOVA_CTX(dwTexelTestControl, 124);
QOVA_CTX(dwTexCoordControl, 128);
QOVA_CTX(dwTexReadControl, 132);
QOVA_CTX(dwTexelFormat, 136);
QOVA_CTX(dwTexLevelLayout, 140);
QOVA_CTX(dwTargetClipSize, 144);
QOVA_CTX(dwShadow6a4, 148);
QOVA_CTX(dwShadow6a0, 152);
QOVA_CTX(dwDepthWriteControl10, 156);
QOVA_CTX(dwDepthTestControl10, 160);
QOVA_CTX(dwShadow111Fam10, 164);
QOVA_CTX(dwShadow119Fam10, 168);
QOVA_CTX(dwShadow680, 172);
QOVA_CTX(dwShadow681, 176);
QOVA_CTX(dwShadow667, 180);
QOVA_CTX(dwShadow668, 184);
QOVA_CTX(dwShadow682, 188);
QOVA_CTX(dwTexCoordControl10, 192);
QOVA_CTX(dwTexColourMode10, 196);
QOVA_CTX(dwShadow09cFam10, 200);
QOVA_CTX(dwShadow661, 204);
QOVA_CTX(dwShadow663, 208);
QOVA_CTX(dwShadow662, 212);
QOVA_CTX(dwShadow664, 216);
QOVA_CTX(dwAlphaTest10, 220);
QOVA_CTX(dwShadow5f5, 224);
QOVA_CTX(dwShadow5f4, 228);
QOVA_CTX(dwShadow5dc, 232);
QOVA_CTX(dwShadow5e0, 236);
QOVA_CTX(dwSetupUnitControl10, 240);
QOVA_CTX(dwShadow26a, 244);
QOVA_CTX(dwShadow711, 248);
QOVA_CTX(dwContextHandle, 252);
QOVA_CTX(lpTarget, 256);
QOVA_CTX(lpZBuffer, 260);
QOVA_CTX(pfnTriangle, 264);
QOVA_CTX(pfnTriangleInner, 268);
QOVA_CTX(pfnLine, 272);
QOVA_CTX(pfnPoint, 276);
QOVA_CTX(pfnDrawIndexedPrim, 280);
QOVA_CTX(bDirectFifo, 284);
QOVA_CTX(dwBytesPerPixel, 288);
QOVA_CTX(bZVisible, 292);
QOVA_CTX(bDisconnect, 296);
QOVA_CTX(bSetupUnit, 300);
QOVA_CTX(bResolvePending, 304);
QOVA_CTX(nPatchAttempts, 308);
QOVA_CTX(pfnValidate, 312);
QOVA_CTX(pfnRenderState, 316);
QOVA_CTX(lpDriverBlock, 320);
QOVA_CTX(bStippleEnable, 324);
QOVA_CTX(bSpecularEnable, 328);
QOVA_CTX(bDitherEnable, 332);
QOVA_CTX(bColourKeyTest, 336);
QOVA_CTX(bTextureValid, 340);
QOVA_CTX(dwDrawCommand, 344);
QOVA_CTX(dwRenderState, 348);
QOVA_CTX(dwDirty, 2396);
QOVA_CTX(dwLastPrimKey, 2400);
QOVA_CTX(bStipplePattern, 2404);
QOVA_CTX(TextureStage, 2412);
QOVA_CTX(bMagLinear, 3180);
QOVA_CTX(bMinLinear, 3184);
QOVA_CTX(bMipInterpolate, 3188);
QOVA_CTX(fLodScale, 3192);
QOVA_CTX(fLodBiasAdjust, 3196);
QOVA_CTX(dwCullMode, 3200);
QOVA_CTX(dwCullSignMask, 3204);
QOVA_CTX(dwCullSignFlip, 3208);
QOVA_CTX(dwBlendClass, 3212);
QOVA_CTX(dwOverrideMask, 3216);
QOVA_CTX(fTexWidth, 3248);
QOVA_CTX(fTexHeight, 3252);
QOVA_CTX(fTexScaleV, 3256);
QOVA_CTX(fTexScaleU, 3260);
QOVA_CTX(iRebaseU, 3264);
QOVA_CTX(fRebaseLimitU, 3268);
QOVA_CTX(iRebaseV, 3272);
QOVA_CTX(fRebaseLimitV, 3276);
QOVA_CTX(bTexAdjust, 3280);
QOVA_CTX(lpLoadedTexture, 3284);
QOVA_CTX(dwLoadedPalette, 3288);
QOVA_CTX(dwTargetOffset, 3292);
QOVA_CTX(dwDepthOffset, 3296);
QOVA_CTX(dwAAColourOffset, 3300);
QOVA_CTX(dwAADepthOffset, 3304);
QOVA_CTX(fpAADepth, 3308);
QOVA_CTX(fpAAColour, 3312);
QOVA_CTX(dwOwnerPID, 3316);
QOVA_CTX(dwStippleLevel, 3320);
QOVA_CTX(dwModeGeneration, 3324);
QOVA_CTX(TextureBuckets, 3328);
QOVA_CTX(dwLastTextureHandle, 4352);
QOVA_CTX(pfnDrawPrim, 4356);
#undef QOVA_CTX
static_assert(sizeof(D3DContext) == 4452);

// The four flags of bTexAdjust, by byte. The renderers set them per
// triangle and read the four together as one word (non-zero when any is
// set) to decide whether the vertex slots can be kept.
constexpr DWORD TEX_ADJUST_WRAPPED_U = 0;  // the wrap rule moved a u coordinate
constexpr DWORD TEX_ADJUST_WRAPPED_V = 1;  // the wrap rule moved a v coordinate
constexpr DWORD TEX_ADJUST_REBASED = 2;    // the re-base moved the coordinates
constexpr DWORD TEX_ADJUST_LEVEL = 3;      // the mip level changed (TriPackedTex: the
                                           // specular words are V1's on every slot)
static_assert(sizeof(D3DContext::bTexAdjust) == TEX_ADJUST_LEVEL + 1);
// A flag's bit in that word (flag k is byte k: the record is little-endian),
// and the two bytes of the wrap marks.
constexpr DWORD TexAdjustBit(DWORD flag) { return 1u << (8 * flag); }
constexpr DWORD TEX_ADJUST_WRAP_MARKS =
    0xff * (TexAdjustBit(TEX_ADJUST_WRAPPED_U) | TexAdjustBit(TEX_ADJUST_WRAPPED_V));
static_assert(TEX_ADJUST_WRAP_MARKS == 0x0000ffff);

// The first and last register shadows (zeroed together at initialisation).
constexpr size_t CONTEXT_SHADOWS_BEGIN = offsetof(D3DContext, dwDepthReadControl);
constexpr size_t CONTEXT_SHADOWS_END = offsetof(D3DContext, dwShadow711) + sizeof(DWORD);

// --- Lookup ---

// The live record of a handle: handle in 1..199, slot filled, first word
// D3DCONTEXT_MAGIC. nullptr otherwise. Every callback that takes a handle
// starts here and answers D3DHAL_CONTEXT_BAD with DDHAL_DRIVER_HANDLED on
// nullptr (the destroy paths included).
inline D3DContext* LookupContext(DWORD handle) {
  if (handle < FIRST_CONTEXT_HANDLE || handle >= CONTEXT_TABLE_SIZE) return nullptr;
  D3DContext* ctx = g.ContextTable[handle];
  return ctx && ctx->dwMagic == D3DCONTEXT_MAGIC ? ctx : nullptr;
}

// The step every callback that writes commands takes after the lookup, with
// BF_DRIVER_BUSY set: hardware context 5 current, the context's command path
// chosen, its state replayed unless BoardBlock.dwLoadedState already names
// it, and the marker set.
void MakeContextCurrent(D3DContext* ctx);

// The value BoardBlock.dwLoadedState holds while a context's state is loaded.
inline DWORD LoadedStateOf(const D3DContext* ctx) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(ctx));
}

// RasterOptions between primitives: 0 while the setup unit draws, 0x20
// without it (the software set-up's walks rely on it). Every renderer that
// changes it for its call leaves this value behind.
constexpr DWORD RASTER_RESTING_SOFT = 0x20;
inline DWORD RestingRasterOptions(const D3DContext* ctx) {
  return ctx->bSetupUnit ? 0 : RASTER_RESTING_SOFT;
}
