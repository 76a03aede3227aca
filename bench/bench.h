// A minimal benchmark harness: runs a body in growing batches until it has
// taken at least the minimum time, then prints the time per operation.
#pragma once

#include <chrono>
#include <cstdio>

namespace bench {

// Returns the time per operation in nanoseconds.
template <typename Body>
double Run(const char* name, const char* unit, Body body, double minSeconds = 0.3) {
  using Clock = std::chrono::steady_clock;
  unsigned long long iterations = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (unsigned long long i = 0; i < iterations; ++i) body();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s >= minSeconds || iterations >= (1ull << 40)) {
      const double ns = s * 1e9 / iterations;
      std::printf("%-44s %12.1f ns/%s  (%llu runs)\n", name, ns, unit, iterations);
      return ns;
    }
    iterations *= s < minSeconds / 16 ? 8 : 2;
  }
}

}  // namespace bench
