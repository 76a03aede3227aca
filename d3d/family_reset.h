// The texture-unit part of a new context's register reset, one per family.
#pragma once

#include "core/cmdstream.h"
#include "d3d/context.h"

// Each writes at most kFamilyResetPairs pairs, charged by the caller.
constexpr DWORD kFamilyResetPairs = 9;

void ResetTextureUnitFamily1(CommandWriter& cmd, const D3DContext* ctx);
void ResetTextureUnitFamily4(CommandWriter& cmd, const D3DContext* ctx);
void ResetTextureUnitFamily10(CommandWriter& cmd, const D3DContext* ctx);
