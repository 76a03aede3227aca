// The command stream: command words, the room reservation every writer makes
// before a batch, FIFO pacing with its credit, direct register writes, the
// chip synchronisation and the busy flag.
//
// A writer looks like this:
//
//   DriverBusy busy(block);                    // entry of a callback or export
//   CommandWriter cmd(block);                  // 2D/core pacing rule
//   cmd.Reserve<0x80>();                       // 128 bytes: at most 16 pairs
//   cmd.Charge(3);                             // 3 FIFO entries follow
//   cmd.Write(reg::RasterOptions, 0);
//   cmd.Write(reg::LogicOpControl, 0x20);
//   cmd.Write(reg::Reg0x157, 1);
//   cmd.Commit();                              // stores the write pointer
//
// Words are plain stores: no test per word. The one bound test is in
// Reserve, once per batch; K is checked at compile time against the smallest
// sub-buffer the ring is ever built with, so a batch always fits the
// sub-buffer it starts in.
#pragma once

#include "core/blocks.h"
#include "core/mmio.h"

// --- The register table ---

// Family column of the register table.
constexpr DWORD FAM_1 = 0x1;
constexpr DWORD FAM_4 = 0x2;
constexpr DWORD FAM_10 = 0x4;
constexpr DWORD FAM_ALL = FAM_1 | FAM_4 | FAM_10;

constexpr DWORD FamilyMask(DWORD family) {
  return family == FAMILY_1 ? FAM_1 : family == FAMILY_4 ? FAM_4 : family == FAMILY_10 ? FAM_10 : 0;
}

// Core register numbers: reg::RasterOptions, ...
namespace reg {
#define QOVA_REG(name, number, families) constexpr DWORD name = number;
#include "core/registers.def"
}  // namespace reg

struct RegisterInfo {
  const char* name;
  DWORD number;  // core register number, or RegisterWindow offset
  DWORD families;
};

inline constexpr RegisterInfo kCoreRegisters[] = {
#define QOVA_REG(name, number, families) {#name, number, families},
#include "core/registers.def"
};

inline constexpr RegisterInfo kWindowRegisters[] = {
#define QOVA_WINDOW(name, offset) {#name, offset, FAM_ALL},
#include "core/registers.def"
};

constexpr const RegisterInfo* FindCoreRegister(DWORD number) {
  for (const RegisterInfo& r : kCoreRegisters)
    if (r.number == number) return &r;
  return nullptr;
}

constexpr const RegisterInfo* FindWindowRegister(DWORD offset) {
  for (const RegisterInfo& r : kWindowRegisters)
    if (r.number == offset) return &r;
  return nullptr;
}

// --- Command words ---
//
// bits 0-10 register, bits 11-13 zero, bits 14-15 mode, bits 16-31 count or
// mask. Hold (mode 0): n - 1 in the top half, then n data words for the one
// register. Burst (mode 2): a mask over the 16 registers of the register's
// group, then one data word per set bit, lowest bit first.
constexpr DWORD TAG_REG_MASK = 0x7ff;
constexpr DWORD TAG_RESERVED_MASK = 0x3800;
constexpr DWORD TAG_MODE_MASK = 0xc000;
constexpr DWORD TAG_MODE_HOLD = 0x0000;
constexpr DWORD TAG_MODE_BURST = 0x8000;
constexpr DWORD TAG_DATA_SHIFT = 16;
constexpr DWORD TAG_GROUP_MASK = 0x7f0;

// A hold tag for n (1..65536) data words to one register; n = 1 is the
// ordinary tag/data pair, whose tag is the register number itself.
constexpr DWORD HoldTag(DWORD reg, DWORD n = 1) {
  return (reg & TAG_REG_MASK) | (n - 1) << TAG_DATA_SHIFT;
}

// A burst tag: the register field as given (its low four bits are not part
// of the group), the mask over the group's 16 registers.
constexpr DWORD BurstTag(DWORD reg, DWORD mask) {
  return (reg & TAG_REG_MASK) | TAG_MODE_BURST | mask << TAG_DATA_SHIFT;
}

// A burst of `count` consecutive registers from `first`, inside one group.
constexpr DWORD BurstTagRun(DWORD first, DWORD count) {
  return BurstTag(first & TAG_GROUP_MASK, ((1u << count) - 1) << (first & 15));
}

struct CommandTag {
  DWORD reg;    // register field
  DWORD mode;   // 0 hold, 2 burst; 1 and 3 are malformed
  DWORD field;  // bits 16-31: hold count - 1, or the burst mask
  bool valid;   // mode 0 or 2 and bits 11-13 clear
  DWORD words;  // data words that follow the tag

  // The register the i-th data word goes to.
  constexpr DWORD Register(DWORD i) const {
    if (mode == 0) return reg;
    for (DWORD bit = 0, seen = 0; bit < 16; ++bit)
      if (field >> bit & 1) {
        if (seen == i) return (reg & TAG_GROUP_MASK) + bit;
        ++seen;
      }
    return reg;
  }
};

constexpr CommandTag DecodeTag(DWORD word) {
  CommandTag t{};
  t.reg = word & TAG_REG_MASK;
  t.mode = (word & TAG_MODE_MASK) >> 14;
  t.field = word >> TAG_DATA_SHIFT;
  t.valid = (word & TAG_RESERVED_MASK) == 0 && (t.mode == 0 || t.mode == 2);
  t.words = !t.valid      ? 0
            : t.mode == 0 ? t.field + 1
                          : static_cast<DWORD>(__builtin_popcount(t.field));
  return t;
}

// --- Flush and synchronisation ---

// Hands a non-empty current sub-buffer to the chip and moves to the next
// one (DMA path), or returns the write pointer to the FIFO window (other
// paths). Returns the new write pointer, also stored in BoardBlock.pWrite.
DWORD* FlushCommandStream(DriverBlock* block);

// The chip synchronisation: when it returns, the chip has executed every
// word written before it. Callers drain the DMA engine first when words may
// still sit in sub-buffers (DrainAndSync).
void SyncChip(DriverBlock* block);
void DrainAndSync(DriverBlock* block);

// --- The writer ---

// Which FIFO pacing rule a writer follows. The 2D and core writers pace on
// the FIFO path and on the DMA path while the DMA queue is 2 or shorter;
// the renderers pace only on the FIFO path without FIFO disconnect.
enum class Pacing { Core, Renderer };

// The writer's members are always inlined and none of them hands its object
// to a call: the compiler then keeps the whole writer (write pointer, credit,
// flags) in registers for the batch, and a word is one store. A writer
// passed by reference to a function that is not inlined still works; it is
// only kept in memory there.
#define QOVA_WRITER_INLINE inline __attribute__((always_inline))

// The slow halves, out of line and given values only: the FIFO credit after
// `entries` more entries, read from InFifoSpace until it is not negative;
// and the room for a batch when the sub-buffer is full (or the write pointer
// is not inside it), after a flush.
LONG WaitFifoCredit(DriverBlock* block, LONG entries);
DWORD* ReserveAfterFlush(DriverBlock* block, DWORD bytes);

class CommandWriter {
 public:
  QOVA_WRITER_INLINE explicit CommandWriter(DriverBlock* block, Pacing rule = Pacing::Core,
                                            DWORD disconnect = 0)
      : block_(block), board_(block->lpBoard), rule_(rule), disconnect_(disconnect != 0) {}
  QOVA_WRITER_INLINE ~CommandWriter() { Commit(); }
  CommandWriter(const CommandWriter&) = delete;
  CommandWriter& operator=(const CommandWriter&) = delete;

  // Room for a batch of at most K bytes (the writer's constant: at least
  // the bytes it writes before its next Reserve). Commits an open batch
  // first; the FIFO credit carries over, as it does for the whole call.
  template <DWORD K>
  QOVA_WRITER_INLINE void Reserve();

  // Opens a batch of at most K bytes at the write pointer with no room test
  // of its own: the caller has tested it against a bound inside the current
  // sub-buffer of the DMA path (the fast path's packet bound). Commits an
  // open batch first.
  template <DWORD K>
  QOVA_WRITER_INLINE void OpenPlaced() {
    Commit();
    Open(board_->pWrite, false, false, K);
  }

  // One register write: the tag/data pair.
  QOVA_WRITER_INLINE void Write(DWORD reg, DWORD value) {
    DWORD* p = p_;
    p[0] = reg;
    p[1] = value;
    p_ = p + 2;
  }
  // Packet tags; their data words follow with Data.
  QOVA_WRITER_INLINE void Hold(DWORD reg, DWORD n) { Data(HoldTag(reg, n)); }
  QOVA_WRITER_INLINE void Burst(DWORD reg, DWORD mask) { Data(BurstTag(reg, mask)); }
  QOVA_WRITER_INLINE void Data(DWORD value) {
    DWORD* p = p_;
    *p = value;
    p_ = p + 1;
  }
  // n words to fill in place (hot loops).
  QOVA_WRITER_INLINE DWORD* Take(DWORD n) {
    DWORD* q = p_;
    p_ = q + n;
    return q;
  }

  // FIFO pacing: the next `entries` FIFO entries (one per tag/data pair, a
  // packet counts its tag and data words two to an entry) are charged to
  // the credit; InFifoSpace is read only when the credit runs out.
  QOVA_WRITER_INLINE void Charge(LONG entries) {
    if (pace_ && (credit_ -= entries) < 0) {
      Publish();
      credit_ = WaitFifoCredit(block_, entries);
    }
  }

  // A register access inside the batch: the chip sees the words written so
  // far first, so the access stays in program order.
  QOVA_WRITER_INLINE void Direct(DWORD offset, DWORD value) {
    Publish();
    WriteRegister(block_, offset, value);
  }
  QOVA_WRITER_INLINE DWORD Read(DWORD offset) {
    Publish();
    return ReadRegister(block_, offset);
  }

  // Stores the write pointer: the batch is complete.
  QOVA_WRITER_INLINE void Commit() {
    if (!open_) return;
    board_->pWrite = p_;
    open_ = false;
#ifdef QOVA_SIMULATED_BUS
    Publish();
    QovaBusBatchClose(
        block_->lpRegisterWindow,
        static_cast<DWORD>(reinterpret_cast<uint8_t*>(p_) - reinterpret_cast<uint8_t*>(begin_)));
#endif
  }

  // Whether this batch paces on InFifoSpace.
  QOVA_WRITER_INLINE bool Paces() const { return pace_; }

 private:
  QOVA_WRITER_INLINE void Publish() {
#ifdef QOVA_SIMULATED_BUS
    if (fifo_) {
      PublishFifoWords(block_, published_, p_);
      published_ = p_;
    }
#endif
  }

  // A batch of at most `bytes` begins at p.
  QOVA_WRITER_INLINE void Open(DWORD* p, [[maybe_unused]] bool fifo, bool pace,
                               [[maybe_unused]] DWORD bytes) {
    p_ = p;
    pace_ = pace;
    open_ = true;
#ifdef QOVA_SIMULATED_BUS
    fifo_ = fifo;
    begin_ = published_ = p;
    QovaBusBatchOpen(block_->lpRegisterWindow, bytes);
#endif
  }

  DriverBlock* block_;
  BoardBlock* board_;
  DWORD* p_ = nullptr;
  LONG credit_ = 0;
  Pacing rule_;
  bool disconnect_;
  bool pace_ = false;
  bool open_ = false;
#ifdef QOVA_SIMULATED_BUS
  bool fifo_ = false;
  DWORD* begin_ = nullptr;
  DWORD* published_ = nullptr;
#endif
};

template <DWORD K>
QOVA_WRITER_INLINE void CommandWriter::Reserve() {
  static_assert(K >= 8 && K % 4 == 0, "a batch is whole dwords");
  static_assert(K <= MIN_SUB_BUFFER_BYTES,
                "every sub-buffer of the ring must hold the largest batch: raise "
                "MIN_SUB_BUFFER_BYTES with it");
  static_assert(K <= RW_FifoWindowBytes, "a FIFO batch may not pass the window");
  Commit();
  BoardBlock* board = board_;
  DWORD* const fifoStart = FifoWindowStart(block_);
  DWORD* p;
  if (board->dwCommandPath != PATH_DMA) {
    // Every FIFO batch starts at the window's first dword. A reset path
    // (after a context switch) feeds the FIFO too, so nothing written
    // before the next path switch is left in a sub-buffer nobody submits.
    p = fifoStart;
  } else {
    p = board->pWrite;
    const SubBufferEntry& e = board->subBuffers[board->dwCurSubBuffer & (MAX_SUB_BUFFERS - 1)];
    // Unsigned offsets: a pointer below fpStart counts as full too. Full
    // when fewer than K + 1 bytes are left.
    const FLATPTR used = reinterpret_cast<FLATPTR>(p) - e.fpStart;
    const FLATPTR size = e.fpEnd - e.fpStart;
    if (used >= size || size - used <= K) p = ReserveAfterFlush(block_, K);
  }
  const bool fifo = p == fifoStart;
  Open(p, fifo,
       rule_ == Pacing::Core ? (fifo || board->dwQueueLength <= 2) : (fifo && !disconnect_), K);
}

// --- The busy flag ---

// Sets BF_DRIVER_BUSY for the life of a driver entry that drives the chip
// and clears it on every exit. A flag that was already set (an outer entry,
// or a component holding the driver lock) is left set. The flag word is
// shared with the kernel side, so both changes are locked operations.
class DriverBusy {
 public:
  explicit DriverBusy(DriverBlock* block, const char* entry = __builtin_FUNCTION())
      : board_(block->lpBoard) {
    const DWORD before = __atomic_fetch_or(&board_->dwFlags, BF_DRIVER_BUSY, __ATOMIC_SEQ_CST);
    set_ = !(before & BF_DRIVER_BUSY);
    BusMarker(block, entry);
  }
  ~DriverBusy() {
    if (set_) __atomic_fetch_and(&board_->dwFlags, ~BF_DRIVER_BUSY, __ATOMIC_SEQ_CST);
  }
  DriverBusy(const DriverBusy&) = delete;
  DriverBusy& operator=(const DriverBusy&) = delete;

 private:
  BoardBlock* board_;
  bool set_;
};
