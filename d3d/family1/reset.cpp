// Family 1: the texture unit of a new context; device 6 also has the
// texel-control and palette registers.
#include "d3d/family_reset.h"

void ResetTextureUnitFamily1(CommandWriter& cmd, const D3DContext* ctx) {
  cmd.Write(reg::Reg0x108TexFamily1, 0);
  cmd.Write(reg::Fam1TexReadControl, 0);
  cmd.Write(reg::TexCoordControl, 0);
  cmd.Write(reg::TexelCombineMode, 0);
  if (ctx->lpDriverBlock->lpBoard->dwDeviceId != 6) return;
  cmd.Write(reg::Reg0x1e3TexelControl, 0);
  cmd.Write(reg::Reg0x09cTexFamily1, 0);
  cmd.Write(reg::Reg0x09bPaletteMode, 0);
  cmd.Write(reg::Reg0x098PaletteLoad, 0);
  cmd.Write(reg::Reg0x09aPaletteSource, 0);
}
