/*
 * Turns register state into pixels: a write to a draw register rasterises a triangle, line, point
 * or area walk into the simulated memories. The handler that CoreWrite picks lets Prepare condense
 * the registers into a Pipe, works out which pixels the clip leaves, has Reach test their memory
 * and then calls Plot, which does depth, texture and colour without bounds tests. Triangles and
 * lines read vertex slots, with source_ remembering how a slot's colour was last written, while
 * walks read start-and-step planes. An area walk stays in walk_ for further short edges, and a
 * line leaves its end pixel in last_; the next triangle, line or walk command drops both. Errors
 * reach the chip through Report, which limits how many are listed.
 */
#include "sim/raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/cmdstream.h"
#include "sim/board.h"
#include "sim/chip.h"
#include "sim/engine2d.h"
#include "sim/raster_rules.h"

namespace sim {

namespace rr = raster;

namespace {

// Draw-word bits the rasteriser reads.
constexpr DWORD kBlockFill = 0x8;
constexpr DWORD kArea = 0x40;
constexpr DWORD kPoint = 0x80;
constexpr DWORD kTextured = 0x2000;
constexpr DWORD kDirect3D = 0x10000;  // a walk of the 3D pipeline, not of the 2D engine
constexpr DWORD kCullSign = 0x20000;  // family 10: cull enable (SetupUnitControl), sign (draw word)
constexpr DWORD kAgpTexels = 0x40000000;
// An area walk longer than this, or a line walk, is a runaway value.
constexpr int64_t kMaxWalk = 65536;

// C++ division truncates towards zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -7 / 2 gives -3, and this returns -4. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// Rounds up by flooring the negated value: for 7 and 2, FloorDiv(-7, 2) is -4, so the result is 4.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// A value the clip or a walk can hold, as a signed pixel count.
int64_t Clamp64(double v) {
  // Written as a negated comparison so that NaN lands here too. Without the two limits the cast of
  // a huge or NaN double would be undefined, and they leave room in int64_t for the sums made with
  // the result.
  if (!(v > -1e15)) return static_cast<int64_t>(-1e15);
  if (!(v < 1e15)) return static_cast<int64_t>(1e15);
  return static_cast<int64_t>(v);
}

// The steps [j0, j1) of a walk of `count` steps from `first`, one pixel in
// `dir` (+1 or -1) a step, whose pixels lie in [lo, hi) along the walk.
struct StepRange {
  int64_t j0, j1;
};
// Walking down from pixel 10 for 8 steps with [5, 9) allowed gives j0 = 10 - 8 = 2 and j1 = 10 - 5
// + 1 = 6, which are pixels 8 to 5. When nothing lies inside, j0 is not below j1 and the callers'
// loops do not run.
StepRange StepsWithin(int64_t first, int dir, int64_t count, int64_t lo, int64_t hi) {
  if (dir > 0) return {std::max<int64_t>(0, lo - first), std::min<int64_t>(count, hi - first)};
  return {std::max<int64_t>(0, first - (hi - 1)), std::min<int64_t>(count, first - lo + 1)};
}

// The values every drawing path interpolates: colour 0..255, depth (0..1,
// or the software set-up's plane units), texture S, T, Q.
constexpr int kValues = 8;
// ReadPlanes fills kR + i from a register table in red, green, blue, alpha order, so these four
// must stay consecutive and in this order.
enum Value { kR, kG, kB, kA, kZ, kS, kT, kQ };
struct Sample {
  double v[kValues];
};

uint32_t Argb(const Sample& s) {
  return static_cast<uint32_t>(rr::Component(s.v[kA])) << 24 |
         static_cast<uint32_t>(rr::Component(s.v[kR])) << 16 |
         static_cast<uint32_t>(rr::Component(s.v[kG])) << 8 |
         static_cast<uint32_t>(rr::Component(s.v[kB]));
}
// A B G R (FlatColour) to A R G B.
uint32_t FromAbgr(uint32_t c) { return (c & 0xff00ff00u) | (c >> 16 & 0xff) | (c & 0xff) << 16; }
void PutColour(Sample& s, uint32_t argb) {
  s.v[kA] = argb >> 24;
  s.v[kR] = argb >> 16 & 0xff;
  s.v[kG] = argb >> 8 & 0xff;
  s.v[kB] = argb & 0xff;
}

// The new depth is the left operand. Prepare masks func to three bits, so the default case stands
// for 7, which passes everything.
bool Passes(int func, uint32_t fresh, uint32_t stored) {
  switch (func) {
    case 0: return false;
    case 1: return fresh < stored;
    case 2: return fresh == stored;
    case 3: return fresh <= stored;
    case 4: return fresh > stored;
    case 5: return fresh != stored;
    case 6: return fresh >= stored;
    default: return true;
  }
}

// BlockFill bypasses the pixel pipeline, Flat takes one colour from the Pipe, and Gouraud takes
// the interpolated one.
enum class Shade : uint8_t { BlockFill, Flat, Gouraud };
enum class Combine : uint8_t { Modulate, Decal, DecalAlpha, Add, Diffuse };
// Where the primitive's values come from: vertex slots filled by register writes, vertex slots of
// a fetched triangle, or the planes of a walk. Prepare picks the flat colour, the depth units and
// the texel scale by it.
enum class From : uint8_t { SetupUnit, Fetched, Walk };

// Blends the diffuse colour c with the texel t, both A R G B. The loop covers blue, green and red;
// alpha follows its own rule below.
uint32_t Combined(Combine how, uint32_t c, uint32_t t) {
  auto ch = [](uint32_t v, int shift) { return v >> shift & 0xff; };
  uint32_t out = 0;
  const DWORD ta = ch(t, 24);
  for (int shift = 0; shift < 24; shift += 8) {
    const DWORD cc = ch(c, shift), tc = ch(t, shift);
    DWORD v;
    switch (how) {
      case Combine::Modulate: v = rr::Modulate(cc, tc); break;
      case Combine::Decal: v = tc; break;
      case Combine::DecalAlpha:
        // The casts to int matter because the texel may be darker than the colour. For cc 200, tc
        // 100 and ta 128 the term is -100 * 128 / 255 = -50, giving 150.
        v = cc + (static_cast<int>(tc) - static_cast<int>(cc)) * static_cast<int>(ta) / 255;
        break;
      case Combine::Add: v = std::min<DWORD>(255, cc + tc); break;
      default: v = cc; break;
    }
    out |= v << shift;
  }
  const DWORD ca = ch(c, 24);
  // Decal replaces alpha with the texel's and Modulate multiplies the two; the remaining modes
  // keep the diffuse alpha, DecalAlpha included, although it uses the texel's alpha as its blend
  // weight.
  const DWORD a = how == Combine::Decal ? ta : how == Combine::Modulate ? rr::Modulate(ca, ta) : ca;
  return out | a << 24;
}

}  // namespace

// Everything a primitive's pixels need, read from the registers once at
// its draw command.
struct RasterUnit::Pipe {
  int64_t x0, y0, x1, y1;  // clip: pixels [x0, x1) x [y0, y1)
  // Colour: pixel (x, y) at origin + y pitch + x bytes of `mem`.
  Region* mem;
  // Both in bytes, whatever unit the family's registers use; Prepare converts them.
  int64_t origin, pitch;
  PixelLayout layout;
  bool write;
  Shade shade;
  uint32_t flat;     // A R G B
  uint32_t pattern;  // block fill
  // Depth.
  bool test, depthWrite, zPlane;
  int func, depthBits, depthBytes;
  Region* dmem;
  // In bytes, like the colour plane's, but relative to dmem, which is the local buffer on family
  // 1.
  int64_t dorigin, dpitch;
  // Texture.
  bool textured;
  const Region* tmem;
  int64_t torigin, tpitch;
  PixelLayout tlayout;
  int log2w, log2h;
  rr::Address mu, mv;
  Combine combine;
  double scaleU, scaleV;  // texel coordinate = S (/ Q) x scale
  bool divide;
  DWORD family;

  // Decides whether depth memory is checked by Reaches, interpolated by Triangle and touched by
  // Plot. The three must agree, or Plot would use an unchecked address or an unset depth.
  bool DepthUsed() const { return test || depthWrite; }

  // One fragment at pixel (x, y), inside the clip and checked memory.
  void Plot(int64_t x, int64_t y, const Sample& s) const {
    // A raw pointer with no bounds test, so the caller must have clipped the pixel and passed it
    // through Reach first.
    BYTE* to = mem->data + origin + y * pitch + x * layout.bytes;
    if (shade == Shade::BlockFill) {
      // The pattern is anchored to the byte address, not to the primitive. A 2-byte pixel at
      // address 6 takes pattern bytes 2 and 3, its neighbour at address 8 takes bytes 0 and 1, so
      // adjoining fills line up.
      const uint64_t at = static_cast<uint64_t>(origin + y * pitch + x * layout.bytes);
      for (DWORD k = 0; k < layout.bytes; ++k)
        to[k] = static_cast<BYTE>(pattern >> (8 * ((at + k) & 3)));
      return;
    }
    uint32_t depth = 0;
    BYTE* dp = nullptr;
    if (DepthUsed()) {
      depth = zPlane ? rr::DepthOfPlane(s.v[kZ], depthBits) : rr::DepthOf(s.v[kZ], depthBits);
      dp = dmem->data + dorigin + y * dpitch + x * depthBytes;
      if (test) {
        // Cleared first because a 16 or 24-bit depth fills just the low bytes; the rest must be 0
        // for the comparison.
        uint32_t stored = 0;
        memcpy(&stored, dp, depthBytes);
        // A failed test leaves both colour and depth memory as they were.
        if (!Passes(func, depth, stored)) return;
      }
    }
    uint32_t c = shade == Shade::Flat ? flat : Argb(s);
    if (textured) c = Combined(combine, c, Texel(s));
    // With colour writes off the fragment still goes on to the depth write, so depth-only passes
    // work.
    if (write) {
      const uint32_t px = layout.Pack(c);
      memcpy(to, &px, layout.bytes);
    }
    if (depthWrite) memcpy(dp, &depth, depthBytes);
  }

  // Fetches one texel, unfiltered, as A R G B. Reads the memory that Prepare checked for the whole
  // level.
  uint32_t Texel(const Sample& s) const {
    double u = s.v[kS], v = s.v[kT];
    if (divide) {
      const double q = s.v[kQ];
      // Catches zero, negative and NaN Q before the division; such a fragment gets texel 0, with
      // all four channels 0.
      if (!(q > 0)) return 0;
      u /= q;
      v /= q;
    }
    // The coordinates become whole texel indices here, with the address mode applied per axis. The
    // memory check in Prepare covers indices from 0 up to the level's width and height, exclusive.
    const int64_t tx = rr::Texel(u * scaleU, log2w, mu), ty = rr::Texel(v * scaleV, log2h, mv);
    uint32_t t = 0;
    memcpy(&t, tmem->data + torigin + ty * tpitch + tx * tlayout.bytes, tlayout.bytes);
    return tlayout.Unpack(t);
  }
};

// The area walk that ResumeWithShortEdge continues.
struct RasterUnit::Walk {
  Pipe pipe;
  double longX, longStep;  // pixels, on the boundary the walk starts from
  int64_t startY, yStep;   // 16.16
  // The row, the long edge and the planes continue from this count when a new short edge arrives,
  // while the short edge itself restarts.
  int64_t lines;           // walked so far
  // For each value: the start, the change per pixel away from the long edge, and the change per
  // line.
  double plane[kValues][3];
};

// The pixel ResumeDrawing adds to the line drawn last.
struct RasterUnit::LastPixel {
  // A copy, so the pixel is drawn with the state of the line's own draw command even if registers
  // change before ResumeDrawing.
  Pipe pipe;
  int64_t x, y;
  Sample s;
};

RasterUnit::RasterUnit(Board& board) : board_(board) {}
// Defined here, where Walk and LastPixel are complete types, as the owning pointers need in order
// to delete them.
RasterUnit::~RasterUnit() = default;

namespace {

// Reinterprets the register's bits rather than converting its value: 0x3f800000 reads as 1.0.
float FloatOf(const Chip& c, DWORD reg) { return std::bit_cast<float>(c.CoreRegister(reg)); }

// A 24-bit plane word (sign in bit 23) with `fraction` bits, a 32-bit one,
// and a 32.16 pair.
double Plane24(DWORD w, int fraction) {
  // Shifting left by 8 moves bit 23 into the sign bit, and the signed shift back spreads it. With
  // 15 fraction bits, 0xFF8000 becomes -32768 and then -1.0.
  return std::ldexp(static_cast<double>(static_cast<int32_t>(w << 8) >> 8), -fraction);
}
double Plane32(DWORD w, int fraction) {
  return std::ldexp(static_cast<double>(static_cast<int32_t>(w)), -fraction);
}
double Pair32_16(DWORD high, DWORD low) {
  // The fraction sits in the upper half of the low word and is added as a positive amount even
  // below zero: high -1 with low 0x80000000 is -0.5.
  return static_cast<double>(static_cast<int32_t>(high)) + (low >> 16) / 65536.0;
}

// Start, StepX, StepY of each value, as the walk holds them.
void ReadPlanes(const Chip& c, double plane[kValues][3]) {
  // Start registers alone are listed; a value's X and Y steps are read from the two registers
  // after it.
  static constexpr DWORD kColour[4] = {reg::RedStart, reg::GreenStart, reg::BlueStart,
                                       reg::AlphaStart};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) plane[kR + i][k] = Plane24(c.CoreRegister(kColour[i] + k), 15);
  for (int k = 0; k < 3; ++k) {
    // High and low words alternate, so consecutive depth terms are two registers apart.
    plane[kZ][k] = Pair32_16(c.CoreRegister(reg::DepthStartHigh + 2 * k),
                             c.CoreRegister(reg::DepthStartLow + 2 * k));
    // S and T carry 20 fraction bits and Q 30, so Q covers a much smaller range, -2 up to just
    // under 2.
    plane[kS][k] = Plane32(c.CoreRegister(reg::TexSStart + k), 20);
    plane[kT][k] = Plane32(c.CoreRegister(reg::TexTStart + k), 20);
    plane[kQ][k] = Plane32(c.CoreRegister(reg::TexQStart + k), 30);
  }
}
// ReadPlanes reaches the steps by adding to the start registers; these checks stop the build if
// that spacing changes.
static_assert(reg::DepthStepYLow == reg::DepthStartHigh + 5 &&
              reg::TexQStepY == reg::TexQStart + 2 && reg::AlphaStepY == reg::AlphaStart + 2);

// The pixel layout of a target of `bits` bits (bytes 0: none).
PixelLayout TargetLayout(DWORD bits, bool rgb565) {
  // The rgb565 flag matters for 16-bit targets alone. A size with no layout comes back with 0
  // bytes, which Prepare turns into an error.
  switch (bits) {
    case 8: return PixelLayout::Rgb332();
    case 16: return rgb565 ? PixelLayout::Rgb565() : PixelLayout::Rgb555();
    case 24: return PixelLayout::Rgb888();
    case 32: return PixelLayout::Argb8888();
    default: {
      PixelLayout none;
      none.bytes = 0;
      return none;
    }
  }
}

// Whether bytes [first, last) of a memory region exist.
bool Within(const Region& r, int64_t first, int64_t last) {
  // Ruling out a negative start and a reversed range first is what makes the cast to unsigned
  // sound.
  return first >= 0 && last >= first && static_cast<uint64_t>(last) <= r.size;
}

// The memory a primitive's pixels [x0, x1) x [y0, y1) take in a plane of
// `bytes`-byte pixels at `origin`, `pitch` apart.
bool PlaneReaches(const Region& r, int64_t origin, int64_t pitch, int64_t bytes, int64_t x0,
                  int64_t y0, int64_t x1, int64_t y1) {
  // With a pitch of zero or more, the first pixel of the first row and the last pixel of the last
  // row bound the box. For origin 1000, pitch 64, 2-byte pixels, 4 wide and 3 high, that is bytes
  // 1000 up to 1000 + 128 + 6 + 2 = 1136, exclusive. The box must not be empty.
  const int64_t first = origin + y0 * pitch + x0 * bytes;
  const int64_t last = origin + (y1 - 1) * pitch + (x1 - 1) * bytes + bytes;
  return Within(r, std::min(first, last - bytes), std::max(last, first + bytes));
}

}  // namespace

// --- Register state to a pipe ---

namespace {

struct PrepareIn {
  Board& board;
  const Chip& chip;
  DWORD word;
  From source;
  bool perspective;  // walks: a Q plane came with the walk
  bool point;        // walks: a point takes S and T as they are
};

// Reads the registers of a primitive. False when it cannot be drawn; then
// `error` holds the chip error, or is empty for a primitive the chip
// simply draws nothing of.
bool Prepare(const PrepareIn& in, RasterUnit::Pipe& p, RasterUnit::Counts& counts,
             std::string* error) {
  const Chip& c = in.chip;
  auto R = [&](DWORD r) { return c.CoreRegister(r); };
  const DWORD family = in.board.board()->dwChipFamily;
  // Clears the whole pipe, which the early returns below rely on: leaving before the end means
  // textured is still false.
  p = {};
  p.family = family;
  // A red mask of 0x7C00 is the 5-5-5 layout; any other mask counts as 5-6-5. It has an effect
  // just for 16-bit targets outside family 4, which has its own bit.
  const bool display565 = in.board.config.mode.redMask != 0x7C00;

  // Clip.
  p.x0 = p.y0 = 0;
  // The clip starts at the screen limit, and the two optional clips below can only shrink it. They
  // may leave it empty, which the callers must cope with.
  p.x1 = p.y1 = rr::kScreenLimit;
  const DWORD clip = R(reg::ClipControl);
  if (clip & 1) {
    // X is in the low half and Y in the high half. The maximum is exclusive: a maximum X of 640
    // makes 639 the last column.
    const DWORD lo = R(reg::ClipRectMin), hi = R(reg::ClipRectMax);
    p.x0 = std::max<int64_t>(p.x0, lo & 0xffff);
    p.y0 = std::max<int64_t>(p.y0, lo >> 16);
    p.x1 = std::min<int64_t>(p.x1, hi & 0xffff);
    p.y1 = std::min<int64_t>(p.y1, hi >> 16);
  }
  if (clip & 2) {
    // A width and height counted from 0, in 12-bit fields, applied on top of the rectangle when
    // both bits are set.
    const DWORD size = R(reg::TargetClipSize);
    p.x1 = std::min<int64_t>(p.x1, size & 0xfff);
    p.y1 = std::min<int64_t>(p.y1, size >> 16 & 0xfff);
  }

  // The colour target.
  DWORD bits = 0;
  bool rgb565 = display565;
  if (family == FAMILY_4) {
    bits = BitsOfSizeCode(R(reg::PixelSizeCode));
    rgb565 = R(reg::DitherControl) & 0x10000;
  } else {
    // Selector values from 3 up give 0 bits and so end in the error below.
    static constexpr DWORD kSelect[3] = {32, 16, 8};
    const DWORD select = R(reg::PixelSizeSelect);
    bits = select < 3 ? kSelect[select] : 0;
  }
  p.layout = TargetLayout(bits, rgb565);
  if (!p.layout.bytes) {
    *error = "3D draw with a target of " + std::to_string(bits) + " bits per pixel";
    return false;
  }
  const int64_t bytes = p.layout.bytes;
  p.mem = &in.board.frameBuffer;
  // Units differ: family 10 gives the origin in bytes and the pitch in pixels, while the others
  // give both in pixels.
  if (family == FAMILY_10) {
    p.origin = R(reg::Fam10DestOffset);
    p.pitch = int64_t{R(reg::Fam10DestPitch)} * bytes;
  } else {
    p.origin = int64_t{R(reg::TargetPixelOffset)} * bytes;
    p.pitch = int64_t{PitchPixels(R(reg::FramebufferReadControl))} * bytes;
  }
  p.write = R(reg::Reg0x157) & 1;

  // Shading.
  if (in.word & kBlockFill) {
    p.shade = Shade::BlockFill;
    p.pattern = R(reg::BlockFillColour);
  } else {
    // Family 10 has separate flat-shading bits for its set-up unit and for fetched vertices, and
    // either makes a fetched triangle flat. Walks, and the other families, go by ShadingControl,
    // where a set bit means smooth.
    bool flat;
    if (family == FAMILY_10 && in.source != From::Walk)
      flat = (R(reg::Reg0x26aSetupFamily10) & 0x40) ||
             (in.source == From::Fetched && (R(reg::Fam10FetchVertexDwords) & 0x40));
    else
      flat = !(R(reg::ShadingControl) & 2);
    p.shade = flat ? Shade::Flat : Shade::Gouraud;
    // VertexColour is slot 0's colour word, already A R G B, whereas FlatColour holds A B G R and
    // needs its red and blue swapped.
    p.flat = in.source == From::Fetched ? R(reg::VertexColour) : FromAbgr(R(reg::FlatColour));
  }

  // Depth.
  p.test = R(reg::DepthTestControl) & 1;
  p.func = static_cast<int>(R(reg::DepthTestControl) >> 4 & 7);
  p.depthWrite = R(reg::DepthWriteControl) & 1;
  // Walks deliver depth in plane units and vertex slots as 0..1, so Plot needs a different
  // conversion for each.
  p.zPlane = in.source == From::Walk;
  if (family == FAMILY_10) {
    static constexpr int kBits[4] = {16, 24, 32, 32};
    p.depthBits = kBits[R(reg::Reg0x111DepthGroup) & 3];
    p.depthBytes = p.depthBits / 8;
    p.dmem = &in.board.frameBuffer;
    p.dorigin = R(reg::Fam10DepthOffsetA);
    // The pitch shares its register with the write enable: bits 10 to 21 hold pixels, bit 0 the
    // enable.
    p.dpitch = int64_t{R(reg::DepthWriteControl) >> 10 & 0xfff} * p.depthBytes;
  } else if (family == FAMILY_1) {
    p.depthBits = 32;
    p.depthBytes = 4;
    p.dmem = &in.board.localBuffer;
    p.dorigin = int64_t{R(reg::LocalBufferOffset)} * 4;
    p.dpitch = int64_t{PitchPixels(R(reg::DepthReadControl))} * 4;
  } else {
    p.depthBits = 16;
    p.depthBytes = 2;
    p.dmem = &in.board.frameBuffer;
    p.dorigin = int64_t{R(reg::LocalBufferOffset)} * 2;
    p.dpitch = int64_t{PitchPixels(R(reg::DepthReadControl))} * 2;
  }
  if (p.shade == Shade::BlockFill) p.test = p.depthWrite = false;  // raw pixels, no pipeline

  // Texture.
  if (!(in.word & kTextured) || p.shade == Shade::BlockFill) return true;
  // Used when a texture was asked for but its layout is not handled: the primitive is still drawn,
  // in its own colours, and the count records it.
  auto untextured = [&] {
    ++counts.untextured;
    return true;
  };
  p.tmem = &in.board.frameBuffer;
  DWORD address, log2w, log2h, pitch, texelBits;
  static constexpr rr::Address kModes[4] = {rr::Address::Clamp, rr::Address::Wrap,
                                            rr::Address::Mirror, rr::Address::Wrap};
  if (family == FAMILY_4) {
    // The draw word asks for texture but the coordinate unit is off, which is treated like no
    // texture at all.
    if (!(R(reg::TexCoordControl) & 1)) return true;
    const DWORD layout = R(reg::TexLevelLayout), fetch = R(reg::TexFetchControl);
    const DWORD format = R(reg::TexelFormat);
    address = R(reg::TexLevelAddress);
    if ((address & kAgpTexels) || (layout & 0x20000)) return untextured();  // AGP, converted
    texelBits = BitsOfSizeCode(layout >> 19 & 7);
    pitch = PitchPixels(layout);
    log2w = fetch >> 9 & 0xf;
    log2h = fetch >> 13 & 0xf;
    p.mu = kModes[fetch >> 1 & 3];
    p.mv = kModes[fetch >> 3 & 3];
    const bool opaque = format & 0x10;
    // The index joins the low four bits with bit 6 moved down to bit 4, so format 0x40 selects
    // case 0x10. Bit 4 of the register is the opaque flag and stays out of the index.
    switch ((format & 0xf) | (format >> 6 & 1) << 4) {
      case 0x00: p.tlayout = opaque ? PixelLayout::Xrgb8888() : PixelLayout::Argb8888(); break;
      case 0x01: p.tlayout = opaque ? PixelLayout::Rgb555() : PixelLayout::Argb1555(); break;
      case 0x02: p.tlayout = PixelLayout::Argb4444(); break;
      case 0x05: p.tlayout = PixelLayout::Rgb332(); break;
      case 0x10: p.tlayout = PixelLayout::Rgb565(); break;
      default: return untextured();  // palettes, YUV and the rarer layouts
    }
    const DWORD field = R(reg::TexelCombineMode) >> 1 & 7;
    p.combine = field == 3 ? Combine::Decal : field == 1 ? Combine::DecalAlpha : Combine::Modulate;
    if (in.source == From::Walk) {
      p.scaleU = p.scaleV = 1.0;  // S and T count texels
      // A walk without a freshly written Q plane has S and T that are linear already; dividing
      // them by a stale Q would distort the texture.
      p.divide = in.perspective && !in.point;
    } else {
      // An S / Q of 0.03125 is thus texel 64, whatever the size of the level.
      p.scaleU = p.scaleV = 2048.0;  // S and T count 2048 texels
      p.divide = true;
    }
    // The address counts texels here, so it is scaled by their size; family 10's below is in
    // bytes.
    p.torigin = int64_t{address & 0x3fffffff} * (texelBits / 8);
  } else if (family == FAMILY_10) {
    const DWORD size = R(reg::Reg0x680Fam10Tex), filter = R(reg::Reg0x667Fam10Tex);
    if (!(size & 1)) return true;
    address = R(reg::Reg0x0a0Tex);
    if ((address & kAgpTexels) || (size & 0x1800000)) return untextured();  // AGP, palette, YUV
    // The last class, 4 bits, matches no layout chosen below, so it ends as untextured at the size
    // comparison.
    static constexpr DWORD kClassBits[4] = {8, 16, 32, 4};
    texelBits = kClassBits[size >> 9 & 3];
    pitch = R(reg::Reg0x683Fam10Tex);
    log2w = size >> 1 & 0xf;
    log2h = size >> 5 & 0xf;
    static constexpr rr::Address kModes10[4] = {rr::Address::Wrap, rr::Address::Wrap,
                                                rr::Address::Mirror, rr::Address::Clamp};
    p.mu = kModes10[filter >> 10 & 3];
    p.mv = kModes10[filter >> 12 & 3];
    switch (R(reg::Reg0x09cTexFamily1) >> 1 & 0xf) {
      case 0xA: p.tlayout = PixelLayout::Argb8888(); break;
      case 0x9: p.tlayout = PixelLayout::Xrgb8888(); break;
      case 0x6: p.tlayout = PixelLayout::Argb1555(); break;
      case 0x8: p.tlayout = PixelLayout::Argb4444(); break;
      case 0x4: p.tlayout = PixelLayout::Rgb332(); break;
      case 0x7: p.tlayout = PixelLayout::Rgb565(); break;
      default: return untextured();
    }
    // Unit 0's colour combiner: off, an operation (bits 12-15), or a
    // selection of the diffuse colour (bit 10) or the texture.
    const DWORD op = R(reg::Reg0x661Fam10Tex);
    // Bit 0 turns the combiner on and bit 11 chooses an operation over a selection. Operations 1
    // and 2 add, the others modulate: 0x1801 adds, 0x0401 keeps the diffuse colour and 0x0001
    // takes the texture.
    if (!(op & 1))
      p.combine = Combine::Diffuse;
    else if (op & 0x800)
      p.combine = (op >> 12 & 0xf) == 1 || (op >> 12 & 0xf) == 2 ? Combine::Add : Combine::Modulate;
    else
      p.combine = (op & 0x400) ? Combine::Diffuse : Combine::Decal;
    // S and T run from 0 to 1 across the level here: with log2w 6, an S / Q of 0.5 is texel 32.
    p.scaleU = std::ldexp(1.0, static_cast<int>(log2w));
    p.scaleV = std::ldexp(1.0, static_cast<int>(log2h));
    p.divide = true;
    p.torigin = address & 0x3fffffff;
  } else {
    return untextured();  // family 1's textures live in the local buffer (README)
  }
  // The texel size comes from one register and the layout from another. If they disagree,
  // addresses would be computed with the wrong stride, so the texture is left out.
  if (texelBits != p.tlayout.bytes * 8u) return untextured();
  p.tpitch = int64_t{pitch} * p.tlayout.bytes;
  p.log2w = static_cast<int>(log2w);
  p.log2h = static_cast<int>(log2h);
  const int64_t w = int64_t{1} << log2w, h = int64_t{1} << log2h;
  // Checking the whole level once lets Texel read without a test per pixel. A level that does not
  // fit stops the primitive with an error instead of falling back to plain colour.
  if (!PlaneReaches(*p.tmem, p.torigin, p.tpitch, p.tlayout.bytes, 0, 0, w, h)) {
    *error = "texture of " + std::to_string(w) + "x" + std::to_string(h) + " at " +
             Hex(static_cast<uint64_t>(p.torigin)) + ", pitch " + std::to_string(p.tpitch) +
             " bytes, reaches outside the framebuffer";
    return false;
  }
  // Set last, once every texture field is filled in and the memory is known to exist.
  p.textured = true;
  return true;
}

// Whether the pixels [x0, x1) x [y0, y1) of a prepared primitive lie in
// memory; else the chip error.
bool Reaches(const RasterUnit::Pipe& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
             std::string* error) {
  // The colour plane is checked even when colour writes are off; the depth plane just when it is
  // used.
  if (!PlaneReaches(*p.mem, p.origin, p.pitch, p.layout.bytes, x0, y0, x1, y1)) {
    *error = "3D target at framebuffer offset " + Hex(static_cast<uint64_t>(p.origin)) +
             ", pitch " + std::to_string(p.pitch) + " bytes: pixels " + std::to_string(x0) + ".." +
             std::to_string(x1 - 1) + " of lines " + std::to_string(y0) + ".." +
             std::to_string(y1 - 1) + " lie outside the framebuffer";
    return false;
  }
  if (p.DepthUsed() && !PlaneReaches(*p.dmem, p.dorigin, p.dpitch, p.depthBytes, x0, y0, x1, y1)) {
    *error = std::string("depth buffer at ") +
             (p.family == FAMILY_1 ? "local-buffer" : "framebuffer") + " offset " +
             Hex(static_cast<uint64_t>(p.dorigin)) + ", pitch " + std::to_string(p.dpitch) +
             " bytes: pixels " + std::to_string(x0) + ".." + std::to_string(x1 - 1) + " of lines " +
             std::to_string(y0) + ".." + std::to_string(y1 - 1) + " lie outside the " +
             (p.family == FAMILY_1 ? "local buffer" : "framebuffer");
    return false;
  }
  return true;
}

}  // namespace

// --- The unit ---

namespace {

void Report(Chip& chip, int& reported, const std::string& what) {
  // An empty error list means the chip's errors were cleared, so the allowance starts again.
  if (chip.errors.empty()) reported = 0;
  // The first eight errors are passed on, the ninth is replaced by a closing notice, and later
  // ones are dropped, so a broken draw loop cannot flood the list.
  if (reported++ < 8)
    chip.RasterError("rasteriser: " + what);
  else if (reported == 9)
    chip.RasterError("rasteriser: further errors not listed");
}

}  // namespace

// The box is half-open and must be clipped and non-empty. On failure the error is already
// reported, and the caller has to give up without plotting these pixels.
bool RasterUnit::Reach(Chip& chip, const Pipe& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  std::string error;
  if (Reaches(p, x0, y0, x1, y1, &error)) return true;
  Report(chip, errors_, error);
  return false;
}

// The written value is the draw word for triangles, lines and spans, and the number of further
// lines for ResumeWithShortEdge.
void RasterUnit::CoreWrite(Chip& chip, DWORD reg, DWORD value) {
  switch (reg) {
    case reg::StartTriangle: Triangle(chip, value, false); return;
    case reg::StartLine: Line(chip, value, false); return;
    case reg::StartLineReversed: Line(chip, value, true); return;
    case reg::ResumeDrawing:
      if (value & 1) LastLinePixel(chip);
      return;
    case reg::StartSpans: Spans(chip, value); return;
    case reg::ResumeWithShortEdge: Resume(chip, value); return;
    // A write to one of the Q registers marks the next walk as perspective. Spans takes the mark
    // and clears it.
    case reg::TexQStart:
    case reg::TexQStepX:
    case reg::TexQStepY: qWritten_ = true; return;
    default: break;
  }
  // Which colour register of a slot was written last.
  if (reg >= reg::VertexRed - 5 && reg < reg::VertexS) {
    // Slots are 16 registers apart, so the high part gives the slot and the low digit the kind.
    // Register 0x215 is k = 1, low = 5: slot 1 now takes its colour from the bank. Register 0x21e
    // would make it packed.
    const DWORD k = (reg - (reg::VertexRed - 5)) >> 4, low = reg & 0xf;
    if (low >= 5 && low <= 8) source_[k] = ColourSource::Bank;
    if (low == 0xe) source_[k] = ColourSource::Packed;
  } else if (reg >= reg::VertexS && reg < reg::VertexS + 0x30 && (reg & 0xf) == 0xe) {
    source_[(reg - reg::VertexS) >> 4] = ColourSource::Slot;
  }
}
// The decoding above depends on these addresses: the bank's low digits run from 5, the packed
// colour's is 0xe, and VertexS is a multiple of 16.
static_assert(reg::VertexRed == 0x205 && reg::VertexPackedColour == 0x20e &&
              reg::VertexS == 0x230 && reg::VertexColour == 0x23e);

// A fetched triangle has no StartTriangle write to carry its draw word, so it is read from the
// fetch unit's register.
void RasterUnit::FetchedTriangle(Chip& chip) {
  Triangle(chip, chip.CoreRegister(reg::Fam10FetchDrawCommand), true);
}

namespace {

// A slot's vertex: its position and values.
struct Vertex {
  int64_t x, y;  // 1/256 pixel
  Sample s;
};

uint32_t BankColour(const Chip& c, DWORD k) {
  const DWORD b = reg::VertexRed + 0x10 * k;
  // Bits 22 to 29 become the 8-bit component: 0x20000000 gives 128.
  auto part = [&](DWORD r) { return c.CoreRegister(r) >> 22 & 0xff; };
  return part(b + 3) << 24 | part(b) << 16 | part(b + 1) << 8 | part(b + 2);
}

}  // namespace

void RasterUnit::Triangle(Chip& chip, DWORD word, bool fetched) {
  // Drops what an earlier line or area walk left, so a later resume cannot continue it past this
  // triangle.
  last_.reset();
  walk_.reset();
  ++counts.primitives;
  const DWORD family = board_.board()->dwChipFamily;
  Vertex v[3];
  const DWORD perspective10 = chip.CoreRegister(reg::Reg0x26aSetupFamily10) & 0x80;
  for (DWORD k = 0; k < 3; ++k) {
    const DWORD slot = reg::VertexS + 0x10 * k;
    // A coordinate that cannot be snapped drops the whole triangle before anything is drawn; it is
    // counted but reported as no error.
    if (!rr::Snap(FloatOf(chip, slot + 0xa), &v[k].x) ||
        !rr::Snap(FloatOf(chip, slot + 0xb), &v[k].y)) {
      ++counts.dropped;
      return;
    }
    Sample& s = v[k].s;
    // source_ follows register writes seen by CoreWrite, so it says nothing about fetched
    // vertices; their colour is read from the slot.
    const ColourSource from = fetched ? ColourSource::Slot : source_[k];
    PutColour(s, from == ColourSource::Bank ? BankColour(chip, k)
                 : from == ColourSource::Packed
                     ? chip.CoreRegister(reg::VertexPackedColour + 0x10 * k)
                     : chip.CoreRegister(slot + 0xe));
    s.v[kZ] = FloatOf(chip, slot + 0xc);
    if (family == FAMILY_10) {
      const double u = FloatOf(chip, slot), t = FloatOf(chip, slot + 1);
      // The reciprocal w sits in a different register of the slot for fetched vertices than for
      // written ones.
      const double w = FloatOf(chip, fetched ? reg::Reg0x23dVertexRhw + 0x10 * k : slot + 2);
      const bool persp = perspective10 != 0;
      // Under perspective u and t are multiplied by w, since the products are linear on screen,
      // and Texel divides by Q per pixel. With u 0.5 and w 0.25, S is 0.125 and S / Q is 0.5
      // again. Otherwise Q is 1 and the division changes nothing.
      s.v[kS] = persp ? u * w : u;
      s.v[kT] = persp ? t * w : t;
      s.v[kQ] = persp ? w : 1.0;
    } else {
      s.v[kS] = FloatOf(chip, slot);
      s.v[kT] = FloatOf(chip, slot + 1);
      s.v[kQ] = FloatOf(chip, slot + 2);
    }
  }
  // Twice the signed area, in squared 1/256 pixels. It is positive for a clockwise triangle with Y
  // pointing down: (0,0), (1,0), (0,1) gives +1.
  int64_t area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
  // Culling has to come before the swap below, which makes all triangles clockwise and so loses
  // the facing.
  if (family == FAMILY_10 && (chip.CoreRegister(reg::SetupUnitControl) & kCullSign)) {
    // Bit 17 of the draw word set: counter-clockwise faces go, else clockwise ones.
    if ((word & kCullSign) ? area < 0 : area > 0) {
      ++counts.culled;
      return;
    }
  }
  // A triangle without area has no inside, and its planes would need a division by zero.
  if (area == 0) return;
  if (area < 0) {
    // Swapping two vertices with their values turns the triangle clockwise, so the edge functions
    // below are positive inside.
    std::swap(v[1], v[2]);
    area = -area;
  }

  Pipe p;
  std::string error;
  if (!Prepare({board_, chip, word, fetched ? From::Fetched : From::SetupUnit, false, false}, p,
               counts, &error)) {
    if (!error.empty()) Report(chip, errors_, error);
    return;
  }
  // The pixels whose centres the snapped triangle's box holds, clipped.
  const int64_t minX = std::min({v[0].x, v[1].x, v[2].x}),
                maxX = std::max({v[0].x, v[1].x, v[2].x});
  const int64_t minY = std::min({v[0].y, v[1].y, v[2].y}),
                maxY = std::max({v[0].y, v[1].y, v[2].y});
  // Pixel px has its centre at 256 px + 128. A box from 300 to 700 gives ceil(172 / 256) = 1 and
  // floor(572 / 256) + 1 = 3, so columns 1 and 2, whose centres are 384 and 640.
  const int64_t x0 = std::max(p.x0, CeilDiv(minX - rr::kHalfPixel, rr::kSubpixel));
  const int64_t x1 = std::min(p.x1, FloorDiv(maxX - rr::kHalfPixel, rr::kSubpixel) + 1);
  const int64_t y0 = std::max(p.y0, CeilDiv(minY - rr::kHalfPixel, rr::kSubpixel));
  const int64_t y1 = std::min(p.y1, FloorDiv(maxY - rr::kHalfPixel, rr::kSubpixel) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  // The clipped box is checked as a whole, so a triangle whose box leaves memory is not drawn at
  // all, rather than in part.
  if (!Reach(chip, p, x0, y0, x1, y1)) {
    return;
  }

  // Edge functions of the edges 0-1, 1-2, 2-0: positive inside.
  struct Edge {
    int64_t dx, dy, ax, ay;
    bool owns;
    // Exact in integers, so two triangles that share an edge compute the same value there with
    // opposite sign.
    int64_t At(int64_t x, int64_t y) const { return dx * (y - ay) - dy * (x - ax); }
  } e[3];
  for (int i = 0; i < 3; ++i) {
    const Vertex &a = v[i], &b = v[(i + 1) % 3];
    // OwnsEdge settles pixels whose centre falls exactly on an edge, from the edge's direction,
    // which is reversed in a neighbour of the same winding.
    e[i] = {b.x - a.x, b.y - a.y, a.x, a.y, rr::OwnsEdge(b.x - a.x, b.y - a.y)};
  }
  // Planes through the snapped vertices, in pixels.
  const double fx0 = v[0].x / double(rr::kSubpixel), fy0 = v[0].y / double(rr::kSubpixel);
  const double ex1 = (v[1].x - v[0].x) / double(rr::kSubpixel),
               ey1 = (v[1].y - v[0].y) / double(rr::kSubpixel);
  const double ex2 = (v[2].x - v[0].x) / double(rr::kSubpixel),
               ey2 = (v[2].y - v[0].y) / double(rr::kSubpixel);
  // The planes use the snapped positions, as the coverage does, so values and edges agree.
  const double a2 = ex1 * ey2 - ey1 * ex2;
  double ddx[kValues], ddy[kValues];
  for (int i = 0; i < kValues; ++i) {
    const double d1 = v[1].s.v[i] - v[0].s.v[i], d2 = v[2].s.v[i] - v[0].s.v[i];
    // Solves for the two gradients from the differences along two edges. For vertices (0,0),
    // (4,0), (0,2) with values 0, 8 and 6, a2 is 8, ddx is 8 * 2 / 8 = 2 and ddy is 6 * 4 / 8 = 3.
    ddx[i] = (d1 * ey2 - d2 * ey1) / a2;
    ddy[i] = (d2 * ex1 - d1 * ex2) / a2;
  }
  // Only the values the pipe uses are stepped across a span.
  int used[kValues], nUsed = 0;
  if (p.shade == Shade::Gouraud)
    for (int i : {kR, kG, kB, kA}) used[nUsed++] = i;
  if (p.DepthUsed()) used[nUsed++] = kZ;
  if (p.textured)
    for (int i : {kS, kT, kQ}) used[nUsed++] = i;
  for (int64_t y = y0; y < y1; ++y) {
    // Each edge bounds the row's span: E(px) = E(x0) - dy 256 (px - x0) must
    // be above 0, or at least 0 on an edge the triangle owns.
    const int64_t cy = rr::Centre(y), cx = rr::Centre(x0);
    int64_t from = x0, to = x1;
    for (int i = 0; i < 3 && from < to; ++i) {
      // Edge values are whole numbers, so "above 0" is the same as "at least 1".
      const int64_t f = e[i].At(cx, cy), need = e[i].owns ? 0 : 1;
      const int64_t slope = e[i].dy * rr::kSubpixel;
      // With f 1000, need 1 and slope 512, the end is x0 + floor(999 / 512) + 1 = x0 + 2: the edge
      // value is 488 at x0 + 1 and -24 at x0 + 2. A negative slope moves the start instead, and a
      // horizontal edge keeps or drops the whole row.
      if (slope > 0)
        to = std::min(to, x0 + FloorDiv(f - need, slope) + 1);
      else if (slope < 0)
        from = std::max(from, x0 + CeilDiv(need - f, -slope));
      else if (f < need)
        to = from;
    }
    if (from >= to) continue;
    Sample s;
    for (int k = 0; k < nUsed; ++k) {
      const int i = used[k];
      // Evaluated afresh at the centre of the row's first pixel, so rounding from the stepping
      // below does not build up from row to row.
      s.v[i] = v[0].s.v[i] + ddx[i] * (from + 0.5 - fx0) + ddy[i] * (y + 0.5 - fy0);
    }
    for (int64_t x = from; x < to; ++x) {
      p.Plot(x, y, s);
      for (int k = 0; k < nUsed; ++k) s.v[used[k]] += ddx[used[k]];
    }
    // Counts covered pixels, including those the depth test rejects.
    counts.pixels += static_cast<uint64_t>(to - from);
  }
}

// Draws from the first end up to, but without, the pixel at the second, which waits in last_.
// Connected lines can therefore meet without drawing the joint twice.
void RasterUnit::Line(Chip& chip, DWORD word, bool reversed) {
  last_.reset();
  walk_.reset();
  ++counts.primitives;
  double pos[2][2];
  Sample s[2];
  for (DWORD end = 0; end < 2; ++end) {
    // Reversing swaps which slot is the start, and with it which end pixel is held back.
    const DWORD k = reversed ? 1 - end : end, slot = reg::VertexS + 0x10 * k;
    int64_t sx, sy;
    if (!rr::Snap(FloatOf(chip, slot + 0xa), &sx) || !rr::Snap(FloatOf(chip, slot + 0xb), &sy)) {
      ++counts.dropped;
      return;
    }
    pos[end][0] = sx / double(rr::kSubpixel);
    pos[end][1] = sy / double(rr::kSubpixel);
    Sample& v = s[end];
    const ColourSource from = source_[k];
    PutColour(v, from == ColourSource::Bank ? BankColour(chip, k)
                 : from == ColourSource::Packed
                     ? chip.CoreRegister(reg::VertexPackedColour + 0x10 * k)
                     : chip.CoreRegister(slot + 0xe));
    // Lines come with S, T and Q as the renderers form them (times rhw
    // under perspective), on family 10 too.
    v.v[kZ] = FloatOf(chip, slot + 0xc);
    v.v[kS] = FloatOf(chip, slot);
    v.v[kT] = FloatOf(chip, slot + 1);
    v.v[kQ] = FloatOf(chip, slot + 2);
  }
  Pipe p;
  std::string error;
  if (!Prepare({board_, chip, word, From::SetupUnit, false, false}, p, counts, &error)) {
    if (!error.empty()) Report(chip, errors_, error);
    return;
  }
  const double dx = pos[1][0] - pos[0][0], dy = pos[1][1] - pos[0][1];
  // The line takes one pixel per step along its longer axis, X on a tie. The code after this
  // speaks of major and minor so that it serves both cases.
  const int major = std::fabs(dx) >= std::fabs(dy) ? 0 : 1, minor = 1 - major;
  const double a = pos[0][major], b = pos[1][major], ma = pos[0][minor], mb = pos[1][minor];
  auto at = [&](double t) {
    Sample out;
    for (int i = 0; i < kValues; ++i) out.v[i] = s[0].v[i] + (s[1].v[i] - s[0].v[i]) * t;
    return out;
  };
  // The pixels whose centres lie from a (included) to b (left out).
  const int dir = b >= a ? 1 : -1;
  // Going down from 5.2 to 2.4, first is floor(4.7) = 4 and stop is floor(1.9) = 1, so count is 3:
  // pixels 4, 3 and 2. A centre exactly on the far end is left out in both directions.
  const int64_t first = dir > 0 ? rr::FirstCentreAtOrAbove(a) : Clamp64(std::floor(a - 0.5));
  const int64_t stop = dir > 0 ? rr::FirstCentreAtOrAbove(b) : Clamp64(std::floor(b - 0.5));
  const int64_t count = (stop - first) * dir;
  const int64_t lo = major == 0 ? p.x0 : p.y0, hi = major == 0 ? p.x1 : p.y1;
  const int64_t mlo = major == 0 ? p.y0 : p.x0, mhi = major == 0 ? p.y1 : p.x1;
  // Returns true for a pixel that is merely clipped, so the line goes on, and false when memory
  // does not reach, which ends it.
  auto plot = [&](int64_t m, double t, const Sample& v) {
    const int64_t n = Clamp64(std::floor(ma + (mb - ma) * t));
    if (m < lo || m >= hi || n < mlo || n >= mhi) return true;
    const int64_t x = major == 0 ? m : n, y = major == 0 ? n : m;
    if (!Reach(chip, p, x, y, x + 1, y + 1)) {
      return false;
    }
    p.Plot(x, y, v);
    ++counts.pixels;
    return true;
  };
  if (count > 0 && b != a) {
    // Only the part inside the clip is walked.
    const StepRange r = StepsWithin(first, dir, count, lo, hi);
    for (int64_t j = r.j0; j < r.j1; ++j) {
      const int64_t m = first + j * dir;
      // Taken from the pixel's centre instead of accumulated, so cutting steps off at the clip
      // leaves the remaining pixels unchanged.
      const double t = (m + 0.5 - a) / (b - a);
      // Leaving here keeps last_ empty, so a following ResumeDrawing adds nothing to a failed
      // line.
      if (!plot(m, t, at(t))) return;
    }
  }
  // ResumeDrawing adds the pixel at the end.
  last_ = std::make_unique<LastPixel>();
  last_->pipe = p;
  // A line of zero length plots nothing in the loop but still leaves this pixel, so ResumeDrawing
  // can show it as a dot.
  const int64_t m = dx == 0 && dy == 0 ? rr::FirstCentreAtOrAbove(b) : stop;
  const int64_t n = Clamp64(std::floor(mb));
  last_->x = major == 0 ? m : n;
  last_->y = major == 0 ? n : m;
  last_->s = s[1];
}

// Position and clip are tested here because Line and Spans store the end pixel unclipped.
void RasterUnit::LastLinePixel(Chip& chip) {
  if (!last_) return;
  // Copied out before the reset, so a second ResumeDrawing finds nothing and the pixel is drawn at
  // most once.
  const LastPixel l = *last_;
  last_.reset();
  const Pipe& p = l.pipe;
  if (l.x < p.x0 || l.x >= p.x1 || l.y < p.y0 || l.y >= p.y1) return;
  if (!Reach(chip, p, l.x, l.y, l.x + 1, l.y + 1)) return;
  p.Plot(l.x, l.y, l.s);
  ++counts.pixels;
}

namespace {

// The lines [j0, j1) of a walk part whose rows lie in [y0, y1): row of line
// k is (startY + k yStep) >> 16.
void RowRange(int64_t startY, int64_t yStep, int64_t k0, int64_t lines, int64_t y0, int64_t y1,
              int64_t* j0, int64_t* j1) {
  int64_t lo = 0, hi = lines;
  if (yStep > 0) {
    // Row y0 is reached once startY + k yStep is at least y0 * 65536, hence the division rounded
    // up. Subtracting k0 turns a line of the walk into a line of this part.
    lo = std::max(lo, CeilDiv(y0 * 65536 - startY, yStep) - k0);
    hi = std::min(hi, CeilDiv(y1 * 65536 - startY, yStep) - k0);
  } else if (yStep < 0) {
    // Going up, a row is below y1 strictly after the crossing, hence floor plus 1. From 10.5 in
    // steps of -1 with rows [4, 8), the range is floor(2.5) + 1 = 3 to floor(6.5) + 1 = 7, which
    // are rows 7 to 4.
    lo = std::max(lo, FloorDiv(startY - y1 * 65536, -yStep) + 1 - k0);
    hi = std::min(hi, FloorDiv(startY - y0 * 65536, -yStep) + 1 - k0);
  } else {
    // With no vertical step the lines share one row, so they are kept or dropped together.
    const int64_t row = startY >> 16;
    if (row < y0 || row >= y1) hi = 0;
  }
  *j0 = lo;
  *j1 = std::max(lo, hi);
}

}  // namespace

void RasterUnit::Spans(Chip& chip, DWORD word) {
  last_.reset();
  walk_.reset();
  // Taken and cleared ahead of the return below, so a Q plane written before a 2D walk does not
  // make a later 3D walk perspective.
  const bool perspective = qWritten_;
  qWritten_ = false;
  if (!(word & kDirect3D)) return;  // the 2D engine's (engine2d.h)
  ++counts.primitives;
  auto R = [&](DWORD r) { return chip.CoreRegister(r); };
  const bool point = word & kPoint;
  Pipe p;
  std::string error;
  if (!Prepare({board_, chip, word, From::Walk, perspective, point}, p, counts, &error)) {
    if (!error.empty()) Report(chip, errors_, error);
    return;
  }
  double plane[kValues][3];
  ReadPlanes(chip, plane);
  const double x = static_cast<int32_t>(R(reg::EdgeLongX)) / 65536.0;
  const double y = static_cast<int32_t>(R(reg::EdgeStartY)) / 65536.0;
  auto value = [&](double t) {
    Sample s;
    // The X step is left out: points and lines stay on the boundary the planes start from, so
    // values change by the line step alone.
    for (int i = 0; i < kValues; ++i) s.v[i] = plane[i][0] + plane[i][2] * t;
    return s;
  };
  // Follows the same convention as the plot lambda in Line: false means memory does not reach and
  // the walk must stop.
  auto one = [&](int64_t px, int64_t py, const Sample& s) {
    if (px < p.x0 || px >= p.x1 || py < p.y0 || py >= p.y1) return true;
    if (!Reach(chip, p, px, py, px + 1, py + 1)) {
      return false;
    }
    p.Plot(px, py, s);
    ++counts.pixels;
    return true;
  };

  if (point) {
    // The pixel of a one-pixel line from (x, y) to (x, y + 1).
    one(Clamp64(std::floor(x)), rr::FirstCentreAtOrAbove(y), value(0));
    return;
  }
  if (word & kArea) {
    walk_ = std::make_unique<Walk>();
    Walk& w = *walk_;
    w.pipe = p;
    w.longX = x;
    w.longStep = static_cast<int32_t>(R(reg::EdgeLongXStep)) / 65536.0;
    w.startY = static_cast<int32_t>(R(reg::EdgeStartY));
    w.yStep = static_cast<int32_t>(R(reg::EdgeYStep));
    w.lines = 0;
    memcpy(w.plane, plane, sizeof plane);
    // The first part runs through the same code as later ones. Resume may reset walk_, so w must
    // not be used after this call.
    Resume(chip, R(reg::EdgeLineCount));
    return;
  }

  // A line: EdgeLineCount steps from (x, y), one pixel a step along the
  // axis that moves by a whole pixel.
  const double sx = static_cast<int32_t>(R(reg::EdgeLongXStep)) / 65536.0;
  const double sy = static_cast<int32_t>(R(reg::EdgeYStep)) / 65536.0;
  // Caps the steps, so a wild register value cannot stall the loop or push the end pixel far away.
  const int64_t steps = std::min<int64_t>(R(reg::EdgeLineCount), kMaxWalk);
  // No movement means no direction to step in and a division by zero below, so the start pixel is
  // drawn alone.
  if (sx == 0 && sy == 0) {
    one(Clamp64(std::floor(x)), rr::FirstCentreAtOrAbove(y), value(0));
    return;
  }
  const int major = std::fabs(sx) >= std::fabs(sy) ? 0 : 1;
  const double a = major == 0 ? x : y, ma = major == 0 ? y : x;
  const double step = major == 0 ? sx : sy, mstep = major == 0 ? sy : sx;
  const int dir = step > 0 ? 1 : -1;
  const int64_t first = dir > 0 ? rr::FirstCentreAtOrAbove(a) : Clamp64(std::floor(a - 0.5));
  // From a = 2.25 with step 1, the first centre is 2.5 and lead is 0.25. The minor position and
  // the values are taken at lead + j, so they belong to pixel centres rather than to the raw
  // start.
  const double lead = (first + 0.5 - a) * dir / std::fabs(step);  // steps to the first centre
  auto pixel = [&](int64_t j, const Sample& s) {
    const int64_t m = first + j * dir;
    const int64_t n = Clamp64(std::floor(ma + (lead + j) * mstep));
    return one(major == 0 ? m : n, major == 0 ? n : m, s);
  };
  const int64_t lo = major == 0 ? p.x0 : p.y0, hi = major == 0 ? p.x1 : p.y1;
  const StepRange r = StepsWithin(first, dir, steps, lo, hi);
  for (int64_t j = r.j0; j < r.j1; ++j)
    if (!pixel(j, value(lead + j))) return;
  last_ = std::make_unique<LastPixel>();
  last_->pipe = p;
  const int64_t m = first + steps * dir;
  const int64_t n = Clamp64(std::floor(ma + (lead + steps) * mstep));
  last_->x = major == 0 ? m : n;
  last_->y = major == 0 ? n : m;
  last_->s = value(lead + steps);
}

// Walks the next count lines between the stored long edge and a short edge read now from the
// registers. Without a stored walk the command does nothing.
void RasterUnit::Resume(Chip& chip, DWORD count) {
  if (!walk_) return;
  Walk& w = *walk_;
  const Pipe& p = w.pipe;
  const double shortX = static_cast<int32_t>(chip.CoreRegister(reg::EdgeShortX)) / 65536.0;
  const double shortStep = static_cast<int32_t>(chip.CoreRegister(reg::EdgeShortXStep)) / 65536.0;
  const int64_t k0 = w.lines;
  // Advanced before the returns below, so a part that is clipped away still moves the next part to
  // its proper line.
  w.lines += count;
  int64_t j0, j1;
  RowRange(w.startY, w.yStep, k0, count, p.y0, p.y1, &j0, &j1);
  // Measured after clipping, so a long walk mostly outside the clip is accepted. A runaway one is
  // discarded, and its later parts are then ignored.
  if (j1 - j0 > kMaxWalk) {
    Report(chip, errors_,
           "edge walk of " + std::to_string(j1 - j0) + " lines in the clip: a runaway walk");
    walk_.reset();
    return;
  }
  if (j0 >= j1) return;
  // Both edges are sampled at the middle of a line, but the long edge counts from the start of the
  // walk and the short edge from the start of this part.
  auto longAt = [&](int64_t j) { return w.longX + (k0 + j + 0.5) * w.longStep; };
  auto shortAt = [&](int64_t j) { return shortX + (j + 0.5) * shortStep; };
  // The box of the part's pixels, clipped, for the memory check.
  const double left = std::min({longAt(j0), longAt(j1 - 1), shortAt(j0), shortAt(j1 - 1)});
  const double right = std::max({longAt(j0), longAt(j1 - 1), shortAt(j0), shortAt(j1 - 1)});
  const int64_t bx0 = std::max(p.x0, rr::FirstCentreAtOrAbove(left));
  const int64_t bx1 = std::min(p.x1, rr::FirstCentreAtOrAbove(right));
  // The shift rounds down for negative positions too. The walk may go upwards, so the two rows are
  // put in order for the check.
  const int64_t ra = (w.startY + (k0 + j0) * w.yStep) >> 16,
                rb = (w.startY + (k0 + j1 - 1) * w.yStep) >> 16;
  // Nothing of this part is visible, but the walk is kept, because the next short edge may bring
  // it into the clip.
  if (bx0 >= bx1) return;
  if (!Reach(chip, p, bx0, std::min(ra, rb), bx1, std::max(ra, rb) + 1)) {
    walk_.reset();
    return;
  }
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t k = k0 + j;
    const int64_t row = (w.startY + k * w.yStep) >> 16;
    const double lx = longAt(j), sx = shortAt(j), kc = k + 0.5;
    // A centre on the left edge is in and one on the right edge is out, so areas sharing an edge
    // do not overlap. Taking the smaller and larger X lets the long edge be on either side.
    const int64_t from = std::max(p.x0, rr::FirstCentreAtOrAbove(std::min(lx, sx)));
    const int64_t to = std::min(p.x1, rr::FirstCentreAtOrAbove(std::max(lx, sx)));
    for (int64_t px = from; px < to; ++px) {
      // The distance from the long edge grows in both directions, as the X step expects. With the
      // edge at 10.0 and the span to its left, pixel 7 is 2.5 away.
      const double d = std::fabs(px + 0.5 - lx);
      Sample s;
      for (int i = 0; i < kValues; ++i)
        s.v[i] = w.plane[i][0] + w.plane[i][2] * kc + w.plane[i][1] * d;
      p.Plot(px, row, s);
      ++counts.pixels;
    }
  }
}

}  // namespace sim
