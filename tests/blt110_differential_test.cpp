// Family-1 and family-10 Blt writers on both command paths: the same
// request on a board in FIFO mode and on one in DMA mode gives the same
// result, the same decoded core-register writes (the synchronisation the
// DMA path adds before direct writes aside) and the same memory.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/blt110_fixture.h"

namespace {

// Runs each Blt request twice, first on a board held to the FIFO and then on one with DMA, and
// compares what the two runs leave behind. A case's run function builds its surfaces, calls Seeded
// and sends the request; Once starts the board around that call and copies the answer, the
// register writes and the memory into an Outcome. The copies are needed because Reload discards
// the first board before the second starts. Both runs use the same test object, so seeded_ is
// current only if the run function has called Seeded.
struct DiffCase {
  const char* name;
  DWORD family, device, sizeCode;
  // Builds the surfaces and sends the request.
  std::function<sim::CallResult(class Blt110Differential&)> run;
  // The simulated chip draws its pixels (keyed, texture-path and host-data
  // work stays at register level).
  bool draws = true;
};

void PrintTo(const DiffCase& k, std::ostream* os) { *os << k.name; }

struct Outcome {
  DWORD path = 0;
  sim::CallResult result{};
  std::vector<sim::RegisterWrite> writes;
  std::vector<BYTE> seeded, image;
  std::vector<std::string> errors;
};

// The using declarations make protected helpers of the base public, because the run functions are
// free functions that get the test object by reference.
class Blt110Differential : public Blt110Test, public ::testing::WithParamInterface<DiffCase> {
 public:
  using Blt110Test::Blt;
  using Blt110Test::Create;
  using Blt110Test::Fill;
  using Blt110Test::Frame;
  using Blt110Test::InLocal;
  using Blt110Test::settleAfterBlt;
  using Blt110Test::Sys;
  using Blt110Test::Texture;
  sim::DirectDraw& DD() { return *dd; }

  // Surfaces are built before the seed; the request runs on seeded memory.
  void Seeded() {
    Ready();
    Seed();
    // Taken straight after seeding, so a later difference from it means that a request changed
    // memory.
    seeded_ = Snapshot();
  }

  Outcome Once(const DiffCase& k, bool dma) {
    Start(k.family, k.device, k.sizeCode, dma);
    Outcome o;
    // The path the board really took, kept so that the test can tell a true FIFO and DMA pair from
    // two runs on the same path.
    o.path = block->lpBoard->dwCommandPath;
    o.result = k.run(*this);
    o.seeded = seeded_;
    // The DMA path synchronises before writing registers directly; the
    // synchronisation itself is no drawing.
    for (const sim::RegisterWrite& w : chip().CoreWrites())
      if (w.reg != reg::ReadbackControl && w.reg != reg::SyncMarker) o.writes.push_back(w);
    o.image = Snapshot();
    chip().CheckSentinels();
    o.errors = chip().TakeErrors();
    return o;
  }
  // dd was built on the current driver block, so it goes first, as in TearDown. The next Start
  // assigns board_, block and dd again.
  void Reload() {
    dd.reset();
    world().Reset();
    sim::FreshMachine();
  }

 private:
  std::vector<BYTE> seeded_;
};

TEST_P(Blt110Differential, FifoAndDmaGiveTheSameWritesAndMemory) {
  const DiffCase& k = GetParam();
  const Outcome fifo = Once(k, false);
  Reload();
  const Outcome dma = Once(k, true);
  ASSERT_EQ(fifo.path, static_cast<DWORD>(PATH_FIFO));
  ASSERT_EQ(dma.path, static_cast<DWORD>(PATH_DMA));
  // The streamed front() is evaluated only when the expectation fails, which means that the list
  // has an entry to show.
  EXPECT_TRUE(fifo.errors.empty()) << fifo.errors.front();
  EXPECT_TRUE(dma.errors.empty()) << dma.errors.front();
  EXPECT_EQ(fifo.result.handled, static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
  EXPECT_EQ(fifo.result.ddRVal, DD_OK);
  EXPECT_EQ(dma.result.handled, fifo.result.handled);
  EXPECT_EQ(dma.result.ddRVal, fifo.result.ddRVal);
  // Two empty lists would compare equal, so the comparison below needs at least one write to mean
  // anything.
  ASSERT_FALSE(fifo.writes.empty()) << "the writer sent nothing";
  ExpectSameWrites(fifo.writes, dma.writes);
  // A fatal failure inside a helper leaves just that helper; without this test the comparison of
  // memory would still run.
  if (HasFatalFailure()) return;
  // Compared inside EXPECT_TRUE so that a failure does not make the test framework print two
  // images of a 2 MB framebuffer and a 1 MB local buffer.
  EXPECT_TRUE(dma.image == fifo.image) << "memory differs between the paths";
  if (k.draws) {
    EXPECT_FALSE(fifo.image == fifo.seeded) << "nothing was drawn";
  }
}

using D = Blt110Differential;
constexpr DWORD kRop = DDBLT_ROP;

sim::CallResult FrameFill(D& t) {
  sim::Surface& s = t.Frame(128, 40);
  t.Seeded();
  return t.Fill(s, {3, 2, 101, 37}, 0x12345678);
}
// The destination lies 5 pixels right of and 3 lines below its own source, so a forward walk would
// overwrite source pixels before reading them.
sim::CallResult OverlappingCopy(D& t) {
  sim::Surface& s = t.Frame(128, 40);
  t.Seeded();
  return t.Blt(&s, {9, 7, 100, 33}, &s, {4, 4, 95, 30}, kRop);
}
sim::CallResult KeyedCopy(D& t) {
  sim::Surface& a = t.Frame(128, 40);
  sim::Surface& b = t.Frame(128, 40);
  t.Seeded();
  return t.Blt(&b, {9, 7, 100, 33}, &a, {4, 4, 95, 30}, kRop | DDBLT_KEYSRCOVERRIDE, SRCCOPY, 0, 0,
               {0xF800, 0xF81F});
}
// Both rectangles are 100 x 27. Source column 5 is off a 32-bit boundary at 8 and at 16 bits, so
// the lines do not start on a whole data word.
sim::CallResult SurfaceUpload(D& t) {
  sim::Surface& d = t.Frame(128, 40);
  sim::Surface& s = t.Sys(128, 40);
  t.Seeded();
  return t.Blt(&d, {10, 3, 110, 30}, &s, {5, 6, 105, 33}, kRop);
}

sim::CallResult Stretch1(D& t) {
  sim::Surface& a = t.Frame(128, 40);
  sim::Surface& b = t.Frame(128, 40);
  t.Seeded();
  return t.Blt(&b, {0, 0, 60, 30}, &a, {3, 1, 13, 11}, kRop | DDBLT_DDFX, SRCCOPY,
               DDBLTFX_MIRRORLEFTRIGHT);
}
sim::CallResult KeyedStretch1(D& t) {
  sim::Surface& a = t.Frame(128, 40);
  sim::Surface& b = t.Frame(128, 40);
  t.Seeded();
  return t.Blt(&b, {0, 0, 60, 30}, &a, {3, 1, 33, 11}, kRop | DDBLT_KEYSRCOVERRIDE);
}
// Columns 1 to 94 at 8 bits hold the whole 32-bit units 1 to 23 (pixels 4 to 91) and a partial
// unit at both ends.
sim::CallResult LocalFill8(D& t) {
  sim::Surface& tex = t.Texture(128, 8, sim::PaletteFormat(8));
  t.Seeded();
  return t.Fill(tex, {1, 1, 94, 7}, 0x5A);
}
sim::CallResult DepthFill1(D& t) {
  sim::Surface& z = t.InLocal(t.Create(t.DD().ZBuffer(64, 16, 16)));
  t.Seeded();
  return t.Fill(z, {2, 1, 60, 15}, 0x1234, DDBLT_DEPTHFILL);
}
sim::CallResult TextureCopy1(D& t) {
  const DDPIXELFORMAT f = sim::Rgb565();
  sim::Surface& a = t.Texture(64, 16, f);
  sim::Surface& b = t.Texture(64, 16, f);
  t.Seeded();
  t.settleAfterBlt = false;
  t.Fill(a, {0, 0, 64, 16}, 0x3C3C);  // queued ahead of the direct writes
  // Set back before the copy, so that the copy's Blt lets the chip finish both requests before
  // memory is read.
  t.settleAfterBlt = true;
  return t.Blt(&b, {8, 2, 40, 14}, &a, {16, 1, 48, 13}, kRop);
}
sim::CallResult TextureUpload1(D& t) {
  const DDPIXELFORMAT f = sim::Argb8888();
  sim::Surface& tex = t.Texture(64, 64, f);
  sim::Surface& src = t.Sys(64, 64, &f);
  t.Seeded();
  return t.Blt(&tex, {0, 0, 64, 64}, &src, {0, 0, 64, 64}, kRop);
}
// 8000 x 4 pixels move 7 right and 1 down within one surface, so source and destination overlap on
// three lines.
sim::CallResult TileCopy10(D& t) {
  sim::Surface& s = t.Frame(8192, 6);
  t.Seeded();
  return t.Blt(&s, {7, 1, 8007, 5}, &s, {0, 0, 8000, 4}, kRop);
}

INSTANTIATE_TEST_SUITE_P(
    Blt110, Blt110Differential,
    ::testing::Values(DiffCase{"F1Fill", FAMILY_1, 2, PSIZE_32BPP, FrameFill},
                      DiffCase{"F1FillDevice1", FAMILY_1, 1, PSIZE_16BPP, FrameFill},
                      DiffCase{"F1OverlappingCopy", FAMILY_1, 2, PSIZE_16BPP, OverlappingCopy},
                      DiffCase{"F1KeyedCopy", FAMILY_1, 2, PSIZE_16BPP, KeyedCopy, false},
                      DiffCase{"F1Stretch", FAMILY_1, 2, PSIZE_16BPP, Stretch1, false},
                      DiffCase{"F1KeyedStretch", FAMILY_1, 2, PSIZE_16BPP, KeyedStretch1, false},
                      DiffCase{"F1LocalFill", FAMILY_1, 2, PSIZE_16BPP, LocalFill8},
                      DiffCase{"F1DepthFill", FAMILY_1, 2, PSIZE_16BPP, DepthFill1},
                      DiffCase{"F1TextureCopy", FAMILY_1, 2, PSIZE_16BPP, TextureCopy1},
                      DiffCase{"F1TextureUpload", FAMILY_1, 2, PSIZE_16BPP, TextureUpload1, false},
                      DiffCase{"F1SurfaceUpload", FAMILY_1, 2, PSIZE_8BPP, SurfaceUpload, false},
                      DiffCase{"F10Fill", FAMILY_10, 0x20, PSIZE_16BPP, FrameFill},
                      DiffCase{"F10OverlappingCopy", FAMILY_10, 0x20, PSIZE_32BPP, OverlappingCopy},
                      DiffCase{"F10KeyedCopy", FAMILY_10, 0x20, PSIZE_16BPP, KeyedCopy, false},
                      DiffCase{"F10TileCopy", FAMILY_10, 0x20, PSIZE_8BPP, TileCopy10},
                      DiffCase{"F10SurfaceUpload", FAMILY_10, 0x20, PSIZE_16BPP, SurfaceUpload,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
