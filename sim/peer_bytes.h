// The bytes of the shared blocks that belong to the kernel driver and the
// display driver: every byte outside the fields the library knows. The
// library must never write them; tests and the fuzz harness give them a
// pattern once the simulated peers have set the board up and find the
// pattern whole after the driver ran.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/blocks.h"

namespace sim {

class Board;

// One field of a block the library knows: its offset, width and name.
struct BlockField {
  DWORD offset;
  DWORD bytes;
  const char* name;
};

// The fields of each block, in offset order, as the blocks' tables list
// them; nothing else in the block is the library's.
const std::vector<BlockField>& DriverBlockFields();
const std::vector<BlockField>& BoardBlockFields();

// The peers' bytes of one block.
class PeerBytes {
 public:
  PeerBytes(std::string name, BYTE* block, size_t size, const std::vector<BlockField>& fields);

  // Gives every peer byte the pattern (a value of its offset and the block's
  // seed, so a byte copied from elsewhere in the block shows too).
  void Fill();
  // Every run of peer bytes that no longer holds the pattern, as
  // "BoardBlock 0x0bfc..0x0c03 (after dwFlags)", one per line; empty when
  // all are whole.
  std::string Changes() const;
  // The number of peer bytes, for a test to know it checked some.
  size_t Count() const;

 private:
  BYTE Expected(size_t offset) const;
  std::string name_;
  BYTE* block_;
  size_t size_;
  BYTE seed_;
  std::vector<bool> peer_;          // per byte: it is the peers'
  std::vector<const char*> after_;  // per byte: the last field before it
};

// The peers' bytes of a board's BoardBlock and of each of its DriverBlocks.
std::vector<PeerBytes> PeerBytesOf(const Board& board);

}  // namespace sim
