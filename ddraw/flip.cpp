// Flips and the display's timing. Families 4 and 10 learn that a flip took
// effect from the chip (the retrace flag) or the kernel side (BF_FLIP_DONE);
// family 1 has neither and times its flips by the millisecond clock and the
// beam (FlipTiming).
#include "ddraw/flip.h"

#include "core/cmdstream.h"
#include "core/globals.h"
#include "core/mmio.h"
#include "core/paths2d.h"
#include "ddraw/overlay.h"
#include "ddraw/surface.h"

namespace {

constexpr DWORD INTF_RETRACE = 0x10;

DWORD BlankThreshold(DriverBlock* block) {
  return ReadRegister(
      block, block->lpBoard->dwChipFamily == FAMILY_4 ? RW_VBlankEndFamily4 : RW_VBlankEnd);
}

bool FifoShort(DriverBlock* block) {
  return ReadRegister(block, RW_InFifoSpace) < FifoRoomThreshold(block->lpBoard);
}

// Family 1: busy while no more than a frame period has passed since the flip.
HRESULT BusyByClock() {
  FlipTimingState& t = g.FlipTiming;
  if (timeGetTime() - t.dwFlipTime <= t.dwFramePeriodMs) return DDERR_WASSTILLDRAWING;
  t.bFlipPending = 0;
  return DD_OK;
}

HRESULT QueryFamily1(DriverBlock* block) {
  FlipTimingState& t = g.FlipTiming;
  if (t.bFramePeriodStale) {
    ComputeFramePeriod(block);
    t.bFramePeriodStale = 0;
  }
  if (!t.bFlipPending) return DD_OK;
  const DWORD line = ReadRegister(block, RW_LineCount);
  const DWORD blankEnd = ReadRegister(block, RW_VBlankEnd);
  if (line < blankEnd) {
    // A flip issued in the display period is taken at this blank; it stays
    // pending until the beam is seen in the display period again.
    if (t.bFlippedInDisplay) {
      t.bBlankSeen = 1;
      return DD_OK;
    }
    return BusyByClock();
  }
  if (!t.bBlankSeen) {
    t.bFlippedInDisplay = 1;
    if (line - blankEnd >= t.wFlipLine) return BusyByClock();
  }
  t.bFlipPending = 0;
  return DD_OK;
}

// Waits until a stream register satisfies `done` or STREAM_FLIP_WAIT_TICKS
// counter ticks have passed; returns the last value read.
template <typename Done>
DWORD WaitStream(DriverBlock* block, DWORD offset, Done done) {
  const DWORD start = ReadRegister(block, RW_FreeRunCounter);
  for (;;) {
    const DWORD v = ReadRegister(block, offset);
    if (done(v)) return v;
    if (ReadRegister(block, RW_FreeRunCounter) - start >= STREAM_FLIP_WAIT_TICKS) return v;
    SpinPause(block);
  }
}

// Families 4 and 10: the new base goes through the command stream, flushed
// at once so the chip takes it at its next blank.
void FlipByCommand(DriverBlock* block, DWORD offset) {
  BoardBlock* board = block->lpBoard;
  const bool byIrq = board->dwFlags & BF_FLIP_IRQ;
  {
    DriverBusy busy(block);
    MakeDirectDrawCurrent(block);
    // BF_FLIP_DONE is cleared before the base can reach the chip: cleared
    // after, a blank in between would set it first and the clear would lose
    // it, leaving the flip pending for good.
    if (byIrq) __atomic_fetch_and(&board->dwFlags, ~BF_FLIP_DONE, __ATOMIC_SEQ_CST);
    CommandWriter cmd(block);
    cmd.Reserve<8>();  // one pair
    cmd.Charge(1);
    cmd.Write(reg::ScanoutBase, offset >> 3);
    cmd.Commit();
    FlushCommandStream(block);
  }
  if (!byIrq) WriteRegister(block, RW_IntFlags, INTF_RETRACE);

  if (IsDevice9(board) && board->bStreamFlip) {
    // The stream unit feeds the display: give it the base at the position
    // where it may change, after its next frame; bounded, as the unit may
    // have stopped.
    const DWORD seen = board->dwStreamCount;
    board->dwStreamCount = WaitStream(block, RW_StreamCount, [seen](DWORD v) { return v != seen; });
    const DWORD pos = board->dwStreamFlipPos;
    WaitStream(block, RW_StreamFlipPos, [pos](DWORD v) { return v == pos; });
    WriteRegister(block, RW_StreamBase0, offset >> 3);
    WriteRegister(block, RW_StreamBase1, offset >> 3);
    WriteRegister(block, RW_StreamBase2, offset >> 3);
  }
}

void FlipFamily1(DriverBlock* block, DWORD offset) {
  const DWORD device = block->lpBoard->dwDeviceId;
  WriteRegister(block, RW_ScreenBase, offset >> 13);
  if (device == 2 || device == 6)
    WriteRegister(block, RW_BankSelect, offset < 0x400000 ? 254 : 255);
}

// The surface's memory lies inside the board's framebuffer.
bool InFrameBuffer(const DriverBlock* block, const DDRAWI_DDRAWSURFACE_LCL* s) {
  if (!s || !s->lpGbl) return false;
  const FLATPTR p = s->lpGbl->fpVidMem;
  return p >= block->fpFrameBuffer && p - block->fpFrameBuffer < block->lpBoard->dwFrameBufferSize;
}

}  // namespace

bool InVerticalBlank(DriverBlock* block) {
  return ReadRegister(block, RW_LineCount) < BlankThreshold(block);
}

void ComputeFramePeriod(DriverBlock* block) {
  // The display driver always reports a rate; a 0 would divide by zero, and
  // the common rate gives a period that neither hangs nor skips the wait.
  const DWORD hz = block->lpBoard->wRefreshRate ? block->lpBoard->wRefreshRate : DEFAULT_REFRESH_HZ;
  g.FlipTiming.dwFramePeriodMs = 1000 / hz;
}

HRESULT QueryFlipBusy(DriverBlock* block, FLATPTR address) {
  if (g.bNoVBlankWait) return DD_OK;
  if (address && address != g.FlipTiming.dwFlipFromAddress) return DD_OK;
  const BoardBlock* board = block->lpBoard;
  const DWORD family = board->dwChipFamily;
  if (family == FAMILY_4 || family == FAMILY_10) {
    const bool done = (board->dwFlags & BF_FLIP_IRQ)
                          ? (board->dwFlags & BF_FLIP_DONE) != 0
                          : (ReadRegister(block, RW_IntFlags) & INTF_RETRACE) != 0;
    return done ? DD_OK : DDERR_WASSTILLDRAWING;
  }
  return QueryFamily1(block);
}

DWORD WINAPI Flip(DDHAL_FLIPDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  DDRAWI_DDRAWSURFACE_LCL* current = r->lpSurfCurr;
  DDRAWI_DDRAWSURFACE_LCL* target = r->lpSurfTarg;
  if (!current || !current->lpGbl || !target || !target->lpGbl) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  if ((r->ddRVal = QueryFlipBusy(block, 0)) != DD_OK) return DDHAL_DRIVER_HANDLED;
  if (FifoShort(block)) {
    r->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
  }
  const bool primary = current->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE;
  // A display base outside the framebuffer would show whatever lies at the
  // wrapped offset: such a target is refused before anything changes.
  if (primary && !InFrameBuffer(block, target)) {
    r->ddRVal = DDERR_INVALIDPARAMS;
    return DDHAL_DRIVER_HANDLED;
  }
  block->bTargetsMoved = 1;
  r->ddRVal = DD_OK;
  if (g.bNoFlip == 1) return DDHAL_DRIVER_HANDLED;

  BoardBlock* board = block->lpBoard;
  const DWORD offset = static_cast<DWORD>(target->lpGbl->fpVidMem - block->fpFrameBuffer);
  if (primary) {
    const bool family1 = board->dwChipFamily == FAMILY_1;
    if (family1)
      FlipFamily1(block, offset);
    else
      FlipByCommand(block, offset);
    FlipTimingState& t = g.FlipTiming;
    t.dwFlipFromAddress = static_cast<DWORD>(current->lpGbl->fpVidMem);
    if (family1) {
      t.dwFlipTime = timeGetTime();
      t.bFlipPending = 1;
      t.bBlankSeen = 0;
      const DWORD line = ReadRegister(block, RW_LineCount);
      const DWORD blankEnd = ReadRegister(block, RW_VBlankEnd);
      t.bFlippedInDisplay = line >= blankEnd;
      t.wFlipLine = t.bFlippedInDisplay ? static_cast<WORD>(line - blankEnd) : 0;
    }
  } else if ((current->ddsCaps.dwCaps & DDSCAPS_OVERLAY) && IsDevice9(board) &&
             current == block->overlay.lpOverlaySurface) {
    block->overlay.bOverlayFlipped = 1;
    board->dwAutoupdateCountdown = OVERLAY_AUTOUPDATE_FRAMES;
    DrawOverlay(block, target, 0);
  }
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetFlipStatus(DDHAL_GETFLIPSTATUSDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  if (block->lpBoard->dwDeviceId == 4) {
    r->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  r->ddRVal = QueryFlipBusy(block, 0);
  if (r->ddRVal == DD_OK && r->dwFlags == DDGFS_CANFLIP && FifoShort(block))
    r->ddRVal = DDERR_WASSTILLDRAWING;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetBltStatus(DDHAL_GETBLTSTATUSDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  const DWORD family = block->lpBoard->dwChipFamily;
  if (r->dwFlags == DDGBS_CANBLT) {
    if (family != FAMILY_4 && family != FAMILY_10) {
      const FLATPTR address =
          r->lpDDSurface && r->lpDDSurface->lpGbl ? r->lpDDSurface->lpGbl->fpVidMem : 0;
      // Without a surface there is nothing to match the last flip against.
      if (address && (r->ddRVal = QueryFlipBusy(block, address)) != DD_OK)
        return DDHAL_DRIVER_HANDLED;
    }
    r->ddRVal = FifoShort(block) ? DDERR_WASSTILLDRAWING : DD_OK;
  } else if (r->dwFlags == DDGBS_ISBLTDONE) {
    r->ddRVal = FifoShort(block) ? DDERR_WASSTILLDRAWING : DD_OK;
  }
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI WaitForVerticalBlank(DDHAL_WAITFORVERTICALBLANKDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  if (g.bNoVBlankWait) {
    g.VBlankToggle = !g.VBlankToggle;
    r->bIsInVB = g.VBlankToggle;
    r->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  const DWORD threshold = BlankThreshold(block);
  auto inBlank = [block, threshold] { return ReadRegister(block, RW_LineCount) < threshold; };
  switch (r->dwFlags) {
    case DDWAITVB_BLOCKBEGIN:
      while (inBlank()) SpinPause(block);
      while (!inBlank()) SpinPause(block);
      break;
    case DDWAITVB_BLOCKEND:
      // Outside the blank: to the next one first; then to its end.
      while (!inBlank()) SpinPause(block);
      while (inBlank()) SpinPause(block);
      break;
    case DDWAITVB_I_TESTVB: r->bIsInVB = inBlank(); break;
    default: return DDHAL_DRIVER_NOTHANDLED;
  }
  r->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

DWORD WINAPI GetScanLine(DDHAL_GETSCANLINEDATA* r) {
  DriverBlock* block = BlockOfDirectDraw(r->lpDD);
  if (!block) {
    r->ddRVal = DDERR_GENERIC;
    return DDHAL_DRIVER_HANDLED;
  }
  const DWORD line = ReadRegister(block, RW_LineCount);
  const DWORD threshold = BlankThreshold(block);
  const DWORD blankEnd =
      block->lpBoard->dwChipFamily == FAMILY_4 ? ReadRegister(block, RW_VBlankEnd) : threshold;
  if (line < threshold) {
    r->dwScanLine = 0;
    r->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
  } else {
    // Family 4 counts display lines from VBlankEnd while its blank ends at
    // VBlankEndFamily4: a beam between the two is on the first line, not on
    // line 4 billion.
    r->dwScanLine = line >= blankEnd ? line - blankEnd : 0;
    r->ddRVal = DD_OK;
  }
  return DDHAL_DRIVER_HANDLED;
}
