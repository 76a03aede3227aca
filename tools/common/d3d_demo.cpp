/*
 * Draws a fixed scene through a display driver's Direct3D HAL entries on the simulated chip and
 * reports which entries worked, failed or were absent. DrawScene runs one SceneRun, which fetches
 * the callback tables, creates a context and a texture, fills the background, draws with execute
 * buffers and then the DrawPrimitive entries, and tears everything down. The driver queues its
 * commands, so Deliver has to run before the target's pixels or the chip's logs are read. Memory
 * the driver may read is declared to the simulated kernel as the scene goes along, and DrawScene
 * withdraws those declarations at the end.
 */
#include "tools/common/d3d_demo.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "d3d/context.h"
#include "d3d/hal.h"
#include "d3d/renderstate.h"
#include "platform/ddk/ddraw_hal.h"
#include "platform/ddk/display.h"
#include "sim/chip.h"
#include "sim/world.h"
#include "tools/common/picture.h"

namespace tools {

void Line(const char* label, const std::string& text) {
  // The label is padded to ten columns so that the texts line up; a longer label pushes its own
  // text to the right.
  std::printf("   %-10s %s\n", label, text.c_str());
}

// Joins items as prose: three give "flat, Gouraud and textured", two are joined by "and" alone,
// one stands by itself, and an empty list gives an empty string.
std::string Listed(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += i + 1 == items.size() ? " and " : ", ";
    s += items[i];
  }
  return s;
}

namespace {

std::string Hex(DWORD v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08x", v);
  return s;
}

// Everything the driver queued reaches the chip and the chip has run it.
void Deliver(DriverBlock* block) {
  // The flush has to come first: commands still collected in the stream are not yet in the ring,
  // so draining alone would miss them.
  FlushCommandStream(block);
  DrainDma(block);
}

// Memory the runtime hands the driver as an execute buffer (or its TL
// vertex buffer): a surface record over the bytes.
class RuntimeBuffer {
 public:
  // T has to be a plain record type, since its bytes are copied with memcpy. The copy means the
  // caller's vector need not outlive the buffer.
  template <typename T>
  explicit RuntimeBuffer(const std::vector<T>& items)
      : bytes_(items.size() * sizeof(T) + 1) {  // never empty
    std::memcpy(bytes_.data(), items.data(), items.size() * sizeof(T));
    gbl_.fpVidMem = reinterpret_cast<FLATPTR>(bytes_.data());
    // The size given to the driver leaves out the spare byte, which exists so that an empty vector
    // still has a valid address.
    gbl_.dwLinearSize = static_cast<DWORD>(items.size() * sizeof(T));
    lcl_.lpGbl = &gbl_;
    // The declaration outlives this object; DrawScene removes it after the run.
    sim::World::Get().kernel32.readable.push_back({gbl_.fpVidMem, bytes_.size()});
  }
  // lcl_ points at gbl_, and gbl_ holds the address of bytes_. A copied object would still point
  // into the original, so copying is forbidden.
  RuntimeBuffer(const RuntimeBuffer&) = delete;
  RuntimeBuffer& operator=(const RuntimeBuffer&) = delete;
  DDRAWI_DDRAWSURFACE_LCL* lcl() { return &lcl_; }

 private:
  std::vector<BYTE> bytes_;
  DDRAWI_DDRAWSURFACE_GBL gbl_{};
  DDRAWI_DDRAWSURFACE_LCL lcl_{};
};

// Caller memory the driver may read (vertices, indices, rectangles), as
// the runtime's is.
template <typename T>
void Readable(const std::vector<T>& items) {
  // Records the address as it is now, so the vector must already be complete: one that grows
  // afterwards may move, and the declared range would no longer cover it.
  sim::World::Get().kernel32.readable.push_back(
      {reinterpret_cast<FLATPTR>(items.data()), items.size() * sizeof(T)});
}

void ShowCaps(const D3DHAL_GLOBALDRIVERDATA& d) {
  const D3DDEVICEDESC& c = d.hwCaps;
  const D3DPRIMCAPS& t = c.dpcTriCaps;
  std::printf("   D3D caps       dev %08x raster %08x filter %02x shade %08x texture %02x\n",
              c.dwDevCaps, t.dwRasterCaps, t.dwTextureFilterCaps, t.dwShadeCaps, t.dwTextureCaps);
  std::printf("                  blend src %03x dest %03x alpha cmp %02x, render depths %x, z %x\n",
              t.dwSrcBlendCaps, t.dwDestBlendCaps, t.dwAlphaCmpCaps, c.dwDeviceRenderBitDepth,
              c.dwDeviceZBufferBitDepth);
  std::printf("   tex formats    %u:", d.dwNumTextureFormats);
  for (DWORD i = 0; i < d.dwNumTextureFormats; ++i) {
    const DDPIXELFORMAT& p = d.lpTextureFormats[i].ddpfPixelFormat;
    // Palette formats have no colour masks worth printing, so they show as pal4 or pal8; the
    // others show the bit count and then the alpha, red, green and blue masks.
    if (p.dwFlags & (DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8))
      std::printf(" pal%u", p.dwRGBBitCount);
    else
      std::printf(" %u:%x/%x/%x/%x", p.dwRGBBitCount, p.dwRGBAlphaBitMask, p.dwRBitMask,
                  p.dwGBitMask, p.dwBBitMask);
  }
  std::printf("\n");
}

// The state load a context switch costs, register by register: 2D takes
// hardware context 5 over, the next Direct3D use reloads the context.
void ShowStateLoad(DriverBlock* block, const sim::Board& board, D3DContext* ctx) {
  // Gives the hardware context to 2D first, so that making ctx current really has to reload it.
  // Without this the context might still be loaded and the list could come out empty.
  MakeDirectDrawCurrent(block);
  Deliver(block);
  // Counted after the delivery, so the writes of the switch to 2D are not listed as part of the
  // load.
  const size_t before = board.chip->CoreWrites().size();
  {
    // Marks the driver busy for the context switch alone; the inner scope ends it before the queue
    // is drained.
    DriverBusy busy(block);
    MakeContextCurrent(ctx);
  }
  Deliver(block);
  const std::vector<sim::RegisterWrite> writes = board.chip->CoreWrites();
  std::printf("   state load     %zu register writes through the %s:\n", writes.size() - before,
              ctx->bDirectFifo ? "FIFO" : "DMA ring");
  // Two registers to a line: an even position prints the indent and an odd one the line break.
  // After an odd number of writes the line is still open and is closed below.
  for (size_t i = before; i < writes.size(); ++i) {
    const RegisterInfo* r = FindCoreRegister(writes[i].reg);
    std::printf("%s%03x %-22s %08x%s", (i - before) % 2 ? "  " : "     ", writes[i].reg,
                r ? r->name : "?", writes[i].value, (i - before) % 2 ? "\n" : "");
  }
  if ((writes.size() - before) % 2) std::printf("\n");
}

// A texture format to draw with: 5:6:5 where offered, else the first
// RGB format, else nullptr.
const DDPIXELFORMAT* PickTextureFormat(const D3DHAL_GLOBALDRIVERDATA& d) {
  // The result points into the driver's own format table and must not be freed. A 5:6:5 entry,
  // known by its red mask 0xF800, wins wherever it stands in the list. Other 16-bit and 32-bit
  // formats serve as the fallback, and other depths are passed over, so MakeTexture writes texels
  // of two or four bytes.
  const DDPIXELFORMAT* first = nullptr;
  for (DWORD i = 0; i < d.dwNumTextureFormats; ++i) {
    const DDPIXELFORMAT& p = d.lpTextureFormats[i].ddpfPixelFormat;
    if (p.dwFlags & (DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8 | DDPF_FOURCC)) continue;
    if (p.dwRGBBitCount == 16 && p.dwRBitMask == 0xF800) return &p;
    if (!first && (p.dwRGBBitCount == 16 || p.dwRGBBitCount == 32)) first = &p;
  }
  return first;
}

// Names a format by the number of bits in each mask: 0xF800, 0x07E0 and 0x001F give "5:6:5". Alpha
// goes in front when present, as in "1:5:5:5".
std::string FormatName(const DDPIXELFORMAT& p) {
  auto bits = [](DWORD m) {
    int n = 0;
    for (; m; m >>= 1) n += m & 1;
    return n;
  };
  std::string s;
  if (p.dwRGBAlphaBitMask) s = std::to_string(bits(p.dwRGBAlphaBitMask)) + ":";
  return s + std::to_string(bits(p.dwRBitMask)) + ":" + std::to_string(bits(p.dwGBitMask)) + ":" +
         std::to_string(bits(p.dwBBitMask));
}

// Good for one run: the handle, the texture surface and the target size are set during Run and not
// reset. It keeps a reference to the scene and a bare pointer to the report, so both must outlive
// it.
class SceneRun {
 public:
  SceneRun(const Scene& s, Report* report) : s_(s), report_(report) {}

  void Run() {
    DriverBlock* block = s_.block;
    data_ = static_cast<const D3DHAL_GLOBALDRIVERDATA*>(block->lpD3DHalOut[D3DHAL_OUT_DRIVER_DATA]);
    hal_ = static_cast<const D3DHAL_CALLBACKS*>(block->lpD3DHalOut[D3DHAL_OUT_CALLBACKS]);
    // A driver without Direct3D is a normal outcome here: it is reported as absent, not as failed.
    if (!data_ || !hal_ || !hal_->ContextCreate) {
      report_->absent.push_back("Direct3D");
      Line("Direct3D", "none: the driver offers no Direct3D HAL on this board");
      return;
    }
    if (s_.verbose) ShowCaps(*data_);
    // Leaves cb2_ empty when the driver has no second table, so the later tests of its entries
    // also cover families without it.
    FetchCallbacks2();
    // Everything that places vertices or reads the target depends on these two, so they are set
    // before the first drawing.
    W = s_.target.gbl.wWidth;
    H = s_.target.gbl.wHeight;

    D3DHAL_CONTEXTCREATEDATA create{};
    create.lpDDGbl = &s_.dd.gbl;
    create.lpDDS = &s_.target.intf;
    create.lpDDSZ = s_.z ? &s_.z->intf : nullptr;
    create.dwPID = 1;
    hal_->ContextCreate(&create);
    // Nothing has been created yet apart from the refused context, so returning here leaves
    // nothing to release.
    if (create.ddrval != DD_OK) {
      Fail("ContextCreate", create.ddrval);
      Line("Direct3D", "ContextCreate failed, ddrval " + Hex(create.ddrval));
      return;
    }
    context_ = create.dwhContext;
    if (s_.verbose) {
      std::printf("   D3D context    handle %u, ddrval %08x\n", create.dwhContext,
                  static_cast<DWORD>(create.ddrval));
      if (D3DContext* ctx = LookupContext(context_)) ShowStateLoad(block, s_.board, ctx);
    }
    // 0 means there is no texture, and the rest of the scene goes on without the textured square.
    const DWORD texture = MakeTexture();
    std::string what = "a context on the back buffer";
    if (s_.z)
      what += ", a " + std::to_string(s_.z->gbl.ddpfSurface.dwRGBBitCount) + "-bit Z buffer";
    if (texture) what += ", a " + texName_ + " texture";
    Line("Direct3D", what);
    // The chip's log keeps growing, so this index marks where the scene's own primitives begin.
    const size_t primitivesBefore = s_.board.chip->primitives.size();

    Capture(D3DHAL_SCENE_CAPTURE_START);
    Background();
    // The background has to be in video memory before the picture is taken; otherwise its own
    // pixels would count as drawn by the primitives.
    Deliver(block);
    const Picture background = TargetPicture();
    Execute(texture);
    DrawPrimitives();
    Capture(D3DHAL_SCENE_CAPTURE_END);
    // Pushes out the last primitives and the end of the scene before the second picture and the
    // log are read.
    Deliver(block);
    Drawn(primitivesBefore, PixelsChanged(background, TargetPicture()));
    // The handle goes first, while the context it belongs to still exists, then the surface behind
    // it, and the context last.
    if (texture && hal_->TextureDestroy) {
      D3DHAL_TEXTUREDESTROYDATA gone{context_, texture, 0};
      hal_->TextureDestroy(&gone);
    }
    // Tested separately from the handle: when TextureCreate fails, the handle is 0 but the surface
    // exists and still has to go.
    if (textureSurface_) s_.dd.Destroy(*textureSurface_);
    D3DHAL_CONTEXTDESTROYDATA destroy{context_, 0};
    hal_->ContextDestroy(&destroy);
    if (destroy.ddrval != DD_OK) Fail("ContextDestroy", destroy.ddrval);
    if (s_.verbose)
      std::printf("   D3D destroy    ddrval %08x\n", static_cast<DWORD>(destroy.ddrval));
  }

 private:
  void Fail(const std::string& what, HRESULT rv) {
    report_->failed.push_back(what + " (ddrval " + Hex(static_cast<DWORD>(rv)) + ")");
  }
  // Worked when `rv` is DD_OK; false otherwise, with the failure noted.
  bool Check(const std::string& what, HRESULT rv) {
    if (rv == DD_OK) return true;
    Fail(what, rv);
    return false;
  }

  void FetchCallbacks2() {
    DDHAL_GETDRIVERINFODATA q{};
    q.dwSize = sizeof q;
    q.guidInfo = GUID_D3DCallbacks2;
    q.dwExpectedSize = sizeof cb2_;
    q.lpvData = &cb2_;
    q.dwContext = static_cast<DWORD>(reinterpret_cast<uintptr_t>(s_.block));
    // Three things count as no table: no GetDriverInfo entry, a call returning 0 for not handled,
    // and an error in ddRVal. Clearing cb2_ then also drops whatever a failed query had written.
    if (!s_.block->ddHalInfo.GetDriverInfo || !s_.block->ddHalInfo.GetDriverInfo(&q) ||
        q.ddRVal != DD_OK)
      cb2_ = {};
  }

  void Capture(DWORD flag) {
    // The entry is optional, and a driver without it is neither reported as absent nor as failed.
    if (!hal_->SceneCapture) return;
    D3DHAL_SCENECAPTUREDATA r{context_, flag, 0};
    hal_->SceneCapture(&r);
    Check(flag == D3DHAL_SCENE_CAPTURE_START ? "SceneCapture start" : "SceneCapture end", r.ddrval);
  }

  // A run of render-state pairs through the RenderState entry, from an
  // execute buffer as the runtime hands them over.
  bool States(std::initializer_list<DWORD> pairs) {
    // The list alternates state and value, so its length must be even: six words make three pairs.
    // The buffer ends with this call, so the driver has to be done with the words when RenderState
    // returns.
    const std::vector<DWORD> v(pairs);
    RuntimeBuffer buffer(v);
    D3DHAL_RENDERSTATEDATA r{context_, 0, static_cast<DWORD>(v.size() / 2), buffer.lcl(), 0};
    hal_->RenderState(&r);
    return Check("RenderState", r.ddrval);
  }

  // A texture of two colours in squares with a white frame, written by the
  // processor through Lock, then handed to TextureCreate.
  DWORD MakeTexture() {
    const DDPIXELFORMAT* format = PickTextureFormat(*data_);
    if (!format || !hal_->TextureCreate) {
      report_->absent.push_back("texturing");
      Line("texture", "none: this device has no texture unit");
      return 0;
    }
    // Stored in the member before anything else can fail, so that Run destroys the surface on each
    // later path.
    sim::Surface* t = textureSurface_ = s_.make(s_.dd.Texture(64, 64, *format));
    if (!t) {
      report_->failed.push_back("a 64 x 64 texture could not be created");
      return 0;
    }
    DDHAL_LOCKDATA lock{};
    lock.lpDD = &s_.dd.gbl;
    lock.lpDDSurface = &t->lcl;
    lock.Lock = s_.block->ddSurfaceCallbacks.Lock;
    // Where Lock is missing or refuses, the texels are written straight to the surface's video
    // memory.
    BYTE* texels = lock.Lock && lock.Lock(&lock) == DDHAL_DRIVER_HANDLED && lock.ddRVal == DD_OK
                       ? static_cast<BYTE*>(lock.lpSurfData)
                       : reinterpret_cast<BYTE*>(t->vidMem());
    const DWORD bytes = format->dwRGBBitCount / 8;
    for (DWORD y = 0; y < 64; ++y)
      for (DWORD x = 0; x < 64; ++x) {
        // A frame two texels wide around 16 x 16 squares. Texel (20, 5) is in column 1 and row 0,
        // and 1 ^ 0 is odd, so it gets the orange colour.
        const bool frame = x < 2 || y < 2 || x >= 62 || y >= 62;
        const bool odd = ((x / 16) ^ (y / 16)) & 1;
        const DWORD texel = frame ? PixelOf(*format, 255, 255, 255)
                            : odd ? PixelOf(*format, 240, 160, 32)
                                  : PixelOf(*format, 40, 60, 200);
        // Rows are lPitch bytes apart, which may be more than 64 texels' worth. Copying the first
        // 2 or 4 bytes of the DWORD takes its low part, as x86 is little-endian.
        std::memcpy(texels + y * t->gbl.lPitch + x * bytes, &texel, bytes);
      }
    if (lock.Lock) {
      DDHAL_UNLOCKDATA unlock{};
      unlock.lpDD = &s_.dd.gbl;
      unlock.lpDDSurface = &t->lcl;
      unlock.Unlock = s_.block->ddSurfaceCallbacks.Unlock;
      if (unlock.Unlock) unlock.Unlock(&unlock);
    }
    t->Touch();
    D3DHAL_TEXTURECREATEDATA create{context_, &t->intf, 0, 0};
    hal_->TextureCreate(&create);
    if (!Check("TextureCreate", create.ddrval)) return 0;
    texName_ = "64 x 64 " + FormatName(*format);
    return create.dwHandle;
  }

  // The whole target and its Z buffer: Clear, or where the family has no
  // Clear entry colour and depth fills through the Blt entry, as the
  // runtime does then.
  void Background() {
    const DWORD colour = 0x00002455;  // a dark blue, one of the 8-bit palette's too
    if (cb2_.Clear) {
      std::vector<D3DRECT> rect = {{0, 0, static_cast<LONG>(W), static_cast<LONG>(H)}};
      // The driver reads the rectangle from caller memory, so it has to be declared before the
      // call.
      Readable(rect);
      D3DHAL_CLEARDATA r{context_,
                         D3DCLEAR_TARGET | (s_.z ? D3DCLEAR_ZBUFFER : 0u),
                         colour,
                         0xffffffff,
                         rect.data(),
                         1,
                         0};
      // The table stores its entries under one general function type, so the pointer is cast back
      // to the signature that matches the record.
      reinterpret_cast<DWORD(WINAPI*)(D3DHAL_CLEARDATA*)>(cb2_.Clear)(&r);
      if (s_.verbose) {
        // The clear may still be queued; without delivery the values read below could be the old
        // ones.
        Deliver(s_.block);
        DWORD t = 0, d = 0;
        const sim::Surface& target = s_.target;
        std::memcpy(&t,
                    reinterpret_cast<const BYTE*>(target.vidMem()) + 10 * target.gbl.lPitch +
                        10 * (s_.block->ddpfDisplay.dwRGBBitCount / 8),
                    s_.block->ddpfDisplay.dwRGBBitCount / 8);
        if (s_.z)
          std::memcpy(
              &d, reinterpret_cast<const BYTE*>(s_.z->vidMem()) + 10 * s_.z->gbl.lPitch + 20, 2);
        std::printf("   D3D clear      ddrval %08x, (10,10): target %x, Z %04x\n",
                    static_cast<DWORD>(r.ddrval), t, d);
      }
      if (Check("Clear", r.ddrval)) {
        report_->worked.push_back("Clear");
        Line("Clear", s_.z ? "target and Z buffer" : "target");
      }
      return;
    }
    report_->absent.push_back("Clear");
    const DDPIXELFORMAT& f = s_.block->ddpfDisplay;
    const RECTL all{0, 0, static_cast<LONG>(W), static_cast<LONG>(H)};
    // The same blue as above, split into its parts: 0x00, 0x24 and 0x55. The fill answers with how
    // it was done, or with an empty string when it failed.
    const std::string target = s_.fill(s_.target, all, PixelOf(f, 0x00, 0x24, 0x55), false);
    // The dash stands for having no Z buffer; it is not empty, so it passes the failure test
    // below.
    const std::string depth = s_.z ? s_.fill(*s_.z, all, 0xffffffff, true) : "-";
    if (target.empty() || depth.empty()) {
      report_->failed.push_back("the fills that stand in for Clear");
      Line("Clear", "none on this family, and the fills that stand in for it failed");
    } else if (!s_.z || target == depth) {
      Line("Clear", "none on this family: the target" + std::string(s_.z ? " and Z buffer" : "") +
                        " filled " + target + " instead, as the runtime does then");
    } else {
      Line("Clear", "none on this family: the target filled " + target + ", the Z buffer " + depth +
                        ", as the runtime does then");
    }
  }

  // --- The scene, laid out in a grid of 3 x 2 cells over the target ---

  D3DTLVERTEX V(int cellX, int cellY, float u, float v, DWORD colour, float tu = 0,
                float tv = 0) const {
    // u and v run from 0 to 1 across the middle 80 percent of a cell, leaving a tenth free on each
    // side. On a 640 x 480 target, cell (1, 0) with u = 0.5 and v = 0 gives x = 213.3 x 1.5 = 320
    // and y = 240 x 0.1 = 24.
    const float cw = static_cast<float>(W) / 3, ch = static_cast<float>(H) / 2;
    const float x = cw * (static_cast<float>(cellX) + 0.1f + 0.8f * u);
    const float y = ch * (static_cast<float>(cellY) + 0.1f + 0.8f * v);
    // Depth 0.5 lies in front of the cleared Z value, so the primitives pass the usual depth
    // tests.
    return {x, y, 0.5f, 1.0f, colour, 0xff000000, tu, tv};
  }

  // Copies the records and vertices into two runtime buffers that last for this call, with one
  // instruction covering `count` records of `size` bytes. `records` must hold at least that many
  // bytes.
  HRESULT Render(BYTE op, const std::vector<D3DTLVERTEX>& vertices, const void* records, WORD count,
                 BYTE size) {
    std::vector<BYTE> exe(static_cast<size_t>(count) * size);
    std::memcpy(exe.data(), records, exe.size());
    RuntimeBuffer exeBuf(exe), tlBuf(vertices);
    D3DHAL_RENDERPRIMITIVEDATA r{};
    r.dwhContext = context_;
    r.lpExeBuf = exeBuf.lcl();
    r.lpTLBuf = tlBuf.lcl();
    r.diInstruction = {op, size, count};
    hal_->RenderPrimitive(&r);
    return r.ddrval;
  }
  HRESULT Triangles(const std::vector<D3DTLVERTEX>& v, const std::vector<D3DTRIANGLE>& t) {
    return Render(D3DOP_TRIANGLE, v, t.data(), static_cast<WORD>(t.size()), sizeof(D3DTRIANGLE));
  }

  // Execute buffers: flat, Gouraud and textured triangles on the top row,
  // lines and points in the bottom right cell.
  void Execute(DWORD texture) {
    if (!hal_->RenderPrimitive || !hal_->RenderState) {
      report_->absent.push_back("execute buffers");
      return;
    }
    std::vector<std::string> drawn;
    // Culling is off, so the winding of the triangles below does not matter. Shade mode 1 is flat
    // and 2, set further down, is Gouraud; the later primitives inherit the second.
    bool ok = States({rs::ZEnable, s_.z ? 1u : 0u, rs::CullMode, D3DCULL_NONE, rs::ShadeMode, 1});
    // Flat: two triangles, each in its first vertex's colour.
    const std::vector<D3DTLVERTEX> flat = {
        V(0, 0, 0.0f, 0.0f, 0xffe03020), V(0, 0, 1.0f, 0.1f, 0xff00ff00),
        V(0, 0, 0.3f, 1.0f, 0xff0000ff), V(0, 0, 1.0f, 0.4f, 0xfff0d020),
        V(0, 0, 1.0f, 1.0f, 0xffffffff), V(0, 0, 0.5f, 1.0f, 0xff000000)};
    if (ok &&
        Check("RenderPrimitive flat triangles", Triangles(flat, {{0, 1, 2, 0}, {3, 4, 5, 0}})))
      drawn.push_back("flat");
    // Gouraud: red, green and blue corners.
    if (States({rs::ShadeMode, 2}) &&
        Check("RenderPrimitive Gouraud triangle",
              Triangles({V(1, 0, 0.5f, 0.0f, 0xffff0000), V(1, 0, 1.0f, 1.0f, 0xff00ff00),
                         V(1, 0, 0.0f, 0.9f, 0xff0000ff)},
                        {{0, 1, 2, 0}})))
      drawn.push_back("Gouraud");
    // Textured: a square of two triangles, white vertices over the texture.
    if (texture && States({rs::TextureHandle, texture, rs::TexturePerspective, 0})) {
      const DWORD w = 0xffffffff;
      const std::vector<D3DTLVERTEX> quad = {
          V(2, 0, 0.1f, 0.0f, w, 0, 0), V(2, 0, 0.9f, 0.0f, w, 1, 0), V(2, 0, 0.1f, 1.0f, w, 0, 1),
          V(2, 0, 0.9f, 1.0f, w, 1, 1)};
      // Vertices 1 and 2 are the ends of the shared diagonal, so the two triangles cover the
      // square without a gap.
      if (Check("RenderPrimitive textured triangles",
                Triangles(quad, {{0, 1, 2, 0}, {1, 3, 2, 0}})))
        drawn.push_back("textured");
      // Takes the texture off again, or the lines, points and strips that follow would be textured
      // too.
      States({rs::TextureHandle, 0});
    }
    std::string text = "RenderPrimitive: " + Listed(drawn) + " triangles";
    if (!drawn.empty()) report_->worked.push_back(Listed(drawn) + " triangles");

    // Lines: a star of 8 in the bottom right cell; points: a grid of 5 x 5.
    std::vector<D3DTLVERTEX> star = {V(2, 1, 0.5f, 0.5f, 0xffffffff)};
    // Vertex 0 is the centre and line i runs from it to vertex i + 1, so eight lines need nine
    // vertices.
    std::vector<D3DLINE> lines;
    for (int i = 0; i < 8; ++i) {
      static const float dx[8] = {0.5f, 0.35f, 0, -0.35f, -0.5f, -0.35f, 0, 0.35f};
      static const float dy[8] = {0, 0.35f, 0.5f, 0.35f, 0, -0.35f, -0.5f, -0.35f};
      static const DWORD c[8] = {0xffff0000, 0xffff8000, 0xffffff00, 0xff00ff00,
                                 0xff00ffff, 0xff0080ff, 0xff8000ff, 0xffff00ff};
      star.push_back(V(2, 1, 0.5f + 0.9f * dx[i], 0.5f + 0.9f * dy[i], c[i]));
      lines.push_back({0, static_cast<WORD>(i + 1)});
    }
    if (Check("RenderPrimitive lines",
              Render(D3DOP_LINE, star, lines.data(), 8, sizeof(D3DLINE)))) {
      text += ", 8 lines";
      report_->worked.push_back("lines");
    }
    std::vector<D3DTLVERTEX> grid;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        grid.push_back(V(2, 1, 0.1f + 0.2f * x, 0.1f + 0.2f * y, 0xffffff00));
    // A point record is a count and a first index, so a single record draws all 25 points.
    const D3DPOINT points{static_cast<WORD>(grid.size()), 0};
    if (Check("RenderPrimitive points", Render(D3DOP_POINT, grid, &points, 1, sizeof(D3DPOINT)))) {
      text += ", " + std::to_string(grid.size()) + " points";
      report_->worked.push_back("points");
    }
    Line("execute", text);
  }

  // DrawPrimitive: a Gouraud strip and a line strip through
  // DrawOnePrimitive, a fan of six triangles through DrawOneIndexedPrimitive.
  void DrawPrimitives() {
    std::vector<D3DTLVERTEX> strip;
    for (int i = 0; i < 10; ++i) {
      // Vertices come in pairs, top then bottom: vertices 4 and 5 both have u = 2 / 4 = 0.5. The
      // integer division is intended.
      const float u = static_cast<float>(i / 2) / 4;
      // i is at most 9, so the largest value is 225 and fits a BYTE.
      const BYTE c = static_cast<BYTE>(i * 25);
      strip.push_back(V(0, 1, u, i % 2 ? 0.65f : 0.1f + 0.2f * u,
                        0xff000000 | DWORD{c} << 16 | DWORD{BYTE(255 - c)} << 8 | 0x80));
    }
    std::vector<D3DTLVERTEX> zigzag;
    for (int i = 0; i < 9; ++i)
      zigzag.push_back(V(0, 1, static_cast<float>(i) / 8, i % 2 ? 0.8f : 1.0f, 0xff40ff40));
    std::vector<D3DTLVERTEX> fan = {V(1, 1, 0.5f, 0.5f, 0xffffffff)};
    std::vector<WORD> indices;
    for (int i = 0; i < 6; ++i) {
      static const float dx[6] = {0.5f, 0.25f, -0.25f, -0.5f, -0.25f, 0.25f};
      static const float dy[6] = {0, 0.45f, 0.45f, 0, -0.45f, -0.45f};
      static const DWORD c[6] = {0xffff0000, 0xffffff00, 0xff00ff00,
                                 0xff00ffff, 0xff0000ff, 0xffff00ff};
      fan.push_back(V(1, 1, 0.5f + dx[i], 0.5f + dy[i], c[i]));
      // Triangle i uses the centre, rim vertex i + 1 and the next one. The last wraps to the first
      // rim vertex: i = 5 gives 0, 6, 1.
      indices.insert(indices.end(),
                     {0, static_cast<WORD>(i + 1), static_cast<WORD>(i == 5 ? 1 : i + 2)});
    }
    // Declared after the loops, because a vector that still grows may move its data.
    Readable(strip);
    Readable(zigzag);
    Readable(fan);
    Readable(indices);
    std::vector<std::string> drawn;
    if (!cb2_.DrawOnePrimitive) {
      report_->absent.push_back("DrawPrimitive");
      // The runtime turns the strip into an execute buffer's triangles.
      std::vector<D3DTRIANGLE> t;
      // Ten strip vertices become the eight triangles 0-1-2 to 7-8-9. Every second one has the
      // opposite winding, which is harmless with culling off.
      for (WORD i = 0; i + 2u < strip.size(); ++i)
        t.push_back({i, static_cast<WORD>(i + 1), static_cast<WORD>(i + 2), 0});
      std::vector<D3DTRIANGLE> f;
      for (size_t i = 0; i < indices.size(); i += 3)
        f.push_back({indices[i], indices[i + 1], indices[i + 2], 0});
      if (hal_->RenderPrimitive && Check("RenderPrimitive strip", Triangles(strip, t)) &&
          Check("RenderPrimitive fan", Triangles(fan, f)))
        Line("DrawPrim",
             "none on this family: the strip and the fan went as execute-buffer "
             "triangles, as the runtime sends them then");
      return;
    }
    // Relies on the render states that Execute left behind, since no states are sent here. It
    // returns the driver's result, so that Check can name the primitive that failed.
    auto one = [&](DWORD type, std::vector<D3DTLVERTEX>& v) {
      D3DHAL_DRAWONEPRIMITIVEDATA r{
          context_, 0, type, D3DVT_TLVERTEX, v.data(), static_cast<DWORD>(v.size()), 0, 0};
      reinterpret_cast<DWORD(WINAPI*)(D3DHAL_DRAWONEPRIMITIVEDATA*)>(cb2_.DrawOnePrimitive)(&r);
      return r.ddrval;
    };
    std::string text = "DrawOnePrimitive:";
    if (Check("DrawOnePrimitive triangle strip", one(D3DPT_TRIANGLESTRIP, strip))) {
      // A strip of n vertices has n - 2 triangles, so ten give eight.
      text += " a strip of " + std::to_string(strip.size() - 2) + " triangles";
      drawn.push_back("a triangle strip");
    }
    if (Check("DrawOnePrimitive line strip", one(D3DPT_LINESTRIP, zigzag))) {
      text += ", a line strip";
      drawn.push_back("a line strip");
    }
    if (cb2_.DrawOneIndexedPrimitive) {
      D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA r{context_,
                                           0,
                                           D3DPT_TRIANGLELIST,
                                           D3DVT_TLVERTEX,
                                           fan.data(),
                                           static_cast<DWORD>(fan.size()),
                                           indices.data(),
                                           static_cast<DWORD>(indices.size()),
                                           0};
      reinterpret_cast<DWORD(WINAPI*)(D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA*)>(
          cb2_.DrawOneIndexedPrimitive)(&r);
      if (Check("DrawOneIndexedPrimitive triangle list", r.ddrval)) {
        text += "; DrawOneIndexedPrimitive: a hexagon of 6 indexed triangles";
        drawn.push_back("indexed triangles");
      }
    } else {
      report_->absent.push_back("DrawOneIndexedPrimitive");
      text += "; no DrawOneIndexedPrimitive on this family";
    }
    if (!drawn.empty()) report_->worked.push_back("DrawPrimitive");
    Line("DrawPrim", text);
  }

  Picture TargetPicture() const {
    const sim::Surface& t = s_.target;
    // Reads video memory directly, so the picture shows only what has been delivered and run.
    return ReadPicture(reinterpret_cast<const BYTE*>(t.vidMem()), t.gbl.lPitch, W, H,
                       s_.block->ddpfDisplay);
  }

  // What reached the chip: the setup unit's primitive log, and the pixels
  // of the target the primitives changed.
  void Drawn(size_t before, DWORD pixels) {
    const std::vector<sim::DrawnPrimitive>& p = s_.board.chip->primitives;
    DWORD triangles = 0, lines = 0;
    for (size_t i = before; i < p.size(); ++i)
      ++(p[i].command == reg::StartTriangle ? triangles : lines);
    std::string text;
    if (triangles + lines)
      text = "the setup unit took " + std::to_string(triangles) + " triangles and " +
             std::to_string(lines) + " lines and points; ";
    // The count compares final pictures, so a pixel drawn several times counts once, and one drawn
    // in the background's colour does not count.
    text += pixels ? "they changed " + std::to_string(pixels) + " pixels of the target"
                   : "the simulated chip drew no pixels for them";
    Line("chip", text);
  }

  const Scene& s_;
  Report* report_;
  const D3DHAL_GLOBALDRIVERDATA* data_ = nullptr;
  const D3DHAL_CALLBACKS* hal_ = nullptr;
  // Empty entries mean that this family lacks the function.
  D3DHAL_CALLBACKS2 cb2_{};
  DWORD context_ = 0;
  DWORD W = 0, H = 0;
  std::string texName_;
  sim::Surface* textureSurface_ = nullptr;
};

}  // namespace

void DrawScene(const Scene& scene, Report* report) {
  // The caller memory declared readable for the scene is given back after.
  auto& readable = sim::World::Get().kernel32.readable;
  // The run's vectors and buffers are gone when it ends, so their ranges must not stay declared.
  // Cutting the list back to its old length removes exactly those ranges, as long as entries are
  // added at the end and none are removed meanwhile.
  const size_t declared = readable.size();
  SceneRun run(scene, report);
  run.Run();
  readable.resize(declared);
}

}  // namespace tools
