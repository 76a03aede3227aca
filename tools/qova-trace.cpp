// qova-trace: prints a command trace written by the simulation.
//
//   qova-trace [--reads] FILE          the trace, packets expanded, named
//   qova-trace lookup REG VALUE        one register: REG is a name, a core
//                                      register number or @window-offset
//   qova-trace tag WORD                what a command word means as a tag
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "sim/tracefile.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qova-trace [--reads] FILE\n"
               "       qova-trace lookup REG VALUE\n"
               "       qova-trace tag WORD\n");
  return 2;
}

bool Number(const char* s, DWORD* v) {
  char* end = nullptr;
  const unsigned long x = std::strtoul(s, &end, 0);
  if (!*s || *end) return false;
  *v = static_cast<DWORD>(x);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string first = argv[1];
  DWORD value = 0;
  if (first == "lookup") {
    if (argc != 4 || !Number(argv[3], &value)) return Usage();
    const std::string text = sim::LookupRegister(argv[2], value);
    if (text.empty()) {
      std::fprintf(stderr, "qova-trace: no register %s in the register table\n", argv[2]);
      return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (first == "tag") {
    if (argc != 3 || !Number(argv[2], &value)) return Usage();
    std::printf("%s\n", sim::DescribeTag(value).c_str());
    return 0;
  }
  sim::DecodeOptions options;
  int i = 1;
  if (first == "--reads") {
    options.reads = true;
    ++i;
  }
  if (i + 1 != argc) return Usage();
  std::ifstream in(argv[i]);
  if (!in) {
    std::fprintf(stderr, "qova-trace: cannot open %s\n", argv[i]);
    return 1;
  }
  std::string error;
  if (!sim::DecodeTrace(in, std::cout, options, &error)) {
    std::fprintf(stderr, "qova-trace: %s: %s\n", argv[i], error.c_str());
    return 1;
  }
  return 0;
}
