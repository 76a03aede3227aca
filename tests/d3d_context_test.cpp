// The Direct3D context record and its lookup.
#include <gtest/gtest.h>

#include <cstring>

#include "d3d/context.h"
#include "tests/fixture.h"

namespace {

class ContextLookupTest : public BoardTest {};

// Only a filled slot in 1..199 whose record carries the live magic is found;
// the retired magic no longer counts as live.
TEST_F(ContextLookupTest, FindsOnlyLiveRecordsInRange) {
  static D3DContext live, retired, foreign;
  std::memset(&live, 0, sizeof live);
  live.dwMagic = D3DCONTEXT_MAGIC;
  retired = live;
  retired.dwMagic = D3DCONTEXT_MAGIC_ALT;
  foreign = live;
  foreign.dwMagic = 0x12345678;
  g.ContextTable[0] = &live;
  g.ContextTable[1] = &live;
  g.ContextTable[2] = &retired;
  g.ContextTable[3] = &foreign;
  g.ContextTable[199] = &live;

  EXPECT_EQ(LookupContext(1), &live);
  EXPECT_EQ(LookupContext(199), &live);
  for (DWORD handle : {0u, 2u, 3u, 4u, 200u, 0xffffffffu})
    EXPECT_EQ(LookupContext(handle), nullptr) << "handle " << handle;
}

}  // namespace
