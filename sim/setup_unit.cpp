#include "sim/setup_unit.h"

#include <bit>

#include "core/cmdstream.h"
#include "sim/chip.h"

namespace sim {

bool IsSetupDrawCommand(DWORD reg) {
  return reg == reg::StartTriangle || reg == reg::StartLine || reg == reg::StartLineReversed;
}

DrawnPrimitive CapturePrimitive(const Chip& chip, DWORD command, DWORD word) {
  DrawnPrimitive p{};
  p.command = command;
  p.word = word;
  auto f = [&](DWORD r) { return std::bit_cast<float>(chip.CoreRegister(r)); };
  for (DWORD k = 0; k < 3; ++k) {
    const DWORD s = reg::VertexS + 0x10 * k, b = reg::VertexRed + 0x10 * k;
    SlotContents& c = p.slot[k];
    c.s = f(s);
    c.t = f(s + 1);
    c.q = f(s + 2);
    c.specular = f(s + 3);
    c.fog = f(s + 9);
    c.x = f(s + 0xa);
    c.y = f(s + 0xb);
    c.z = f(s + 0xc);
    c.colour = chip.CoreRegister(s + 0xe);
    c.red = chip.CoreRegister(b);
    c.green = chip.CoreRegister(b + 1);
    c.blue = chip.CoreRegister(b + 2);
    c.alpha = chip.CoreRegister(b + 3);
    c.fogValue = chip.CoreRegister(b + 4);
    c.packed = chip.CoreRegister(b + 9);
  }
  p.flatColour = chip.CoreRegister(reg::FlatColour);
  p.blockFillColour = chip.CoreRegister(reg::BlockFillColour);
  return p;
}

}  // namespace sim
