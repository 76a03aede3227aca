#include "sim/engine2d.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cmdstream.h"
#include "sim/board.h"
#include "sim/chip.h"

namespace sim {

namespace {

constexpr DWORD kDrawArea = 0x40;
constexpr DWORD kDrawBlockFill = 0x8;
constexpr DWORD kReadEnable = 0x200;
constexpr DWORD kPacked = 0x80000;
constexpr DWORD kPatched = 0x2040000;
// Longest line or walk the engine takes; a longer one is a runaway value.
constexpr int64_t kMaxSpan = 8192;

// Pixels of a pitch code: three 3-bit partial products in bits 0-8.
DWORD PitchPixels(DWORD code) {
  DWORD pixels = 0;
  for (DWORD i = 0; i < 3; ++i) {
    const DWORD c = (code >> (3 * i)) & 7;
    if (c) pixels += 1u << (c + 4);
  }
  return pixels;
}

int64_t Signed16_16(DWORD v) { return static_cast<int32_t>(v) >> 16; }

DWORD BitsOfSizeCode(DWORD code) {
  static constexpr DWORD kBits[] = {8, 16, 32, 4, 24};
  return code < 5 ? kBits[code] : 0;
}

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

std::string Hex(DWORD v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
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
  const bool packed = copy && (readControl & kPacked);
  const int64_t readPitch = PitchPixels(readControl);
  const int64_t writePitch = PitchPixels(writeControl);
  int64_t origin = chip.CoreRegister(reg::WriteBaseOffset);
  if (bits == 4) origin *= 2;  // a 4-bit origin counts bytes
  const int64_t sourceOffset = static_cast<int32_t>(chip.CoreRegister(reg::CopySourceOffset));
  int64_t phase = packed ? (readControl >> 20) & 7 : 0;
  if (phase >= 4) phase -= 8;

  // The x range and direction of every line.
  const int64_t x0 = Signed16_16(chip.CoreRegister(reg::EdgeLongX));
  const int64_t x1 = Signed16_16(chip.CoreRegister(reg::EdgeShortX));
  const bool backward = x0 > x1;
  int64_t lo = backward ? x1 : x0, hi = backward ? x0 : x1;
  if (packed) {
    const DWORD perDword = bits == 24 ? 1 : 32 / bits;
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
  const bool block = command & kDrawBlockFill;
  const DWORD colour = chip.CoreRegister(block ? reg::BlockFillColour : reg::FillColour);

  Plane plane(board.frameBuffer, bits);
  for (int64_t n = 0, y = y0; n < lines; ++n, y += dy) {
    for (int64_t k = 0; k < hi - lo; ++k) {
      const int64_t x = backward ? hi - 1 - k : lo + k;
      const int64_t to = origin + y * writePitch + x;
      DWORD v = 0;
      bool ok;
      if (copy) {
        ok = plane.Read(origin + sourceOffset + y * readPitch + x - phase, &v) && plane.Write(to, v);
      } else {
        v = block ? plane.Pattern(to, colour) : colour;
        ok = plane.Write(to, v);
      }
      if (!ok) {
        chip.errors.push_back("2D engine: " + std::string(copy ? "copy" : "fill") +
                              " reaches outside the framebuffer at line " + std::to_string(y) +
                              ", x " + std::to_string(x));
        return;
      }
    }
  }
}

}  // namespace

void Engine2DWrite(Board& board, Chip& chip, DWORD reg) {
  if (reg == reg::StartSpans && board.board()->dwChipFamily == FAMILY_4) Walk(board, chip);
}

}  // namespace sim
