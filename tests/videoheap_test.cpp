// The video-memory heap on a simulated board: placement, freeing and merging,
// sharing, node-page growth and return through the kernel driver, damaged
// links, and a random alloc/free run that checks the heap's invariants after
// every step. The checker reads the shared layout on its own (pages by id
// from the page ring, lists by link), not through the heap's helpers.
#include "core/videoheap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/kernel.h"
#include "sim/videoheap_sim.h"
#include "tests/fixture.h"

namespace {

using sim::BoardConfig;

DWORD Round4(DWORD n) { return (n + 3) & ~3u; }

// --- An independent reading of the heap ---

struct HeapView {
  std::vector<const HeapNodePage*> ring;  // from the first page
  std::vector<const HeapNode*> spare, free, used;

  // Position of a page in the ring, or -1.
  int Ordinal(DWORD pageId) const {
    for (size_t i = 0; i < ring.size(); ++i)
      if (ring[i]->dwPageId == pageId) return static_cast<int>(i);
    return -1;
  }
  const HeapNode* At(const HeapLink& l) const {
    const int i = Ordinal(l.dwPageId);
    if (i < 0 || l.dwIndex >= HEAP_NODES_PER_PAGE) return nullptr;
    return &ring[i]->nodes[l.dwIndex];
  }
  const HeapNode* UsedAt(FLATPTR address) const {
    auto it = std::upper_bound(used.begin(), used.end(), address,
                               [](FLATPTR a, const HeapNode* n) { return a < n->fpStart; });
    if (it == used.begin()) return nullptr;
    const HeapNode* n = *(it - 1);
    return address <= n->fpEnd ? n : nullptr;
  }
  uint64_t LargestFree() const {
    uint64_t m = 0;
    for (const HeapNode* n : free) m = std::max<uint64_t>(m, uint64_t{n->fpEnd} - n->fpStart + 1);
    return m;
  }
};

HeapLink LinkOf(const HeapNode* n) { return {n->dwPageId, n->dwIndex}; }
bool Same(const HeapLink& a, const HeapLink& b) {
  return a.dwPageId == b.dwPageId && a.dwIndex == b.dwIndex;
}

testing::AssertionResult WalkList(const HeapView& v, const HeapLink& head, DWORD state,
                                  bool ordered, const char* name,
                                  std::vector<const HeapNode*>* out) {
  out->clear();
  if (head.dwIndex == HEAP_NO_NODE) return testing::AssertionSuccess();
  const HeapNode* first = v.At(head);
  if (!first) return testing::AssertionFailure() << name << " head does not resolve";
  const size_t limit = v.ring.size() * HEAP_NODES_PER_PAGE;
  const HeapNode* n = first;
  while (true) {
    if (out->size() >= limit) return testing::AssertionFailure() << name << " does not close";
    if (n->dwState != state)
      return testing::AssertionFailure() << name << " holds a node in state " << n->dwState;
    out->push_back(n);
    const HeapNode* next = v.At(n->next);
    if (!next) return testing::AssertionFailure() << name << " next link dangles";
    if (!Same(next->prev, LinkOf(n)))
      return testing::AssertionFailure() << name << " prev link does not mirror next";
    if (next == first) break;
    if (ordered && next->fpStart <= n->fpStart)
      return testing::AssertionFailure() << name << " out of address order";
    n = next;
  }
  return testing::AssertionSuccess();
}

// Every invariant of an intact heap, plus its pages against the kernel
// driver's live allocations (all kernel memory in these tests is node pages).
testing::AssertionResult HeapHolds(DriverBlock* b, HeapView* out = nullptr) {
  HeapView v;
  const VideoHeapState& heap = b->videoHeap;
  const HeapNodePage* first = &heap.firstPage;
  const HeapNodePage* p = first;
  for (size_t i = 0;; ++i) {
    if (i > 1000) return testing::AssertionFailure() << "page ring does not close";
    if (p->fpOwn != reinterpret_cast<FLATPTR>(p))
      return testing::AssertionFailure() << "page " << p->dwPageId << " own address";
    if (v.Ordinal(p->dwPageId) >= 0)
      return testing::AssertionFailure() << "page id " << p->dwPageId << " twice";
    v.ring.push_back(p);
    const auto* next = reinterpret_cast<const HeapNodePage*>(p->fpNext);
    if (next->fpPrev != reinterpret_cast<FLATPTR>(p) || p->dwNextHandle != next->dwOwnHandle ||
        next->dwPrevHandle != p->dwOwnHandle)
      return testing::AssertionFailure() << "page ring links disagree at " << p->dwPageId;
    if (next == first) break;
    p = next;
  }
  const auto& kmem = sim::World::Get().kernelMemory;
  if (kmem.size() != v.ring.size() - 1)
    return testing::AssertionFailure()
           << kmem.size() << " kernel blocks for " << v.ring.size() - 1 << " extra pages";
  for (size_t i = 1; i < v.ring.size(); ++i) {
    const HeapNodePage* pg = v.ring[i];
    bool found = false;
    for (const auto& m : kmem)
      found |=
          m.handle == pg->dwOwnHandle && m.linear == pg->fpOwn && m.bytes == sizeof(HeapNodePage);
    if (!found)
      return testing::AssertionFailure() << "page " << pg->dwPageId << " not kernel memory";
  }

  auto r = WalkList(v, heap.spareList, HNS_SPARE, false, "spare list", &v.spare);
  if (r) r = WalkList(v, heap.freeList, HNS_FREE, true, "free list", &v.free);
  if (r) r = WalkList(v, heap.usedList, HNS_USED, true, "used list", &v.used);
  if (!r) return r;

  // Every node of every page in exactly one list; spare counts agree.
  std::vector<BYTE> seen(v.ring.size() * HEAP_NODES_PER_PAGE);
  std::vector<DWORD> spares(v.ring.size());
  for (auto* list : {&v.spare, &v.free, &v.used}) {
    for (const HeapNode* n : *list) {
      const int page = v.Ordinal(n->dwPageId);
      if (page < 0 || n->dwIndex >= HEAP_NODES_PER_PAGE || &v.ring[page]->nodes[n->dwIndex] != n)
        return testing::AssertionFailure() << "a node with a wrong own page id or index";
      if (seen[page * HEAP_NODES_PER_PAGE + n->dwIndex]++)
        return testing::AssertionFailure() << "a node in two lists";
      spares[page] += list == &v.spare;
    }
  }
  const size_t total = v.spare.size() + v.free.size() + v.used.size();
  if (total != seen.size())
    return testing::AssertionFailure() << total << " listed nodes in " << v.ring.size() << " pages";
  for (size_t i = 1; i < v.ring.size(); ++i)
    if (spares[i] != v.ring[i]->dwSpareCount)
      return testing::AssertionFailure() << "page " << v.ring[i]->dwPageId << " counts "
                                         << v.ring[i]->dwSpareCount << " spares, has " << spares[i];

  // Used and free ranges partition the heap; free ranges never touch.
  std::vector<const HeapNode*> all(v.free.size() + v.used.size());
  auto byStart = [](const HeapNode* a, const HeapNode* c) { return a->fpStart < c->fpStart; };
  std::merge(v.free.begin(), v.free.end(), v.used.begin(), v.used.end(), all.begin(), byStart);
  uint64_t expect = b->fpHeapStart[0];
  for (const HeapNode* n : all) {
    if (n->fpStart != expect || n->fpEnd < n->fpStart)
      return testing::AssertionFailure()
             << "range at " << std::hex << n->fpStart << " where " << expect << " was due";
    expect = uint64_t{n->fpEnd} + 1;
  }
  if (!all.empty() && expect != uint64_t{b->fpHeapStart[1]} + 1)
    return testing::AssertionFailure() << "ranges end at " << std::hex << expect - 1;
  for (size_t i = 1; i < v.free.size(); ++i)
    if (uint64_t{v.free[i - 1]->fpEnd} + 1 == v.free[i]->fpStart)
      return testing::AssertionFailure() << "two free ranges touch";
  for (const HeapNode* n : v.used)
    if (n->dwShareCount == 0 || n->fpAddress < n->fpStart || n->fpAddress > n->fpEnd)
      return testing::AssertionFailure() << "used node with no users or a stray address";
  if (out) *out = std::move(v);
  return testing::AssertionSuccess();
}

// The caller's bytes at the address stay inside the used range that holds it.
testing::AssertionResult InsideItsRange(const HeapView& v, FLATPTR address, DWORD bytes) {
  const HeapNode* n = v.UsedAt(address);
  if (!n || n->fpAddress != address)
    return testing::AssertionFailure() << "no used range was handed out at " << std::hex << address;
  if (uint64_t{address} + Round4(bytes) - 1 > n->fpEnd)
    return testing::AssertionFailure() << "bytes run past the range end " << std::hex << n->fpEnd;
  return testing::AssertionSuccess();
}
testing::AssertionResult InsideItsRange(DriverBlock* b, FLATPTR address, DWORD bytes) {
  HeapView v;
  if (auto r = HeapHolds(b, &v); !r) return r;
  return InsideItsRange(v, address, bytes);
}

size_t KernelMemoryCalls(DWORD op) {
  size_t count = 0;
  for (const sim::KernelCall& c : sim::World::Get().kernelCalls) {
    if (c.code != KD_IOCTL_MEMORY || !c.succeeded || c.in.size() < sizeof(KernelMemoryRequest))
      continue;
    KernelMemoryRequest r;
    memcpy(&r, c.in.data(), sizeof r);
    count += r.dwOp == op;
  }
  return count;
}

class VideoHeapTest : public BoardTest {
 protected:
  DriverBlock* Start(DWORD pixelSizeCode = PSIZE_16BPP) {
    BoardConfig c = Family(FAMILY_4, 9);
    c.mode.pixelSizeCode = pixelSizeCode;
    // Without the Direct3D HAL every kernel block is a node page.
    SetSetting(c, "Direct3DHAL.Disable", "1");
    block_ = Init(c);
    return block_;
  }
  FLATPTR H0() const { return block_->fpHeapStart[0]; }
  FLATPTR H1() const { return block_->fpHeapStart[1]; }
  DWORD Alloc(DWORD flags, DWORD alignment, DWORD bytes, FLATPTR* address) {
    VideoHeapRequest r{sizeof r, flags, alignment, bytes, kUntouched};
    const DWORD rc = VideoHeapAlloc(block_, &r);
    *address = r.fpResult;
    return rc;
  }
  FLATPTR MustAlloc(DWORD flags, DWORD bytes) {
    FLATPTR a = 0;
    EXPECT_EQ(Alloc(flags, 4, bytes, &a), VH_OK) << bytes;
    return a;
  }
  // Holes of 0x1000, 0x3000 and 0x2000 at H0 + 0, 0x2000 and 0x6000 between
  // used blocks, and the rest of the heap free from H0 + 0x9000.
  void MakeHoles() {
    const DWORD sizes[] = {0x1000, 0x1000, 0x3000, 0x1000, 0x2000, 0x1000};
    FLATPTR at[6];
    for (int i = 0; i < 6; ++i) at[i] = MustAlloc(VHF_BOTTOM_UP | VHF_FIRST_FIT, sizes[i]);
    for (int i : {0, 2, 4}) ASSERT_EQ(VideoHeapFree(block_, at[i]), VH_OK);
    HeapView v;
    ASSERT_TRUE(HeapHolds(block_, &v));
    ASSERT_EQ(v.free.size(), 4u);
    ASSERT_EQ(v.free[1]->fpStart, H0() + 0x2000);
  }
  size_t SpareNodes() {
    HeapView v;
    EXPECT_TRUE(HeapHolds(block_, &v));
    return v.spare.size();
  }
  DriverBlock* block_ = nullptr;
};

TEST(VideoHeapAlign, RoundsUpRelativeToTheBase) {
  struct Case {
    FLATPTR address;
    DWORD alignment;
    FLATPTR base;
    FLATPTR expected;
  } cases[] = {
      {0x1000, 8, 0x1000, 0x1000},  {0x1001, 8, 0x1000, 0x1008},
      {0x1004, 12, 0x1000, 0x100c}, {0x100c, 12, 0x1000, 0x100c},
      {0x1005, 12, 0x0ffd, 0x1009}, {0x0ff0, 12, 0x1000, 0x0ff4},  // below the base
      {0x1003, 0, 0x1000, 0x1003},  {0x1003, 1, 0x1000, 0x1003},
      {0xfffffff9, 8, 0, 0},  // wraps: callers compare with the address
  };
  for (const Case& c : cases)
    EXPECT_EQ(AlignHeapAddress(c.address, c.alignment, c.base), c.expected)
        << std::hex << c.address << " by " << c.alignment << " from " << c.base;
}

TEST_F(VideoHeapTest, OutsideFormatGivesOneFreeRangeAndNinetyNineSpares) {
  Start();
  HeapView v;
  ASSERT_TRUE(HeapHolds(block_, &v));
  ASSERT_EQ(v.free.size(), 1u);
  EXPECT_EQ(v.free[0]->fpStart, H0());
  EXPECT_EQ(v.free[0]->fpEnd, H1());
  EXPECT_EQ(v.spare.size(), 99u);
  EXPECT_TRUE(v.used.empty());
  EXPECT_EQ(VideoHeapFreeBytes(block_), H1() - H0() + 1);
}

// --- Placement ---

struct PlaceCase {
  const char* name;
  DWORD pixelSizeCode = PSIZE_16BPP;
  DWORD size = sizeof(VideoHeapRequest);  // dwSize of the record
  DWORD flags = 0, alignment = 4, bytes;
  DWORD rc = VH_OK;
  int64_t offset;  // expected address - H0, or - (H1 + 1) with fromEnd
  bool fromEnd = false;
  DWORD alignOut;   // expected dwAlignment afterwards (0: unchecked)
  DWORD usedBytes;  // expected size of the used range (0: unchecked)
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class VideoHeapPlacementTest : public VideoHeapTest,
                               public testing::WithParamInterface<PlaceCase> {};

TEST_P(VideoHeapPlacementTest, PlacesInTheExpectedRange) {
  const PlaceCase& pc = GetParam();
  Start(pc.pixelSizeCode);
  MakeHoles();
  const DWORD freeBefore = VideoHeapFreeBytes(block_);
  VideoHeapRequest r{pc.size, pc.flags, pc.alignment, pc.bytes, kUntouched};
  ASSERT_EQ(VideoHeapAlloc(block_, &r), pc.rc);
  if (pc.alignOut) {
    EXPECT_EQ(r.dwAlignment, pc.alignOut);
  }
  if (pc.rc != VH_OK) {
    if (pc.size == sizeof r) {
      EXPECT_EQ(r.fpResult, 0u) << "a failure reports no address";
    }
    EXPECT_EQ(VideoHeapFreeBytes(block_), freeBefore) << "a failed request changes nothing";
    EXPECT_TRUE(HeapHolds(block_));
    return;
  }
  const int64_t expected = (pc.fromEnd ? int64_t{H1()} + 1 : int64_t{H0()}) + pc.offset;
  EXPECT_EQ(int64_t{r.fpResult}, expected)
      << std::hex << "got H0+" << r.fpResult - H0() << " want H0+" << expected - H0();
  EXPECT_EQ((r.fpResult - block_->fpFrameBuffer) % r.dwAlignment, 0u);
  EXPECT_TRUE(InsideItsRange(block_, r.fpResult, pc.bytes));
  if (pc.usedBytes) {
    EXPECT_EQ(freeBefore - VideoHeapFreeBytes(block_), pc.usedBytes);
  }
}

constexpr DWORD BU = VHF_BOTTOM_UP, FF = VHF_FIRST_FIT, XL = VHF_EXTRA_LINE;
constexpr DWORD P16 = PSIZE_16BPP, P24 = PSIZE_24BPP, P4 = PSIZE_4BPP;

// Free ranges (from H0): 0x1000 @0, 0x3000 @0x2000, 0x2000 @0x6000, rest @0x9000.
// Heap start from the framebuffer: 16 bits 0x96000, 24 bits 0xe1000, 4 bits
// 0x26000 (480, 480 and 486.4 display lines of 1280, 1920 and 320 bytes).
const PlaceCase kPlaceCases[] = {
    {.name = "OneByteTakesFourAtTheTopOfTheBestRange",
     .alignment = 0,
     .bytes = 1,
     .offset = 0xffc,
     .alignOut = 4,
     .usedBytes = 4},
    {.name = "BestFitTakesTheExactRange",
     .bytes = 0x2000,
     .offset = 0x6000,
     .alignOut = 4,
     .usedBytes = 0x2000},
    {.name = "TopDownFirstFitTakesTheHighestRange",
     .flags = FF,
     .bytes = 0x2000,
     .offset = -0x2000,
     .fromEnd = true,
     .alignOut = 4,
     .usedBytes = 0x2000},
    {.name = "BottomUpFirstFitTakesTheLowestThatFits",
     .flags = BU | FF,
     .bytes = 0x2000,
     .offset = 0x2000,
     .alignOut = 4,
     .usedBytes = 0x2000},
    {.name = "BottomUpBestFitTakesTheLowEnd",
     .flags = BU,
     .bytes = 0x1800,
     .offset = 0x6000,
     .alignOut = 4,
     .usedBytes = 0x1800},
    {.name = "TopDownBestFitTakesTheHighEnd",
     .bytes = 0x1800,
     .offset = 0x6800,
     .alignOut = 4,
     .usedBytes = 0x1800},
    // The top-down split keeps the returned bytes inside the range: the
    // start is aligned down from the range end, not up from start + L.
    {.name = "AlignmentSixBecomesEightAndStaysInside",
     .alignment = 6,
     .bytes = 4,
     .offset = 0xff8,
     .alignOut = 8,
     .usedBytes = 8},
    {.name = "TopDownAlignmentTwelveStaysInside",
     .alignment = 12,
     .bytes = 0x1800,
     .offset = 0x67f8,
     .alignOut = 12,
     .usedBytes = 0x1808},
    {.name = "BottomUpAlignmentTwelveSkipsTheTooSmallRange",
     .flags = BU | FF,
     .alignment = 12,
     .bytes = 0x1001,
     .offset = 0x2004,
     .alignOut = 12,
     .usedBytes = 0},
    {.name = "ExtraLineBottomUpOnTheNextLine",
     .flags = BU | XL,
     .bytes = 0x100,
     .offset = 0x500,
     .alignOut = 4,
     .usedBytes = 0x600},
    {.name = "ExtraLineTopDownOnTheLastLineThatFits",
     .flags = XL,
     .bytes = 0x100,
     .offset = 0xf00,
     .alignOut = 4,
     .usedBytes = 0x600},
    {.name = "ExtraLineIsThreeBytesAPixelAt24Bits",
     .pixelSizeCode = P24,
     .flags = BU | XL,
     .bytes = 0x100,
     .offset = 0x780,
     .alignOut = 4,
     .usedBytes = 0},
    {.name = "ExtraLineIsHalfAByteAPixelAt4Bits",
     .pixelSizeCode = P4,
     .flags = BU | XL,
     .bytes = 0x100,
     .offset = 0xc0,
     .alignOut = 4,
     .usedBytes = 0},
    {.name = "WrongRecordSize",
     .size = 16,
     .bytes = 0x100,
     .rc = VH_BAD_REQUEST,
     .offset = 0,
     .alignOut = 0,
     .usedBytes = 0},
    {.name = "ZeroBytes",
     .bytes = 0,
     .rc = VH_BAD_REQUEST,
     .offset = 0,
     .alignOut = 0,
     .usedBytes = 0},
    {.name = "BytesThatWrapWhenRounded",
     .bytes = 0xfffffffe,
     .rc = VH_BAD_REQUEST,
     .offset = 0,
     .alignOut = 0,
     .usedBytes = 0},
    {.name = "AlignmentThatWrapsWhenRounded",
     .alignment = 0xfffffffe,
     .bytes = 0x100,
     .rc = VH_BAD_REQUEST,
     .offset = 0,
     .alignOut = 0,
     .usedBytes = 0},
    {.name = "ExtraLineThatOverflowsTheSize",
     .flags = XL,
     .bytes = 0xffffff00,
     .rc = VH_BAD_REQUEST,
     .offset = 0,
     .alignOut = 0,
     .usedBytes = 0},
    {.name = "MoreThanTheHeapHas",
     .bytes = 0x01000000,
     .rc = VH_NO_MEMORY,
     .offset = 0,
     .alignOut = 4,
     .usedBytes = 0},
    {.name = "HugeAlignmentFitsNowhere",
     .flags = BU,
     .alignment = 0x40000000,
     .bytes = 4,
     .rc = VH_NO_MEMORY,
     .offset = 0,
     .alignOut = 0x40000000,
     .usedBytes = 0},
};

INSTANTIATE_TEST_SUITE_P(VideoHeap, VideoHeapPlacementTest, ::testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Freeing, merging, sharing ---

TEST_F(VideoHeapTest, FreeingBetweenTwoFreeNeighboursMergesAllThree) {
  Start();
  const FLATPTR a = MustAlloc(BU, 0x100), b = MustAlloc(BU, 0x200), c = MustAlloc(BU, 0x300);
  MustAlloc(BU, 0x40);  // keeps c off the free rest above
  ASSERT_EQ(VideoHeapFree(block_, a), VH_OK);
  ASSERT_EQ(VideoHeapFree(block_, c), VH_OK);
  const size_t spares = SpareNodes();
  ASSERT_EQ(VideoHeapFree(block_, b), VH_OK);
  HeapView v;
  ASSERT_TRUE(HeapHolds(block_, &v));
  ASSERT_EQ(v.free.size(), 2u);
  EXPECT_EQ(v.free[0]->fpStart, a);
  EXPECT_EQ(v.free[0]->fpEnd, c + 0x300 - 1);
  EXPECT_EQ(v.spare.size(), spares + 2) << "the freed node and the upper neighbour go spare";
}

TEST_F(VideoHeapTest, FreeByAnyAddressInsideFreesTheWholeRangeOnce) {
  Start();
  EXPECT_EQ(VideoHeapFree(block_, H0()), VH_NO_MEMORY) << "empty used list";
  const FLATPTR a = MustAlloc(BU, 0x100);
  MustAlloc(BU, 0x100);
  EXPECT_EQ(VideoHeapFree(block_, a + 0x100 + 0x100), VH_NO_MEMORY) << "free memory";
  EXPECT_EQ(VideoHeapFree(block_, block_->fpFrameBuffer), VH_NO_MEMORY) << "outside the heap";
  ASSERT_EQ(VideoHeapFree(block_, a + 0x80), VH_OK);
  HeapView v;
  ASSERT_TRUE(HeapHolds(block_, &v));
  ASSERT_EQ(v.free.size(), 2u);
  EXPECT_EQ(v.free[0]->fpStart, a);
  EXPECT_EQ(v.free[0]->fpEnd, a + 0xff);
  EXPECT_EQ(VideoHeapFree(block_, a), VH_NO_MEMORY) << "a second free finds nothing";
}

TEST_F(VideoHeapTest, SharedRangesCountTheirUsers) {
  Start();
  const DWORD tag = VHF_SHARE | 0x9 | 0x10000;
  FLATPTR first = 0, second = 0, other = 0;
  ASSERT_EQ(Alloc(tag, 4, 0x100, &first), VH_OK);
  ASSERT_EQ(Alloc(tag, 4, 0x999, &second), VH_OK) << "size does not matter to a share";
  ASSERT_EQ(Alloc(tag | 0x20000, 4, 0x100, &other), VH_OK);
  EXPECT_EQ(second, first);
  EXPECT_NE(other, first) << "another flags word is another range";
  const DWORD freeBytes = VideoHeapFreeBytes(block_);
  EXPECT_EQ(VideoHeapFree(block_, first), VH_STILL_SHARED);
  EXPECT_EQ(VideoHeapFreeBytes(block_), freeBytes);
  EXPECT_EQ(VideoHeapFree(block_, first), VH_OK);
  EXPECT_EQ(VideoHeapFreeBytes(block_), freeBytes + 0x100);
  EXPECT_EQ(VideoHeapFree(block_, first), VH_NO_MEMORY);
  EXPECT_EQ(VideoHeapAlloc(block_, nullptr), VH_BAD_REQUEST);
  EXPECT_TRUE(HeapHolds(block_));
}

TEST_F(VideoHeapTest, FreeBytesIgnoresAHeapOfOnlySmallRanges) {
  struct Case {
    DWORD holeA, holeB, expected;
  } cases[] = {{4000, 3000, 0}, {5000, 3000, 8000}, {0, 0, 0}};
  for (const Case& c : cases) {
    sim::World::Get().Reset();
    sim::FreshMachine();
    Start();
    // Fill the heap exactly, then open the two holes.
    const FLATPTR a = c.holeA ? MustAlloc(BU, c.holeA) : 0;
    if (c.holeA) MustAlloc(BU, 4);
    const FLATPTR b = c.holeB ? MustAlloc(BU, c.holeB) : 0;
    MustAlloc(BU, VideoHeapFreeBytes(block_));
    ASSERT_EQ(block_->videoHeap.freeList.dwIndex, HEAP_NO_NODE);
    if (a) {
      ASSERT_EQ(VideoHeapFree(block_, a), VH_OK);
    }
    if (b) {
      ASSERT_EQ(VideoHeapFree(block_, b), VH_OK);
    }
    EXPECT_EQ(VideoHeapFreeBytes(block_), c.expected) << c.holeA << " + " << c.holeB;
    FLATPTR none;
    if (!a) {
      EXPECT_EQ(Alloc(0, 4, 4, &none), VH_NO_MEMORY) << "nothing free";
    }
    EXPECT_TRUE(HeapHolds(block_));
  }
}

// --- Node pages ---

TEST_F(VideoHeapTest, ManySmallRangesGrowAPageAndFreeingReturnsIt) {
  Start();
  std::vector<FLATPTR> live;
  for (int i = 0; i < 150; ++i) live.push_back(MustAlloc(BU, 64));
  HeapView v;
  ASSERT_TRUE(HeapHolds(block_, &v));
  ASSERT_EQ(v.ring.size(), 2u);
  const HeapNodePage* page = v.ring[1];
  EXPECT_EQ(block_->videoHeap.firstPage.fpPrev, reinterpret_cast<FLATPTR>(page))
      << "chained before the first page";
  ASSERT_EQ(KernelMemoryCalls(KMEM_ALLOC), 1u);
  for (const sim::KernelCall& c : world().kernelCalls) {
    if (c.code != KD_IOCTL_MEMORY) continue;
    KernelMemoryRequest r;
    memcpy(&r, c.in.data(), sizeof r);
    EXPECT_EQ(r.dwSize, 24u);
    EXPECT_EQ(r.dwBytes, 4832u);
  }
  const DWORD handle = page->dwOwnHandle;
  const FLATPTR linear = page->fpOwn;

  std::reverse(live.begin(), live.end());
  for (FLATPTR a : live) ASSERT_EQ(VideoHeapFree(block_, a), VH_OK);
  ASSERT_TRUE(HeapHolds(block_, &v));
  EXPECT_EQ(v.ring.size(), 1u);
  EXPECT_TRUE(world().kernelMemory.empty());
  ASSERT_EQ(KernelMemoryCalls(KMEM_FREE), 1u);
  KernelMemoryRequest freed;
  memcpy(&freed, world().kernelCalls.back().in.data(), sizeof freed);
  EXPECT_EQ(freed.dwOp, KMEM_FREE);
  EXPECT_EQ(freed.dwHandle, handle);
  EXPECT_EQ(freed.fpLinear, linear);
  ASSERT_EQ(v.free.size(), 1u);
  EXPECT_EQ(v.free[0]->fpEnd - v.free[0]->fpStart, H1() - H0());
}

enum class Refusal { Fails, ReturnsZero };
void PrintTo(Refusal r, std::ostream* os) {
  *os << (r == Refusal::Fails ? "request fails" : "zero address");
}
class VideoHeapPageRefusalTest : public VideoHeapTest,
                                 public testing::WithParamInterface<Refusal> {};

TEST_P(VideoHeapPageRefusalTest, NoNewPageGivesNoMemoryAndRecoversLater) {
  Start();
  auto refuse = [&](bool on) {
    if (GetParam() == Refusal::Fails)
      world().failAllocations = on ? 1000 : 0;
    else
      world().allocReturnsZero = on;
  };
  std::vector<FLATPTR> live;
  for (int i = 0; i < 98; ++i) live.push_back(MustAlloc(BU, 16));  // one spare left
  refuse(true);
  live.push_back(MustAlloc(BU, 16));  // takes the last spare; its new page is refused
  EXPECT_EQ(block_->videoHeap.spareList.dwIndex, HEAP_NO_NODE);
  ASSERT_TRUE(HeapHolds(block_));
  FLATPTR a = 1;
  EXPECT_EQ(Alloc(BU, 4, 16, &a), VH_NO_MEMORY) << "a split needs a node";
  EXPECT_EQ(a, 0u);
  ASSERT_TRUE(HeapHolds(block_));
  // Freeing and exact fits need no node.
  ASSERT_EQ(VideoHeapFree(block_, live[50]), VH_OK);
  ASSERT_EQ(Alloc(BU, 4, 16, &a), VH_OK);
  EXPECT_EQ(a, live[50]);
  ASSERT_TRUE(HeapHolds(block_));
  refuse(false);
  ASSERT_EQ(Alloc(BU, 4, 16, &a), VH_OK);
  EXPECT_TRUE(InsideItsRange(block_, a, 16));
  EXPECT_EQ(world().kernelMemory.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(VideoHeap, VideoHeapPageRefusalTest,
                         testing::Values(Refusal::Fails, Refusal::ReturnsZero),
                         [](const testing::TestParamInfo<Refusal>& i) {
                           return i.param == Refusal::Fails ? "RequestFails" : "ZeroAddress";
                         });

TEST_F(VideoHeapTest, LinksToAPageThatIsNotThereFailInsteadOfHanging) {
  Start();
  const FLATPTR a = MustAlloc(BU, 0x100), b = MustAlloc(BU, 0x100);
  EXPECT_EQ(HeapNodeAt(block_, {77, 0}), nullptr);
  EXPECT_EQ(HeapFindPage(block_, 77), nullptr);

  // A free-list head naming a missing page.
  VideoHeapState& heap = block_->videoHeap;
  const HeapLink freeHead = heap.freeList;
  heap.freeList.dwPageId = 77;
  FLATPTR got = 1;
  EXPECT_EQ(Alloc(0, 4, 0x100, &got), VH_NO_MEMORY);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(VideoHeapFreeBytes(block_), 0u);
  heap.freeList = freeHead;

  // A used node whose next link names a missing page: the walk stops there.
  HeapNode* lowest = HeapNodeAt(block_, heap.usedList);
  ASSERT_NE(lowest, nullptr);
  const HeapLink next = lowest->next;
  lowest->next = {77, 3};
  EXPECT_EQ(VideoHeapFree(block_, b), VH_NO_MEMORY);
  lowest->next = next;
  EXPECT_TRUE(HeapHolds(block_));

  // A page ring that never comes back to the first page.
  HeapNodePage& first = heap.firstPage;
  HeapNodePage stray{};
  stray.dwPageId = 5;
  stray.fpNext = reinterpret_cast<FLATPTR>(&stray);
  const FLATPTR ringNext = first.fpNext;
  first.fpNext = reinterpret_cast<FLATPTR>(&stray);
  EXPECT_EQ(HeapFindPage(block_, 77), nullptr);
  EXPECT_EQ(HeapFindPage(block_, 5), &stray);
  first.fpNext = ringNext;
  EXPECT_EQ(VideoHeapFree(block_, a), VH_OK);
  EXPECT_EQ(VideoHeapFree(block_, b), VH_OK);
  EXPECT_TRUE(HeapHolds(block_));
}

// --- Random alloc/free ---

// splitmix64: fixed seed, same sequence on every machine.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  DWORD Below(DWORD n) { return static_cast<DWORD>(Next() % n); }
};

TEST_F(VideoHeapTest, RandomAllocFreeKeepsEveryInvariant) {
  Start();
  const FLATPTR fb = block_->fpFrameBuffer;
  const DWORD line = 640 * 2;
  struct Live {
    FLATPTR address;
    DWORD bytes, flags, users;
  };
  std::vector<Live> live;
  Rng rng{0x51ed};
  HeapView view;  // the heap as the last step left it
  ASSERT_TRUE(HeapHolds(block_, &view));
  size_t maxPages = 1, shares = 0, refusedPages = 0;
  constexpr int kSteps = 2400;
  static constexpr DWORD kAlign[] = {0, 1, 4, 6, 8, 12, 16, 64, 256, 4096};

  for (int step = 0; step < kSteps; ++step) {
    const bool filling = step < kSteps / 2;
    if (live.empty() || rng.Below(100) < (filling ? 70u : 30u)) {
      DWORD flags = 0;
      if (rng.Below(2)) flags |= VHF_BOTTOM_UP;
      if (rng.Below(10) < 3) flags |= VHF_FIRST_FIT;
      if (rng.Below(10) == 0) flags |= VHF_EXTRA_LINE;
      if (rng.Below(20) == 0) flags |= VHF_SHARE | (1 + rng.Below(3)) << 16;
      const DWORD align = kAlign[rng.Below(10)];
      const DWORD pick = rng.Below(100);
      const DWORD bytes = pick < 80   ? 1 + rng.Below(256)
                          : pick < 95 ? 257 + rng.Below(16384)
                                      : 1 + rng.Below(262144);
      const bool refuse = rng.Below(100) < 3;
      world().failAllocations = refuse ? 1 : 0;
      VideoHeapRequest r{sizeof r, flags, align, bytes, kUntouched};
      const uint64_t largestFree = view.LargestFree();
      const DWORD rc = VideoHeapAlloc(block_, &r);
      ASSERT_TRUE(HeapHolds(block_, &view)) << "after step " << step;
      refusedPages += refuse && world().failAllocations == 0;
      world().failAllocations = 0;

      const DWORD a = std::max<DWORD>(4, Round4(std::max<DWORD>(align, 1)));
      auto same =
          std::find_if(live.begin(), live.end(), [&](const Live& l) { return l.flags == flags; });
      if ((flags & VHF_SHARE) && same != live.end()) {
        ASSERT_EQ(rc, VH_OK) << step;
        ASSERT_EQ(r.fpResult, same->address) << step;
        ++same->users;
        ++shares;
      } else if (rc == VH_OK) {
        ASSERT_EQ(r.dwAlignment, a) << step;
        ASSERT_EQ((r.fpResult - fb) % a, 0u) << step;
        ASSERT_TRUE(InsideItsRange(view, r.fpResult, bytes)) << step;
        if (flags & VHF_EXTRA_LINE) {
          // The address is an aligned display-line boundary.
          bool onLine = false;
          for (uint64_t k = (r.fpResult - fb) / line; !onLine; --k) {
            const uint64_t boundary = fb + line * k;
            onLine = boundary + (a - (boundary - fb) % a) % a == r.fpResult;
            if (k == 0 || boundary + a <= r.fpResult) break;
          }
          ASSERT_TRUE(onLine) << step;
        }
        live.push_back({r.fpResult, bytes, flags, 1});
      } else {
        ASSERT_EQ(rc, VH_NO_MEMORY) << step;
        ASSERT_EQ(r.fpResult, 0u) << step;
        // Without a refused page, a failure means nothing could hold it.
        if (!refuse) {
          ASSERT_LT(largestFree, uint64_t{Round4(bytes)} + line + 2 * a + 8) << step;
        }
      }
    } else {
      const size_t i = rng.Below(static_cast<DWORD>(live.size()));
      Live& l = live[i];
      const DWORD rc = VideoHeapFree(block_, l.address + rng.Below(Round4(l.bytes)));
      ASSERT_EQ(rc, l.users > 1 ? VH_STILL_SHARED : VH_OK) << step;
      if (--l.users == 0) live.erase(live.begin() + i);
      ASSERT_TRUE(HeapHolds(block_, &view)) << "after step " << step;
    }
    maxPages = std::max(maxPages, view.ring.size());
  }
  EXPECT_GE(maxPages, 4u) << "the run should grow several node pages";
  EXPECT_GT(shares, 0u);
  EXPECT_GT(refusedPages, 0u) << "the run should meet a refused page";

  for (Live& l : live)
    while (l.users--)
      ASSERT_EQ(VideoHeapFree(block_, l.address), l.users ? VH_STILL_SHARED : VH_OK);
  HeapView v;
  ASSERT_TRUE(HeapHolds(block_, &v));
  EXPECT_TRUE(v.used.empty());
  ASSERT_EQ(v.free.size(), 1u);
  EXPECT_EQ(v.free[0]->fpStart, H0());
  EXPECT_EQ(v.free[0]->fpEnd, H1());
  // Every page came back, but for at most one fetched in advance and never used.
  ASSERT_LE(v.ring.size(), 2u);
  if (v.ring.size() == 2) {
    EXPECT_EQ(v.ring[1]->dwSpareCount, HEAP_NODES_PER_PAGE);
  }
  EXPECT_GE(KernelMemoryCalls(KMEM_FREE) + 1, KernelMemoryCalls(KMEM_ALLOC));
  EXPECT_GE(KernelMemoryCalls(KMEM_FREE), maxPages - 2);
}

}  // namespace
