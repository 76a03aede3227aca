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

class ValidateTest : public D3DTest {
 protected:
  // One instruction of `records` over `vertices` through RenderPrimitive,
  // in buffers as the runtime hands them over; it must be accepted.
  template <typename Record>
  void ExecuteRecords(const D3DContext* ctx, BYTE op, const std::vector<D3DTLVERTEX>& vertices,
                      const std::vector<Record>& records) {
    RuntimeBuffer tl(static_cast<DWORD>(vertices.size() * sizeof(D3DTLVERTEX)));
    RuntimeBuffer exe(static_cast<DWORD>(records.size() * sizeof(Record)));
    for (size_t i = 0; i < vertices.size(); ++i)
      tl.Put(static_cast<DWORD>(i * sizeof(D3DTLVERTEX)), vertices[i]);
    for (size_t i = 0; i < records.size(); ++i)
      exe.Put(static_cast<DWORD>(i * sizeof(Record)), records[i]);
    D3DHAL_RENDERPRIMITIVEDATA r{};
    r.dwhContext = ctx->dwContextHandle;
    r.lpExeBuf = &exe.lcl;
    r.lpTLBuf = &tl.lcl;
    r.diInstruction = {op, sizeof(Record), static_cast<WORD>(records.size())};
    EXPECT_EQ(Hal().RenderPrimitive(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
  }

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
