// The Direct3D HAL records the driver fills or reads: the device description
// and its primitive caps, the global driver data and callback table handed to
// the runtime, the execute-buffer records the renderers walk, and the request
// records of the Direct3D callbacks. Layouts follow the DirectX 5 driver
// interface; sizes are fixed.
#pragma once

#include <cstddef>

#include "platform/ddk/surface.h"

// --- Result codes of the Direct3D callbacks (in ddrval) ---
constexpr HRESULT D3DHAL_CONTEXT_BAD = 0x200;
constexpr HRESULT D3DHAL_OUTOFCONTEXTS = 0x201;

// --- Execute buffers ---

// Opcodes of D3DINSTRUCTION.bOpcode that the driver draws.
constexpr BYTE D3DOP_POINT = 1;
constexpr BYTE D3DOP_LINE = 2;
constexpr BYTE D3DOP_TRIANGLE = 3;

struct D3DINSTRUCTION {
  BYTE bOpcode;
  BYTE bSize;  // bytes of one record that follows (the record stride)
  WORD wCount;
};
static_assert(sizeof(D3DINSTRUCTION) == 4);

// A transformed and lit vertex: 32 bytes.
struct D3DTLVERTEX {
  float sx, sy, sz;
  float rhw;
  DWORD color;     // A R G B
  DWORD specular;  // fog factor in the alpha byte
  float tu, tv;
};
static_assert(sizeof(D3DTLVERTEX) == 32);
static_assert(offsetof(D3DTLVERTEX, color) == 16);
static_assert(offsetof(D3DTLVERTEX, tu) == 24);

// Edge-enable flags of D3DTRIANGLE.wFlags.
constexpr WORD D3DTRIFLAG_EDGEENABLE1 = 0x100;
constexpr WORD D3DTRIFLAG_EDGEENABLE2 = 0x200;
constexpr WORD D3DTRIFLAG_EDGEENABLE3 = 0x400;

struct D3DTRIANGLE {
  WORD v1, v2, v3;
  WORD wFlags;
};
static_assert(sizeof(D3DTRIANGLE) == 8);

struct D3DLINE {
  WORD v1, v2;
};
static_assert(sizeof(D3DLINE) == 4);

struct D3DPOINT {
  WORD wCount;
  WORD wFirst;
};
static_assert(sizeof(D3DPOINT) == 4);

// --- DrawPrimitive ---

// D3DPRIMITIVETYPE
constexpr DWORD D3DPT_POINTLIST = 1;
constexpr DWORD D3DPT_LINELIST = 2;
constexpr DWORD D3DPT_LINESTRIP = 3;
constexpr DWORD D3DPT_TRIANGLELIST = 4;
constexpr DWORD D3DPT_TRIANGLESTRIP = 5;
constexpr DWORD D3DPT_TRIANGLEFAN = 6;

// D3DVERTEXTYPE
constexpr DWORD D3DVT_TLVERTEX = 3;

struct D3DHAL_DRAWONEPRIMITIVEDATA {
  DWORD dwhContext;
  DWORD dwFlags;
  DWORD PrimitiveType;
  DWORD VertexType;
  LPVOID lpvVertices;
  DWORD dwNumVertices;
  DWORD dwReserved;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_DRAWONEPRIMITIVEDATA) == 32);

struct D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA {
  DWORD dwhContext;
  DWORD dwFlags;
  DWORD PrimitiveType;
  DWORD VertexType;
  LPVOID lpvVertices;
  DWORD dwNumVertices;
  WORD* lpwIndices;
  DWORD dwNumIndices;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA) == 36);
static_assert(offsetof(D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA, lpwIndices) == 24);

// One header of a DrawPrimitives stream; render-state pairs and, from the
// next 32-byte boundary, the vertices follow it.
struct D3DHAL_DRAWPRIMCOUNTS {
  WORD wNumStateChanges;
  WORD wPrimitiveType;
  WORD wVertexType;
  WORD wNumVertices;
};
static_assert(sizeof(D3DHAL_DRAWPRIMCOUNTS) == 8);

struct D3DHAL_DRAWPRIMITIVESDATA {
  DWORD dwhContext;
  DWORD dwFlags;
  LPVOID lpvData;
  DWORD dwFVFControl;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_DRAWPRIMITIVESDATA) == 20);

// --- Render states, fill and cull modes the driver names ---
constexpr DWORD D3DFILL_POINT = 1;
constexpr DWORD D3DFILL_WIREFRAME = 2;
constexpr DWORD D3DFILL_SOLID = 3;

constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;

constexpr DWORD D3DRENDERSTATE_ALPHATESTENABLE = 15;
constexpr DWORD D3DRENDERSTATE_SRCBLEND = 19;
constexpr DWORD D3DRENDERSTATE_DESTBLEND = 20;
constexpr DWORD D3DRENDERSTATE_TEXTUREMAPBLEND = 21;
constexpr DWORD D3DRENDERSTATE_ALPHAREF = 24;
constexpr DWORD D3DRENDERSTATE_ALPHAFUNC = 25;
constexpr DWORD D3DRENDERSTATE_ALPHABLENDENABLE = 27;
constexpr DWORD D3DRENDERSTATE_COLORKEYENABLE = 41;
constexpr DWORD D3DRENDERSTATE_STIPPLEPATTERN00 = 64;
constexpr DWORD D3DRENDERSTATE_WRAP0 = 128;
constexpr DWORD D3DRENDERSTATE_WRAP1 = 129;

// Texture-stage states (D3DTSS_*), the indices of a stage's state block,
// and the values the driver tells apart.
constexpr DWORD D3DTSS_COLOROP = 1;
constexpr DWORD D3DTSS_COLORARG1 = 2;
constexpr DWORD D3DTSS_COLORARG2 = 3;
constexpr DWORD D3DTSS_ALPHAOP = 4;
constexpr DWORD D3DTSS_ALPHAARG1 = 5;
constexpr DWORD D3DTSS_ALPHAARG2 = 6;
constexpr DWORD D3DTSS_ADDRESS = 12;
constexpr DWORD D3DTSS_ADDRESSU = 13;
constexpr DWORD D3DTSS_ADDRESSV = 14;
constexpr DWORD D3DTSS_BORDERCOLOR = 15;
constexpr DWORD D3DTSS_MAGFILTER = 16;
constexpr DWORD D3DTSS_MINFILTER = 17;
constexpr DWORD D3DTSS_MIPFILTER = 18;
constexpr DWORD D3DTSS_MIPMAPLODBIAS = 19;  // a float in the state's word

constexpr DWORD D3DTADDRESS_WRAP = 1;
constexpr DWORD D3DTADDRESS_MIRROR = 2;
constexpr DWORD D3DTADDRESS_CLAMP = 3;

constexpr DWORD D3DTFG_POINT = 1;  // magnification
constexpr DWORD D3DTFG_LINEAR = 2;
constexpr DWORD D3DTFN_POINT = 1;  // minification
constexpr DWORD D3DTFN_LINEAR = 2;
constexpr DWORD D3DTFP_NONE = 1;  // mip filter
constexpr DWORD D3DTFP_POINT = 2;
constexpr DWORD D3DTFP_LINEAR = 3;

constexpr DWORD D3DTOP_DISABLE = 1;
constexpr DWORD D3DTOP_SELECTARG1 = 2;
constexpr DWORD D3DTOP_SELECTARG2 = 3;
constexpr DWORD D3DTOP_MODULATE = 4;
constexpr DWORD D3DTOP_ADD = 7;
constexpr DWORD D3DTOP_ADDSIGNED = 8;

constexpr DWORD D3DTA_SELECTMASK = 0xf;
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;
constexpr DWORD D3DTA_TFACTOR = 3;

// D3DCMPFUNC
constexpr DWORD D3DCMP_NEVER = 1;
constexpr DWORD D3DCMP_LESS = 2;
constexpr DWORD D3DCMP_EQUAL = 3;
constexpr DWORD D3DCMP_LESSEQUAL = 4;
constexpr DWORD D3DCMP_GREATER = 5;
constexpr DWORD D3DCMP_NOTEQUAL = 6;
constexpr DWORD D3DCMP_GREATEREQUAL = 7;
constexpr DWORD D3DCMP_ALWAYS = 8;

// --- Device description (the first Direct3D version's, 172 bytes) ---

struct D3DTRANSFORMCAPS {
  DWORD dwSize;
  DWORD dwCaps;
};
static_assert(sizeof(D3DTRANSFORMCAPS) == 8);

struct D3DLIGHTINGCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwLightingModel;
  DWORD dwNumLights;
};
static_assert(sizeof(D3DLIGHTINGCAPS) == 16);

struct D3DPRIMCAPS {
  DWORD dwSize;
  DWORD dwMiscCaps;
  DWORD dwRasterCaps;
  DWORD dwZCmpCaps;
  DWORD dwSrcBlendCaps;
  DWORD dwDestBlendCaps;
  DWORD dwAlphaCmpCaps;
  DWORD dwShadeCaps;
  DWORD dwTextureCaps;
  DWORD dwTextureFilterCaps;
  DWORD dwTextureBlendCaps;
  DWORD dwTextureAddressCaps;
  DWORD dwStippleWidth;
  DWORD dwStippleHeight;
};
static_assert(sizeof(D3DPRIMCAPS) == 56);

struct D3DDEVICEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dcmColorModel;
  DWORD dwDevCaps;
  D3DTRANSFORMCAPS dtcTransformCaps;
  BOOL bClipping;
  D3DLIGHTINGCAPS dlcLightingCaps;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth;
  DWORD dwDeviceZBufferBitDepth;
  DWORD dwMaxBufferSize;
  DWORD dwMaxVertexCount;
};
static_assert(sizeof(D3DDEVICEDESC) == 172);
static_assert(offsetof(D3DDEVICEDESC, dpcLineCaps) == 44);
static_assert(offsetof(D3DDEVICEDESC, dpcTriCaps) == 100);
static_assert(offsetof(D3DDEVICEDESC, dwDeviceRenderBitDepth) == 156);

// --- What the driver hands the Direct3D runtime ---

struct D3DHAL_GLOBALDRIVERDATA {
  DWORD dwSize;
  D3DDEVICEDESC hwCaps;
  DWORD dwNumVertices;
  DWORD dwNumClipVertices;
  DWORD dwNumTextureFormats;
  DDSURFACEDESC* lpTextureFormats;
};
static_assert(sizeof(D3DHAL_GLOBALDRIVERDATA) == 192);

// The Direct3D callback table: 35 words; the reserved entries stay 0.
struct D3DHAL_CALLBACKS {
  DWORD dwSize;
  DDHAL_CALLBACK ContextCreate;
  DDHAL_CALLBACK ContextDestroy;
  DDHAL_CALLBACK ContextDestroyAll;
  DDHAL_CALLBACK SceneCapture;
  DWORD dwReserved5[2];
  DDHAL_CALLBACK RenderState;
  DDHAL_CALLBACK RenderPrimitive;
  DWORD dwReserved9;
  DDHAL_CALLBACK TextureCreate;
  DDHAL_CALLBACK TextureDestroy;
  DDHAL_CALLBACK TextureSwap;
  DDHAL_CALLBACK TextureGetSurf;
  DWORD dwReserved14[10];
  DDHAL_CALLBACK GetState;
  DWORD dwReserved25[10];
};
static_assert(sizeof(D3DHAL_CALLBACKS) == 140);
static_assert(offsetof(D3DHAL_CALLBACKS, RenderState) == 0x1c);
static_assert(offsetof(D3DHAL_CALLBACKS, TextureCreate) == 0x28);
static_assert(offsetof(D3DHAL_CALLBACKS, GetState) == 0x60);

// --- Request records ---

struct D3DHAL_CONTEXTCREATEDATA {
  DDRAWI_DIRECTDRAW_GBL* lpDDGbl;
  DDRAWI_DDRAWSURFACE_INT* lpDDS;   // render target
  DDRAWI_DDRAWSURFACE_INT* lpDDSZ;  // Z buffer, or 0
  DWORD dwPID;
  DWORD dwhContext;  // out
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_CONTEXTCREATEDATA) == 24);

struct D3DHAL_CONTEXTDESTROYDATA {
  DWORD dwhContext;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_CONTEXTDESTROYDATA) == 8);

struct D3DHAL_CONTEXTDESTROYALLDATA {
  DWORD dwPID;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_CONTEXTDESTROYALLDATA) == 8);

constexpr DWORD D3DHAL_SCENE_CAPTURE_START = 0;
constexpr DWORD D3DHAL_SCENE_CAPTURE_END = 1;

struct D3DHAL_SCENECAPTUREDATA {
  DWORD dwhContext;
  DWORD dwFlag;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_SCENECAPTUREDATA) == 12);

struct D3DHAL_RENDERSTATEDATA {
  DWORD dwhContext;
  DWORD dwOffset;  // of the first state pair in the execute buffer
  DWORD dwCount;
  DDRAWI_DDRAWSURFACE_LCL* lpExeBuf;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_RENDERSTATEDATA) == 20);

struct D3DHAL_RENDERPRIMITIVEDATA {
  DWORD dwhContext;
  DWORD dwOffset;  // of the instruction's first record in the execute buffer
  DWORD dwStatus;
  DDRAWI_DDRAWSURFACE_LCL* lpExeBuf;
  DWORD dwTLOffset;
  DDRAWI_DDRAWSURFACE_LCL* lpTLBuf;
  D3DINSTRUCTION diInstruction;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_RENDERPRIMITIVEDATA) == 32);

struct D3DHAL_TEXTURECREATEDATA {
  DWORD dwhContext;
  DDRAWI_DDRAWSURFACE_INT* lpDDS;
  DWORD dwHandle;  // out
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_TEXTURECREATEDATA) == 16);

struct D3DHAL_TEXTUREDESTROYDATA {
  DWORD dwhContext;
  DWORD dwHandle;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_TEXTUREDESTROYDATA) == 12);

struct D3DHAL_TEXTURESWAPDATA {
  DWORD dwhContext;
  DWORD dwHandle1;
  DWORD dwHandle2;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_TEXTURESWAPDATA) == 16);

struct D3DHAL_TEXTUREGETSURFDATA {
  DWORD dwhContext;
  DDRAWI_DDRAWSURFACE_INT* lpDDS;  // out
  DWORD dwHandle;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_TEXTUREGETSURFDATA) == 16);

struct D3DHAL_SETRENDERTARGETDATA {
  DWORD dwhContext;
  DDRAWI_DDRAWSURFACE_INT* lpDDS;
  DDRAWI_DDRAWSURFACE_INT* lpDDSZ;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_SETRENDERTARGETDATA) == 16);

constexpr DWORD D3DCLEAR_TARGET = 1;
constexpr DWORD D3DCLEAR_ZBUFFER = 2;

struct D3DRECT {
  LONG x1, y1, x2, y2;
};
static_assert(sizeof(D3DRECT) == 16);

struct D3DHAL_CLEARDATA {
  DWORD dwhContext;
  DWORD dwFlags;
  DWORD dwFillColor;
  DWORD dwFillDepth;
  D3DRECT* lpRects;
  DWORD dwNumRects;
  HRESULT ddrval;
};
static_assert(sizeof(D3DHAL_CLEARDATA) == 28);
