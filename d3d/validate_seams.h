// The validation hooks the family set-ups store in a new context. A name
// stays nullptr until its family's validation is part of the driver; the
// front end runs no validation through an empty hook.
#pragma once

#include "d3d/context.h"
#include "d3d/validate.h"

#define D3D_VALIDATE_FAMILY4 ValidateStateFamily4
#define D3D_VALIDATE_FAMILY10 ValidateStateFamily10
#define D3D_VALIDATE_FAMILY1 ValidateStateFamily1

template <typename Fn>
inline ValidateHook AsValidateHook(Fn fn) {
  return fn;
}
inline ValidateHook AsValidateHook(std::nullptr_t) { return nullptr; }
