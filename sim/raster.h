// The chip's 3D rasteriser: what the setup unit's draw commands, the edge
// walk of the processor's set-up and the family-10 vertex arrays draw, into
// the memory the chip's registers name. It runs beside the primitive and
// walk logs (setup_unit.h, edge_walk.h), which stay as they are.
//
// What it draws, from the registers at the draw command:
//   - StartTriangle: the triangle of the three vertex slots; StartLine and
//     StartLineReversed: the line from slot 0 to slot 1 (from slot 1 to slot
//     0), without its last pixel; ResumeDrawing 1 after a line: that pixel.
//   - StartSpans with the Direct3D bit (0x10000) in its draw word:
//     DRAW_AREA: the area between the long and the short edge, line by
//     line, and the further lines of each ResumeWithShortEdge; DRAW_POINT:
//     one pixel at (EdgeLongX, EdgeStartY); neither: a line of
//     EdgeLineCount steps from (EdgeLongX, EdgeStartY) by (EdgeLongXStep,
//     EdgeYStep). Values come from the Start / StepX / StepY planes.
//     Walks without that bit are the 2D engine's (engine2d.h).
//   - Every triangle a family-10 vertex-array fetch forms.
// Colour: DRAW_BLOCK_FILL writes BlockFillColour's bytes as they are;
// otherwise flat (FlatColour, A B G R) or Gouraud (families 1 and 4:
// ShadingControl bit 1; family 10: Reg0x26aSetupFamily10 bit 6 set is
// flat). A vertex's Gouraud colour is the colour register of its slot
// written last: the bank's red, green, blue and alpha words (bits 22-29),
// the bank's packed word or the slot's VertexColour (A R G B).
// Texture (draw word DRAW_TEXTURED): family 4 from TexLevelAddress (texels
// from the framebuffer base), TexLevelLayout (pitch code, texel size),
// TexelFormat and TexFetchControl (sizes, address modes), combined by
// TexelCombineMode's blend field; family 10 unit 0 (Reg0x0a0Tex byte
// offset, Reg0x683 pitch, Reg0x680 size and texel class, Reg0x09c format,
// Reg0x667 address modes, Reg0x661 colour combiner). The nearest texel.
// Depth: DepthTestControl bit 0 tests with the function in bits 4-6,
// DepthWriteControl bit 0 writes. Clip: ClipControl bit 0 ClipRectMin /
// ClipRectMax (y << 16 | x, the maximum left out), bit 1 TargetClipSize
// (width bits 0-11, height bits 16-27). Family 10 culls as
// SetupUnitControl bit 17 and the draw word's bit 17 say.
//
// Where: families 1 and 4 draw TargetPixelOffset pixels into the
// framebuffer, FramebufferReadControl's pitch code apart; family 4's depth
// is 16-bit at LocalBufferOffset x 2 bytes into the framebuffer
// (DepthReadControl's pitch code), family 1's 32-bit at LocalBufferOffset
// x 4 bytes into the local buffer. Family 10 draws Fam10DestOffset bytes
// into the framebuffer, Fam10DestPitch pixels apart, with its depth at
// Fam10DepthOffsetA (Reg0x111DepthGroup bits 0-1: 16, 24 or 32 bits;
// DepthWriteControl bits 10-21 the pitch). Pixel sizes: PixelSizeCode on
// family 4 (16 bits: 5:6:5 with DitherControl bit 16, else 5:5:5),
// PixelSizeSelect on families 1 and 10 (16 bits in the display's layout);
// 8 bits are 3:3:2.
//
// A primitive whose target, depth buffer or texture would reach outside
// the board's framebuffer or local buffer is not drawn: a chip error.
// The conventions (pixel centres, fill rule, rounding) are raster_rules.h.
#pragma once

#include <cstdint>
#include <memory>

#include "core/blocks.h"
#include "sim/pixels.h"

namespace sim {

class Board;
class Chip;

class RasterUnit {
 public:
  explicit RasterUnit(Board& board);
  ~RasterUnit();
  RasterUnit(const RasterUnit&) = delete;
  RasterUnit& operator=(const RasterUnit&) = delete;

  // Called by the chip after each core register write.
  void CoreWrite(Chip& chip, DWORD reg, DWORD value);
  // A triangle the family-10 vertex-array fetch left in the three slots.
  void FetchedTriangle(Chip& chip);

  // What it did since the board was made.
  struct Counts {
    uint64_t primitives = 0;  // drawn (culled and empty ones included)
    uint64_t pixels = 0;      // written or depth-tested away
    uint64_t dropped = 0;     // vertices outside the setup unit's range
    uint64_t untextured = 0;  // textured primitives drawn without their texture (README)
    uint64_t culled = 0;      // by the family-10 cull bits
  } counts;

  struct Pipe;

 private:
  struct Walk;
  struct LastPixel;
  enum class ColourSource : uint8_t { Bank, Packed, Slot };

  void Triangle(Chip& chip, DWORD word, bool fetched);
  void Line(Chip& chip, DWORD word, bool reversed);
  void Spans(Chip& chip, DWORD word);
  void Resume(Chip& chip, DWORD lines);
  void LastLinePixel(Chip& chip);
  // Whether the pixels [x0, x1) x [y0, y1) of a prepared primitive lie in
  // the memory the board has; else a chip error, reported.
  bool Reach(Chip& chip, const Pipe& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

  Board& board_;
  ColourSource source_[3] = {ColourSource::Bank, ColourSource::Bank, ColourSource::Bank};
  bool qWritten_ = false;            // a Q plane since the last walk
  std::unique_ptr<Walk> walk_;       // the area walk ResumeWithShortEdge continues
  std::unique_ptr<LastPixel> last_;  // the pixel ResumeDrawing adds to the last line
  int errors_ = 0;                   // reported since the chip's errors were last empty
};

}  // namespace sim
