// Decodes command words as the chip's command processor does: one stream of
// words, hold and burst packets expanded into register writes in order.
// The simulated chip and the qova-trace decoder share it.
#pragma once

#include <string>

#include "core/cmdstream.h"

namespace sim {

class PacketDecoder {
 public:
  struct Step {
    enum Kind { Tag, Write, Malformed } kind;
    DWORD word;        // the word fed
    DWORD reg = 0;     // Write: the register the data word goes to
    CommandTag tag{};  // Tag, Malformed: the decoded tag
  };

  Step Feed(DWORD word) {
    if (remaining_ > 0) {
      --remaining_;
      DWORD r = tag_.reg;
      if (tag_.mode == 2) {
        r = (tag_.reg & TAG_GROUP_MASK) + static_cast<DWORD>(__builtin_ctz(mask_));
        mask_ &= mask_ - 1;
      }
      return {Step::Write, word, r, tag_};
    }
    tag_ = DecodeTag(word);
    if (!tag_.valid) return {Step::Malformed, word, 0, tag_};
    remaining_ = tag_.words;
    mask_ = tag_.field;
    return {Step::Tag, word, tag_.reg, tag_};
  }

  // Data words the current packet still expects.
  DWORD Remaining() const { return remaining_; }

 private:
  CommandTag tag_{};
  DWORD remaining_ = 0;
  DWORD mask_ = 0;
};

// Names for the trace: core registers by number, window registers by offset
// (a core register's window offset gives its name too).
std::string CoreRegisterName(DWORD reg);
std::string WindowRegisterName(DWORD offset);

}  // namespace sim
