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
  return r.ddrval == DD_OK ? r.dwhContext : 0;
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
