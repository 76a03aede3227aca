// The answer of a callback that refuses a request.
#pragma once

#include "platform/ddk/ddraw_hal.h"

// Puts `code` in the request's result field (ddRVal in the DirectDraw
// records, ddrval in the Direct3D ones) and returns DDHAL_DRIVER_HANDLED:
// the driver answered, with an error.
template <typename Request>
DWORD Refuse(Request* request, HRESULT code) {
  if constexpr (requires { request->ddRVal; })
    request->ddRVal = code;
  else
    request->ddrval = code;
  return DDHAL_DRIVER_HANDLED;
}
