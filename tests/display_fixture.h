// A simulated board with the driver set up and the runtime's DirectDraw
// object, for the flip, lock and colour-control suites: the callbacks are
// called through the tables DriverInit filled, the beam and the clock move
// with the chip.
#pragma once

#include <memory>
#include <utility>

#include "core/globals.h"
#include "ddraw/flip.h"
#include "platform/ddk/display.h"
#include "sim/display.h"
#include "sim/surfaces.h"
#include "tests/fixture.h"

class DisplayTest : public BoardTest {
 protected:
  // DMA for the 2D path unless `dma` is false (then the FIFO).
  DriverBlock* Start(sim::BoardConfig c, bool dma = true) {
    sim::Board& b = AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    block = DriverInit(b.contexts[0]);
    if (!block) return nullptr;
    dd = std::make_unique<sim::DirectDraw>(block);
    chip().fifoSpace = 1024;  // room for every device unless a test takes it away
    return block;
  }
  sim::Chip& chip() { return ChipOf(block); }
  sim::DisplayUnit& display() { return chip().display; }
  BoardBlock* board() { return block->lpBoard; }

  // A primary surface and one back buffer `backOffset` bytes into the
  // framebuffer, linked as the runtime links a flip ring.
  sim::SurfaceGroup& Chain(DWORD backOffset = 0x100000) {
    sim::SurfaceGroup& chain = dd->FlipChain(1);
    chain[0].gbl.fpVidMem = block->fpFrameBuffer;
    chain[1].gbl.fpVidMem = block->fpFrameBuffer + backOffset;
    return chain;
  }

  sim::CallResult CallFlip(sim::Surface& current, sim::Surface& target) {
    DDHAL_FLIPDATA r{};
    r.lpDD = &dd->gbl;
    r.lpSurfCurr = &current.lcl;
    r.lpSurfTarg = &target.lcl;
    r.ddRVal = kUntouched;
    r.Flip = block->ddSurfaceCallbacks.Flip;
    const DWORD handled = r.Flip(&r);
    return {handled, r.ddRVal};
  }
  // A flip as the runtime makes it: when the driver took it, the ring turns
  // and the front surface now names the memory that goes on display.
  HRESULT RuntimeFlip(sim::SurfaceGroup& chain) {
    const sim::CallResult res = CallFlip(chain[0], chain[1]);
    EXPECT_EQ(res.handled, DDHAL_DRIVER_HANDLED);
    if (res.ddRVal == DD_OK) std::swap(chain[0].gbl.fpVidMem, chain[1].gbl.fpVidMem);
    return res.ddRVal;
  }

  HRESULT FlipStatus(DWORD flags) {
    DDHAL_GETFLIPSTATUSDATA r{};
    r.lpDD = &dd->gbl;
    r.dwFlags = flags;
    r.ddRVal = kUntouched;
    r.GetFlipStatus = block->ddSurfaceCallbacks.GetFlipStatus;
    EXPECT_EQ(r.GetFlipStatus(&r), DDHAL_DRIVER_HANDLED);
    return r.ddRVal;
  }
  HRESULT BltStatus(sim::Surface* surface, DWORD flags) {
    DDHAL_GETBLTSTATUSDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDSurface = surface ? &surface->lcl : nullptr;
    r.dwFlags = flags;
    r.ddRVal = kUntouched;
    r.GetBltStatus = block->ddSurfaceCallbacks.GetBltStatus;
    EXPECT_EQ(r.GetBltStatus(&r), DDHAL_DRIVER_HANDLED);
    return r.ddRVal;
  }

  struct LockResult {
    DWORD handled;
    HRESULT ddRVal;
    LPVOID data;
  };
  LockResult CallLock(sim::Surface& s, const RECT* rect = nullptr, DWORD flags = 0) {
    DDHAL_LOCKDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDSurface = &s.lcl;
    if (rect) {
      r.bHasRect = 1;
      r.rArea = *rect;
    }
    r.dwFlags = flags;
    r.ddRVal = kUntouched;
    r.lpSurfData = reinterpret_cast<LPVOID>(0x0BAD0000);
    r.Lock = block->ddSurfaceCallbacks.Lock;
    const DWORD handled = r.Lock(&r);
    return {handled, r.ddRVal, r.lpSurfData};
  }

  sim::CallResult CallUnlock(sim::Surface& s) {
    DDHAL_UNLOCKDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDSurface = &s.lcl;
    r.ddRVal = kUntouched;
    r.Unlock = block->ddSurfaceCallbacks.Unlock;
    const DWORD handled = r.Unlock(&r);
    return {handled, r.ddRVal};
  }

  // Lets the chip run on its own for n ticks.
  void Run(uint64_t ticks) {
    for (uint64_t i = 0; i < ticks; ++i) chip().Spin();
  }
  // Runs until the next blank has started.
  void RunToBlank() {
    const uint64_t n = display().TicksUntilLine(0);
    Run(n ? n : display().frameTicks);
  }

  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
};
