// The execute-buffer entry and scene capture of the Direct3D HAL.
#pragma once

#include "d3d/context.h"

// D3DSTATUS_ZNOTVISIBLE in a RenderPrimitive request's dwStatus.
constexpr DWORD D3DSTATUS_ZNOTVISIBLE = 0x01000000;

// One triangle, line or point instruction of an execute buffer. Returns
// DDHAL_DRIVER_HANDLED; ddrval 0, D3DHAL_CONTEXT_BAD, or E_INVALIDARG when
// the batch is refused: a record or a vertex it names lies outside the
// execute or TL buffer (the records bSize apart, and where the slot's
// renderer reads them), the vertices do not start on a word, the bound
// texture is unusable, or the context has no renderer for the instruction.
DWORD WINAPI RenderPrimitive(D3DHAL_RENDERPRIMITIVEDATA* request);

// Scene start (dwFlag 0) and end (1). Returns DDHAL_DRIVER_HANDLED; ddrval
// 0 or D3DHAL_CONTEXT_BAD.
DWORD WINAPI SceneCapture(D3DHAL_SCENECAPTUREDATA* request);

// The words the fast renderers hand to the chip early at a scene start.
constexpr DWORD SCENE_FIRST_SUBMIT_WORDS = 256;

// Where an instruction's records and vertices lie, once every record and
// every vertex it names is known to be inside its buffer.
struct ExecuteBatch {
  const BYTE* records;
  D3DTLVERTEX* vertices;
};
// The records taken `stride` bytes apart. False when a buffer is missing,
// the batch reaches past either buffer or its vertices do not start on a
// word.
bool LocateExecuteBatch(const D3DHAL_RENDERPRIMITIVEDATA* request, DWORD stride,
                        ExecuteBatch* batch);

// The stride a renderer in the instruction's slot reads its records at:
// bSize, except for the two triangle renderers that take 8-byte records 8
// bytes apart whatever bSize says (the family-10 renderer and the depth-
// subdivision wrapper). RenderPrimitive checks the records there too.
DWORD RecordStride(ExecuteRenderer renderer, const D3DINSTRUCTION& ins);
