// The benchmarks' harness and their one output format: blocks, each headed
// by what it measures, of rows that give a name, the time per operation,
// the command words one operation writes (where known) and, for the rows
// that have one, the floor beside it and the ratio of the two:
//
//   == The command writer on a simulated board, DMA path
//      (what the times include)
//     16-pair batch                             123.45 ns/batch      32 words
//     Blt fill 32x32                             13.54 ns/run        32 words  floor 15.34 ns ratio
//     0.88
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The width of the name column: every row's name fits it.
constexpr size_t kNameWidth = 40;

// What the simulated-board blocks say of their times.
inline constexpr const char* kSimulatedChip =
    "on the simulated board: each time includes the simulated chip decoding every word the "
    "driver hands it, so it bounds the driver's own time from above; no floor beside it "
    "(qova-bench-standin times the driver alone)";

// A block's heading: what it measures, and a note on how, wrapped.
inline void Block(const std::string& title, const std::string& note = {}) {
  std::printf("\n== %s\n", title.c_str());
  size_t at = 0;
  while (at < note.size()) {
    size_t end = note.size();
    if (end - at > 92) {
      end = note.rfind(' ', at + 92);
      if (end == std::string::npos || end <= at) end = at + 92;
    }
    std::printf("   %s\n", note.substr(at, end - at).c_str());
    at = end < note.size() && note[end] == ' ' ? end + 1 : end;
  }
}

// A row name longer than its column is a mistake in the benchmark.
inline void CheckName(const std::string& name) {
  if (name.size() <= kNameWidth) return;
  std::fprintf(stderr, "bench: the row name \"%s\" is longer than its column (%zu)\n", name.c_str(),
               kNameWidth);
  std::exit(2);
}

// One row: words 0 when not known, floorNs below 0 when the row has none.
inline void PrintRow(const std::string& name, double ns, const char* unit, unsigned words,
                     double floorNs = -1) {
  CheckName(name);
  char line[256];
  int n = std::snprintf(line, sizeof line, "  %-*s %10.2f ns/%-6s %12s",
                        static_cast<int>(kNameWidth), name.c_str(), ns, unit,
                        words ? (std::to_string(words) + " words").c_str() : "");
  if (floorNs >= 0 && n > 0 && static_cast<size_t>(n) < sizeof line)
    std::snprintf(line + n, sizeof line - n, "  floor %8.2f ns  ratio %5.2f", floorNs,
                  ns / floorNs);
  std::string text = line;
  text.erase(text.find_last_not_of(' ') + 1);  // a row without words ends at its time
  std::printf("%s\n", text.c_str());
}

// Runs a body in growing batches until it has taken at least the minimum
// time, then prints its row: the time per operation (and the words one
// operation writes, when given). Returns the time in nanoseconds.
template <typename Body>
double Run(const char* name, const char* unit, unsigned words, Body body, double minSeconds = 0.3) {
  CheckName(name);
  using Clock = std::chrono::steady_clock;
  unsigned long long iterations = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (unsigned long long i = 0; i < iterations; ++i) body();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s >= minSeconds || iterations >= (1ull << 40)) {
      const double ns = s * 1e9 / iterations;
      PrintRow(name, ns, unit, words);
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
#include <functional>
#include <vector>

namespace bench {

class FloorTable {
 public:
  // The ring the floors store into: [begin, end).
  FloorTable(uint32_t* begin, uint32_t* end) : begin_(begin), end_(end), cursor_(begin) {}

  // The block the rows added next belong to, and a note printed before
  // the next row.
  void Block(std::string title, std::string note = {}) {
    heading_ = std::move(title);
    headingNote_ = std::move(note);
    note_.clear();  // a note left by rows QOVA_BENCH_ROWS dropped
  }
  void Note(std::string text) { note_ = std::move(text); }

  // A row: `op` writes `words` command words each time it runs.
  template <typename Op>
  void Add(std::string name, unsigned words, Op op) {
    CheckName(name);
    // QOVA_BENCH_ROWS=text keeps only the rows whose name contains it.
    const char* only = std::getenv("QOVA_BENCH_ROWS");
    if (only && name.find(only) == std::string::npos) return;
    Row r;
    r.heading = std::move(heading_);
    r.headingNote = std::move(headingNote_);
    r.note = std::move(note_);
    heading_.clear(), headingNote_.clear(), note_.clear();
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
      if (!r.heading.empty()) bench::Block(r.heading, r.headingNote);
      if (!r.note.empty()) std::printf("   %s\n", r.note.c_str());
      PrintRow(r.name, Median(r.ns), "run", r.words, Median(r.floorNs));
    }
  }

 private:
  struct Row {
    std::string heading, headingNote, note;  // printed before the row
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
  std::string heading_, headingNote_, note_;
};

}  // namespace bench
