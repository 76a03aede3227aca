// The emulated overlay and the video port as the runtime and the refresh
// component drive them: UpdateOverlay (show, hide, keys, the private
// command), SetOverlayPosition, overlay flips and unlocks, the two refresh
// exports, and every video-port callback with fuzz-chosen descriptions,
// buffer lists, attachment chains, crops and prescales, on a scripted
// clipper and a video-port unit that runs, stalls or never moves.
//
// Besides the harness's checks:
//   - every textured span the chip is told to draw lies inside a surface
//     the request may write (the overlay's destination before or after the
//     request, or its scratch buffer), row by row;
//   - a DD_OK show has recorded what it shows, a DD_OK hide has hidden, a
//     DD_OK move has moved; a refused show leaves the overlay as it was or
//     hidden; a refused move changes nothing;
//   - a DD_OK start has the port running on one to three of the request's
//     buffers, each base register inside its buffer when the field fits it;
//   - field and line answers come only from a running port;
//   - every record the driver fills is written within its size.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/mmio.h"
#include "ddraw/overlay.h"
#include "fuzz/harness.h"
#include "platform/ddk/ddraw_hal.h"
#include "platform/ddk/overlay.h"
#include "platform/ddk/videoport.h"
#include "sim/chip.h"
#include "sim/clipper.h"
#include "sim/engine2d.h"

namespace {

using fuzz::Bytes;
using fuzz::Expect;
using fuzz::kUntouched;
using fuzz::Station;

// When this bit is set in FramebufferReadControl, the pitch code of a span is taken from
// Reg0x15dReadControl instead.
constexpr DWORD kReadEnable = 0x200;
// Bit of the StartSpans value that marks a textured span. Starts without it are not checked here.
constexpr DWORD kTextured = 0x2000;
// Limit on both the line count and the width of one span. It also bounds the row loop in
// ExpectSpansInside, which builds its checks line by line.
constexpr int64_t kMaxLines = 8192;

// Memory a textured span may land in: rows of `rowBytes` at `pitch` apart.
struct Area {
  FLATPTR base;
  // Pitch and rowBytes are in bytes, rows is a count. rowBytes leaves out the padding at the end
  // of a row, so a write into the padding counts as outside.
  int64_t pitch, rows, rowBytes;
  std::string name;
  // Takes a half-open byte range and accepts it only if it stays within one row. With base 1000,
  // pitch 100, 10 rows and rowBytes 64, the range 1210..1250 is row 2, column 10, and 10 + 40 fits
  // in 64. The range 1250..1300 starts at column 50, and 50 + 50 does not fit.
  bool Holds(int64_t from, int64_t to) const {
    const int64_t b = static_cast<int64_t>(base);
    // Must come before the division: a zero pitch would divide by zero, and an address below the
    // base would give a negative remainder.
    if (from < b || pitch <= 0) return false;
    const int64_t row = (from - b) / pitch, col = (from - b) % pitch;
    return row < rows && col + (to - from) <= rowBytes;
  }
};

// State shared by all requests of one input. The requests build on each other: what Create leaves
// in `port` is used by UpdatePort, and what Update shows is what Move, Redraw and Refresh act on.
struct Target {
  fuzz::Rig& rig;
  Station& s;
  sim::Clipper clipper;
  std::vector<sim::Surface*> overlays;  // the overlay surfaces that were created
  std::vector<sim::Surface*> buffers;   // the video-port buffers that were created
  // Owns the attachment nodes that UpdatePort hangs on the buffers. The surfaces keep plain
  // pointers to them, so each node is allocated on its own and does not move when the vector
  // grows.
  std::vector<std::unique_ptr<ATTACHLIST>> links;
  // Both tables start zeroed and are filled in Setup. An entry that was not filled stays null,
  // which the dispatch loop relies on when it tests entries before use.
  DDHAL_DDVIDEOPORTCALLBACKS vp{};
  DDHAL_DDKERNELCALLBACKS kernel{};
  // The one port object of the run. Its ddvpDesc outlives a single request: Create and UpdatePort
  // overwrite it, and the checks in UpdatePort read the field size from it.
  DDRAWI_DDVIDEOPORT_LCL port{};

  Target(fuzz::Rig& r, Station& st) : rig(r), s(st) {}

  std::string On(const std::string& what) const { return what + " on " + s.name; }
  // Returns the driver's live state, not a snapshot. A caller that wants to compare before and
  // after must copy what it needs before the request, as Update and Move do.
  const OverlayState& overlay() const { return s.block->overlay; }
  const VideoPortState& state() const { return s.block->videoPort; }

  void Setup(Bytes& in) {
    const DDPIXELFORMAT yuy2 = sim::FourCCFormat(FOURCC_YUY2);
    // Records a surface only if it was really created, so either list may end up shorter or empty.
    // That is why the pickers below test for an empty list before taking a remainder by its size.
    auto add = [&](sim::SurfaceGroup& g, std::vector<sim::Surface*>& into) {
      // The pool must have grown as well, since otherwise back() would name some earlier surface.
      const size_t before = s.surfaces.size();
      if (rig.Create(s, g) && s.surfaces.size() > before) into.push_back(s.surfaces.back());
    };
    add(s.dd->Overlay(48, 32, yuy2), overlays);
    add(s.dd->Overlay(48, 32, yuy2), overlays);
    // The third overlay differs in both size and format, so that switching between overlays also
    // changes the pixel size and the source rectangle.
    add(s.dd->Overlay(40, 24, s.block->ddpfDisplay), overlays);
    for (int i = 0; i < 3; ++i)
      add(s.dd->Custom(DDSCAPS_VIDEOPORT | DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN, 64, 24,
                       &yuy2),
          buffers);
    // The primary always gets the scripted clipper, the back buffer only if the input says so.
    // Drawing to the back buffer can therefore be tried both with and without one.
    if (s.front) s.front->surfMore.lpDDIClipper = &clipper.intf;
    if (s.back && (in.U8() & 1)) s.back->surfMore.lpDDIClipper = &clipper.intf;
    fuzz::DriverInfo(s, GUID_VideoPortCallbacks, &vp, sizeof vp);
    fuzz::DriverInfo(s, GUID_KernelCallbacks, &kernel, sizeof kernel);
    port.lpDD = &s.dd->gbl;
  }

  // Mostly an overlay surface, sometimes any surface of the pool or none.
  sim::Surface* Source(Bytes& in) {
    // The low two bits choose the kind and the rest the index: 0x06 has low bits 2, so it takes an
    // overlay, and 0x06 >> 2 gives index 1. Low bits 3, or no overlay left, fall through to the
    // whole pool.
    const uint8_t b = in.U8();
    if ((b & 3) != 3 && !overlays.empty()) return overlays[(b >> 2) % overlays.size()];
    return s.Surface(in);
  }
  // Mostly the primary, sometimes any surface of the pool or none.
  sim::Surface* Destination(Bytes& in) {
    if ((in.U8() & 3) != 3) return s.front;
    return s.Surface(in);
  }
  sim::Surface* Buffer(Bytes& in) {
    // Same scheme as Source with three selector bits, so one byte value in eight leaves the
    // video-port buffers for the whole pool.
    const uint8_t b = in.U8();
    if ((b & 7) != 7 && !buffers.empty()) return buffers[(b >> 3) % buffers.size()];
    return s.Surface(in);
  }
  // Finds the pool surface by comparing addresses and never reads through the pointer. A pointer
  // the driver kept to a surface that has left the pool gives null here instead of a bad read.
  sim::Surface* Of(const void* lcl) const {
    for (sim::Surface* x : s.surfaces)
      if (&x->lcl == lcl) return x;
    return nullptr;
  }

  // --- What the chip was told to draw ---

  // The surfaces the overlay's redraws may write: its destination and
  // scratch buffer as they were before and are after the request, and the
  // request's own destination.
  struct Places {
    // May hold the same area twice, because places are added before and after a request. That does
    // no harm, as a span needs only one area that holds it.
    std::vector<Area> areas;
  };
  // With a null dst the destination comes from the overlay state at the time of the call, so
  // calling it before and after a request collects both the old and the new places.
  void AddPlaces(Places& p, const sim::Surface* dst) const {
    const OverlayState& o = overlay();
    const sim::Surface* d = dst ? dst : Of(o.lpOverlayDest);
    if (d) {
      // The surface's own pixel format counts only when the flag says it has one. Otherwise the
      // surface uses the display's format.
      const DWORD bits = (d->lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT)
                             ? d->gbl.ddpfSurface.dwRGBBitCount
                             : s.block->ddpfDisplay.dwRGBBitCount;
      // The row length is the visible width in bytes, not the pitch: 640 pixels at 16 bits give
      // 1280 bytes, even where the pitch is larger.
      p.areas.push_back({d->gbl.fpVidMem, d->gbl.lPitch, d->gbl.wHeight,
                         int64_t{d->gbl.wWidth} * bits / 8, "destination"});
    }
    // The scratch buffer has as many rows as the overlay's destination is high, and its whole
    // pitch may be written. Without a scratch buffer no area is added.
    if (o.fpOverlayScratch)
      p.areas.push_back({o.fpOverlayScratch, o.dwOverlayScratchPitch,
                         int64_t{o.rcOverlayDest.bottom} - o.rcOverlayDest.top,
                         o.dwOverlayScratchPitch, "scratch buffer"});
  }

  // Replays the core writes of the last request and checks each textured
  // span against the places.
  // The registers a span reads, as the chip holds them before a request.
  std::map<DWORD, DWORD> SpanRegisters() const {
    // Registers keep their values between requests, while the trace holds only the writes of the
    // last one. A span may depend on a register set earlier, so the replay needs these starting
    // values.
    std::map<DWORD, DWORD> regs;
    // Must list every register that ExpectSpansInside reads. One left out would silently read as 0
    // there until the request itself writes it.
    for (DWORD r : {reg::PixelSizeCode, reg::FramebufferReadControl, reg::Reg0x15dReadControl,
                    reg::WriteBaseOffset, reg::EdgeLongX, reg::EdgeShortX, reg::EdgeStartY,
                    reg::EdgeYStep, reg::EdgeLineCount})
      regs[r] = s.chip().CoreRegister(r);
    return regs;
  }

  // Takes the registers by value and uses the copy as a running register file. Each write is
  // applied in order, so every span is judged by the values in force when it was started.
  void ExpectSpansInside(const std::string& what, const Places& p, std::map<DWORD, DWORD> regs) {
    for (const sim::RegisterWrite& w : s.chip().CoreWrites()) {
      regs[w.reg] = w.value;
      if (w.reg != reg::StartSpans || !(w.value & kTextured)) continue;
      const int64_t bits = sim::BitsOfSizeCode(regs[reg::PixelSizeCode]);
      const DWORD read = regs[reg::FramebufferReadControl];
      // The choice is made for each span, since a request may switch the read enable between two
      // spans.
      const DWORD control = (read & kReadEnable) ? regs[reg::Reg0x15dReadControl] : read;
      const int64_t pitch = sim::PitchPixels(control & 0x1FF);
      const int64_t origin = regs[reg::WriteBaseOffset];
      // Coordinates are 16.16 fixed point and only the whole part is kept. The signed cast
      // matters: 0x000A8000 gives 10, and 0xFFFF0000 gives -1 rather than 65535.
      const int64_t x0 = static_cast<int32_t>(regs[reg::EdgeLongX]) >> 16;
      const int64_t x1 = static_cast<int32_t>(regs[reg::EdgeShortX]) >> 16;
      const int64_t y0 = static_cast<int32_t>(regs[reg::EdgeStartY]) >> 16;
      // The step may be negative, in which case the lines below are walked upwards from y0.
      const int64_t dy = static_cast<int32_t>(regs[reg::EdgeYStep]) >> 16;
      const int64_t lines = regs[reg::EdgeLineCount];
      const std::string span =
          " " + std::to_string(bits) + "-bit span x " + std::to_string(x0) + ".." +
          std::to_string(x1) + " y " + std::to_string(y0) + " +" + std::to_string(lines) +
          " at pixel " + fuzz::Hex(static_cast<DWORD>(origin)) + " pitch " + std::to_string(pitch);
      // The byte addresses below use bits / 8, which is exact only for pixel sizes of whole bytes.
      Expect(bits >= 8 && bits % 8 == 0, On(what) + ": textured span with pixel size code " +
                                             fuzz::Hex(regs[reg::PixelSizeCode]));
      // The line count is widened from an unsigned value, so a register holding a small negative
      // number shows up here as a huge count and is caught before the loop.
      Expect(lines <= kMaxLines && x1 - x0 <= kMaxLines, On(what) + ": runaway" + span);
      // A span without width or lines writes nothing, so its position does not matter.
      if (x1 <= x0 || lines == 0) continue;
      const int64_t fb = static_cast<int64_t>(s.block->fpFrameBuffer);
      for (int64_t n = 0, y = y0; n < lines; ++n, y += dy) {
        // Offsets are counted in pixels and turned into bytes at the end. With origin 0, pitch
        // 640, y 2, x 10..20 and 16 bits, the row covers bytes 2580 to 2600 from the frame
        // buffer's start.
        const int64_t from = fb + (origin + y * pitch + x0) * (bits / 8);
        const int64_t to = fb + (origin + y * pitch + x1) * (bits / 8);
        bool inside = false;
        // The whole row must fit in a single area. A row that begins in one area and ends in
        // another is not accepted.
        for (const Area& a : p.areas) inside = inside || a.Holds(from, to);
        if (!inside) {
          std::string places;
          for (const Area& a : p.areas)
            places += " " + a.name + " at " +
                      fuzz::Hex(static_cast<DWORD>(a.base - s.block->fpFrameBuffer)) + " (" +
                      std::to_string(a.rowBytes) + " bytes x " + std::to_string(a.rows) + ")";
          fuzz::Fail(On(what) + ": textured" + span + " writes line " + std::to_string(y) +
                     " outside the overlay's destination and scratch buffer:" + places);
        }
      }
    }
  }

  // Runs an overlay request and checks what it drew.
  void RunDraw(const std::string& what, const sim::Surface* dst,
               const std::function<void()>& call) {
    // The order matters here. The places are collected on both sides of the call because a redraw
    // may still restore the old destination or already use the new one, and a state read only once
    // would miss one of them.
    Places p;
    AddPlaces(p, nullptr);
    if (dst) AddPlaces(p, dst);
    // Without this the trace would still hold earlier requests, whose spans would be judged
    // against the places of this one.
    s.chip().ClearTrace();
    // Has to be read before the call, because afterwards the registers hold the final values and
    // not those the first span started from.
    const std::map<DWORD, DWORD> regs = SpanRegisters();
    rig.Run(s, what, {}, call);
    AddPlaces(p, nullptr);
    ExpectSpansInside(what, p, regs);
  }

  // --- The overlay ---

  void SetClipper(Bytes& in) {
    clipper.visible.clear();
    // Zero to four rectangles. An empty list is a valid script too and stands for a destination
    // with nothing visible.
    const uint32_t n = in.U8() % 5;
    for (uint32_t i = 0; i < n; ++i) {
      const RECTL r = in.Rect();
      clipper.visible.push_back({r.left, r.top, r.right, r.bottom});
    }
    const uint8_t f = in.U8();
    clipper.cutToQuery = !(f & 1);
    // Each failure needs three bits set, so one value in eight fails the size query and,
    // independently, one in eight fails the list. Most requests thus get past the clipper.
    clipper.failSize = (f & 0x0E) == 0x0E;
    clipper.failList = (f & 0x70) == 0x70;
    clipper.extraBytes = (f & 0x80) ? in.U8() : 0;
  }

  // Builds one UpdateOverlay request, runs it through RunDraw and compares the recorded overlay
  // with the request on DD_OK, or with the state before it on a refusal.
  void Update(Bytes& in) {
    sim::Surface* src = Source(in);
    sim::Surface* dst = Destination(in);
    DDHAL_UPDATEOVERLAYDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpDDSrcSurface = src ? &src->lcl : nullptr;
    r.lpDDDestSurface = dst ? &dst->lcl : nullptr;
    r.rDest = in.Rect();
    const uint8_t how = in.U8();
    // Without the bit the source rectangle is the whole source surface. With neither the bit nor a
    // source it stays all zero.
    if (how & 1) {
      r.rSrc = in.Rect();
    } else if (src) {
      r.rSrc = {0, 0, src->gbl.wWidth, src->gbl.wHeight};
    }
    static constexpr DWORD kFlags[] = {DDOVER_SHOW,
                                       DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE,
                                       DDOVER_SHOW | DDOVER_KEYDEST,
                                       DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE | DDOVER_AUTOFLIP,
                                       DDOVER_HIDE,
                                       0,
                                       OVERLAY_COMMAND_FLAGS};
    // Bits 1 to 3 pick the flags: 0x08 gives index 4, a hide. Index 7 lies past the table and
    // takes raw flags from the input instead.
    r.dwFlags = (how >> 1) % 8 < 7 ? kFlags[(how >> 1) % 8] : in.U32();
    r.overlayFX.dwSize = sizeof r.overlayFX;
    const DWORD key = in.Value();
    // Low and high value are the same, so the key is a single colour and not a range.
    r.overlayFX.dckDestColorkey = {key, key};
    // The private command travels in the destination key: the low value carries the command key
    // and the high value says which command it is.
    if (r.dwFlags == OVERLAY_COMMAND_FLAGS)
      r.overlayFX.dckDestColorkey = {OVERLAY_COMMAND_KEY, (how & 0x80)
                                                              ? OVERLAY_COMMAND_AUTOFLIP
                                                              : OVERLAY_COMMAND_AUTOUPDATE};
    // Differs from the destination key in one bit, so mixing up the two keys changes the result.
    r.overlayFX.dckSrcColorkey = {key ^ 1, key ^ 1};
    // DDOVER_KEYDEST takes the key from the destination surface rather than from overlayFX, so the
    // same key is stored there.
    if (dst) dst->lcl.ddckCKDestOverlay = {key, key};
    r.ddRVal = kUntouched;
    r.UpdateOverlay = s.surface_callbacks().UpdateOverlay;
    if (!r.UpdateOverlay) return;
    const std::string what = "UpdateOverlay flags " + fuzz::Hex(r.dwFlags) + " dest " +
                             fuzz::Str(r.rDest) + " src " + fuzz::Str(r.rSrc) + " key " +
                             fuzz::Hex(key);
    // A full copy, since overlay() refers to the live state that the call is about to change.
    const OverlayState before = overlay();
    DWORD handled = 0;
    RunDraw(what, dst, [&] { handled = r.UpdateOverlay(&r); });
    Expect(handled == DDHAL_DRIVER_HANDLED && r.ddRVal != kUntouched, On(what) + ": not answered");
    const OverlayState& o = overlay();
    // Needs both the flags and the key, because raw flags may contain the command bits by chance.
    // A command is left out of the show and refusal checks below, but not out of the hide check.
    const bool command = (r.dwFlags & OVERLAY_COMMAND_FLAGS) == OVERLAY_COMMAND_FLAGS &&
                         r.overlayFX.dckDestColorkey.dwColorSpaceLowValue == OVERLAY_COMMAND_KEY;
    // Tested first, so a request that carries both show and hide is held to the result of a hide.
    if (r.ddRVal == DD_OK && (r.dwFlags & DDOVER_HIDE)) {
      Expect(!o.bOverlayShown && !o.lpOverlaySurface, On(what) + ": DD_OK, but still shown");
    } else if (r.ddRVal == DD_OK && !command &&
               (before.bOverlayShown || (r.dwFlags & DDOVER_SHOW))) {
      // Also reached with no show flag when an overlay was already up, as such an update must
      // record the new rectangles too. One or two edges of each rectangle stand for the whole.
      Expect(o.bOverlayShown && o.lpOverlaySurface == r.lpDDSrcSurface &&
                 o.lpOverlayDest == r.lpDDDestSurface && o.rcOverlayDest.left == r.rDest.left &&
                 o.rcOverlayDest.bottom == r.rDest.bottom && o.rcOverlaySrc.right == r.rSrc.right,
             On(what) + ": DD_OK, but the overlay shown is not the one asked for");
    } else if (r.ddRVal != DD_OK && !command) {
      // A refusal may end with the overlay hidden. If it is still shown, it must be the same
      // surface on the same rectangles as before.
      Expect(!o.bOverlayShown || (o.lpOverlaySurface == before.lpOverlaySurface &&
                                  o.rcOverlayDest.left == before.rcOverlayDest.left &&
                                  o.rcOverlayDest.right == before.rcOverlayDest.right &&
                                  o.rcOverlaySrc.bottom == before.rcOverlaySrc.bottom),
             On(what) + ": refused (" + fuzz::Hex(static_cast<DWORD>(r.ddRVal)) +
                 "), but the shown overlay changed");
    }
    // Holds after every outcome, commands and refusals included.
    if (o.bOverlayShown)
      Expect(o.rcOverlayDest.right > o.rcOverlayDest.left &&
                 o.rcOverlayDest.bottom > o.rcOverlayDest.top,
             On(what) + ": an overlay shown on an empty rectangle");
  }

  void Move(Bytes& in) {
    sim::Surface* src = Source(in);
    DDHAL_SETOVERLAYPOSITIONDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpDDSrcSurface = src ? &src->lcl : nullptr;
    r.lpDDDestSurface = s.front ? &s.front->lcl : nullptr;
    r.lXPos = in.Coordinate();
    r.lYPos = in.Coordinate();
    r.ddRVal = kUntouched;
    r.SetOverlayPosition = s.surface_callbacks().SetOverlayPosition;
    if (!r.SetOverlayPosition) return;
    const std::string what =
        "SetOverlayPosition " + std::to_string(r.lXPos) + "," + std::to_string(r.lYPos);
    // Copied by value for the comparisons below, while `d` after the call refers to the live
    // rectangle.
    const OverlayRect was = overlay().rcOverlayDest;
    DWORD handled = 0;
    RunDraw(what, nullptr, [&] { handled = r.SetOverlayPosition(&r); });
    Expect(handled == DDHAL_DRIVER_HANDLED && r.ddRVal != kUntouched, On(what) + ": not answered");
    const OverlayRect& d = overlay().rcOverlayDest;
    if (r.ddRVal == DD_OK)
      Expect(overlay().bOverlayShown && d.left == r.lXPos && d.top == r.lYPos,
             On(what) + ": DD_OK, but the overlay is not there");
    else
      Expect(
          d.left == was.left && d.right == was.right && d.top == was.top && d.bottom == was.bottom,
          On(what) + ": refused, but the overlay moved");
    // An accepted move must keep the width. The subtraction is done in 64 bits so that extreme
    // coordinates cannot overflow it.
    if (overlay().bOverlayShown)
      Expect(int64_t{d.right} - d.left == int64_t{was.right} - was.left || r.ddRVal != DD_OK,
             On(what) + ": the move changed the overlay's size");
  }

  // An overlay flip (to any surface) or an unlock of the overlay.
  void Redraw(Bytes& in) {
    // Both surfaces are drawn from the input before the kind of request is chosen, so the flip and
    // the unlock read the same leading bytes.
    sim::Surface* curr = Source(in);
    sim::Surface* targ = Source(in);
    if (in.U8() & 1) {
      DDHAL_FLIPDATA r{};
      r.lpDD = &s.dd->gbl;
      r.lpSurfCurr = curr ? &curr->lcl : nullptr;
      r.lpSurfTarg = targ ? &targ->lcl : nullptr;
      r.dwFlags = in.U8() & 1;
      r.ddRVal = kUntouched;
      r.Flip = s.surface_callbacks().Flip;
      if (curr == s.front || curr == s.back || !r.Flip) return;  // the primary chain is flip_fuzz's
      RunDraw("overlay Flip", nullptr, [&] { r.Flip(&r); });
    } else {
      DDHAL_UNLOCKDATA r{};
      r.lpDD = &s.dd->gbl;
      r.lpDDSurface = curr ? &curr->lcl : nullptr;
      r.ddRVal = kUntouched;
      r.Unlock = s.surface_callbacks().Unlock;
      if (!r.Unlock) return;
      RunDraw("Unlock", nullptr, [&] { r.Unlock(&r); });
    }
  }

  // The application lets an overlay surface go (never one the port still
  // fills: the runtime holds those while the port runs). Nothing of the
  // overlay may point at it afterwards.
  void DestroyOverlay(Bytes& in) {
    if (overlays.empty()) return;
    sim::Surface* x = overlays[in.U8() % overlays.size()];
    // A buffer of the port can also be an overlay surface, since Buffer sometimes picks from the
    // whole pool. All slots are looked at, whatever the current buffer count is.
    for (const void* b : state().lpBufferSurface)
      if (b == &x->lcl) return;
    // Must be noted before the surface goes, because afterwards the state no longer tells whether
    // this was the one shown.
    const bool shown = overlay().lpOverlaySurface == &x->lcl;
    // Runs through RunDraw because letting a shown overlay go may redraw its destination, and
    // those spans are checked as well.
    RunDraw("DestroySurface of an overlay", nullptr, [&] { rig.Destroy(s, *x); });
    // Later picks index this list, so an entry left behind would hand a destroyed surface to the
    // next request.
    overlays.erase(std::find(overlays.begin(), overlays.end(), x));
    Expect(overlay().lpOverlaySurface != &x->lcl && (!shown || !overlay().bOverlayShown),
           On("DestroySurface of the shown overlay") + ": the overlay still shows it");
  }

  // The two exports take no arguments and work only from the overlay state that earlier requests
  // left. Any result besides the four listed here is a failure.
  void Refresh(Bytes& in) {
    const bool flip = in.U8() & 1;
    HRESULT rv = kUntouched;
    RunDraw(flip ? "QOVA_AutoflipOverlay" : "QOVA_AutoupdateOverlay", nullptr,
            [&] { rv = flip ? QOVA_AutoflipOverlay() : QOVA_AutoupdateOverlay(); });
    Expect(rv == OVERLAY_STATUS_REDRAWN || rv == OVERLAY_STATUS_UNCHANGED ||
               rv == DDERR_OUTOFCAPS || rv == DDERR_GENERIC,
           On(flip ? "QOVA_AutoflipOverlay" : "QOVA_AutoupdateOverlay") + ": result " +
               fuzz::Hex(static_cast<DWORD>(rv)));
  }

  // --- The video port ---

  void Describe(Bytes& in, DDVIDEOPORTDESC& d) {
    d = {};
    d.dwSize = sizeof d;
    const uint8_t b = in.U8();
    // Usually 16, 32, 48 or 64 wide, which fits the 64-pixel buffers made in Setup. One time in
    // four the width is an arbitrary value.
    d.dwFieldWidth = (b & 3) == 3 ? in.Value() : 16u * (1 + in.U8() % 4);
    // Usually 4 to 32 in steps of 4. The buffers are 24 lines high, so 28 and 32 give a field that
    // is too tall even without an arbitrary value.
    d.dwFieldHeight = (b & 12) == 12 ? in.Value() : 4u * (1 + in.U8() % 8);
    d.dwVBIWidth = (b & 16) ? in.Value() : 0;
    d.dwVideoPortID = (b & 32) ? in.Value() : 0;
    // The last entry is not a video-port type at all and stands for a type the driver does not
    // know. The count passed to Pick below must match this table.
    static const GUID* kTypes[] = {&DDVPTYPE_E_HREFH_VREFH, &DDVPTYPE_E_HREFH_VREFL,
                                   &DDVPTYPE_E_HREFL_VREFH, &DDVPTYPE_E_HREFL_VREFL,
                                   &DDVPTYPE_CCIR656,       &GUID_KernelCaps};
    d.VideoPortType.dwSize = sizeof d.VideoPortType;
    d.VideoPortType.guidTypeID = *kTypes[in.Pick(6)];
    d.VideoPortType.dwPortWidth = (b & 64) ? in.Value() : 8u + 8 * (in.U8() & 1);
    d.VideoPortType.dwFlags = (b & 128) ? in.Value() : 0;
  }

  void CanCreate(Bytes& in) {
    DDVIDEOPORTDESC d;
    Describe(in, d);
    DDHAL_CANCREATEVPORTDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpDDVideoPortDesc = (in.U8() & 15) == 15 ? nullptr : &d;
    r.ddRVal = kUntouched;
    rig.Run(s, "CanCreateVideoPort", {}, [&] { vp.CanCreateVideoPort(&r); });
    // An accepted description must have been given, must name port 0 and must ask for a field of
    // at most 2048 by 2048.
    if (r.ddRVal == DD_OK)
      Expect(r.lpDDVideoPortDesc && d.dwVideoPortID == 0 && d.dwFieldWidth <= 2048 &&
                 d.dwFieldHeight <= 2048,
             On("CanCreateVideoPort") + ": DD_OK for a port it cannot create");
  }

  void Create(Bytes& in) {
    // Written straight into the shared port object, so the new description stays in force for
    // later requests even if the driver refuses this one.
    Describe(in, port.ddvpDesc);
    DDHAL_CREATEVPORTDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpDDVideoPortDesc = &port.ddvpDesc;
    r.lpVideoPort = &port;
    r.ddRVal = kUntouched;
    rig.Run(s, "CreateVideoPort", {}, [&] { vp.CreateVideoPort(&r); });
    if (r.ddRVal == DD_OK)
      Expect(state().bPortOpen && state().hKernelPort && !state().bRunning,
             On("CreateVideoPort") + ": DD_OK without an open, stopped port");
  }

  // Also called when no port was ever created. Whatever the result code, the port must be stopped
  // and closed afterwards.
  void Destroy() {
    DDHAL_DESTROYVPORTDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpVideoPort = &port;
    r.ddRVal = kUntouched;
    rig.Run(s, "DestroyVideoPort", {}, [&] { vp.DestroyVideoPort(&r); });
    Expect(!state().bRunning && !state().bPortOpen, On("DestroyVideoPort") + ": the port lives on");
  }

  void UpdatePort(Bytes& in) {
    // One byte steers the request: bits 0 and 1 the operation, 3 arbitrary info flags, 4 a null
    // port, 5 a null info record, 6 raw operation flags and 7 a shorter autoflip count.
    const uint8_t op = in.U8();
    DDVIDEOPORTINFO info{};
    info.dwSize = sizeof info;
    info.dwVPFlags = (op & 8) ? in.Value() : in.U16() & 0x1FF;
    const RECTL crop = in.Rect();
    info.rCrop = {crop.left, crop.top, crop.right, crop.bottom};
    info.dwPrescaleWidth = in.Value();
    info.dwPrescaleHeight = in.Value();
    // Changes the description without a new Create, so an update can meet a field size the port
    // was not opened with.
    if (in.U8() & 1) Describe(in, port.ddvpDesc);
    // The buffer list, and for the chain an attachment ring of any shape.
    std::vector<DDRAWI_DDRAWSURFACE_INT*> list;
    // Up to four entries, one more than the three buffers a port may run on. Single entries may be
    // null or name surfaces that are no video-port buffers.
    const uint32_t n = in.U8() % 5;
    for (uint32_t i = 0; i < n; ++i) {
      sim::Surface* b = Buffer(in);
      list.push_back(b ? &b->intf : nullptr);
    }
    for (sim::Surface* b : buffers) {
      // Bit 0 sets the front-buffer flag, bit 1 attaches a buffer and the rest say which: 0x06
      // attaches buffers[1] and clears the flag. A buffer may be attached to itself, and a chain
      // may loop without returning to its start.
      const uint8_t l = in.U8();
      b->lcl.ddsCaps.dwCaps =
          (b->lcl.ddsCaps.dwCaps & ~DDSCAPS_FRONTBUFFER) | ((l & 1) ? DDSCAPS_FRONTBUFFER : 0);
      // Drops the link of an earlier request. Its node stays alive in `links`, so a pointer still
      // held elsewhere does not dangle.
      b->lcl.lpAttachList = nullptr;
      if (l & 2) {
        sim::Surface* next = buffers[(l >> 2) % buffers.size()];
        links.push_back(std::make_unique<ATTACHLIST>());
        links.back()->lpAttached = &next->lcl;
        links.back()->lpIAttached = &next->intf;
        b->lcl.lpAttachList = links.back().get();
      }
    }
    DDHAL_UPDATEVPORTDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpVideoPort = (op & 16) ? nullptr : &port;
    r.lplpDDSurface = list.empty() ? nullptr : list.data();
    r.lpVideoInfo = (op & 32) ? nullptr : &info;
    static constexpr DWORD kOps[] = {DDRAWI_VPORTSTART, DDRAWI_VPORTUPDATE, DDRAWI_VPORTSTOP, 0};
    // Operation 3 means zero flags, or an arbitrary value when bit 6 is set as well.
    r.dwFlags = (op & 3) == 3 && (op & 64) ? in.Value() : kOps[op & 3];
    // The list holds dwNumAutoflip surfaces, as the runtime builds it.
    r.dwNumAutoflip = (op & 128) ? in.U8() % (n + 1) : n;
    r.ddRVal = kUntouched;
    const std::string what = "UpdateVideoPort " + fuzz::Hex(r.dwFlags) + " vp flags " +
                             fuzz::Hex(info.dwVPFlags) + " buffers " + std::to_string(n) +
                             " autoflip " + fuzz::Hex(r.dwNumAutoflip) + " field " +
                             std::to_string(port.ddvpDesc.dwFieldWidth) + "x" +
                             std::to_string(port.ddvpDesc.dwFieldHeight);
    // BaseWrites below reads the trace, and only base registers written by this request may count.
    s.chip().ClearTrace();
    rig.Run(s, what, {}, [&] { vp.UpdateVideoPort(&r); });
    Expect(r.ddRVal != kUntouched, On(what) + ": not answered");
    // Only an accepted start or update promises a running port. Stops, refusals and other flag
    // values end here.
    if (r.ddRVal != DD_OK || (r.dwFlags != DDRAWI_VPORTSTART && r.dwFlags != DDRAWI_VPORTUPDATE))
      return;
    const VideoPortState& v = state();
    Expect(v.bRunning && v.dwBufferCount >= 1 && v.dwBufferCount <= 3 &&
               v.dwCurrentBuffer < v.dwBufferCount,
           On(what) + ": DD_OK without a port running on one to three buffers");
    // The surfaces it was given: the list, and the attachments of its first.
    std::vector<const void*> given;
    for (DDRAWI_DDRAWSURFACE_INT* x : list)
      if (x) given.push_back(x->lpLcl);
    // The size limit ends the walk, because the attachments may form a loop that never reaches
    // null. Listing the first surface twice does not matter for the search.
    for (DDRAWI_DDRAWSURFACE_LCL* x = list.empty() || !list[0] ? nullptr : list[0]->lpLcl;
         x && given.size() < 16; x = x->lpAttachList ? x->lpAttachList->lpAttached : nullptr)
      given.push_back(x);
    for (DWORD i = 0; i < v.dwBufferCount; ++i) {
      Expect(std::find(given.begin(), given.end(), v.lpBufferSurface[i]) != given.end(),
             On(what) + ": buffer " + std::to_string(i) + " is no surface it was given");
      // Where the port starts writing each field, when the field fits and
      // the buffers share the one pitch the port has.
      const sim::Surface* b = Of(v.lpBufferSurface[i]);
      // The first buffer sets the pitch that the others are compared with. Buffers with another
      // pitch, a field taller than the surface or memory outside the frame buffer are skipped,
      // since the base check would not mean anything for them.
      const auto* first = static_cast<const DDRAWI_DDRAWSURFACE_LCL*>(v.lpBufferSurface[0]);
      if (!b || !(b->caps() & DDSCAPS_VIDEOPORT) || first->lpGbl->lPitch != b->gbl.lPitch ||
          port.ddvpDesc.dwFieldHeight > b->gbl.wHeight ||
          !s.board->frameBuffer.Contains(b->gbl.fpVidMem))
        continue;
      const std::vector<DWORD> bases = BaseWrites(i);
      for (DWORD base : bases) {
        // Base registers count in units of 8 bytes: a value of 0x100 is 0x800 bytes past the start
        // of the frame buffer.
        const FLATPTR at = s.block->fpFrameBuffer + (static_cast<FLATPTR>(base) << 3);
        const fuzz::Writable::Range e = fuzz::Extent(s, *b);
        // Checks where the writing starts, for every base written during the request and not just
        // the last. If none was written, nothing is checked.
        Expect(at >= e.begin && at < e.begin + e.bytes,
               On(what) + ": base register of buffer " + std::to_string(i) + " points at " +
                   fuzz::Hex(static_cast<DWORD>(at - s.block->fpFrameBuffer)) + ", outside it");
      }
    }
  }

  // Collects the values written to the base registers of buffer i. The registers of two
  // neighbouring buffers lie 8 apart, so buffer 2 is found at RW_VpBase0 + 16.
  std::vector<DWORD> BaseWrites(DWORD i) const {
    std::vector<DWORD> out;
    for (const sim::TraceRecord& t : s.chip().trace)
      if (t.kind == sim::TraceRecord::WindowWrite && t.reg == RW_VpBase0 + 8 * i)
        out.push_back(t.value);
    return out;
  }

  void FlipPort() {
    DDHAL_FLIPVPORTDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpVideoPort = &port;
    r.ddRVal = kUntouched;
    // Both values are taken before the call, as a successful flip changes the current buffer.
    const bool running = state().bRunning;
    const DWORD was = state().dwCurrentBuffer;
    rig.Run(s, "FlipVideoPort", {}, [&] { vp.FlipVideoPort(&r); });
    Expect(r.ddRVal == DD_OK || r.ddRVal == DDERR_WASSTILLDRAWING,
           On("FlipVideoPort") + ": result " + fuzz::Hex(static_cast<DWORD>(r.ddRVal)));
    // A port still busy with the last flip, or one that was not running, owes no new buffer.
    if (r.ddRVal != DD_OK || !running) return;
    // Keeps the remainder below from dividing by zero when no buffers are recorded.
    const DWORD count = state().dwBufferCount ? state().dwBufferCount : 1;
    // The buffers are used in turn: with three of them, 2 is followed by 0, and with one the index
    // stays 0. A port that stopped during the call is accepted too.
    Expect(state().dwCurrentBuffer == (was + 1) % count || !state().bRunning,
           On("FlipVideoPort") + ": DD_OK, but the port was not handed the next buffer");
  }

  void Query(Bytes& in) {
    // Sampled before the request, so each answer is judged by the state the driver was asked in.
    const bool running = state().bRunning;
    switch (in.U8() % 8) {
      case 0: {
        DDHAL_GETVPORTFIELDDATA r{};
        r.lpDD = &s.dd->gbl;
        r.lpVideoPort = &port;
        // Neither of the two valid fields, so a DD_OK that leaves the record unfilled is noticed.
        r.bField = 7;
        r.ddRVal = kUntouched;
        rig.Run(s, "GetVideoPortField", {}, [&] { vp.GetVideoPortField(&r); });
        if (r.ddRVal == DD_OK)
          Expect(running && (r.bField == 0 || r.bField == 1),
                 On("GetVideoPortField") + ": DD_OK without a running port");
        break;
      }
      case 1: {
        DDHAL_GETVPORTLINEDATA r{};
        r.lpDD = &s.dd->gbl;
        r.lpVideoPort = &port;
        r.ddRVal = kUntouched;
        rig.Run(s, "GetVideoPortLine", {}, [&] { vp.GetVideoPortLine(&r); });
        if (r.ddRVal == DD_OK)
          Expect(running, On("GetVideoPortLine") + ": DD_OK without a running port");
        break;
      }
      case 2: {
        DDHAL_GETVPORTSIGNALDATA r{};
        r.lpDD = &s.dd->gbl;
        r.lpVideoPort = &port;
        r.ddRVal = kUntouched;
        rig.Run(s, "GetVideoSignalStatus", {}, [&] { vp.GetVideoSignalStatus(&r); });
        // Checked whatever ddRVal says: the status has to be one of the two values in any case.
        Expect(r.dwStatus == DDVPSQ_SIGNALOK || r.dwStatus == DDVPSQ_NOSIGNAL,
               On("GetVideoSignalStatus") + ": status " + fuzz::Hex(r.dwStatus));
        break;
      }
      case 3: {
        DDHAL_GETVPORTFLIPSTATUSDATA r{};
        r.lpDD = &s.dd->gbl;
        r.fpSurface = in.Value();
        r.ddRVal = kUntouched;
        rig.Run(s, "GetVideoPortFlipStatus", {}, [&] { vp.GetVideoPortFlipStatus(&r); });
        // Only a running port can have a flip pending, so a busy answer from a stopped one is a
        // failure.
        Expect(
            r.ddRVal == DD_OK || (r.ddRVal == DDERR_WASSTILLDRAWING && running),
            On("GetVideoPortFlipStatus") + ": result " + fuzz::Hex(static_cast<DWORD>(r.ddRVal)));
        break;
      }
      case 4: {
        // Exactly the room the request names.
        DDHAL_GETVPORTCONNECTDATA r{};
        r.lpDD = &s.dd->gbl;
        r.dwPortId = (in.U8() & 7) == 7 ? in.Value() : 0;
        const DWORD room = (in.U8() & 7) == 7 ? in.Value() : in.U8() % 12;
        // More than 64 entries are not allocated. The request then names a large count with a null
        // pointer, which a driver must take as a question about the count.
        std::vector<DDVIDEOPORTCONNECT> c(room <= 64 ? room : 0);
        r.lpConnect = c.empty() ? nullptr : c.data();
        r.dwNumEntries = c.empty() ? room : static_cast<DWORD>(c.size());
        r.ddRVal = kUntouched;
        rig.Run(s, "GetVideoPortConnectInfo room " + std::to_string(room), {},
                [&] { vp.GetVideoPortConnectInfo(&r); });
        if (r.ddRVal == DD_OK && r.lpConnect)
          Expect(r.dwNumEntries <= c.size(),
                 On("GetVideoPortConnectInfo") + ": more entries than room");
        break;
      }
      case 5: {
        DDVIDEOPORTBANDWIDTH b{};
        DDHAL_GETVPORTBANDWIDTHDATA r{};
        r.lpDD = &s.dd->gbl;
        r.lpVideoPort = &port;
        r.dwWidth = in.Value();
        r.dwHeight = in.Value();
        r.dwFlags = in.Value();
        r.lpBandwidth = (in.U8() & 7) == 7 ? nullptr : &b;
        r.ddRVal = kUntouched;
        rig.Run(s, "GetVideoPortBandwidth", {}, [&] { vp.GetVideoPortBandwidth(&r); });
        // The record starts zeroed, so a matching dwSize shows that the driver filled it.
        if (r.ddRVal == DD_OK)
          Expect(r.lpBandwidth && b.dwSize == sizeof b,
                 On("GetVideoPortBandwidth") + ": DD_OK without a record");
        break;
      }
      case 6: {
        // The runtime asks for the count, then gives room for that many.
        DDHAL_GETVPORTINPUTFORMATDATA q{};
        q.lpDD = &s.dd->gbl;
        q.lpVideoPort = &port;
        q.ddRVal = kUntouched;
        rig.Run(s, "GetVideoPortInputFormats count", {}, [&] { vp.GetVideoPortInputFormats(&q); });
        std::vector<DDPIXELFORMAT> f(std::min<DWORD>(q.dwNumFormats, 16));
        // The same request record goes in again, now with a pointer, and still carries the count
        // from the first call.
        q.lpddpfFormat = f.empty() ? nullptr : f.data();
        rig.Run(s, "GetVideoPortInputFormats", {}, [&] { vp.GetVideoPortInputFormats(&q); });
        DDHAL_GETVPORTOUTPUTFORMATDATA o{};
        // The output formats are asked for one YUV and one RGB input, and at times for no input
        // format at all.
        DDPIXELFORMAT input = (in.U8() & 1) ? sim::FourCCFormat(FOURCC_YUY2) : sim::Rgb565();
        o.lpDD = &s.dd->gbl;
        o.lpVideoPort = &port;
        o.lpddpfInputFormat = (in.U8() & 7) == 7 ? nullptr : &input;
        o.ddRVal = kUntouched;
        rig.Run(s, "GetVideoPortOutputFormats count", {},
                [&] { vp.GetVideoPortOutputFormats(&o); });
        std::vector<DDPIXELFORMAT> out(std::min<DWORD>(o.dwNumFormats, 16));
        o.lpddpfOutputFormats = out.empty() ? nullptr : out.data();
        rig.Run(s, "GetVideoPortOutputFormats", {}, [&] { vp.GetVideoPortOutputFormats(&o); });
        break;
      }
      default: {
        sim::Surface* x = s.Surface(in);
        DDHAL_SYNCSURFACEDATA r{};
        r.dwSize = sizeof r;
        r.lpDD = &s.dd->gbl;
        r.lpDDSurface = x ? &x->lcl : nullptr;
        r.ddRVal = kUntouched;
        // This entry comes from the kernel table and is tested on its own. If it is missing,
        // ddRVal keeps its start value and the check below has nothing to judge.
        if (kernel.SyncSurfaceData)
          rig.Run(s, "SyncSurfaceData", {}, [&] { kernel.SyncSurfaceData(&r); });
        if (r.ddRVal == DD_OK)
          Expect(x != nullptr, On("SyncSurfaceData") + ": DD_OK without a surface");
        break;
      }
    }
  }

  // The port unit and the clock: stall, run, move time on.
  void Script(Bytes& in) {
    sim::VideoPortUnit& unit = s.chip().videoPort;
    const uint8_t b = in.U8();
    unit.stalled = b & 1;
    // Either 0 or 200 to 3000 ticks in steps of 400.
    unit.fieldTicks = (b & 2) ? 0 : 200u + 400u * (in.U8() % 8);
    // Moves the display counter on by 470000 to 30080000, so that later requests see time pass
    // without any waiting.
    if (b & 4) s.chip().display.counterBase += 470000u * (1 + in.U8() % 64);
    // Puts arbitrary bits into the board's field record, so the driver cannot count on finding
    // there only what it wrote itself.
    if (b & 8) s.block->lpBoard->dwVpFieldBits = in.U32();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  Target t(rig, s);
  // Reads from the same input as the loop, so the surfaces and callback tables are in place before
  // the first request is chosen.
  t.Setup(in);
  // At most 24 requests for one input, which keeps long inputs from making a single run slow.
  for (int n = 0; in.More() && n < 24; ++n) {
    // clang-format off
    switch (in.U8() % 13) {
      // Update has two of the thirteen values, because most other overlay requests need an overlay
      // that is already shown.
      case 0:
      case 1: t.Update(in); break;
      case 2: t.Move(in); break;
      case 3: t.SetClipper(in); break;
      case 4: t.Redraw(in); break;
      case 5: t.Refresh(in); break;
      case 6: if (t.vp.CanCreateVideoPort) t.CanCreate(in); break;
      // One time in four the port is destroyed instead of created, so creation over an open port
      // and use after closing both occur.
      case 7: if (t.vp.CreateVideoPort) (in.U8() & 3) == 3 ? t.Destroy() : t.Create(in); break;
      case 8: if (t.vp.UpdateVideoPort) t.UpdatePort(in); break;
      case 9: if (t.vp.FlipVideoPort) t.FlipPort(); break;
      case 10: if (t.vp.GetVideoPortField) t.Query(in); break;
      case 12: t.DestroyOverlay(in); break;
      // Takes the one remaining value, 11.
      default: t.Script(in); break;
    }
    // clang-format on
  }
  // Nothing of the port or the overlay outlives the board's runtime.
  if (t.vp.DestroyVideoPort) t.Destroy();
  return 0;
}
