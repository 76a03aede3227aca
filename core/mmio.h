// Access to the chip's RegisterWindow. Registers with behaviour (free space,
// output FIFO, DMA, interrupts, sync, timing) go through these accessors; in
// the simulated build they reach the simulated chip, on real hardware they
// are plain volatile loads and stores.
#pragma once

#include "core/blocks.h"

// RegisterWindow offsets.
constexpr DWORD RW_IntEnable = 0x0008;
constexpr DWORD RW_IntFlags = 0x0010;
constexpr DWORD RW_InFifoSpace = 0x0018;
constexpr DWORD RW_OutFifoWords = 0x0020;
constexpr DWORD RW_DmaAddress = 0x0028;
constexpr DWORD RW_DmaCount = 0x0030;
constexpr DWORD RW_DmaControl = 0x0060;
constexpr DWORD RW_FifoDisconnect = 0x0068;
constexpr DWORD RW_AgpWindowBase = 0x0090;
constexpr DWORD RW_AltIntEnable = 0x0808;
constexpr DWORD RW_AltIntFlags = 0x0810;
constexpr DWORD RW_AltFifoDisconnect = 0x0868;
constexpr DWORD RW_FreeRunCounter = 0x1180;
constexpr DWORD RW_FbReadMode = 0x1808;
constexpr DWORD RW_FifoWindow = 0x2000;
constexpr DWORD RW_FifoWindowBytes = 0x2000;
constexpr DWORD RW_CoreRegs = 0x8000;

constexpr DWORD CoreRegOffset(DWORD reg) { return RW_CoreRegs + 8 * reg; }

#ifdef QOVA_SIMULATED_BUS
extern "C" DWORD QovaBusRead32(const uint8_t* window, DWORD offset);
extern "C" void QovaBusWrite32(uint8_t* window, DWORD offset, DWORD value);
// Called in every busy-wait iteration (lets a test watchdog end a hang).
extern "C" void QovaBusSpin(const uint8_t* window);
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
#endif
}

inline void SpinPause(const DriverBlock* block) {
#ifdef QOVA_SIMULATED_BUS
  QovaBusSpin(block->lpRegisterWindow);
#else
  __builtin_ia32_pause();
#endif
}
