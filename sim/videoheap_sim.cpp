#include "sim/videoheap_sim.h"

#include <cstring>

namespace sim {

void FormatVideoHeap(DriverBlock* block) {
  VideoHeapState& heap = block->videoHeap;
  HeapNodePage& page = heap.firstPage;
  memset(&heap, 0, sizeof heap);
  const FLATPTR self = reinterpret_cast<FLATPTR>(&page);
  // A ring of one page; the embedded page has no kernel-memory handle.
  page.fpNext = self;
  page.fpPrev = self;
  page.fpOwn = self;
  page.dwPageId = kFirstHeapPageId;
  heap.dwNextPageId = kFirstHeapPageId + 1;

  const FLATPTR first = block->fpHeapStart[0];
  const FLATPTR last = block->fpHeapStart[1];
  const bool haveRange = first <= last;
  // Node 0 holds the whole range as the free list; the others are spare.
  const DWORD firstSpare = haveRange ? 1 : 0;
  const DWORD spares = HEAP_NODES_PER_PAGE - firstSpare;
  for (DWORD i = 0; i < HEAP_NODES_PER_PAGE; ++i) {
    HeapNode& n = page.nodes[i];
    n.dwIndex = i;
    n.dwPageId = kFirstHeapPageId;
    n.dwState = HNS_SPARE;
    if (i < firstSpare) continue;
    const DWORD k = i - firstSpare;
    n.next = {kFirstHeapPageId, firstSpare + (k + 1) % spares};
    n.prev = {kFirstHeapPageId, firstSpare + (k + spares - 1) % spares};
  }
  heap.spareList = {kFirstHeapPageId, firstSpare};
  heap.usedList = {kFirstHeapPageId, HEAP_NO_NODE};
  heap.freeList = {kFirstHeapPageId, HEAP_NO_NODE};
  if (haveRange) {
    HeapNode& n = page.nodes[0];
    n.dwState = HNS_FREE;
    n.prev = n.next = {kFirstHeapPageId, 0};
    n.fpStart = first;
    n.fpEnd = last;
    heap.freeList = {kFirstHeapPageId, 0};
  }
}

namespace {

// The node a link names, found by walking the page ring from the first page.
HeapNode* NodeAt(DriverBlock* block, HeapLink link) {
  if (link.dwIndex >= HEAP_NODES_PER_PAGE) return nullptr;
  HeapNodePage* first = &block->videoHeap.firstPage;
  HeapNodePage* page = first;
  do {
    if (page->dwPageId == link.dwPageId) return &page->nodes[link.dwIndex];
    page = reinterpret_cast<HeapNodePage*>(page->fpNext);
  } while (page && page != first);
  return nullptr;
}

}  // namespace

bool TrimVideoHeapTop(DriverBlock* block, DWORD bytes) {
  // The free list is a ring in address order: the head's predecessor holds
  // the highest range.
  HeapNode* head = NodeAt(block, block->videoHeap.freeList);
  HeapNode* top = head ? NodeAt(block, head->prev) : nullptr;
  const FLATPTR last = block->fpHeapStart[1];
  if (!top || top->fpEnd != last || bytes == 0 || top->fpEnd - top->fpStart < bytes) return false;
  top->fpEnd -= bytes;
  block->fpHeapStart[1] = last - bytes;
  return true;
}

}  // namespace sim
