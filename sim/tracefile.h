// The trace file: what the simulated chips saw, written by the simulation
// (qova-demo --trace, tests) and printed by qova-trace with the names of the
// register table.
//
// Format, one event per line after the "# qova trace 1" header:
//   board <index> family <f> device <id>
//   M <tick> <text>                       a driver entry (busy-flag marker)
//   F <tick> <offset> <words...>          command words handed to the FIFO
//   D <tick> <physical> <by> <words...>   a DMA fetch (by: 1 interrupt side)
//   W <tick> <offset> <value>             a direct register write
//   R <tick> <offset> <value>             a register read
//   E <tick> <text>                       an error the chip recorded
// Numbers are hexadecimal except ticks and <by>.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "platform/win32/win32.h"

namespace sim {

class World;

void WriteTraceFile(std::ostream& out, const World& world);
void WriteTraceHeader(std::ostream& out);

struct DecodeOptions {
  bool reads = false;  // also print register reads
};

// Prints a trace file: hold and burst packets expanded, each register write
// with its source and name. False (and a message in error) for a file that
// is not a trace.
bool DecodeTrace(std::istream& in, std::ostream& out, const DecodeOptions& options,
                 std::string* error);

// One register and value as the decoder names them. reg: a name from the
// table, a core register number, or @offset for a window offset. Empty when
// the register is unknown.
std::string LookupRegister(const std::string& reg, DWORD value);
// What a command word means as a tag.
std::string DescribeTag(DWORD word);

}  // namespace sim
