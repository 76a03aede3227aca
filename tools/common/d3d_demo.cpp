#include "tools/common/d3d_demo.h"

#include <cstdio>
#include <cstring>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "d3d/context.h"
#include "d3d/hal.h"
#include "platform/ddk/ddraw_hal.h"
#include "sim/chip.h"
#include "sim/surfaces.h"
#include "sim/world.h"

namespace {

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
    if (p.dwFlags & (DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8))
      std::printf(" pal%u", p.dwRGBBitCount);
    else
      std::printf(" %u:%x/%x/%x/%x", p.dwRGBBitCount, p.dwRGBAlphaBitMask, p.dwRBitMask,
                  p.dwGBitMask, p.dwBBitMask);
  }
  std::printf("\n");
}

// A Clear of the target and its Z buffer through the entry GetDriverInfo
// hands out (family 4 only), and one pixel of each.
void ShowClear(DriverBlock* block, D3DContext* ctx, sim::Surface& target, sim::Surface& z) {
  D3DHAL_CALLBACKS2 cb{};
  DDHAL_GETDRIVERINFODATA q{};
  q.dwSize = sizeof q;
  q.guidInfo = GUID_D3DCallbacks2;
  q.dwExpectedSize = sizeof cb;
  q.lpvData = &cb;
  q.dwContext = static_cast<DWORD>(reinterpret_cast<uintptr_t>(block));
  block->ddHalInfo.GetDriverInfo(&q);
  if (!cb.Clear) {
    std::printf("   D3D clear      no Clear entry\n");
    return;
  }
  static D3DRECT rect{8, 8, 24, 24};
  sim::World::Get().kernel32.readable.push_back({reinterpret_cast<FLATPTR>(&rect), sizeof rect});
  D3DHAL_CLEARDATA clear{
      ctx->dwContextHandle, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00ff8040, 0x1234, &rect, 1, 0};
  reinterpret_cast<DWORD(WINAPI*)(D3DHAL_CLEARDATA*)>(cb.Clear)(&clear);
  FlushCommandStream(block);
  DrainDma(block);
  WORD t, d;
  std::memcpy(&t, reinterpret_cast<const BYTE*>(target.gbl.fpVidMem) + 10 * target.gbl.lPitch + 20,
              2);
  std::memcpy(&d, reinterpret_cast<const BYTE*>(z.gbl.fpVidMem) + 10 * z.gbl.lPitch + 20, 2);
  std::printf("   D3D clear      ddrval %08x, (10,10): target %04x, Z %04x\n",
              static_cast<DWORD>(clear.ddrval), t, d);
}

}  // namespace

void ShowDirect3D(DriverBlock* block, const sim::Board& board) {
  const auto* data = static_cast<const D3DHAL_GLOBALDRIVERDATA*>(block->lpD3DHalOut[0]);
  const auto* hal = static_cast<const D3DHAL_CALLBACKS*>(block->lpD3DHalOut[1]);
  if (!data || !hal) {
    std::printf("   Direct3D       no HAL\n");
    return;
  }
  ShowCaps(*data);

  sim::DirectDraw dd(block);
  sim::SurfaceGroup& target = dd.Offscreen(64, 64, nullptr, DDSCAPS_3DDEVICE);
  dd.Create(target);
  sim::SurfaceGroup& z = dd.ZBuffer(64, 64, 16);
  dd.Create(z);
  D3DHAL_CONTEXTCREATEDATA create{};
  create.lpDDGbl = &dd.gbl;
  create.lpDDS = &target[0].intf;
  create.lpDDSZ = &z[0].intf;
  create.dwPID = 1;
  hal->ContextCreate(&create);
  std::printf("   D3D context    handle %u, ddrval %08x\n", create.dwhContext,
              static_cast<DWORD>(create.ddrval));
  D3DContext* ctx = LookupContext(create.dwhContext);
  if (!ctx) return;

  // 2D takes hardware context 5 over; the next Direct3D use reloads the
  // context's state.
  MakeDirectDrawCurrent(block);
  FlushCommandStream(block);
  DrainDma(block);
  const size_t before = board.chip->CoreWrites().size();
  {
    DriverBusy busy(block);
    MakeContextCurrent(ctx);
  }
  FlushCommandStream(block);
  DrainDma(block);
  const std::vector<sim::RegisterWrite> writes = board.chip->CoreWrites();
  std::printf("   state load     %zu register writes through the %s:\n", writes.size() - before,
              ctx->bDirectFifo ? "FIFO" : "DMA ring");
  for (size_t i = before; i < writes.size(); ++i) {
    const RegisterInfo* r = FindCoreRegister(writes[i].reg);
    std::printf("%s%03x %-22s %08x%s", (i - before) % 2 ? "  " : "     ", writes[i].reg,
                r ? r->name : "?", writes[i].value, (i - before) % 2 ? "\n" : "");
  }
  if ((writes.size() - before) % 2) std::printf("\n");
  ShowClear(block, ctx, target[0], z[0]);

  D3DHAL_CONTEXTDESTROYDATA destroy{create.dwhContext, 0};
  hal->ContextDestroy(&destroy);
  std::printf("   D3D destroy    ddrval %08x\n", static_cast<DWORD>(destroy.ddrval));
  dd.Destroy(z[0]);
  dd.Destroy(target[0]);
  for (const std::string& e : board.chip->errors) std::printf("   chip error     %s\n", e.c_str());
}
