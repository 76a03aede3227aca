#include "sim/engine2d.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cmdstream.h"
#include "core/mmio.h"
#include "sim/board.h"
#include "sim/chip.h"

namespace sim {

DWORD PitchPixels(DWORD code) {
  DWORD pixels = 0;
  for (DWORD i = 0; i < 3; ++i) {
    const DWORD c = (code >> (3 * i)) & 7;
    if (c) pixels += 1u << (c + 4);
  }
  return pixels;
}

DWORD BitsOfSizeCode(DWORD code) {
  static constexpr DWORD kBits[] = {8, 16, 32, 4, 24};
  return code < 5 ? kBits[code] : 0;
}

namespace {

constexpr DWORD kDrawArea = 0x40;
constexpr DWORD kDrawBlockFill = 0x8;
constexpr DWORD kReadEnable = 0x200;
constexpr DWORD kPacked = 0x80000;
constexpr DWORD kPatched = 0x2040000;
// Longest line or walk the engine takes; a longer one is a runaway value.
constexpr int64_t kMaxSpan = 8192;

int64_t Signed16_16(DWORD v) { return static_cast<int32_t>(v) >> 16; }

// One side of a walk: pixel index i lies at byte origin + i * bits / 8.
class Plane {
 public:
  Plane(Region& fb, DWORD bits) : fb_(fb), bits_(bits) {}

  bool Read(int64_t i, DWORD* v) const {
    BYTE* p;
    if (!At(i, &p)) return false;
    if (bits_ == 4) {
      *v = (i & 1) ? *p >> 4 : *p & 0xF;
    } else {
      *v = 0;
      memcpy(v, p, bits_ / 8);
    }
    return true;
  }
  bool Write(int64_t i, DWORD v) const {
    BYTE* p;
    if (!At(i, &p)) return false;
    if (bits_ == 4)
      *p = (i & 1) ? static_cast<BYTE>((*p & 0x0F) | (v & 0xF) << 4)
                   : static_cast<BYTE>((*p & 0xF0) | (v & 0xF));
    else
      memcpy(p, &v, bits_ / 8);
    return true;
  }
  // The bytes of a dword pattern that fall on pixel i.
  DWORD Pattern(int64_t i, DWORD pattern) const {
    if (bits_ == 4) return pattern >> (4 * (i & 7)) & 0xF;
    const int64_t byte = i * (bits_ / 8);
    DWORD v = 0;
    for (DWORD k = 0; k < bits_ / 8; ++k)
      v |= (pattern >> (8 * ((byte + k) & 3)) & 0xFF) << (8 * k);
    return v;
  }

 private:
  bool At(int64_t i, BYTE** p) const {
    const int64_t byte = bits_ == 4 ? i >> 1 : i * (bits_ / 8);
    const DWORD n = bits_ == 4 ? 1 : bits_ / 8;
    if (i < 0 || byte < 0 || static_cast<uint64_t>(byte) + n > fb_.size) return false;
    *p = fb_.data + byte;
    return true;
  }
  Region& fb_;
  DWORD bits_;
};

// One rectangle walk of a plain area command: fill or copy, on one plane.
struct WalkSetup {
  Region* memory;
  const char* memoryName;
  DWORD bits;
  bool copy;
  int64_t readPitch, writePitch;
  int64_t origin;        // pixel index of the write side's (0, 0)
  int64_t sourceOffset;  // pixels from a written pixel to its source
  int64_t phase;         // packed copies: the read's shift
  bool packed;           // the x edges count dwords, WordSpanBounds limits the pixels
  bool block;            // the fill writes a dword pattern
  DWORD colour;
};

void RunWalk(Chip& chip, const WalkSetup& w) {
  // The x range and direction of every line.
  const int64_t x0 = Signed16_16(chip.CoreRegister(reg::EdgeLongX));
  const int64_t x1 = Signed16_16(chip.CoreRegister(reg::EdgeShortX));
  const bool backward = x0 > x1;
  int64_t lo = backward ? x1 : x0, hi = backward ? x0 : x1;
  if (w.packed) {
    const DWORD perDword = w.bits == 24 ? 1 : 32 / w.bits;
    const DWORD span = chip.CoreRegister(reg::WordSpanBounds);
    const int64_t a = span & 0xFFFF, b = (span >> 16) & 0x1FFF;
    lo = std::max<int64_t>(lo * perDword, std::min(a, b));
    hi = std::min<int64_t>(hi * perDword, std::max(a, b));
  }
  const int64_t lines = chip.CoreRegister(reg::EdgeLineCount);
  if (hi - lo > kMaxSpan || lines > kMaxSpan || x0 < -kMaxSpan || x1 < -kMaxSpan) {
    chip.errors.push_back("2D engine: runaway walk (x " + std::to_string(x0) + ".." +
                          std::to_string(x1) + ", " + std::to_string(lines) + " lines)");
    return;
  }
  const int64_t y0 = Signed16_16(chip.CoreRegister(reg::EdgeStartY));
  const int64_t dy = Signed16_16(chip.CoreRegister(reg::EdgeYStep));

  Plane plane(*w.memory, w.bits);
  for (int64_t n = 0, y = y0; n < lines; ++n, y += dy) {
    for (int64_t k = 0; k < hi - lo; ++k) {
      const int64_t x = backward ? hi - 1 - k : lo + k;
      const int64_t to = w.origin + y * w.writePitch + x;
      DWORD v = 0;
      bool ok;
      if (w.copy) {
        ok = plane.Read(w.origin + w.sourceOffset + y * w.readPitch + x - w.phase, &v) &&
             plane.Write(to, v);
      } else {
        v = w.block ? plane.Pattern(to, w.colour) : w.colour;
        ok = plane.Write(to, v);
      }
      if (!ok) {
        chip.errors.push_back("2D engine: " + std::string(w.copy ? "copy" : "fill") +
                              " reaches outside the " + w.memoryName + " at line " +
                              std::to_string(y) + ", x " + std::to_string(x));
        return;
      }
    }
  }
}

void Walk(Board& board, Chip& chip) {
  const DWORD command = chip.CoreRegister(reg::StartSpans);
  // Only plain area walks: textured, host-data and 3D spans are other units.
  if (!(command & kDrawArea) || (command & ~(kDrawArea | kDrawBlockFill))) return;
  const DWORD bits = BitsOfSizeCode(chip.CoreRegister(reg::PixelSizeCode));
  if (!bits) {
    chip.errors.push_back("2D engine: walk with pixel size code " +
                          Hex(chip.CoreRegister(reg::PixelSizeCode)));
    return;
  }
  const DWORD readControl = chip.CoreRegister(reg::FramebufferReadControl);
  const bool copy = readControl & kReadEnable;
  const DWORD writeControl = copy ? chip.CoreRegister(reg::Reg0x15dReadControl) : readControl;
  if (copy && ((readControl | writeControl) & kPatched)) {
    chip.Marker("2D engine: patched-layout copy (not simulated)");
    return;
  }
  WalkSetup w{};
  w.memory = &board.frameBuffer;
  w.memoryName = "framebuffer";
  w.bits = bits;
  w.copy = copy;
  w.packed = copy && (readControl & kPacked);
  w.readPitch = PitchPixels(readControl);
  w.writePitch = PitchPixels(writeControl);
  w.origin = chip.CoreRegister(reg::WriteBaseOffset);
  if (bits == 4) w.origin *= 2;  // a 4-bit origin counts bytes
  w.sourceOffset = static_cast<int32_t>(chip.CoreRegister(reg::CopySourceOffset));
  w.phase = w.packed ? (readControl >> 20) & 7 : 0;
  if (w.phase >= 4) w.phase -= 8;
  w.block = command & kDrawBlockFill;
  w.colour = chip.CoreRegister(w.block ? reg::BlockFillColour : reg::FillColour);
  RunWalk(chip, w);
}

// The 2D engine's pixel size on families 1 and 10: PixelSizeSelect holds
// 2 - the size code (32, 16 or 8 bits); device 1 reads it from the
// framebuffer read mode (bit 2: 8 bits, bit 1: 16 bits, neither: 32).
DWORD PixelBits1And10(Board& board, Chip& chip) {
  if (board.board()->dwDeviceId == 1) {
    const DWORD mode = board.WindowRead(RW_FbReadMode);
    return (mode & 4) ? 8 : (mode & 2) ? 16 : 32;
  }
  static constexpr DWORD kBits[] = {32, 16, 8};
  const DWORD select = chip.CoreRegister(reg::PixelSizeSelect);
  return select < 3 ? kBits[select] : 0;
}

// Family 1: a plain area walk writes the framebuffer while Reg0x157 enables
// it (FramebufferReadControl: pitch code, 0x200 copy from CopySourceOffset
// pixels away, WriteBaseOffset the origin), or the local buffer in 32-bit
// units while it is off and DepthWriteControl is on (DepthReadControl:
// pitch code in units, 0x200 copy from Reg0x112 units away, else fill with
// Reg0x135; LocalBufferOffset the origin). Walks with the texel test on
// (keyed copies) are left at register level.
void Walk1(Board& board, Chip& chip) {
  constexpr DWORD kCopyMode = 0x40000;
  const DWORD command = chip.CoreRegister(reg::StartSpans);
  if (!(command & kDrawArea) || (command & ~(kDrawArea | kDrawBlockFill | kCopyMode))) return;
  if (chip.CoreRegister(reg::Reg0x1e3TexelControl) != 0) {
    chip.Marker("2D engine: keyed walk (not simulated)");
    return;
  }
  WalkSetup w{};
  if (chip.CoreRegister(reg::Reg0x157) & 1) {
    w.bits = PixelBits1And10(board, chip);
    if (!w.bits) {
      chip.errors.push_back("2D engine: walk with pixel size select " +
                            Hex(chip.CoreRegister(reg::PixelSizeSelect)));
      return;
    }
    const DWORD readControl = chip.CoreRegister(reg::FramebufferReadControl);
    w.memory = &board.frameBuffer;
    w.memoryName = "framebuffer";
    w.copy = readControl & kReadEnable;
    w.readPitch = w.writePitch = PitchPixels(readControl);
    w.origin = chip.CoreRegister(reg::WriteBaseOffset);
    w.sourceOffset = static_cast<int32_t>(chip.CoreRegister(reg::CopySourceOffset));
    w.block = command & kDrawBlockFill;
    w.colour = chip.CoreRegister(w.block ? reg::BlockFillColour : reg::FillColour);
  } else if (chip.CoreRegister(reg::DepthWriteControl) & 1) {
    const DWORD readControl = chip.CoreRegister(reg::DepthReadControl);
    w.memory = &board.localBuffer;
    w.memoryName = "local buffer";
    w.bits = 32;
    w.copy = readControl & kReadEnable;
    w.readPitch = w.writePitch = PitchPixels(readControl);
    w.origin = chip.CoreRegister(reg::LocalBufferOffset);
    w.sourceOffset = static_cast<int32_t>(chip.CoreRegister(reg::Reg0x112));
    w.colour = chip.CoreRegister(reg::Reg0x135);
  } else {
    return;  // nothing enabled for writing
  }
  RunWalk(chip, w);
}

// Family 10: writing Fam10RectSize starts its operation on the rectangle at
// Fam10RectOrigin (y << 16 | x), width bits 0-11, height bits 16-27: a fill
// with the BlockFillColour pattern, or a copy from the source plane
// (Fam10SourceOffset bytes, Fam10SourcePitch pixels) at the pixel
// Reg0x5e2Fam10 (signed y << 16 | x) away. The unit orders a copy from the
// side its source lies on, so an overlapping copy keeps its source. The
// destination plane is Fam10DestOffset bytes, Fam10DestPitch pixels; a keyed
// copy (texel test on) and the upload are left at register level.
void Rect10(Board& board, Chip& chip) {
  const DWORD size = chip.CoreRegister(reg::Fam10RectSize);
  const DWORD op = size & 0x3000F000;
  const bool copy = op == 0x3000C000;
  if (op != 0x30000000 && !copy) return;
  if (copy && chip.CoreRegister(reg::Reg0x1e3TexelControl) != 0) {
    chip.Marker("2D engine: keyed rectangle copy (not simulated)");
    return;
  }
  const DWORD bits = PixelBits1And10(board, chip);
  if (!bits) {
    chip.errors.push_back("2D engine: rectangle with pixel size select " +
                          Hex(chip.CoreRegister(reg::PixelSizeSelect)));
    return;
  }
  const int64_t bpp = bits / 8;
  const int64_t w = size & 0xFFF, h = (size >> 16) & 0xFFF;
  const DWORD origin = chip.CoreRegister(reg::Fam10RectOrigin);
  const int64_t ox = origin & 0xFFFF, oy = origin >> 16;
  const int64_t dstBase = chip.CoreRegister(reg::Fam10DestOffset);
  const int64_t dstPitch = chip.CoreRegister(reg::Fam10DestPitch);
  const int64_t srcBase = chip.CoreRegister(reg::Fam10SourceOffset);
  const int64_t srcPitch = chip.CoreRegister(reg::Fam10SourcePitch);
  const DWORD delta = chip.CoreRegister(reg::Reg0x5e2Fam10);
  const int64_t dx = static_cast<int16_t>(delta & 0xFFFF), dy = static_cast<int16_t>(delta >> 16);
  const DWORD pattern = chip.CoreRegister(reg::BlockFillColour);
  Region& fb = board.frameBuffer;
  auto inside = [&](int64_t byte) {
    return byte >= 0 && static_cast<uint64_t>(byte + bpp) <= fb.size;
  };
  const bool upward = copy && dy < 0, leftward = copy && dx < 0;
  for (int64_t j = 0; j < h; ++j) {
    const int64_t y = oy + (upward ? h - 1 - j : j);
    for (int64_t i = 0; i < w; ++i) {
      const int64_t x = ox + (leftward ? w - 1 - i : i);
      const int64_t to = dstBase + (y * dstPitch + x) * bpp;
      const int64_t from = srcBase + ((y + dy) * srcPitch + x + dx) * bpp;
      if (!inside(to) || (copy && !inside(from))) {
        chip.errors.push_back(std::string("2D engine: rectangle ") + (copy ? "copy" : "fill") +
                              " reaches outside the framebuffer at line " + std::to_string(y) +
                              ", x " + std::to_string(x));
        return;
      }
      if (copy) {
        memmove(fb.data + to, fb.data + from, static_cast<size_t>(bpp));
      } else {
        for (int64_t k = 0; k < bpp; ++k)
          fb.data[to + k] = static_cast<BYTE>(pattern >> (8 * ((to + k) & 3)));
      }
    }
  }
}

}  // namespace

void Engine2DWrite(Board& board, Chip& chip, DWORD reg) {
  const DWORD family = board.board()->dwChipFamily;
  if (reg == reg::StartSpans && family == FAMILY_4) Walk(board, chip);
  if (reg == reg::StartSpans && family == FAMILY_1) Walk1(board, chip);
  if (reg == reg::Fam10RectSize && family == FAMILY_10) Rect10(board, chip);
}

}  // namespace sim
