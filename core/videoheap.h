// The video-memory heap: the video memory between DriverBlock.fpHeapStart[0]
// and [1] (inclusive), shared by every process. Its bookkeeping lives in node
// pages (the first one inside the DriverBlock, more from the kernel driver)
// whose nodes are linked by (page id, index) pairs, never by pointers, so the
// lists read the same in every process's address space.
#pragma once

#include "core/blocks.h"

// Request flags (VideoHeapRequest.dwFlags).
constexpr DWORD VHF_BOTTOM_UP = 0x1;      // lowest range first, low end of it
constexpr DWORD VHF_FIRST_FIT = 0x8;      // first range that fits, not the best
constexpr DWORD VHF_SHARE = 0x100;        // hand out a used range with these exact flags
constexpr DWORD VHF_EXTRA_LINE = 0x200;   // one more display line, line-aligned result
constexpr DWORD VHF_FRAMEBUFFER = 0x400;  // QOVA_AllocateVideoMemory: the framebuffer itself

// Result codes of VideoHeapAlloc and VideoHeapFree.
constexpr DWORD VH_OK = 0;
constexpr DWORD VH_NO_MEMORY = 1;     // no range fits, no node to be had, or not found
constexpr DWORD VH_BAD_REQUEST = 2;   // wrong record size, zero bytes, size or alignment overflow
constexpr DWORD VH_STILL_SHARED = 3;  // VideoHeapFree: other users remain

// The caller's request record (its memory).
struct VideoHeapRequest {
  DWORD dwSize;  // must be sizeof(VideoHeapRequest), 20
  DWORD dwFlags;
  DWORD dwAlignment;  // written back rounded: at least 4, a multiple of 4
  DWORD dwBytes;
  FLATPTR fpResult;  // out: the address, 0 on failure
};
static_assert(sizeof(VideoHeapRequest) == 20);
static_assert(offsetof(VideoHeapRequest, dwFlags) == 0x04);
static_assert(offsetof(VideoHeapRequest, dwAlignment) == 0x08);
static_assert(offsetof(VideoHeapRequest, dwBytes) == 0x0c);
static_assert(offsetof(VideoHeapRequest, fpResult) == 0x10);

// 0 done (address in fpResult), 1 no memory (fpResult 0), 2 bad request.
DWORD VideoHeapAlloc(DriverBlock* block, VideoHeapRequest* request);
// 0 freed, 1 no used range contains the address, 3 still shared.
DWORD VideoHeapFree(DriverBlock* block, FLATPTR address);
// Total free bytes, or 0 when the largest free range is below 4096 bytes.
DWORD VideoHeapFreeBytes(DriverBlock* block);
// address rounded up so that (address - base) is a multiple of alignment.
// Wraps modulo 2^32 like any address arithmetic; callers that must not wrap
// compare the result with address.
FLATPTR AlignHeapAddress(FLATPTR address, DWORD alignment, FLATPTR base);

// --- Internal steps, visible for the tests and the introspection dumps ---
constexpr DWORD HEAP_PAGE_BYTES = sizeof(HeapNodePage);
constexpr DWORD HEAP_MIN_REPORTED_RANGE = 4096;

// Bytes of one display line in the current mode.
DWORD HeapLineBytes(const DriverBlock* block);
// The page with this id, walking the page ring from the first page; nullptr
// when no page carries it.
HeapNodePage* HeapFindPage(DriverBlock* block, DWORD pageId);
// The node a link names, or nullptr for an empty or dangling link.
HeapNode* HeapNodeAt(DriverBlock* block, const HeapLink& link);
HeapLink HeapLinkTo(const HeapNode* node);
HeapNode* HeapNextNode(DriverBlock* block, const HeapNode* node);
HeapNode* HeapPrevNode(DriverBlock* block, const HeapNode* node);
// Formats a page: 100 spare nodes in a ring 0 -> 1 -> ... -> 99 -> 0.
void HeapFormatPage(HeapNodePage* page, DWORD pageId, DWORD handle, FLATPTR address);
// Fetches, formats and chains one more page; its nodes become the spare
// list's head ring. 0 when the kernel driver has no memory.
DWORD HeapAllocPage(DriverBlock* block);
// Takes a page whose 100 nodes are all spare off the spare list and the page
// ring and gives it back to the kernel driver.
void HeapFreePage(DriverBlock* block, HeapNodePage* page);
// Removes a node from a list (state becomes unlinked). 0 on a broken link.
DWORD HeapUnlinkNode(DriverBlock* block, HeapLink* list, HeapNode* node);
// Inserts after `after` (nullptr: as a one-node ring into an empty list); a
// node landing between tail and head below the old head becomes the head.
DWORD HeapInsertNode(DriverBlock* block, HeapLink* list, HeapNode* after, HeapNode* node);
// The node after which a range starting at `start` belongs in an
// address-ordered list: the tail when it lies below the head, else the last
// node starting below it. nullptr for an empty list or a broken link.
HeapNode* HeapFindInsertPos(DriverBlock* block, const HeapLink* list, FLATPTR start);
// The first used node whose flags word equals `flags`, or nullptr.
HeapNode* HeapFindUsedByTag(DriverBlock* block, DWORD flags);
