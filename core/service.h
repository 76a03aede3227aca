// The introspection requests of QOVA_Service and QOVA_DebugHelp (the
// library's entry dispatches them): the frame both run in (the system
// 16-bit lock on the primary block) and the register and memory
// read-backs. The requests come from debugging tools:
// every count, index and address in them is checked against the register
// file or the buffer it names before anything is read or written.
#pragma once

#include "core/blocks.h"
#include "core/exports.h"

// QOVA_Service codes.
constexpr DWORD QSVC_READ_CORE_REGS = 0;
constexpr DWORD QSVC_READ_VIDEO_REGS = 3;
constexpr DWORD QSVC_COUNT_HW_CONTEXTS = 4;
constexpr DWORD QSVC_LIST_HW_CONTEXTS = 5;
constexpr DWORD QSVC_COUNT_D3D_HANDLES = 6;
constexpr DWORD QSVC_LIST_D3D_HANDLES = 7;
constexpr DWORD QSVC_COUNT_SURFACES = 9;
constexpr DWORD QSVC_DESCRIBE_SURFACES = 10;
constexpr DWORD QSVC_READ_SURFACES = 11;
constexpr DWORD QSVC_SURFACES_CHANGED = 12;
constexpr DWORD QSVC_PRESENT = 13;

constexpr LONG QSVC_OK = 0;
constexpr LONG QSVC_FAILED = -1;

// A caller's record or buffer, named by its address in a request word.
template <typename T>
T* RequestAddress(DWORD address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// A target above this is a Direct3D context address, not a hardware context.
constexpr DWORD QSVC_MAX_HW_TARGET = 1000;

// The register banks a read-back reaches: the core registers at
// RegisterWindow 0x8000 + 8 x register, the video unit's at 0x5800 + 8 x
// register (up to the bank select at 0x6008).
constexpr DWORD VIDEO_REG_COUNT = 0x100;

// Runs `request` with the system 16-bit lock held; -1 when the lock cannot
// be had. The lock is always left once it was entered.
template <typename F>
LONG UnderSystemLock(F request) {
  SystemLock sys;
  if (!FindSystemLock(&sys)) return QSVC_FAILED;
  sys.enter(sys.lock);
  const LONG result = request();
  sys.leave(sys.lock);
  return result;
}

// Makes the Direct3D context at `address` current on `block`; false when the
// address is not a live context of that block (nothing is changed then).
using SelectD3DTarget = bool (*)(DriverBlock* block, DWORD address);

// Codes 0 and 3. q = {count n, first register r, target, output address}:
// writes n pairs {i, register r + i} to the output after making the target
// current: context 5 with the 2D state, another hardware context (switched
// back afterwards), or a Direct3D context through `selectD3D`. 0, or -1 for
// a target that is not a context, or registers outside the bank.
LONG ServiceReadRegisters(DriverBlock* block, const DWORD* q, DWORD windowBase, DWORD bankSize,
                          SelectD3DTarget selectD3D);

// QOVA_DebugHelp request record.
struct DebugHelpRequest {
  DWORD dwReserved0;
  DWORD dwCode;      // 1 registers of a context, 3 memory
  DWORD dwArgument;  // context id, or the memory area
  DWORD dwOutput;    // output address
  DWORD dwCount;     // dwords (code 1: registers)
  DWORD dwWord5;     // set to 0 by area 4
};
static_assert(sizeof(DebugHelpRequest) == 24);

constexpr DWORD DBGH_READ_REGISTERS = 1;
constexpr DWORD DBGH_READ_MEMORY = 3;
constexpr DWORD DBGH_AREA_WHOLE_LOCAL_BUFFER = 4;
constexpr DWORD DBGH_UPPER_HALF = 0x400000;

// QOVA_DebugHelp code 1: dwCount core registers of hardware context
// dwArgument (made current first) as pairs to dwOutput. 0, or -1.
LONG DebugHelpReadRegisters(DriverBlock* block, const DebugHelpRequest* request);
// Code 3: dwCount dwords of the area dwArgument names to dwOutput: 0 the
// framebuffer, 1 its upper half, 2 the local buffer, 3 its upper half, 4
// the whole local buffer (when dwCount can hold it), above 4 the local
// buffer from dword dwArgument. Never past the buffer; 0, or -1.
LONG DebugHelpReadMemory(DriverBlock* block, DebugHelpRequest* request);
