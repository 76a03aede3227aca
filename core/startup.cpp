/*
 * Brings up the driver block that DriverInit gets from the kernel driver, and tells DirectDraw
 * what the chip can do. The first user of a block runs SetupDriverBlock, which reads the settings,
 * chooses between a DMA ring and the register FIFO, and fills the callback tables and the
 * capability record kept in the block. Later users only raise the use count and ask for a mode
 * rebuild. GetDriverInfo answers the runtime's questions by GUID, choosing entries by chip family,
 * AGP support, DirectX version and settings.
 */
#include "core/startup.h"

#include <cstddef>
#include <cstring>

#include "core/dma.h"
#include "core/globals.h"
#include "core/hwcontext.h"
#include "core/kernel.h"
#include "core/settings.h"
#include "d3d/hal.h"
#include "ddraw/callbacks.h"

namespace {

// A flag bit promises the runtime an entry: never leave a bit set over an
// empty entry. Entries[i] pairs with bit (1 << i) of the flags.
DWORD FlagsWithEntries(DWORD flags, const DDHAL_CALLBACK* entries, DWORD count) {
  // Bits are only removed here: an entry whose flag the caller left out stays unannounced, and
  // bits at count and above pass through unchanged.
  for (DWORD i = 0; i < count; ++i)
    if (!entries[i]) flags &= ~(1u << i);
  return flags;
}

void FillDirectDrawCallbacks(DriverBlock* block) {
  const DWORD family = block->lpBoard->dwChipFamily;
  DDHAL_DDCALLBACKS& cb = block->ddCallbacks;
  // Entries not assigned below must be null, because FlagsWithEntries goes by that when it drops
  // bits.
  memset(&cb, 0, sizeof cb);
  cb.dwSize = sizeof cb;
  cb.WaitForVerticalBlank = AsCallback(DDCB_WAITFORVERTICALBLANK);
  cb.CanCreateSurface = AsCallback(DDCB_CANCREATESURFACE);
  cb.GetScanLine = AsCallback(DDCB_GETSCANLINE);
  cb.CreateSurface = family == FAMILY_10  ? AsCallback(DDCB_CREATESURFACE_F10)
                     : family == FAMILY_1 ? AsCallback(DDCB_CREATESURFACE_F1)
                                          : AsCallback(DDCB_CREATESURFACE_F4);
  // The members from DestroyDriver on are walked as an array of ten, so their order in the
  // structure has to match the flag bits: CreateSurface is entry 1 and bit 1.
  cb.dwFlags = FlagsWithEntries(DDHAL_CB32_CREATESURFACE | DDHAL_CB32_WAITFORVERTICALBLANK |
                                    DDHAL_CB32_CANCREATESURFACE | DDHAL_CB32_GETSCANLINE,
                                &cb.DestroyDriver, 10);

  DDHAL_DDSURFACECALLBACKS& sc = block->ddSurfaceCallbacks;
  memset(&sc, 0, sizeof sc);
  sc.dwSize = sizeof sc;
  sc.DestroySurface = AsCallback(DDCB_DESTROYSURFACE);
  sc.Flip = AsCallback(DDCB_FLIP);
  sc.Lock = AsCallback(DDCB_LOCK);
  sc.GetBltStatus = AsCallback(DDCB_GETBLTSTATUS);
  sc.GetFlipStatus = AsCallback(DDCB_GETFLIPSTATUS);
  if (IsDevice9(block->lpBoard)) sc.Unlock = AsCallback(DDCB_UNLOCK);
  DWORD flags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK |
                DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_GETBLTSTATUS | DDHAL_SURFCB32_GETFLIPSTATUS;
  // Family 1 gets none of these bits, so its table announces neither overlays nor colour keys.
  if (family == FAMILY_4 || family == FAMILY_10) {
    sc.SetColorKey = AsCallback(DDCB_SETCOLORKEY);
    sc.UpdateOverlay = AsCallback(DDCB_UPDATEOVERLAY);
    sc.SetOverlayPosition = AsCallback(DDCB_SETOVERLAYPOSITION);
    flags |= DDHAL_SURFCB32_UNLOCK | DDHAL_SURFCB32_SETCOLORKEY | DDHAL_SURFCB32_UPDATEOVERLAY |
             DDHAL_SURFCB32_SETOVERLAYPOSITION;
  }
  if (family == FAMILY_10)
    sc.Blt = AsCallback(DDCB_BLT_F10);
  else if (family == FAMILY_1)
    sc.Blt = AsCallback(DDCB_BLT_F1);
  else if (family == FAMILY_4)
    sc.Blt = AsCallback(DDCB_BLT_F4);
  // Unlock exists only on device 9, Blt only on the known families: their
  // bits go with their entries.
  sc.dwFlags = FlagsWithEntries(flags, &sc.DestroySurface, 14);
}

// Divides the claimed DMA buffer into the ring. Sub-buffers are rounded down
// to whole dwords so the ring ends inside the buffer, and each must hold the
// largest reservation a writer makes; a buffer too small for two such
// sub-buffers is given back and the block runs in FIFO mode.
bool BuildSubBufferRing(DriverBlock* block, BoardBlock* board) {
  // Divides the size below, so it must not be 0; SetupCommandPath stores 2 to 32 here first.
  DWORD count = board->dwSubBufferCount;
  const DWORD size = block->dmaBuffer.dwSize;
  // When the wanted pieces would be too short, fewer and longer ones are made. With a minimum of
  // 4096 bytes, for example, a 65536-byte buffer asked for 32 pieces of 2048 would get 16. Nothing
  // has been changed yet if the function then returns false.
  if (((size / count) & ~3u) < MIN_SUB_BUFFER_BYTES) count = size / MIN_SUB_BUFFER_BYTES;
  if (count < 2) return false;
  // For example, 65536 bytes in 3 pieces gives 21845, cut to 21844, so the ring ends 4 bytes
  // before the buffer does.
  const DWORD s = (size / count) & ~3u;
  board->dwSubBufferCount = count;
  block->dwSubBufferDwords = s / 4;
  // The fast path fills whole sub-buffers until a scene start asks for a
  // short first one.
  block->dwSubBufferLimit = s / 4;
  for (DWORD i = 0; i < count; ++i) {
    SubBufferEntry& e = board->subBuffers[i];
    // The same offset is added to the physical and the linear base, which relies on the buffer
    // being physically contiguous.
    e.dwPhysical = block->dmaBuffer.dwPhysical + i * s;
    e.fpStart = block->dmaBuffer.fpLinear + i * s;
    e.fpEnd = e.fpStart + s;
    e.dwStatus = SBS_FREE;
  }
  // The index is kept from earlier use of the board and may lie past the end of a shorter ring.
  if (board->dwCurSubBuffer >= count) board->dwCurSubBuffer = 0;
  board->pWrite = reinterpret_cast<DWORD*>(board->subBuffers[board->dwCurSubBuffer].fpStart);
  return true;
}

// Resets the DMA choices in block and board but does not release the buffer. A caller that holds
// one must release it by its index, which is overwritten here.
void SetFifoMode(DriverBlock* block, BoardBlock* board) {
  board->dwCommandPath = PATH_FIFO;
  block->lDmaBufferIndex = -1;
  block->pfnSubmitSubBuffer = nullptr;
  board->dwSubBufferCount = 0;
  block->bNo2DDma = 1;
  // Both modes share pWrite: here it points into the register window, in DMA mode at the start of
  // the current sub-buffer.
  board->pWrite = reinterpret_cast<DWORD*>(block->lpRegisterWindow + 0x2000);
}

// Tries DMA first and falls back to the FIFO when DMA is switched off, no buffer can be claimed,
// or the buffer is too small for a ring. It needs the settings key open and the register window
// set.
void SetupCommandPath(DriverBlock* block, BoardBlock* board) {
  LONG v;
  // Stays 32 when the setting is absent, not a number in range, or 0.
  DWORD count = 32;
  if (ReadSetting("Direct3DHAL.SubBuffers", &v) && v != 0) {
    // The cast makes negative numbers large, so -1 ends at 32, while 1 is raised to 2, the fewest
    // BuildSubBufferRing accepts.
    count = static_cast<DWORD>(v) < 32 ? static_cast<DWORD>(v) : 32;
    if (count < 2) count = 2;
  }
  // Comes after the registry value so that the board's limit wins.
  if (board->dwFlags & BF_DMA_LIMITED) count = 2;
  board->dwSubBufferCount = count;

  LONG index = -1;
  // With NoDMA nonzero nothing is claimed and index stays -1, which takes the same way out as a
  // failed claim.
  if (!SettingNonZero("Direct3DHAL.NoDMA")) index = ClaimDmaBuffer(block, &block->dmaBuffer);
  if (index < 0) {
    SetFifoMode(block, board);
    return;
  }
  block->lDmaBufferIndex = index;
  if (!BuildSubBufferRing(block, board)) {
    ReleaseDmaBuffer(block, static_cast<DWORD>(index));
    SetFifoMode(block, board);
    return;
  }
  // Set only after the ring is built, so the board does not report DMA mode over sub-buffers
  // without addresses.
  board->dwCommandPath = PATH_DMA;
  block->pfnSubmitSubBuffer = SubmitSubBuffer;
  // 2D work goes through DMA only if the setting is not 1, the board is not limited and
  // BF_FLIP_IRQ is set.
  if (SettingIs("Direct3DHAL.No2DDMA", 1))
    block->bNo2DDma = 1;
  else if (board->dwFlags & BF_DMA_LIMITED)
    block->bNo2DDma = 1;
  else
    block->bNo2DDma = (board->dwFlags & BF_FLIP_IRQ) ? 0 : 1;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // Kept for SetupDriverBlock, which hands it on in the block's hModule.
  g.ModuleHandle = module;
  // Nothing here depends on threads coming and going, so their notifications are switched off.
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return 1;
}

QOVA_EXPORT DriverBlock* WINAPI DriverInit(DWORD context) {
  HANDLE device = OpenKernelDriver();
  if (device == INVALID_HANDLE_VALUE) return nullptr;
  DWORD in = context;
  DriverBlock* block = nullptr;
  DWORD returned = 0;
  // The kernel driver returns the block's address in 4 bytes, so this call relies on 32-bit
  // pointers.
  const BOOL ok =
      DeviceIoControl(device, KD_IOCTL_GET_BLOCK, &in, 4, &block, 4, &returned, nullptr);
  // Closed before the result is tested, so that success and failure both release the handle.
  CloseHandle(device);
  if (!ok || !block) return nullptr;

  BoardBlock* board = block->lpBoard;
  if (board->bPrimary == 1) g.PrimaryBlock = block;
  // A failed set-up leaves the count at 0, so the next DriverInit runs it again from the start.
  if (block->dwUseCount == 0 && !SetupDriverBlock(block)) return nullptr;
  block->dwUseCount += 1;
  block->bRebuildModeState = 1;
  block->bRebuildModeStateInit = 1;
  board->dwLoadedState = LOADED_NONE;
  RememberDriverBlock(block);  // requests naming a block by number are checked against these
  return block;
}

// Returns 1, or 0 when there is no shared heap. The order matters: SetFifoMode needs the register
// window set in the first step, and the command path needs the settings key.
DWORD SetupDriverBlock(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;

  // 1. Defaults.
  block->bSurfacesChanged = 1;
  board->dwLockState = 0;
  block->lpSys16Lock = nullptr;
  block->bLockRefused = 0;
  block->bTargetsMoved = 1;
  block->lClientDmaBuffer = -1;
  block->dwClientSubBufferKB = 0xffffffffu;
  block->bRebuildModeStateInit = 1;
  block->bLowResFlipMode = 0;
  block->videoPort.bRunning = 0;
  block->fpAgpWindow = 0;
  block->dwAgpWindowDev = 0;
  block->fpGARTLin = 0;
  block->fpGARTDev = 0;
  block->lpRegisterWindow = block->lpRegisterWindowIn;
  memset(&block->overlay, 0, sizeof block->overlay);
  block->overlay.dwOverlayDestKey = 0xffffffffu;
  block->overlay.dwOverlaySrcKey = 0xffffffffu;
  block->lBrightness = 0;
  block->lContrast = 10000;
  block->lGamma = 100;
  block->lpScratchIndices = nullptr;
  block->dwScratchIndicesCapacity = 0;
  block->lpScratchVertices = nullptr;
  block->dwScratchVerticesCapacity = 0;

  // 2-3. Settings, then the shared heap (created once for all processes).
  OpenSettingsKey(block);
  ReadDriverSettings(block);
  // A maximum size of 0 lets the heap grow. Failure is not handled here but decides the return
  // value at the end, after the remaining steps have run.
  if (!g.SharedHeap) g.SharedHeap = HeapCreate(HEAP_SHARED, 2500, 0);

  // 4-5.
  g.FlipTiming.bFramePeriodStale = 1;
  block->dwDrawCmdFill = block->dwDrawCmdCopy = block->dwDrawCmdClear = 0x40;  // DRAW_AREA

  // 6. Once per library load.
  if (!g.bLoadInitDone) {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    // Bytes to megabytes: 134217728 gives 128.
    block->dwPhysMemMB = status.dwTotalPhys >> 20;
    LONG v;
    // Only a stored 0 starts this; an absent value does not. NoDMA is written before
    // SetupCommandPath reads it, so the new value already counts in this set-up.
    if (ReadSetting("Direct3DHAL.Initialised", &v) && v == 0) {
      WriteSetting("Direct3DHAL.Initialised", 1);
      WriteSetting("Direct3DHAL.NoDMA", 0);
    }
    // Must stay ahead of SetupCommandPath, whose own claim it would otherwise give away.
    for (DWORD i = 0; i < MAX_DMA_BUFFERS; ++i) ReleaseDmaBuffer(block, i);
    // Remains set even if this set-up fails later, so a retry skips these steps.
    g.bLoadInitDone = 1;
  }

  // 7-10. Command path: the ring in DMA mode, or the FIFO.
  block->lDmaBufferIndex = -1;
  // FIFO mode does not fill the entries, so addresses of a former ring would otherwise remain in
  // them.
  for (SubBufferEntry& e : board->subBuffers) e.dwPhysical = e.fpStart = e.fpEnd = 0;
  SetupCommandPath(block, board);
  // The count is final only after SetupCommandPath: 2 to 32 in DMA mode, 0 in FIFO mode.
  SetContextSubBufferCount(board, HWCTX_DIRECTDRAW, board->dwSubBufferCount);

  // 11-14. DirectDraw callback tables and the HAL description.
  FillDirectDrawCallbacks(block);
  block->hModule = static_cast<DWORD>(reinterpret_cast<uintptr_t>(g.ModuleHandle));
  BuildHalInfo(block, &block->ddHalInfo);

  // 15. Direct3D HAL.
  InitD3DHal(block, &block->lpD3DHalOut[0], &block->lpD3DHalOut[1], &block->lpD3DHalOut[2]);

  // 16. AGP placement rule reset.
  g.AgpRuleIndex = -1;
  g.AgpRuleRemaining = 0;

  if (g.SharedHeap) return 1;
  // A failed set-up is tried again by the next DriverInit: give back the
  // DMA buffer this one claimed so retries do not use up the board's buffers.
  if (block->lDmaBufferIndex >= 0) {
    // The index has to be used before SetFifoMode sets it to -1.
    ReleaseDmaBuffer(block, static_cast<DWORD>(block->lDmaBufferIndex));
    SetFifoMode(block, board);
  }
  return 0;
}

// Marks each code in a map of 256 bits: the top three bits of the code choose the DWORD, the low
// five the bit. 0xCC sets bit 12 of word 6. Bits are added to what is there, so the caller
// supplies eight cleared DWORDs.
void SetRopCaps(const BYTE* ropBytes, DWORD* ropMask, DWORD count) {
  for (DWORD i = 0; i < count; ++i) ropMask[ropBytes[i] >> 5] |= 1u << (ropBytes[i] & 31);
}

// Describes the chip for the display format at the time of the call. Family 4 tests the pixel size
// and the red mask, so its record is out of date once those change.
void BuildHalInfo(DriverBlock* block, DDHALINFO* hal) {
  static constexpr BYTE kRops[] = {0xCC, 0xFF, 0x00};  // SRCCOPY, WHITENESS, BLACKNESS
  DWORD rops[8] = {};
  DWORD svbRops[8] = {};
  SetRopCaps(kRops, rops, 3);
  SetRopCaps(kRops, svbRops, 3);

  const BoardBlock* board = block->lpBoard;
  const DWORD family = board->dwChipFamily;
  const bool agp = block->dwDisplayCaps & DCAPS_AGP;
  memset(hal, 0, sizeof *hal);
  hal->dwSize = sizeof *hal;
  // These point into the block itself, so the block has to outlive every use of the record.
  hal->lpDDCallbacks = &block->ddCallbacks;
  hal->lpDDSurfaceCallbacks = &block->ddSurfaceCallbacks;
  DDCORECAPS& c = hal->ddCaps;

  // Starting values: families 4 and 10 replace dwCaps below, while family 1 adds to it.
  c.dwCaps = 0x148204C1;
  c.dwCaps2 = 0x800;
  c.dwFXCaps = 0;
  c.ddsCaps.dwCaps = 0x22252;
  if (family == FAMILY_10 || family == FAMILY_4) {
    c.dwCaps = 0x94C207C1;
    c.dwCKeyCaps = 0xE00;
    c.dwFXCaps = 0x3FCC0;
    c.dwZBufferBitDepths = 0x400;
    if (family == FAMILY_10) {
      c.ddsCaps.dwCaps |= 0x401000;
    } else {
      c.ddsCaps.dwCaps |= 0x1000;
      LONG v;
      // The bit is left out only when the value exists and differs from 1; an absent value counts
      // as 1.
      if (!(ReadSetting("Direct3DHAL.SolvenkaMip", &v) && v != 1)) c.ddsCaps.dwCaps |= 0x400000;
    }
    if (agp) {
      c.dwCaps2 |= 0x200;
      c.ddsCaps.dwCaps |= 0x30000000;
    }
    if (family == FAMILY_10) {
      // Other revisions of family 10 keep the zeroed counts and so report no video port and no
      // overlay.
      if (board->dwChipRevision == 10) {
        c.dwCaps2 |= 0x24;
        c.dwMaxVideoPorts = 1;
        c.dwCurrVideoPorts = 0;
        c.dwMaxVisibleOverlays = 1;
        c.dwCurrVisibleOverlays = 0;
        c.dwCaps |= 0x1006800;
        c.dwCKeyCaps = 0xE10;
        c.ddsCaps.dwCaps |= 0x8000080;
        c.dwFXCaps |= 0x7F80000;
      }
    } else if (block->dwPixelSizeCode == PSIZE_16BPP || block->dwPixelSizeCode == PSIZE_32BPP) {
      // Family 4 reports overlays and a video port only at these two pixel sizes; at others the
      // counts stay 0.
      c.dwCaps2 |= 0x24;
      c.dwMaxVideoPorts = 1;
      c.dwCurrVideoPorts = 0;
      c.dwMaxVisibleOverlays = 10;
      c.dwCurrVisibleOverlays = 1;
      c.ddsCaps.dwCaps |= 0x8000080;
      c.dwFXCaps |= 0x7F80000;
      // A 16-bit display with red mask 0x7C00 is treated like a 32-bit one. Another 16-bit layout,
      // such as red 0xF800, gets neither the 0x1000000 bit nor the 0x10 key bit.
      if (block->dwPixelSizeCode == PSIZE_16BPP && block->ddpfDisplay.dwRBitMask != 0x7C00) {
        c.dwCaps |= 0x6800;
      } else {
        c.dwCaps |= 0x1006800;
        c.dwCKeyCaps |= 0x10;
      }
    }
    c.dwCaps2 |= 0x1080;
  } else if (family == FAMILY_1) {
    c.dwCaps |= 0x80000000;
    c.dwZBufferBitDepths = 0x500;
    c.ddsCaps.dwCaps |= 0x1000;
    // Device 2 reports colour keys only when the registry asks for it, device 6 without asking.
    if (board->dwDeviceId == 2 && SettingIs("Direct3DHAL.ReportTransparency", 1)) {
      c.dwCaps |= 0x400000;
      c.dwCKeyCaps = 0x600;
    } else if (board->dwDeviceId == 6) {
      c.dwCaps |= 0x400200;
      c.dwCKeyCaps = 0x600;
      c.dwFXCaps = 0x3FCC0;
      c.ddsCaps.dwCaps |= 0x400000;
    }
  }
  c.dwSVBCaps = 0x40;
  c.dwSVBCKeyCaps = 0;
  c.dwSVBFXCaps = 0;
  memcpy(c.dwSVBRops, svbRops, sizeof svbRops);

  c.dwAlphaBltConstBitDepths = 0x3800;
  c.dwAlphaBltPixelBitDepths = 0x4800;
  c.dwAlphaBltSurfaceBitDepths = 0x7800;
  memcpy(c.dwRops, rops, sizeof rops);
  hal->GetDriverInfo = GetDriverInfo;
  // The runtime uses the GetDriverInfo entry only when this flag is set.
  hal->dwFlags |= DDHALINFO_GETDRIVERINFOSET;
}

namespace {

// Copies no more than the caller expects but reports the full size: for 16 bytes expected and a
// 24-byte record, 16 are copied and dwActualSize is 24.
void Answer(DDHAL_GETDRIVERINFODATA* request, const void* record, DWORD size) {
  if (!request->lpvData) return;  // nowhere to put it: the request stays unanswered
  const DWORD n = request->dwExpectedSize < size ? request->dwExpectedSize : size;
  memcpy(request->lpvData, record, n);
  request->dwActualSize = size;
  request->ddRVal = DD_OK;
}

}  // namespace

DWORD WINAPI GetDriverInfo(DDHAL_GETDRIVERINFODATA* request) {
  // Stands as the answer for an unresolved block, an unknown GUID, a refused size or a missing
  // buffer; only Answer replaces it with DD_OK.
  request->ddRVal = DDERR_CURRENTLYNOTAVAIL;
  DriverBlock* block = ResolveBlock(reinterpret_cast<DriverBlock*>(request->dwContext));
  if (!block) return DDHAL_DRIVER_HANDLED;
  const DWORD family = block->lpBoard->dwChipFamily;
  const bool agp = block->dwDisplayCaps & DCAPS_AGP;
  const GUID& id = request->guidInfo;

  if (id == GUID_D3DCallbacks2) {
    D3DHAL_CALLBACKS2 r{};
    r.dwSize = sizeof r;
    DWORD flags = 0;
    if (block->dwDXVersion >= 0x600) {
      flags = D3DHAL2_CB32_SETRENDERTARGET;
      r.SetRenderTarget = AsCallback(D3DCB_SETRENDERTARGET);
    }
    // A nonzero NoDrawPrim withholds Clear as well, since family 4 adds it inside this branch.
    if ((family == FAMILY_4 || family == FAMILY_10) && !SettingNonZero("Direct3DHAL.NoDrawPrim")) {
      flags |= D3DHAL2_CB32_DRAWONEPRIMITIVE | D3DHAL2_CB32_DRAWONEINDEXEDPRIMITIVE |
               D3DHAL2_CB32_DRAWPRIMITIVES;
      r.DrawOnePrimitive = AsCallback(D3DCB_DRAWONEPRIMITIVE);
      r.DrawOneIndexedPrimitive = AsCallback(D3DCB_DRAWONEINDEXEDPRIMITIVE);
      r.DrawPrimitives = AsCallback(D3DCB_DRAWPRIMITIVES);
      if (family == FAMILY_4) {
        r.Clear = AsCallback(D3DCB_CLEAR);
        flags |= D3DHAL2_CB32_CLEAR;
      }
    }
    r.dwFlags = FlagsWithEntries(flags, &r.SetRenderTarget, 5);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_MiscellaneousCallbacks) {
    DDHAL_DDMISCELLANEOUSCALLBACKS r{};
    r.dwSize = sizeof r;
    DWORD flags = DDHAL_MISCCB32_GETHEAPALIGNMENT;
    r.GetHeapAlignment = AsCallback(DDCB_GETHEAPALIGNMENT);
    if (block->dwDXVersion >= 0x500) {
      // A nonzero RectAlloc withholds the entry in family 4; family 10 does not look at the
      // setting.
      if ((family == FAMILY_4 && !SettingNonZero("Direct3DHAL.RectAlloc")) || family == FAMILY_10) {
        flags = DDHAL_MISCCB32_GETHEAPALIGNMENT | DDHAL_MISCCB32_GETAVAILDRIVERMEMORY;
        r.GetAvailDriverMemory = AsCallback(DDCB_GETAVAILDRIVERMEMORY);
      }
      if ((family == FAMILY_4 || family == FAMILY_10) && agp) {
        r.UpdateNonLocalHeap = AsCallback(DDCB_UPDATENONLOCALHEAP);
        flags |= DDHAL_MISCCB32_UPDATENONLOCALHEAP;
      }
    }
    r.dwFlags = FlagsWithEntries(flags, &r.GetAvailDriverMemory, 4);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_VideoPortCallbacks) {
    DDHAL_DDVIDEOPORTCALLBACKS r{};
    r.dwSize = sizeof r;
    r.CanCreateVideoPort = AsCallback(DDCB_CANCREATEVIDEOPORT);
    r.CreateVideoPort = AsCallback(DDCB_CREATEVIDEOPORT);
    r.FlipVideoPort = AsCallback(DDCB_FLIPVIDEOPORT);
    r.GetVideoPortBandwidth = AsCallback(DDCB_GETVIDEOPORTBANDWIDTH);
    r.GetVideoPortInputFormats = AsCallback(DDCB_GETVIDEOPORTINPUTFORMATS);
    r.GetVideoPortOutputFormats = AsCallback(DDCB_GETVIDEOPORTOUTPUTFORMATS);
    r.GetVideoPortField = AsCallback(DDCB_GETVIDEOPORTFIELD);
    r.GetVideoPortLine = AsCallback(DDCB_GETVIDEOPORTLINE);
    r.GetVideoPortConnectInfo = AsCallback(DDCB_GETVIDEOPORTCONNECTINFO);
    r.DestroyVideoPort = AsCallback(DDCB_DESTROYVIDEOPORT);
    r.GetVideoPortFlipStatus = AsCallback(DDCB_GETVIDEOPORTFLIPSTATUS);
    r.UpdateVideoPort = AsCallback(DDCB_UPDATEVIDEOPORT);
    r.WaitForVideoPortSync = AsCallback(DDCB_WAITFORVIDEOPORTSYNC);
    r.GetVideoSignalStatus = AsCallback(DDCB_GETVIDEOSIGNALSTATUS);
    // 0x7FBF has bits 0 to 14 except 6, one for each of the fourteen entries filled above; the
    // skipped slot is a reserved member of the structure.
    r.dwFlags = FlagsWithEntries(0x7FBF, &r.CanCreateVideoPort, 16);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_VideoPortCaps) {
    // The two caps records are answered only at exactly their own size, whereas the other records
    // may be cut to the caller's length.
    if (request->dwExpectedSize != sizeof(DDVIDEOPORTCAPS)) return DDHAL_DRIVER_HANDLED;
    DDVIDEOPORTCAPS r{};
    r.dwSize = sizeof r;
    r.dwFlags = 0x7B;
    r.dwMaxWidth = r.dwMaxVBIWidth = r.dwMaxHeight = 2048;
    r.dwVideoPortID = 0;
    r.dwCaps = 0xADF;
    r.dwFX = 0x7033E;
    r.dwNumAutoFlipSurfaces = 2;
    r.dwAlignVideoPortBoundary = r.dwAlignVideoPortPrescaleWidth = 4;
    r.dwAlignVideoPortCropBoundary = r.dwAlignVideoPortCropWidth = 4;
    r.dwPreshrinkXStep = r.dwPreshrinkYStep = 1;
    Answer(request, &r, sizeof r);
  } else if (id == GUID_ColorControlCallbacks) {
    DDHAL_DDCOLORCONTROLCALLBACKS r{};
    r.dwSize = sizeof r;
    r.ColorControl = AsCallback(DDCB_COLORCONTROL);
    r.dwFlags = FlagsWithEntries(1, &r.ColorControl, 1);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_KernelCallbacks) {
    DDHAL_DDKERNELCALLBACKS r{};
    r.dwSize = sizeof r;
    r.SyncSurfaceData = AsCallback(DDCB_SYNCSURFACEDATA);
    r.SyncVideoPortData = AsCallback(DDCB_SYNCVIDEOPORTDATA);
    r.dwFlags = FlagsWithEntries(3, &r.SyncSurfaceData, 2);
    Answer(request, &r, sizeof r);
  } else if (id == GUID_KernelCaps) {
    if (request->dwExpectedSize != sizeof(DDKERNELCAPS)) return DDHAL_DRIVER_HANDLED;
    DDKERNELCAPS r{sizeof(DDKERNELCAPS), 0x17F, 4};
    Answer(request, &r, sizeof r);
  } else if (id == GUID_D3DExtendedCaps) {
    D3DHAL_D3DEXTENDEDCAPS r{};
    r.dwSize = sizeof r;
    // Width and height share each limit. A family matched by no branch below leaves these fields
    // at 0.
    auto limits = [&r](DWORD texMax, DWORD stipMin, DWORD stipMax) {
      r.dwMinTextureWidth = r.dwMinTextureHeight = 1;
      r.dwMaxTextureWidth = r.dwMaxTextureHeight = texMax;
      r.dwMinStippleWidth = r.dwMinStippleHeight = stipMin;
      r.dwMaxStippleWidth = r.dwMaxStippleHeight = stipMax;
    };
    if (family == FAMILY_1)
      limits(block->lpBoard->dwDeviceId == 6 ? 8192 : 4096, 1, 32);
    else if (family == FAMILY_4)
      limits(2048, 8, 8);
    else if (family == FAMILY_10)
      limits(8192, 32, 32);
    Answer(request, &r, sizeof r);
  }
  // Returned on failure too; the caller learns the outcome from ddRVal.
  return DDHAL_DRIVER_HANDLED;
}
