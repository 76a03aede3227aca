// The bus between the driver and the simulated chip's register window.
#include <cstring>

#include "platform/sim/board.h"
#include "platform/sim/world.h"

extern "C" DWORD QovaBusRead32(const uint8_t* window, DWORD offset) {
  DWORD v;
  memcpy(&v, window + offset, 4);
  return v;
}

extern "C" void QovaBusWrite32(uint8_t* window, DWORD offset, DWORD value) {
  memcpy(window + offset, &value, 4);
}

extern "C" void QovaBusSpin(const uint8_t*) {}
