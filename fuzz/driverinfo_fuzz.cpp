// GetDriverInfo with every GUID the runtime asks for and any other, any
// expected size, no buffer or a buffer of exactly that size. The driver may
// write only the bytes the caller said it has; DD_OK must mean a record was
// written (its size in dwActualSize, and in its first dword where it fits).
#include <cstring>
#include <vector>

#include "driver/entry.h"
#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;
using fuzz::kUntouched;
using fuzz::Station;

constexpr size_t kGuard = 64;

const GUID* const kGuids[] = {
    &GUID_D3DCallbacks2, &GUID_MiscellaneousCallbacks, &GUID_VideoPortCallbacks,
    &GUID_VideoPortCaps, &GUID_ColorControlCallbacks,  &GUID_KernelCallbacks,
    &GUID_KernelCaps,    &GUID_D3DExtendedCaps};
constexpr uint32_t kGuidCount = sizeof kGuids / sizeof kGuids[0];

void OneRequest(fuzz::Rig& rig, Station& s, Bytes& in) {
  DDHAL_GETDRIVERINFODATA r{};
  r.dwSize = sizeof r;
  const uint32_t which = in.U8() % (kGuidCount + 1);
  if (which < kGuidCount) {
    r.guidInfo = *kGuids[which];
  } else {
    for (size_t i = 0; i < sizeof r.guidInfo; ++i)
      reinterpret_cast<uint8_t*>(&r.guidInfo)[i] = in.U8();
  }
  const DWORD expected = in.U16() % 1100;
  const uint8_t how = in.U8();
  r.dwExpectedSize = expected;
  r.dwContext = (how & 1) ? 0 : static_cast<DWORD>(reinterpret_cast<uintptr_t>(s.block));
  std::vector<BYTE> buffer(expected + 2 * kGuard);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<BYTE>(i * 13 + 7);
  const std::vector<BYTE> was = buffer;
  r.lpvData = (how & 6) == 6 ? nullptr : buffer.data() + kGuard;
  r.ddRVal = kUntouched;
  const std::string what = "GetDriverInfo guid " + std::to_string(which) + " expected " +
                           std::to_string(expected) + (r.lpvData ? "" : " no buffer");
  DWORD handled = 0;
  rig.Run(s, what, {}, [&] { handled = s.block->ddHalInfo.GetDriverInfo(&r); });
  fuzz::Expect(handled == DDHAL_DRIVER_HANDLED, what + " on " + s.name + ": not handled");
  fuzz::Expect(
      memcmp(buffer.data(), was.data(), kGuard) == 0 &&
          memcmp(buffer.data() + kGuard + expected, was.data() + kGuard + expected, kGuard) == 0,
      what + " on " + s.name + ": wrote outside the caller's buffer");
  if (r.ddRVal != DD_OK) {
    fuzz::Expect(buffer == was, what + " on " + s.name + ": failed, but wrote the buffer");
    return;
  }
  fuzz::Expect(r.lpvData && r.dwActualSize >= sizeof(DWORD),
               what + " on " + s.name + ": DD_OK without a record");
  if (expected >= sizeof(DWORD)) {
    DWORD first = 0;
    memcpy(&first, buffer.data() + kGuard, sizeof first);
    fuzz::Expect(first == r.dwActualSize, what + " on " + s.name + ": record of size " +
                                              std::to_string(first) + ", reported " +
                                              std::to_string(r.dwActualSize));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  for (int n = 0; in.More() && n < 16; ++n) OneRequest(rig, s, in);
  return 0;
}
