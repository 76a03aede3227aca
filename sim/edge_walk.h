// The rasteriser's edge walk as the tests see it. StartSpans walks
// EdgeLineCount lines from EdgeStartY, EdgeYStep apart, between the long
// edge (EdgeLongX, moved by EdgeLongXStep per line) and the short edge
// (EdgeShortX, EdgeShortXStep). ResumeWithShortEdge walks its count of
// further lines: the long edge goes on from where the walk left it, the
// short edge starts again from EdgeShortX with EdgeShortXStep (the upper
// half of a triangle whose middle vertex lies between its top and bottom).
//
// Each walk is logged with the outline it covered, so a test compares the
// shape the processor's set-up drew with the setup unit's triangle. The
// edge words hold the edges' positions on the boundary the walk starts
// from: the lower boundary of the first line for a walk upward (EdgeYStep
// below 0), its upper boundary for a walk downward; after k lines an edge
// lies at its start + k x its step. Two corners on one boundary less than
// a pixel apart cover the same pixels and are one vertex: the long edge's
// at the first and last boundary, the restarted short edge's at a resume.
// The logged values at each vertex come from the interpolation planes as
// the chip holds them when the walk starts: Start + k x StepY + d x StepX,
// d the distance from the long edge along the line.
#pragma once

#include <vector>

#include "core/blocks.h"

namespace sim {

class Chip;

// The interpolated values at a point of a walk, in the units of their
// planes: colour 0..255 (x 2^15 words), depth in DepthStart's 32.16 units,
// fog in FogStart's x 2^22 units (1.0 = the fog word 0x400000), texture S
// and T in texels (12.20), Q as sent (x 2^30).
struct WalkValues {
  double red, green, blue, alpha, depth, fog, s, t, q;
};

struct WalkVertex {
  double x, y;
  WalkValues at;
};

struct WalkedPrimitive {
  DWORD word;        // StartSpans data: the draw word
  DWORD flatColour;  // FlatColour and BlockFillColour when the walk started
  DWORD blockFillColour;
  DWORD parts;                       // 1, and one more per ResumeWithShortEdge
  DWORD lines;                       // every part's lines
  std::vector<WalkVertex> vertices;  // the outline's corners in order around it
};

class EdgeWalkUnit {
 public:
  // Called by the chip after each core register write.
  void CoreWrite(const Chip& chip, DWORD reg, DWORD value);
  void ClearLog() { walks.clear(); }

  std::vector<WalkedPrimitive> walks;  // one per StartSpans

 private:
  struct Part {
    int64_t shortX, shortStep;  // 16.16
    DWORD lines;
  };
  struct Walk {
    DWORD word, flatColour, blockFillColour;
    int64_t longX, longStep, startY, yStep;  // 16.16
    std::vector<Part> parts;
    // The planes: Start, StepX, StepY of each value, in its units.
    double plane[9][3];
  };
  WalkedPrimitive Outline() const;

  Walk walk_{};
  bool started_ = false;
};

}  // namespace sim
