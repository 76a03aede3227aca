// Family 4: the texture unit of a new context, and the alpha the chip uses
// while no alpha plane has been sent (255.0).
#include "d3d/family_reset.h"

void ResetTextureUnitFamily4(CommandWriter& cmd, const D3DContext*) {
  cmd.Write(reg::TexFetchControl, 0);
  cmd.Write(reg::TexLevelLayout, 0);
  cmd.Write(reg::TexelFormat, 0);
  cmd.Write(reg::Reg0x0cfTexLoad, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  cmd.Write(reg::AlphaStart, 0x7f8000);
  cmd.Write(reg::TexLevelAddress, 0);
  cmd.Write(reg::Reg0x098PaletteLoad, 0);
  cmd.Write(reg::Reg0x09bPaletteMode, 0);
}
