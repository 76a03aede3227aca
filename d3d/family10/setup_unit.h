// Family 10 keeps one word for SetupUnitControl (0x260): dwSetupUnitControl10,
// which the set-up, the validation and the render-state hook all edit and
// which a state reload sends last. dwSetupUnitControl carries a copy, so
// the reload's common group sends the same word and no edit is lost or
// undone by the other shadow.
#pragma once

#include "d3d/context.h"

inline void SetSetupUnitControl10(D3DContext* ctx, DWORD value) {
  ctx->dwSetupUnitControl10 = value;
  ctx->dwSetupUnitControl = value;
}
