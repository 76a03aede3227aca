// The two shared blocks the driver works on. The kernel driver owns them and
// the 16-bit display driver fills parts of them, so every offset and width
// below is a contract with those components (asserted at the end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddk/ddraw_hal.h"
#include "platform/win32/win32.h"

struct DriverBlock;
struct BoardBlock;

// --- Chip families, devices, pixel sizes ---
constexpr DWORD FAMILY_1 = 1;
constexpr DWORD FAMILY_4 = 4;
constexpr DWORD FAMILY_10 = 10;

constexpr DWORD PSIZE_8BPP = 0;
constexpr DWORD PSIZE_16BPP = 1;
constexpr DWORD PSIZE_32BPP = 2;
constexpr DWORD PSIZE_4BPP = 3;
constexpr DWORD PSIZE_24BPP = 4;
constexpr DWORD PSIZE_COUNT = 5;

constexpr DWORD DCAPS_AGP = 0x200;

// --- Board flags (BoardBlock.dwFlags) ---
constexpr DWORD BF_FIFO_DISCONNECT = 0x1;
constexpr DWORD BF_DMA_LIMITED = 0x4;
constexpr DWORD BF_DRIVER_BUSY = 0x10;
constexpr DWORD BF_ALT_CONTROL = 0x100;
constexpr DWORD BF_FLIP_DONE = 0x10000;
constexpr DWORD BF_FLIP_IRQ = 0x20000;

constexpr DWORD BOPT_NO_VBLANK_WAIT = 0x200;
constexpr DWORD BOPT_VBLANK_MASK = 0x600;

// --- DMA ---
constexpr DWORD DMAF_IDLE = 0x2;
constexpr DWORD DMAF_IRQ_QUEUE = 0x8;

constexpr DWORD PATH_DMA = 1;
constexpr DWORD PATH_FIFO = 2;
constexpr DWORD PATH_RESET = 0xff;

constexpr DWORD SBS_FREE = 0;
constexpr DWORD SBS_HANDED_OUT = 1;
constexpr DWORD SBS_QUEUED = 2;
constexpr DWORD SBS_STARTED = 3;

constexpr DWORD MAX_SUB_BUFFERS = 32;
constexpr DWORD MAX_DMA_BUFFERS = 10;
constexpr DWORD DMA_QUEUE_SLOTS = 34;

constexpr DWORD LOADED_NONE = 0;
constexpr DWORD LOADED_2D = 1;

// --- Hardware contexts ---
constexpr DWORD HWCTX_TEMPLATE_CLIENT = 2;
constexpr DWORD HWCTX_DIRECTDRAW = 5;
constexpr DWORD HWCTX_NONE = 0xffff;
constexpr DWORD CTXT_NOSAVE = 2;
constexpr DWORD CTXT_CLIENT = 3;

// The DMA start hook in DriverBlock.pfnSubmitSubBuffer.
using PFN_SUBMIT_SUB_BUFFER = DWORD(WINAPI*)(DriverBlock* block, DWORD contextId, DWORD dwords,
                                             DWORD physical, FLATPTR linearStart, DWORD reserved);

struct SubBufferEntry {
  DWORD dwPhysical;
  FLATPTR fpStart;
  FLATPTR fpEnd;
  volatile DWORD dwStatus;
};
static_assert(sizeof(SubBufferEntry) == 16);

// Smallest sub-buffer that holds the largest reservation any writer makes
// before its next room test.
constexpr DWORD MIN_SUB_BUFFER_BYTES = 0x320;

// One page of the hardware-context table (32 slots); the data bytes of the
// slots follow the header inside the same page.
struct ContextPage {
  ContextPage* lpNext;
  WORD wReserved4;
  WORD wSlotsUsed;
  WORD wSlotsLive;
  WORD wNextData;
  WORD wFreeBytes;
  WORD awDataOffset[32];
  int16_t asDataSize[32];
  WORD awTemplate[32];
  WORD awSubBuffers[32];
  WORD awType[32];
  WORD awExtra[32];
};
static_assert(offsetof(ContextPage, wSlotsUsed) == 0x06);
static_assert(offsetof(ContextPage, wSlotsLive) == 0x08);
static_assert(offsetof(ContextPage, wNextData) == 0x0a);
static_assert(offsetof(ContextPage, wFreeBytes) == 0x0c);
static_assert(offsetof(ContextPage, awDataOffset) == 0x0e);
static_assert(offsetof(ContextPage, asDataSize) == 0x4e);
static_assert(offsetof(ContextPage, awTemplate) == 0x8e);
static_assert(offsetof(ContextPage, awSubBuffers) == 0xce);
static_assert(offsetof(ContextPage, awType) == 0x10e);
static_assert(offsetof(ContextPage, awExtra) == 0x14e);
constexpr DWORD CONTEXT_PAGE_HEADER = 0x18e;

struct SizeWords {
  DWORD dwPitchCode;
  DWORD dwReadMode;
};

// The overlay's rectangles, in the order the display side reads them.
struct OverlayRect {
  LONG left, right, top, bottom;
};
static_assert(sizeof(OverlayRect) == 16);

struct OverlayState {
  DWORD bOverlayShown;
  OverlayRect rcOverlayDest;
  OverlayRect rcOverlaySrc;
  void* lpOverlayDest;
  void* lpOverlaySurface;
  DWORD dwOverlayDestKey;
  DWORD dwOverlaySrcKey;
  void* lpOverlayClipList;
  DWORD dwOverlayClipListSize;
  LONG lOverlayCaptureCountdown;
  DWORD bOverlayFlipped;
  DWORD bOverlayUpdated;
  FLATPTR fpOverlayScratch;
  DWORD dwOverlayScratchPitch;
};
static_assert(sizeof(OverlayState) == 80);

// The video port's state (one port per display).
struct VideoPortState {
  DWORD dwReserved0;
  DWORD dwBufferCount;         // autoflip buffers in use (1..3)
  void* lpBufferSurface[3];    // local surface records of buffers 0..2
  FLATPTR fpBufferAddress[3];  // their start addresses (last line when mirrored up-down)
  DWORD dwPolarity;            // connection polarity code 0..3
  DWORD dwReserved1[2];
  DWORD dwFieldHeight;
  DWORD dwFieldWidth;
  DWORD dwCurrentBuffer;  // the buffer handed to the port (VpCurrentBuffer)
  DWORD bRunning;
  DWORD hKernelPort;   // the kernel driver's video-port service, 0 none
  DWORD bResample;     // the next activity check takes a fresh sample
  DWORD dwSampleLine;  // VpLine, VpHwBuffer and FreeRunCounter at the last sample
  DWORD dwSampleBuffer;
  DWORD dwSampleTime;
  DWORD dwStallCount;  // consecutive checks that saw no progress
  DWORD bPortOpen;
};
static_assert(sizeof(VideoPortState) == 88);
static_assert(offsetof(VideoPortState, lpBufferSurface) == 0x08);
static_assert(offsetof(VideoPortState, fpBufferAddress) == 0x14);
static_assert(offsetof(VideoPortState, dwPolarity) == 0x20);
static_assert(offsetof(VideoPortState, dwFieldHeight) == 0x2c);
static_assert(offsetof(VideoPortState, dwCurrentBuffer) == 0x34);
static_assert(offsetof(VideoPortState, bRunning) == 0x38);
static_assert(offsetof(VideoPortState, hKernelPort) == 0x3c);
static_assert(offsetof(VideoPortState, dwStallCount) == 0x50);
static_assert(offsetof(VideoPortState, bPortOpen) == 0x54);

// --- Video-memory heap (core/videoheap.h) ---
// Nodes are named by (page id, index) so that every process, whatever its
// mapping of the pages, resolves the same links.
constexpr DWORD HEAP_NO_NODE = 0xffffffff;  // index of an empty list head
constexpr DWORD HEAP_NODES_PER_PAGE = 100;

constexpr DWORD HNS_SPARE = 0;
constexpr DWORD HNS_USED = 1;
constexpr DWORD HNS_FREE = 2;
constexpr DWORD HNS_UNLINKED = 3;

struct HeapLink {
  DWORD dwPageId;
  DWORD dwIndex;  // HEAP_NO_NODE: none
};
static_assert(sizeof(HeapLink) == 8);

struct HeapNode {
  DWORD dwState;  // HNS_*
  HeapLink prev;  // in the node's list
  HeapLink next;
  DWORD dwIndex;  // own index in its page
  DWORD dwPageId;
  FLATPTR fpStart;    // first address of the range
  FLATPTR fpEnd;      // last address (inclusive)
  DWORD dwFlags;      // the allocation's request flags, the sharing tag
  FLATPTR fpAddress;  // what the caller was given
  DWORD dwShareCount;
};
static_assert(sizeof(HeapNode) == 48);
static_assert(offsetof(HeapNode, prev) == 0x04);
static_assert(offsetof(HeapNode, next) == 0x0c);
static_assert(offsetof(HeapNode, dwIndex) == 0x14);
static_assert(offsetof(HeapNode, dwPageId) == 0x18);
static_assert(offsetof(HeapNode, fpStart) == 0x1c);
static_assert(offsetof(HeapNode, fpEnd) == 0x20);
static_assert(offsetof(HeapNode, dwFlags) == 0x24);
static_assert(offsetof(HeapNode, fpAddress) == 0x28);
static_assert(offsetof(HeapNode, dwShareCount) == 0x2c);

// A node page; the pages form a ring that starts and ends at the first page.
struct HeapNodePage {
  DWORD dwNextHandle;  // kernel-memory handle of the next page
  FLATPTR fpNext;
  DWORD dwPrevHandle;
  FLATPTR fpPrev;
  DWORD dwOwnHandle;  // given back on free
  FLATPTR fpOwn;
  DWORD dwPageId;
  DWORD dwSpareCount;  // this page's nodes on the spare list (not kept for the first page)
  HeapNode nodes[HEAP_NODES_PER_PAGE];
};
static_assert(sizeof(HeapNodePage) == 4832);
static_assert(offsetof(HeapNodePage, fpNext) == 0x04);
static_assert(offsetof(HeapNodePage, dwPrevHandle) == 0x08);
static_assert(offsetof(HeapNodePage, fpPrev) == 0x0c);
static_assert(offsetof(HeapNodePage, dwOwnHandle) == 0x10);
static_assert(offsetof(HeapNodePage, fpOwn) == 0x14);
static_assert(offsetof(HeapNodePage, dwPageId) == 0x18);
static_assert(offsetof(HeapNodePage, dwSpareCount) == 0x1c);
static_assert(offsetof(HeapNodePage, nodes) == 0x20);

// Video-memory heap state inside the DriverBlock.
struct VideoHeapState {
  DWORD dwNextPageId;
  HeapNodePage firstPage;
  HeapLink spareList;  // unordered
  HeapLink freeList;   // address order, head at the lowest start
  HeapLink usedList;   // address order, head at the lowest start
};
static_assert(sizeof(VideoHeapState) == 0x12fc);
static_assert(offsetof(VideoHeapState, firstPage) == 0x04);
static_assert(offsetof(VideoHeapState, spareList) == 0x12e4);
static_assert(offsetof(VideoHeapState, freeList) == 0x12ec);
static_assert(offsetof(VideoHeapState, usedList) == 0x12f4);

struct DmaBufferRecord {
  DWORD dwSize;
  DWORD dwPhysical;
  FLATPTR fpLinear;
};

struct DriverBlock {
  uint8_t* lpRegisterWindowIn;                  // 0x0000
  DWORD _r0004[2];                              // 0x0004
  DWORD dwKernelDeviceId;                       // 0x000c
  FLATPTR fpFrameBuffer;                        // 0x0010
  FLATPTR fpLocalBuffer;                        // 0x0014
  DWORD dwScreenWidth;                          // 0x0018
  DWORD dwScreenHeight;                         // 0x001c
  DWORD dwExtentWidth;                          // 0x0020
  DWORD dwExtentHeight;                         // 0x0024
  DWORD adwPartialProducts[257];                // 0x0028
  DWORD dwConfig2D;                             // 0x042c
  DWORD _r0430;                                 // 0x0430
  DWORD dwPhysMemMB;                            // 0x0434
  DWORD _r0438;                                 // 0x0438
  DWORD dwPixelSizeCode;                        // 0x043c
  DWORD dwPixelShift;                           // 0x0440
  DWORD dwPixelMask;                            // 0x0444
  DWORD dwModeSignature;                        // 0x0448
  DWORD bRebuildModeState;                      // 0x044c
  DWORD bRebuildModeStateInit;                  // 0x0450
  DWORD _r0454;                                 // 0x0454
  DWORD bSurfacesChanged;                       // 0x0458
  DWORD bRectAlloc;                             // 0x045c
  DWORD _r0460[2];                              // 0x0460
  DWORD bLowResFlipMode;                        // 0x0468
  DWORD dwUseCount;                             // 0x046c
  DWORD bAntialiasCaps;                         // 0x0470
  DWORD dwLowResFlipCount;                      // 0x0474
  DWORD _r0478;                                 // 0x0478
  DWORD dwCurPitchCode;                         // 0x047c
  DWORD dwCurPixelSizeCode;                     // 0x0480
  DWORD bTargetsMoved;                          // 0x0484
  DWORD dwModeChangeCount;                      // 0x0488
  SizeWords aSizeWords[PSIZE_COUNT];            // 0x048c
  DWORD dwDrawCmdFill;                          // 0x04b4
  DWORD dwDrawCmdCopy;                          // 0x04b8
  DWORD dwDrawCmdClear;                         // 0x04bc
  DWORD _r04c0;                                 // 0x04c0
  DWORD dwLocalBufferShift;                     // 0x04c4
  DDPIXELFORMAT ddpfDisplay;                    // 0x04c8
  BoardBlock* lpBoard;                          // 0x04e8
  uint8_t* lpRegisterWindow;                    // 0x04ec
  DWORD dwDisplayCaps;                          // 0x04f0
  DWORD bFilterStretch;                         // 0x04f4
  OverlayState overlay;                         // 0x04f8
  LONG lBrightness;                             // 0x0548
  LONG lContrast;                               // 0x054c
  LONG lGamma;                                  // 0x0550
  void* lpScratchIndices;                       // 0x0554
  DWORD dwScratchIndicesCapacity;               // 0x0558
  void* lpScratchVertices;                      // 0x055c
  DWORD dwScratchVerticesCapacity;              // 0x0560
  PFN_SUBMIT_SUB_BUFFER pfnSubmitSubBuffer;     // 0x0564
  LONG lDmaBufferIndex;                         // 0x0568
  DWORD dwSubBufferLimit;                       // 0x056c
  DWORD dwSubBufferDwords;                      // 0x0570
  DWORD _r0574;                                 // 0x0574
  DmaBufferRecord dmaBuffer;                    // 0x0578
  DWORD _r0584;                                 // 0x0584
  DWORD bNo2DDma;                               // 0x0588
  DWORD hModule;                                // 0x058c
  DDHAL_DDCALLBACKS ddCallbacks;                // 0x0590
  DDHAL_DDSURFACECALLBACKS ddSurfaceCallbacks;  // 0x05c0
  void* lpD3DHalOut[3];                         // 0x0600
  BYTE ddsdTextureFormats[15][108];             // 0x060c
  DWORD dwDXVersion;                            // 0x0c60
  DDRAWI_DIRECTDRAW_GBL* lpDDGlobal;            // 0x0c64
  DWORD d3dHalMemory[6];                        // 0x0c68
  void* lpSys16Lock;                            // 0x0c80
  DWORD bLockRefused;                           // 0x0c84
  VideoHeapState videoHeap;                     // 0x0c88
  FLATPTR fpHeapStart[2];                       // 0x1f84: first and last (inclusive)
  LONG lClientDmaBuffer;                        // 0x1f8c
  DWORD dwClientSubBufferMask;                  // 0x1f90
  DWORD dwClientSubBufferKB;                    // 0x1f94
  FLATPTR fpAgpWindow;                          // 0x1f98
  DWORD dwAgpWindowDev;                         // 0x1f9c
  FLATPTR fpGARTLin;                            // 0x1fa0
  DWORD fpGARTDev;                              // 0x1fa4
  VideoPortState videoPort;                     // 0x1fa8
  DDHALINFO ddHalInfo;                          // 0x2000
};

struct BoardBlock {
  DWORD _r0000[10];                            // 0x0000
  volatile DWORD dwFlags;                      // 0x0028
  DWORD _r002c;                                // 0x002c
  DWORD dwFrameBufferSize;                     // 0x0030
  DWORD dwLocalBufferSize;                     // 0x0034
  DWORD _r0038[5];                             // 0x0038
  DWORD dwDisplayOptions;                      // 0x004c
  DWORD _r0050;                                // 0x0050
  DWORD dwInfo54;                              // 0x0054
  DWORD _r0058[2];                             // 0x0058
  DWORD bLockAllowed;                          // 0x0060
  BYTE bInfo64;                                // 0x0064
  BYTE _r0065;                                 // 0x0065
  WORD wRefreshRate;                           // 0x0066
  DWORD dwLockState;                           // 0x0068
  DWORD bUseDci;                               // 0x006c
  DWORD bPrimary;                              // 0x0070
  DWORD _r0074[13];                            // 0x0074
  DWORD dwDeviceId;                            // 0x00a8
  DWORD dwChipRevision;                        // 0x00ac
  DWORD dwChipFamily;                          // 0x00b0
  DWORD adwInfoB4[4];                          // 0x00b4
  volatile DWORD dwDmaFlags;                   // 0x00c4
  DWORD _r00c8[9];                             // 0x00c8
  DWORD dwStreamFlipPos;                       // 0x00ec
  DWORD _r00f0[9];                             // 0x00f0
  DWORD bStreamFlip;                           // 0x0114
  DWORD _r0118[2];                             // 0x0118
  DWORD dwStreamCount;                         // 0x0120
  DWORD adwVideoPortWords[3];                  // 0x0124
  DWORD _r0130[24];                            // 0x0130
  DWORD dwAutoflipMode;                        // 0x0190
  DWORD _r0194;                                // 0x0194
  DWORD dwAutoupdateMode;                      // 0x0198
  DWORD _r019c;                                // 0x019c
  DWORD dwAutoflipCountdown;                   // 0x01a0
  DWORD dwAutoupdateCountdown;                 // 0x01a4
  DWORD bOverlayActive;                        // 0x01a8
  LONG rcOverlayDest[4];                       // 0x01ac: left, right, top, bottom
  DWORD bOverlayKeyed;                         // 0x01bc
  DWORD dwOverlayKeyBgr;                       // 0x01c0
  DWORD dwOverlayKeyPixel;                     // 0x01c4
  DWORD dwOverlayKeyPadMask;                   // 0x01c8
  DWORD dwDmaBufferSize;                       // 0x01cc
  DWORD adwDmaBufferPhys[MAX_DMA_BUFFERS];     // 0x01d0
  FLATPTR afpDmaBuffer[MAX_DMA_BUFFERS];       // 0x01f8
  WORD wDmaBufferCount;                        // 0x0220
  volatile WORD wDmaBufferInUse;               // 0x0222
  DWORD _r0224[12];                            // 0x0224
  volatile DWORD pendingDma[4];                // 0x0254: {address, count}, then the next pair
  DWORD _r0264[2];                             // 0x0264
  DWORD dwCommandPath;                         // 0x026c
  DWORD dwCurSubBuffer;                        // 0x0270
  DWORD dwSubBufferCount;                      // 0x0274
  SubBufferEntry subBuffers[MAX_SUB_BUFFERS];  // 0x0278
  DWORD* pWrite;                               // 0x0478
  DWORD dwLoadedState;                         // 0x047c
  DWORD _r0480;                                // 0x0480
  DWORD dwQueueHead;                           // 0x0484
  volatile DWORD dwQueueTail;                  // 0x0488
  DWORD dwQueueLength;                         // 0x048c
  DWORD _r0490;                                // 0x0490
  DWORD adwQueueAddress[DMA_QUEUE_SLOTS];      // 0x0494
  DWORD adwQueueCount[DMA_QUEUE_SLOTS];        // 0x051c
  DWORD adwQueueBypass[4][DMA_QUEUE_SLOTS];    // 0x05a4, 0x062c, 0x06b4, 0x073c
  DWORD _r07c4[2];                             // 0x07c4
  DWORD dwVpFieldBits;                         // 0x07cc
  DWORD _r07d0;                                // 0x07d0
  ContextPage* lpContextPages;                 // 0x07d4
  DWORD _r07d8;                                // 0x07d8
  DWORD dwCurrentContext;                      // 0x07dc
  DWORD _r07e0[262];                           // 0x07e0
  DWORD bDciRefused;                           // 0x0bf8
  DWORD _r0bfc[3];                             // 0x0bfc
  char szRegistryKey[64];                      // 0x0c08
};

// --- Layout contract ---
#define QOVA_AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f)
QOVA_AT(DriverBlock, lpRegisterWindowIn, 0x0000);
QOVA_AT(DriverBlock, dwKernelDeviceId, 0x000c);
QOVA_AT(DriverBlock, fpFrameBuffer, 0x0010);
QOVA_AT(DriverBlock, fpLocalBuffer, 0x0014);
QOVA_AT(DriverBlock, dwScreenWidth, 0x0018);
QOVA_AT(DriverBlock, dwScreenHeight, 0x001c);
QOVA_AT(DriverBlock, dwExtentWidth, 0x0020);
QOVA_AT(DriverBlock, dwExtentHeight, 0x0024);
QOVA_AT(DriverBlock, adwPartialProducts, 0x0028);
QOVA_AT(DriverBlock, dwConfig2D, 0x042c);
QOVA_AT(DriverBlock, dwPhysMemMB, 0x0434);
QOVA_AT(DriverBlock, dwPixelSizeCode, 0x043c);
QOVA_AT(DriverBlock, dwPixelShift, 0x0440);
QOVA_AT(DriverBlock, dwPixelMask, 0x0444);
QOVA_AT(DriverBlock, dwModeSignature, 0x0448);
QOVA_AT(DriverBlock, bRebuildModeState, 0x044c);
QOVA_AT(DriverBlock, bRebuildModeStateInit, 0x0450);
QOVA_AT(DriverBlock, bSurfacesChanged, 0x0458);
QOVA_AT(DriverBlock, bRectAlloc, 0x045c);
QOVA_AT(DriverBlock, bLowResFlipMode, 0x0468);
QOVA_AT(DriverBlock, dwUseCount, 0x046c);
QOVA_AT(DriverBlock, bAntialiasCaps, 0x0470);
QOVA_AT(DriverBlock, dwLowResFlipCount, 0x0474);
QOVA_AT(DriverBlock, dwCurPitchCode, 0x047c);
QOVA_AT(DriverBlock, dwCurPixelSizeCode, 0x0480);
QOVA_AT(DriverBlock, bTargetsMoved, 0x0484);
QOVA_AT(DriverBlock, dwModeChangeCount, 0x0488);
QOVA_AT(DriverBlock, aSizeWords, 0x048c);
QOVA_AT(DriverBlock, dwDrawCmdFill, 0x04b4);
QOVA_AT(DriverBlock, dwDrawCmdCopy, 0x04b8);
QOVA_AT(DriverBlock, dwDrawCmdClear, 0x04bc);
QOVA_AT(DriverBlock, dwLocalBufferShift, 0x04c4);
QOVA_AT(DriverBlock, ddpfDisplay, 0x04c8);
QOVA_AT(DriverBlock, ddpfDisplay.dwRGBBitCount, 0x04d4);
QOVA_AT(DriverBlock, ddpfDisplay.dwRBitMask, 0x04d8);
QOVA_AT(DriverBlock, lpBoard, 0x04e8);
QOVA_AT(DriverBlock, lpRegisterWindow, 0x04ec);
QOVA_AT(DriverBlock, dwDisplayCaps, 0x04f0);
QOVA_AT(DriverBlock, bFilterStretch, 0x04f4);
QOVA_AT(DriverBlock, overlay.bOverlayShown, 0x04f8);
QOVA_AT(DriverBlock, overlay.rcOverlayDest, 0x04fc);
QOVA_AT(DriverBlock, overlay.rcOverlaySrc, 0x050c);
QOVA_AT(DriverBlock, overlay.lpOverlayDest, 0x051c);
QOVA_AT(DriverBlock, overlay.lpOverlaySurface, 0x0520);
QOVA_AT(DriverBlock, overlay.dwOverlayDestKey, 0x0524);
QOVA_AT(DriverBlock, overlay.dwOverlaySrcKey, 0x0528);
QOVA_AT(DriverBlock, overlay.lpOverlayClipList, 0x052c);
QOVA_AT(DriverBlock, overlay.dwOverlayClipListSize, 0x0530);
QOVA_AT(DriverBlock, overlay.lOverlayCaptureCountdown, 0x0534);
QOVA_AT(DriverBlock, overlay.bOverlayFlipped, 0x0538);
QOVA_AT(DriverBlock, overlay.bOverlayUpdated, 0x053c);
QOVA_AT(DriverBlock, overlay.fpOverlayScratch, 0x0540);
QOVA_AT(DriverBlock, overlay.dwOverlayScratchPitch, 0x0544);
QOVA_AT(DriverBlock, lBrightness, 0x0548);
QOVA_AT(DriverBlock, lContrast, 0x054c);
QOVA_AT(DriverBlock, lGamma, 0x0550);
QOVA_AT(DriverBlock, lpScratchIndices, 0x0554);
QOVA_AT(DriverBlock, dwScratchIndicesCapacity, 0x0558);
QOVA_AT(DriverBlock, lpScratchVertices, 0x055c);
QOVA_AT(DriverBlock, dwScratchVerticesCapacity, 0x0560);
QOVA_AT(DriverBlock, pfnSubmitSubBuffer, 0x0564);
QOVA_AT(DriverBlock, lDmaBufferIndex, 0x0568);
QOVA_AT(DriverBlock, dwSubBufferLimit, 0x056c);
QOVA_AT(DriverBlock, dwSubBufferDwords, 0x0570);
QOVA_AT(DriverBlock, dmaBuffer, 0x0578);
QOVA_AT(DriverBlock, dmaBuffer.dwPhysical, 0x057c);
QOVA_AT(DriverBlock, dmaBuffer.fpLinear, 0x0580);
QOVA_AT(DriverBlock, bNo2DDma, 0x0588);
QOVA_AT(DriverBlock, hModule, 0x058c);
QOVA_AT(DriverBlock, ddCallbacks, 0x0590);
QOVA_AT(DriverBlock, ddSurfaceCallbacks, 0x05c0);
QOVA_AT(DriverBlock, lpD3DHalOut, 0x0600);
QOVA_AT(DriverBlock, ddsdTextureFormats, 0x060c);
QOVA_AT(DriverBlock, dwDXVersion, 0x0c60);
QOVA_AT(DriverBlock, lpDDGlobal, 0x0c64);
QOVA_AT(DriverBlock, d3dHalMemory, 0x0c68);
QOVA_AT(DriverBlock, lpSys16Lock, 0x0c80);
QOVA_AT(DriverBlock, bLockRefused, 0x0c84);
QOVA_AT(DriverBlock, videoHeap, 0x0c88);
QOVA_AT(DriverBlock, videoHeap.firstPage, 0x0c8c);
QOVA_AT(DriverBlock, videoHeap.spareList, 0x1f6c);
QOVA_AT(DriverBlock, videoHeap.freeList, 0x1f74);
QOVA_AT(DriverBlock, videoHeap.usedList, 0x1f7c);
QOVA_AT(DriverBlock, fpHeapStart, 0x1f84);
QOVA_AT(DriverBlock, lClientDmaBuffer, 0x1f8c);
QOVA_AT(DriverBlock, dwClientSubBufferMask, 0x1f90);
QOVA_AT(DriverBlock, dwClientSubBufferKB, 0x1f94);
QOVA_AT(DriverBlock, fpAgpWindow, 0x1f98);
QOVA_AT(DriverBlock, dwAgpWindowDev, 0x1f9c);
QOVA_AT(DriverBlock, fpGARTLin, 0x1fa0);
QOVA_AT(DriverBlock, fpGARTDev, 0x1fa4);
QOVA_AT(DriverBlock, videoPort, 0x1fa8);
QOVA_AT(DriverBlock, videoPort.bRunning, 0x1fe0);
QOVA_AT(DriverBlock, videoPort.bPortOpen, 0x1ffc);
QOVA_AT(DriverBlock, ddHalInfo, 0x2000);
static_assert(sizeof(DriverBlock) == 0x2000 + 460);

QOVA_AT(BoardBlock, dwFlags, 0x0028);
QOVA_AT(BoardBlock, dwFrameBufferSize, 0x0030);
QOVA_AT(BoardBlock, dwLocalBufferSize, 0x0034);
QOVA_AT(BoardBlock, dwDisplayOptions, 0x004c);
QOVA_AT(BoardBlock, dwInfo54, 0x0054);
QOVA_AT(BoardBlock, bLockAllowed, 0x0060);
QOVA_AT(BoardBlock, bInfo64, 0x0064);
QOVA_AT(BoardBlock, wRefreshRate, 0x0066);
QOVA_AT(BoardBlock, dwLockState, 0x0068);
QOVA_AT(BoardBlock, bUseDci, 0x006c);
QOVA_AT(BoardBlock, bPrimary, 0x0070);
QOVA_AT(BoardBlock, dwDeviceId, 0x00a8);
QOVA_AT(BoardBlock, dwChipRevision, 0x00ac);
QOVA_AT(BoardBlock, dwChipFamily, 0x00b0);
QOVA_AT(BoardBlock, adwInfoB4, 0x00b4);
QOVA_AT(BoardBlock, dwDmaFlags, 0x00c4);
QOVA_AT(BoardBlock, dwStreamFlipPos, 0x00ec);
QOVA_AT(BoardBlock, bStreamFlip, 0x0114);
QOVA_AT(BoardBlock, dwStreamCount, 0x0120);
QOVA_AT(BoardBlock, adwVideoPortWords, 0x0124);
QOVA_AT(BoardBlock, dwAutoflipMode, 0x0190);
QOVA_AT(BoardBlock, dwAutoupdateMode, 0x0198);
QOVA_AT(BoardBlock, dwAutoflipCountdown, 0x01a0);
QOVA_AT(BoardBlock, dwAutoupdateCountdown, 0x01a4);
QOVA_AT(BoardBlock, bOverlayActive, 0x01a8);
QOVA_AT(BoardBlock, rcOverlayDest, 0x01ac);
QOVA_AT(BoardBlock, bOverlayKeyed, 0x01bc);
QOVA_AT(BoardBlock, dwOverlayKeyBgr, 0x01c0);
QOVA_AT(BoardBlock, dwOverlayKeyPixel, 0x01c4);
QOVA_AT(BoardBlock, dwOverlayKeyPadMask, 0x01c8);
QOVA_AT(BoardBlock, dwDmaBufferSize, 0x01cc);
QOVA_AT(BoardBlock, adwDmaBufferPhys, 0x01d0);
QOVA_AT(BoardBlock, afpDmaBuffer, 0x01f8);
QOVA_AT(BoardBlock, wDmaBufferCount, 0x0220);
QOVA_AT(BoardBlock, wDmaBufferInUse, 0x0222);
QOVA_AT(BoardBlock, pendingDma, 0x0254);
QOVA_AT(BoardBlock, dwCommandPath, 0x026c);
QOVA_AT(BoardBlock, dwCurSubBuffer, 0x0270);
QOVA_AT(BoardBlock, dwSubBufferCount, 0x0274);
QOVA_AT(BoardBlock, subBuffers, 0x0278);
QOVA_AT(BoardBlock, pWrite, 0x0478);
QOVA_AT(BoardBlock, dwLoadedState, 0x047c);
QOVA_AT(BoardBlock, dwQueueHead, 0x0484);
QOVA_AT(BoardBlock, dwQueueTail, 0x0488);
QOVA_AT(BoardBlock, dwQueueLength, 0x048c);
QOVA_AT(BoardBlock, adwQueueAddress, 0x0494);
QOVA_AT(BoardBlock, adwQueueCount, 0x051c);
QOVA_AT(BoardBlock, adwQueueBypass[0], 0x05a4);
QOVA_AT(BoardBlock, adwQueueBypass[1], 0x062c);
QOVA_AT(BoardBlock, adwQueueBypass[2], 0x06b4);
QOVA_AT(BoardBlock, adwQueueBypass[3], 0x073c);
QOVA_AT(BoardBlock, dwVpFieldBits, 0x07cc);
QOVA_AT(BoardBlock, lpContextPages, 0x07d4);
QOVA_AT(BoardBlock, dwCurrentContext, 0x07dc);
QOVA_AT(BoardBlock, bDciRefused, 0x0bf8);
QOVA_AT(BoardBlock, szRegistryKey, 0x0c08);
#undef QOVA_AT

inline bool IsDevice9(const BoardBlock* board) {
  return board->dwDeviceId == 9 || board->dwDeviceId == 0x3d07;
}
inline bool IsDevice4(const BoardBlock* board) {
  return board->dwDeviceId == 4 || board->dwDeviceId == 0x3d04;
}

// The block a caller means: its own, or the primary one when it passes 0.
DriverBlock* ResolveBlock(DriverBlock* block);
