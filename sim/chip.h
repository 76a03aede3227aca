// The simulated chip behind the register window: the command processor, the
// core register file, the input FIFO's free space, the output FIFO with the
// sync marker, the command DMA engine and the kernel driver's interrupt
// side that runs the DMA queue. Time advances with every register access
// and every spin of a busy-wait. Everything the driver sends is recorded in
// a trace; everything a real chip would choke on is recorded in `errors`,
// which the test fixture checks.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "sim/bypass.h"
#include "sim/display.h"
#include "sim/edge_walk.h"
#include "sim/packets.h"
#include "sim/raster.h"
#include "sim/setup_unit.h"
#include "sim/videoport.h"

namespace sim {

class Board;

enum class Source : uint8_t { Fifo, Dma, Direct };
const char* SourceName(Source s);

struct TraceRecord {
  enum Kind : uint8_t {
    CoreWrite,    // reg = core register, from a command word or a direct write
    WindowWrite,  // reg = window offset of a register written directly
    WindowRead,   // reg = window offset read
    DmaStart,     // reg = physical address, value = dwords
    Marker,       // text
  };
  Kind kind;
  Source source;
  DWORD reg;
  DWORD value;
  uint64_t tick;
  std::string text;
};

struct RegisterWrite {
  DWORD reg;
  DWORD value;
  Source source;
  bool operator==(const RegisterWrite& o) const { return reg == o.reg && value == o.value; }
};

struct DmaTransfer {
  DWORD physical;
  DWORD dwords;
  bool byInterrupt;  // started by the kernel's interrupt side
  uint64_t tick;
};

// Thrown by the watchdog out of a busy-wait that does not end, so a hang
// becomes a test failure with the trace tail in `errors`.
struct WatchdogExpired : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Chip {
 public:
  explicit Chip(Board& board);
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  // The chip behind a register window, or nullptr.
  static Chip* For(const uint8_t* window);

  // --- The bus ---
  DWORD Read(DWORD offset);
  void Write(DWORD offset, DWORD value);
  void Spin();
  void Publish(const DWORD* begin, const DWORD* end);
  void BatchOpen(DWORD bytes);
  void BatchClose(DWORD usedBytes);
  void Marker(const std::string& text);

  // --- Scripting ---
  // InFifoSpace: the scripted values first, one per read, then fifoSpace.
  std::deque<DWORD> fifoSpaceScript;
  DWORD fifoSpace = 64;
  // DMA speed; 0 completes every transfer at once.
  DWORD dmaDwordsPerTick = 16;
  // The running transfer (or the next one) takes this many more ticks.
  void HoldDma(DWORD ticks);
  // Ticks the interrupt side waits before it handles the next completion.
  DWORD interruptStall = 0;
  // Words waiting in the output FIFO ahead of anything the chip puts there.
  void PushOutput(std::initializer_list<DWORD> words);
  // Ticks without a driver entry (a busy-flag marker) before the watchdog
  // fires.
  uint64_t watchdogLimit = 2000000;

  // --- Host-download side (sim/bypass.h): the bypass DMA unit,
  // AgpWindowBase and the FIFO disconnect ---
  BypassUnit bypass;

  // --- What it saw ---
  std::vector<TraceRecord> trace;
  std::vector<std::string> errors;
  std::vector<DmaTransfer> transfers;
  std::vector<std::pair<DWORD, DWORD>> fifoPublishes;  // window offsets [begin, end)
  std::vector<DrawnPrimitive> primitives;  // one per setup-unit draw command (setup_unit.h)
  // The rasteriser's edge walks (StartSpans, ResumeWithShortEdge), their log
  // in edgeWalk.walks (edge_walk.h).
  EdgeWalkUnit edgeWalk;
  uint64_t tick = 0;
  uint64_t spins = 0;

  // --- The display side: beam, blank, retrace flag, counter, display bases,
  // video-stream unit, BF_FLIP_DONE (sim/display.h) ---
  DisplayUnit display;

  // --- The video-port unit: VpControl, VpLine, VpHwBuffer (sim/videoport.h) ---
  VideoPortUnit videoPort;

  // Register writes from command words and direct core writes, in order;
  // with a source, only those.
  std::vector<RegisterWrite> CoreWrites() const;
  std::vector<RegisterWrite> CoreWrites(Source source) const;
  // Values written to one core register, in order.
  std::vector<DWORD> ValuesOf(DWORD reg) const;
  // Reads of a window offset since the trace was last cleared.
  size_t ReadCount(DWORD offset) const;
  DWORD CoreRegister(DWORD reg) const;
  void SetCoreRegister(DWORD reg, DWORD value);  // as the chip's own state, untraced
  bool DmaBusy() const { return running_; }

  // The 3D rasteriser (raster.h): the pixels the setup unit, the edge walk
  // and the vertex arrays drew, and its chip errors.
  RasterUnit raster;
  void RasterError(const std::string& what) { Error(what); }

  void ClearTrace();
  std::vector<std::string> TakeErrors();
  // Checks the sentinel words after the DMA buffers and the blocks.
  void CheckSentinels();
  // The last n trace records, one per line.
  std::string Tail(size_t n = 24) const;
  std::string ErrorReport() const;
  // The trace file that qova-trace decodes.
  void WriteTrace(std::ostream& out, int boardIndex) const;

 private:
  struct RawEvent {
    char kind;  // F fifo words, D dma words, W write, R read, M marker, E error
    uint64_t tick;
    DWORD a, b;
    std::vector<DWORD> words;
    std::string text;
  };

  void Tick();
  void Error(const std::string& what);
  void TakeFifoEntries(uint64_t halves);
  void Feed(const DWORD* words, size_t n, Source source);
  void CoreWrite(DWORD reg, DWORD value, Source source);
  void StartTransfer(DWORD physical, DWORD dwords, bool byInterrupt, int slot);
  void CompleteTransfer();
  void InterruptSide();
  bool InterruptsEnabled() const;
  DWORD Memory(DWORD offset) const;
  void SetMemory(DWORD offset, DWORD value);
  void FillSentinels();

  Board& board_;
  PacketDecoder decoder_;
  std::vector<RawEvent> raw_;
  std::map<DWORD, size_t> reads_;
  std::deque<DWORD> output_;

  // Input-FIFO accounting, in half entries (one per command dword, two per
  // direct core write) against twice the free count last read.
  uint64_t fifoBudget_ = 0;
  uint64_t fifoUsed_ = 0;
  bool overrunReported_ = false;
  DWORD lastPublishEnd_ = 0;
  bool batchOpen_ = false;
  DWORD batchBytes_ = 0;

  DWORD dmaAddress_ = 0;
  bool running_ = false;
  DWORD runDwords_ = 0;
  uint64_t runTicks_ = 0, runTotal_ = 0;
  uint64_t holdTicks_ = 0;
  int runSlot_ = -1;
  const DWORD* runWords_ = nullptr;
  uint64_t runHash_ = 0;
  DWORD pendingSyncs_ = 0;
  bool irqPending_ = false;
  uint64_t sinceEntry_ = 0;
};

// Formats one trace record as qova-trace prints it.
std::string FormatRecord(const TraceRecord& r);

// Numbers in the simulated machine's messages: "0x" and the hex digits
// (Hex), or exactly `digits` hex digits (HexDigits).
std::string Hex(uint64_t v);
std::string HexDigits(DWORD v, int digits = 8);

}  // namespace sim
