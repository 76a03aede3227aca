// A simulated board with the driver set up and a Direct3D context on a
// render target the driver created, for the render-target and render-state
// suites. The context record is filled the way context creation leaves it
// before the family set-up, registered in the ContextTable, made current
// and set up by its family.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "d3d/context.h"
#include "d3d/renderstate.h"
#include "d3d/rendertarget.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

class RenderStateTest : public BoardTest {
 protected:
  static constexpr DWORD kHandle = 7;

  using Settings = std::vector<std::pair<const char*, const char*>>;
  struct Board {
    Board(DWORD f = FAMILY_4, DWORD d = 9, bool onDma = true, Settings s = {}, DWORD red = 0xF800)
        : family(f), device(d), dma(onDma), settings(std::move(s)), redMask(red) {}
    DWORD family;
    DWORD device;
    bool dma;
    Settings settings;
    DWORD redMask;
  };
  DriverBlock* Start(const Board& b) {
    sim::BoardConfig c = Family(b.family, b.device);
    c.mode.redMask = b.redMask;
    config = c;
    sim::Board& sb = AddBoard(c);
    if (!b.dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    for (auto& [name, value] : b.settings) SetSetting(c, name, value);
    block = DriverInit(sb.contexts[0]);
    dd = std::make_unique<sim::DirectDraw>(block);
    chip().fifoSpace = 1024;
    return block;
  }
  sim::Chip& chip() { return ChipOf(block); }
  BoardBlock* board() { return block->lpBoard; }

  // For tests that start several machines in turn: the chip must have seen
  // nothing a real chip would choke on, then a fresh machine.
  void Restart() {
    chip().CheckSentinels();
    EXPECT_TRUE(chip().errors.empty()) << chip().ErrorReport() << chip().Tail();
    dd.reset();
    records.clear();
    block = nullptr;
    sim::FreshMachine();
  }

  // A 3D target of a bit depth (the display's format when 0) and a Z buffer.
  sim::Surface& MakeTarget(DWORD w = 64, DWORD h = 32, DWORD bits = 0) {
    DDPIXELFORMAT f = sim::FormatOfBits(bits);
    return Made(dd->Offscreen(w, h, bits ? &f : nullptr, DDSCAPS_3DDEVICE));
  }
  sim::Surface& MakeZ(DWORD w = 64, DWORD h = 32, DWORD bits = 16) {
    return Made(dd->ZBuffer(w, h, bits));
  }
  sim::Surface& Made(sim::SurfaceGroup& group) {
    const sim::CallResult r = dd->Create(group);
    EXPECT_EQ(r.ddRVal, DD_OK);
    return group[0];
  }

  // A context as creation leaves it before the family set-up, then set up
  // by its family; the chip's trace holds the set-up's words.
  D3DContext* NewContext(sim::Surface* target, sim::Surface* z = nullptr) {
    records.push_back(std::make_unique<D3DContext>());
    D3DContext* ctx = records.back().get();
    ctx->dwMagic = D3DCONTEXT_MAGIC;
    ctx->lpDriverBlock = block;
    ctx->bDirectFifo = board()->dwCommandPath == PATH_DMA ? 0 : 1;
    ctx->lpTarget = &target->lcl;
    ctx->lpZBuffer = z ? &z->lcl : nullptr;
    ctx->dwContextHandle = kHandle;
    g.ContextTable[kHandle] = ctx;
    ctx->bSetupUnit = 1;
    ctx->dwBytesPerPixel = block->ddpfDisplay.dwRGBBitCount >> 3;
    ctx->dwRenderFlags = RF_GOURAUD;
    ctx->dwShadingControl = 3;
    ctx->dwDrawCommand = DRAW_D3D_BASE;
    ctx->dwCullMode = D3DCULL_CCW;
    ctx->bSpecularEnable = 1;
    ctx->bTextureValid = 1;
    ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
    Settle();
    DriverBusy busy(block);
    MakeContextCurrent(ctx);
    Settle();
    switch (board()->dwChipFamily) {
      case FAMILY_4: SetupContextFamily4(ctx); break;
      case FAMILY_10: SetupContextFamily10(ctx); break;
      case FAMILY_1: SetupContextFamily1(ctx); break;
      default: break;
    }
    Deliver();
    return ctx;
  }

  // What was written reaches the chip (DMA path).
  void Deliver() {
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainAndSync(block);
  }
  void Settle() {
    Deliver();
    chip().ClearTrace();
  }
  // Register writes since the trace was cleared, without the sync's own.
  std::vector<std::pair<DWORD, DWORD>> Writes() {
    std::vector<std::pair<DWORD, DWORD>> out;
    for (const sim::RegisterWrite& w : chip().CoreWrites())
      if (w.source != sim::Source::Direct) out.emplace_back(w.reg, w.value);
    return out;
  }
  // The last value written to a register since the trace was cleared.
  bool Last(DWORD reg, DWORD* value) {
    bool found = false;
    for (auto& [r, v] : Writes())
      if (r == reg) *value = v, found = true;
    return found;
  }
  DWORD LastOf(DWORD reg) {
    DWORD v = 0;
    EXPECT_TRUE(Last(reg, &v)) << "register 0x" << std::hex << reg << " not written";
    return v;
  }
  bool Wrote(DWORD reg) {
    DWORD v;
    return Last(reg, &v);
  }

  // A run of states through the context's hook, delivered to the chip.
  HRESULT States(D3DContext* ctx, std::vector<DWORD> pairs) {
    chip().ClearTrace();
    HRESULT r;
    {
      DriverBusy busy(block);
      MakeContextCurrent(ctx);
      Settle();
      r = ctx->pfnRenderState(ctx, static_cast<DWORD>(pairs.size() / 2), pairs.data());
    }
    Deliver();
    return r;
  }

  sim::BoardConfig config;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
  std::vector<std::unique_ptr<D3DContext>> records;
};
