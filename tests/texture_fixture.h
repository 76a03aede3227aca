// A board of a family with the driver set up, a DirectDraw object for its
// surfaces and one Direct3D context made by ContextCreate, for the texture
// suites. The texture callbacks are called through the table InitD3DHal
// handed out and the loaders the way the validation hooks call them; the
// chip's decoded register writes are compared.
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "d3d/context.h"
#include "d3d/hal.h"
#include "d3d/texture.h"
#include "d3d/texture_load.h"
#include "ddraw/misc.h"
#include "sim/board.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

class TextureTest : public BoardTest {
 protected:
  using Writes = std::vector<std::pair<DWORD, DWORD>>;

  DriverBlock* Start(DWORD family, DWORD device, bool dma = false, DWORD dxVersion = 0x600) {
    sim::BoardConfig c = Family(family, device);
    c.dxVersion = dxVersion;
    board_ = &AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    block = DriverInit(board_->contexts[0]);
    dd = std::make_unique<sim::DirectDraw>(block);
    // A context on a render target, as the runtime makes it.
    sim::SurfaceGroup& target = Make(dd->Offscreen(64, 64, nullptr, DDSCAPS_3DDEVICE));
    D3DHAL_CONTEXTCREATEDATA r{};
    r.lpDDGbl = &dd->gbl;
    r.lpDDS = &target[0].intf;
    r.dwPID = 0x1234;
    EXPECT_EQ(Hal().ContextCreate(&r), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(r.ddrval, DD_OK);
    handle = r.dwhContext;
    ctx = LookupContext(handle);
    EXPECT_NE(ctx, nullptr);
    // The loader streams below are stated from cleared register shadows
    // (as creation leaves them before the family set-up), so each test
    // names the shadows it depends on.
    if (ctx) {
      std::memset(reinterpret_cast<BYTE*>(ctx) + CONTEXT_SHADOWS_BEGIN, 0,
                  CONTEXT_SHADOWS_END - CONTEXT_SHADOWS_BEGIN);
      ctx->dwShadingControl = 3;
      ctx->dwRenderFlags = RF_GOURAUD;
    }
    return block;
  }
  void TearDown() override {
    if (ctx) {
      D3DHAL_CONTEXTDESTROYDATA r{handle, -1};
      Hal().ContextDestroy(&r);
      EXPECT_EQ(r.ddrval, DD_OK);
      ctx = nullptr;
    }
    dd.reset();
    BoardTest::TearDown();
  }
  const D3DHAL_CALLBACKS& Hal() const {
    return *static_cast<const D3DHAL_CALLBACKS*>(block->lpD3DHalOut[D3DHAL_OUT_CALLBACKS]);
  }
  sim::Chip& chip() { return ChipOf(block); }

  // Surfaces through the driver's CreateSurface, as the runtime makes them.
  sim::SurfaceGroup& Make(sim::SurfaceGroup& g) {
    EXPECT_EQ(dd->Create(g).ddRVal, DD_OK);
    return g;
  }
  // The AGP heap as the runtime announces it (UpdateNonLocalHeap).
  void AnnounceAgpHeap() {
    DDHAL_UPDATENONLOCALHEAPDATA r{};
    r.lpDD = &dd->gbl;
    r.fpGARTLin = reinterpret_cast<FLATPTR>(dd->agp.data);
    r.fpGARTDev = dd->agpDeviceBase;
    UpdateNonLocalHeap(&r);
  }

  // The texture callbacks.
  DWORD CreateTexture(sim::Surface& s, HRESULT expect = DD_OK) {
    D3DHAL_TEXTURECREATEDATA r{};
    r.dwhContext = handle;
    r.lpDDS = &s.intf;
    EXPECT_EQ(Hal().TextureCreate(&r), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(r.ddrval, expect);
    return r.dwHandle;
  }
  HRESULT Destroy(DWORD texture) { return Destroy(texture, handle); }
  HRESULT Destroy(DWORD texture, DWORD context) {
    D3DHAL_TEXTUREDESTROYDATA r{context, texture, -1};
    EXPECT_EQ(Hal().TextureDestroy(&r), DWORD{DDHAL_DRIVER_HANDLED});
    return r.ddrval;
  }
  HRESULT Swap(DWORD a, DWORD b) { return Swap(a, b, handle); }
  HRESULT Swap(DWORD a, DWORD b, DWORD context) {
    D3DHAL_TEXTURESWAPDATA r{context, a, b, -1};
    EXPECT_EQ(Hal().TextureSwap(&r), DWORD{DDHAL_DRIVER_HANDLED});
    return r.ddrval;
  }
  std::pair<HRESULT, DDRAWI_DDRAWSURFACE_INT*> GetSurf(DWORD texture) {
    return GetSurf(texture, handle);
  }
  std::pair<HRESULT, DDRAWI_DDRAWSURFACE_INT*> GetSurf(DWORD texture, DWORD context) {
    D3DHAL_TEXTUREGETSURFDATA r{context, nullptr, texture, -1};
    EXPECT_EQ(Hal().TextureGetSurf(&r), DWORD{DDHAL_DRIVER_HANDLED});
    return {r.ddrval, r.lpDDS};
  }
  TextureRecord* Record(DWORD texture) { return FindTexture(ctx, texture); }

  // Binds a handle to stage 0 and marks the texture for reload, as the
  // render-state hook does.
  void Bind(DWORD texture, DWORD stage = 0) {
    ctx->TextureStage[stage].dwState[TSS_TEXTUREHANDLE] = texture;
    MarkTextureForReload(ctx);
  }
  // Context 5 current with the context's state and a clean trace, then the
  // loader; returns the register writes the chip executed.
  template <typename Loader>
  Writes Load(Loader loader) {
    {
      DriverBusy busy(block);
      MakeContextCurrent(ctx);
      Settle();
    }
    chip().ClearTrace();
    {
      DriverBusy busy(block);
      loader(ctx);
      Settle();
    }
    return CoreWrites();
  }
  void Settle() {
    if (block->lpBoard->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainDma(block);
  }
  Writes CoreWrites() {
    Writes out;
    for (const sim::RegisterWrite& w : chip().CoreWrites()) out.push_back({w.reg, w.value});
    return out;
  }
  // The writes to one register, in order.
  static std::vector<DWORD> ValuesOf(const Writes& w, DWORD reg) {
    std::vector<DWORD> out;
    for (const auto& [r, v] : w)
      if (r == reg) out.push_back(v);
    return out;
  }
  static bool Wrote(const Writes& w, DWORD reg) { return !ValuesOf(w, reg).empty(); }
  // The writes with the chip's own synchronisation left out.
  static Writes WithoutSync(const Writes& w) {
    Writes out;
    for (const auto& p : w)
      if (p.first != reg::ReadbackControl && p.first != reg::SyncMarker) out.push_back(p);
    return out;
  }

  DWORD handle = 0;  // the context's
  sim::Board* board_ = nullptr;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
  D3DContext* ctx = nullptr;
};
