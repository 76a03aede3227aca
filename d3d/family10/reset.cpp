// Family 10: the texture unit of a new context.
#include "d3d/family_reset.h"

// Zeroes eight texture registers through the caller's writer, leaving the FIFO charge, reservation
// and commit to the caller and the context's shadows unchanged.
void ResetTextureUnitFamily10(CommandWriter& cmd, const D3DContext*) {
  cmd.Write(reg::Reg0x108TexFamily1, 0);
  cmd.Write(reg::Fam1TexReadControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::Reg0x1e3TexelControl, 0);
  cmd.Write(reg::ReadbackControl, 0);
  cmd.Write(reg::Reg0x09bPaletteMode, 0);
  cmd.Write(reg::Reg0x098PaletteLoad, 0);
  cmd.Write(reg::Reg0x09aPaletteSource, 0);
}
