// The chip's 2D engine. Family 1 and family 10: see Walk1 and Rect10 in
// engine2d.cpp. Family 4: when StartSpans starts a plain area walk
// (a fill or a framebuffer-to-framebuffer copy), it writes the pixels into
// the simulated framebuffer, reading its registers as the chip does:
//
//   PixelSizeCode            size of a pixel: 0 8 bits, 1 16, 2 32, 3 4, 4 24
//   FramebufferReadControl   bits 0-8 pitch code (partial products, below);
//                            0x200 read the framebuffer (a copy: then
//                            Reg0x15dReadControl holds the write-side pitch);
//                            0x80000 packed walk: the x edges count dwords,
//                            WordSpanBounds limits the pixels written, and the
//                            phase (bits 20-22, signed) shifts the read;
//                            0x2040000 that side is in the patched layout
//   WriteBaseOffset          pixel index of the write side's origin (bytes
//                            for 4-bit pixels)
//   CopySourceOffset         signed pixels from a written pixel to its source
//   EdgeLongX, EdgeShortX    16.16: the walk runs from the first to the
//                            second, backward when the first is larger
//   EdgeStartY, EdgeYStep    16.16 first line and step; EdgeLineCount lines
//   BlockFillColour          with DRAW_BLOCK_FILL: the dword pattern written
//   FillColour               otherwise: the pixel value (its low bits)
//
// A pitch code packs three 3-bit partial-product codes (bits 0-2, 3-5, 6-8);
// a code c >= 1 adds 2^(c + 4) pixels. Walks with texture, host-data or 3D
// bits, and copies in the patched layout, are left at register level. Any
// access outside the framebuffer is a chip error and ends the walk.
#pragma once

#include "core/blocks.h"

namespace sim {

class Board;
class Chip;

// Pixels of a pitch code (bits 0-8), and bits of a PixelSizeCode (0 for
// none), as every drawing unit reads them.
DWORD PitchPixels(DWORD code);
DWORD BitsOfSizeCode(DWORD code);

// Called by the chip after each core register write.
void Engine2DWrite(Board& board, Chip& chip, DWORD reg);

}  // namespace sim
