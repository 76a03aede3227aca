/*
 * Lets a driver call a scripted object through a real method table. intf points at static
 * functions, and its lpLcl leads GetClipList back to the Clipper. A null list asks for the byte
 * count and a non-null one for the region; both go through ListFor, so the answers agree while the
 * script stays unchanged.
 */
#include "sim/clipper.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr HRESULT kClipperError = static_cast<HRESULT>(0x887600C8u);

HRESULT WINAPI QueryInterfaceStub(DDRAWI_DDRAWCLIPPER_INT*, const GUID*, void** out) {
  if (out) *out = nullptr;
  return kClipperError;
}
DWORD WINAPI RefStub(DDRAWI_DDRAWCLIPPER_INT*) { return 1; }

}  // namespace

Clipper::Clipper() {
  // Filled by position, so the order must match the struct's members; static because intf keeps
  // pointing at it.
  static const DirectDrawClipperMethods methods = {QueryInterfaceStub, RefStub, RefStub,
                                                   &Clipper::GetClipList};
  intf.lpVtbl = &methods;
  intf.lpLcl = this;
  intf.dwIntRefCnt = 1;
}

std::vector<RECT> Clipper::ListFor(const RECT& q) const {
  if (visible.empty()) return {q};
  std::vector<RECT> out;
  for (RECT r : visible) {
    if (cutToQuery) {
      r.left = std::max(r.left, q.left);
      r.top = std::max(r.top, q.top);
      r.right = std::min(r.right, q.right);
      r.bottom = std::min(r.bottom, q.bottom);
      // Right and bottom are exclusive: a visible right edge of 10 against a query left of 10
      // leaves nothing. If every rectangle drops out, the list is empty, not the whole query.
      if (r.right <= r.left || r.bottom <= r.top) continue;
    }
    out.push_back(r);
  }
  return out;
}

HRESULT WINAPI Clipper::GetClipList(DDRAWI_DDRAWCLIPPER_INT* self, RECT* rect, RGNDATA* list,
                                    DWORD* size) {
  Clipper& c = *static_cast<Clipper*>(self->lpLcl);
  if (!rect || !size) return kClipperError;
  c.lastQuery = *rect;
  const std::vector<RECT> rects = c.ListFor(*rect);
  const DWORD bytes = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  if (!list) {
    ++c.sizeQueries;
    if (c.failSize) return kClipperError;
    *size = bytes + c.extraBytes;
    return DD_OK;
  }
  ++c.listQueries;
  // Here *size is the caller's buffer capacity, checked without extraBytes. Failed calls are
  // already counted.
  if (c.failList || *size < bytes) return kClipperError;
  RGNDATAHEADER h{};
  h.dwSize = sizeof h;
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(rects.size());
  h.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  h.rcBound = {0, 0, 0, 0};  // left for the caller to compute
  memcpy(list, &h, sizeof h);
  if (!rects.empty()) memcpy(list->rects, rects.data(), rects.size() * sizeof(RECT));
  return DD_OK;
}

}  // namespace sim
