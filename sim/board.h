// A simulated board: its BoardBlock, one DriverBlock per display, the
// register window, the framebuffer and local buffer, the kernel driver's DMA
// buffers and the hardware-context table, all filled as the kernel driver and
// the display driver would before the driver sees them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/blocks.h"

namespace sim {

class Chip;

struct DisplayMode {
  DWORD width = 640;
  DWORD height = 480;
  DWORD pixelSizeCode = PSIZE_16BPP;
  DWORD redMask = 0xF800;  // 16-bit modes: 0xF800 (5:6:5) or 0x7C00 (5:5:5)
};

struct BoardConfig {
  DWORD family = FAMILY_4;
  DWORD deviceId = 9;
  DWORD chipRevision = 0;
  DisplayMode mode;
  DWORD frameBufferSize = 8u << 20;
  DWORD localBufferSize = 4u << 20;
  DWORD dmaBufferCount = 2;
  DWORD dmaBufferSize = 65536;
  DWORD flags = BF_FLIP_IRQ;
  DWORD displayCaps = 0;
  DWORD dxVersion = 0x600;
  std::string registryKey = "Zuvex";
  bool primary = true;
  bool createRegistryKey = true;
  DWORD displays = 1;      // DriverBlocks on this board
  DWORD firstContext = 0;  // context value of display 0 (0 = chosen by the world)
  WORD refreshRate = 60;
};

// Memory that stands for one of the board's apertures or kernel buffers.
struct Region {
  BYTE* data = nullptr;
  size_t size = 0;
  Region() = default;
  explicit Region(size_t n);
  ~Region();
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  Region(Region&& o) noexcept : data(o.data), size(o.size) {
    o.data = nullptr;
    o.size = 0;
  }
  bool Contains(FLATPTR p, size_t n = 1) const {
    FLATPTR b = reinterpret_cast<FLATPTR>(data);
    return p >= b && n <= size && p - b <= size - n;
  }
};

// A heap of local video memory the display driver lists for the DirectDraw
// runtime (DDHALINFO's heap list): where it lies and which surfaces it
// takes. The runtime places a surface the driver leaves to it in the first
// heap of the list that takes it and has room.
struct RuntimeHeap {
  const char* name;
  FLATPTR base;
  DWORD size;
  DWORD takesAny;  // caps a surface needs one of (0: any surface) ...
  DWORD refuses;   // ... and caps it may have none of
  FLATPTR next;    // handed out up to here (the runtime never reuses memory)
  // A rectangular heap's line: every surface the runtime lays out itself
  // in it has this pitch, the display's (0: a linear heap, where it keeps
  // the surface's own).
  LONG pitch = 0;
  bool Takes(DWORD caps) const { return (!takesAny || (caps & takesAny)) && !(caps & refuses); }
  bool Contains(FLATPTR p, size_t n = 1) const {
    return p >= base && n <= size && p - base <= size - n;
  }
};

class Board {
 public:
  explicit Board(const BoardConfig& config, DWORD firstContext);
  ~Board();

  BoardConfig config;
  Region boardMem;               // the BoardBlock
  std::vector<Region> blockMem;  // one DriverBlock each
  std::vector<DWORD> contexts;   // context value of each display
  Region window;                 // RegisterWindow (64 KB)
  Region frameBuffer;
  Region localBuffer;
  std::vector<Region> dmaBuffers;
  std::vector<Region> contextPages;
  // The chip behind the register window (sim/chip.h).
  std::unique_ptr<Chip> chip;
  static constexpr DWORD kContextPageBytes = 4096;
  static constexpr DWORD kDmaPhysBase = 0x20000000;

  BoardBlock* board() const { return reinterpret_cast<BoardBlock*>(boardMem.data); }
  DriverBlock* block(DWORD display = 0) const {
    return reinterpret_cast<DriverBlock*>(blockMem[display].data);
  }
  // Chains one more empty context page (kernel request 2).
  ContextPage* AddContextPage();
  // The linear address of DMA memory at a physical address, or 0.
  FLATPTR PhysToLinear(DWORD physical, DWORD bytes) const;
  DWORD WindowRead(DWORD offset) const;
  void WindowWrite(DWORD offset, DWORD value);

  // The heaps the display driver lists for the runtime on a display of this
  // board, listed when the runtime first asks (after DriverInit, when the
  // driver's settings are known). Where the driver places surfaces itself
  // (families 4 and 10, unless "Direct3DHAL.RectAlloc" applies) there are
  // none. Where it leaves them to the runtime, the runtime takes the top
  // three quarters of the driver's heap range (the driver keeps the rest
  // for its scratch buffers) and, on family 1, the whole local buffer for
  // textures and Z buffers, which the chip reads from there.
  std::vector<RuntimeHeap>& RuntimeHeaps(const DriverBlock* b);

 private:
  void FillDisplay(DriverBlock* b);
  std::vector<std::unique_ptr<std::vector<RuntimeHeap>>> runtimeHeaps_;  // per display
  void FormatFirstContextPage();
};

}  // namespace sim
