// The family-4 Blt callback through the table DriverInit filled: which
// engine each request reaches, what it answers, the rectangle checks, the
// video-port guard, the AGP window move and the temporary-buffer path.
#include <ostream>
#include <string>
#include <vector>

#include "core/videoheap.h"
#include "sim/engine2d.h"
#include "tests/blt4_fixture.h"

namespace {

constexpr DWORD kAgpWindow = 0x800000;

class Blt4Dispatch : public Blt4Test {
 protected:
  sim::CallResult Blt(sim::Surface* dst, RECTL rd, sim::Surface* src, RECTL rs, DWORD flags,
                      DWORD rop = 0, DWORD fx = 0, DWORD fill = 0) {
    DDHAL_BLTDATA r = BltRequest(*dd, dst, rd, src, rs, flags, rop, fx, fill, {0x1F, 0x1F});
    EXPECT_NE(r.Blt, nullptr);
    if (!r.Blt) return {DDHAL_DRIVER_NOTHANDLED, kUntouched};
    const DWORD handled = r.Blt(&r);
    EXPECT_EQ(r.rDest.left, rd.left) << "the request's rectangles are the caller's";
    EXPECT_FALSE(block->lpBoard->dwFlags & BF_DRIVER_BUSY);
    Settle();
    return {handled, r.ddRVal};
  }

  // Which engine the trace since the last ClearTrace shows.
  std::string EngineSeen() {
    const std::vector<sim::RegisterWrite> w = chip().CoreWrites();
    auto first = [&](DWORD reg) {
      for (size_t i = 0; i < w.size(); ++i)
        if (w[i].reg == reg) return static_cast<long>(i);
      return -1L;
    };
    auto any = [&](DWORD reg, DWORD value) {
      for (const sim::RegisterWrite& x : w)
        if (x.reg == reg && x.value == value) return true;
      return false;
    };
    std::string seen;
    if (first(reg::CopySourceOffset) >= 0) {
      bool patched = false;
      for (const sim::RegisterWrite& x : w)
        if ((x.reg == reg::FramebufferReadControl || x.reg == reg::Reg0x15dReadControl) &&
            (x.value & 0x2040000))
          patched = true;
      seen = patched ? "convert" : "copy";
    }
    auto add = [&](const char* s) { seen += seen.empty() ? s : std::string(">") + s; };
    if (any(reg::TexelTestControl, 1))
      add("yuv");
    else if (any(reg::TexelTestControl, 4))
      add(first(reg::TexTStepY) < first(reg::TexSStart) ? "keyedstretch" : "keyedcopy");
    else if (any(reg::StartSpans, blt4::DRAW_TEXTURED_AREA))
      add("stretch");
    if (any(reg::StartSpans, blt4::DRAW_HOST_AREA)) add("upload");
    if (first(reg::BlockFillColour) >= 0 || first(reg::FillColour) >= 0)
      add(first(reg::PixelSizeCode) < first(reg::WriteBaseOffset) ? "depthfill" : "fill");
    return seen.empty() ? "none" : seen;
  }
};

// --- The table of cases ---

enum SrcKind { kNoSource, kSameSurface, kOther, kOther555, kAgp, kYuy2, kSystem };

// A request on device 9's FIFO path, and what the driver does with it:
// handled with DD_OK unless the row says otherwise.
struct Case {
  const char* name;
  DWORD flags, rop = 0, fx = 0;
  SrcKind src = kNoSource;
  RECTL rs = {}, rd;
  DWORD device = 9;
  bool dma = false;
  const char* engine;
  DWORD handled = DDHAL_DRIVER_HANDLED;
  HRESULT rv = DD_OK;
};

void PrintTo(const Case& k, std::ostream* os) { *os << k.name; }

constexpr DWORD kRop = DDBLT_ROP;
constexpr DWORD kKey = DDBLT_ROP | DDBLT_KEYSRCOVERRIDE;
constexpr RECTL kA = {4, 4, 36, 20};        // 32 x 16
constexpr RECTL kB = {40, 10, 72, 26};      // the same shape, apart from kA
constexpr RECTL kBig = {40, 10, 104, 42};   // 64 x 32
constexpr RECTL kTouch = {36, 4, 100, 36};  // kA's right edge, twice the size

class Blt4DispatchTable : public Blt4Dispatch, public ::testing::WithParamInterface<Case> {};

TEST_P(Blt4DispatchTable, ChoosesTheEngine) {
  const Case& k = GetParam();
  Start(PSIZE_16BPP, k.dma, k.device);
  sim::Surface& dst = Offscreen(128, 64);
  sim::Surface* src = nullptr;
  DDPIXELFORMAT f555 = sim::Rgb555(), f565 = sim::Rgb565();
  DDPIXELFORMAT yuy2 = sim::FourCCFormat(FOURCC_YUY2);
  switch (k.src) {
    case kNoSource: break;
    case kSameSurface: src = &dst; break;
    case kOther: src = &Offscreen(128, 64); break;
    case kOther555: src = &Offscreen(128, 64, &f555); break;
    case kAgp: src = &Make(dd->AgpTexture(128, 64, f565)); break;
    case kYuy2: src = &Offscreen(128, 64, &yuy2); break;
    case kSystem: src = &Make(dd->SystemMemory(128, 64)); break;
  }
  Ready();
  const DWORD heapFree = VideoHeapFreeBytes(block);
  const sim::CallResult r = Blt(&dst, k.rd, src, k.rs, k.flags, k.rop << 16, k.fx, 0x1234);
  EXPECT_EQ(EngineSeen(), k.engine);
  EXPECT_EQ(r.handled, k.handled);
  EXPECT_EQ(r.ddRVal, k.rv);
  EXPECT_EQ(VideoHeapFreeBytes(block), heapFree) << "a scratch buffer was not given back";
  EXPECT_EQ(block->lpBoard->dwLoadedState, LOADED_2D);
}

constexpr DWORD H = DDHAL_DRIVER_HANDLED, N = DDHAL_DRIVER_NOTHANDLED;

const Case kDispatchCases[] = {
    // Fills: the ROP byte decides when DDBLT_ROP is set.
    {.name = "ColourFill", .flags = DDBLT_COLORFILL, .rd = kA, .engine = "fill"},
    {.name = "ColourFillOnDma", .flags = DDBLT_COLORFILL, .rd = kA, .dma = true, .engine = "fill"},
    {.name = "Blackness", .flags = kRop, .rop = 0x00, .rd = kA, .engine = "fill"},
    {.name = "Whiteness", .flags = kRop, .rop = 0xFF, .rd = kA, .device = 4, .engine = "fill"},
    {.name = "RopDecidesOverColourFill",
     .flags = kRop | DDBLT_COLORFILL,
     .rop = 0x33,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "NoOperation", .flags = 0, .rd = kA, .engine = "none", .handled = N, .rv = kUntouched},
    {.name = "PatternRop",
     .flags = kRop,
     .rop = 0xF0,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .engine = "none",
     .handled = N,
     .rv = DDERR_NORASTEROPHW},
    {.name = "SourceOnlyRop",
     .flags = kRop,
     .rop = 0x33,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "SrcCopyWithoutSource",
     .flags = kRop,
     .rop = 0xCC,
     .rd = kA,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    // Copies.
    {.name = "Copy",
     .flags = kRop,
     .rop = 0xCC,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .engine = "copy"},
    {.name = "CopyOnDma",
     .flags = kRop,
     .rop = 0xCC,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .dma = true,
     .engine = "copy"},
    {.name = "CopyWithinOneSurface",
     .flags = kRop,
     .rop = 0xCC,
     .src = kSameSurface,
     .rs = kA,
     .rd = {10, 8, 42, 24},
     .device = 4,
     .engine = "copy"},
    {.name = "RedMaskNotTheDisplays",
     .flags = kRop,
     .rop = 0xCC,
     .src = kOther555,
     .rs = kA,
     .rd = kB,
     .engine = "stretch"},
    {.name = "MirrorIsAStretch",
     .flags = kRop | DDBLT_DDFX,
     .rop = 0xCC,
     .fx = DDBLTFX_MIRRORLEFTRIGHT,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .engine = "stretch"},
    {.name = "FxWithoutMirrorStaysACopy",
     .flags = kRop | DDBLT_DDFX,
     .rop = 0xCC,
     .fx = DDBLTFX_NOTEARING,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .engine = "copy"},
    {.name = "Stretch",
     .flags = kRop,
     .rop = 0xCC,
     .src = kOther,
     .rs = kA,
     .rd = kBig,
     .engine = "stretch"},
    {.name = "AgpSourceIsStretched",
     .flags = kRop,
     .rop = 0xCC,
     .src = kAgp,
     .rs = kA,
     .rd = kB,
     .engine = "stretch"},
    {.name = "AgpSourceKeyedCopy",
     .flags = kKey,
     .rop = 0xCC,
     .src = kAgp,
     .rs = kA,
     .rd = kB,
     .engine = "keyedcopy"},
    // Stretches within one surface that touch go through a scratch buffer.
    {.name = "TouchingStretchUsesScratch",
     .flags = kRop,
     .rop = 0xCC,
     .src = kSameSurface,
     .rs = kA,
     .rd = kTouch,
     .engine = "copy>stretch"},
    {.name = "OverlappingKeyedStretch",
     .flags = kKey,
     .rop = 0xCC,
     .src = kSameSurface,
     .rs = kA,
     .rd = {20, 10, 84, 42},
     .engine = "copy>keyedstretch"},
    {.name = "ApartStretchWithinOneSurface",
     .flags = kRop,
     .rop = 0xCC,
     .src = kSameSurface,
     .rs = kA,
     .rd = {60, 30, 124, 62},
     .engine = "stretch"},
    // Keys.
    {.name = "KeyedCopy",
     .flags = kKey,
     .rop = 0xCC,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .engine = "keyedcopy"},
    {.name = "KeyedMirror",
     .flags = kKey | DDBLT_DDFX,
     .rop = 0xCC,
     .fx = DDBLTFX_MIRRORUPDOWN,
     .src = kOther,
     .rs = kA,
     .rd = kB,
     .engine = "keyedstretch"},
    {.name = "KeyedStretch",
     .flags = kKey,
     .rop = 0xCC,
     .src = kOther,
     .rs = kA,
     .rd = kBig,
     .engine = "keyedstretch"},
    // YUY2 sources.
    {.name = "Yuy2", .flags = kRop, .rop = 0xCC, .src = kYuy2, .rs = kA, .rd = kB, .engine = "yuv"},
    {.name = "Yuy2IgnoresTheKey",
     .flags = kKey,
     .rop = 0xCC,
     .src = kYuy2,
     .rs = kA,
     .rd = kBig,
     .engine = "yuv"},
    // Requests the engines would carry out of the surfaces.
    {.name = "StretchSourceOutside",
     .flags = kRop,
     .rop = 0xCC,
     .src = kOther,
     .rs = {100, 40, 140, 60},
     .rd = kBig,
     .engine = "none",
     .rv = DDERR_INVALIDRECT},
    {.name = "EmptyStretch",
     .flags = kRop,
     .rop = 0xCC,
     .src = kOther,
     .rs = {4, 4, 4, 20},
     .rd = kBig,
     .engine = "none"},
    {.name = "CopyWhollyOutside",
     .flags = kRop,
     .rop = 0xCC,
     .src = kOther,
     .rs = {-40, 0, -8, 16},
     .rd = kB,
     .engine = "none"},
    // System memory: the uploads take 1:1 requests, the runtime the rest.
    {.name = "SystemStretchIsTheRuntimes",
     .flags = kRop,
     .rop = 0xCC,
     .src = kSystem,
     .rs = kA,
     .rd = kBig,
     .engine = "none",
     .handled = N,
     .rv = kUntouched},
    {.name = "SystemUpload",
     .flags = kRop,
     .rop = 0xCC,
     .src = kSystem,
     .rs = kA,
     .rd = kB,
     .device = 4,
     .engine = "upload"},
};

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4DispatchTable, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- ROPs ---

// A ROP byte gives the result for each (pattern, source, destination): bits
// 0-3 for pattern 0, bits 4-7 for pattern 1. It needs the pattern exactly
// when the two halves differ, whichever bit differs.
TEST_F(Blt4Dispatch, Blt4RopPatternDependenceUsesTheWholeByte) {
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(64, 32);
  sim::Surface& b = Offscreen(64, 32);
  Ready();
  for (DWORD rop = 0; rop < 256; ++rop) {
    if (rop == 0x00 || rop == 0xCC || rop == 0xFF) continue;
    const sim::CallResult r = Blt(&b, {0, 0, 8, 8}, &a, {0, 0, 8, 8}, kRop, rop << 16);
    EXPECT_EQ(r.handled, N) << rop;
    const bool pattern = (rop & 0xF) != (rop >> 4);
    EXPECT_EQ(r.ddRVal, pattern ? DDERR_NORASTEROPHW : kUntouched) << std::hex << rop;
  }
  // Bits 3 and 7 alone: SRC AND DST under one pattern value only.
  EXPECT_EQ(Blt(&b, {0, 0, 8, 8}, &a, {0, 0, 8, 8}, kRop, 0x08u << 16).ddRVal, DDERR_NORASTEROPHW);
  EXPECT_EQ(Blt(&b, {0, 0, 8, 8}, &a, {0, 0, 8, 8}, kRop, 0x80u << 16).ddRVal, DDERR_NORASTEROPHW);
  EXPECT_EQ(EngineSeen(), "none");
}

// --- Pixels through the callback ---

// A copy that reaches past either surface is clipped on both sides in step:
// the pixels it writes are the source's, and nothing outside changes.
TEST_F(Blt4Dispatch, Blt4ClippedCopyStaysInsideBothSurfaces) {
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(64, 32);
  sim::Surface& b = Offscreen(48, 24);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  // Source from x -5, y -2; destination past b's right and bottom edges.
  const sim::CallResult r = Blt(&b, {20, 10, 60, 40}, &a, {-5, -2, 35, 28}, kRop, SRCCOPY);
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DD_OK);
  ExpectCopy(expected, a, {0, 0, 23, 16}, b, {25, 12, 48, 24}, 16);
  EXPECT_EQ(FirstDifference(expected), -1);
}

// 1:1 copies whose edges lie near the ends of the 32-bit range: the widths
// and the clip in step would wrap in 32 bits (and once sent a copy into
// another surface or far past both). Only what lies inside both surfaces is
// copied; nothing else changes.
TEST_F(Blt4Dispatch, Blt4CopyNearTheEndsOfTheRangeClipsWithoutWrapping) {
  constexpr LONG kFar = 2147483000;
  struct Case {
    const char* name;
    RECTL rs, rd;
    RECTL drawnSrc = {}, drawnDst = {};  // empty: nothing drawn
  };
  const Case cases[] = {
      {.name = "source far left, destination far right",
       .rs = {-kFar, 0, -kFar + 20, 10},
       .rd = {kFar, 0, kFar + 20, 10}},
      {.name = "source far right, destination far left",
       .rs = {kFar, 4, kFar + 30, 12},
       .rd = {-kFar, 4, -kFar + 30, 12}},
      {.name = "both reach far left, some of each inside",
       .rs = {-kFar, 0, 30, 10},
       .rd = {-kFar - 10, 5, 20, 15},
       .drawnSrc = {10, 0, 30, 10},
       .drawnDst = {0, 5, 20, 15}},
      {.name = "both reach far up, clipped at top and bottom",
       .rs = {2, -kFar, 40, 30},
       .rd = {3, -kFar - 1, 41, 29},
       .drawnSrc = {2, 1, 40, 25},
       .drawnDst = {3, 0, 41, 24}},
      {.name = "widths equal only modulo 2^32",
       .rs = {-kFar, 0, kFar, 10},
       .rd = {0, 0, -1296, 10}},
      {.name = "both wrap, the fuzzer's runaway walk",
       .rs = {-2147417782, -2147418067, 131070, 131070},
       .rd = {331, 46, -2147418113, -2147418113}},
      // A source right (bottom) edge far below its left (top) one: in 32
      // bits the width (height) wraps to the destination's.
      {.name = "source right edge 2^32 - 20 left of its left",
       .rs = {2147483636, 0, -2147483640, 10},
       .rd = {0, 0, 20, 10}},
      {.name = "source bottom edge 2^32 - 10 above its top",
       .rs = {0, 2147483646, 20, -2147483640},
       .rd = {0, 0, 20, 10}},
  };
  Start(PSIZE_16BPP);
  sim::Surface& a = Offscreen(64, 32);
  sim::Surface& b = Offscreen(48, 24);
  Ready();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Seed();
    std::vector<BYTE> expected = Snapshot();
    const sim::CallResult r = Blt(&b, k.rd, &a, k.rs, kRop, SRCCOPY);
    EXPECT_EQ(r.handled, H);
    EXPECT_EQ(r.ddRVal, DD_OK);
    if (k.drawnDst.right > k.drawnDst.left) ExpectCopy(expected, a, k.drawnSrc, b, k.drawnDst, 16);
    EXPECT_EQ(FirstDifference(expected), -1);
  }
}

// The texel unit's source coordinates are 12.20 fixed point: a stretch or
// keyed copy from a source rectangle that reaches column 4096 is left to the
// runtime instead of being walked with wrapped start and step words.
TEST_F(Blt4Dispatch, Blt4TexelRoadsLeaveSourcesPastColumn4095ToTheRuntime) {
  Start(PSIZE_16BPP);
  sim::Surface& wide = Offscreen(64, 4);
  sim::Surface& dst = Offscreen(64, 8);
  // A runtime-placed surface as wide as the pitch table reaches.
  wide.gbl.fpVidMem = block->fpFrameBuffer + 0x100000;
  wide.gbl.wWidth = 4200;
  wide.gbl.lPitch = 4224 * 2;
  Ready();
  EXPECT_EQ(Blt(&dst, {0, 0, 50, 1}, &wide, {4000, 0, 4100, 2}, kRop, SRCCOPY).handled, N);
  EXPECT_EQ(
      Blt(&dst, {0, 0, 10, 2}, &wide, {4090, 0, 4100, 2}, kRop | DDBLT_KEYSRCOVERRIDE, SRCCOPY)
          .handled,
      N);
  EXPECT_EQ(EngineSeen(), "none");
  const sim::CallResult inside = Blt(&dst, {0, 0, 50, 1}, &wide, {3000, 0, 3100, 2}, kRop, SRCCOPY);
  EXPECT_EQ(inside.handled, H);
  EXPECT_EQ(inside.ddRVal, DD_OK);
}

// The same pixels on either command path.
class Blt4OverlapPath : public Blt4Dispatch, public ::testing::WithParamInterface<bool> {};

TEST_P(Blt4OverlapPath, CopyThroughTheCallbackKeepsTheSource) {
  Start(PSIZE_8BPP, GetParam());
  sim::Surface& s = Make(dd->Primary());
  Ready();
  Seed();
  for (const auto& [rs, rd] : {std::pair<RECTL, RECTL>{{10, 10, 200, 100}, {13, 12, 203, 102}},
                               {{13, 12, 203, 102}, {10, 10, 200, 100}},
                               {{10, 10, 200, 100}, {7, 30, 197, 120}}}) {
    std::vector<BYTE> expected = Snapshot();
    EXPECT_EQ(Blt(&s, rd, &s, rs, kRop, SRCCOPY).handled, H);
    ExpectCopy(expected, s, rs, s, rd, 8);
    EXPECT_EQ(FirstDifference(expected), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Blt4, Blt4OverlapPath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dma" : "Fifo"; });

TEST_F(Blt4Dispatch, Blt4FillIsClippedToItsSurface) {
  Start(PSIZE_32BPP);
  sim::Surface& s = Offscreen(40, 20);
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  EXPECT_EQ(Blt(&s, {-8, 15, 50, 90}, nullptr, {}, DDBLT_COLORFILL, 0, 0, 0xCAFE).handled, H);
  ExpectFill(expected, s, {0, 15, 40, 20}, 32, 0xCAFE);
  EXPECT_EQ(FirstDifference(expected), -1);
}

TEST_F(Blt4Dispatch, Blt4DepthFillThroughTheCallback) {
  Start(PSIZE_16BPP);
  sim::Surface& z = Make(dd->ZBuffer(64, 32, 16));
  Ready();
  Seed();
  std::vector<BYTE> expected = Snapshot();
  EXPECT_EQ(Blt(&z, {3, 2, 31, 9}, nullptr, {}, DDBLT_DEPTHFILL, 0, 0, 0x7777).handled, H);
  ExpectFill(expected, z, {3, 2, 31, 9}, 16, 0x7777);
  EXPECT_EQ(FirstDifference(expected), -1);
  EXPECT_EQ(EngineSeen(), "depthfill");
}

// Surfaces the chip cannot reach are left to the runtime.
TEST_F(Blt4Dispatch, Blt4SystemMemoryDestinationIsTheRuntimes) {
  Start(PSIZE_16BPP);
  sim::Surface& sys = Make(dd->SystemMemory(64, 32));
  sim::Surface& vid = Offscreen(64, 32);
  Ready();
  EXPECT_EQ(Blt(&sys, {0, 0, 8, 8}, nullptr, {}, DDBLT_COLORFILL).handled, N);
  EXPECT_EQ(Blt(&sys, {0, 0, 8, 8}, &vid, {0, 0, 8, 8}, kRop, SRCCOPY).handled, N);
  EXPECT_EQ(EngineSeen(), "none");
}

// A system-memory source into an AGP texture is the processor's copy: the
// pixels arrive, the chip sees no drawing.
TEST_F(Blt4Dispatch, Blt4UploadIntoAgpIsAProcessorCopy) {
  Start(PSIZE_16BPP);
  DDPIXELFORMAT f = sim::Rgb565();
  sim::Surface& sys = Make(dd->SystemMemory(32, 16, &f));
  sim::Surface& agp = Make(dd->AgpTexture(32, 16, f));
  for (size_t i = 0; i < sys.systemMemory.size(); ++i) sys.systemMemory[i] = static_cast<BYTE>(i);
  Ready();
  const sim::CallResult r = Blt(&agp, {2, 1, 30, 15}, &sys, {2, 1, 30, 15}, kRop, SRCCOPY);
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(EngineSeen(), "none");
  const BYTE* row = reinterpret_cast<const BYTE*>(agp.vidMem()) + 5 * agp.gbl.lPitch;
  EXPECT_EQ(memcmp(row + 4, &sys.systemMemory[5 * sys.gbl.lPitch + 4], 56), 0);
}

// An upload between depths would copy nothing: the runtime converts it.
TEST_F(Blt4Dispatch, Blt4UploadBetweenDepthsIsTheRuntimes) {
  Start(PSIZE_16BPP);
  DDPIXELFORMAT f32 = sim::Argb8888();
  DDPIXELFORMAT f16 = sim::Rgb565();
  sim::Surface& sys = Make(dd->SystemMemory(32, 16, &f32));
  sim::Surface& vid = Offscreen(32, 16, &f16);
  Seed();
  const std::vector<BYTE> before = Snapshot();
  Ready();
  const sim::CallResult r = Blt(&vid, {0, 0, 8, 8}, &sys, {0, 0, 8, 8}, kRop, SRCCOPY);
  EXPECT_EQ(r.handled, N);
  EXPECT_EQ(EngineSeen(), "none");
  EXPECT_EQ(FirstDifference(before), -1);
}

TEST_F(Blt4Dispatch, Blt4Yuy2ToYuy2IsNotHandledButOk) {
  Start(PSIZE_16BPP);
  DDPIXELFORMAT yuy2 = sim::FourCCFormat(FOURCC_YUY2);
  sim::Surface& a = Offscreen(64, 32, &yuy2);
  sim::Surface& b = Offscreen(64, 32, &yuy2);
  Ready();
  const sim::CallResult r = Blt(&b, {0, 0, 16, 16}, &a, {0, 0, 16, 16}, kRop, SRCCOPY);
  EXPECT_EQ(r.handled, N);
  EXPECT_EQ(r.ddRVal, DD_OK);
}

// --- The temporary buffer ---

// The scratch copy is the source rectangle at the buffer's origin; the
// stretch reads the scratch surface, mirrored within it.
TEST_F(Blt4Dispatch, Blt4ScratchPathCopiesThenStretchesFromTheBuffer) {
  Start(PSIZE_16BPP);
  sim::Surface& s = Offscreen(128, 64);
  Ready();
  Seed();
  const DWORD heapFree = VideoHeapFreeBytes(block);
  EXPECT_EQ(Blt(&s, kTouch, &s, kA, kRop | DDBLT_DDFX, SRCCOPY, DDBLTFX_MIRRORLEFTRIGHT).handled,
            H);
  EXPECT_EQ(EngineSeen(), "copy>stretch");
  EXPECT_EQ(VideoHeapFreeBytes(block), heapFree);
  // The copy wrote {0, 0, 32, 16} of the scratch; the stretch reads S
  // inside those 32 columns, in the other direction than it walks x.
  EXPECT_EQ(chip().ValuesOf(reg::EdgeShortX).front(), ((32u >> 1) + 1) << 16);
  EXPECT_LT(chip().ValuesOf(reg::TexSStart).back() >> 20, 32u);
  const bool sBackward = static_cast<int32_t>(chip().ValuesOf(reg::TexSStepX).back()) < 0;
  const bool xBackward =
      chip().ValuesOf(reg::EdgeLongX).back() > chip().ValuesOf(reg::EdgeShortX).back();
  EXPECT_NE(sBackward, xBackward) << "the stretch is not mirrored";
  const std::vector<DWORD> base = chip().ValuesOf(reg::WriteBaseOffset);
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), std::vector<DWORD>{base[0]});
}

// At 24 bits the buffer's offset and its distance from the source count
// three-byte pixels: the copy fills the scratch buffer, writes nothing of
// the surface, and the stretch reads the buffer where the copy wrote it.
TEST_F(Blt4Dispatch, Blt4ScratchPathAt24BitsCopiesIntoTheBuffer) {
  Start(PSIZE_24BPP);
  sim::Surface& s = Offscreen(128, 64);
  Ready();
  Seed();
  const std::vector<BYTE> before = Snapshot();
  EXPECT_EQ(Blt(&s, kTouch, &s, kA, kRop, SRCCOPY).handled, H);
  EXPECT_EQ(EngineSeen(), "copy>stretch");
  const std::vector<DWORD> base = chip().ValuesOf(reg::WriteBaseOffset);
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), std::vector<DWORD>{base[0]});
  const size_t surfaceStart = static_cast<size_t>(s.gbl.fpVidMem - block->fpFrameBuffer);
  const size_t surfaceEnd = surfaceStart + size_t{s.gbl.wHeight} * s.gbl.lPitch;
  const size_t scratch = size_t{base[0]} * 3;
  const size_t scratchPitch =
      sim::PitchPixels(chip().ValuesOf(reg::Reg0x15dReadControl).front()) * 3;
  ASSERT_GE(scratchPitch, 32u * 3);
  // The copy wrote nothing of the surface (the stretch is not simulated).
  for (size_t i = surfaceStart; i < surfaceEnd; ++i)
    ASSERT_EQ(fb().data[i], before[i]) << "surface byte " << i - surfaceStart << " changed";
  // Each of the scratch's 16 lines holds one line of the source rectangle.
  for (LONG y = 0; y < 16; ++y) {
    const size_t from = PixelByte(s, kA.left, kA.top + y, 24);
    const size_t to = scratch + static_cast<size_t>(y) * scratchPitch;
    ASSERT_LE(to + 32 * 3, fb().size);
    EXPECT_EQ(0, memcmp(fb().data + to, before.data() + from, 32 * 3)) << "scratch line " << y;
  }
}

// --- The AGP window ---

struct WindowCase {
  const char* name;
  DWORD device;
  LONG endFromWindow;  // where the source ends, relative to the window start
  bool moves;
};

void PrintTo(const WindowCase& k, std::ostream* os) { *os << k.name; }

class Blt4AgpWindow : public Blt4Dispatch, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Blt4AgpWindow, MovesAtTheEightMegabyteBoundary) {
  const WindowCase& k = GetParam();
  Start(PSIZE_16BPP, true, k.device);
  DDPIXELFORMAT f = sim::Rgb565();
  sim::Surface& agp = Make(dd->AgpTexture(64, 32, f));
  sim::Surface& dst = Offscreen(64, 32);
  const DWORD p = agp.more.fpPhysicalVidMem;
  const DWORD bytes = 32u * static_cast<DWORD>(agp.gbl.lPitch);
  const DWORD window = p + bytes - static_cast<DWORD>(k.endFromWindow);
  block->dwAgpWindowDev = window;
  block->fpGARTDev = window;
  block->fpGARTLin = 0x10000000;
  Ready();
  EXPECT_EQ(Blt(&dst, {0, 0, 32, 32}, &agp, {0, 0, 64, 32}, kRop, SRCCOPY).handled, H);
  EXPECT_EQ(block->dwAgpWindowDev, k.moves ? p : window);
  std::vector<size_t> moves, syncs;
  for (size_t i = 0; i < chip().trace.size(); ++i) {
    const sim::TraceRecord& t = chip().trace[i];
    if (t.kind == sim::TraceRecord::WindowWrite && t.reg == RW_AgpWindowBase) moves.push_back(i);
    if (t.kind == sim::TraceRecord::CoreWrite && t.reg == reg::SyncMarker) syncs.push_back(i);
  }
  if (!k.moves) {
    EXPECT_TRUE(moves.empty());
    return;
  }
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(chip().trace[moves[0]].value, p);
  EXPECT_EQ(block->fpAgpWindow, 0x10000000u + (p - window));
  ASSERT_FALSE(syncs.empty());
  EXPECT_LT(syncs.back(), moves[0]) << "the window moved before the chip was synchronised";
  // The stretch reads the source at the start of the moved window.
  EXPECT_EQ(chip().ValuesOf(reg::TexLevelAddress), std::vector<DWORD>{0x40000000u});
}

INSTANTIATE_TEST_SUITE_P(
    Blt4, Blt4AgpWindow,
    ::testing::Values(WindowCase{"EndsAtTheBoundary", 9, static_cast<LONG>(kAgpWindow), true},
                      WindowCase{"EndsJustInside", 9, static_cast<LONG>(kAgpWindow) - 1, false},
                      WindowCase{"StartsBelowTheWindow", 9, -4, true},
                      WindowCase{"Device4NeverMoves", 4, static_cast<LONG>(kAgpWindow) + 64,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The video-port guard ---

TEST_F(Blt4Dispatch, Blt4VideoPortGuardLetsAStalledPortPass) {
  Start(PSIZE_16BPP);
  sim::Surface& vp = Make(dd->Custom(
      DDSCAPS_VIDEOPORT | DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN, 64, 32, nullptr));
  Ready();
  // A port on its current buffer (VpHwBuffer 0) that has shown no progress
  // for 50 checks: this check is the 51st, stops the port and lets the Blt
  // through.
  block->videoPort.bRunning = 1;
  block->videoPort.dwCurrentBuffer = 0;
  block->videoPort.dwStallCount = 50;
  block->videoPort.dwSampleTime = ReadRegister(block, RW_FreeRunCounter) - 1000000;
  const sim::CallResult r = Blt(&vp, {0, 0, 8, 8}, nullptr, {}, DDBLT_COLORFILL);
  EXPECT_EQ(r.handled, H);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(EngineSeen(), "fill");
  EXPECT_EQ(block->videoPort.bRunning, 0u);
}

}  // namespace
