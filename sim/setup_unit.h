// The chip's triangle-setup unit as the tests see it: at every draw command
// (StartTriangle, StartLine, StartLineReversed) the primitive log takes the
// contents of the three vertex slots and their colour banks, the flat and
// block-fill colours and the draw word, so a test checks the primitive the
// chip would draw, not only the words that led to it.
#pragma once

#include <string>
#include <vector>

#include "core/blocks.h"

namespace sim {

class Chip;

struct SlotContents {
  float s, t, q, specular, fog, x, y, z;
  DWORD colour;                                     // VertexColour
  DWORD red, green, blue, alpha, fogValue, packed;  // the colour bank
  float rhw;                                        // family 10: Reg0x23dVertexRhw
  DWORD extra;                                      // family 10: Reg0x23fVertexExtra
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

// Family 10's vertex-array fetch, started by a write of the index count to
// Fam10FetchStartList: the chip reads the WORD indices at the bus address in
// Fam10FetchIndexBase and, for each, the vertex at Fam10FetchVertexBase +
// index x 4 x (dwords per vertex, 0x711 bits 0-5); dword d of a vertex goes
// to the register Fam10VertexRoute<d> names, in the slot of the vertex's
// place in its triangle; every third vertex draws a triangle with the word
// in Fam10FetchDrawCommand, logged as a StartTriangle. An address outside
// the memory the chip can reach (the DMA buffers) is an error and ends the
// fetch: the error text, or empty.
class Board;
std::string FetchIndexedList(const Board& board, Chip& chip, DWORD count);

}  // namespace sim
