// The bytes of the shared blocks that are the kernel driver's and the
// display driver's (every byte outside the fields the library knows): given
// a pattern once the simulated peers have set the board up, they must hold
// it after start-up, every export and a round of DirectDraw and Direct3D
// callbacks, on every family and command path.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/dma.h"
#include "core/exports.h"
#include "core/hwcontext.h"
#include "core/service.h"
#include "d3d/renderstate.h"
#include "d3d/service_contexts.h"
#include "ddraw/overlay.h"
#include "ddraw/service_surfaces.h"
#include "driver/service.h"
#include "platform/ddk/blt.h"
#include "platform/ddk/display.h"
#include "platform/ddk/overlay.h"
#include "sim/clipper.h"
#include "sim/peer_bytes.h"
#include "tests/d3d_fixture.h"

namespace {

// The driver's interface carries addresses as 32-bit values, so the cast keeps only the low 32
// bits. In a 64-bit build, whatever is passed here must lie below 4 GB to be found again.
DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// A table entry left null counts as not handled, the same answer a callback gives when it
// declines. DDHAL_DRIVER_NOTHANDLED is zero, so callers can write `if (Call(...))` and look at the
// result code only when the driver took the call.
template <typename R>
DWORD Call(DDHAL_CALLBACK cb, R& r) {
  return cb ? cb(&r) : DDHAL_DRIVER_NOTHANDLED;
}

struct BoardCase {
  const char* name;
  DWORD family, device;
  // False makes Boot write the Direct3DHAL.NoDMA setting, which must be in place before DriverInit
  // runs.
  bool dma;
};
// GoogleTest finds this by argument lookup and prints the case's name in failure messages; without
// it the struct would be shown as raw bytes.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

// Boot must run first, since it fills `peers`, `block` and `dd`. DirectDraw comes next because it
// creates the surfaces that Service, Overlay and Direct3D use. ExpectWhole goes after each step,
// so a changed byte is blamed on the step that wrote it.
class PeerBytesTest : public D3DTest, public ::testing::WithParamInterface<BoardCase> {
 protected:
  // A board of two displays as the peers set it up, their bytes given the
  // pattern, then DriverInit for both displays.
  void Boot() {
    const BoardCase& c = GetParam();
    config = Family(c.family, c.device);
    config.displays = 2;
    config.mode.redMask = 0x7C00;  // 5:5:5, a display the overlay can key
    config.dmaBufferCount = 4;     // one per display and one to lend
    sim::Board& b = AddBoard(config);
    if (!c.dma) SetSetting(config, "Direct3DHAL.NoDMA", "1");
    world().SetDword(KeyPath(config), "RovedOZI.SizeOfBuffer", 16);
    peers = sim::PeerBytesOf(b);
    ASSERT_EQ(peers.size(), 3u);
    // The pattern goes in before either DriverInit, so that writes made during start-up are caught
    // as well.
    for (sim::PeerBytes& p : peers) p.Fill();
    // The second display first: the block set up last is the primary one.
    ASSERT_NE(DriverInit(b.contexts[1]), nullptr);
    block = DriverInit(b.contexts[0]);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(g.PrimaryBlock, block);
    dd = std::make_unique<sim::DirectDraw>(block);
    chip().fifoSpace = 1024;
  }
  // Every peer byte still holds the pattern; given it again, so that the
  // next step is judged on its own.
  void ExpectWhole(const char* step) {
    // The changes of all the blocks are gathered before the one check, so a single failure lists
    // every range touched. The refill happens even when something changed, which keeps one bad
    // step from failing all the later ones.
    std::string changed;
    for (sim::PeerBytes& p : peers) {
      changed += p.Changes();
      p.Fill();
    }
    EXPECT_EQ(changed, "") << "after " << step;
  }
  // Caller memory the system vouches for, as the runtime's is.
  void Readable(const void* p, size_t bytes) {
    // Ranges are only added here, so call this before handing the driver a pointer it will check,
    // and again for each separate piece of memory.
    world().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(p), bytes});
  }
  // Returns the group's first surface; the others of a chain are reached by index, as DirectDraw
  // does for the back buffer. The check is an EXPECT because GoogleTest's ASSERT macros cannot be
  // used in a function that returns a value.
  sim::Surface& Make(sim::SurfaceGroup& g) {
    EXPECT_EQ(dd->Create(g).ddRVal, DD_OK);
    return g[0];
  }

  void Exports();
  void Service();
  void DirectDraw();
  void Overlay();
  void Direct3D();

  std::vector<sim::PeerBytes> peers;
  // These point into groups obtained from `dd` and are null until DirectDraw has run. The test
  // body destroys the surfaces through `dd` at the end, so no step may use them after that.
  sim::Surface* front = nullptr;
  sim::Surface* back = nullptr;
  sim::Surface* offscreen = nullptr;
  sim::Surface* texture = nullptr;
  sim::Surface* sysmem = nullptr;
};

// Everything taken here is given back before the end: the lock, both sub-buffers, the video memory
// and the hardware context. The later steps therefore start without a lock held or a buffer lent.
void PeerBytesTest::Exports() {
  EXPECT_EQ(QOVA_Initialize(block), QOVA_INTERFACE_VERSION);
  BYTE info[128] = {};
  // The size field tells the export how much room the caller has, so it must be set before the
  // call.
  reinterpret_cast<QovaInfo*>(info)->dwSize = sizeof info;
  QOVA_GetInfo(nullptr, reinterpret_cast<QovaInfo*>(info));

  // The driver lock, through the system lock and through DCI.
  ASSERT_EQ(QOVA_GetDriverLock(block, nullptr, 0, nullptr), 0);
  EXPECT_EQ(QOVA_DriverIsLocked(block), 1u);
  // The simulated system is told another thread is running, so the release that follows comes from
  // a thread that does not hold the lock and must return -1. The identity must be put back to 1
  // before the real release, or that would be refused too.
  world().kernel32.currentThreadId = 2;
  EXPECT_EQ(QOVA_FreeDriverLock(block, nullptr), -1) << "not the holder";
  world().kernel32.currentThreadId = 1;
  EXPECT_EQ(QOVA_FreeDriverLock(block, nullptr), 0);
  BYTE dci[0x20] = {};
  const DWORD w = 640, h = 480;
  // The width and height are copied to byte offsets 0x18 and 0x1c of a raw 0x20-byte block, so the
  // two values fill its last eight bytes.
  memcpy(dci + 0x18, &w, 4);
  memcpy(dci + 0x1c, &h, 4);
  ASSERT_EQ(QOVA_GetDriverLock(nullptr, dci, 1, nullptr), 0);
  EXPECT_EQ(QOVA_GetDriverLock(nullptr, dci, 1, nullptr), -1) << "held";
  EXPECT_EQ(QOVA_FreeDriverLock(nullptr, dci), 0);
  EXPECT_EQ(QOVA_DriverIsLocked(block), 0u);

  // Client DMA: two sub-buffers lent, one filled and started, both given back.
  DWORD out[4] = {}, out2[4] = {};
  // The return value is the index needed to give the sub-buffer back, negative if none was lent.
  // In the array, out[2] is the address the words are written through, and out[1] goes with it to
  // QOVA_StartDMA and into the queue slot.
  const LONG j = QOVA_GetDMABuffer(block, out);
  ASSERT_GE(j, 0);
  const LONG k = QOVA_GetDMABuffer(block, out2);
  ASSERT_GE(k, 0);
  DWORD* words = reinterpret_cast<DWORD*>(static_cast<uintptr_t>(out[2]));
  // Eight pairs of register and value make 16 DWORDs, the count given both to QOVA_StartDMA and to
  // the queue slot below. Changing the loop means changing both counts.
  for (DWORD i = 0; i < 8; ++i) {
    words[2 * i] = reg::Reg0x157;
    words[2 * i + 1] = i;
  }
  EXPECT_EQ(QOVA_StartDMA(block, 5, 16, out[1], out[2], 0), 0);
  // A client that queues for the interrupt side itself fills the head slot,
  // then has the head moved on.
  BoardBlock* b = board();
  if (b->dwDmaFlags & DMAF_IRQ_QUEUE) {
    // The slot is filled completely before QOVA_NotifyDMA is called, since that call moves the
    // head past it. The index is read once so that all three arrays are written at the same slot.
    const DWORD head = b->dwQueueHead;
    b->adwQueueAddress[head] = out[1];
    b->adwQueueCount[head] = 16;
    b->adwQueueBypass[0][head] = 0;
  }
  QOVA_NotifyDMA(block);
  // The wait comes before the sub-buffers are freed, so neither goes back to be lent again while
  // its commands may still be pending.
  EXPECT_EQ(QOVA_WaitForDMA(block), 0u);
  EXPECT_EQ(QOVA_FreeDMABuffer(block, static_cast<DWORD>(j)), 0);
  EXPECT_EQ(QOVA_FreeDMABuffer(block, static_cast<DWORD>(k)), 0);

  // Video memory, the screen copy, the cursor stubs.
  VideoHeapRequest vm{sizeof vm, 0, 16, 4096, 0};
  // The address comes back in the request's fpResult, which is what the free call takes. A failure
  // stops the function here, as there would be nothing valid to free.
  ASSERT_EQ(QOVA_AllocateVideoMemory(block, &vm), 0);
  EXPECT_EQ(QOVA_FreeVideoMemory(block, vm.fpResult), 0u);
  // The left edge lies 4 pixels below zero: the rectangle is 64 wide (-4 to 60) and 38 high (2 to
  // 40).
  const RECT copy{-4, 2, 60, 40};
  QOVA_CopyBlt(block, &copy, 640 * 200, 16);
  QOVA_StartSoftwareCursor(block);
  QOVA_StopSoftwareCursor(block);
  QOVA_AutoflipOverlay();  // no overlay shown yet: refused
  QOVA_AutoupdateOverlay();

  // A client's hardware context, switched to and back, then deleted.
  const DWORD id = QOVA_CreateContext(block, 2);
  ASSERT_NE(id, 0u);
  QOVA_SwitchContext(block, id);
  // Switching back to the DirectDraw context first means the context deleted next is not the
  // current one.
  QOVA_SwitchContext(block, HWCTX_DIRECTDRAW);
  QOVA_DeleteContext(block, id);
  QOVA_WaitForDMA(nullptr);
}

void PeerBytesTest::Service() {
  std::vector<DWORD> out(2 * QSVC_SURFACE_WORDS * 16);
  // Codes without a case of their own are sent too, with only the output address set. The return
  // values are ignored because this loop is judged solely by the peer bytes checked afterwards.
  for (DWORD code = 0; code <= 14; ++code) {
    DWORD p[4] = {};
    switch (code) {
      case QSVC_READ_CORE_REGS: p[0] = 8, p[1] = 0x150, p[2] = HWCTX_DIRECTDRAW; break;
      case QSVC_READ_VIDEO_REGS: p[0] = 8, p[1] = 0, p[2] = HWCTX_DIRECTDRAW; break;
      case QSVC_LIST_HW_CONTEXTS:
      case QSVC_LIST_D3D_HANDLES:
      case QSVC_DESCRIBE_SURFACES: p[0] = 16; break;
      default: break;
    }
    // The two register reads use p[0] to p[2] for count, start and context, so their output
    // address goes in p[3]. The other codes take it in p[1], which would overwrite the start
    // register if the two layouts were mixed up.
    if (code == QSVC_READ_CORE_REGS || code == QSVC_READ_VIDEO_REGS)
      p[3] = Addr(out.data());
    else
      p[1] = Addr(out.data());
    QOVA_Service(code, p);
  }
  // One surface's image and description, from the runtime's list.
  dd->gbl.dsList = &front->intf;
  // The list is front, then offscreen, then null. The null ends it; without that a walk would run
  // on into whatever the link held before.
  front->intf.lpLink = &offscreen->intf;
  offscreen->intf.lpLink = nullptr;
  // The buffer holds one service row for each line of the surface, and its size in bytes is passed
  // as p[0]. Both must come from the same surface that the description record names.
  std::vector<BYTE> image(front->gbl.wHeight * ServiceRowBytes(&front->lcl));
  ServiceSurfaceRecord description{};
  description.lpSurface = Addr(&front->lcl);
  DWORD p[4] = {static_cast<DWORD>(image.size()), Addr(image.data()), Addr(&description), 0};
  EXPECT_EQ(QOVA_Service(QSVC_READ_SURFACES, p), QSVC_OK);

  DebugHelpRequest regs{0, DBGH_READ_REGISTERS, HWCTX_DIRECTDRAW, Addr(out.data()), 8, 0};
  QOVA_DebugHelp(&regs);
  DebugHelpRequest memory{0, DBGH_READ_MEMORY, 0, Addr(out.data()), 64, 0};
  QOVA_DebugHelp(&memory);
}

// Most callbacks are called without checking their result, as a family may decline them; the
// caller then checks the peer bytes. The surfaces are left alive for the steps that follow.
void PeerBytesTest::DirectDraw() {
  sim::SurfaceGroup& chain = dd->FlipChain(1);
  Make(chain);
  front = &chain[0];
  back = &chain[1];
  sim::SurfaceGroup& off = dd->Offscreen(64, 32);
  EXPECT_EQ(dd->CanCreate(off).ddRVal, DD_OK);
  offscreen = &Make(off);
  texture = &Make(dd->Texture(32, 32, sim::Rgb565(), 2));
  sysmem = &Make(dd->SystemMemory(32, 16));
  // Low and high are equal, so exactly one colour is transparent. The DDBLT_KEYSRC blit below
  // depends on this key being set beforehand.
  dd->SetColorKey(*offscreen, DDCKEY_SRCBLT, {0x1f, 0x1f});
  const DDHAL_DDSURFACECALLBACKS& sc = block->ddSurfaceCallbacks;
  const DDHAL_DDCALLBACKS& cb = block->ddCallbacks;

  // A null source stands for a colour fill, where `rs` has no meaning and `fill` is used.
  // DDBLT_WAIT is added to every call, so callers pass only the flags that tell one kind of blit
  // from another.
  auto blt = [&](sim::Surface* dst, RECTL rd, sim::Surface* src, RECTL rs, DWORD flags,
                 DWORD fill) {
    DDHAL_BLTDATA r{};
    r.lpDD = &dd->gbl;
    r.lpDDDestSurface = &dst->lcl;
    r.rDest = rd;
    r.lpDDSrcSurface = src ? &src->lcl : nullptr;
    r.rSrc = rs;
    r.dwFlags = flags | DDBLT_WAIT;
    r.bltFX.dwSize = sizeof r.bltFX;
    r.bltFX.dwROP = SRCCOPY;
    r.bltFX.dwFillColor = fill;
    r.ddRVal = kUntouched;
    r.Blt = sc.Blt;
    Call(sc.Blt, r);
  };
  blt(offscreen, {0, 0, 64, 32}, nullptr, {}, DDBLT_COLORFILL, 0x1234);
  blt(back, {8, 8, 72, 40}, offscreen, {0, 0, 64, 32}, DDBLT_ROP, 0);
  blt(back, {0, 0, 128, 64}, offscreen, {0, 0, 64, 32}, DDBLT_ROP, 0);  // a stretch
  // Source and destination are both 64 x 32, so this blit is keyed but not stretched, unlike the
  // one before it, which doubles both sides.
  blt(back, {100, 4, 164, 36}, offscreen, {0, 0, 64, 32}, DDBLT_KEYSRC, 0);
  blt(offscreen, {0, 0, 32, 16}, sysmem, {0, 0, 32, 16}, DDBLT_ROP, 0);  // an upload
  blt(texture, {0, 0, 32, 32}, nullptr, {}, DDBLT_COLORFILL, 0x7e0);

  DDHAL_LOCKDATA lock{};
  lock.lpDD = &dd->gbl;
  lock.lpDDSurface = &back->lcl;
  lock.dwFlags = DDLOCK_WAIT;
  lock.Lock = sc.Lock;
  Call(sc.Lock, lock);
  DDHAL_UNLOCKDATA unlock{&dd->gbl, &back->lcl, 0, sc.Unlock};
  Call(sc.Unlock, unlock);

  DDHAL_FLIPDATA flip{&dd->gbl, &front->lcl, &back->lcl, DDFLIP_WAIT, 0, sc.Flip};
  // After a successful flip the DirectDraw runtime exchanges the two surfaces' memory, and the
  // test has to do the same. Without it `front` would go on naming the buffer that is no longer
  // shown, and the status queries and later steps would use the wrong one.
  if (Call(sc.Flip, flip) == DDHAL_DRIVER_HANDLED && flip.ddRVal == DD_OK)
    std::swap(front->gbl.fpVidMem, back->gbl.fpVidMem);
  DDHAL_GETFLIPSTATUSDATA flipStatus{&dd->gbl, &front->lcl, DDGFS_ISFLIPDONE, 0, sc.GetFlipStatus};
  Call(sc.GetFlipStatus, flipStatus);
  DDHAL_GETBLTSTATUSDATA bltStatus{&dd->gbl, &back->lcl, DDGBS_ISBLTDONE, 0, sc.GetBltStatus};
  Call(sc.GetBltStatus, bltStatus);
  DDHAL_WAITFORVERTICALBLANKDATA vblank{&dd->gbl, DDWAITVB_BLOCKBEGIN,    0, 0,
                                        0,        cb.WaitForVerticalBlank};
  Call(cb.WaitForVerticalBlank, vblank);
  DDHAL_GETSCANLINEDATA scan{&dd->gbl, 0, 0, cb.GetScanLine};
  Call(cb.GetScanLine, scan);

  // The records GetDriverInfo hands out, and the colour control and memory
  // queries among them.
  auto info = [&](const GUID& guid, void* record, DWORD bytes) {
    DDHAL_GETDRIVERINFODATA r{};
    r.dwSize = sizeof r;
    r.guidInfo = guid;
    r.dwExpectedSize = bytes;
    r.lpvData = record;
    r.dwContext = Addr(block);
    // The result starts as an error, so a query the driver does not recognise reads as false
    // rather than as a record that was filled in.
    r.ddRVal = DDERR_GENERIC;
    block->ddHalInfo.GetDriverInfo(&r);
    return r.ddRVal == DD_OK;
  };
  BYTE any[512];
  // These records are only asked for, not used, so one scratch buffer serves them all and the
  // answers are ignored.
  for (const GUID* guid : {&GUID_VideoPortCallbacks, &GUID_VideoPortCaps, &GUID_KernelCallbacks,
                           &GUID_KernelCaps, &GUID_D3DExtendedCaps})
    info(*guid, any, sizeof any);
  DDHAL_DDCOLORCONTROLCALLBACKS colour{};
  if (info(GUID_ColorControlCallbacks, &colour, sizeof colour)) {
    // Only the values named by the flags count: brightness 200 and gamma 150. The zeros between
    // them are controls whose flags are not set.
    DDCOLORCONTROL values{
        sizeof values, DDCOLOR_BRIGHTNESS | DDCOLOR_GAMMA, 200, 0, 0, 0, 0, 150, 0, 0};
    DDHAL_COLORCONTROLDATA r{&dd->gbl,        &front->lcl, &values,
                             DDRAWI_SETCOLOR, 0,           colour.ColorControl};
    Call(colour.ColorControl, r);
  }
  DDHAL_DDMISCELLANEOUSCALLBACKS misc{};
  if (info(GUID_MiscellaneousCallbacks, &misc, sizeof misc)) {
    DDHAL_GETAVAILDRIVERMEMORYDATA r{};
    r.lpDD = &dd->gbl;
    r.DDSCAPS.dwCaps = DDSCAPS_VIDEOMEMORY;
    r.GetAvailDriverMemory = misc.GetAvailDriverMemory;
    Call(misc.GetAvailDriverMemory, r);
  }
}

// The emulated overlay where the family has one: shown, moved, refreshed by
// the exports, hidden.
void PeerBytesTest::Overlay() {
  const DDHAL_DDSURFACECALLBACKS& sc = block->ddSurfaceCallbacks;
  // A family without an overlay leaves this entry null, and the step then passes without doing
  // anything.
  if (!sc.UpdateOverlay) return;
  sim::SurfaceGroup& g = dd->Overlay(64, 48, sim::FourCCFormat(FOURCC_YUY2));
  if (dd->Create(g).ddRVal != DD_OK) return;
  sim::Surface& overlay = g[0];
  sim::Clipper clipper;
  // The two rectangles leave out the top right corner of the destination: from x 100 to 168 only y
  // 60 to 136 is visible, so a 68 x 20 piece counts as covered.
  clipper.visible = {{40, 40, 100, 136}, {100, 60, 168, 136}};
  front->surfMore.lpDDIClipper = &clipper.intf;
  DDHAL_UPDATEOVERLAYDATA r{};
  r.lpDD = &dd->gbl;
  r.lpDDDestSurface = &front->lcl;
  r.rDest = {40, 40, 168, 136};
  r.lpDDSrcSurface = &overlay.lcl;
  // The 64 x 48 source fills a 128 x 96 destination, so the overlay is shown at twice its size.
  r.rSrc = {0, 0, 64, 48};
  // With DDOVER_KEYDESTOVERRIDE the destination key comes from overlayFX below, not from one set
  // on the surface.
  r.dwFlags = DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE;
  r.overlayFX.dwSize = sizeof r.overlayFX;
  r.overlayFX.dckDestColorkey = {0x1f, 0x1f};
  r.UpdateOverlay = sc.UpdateOverlay;
  EXPECT_EQ(Call(sc.UpdateOverlay, r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(board()->bOverlayActive, 1u);
  DDHAL_SETOVERLAYPOSITIONDATA move{};
  move.lpDD = &dd->gbl;
  move.lpDDSrcSurface = &overlay.lcl;
  move.lpDDDestSurface = &front->lcl;
  move.lXPos = 60;
  move.lYPos = 30;
  move.SetOverlayPosition = sc.SetOverlayPosition;
  Call(sc.SetOverlayPosition, move);
  QOVA_AutoupdateOverlay();
  QOVA_AutoflipOverlay();
  // The record is reused with only the flags changed. Hiding comes before Destroy, so the overlay
  // surface is not destroyed while it is still shown.
  r.dwFlags = DDOVER_HIDE;
  Call(sc.UpdateOverlay, r);
  dd->Destroy(overlay);
  // The clipper is a local variable and `front` outlives it, so the pointer must be cleared before
  // this function returns.
  front->surfMore.lpDDIClipper = nullptr;
}

// The Callbacks2 entries may be missing or may decline, so their result codes are checked only
// when Call says they were handled. The texture is destroyed before the context its handle was
// created in.
void PeerBytesTest::Direct3D() {
  const D3DHAL_CALLBACKS& hal = Hal();
  const Created c = Create(&Target(), &ZBuffer());
  ASSERT_EQ(c.ddrval, DD_OK);
  const DWORD ctx = c.handle;
  const auto cb2 = DriverInfo<D3DHAL_CALLBACKS2>(block, GUID_D3DCallbacks2);

  D3DHAL_TEXTURECREATEDATA tex{ctx, &texture->intf, 0, kUntouched};
  Call(hal.TextureCreate, tex);
  EXPECT_EQ(tex.ddrval, DD_OK);
  D3DHAL_SCENECAPTUREDATA start{ctx, D3DHAL_SCENE_CAPTURE_START, kUntouched};
  Call(hal.SceneCapture, start);
  D3DRECT all{0, 0, 64, 64};
  D3DHAL_CLEARDATA clear{ctx,       D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x202020, 0xffff, &all, 1,
                         kUntouched};
  // The rectangle is on the test's own stack, so it has to be registered before Clear is given its
  // address.
  Readable(&all, sizeof all);
  if (Call(cb2.Clear, clear)) {
    EXPECT_EQ(clear.ddrval, DD_OK);
  }

  // Render states from an execute buffer: Z, Gouraud shading, the texture.
  const DWORD states[] = {rs::ZEnable,         1, rs::ShadeMode, 2, rs::TextureHandle, tex.dwHandle,
                          rs::TextureMapBlend, 2};
  DDRAWI_DDRAWSURFACE_GBL exeGbl{};
  DDRAWI_DDRAWSURFACE_LCL exeLcl{};
  exeGbl.fpVidMem = reinterpret_cast<FLATPTR>(states);
  exeGbl.dwLinearSize = sizeof states;
  exeLcl.lpGbl = &exeGbl;
  D3DHAL_RENDERSTATEDATA state{ctx, 0, 4, &exeLcl, kUntouched};
  Call(hal.RenderState, state);
  EXPECT_EQ(state.ddrval, DD_OK);

  D3DTLVERTEX v[4] = {};
  const float xy[4][2] = {{4, 4}, {60, 8}, {8, 60}, {56, 56}};
  for (int i = 0; i < 4; ++i) {
    v[i].sx = xy[i][0];
    v[i].sy = xy[i][1];
    v[i].sz = 0.5f;
    v[i].rhw = 1.0f;
    // Only the blue channel varies: 0x00, 0x40, 0x80 and 0xc0 for the four vertices, over full
    // green and alpha.
    v[i].color = 0xff00ff00u + 0x40 * i;
    // Bit 0 of the index gives u and bit 1 gives v, so vertices 0 to 3 get (0,0), (1,0), (0,1) and
    // (1,1), matching the corners in `xy`.
    v[i].tu = i & 1 ? 1.0f : 0.0f;
    v[i].tv = i & 2 ? 1.0f : 0.0f;
  }
  // An execute-buffer triangle.
  const D3DTRIANGLE tri[2] = {{0, 1, 2, 0}, {1, 3, 2, 0}};
  DDRAWI_DDRAWSURFACE_GBL triGbl{}, tlGbl{};
  DDRAWI_DDRAWSURFACE_LCL triLcl{}, tlLcl{};
  triGbl.fpVidMem = reinterpret_cast<FLATPTR>(tri);
  triGbl.dwLinearSize = sizeof tri;
  triLcl.lpGbl = &triGbl;
  tlGbl.fpVidMem = reinterpret_cast<FLATPTR>(v);
  tlGbl.dwLinearSize = sizeof v;
  tlLcl.lpGbl = &tlGbl;
  D3DHAL_RENDERPRIMITIVEDATA exe{};
  exe.dwhContext = ctx;
  exe.lpExeBuf = &triLcl;
  exe.lpTLBuf = &tlLcl;
  exe.diInstruction = {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), 2};
  exe.ddrval = kUntouched;
  Call(hal.RenderPrimitive, exe);
  EXPECT_EQ(exe.ddrval, DD_OK);

  D3DHAL_DRAWONEPRIMITIVEDATA one{ctx, 0, D3DPT_TRIANGLESTRIP, D3DVT_TLVERTEX, v, 4, 0, kUntouched};
  Readable(v, sizeof v);
  if (Call(cb2.DrawOnePrimitive, one)) {
    EXPECT_EQ(one.ddrval, DD_OK);
  }
  WORD idx[6] = {0, 1, 2, 2, 1, 3};
  D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA indexed{ctx, 0, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, v, 4,
                                             idx, 6, kUntouched};
  Readable(idx, sizeof idx);
  if (Call(cb2.DrawOneIndexedPrimitive, indexed)) {
    EXPECT_EQ(indexed.ddrval, DD_OK);
  }
  D3DHAL_DRAWONEPRIMITIVEDATA lines{ctx, 0, D3DPT_LINESTRIP, D3DVT_TLVERTEX, v, 4, 0, kUntouched};
  if (Call(cb2.DrawOnePrimitive, lines)) {
    EXPECT_EQ(lines.ddrval, DD_OK);
  }
  // A DrawPrimitives stream: a state change (wireframe), then a fan.
  struct alignas(32) Stream {
    D3DHAL_DRAWPRIMCOUNTS counts;
    DWORD state[2];
    // The 8-byte header, one 8-byte state pair and these 16 bytes make 32, so the vertices start
    // on a 32-byte boundary of the aligned struct. Adding a state change would need the padding
    // adjusted.
    DWORD pad[4];
    D3DTLVERTEX v[4];
    // A header with a vertex count of zero ends the stream; without it the driver would read on
    // past the struct.
    D3DHAL_DRAWPRIMCOUNTS end;
  } stream{
      {1, D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, 4}, {rs::FillMode, D3DFILL_WIREFRAME}, {}, {}, {}};
  memcpy(stream.v, v, sizeof v);
  D3DHAL_DRAWPRIMITIVESDATA prims{ctx, 0, &stream, 0, kUntouched};
  Readable(&stream, sizeof stream);
  if (Call(cb2.DrawPrimitives, prims)) {
    EXPECT_EQ(prims.ddrval, DD_OK);
  }

  D3DHAL_SETRENDERTARGETDATA retarget{ctx, &Target().intf, nullptr, kUntouched};
  if (Call(cb2.SetRenderTarget, retarget)) {
    EXPECT_EQ(retarget.ddrval, DD_OK);
  }
  D3DHAL_SCENECAPTUREDATA end{ctx, D3DHAL_SCENE_CAPTURE_END, kUntouched};
  Call(hal.SceneCapture, end);
  D3DHAL_TEXTUREDESTROYDATA untex{ctx, tex.dwHandle, kUntouched};
  Call(hal.TextureDestroy, untex);
  EXPECT_EQ(Destroy(ctx), DD_OK);
  // The new context's handle is not kept, because DestroyAll is what removes it, by process rather
  // than by handle.
  Create(&Target());
  DestroyAll(kPid);
}

TEST_P(PeerBytesTest, TheDriverWritesOnlyTheFieldsItKnows) {
  Boot();
  // A failed ASSERT in Boot returns only from Boot, so the test must stop here itself or the next
  // steps would use a block that was never set up.
  if (HasFatalFailure()) return;
  ExpectWhole("DriverInit of both displays");
  DirectDraw();
  ExpectWhole("the DirectDraw callbacks");
  Exports();
  ExpectWhole("the QOVA_ exports");
  Service();
  ExpectWhole("QOVA_Service and QOVA_DebugHelp");
  Overlay();
  ExpectWhole("the overlay");
  Direct3D();
  ExpectWhole("the Direct3D callbacks");
  for (sim::Surface* s : {texture, sysmem, offscreen, back, front}) dd->Destroy(*s);
  // On the DMA path commands may still be waiting in the stream, so they are flushed before the
  // drain; the drain then applies to both paths.
  if (board()->dwCommandPath == PATH_DMA) FlushCommandStream(block);
  DrainDma(block);
  EXPECT_NE(DriverInit(world().boards[0]->contexts[0]), nullptr);
  ExpectWhole("the surfaces' destruction and a second DriverInit");
}

// Four boards, each with DMA and without. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, PeerBytesTest,
                         ::testing::Values(BoardCase{"family1Dma", FAMILY_1, 2, true},
                                           BoardCase{"family1Fifo", FAMILY_1, 2, false},
                                           BoardCase{"device4Dma", FAMILY_4, 4, true},
                                           BoardCase{"device4Fifo", FAMILY_4, 4, false},
                                           BoardCase{"device9Dma", FAMILY_4, 9, true},
                                           BoardCase{"device9Fifo", FAMILY_4, 9, false},
                                           BoardCase{"family10Dma", FAMILY_10, 0x20, true},
                                           BoardCase{"family10Fifo", FAMILY_10, 0x20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The check itself: a word written at a peer offset is found and placed.
TEST(PeerBytes, AWriteToAPeerByteIsFoundAndPlaced) {
  std::vector<BYTE> board(sizeof(BoardBlock), 0);
  // The checker runs on plain zeroed memory with no driver involved, so any change it reports was
  // made by the lines below.
  sim::PeerBytes peer("BoardBlock", board.data(), board.size(), sim::BoardBlockFields());
  peer.Fill();
  EXPECT_EQ(peer.Changes(), "");
  EXPECT_GT(peer.Count(), 0x400u);
  board[0x0028] ^= 1;  // dwFlags: the library's
  EXPECT_EQ(peer.Changes(), "");
  // Flipping every bit changes each byte whatever the pattern put there. The four neighbouring
  // bytes must come out as one range, 0x0bfc to 0x0bff, placed by the known field that comes
  // before them.
  for (DWORD i = 0x0bfc; i < 0x0c00; ++i) board[i] ^= 0xff;
  EXPECT_EQ(peer.Changes(), "BoardBlock 0x0bfc..0x0bff (after bDciRefused)\n");
}

}  // namespace
