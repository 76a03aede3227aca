// DrawOnePrimitive, DrawOneIndexedPrimitive, DrawPrimitives, Clear,
// RenderPrimitive execute buffers and SceneCapture on a
// context of a target the input picks: any primitive and vertex type, any
// count, indices inside and outside the vertices, DrawPrimitives streams
// cut short or with state blocks, Clear lists of any rectangles or none
// readable, instructions with wrong counts, strides, offsets and vertex
// indices. The chip draws what the renderers send, and nothing but the
// target, its Z buffer and the context's private antialias buffers may
// change; a request naming another context, an index past the vertices or
// a stream or batch that leaves its buffer must not report DD_OK.
#include <cstring>
#include <vector>

#include "d3d/execute.h"
#include "d3d/renderstate.h"
#include "fuzz/d3d.h"

namespace {

using fuzz::Bytes;
using fuzz::Expect;
using fuzz::Station;

// RenderPrimitive's instruction against its buffers, as the runtime
// describes them: whether every record and every vertex it names is
// inside, the vertices on a dword boundary.
// Triangle records are checked 8 bytes apart too, as some renderers read
// them whatever bSize says.
bool BatchInside(const D3DHAL_RENDERPRIMITIVEDATA& r, const std::vector<BYTE>& exe,
                 const std::vector<D3DTLVERTEX>& tl) {
  const D3DINSTRUCTION& ins = r.diInstruction;
  const uint64_t record = ins.bOpcode == D3DOP_TRIANGLE ? 8 : 4;
  if (ins.wCount == 0) return true;
  const uint64_t tlBytes = tl.size() * sizeof(D3DTLVERTEX);
  if (r.dwTLOffset > tlBytes || (r.dwTLOffset & 3)) return false;  // vertices off a dword
  const uint64_t n = (tlBytes - r.dwTLOffset) / sizeof(D3DTLVERTEX);
  for (const uint64_t stride :
       {uint64_t{ins.bSize}, ins.bOpcode == D3DOP_TRIANGLE ? 8u : uint64_t{ins.bSize}}) {
    if (r.dwOffset + uint64_t{ins.wCount - 1u} * stride + record > exe.size()) return false;
    for (DWORD i = 0; i < ins.wCount; ++i) {
      WORD w[4] = {};
      memcpy(w, exe.data() + r.dwOffset + uint64_t{i} * stride, record);
      if (ins.bOpcode == D3DOP_TRIANGLE && (w[0] >= n || w[1] >= n || w[2] >= n)) return false;
      if (ins.bOpcode == D3DOP_LINE && (w[0] >= n || w[1] >= n)) return false;
      if (ins.bOpcode == D3DOP_POINT && uint64_t{w[0]} + w[1] > n) return false;
    }
  }
  return true;
}

template <class T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || !memcmp(a.data(), b.data(), a.size() * sizeof a[0]));
}

struct Draw {
  fuzz::Rig& rig;
  Station& s;
  D3DHAL_CALLBACKS2 cb;
  DWORD context;
  sim::Surface* target;
  sim::Surface* z;

  // A draw, clear or scene end writes the target and its Z buffer, or the
  // context's private buffers while it antialiases, and nothing else.
  fuzz::Writable May() const { return fuzz::Writable{}.Add(target).Add(z).ContextBuffers(context); }
  int W() const { return target->gbl.wWidth; }
  int H() const { return target->gbl.wHeight; }
  std::string On(const std::string& what) const { return what + " on " + s.name; }
  // The request's name with the context's target in it.
  std::string Named(const std::string& what) const {
    return what + " (target " + std::to_string(target->gbl.wWidth) + "x" +
           std::to_string(target->gbl.wHeight) + " caps " + fuzz::Hex(target->caps()) + ")";
  }

  DWORD PrimitiveType(Bytes& in) { return (in.U8() & 15) == 15 ? in.Value() : in.Pick(8); }
  DWORD VertexType(Bytes& in) { return (in.U8() & 15) == 15 ? in.Value() : D3DVT_TLVERTEX; }

  // clang-format off
  void One(Bytes& in) {
    if (!cb.DrawOnePrimitive) return;
    std::vector<D3DTLVERTEX> v = fuzz::Vertices(in, in.U8() % 200, W(), H());
    fuzz::Readable(v.data(), v.size() * sizeof v[0]);
    D3DHAL_DRAWONEPRIMITIVEDATA r{fuzz::ContextHandle(in, context), 0, PrimitiveType(in),
                                  VertexType(in), v.data(), DWORD(v.size()), 0,
                                  static_cast<HRESULT>(0xDEADBEEFu)};
    const std::string what = "DrawOnePrimitive type " + fuzz::Hex(r.PrimitiveType) + " vt " +
                             fuzz::Hex(r.VertexType) + " n " + std::to_string(r.dwNumVertices) +
                             " handle " + fuzz::Hex(r.dwhContext);
    const std::vector<D3DTLVERTEX> was = v;
    rig.Run(s, Named(what), May(), [&] { cb.DrawOnePrimitive(&r); });
    Expect(Same(v, was), On(what) + ": wrote the vertices");
    if (r.dwhContext != context)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK on a context that does not exist");
  }
  // clang-format on

  // clang-format off
  void Indexed(Bytes& in) {
    if (!cb.DrawOneIndexedPrimitive) return;
    std::vector<D3DTLVERTEX> v = fuzz::Vertices(in, in.U8() % 64, W(), H());
    std::vector<WORD> idx(in.U8() % 200);
    bool outside = false;
    for (WORD& i : idx) {
      i = (in.U8() & 15) == 15 ? in.U16() : static_cast<WORD>(v.empty() ? 0 : in.U8() % v.size());
      outside |= i >= v.size();
    }
    fuzz::Readable(v.data(), v.size() * sizeof v[0]);
    fuzz::Readable(idx.data(), idx.size() * sizeof idx[0]);
    D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA r{fuzz::ContextHandle(in, context), 0, PrimitiveType(in),
                                         VertexType(in), v.data(), DWORD(v.size()), idx.data(),
                                         DWORD(idx.size()), static_cast<HRESULT>(0xDEADBEEFu)};
    const std::string what = "DrawOneIndexedPrimitive type " + fuzz::Hex(r.PrimitiveType) +
                             " vt " + fuzz::Hex(r.VertexType) + " n " +
                             std::to_string(r.dwNumVertices) + " indices " +
                             std::to_string(r.dwNumIndices) + (outside ? " (some outside)" : "") +
                             " handle " + fuzz::Hex(r.dwhContext);
    const std::vector<D3DTLVERTEX> was = v;
    const std::vector<WORD> wasIdx = idx;
    DWORD handled = 0;
    rig.Run(s, Named(what), May(), [&] { handled = cb.DrawOneIndexedPrimitive(&r); });
    Expect(Same(v, was) && idx == wasIdx,
           On(what) + ": wrote the vertices or indices");
    if (r.dwhContext != context)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK on a context that does not exist");
    // A primitive the driver draws must not report DD_OK past its vertices.
    if (outside && handled == DDHAL_DRIVER_HANDLED && r.PrimitiveType >= D3DPT_POINTLIST &&
        r.PrimitiveType <= D3DPT_TRIANGLEFAN && r.VertexType == D3DVT_TLVERTEX)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK with indices past the vertices");
  }
  // clang-format on

  void Primitives(Bytes& in) {
    if (!cb.DrawPrimitives) return;
    // The stream, in 32-byte units so its vertex blocks align as the
    // runtime's do.
    std::vector<BYTE> stream;
    auto put = [&](const void* p, size_t n) {
      stream.insert(stream.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
    };
    const int blocks = in.U8() % 4;
    for (int b = 0; b < blocks; ++b) {
      D3DHAL_DRAWPRIMCOUNTS c{};
      c.wNumStateChanges = static_cast<WORD>(in.U8() % 4);
      c.wPrimitiveType = static_cast<WORD>(PrimitiveType(in));
      c.wVertexType = static_cast<WORD>(VertexType(in));
      c.wNumVertices = static_cast<WORD>((in.U8() & 15) == 15 ? in.U16() : in.U8() % 40);
      put(&c, sizeof c);
      for (int k = 0; k < c.wNumStateChanges; ++k) {
        const DWORD pair[2] = {in.U8() % 64u, in.Value()};
        put(pair, sizeof pair);
      }
      while (stream.size() % 32) stream.push_back(0);
      const size_t n = std::min<size_t>(c.wNumVertices, 40);
      std::vector<D3DTLVERTEX> v = fuzz::Vertices(in, n, W(), H());
      put(v.data(), v.size() * sizeof v[0]);
    }
    const D3DHAL_DRAWPRIMCOUNTS end{};
    put(&end, sizeof end);
    // Sometimes the caller's buffer ends before the stream does.
    const size_t cut = (in.U8() & 3) == 3 ? in.U16() % (stream.size() + 1) : stream.size();
    // 32-byte aligned storage, only `cut` bytes of it readable.
    struct alignas(32) Unit {
      BYTE b[32];
    };
    std::vector<Unit> storage(stream.size() / sizeof(Unit) + 1);
    memcpy(storage.data(), stream.data(), stream.size());
    BYTE* data = storage.data()->b;
    fuzz::Readable(data, cut);
    // How far a walk to the end header reads (SIZE_MAX: past the stream).
    size_t need = SIZE_MAX;
    for (size_t at = 0; at + sizeof(D3DHAL_DRAWPRIMCOUNTS) <= stream.size();) {
      D3DHAL_DRAWPRIMCOUNTS c;
      memcpy(&c, stream.data() + at, sizeof c);
      at += sizeof c + 8u * c.wNumStateChanges;
      if (!c.wNumVertices) {
        need = at;
        break;
      }
      at = ((at + 31) & ~size_t{31}) + sizeof(D3DTLVERTEX) * c.wNumVertices;
    }
    D3DHAL_DRAWPRIMITIVESDATA r{fuzz::ContextHandle(in, context), 0, data, 0,
                                static_cast<HRESULT>(0xDEADBEEFu)};
    const std::string what = "DrawPrimitives blocks " + std::to_string(blocks) + " bytes " +
                             std::to_string(stream.size()) + " readable " + std::to_string(cut) +
                             " handle " + fuzz::Hex(r.dwhContext);
    const std::vector<BYTE> was(data, data + stream.size());
    rig.Run(s, Named(what), May(), [&] { cb.DrawPrimitives(&r); });
    Expect(!memcmp(data, was.data(), was.size()), On(what) + ": wrote the stream");
    if (r.dwhContext != context)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK on a context that does not exist");
    // DD_OK means the walk reached an end header inside the buffer.
    if (r.ddrval == DD_OK)
      Expect(need <= cut, On(what) + ": DD_OK for a stream that leaves its buffer");
  }

  // A DrawPrimitives stream of two states only, FILLMODE (solid mostly) and
  // CULLMODE: on device 9 solid fill draws the DrawPrimitive triangles with
  // TriIndexed, whose alpha bands take the triangles whose vertex alphas
  // differ, as the random colours mostly do.
  void Modes(Bytes& in) {
    if (!cb.DrawPrimitives) return;
    struct alignas(32) Stream {
      D3DHAL_DRAWPRIMCOUNTS counts;
      DWORD states[4];
    } st{{2, 0, 0, 0}, {rs::FillMode, 0, rs::CullMode, 0}};
    st.states[1] = in.Pick(4) ? D3DFILL_SOLID : 1 + in.Pick(2);
    st.states[3] = 1 + in.Pick(3);
    fuzz::Readable(&st, sizeof st);
    D3DHAL_DRAWPRIMITIVESDATA r{context, 0, &st, 0, static_cast<HRESULT>(0xDEADBEEFu)};
    const std::string what = "DrawPrimitives fill " + std::to_string(st.states[1]) + " cull " +
                             std::to_string(st.states[3]);
    rig.Run(s, Named(what), May(), [&] { cb.DrawPrimitives(&r); });
    Expect(r.ddrval == DD_OK, On(what) + ": a stream of states alone fails");
  }

  // An execute-buffer instruction: the opcode, stride, count, offsets and
  // vertex indices from the input, right or wrong.
  void Execute(Bytes& in) {
    const D3DHAL_CALLBACKS* hal = fuzz::Hal(s);
    if (!hal || !hal->RenderPrimitive) return;
    std::vector<D3DTLVERTEX> tl = fuzz::Vertices(in, in.U8() % 48, W(), H());
    D3DINSTRUCTION ins{};
    ins.bOpcode = static_cast<BYTE>(in.Pick(5));
    const DWORD record = ins.bOpcode == D3DOP_TRIANGLE ? 8 : 4;
    ins.bSize = static_cast<BYTE>((in.U8() & 7) == 7 ? in.U8() : record);
    ins.wCount = static_cast<WORD>((in.U8() & 15) == 15 ? in.U16() : in.U8() % 24);
    const DWORD lead = 4 * (in.U8() % 4u);
    const size_t records = std::min<size_t>(ins.wCount, 64);
    std::vector<BYTE> exe(lead + records * std::max<DWORD>(ins.bSize, record) + in.U8() % 16);
    for (size_t i = lead; i < exe.size(); i += 2) {
      const WORD v =
          (in.U8() & 15) == 15 ? in.U16() : static_cast<WORD>(tl.empty() ? 0 : in.U8() % tl.size());
      memcpy(&exe[i], &v, std::min<size_t>(2, exe.size() - i));
    }
    DDRAWI_DDRAWSURFACE_GBL exeGbl{}, tlGbl{};
    DDRAWI_DDRAWSURFACE_LCL exeLcl{}, tlLcl{};
    exeGbl.fpVidMem = exe.empty() ? 0 : reinterpret_cast<FLATPTR>(exe.data());
    exeGbl.dwLinearSize = static_cast<DWORD>(exe.size());
    exeLcl.lpGbl = &exeGbl;
    tlGbl.fpVidMem = tl.empty() ? 0 : reinterpret_cast<FLATPTR>(tl.data());
    tlGbl.dwLinearSize = static_cast<DWORD>(tl.size() * sizeof(D3DTLVERTEX));
    tlLcl.lpGbl = &tlGbl;
    const uint8_t how = in.U8();
    D3DHAL_RENDERPRIMITIVEDATA r{};
    r.dwhContext = fuzz::ContextHandle(in, context);
    r.dwOffset = (how & 1) ? in.Value() : lead;
    r.dwStatus = (how & 2) ? D3DSTATUS_ZNOTVISIBLE : 0;
    r.lpExeBuf = &exeLcl;
    r.dwTLOffset = (how & 4) ? in.Value() : 32u * (in.U8() % 4);
    r.lpTLBuf = &tlLcl;
    r.diInstruction = ins;
    r.ddrval = static_cast<HRESULT>(0xDEADBEEFu);
    const std::string what =
        "RenderPrimitive op " + std::to_string(ins.bOpcode) + " size " + std::to_string(ins.bSize) +
        " count " + std::to_string(ins.wCount) + " offset " + fuzz::Hex(r.dwOffset) + " of " +
        std::to_string(exe.size()) + " TL offset " + fuzz::Hex(r.dwTLOffset) + " of " +
        std::to_string(tl.size()) + " vertices handle " + fuzz::Hex(r.dwhContext);
    const std::vector<BYTE> wasExe = exe;
    const std::vector<D3DTLVERTEX> wasTl = tl;
    rig.Run(s, Named(what), May(), [&] { hal->RenderPrimitive(&r); });
    Expect(exe == wasExe && Same(tl, wasTl), On(what) + ": wrote its buffers");
    if (r.ddrval == DD_OK && ins.wCount)
      Expect(r.dwhContext == context, On(what) + ": DD_OK on a context that does not exist");
    // Other opcodes are the runtime's: nothing of them is read.
    if (r.ddrval == DD_OK && ins.bOpcode >= D3DOP_POINT && ins.bOpcode <= D3DOP_TRIANGLE)
      Expect(BatchInside(r, exe, tl), On(what) + ": DD_OK for a batch outside its buffers");
  }

  void Scene(Bytes& in) {
    const D3DHAL_CALLBACKS* hal = fuzz::Hal(s);
    if (!hal || !hal->SceneCapture) return;
    D3DHAL_SCENECAPTUREDATA r{fuzz::ContextHandle(in, context),
                              (in.U8() & 7) == 7 ? in.Value() : in.U8() & 1u,
                              static_cast<HRESULT>(0xDEADBEEFu)};
    const std::string what =
        "SceneCapture " + fuzz::Hex(r.dwFlag) + " handle " + fuzz::Hex(r.dwhContext);
    rig.Run(s, Named(what), May(), [&] { hal->SceneCapture(&r); });
    if (r.dwhContext != context)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK on a context that does not exist");
  }

  // clang-format off
  void Clear(Bytes& in) {
    if (!cb.Clear) return;
    std::vector<D3DRECT> rects(in.U8() % 6);
    for (D3DRECT& d : rects) {
      const RECTL r = in.Rect();
      d = {r.left, r.top, r.right, r.bottom};
    }
    const bool readable = (in.U8() & 7) != 7;
    if (readable) fuzz::Readable(rects.data(), rects.size() * sizeof rects[0]);
    D3DHAL_CLEARDATA r{fuzz::ContextHandle(in, context), in.U8() & 3u, in.U32(), in.U32(),
                       rects.data(), DWORD(rects.size()), static_cast<HRESULT>(0xDEADBEEFu)};
    std::string what = "Clear flags " + fuzz::Hex(r.dwFlags) + " rects";
    for (const D3DRECT& d : rects) what += " " + fuzz::Str({d.x1, d.y1, d.x2, d.y2});
    what += (readable ? "" : " (not readable)") + std::string(" handle ") + fuzz::Hex(r.dwhContext);
    rig.Run(s, Named(what), May(), [&] { cb.Clear(&r); });
    if (r.dwhContext != context)
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK on a context that does not exist");
    // Flags that ask for nothing need no list.
    if (!readable && !rects.empty() && (r.dwFlags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)))
      Expect(r.ddrval != DD_OK, On(what) + ": DD_OK for a list it could not read");
  }
  // clang-format on
};

sim::Surface* FindZ(Station& s) {
  for (sim::Surface* x : s.surfaces)
    if (x->caps() & DDSCAPS_ZBUFFER) return x;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  // The target: the back buffer, an offscreen surface or any of the pool.
  const uint8_t pick = in.U8();
  sim::Surface* target = (pick & 3) == 3 ? s.Surface(in) : s.surfaces[1 + (pick & 3)];
  sim::Surface* z = (pick & 4) ? FindZ(s) : nullptr;
  if (!target) return 0;
  const DWORD context = fuzz::NewContext(rig, s, target, z);
  if (!context) return 0;
  Draw d{rig, s, fuzz::Callbacks2(rig, s), context, target, z};
  if (pick & 8) d.Modes(in);
  for (int n = 0; in.More() && n < 12; ++n) {
    switch (in.U8() % 6) {
      case 0: d.One(in); break;
      case 1: d.Indexed(in); break;
      case 2: d.Primitives(in); break;
      case 3: d.Clear(in); break;
      case 4: d.Execute(in); break;
      default: d.Scene(in); break;
    }
  }
  return 0;
}
