// The Direct3D part of the demo: a small scene drawn on a render target
// through the HAL's entries as the runtime calls them: execute buffers
// (RenderState, RenderPrimitive), DrawPrimitive (DrawOnePrimitive,
// DrawOneIndexedPrimitive) where the family has them, and Clear where it
// has one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "platform/ddk/blt.h"
#include "sim/board.h"
#include "sim/surfaces.h"

namespace tools {

// What a stage of the demo did, for its lines and the board's verdict.
struct Report {
  std::vector<std::string> worked;  // what the driver did, in a few words each
  std::vector<std::string> absent;  // what the family does not have, in words
  std::vector<std::string> failed;  // what went wrong, with its result code
};

// Prints one line of the demo: a label in its column, then the text.
void Line(const char* label, const std::string& text);

// "a, b and c".
std::string Listed(const std::vector<std::string>& items);

struct Scene {
  DriverBlock* block;
  sim::Board& board;
  sim::DirectDraw& dd;
  sim::Surface& target;
  sim::Surface* z;
  // Creates a surface group as the runtime does (and places it where the
  // runtime would); the group's first surface, or nullptr.
  std::function<sim::Surface*(sim::SurfaceGroup&)> make;
  // Fills a rectangle of a surface as the runtime does for a family without
  // Clear (colour, or depth with `depth`): how it was done ("through Blt"),
  // or empty when it failed.
  std::function<std::string(sim::Surface&, RECTL, DWORD value, bool depth)> fill;
  bool verbose = false;
};

// Draws the scene on the target and prints what it did.
void DrawScene(const Scene& scene, Report* report);

}  // namespace tools
