// A family-4 board with the driver set up, a DirectDraw object for its
// surfaces, and helpers to seed the framebuffer, let the chip execute what
// the driver wrote, and compare pixels.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "ddraw/family4/blt.h"
#include "ddraw/family4/texpath.h"
#include "ddraw/family4/upload.h"
#include "sim/board.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tests/blt_image.h"
#include "tests/fixture.h"

class Blt4Test : public BoardTest, public BltImage {
 protected:
  DriverBlock* Start(DWORD sizeCode = PSIZE_16BPP, bool dma = false, DWORD device = 9) {
    sim::BoardConfig c = Family(FAMILY_4, device);
    c.mode.pixelSizeCode = sizeCode;
    c.frameBufferSize = 2u << 20;  // room for the surfaces; every byte is compared
    board_ = &AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    block = DriverInit(board_->contexts[0]);
    dd = std::make_unique<sim::DirectDraw>(block);
    return block;
  }
  void TearDown() override {
    dd.reset();
    BoardTest::TearDown();
  }
  sim::Chip& chip() { return ChipOf(block); }
  sim::Region& fb() { return board_->frameBuffer; }

  sim::Surface& Make(sim::SurfaceGroup& g) {
    const sim::CallResult r = dd->Create(g);
    EXPECT_EQ(r.ddRVal, DD_OK);
    return g[0];
  }
  // A system-memory surface whose bytes all differ from their neighbours.
  sim::Surface& Sys(DWORD w, DWORD h, const DDPIXELFORMAT* f = nullptr) {
    sim::Surface& s = dd->SystemMemory(w, h, f)[0];
    for (size_t i = 0; i < s.systemMemory.size(); ++i)
      s.systemMemory[i] = static_cast<BYTE>(i * 7 + 3 + (i >> 8));
    return s;
  }
  sim::Surface& Tex(DWORD w, DWORD h, const DDPIXELFORMAT& f, bool patched) {
    sim::Surface& t = Make(dd->Texture(w, h, f, 1, patched ? DDSCAPS_ALLOCONLOAD : 0));
    const SurfacePrivate* p = SurfacePrivateOf(&t.lcl);
    EXPECT_EQ(p && (p->dwFlags & SPF_PATCHED), patched) << "texture layout as the test needs";
    return t;
  }
  sim::Surface& Offscreen(DWORD w, DWORD h, const DDPIXELFORMAT* f = nullptr) {
    return Make(dd->Offscreen(w, h, f));
  }

  void Ready() { Ready2D(block, chip()); }
  void Settle() { SettleChip(block); }

  // Every framebuffer byte gets a value of its own position.
  void Seed() {
    for (size_t i = 0; i < fb().size; ++i) fb().data[i] = static_cast<BYTE>(i * 37 + (i >> 9) + 11);
  }
  std::vector<BYTE> Snapshot() { return std::vector<BYTE>(fb().data, fb().data + fb().size); }
  // The first framebuffer byte that differs from the expected image, or -1.
  long FirstDifference(const std::vector<BYTE>& expected) {
    for (size_t i = 0; i < expected.size(); ++i)
      if (expected[i] != fb().data[i]) return static_cast<long>(i);
    return -1;
  }

  // Pixel access in an image of the framebuffer (4-bit pixels as nibbles,
  // the even pixel in the low nibble).
  static size_t ByteOf(const sim::Surface& s, FLATPTR base, LONG x, LONG y, DWORD bits) {
    return static_cast<size_t>(s.gbl.fpVidMem - base) + static_cast<size_t>(y) * s.gbl.lPitch +
           (bits == 4 ? static_cast<size_t>(x) / 2 : static_cast<size_t>(x) * (bits / 8));
  }
  size_t PixelByte(const sim::Surface& s, LONG x, LONG y, DWORD bits) const override {
    return ByteOf(s, block->fpFrameBuffer, x, y, bits);
  }

  // Core register writes since the last ClearTrace, as (register, value).
  std::vector<std::pair<DWORD, DWORD>> Writes() {
    std::vector<std::pair<DWORD, DWORD>> out;
    for (const sim::RegisterWrite& w : chip().CoreWrites()) out.push_back({w.reg, w.value});
    return out;
  }

  sim::Board* board_ = nullptr;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
};
