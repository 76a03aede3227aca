// The chip's walk log: the outline of each StartSpans and its
// ResumeWithShortEdge parts, and the plane values at its corners, from
// edge words sent as command words.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "d3d/context.h"
#include "sim/edge_walk.h"
#include "tests/stream_fixture.h"

namespace {

constexpr DWORD kDraw = DRAW_D3D_BASE | DRAW_AREA;  // a 3D area walk: the 2D engine leaves it alone

DWORD Fx(double v) { return static_cast<DWORD>(static_cast<int32_t>(v * 65536)); }

struct Edge {
  double longX, longStep, shortX, shortStep, startY, yStep;
  DWORD lines;
};
struct Resume {
  double shortX, shortStep;
  DWORD lines;
};
struct Case {
  const char* name;
  Edge edge;
  std::vector<Resume> resumes;
  std::vector<std::pair<double, double>> corners;  // x, y, around the outline
};

const Case kCases[] = {
    // Up from (10, 20): the edges meet at the bottom vertex.
    {"flat top", {10, 0.5, 10, -0.25, 19, -1, 8}, {}, {{10, 20}, {8, 12}, {14, 12}}},
    {"flat bottom", {10, 0.5, 20, -0.75, 19, -1, 8}, {}, {{10, 20}, {20, 20}, {14, 12}}},
    {"two parts", {10, 0.5, 10, 1, 19, -1, 4}, {{14, 0, 4}}, {{10, 20}, {14, 16}, {14, 12}}},
    // A resumed short edge that starts 3 pixels from where its first part
    // ended: a jog in the outline, one corner at each end of it.
    {"two parts with a jog",
     {10, 0.5, 10, 1, 19, -1, 4},
     {{17, -0.75, 4}},
     {{10, 20}, {14, 16}, {17, 16}, {14, 12}}},
    // Ends less than a pixel apart are one vertex: the long edge's.
    {"ends within a pixel", {10, 0.5, 10.5, 0.4375, 19, -1, 8}, {}, {{10, 20}, {14, 12}}},
    // Down from line 2 (the 2D engine's rectangles): its upper boundary.
    {"rectangle downward", {4, 0, 12, 0, 2, 1, 5}, {}, {{4, 2}, {12, 2}, {12, 7}, {4, 7}}},
};

class EdgeWalkTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    ASSERT_NE(Start(FAMILY_4, 4, false), nullptr);
    Ready2D();
  }
  void Pairs(const std::vector<std::pair<DWORD, DWORD>>& pairs) {
    CommandWriter cmd(block);
    cmd.Reserve<0x100>();  // 256 bytes: up to 32 pairs
    cmd.Charge(static_cast<LONG>(2 * pairs.size()));
    for (const auto& [r, v] : pairs) cmd.Write(r, v);
    cmd.Commit();
  }
  void Walk(const Edge& e) {
    Pairs({{reg::EdgeLongX, Fx(e.longX)},
           {reg::EdgeLongXStep, Fx(e.longStep)},
           {reg::EdgeShortX, Fx(e.shortX)},
           {reg::EdgeShortXStep, Fx(e.shortStep)},
           {reg::EdgeStartY, Fx(e.startY)},
           {reg::EdgeYStep, Fx(e.yStep)},
           {reg::EdgeLineCount, e.lines},
           {reg::StartSpans, kDraw}});
  }
  void Continue(const Resume& r) {
    Pairs({{reg::EdgeShortX, Fx(r.shortX)},
           {reg::EdgeShortXStep, Fx(r.shortStep)},
           {reg::ResumeWithShortEdge, r.lines}});
  }
};

TEST_F(EdgeWalkTest, OutlineOfEachWalk) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    chip().ClearTrace();
    Walk(c.edge);
    for (const Resume& r : c.resumes) Continue(r);
    const std::vector<sim::WalkedPrimitive>& walks = chip().edgeWalk.walks;
    ASSERT_EQ(walks.size(), 1u);
    const sim::WalkedPrimitive& w = walks[0];
    EXPECT_EQ(w.word, kDraw);
    EXPECT_EQ(w.parts, 1 + c.resumes.size());
    DWORD lines = c.edge.lines;
    for (const Resume& r : c.resumes) lines += r.lines;
    EXPECT_EQ(w.lines, lines);
    std::vector<std::pair<double, double>> corners;
    for (const sim::WalkVertex& v : w.vertices) corners.emplace_back(v.x, v.y);
    EXPECT_EQ(corners, c.corners);
  }
}

// The planes as the chip holds them at StartSpans: Start at the first
// corner, StepY per line, StepX per pixel away from the long edge, each in
// its own format.
TEST_F(EdgeWalkTest, PlaneValuesAtTheCorners) {
  // clang-format off
  Pairs({{reg::RedStart, 10 << 15},          {reg::RedStepX, 1 << 15},
         {reg::RedStepY, 2 << 15},           {reg::GreenStart, 0x00ff8000},  // -1.0 in 24 bits
         {reg::GreenStepX, 0},               {reg::GreenStepY, 0x00ffc000},  // -0.5
         {reg::DepthStartHigh, 100},         {reg::DepthStartLow, 0x80000000},  // 100.5
         {reg::DepthStepXHigh, 0xffffffff},  {reg::DepthStepXLow, 0},           // -1
         {reg::DepthStepYHigh, 0},           {reg::DepthStepYLow, 0x40000000},  // 0.25
         {reg::FogStart, 0x00400000},        {reg::FogStepX, 0},
         {reg::FogStepY, 0x00fe0000},                                           // -1/32
         {reg::TexSStart, 3u << 20},         {reg::TexSStepX, 1u << 19},
         {reg::TexSStepY, 0},                {reg::TexQStart, 0x40000000},
         {reg::TexQStepX, 0},                {reg::TexQStepY, 0xfc000000}});   // -1/16
  // clang-format on
  Walk(kCases[0].edge);  // flat top: (10, 20), (8, 12), (14, 12)
  ASSERT_EQ(chip().edgeWalk.walks.size(), 1u);
  const std::vector<sim::WalkVertex>& v = chip().edgeWalk.walks[0].vertices;
  ASSERT_EQ(v.size(), 3u);
  struct Want {
    double red, green, depth, fog, s, q;
  };
  // The short end lies 6 pixels from the long edge, 8 lines up.
  const Want want[3] = {{10, -1, 100.5, 1, 3, 1},
                        {10 + 16 + 6, -5, 100.5 + 2 - 6, 0.75, 6, 0.5},
                        {10 + 16, -5, 100.5 + 2, 0.75, 3, 0.5}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].at.red, want[i].red);
    EXPECT_EQ(v[i].at.green, want[i].green);
    EXPECT_EQ(v[i].at.depth, want[i].depth);
    EXPECT_EQ(v[i].at.fog, want[i].fog);
    EXPECT_EQ(v[i].at.s, want[i].s);
    EXPECT_EQ(v[i].at.q, want[i].q);
  }
}

// A resume whose walk began before the log was cleared logs the whole walk
// again; a resume with no walk before it logs nothing.
TEST_F(EdgeWalkTest, ResumeAcrossAClearedLog) {
  Continue({14, -1.5, 4});
  EXPECT_TRUE(chip().edgeWalk.walks.empty());
  Walk(kCases[2].edge);
  chip().ClearTrace();
  Continue(kCases[2].resumes[0]);
  ASSERT_EQ(chip().edgeWalk.walks.size(), 1u);
  EXPECT_EQ(chip().edgeWalk.walks[0].parts, 2u);
  EXPECT_EQ(chip().edgeWalk.walks[0].vertices.size(), 3u);
}

}  // namespace
