// Family-10 triangles: three bursts of a whole vertex each, then
// StartTriangle. Execute-buffer triangles go this way, and DrawPrimitive
// lists do when the chip has no memory to fetch their arrays from.
//
// Word budget per triangle: 3 x 9 vertex words, the flat colour 2,
// StartTriangle 2 = 31 dwords, in a room of 0x100 bytes.
#include <algorithm>
#include <cstring>

#include "core/dma.h"
#include "core/globals.h"
#include "render/setup/family10/renderers.h"
#include "render/setup/protocol.h"

namespace {

constexpr DWORD TRIANGLE10_ROOM = 0x100;
// S, T, Q, X, Y, Z, VertexColour, Reg0x23fVertexExtra: a D3DTLVERTEX's
// tu, tv, rhw, sx, sy, sz, color, specular.
constexpr DWORD SLOT_VERTEX10 = 0xdc07;
static_assert(BurstTag(SlotGroup(1), SLOT_VERTEX10) == 0xdc078240);

inline void SendVertex10(CommandWriter& cmd, DWORD slot, const D3DTLVERTEX& v) {
  cmd.Burst(SlotGroup(slot), SLOT_VERTEX10);
  DWORD* p = cmd.Take(8);
  p[0] = Bits(v.tu);
  p[1] = Bits(v.tv);
  p[2] = Bits(v.rhw);
  p[3] = Bits(v.sx);
  p[4] = Bits(v.sy);
  p[5] = Bits(v.sz);
  p[6] = v.color;
  p[7] = v.specular;
}

inline void SendTriangle10(CommandWriter& cmd, DWORD w, bool gouraud, const D3DTLVERTEX& a,
                           const D3DTLVERTEX& b, const D3DTLVERTEX& c) {
  cmd.Reserve<TRIANGLE10_ROOM>();
  cmd.Charge(27);
  SendVertex10(cmd, 0, a);
  SendVertex10(cmd, 1, b);
  SendVertex10(cmd, 2, c);
  if (!gouraud) {
    cmd.Charge(1);
    cmd.Write(reg::FlatColour, FlatColourWord(a.color));
  }
  cmd.Write(reg::StartTriangle, w);  // covered by the vertex charge
  cmd.Commit();
}

// --- The vertex-array fetch ---

// The vertex-slot register each dword of a fetched vertex feeds.
constexpr DWORD kFetchRoute[8] = {reg::VertexX,      reg::VertexY,
                                  reg::VertexZ,      reg::Reg0x23dVertexRhw,
                                  reg::VertexColour, reg::Reg0x23fVertexExtra,
                                  reg::VertexS,      reg::VertexT};

// The board's fetch memory: its entry, claimed (a kernel DMA buffer that
// holds at least one slot) at the first use; nullptr when none can be had.
ArrayFetchMemory* FetchMemoryFor(DriverBlock* block) {
  BoardBlock* board = block->lpBoard;
  ArrayFetchMemory* free = nullptr;
  for (ArrayFetchMemory& m : g.Fam10Arrays) {
    if (m.lpBoard == board) return &m;
    if (!m.lpBoard && !free) free = &m;
  }
  if (!free || board->dwDmaBufferSize < FETCH_SLOT_BYTES) return nullptr;
  DmaBufferRecord rec;
  if (ClaimDmaBuffer(block, &rec) < 0) return nullptr;
  free->lpBoard = board;
  free->dwPhysical = rec.dwPhysical;
  free->fpLinear = rec.fpLinear;
  free->dwSlots = rec.dwSize / FETCH_SLOT_BYTES;
  free->dwNextSlot = 0;
  return free;
}

// The next slot. Once every slot has been handed to the chip, the words
// written so far go to the chip and it runs them to the end before any slot
// is written again: an array must not change under the chip's fetch.
DWORD TakeSlot(DriverBlock* block, ArrayFetchMemory& m) {
  if (m.dwNextSlot >= m.dwSlots) {
    FlushCommandStream(block);
    DrainAndSync(block);
    m.dwNextSlot = 0;
  }
  return m.dwNextSlot++;
}

}  // namespace

void WINAPI TriFamily10(D3DContext* ctx, const D3DINSTRUCTION* ins, D3DTLVERTEX* vertices,
                        const void* records) {
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA;
  const bool gouraud = ctx->dwRenderFlags & RF_GOURAUD;
  CommandWriter cmd(ctx->lpDriverBlock, Pacing::Renderer, ctx->bDisconnect);
  const BYTE* p = static_cast<const BYTE*>(records);
  for (DWORD n = ins->wCount; n > 0; --n, p += sizeof(D3DTRIANGLE)) {
    D3DTRIANGLE t;
    std::memcpy(&t, p, sizeof t);
    SendTriangle10(cmd, w, gouraud, vertices[t.v1], vertices[t.v2], vertices[t.v3]);
  }
}

void WINAPI DrawIndexedArrayFamily10(D3DContext* ctx, D3DHAL_DRAWONEINDEXEDPRIMITIVEDATA* data) {
  DriverBlock* block = ctx->lpDriverBlock;
  const DWORD w = ctx->dwDrawCommand | DRAW_AREA;
  const auto* v = static_cast<const D3DTLVERTEX*>(data->lpvVertices);
  const WORD* indices = data->lpwIndices;
  const DWORD vertexCount = data->dwNumVertices;
  const DWORD total = data->dwNumIndices - data->dwNumIndices % 3;  // whole triangles
  if (total == 0 || !v || !indices) return;

  CommandWriter cmd(block, Pacing::Renderer, ctx->bDisconnect);
  ArrayFetchMemory* m = FetchMemoryFor(block);
  if (!m) {
    const bool gouraud = ctx->dwRenderFlags & RF_GOURAUD;
    for (DWORD i = 0; i < total; i += 3) {
      const WORD a = indices[i], b = indices[i + 1], c = indices[i + 2];
      if (a < vertexCount && b < vertexCount && c < vertexCount)
        SendTriangle10(cmd, w, gouraud, v[a], v[b], v[c]);
    }
    return;
  }

  bool routed = false;
  for (DWORD first = 0; first < total; first += FETCH_PIECE_INDICES) {
    const DWORD n = std::min(total - first, FETCH_PIECE_INDICES);
    const WORD* piece = indices + first;
    WORD lo = piece[0], hi = piece[0];
    for (DWORD i = 1; i < n; ++i) {
      lo = std::min(lo, piece[i]);
      hi = std::max(hi, piece[i]);
    }
    if (hi >= vertexCount) continue;

    // The piece's vertices into the slot: the range its indices span when
    // that fits (every batch of the front end's own lists), else each
    // index's vertex in turn.
    const DWORD slot = TakeSlot(block, *m);
    const DWORD offset = slot * FETCH_SLOT_BYTES;
    auto* vs = reinterpret_cast<D3DTLVERTEX*>(m->fpLinear + offset);
    auto* is = reinterpret_cast<WORD*>(m->fpLinear + offset + FETCH_VERTEX_BYTES);
    if (DWORD{hi} - lo < FETCH_PIECE_INDICES) {
      std::memcpy(vs, v + lo, (DWORD{hi} - lo + 1) * sizeof(D3DTLVERTEX));
      for (DWORD i = 0; i < n; ++i) is[i] = static_cast<WORD>(piece[i] - lo);
    } else {
      for (DWORD i = 0; i < n; ++i) {
        vs[i] = v[piece[i]];
        is[i] = static_cast<WORD>(i);
      }
    }

    // 15 pairs for the first piece (30 dwords), 3 for the others.
    cmd.Reserve<PRIMITIVE_ROOM>();
    if (!routed) {
      cmd.Charge(30);
      for (DWORD d = 0; d < 8; ++d) cmd.Write(reg::Fam10VertexRoute0 + d, kFetchRoute[d]);
      cmd.Write(reg::Reg0x713Fam10Fetch, 0xff);
      cmd.Write(reg::Reg0x712Fam10Fetch, 0xff);
      cmd.Write(reg::Fam10FetchVertexDwords,
                (ctx->dwShadow711 & ~FETCH_DWORDS_FIELD) | FETCH_VERTEX_DWORDS);
      cmd.Write(reg::Fam10FetchDrawCommand, w);
      routed = true;
    } else {
      cmd.Charge(6);
    }
    cmd.Write(reg::Fam10FetchVertexBase, m->dwPhysical + offset);
    cmd.Write(reg::Fam10FetchIndexBase, m->dwPhysical + offset + FETCH_VERTEX_BYTES);
    cmd.Write(reg::Fam10FetchStartList, n);
    cmd.Commit();
  }
}
