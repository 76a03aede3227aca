#include "core/videoheap.h"

#include "core/kernel.h"

// Every walk below is bounded: the lists and the page ring live in memory
// that every process (and the display driver) writes, so a damaged link must
// end in a failure code rather than a loop. The bounds are what an intact
// heap can hold, never reached in normal use.

namespace {

// More pages than video memory could ever need nodes for.
constexpr DWORD kMaxPages = 0x10000;

VideoHeapState& Heap(DriverBlock* block) { return block->videoHeap; }
HeapNodePage* FirstPage(DriverBlock* block) { return &block->videoHeap.firstPage; }
FLATPTR Linear(const void* p) { return reinterpret_cast<FLATPTR>(p); }
HeapNodePage* PageAt(FLATPTR linear) { return reinterpret_cast<HeapNodePage*>(linear); }

bool SameLink(const HeapLink& link, const HeapNode* node) {
  return link.dwPageId == node->dwPageId && link.dwIndex == node->dwIndex;
}
bool IsEmpty(const HeapLink& list) { return list.dwIndex == HEAP_NO_NODE; }

// The page a node sits in, from its own index.
HeapNodePage* PageOf(HeapNode* node) {
  HeapNode* nodes = node - node->dwIndex;
  return reinterpret_cast<HeapNodePage*>(reinterpret_cast<BYTE*>(nodes) -
                                         offsetof(HeapNodePage, nodes));
}

// Links into the node's own page are resolved by index difference, without
// a walk of the page ring.
HeapNode* Resolve(DriverBlock* block, const HeapNode* from, const HeapLink& link) {
  if (link.dwIndex >= HEAP_NODES_PER_PAGE) return nullptr;
  if (link.dwPageId == from->dwPageId && from->dwIndex < HEAP_NODES_PER_PAGE)
    return const_cast<HeapNode*>(from) +
           (static_cast<int>(link.dwIndex) - static_cast<int>(from->dwIndex));
  return HeapNodeAt(block, link);
}

// Upper bound on the nodes of any list: 100 per page in the ring.
DWORD NodeCapacity(DriverBlock* block) {
  HeapNodePage* first = FirstPage(block);
  DWORD pages = 1;
  for (FLATPTR p = first->fpNext; p && p != Linear(first) && pages < kMaxPages;
       p = PageAt(p)->fpNext)
    ++pages;
  return pages * HEAP_NODES_PER_PAGE;
}

// A ring that an unformatted first page leaves as zeros is a ring of one.
void NormalizeFirstPage(DriverBlock* block) {
  HeapNodePage* first = FirstPage(block);
  if (first->fpNext && first->fpPrev) return;
  first->fpNext = first->fpPrev = Linear(first);
  first->dwNextHandle = first->dwPrevHandle = first->dwOwnHandle;
}

// Alignment in 64 bits, so that a range near the top of the address space
// cannot wrap into a small, apparently fitting address.
uint64_t AlignUp64(uint64_t address, uint64_t alignment, uint64_t base) {
  if (address >= base) {
    const uint64_t r = (address - base) % alignment;
    return r ? address + (alignment - r) : address;
  }
  return address + (base - address) % alignment;
}
uint64_t AlignDown64(uint64_t address, uint64_t alignment, uint64_t base) {
  if (address >= base) return address - (address - base) % alignment;
  const uint64_t r = (base - address) % alignment;
  return r ? address - (alignment - r) : address;
}

// One allocation request, checked and rounded.
struct Need {
  uint64_t bytes;      // the caller's bytes, rounded to dwords
  uint64_t reserve;    // bytes plus the extra line, rounded to dwords
  uint64_t alignment;  // at least 4, a multiple of 4
  uint64_t line;       // display-line bytes; 0 without VHF_EXTRA_LINE
  uint64_t base;       // fpFrameBuffer: addresses align relative to it
};

// Where an allocation lands in one free range.
struct Placement {
  uint64_t usedStart, usedEnd;  // the part that becomes the used range
  uint64_t address;             // what the caller gets
  uint64_t leftover;            // free bytes the choice leaves in the range
};

uint64_t LineBoundaryAfter(const Need& need, uint64_t address) {
  return need.base + need.line * ((address - need.base) / need.line + 1);
}

// The low-end placement in [s, e]: the used part starts at s, the address is
// s aligned (or the next aligned display-line boundary after s). A range fits
// when both the reservation and the caller's bytes at that address stay
// inside it, so no address hands out bytes past its range.
bool PlaceLow(const Need& need, uint64_t s, uint64_t e, Placement* out) {
  if (s > e) return false;
  const uint64_t aligned = AlignUp64(s, need.alignment, need.base);
  uint64_t address = aligned;
  if (need.line) {
    if (s < need.base) return false;
    address = AlignUp64(LineBoundaryAfter(need, s), need.alignment, need.base);
  }
  uint64_t usedEnd = aligned + need.reserve - 1;
  if (address + need.bytes - 1 > usedEnd) usedEnd = address + need.bytes - 1;
  if (usedEnd > e) return false;
  *out = {s, usedEnd, address, e - usedEnd};
  return true;
}

// The high-end placement of a range the low-end placement fits: the highest
// address whose bytes end inside the range; the used part runs from that
// address (or the display line before it) to the range's end.
Placement PlaceHigh(const Need& need, uint64_t s, uint64_t e, const Placement& low) {
  Placement p = low;
  p.usedEnd = e;
  const uint64_t limit = e - need.bytes + 1;  // highest start of the caller's bytes
  if (!need.line) {
    p.address = AlignDown64(limit, need.alignment, need.base);  // >= low.address
    p.usedStart = p.address;
    return p;
  }
  // Highest line k with its aligned boundary at or below the limit; the
  // aligned boundaries grow with k, and line kLow (the low placement's) fits.
  auto boundary = [&](uint64_t k) {
    return AlignUp64(need.base + need.line * k, need.alignment, need.base);
  };
  const uint64_t kLow = (s - need.base) / need.line + 1;
  uint64_t lo = kLow, hi = (limit - need.base) / need.line;
  if (hi < lo) hi = lo;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo + 1) / 2;
    if (boundary(mid) <= limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  p.address = boundary(lo);
  p.usedStart = lo == kLow ? s : need.base + need.line * (lo - 1);
  return p;
}

DWORD Fail(VideoHeapRequest* r, DWORD code) {
  r->fpResult = 0;
  return code;
}

// Takes a node off the spare list. Taking the last one fetches a new page so
// a spare is in hand for the next split; when that fetch fails the list is
// left empty and the fetch is tried again by the next taker.
HeapNode* HeapTakeSpare(DriverBlock* block) {
  HeapLink* spare = &Heap(block).spareList;
  if (IsEmpty(*spare) && !HeapAllocPage(block)) return nullptr;
  HeapNode* node = HeapNodeAt(block, *spare);
  if (!node || !HeapUnlinkNode(block, spare, node)) return nullptr;
  HeapNodePage* page = PageOf(node);
  if (page != FirstPage(block) && page->dwSpareCount) --page->dwSpareCount;
  if (IsEmpty(*spare)) HeapAllocPage(block);
  return node;
}

// Puts a node (already off its list) back on the spare list; a page other
// than the first whose nodes are all spare again goes back to the kernel.
void HeapReturnSpare(DriverBlock* block, HeapNode* node) {
  node->fpStart = node->fpEnd = 0;
  node->dwFlags = 0;
  node->fpAddress = 0;
  node->dwShareCount = 0;
  HeapLink* spare = &Heap(block).spareList;
  HeapNode* head = IsEmpty(*spare) ? nullptr : HeapNodeAt(block, *spare);
  if (!IsEmpty(*spare) && !head) return;  // a broken spare list: the node stays out
  if (!HeapInsertNode(block, spare, head, node)) return;
  node->dwState = HNS_SPARE;
  HeapNodePage* page = PageOf(node);
  if (page == FirstPage(block)) {
    // First-page nodes are handed out first, so the other pages drain.
    *spare = HeapLinkTo(node);
    return;
  }
  if (++page->dwSpareCount >= HEAP_NODES_PER_PAGE) HeapFreePage(block, page);
}

// A free range that survives a merge in a node of a fetched page would keep
// that page from ever going back; when a first-page node is spare (at the
// spare head, not the last one) the range moves into it instead.
void HeapSettle(DriverBlock* block, HeapNode* node) {
  HeapLink* spare = &Heap(block).spareList;
  HeapNode* into = IsEmpty(*spare) ? nullptr : HeapNodeAt(block, *spare);
  if (PageOf(node) == FirstPage(block) || !into || PageOf(into) != FirstPage(block)) return;
  if (HeapNextNode(block, into) == into) return;  // the last spare stays
  HeapLink* freeList = &Heap(block).freeList;
  if (!HeapUnlinkNode(block, spare, into)) return;
  into->fpStart = node->fpStart;
  into->fpEnd = node->fpEnd;
  into->dwFlags = into->fpAddress = into->dwShareCount = 0;
  if (!HeapInsertNode(block, freeList, node, into)) return;
  into->dwState = HNS_FREE;
  if (HeapUnlinkNode(block, freeList, node)) HeapReturnSpare(block, node);
}

}  // namespace

FLATPTR AlignHeapAddress(FLATPTR address, DWORD alignment, FLATPTR base) {
  if (alignment <= 1) return address;
  if (address >= base) {
    const DWORD r = (address - base) % alignment;
    return r ? address + (alignment - r) : address;
  }
  return address + (base - address) % alignment;
}

DWORD HeapLineBytes(const DriverBlock* block) {
  // Bits per pixel by pixel size code; a shift by the code is right only for
  // 8, 16 and 32 bits (it gives 8 bytes a pixel at 4 bits and 16 at 24).
  static constexpr DWORD kBits[PSIZE_COUNT] = {8, 16, 32, 4, 24};
  if (block->dwPixelSizeCode >= PSIZE_COUNT) return 0;
  const uint64_t bytes = (uint64_t{block->dwScreenWidth} * kBits[block->dwPixelSizeCode] + 7) / 8;
  return bytes > 0xffffffffu ? 0 : static_cast<DWORD>(bytes);
}

HeapNodePage* HeapFindPage(DriverBlock* block, DWORD pageId) {
  HeapNodePage* first = FirstPage(block);
  HeapNodePage* page = first;
  for (DWORD steps = 0; steps < kMaxPages; ++steps) {
    if (page->dwPageId == pageId) return page;
    if (!page->fpNext || page->fpNext == Linear(first)) return nullptr;
    page = PageAt(page->fpNext);
  }
  return nullptr;
}

HeapNode* HeapNodeAt(DriverBlock* block, const HeapLink& link) {
  if (link.dwIndex >= HEAP_NODES_PER_PAGE) return nullptr;
  HeapNodePage* page = HeapFindPage(block, link.dwPageId);
  return page ? &page->nodes[link.dwIndex] : nullptr;
}

HeapLink HeapLinkTo(const HeapNode* node) { return {node->dwPageId, node->dwIndex}; }

HeapNode* HeapNextNode(DriverBlock* block, const HeapNode* node) {
  return Resolve(block, node, node->next);
}

HeapNode* HeapPrevNode(DriverBlock* block, const HeapNode* node) {
  return Resolve(block, node, node->prev);
}

void HeapFormatPage(HeapNodePage* page, DWORD pageId, DWORD handle, FLATPTR address) {
  *page = HeapNodePage{};
  page->dwOwnHandle = handle;
  page->fpOwn = address;
  page->dwPageId = pageId;
  page->dwSpareCount = HEAP_NODES_PER_PAGE;
  for (DWORD i = 0; i < HEAP_NODES_PER_PAGE; ++i) {
    HeapNode& n = page->nodes[i];
    n.dwState = HNS_SPARE;
    n.dwIndex = i;
    n.dwPageId = pageId;
    n.next = {pageId, (i + 1) % HEAP_NODES_PER_PAGE};
    n.prev = {pageId, (i + HEAP_NODES_PER_PAGE - 1) % HEAP_NODES_PER_PAGE};
  }
}

DWORD HeapAllocPage(DriverBlock* block) {
  VideoHeapState& heap = Heap(block);
  // A broken spare list cannot take the page's nodes; keep the memory.
  HeapNode* head = IsEmpty(heap.spareList) ? nullptr : HeapNodeAt(block, heap.spareList);
  HeapNode* tail = head ? HeapPrevNode(block, head) : nullptr;
  if (!IsEmpty(heap.spareList) && !tail) return 0;

  DWORD handle = 0;
  FLATPTR linear = 0;
  if (!AllocKernelMemory(&handle, &linear, HEAP_PAGE_BYTES)) return 0;
  // An id already in the ring (a wrapped counter, a counter the outside left
  // at the first page's id) would make links ambiguous.
  DWORD id = heap.dwNextPageId;
  for (DWORD tries = 0; HeapFindPage(block, id) && tries < kMaxPages; ++tries) ++id;
  heap.dwNextPageId = id + 1;
  HeapNodePage* page = PageAt(linear);
  HeapFormatPage(page, id, handle, linear);

  // Chain it into the page ring before the first page.
  NormalizeFirstPage(block);
  HeapNodePage* first = FirstPage(block);
  HeapNodePage* last = PageAt(first->fpPrev);
  page->fpNext = Linear(first);
  page->dwNextHandle = first->dwOwnHandle;
  page->fpPrev = Linear(last);
  page->dwPrevHandle = last->dwOwnHandle;
  last->fpNext = linear;
  last->dwNextHandle = handle;
  first->fpPrev = linear;
  first->dwPrevHandle = handle;

  // Its ring of 100 becomes the spare list's front; any spares left join it.
  HeapNode* ringFirst = &page->nodes[0];
  HeapNode* ringLast = &page->nodes[HEAP_NODES_PER_PAGE - 1];
  if (head) {
    tail->next = HeapLinkTo(ringFirst);
    ringFirst->prev = HeapLinkTo(tail);
    ringLast->next = HeapLinkTo(head);
    head->prev = HeapLinkTo(ringLast);
  }
  heap.spareList = HeapLinkTo(ringFirst);
  return 1;
}

void HeapFreePage(DriverBlock* block, HeapNodePage* page) {
  if (page == FirstPage(block)) return;
  for (const HeapNode& n : page->nodes)
    if (n.dwState != HNS_SPARE) return;
  HeapLink* spare = &Heap(block).spareList;
  for (HeapNode& n : page->nodes)
    if (!HeapUnlinkNode(block, spare, &n)) return;  // broken links: keep the page
  HeapNodePage* prev = PageAt(page->fpPrev);
  HeapNodePage* next = PageAt(page->fpNext);
  prev->fpNext = page->fpNext;
  prev->dwNextHandle = page->dwNextHandle;
  next->fpPrev = page->fpPrev;
  next->dwPrevHandle = page->dwPrevHandle;
  FreeKernelMemory(page->dwOwnHandle, page->fpOwn);
}

DWORD HeapUnlinkNode(DriverBlock* block, HeapLink* list, HeapNode* node) {
  HeapNode* next = HeapNextNode(block, node);
  HeapNode* prev = HeapPrevNode(block, node);
  if (!next || !prev) return 0;
  if (next == node) {
    list->dwIndex = HEAP_NO_NODE;
  } else {
    prev->next = node->next;
    next->prev = node->prev;
    if (SameLink(*list, node)) *list = node->next;
  }
  node->dwState = HNS_UNLINKED;
  node->prev = node->next = HeapLinkTo(node);
  return 1;
}

DWORD HeapInsertNode(DriverBlock* block, HeapLink* list, HeapNode* after, HeapNode* node) {
  const HeapLink self = HeapLinkTo(node);
  if (!after) {
    node->prev = node->next = self;
    *list = self;
    return 1;
  }
  HeapNode* next = HeapNextNode(block, after);
  HeapNode* head = HeapNodeAt(block, *list);
  if (!next || !head) return 0;
  node->prev = HeapLinkTo(after);
  node->next = after->next;
  after->next = self;
  next->prev = self;
  if (next == head && node->fpStart < head->fpStart) *list = self;
  return 1;
}

HeapNode* HeapFindInsertPos(DriverBlock* block, const HeapLink* list, FLATPTR start) {
  HeapNode* head = HeapNodeAt(block, *list);
  if (!head) return nullptr;
  if (start < head->fpStart) return HeapPrevNode(block, head);
  const DWORD limit = NodeCapacity(block);
  HeapNode* p = head;
  for (DWORD steps = 0; steps < limit; ++steps) {
    HeapNode* n = HeapNextNode(block, p);
    if (!n) return nullptr;
    if (n == head || n->fpStart >= start) return p;
    p = n;
  }
  return nullptr;
}

HeapNode* HeapFindUsedByTag(DriverBlock* block, DWORD flags) {
  HeapNode* head = HeapNodeAt(block, Heap(block).usedList);
  const DWORD limit = NodeCapacity(block);
  HeapNode* n = head;
  for (DWORD steps = 0; n && steps < limit; ++steps) {
    if (n->dwFlags == flags) return n;
    n = HeapNextNode(block, n);
    if (n == head) return nullptr;
  }
  return nullptr;
}

DWORD VideoHeapAlloc(DriverBlock* block, VideoHeapRequest* r) {
  if (!r || r->dwSize != sizeof(VideoHeapRequest)) return VH_BAD_REQUEST;
  if (!block) return Fail(r, VH_BAD_REQUEST);
  VideoHeapState& heap = Heap(block);

  if (r->dwFlags & VHF_SHARE) {
    if (HeapNode* shared = HeapFindUsedByTag(block, r->dwFlags)) {
      if (shared->dwShareCount == 0xffffffffu) return Fail(r, VH_NO_MEMORY);
      ++shared->dwShareCount;
      r->fpResult = shared->fpAddress;
      return VH_OK;
    }
  }
  if (IsEmpty(heap.freeList)) return Fail(r, VH_NO_MEMORY);

  // Rounding in 64 bits: a size or an alignment that would wrap is refused
  // instead of becoming a small one.
  Need need{};
  need.bytes = (uint64_t{r->dwBytes} + 3) & ~uint64_t{3};
  if (r->dwBytes == 0 || need.bytes > 0xffffffffu) return Fail(r, VH_BAD_REQUEST);
  uint64_t alignment = r->dwAlignment < 4 ? 4 : r->dwAlignment;
  alignment = (alignment + 3) & ~uint64_t{3};
  if (alignment > 0xffffffffu) return Fail(r, VH_BAD_REQUEST);
  r->dwAlignment = static_cast<DWORD>(alignment);
  need.alignment = alignment;
  need.base = block->fpFrameBuffer;
  need.reserve = need.bytes;
  if (r->dwFlags & VHF_EXTRA_LINE) {
    need.line = HeapLineBytes(block);
    if (need.line == 0) return Fail(r, VH_BAD_REQUEST);
    need.reserve = (need.bytes + need.line + 3) & ~uint64_t{3};
    if (need.reserve > 0xffffffffu) return Fail(r, VH_BAD_REQUEST);
  }

  // Scan: bottom-up from the head forwards, else from the tail backwards;
  // an exact fit ends it, first-fit ends it at the first range that fits,
  // otherwise the smallest leftover wins (the first found on ties).
  const bool bottomUp = r->dwFlags & VHF_BOTTOM_UP;
  HeapNode* head = HeapNodeAt(block, heap.freeList);
  HeapNode* from = head && !bottomUp ? HeapPrevNode(block, head) : head;
  if (!from) return Fail(r, VH_NO_MEMORY);
  HeapNode* best = nullptr;
  Placement bestAt{};
  const DWORD limit = NodeCapacity(block);
  HeapNode* n = from;
  for (DWORD steps = 0;; ++steps) {
    if (steps >= limit) return Fail(r, VH_NO_MEMORY);
    Placement at;
    if (PlaceLow(need, n->fpStart, n->fpEnd, &at) && (!best || at.leftover < bestAt.leftover)) {
      best = n;
      bestAt = at;
      if (at.leftover == 0 || (r->dwFlags & VHF_FIRST_FIT)) break;
    }
    n = bottomUp ? HeapNextNode(block, n) : HeapPrevNode(block, n);
    if (!n) return Fail(r, VH_NO_MEMORY);
    if (n == from) break;
  }
  if (!best) return Fail(r, VH_NO_MEMORY);

  const uint64_t s = best->fpStart, e = best->fpEnd;
  const Placement at = bottomUp ? bestAt : PlaceHigh(need, s, e, bestAt);
  if (at.usedStart != s || at.usedEnd != e) {
    // The rest of the range stays free in a spare node, in the range's place
    // in the free list (it lies inside the old range, so order holds).
    HeapNode* rest = HeapTakeSpare(block);
    if (!rest) return Fail(r, VH_NO_MEMORY);
    rest->fpStart = static_cast<FLATPTR>(at.usedStart != s ? s : at.usedEnd + 1);
    rest->fpEnd = static_cast<FLATPTR>(at.usedStart != s ? at.usedStart - 1 : e);
    rest->dwFlags = 0;
    rest->fpAddress = 0;
    rest->dwShareCount = 0;
    if (!HeapInsertNode(block, &heap.freeList, best, rest)) return Fail(r, VH_NO_MEMORY);
    rest->dwState = HNS_FREE;
  }
  if (!HeapUnlinkNode(block, &heap.freeList, best)) return Fail(r, VH_NO_MEMORY);
  best->fpStart = static_cast<FLATPTR>(at.usedStart);
  best->fpEnd = static_cast<FLATPTR>(at.usedEnd);
  HeapNode* pos =
      IsEmpty(heap.usedList) ? nullptr : HeapFindInsertPos(block, &heap.usedList, best->fpStart);
  if (!IsEmpty(heap.usedList) && !pos) return Fail(r, VH_NO_MEMORY);
  if (!HeapInsertNode(block, &heap.usedList, pos, best)) return Fail(r, VH_NO_MEMORY);
  best->dwState = HNS_USED;
  best->fpAddress = static_cast<FLATPTR>(at.address);
  best->dwFlags = r->dwFlags;
  best->dwShareCount = 1;
  r->fpResult = best->fpAddress;
  return VH_OK;
}

DWORD VideoHeapFree(DriverBlock* block, FLATPTR address) {
  if (!block) return VH_NO_MEMORY;
  VideoHeapState& heap = Heap(block);
  HeapNode* head = IsEmpty(heap.usedList) ? nullptr : HeapNodeAt(block, heap.usedList);
  if (!head) return VH_NO_MEMORY;
  const DWORD limit = NodeCapacity(block);
  HeapNode* node = head;
  for (DWORD steps = 0;; ++steps) {
    if (steps >= limit) return VH_NO_MEMORY;
    if (node->fpStart <= address && address <= node->fpEnd) break;
    node = HeapNextNode(block, node);
    if (!node || node == head) return VH_NO_MEMORY;
  }

  // A count already at 0 (never valid) frees rather than wrapping.
  if (node->dwShareCount > 1) {
    --node->dwShareCount;
    return VH_STILL_SHARED;
  }
  if (!HeapUnlinkNode(block, &heap.usedList, node)) return VH_NO_MEMORY;
  node->dwShareCount = 0;
  node->dwFlags = 0;
  node->fpAddress = 0;
  const FLATPTR s = node->fpStart, e = node->fpEnd;
  if (IsEmpty(heap.freeList)) {
    HeapInsertNode(block, &heap.freeList, nullptr, node);
    node->dwState = HNS_FREE;
    HeapSettle(block, node);
    return VH_OK;
  }

  // Merge with the free neighbours so no two free ranges touch.
  HeapNode* p = HeapFindInsertPos(block, &heap.freeList, s);
  HeapNode* q = p ? HeapNextNode(block, p) : nullptr;
  if (!q) return VH_NO_MEMORY;
  const bool joinsBelow = s != 0 && p->fpEnd == s - 1;
  const bool joinsAbove = e != 0xffffffffu && q->fpStart == e + 1;
  HeapNode* survivor = node;
  if (joinsBelow) {
    p->fpEnd = e;
    if (joinsAbove && q != p) {
      p->fpEnd = q->fpEnd;
      if (HeapUnlinkNode(block, &heap.freeList, q)) HeapReturnSpare(block, q);
    }
    HeapReturnSpare(block, node);
    survivor = p;
  } else if (joinsAbove) {
    q->fpStart = s;
    HeapReturnSpare(block, node);
    survivor = q;
  } else {
    if (!HeapInsertNode(block, &heap.freeList, p, node)) return VH_NO_MEMORY;
    node->dwState = HNS_FREE;
  }
  HeapSettle(block, survivor);
  return VH_OK;
}

DWORD VideoHeapFreeBytes(DriverBlock* block) {
  if (!block || IsEmpty(Heap(block).freeList)) return 0;
  HeapNode* head = HeapNodeAt(block, Heap(block).freeList);
  const DWORD limit = NodeCapacity(block);
  uint64_t total = 0, largest = 0;
  HeapNode* n = head;
  for (DWORD steps = 0; n && steps < limit; ++steps) {
    const uint64_t size = n->fpEnd >= n->fpStart ? uint64_t{n->fpEnd} - n->fpStart + 1 : 0;
    total += size;
    if (size > largest) largest = size;
    n = HeapNextNode(block, n);
    if (n == head) break;
  }
  if (largest < HEAP_MIN_REPORTED_RANGE) return 0;
  return total > 0xffffffffu ? 0xffffffffu : static_cast<DWORD>(total);
}
