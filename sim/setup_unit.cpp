/*
 * Turns the chip's registers into primitives in two ways: a draw command's registers are copied
 * into a record, and an indexed fetch first fills the slot registers itself and then goes through
 * the same copy. The registers are the state both share, so a slot word that no route names keeps
 * whatever was last written there.
 */
#include "sim/setup_unit.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "core/cmdstream.h"
#include "sim/board.h"
#include "sim/chip.h"

namespace sim {

bool IsSetupDrawCommand(DWORD reg) {
  return reg == reg::StartTriangle || reg == reg::StartLine || reg == reg::StartLineReversed;
}

// Slot k's registers lie 0x10 x k above slot 0's, for the vertex words and the colour bank alike.
// Float words are reinterpreted bit for bit, not converted; colour words stay raw.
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
    c.rhw = f(s + 0xd);
    c.extra = chip.CoreRegister(s + 0xf);
  }
  p.flatColour = chip.CoreRegister(reg::FlatColour);
  p.blockFillColour = chip.CoreRegister(reg::BlockFillColour);
  return p;
}

std::string FetchIndexedList(const Board& board, Chip& chip, DWORD count) {
  const DWORD dwords = chip.CoreRegister(reg::Fam10FetchVertexDwords) & 0x3f;
  const DWORD vertexBase = chip.CoreRegister(reg::Fam10FetchVertexBase);
  const DWORD indexBase = chip.CoreRegister(reg::Fam10FetchIndexBase);
  if (dwords == 0) return "vertex-array fetch with 0 dwords per vertex";
  if (count % 3)
    return "vertex-array fetch of " + std::to_string(count) + " indices: not whole triangles";
  const FLATPTR ip = board.PhysToLinear(indexBase, count * 2);
  if (!ip)
    return "index fetch of " + std::to_string(count) + " indices at " + HexDigits(indexBase) +
           " outside the memory the chip can reach";
  // All eight routes are checked, even when a vertex has fewer dwords, and before any slot is
  // written. The mask ignores the low four bits, which pick the word inside the slot.
  DWORD route[8];
  for (DWORD d = 0; d < 8; ++d) {
    route[d] = chip.CoreRegister(reg::Fam10VertexRoute0 + d);
    if ((route[d] & 0x7f0) != reg::VertexS)
      return "vertex route " + std::to_string(d) + " names " + HexDigits(route[d], 3) +
             ", not a register of vertex slot 0";
  }
  for (DWORD i = 0; i < count; ++i) {
    WORD index;
    std::memcpy(&index, reinterpret_cast<const void*>(ip + 2 * i), 2);
    // The stride is the full vertex size: with 10 dwords, index 3 lies 120 bytes past the base,
    // though only the first eight dwords have a route.
    const DWORD at = vertexBase + DWORD{index} * 4 * dwords;
    const FLATPTR vp = board.PhysToLinear(at, 4 * dwords);
    if (!vp)
      return "vertex fetch of index " + std::to_string(index) + " at " + HexDigits(at) +
             " outside the memory the chip can reach";
    const DWORD slot = i % 3;
    for (DWORD d = 0; d < 8 && d < dwords; ++d) {
      DWORD value;
      std::memcpy(&value, reinterpret_cast<const void*>(vp + 4 * d), 4);
      chip.SetCoreRegister(route[d] + 0x10 * slot, value);
    }
    if (slot == 2) {
      // Each triangle is logged and drawn as soon as slot 2 is filled, so an error at a later
      // index leaves the earlier triangles in place.
      chip.primitives.push_back(CapturePrimitive(chip, reg::StartTriangle,
                                                 chip.CoreRegister(reg::Fam10FetchDrawCommand)));
      chip.raster.FetchedTriangle(chip);
    }
  }
  return {};
}

}  // namespace sim
