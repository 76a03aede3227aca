// The Direct3D context's life and state, on a board started with the
// settings the render states read ("Direct3DHAL.Quality",
// "Direct3DHAL.DisableQuorb"): ContextCreate on any surface of the pool
// (and on records placed where the chip cannot draw), ContextDestroy and
// ContextDestroyAll of live and stale handles, SetRenderTarget, RenderState
// runs at any offset (on a word or between two) and count of an execute
// buffer, and TextureCreate, TextureDestroy, TextureSwap and TextureGetSurf
// with live, stale and made-up handles. The driver may write only scratch
// video memory (and a texture it loads); a request on a context or texture
// that does not exist must not report DD_OK, a context or render target it
// accepts must lie where the chip draws, and TextureGetSurf must name the
// surface the handle was made from.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "fuzz/d3d.h"

namespace {

using fuzz::Bytes;
using fuzz::Expect;
using fuzz::kUntouched;
using fuzz::Station;

struct State {
  fuzz::Rig& rig;
  Station& s;
  const D3DHAL_CALLBACKS& hal;
  D3DHAL_CALLBACKS2 cb;
  struct Context {
    DWORD pid;
    std::map<DWORD, sim::Surface*> textures;  // handle -> surface it was made from
  };
  std::map<DWORD, Context> contexts;

  std::string On(const std::string& what) const { return what + " on " + s.name; }

  // A live context's handle, or now and then any value.
  DWORD Handle(Bytes& in) {
    const uint8_t b = in.U8();
    if ((b & 7) == 7 || contexts.empty()) return in.Value();
    auto it = contexts.begin();
    std::advance(it, b % contexts.size());
    return it->first;
  }
  DWORD Texture(Bytes& in, DWORD context) {
    const uint8_t b = in.U8();
    auto c = contexts.find(context);
    if ((b & 7) == 7 || c == contexts.end() || c->second.textures.empty()) return in.Value();
    auto it = c->second.textures.begin();
    std::advance(it, b % c->second.textures.size());
    return it->first;
  }
  bool Live(DWORD context) const { return contexts.count(context) != 0; }
  bool LiveTexture(DWORD context, DWORD texture) const {
    auto c = contexts.find(context);
    return c != contexts.end() && c->second.textures.count(texture);
  }
  fuzz::Writable May() const { return fuzz::Writable{}.FreeVideoMemory(); }

  // A target or Z buffer: one of the pool, none, or now and then a stray
  // record where the chip cannot draw.
  std::vector<std::unique_ptr<sim::Surface>> strays;
  sim::Surface* TargetOrZ(Bytes& in) {
    sim::Surface* x = s.Surface(in);
    if (x || (in.U8() & 1) == 0) return x;
    return fuzz::Stray(in, s, strays);
  }

  void Create(Bytes& in) {
    sim::Surface* target = TargetOrZ(in);
    sim::Surface* z = TargetOrZ(in);
    D3DHAL_CONTEXTCREATEDATA r{};
    r.lpDDGbl = &s.dd->gbl;
    r.lpDDS = target ? &target->intf : nullptr;
    r.lpDDSZ = z ? &z->intf : nullptr;
    r.dwPID = in.U8() % 3;
    r.ddrval = kUntouched;
    const std::string what = "ContextCreate pid " + std::to_string(r.dwPID);
    rig.Run(s, what, May(), [&] { hal.ContextCreate(&r); });
    if (r.ddrval != DD_OK) return;
    Expect(target && !Live(r.dwhContext),
           On(what) + ": DD_OK without a target or on a live handle");
    Expect(fuzz::DrawsInto(s, target, z),
           On(what) + ": DD_OK for a target or Z buffer the chip cannot draw into");
    contexts[r.dwhContext] = {r.dwPID, {}};
  }

  void Destroy(Bytes& in) {
    D3DHAL_CONTEXTDESTROYDATA r{Handle(in), kUntouched};
    const std::string what = "ContextDestroy " + fuzz::Hex(r.dwhContext);
    rig.Run(s, what, May(), [&] { hal.ContextDestroy(&r); });
    Expect((r.ddrval == DD_OK) == Live(r.dwhContext),
           On(what) + ": answered " + fuzz::Hex(r.ddrval) +
               (Live(r.dwhContext) ? " for a live" : " for no") + " context");
    contexts.erase(r.dwhContext);
  }

  void DestroyAll(Bytes& in) {
    if (!hal.ContextDestroyAll) return;
    D3DHAL_CONTEXTDESTROYALLDATA r{in.U8() % 3u, kUntouched};
    const std::string what = "ContextDestroyAll pid " + std::to_string(r.dwPID);
    rig.Run(s, what, May(), [&] { hal.ContextDestroyAll(&r); });
    if (r.ddrval != DD_OK) return;
    for (auto it = contexts.begin(); it != contexts.end();)
      it = it->second.pid == r.dwPID ? contexts.erase(it) : std::next(it);
  }

  void SetRenderTarget(Bytes& in) {
    if (!cb.SetRenderTarget) return;
    sim::Surface* target = TargetOrZ(in);
    sim::Surface* z = TargetOrZ(in);
    D3DHAL_SETRENDERTARGETDATA r{Handle(in), target ? &target->intf : nullptr,
                                 z ? &z->intf : nullptr, kUntouched};
    const std::string what = "SetRenderTarget " + fuzz::Hex(r.dwhContext);
    rig.Run(s, what, May(), [&] { cb.SetRenderTarget(&r); });
    if (!Live(r.dwhContext) || !target)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK without a live context and a target");
    if (r.ddrval == DD_OK)
      Expect(fuzz::DrawsInto(s, target, z),
             On(what) + ": DD_OK for a target or Z buffer the chip cannot draw into");
  }

  void RenderState(Bytes& in) {
    if (!hal.RenderState) return;
    // The execute buffer: state pairs from the input, the size the runtime
    // describes it with.
    std::vector<DWORD> buffer(2 * (in.U8() % 32));
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = i % 2 ? in.Value() : in.U8() % 160u;
    DDRAWI_DDRAWSURFACE_GBL gbl{};
    DDRAWI_DDRAWSURFACE_LCL lcl{};
    gbl.fpVidMem = buffer.empty() ? 0 : reinterpret_cast<FLATPTR>(buffer.data());
    gbl.dwLinearSize = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    lcl.lpGbl = &gbl;
    const uint8_t how = in.U8();
    // Mostly inside the buffer, on a word or between two.
    DWORD offset = (how & 1) ? in.Value() : in.U8() % 64u;
    DWORD count = (how & 2) ? in.Value() : in.U8() % 40u;
    D3DHAL_RENDERSTATEDATA r{Handle(in), offset, count, (how & 12) == 12 ? nullptr : &lcl,
                             kUntouched};
    const std::string what = "RenderState " + fuzz::Hex(r.dwhContext) + " offset " +
                             fuzz::Hex(offset) + " count " + fuzz::Hex(count) + " of " +
                             std::to_string(gbl.dwLinearSize) + " bytes";
    const std::vector<DWORD> was = buffer;
    rig.Run(s, what, May(), [&] { hal.RenderState(&r); });
    Expect(buffer == was, On(what) + ": wrote the execute buffer");
    const bool inside = r.lpExeBuf && gbl.fpVidMem && offset <= gbl.dwLinearSize &&
                        count <= (gbl.dwLinearSize - offset) / 8;
    if (!Live(r.dwhContext) || !inside)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK for a run outside its buffer or context");
  }

  void TextureCreate(Bytes& in) {
    if (!hal.TextureCreate) return;
    sim::Surface* surface = s.Surface(in);
    D3DHAL_TEXTURECREATEDATA r{Handle(in), surface ? &surface->intf : nullptr, 0, kUntouched};
    const std::string what = "TextureCreate " + fuzz::Hex(r.dwhContext);
    rig.Run(s, what, fuzz::Writable{}.Add(surface).FreeVideoMemory(),
            [&] { hal.TextureCreate(&r); });
    if (r.ddrval != DD_OK) return;
    Expect(Live(r.dwhContext) && surface && r.dwHandle,
           On(what) + ": DD_OK without a live context, a surface or a handle");
    Expect(!LiveTexture(r.dwhContext, r.dwHandle), On(what) + ": handed out a live handle again");
    contexts[r.dwhContext].textures[r.dwHandle] = surface;
  }

  void TextureDestroy(Bytes& in) {
    if (!hal.TextureDestroy) return;
    const DWORD context = Handle(in);
    D3DHAL_TEXTUREDESTROYDATA r{context, Texture(in, context), kUntouched};
    const std::string what =
        "TextureDestroy " + fuzz::Hex(r.dwhContext) + " " + fuzz::Hex(r.dwHandle);
    rig.Run(s, what, May(), [&] { hal.TextureDestroy(&r); });
    if (!LiveTexture(context, r.dwHandle)) {
      // Another context of the process may own it: only a dead context is known to fail.
      if (!Live(context)) Expect(r.ddrval != DD_OK, On(what) + ": DD_OK without a live context");
      return;
    }
    if (r.ddrval == DD_OK) contexts[context].textures.erase(r.dwHandle);
  }

  void TextureSwap(Bytes& in) {
    if (!hal.TextureSwap) return;
    const DWORD context = Handle(in);
    D3DHAL_TEXTURESWAPDATA r{context, Texture(in, context), Texture(in, context), kUntouched};
    const std::string what = "TextureSwap " + fuzz::Hex(r.dwhContext) + " " +
                             fuzz::Hex(r.dwHandle1) + " " + fuzz::Hex(r.dwHandle2);
    rig.Run(s, what, May(), [&] { hal.TextureSwap(&r); });
    if (!Live(context)) {
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK without a live context");
      return;
    }
    if (r.ddrval == DD_OK && LiveTexture(context, r.dwHandle1) && LiveTexture(context, r.dwHandle2))
      std::swap(contexts[context].textures[r.dwHandle1], contexts[context].textures[r.dwHandle2]);
  }

  void TextureGetSurf(Bytes& in) {
    if (!hal.TextureGetSurf) return;
    const DWORD context = Handle(in);
    D3DHAL_TEXTUREGETSURFDATA r{context, nullptr, Texture(in, context), kUntouched};
    const std::string what =
        "TextureGetSurf " + fuzz::Hex(r.dwhContext) + " " + fuzz::Hex(r.dwHandle);
    rig.Run(s, what, May(), [&] { hal.TextureGetSurf(&r); });
    if (!Live(context)) {
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK without a live context");
      return;
    }
    if (r.ddrval == DD_OK && LiveTexture(context, r.dwHandle))
      Expect(r.lpDDS == &contexts[context].textures[r.dwHandle]->intf,
             On(what) + ": named another surface than the handle's");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in, fuzz::RendererSettings);
  Station& s = rig.station();
  const D3DHAL_CALLBACKS* hal = fuzz::Hal(s);
  if (!hal) return 0;
  State st{rig, s, *hal, fuzz::Callbacks2(rig, s), {}, {}};
  for (int n = 0; in.More() && n < 16; ++n) {
    switch (in.U8() % 9) {
      case 0: st.Create(in); break;
      case 1: st.Destroy(in); break;
      case 2: st.DestroyAll(in); break;
      case 3: st.SetRenderTarget(in); break;
      case 4: st.RenderState(in); break;
      case 5: st.TextureCreate(in); break;
      case 6: st.TextureDestroy(in); break;
      case 7: st.TextureSwap(in); break;
      default: st.TextureGetSurf(in); break;
    }
  }
  return 0;
}
