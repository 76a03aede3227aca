#include "fuzz/d3d.h"

#include <cstring>

#include "core/blocks.h"
#include "d3d/hal.h"
#include "sim/world.h"

namespace fuzz {

const D3DHAL_CALLBACKS* Hal(const Station& s) {
  return static_cast<const D3DHAL_CALLBACKS*>(s.block->lpD3DHalOut[D3DHAL_OUT_CALLBACKS]);
}

D3DHAL_CALLBACKS2 Callbacks2(Rig& rig, Station& s) {
  D3DHAL_CALLBACKS2 cb{};
  bool given = false;
  rig.Run(s, "GetDriverInfo D3DCallbacks2", {},
          [&] { given = DriverInfo(s, GUID_D3DCallbacks2, &cb, sizeof cb); });
  if (!given) cb = {};
  return cb;
}

void Readable(const void* p, size_t bytes) {
  sim::World::Get().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(p), bytes});
}

DWORD NewContext(Rig& rig, Station& s, sim::Surface* target, sim::Surface* z) {
  const D3DHAL_CALLBACKS* hal = Hal(s);
  if (!hal || !hal->ContextCreate || !target) return 0;
  D3DHAL_CONTEXTCREATEDATA r{};
  r.lpDDGbl = &s.dd->gbl;
  r.lpDDS = &target->intf;
  r.lpDDSZ = z ? &z->intf : nullptr;
  r.dwPID = 0x1234;
  r.ddrval = static_cast<HRESULT>(0xDEADBEEFu);
  rig.Run(s, "ContextCreate", {}, [&] { hal->ContextCreate(&r); });
  if (r.ddrval != DD_OK) return 0;
  Expect(DrawsInto(s, target, z), "ContextCreate on " + s.name +
                                      ": DD_OK for a target or Z buffer the chip cannot draw into");
  return r.dwhContext;
}

namespace {

bool Inside(const sim::Region& memory, const sim::Surface& x) {
  const DDRAWI_DDRAWSURFACE_GBL& g = x.gbl;
  if (x.caps() & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM) || g.lPitch <= 0) return false;
  const uint64_t bytes = uint64_t(DWORD(g.lPitch)) * g.wHeight;
  return bytes <= memory.size && memory.Contains(g.fpVidMem, bytes ? bytes : 1);
}

}  // namespace

bool DrawsInto(const Station& s, const sim::Surface* target, const sim::Surface* z) {
  const sim::Board& b = *s.board;
  const sim::Region& depth = b.config.family == FAMILY_1 ? b.localBuffer : b.frameBuffer;
  return target && Inside(b.frameBuffer, *target) && (!z || Inside(depth, *z));
}

sim::Surface* Stray(Bytes& in, Station& s, std::vector<std::unique_ptr<sim::Surface>>& keep) {
  const uint8_t how = in.U8();
  if (s.surfaces.empty()) return nullptr;
  const sim::Surface& from = *s.surfaces[how % s.surfaces.size()];
  keep.push_back(std::make_unique<sim::Surface>());
  sim::Surface& x = *keep.back();
  x.lcl = from.lcl;
  x.gbl = from.gbl;
  x.lcl.lpGbl = &x.gbl;
  x.intf.lpLcl = &x.lcl;
  const FLATPTR bytes = FLATPTR(x.gbl.lPitch > 0 ? x.gbl.lPitch : 0) * x.gbl.wHeight;
  const sim::Region& fb = s.board->frameBuffer;
  const FLATPTR fbBase = reinterpret_cast<FLATPTR>(fb.data);
  switch (how >> 6) {
    case 0: x.gbl.fpVidMem = fbBase + fb.size - bytes + (in.U8() | 1); break;
    case 1: x.gbl.fpVidMem = reinterpret_cast<FLATPTR>(s.board->localBuffer.data); break;
    case 2: x.gbl.fpVidMem = fbBase - 4096; break;
    default: x.gbl.fpVidMem = fbBase + fb.size - bytes; break;
  }
  return &x;
}

DWORD ContextHandle(Bytes& in, DWORD context) {
  return (in.U8() & 15) == 15 ? in.Value() : context;
}

std::vector<D3DTLVERTEX> Vertices(Bytes& in, size_t n, int w, int h) {
  std::vector<D3DTLVERTEX> v(n);
  for (D3DTLVERTEX& x : v) {
    if ((in.U8() & 7) == 7) {
      DWORD f[8];
      for (DWORD& d : f) d = in.U32();
      memcpy(&x, f, sizeof x);
      continue;
    }
    x.sx = static_cast<float>(static_cast<int>(in.U8() % (w + 16)) - 8) + in.U8() / 256.0f;
    x.sy = static_cast<float>(static_cast<int>(in.U8() % (h + 16)) - 8) + in.U8() / 256.0f;
    x.sz = in.U8() / 255.0f;
    x.rhw = 1.0f / (1 + in.U8() % 8);
    x.color = in.U32();
    x.specular = 0;
    x.tu = in.U8() / 64.0f;
    x.tv = in.U8() / 64.0f;
  }
  return v;
}

}  // namespace fuzz
