// DrawOnePrimitive, DrawOneIndexedPrimitive, DrawPrimitives, Clear,
// execute buffers (RenderState and RenderPrimitive as the runtime walks the
// instructions) and SceneCapture on a context of a target the input picks,
// on a board started with the settings the renderer choice reads
// ("Direct3DHAL.Quality", "Direct3DHAL.DisableQuorb"), with textures (one
// of them mip-mapped) made through TextureCreate: any primitive and vertex
// type, any count, indices inside and outside the vertices, DrawPrimitives
// streams cut short or with state blocks, Clear lists of any rectangles or
// none readable, instructions with wrong counts, strides of every size
// (each instruction its own), offsets on and off a word and vertex indices
// in and past the records. The states are mostly those the renderer choice
// reads, so every renderer of every board is chosen. A request naming another context, an index
// past the vertices or a stream or batch that leaves its buffer must not report DD_OK. The chip
// draws what the renderers send: nothing but the target, its Z buffer, the context's private
// antialias buffers and the textures may change.
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "d3d/context.h"
#include "d3d/execute.h"
#include "d3d/renderstate.h"
#include "d3d/subdivide.h"
#include "fuzz/d3d.h"
#include "render/setup/family10/renderers.h"

namespace {

using fuzz::Bytes;
using fuzz::Expect;
using fuzz::kUntouched;
using fuzz::Station;

// RenderPrimitive's instruction against its buffers, as the runtime
// describes them: whether every record and every vertex it names is inside,
// the records `stride` bytes apart.
bool BatchInside(const D3DHAL_RENDERPRIMITIVEDATA& r, DWORD stride, const std::vector<BYTE>& exe,
                 const std::vector<D3DTLVERTEX>& tl) {
  const D3DINSTRUCTION& ins = r.diInstruction;
  const uint64_t record = ins.bOpcode == D3DOP_TRIANGLE ? 8 : 4;
  if (ins.wCount == 0) return true;
  if (r.dwOffset + uint64_t{ins.wCount - 1u} * stride + record > exe.size()) return false;
  const uint64_t tlBytes = tl.size() * sizeof(D3DTLVERTEX);
  if (r.dwTLOffset > tlBytes || (r.dwTLOffset & 3)) return false;  // vertices off a dword
  const uint64_t n = (tlBytes - r.dwTLOffset) / sizeof(D3DTLVERTEX);
  for (DWORD i = 0; i < ins.wCount; ++i) {
    WORD w[4] = {};
    memcpy(w, exe.data() + r.dwOffset + uint64_t{i} * stride, record);
    if (ins.bOpcode == D3DOP_TRIANGLE && (w[0] >= n || w[1] >= n || w[2] >= n)) return false;
    if (ins.bOpcode == D3DOP_LINE && (w[0] >= n || w[1] >= n)) return false;
    if (ins.bOpcode == D3DOP_POINT && uint64_t{w[0]} + w[1] > n) return false;
  }
  return true;
}

// The opcode of a state instruction, which the runtime hands to RenderState.
constexpr BYTE kStateRender = 8;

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
  std::vector<DWORD> textures = {};                 // handles of the context
  std::vector<sim::Surface*> textureSurfaces = {};  // and their surfaces

  // A draw, clear or scene end writes the target and its Z buffer, or the
  // context's private buffers while it antialiases, and the textures it
  // loads; nothing else.
  fuzz::Writable May() const {
    fuzz::Writable w = fuzz::Writable{}.Add(target).Add(z).ContextBuffers(context);
    for (const sim::Surface* t : textureSurfaces) w.Add(t);
    return w;
  }

  // The pool's textures and a mip-mapped one, through TextureCreate.
  void MakeTextures() {
    const D3DHAL_CALLBACKS* hal = fuzz::Hal(s);
    if (!hal || !hal->TextureCreate) return;
    std::vector<sim::Surface*> candidates;
    for (sim::Surface* x : s.surfaces)
      if (x->caps() & DDSCAPS_TEXTURE) candidates.push_back(x);
    sim::SurfaceGroup& mip = s.dd->Texture(32, 32, sim::Rgb565(), 3);
    if (rig.Create(s, mip)) candidates.push_back(&mip[0]);
    for (sim::Surface* x : candidates) {
      if (!(x->caps() & DDSCAPS_TEXTURE) || x->gbl.fpVidMem == 0) continue;
      D3DHAL_TEXTURECREATEDATA r{context, &x->intf, 0, kUntouched};
      rig.Run(s, "TextureCreate", fuzz::Writable{}.Add(x).FreeVideoMemory(),
              [&] { hal->TextureCreate(&r); });
      if (r.ddrval != DD_OK) continue;
      textures.push_back(r.dwHandle);
      textureSurfaces.push_back(x);
    }
  }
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
                                  VertexType(in), v.data(), DWORD(v.size()), 0, kUntouched};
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
                                         DWORD(idx.size()), kUntouched};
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
        const auto [state, value] = fuzz::SelectionState(in, textures);
        const DWORD pair[2] = {state, value};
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
    D3DHAL_DRAWPRIMITIVESDATA r{fuzz::ContextHandle(in, context), 0, data, 0, kUntouched};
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
    D3DHAL_DRAWPRIMITIVESDATA r{context, 0, &st, 0, kUntouched};
    const std::string what = "DrawPrimitives fill " + std::to_string(st.states[1]) + " cull " +
                             std::to_string(st.states[3]);
    rig.Run(s, Named(what), May(), [&] { cb.DrawPrimitives(&r); });
    Expect(r.ddrval == DD_OK, On(what) + ": a stream of states alone fails");
  }

  // The stride of an instruction: mostly its record's size, often one the
  // runtime may hand over or an odd one, sometimes any.
  static BYTE Stride(Bytes& in, DWORD record) {
    static constexpr BYTE kStrides[] = {0, 1, 4, 7, 8, 9, 12, 16};
    const uint8_t b = in.U8();
    if ((b & 7) < 4) return static_cast<BYTE>(record);
    if ((b & 7) < 7) return kStrides[in.Pick(sizeof kStrides)];
    return in.U8();
  }

  // The context's triangle renderer, after a triangle instruction that
  // drew (ZVISIBLE draws nothing), takes its records 8 bytes apart whatever
  // bSize says.
  bool EightByteTriangles() const {
    const D3DContext* ctx = g.ContextTable[context % CONTEXT_TABLE_SIZE];
    return ctx && !ctx->bZVisible &&
           (ctx->pfnTriangle == TriFamily10 || ctx->pfnTriangle == TriSubdivideDepth);
  }

  // An execute buffer of a few instructions, each with its opcode, stride
  // and count, its records or states after its header, the first one
  // zero to three bytes in; then the runtime's walk: RenderState for a
  // state instruction, RenderPrimitive for the others, at the offset of the
  // instruction's data (or now and then any offset).
  void Execute(Bytes& in) {
    const D3DHAL_CALLBACKS* hal = fuzz::Hal(s);
    if (!hal || !hal->RenderPrimitive) return;
    std::vector<D3DTLVERTEX> tl = fuzz::Vertices(in, in.U8() % 48, W(), H());
    struct Instruction {
      D3DINSTRUCTION ins;
      DWORD at;  // its data's offset
    };
    std::vector<Instruction> list;
    std::vector<BYTE> exe(in.Pick(4));
    const int n = 1 + static_cast<int>(in.Pick(4));
    for (int k = 0; k < n; ++k) {
      D3DINSTRUCTION ins{};
      // Triangles, lines, points, single states, a whole configuration of
      // the states the renderer choice reads, another opcode.
      const uint8_t kind = in.U8() % 8;
      ins.bOpcode = kind < 3   ? D3DOP_TRIANGLE
                    : kind < 4 ? D3DOP_LINE
                    : kind < 5 ? D3DOP_POINT
                    : kind < 7 ? kStateRender
                               : static_cast<BYTE>(in.Pick(16));
      const bool states = ins.bOpcode == kStateRender;
      const DWORD record = states ? 8 : ins.bOpcode == D3DOP_TRIANGLE ? 8 : 4;
      ins.bSize = states && in.Pick(4) ? 8 : Stride(in, record);
      std::vector<std::pair<DWORD, DWORD>> run;
      if (kind == 6) run = fuzz::SelectionRun(in, textures);
      ins.wCount = static_cast<WORD>(kind == 6              ? run.size()
                                     : states               ? in.U8() % 6
                                     : (in.U8() & 15) == 15 ? in.U16()
                                                            : in.U8() % 24);
      const BYTE header[4] = {ins.bOpcode, ins.bSize, static_cast<BYTE>(ins.wCount),
                              static_cast<BYTE>(ins.wCount >> 8)};
      exe.insert(exe.end(), header, header + 4);
      list.push_back({ins, static_cast<DWORD>(exe.size())});
      // The data: wCount records bSize apart (64 at most; a longer
      // instruction runs past the buffer), the last one whole, then a few
      // bytes more.
      const size_t records = std::min<size_t>(ins.wCount, 64);
      const size_t bytes = records ? (records - 1) * ins.bSize + record : 0;
      const size_t from = exe.size();
      exe.resize(from + bytes + (k + 1 == n ? in.U8() % 16 : 0));
      if (states) {
        for (size_t i = 0; i < records; ++i) {
          const auto [state, value] = kind == 6 ? run[i] : fuzz::SelectionState(in, textures);
          const size_t at = from + i * ins.bSize;
          const DWORD pair[2] = {state, value};
          memcpy(&exe[at], pair, std::min<size_t>(8, exe.size() - at));
        }
      } else {
        for (size_t i = from; i < exe.size(); i += 2) {
          const WORD v = (in.U8() & 15) == 15
                             ? in.U16()
                             : static_cast<WORD>(tl.empty() ? 0 : in.U8() % tl.size());
          memcpy(&exe[i], &v, std::min<size_t>(2, exe.size() - i));
        }
      }
    }
    DDRAWI_DDRAWSURFACE_GBL exeGbl{}, tlGbl{};
    DDRAWI_DDRAWSURFACE_LCL exeLcl{}, tlLcl{};
    exeGbl.fpVidMem = exe.empty() ? 0 : reinterpret_cast<FLATPTR>(exe.data());
    exeGbl.dwLinearSize = static_cast<DWORD>(exe.size());
    exeLcl.lpGbl = &exeGbl;
    tlGbl.fpVidMem = tl.empty() ? 0 : reinterpret_cast<FLATPTR>(tl.data());
    tlGbl.dwLinearSize = static_cast<DWORD>(tl.size() * sizeof(D3DTLVERTEX));
    tlLcl.lpGbl = &tlGbl;
    const std::vector<BYTE> wasExe = exe;
    const std::vector<D3DTLVERTEX> wasTl = tl;

    for (const Instruction& x : list) {
      const D3DINSTRUCTION& ins = x.ins;
      const uint8_t how = in.U8();
      const DWORD handle = fuzz::ContextHandle(in, context);
      const DWORD offset = (how & 1) ? in.Value() : x.at;
      std::string what = " size " + std::to_string(ins.bSize) + " count " +
                         std::to_string(ins.wCount) + " offset " + fuzz::Hex(offset) + " of " +
                         std::to_string(exe.size()) + " handle " + fuzz::Hex(handle);
      if (ins.bOpcode == kStateRender) {
        if (!hal->RenderState) continue;
        D3DHAL_RENDERSTATEDATA r{handle, offset, ins.wCount, &exeLcl, kUntouched};
        what = "RenderState" + what;
        rig.Run(s, Named(what), May(), [&] { hal->RenderState(&r); });
        Expect(exe == wasExe, On(what) + ": wrote the execute buffer");
        if (r.ddrval == DD_OK)
          Expect(
              handle == context && offset <= exe.size() && ins.wCount <= (exe.size() - offset) / 8,
              On(what) + ": DD_OK for a run outside its buffer or context");
        continue;
      }
      D3DHAL_RENDERPRIMITIVEDATA r{};
      r.dwhContext = handle;
      r.dwOffset = offset;
      r.dwStatus = (how & 2) ? D3DSTATUS_ZNOTVISIBLE : 0;
      r.lpExeBuf = &exeLcl;
      r.dwTLOffset = (how & 4) ? in.Value() : 32u * (in.U8() % 4);
      r.lpTLBuf = &tlLcl;
      r.diInstruction = ins;
      r.ddrval = kUntouched;
      what = "RenderPrimitive op " + std::to_string(ins.bOpcode) + what + " TL offset " +
             fuzz::Hex(r.dwTLOffset) + " of " + std::to_string(tl.size()) + " vertices";
      rig.Run(s, Named(what), May(), [&] { hal->RenderPrimitive(&r); });
      Expect(exe == wasExe && Same(tl, wasTl), On(what) + ": wrote its buffers");
      if (r.ddrval == DD_OK && ins.wCount)
        Expect(r.dwhContext == context, On(what) + ": DD_OK on a context that does not exist");
      // Other opcodes are the runtime's: nothing of them is read.
      if (r.ddrval != DD_OK || ins.bOpcode < D3DOP_POINT || ins.bOpcode > D3DOP_TRIANGLE) continue;
      Expect(BatchInside(r, ins.bSize, exe, tl),
             On(what) + ": DD_OK for a batch outside its buffers");
      if (ins.bOpcode == D3DOP_TRIANGLE && EightByteTriangles())
        Expect(BatchInside(r, sizeof(D3DTRIANGLE), exe, tl),
               On(what) + ": DD_OK for records outside its buffers 8 bytes apart");
    }
  }

  void Scene(Bytes& in) {
    const D3DHAL_CALLBACKS* hal = fuzz::Hal(s);
    if (!hal || !hal->SceneCapture) return;
    D3DHAL_SCENECAPTUREDATA r{fuzz::ContextHandle(in, context),
                              (in.U8() & 7) == 7 ? in.Value() : in.U8() & 1u, kUntouched};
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
                       rects.data(), DWORD(rects.size()), kUntouched};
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

// The first Z buffer at least the target's size, or with `any` the first
// of all (which the driver refuses with a larger target).
sim::Surface* FindZ(Station& s, const sim::Surface& target, bool any) {
  for (sim::Surface* x : s.surfaces)
    if ((x->caps() & DDSCAPS_ZBUFFER) &&
        (any || (x->gbl.wWidth >= target.gbl.wWidth && x->gbl.wHeight >= target.gbl.wHeight)))
      return x;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in, fuzz::RendererSettings);
  Station& s = rig.station();
  // The target: the back buffer, an offscreen surface or any of the pool.
  const uint8_t pick = in.U8();
  sim::Surface* target = (pick & 3) == 3 ? s.Surface(in) : s.surfaces[1 + (pick & 3)];
  if (!target) return 0;
  sim::Surface* z = (pick & 4) ? FindZ(s, *target, (pick & 0x30) == 0x30) : nullptr;
  const DWORD context = fuzz::NewContext(rig, s, target, z);
  if (!context) return 0;
  Draw d{rig, s, fuzz::Callbacks2(rig, s), context, target, z};
  d.MakeTextures();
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
