// The edge words of a rectangle walk, forward or backward, as every
// family's 2D engine takes them.
#pragma once

#include "core/cmdstream.h"
#include "platform/ddk/blt.h"

namespace ddblt {

// Forward: top to bottom, left to right. Backward: bottom-up, right to left
// (a copy whose source lies behind its destination in memory keeps every
// source pixel until it has been read). 4 pairs.
inline void WriteEdges(CommandWriter& cmd, const RECTL* r, bool backward) {
  if (backward) {
    cmd.Write(reg::EdgeLongX, static_cast<DWORD>(r->right) << 16);
    cmd.Write(reg::EdgeShortX, static_cast<DWORD>(r->left) << 16);
    cmd.Write(reg::EdgeStartY, (static_cast<DWORD>(r->bottom) << 16) - 0x10000);
    cmd.Write(reg::EdgeYStep, 0xFFFF0000u);
  } else {
    cmd.Write(reg::EdgeLongX, static_cast<DWORD>(r->left) << 16);
    cmd.Write(reg::EdgeShortX, static_cast<DWORD>(r->right) << 16);
    cmd.Write(reg::EdgeStartY, static_cast<DWORD>(r->top) << 16);
    cmd.Write(reg::EdgeYStep, 0x10000);
  }
}

}  // namespace ddblt
