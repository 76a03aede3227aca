// A simulated board with the library freshly loaded, and helpers to drive
// the driver the way the runtimes do.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/blocks.h"
#include "core/globals.h"
#include "core/startup.h"
#include "tools/common/load.h"

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::FreshMachine(); }
  void TearDown() override { sim::World::Get().Reset(); }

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
  static sim::BoardConfig Family(DWORD family, DWORD device) {
    sim::BoardConfig c;
    c.family = family;
    c.deviceId = device;
    return c;
  }
};
