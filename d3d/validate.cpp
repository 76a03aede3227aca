// The parts of state validation every family shares: the depth shadows of
// families 1 and 4 and the dirty protocol of the drawing entries.
#include "d3d/validate.h"

#include "core/cmdstream.h"

namespace {

constexpr DWORD kReadForTest = 0x400;  // DepthReadControl: read depth to test
constexpr DWORD kReadMask = 0x600;     // both read bits
constexpr DWORD kReadWindow = 0x200;
constexpr DWORD kSetupDepth = 0x80;  // SetupUnitControl: depth interpolation

}  // namespace

void ValidateDepthGroup(CommandWriter& cmd, D3DContext* ctx, bool group130) {
  const DWORD f = ctx->dwRenderFlags;
  DWORD& read = ctx->dwDepthReadControl;
  DWORD& write = ctx->dwDepthWriteControl;
  if ((f & RF_ZTEST) && ctx->lpZBuffer) {
    // Compare "never" needs neither read nor write; "always" only writes.
    const DWORD compare = ctx->dwDepthTestControl >> 4 & 7;
    const bool zwrite = (f & RF_ZWRITE) != 0;
    const bool readOn = !zwrite || (compare != 0 && compare != 7);
    const bool writeOn = zwrite && compare != 0;
    read = readOn ? read | kReadForTest : read & ~kReadForTest;
    write = writeOn ? write | 1 : write & ~1u;
    read &= ~kReadWindow;
    ctx->dwDepthTestControl |= 3;
    if (ctx->bSetupUnit) ctx->dwSetupUnitControl |= kSetupDepth;
  } else {
    write &= ~1u;
    ctx->dwDepthTestControl &= ~3u;
    read &= ~kReadMask;
    if (ctx->bSetupUnit) ctx->dwSetupUnitControl &= ~kSetupDepth;
  }
  cmd.Reserve<0x80>();
  cmd.Charge(7);
  if (ctx->bSetupUnit) cmd.Write(reg::SetupUnitControl, ctx->dwSetupUnitControl);
  if (group130) cmd.Write(reg::Reg0x130DepthGroup, ctx->dwShadow130);
  cmd.Write(reg::DepthTestControl, ctx->dwDepthTestControl);
  cmd.Write(reg::DepthReadControl, read);
  cmd.Write(reg::DepthWriteControl, write);
  ctx->dwDirty |= DIRTY_RENDERERS;
}
