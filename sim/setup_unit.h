// The chip's triangle-setup unit as the tests see it: at every draw command
// (StartTriangle, StartLine, StartLineReversed) the primitive log takes the
// contents of the three vertex slots and their colour banks, the flat and
// block-fill colours and the draw word, so a test checks the primitive the
// chip would draw, not only the words that led to it.
#pragma once

#include <vector>

#include "core/blocks.h"

namespace sim {

class Chip;

struct SlotContents {
  float s, t, q, specular, fog, x, y, z;
  DWORD colour;                                     // VertexColour
  DWORD red, green, blue, alpha, fogValue, packed;  // the colour bank
};

struct DrawnPrimitive {
  DWORD command;  // StartTriangle, StartLine or StartLineReversed
  DWORD word;     // its data: the draw word
  SlotContents slot[3];
  DWORD flatColour;
  DWORD blockFillColour;
};

bool IsSetupDrawCommand(DWORD reg);
// The primitive a draw command starts, from the chip's registers.
DrawnPrimitive CapturePrimitive(const Chip& chip, DWORD command, DWORD word);

}  // namespace sim
