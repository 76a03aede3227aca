#include "core/service.h"

#include <cstring>

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/hwcontext.h"
#include "core/mmio.h"
#include "core/paths2d.h"

namespace {

// Whether registers [first, first + count) lie in a bank of bankSize.
bool InBank(DWORD first, DWORD count, DWORD bankSize) {
  return first <= bankSize && count <= bankSize - first;
}

void WritePairs(DriverBlock* block, DWORD output, DWORD count, DWORD windowBase, DWORD first) {
  DWORD* out = RequestAddress<DWORD>(output);
  for (DWORD i = 0; i < count; ++i) {
    const DWORD pair[2] = {i, ReadRegister(block, windowBase + 8 * (first + i))};
    memcpy(out + 2 * i, pair, sizeof pair);
  }
}

// Whether [offset, offset + bytes) lies in a buffer of `size` bytes.
bool InBuffer(uint64_t offset, uint64_t bytes, DWORD size) {
  return offset <= size && bytes <= size - offset;
}

}  // namespace

LONG ServiceReadRegisters(DriverBlock* block, const DWORD* q, DWORD windowBase, DWORD bankSize,
                          SelectD3DTarget selectD3D) {
  if (!q) return QSVC_FAILED;
  const DWORD count = q[0], first = q[1], target = q[2], output = q[3];
  if (!InBank(first, count, bankSize) || (count != 0 && output == 0)) return QSVC_FAILED;
  BoardBlock* board = block->lpBoard;
  DriverBusy busy(block);

  bool switched = false;
  DWORD previous = 0;
  if (target == HWCTX_DIRECTDRAW) {
    MakeDirectDrawCurrent(block);
  } else if (target <= QSVC_MAX_HW_TARGET) {
    if (target != board->dwCurrentContext) {
      previous = board->dwCurrentContext;
      if (!SwitchHardwareContext(block, board, target)) return QSVC_FAILED;
      switched = true;
    }
  } else if (!selectD3D || !selectD3D(block, target)) {
    return QSVC_FAILED;  // an address the context table does not vouch for
  }

  if (board->dwCommandPath == PATH_DMA) FlushCommandStream(block);
  DrainAndSync(block);
  WritePairs(block, output, count, windowBase, first);
  // Context 0 is a context like any other: the switch back depends only on
  // whether this request switched.
  if (switched) SwitchHardwareContext(block, board, previous);
  return QSVC_OK;
}

LONG DebugHelpReadRegisters(DriverBlock* block, const DebugHelpRequest* request) {
  BoardBlock* board = block->lpBoard;
  const DWORD count = request->dwCount;
  const DWORD output = request->dwOutput;
  if (!InBank(0, count, CORE_REG_COUNT) || (count != 0 && output == 0)) return QSVC_FAILED;
  DriverBusy busy(block);
  const DWORD id = request->dwArgument;
  if (id != board->dwCurrentContext && !SwitchHardwareContext(block, board, id)) return QSVC_FAILED;
  WritePairs(block, output, count, RW_CoreRegs, 0);
  return QSVC_OK;
}

LONG DebugHelpReadMemory(DriverBlock* block, DebugHelpRequest* request) {
  const BoardBlock* board = block->lpBoard;
  const DWORD count = request->dwCount;
  const DWORD output = request->dwOutput;
  // The area: an offset into the framebuffer or the local buffer, and the
  // dwords to copy from it; the copy stays inside the buffer it names.
  const DWORD area = request->dwArgument;
  const bool frame = area <= 1;
  const FLATPTR base = frame ? block->fpFrameBuffer : block->fpLocalBuffer;
  const DWORD size = frame ? board->dwFrameBufferSize : board->dwLocalBufferSize;
  uint64_t offset = 0, dwords = count;
  if (area == 1 || area == 3)
    offset = DBGH_UPPER_HALF;
  else if (area == DBGH_AREA_WHOLE_LOCAL_BUFFER)
    dwords = size / 4;  // only into an output the count says can hold it
  else if (area > DBGH_AREA_WHOLE_LOCAL_BUFFER)
    offset = 4 * static_cast<uint64_t>(area);
  if (dwords > count || !InBuffer(offset, 4 * dwords, size) || (dwords != 0 && output == 0))
    return QSVC_FAILED;
  DriverBusy busy(block);
  // A dump of nothing may name no output: nothing is copied then.
  if (dwords != 0)
    memcpy(RequestAddress<void>(output),
           reinterpret_cast<const void*>(base + static_cast<FLATPTR>(offset)),
           static_cast<size_t>(4 * dwords));
  if (area == DBGH_AREA_WHOLE_LOCAL_BUFFER) request->dwWord5 = 0;
  return QSVC_OK;
}
