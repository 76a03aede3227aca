// Batches both benchmark builds time: the simulated board and the stand-in.
#pragma once

#include "core/cmdstream.h"

namespace bench {

// 16 pairs per batch, the shape of the 2D engines' batches.
__attribute__((noinline)) inline void SixteenPairs(DriverBlock* block) {
  CommandWriter cmd(block);
  cmd.Reserve<0x80>();  // 16 pairs
  cmd.Charge(16);
  for (DWORD i = 0; i < 16; ++i) cmd.Write(reg::Reg0x157, i);
  cmd.Commit();
}

}  // namespace bench
