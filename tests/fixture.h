// A simulated board with the library freshly loaded, and helpers to drive
// the driver the way the runtimes do.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/blocks.h"
#include "core/globals.h"
#include "driver/entry.h"
#include "sim/chip.h"
#include "tools/common/load.h"

// The Direct3D context record's alternate magic, one bit off
// D3DCONTEXT_MAGIC. The driver never writes it and takes no record holding
// it for a live one, nor turns such a record back into a live one.
constexpr DWORD kAltContextMagic = 0xD3D00000u;

// The "untouched" sentinel: what a test stores in a result field (a result
// code or a returned word) before a call, to see whether the driver wrote
// it. It reads as an HRESULT or as a DWORD, whichever the field is; no
// result code and no word the driver returns in the tests' requests is
// this value.
struct Untouched {
  static constexpr DWORD kBits = 0xDEADBEEFu;
  constexpr operator DWORD() const { return kBits; }
  constexpr operator HRESULT() const { return static_cast<HRESULT>(kBits); }
  friend constexpr bool operator==(Untouched, DWORD v) { return v == kBits; }
  friend constexpr bool operator==(Untouched, HRESULT v) {
    return v == static_cast<HRESULT>(kBits);
  }
  friend void PrintTo(Untouched, std::ostream* os) { *os << "untouched (0xdeadbeef)"; }
};
inline constexpr Untouched kUntouched;
static_assert(HRESULT{kUntouched} == static_cast<HRESULT>(0xDEADBEEFu) &&
              DWORD{kUntouched} == 0xDEADBEEFu);

// A record the runtime asks GetDriverInfo for, as it asks: the request names
// the block and the record's size; `answer`, when given, receives the
// result code.
template <typename Record>
Record DriverInfo(DriverBlock* block, const GUID& guid, HRESULT* answer = nullptr) {
  Record record{};
  DDHAL_GETDRIVERINFODATA q{};
  q.dwSize = sizeof q;
  q.guidInfo = guid;
  q.dwExpectedSize = sizeof record;
  q.lpvData = &record;
  q.dwContext = static_cast<DWORD>(reinterpret_cast<uintptr_t>(block));
  block->ddHalInfo.GetDriverInfo(&q);
  if (answer) *answer = q.ddRVal;
  return record;
}

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::FreshMachine(); }
  // A test fails when a chip saw what a real chip would choke on: malformed
  // command words, an input-FIFO overrun, a bad DMA fetch, a hang the
  // watchdog ended, words past the end of a buffer or block.
  void TearDown() override {
    auto& boards = world().boards;
    for (size_t i = 0; i < boards.size(); ++i) {
      sim::Chip& c = *boards[i]->chip;
      c.CheckSentinels();
      EXPECT_TRUE(c.errors.empty()) << "board " << i << ":\n"
                                    << c.ErrorReport() << "trace tail:\n"
                                    << c.Tail();
    }
    sim::World::Get().Reset();
  }

  sim::World& world() { return sim::World::Get(); }
  sim::Board& AddBoard(const sim::BoardConfig& config) { return world().AddBoard(config); }
  std::string KeyPath(const sim::BoardConfig& c) const {
    return "SOFTWARE\\" + c.registryKey + "\\DirectX";
  }
  void SetSetting(const sim::BoardConfig& c, const std::string& name, const std::string& text) {
    world().SetText(KeyPath(c), name, text);
  }
  // Adds the board and runs DriverInit for its first display.
  DriverBlock* Init(const sim::BoardConfig& config) {
    sim::Board& b = AddBoard(config);
    return DriverInit(b.contexts[0]);
  }
  // The chip of a board, or of the board a block belongs to.
  sim::Chip& ChipOf(size_t board = 0) { return *world().boards[board]->chip; }
  sim::Chip& ChipOf(const DriverBlock* block) { return *world().BoardOf(block->lpBoard)->chip; }
  static sim::BoardConfig Family(DWORD family, DWORD device) {
    sim::BoardConfig c;
    c.family = family;
    c.deviceId = device;
    return c;
  }
};
