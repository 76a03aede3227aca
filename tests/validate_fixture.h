// Direct3D contexts for the validation, renderer-choice and execute-buffer
// suites: the register words a step sent, the family's validation hook in
// place, and execute and TL buffers laid out as the runtime builds them.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "core/dma.h"
#include "d3d/validate.h"
#include "tests/d3d_fixture.h"

using Writes = std::vector<std::pair<DWORD, DWORD>>;

class ValidateTest : public D3DTest {
 protected:
  // A fresh machine with one board and a context (with a Z buffer when
  // asked); the trace starts clean.
  D3DContext* Fresh(DWORD family, DWORD device, bool dma = true, bool withZ = false) {
    Restart();
    if (!Start(Family(family, device), dma)) return nullptr;
    D3DContext* ctx = NewContext(withZ ? &ZBuffer() : nullptr);
    if (!ctx) return nullptr;
    Settle();
    return ctx;
  }
};

// An execute buffer or TL buffer as the runtime hands it over: a surface
// record whose memory is the buffer and whose dwLinearSize is its size.
struct RuntimeBuffer {
  explicit RuntimeBuffer(DWORD bytes) : memory(bytes) {
    gbl.fpVidMem = reinterpret_cast<FLATPTR>(memory.data());
    gbl.dwLinearSize = bytes;
    lcl.lpGbl = &gbl;
  }
  template <typename T>
  void Put(DWORD offset, const T& value) {
    std::memcpy(memory.data() + offset, &value, sizeof value);
  }
  BYTE* At(DWORD offset) { return memory.data() + offset; }
  std::vector<BYTE> memory;
  DDRAWI_DDRAWSURFACE_GBL gbl{};
  DDRAWI_DDRAWSURFACE_LCL lcl{};
};
