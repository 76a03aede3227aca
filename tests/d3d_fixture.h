// A simulated board with the driver set up, the runtime's DirectDraw object
// and a render target, for the Direct3D suites: the Direct3D HAL callbacks
// are called through the table InitD3DHal handed out.
#pragma once

#include <memory>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/globals.h"
#include "d3d/context.h"
#include "d3d/hal.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

class D3DTest : public BoardTest {
 protected:
  static constexpr DWORD kPid = 0x1234;

  // Back to a machine with no boards and the library freshly loaded, for
  // tests that start several machines in turn.
  void Restart() {
    sim::FreshMachine();
    block = nullptr;
    dd.reset();
    target = zbuffer = nullptr;
    placedBytes = 0;
  }

  // DMA unless `dma` is false; settings go in before DriverInit.
  DriverBlock* Start(sim::BoardConfig c, bool dma = true,
                     std::vector<std::pair<const char*, const char*>> settings = {}) {
    config = c;
    sim::Board& b = AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    for (auto& [name, value] : settings) SetSetting(c, name, value);
    block = DriverInit(b.contexts[0]);
    if (!block) return nullptr;
    dd = std::make_unique<sim::DirectDraw>(block);
    chip().fifoSpace = 1024;
    return block;
  }
  // A family-4 device-9 board (DMA) and a context on the default target.
  D3DContext* StartWithContext(bool withZBuffer = false) {
    if (!Start(Family(FAMILY_4, 9))) return nullptr;
    return NewContext(withZBuffer ? &ZBuffer() : nullptr);
  }
  sim::Chip& chip() { return ChipOf(block); }
  BoardBlock* board() { return block->lpBoard; }

  const D3DHAL_CALLBACKS& Hal() const {
    return *static_cast<const D3DHAL_CALLBACKS*>(block->lpD3DHalOut[D3DHAL_OUT_CALLBACKS]);
  }
  const D3DHAL_GLOBALDRIVERDATA& DriverData() const {
    return *static_cast<const D3DHAL_GLOBALDRIVERDATA*>(block->lpD3DHalOut[D3DHAL_OUT_DRIVER_DATA]);
  }

  // A 3D render target (and a Z buffer) the driver created.
  sim::Surface& Target() {
    if (!target) target = Made(dd->Offscreen(64, 64, nullptr, DDSCAPS_3DDEVICE));
    return *target;
  }
  sim::Surface& ZBuffer() {
    if (!zbuffer) zbuffer = Made(dd->ZBuffer(64, 64, 16));
    return *zbuffer;
  }
  // Family 1's runtime keeps off-screen surfaces in memory of its own,
  // which the chip does not draw into. A surface a test draws into there
  // is placed as a runtime allocating the board's memories would: a target
  // in the framebuffer past the visible screen, with the display's pitch
  // (the pitch family 1 draws with); a Z buffer at the start of the local
  // buffer, with the pitch the driver gave it. Other families leave it
  // where the driver put it.
  sim::Surface& PlaceForTheChip(sim::Surface& s) {
    if (board()->dwChipFamily != FAMILY_1) return s;
    if (s.caps() & DDSCAPS_ZBUFFER) {
      s.gbl.fpVidMem = block->fpLocalBuffer;
    } else {
      s.gbl.lPitch = dd->gbl.vmiData.lDisplayPitch;
      s.gbl.fpVidMem = block->fpHeapStart[0] + placedBytes;
      placedBytes += static_cast<DWORD>(s.gbl.lPitch) * s.gbl.wHeight;
    }
    return s;
  }
  sim::Surface* Made(sim::SurfaceGroup& group) {
    const sim::CallResult r = dd->Create(group);
    EXPECT_EQ(r.ddRVal, DD_OK);
    return &group[0];
  }

  struct Created {
    HRESULT ddrval;
    DWORD handle;
  };
  Created Create(sim::Surface* t, sim::Surface* z = nullptr, DWORD pid = kPid) {
    D3DHAL_CONTEXTCREATEDATA r{};
    r.lpDDGbl = &dd->gbl;
    r.lpDDS = t ? &t->intf : nullptr;
    r.lpDDSZ = z ? &z->intf : nullptr;
    r.dwPID = pid;
    r.dwhContext = 0xDEAD;
    r.ddrval = kUntouched;
    EXPECT_EQ(Hal().ContextCreate(&r), DDHAL_DRIVER_HANDLED);
    return {r.ddrval, r.dwhContext};
  }
  // A context on the default target; fails the test when none is made.
  D3DContext* NewContext(sim::Surface* z = nullptr, DWORD pid = kPid) {
    const Created c = Create(&Target(), z, pid);
    EXPECT_EQ(c.ddrval, DD_OK);
    return c.ddrval == DD_OK ? g.ContextTable[c.handle] : nullptr;
  }
  HRESULT Destroy(DWORD handle) {
    D3DHAL_CONTEXTDESTROYDATA r{handle, kUntouched};
    EXPECT_EQ(Hal().ContextDestroy(&r), DDHAL_DRIVER_HANDLED);
    return r.ddrval;
  }
  HRESULT DestroyAll(DWORD pid) {
    D3DHAL_CONTEXTDESTROYALLDATA r{pid, kUntouched};
    EXPECT_EQ(Hal().ContextDestroyAll(&r), DDHAL_DRIVER_HANDLED);
    return r.ddrval;
  }

  // The register writes the chip took from command words since the trace
  // was cleared, after the stream is flushed and the DMA engine drained.
  std::vector<std::pair<DWORD, DWORD>> Sent() {
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainDma(block);
    std::vector<std::pair<DWORD, DWORD>> out;
    for (const sim::RegisterWrite& w : chip().CoreWrites())
      if (w.source != sim::Source::Direct) out.emplace_back(w.reg, w.value);
    return out;
  }

  // Everything written so far reaches the chip (DMA path), then a clean trace.
  void Settle() {
    if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
    DrainAndSync(block);
    chip().ClearTrace();
  }

  sim::BoardConfig config;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
  sim::Surface* target = nullptr;
  sim::Surface* zbuffer = nullptr;
  DWORD placedBytes = 0;  // framebuffer PlaceForTheChip gave out past the screen
};
