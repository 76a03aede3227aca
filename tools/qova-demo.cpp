// Runs the driver on a simulated board of each chip family, as the
// runtime and an application would: start-up, 2D work on a flip chain
// (fills, copies, a stretch, a flip), then a small Direct3D scene on the
// back buffer and a second flip. What the display shows after each flip is
// read from the board's framebuffer and written as a PNG file.
//
//   qova-demo [--verbose] [--out DIR] [--trace FILE]
//     --verbose     also the register-level detail: caps words, register
//                   counts, the Direct3D state load register by register
//     --out DIR     where the pictures go (default qova-demo-pictures)
//     --trace FILE  the command trace of every board, for qova-trace
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/blocks.h"
#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "driver/entry.h"
#include "platform/ddk/blt.h"
#include "platform/ddk/d3d_hal.h"
#include "platform/ddk/display.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "sim/tracefile.h"
#include "tools/common/d3d_demo.h"
#include "tools/common/load.h"
#include "tools/common/picture.h"
#include "tools/common/png.h"

namespace {

using tools::Line;
using tools::Listed;
using tools::Report;

struct Options {
  bool verbose = false;
  std::string out = "qova-demo-pictures";
  std::ofstream trace;
  bool tracing = false;
};

std::string Hex(DWORD v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08x", v);
  return s;
}

const char* PathName(DWORD path) {
  switch (path) {
    case PATH_DMA: return "DMA";
    case PATH_FIFO: return "FIFO";
    case PATH_RESET: return "reset";
    default: return "?";
  }
}

std::string FormatText(const DDPIXELFORMAT& f) {
  std::string s = std::to_string(f.dwRGBBitCount) + " bits";
  if (f.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)) return s + " (palettised)";
  auto bits = [](DWORD m) {
    int n = 0;
    for (; m; m >>= 1) n += m & 1;
    return std::to_string(n);
  };
  return s + " (" + bits(f.dwRBitMask) + ":" + bits(f.dwGBitMask) + ":" + bits(f.dwBBitMask) + ")";
}

class BoardDemo {
 public:
  BoardDemo(Options& o, const char* name, const sim::BoardConfig& config)
      : o_(o), name_(name), config_(config) {}

  void Run(int index) {
    sim::FreshMachine();
    board_ = &sim::World::Get().AddBoard(config_);
    block_ = DriverInit(board_->contexts[0]);
    // An idle chip: its input FIFO all free, the largest (device 9's) included.
    board_->chip->fifoSpace = 1024;
    char device[16];
    std::snprintf(device, sizeof device, "0x%x", config_.deviceId);
    std::printf("== %s, device %s\n", name_.c_str(), device);
    if (StartUp()) {
      dd_ = std::make_unique<sim::DirectDraw>(block_);
      TwoD();
      ThreeD();
      Verdict();
      dd_.reset();
    } else {
      Line("verdict", "nothing worked: DriverInit did not take the board");
    }
    if (o_.tracing) board_->chip->WriteTrace(o_.trace, index);
    std::printf("\n");
  }

  bool Failed() const { return failed_; }

 private:
  // --- Start-up ---

  bool StartUp() {
    if (!block_) {
      Line("start-up", "DriverInit failed");
      failed_ = true;
      return false;
    }
    const BoardBlock* bb = block_->lpBoard;
    std::string path = bb->dwCommandPath == PATH_DMA
                           ? "commands through the DMA ring (" +
                                 std::to_string(bb->dwSubBufferCount) + " sub-buffers of " +
                                 std::to_string(block_->dwSubBufferDwords) + " words)"
                           : std::string("commands through the FIFO");
    if (bb->dwCommandPath == PATH_DMA && block_->bNo2DDma) path += ", 2D through the FIFO";
    Line("start-up", "DriverInit took the board: " + std::to_string(block_->dwScreenWidth) + " x " +
                         std::to_string(block_->dwScreenHeight) + " at " +
                         FormatText(block_->ddpfDisplay) + ", " +
                         std::to_string(bb->dwFrameBufferSize >> 20) + " MB framebuffer");
    Line("", path);
    startup_.worked.push_back("start-up");
    if (o_.verbose) Registers();
    return true;
  }

  // The register-level view of the start-up: caps words, callback flags,
  // pitch codes and the first load of the 2D state.
  void Registers() {
    const BoardBlock* bb = block_->lpBoard;
    std::printf("   command path   %s", PathName(bb->dwCommandPath));
    if (bb->dwCommandPath == PATH_DMA)
      std::printf(": DMA buffer %d, %u sub-buffers of %u dwords, 2D on %s", block_->lDmaBufferIndex,
                  bb->dwSubBufferCount, block_->dwSubBufferDwords,
                  block_->bNo2DDma ? "FIFO" : "DMA");
    std::printf("\n");
    const DDCORECAPS& c = block_->ddHalInfo.ddCaps;
    std::printf(
        "   caps           dwCaps %08x dwCaps2 %08x ckey %08x fx %08x ddsCaps %08x zbd %x\n",
        c.dwCaps, c.dwCaps2, c.dwCKeyCaps, c.dwFXCaps, c.ddsCaps.dwCaps, c.dwZBufferBitDepths);
    std::printf("   callbacks      driver %02x surface %03x\n", block_->ddCallbacks.dwFlags,
                block_->ddSurfaceCallbacks.dwFlags);
    if (bb->dwChipFamily == FAMILY_10)
      std::printf("   pitch codes    none: family 10 takes its pitches in pixels\n");
    else
      std::printf("   pitch codes    640 -> %03x, 1024 -> %03x, 2048 -> %03x\n",
                  block_->adwPartialProducts[640 / 32], block_->adwPartialProducts[1024 / 32],
                  block_->adwPartialProducts[2048 / 32]);
    if (ModeStateStale(block_)) RebuildModeState(block_);
    Deliver();
    const sim::Chip& chip = *board_->chip;
    std::printf("   2D state       %zu register writes through the %s, pixel size %u",
                chip.CoreWrites().size(), block_->bNo2DDma ? "FIFO" : "DMA ring",
                block_->dwCurPixelSizeCode);
    if (bb->dwChipFamily == FAMILY_10)
      std::printf(", no pitch code (pitches in pixels)\n");
    else
      std::printf(", pitch code %03x\n", block_->dwCurPitchCode);
  }

  // --- Surfaces, as the runtime makes them ---

  bool Family1() const { return config_.family == FAMILY_1; }

  // CreateSurface for the group; on family 1, whose driver leaves placing
  // to the runtime, the runtime's rectangle allocation: surfaces the chip
  // draws into go below the screen in the framebuffer (flip surfaces on the
  // 8 KB steps the display base takes), Z buffers and textures into the
  // local buffer, where that family's depth and texture units read them.
  sim::Surface* Make(sim::SurfaceGroup& group) {
    const sim::CallResult r = dd_->Create(group);
    if (r.handled == DDHAL_DRIVER_HANDLED && r.ddRVal != DD_OK) return nullptr;
    if (Family1()) {
      for (size_t i = 0; i < group.size(); ++i) {
        sim::Surface& s = group[i];
        const DWORD caps = s.caps();
        if (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY)) continue;
        const bool local = caps & (DDSCAPS_ZBUFFER | DDSCAPS_TEXTURE);
        if (!local) s.gbl.lPitch = ScreenPitch();
        const DWORD bytes = static_cast<DWORD>(s.gbl.lPitch) * s.gbl.wHeight;
        DWORD& next = local ? localNext_ : frameNext_;
        const DWORD size = local ? board_->config.localBufferSize : board_->config.frameBufferSize;
        if (!local && !next) next = static_cast<DWORD>(ScreenPitch()) * block_->dwScreenHeight;
        next = (next + 0x1fff) & ~0x1fffu;
        if (next + bytes > size) return nullptr;
        s.gbl.fpVidMem = (local ? block_->fpLocalBuffer : block_->fpFrameBuffer) + next;
        next += bytes;
      }
    }
    for (size_t i = 0; i < group.size(); ++i)
      if (!group[i].vidMem()) return nullptr;
    return &group[0];
  }

  LONG ScreenPitch() const {
    return static_cast<LONG>(block_->dwScreenWidth * block_->ddpfDisplay.dwRGBBitCount / 8);
  }

  // --- Requests ---

  void Deliver() {
    FlushCommandStream(block_);
    DrainDma(block_);
  }

  // One Blt as the runtime sends it, again while the chip is still drawing.
  sim::CallResult Blt(const char* what, sim::Surface& dst, RECTL rd, sim::Surface* src, RECTL rs,
                      DWORD flags, DWORD value) {
    DDHAL_BLTDATA r{};
    r.lpDD = &dd_->gbl;
    r.lpDDDestSurface = &dst.lcl;
    r.rDest = r.rOrigDest = rd;
    r.lpDDSrcSurface = src ? &src->lcl : nullptr;
    r.rSrc = r.rOrigSrc = rs;
    r.dwFlags = flags;
    r.bltFX.dwSize = sizeof r.bltFX;
    r.bltFX.dwROP = SRCCOPY;
    r.bltFX.dwFillColor = value;
    r.Blt = block_->ddSurfaceCallbacks.Blt;
    const size_t before = board_->chip->CoreWrites().size();
    DWORD handled = DDHAL_DRIVER_NOTHANDLED;
    for (int tries = 0; tries < 100000; ++tries) {
      handled = r.Blt ? r.Blt(&r) : DDHAL_DRIVER_NOTHANDLED;
      if (handled != DDHAL_DRIVER_HANDLED || r.ddRVal != DDERR_WASSTILLDRAWING) break;
      board_->chip->Spin();
    }
    Deliver();
    if (o_.verbose)
      std::printf("   Blt %-16s %s, ddRVal %08x, %zu register writes\n", what,
                  handled == DDHAL_DRIVER_HANDLED ? "handled" : "not handled",
                  static_cast<DWORD>(r.ddRVal), board_->chip->CoreWrites().size() - before);
    return {handled, r.ddRVal};
  }
  static bool Done(const sim::CallResult& r) {
    return r.handled == DDHAL_DRIVER_HANDLED && r.ddRVal == DD_OK;
  }
  static std::string Why(const sim::CallResult& r) {
    return r.handled == DDHAL_DRIVER_HANDLED ? "ddRVal " + Hex(r.ddRVal) : "not handled";
  }
  // A colour or depth fill: how it was done ("through Blt"), or empty when
  // it failed. A depth fill the driver leaves to the runtime is done as the
  // runtime does it, by the processor.
  std::string FillHow(sim::Surface& dst, RECTL r, DWORD value, bool depth) {
    const sim::CallResult done = Blt(depth ? "depth fill" : "fill", dst, r, nullptr, {},
                                     depth ? DDBLT_DEPTHFILL : DDBLT_COLORFILL, value);
    if (!depth || done.handled == DDHAL_DRIVER_HANDLED) return Done(done) ? "through Blt" : "";
    const DWORD bytes = dst.gbl.ddpfSurface.dwRGBBitCount / 8;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x)
        std::memcpy(reinterpret_cast<BYTE*>(dst.vidMem()) + y * dst.gbl.lPitch + x * bytes, &value,
                    bytes);
    return "by the processor (the driver leaves depth fills to the runtime)";
  }
  bool Fill(sim::Surface& dst, RECTL r, DWORD value) {
    return !FillHow(dst, r, value, false).empty();
  }
  DWORD Colour(uint8_t r, uint8_t g, uint8_t b) const {
    return tools::PixelOf(block_->ddpfDisplay, r, g, b);
  }

  // Flip as the runtime makes it: when the driver takes it, the ring turns
  // (the front surface now names the memory going on display); then the
  // flip status is polled until the display has taken the new base.
  bool Flip(sim::SurfaceGroup& chain, Report* report) {
    DDHAL_FLIPDATA r{};
    r.lpDD = &dd_->gbl;
    r.lpSurfCurr = &chain[0].lcl;
    r.lpSurfTarg = &chain[1].lcl;
    r.Flip = block_->ddSurfaceCallbacks.Flip;
    DWORD handled = DDHAL_DRIVER_NOTHANDLED;
    for (int tries = 0; tries < 100000; ++tries) {
      handled = r.Flip ? r.Flip(&r) : DDHAL_DRIVER_NOTHANDLED;
      if (handled != DDHAL_DRIVER_HANDLED || r.ddRVal != DDERR_WASSTILLDRAWING) break;
      board_->chip->Spin();
    }
    if (handled != DDHAL_DRIVER_HANDLED || r.ddRVal != DD_OK) {
      report->failed.push_back(
          "Flip (" +
          std::string(handled == DDHAL_DRIVER_HANDLED ? "ddRVal " + Hex(r.ddRVal) : "not handled") +
          ")");
      return false;
    }
    std::swap(chain[0].gbl.fpVidMem, chain[1].gbl.fpVidMem);
    DDHAL_GETFLIPSTATUSDATA q{};
    q.lpDD = &dd_->gbl;
    q.dwFlags = DDGFS_ISFLIPDONE;
    q.GetFlipStatus = block_->ddSurfaceCallbacks.GetFlipStatus;
    for (int polls = 0; q.GetFlipStatus && polls < 1000000; ++polls) {
      q.GetFlipStatus(&q);
      if (q.ddRVal == DD_OK) return true;
      board_->chip->Spin();  // the time the application spends between polls
    }
    report->failed.push_back("Flip (the flip never completed)");
    return false;
  }

  // Where the display's base points now, as a byte offset.
  DWORD ShownOffset() const {
    const DWORD base = board_->chip->display.shownBase;
    return Family1() ? base << 13 : base << 3;
  }

  // What the display shows, read from the framebuffer, as a PNG file.
  void Picture(const char* stage, Report* report) {
    const size_t bytes = size_t{static_cast<DWORD>(ScreenPitch())} * block_->dwScreenHeight;
    if (ShownOffset() > board_->frameBuffer.size ||
        bytes > board_->frameBuffer.size - ShownOffset()) {
      report->failed.push_back("the picture (the display base lies outside the framebuffer)");
      Line("picture", "none: the display base lies outside the framebuffer");
      return;
    }
    const BYTE* shown = board_->frameBuffer.data + ShownOffset();
    const tools::Picture p = tools::ReadPicture(shown, ScreenPitch(), block_->dwScreenWidth,
                                                block_->dwScreenHeight, block_->ddpfDisplay);
    std::string file = name_;
    file.erase(std::remove(file.begin(), file.end(), ' '), file.end());
    const std::string path = o_.out + "/" + file + "-" + stage + ".png";
    std::string error;
    if (tools::WritePng(path, p, &error)) {
      Line("picture", path + " (what the display shows)");
      ++pictures_;
    } else {
      Line("picture", "cannot write " + path + ": " + error);
      report->failed.push_back("the picture " + path + " (" + error + ")");
    }
  }

  void ChipErrors(Report* report) {
    for (const std::string& e : board_->chip->TakeErrors()) {
      Line("chip error", e);
      report->failed.push_back("a chip error");
    }
  }

  // --- 2D ---

  tools::Picture Snapshot(const sim::Surface& s) const {
    return tools::ReadPicture(reinterpret_cast<const BYTE*>(s.vidMem()), s.gbl.lPitch, s.gbl.wWidth,
                              s.gbl.wHeight, block_->ddpfDisplay);
  }

  // One copy or stretch onto the back buffer: its words in the text, how
  // it went in the report; a request the chip drew nothing for says so.
  void CopyStep(const char* what, const std::string& words, sim::Surface& back, RECTL rd,
                sim::Surface* src, RECTL rs, std::string* text) {
    const tools::Picture before = Snapshot(back);
    const sim::CallResult r = Blt(what, back, rd, src, rs, DDBLT_ROP, 0);
    if (Done(r)) {
      twoD_.worked.push_back(what);
      *text += ", " + words;
      if (!tools::PixelsChanged(before, Snapshot(back)))
        *text += " (the simulated chip drew no pixels for it)";
    } else if (r.handled != DDHAL_DRIVER_HANDLED) {
      twoD_.absent.push_back(what);
      *text += "; no " + std::string(what) + " on this family (the runtime does it)";
    } else {
      twoD_.failed.push_back(std::string(what) + " (" + Why(r) + ")");
      *text += "; the " + std::string(what) + " failed";
    }
  }

  // On the back buffer of a flip chain: a background and colour bars
  // (fills), a tile of fills in an offscreen surface copied in, an
  // overlapping copy within the back buffer and the tile stretched; then a
  // flip puts the back buffer on show.
  void TwoD() {
    Report& r = twoD_;
    chain_ = &dd_->FlipChain(1);
    if (!Make(*chain_)) {
      r.failed.push_back("the flip chain could not be created");
      Line("2D", "the primary surface and its back buffer could not be created");
      chain_ = nullptr;
      return;
    }
    sim::Surface& back = (*chain_)[1];
    sim::Surface* tile = Make(dd_->Offscreen(64, 64));
    if (!tile) r.failed.push_back("an offscreen surface could not be created");
    const LONG W = block_->dwScreenWidth, H = block_->dwScreenHeight;

    // Colours the 8-bit modes' 3:3:2 palette holds exactly.
    int fills = 0, fillsDone = 0;
    auto fill = [&](sim::Surface& s, RECTL rect, uint8_t red, uint8_t green, uint8_t blue) {
      ++fills;
      fillsDone += Fill(s, rect, Colour(red, green, blue));
    };
    fill(back, {0, 0, W, H}, 36, 36, 85);
    static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (LONG i = 0; i < 8; ++i)
      fill(back, {W * i / 8, H / 20, W * (i + 1) / 8, H / 5}, bars[i][0], bars[i][1], bars[i][2]);
    if (tile) {
      fill(*tile, {0, 0, 32, 32}, 255, 73, 0);
      fill(*tile, {32, 0, 64, 32}, 73, 219, 85);
      fill(*tile, {0, 32, 32, 64}, 36, 109, 255);
      fill(*tile, {32, 32, 64, 64}, 255, 219, 85);
      fill(*tile, {24, 24, 40, 40}, 255, 255, 255);
    }
    std::string text = std::to_string(fillsDone) + " fills";
    if (fillsDone == fills)
      r.worked.push_back("fill");
    else
      r.failed.push_back("fill (" + std::to_string(fills - fillsDone) + " of " +
                         std::to_string(fills) + " failed)");

    const LONG y = H * 3 / 10, x = W / 20;
    if (tile)
      CopyStep("copy", "the tile copied in", back, {x, y, x + 64, y + 64}, tile, {0, 0, 64, 64},
               &text);
    // The copied tile moved down and right by 24 pixels within the back
    // buffer: the copy reads pixels it writes over.
    CopyStep("overlapping copy", "an overlapping copy", back, {x + 24, y + 24, x + 88, y + 88},
             &back, {x, y, x + 64, y + 64}, &text);
    if (tile) {
      const LONG left = W * 3 / 10, h = std::min(W, H) * 2 / 5, w = h * 3 / 2;
      CopyStep("stretch", "the tile stretched to " + std::to_string(w) + " x " + std::to_string(h),
               back, {left, y, left + w, y + h}, tile, {0, 0, 64, 64}, &text);
    }
    Line("2D", "on the back buffer: " + text);
    if (o_.verbose && tile) {
      const DWORD bytes = block_->ddpfDisplay.dwRGBBitCount / 8;
      DWORD pixel = 0;
      std::memcpy(&pixel, reinterpret_cast<const BYTE*>(tile->vidMem()) + tile->gbl.lPitch + bytes,
                  bytes);
      std::printf("   offscreen(1,1) %0*x after the fill\n", static_cast<int>(2 * bytes), pixel);
    }
    if (tile) dd_->Destroy(*tile);
    ChipErrors(&r);

    const DWORD from = ShownOffset();
    if (Flip(*chain_, &r)) {
      r.worked.push_back("flip");
      char words[96];
      std::snprintf(words, sizeof words,
                    "the back buffer went on show at the next blank: display base +0x%x, was +0x%x",
                    ShownOffset(), from);
      Line("flip", words);
    }
    Picture("2d", &r);
  }

  // --- Direct3D ---

  void ThreeD() {
    Report& r = threeD_;
    if (!chain_ || chain_->size() < 2 || !(*chain_)[1].vidMem()) return;
    sim::Surface& back = (*chain_)[1];
    sim::Surface* z = Make(dd_->ZBuffer(block_->dwScreenWidth, block_->dwScreenHeight, 16));
    if (!z) r.failed.push_back("the Z buffer could not be created");
    tools::Scene scene{block_,
                       *board_,
                       *dd_,
                       back,
                       z,
                       [this](sim::SurfaceGroup& g) { return Make(g); },
                       [this](sim::Surface& s, RECTL rect, DWORD value, bool depth) {
                         return FillHow(s, rect, value, depth);
                       },
                       o_.verbose};
    tools::DrawScene(scene, &r);
    ChipErrors(&r);
    if (r.worked.empty() && !r.failed.empty()) return;
    if (Flip(*chain_, &r)) Line("flip", "the scene went on show");
    Picture("3d", &r);
    if (z) dd_->Destroy(*z);
  }

  // --- The verdict ---

  void Verdict() {
    std::vector<std::string> worked = startup_.worked, absent, failed;
    auto add = [&](const Report& r, const char* what) {
      if (!r.worked.empty()) worked.push_back(std::string(what) + " " + Listed(r.worked));
      absent.insert(absent.end(), r.absent.begin(), r.absent.end());
      failed.insert(failed.end(), r.failed.begin(), r.failed.end());
    };
    add(twoD_, "2D");
    add(threeD_, "Direct3D");
    std::string text = failed.empty() ? "all worked: " : "worked: ";
    for (size_t i = 0; i < worked.size(); ++i) text += (i ? "; " : "") + worked[i];
    if (pictures_) text += "; " + std::to_string(pictures_) + " pictures";
    if (!absent.empty()) text += ". Not on " + name_ + ": " + Listed(absent);
    if (!failed.empty()) text += ". FAILED: " + Listed(failed);
    Line("verdict", text + ".");
    failed_ = !failed.empty();
  }

  Options& o_;
  std::string name_;
  sim::BoardConfig config_;
  sim::Board* board_ = nullptr;
  DriverBlock* block_ = nullptr;
  std::unique_ptr<sim::DirectDraw> dd_;
  sim::SurfaceGroup* chain_ = nullptr;
  Report startup_, twoD_, threeD_;
  int pictures_ = 0;
  bool failed_ = false;
  // The runtime's rectangle allocation on family 1: past the screen in the
  // framebuffer, from the start of the local buffer.
  DWORD frameNext_ = 0, localNext_ = 0;
};

int Usage(FILE* to, int code) {
  std::fprintf(to,
               "usage: qova-demo [--verbose] [--out DIR] [--trace FILE]\n"
               "  runs the driver on a simulated board of each chip family and writes what\n"
               "  the display shows after the 2D work and after the Direct3D scene as PNG\n"
               "  files\n"
               "  --verbose     also the register-level detail\n"
               "  --out DIR     where the pictures go (default qova-demo-pictures)\n"
               "  --trace FILE  the command trace of every board, for qova-trace\n");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--verbose" || a == "-v") {
      o.verbose = true;
    } else if (a == "--out" && i + 1 < argc) {
      o.out = argv[++i];
    } else if (a == "--trace" && i + 1 < argc) {
      o.trace.open(argv[++i]);
      if (!o.trace) {
        std::fprintf(stderr, "qova-demo: cannot write %s: %s\n", argv[i], std::strerror(errno));
        return 1;
      }
      sim::WriteTraceHeader(o.trace);
      o.tracing = true;
    } else if (a == "--help" || a == "-h") {
      return Usage(stdout, 0);
    } else {
      std::fprintf(stderr, "qova-demo: unknown argument %s\n", argv[i]);
      return Usage(stderr, 2);
    }
  }
  std::error_code error;
  std::filesystem::create_directories(o.out, error);
  if (error) {
    std::fprintf(stderr, "qova-demo: cannot make %s: %s\n", o.out.c_str(), error.message().c_str());
    return 1;
  }

  sim::BoardConfig f1;
  f1.family = FAMILY_1;
  f1.deviceId = 2;
  f1.mode = {640, 480, PSIZE_8BPP, 0};

  sim::BoardConfig f4;
  f4.family = FAMILY_4;
  f4.deviceId = 9;
  f4.displayCaps = DCAPS_AGP;
  f4.mode = {1024, 768, PSIZE_16BPP, 0xF800};

  sim::BoardConfig f10;
  f10.family = FAMILY_10;
  f10.deviceId = 0x20;
  f10.chipRevision = 10;
  f10.mode = {800, 600, PSIZE_32BPP, 0};

  bool failed = false;
  int index = 0;
  for (auto& [name, config] : {std::pair{"family 1", f1}, {"family 4", f4}, {"family 10", f10}}) {
    BoardDemo demo(o, name, config);
    demo.Run(index++);
    failed |= demo.Failed();
  }
  sim::World::Get().Reset();  // gives back what the last board's driver still holds
  return failed ? 1 : 0;
}
