// The execute-buffer entry and scene capture of the Direct3D HAL.
#pragma once

#include "d3d/context.h"

// D3DSTATUS_ZNOTVISIBLE in a RenderPrimitive request's dwStatus.
constexpr DWORD D3DSTATUS_ZNOTVISIBLE = 0x01000000;

// One triangle, line or point instruction of an execute buffer. Returns
// DDHAL_DRIVER_HANDLED; ddrval 0, D3DHAL_CONTEXT_BAD, or E_INVALIDARG when
// the batch is refused: a record or a vertex it names lies outside the
// execute or TL buffer, the bound texture is unusable, or the context has
// no renderer for the instruction.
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
// False when a buffer is missing or the batch reaches past either buffer.
bool LocateExecuteBatch(const D3DHAL_RENDERPRIMITIVEDATA* request, ExecuteBatch* batch);
