// What every family's uploads from system memory share: the FIFO
// disconnect around the data on the FIFO path, the hand-over of the data
// on the DMA path, and data groups of at most 64 words to a port register.
#pragma once

#include <algorithm>
#include <cstring>

#include "core/cmdstream.h"

namespace ddblt {

constexpr DWORD PORT_GROUP_WORDS = 64;

// The FIFO disconnect register of the board.
inline DWORD FifoDisconnectOffset(const BoardBlock* board) { return FifoDisconnectWord(board); }

// On the FIFO path: room for one entry, then the disconnect on, so the
// upload need not poll the free count per group.
inline void DisconnectOn(CommandWriter& cmd, DriverBlock* block) {
  while (cmd.Read(RW_InFifoSpace) < 1) SpinPause(block);
  cmd.Direct(FifoDisconnectOffset(block->lpBoard), 1);
}

inline void DisconnectOff(CommandWriter& cmd, DriverBlock* block) {
  cmd.Direct(FifoDisconnectOffset(block->lpBoard), 0);
}

// The closing half of an upload: on the DMA path the filled part of the
// sub-buffer goes to the chip at once.
inline void FinishUpload(CommandWriter& cmd, DriverBlock* block, bool fifo) {
  if (fifo) DisconnectOff(cmd, block);
  cmd.Commit();
  if (!fifo) FlushCommandStream(block);
}

// `rows` lines of `words` data words each, every line in groups of 64 and
// one shorter group, each group in room of its own and unpaced (the FIFO
// disconnect, or a DMA sub-buffer, takes them). line(row) is the line's
// first source byte; `bytes` of it are data, and the words past them (or
// past `end`, the end of the source's memory) are 0, so no line is read
// past its end.
template <typename Line>
void SendPortGroups(CommandWriter& cmd, DWORD port, DWORD rows, DWORD words, DWORD bytes,
                    const BYTE* end, Line line) {
  for (DWORD row = 0; row < rows; ++row) {
    const BYTE* p = line(row);
    DWORD left = p < end ? static_cast<DWORD>(std::min<size_t>(bytes, end - p)) : 0;
    for (DWORD done = 0; done < words;) {
      const DWORD n = std::min(PORT_GROUP_WORDS, words - done);
      cmd.Reserve<4 * (PORT_GROUP_WORDS + 1)>();  // the command word and up to 64 words
      cmd.Hold(port, n);
      BYTE* q = reinterpret_cast<BYTE*>(cmd.Take(n));
      const DWORD take = std::min(left, 4 * n);
      memcpy(q, p, take);
      if (take < 4 * n) memset(q + take, 0, 4 * n - take);
      p += take, left -= take, done += n;
    }
  }
}

}  // namespace ddblt
