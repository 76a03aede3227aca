// The bus between the driver and the simulated chip's register window. A
// window that belongs to no simulated chip is plain memory.
#include <cstring>

#include "sim/board.h"
#include "sim/chip.h"

using sim::Chip;

// Chip::For picks the chip that owns the window on each access. Without one, memcpy reads the
// dword, which also works at an unaligned offset.
extern "C" DWORD QovaBusRead32(const uint8_t* window, DWORD offset) {
  if (Chip* chip = Chip::For(window)) return chip->Read(offset);
  DWORD v;
  memcpy(&v, window + offset, 4);
  return v;
}

extern "C" void QovaBusWrite32(uint8_t* window, DWORD offset, DWORD value) {
  if (Chip* chip = Chip::For(window)) return chip->Write(offset, value);
  memcpy(window + offset, &value, 4);
}

// Like the publish, batch and marker calls below, this does nothing for a plain memory window, so
// callers need not know which kind they hold.
extern "C" void QovaBusSpin(const uint8_t* window) {
  if (Chip* chip = Chip::For(window)) chip->Spin();
}

extern "C" void QovaBusPublish(const uint8_t* window, const DWORD* begin, const DWORD* end) {
  if (Chip* chip = Chip::For(window)) chip->Publish(begin, end);
}

extern "C" void QovaBusBatchOpen(const uint8_t* window, DWORD bytes) {
  if (Chip* chip = Chip::For(window)) chip->BatchOpen(bytes);
}

extern "C" void QovaBusBatchClose(const uint8_t* window, DWORD usedBytes) {
  if (Chip* chip = Chip::For(window)) chip->BatchClose(usedBytes);
}

// A null text reaches the chip as an empty string, so Marker never receives a null pointer.
extern "C" void QovaBusMarker(const uint8_t* window, const char* text) {
  if (Chip* chip = Chip::For(window)) chip->Marker(text ? text : "");
}
