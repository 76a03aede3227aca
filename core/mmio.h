// Access to the chip's RegisterWindow. Registers with behaviour (free space,
// output FIFO, DMA, interrupts, sync, timing) go through these accessors; in
// the simulated build they reach the simulated chip, on real hardware they
// are plain volatile loads and stores.
#pragma once

#include "core/blocks.h"

// RegisterWindow offsets, one RW_<name> per QOVA_WINDOW line of the table.
#define QOVA_WINDOW(name, offset) constexpr DWORD RW_##name = offset;
#include "core/registers.def"

// The input FIFO window: writes feed the input FIFO, reads pop the output
// FIFO. A batch on the FIFO path starts at its first dword and may not pass
// its end.
constexpr DWORD RW_FifoWindowBytes = 0x2000;
// Core register r sits at RW_CoreRegs + 8 * r.
constexpr DWORD RW_CoreRegs = 0x8000;

// The board's FIFO-disconnect word: the alternate control block's on boards
// that have one.
inline DWORD FifoDisconnectWord(const BoardBlock* board) {
  return (board->dwFlags & BF_ALT_CONTROL) ? RW_AltFifoDisconnect : RW_FifoDisconnect;
}
constexpr DWORD CORE_REG_COUNT = 0x800;

constexpr DWORD CoreRegOffset(DWORD reg) { return RW_CoreRegs + 8 * reg; }

#ifdef QOVA_SIMULATED_BUS
extern "C" DWORD QovaBusRead32(const uint8_t* window, DWORD offset);
extern "C" void QovaBusWrite32(uint8_t* window, DWORD offset, DWORD value);
// Called in every busy-wait iteration (lets a test watchdog end a hang).
extern "C" void QovaBusSpin(const uint8_t* window);
// Hands the chip the command words stored into the FIFO window since the
// last publish: [begin, end). Real hardware sees each store at once; the
// simulated chip sees them here, always before the next register access.
extern "C" void QovaBusPublish(const uint8_t* window, const DWORD* begin, const DWORD* end);
// A command batch was opened (room reserved for `bytes`) or closed (write
// pointer stored after `usedBytes`): lets the chip see a batch outgrow its
// reservation, or a second writer clobbering an open batch.
extern "C" void QovaBusBatchOpen(const uint8_t* window, DWORD bytes);
extern "C" void QovaBusBatchClose(const uint8_t* window, DWORD usedBytes);
// A marker in the chip's trace: which driver entry runs.
extern "C" void QovaBusMarker(const uint8_t* window, const char* text);
#endif

#ifdef QOVA_STANDIN_CHIP
// The benchmarks' stand-in chip: plain memory behind the register window
// and a DMA engine that keeps up. A transfer is done the moment its count is
// written; the stand-in completes it (count, queue, idle flag) at once.
extern "C" void QovaStandinDmaStarted(DriverBlock* block);
#endif

inline DWORD ReadRegister(const DriverBlock* block, DWORD offset) {
#ifdef QOVA_SIMULATED_BUS
  return QovaBusRead32(block->lpRegisterWindow, offset);
#else
  return *reinterpret_cast<volatile DWORD*>(block->lpRegisterWindow + offset);
#endif
}

inline void WriteRegister(DriverBlock* block, DWORD offset, DWORD value) {
#ifdef QOVA_SIMULATED_BUS
  QovaBusWrite32(block->lpRegisterWindow, offset, value);
#else
  *reinterpret_cast<volatile DWORD*>(block->lpRegisterWindow + offset) = value;
#ifdef QOVA_STANDIN_CHIP
  if (offset == RW_DmaCount) QovaStandinDmaStarted(block);
#endif
#endif
}

inline void SpinPause(const DriverBlock* block) {
#ifdef QOVA_SIMULATED_BUS
  QovaBusSpin(block->lpRegisterWindow);
#else
  __builtin_ia32_pause();
#endif
}

// The first dword of the FIFO window: where every FIFO batch starts.
inline DWORD* FifoWindowStart(const DriverBlock* block) {
  return reinterpret_cast<DWORD*>(block->lpRegisterWindow + RW_FifoWindow);
}

// Compiled out for real hardware, where every store reaches the chip.
inline void PublishFifoWords(const DriverBlock* block, const DWORD* begin, const DWORD* end) {
#ifdef QOVA_SIMULATED_BUS
  if (begin != end) QovaBusPublish(block->lpRegisterWindow, begin, end);
#endif
}

inline void BusMarker(const DriverBlock* block, const char* text) {
#ifdef QOVA_SIMULATED_BUS
  QovaBusMarker(block->lpRegisterWindow, text);
#endif
}

// Waits until the input FIFO has room for n entries: direct writes into the
// core registers take input-FIFO entries like command words do.
inline void WaitFifoSpace(DriverBlock* block, DWORD n) {
  while (ReadRegister(block, RW_InFifoSpace) < n) SpinPause(block);
}

inline void WriteCoreRegister(DriverBlock* block, DWORD reg, DWORD value) {
  WriteRegister(block, CoreRegOffset(reg), value);
}

inline DWORD ReadCoreRegister(const DriverBlock* block, DWORD reg) {
  return ReadRegister(block, CoreRegOffset(reg));
}
