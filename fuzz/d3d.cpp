/*
 * Builds the requests of the Direct3D fuzz targets from the fuzzer's bytes and judges which
 * surfaces a context may draw into. A target fetches the driver's tables, makes a context with
 * NewContext, then fills requests with the handles, vertices and render states made here. The
 * generators all advance the same byte source, so reordering their calls changes what a saved
 * input means. DrawsInto is the one rule for an accepted target, used by NewContext and by the
 * targets themselves.
 */
#include "fuzz/d3d.h"

#include <cstring>

#include "core/blocks.h"
#include "d3d/hal.h"
#include "d3d/renderstate.h"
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
  // A refused query may leave the table partly filled; clearing it lets callers test single
  // entries for null.
  if (!given) cb = {};
  return cb;
}

void Readable(const void* p, size_t bytes) {
  // Only address and length are kept, so the buffer must not reallocate before the request that
  // reads it.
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
  // Preset so that a call which never writes its result is not taken for DD_OK.
  r.ddrval = kUntouched;
  rig.Run(s, "ContextCreate", {}, [&] { hal->ContextCreate(&r); });
  if (r.ddrval != DD_OK) return 0;
  Expect(DrawsInto(s, target, z), "ContextCreate on " + s.name +
                                      ": DD_OK for a target or Z buffer the chip cannot draw into");
  return r.dwhContext;
}

namespace {

bool Inside(const sim::Region& memory, const sim::Surface& x) {
  const DDRAWI_DDRAWSURFACE_GBL& g = x.gbl;
  // A negative pitch must go before the DWORD cast below, which would turn it into a huge one.
  if (x.caps() & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM) || g.lPitch <= 0) return false;
  // In 64 bits, as pitch 0x20000 times height 0x8000 is 2^32 and would wrap to 0 in 32.
  const uint64_t bytes = uint64_t(DWORD(g.lPitch)) * g.wHeight;
  // A surface of no height still asks for one byte, so its address must lie in the memory.
  return bytes <= memory.size && memory.Contains(g.fpVidMem, bytes ? bytes : 1);
}

}  // namespace

bool DrawsInto(const Station& s, const sim::Surface* target, const sim::Surface* z) {
  const sim::Board& b = *s.board;
  const sim::Region& depth = b.config.family == FAMILY_1 ? b.localBuffer : b.frameBuffer;
  return target && Inside(b.frameBuffer, *target) &&
         (!z || (Inside(depth, *z) && z->gbl.wWidth >= target->gbl.wWidth &&
                 z->gbl.wHeight >= target->gbl.wHeight));
}

sim::Surface* Stray(Bytes& in, Station& s, std::vector<std::unique_ptr<sim::Surface>>& keep) {
  const uint8_t how = in.U8();
  if (s.surfaces.empty()) return nullptr;
  const sim::Surface& from = *s.surfaces[how % s.surfaces.size()];
  // Held by pointer, so surfaces returned earlier stay put when `keep` grows.
  keep.push_back(std::make_unique<sim::Surface>());
  sim::Surface& x = *keep.back();
  x.CopyRecordsOf(from);
  const FLATPTR bytes = FLATPTR(x.gbl.lPitch > 0 ? x.gbl.lPitch : 0) * x.gbl.wHeight;
  const sim::Region& fb = s.board->frameBuffer;
  const FLATPTR fbBase = reinterpret_cast<FLATPTR>(fb.data);
  switch (how >> 6) {
    // The odd offset is 1 to 255, so the surface ends at least one byte past the framebuffer.
    case 0: x.gbl.fpVidMem = fbBase + fb.size - bytes + (in.U8() | 1); break;
    case 1: x.gbl.fpVidMem = reinterpret_cast<FLATPTR>(s.board->localBuffer.data); break;
    case 2: x.gbl.fpVidMem = fbBase - 4096; break;
    // Ends exactly at the framebuffer's end, so a surface that fits still passes the range test of
    // Inside.
    default: x.gbl.fpVidMem = fbBase + fb.size - bytes; break;
  }
  return &x;
}

DWORD ContextHandle(Bytes& in, DWORD context) {
  // One byte in 16 gives any value, which may equal the context, so callers compare handles before
  // expecting a refusal.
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
    // For w = 64 this spans -8 to just under 72, crossing both edges; one byte reaches no further
    // than 248 on wider targets.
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

Settings RendererSettings(Bytes& in, const BoardKind&) {
  const uint8_t b = in.U8();
  Settings s;
  // Remainder and quotient choose independently: 4 gives quality "0" (4 % 3 = 1) and DisableQuorb
  // (4 / 3 = 1).
  if (b % 3 == 1) s.push_back({"Direct3DHAL.Quality", "0"});
  if (b % 3 == 2) s.push_back({"Direct3DHAL.Quality", "2"});
  if (b / 3 % 2) s.push_back({"Direct3DHAL.DisableQuorb", "1"});
  return s;
}

std::pair<DWORD, DWORD> SelectionState(Bytes& in, const std::vector<DWORD>& textures) {
  const uint8_t b = in.U8();
  switch (b % 24) {
    case 0: return {rs::FillMode, 1 + in.Pick(3)};
    case 1: return {rs::ShadeMode, 1 + in.Pick(3)};
    case 2:
    case 3: {
      // With three textures, 0 to 2 pick a handle, 3 picks none and 4 any value.
      const uint32_t i = in.Pick(static_cast<uint32_t>(textures.size()) + 2);
      return {rs::TextureHandle, i < textures.size()    ? textures[i]
                                 : i == textures.size() ? 0
                                                        : in.Value()};
    }
    case 4: return {rs::FogEnable, in.Pick(2)};
    case 5: return {rs::SpecularEnable, in.Pick(2)};
    case 6: return {rs::ZEnable, in.Pick(2)};
    case 7: return {rs::ZWriteEnable, in.Pick(2)};
    case 8: return {rs::AlphaBlendEnable, in.Pick(2)};
    case 9: return {rs::SrcBlend, 1 + in.Pick(11)};
    case 10: return {rs::DestBlend, 1 + in.Pick(11)};
    case 11: return {rs::TextureMapBlend, 1 + in.Pick(8)};
    case 12: return {rs::TextureMin, 1 + in.Pick(6)};
    case 13: return {rs::TextureMag, 1 + in.Pick(6)};
    case 14: return {rs::TexturePerspective, in.Pick(2)};
    case 15: return {rs::CullMode, 1 + in.Pick(3)};
    case 16: return {rs::Antialias, in.Pick(2)};
    case 17: return {rs::StippleEnable, in.Pick(2)};
    case 18: return {rs::StippledAlpha, in.Pick(2)};
    case 19: return {in.Pick(2) ? rs::WrapU : rs::WrapV, in.Pick(2)};
    case 20: return {rs::ZFunc, 1 + in.Pick(8)};
    case 21: return {in.Pick(2) ? rs::AlphaTestEnable : rs::ColorKeyEnable, in.Pick(2)};
    case 22: return {rs::MonoEnable, in.Pick(2)};
    default: return {in.U8() % 160u, in.Value()};
  }
}

std::vector<std::pair<DWORD, DWORD>> SelectionRun(Bytes& in, const std::vector<DWORD>& textures) {
  const DWORD b = in.U32();
  auto bits = [b](int at, int n) { return b >> at & ((1u << n) - 1); };
  const DWORD t = bits(3, 3);
  // Fixed bit positions let one flipped input bit change one state. For b = 0x45, bits 0-1 give
  // fill 2, bit 2 shade 2, bits 3-5 the first texture and bit 6 fog on. A texture index past the
  // list means none.
  return {{rs::FillMode, 1 + bits(0, 2) % 3},
          {rs::ShadeMode, 1 + bits(2, 1)},
          {rs::TextureHandle, t < textures.size() ? textures[t] : 0},
          {rs::FogEnable, bits(6, 1)},
          {rs::SpecularEnable, bits(7, 1)},
          {rs::ZEnable, bits(8, 1)},
          {rs::TexturePerspective, bits(9, 1)},
          {rs::AlphaBlendEnable, bits(10, 1)},
          {rs::StippleEnable, bits(11, 1)},
          {rs::TextureMin, 1 + bits(12, 3) % 6},
          {rs::Antialias, bits(15, 1)},
          {rs::CullMode, 1 + bits(16, 2) % 3},
          {rs::StippledAlpha, bits(18, 1)},
          {rs::WrapU, bits(19, 1)}};
}

}  // namespace fuzz
