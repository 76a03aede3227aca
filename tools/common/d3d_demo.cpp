#include "tools/common/d3d_demo.h"

#include <cstdio>

#include "core/cmdstream.h"
#include "core/dma.h"
#include "core/paths2d.h"
#include "d3d/context.h"
#include "d3d/hal.h"
#include "sim/chip.h"
#include "sim/surfaces.h"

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
  D3DHAL_CONTEXTCREATEDATA create{};
  create.lpDDGbl = &dd.gbl;
  create.lpDDS = &target[0].intf;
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

  D3DHAL_CONTEXTDESTROYDATA destroy{create.dwhContext, 0};
  hal->ContextDestroy(&destroy);
  std::printf("   D3D destroy    ddrval %08x\n", static_cast<DWORD>(destroy.ddrval));
  dd.Destroy(target[0]);
  for (const std::string& e : board.chip->errors) std::printf("   chip error     %s\n", e.c_str());
}
