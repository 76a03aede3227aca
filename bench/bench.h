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

// --- Rows beside their floors ---
//
// A row is one driver operation that writes a known number of command words;
// its floor is a bare loop storing the same number of 32-bit words into the
// same ring, one store per word. Rows and floors are timed in short samples,
// interleaved round by round (the machines are shared and noisy), and each
// row prints its median, its floor's median and their ratio.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

class FloorTable {
 public:
  // The ring the floors store into: [begin, end).
  FloorTable(uint32_t* begin, uint32_t* end) : begin_(begin), end_(end), cursor_(begin) {}

  // A row: `op` writes `words` command words each time it runs.
  template <typename Op>
  void Add(std::string name, unsigned words, Op op) {
    // QOVA_BENCH_ROWS=text keeps only the rows whose name contains it.
    const char* only = std::getenv("QOVA_BENCH_ROWS");
    if (only && name.find(only) == std::string::npos) return;
    Row r;
    r.name = std::move(name);
    r.words = words;
    r.op = [op](unsigned reps) mutable {
      const auto t0 = std::chrono::steady_clock::now();
      for (unsigned i = 0; i < reps; ++i) op();
      return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
          .count();
    };
    // One sampling loop for every floor: the floors differ in the word
    // count only, not in the code that times them.
    r.floor = [this, words](unsigned reps) { return FloorSample(words, reps); };
    rows_.push_back(std::move(r));
  }

  // Times every row and its floor `rounds` times in samples of about
  // `sampleNs`, then prints one line per row.
  void Run(unsigned rounds = 1001, double sampleNs = 20000) {
    for (Row& r : rows_) {
      r.reps = Calibrate(r.op, sampleNs);
      r.floorReps = Calibrate(r.floor, sampleNs);
    }
    for (unsigned warm = 0; warm < 50; ++warm) Round(false, warm);
    for (unsigned round = 0; round < rounds; ++round) Round(true, round);
    for (Row& r : rows_) {
      const double row = Median(r.ns), floor = Median(r.floorNs);
      std::printf("%-24s %8.2f ns  floor %7.2f ns  %4u words  ratio %.2f\n", r.name.c_str(), row,
                  floor, r.words, row / floor);
    }
  }

 private:
  struct Row {
    std::string name;
    unsigned words = 0;
    std::function<double(unsigned)> op, floor;  // total ns of n runs
    unsigned reps = 1, floorReps = 1;
    std::vector<double> ns, floorNs;  // per run, one per sample
  };

  __attribute__((noinline, aligned(64))) double FloorSample(unsigned words, unsigned reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < reps; ++i) Floor(words);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }

  // One store per word, the one bound test per batch a writer makes. The
  // loop is unrolled so that its counting does not hide in the floor. The
  // function starts on a 64-byte line, so that its loop sits the same way
  // in every build (its speed moved by some percent with the size of
  // unrelated code before it). A row
  // longer than the ring is stored in passes of the ring, as its writer
  // fills the ring sub-buffer after sub-buffer.
  __attribute__((noinline, aligned(64))) void Floor(unsigned words) {
    const unsigned ring = static_cast<unsigned>(end_ - begin_);
    do {
      const unsigned n = words < ring ? words : ring;
      uint32_t* p = cursor_;
      if (static_cast<unsigned>(end_ - p) < n) p = begin_;
      volatile uint32_t* q = p;
#pragma GCC unroll 8
      for (unsigned i = 0; i < n; ++i) q[i] = i;
      cursor_ = p + n;
      words -= n;
    } while (words);
  }

  // The runs per sample that take about sampleNs, measured once the row is
  // warm (its first runs touch fresh pages of the ring).
  static unsigned Calibrate(const std::function<double(unsigned)>& f, double sampleNs) {
    f(4096);
    unsigned reps = 16;
    for (;;) {
      const double ns = f(reps);
      if (ns >= sampleNs / 4 || reps >= (1u << 24)) {
        const double per = ns / reps;
        return std::max(1u, static_cast<unsigned>(sampleNs / (per > 0 ? per : 1)));
      }
      reps *= 4;
    }
  }

  void Round(bool keep, unsigned round) {
    for (Row& r : rows_) {
      // Alternate which of the two goes first.
      const bool rowFirst = round % 2 == 0;
      double a = 0, b = 0;
      if (rowFirst)
        a = r.op(r.reps), b = r.floor(r.floorReps);
      else
        b = r.floor(r.floorReps), a = r.op(r.reps);
      if (keep) {
        r.ns.push_back(a / r.reps);
        r.floorNs.push_back(b / r.floorReps);
      }
    }
  }

  static double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }

  uint32_t* begin_;
  uint32_t* end_;
  uint32_t* cursor_;
  std::vector<Row> rows_;
};

}  // namespace bench
