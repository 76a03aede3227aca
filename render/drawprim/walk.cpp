// The texture steps of the DrawPrimitive walks that leave the walk's loop:
// the triangles whose coordinates the re-base or the wrap rule may move.
#include "render/drawprim/walk.h"

TexMarks AdjustTexCoordsSlowly(const TexSteps& x, TriangleUV& c) {
  float u[3], t[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = _mm_cvtss_f32(c.uv[k]);
    t[k] = _mm_cvtss_f32(_mm_shuffle_ps(c.uv[k], c.uv[k], _MM_SHUFFLE(1, 1, 1, 1)));
  }
  bool rebased = RebaseAxis(u, x.limitU, x.periodsU);
  rebased |= RebaseAxis(t, x.limitV, x.periodsV);
  TexMarks marks = rebased ? TexAdjustBit(TEX_ADJUST_REBASED) : 0;
  if ((x.wrap & WRAP_U) && WrapMoved(u)) marks |= TexAdjustBit(TEX_ADJUST_WRAPPED_U);
  if ((x.wrap & WRAP_V) && WrapMoved(t)) marks |= TexAdjustBit(TEX_ADJUST_WRAPPED_V);
  for (int k = 0; k < 3; ++k) c.uv[k] = _mm_setr_ps(u[k], t[k], 0.0f, 0.0f);
  return marks;
}
