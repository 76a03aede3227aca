// A simulated board with the driver set up and a Direct3D context filled
// with what the setup-unit renderers read, for calling the renderers the
// way RenderPrimitive does: (context, instruction, vertices, records).
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "d3d/context.h"
#include "render/setup/protocol.h"
#include "render/setup/renderers.h"
#include "sim/chip.h"
#include "tests/fixture.h"

// A vertex at (x, y) with the other fields given or neutral.
inline D3DTLVERTEX Vtx(float x, float y, DWORD color = 0xff808080, DWORD specular = 0, float tu = 0,
                       float tv = 0, float z = 0.5f, float rhw = 1.0f) {
  return {x, y, z, rhw, color, specular, tu, tv};
}
inline D3DTRIANGLE Tri(WORD a, WORD b, WORD c, WORD flags = 0) { return {a, b, c, flags}; }

// Expected command words: the burst tag over vertex slot k's register group
// and over colour bank k's, by the masks the renderers name (SLOT_XYZ,
// BANK_RGBA, ...), pinned to the words the chip reads.
constexpr DWORD SlotTag(DWORD slot, DWORD mask) { return BurstTag(SlotGroup(slot), mask); }
constexpr DWORD BankTag(DWORD bank, DWORD mask) { return BurstTag(BankGroup(bank), mask); }
static_assert(SlotTag(0, SLOT_XYZ) == 0x1c008230 && SlotTag(1, SLOT_STQXYZ) == 0x1c078240);
static_assert(SlotTag(0, SLOT_STQSXYZ) == 0x1c0f8230 && SlotTag(1, SLOT_STQFXYZ) == 0x1e078240);
static_assert(BankTag(0, BANK_RGB) == 0x00e08200 && BankTag(1, BANK_RGBA) == 0x01e08210);
// The stipple pattern's burst over the eight stipple rows.
constexpr DWORD kStippleRowsTag = BurstTag(reg::StippleRow0, STIPPLE_ROWS_MASK);
static_assert(kStippleRowsTag == 0x00ff8040);
// The draw words of StartTriangle (an area walk) and of StartLine and
// StartLineReversed (DRAW_AREA clear), before the state adds its bits.
constexpr DWORD kDrawTriangle = DRAW_D3D_BASE | DRAW_AREA;
constexpr DWORD kDrawLine = DRAW_D3D_BASE;
static_assert(kDrawTriangle == 0x10040 && kDrawLine == 0x10000);

// A decoded register write (what the chip executed).
using Write = std::pair<DWORD, DWORD>;

// A texture record as the texture handles leave it: level i of a 256 x 128
// texture, at its own address.
struct TestTexture {
  TextureRecord record{};
  TextureRecord* rec() { return &record; }
  TextureLevel& level(DWORD i) { return record.TexLevels[i]; }
  void Set(float area, DWORD levels) {
    record.dwMagic = TEXTURE_MAGIC;
    record.fTexArea = area;
    record.dwLevelCount = levels;
    for (DWORD i = 0; i < TEXTURE_LEVELS; ++i) {
      TextureLevel& l = level(i);
      l.dwLog2Width = 8 - i;
      l.dwLog2Height = 7 - i;
      l.fLevelScaleU = 256.0f / 2048 / float(1u << i);
      l.fLevelScaleV = 128.0f / 2048 / float(1u << i);
      l.dwLevelLayout = 0x80000 | i;
      l.dwLevelAddress = 0x1000 * (i + 1);
    }
  }
};

// A texture level's surface in AGP (non-local video) memory at a physical
// address: 256 x 64 at a 512-byte pitch, 16 bits per pixel. Its records
// point at each other, so it stays where it was made.
struct AgpLevelSurface {
  explicit AgpLevelSurface(DWORD physical = 0) {
    gbl.lpGblMore = &more;
    gbl.wWidth = 256;
    gbl.wHeight = 64;
    gbl.lPitch = 512;
    gbl.ddpfSurface.dwRGBBitCount = 16;
    lcl.lpGbl = &gbl;
    lcl.dwFlags = DDRAWISURF_HASPIXELFORMAT;
    lcl.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
    more.fpPhysicalVidMem = physical;
  }
  AgpLevelSurface(const AgpLevelSurface&) = delete;
  AgpLevelSurface& operator=(const AgpLevelSurface&) = delete;
  static constexpr DWORD kImageBytes = 64 * 512;  // wHeight x lPitch
  DDRAWI_DDRAWSURFACE_GBL_MORE more{};
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  DDRAWI_DDRAWSURFACE_LCL lcl{};
};

class SetupTest : public BoardTest {
 protected:
  // A board of the family, on the DMA or the FIFO path, with a context
  // whose renderer fields are those of a freshly validated solid context.
  DriverBlock* Start(DWORD family = FAMILY_4, DWORD device = 4, bool dma = true,
                     DWORD sizeCode = PSIZE_16BPP, DWORD redMask = 0xF800) {
    sim::BoardConfig c = Family(family, device);
    c.mode.pixelSizeCode = sizeCode;
    c.mode.redMask = redMask;
    sim::Board& b = AddBoard(c);
    if (!dma) SetSetting(c, "Direct3DHAL.NoDMA", "1");
    block = DriverInit(b.contexts[0]);
    ctx = std::make_unique<D3DContext>();
    std::memset(ctx.get(), 0, sizeof(D3DContext));
    ctx->dwMagic = D3DCONTEXT_MAGIC;
    ctx->lpDriverBlock = block;
    ctx->dwDrawCommand = DRAW_D3D_BASE;
    ctx->dwCullMode = D3DCULL_CCW;
    ctx->dwStippleLevel = STIPPLE_LEVEL_NONE;
    ctx->dwShadingControl = 3;
    ctx->dwBytesPerPixel = sizeCode == PSIZE_16BPP ? 2 : sizeCode == PSIZE_32BPP ? 4 : 1;
    ctx->bDirectFifo = dma ? 0 : 1;
    ctx->dwFillMode = D3DFILL_SOLID;
    ctx->bSetupUnit = 1;  // as every context but device 4's under "Direct3DHAL.DisableQuorb"
    Settle();
    chip().ClearTrace();
    return block;
  }
  // A fresh machine for the next case of a table: the chip so far must have
  // seen nothing a real chip would choke on.
  void Restart() {
    sim::Chip& c = chip();
    c.CheckSentinels();
    EXPECT_TRUE(c.errors.empty()) << c.ErrorReport() << c.Tail();
    world().Reset();
    sim::FreshMachine();
  }
  BoardBlock* board() { return block->lpBoard; }
  sim::Chip& chip() { return ChipOf(block); }
  bool Dma() { return board()->dwCommandPath == PATH_DMA; }

  // Everything written so far has reached the chip.
  void Settle() {
    if (Dma()) FlushCommandStream(block);
    DrainDma(block);
  }

  // Calls the renderer for one D3DOP_TRIANGLE instruction and lets the chip
  // execute what it wrote. On the DMA path returns the words it wrote (the
  // call must fit one sub-buffer), on the FIFO path nothing.
  std::vector<DWORD> Run(ExecuteRenderer renderer, const std::vector<D3DTLVERTEX>& v,
                         const std::vector<D3DTRIANGLE>& t, BYTE stride = sizeof(D3DTRIANGLE)) {
    std::vector<BYTE> recs(t.size() * stride + sizeof(D3DTRIANGLE));
    for (size_t i = 0; i < t.size(); ++i) std::memcpy(&recs[i * stride], &t[i], sizeof t[i]);
    // The vertices in an array of exactly their size: a read past the last
    // one the records name is an ASan error.
    std::unique_ptr<D3DTLVERTEX[]> vb(new D3DTLVERTEX[v.size()]);
    std::copy(v.begin(), v.end(), vb.get());
    const D3DINSTRUCTION ins{D3DOP_TRIANGLE, stride, static_cast<WORD>(t.size())};
    return Capture([&] { renderer(ctx.get(), &ins, vb.get(), recs.data()); });
  }

  // Runs a renderer call and lets the chip execute what it wrote. On the DMA
  // path returns the words it wrote (the call must fit one sub-buffer), on
  // the FIFO path nothing.
  template <typename Fn>
  std::vector<DWORD> Capture(Fn call) {
    const DWORD sub = board()->dwCurSubBuffer;
    const DWORD* from = board()->pWrite;
    call();
    std::vector<DWORD> words;
    if (Dma()) {
      EXPECT_EQ(board()->dwCurSubBuffer, sub) << "the call fits one sub-buffer";
      words.assign(from, const_cast<const DWORD*>(board()->pWrite));
    }
    Settle();
    return words;
  }

  // The register writes the chip executed since the trace was cleared.
  std::vector<Write> Writes() {
    std::vector<Write> out;
    for (const sim::RegisterWrite& w : chip().CoreWrites()) out.push_back({w.reg, w.value});
    return out;
  }
  // The trace as text: "R" for an InFifoSpace read, "AGP" for a write of the
  // AGP window base, the register number for a core register write, in order.
  std::string ReadsAndWrites() {
    std::string s;
    for (const sim::TraceRecord& r : chip().trace) {
      if (r.kind == sim::TraceRecord::WindowRead && r.reg == RW_InFifoSpace) s += "R ";
      if (r.kind == sim::TraceRecord::WindowWrite && r.reg == RW_AgpWindowBase) s += "AGP ";
      if (r.kind == sim::TraceRecord::CoreWrite) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%03x ", r.reg);
        s += buf;
      }
    }
    return s;
  }
  // One call on the FIFO path with InFifoSpace answering the script (then
  // plenty): the reads and writes of that call.
  std::string Paced(ExecuteRenderer renderer, const std::vector<D3DTLVERTEX>& v,
                    const std::vector<D3DTRIANGLE>& t, std::deque<DWORD> script) {
    chip().ClearTrace();
    chip().fifoSpaceScript = std::move(script);
    chip().fifoSpace = 1000;
    Run(renderer, v, t);
    return ReadsAndWrites();
  }
  size_t FifoSpaceReads() { return chip().ReadCount(RW_InFifoSpace); }

  DriverBlock* block = nullptr;
  std::unique_ptr<D3DContext> ctx;
};

inline DWORD F(float f) { return Bits(f); }
