#include "core/pixelformat.h"

#include "core/globals.h"

namespace {

// A row that carries only the chip's codes.
constexpr PixelFormatDesc Codes(DWORD chip, DWORD chip10) {
  return {chip, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, chip10};
}

}  // namespace

const PixelFormatDesc PixelFormatTable[PIXELFORMAT_ROWS] = {
    // {chip, bits, size code, F1 mode, F1 flag, F1 size, R, G, B, A masks, alpha, family 10}
    {0x0, 32, PSIZE_32BPP, 3, 0, 5, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 1, 0xA},  // 0 ARGB 8888
    {0x0, 32, PSIZE_32BPP, 3, 0, 5, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0x9},  // 1 RGB 888
    {0x1, 16, PSIZE_16BPP, 3, 1, 4, 0x7C00, 0x3E0, 0x1F, 0x8000, 1, 0x6},         // 2 ARGB 1555
    {0x1, 16, PSIZE_16BPP, 2, 1, 4, 0x7C00, 0x3E0, 0x1F, 0, 0, 0x6},              // 3 RGB 555
    {0x2, 16, PSIZE_16BPP, 3, 0, 4, 0xF00, 0xF0, 0xF, 0xF000, 1, 0x8},            // 4 ARGB 4444
    {0x2, 16, PSIZE_16BPP, 3, 0, 4, 0xF00, 0xF0, 0xF, 0xF000, 1, 0x8},            // 5 as row 4
    Codes(0x3, 0x8),
    Codes(0x3, 0x8),
    Codes(0x4, 0x8),
    Codes(0x4, 0x8),
    {0x5, 8, PSIZE_8BPP, 2, 0, 3, 0xE0, 0x1C, 0x3, 0, 0, 0x4},  // 10 RGB 332
    Codes(0x5, 0x4),
    Codes(0x6, 0x4),
    Codes(0x6, 0x4),
    Codes(0x7, PIXFMT10_NONE),
    Codes(0x7, PIXFMT10_NONE),
    Codes(0x8, PIXFMT10_NONE),
    Codes(0x8, PIXFMT10_NONE),
    // 18: 2:3:2 with one alpha bit in bit 0
    {0x9, 8, PSIZE_8BPP, 3, 0, 3, 0xC0, 0x38, 0x6, 0x1, 1, PIXFMT10_NONE},
    Codes(0x9, PIXFMT10_NONE),
    Codes(0xA, PIXFMT10_NONE),
    Codes(0xA, PIXFMT10_NONE),
    Codes(0xB, PIXFMT10_NONE),
    Codes(0xB, PIXFMT10_NONE),
    Codes(0xC, PIXFMT10_NONE),
    Codes(0xC, PIXFMT10_NONE),
    Codes(0xD, 0x6),
    Codes(0xD, 0x6),
    {0xE, 8, PSIZE_8BPP, 3, 1, 3, 0, 0, 0, 0, 0, 0xA},                 // 28 8-bit palette
    {0xF, 4, PSIZE_4BPP, 3, 1, 2, 0, 0, 0, 0, 0, 0xA},                 // 29 4-bit palette
    {0x10, 16, PSIZE_16BPP, 2, 0, 4, 0xF800, 0x7E0, 0x1F, 0, 0, 0x7},  // 30 RGB 565
    Codes(0x10, 0x7),
    Codes(0x11, 0x7),
    Codes(0x11, 0x7),
    {0x12, 32, PSIZE_16BPP, 3, 0, 4, 0, 0, 0, 0, 1, 0xA},  // 34 "Y411"
    {0x13, 16, PSIZE_16BPP, 2, 0, 5, 0, 0, 0, 0, 0, 0xA},  // 35 "YUY2"
};

const DDPIXELFORMAT* PrimaryDisplayPixelFormat() {
  // A surface the runtime made without its DirectDraw object: the display
  // it most likely belongs to is the primary one.
  return g.PrimaryBlock ? &g.PrimaryBlock->ddpfDisplay : nullptr;
}

const PixelFormatDesc* GetSurfacePixelFormat(const DDRAWI_DDRAWSURFACE_LCL* surface) {
  if (!surface) return &PixelFormatTable[PFROW_ARGB8888];
  return PixelFormatRowOf(SurfacePixelFormat(surface));
}
