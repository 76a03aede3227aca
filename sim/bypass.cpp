/*
 * Simulates the DMA unit that copies staged pixel lines into the framebuffer. A transfer begins
 * either with a write to RW_BypassStart or from a queue slot through StartQueued; both end in
 * Start, which checks it, records it and copies unpatched data at once. Only completion is
 * delayed: Tick counts down, Complete frees the sub-buffer and raises the interrupt, and Tick
 * reports that once. Misuse goes into the chip's error list and does not stop the simulation.
 */
#include "sim/bypass.h"

#include <cstring>

#include "core/mmio.h"
#include "sim/board.h"
#include "sim/chip.h"

namespace sim {

namespace {

// Only compared with an earlier result over the same bytes, to notice a change; the product wraps
// at 64 bits by design.
uint64_t Hash(const BYTE* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Parameter index of a window offset: 0xb8 -> 0 ... 0xd8 -> 4; -1 for others.
int ParamIndex(DWORD offset) {
  // The range test comes first, since the unsigned subtraction below would wrap for lower offsets.
  // Parameters are 8 bytes apart, so 0xc8 gives 2 and 0xcc gives -1.
  if (offset < RW_BypassLineBytes || offset > RW_BypassStart) return -1;
  if ((offset - RW_BypassLineBytes) % 8) return -1;
  return static_cast<int>((offset - RW_BypassLineBytes) / 8);
}

}  // namespace

DWORD BypassTransfer::pixelBytes() const {
  switch (mode() & 0x7f) {
    case 0x01: return 1;
    case 0x09: return 2;
    case 0x11: return 4;
    default: return 0;
  }
}

// The code holds three 3-bit fields, each adding 32 to 2048 pixels, or nothing when 0. Code 0x1d
// has fields 5, 3 and 0, so the pitch is 512 + 128 = 640.
DWORD PitchOfPartialProducts(DWORD code) {
  DWORD pitch = 0;
  for (int k = 0; k < 3; ++k) {
    const DWORD c = code >> (3 * k) & 7;
    if (c) pitch += 1u << (c + 4);
  }
  return pitch;
}

BypassUnit::BypassUnit(Chip& chip, Board& board) : chip_(chip), board_(board) {}

bool BypassUnit::Handles(DWORD offset) {
  return offset == RW_AgpWindowBase || (offset >= RW_BypassDma && offset <= RW_BypassStart);
}

void BypassUnit::Error(const std::string& what) { chip_.errors.push_back(what); }

bool BypassUnit::FifoDisconnected() const {
  const DWORD offset =
      (board_.board()->dwFlags & BF_ALT_CONTROL) ? RW_AltFifoDisconnect : RW_FifoDisconnect;
  DWORD v;
  memcpy(&v, board_.window.data + offset, 4);
  return (v & 1) != 0;
}

void BypassUnit::Write(DWORD offset, DWORD value) {
  if (offset == RW_AgpWindowBase) {
    // The texture unit reads through the window at once: moving it under
    // work still queued or running would send that work to the wrong place.
    const BoardBlock* bb = board_.board();
    // Differing tail and head mean transfers still wait in the interrupt queue. The move is
    // reported but still carried out.
    if (chip_.DmaBusy() || running_ ||
        ((bb->dwDmaFlags & DMAF_IRQ_QUEUE) && bb->dwQueueTail != bb->dwQueueHead))
      Error("AgpWindowBase written while DMA still runs");
    agpWindowBase = value;
    agpWindowMoves.push_back(value);
    return;
  }
  const int i = ParamIndex(offset);
  if (i < 0) return;  // the address (0xa0) and the unused words between
  // Parameters persist between transfers, so one that is not rewritten keeps its value. The start
  // word is stored before Start reads the array, and the address must already be in the window
  // memory.
  params_[i] = value;
  if (offset == RW_BypassStart) {
    DWORD physical;
    memcpy(&physical, board_.window.data + RW_BypassDma, 4);
    Start(physical, params_, -1, false);
  }
}

void BypassUnit::StartQueued(DWORD slot) {
  BoardBlock* bb = board_.board();
  if (slot >= DMA_QUEUE_SLOTS) return;
  const DWORD params[5] = {bb->adwQueueBypass[0][slot], bb->adwQueueBypass[1][slot],
                           bb->adwQueueCount[slot], bb->adwQueueBypass[2][slot],
                           bb->adwQueueBypass[3][slot]};
  // Must precede Start: with a bytesPerTick of 0 the transfer completes inside that call, and the
  // slot would otherwise be left as started after Complete had freed it.
  if (slot < MAX_SUB_BUFFERS) bb->subBuffers[slot].dwStatus = SBS_STARTED;
  Start(bb->adwQueueAddress[slot], params, static_cast<int>(slot), true);
}

void BypassUnit::Start(DWORD physical, const DWORD p[5], int slot, bool byInterrupt) {
  if (running_ || chip_.DmaBusy()) Error("bypass transfer started while another DMA transfer runs");
  BypassTransfer t{};
  t.physical = physical;
  t.lineBytes = p[0];
  t.target = p[1];
  // The count word packs lines above pixels: 0x00100040 is 16 lines of 64 pixels.
  t.lines = p[2] >> 16;
  t.width = p[2] & 0xffff;
  t.firstMask = p[3] & 0xffff;
  t.lastMask = p[3] >> 16;
  t.control = p[4];
  t.slot = slot;
  t.byInterrupt = byInterrupt;
  t.tick = chip_.tick;
  // A note in the trace (not a driver-entry marker: those feed the watchdog).
  chip_.trace.push_back({TraceRecord::Marker, byInterrupt ? Source::Dma : Source::Direct, physical,
                         p[2] >> 16, chip_.tick,
                         byInterrupt ? "bypass transfer from queue slot " + std::to_string(slot)
                                     : std::string("bypass transfer")});

  const uint64_t bytes = uint64_t{t.lines} * t.lineBytes;
  bool ok = true;
  if (t.lines == 0 || t.lineBytes == 0 || t.lineBytes % 4) {
    Error("bypass transfer with " + std::to_string(t.lines) + " lines of " +
          std::to_string(t.lineBytes) + " bytes");
    ok = false;
  }
  if (t.pixelBytes() == 0) {
    Error("bypass transfer with mode " + std::to_string(t.mode()));
    ok = false;
  }
  if (ok && t.width * t.pixelBytes() != t.lineBytes) {
    Error("bypass line of " + std::to_string(t.width) + " pixels in a staged line of " +
          std::to_string(t.lineBytes) + " bytes");
    ok = false;
  }
  // The staged data must lie inside one sub-buffer, as a command fetch must.
  const BoardBlock* bb = board_.board();
  // The 64-bit byte count is tested before the cast, so a huge transfer cannot shrink into one
  // that seems to fit.
  const FLATPTR linear =
      ok && bytes <= 0xffffffffull ? board_.PhysToLinear(physical, static_cast<DWORD>(bytes)) : 0;
  if (ok && !linear) {
    Error("bypass transfer reads outside the DMA buffers");
    ok = false;
  }
  const DWORD count =
      bb->dwSubBufferCount < MAX_SUB_BUFFERS ? bb->dwSubBufferCount : MAX_SUB_BUFFERS;
  for (DWORD i = 0; ok && i < count; ++i) {
    const SubBufferEntry& e = bb->subBuffers[i];
    const DWORD size = static_cast<DWORD>(e.fpEnd - e.fpStart);
    // Finds the sub-buffer holding the start address; the rest of the data must fit behind it. A
    // start outside all of them raises no error here.
    if (physical < e.dwPhysical || physical - e.dwPhysical >= size) continue;
    if (bytes > size - (physical - e.dwPhysical)) {
      Error("bypass transfer of " + std::to_string(bytes) + " bytes leaves sub-buffer " +
            std::to_string(i));
      ok = false;
    }
    break;
  }
  if (ok) {
    const BYTE* data = reinterpret_cast<const BYTE*>(linear);
    t.data.assign(data, data + bytes);
    runData_ = data;
    runBytes_ = static_cast<size_t>(bytes);
    // t.data is a snapshot, while the hash covers the live staging memory, so Complete can tell
    // whether it was overwritten during the run.
    runHash_ = Hash(data, runBytes_);
    if (!t.patched()) WriteLinear(t);
  } else {
    runData_ = nullptr;
    runBytes_ = 0;
  }
  // A rejected transfer is also recorded and run to its end, so its interrupt still comes and its
  // slot is freed.
  transfers.push_back(std::move(t));
  running_ = true;
  runSlot_ = slot;
  // Rounds up: 2048 bytes at 1000 per tick take 3 ticks.
  ticksLeft_ = bytesPerTick ? (bytes + bytesPerTick - 1) / bytesPerTick : 0;
  if (ticksLeft_ == 0) Complete();
}

void BypassUnit::WriteLinear(const BypassTransfer& t) {
  const DWORD px = t.pixelBytes();
  const uint64_t pitch = uint64_t{PitchOfPartialProducts(t.pitchCode())} * px;
  const DWORD words = t.lineBytes / 4;
  Region& fb = board_.frameBuffer;
  for (DWORD line = 0; line < t.lines; ++line) {
    const uint64_t at = uint64_t{t.target} * px + line * pitch;
    if (at % 4) {
      Error("bypass destination line not dword aligned");
      return;
    }
    if (at + t.lineBytes > fb.size) {
      Error("bypass transfer writes outside the framebuffer");
      return;
    }
    for (DWORD w = 0; w < words; ++w) {
      // One bit per byte of the dword. A line of a single dword gets both masks: 0xE and 0x7 leave
      // 0x6, so only bytes 1 and 2 are written.
      DWORD mask = 0xF;
      if (w == 0) mask &= t.firstMask;
      if (w + 1 == words) mask &= t.lastMask;
      for (DWORD b = 0; b < 4; ++b)
        if (mask >> b & 1) fb.data[at + 4 * w + b] = t.Staged(line, 4 * w + b);
    }
  }
}

void BypassUnit::Complete() {
  running_ = false;
  if (runData_ && Hash(runData_, runBytes_) != runHash_)
    Error("staged bypass data was written again while the unit read it");
  BoardBlock* bb = board_.board();
  // Direct transfers carry slot -1 and have no sub-buffer to free.
  if (runSlot_ >= 0 && runSlot_ < static_cast<int>(MAX_SUB_BUFFERS))
    bb->subBuffers[runSlot_].dwStatus = SBS_FREE;
  runSlot_ = -1;
  runData_ = nullptr;
  irq_ = true;
}

bool BypassUnit::Tick() {
  if (running_ && ticksLeft_ > 0 && --ticksLeft_ == 0) Complete();
  // Reading clears the flag, so each interrupt is reported once, including one raised by a
  // transfer that completed inside Start.
  const bool irq = irq_;
  irq_ = false;
  return irq;
}

}  // namespace sim
