// A family-1 or family-10 board with the driver set up, a DirectDraw object
// for its surfaces, and helpers to place surfaces where the runtime would
// (family 1: framebuffer surfaces in screen-pitch rectangles, textures and
// depth buffers in the local buffer), call Blt through the table DriverInit
// filled, let the chip execute, and compare memory.
#pragma once

#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "ddraw/blt_checks.h"
#include "ddraw/family1/blt.h"
#include "ddraw/family10/blt.h"
#include "sim/board.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "tests/blt_image.h"
#include "tests/fixture.h"

// One row of a suite's dispatch table: the two surfaces by the suite's own
// kinds (a source of the destination's kind is the destination itself,
// except system memory), the request, and the engine it should reach with
// the callback's answer (handled with DD_OK unless the row says otherwise).
struct BltTableCase {
  const char* name;
  int dst, src = 0;  // the suite's surface kinds; 0: no surface
  DWORD flags = 0, rop = 0, fx = 0;
  RECTL rs = {}, rd;
  const char* engine;
  DWORD handled = DDHAL_DRIVER_HANDLED;
  HRESULT rv = DD_OK;
};

inline void PrintTo(const BltTableCase& k, std::ostream* os) { *os << k.name; }

class Blt110Test : public BoardTest, public BltImage {
 protected:
  DriverBlock* Start(DWORD family, DWORD device, DWORD sizeCode = PSIZE_16BPP, bool dma = false) {
    sim::BoardConfig c = Family(family, device);
    c.mode.pixelSizeCode = sizeCode;
    c.frameBufferSize = 2u << 20;  // room for the surfaces; every byte is compared
    c.localBufferSize = 1u << 20;
    board_ = &AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    block = DriverInit(board_->contexts[0]);
    dd = std::make_unique<sim::DirectDraw>(block);
    frameNext_ = block->dwScreenHeight;  // below the visible screen
    localNext_ = 0;
    return block;
  }
  void TearDown() override {
    dd.reset();
    BoardTest::TearDown();
  }
  sim::Chip& chip() { return ChipOf(block); }
  sim::Region& fb() { return board_->frameBuffer; }
  sim::Region& lb() { return board_->localBuffer; }
  DWORD Bits() const { return block->ddpfDisplay.dwRGBBitCount; }
  LONG ScreenPitch() const { return static_cast<LONG>(block->dwScreenWidth * Bits() / 8); }

  sim::Surface& Create(sim::SurfaceGroup& g) {
    const sim::CallResult r = dd->Create(g);
    EXPECT_EQ(r.ddRVal, DD_OK);
    return g[0];
  }
  // A plain video-memory surface of the display's format. Family 1: in the
  // next free lines of the framebuffer, with the screen's pitch (the
  // runtime's rectangle allocation); family 10: where the driver placed it.
  sim::Surface& Frame(DWORD w, DWORD h, const DDPIXELFORMAT* f = nullptr) {
    sim::Surface& s = Create(dd->Offscreen(w, h, f));
    if (block->lpBoard->dwChipFamily == FAMILY_1) {
      s.gbl.lPitch = ScreenPitch();
      s.gbl.fpVidMem = block->fpFrameBuffer + frameNext_ * static_cast<DWORD>(ScreenPitch());
      frameNext_ += h;
    }
    return s;
  }
  // A surface at the next free dword of the local buffer, with its own
  // pitch (or the one given).
  sim::Surface& InLocal(sim::Surface& s, LONG pitch = 0) {
    if (pitch) s.gbl.lPitch = pitch;
    s.gbl.fpVidMem = block->fpLocalBuffer + localNext_;
    localNext_ += (static_cast<DWORD>(s.gbl.lPitch) * s.gbl.wHeight + 15) & ~15u;
    return s;
  }
  sim::Surface& Texture(DWORD w, DWORD h, const DDPIXELFORMAT& f, DWORD extraCaps = 0) {
    sim::Surface& t = Create(dd->Texture(w, h, f, 1, extraCaps));
    return block->lpBoard->dwChipFamily == FAMILY_1 ? InLocal(t) : t;
  }
  // A system-memory surface whose bytes all differ from their neighbours.
  sim::Surface& Sys(DWORD w, DWORD h, const DDPIXELFORMAT* f = nullptr) {
    sim::Surface& s = dd->SystemMemory(w, h, f)[0];
    for (size_t i = 0; i < s.systemMemory.size(); ++i)
      s.systemMemory[i] = static_cast<BYTE>(i * 7 + 3 + (i >> 8));
    return s;
  }

  void Ready() { Ready2D(block, chip()); }
  void Settle() { SettleChip(block); }

  // Blt through the table DriverInit filled; the chip has executed it when
  // this returns.
  sim::CallResult Blt(sim::Surface* dst, RECTL rd, sim::Surface* src, RECTL rs, DWORD flags,
                      DWORD rop = SRCCOPY, DWORD fx = 0, DWORD fill = 0,
                      DDCOLORKEY key = {0x1F, 0x1F}) {
    DDHAL_BLTDATA r = BltRequest(*dd, dst, rd, src, rs, flags, rop, fx, fill, key);
    EXPECT_NE(r.Blt, nullptr);
    if (!r.Blt) return {DDHAL_DRIVER_NOTHANDLED, kUntouched};
    const DWORD handled = r.Blt(&r);
    EXPECT_EQ(r.rDest.left, rd.left) << "the request's rectangles are the caller's";
    EXPECT_EQ(r.rSrc.right, rs.right);
    EXPECT_FALSE(block->lpBoard->dwFlags & BF_DRIVER_BUSY);
    if (settleAfterBlt) Settle();
    return {handled, r.ddRVal};
  }
  sim::CallResult Fill(sim::Surface& dst, RECTL rd, DWORD value, DWORD flags = DDBLT_COLORFILL) {
    return Blt(&dst, rd, nullptr, {}, flags, 0, 0, value);
  }

  // Every byte of both apertures gets a value of its own position.
  void Seed() {
    for (sim::Region* r : {&fb(), &lb()})
      for (size_t i = 0; i < r->size; ++i) r->data[i] = static_cast<BYTE>(i * 37 + (i >> 9) + 11);
  }
  // The two apertures, one after the other.
  std::vector<BYTE> Snapshot() {
    std::vector<BYTE> v(fb().data, fb().data + fb().size);
    v.insert(v.end(), lb().data, lb().data + lb().size);
    return v;
  }
  // The first byte of the apertures that differs from the expected image, or -1.
  long FirstDifference(const std::vector<BYTE>& expected) {
    const std::vector<BYTE> now = Snapshot();
    for (size_t i = 0; i < expected.size(); ++i)
      if (expected[i] != now[i]) return static_cast<long>(i);
    return -1;
  }
  // Where a surface's pixel lies in a Snapshot image.
  size_t PixelByte(const sim::Surface& s, LONG x, LONG y, DWORD bits) const override {
    const FLATPTR a = s.gbl.fpVidMem;
    const bool local =
        a >= block->fpLocalBuffer && a < block->fpLocalBuffer + board_->localBuffer.size;
    const size_t base =
        local ? board_->frameBuffer.size + (a - block->fpLocalBuffer) : a - block->fpFrameBuffer;
    return base + static_cast<size_t>(y) * s.gbl.lPitch +
           (bits == 4 ? static_cast<size_t>(x) / 2 : static_cast<size_t>(x) * (bits / 8));
  }

  // The board checked and gone, the machine fresh: the next Start begins
  // anew (for tests that loop over boards).
  void Restart() {
    TearDown();
    sim::FreshMachine();
  }

  // Copies within one surface in every direction and between two surfaces
  // (one clipped in step on both) keep their source, pixel for pixel.
  void ExpectCopiesKeepTheirSource(sim::Surface& s, sim::Surface& other) {
    struct Move {
      RECTL rs, rd;
      bool same;
    };
    const Move moves[] = {
        {{4, 4, 60, 30}, {9, 7, 65, 33}, true},    // right and down: backward
        {{9, 7, 65, 33}, {4, 4, 60, 30}, true},    // left and up: forward
        {{10, 5, 70, 25}, {13, 5, 73, 25}, true},  // right on the same lines
        {{13, 5, 73, 25}, {10, 5, 70, 25}, true},  // left on the same lines
        {{0, 0, 40, 20}, {50, 20, 90, 40}, false}, {{-8, -3, 30, 12}, {60, 30, 98, 45}, false},
    };
    Seed();
    Ready();
    std::vector<BYTE> expected = Snapshot();
    for (const Move& m : moves) {
      sim::Surface& src = m.same ? s : other;
      ASSERT_EQ(Blt(&s, m.rd, &src, m.rs, DDBLT_ROP).ddRVal, DD_OK);
      RECTL rs = m.rs, rd = m.rd;
      ASSERT_TRUE(ddblt::ClipInStep(&rs, &rd, &src.gbl, &s.gbl));
      ExpectCopy(expected, src, rs, s, rd, Bits());
      EXPECT_EQ(FirstDifference(expected), -1) << m.rd.left << "," << m.rd.top;
    }
  }

  // Rectangles near the ends of the 32-bit range, as copies, keyed copies
  // and fills: widths and clips that would wrap in 32 bits neither draw nor
  // fault, and nothing reaches the chip.
  void ExpectWrappingRectanglesDrawNothing(sim::Surface& a, sim::Surface& b) {
    const std::pair<RECTL, RECTL> cases[] = {
        // 1:1, far apart: clipping one in step moves the other out of range.
        {{INT_MIN + 5, 4, INT_MIN + 37, 20}, {INT_MAX - 40, 4, INT_MAX - 8, 20}},
        {{4, INT_MIN + 5, 36, INT_MIN + 21}, {4, INT_MAX - 30, 36, INT_MAX - 14}},
        {{-2147483000, 0, -2147483000 + 32, 16}, {2147483000 - 64, 0, 2147483000 - 32, 16}},
        // Widths that wrap to the same 32-bit value are not the same size.
        {{-2147483000, 0, 2147483000, 16}, {1296, 0, 0, 16}},
        {{0, -2147483000, 16, 2147483000}, {0, 1296, 16, 0}},
    };
    Seed();
    Ready();
    const std::vector<BYTE> before = Snapshot();
    for (const auto& [rs, rd] : cases) {
      for (DWORD flags : {DDBLT_ROP, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE}) {
        const sim::CallResult r = Blt(&b, rd, &a, rs, flags);
        // Nothing drawn, or left to the runtime (family 10's stretches).
        EXPECT_TRUE(r.handled == DDHAL_DRIVER_HANDLED
                        ? r.ddRVal == DD_OK || r.ddRVal == DDERR_INVALIDRECT
                        : r.ddRVal == kUntouched)
            << std::hex << r.ddRVal;
      }
      EXPECT_EQ(Fill(b, rd, 0x1234).ddRVal, DD_OK);
    }
    EXPECT_TRUE(chip().CoreWrites().empty());
    EXPECT_EQ(FirstDifference(before), -1);
  }

  // make(kind) builds a surface (nullptr for none); seen() names the engine
  // the trace shows.
  template <typename Make, typename Seen>
  void ExpectTableCase(const BltTableCase& k, int systemKind, Make make, Seen seen) {
    sim::Surface* dst = make(k.dst);
    sim::Surface* src = k.src == k.dst && k.src != systemKind ? dst : make(k.src);
    Ready();
    const sim::CallResult r = Blt(dst, k.rd, src, k.rs, k.flags, k.rop, k.fx, 0x1234);
    EXPECT_EQ(seen(), k.engine);
    EXPECT_EQ(r.handled, k.handled);
    EXPECT_EQ(r.ddRVal, k.rv);
  }

  // Core register writes since the last ClearTrace, as (register, value).
  using Words = std::vector<std::pair<DWORD, DWORD>>;
  Words Writes() {
    Words out;
    for (const sim::RegisterWrite& w : chip().CoreWrites()) out.push_back({w.reg, w.value});
    return out;
  }
  // The writes that follow the first write of `reg`, that one included.
  Words WritesFrom(DWORD reg) {
    Words w = Writes();
    for (size_t i = 0; i < w.size(); ++i)
      if (w[i].first == reg) return Words(w.begin() + static_cast<long>(i), w.end());
    return {};
  }

  // Whether Blt lets the chip execute what the call wrote before it returns
  // (false: the words stay where the driver left them, as after a real call).
  bool settleAfterBlt = true;
  sim::Board* board_ = nullptr;
  DriverBlock* block = nullptr;
  std::unique_ptr<sim::DirectDraw> dd;
  DWORD frameNext_ = 0;
  DWORD localNext_ = 0;
};
