// ColorControl, found through GetDriverInfo as the runtime finds it, with
// any surface, flags and values. A set that reports DD_OK must have taken
// the values it flagged, a get that reports DD_OK must give back the values
// last taken; a refused set changes nothing.
#include "driver/entry.h"
#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;
using fuzz::kUntouched;
using fuzz::Station;

DDHAL_CALLBACK FindColorControl(Station& s) {
  DDHAL_DDCOLORCONTROLCALLBACKS cb{};
  const bool given = fuzz::DriverInfo(s, GUID_ColorControlCallbacks, &cb, sizeof cb);
  return given && (cb.dwFlags & 1) ? cb.ColorControl : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  fuzz::Rig rig(in);
  Station& s = rig.station();
  DDHAL_CALLBACK colorControl = FindColorControl(s);
  if (!colorControl) return 0;
  // What a get must answer: the values last taken.
  LONG model[3] = {s.block->lBrightness, s.block->lContrast, s.block->lGamma};
  for (int n = 0; in.More() && n < 16; ++n) {
    sim::Surface* x = s.Surface(in);
    DDCOLORCONTROL c{};
    c.dwSize = sizeof c;
    DDHAL_COLORCONTROLDATA r{};
    r.lpDD = &s.dd->gbl;
    r.lpDDSurface = x ? &x->lcl : nullptr;
    const uint8_t op = in.U8();
    r.dwFlags = op % 4 == 1 ? DDRAWI_GETCOLOR : op % 4 == 2 ? DDRAWI_SETCOLOR : in.U32();
    c.dwFlags = in.Value();
    c.lBrightness = static_cast<LONG>(in.Value());
    c.lContrast = static_cast<LONG>(in.Value());
    c.lGamma = static_cast<LONG>(in.Value());
    r.lpColorData = (op & 0xF0) == 0xF0 ? nullptr : &c;
    r.ddRVal = kUntouched;
    r.ColorControl = colorControl;
    const DDCOLORCONTROL asked = c;
    const std::string what = "ColorControl flags " + fuzz::Hex(r.dwFlags) + " colour flags " +
                             fuzz::Hex(asked.dwFlags) + " values " +
                             std::to_string(asked.lBrightness) + "," +
                             std::to_string(asked.lContrast) + "," + std::to_string(asked.lGamma);
    DWORD handled = 0;
    rig.Run(s, what, {}, [&] { handled = colorControl(&r); });
    const LONG now[3] = {s.block->lBrightness, s.block->lContrast, s.block->lGamma};
    if (handled != DDHAL_DRIVER_HANDLED || r.ddRVal != DD_OK || !r.lpColorData) {
      fuzz::Expect(now[0] == model[0] && now[1] == model[1] && now[2] == model[2],
                   what + " on " + s.name + ": refused, but the stored values changed");
      continue;
    }
    if (c.dwFlags == 0) continue;  // no control offered (a palettised surface)
    if (r.dwFlags & DDRAWI_GETCOLOR) {
      fuzz::Expect(c.lBrightness == model[0] && c.lContrast == model[1] && c.lGamma == model[2],
                   what + " on " + s.name + ": get answered other values than were set");
    } else {
      if (asked.dwFlags & DDCOLOR_BRIGHTNESS) model[0] = asked.lBrightness;
      if (asked.dwFlags & DDCOLOR_CONTRAST) model[1] = asked.lContrast;
      if (asked.dwFlags & DDCOLOR_GAMMA) model[2] = asked.lGamma;
      fuzz::Expect(now[0] == model[0] && now[1] == model[1] && now[2] == model[2],
                   what + " on " + s.name + ": DD_OK, but the values were not taken");
    }
  }
  return 0;
}
