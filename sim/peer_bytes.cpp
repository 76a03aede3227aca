/*
 * Marks which bytes of a shared block no field table row covers, gives them a pattern, and later
 * reports the runs that lost it. PeerBytesOf makes one PeerBytes per block, and the constructor
 * turns the field table into per-byte maps. Fill and Changes both go through Expected, so they
 * agree on the pattern; Changes means something only after Fill has run. A PeerBytes borrows the
 * block's memory, which must outlive it.
 */
#include "sim/peer_bytes.h"

#include <cstdio>
#include <utility>

#include "sim/board.h"

namespace sim {

// clang-format off
const std::vector<BlockField>& DriverBlockFields() {
  // The gaps between rows carry as much meaning as the rows: lpRegisterWindowIn ends at 0x0004 and
  // the next row starts at 0x000c, so bytes 0x0004 to 0x000b count as the peers'. A row that is
  // too wide hides stray writes from the check. PeerBytes keeps the name pointers, so the names
  // must outlive it, as string literals do.
  static const std::vector<BlockField> fields = {
      {0x0000, 4, "lpRegisterWindowIn"},
      {0x000c, 4, "dwKernelDeviceId"},
      {0x0010, 4, "fpFrameBuffer"},
      {0x0014, 4, "fpLocalBuffer"},
      {0x0018, 4, "dwScreenWidth"},
      {0x001c, 4, "dwScreenHeight"},
      {0x0020, 4, "dwExtentWidth"},
      {0x0024, 4, "dwExtentHeight"},
      {0x0028, 257 * 4, "adwPartialProducts"},
      {0x042c, 4, "dwConfig2D"},
      {0x0434, 4, "dwPhysMemMB"},
      {0x043c, 4, "dwPixelSizeCode"},
      {0x0440, 4, "dwPixelShift"},
      {0x0444, 4, "dwPixelMask"},
      {0x0448, 4, "dwModeSignature"},
      {0x044c, 4, "bRebuildModeState"},
      {0x0450, 4, "bRebuildModeStateInit"},
      {0x0458, 4, "bSurfacesChanged"},
      {0x045c, 4, "bRectAlloc"},
      {0x0468, 4, "bLowResFlipMode"},
      {0x046c, 4, "dwUseCount"},
      {0x0470, 4, "bAntialiasCaps"},
      {0x0474, 4, "dwLowResFlipCount"},
      {0x047c, 4, "dwCurPitchCode"},
      {0x0480, 4, "dwCurPixelSizeCode"},
      {0x0484, 4, "bTargetsMoved"},
      {0x0488, 4, "dwModeChangeCount"},
      {0x048c, 5 * 8, "aSizeWords"},
      {0x04b4, 4, "dwDrawCmdFill"},
      {0x04b8, 4, "dwDrawCmdCopy"},
      {0x04bc, 4, "dwDrawCmdClear"},
      {0x04c4, 4, "dwLocalBufferShift"},
      {0x04c8, 32, "ddpfDisplay"},
      {0x04e8, 4, "lpBoard"},
      {0x04ec, 4, "lpRegisterWindow"},
      {0x04f0, 4, "dwDisplayCaps"},
      {0x04f4, 4, "bFilterStretch"},
      {0x04f8, 80, "overlay state"},
      {0x0548, 4, "lBrightness"},
      {0x054c, 4, "lContrast"},
      {0x0550, 4, "lGamma"},
      {0x0554, 8, "lpScratchIndices"},
      {0x055c, 8, "lpScratchVertices"},
      {0x0564, 4, "pfnSubmitSubBuffer"},
      {0x0568, 4, "lDmaBufferIndex"},
      {0x056c, 4, "dwSubBufferLimit"},
      {0x0570, 4, "dwSubBufferDwords"},
      {0x0578, 12, "dmaBuffer"},
      {0x0588, 4, "bNo2DDma"},
      {0x058c, 4, "hModule"},
      {0x0590, 0x30, "ddCallbacks"},
      {0x05c0, 0x40, "ddSurfaceCallbacks"},
      {0x0600, 12, "lpD3DHalOut"},
      {0x060c, 15 * 108, "ddsdTextureFormats"},
      {0x0c60, 4, "dwDXVersion"},
      {0x0c64, 4, "lpDDGlobal"},
      {0x0c68, 24, "d3dHalMemory"},
      {0x0c80, 4, "lpSys16Lock"},
      {0x0c84, 4, "bLockRefused"},
      {0x0c88, 0x12fc, "videoHeap"},
      {0x1f84, 8, "fpHeapStart"},
      {0x1f8c, 4, "lClientDmaBuffer"},
      {0x1f90, 4, "dwClientSubBufferMask"},
      {0x1f94, 4, "dwClientSubBufferKB"},
      {0x1f98, 4, "fpAgpWindow"},
      {0x1f9c, 4, "dwAgpWindowDev"},
      {0x1fa0, 4, "fpGARTLin"},
      {0x1fa4, 4, "fpGARTDev"},
      {0x1fa8, 88, "videoPort"},
      {0x2000, 460, "ddHalInfo"},
  };
  return fields;
}

const std::vector<BlockField>& BoardBlockFields() {
  // The first row starts at 0x0028, so a change below it is reported as after the start. Single
  // bytes count too: bInfo64 fills only 0x0064 and wRefreshRate starts at 0x0066, which leaves
  // 0x0065 to the peers.
  static const std::vector<BlockField> fields = {
      {0x0028, 4, "dwFlags"},
      {0x0030, 4, "dwFrameBufferSize"},
      {0x0034, 4, "dwLocalBufferSize"},
      {0x004c, 4, "dwDisplayOptions"},
      {0x0054, 4, "dwInfo54"},
      {0x0060, 4, "bLockAllowed"},
      {0x0064, 1, "bInfo64"},
      {0x0066, 2, "wRefreshRate"},
      {0x0068, 4, "dwLockState"},
      {0x006c, 4, "bUseDci"},
      {0x0070, 4, "bPrimary"},
      {0x00a8, 4, "dwDeviceId"},
      {0x00ac, 4, "dwChipRevision"},
      {0x00b0, 4, "dwChipFamily"},
      {0x00b4, 16, "adwInfoB4"},
      {0x00c4, 4, "dwDmaFlags"},
      {0x00ec, 4, "dwStreamFlipPos"},
      {0x0114, 4, "bStreamFlip"},
      {0x0120, 4, "dwStreamCount"},
      {0x0124, 12, "video-port words"},
      {0x0190, 4, "dwAutoflipMode"},
      {0x0198, 4, "dwAutoupdateMode"},
      {0x01a0, 4, "dwAutoflipCountdown"},
      {0x01a4, 4, "dwAutoupdateCountdown"},
      {0x01a8, 4, "bOverlayActive"},
      {0x01ac, 16, "rcOverlayDest"},
      {0x01bc, 4, "bOverlayKeyed"},
      {0x01c0, 4, "dwOverlayKeyBgr"},
      {0x01c4, 4, "dwOverlayKeyPixel"},
      {0x01c8, 4, "dwOverlayKeyPadMask"},
      {0x01cc, 4, "dwDmaBufferSize"},
      {0x01d0, 40, "adwDmaBufferPhys"},
      {0x01f8, 40, "afpDmaBuffer"},
      {0x0220, 2, "wDmaBufferCount"},
      {0x0222, 2, "wDmaBufferInUse"},
      {0x0254, 16, "pendingDma"},
      {0x026c, 4, "dwCommandPath"},
      {0x0270, 4, "dwCurSubBuffer"},
      {0x0274, 4, "dwSubBufferCount"},
      {0x0278, 32 * 16, "subBuffers"},
      {0x0478, 4, "pWrite"},
      {0x047c, 4, "dwLoadedState"},
      {0x0484, 4, "dwQueueHead"},
      {0x0488, 4, "dwQueueTail"},
      {0x048c, 4, "dwQueueLength"},
      {0x0494, 6 * 34 * 4, "queue"},
      {0x07cc, 4, "dwVpFieldBits"},
      {0x07d4, 4, "lpContextPages"},
      {0x07dc, 4, "dwCurrentContext"},
      {0x0bf8, 4, "bDciRefused"},
      {0x0c08, 64, "szRegistryKey"},  // the name and the rest of its room
  };
  return fields;
}
// clang-format on

PeerBytes::PeerBytes(std::string name, BYTE* block, size_t size,
                     const std::vector<BlockField>& fields)
    : name_(std::move(name)),
      block_(block),
      size_(size),
      seed_(0x5b),
      peer_(size, true),
      after_(size, "the start") {
  // Each step wraps to 8 bits. DriverBlock 0 and DriverBlock 1 differ only in the last character,
  // so their seeds differ by 1 and a byte copied between them at the same offset shows.
  for (char c : name_) seed_ = static_cast<BYTE>(seed_ * 31 + c);
  const char* last = "the start";
  size_t at = 0;
  // Relies on rows in ascending offset order, because at only moves forward. The gap before a row
  // takes the previous row's name, so last changes only after the gap is labelled. Both inner
  // loops stop at size, so a row past the end of the block marks nothing.
  for (const BlockField& f : fields) {
    for (; at < f.offset && at < size; ++at) after_[at] = last;
    for (size_t i = f.offset; i < f.offset + f.bytes && i < size; ++i) peer_[i] = false;
    last = f.name;
    at = f.offset + f.bytes;
  }
  for (; at < size; ++at) after_[at] = last;
}

// 151 is odd, so the 256 offsets that share a high part get 256 different values, and the second
// term moves the pattern on by 7 for each further 256 bytes. Modulo 256, offset 0 gives the seed,
// offset 1 the seed + 151 and offset 0x100 the seed + 7.
BYTE PeerBytes::Expected(size_t offset) const {
  return static_cast<BYTE>(offset * 151 + (offset >> 8) * 7 + seed_);
}

void PeerBytes::Fill() {
  for (size_t i = 0; i < size_; ++i)
    if (peer_[i]) block_[i] = Expected(i);
}

size_t PeerBytes::Count() const {
  size_t n = 0;
  for (bool p : peer_) n += p;
  return n;
}

std::string PeerBytes::Changes() const {
  std::string out;
  for (size_t i = 0; i < size_;) {
    // A byte overwritten with the very value the pattern has there looks whole; it goes unreported
    // and splits the run around it.
    if (!peer_[i] || block_[i] == Expected(i)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < size_ && peer_[end] && block_[end] != Expected(end)) ++end;
    char line[160];
    // end is one past the run, hence end - 1. If bytes 4 to 7 of the first driver block changed,
    // the line reads DriverBlock 0 0x0004..0x0007 (after lpRegisterWindowIn). A run stops at the
    // next field, so the label of its first byte fits all of it.
    snprintf(line, sizeof line, "%s 0x%04zx..0x%04zx (after %s)\n", name_.c_str(), i, end - 1,
             after_[i]);
    out += line;
    i = end;
  }
  return out;
}

std::vector<PeerBytes> PeerBytesOf(const Board& board) {
  std::vector<PeerBytes> out;
  // The length is the size of the struct, not of the region, so the region must hold at least that
  // much.
  out.emplace_back("BoardBlock", board.boardMem.data, sizeof(BoardBlock), BoardBlockFields());
  for (size_t d = 0; d < board.blockMem.size(); ++d)
    out.emplace_back("DriverBlock " + std::to_string(d), board.blockMem[d].data,
                     sizeof(DriverBlock), DriverBlockFields());
  return out;
}

}  // namespace sim
