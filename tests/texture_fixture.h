// A board of a family with the driver set up, a DirectDraw object for its
// surfaces and one Direct3D context in the ContextTable, filled with the
// fields the texture callbacks and loaders read, for the texture suites.
// The texture callbacks and loaders are called the way the runtime and the
// validation hooks call them, and the chip's decoded register writes are
// compared.
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "d3d/context.h"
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
    ctx = std::make_unique<D3DContext>();
    std::memset(ctx.get(), 0, sizeof(D3DContext));
    ctx->dwMagic = D3DCONTEXT_MAGIC;
    ctx->dwContextHandle = kHandle;
    ctx->lpDriverBlock = block;
    ctx->bDirectFifo = dma ? 0 : 1;
    ctx->bSetupUnit = 1;
    ctx->bTextureValid = 1;
    ctx->dwDrawCommand = DRAW_D3D_BASE;
    ResetTextureHandles(ctx.get());
    g.ContextTable[kHandle] = ctx.get();
    return block;
  }
  void TearDown() override {
    if (ctx) {
      FreeContextTextures(ctx.get());
      g.ContextTable[kHandle] = nullptr;
    }
    dd.reset();
    BoardTest::TearDown();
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
    r.dwhContext = kHandle;
    r.lpDDS = &s.intf;
    TextureCreate(&r);
    EXPECT_EQ(r.ddrval, expect);
    return r.dwHandle;
  }
  HRESULT Destroy(DWORD handle, DWORD context = kHandle) {
    D3DHAL_TEXTUREDESTROYDATA r{context, handle, -1};
    EXPECT_EQ(TextureDestroy(&r), DWORD{DDHAL_DRIVER_HANDLED});
    return r.ddrval;
  }
  HRESULT Swap(DWORD a, DWORD b, DWORD context = kHandle) {
    D3DHAL_TEXTURESWAPDATA r{context, a, b, -1};
    EXPECT_EQ(TextureSwap(&r), DWORD{DDHAL_DRIVER_HANDLED});
    return r.ddrval;
  }
  std::pair<HRESULT, DDRAWI_DDRAWSURFACE_INT*> GetSurf(DWORD handle, DWORD context = kHandle) {
    D3DHAL_TEXTUREGETSURFDATA r{context, nullptr, handle, -1};
    EXPECT_EQ(TextureGetSurf(&r), DWORD{DDHAL_DRIVER_HANDLED});
    return {r.ddrval, r.lpDDS};
  }
  TextureRecord* Record(DWORD handle) { return FindTexture(ctx.get(), handle); }

  // Binds a handle to stage 0 and marks the texture for reload, as the
  // render-state hook does.
  void Bind(DWORD handle, DWORD stage = 0) {
    ctx->TextureStage[stage].dwState[TSS_TEXTUREHANDLE] = handle;
    MarkTextureForReload(ctx.get());
  }
  // Context 5 current with the context's state and a clean trace, then the
  // loader; returns the register writes the chip executed.
  template <typename Loader>
  Writes Load(Loader loader) {
    {
      DriverBusy busy(block);
      MakeContextCurrent(ctx.get());
      Settle();
    }
    chip().ClearTrace();
    {
      DriverBusy busy(block);
      loader(ctx.get());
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

  static constexpr DWORD kHandle = 7;
  sim::Board* board_ = nullptr;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
  std::unique_ptr<D3DContext> ctx;
};
