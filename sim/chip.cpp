/*
 * Turns bus accesses and DMA fetches into register writes and moves simulated time on. Command
 * words from Publish, from FIFO-port writes and from DMA buffers share one packet decoder in Feed
 * and end in CoreWrite, which stores the value and hands it to the drawing units. Read, Write and
 * Spin finish with Tick, which advances the display, the running fetch and the bypass unit, then
 * lets InterruptSide start the next queued work. Driver mistakes are collected in `errors` and the
 * run goes on; the watchdog in Tick throws instead.
 */
#include "sim/chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mmio.h"
#include "sim/board.h"
#include "sim/engine2d.h"

namespace sim {

namespace {

constexpr DWORD kWindowBytes = 0x10000;
constexpr DWORD kFifoEnd = RW_FifoWindow + RW_FifoWindowBytes;
// Core registers lie 8 bytes apart: register 3 is at RW_CoreRegs + 24, and the dword at + 28
// belongs to no register.
constexpr DWORD kCoreEnd = RW_CoreRegs + 8 * CORE_REG_COUNT;
// Fill pattern behind buffers and blocks. A stray write of this same value goes unnoticed.
constexpr DWORD kSentinel = 0x5EA1ED0Bu;

// Reads of the FIFO window pop the output FIFO, writes feed the input FIFO;
// its upper half also holds the display timing registers.
bool IsFifoPort(DWORD offset) { return offset >= RW_FifoWindow && offset < RW_FifoWindow + 0x1000; }
bool IsCore(DWORD offset) { return offset >= RW_CoreRegs && offset < kCoreEnd; }

// Outlives every static World, whose boards unregister their chips at exit.
std::vector<Chip*>& Registry() {
  // Allocated with new and not deleted, because a static object could be destroyed before the last
  // ~Chip erases itself from it.
  static auto* chips = new std::vector<Chip*>;
  return *chips;
}

// Order-dependent hash over whole dwords. StartTransfer takes it when a fetch begins and
// CompleteTransfer compares it at the end.
uint64_t Hash(const DWORD* words, DWORD n) {
  uint64_t h = 1469598103934665603ull;
  for (DWORD i = 0; i < n; ++i) h = (h ^ words[i]) * 1099511628211ull;
  return h;
}

// Rounds up to a 4 KB boundary: 1 gives 4096, 4096 stays, 4097 gives 8192.
size_t Rounded(size_t n) { return (n + 4095) & ~size_t{4095}; }

}  // namespace

const char* SourceName(Source s) {
  switch (s) {
    case Source::Fifo: return "FIFO";
    case Source::Dma: return "DMA";
    case Source::Direct: return "direct";
  }
  return "?";
}

std::string CoreRegisterName(DWORD reg) {
  if (const RegisterInfo* r = FindCoreRegister(reg)) return r->name;
  return "unlisted";
}

std::string WindowRegisterName(DWORD offset) {
  // Only multiples of 8 name a core register; a gap between two of them falls through to the
  // window table and then to the "window+" form.
  if (IsCore(offset) && (offset - RW_CoreRegs) % 8 == 0)
    return CoreRegisterName((offset - RW_CoreRegs) / 8);
  if (const RegisterInfo* r = FindWindowRegister(offset)) return r->name;
  return "window+" + HexDigits(offset, 4);
}

std::string FormatRecord(const TraceRecord& r) {
  // snprintf cuts what does not fit, so a long marker text is shortened rather than written past
  // the buffer.
  char buf[160];
  const unsigned long long t = r.tick;
  switch (r.kind) {
    case TraceRecord::CoreWrite:
      snprintf(buf, sizeof buf, "%8llu %-6s %03x %-24s = %08x", t, SourceName(r.source), r.reg,
               CoreRegisterName(r.reg).c_str(), r.value);
      break;
    case TraceRecord::WindowWrite:
      snprintf(buf, sizeof buf, "%8llu direct @%04x %-23s = %08x", t, r.reg,
               WindowRegisterName(r.reg).c_str(), r.value);
      break;
    case TraceRecord::WindowRead:
      snprintf(buf, sizeof buf, "%8llu read   @%04x %-23s -> %08x", t, r.reg,
               WindowRegisterName(r.reg).c_str(), r.value);
      break;
    case TraceRecord::DmaStart:
      snprintf(buf, sizeof buf, "%8llu DMA    fetch %u dwords at %08x%s", t, r.value, r.reg,
               r.source == Source::Direct ? "" : " (interrupt side)");
      break;
    case TraceRecord::Marker:
      snprintf(buf, sizeof buf, "%8llu ------ %s", t, r.text.c_str());
      break;
  }
  return buf;
}

// Members are built in the order the class declares them, which puts the units before board_;
// hence they take the parameter `board`. The board must already have its buffers and blocks in
// place, since FillSentinels writes behind them.
Chip::Chip(Board& board)
    : bypass(*this, board), display(board, tick), raster(board), board_(board) {
  Registry().push_back(this);
  FillSentinels();
}

Chip::~Chip() {
  auto& chips = Registry();
  chips.erase(std::remove(chips.begin(), chips.end(), this), chips.end());
}

// Remembers the last chip found, since consecutive accesses tend to hit the same window. The
// cached pointer is looked up in the registry before it is dereferenced, because that chip may
// have been destroyed since.
Chip* Chip::For(const uint8_t* window) {
  static Chip* last = nullptr;
  auto& chips = Registry();
  if (last && std::find(chips.begin(), chips.end(), last) != chips.end() &&
      last->board_.window.data == window)
    return last;
  for (Chip* c : chips)
    if (c->board_.window.data == window) return last = c;
  return nullptr;
}

// The offset is not checked here; Read and Write reject bad ones before they get this far.
DWORD Chip::Memory(DWORD offset) const {
  DWORD v;
  memcpy(&v, board_.window.data + offset, 4);
  return v;
}

void Chip::SetMemory(DWORD offset, DWORD value) { memcpy(board_.window.data + offset, &value, 4); }

// The mask wraps the index into 0..0x7ff, so 0x801 means register 1.
DWORD Chip::CoreRegister(DWORD reg) const { return Memory(CoreRegOffset(reg & 0x7ff)); }
void Chip::SetCoreRegister(DWORD reg, DWORD value) { SetMemory(CoreRegOffset(reg & 0x7ff), value); }

void Chip::Error(const std::string& what) {
  errors.push_back(what);
  // The trace file holds one event per line, so only the first line is kept there; the watchdog's
  // message carries a whole trace tail after it.
  std::string line = what.substr(0, what.find('\n'));
  raw_.push_back({'E', tick, 0, 0, {}, line});
}

void Chip::Marker(const std::string& text) {
  // Restarts the watchdog count, which therefore measures ticks since the last marker.
  sinceEntry_ = 0;
  trace.push_back({TraceRecord::Marker, Source::Direct, 0, 0, tick, text});
  raw_.push_back({'M', tick, 0, 0, {}, text});
}

void Chip::PushOutput(std::initializer_list<DWORD> words) {
  output_.insert(output_.end(), words.begin(), words.end());
}

void Chip::HoldDma(DWORD ticks) {
  holdTicks_ += ticks;
  // A running fetch also grows its total, so the remaining count read from DmaCount stays in
  // proportion. For an idle engine StartTransfer adds the hold to the total.
  if (running_) runTotal_ += ticks;
}

// --- The bus ---

DWORD Chip::Read(DWORD offset) {
  // The last valid offset is 0xfffc. A bad access still costs a tick, so a loop polling a wrong
  // offset runs into the watchdog too.
  if (offset % 4 || offset > kWindowBytes - 4) {
    Error("read of window offset 0x" + HexDigits(offset, 4) + ", which is no register");
    Tick();
    return 0;
  }
  ++reads_[offset];
  DWORD v;
  if (offset == RW_InFifoSpace) {
    if (!fifoSpaceScript.empty()) {
      v = fifoSpaceScript.front();
      fifoSpaceScript.pop_front();
    } else {
      v = fifoSpace;
    }
    // The budget is in half entries: a reading of 16 allows 32 command dwords or 16 direct core
    // writes. Each reading starts a new account and allows one new overrun report.
    fifoBudget_ = 2ull * v;
    fifoUsed_ = 0;
    overrunReported_ = false;
  } else if (offset == RW_OutFifoWords) {
    v = static_cast<DWORD>(output_.size());
  } else if (offset == RW_DmaCount) {
    // Scales the dword count by the ticks left, rounded up and at least 1 while running, so a
    // driver polling for zero does not see it early. With 100 dwords over 7 ticks and 3 ticks
    // left, this gives (300 + 6) / 7 = 43.
    const uint64_t left = holdTicks_ + runTicks_;
    v = !running_ || runTotal_ == 0 ? 0
                                    : static_cast<DWORD>(std::max<uint64_t>(
                                          1, (runDwords_ * left + runTotal_ - 1) / runTotal_));
  } else if (display.Read(offset, &v)) {
    // The display side: beam, thresholds, IntFlags, FreeRunCounter, stream unit.
  } else if (videoPort.Read(offset, &v)) {
    // The video-port unit: VpLine, VpHwBuffer.
  } else if (IsFifoPort(offset)) {
    if (output_.empty()) {
      Error("read of the output FIFO while it is empty");
      v = 0;
    } else {
      v = output_.front();
      output_.pop_front();
    }
  } else {
    if (IsCore(offset) && (offset - RW_CoreRegs) % 8)
      Error("read of window offset 0x" + HexDigits(offset, 4) + " between two core registers");
    v = Memory(offset);
  }
  // Recorded before Tick, so the record carries the time of the access itself.
  trace.push_back({TraceRecord::WindowRead, Source::Direct, offset, v, tick, {}});
  raw_.push_back({'R', tick, offset, v, {}, {}});
  Tick();
  return v;
}

void Chip::Write(DWORD offset, DWORD value) {
  if (offset % 4 || offset > kWindowBytes - 4) {
    Error("write of window offset 0x" + HexDigits(offset, 4) + ", which is no register");
    Tick();
    return;
  }
  // Logged ahead of its effects, so errors and DMA starts caused by this write follow it in the
  // trace file.
  raw_.push_back({'W', tick, offset, value, {}, {}});
  if (IsCore(offset)) {
    if ((offset - RW_CoreRegs) % 8) {
      Error("write of window offset 0x" + HexDigits(offset, 4) + " between two core registers");
    } else {
      TakeFifoEntries(2);  // a direct write takes an input-FIFO entry
      CoreWrite((offset - RW_CoreRegs) / 8, value, Source::Direct);
    }
  } else {
    trace.push_back({TraceRecord::WindowWrite, Source::Direct, offset, value, tick, {}});
    if (offset == RW_DmaAddress) {
      // Only latched; the fetch starts when a non-zero DmaCount is written, so the address has to
      // come first.
      dmaAddress_ = value;
      SetMemory(offset, value);
    } else if (offset == RW_DmaCount) {
      // A count of zero is stored and starts nothing. A count written during a fetch is stored and
      // reported, and the running fetch continues unchanged.
      SetMemory(offset, value);
      if (value != 0) {
        if (running_)
          Error("DmaCount written while a transfer of " + std::to_string(runDwords_) +
                " dwords still runs");
        else
          StartTransfer(dmaAddress_, value, false, -1);
      }
    } else if (offset == RW_InFifoSpace || offset == RW_OutFifoWords) {
      Error("write of the read-only register " + WindowRegisterName(offset));
    } else if (IsFifoPort(offset)) {
      TakeFifoEntries(1);
      Feed(&value, 1, Source::Fifo);
    } else if (BypassUnit::Handles(offset)) {  // host-download side (bypass.h)
      SetMemory(offset, value);
      bypass.Write(offset, value);
    } else if (display.Write(offset, value)) {
      // The display side: IntFlags, display bases, stream bases.
    } else if (videoPort.Write(offset, value)) {
      // Read-only video-port registers: the write changes nothing.
    } else {
      SetMemory(offset, value);
    }
  }
  // A fetch started above gets its first tick here: with no hold, 16 dwords at 16 per tick are
  // finished before Write returns.
  Tick();
}

void Chip::Spin() {
  ++spins;
  Tick();
}

void Chip::Publish(const DWORD* begin, const DWORD* end) {
  const FLATPTR base = reinterpret_cast<FLATPTR>(board_.window.data);
  const FLATPTR b = reinterpret_cast<FLATPTR>(begin);
  const FLATPTR e = reinterpret_cast<FLATPTR>(end);
  // Compared as integers, since the pointers may not point into the window at all. Past this check
  // both offsets fit a DWORD.
  if (b < base + RW_FifoWindow || e < b || e > base + kWindowBytes) {
    Error("command words handed to the FIFO from outside the FIFO window");
    return;
  }
  const DWORD ob = static_cast<DWORD>(b - base);
  const DWORD oe = static_cast<DWORD>(e - base);
  if (oe > kFifoEnd) Error("a FIFO batch passes the end of the 8 KB FIFO window");
  // After a batch that ended 64 bytes into the window, the next one must begin at the window start
  // or at byte 64. A batch failing this is reported but still executed.
  if (ob != RW_FifoWindow && ob != lastPublishEnd_)
    Error("FIFO words at window offset 0x" + HexDigits(ob, 4) +
          " neither start a batch nor continue the last one");
  lastPublishEnd_ = oe;
  fifoPublishes.push_back({ob, oe});
  const DWORD n = (oe - ob) / 4;
  raw_.push_back({'F', tick, ob, 0, std::vector<DWORD>(begin, begin + n), {}});
  // Accounting comes before decoding, so an overrun is reported ahead of errors in the words
  // themselves. Publishing takes no tick of its own.
  TakeFifoEntries(n);
  Feed(begin, n, Source::Fifo);
}

void Chip::BatchOpen(DWORD bytes) {
  // A second open is reported and its reservation replaces the first.
  if (batchOpen_) Error("a command batch was opened while another batch is open");
  batchOpen_ = true;
  batchBytes_ = bytes;
}

void Chip::BatchClose(DWORD usedBytes) {
  if (batchOpen_ && usedBytes > batchBytes_)
    Error("a command batch wrote " + std::to_string(usedBytes) + " bytes into a reservation of " +
          std::to_string(batchBytes_));
  batchOpen_ = false;
}

// Input-FIFO accounting in half entries: a command dword is half an entry,
// a direct core write a whole one.
void Chip::TakeFifoEntries(uint64_t halves) {
  if (bypass.FifoDisconnected()) return;  // the bus stalls the writer (bypass.h)
  fifoUsed_ += halves;
  // After InFifoSpace read 4 the budget is 8 halves; three direct core writes and three command
  // dwords make 9, reported as (9 + 1) / 2 = 5 entries. Until the first reading the budget is 0,
  // so any counted write overruns.
  if (fifoUsed_ > fifoBudget_ && !overrunReported_) {
    overrunReported_ = true;
    Error("input FIFO overrun: " + std::to_string((fifoUsed_ + 1) / 2) +
          " entries written after InFifoSpace read " + std::to_string(fifoBudget_ / 2));
  }
}

// --- Command processor ---

void Chip::Feed(const DWORD* words, size_t n, Source source) {
  for (size_t i = 0; i < n; ++i) {
    // The decoder is a member, so its state carries over from one batch to the next, whatever the
    // source. A malformed word is reported and decoding goes on with the following word.
    const PacketDecoder::Step s = decoder_.Feed(words[i]);
    if (s.kind == PacketDecoder::Step::Malformed)
      Error("malformed command word " + HexDigits(words[i]) + " (" +
            (s.tag.mode == 1 || s.tag.mode == 3 ? "mode " + std::to_string(s.tag.mode)
                                                : std::string("bits 11-13 set")) +
            ") from " + SourceName(source));
    else if (s.kind == PacketDecoder::Step::Write)
      CoreWrite(s.reg, words[i], source);
  }
}

// Common end of command words and direct writes. An unlisted register, or one the family does not
// use, is reported but still stored and passed on; direct writes skip the family check.
void Chip::CoreWrite(DWORD reg, DWORD value, Source source) {
  const RegisterInfo* info = FindCoreRegister(reg);
  const DWORD family = board_.board()->dwChipFamily;
  if (!info)
    Error("register " + HexDigits(reg, 3) + " (" + SourceName(source) +
          ") is not in the register table");
  else if (source != Source::Direct && FamilyMask(family) && !(info->families & FamilyMask(family)))
    Error(std::string("register ") + info->name + " is not used by family " +
          std::to_string(family));
  // Must precede the units below: Engine2DWrite, for one, gets only the register number and has to
  // find the value in the register file.
  SetMemory(CoreRegOffset(reg), value);
  trace.push_back({TraceRecord::CoreWrite, source, reg, value, tick, {}});
  display.CoreWrite(reg, value);      // ScanoutBase
  Engine2DWrite(board_, *this, reg);  // the 2D engine's fills and copies (engine2d.h)
  if (IsSetupDrawCommand(reg)) primitives.push_back(CapturePrimitive(*this, reg, value));
  edgeWalk.CoreWrite(*this, reg, value);  // the walks of the software set-up and the 2D engine
  raster.CoreWrite(*this, reg, value);    // what the 3D words draw (raster.h)
  if (reg == reg::Fam10FetchStartList) {
    const std::string e = FetchIndexedList(board_, *this, value);  // setup_unit.h
    if (!e.empty()) Error(e);
  }
  // Bit 0x400 of ReadbackControl enables the marker. One written while a fetch runs is only
  // counted, and CompleteTransfer puts it into the output FIFO.
  if (reg == reg::SyncMarker && (Memory(CoreRegOffset(reg::ReadbackControl)) & 0x400)) {
    // The marker leaves behind everything before it, DMA included.
    if (running_)
      ++pendingSyncs_;
    else
      output_.push_back(reg::SyncMarker);
  }
}

// --- DMA engine and the interrupt side ---

void Chip::StartTransfer(DWORD physical, DWORD dwords, bool byInterrupt, int slot) {
  const BoardBlock* bb = board_.board();
  // 64 bits wide, because a large dword count times 4 can exceed 32 bits.
  const uint64_t bytes = uint64_t{dwords} * 4;
  bool refused = false;
  const DWORD count = std::min<DWORD>(bb->dwSubBufferCount, MAX_SUB_BUFFERS);
  for (DWORD i = 0; i < count; ++i) {
    const SubBufferEntry& e = bb->subBuffers[i];
    if (e.fpEnd <= e.fpStart) continue;
    const DWORD size = static_cast<DWORD>(e.fpEnd - e.fpStart);
    // The lower bound is tested first, so the unsigned subtraction cannot wrap.
    if (physical < e.dwPhysical || physical - e.dwPhysical >= size) continue;
    // In a sub-buffer of 0x1000 bytes, a fetch starting at 0xf00 may take 0x40 dwords; 0x41 would
    // leave it.
    if (bytes > size - (physical - e.dwPhysical)) {
      Error("DMA fetch of " + std::to_string(dwords) + " dwords at " + HexDigits(physical) +
            " leaves sub-buffer " + std::to_string(i));
      refused = true;
    }
    break;
  }
  const FLATPTR linear = refused || bytes > 0xffffffffull
                             ? 0
                             : board_.PhysToLinear(physical, static_cast<DWORD>(bytes));
  if (!refused && !linear) {
    Error("DMA fetch of " + std::to_string(dwords) + " dwords at " + HexDigits(physical) +
          " outside the DMA buffers");
    refused = true;
  }
  // Recorded even when refused, so the log shows what was asked for.
  transfers.push_back({physical, dwords, byInterrupt, tick});
  trace.push_back({TraceRecord::DmaStart,
                   byInterrupt ? Source::Dma : Source::Direct,
                   physical,
                   dwords,
                   tick,
                   {}});
  if (refused) {
    raw_.push_back({'D', tick, physical, byInterrupt, {}, {}});
    // A refused fetch still raises the interrupt, so the interrupt side can go on to the next
    // entry.
    irqPending_ = true;
    return;
  }
  const DWORD* words = reinterpret_cast<const DWORD*>(linear);
  raw_.push_back({'D', tick, physical, byInterrupt, std::vector<DWORD>(words, words + dwords), {}});
  // All words take effect here at once. The ticks set below only model how long the engine stays
  // busy, which DmaCount, DmaBusy and the completion interrupt reflect.
  Feed(words, dwords, Source::Dma);
  running_ = true;
  runDwords_ = dwords;
  runSlot_ = slot;
  runWords_ = words;
  runHash_ = Hash(words, dwords);
  // Rounded up: 100 dwords at 16 per tick take (100 + 15) / 16 = 7 ticks.
  runTicks_ = dmaDwordsPerTick ? (dwords + dmaDwordsPerTick - 1) / dmaDwordsPerTick : 0;
  runTotal_ = runTicks_ + holdTicks_;
  // With no ticks and no hold the fetch ends before this returns, which lets InterruptSide start
  // the next one in the same run.
  if (runTotal_ == 0) CompleteTransfer();
}

void Chip::CompleteTransfer() {
  running_ = false;
  if (Hash(runWords_, runDwords_) != runHash_)
    Error("a sub-buffer was written again while the chip fetched it");
  BoardBlock* bb = board_.board();
  // Slot -1 marks a direct start or a pending transfer, which have no queue slot to free.
  if (runSlot_ >= 0) bb->subBuffers[runSlot_].dwStatus = SBS_FREE;
  runSlot_ = -1;
  for (; pendingSyncs_ > 0; --pendingSyncs_) output_.push_back(reg::SyncMarker);
  irqPending_ = true;
}

bool Chip::InterruptsEnabled() const {
  if (board_.board()->dwFlags & BF_ALT_CONTROL) return Memory(RW_AltIntEnable) & 1;
  return Memory(RW_IntEnable) & 1;
}

void Chip::InterruptSide() {
  BoardBlock* bb = board_.board();
  // One entry per pass, until something is left running or nothing waits. The guard bounds the
  // loop, since fetches that end at once leave running_ false.
  for (int guard = 0; guard < 4 * static_cast<int>(DMA_QUEUE_SLOTS) && !running_ && !bypass.Busy();
       ++guard) {
    // Pending transfers left by other parties come first.
    if (bb->pendingDma[1] != 0) {
      // The exchange claims the count in one step; a zero result means another party took it after
      // the test above, and nothing is started.
      const DWORD n = __atomic_exchange_n(&bb->pendingDma[1], 0, __ATOMIC_SEQ_CST);
      const DWORD address = bb->pendingDma[0];
      // The second pending pair moves up to the first place and its own place is cleared.
      bb->pendingDma[0] = bb->pendingDma[2];
      bb->pendingDma[1] = bb->pendingDma[3];
      bb->pendingDma[2] = 0;
      bb->pendingDma[3] = 0;
      if (n != 0) StartTransfer(address, n, true, -1);
      continue;
    }
    if ((bb->dwDmaFlags & DMAF_IRQ_QUEUE) && bb->dwQueueTail != bb->dwQueueHead) {
      // Clamped to 1..MAX_SUB_BUFFERS, so the index arithmetic below stays inside the arrays.
      DWORD length = std::min<DWORD>(bb->dwQueueLength, MAX_SUB_BUFFERS);
      if (length == 0) length = 1;
      DWORD t = bb->dwQueueTail;
      if (t >= length) {
        Error("the DMA queue tail " + std::to_string(t) + " lies outside the queue");
        t = 0;
      }
      // Wraps at the queue length: with length 4, tail 3 is followed by 0.
      const DWORD next = t + 1 == length ? 0 : t + 1;
      if (bb->subBuffers[t].dwStatus == SBS_STARTED) {
        // The driver started this entry itself after queueing it.
        bb->subBuffers[t].dwStatus = SBS_FREE;
        bb->dwQueueTail = next;
        continue;
      }
      bb->dwQueueTail = next;
      if (bb->adwQueueBypass[0][t] != 0) {
        bypass.StartQueued(t);  // host-download side (bypass.h)
        continue;
      }
      // Stays SBS_STARTED until CompleteTransfer frees the slot.
      bb->subBuffers[t].dwStatus = SBS_STARTED;
      StartTransfer(bb->adwQueueAddress[t], bb->adwQueueCount[t], true, static_cast<int>(t));
      continue;
    }
    // Set when neither pending transfers nor queue entries are left to take. The atomic or keeps
    // other flag bits that change at the same moment.
    __atomic_fetch_or(&bb->dwDmaFlags, DMAF_IDLE, __ATOMIC_SEQ_CST);
    break;
  }
  // Completions of transfers started and finished in this run are handled;
  // a transfer still running interrupts again when it ends.
  irqPending_ = false;
}

void Chip::Tick() {
  ++tick;
  display.Tick();  // the beam, the blank and the millisecond clock move with the chip
  videoPort.Tick();
  if (++sinceEntry_ > watchdogLimit) {
    // Reset before the throw, so a chip used after the exception gets the full limit again.
    sinceEntry_ = 0;
    Error("watchdog: " + std::to_string(watchdogLimit) +
          " ticks without the driver returning; trace tail:\n" + Tail());
    throw WatchdogExpired("watchdog expired in a busy-wait");
  }
  if (running_) {
    // A hold runs down before the fetch itself does; the tick that brings both to zero also
    // completes the transfer.
    if (holdTicks_ > 0)
      --holdTicks_;
    else if (runTicks_ > 0)
      --runTicks_;
    if (holdTicks_ == 0 && runTicks_ == 0) CompleteTransfer();
  }
  if (bypass.Tick()) irqPending_ = true;  // host-download side (bypass.h)
  if (irqPending_) {
    // Counts down only while an interrupt waits: a stall of 3 lets three ticks pass and the fourth
    // handles it.
    if (interruptStall > 0) {
      --interruptStall;
    } else {
      // Cleared whether or not interrupts are enabled, so a completion that arrives while they are
      // off is not kept for later.
      irqPending_ = false;
      if (InterruptsEnabled()) InterruptSide();
    }
  }
}

// --- Queries ---

std::vector<RegisterWrite> Chip::CoreWrites() const {
  std::vector<RegisterWrite> out;
  for (const TraceRecord& r : trace)
    if (r.kind == TraceRecord::CoreWrite) out.push_back({r.reg, r.value, r.source});
  return out;
}

std::vector<RegisterWrite> Chip::CoreWrites(Source source) const {
  std::vector<RegisterWrite> out;
  for (const TraceRecord& r : trace)
    if (r.kind == TraceRecord::CoreWrite && r.source == source)
      out.push_back({r.reg, r.value, r.source});
  return out;
}

std::vector<DWORD> Chip::ValuesOf(DWORD reg) const {
  std::vector<DWORD> out;
  for (const TraceRecord& r : trace)
    if (r.kind == TraceRecord::CoreWrite && r.reg == reg) out.push_back(r.value);
  return out;
}

size_t Chip::ReadCount(DWORD offset) const {
  auto it = reads_.find(offset);
  return it == reads_.end() ? 0 : it->second;
}

// Drops the logs only. Errors, the clock, register contents, waiting output words and a running
// fetch stay as they are.
void Chip::ClearTrace() {
  trace.clear();
  raw_.clear();
  reads_.clear();
  transfers.clear();
  fifoPublishes.clear();
  primitives.clear();
  edgeWalk.ClearLog();
  spins = 0;
}

std::vector<std::string> Chip::TakeErrors() {
  std::vector<std::string> out;
  // The swap leaves `errors` empty, so each message is handed out once.
  out.swap(errors);
  return out;
}

// Fills from the end of the usable bytes to the next 4 KB boundary, so the regions must have
// memory up to there. A block of 5000 bytes gets 3192 bytes of pattern.
void Chip::FillSentinels() {
  auto fill = [](BYTE* from, BYTE* to) {
    for (; from + 4 <= to; from += 4) memcpy(from, &kSentinel, 4);
  };
  for (size_t i = 0; i < board_.dmaBuffers.size(); ++i) {
    Region& r = board_.dmaBuffers[i];
    fill(r.data + board_.config.dmaBufferSize, r.data + Rounded(r.size));
  }
  fill(board_.boardMem.data + sizeof(BoardBlock),
       board_.boardMem.data + Rounded(board_.boardMem.size));
  for (Region& r : board_.blockMem) fill(r.data + sizeof(DriverBlock), r.data + Rounded(r.size));
}

void Chip::CheckSentinels() {
  auto check = [this](BYTE* from, BYTE* to, const std::string& what) {
    for (BYTE* p = from; p + 4 <= to; p += 4)
      if (memcmp(p, &kSentinel, 4) != 0) {
        Error("words written past the end of " + what);
        // Restores the whole range after the first damaged word, so each overrun gives one error
        // and a later check finds only new damage.
        for (BYTE* q = from; q + 4 <= to; q += 4) memcpy(q, &kSentinel, 4);
        return;
      }
  };
  for (size_t i = 0; i < board_.dmaBuffers.size(); ++i) {
    Region& r = board_.dmaBuffers[i];
    check(r.data + board_.config.dmaBufferSize, r.data + Rounded(r.size),
          "DMA buffer " + std::to_string(i));
  }
  check(board_.boardMem.data + sizeof(BoardBlock),
        board_.boardMem.data + Rounded(board_.boardMem.size), "the BoardBlock");
  for (size_t i = 0; i < board_.blockMem.size(); ++i) {
    Region& r = board_.blockMem[i];
    check(r.data + sizeof(DriverBlock), r.data + Rounded(r.size),
          "DriverBlock " + std::to_string(i));
  }
}

std::string Chip::Tail(size_t n) const {
  std::string out;
  // The comparison avoids unsigned wrap-around when there are fewer than n records: 10 records
  // with n = 24 start at 0, 100 start at 76.
  for (size_t i = trace.size() > n ? trace.size() - n : 0; i < trace.size(); ++i)
    out += FormatRecord(trace[i]) + "\n";
  return out;
}

std::string Chip::ErrorReport() const {
  std::string out;
  for (const std::string& e : errors) out += "chip: " + e + "\n";
  return out;
}

void Chip::WriteTrace(std::ostream& out, int boardIndex) const {
  const BoardBlock* bb = board_.board();
  out << "board " << boardIndex << " family " << bb->dwChipFamily << " device "
      << HexDigits(bb->dwDeviceId, 1) << "\n";
  // One line per event: kind, tick, the fields of that kind, then its words in hex. A refused
  // fetch has a D line without words.
  for (const RawEvent& e : raw_) {
    out << e.kind << ' ' << e.tick;
    switch (e.kind) {
      case 'F': out << ' ' << HexDigits(e.a, 4); break;
      case 'D': out << ' ' << HexDigits(e.a) << ' ' << e.b; break;
      case 'W':
      case 'R': out << ' ' << HexDigits(e.a, 4) << ' ' << HexDigits(e.b); break;
      default: out << ' ' << e.text; break;
    }
    for (DWORD w : e.words) out << ' ' << HexDigits(w);
    out << '\n';
  }
}

std::string Hex(uint64_t v) {
  // Room for "0x", 16 digits and the terminator, 19 characters in all.
  char buf[24];
  snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string HexDigits(DWORD v, int digits) {
  char buf[16];
  // `digits` is a minimum width: 0x90 with 4 gives "0090", while 0x12345 keeps all five digits.
  snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

}  // namespace sim
