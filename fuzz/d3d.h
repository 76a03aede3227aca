// What the Direct3D targets share: the HAL tables a station's driver hands
// out, the caller memory the driver may read, a context made through
// ContextCreate, and vertices from the fuzzer's bytes.
#pragma once

#include <memory>
#include <vector>

#include "fuzz/harness.h"
#include "platform/ddk/d3d_hal.h"
#include "platform/ddk/ddraw_hal.h"

namespace fuzz {

// The callback table InitD3DHal gave the runtime; nullptr when the HAL is off.
const D3DHAL_CALLBACKS* Hal(const Station& s);
// The second table through GetDriverInfo; all empty when the driver gives none.
D3DHAL_CALLBACKS2 Callbacks2(Rig& rig, Station& s);

// Declares a caller buffer readable, as the runtime's memory is.
void Readable(const void* p, size_t bytes);

// A context on `target` (and `z`) through ContextCreate; 0 when refused.
// A context made must draw into memory the chip's registers address (see
// DrawsInto).
DWORD NewContext(Rig& rig, Station& s, sim::Surface* target, sim::Surface* z);

// Whether the chip can draw into a target (and a Z buffer, nullptr for
// none), as the board's memory says: in local video memory, the whole of
// it (pitch times height) inside the framebuffer, and the Z buffer inside
// the framebuffer on families 4 and 10 and the local buffer on family 1,
// and at least the target's width and height. A context or render target
// the driver accepts must pass.
bool DrawsInto(const Station& s, const sim::Surface* target, const sim::Surface* z);

// A record the runtime never made: a copy of a pool surface's records (the
// driver's own record shared), moved where the chip cannot draw by the
// input's byte: past the framebuffer's end, into the local buffer, below
// the framebuffer, into the framebuffer's last lines. Kept by `keep`.
sim::Surface* Stray(Bytes& in, Station& s, std::vector<std::unique_ptr<sim::Surface>>& keep);

// The handle a request names: mostly the context, sometimes any value.
DWORD ContextHandle(Bytes& in, DWORD context);

// n vertices: mostly inside a w x h target with sane depth and rhw,
// sometimes any float the bytes spell (NaN, infinities, huge).
std::vector<D3DTLVERTEX> Vertices(Bytes& in, size_t n, int w, int h);

// The settings the renderer choice depends on, from one byte (0: none set):
// "Direct3DHAL.Quality" left at its default, 0 or 2 (2 grants antialiasing),
// and "Direct3DHAL.DisableQuorb" (device 4 without its setup unit).
Settings RendererSettings(Bytes& in, const BoardKind& kind);

// One render state the renderer choice reads, with a value it tells apart
// (fill, shading, texture handle, fog, specular, Z, blending, stipple, mip
// filter, antialias, culling, ...), now and then any state and value.
// `textures` are handles a TEXTUREHANDLE may name.
std::pair<DWORD, DWORD> SelectionState(Bytes& in, const std::vector<DWORD>& textures);

// A whole renderer configuration at once, from one 32-bit field: fill and
// shade modes, a texture or none, fog, specular, Z, perspective, blending,
// stipple, the mip filter, antialiasing, culling and stippled alpha.
std::vector<std::pair<DWORD, DWORD>> SelectionRun(Bytes& in, const std::vector<DWORD>& textures);

}  // namespace fuzz
