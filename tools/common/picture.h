// Pictures of what a board holds: pixels read from its framebuffer memory,
// as the simulation exposes it, turned into 8-bit RGB; and the pixel values
// of a colour in a display or texture format.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ddk/surface.h"

namespace tools {

struct Picture {
  DWORD width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, lines top to bottom
};

// An 8-bit palettised mode is shown with a palette of 3:3:2 colours: index
// bits 7-5 red, 4-2 green, 1-0 blue.
void PaletteColour(DWORD index, uint8_t* r, uint8_t* g, uint8_t* b);

// The pixel value of an RGB colour in `format` (its masks; the 3:3:2 index
// in a palettised format).
DWORD PixelOf(const DDPIXELFORMAT& format, uint8_t r, uint8_t g, uint8_t b);

// Reads `width` x `height` pixels of `format` from `first`, `pitch` bytes a
// line. Formats of 8, 16, 24 and 32 bits.
Picture ReadPicture(const BYTE* first, LONG pitch, DWORD width, DWORD height,
                    const DDPIXELFORMAT& format);

// The number of pixels that differ between two pictures of one size.
DWORD PixelsChanged(const Picture& a, const Picture& b);

}  // namespace tools
