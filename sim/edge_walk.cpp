#include "sim/edge_walk.h"

#include <cmath>

#include "core/cmdstream.h"
#include "sim/chip.h"

namespace sim {
namespace {

constexpr double kOne16 = 65536.0;

int64_t Fixed16(DWORD w) { return static_cast<int32_t>(w); }
// A 24-bit plane word (sign in bit 23) with `fraction` bits.
double Plane24(DWORD w, int fraction) {
  const int32_t v = static_cast<int32_t>(w << 8) >> 8;
  return std::ldexp(static_cast<double>(v), -fraction);
}
double Plane32(DWORD w, int fraction) {
  return std::ldexp(static_cast<double>(static_cast<int32_t>(w)), -fraction);
}
// A 32.16 pair: the integer part, then the fraction in bits 16-31.
double Pair32_16(DWORD high, DWORD low) {
  return static_cast<double>(static_cast<int32_t>(high)) + (low >> 16) / kOne16;
}

// The first register of each plane (Start, then StepX, StepY) in the order
// of WalkValues, and how its words read.
enum class Format { Colour, Depth, Fog, Texel, Q };
struct PlaneRegs {
  DWORD start;
  Format format;
};
constexpr PlaneRegs kPlanes[9] = {
    {reg::RedStart, Format::Colour},      {reg::GreenStart, Format::Colour},
    {reg::BlueStart, Format::Colour},     {reg::AlphaStart, Format::Colour},
    {reg::DepthStartHigh, Format::Depth}, {reg::FogStart, Format::Fog},
    {reg::TexSStart, Format::Texel},      {reg::TexTStart, Format::Texel},
    {reg::TexQStart, Format::Q},
};
static_assert(reg::RedStepY == reg::RedStart + 2 && reg::DepthStepYLow == reg::DepthStartHigh + 5 &&
              reg::FogStepY == reg::FogStart + 2 && reg::TexQStepY == reg::TexQStart + 2);

double PlaneWord(const Chip& chip, const PlaneRegs& p, DWORD i) {
  switch (p.format) {
    case Format::Colour: return Plane24(chip.CoreRegister(p.start + i), 15);
    case Format::Fog: return Plane24(chip.CoreRegister(p.start + i), 22);
    case Format::Texel: return Plane32(chip.CoreRegister(p.start + i), 20);
    case Format::Q: return Plane32(chip.CoreRegister(p.start + i), 30);
    case Format::Depth:
      return Pair32_16(chip.CoreRegister(p.start + 2 * i), chip.CoreRegister(p.start + 2 * i + 1));
  }
  return 0;
}

}  // namespace

void EdgeWalkUnit::CoreWrite(const Chip& chip, DWORD reg, DWORD value) {
  if (reg == reg::StartSpans) {
    walk_.word = value;
    walk_.flatColour = chip.CoreRegister(reg::FlatColour);
    walk_.blockFillColour = chip.CoreRegister(reg::BlockFillColour);
    walk_.longX = Fixed16(chip.CoreRegister(reg::EdgeLongX));
    walk_.longStep = Fixed16(chip.CoreRegister(reg::EdgeLongXStep));
    walk_.startY = Fixed16(chip.CoreRegister(reg::EdgeStartY));
    walk_.yStep = Fixed16(chip.CoreRegister(reg::EdgeYStep));
    walk_.parts.assign(1, {Fixed16(chip.CoreRegister(reg::EdgeShortX)),
                           Fixed16(chip.CoreRegister(reg::EdgeShortXStep)),
                           chip.CoreRegister(reg::EdgeLineCount)});
    for (DWORD k = 0; k < 9; ++k)
      for (DWORD i = 0; i < 3; ++i) walk_.plane[k][i] = PlaneWord(chip, kPlanes[k], i);
    started_ = true;
    walks.push_back(Outline());
  } else if (reg == reg::ResumeWithShortEdge && started_) {
    walk_.parts.push_back({Fixed16(chip.CoreRegister(reg::EdgeShortX)),
                           Fixed16(chip.CoreRegister(reg::EdgeShortXStep)), value});
    // The last entry is this walk's, unless the log was cleared since it
    // started.
    if (!walks.empty())
      walks.back() = Outline();
    else
      walks.push_back(Outline());
  }
}

WalkedPrimitive EdgeWalkUnit::Outline() const {
  const Walk& w = walk_;
  WalkedPrimitive p{};
  p.word = w.word;
  p.flatColour = w.flatColour;
  p.blockFillColour = w.blockFillColour;
  p.parts = static_cast<DWORD>(w.parts.size());

  // The boundary the walk starts from: a walk upward begins below its first
  // line. Positions in 16.16 units as doubles: exact for any real walk, and
  // no overflow for a runaway count.
  const double y0 = static_cast<double>(w.startY - (w.yStep < 0 ? w.yStep : 0));
  auto longAt = [&](double k) { return static_cast<double>(w.longX) + w.longStep * k; };
  auto corner = [&](double x, double k) {
    WalkVertex v;
    v.x = x / kOne16;
    v.y = (y0 + w.yStep * k) / kOne16;
    const double d = std::fabs(x - longAt(k)) / kOne16;
    double* out[9] = {&v.at.red, &v.at.green, &v.at.blue, &v.at.alpha, &v.at.depth,
                      &v.at.fog, &v.at.s,     &v.at.t,    &v.at.q};
    for (DWORD i = 0; i < 9; ++i) *out[i] = w.plane[i][0] + w.plane[i][2] * k + w.plane[i][1] * d;
    return v;
  };
  auto apart = [](double a, double b) { return std::fabs(a - b) >= kOne16; };

  // Around the outline: the long edge's start, the short edge's parts,
  // then the long edge's end.
  const double longX = static_cast<double>(w.longX);
  p.vertices.push_back(corner(longX, 0));
  double k = 0, shortX = 0;  // lines walked; where the short edge ended
  for (size_t i = 0; i < w.parts.size(); ++i) {
    const Part& part = w.parts[i];
    const double start = static_cast<double>(part.shortX);
    // The first part's start counts apart from the long edge's; a resumed
    // part's start is a corner (the middle vertex), with the walked end of
    // the part before it when the two lie a pixel or more apart.
    if (i == 0) {
      if (apart(start, longX)) p.vertices.push_back(corner(start, 0));
    } else {
      if (apart(shortX, start)) p.vertices.push_back(corner(shortX, k));
      p.vertices.push_back(corner(start, k));
    }
    k += part.lines;
    shortX = start + static_cast<double>(part.shortStep) * part.lines;
  }
  if (apart(shortX, longAt(k))) p.vertices.push_back(corner(shortX, k));
  p.vertices.push_back(corner(longAt(k), k));
  p.lines = k < 4294967296.0 ? static_cast<DWORD>(k) : 0xffffffffu;
  return p;
}

}  // namespace sim
