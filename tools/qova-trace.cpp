// qova-trace: prints a command trace written by the simulation.
//
//   qova-trace [--reads] FILE          the trace, packets expanded, named
//   qova-trace lookup REG VALUE        one register: REG is a name, a core
//                                      register number or @window-offset
//   qova-trace tag WORD                what a command word means as a tag
//
// Numbers are read as the tool prints them: hexadecimal, with or without
// 0x (014, 0x14, @0028, @0x28).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "sim/tracefile.h"

namespace {

const char kUsage[] =
    "usage: qova-trace [--reads] FILE     prints a trace that qova-demo --trace or a test\n"
    "                                     wrote: every register write with its source and\n"
    "                                     name, packets expanded (--reads: the reads too)\n"
    "       qova-trace lookup REG VALUE   one register and a value: REG is a name\n"
    "                                     (RasterOptions), a core register number (014) or\n"
    "                                     a window offset (@0028)\n"
    "       qova-trace tag WORD           what a command word means as a tag\n"
    "       qova-trace --help             this text\n"
    "Numbers are hexadecimal, as the trace prints them, with or without 0x.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The hexadecimal digits of a number as the tool prints it (0x optional),
// or empty when `s` is not one.
std::string HexDigits(const std::string& s) {
  const std::string digits =
      s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? s.substr(2) : s;
  if (digits.empty() || digits.size() > 8 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return {};
  return digits;
}

bool Number(const std::string& s, DWORD* v) {
  const std::string digits = HexDigits(s);
  if (digits.empty()) return false;
  *v = static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

// REG as the register table's lookup reads it: names as they are, numbers
// and window offsets in hexadecimal.
std::string RegisterArgument(const std::string& reg) {
  const bool window = !reg.empty() && reg[0] == '@';
  const std::string digits = HexDigits(window ? reg.substr(1) : reg);
  if (digits.empty()) return reg;
  return (window ? "@0x" : "0x") + digits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  DWORD value = 0;
  if (first == "lookup") {
    if (argc != 4) return Usage();
    if (!Number(argv[3], &value)) {
      std::fprintf(stderr, "qova-trace: %s is not a hexadecimal value\n", argv[3]);
      return 2;
    }
    const std::string text = sim::LookupRegister(RegisterArgument(argv[2]), value);
    if (text.empty()) {
      std::fprintf(stderr, "qova-trace: no register %s in the register table\n", argv[2]);
      return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (first == "tag") {
    if (argc != 3) return Usage();
    if (!Number(argv[2], &value)) {
      std::fprintf(stderr, "qova-trace: %s is not a hexadecimal command word\n", argv[2]);
      return 2;
    }
    std::printf("%s\n", sim::DescribeTag(value).c_str());
    return 0;
  }
  sim::DecodeOptions options;
  int i = 1;
  if (first == "--reads") {
    options.reads = true;
    ++i;
  }
  if (i + 1 != argc || argv[i][0] == '-') return Usage();
  const char* path = argv[i];
  struct stat st;
  if (stat(path, &st) != 0) {
    std::fprintf(stderr, "qova-trace: cannot open %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "qova-trace: cannot read %s: %s\n", path, std::strerror(EISDIR));
    return 1;
  }
  errno = 0;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "qova-trace: cannot open %s: %s\n", path,
                 std::strerror(errno ? errno : EIO));
    return 1;
  }
  std::string error;
  if (!sim::DecodeTrace(in, std::cout, options, &error)) {
    std::fprintf(stderr, "qova-trace: %s: %s\n", path, error.c_str());
    return 1;
  }
  return 0;
}
