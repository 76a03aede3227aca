/*
 * Writes a world's chip traces as text and turns such text back into readable register activity.
 * Decoding runs line by line: event fields are parsed first, then command words from FIFO and DMA
 * events pass through a packet decoder that lives across lines, so event order matters. Separate
 * lookups answer for a single register or tag word, using the same register tables and tag
 * decoding.
 */
#include "sim/tracefile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/mmio.h"
#include "sim/board.h"
#include "sim/chip.h"
#include "sim/world.h"

namespace sim {

namespace {

// Each number brings its own leading blank, so the caller puts the result straight after a word:
// FAM_1 and FAM_10 together give " 1 10", no known bit gives " none".
std::string Families(DWORD f) {
  std::string s;
  if (f & FAM_1) s += " 1";
  if (f & FAM_4) s += " 4";
  if (f & FAM_10) s += " 10";
  return s.empty() ? " none" : s;
}

// The whole string must be consumed, so "12g" fails; on failure *v keeps its old value.
bool ParseHex(const std::string& s, DWORD* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const unsigned long x = strtoul(s.c_str(), &end, 16);
  if (*end != 0) return false;
  *v = static_cast<DWORD>(x);
  return true;
}

// Base 0 lets the prefix choose: "48" and "0x30" both give 48, while "010" is octal and gives 8.
bool ParseNumber(const std::string& s, DWORD* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const unsigned long x = strtoul(s.c_str(), &end, 0);
  if (*end != 0) return false;
  *v = static_cast<DWORD>(x);
  return true;
}

std::string Line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The buffer limits a result to 255 characters; longer text is cut, so long output has to be
// joined from several calls.
std::string Line(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Expands command words into lines, one decoder per board so packets
// continue across batches in program order.
void PrintWords(std::ostream& out, PacketDecoder& dec, const std::vector<DWORD>& words,
                const char* source, unsigned long long tick) {
  for (DWORD w : words) {
    const PacketDecoder::Step s = dec.Feed(w);
    // Words of a hold or burst packet are indented under its tag line; an
    // ordinary tag/data pair is one line.
    const bool pair = s.tag.mode == 0 && s.tag.words == 1;
    switch (s.kind) {
      case PacketDecoder::Step::Malformed:
        out << Line("%8llu %-6s MALFORMED %08x\n", tick, source, w);
        break;
      case PacketDecoder::Step::Tag:
        // A one-word hold prints nothing here because its write line already shows the register. A
        // hold of three words prints this line and then three indented writes.
        if (s.tag.mode == 0 && !pair)
          out << Line("%8llu %-6s hold %03x x%u\n", tick, source, s.tag.reg, s.tag.words);
        else if (s.tag.mode == 2)
          out << Line("%8llu %-6s burst %03x mask %04x: %u words\n", tick, source,
                      s.tag.reg & TAG_GROUP_MASK, s.tag.field, s.tag.words);
        break;
      case PacketDecoder::Step::Write:
        out << Line("%8llu %-6s %s%03x %-24s = %08x\n", tick, source, pair ? "" : "  ", s.reg,
                    CoreRegisterName(s.reg).c_str(), w);
        break;
    }
  }
}

}  // namespace

void WriteTraceHeader(std::ostream& out) { out << "# qova trace 1\n"; }

void WriteTraceFile(std::ostream& out, const World& world) {
  WriteTraceHeader(out);
  for (size_t i = 0; i < world.boards.size(); ++i)
    world.boards[i]->chip->WriteTrace(out, static_cast<int>(i));
}

// Stops at the first unreadable line; whatever was decoded before it has already gone to `out`.
bool DecodeTrace(std::istream& in, std::ostream& out, const DecodeOptions& options,
                 std::string* error) {
  std::string line;
  if (!std::getline(in, line) || line.rfind("# qova trace", 0) != 0) {
    *error = "not a qova trace (no \"# qova trace\" header)";
    return false;
  }
  PacketDecoder dec;
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    if (line.rfind("board ", 0) == 0) {
      // A fresh decoder keeps a packet left unfinished on one board from swallowing the first
      // words of the next.
      dec = PacketDecoder();
      out << "== " << line << "\n";
      continue;
    }
    std::istringstream fields(line);
    std::string kind;
    unsigned long long tick = 0;
    fields >> kind >> tick;
    if (!fields || kind.size() != 1) {
      *error = "line " + std::to_string(number) + ": not a trace event";
      return false;
    }
    std::string rest, a, b;
    // Takes the rest of the line; no words at all is fine, but one that isn't hexadecimal fails
    // the event.
    auto words = [&](std::vector<DWORD>* v) {
      std::string w;
      DWORD x;
      while (fields >> w) {
        if (!ParseHex(w, &x)) return false;
        v->push_back(x);
      }
      return true;
    };
    DWORD x = 0, y = 0;
    std::vector<DWORD> ws;
    // Inside the cases, `continue` moves on to the next trace line, while `break` drops to the
    // error return below the switch.
    switch (kind[0]) {
      case 'M':
      case 'E':
        std::getline(fields >> std::ws, rest);
        out << Line("%8llu %-6s %s\n", tick, kind[0] == 'M' ? "------" : "ERROR", rest.c_str());
        continue;
      case 'F':
        // The offset is checked but not printed.
        if (!(fields >> a) || !ParseHex(a, &x) || !words(&ws)) break;
        PrintWords(out, dec, ws, "FIFO", tick);
        continue;
      case 'D':
        if (!(fields >> a >> b) || !ParseHex(a, &x) || !words(&ws)) break;
        out << Line("%8llu %-6s fetch %zu dwords at %08x%s\n", tick, "DMA", ws.size(), x,
                    b == "1" ? " (interrupt side)" : "");
        PrintWords(out, dec, ws, "DMA", tick);
        continue;
      case 'W':
      case 'R':
        if (!(fields >> a >> b) || !ParseHex(a, &x) || !ParseHex(b, &y)) break;
        // Skipped only after both fields parsed, so a damaged read line is an error even when
        // reads are hidden.
        if (kind[0] == 'R' && !options.reads) continue;
        // Core registers lie 8 bytes apart from RW_CoreRegs: a write at RW_CoreRegs + 0x18 is
        // shown as register 003. Reads keep their window offset.
        if (kind[0] == 'W' && x >= RW_CoreRegs && (x - RW_CoreRegs) % 8 == 0)
          out << Line("%8llu %-6s %03x %-24s = %08x\n", tick, "direct", (x - RW_CoreRegs) / 8,
                      CoreRegisterName((x - RW_CoreRegs) / 8).c_str(), y);
        else
          out << Line("%8llu %-6s @%04x %-23s %s %08x\n", tick, kind[0] == 'W' ? "direct" : "read",
                      x, WindowRegisterName(x).c_str(), kind[0] == 'W' ? "=" : "->", y);
        continue;
      default: break;
    }
    *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
    return false;
  }
  return true;
}

std::string LookupRegister(const std::string& reg, DWORD value) {
  DWORD n;
  if (!reg.empty() && reg[0] == '@') {
    if (!ParseNumber(reg.substr(1), &n)) return {};
    // Offsets of core registers recurse with the plain register number, which has no '@', so the
    // recursion ends there.
    if (n >= RW_CoreRegs && (n - RW_CoreRegs) % 8 == 0 && (n - RW_CoreRegs) / 8 < CORE_REG_COUNT)
      return LookupRegister(std::to_string((n - RW_CoreRegs) / 8), value);
    const RegisterInfo* w = FindWindowRegister(n);
    if (!w) return {};
    return Line("@%04x %s = %08x (%u)", n, w->name, value, value);
  }
  const RegisterInfo* r = nullptr;
  if (ParseNumber(reg, &n)) {
    r = FindCoreRegister(n);
  } else {
    for (const RegisterInfo& c : kCoreRegisters)
      if (reg == c.name) r = &c;
    // A window match returns at once, so it wins over a core register of the same name found
    // above.
    for (const RegisterInfo& w : kWindowRegisters)
      if (reg == w.name) return LookupRegister(Line("@%u", w.number), value);
  }
  if (!r) return {};
  return Line("%03x %s = %08x (%u), families%s, window offset %04x", r->number, r->name, value,
              value, Families(r->families).c_str(), CoreRegOffset(r->number));
}

std::string DescribeTag(DWORD word) {
  const CommandTag t = DecodeTag(word);
  if (!t.valid)
    return Line(
        "%08x: malformed (%s)", word,
        (t.mode == 1 || t.mode == 3) ? (t.mode == 1 ? "mode 1" : "mode 3") : "bits 11-13 set");
  if (t.mode == 0)
    return Line("%08x: hold, %u word%s for %03x %s", word, t.words, t.words == 1 ? "" : "s", t.reg,
                CoreRegisterName(t.reg).c_str());
  std::string s = Line("%08x: burst over group %03x, %u word%s:", word, t.reg & TAG_GROUP_MASK,
                       t.words, t.words == 1 ? "" : "s");
  // Appending register by register keeps a long burst clear of the length limit in Line.
  for (DWORD i = 0; i < t.words; ++i)
    s += Line(" %03x %s", t.Register(i), CoreRegisterName(t.Register(i)).c_str());
  return s;
}

}  // namespace sim
