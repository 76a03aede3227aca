#include "tests/fixture.h"

TEST_F(BoardTest, DriverInitReturnsTheKernelDriversBlock) {
  sim::Board& b = AddBoard(Family(FAMILY_4, 9));
  DriverBlock* block = DriverInit(b.contexts[0]);
  ASSERT_EQ(block, b.block());
  EXPECT_EQ(block->dwUseCount, 1u);
}
