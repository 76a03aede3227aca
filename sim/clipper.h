// A DirectDraw clipper as the runtime hands it to the driver: the clip list
// of a rectangle is the clipper's visible rectangles cut to it, as a region
// record. Tests script the visible rectangles, can turn the cut off (a
// clipper that answers rectangles reaching past what was asked), make the
// calls fail, and read how often the driver asked.
#pragma once

#include <vector>

#include "platform/ddk/overlay.h"

namespace sim {

class Clipper {
 public:
  Clipper();
  Clipper(const Clipper&) = delete;
  Clipper& operator=(const Clipper&) = delete;

  // The interface object the driver sees (surface extra record's clipper).
  DDRAWI_DDRAWCLIPPER_INT intf{};

  std::vector<RECT> visible;  // empty: one rectangle, the whole query
  bool cutToQuery = true;
  bool failSize = false;  // GetClipList for the size fails
  bool failList = false;  // GetClipList for the list fails
  DWORD extraBytes = 0;   // the size answer is larger than the list by this
  int sizeQueries = 0;
  int listQueries = 0;
  RECT lastQuery{};

  // The list as the clipper answers it for `query`.
  std::vector<RECT> ListFor(const RECT& query) const;

 private:
  static HRESULT WINAPI GetClipList(DDRAWI_DDRAWCLIPPER_INT* self, RECT* rect, RGNDATA* list,
                                    DWORD* size);
};

}  // namespace sim
