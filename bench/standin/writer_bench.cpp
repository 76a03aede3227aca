// The command writer and the 2D writers on it: a batch of 16 register pairs,
// the 2D state load, the family-4 fill engine alone, and a 32x32 fill and
// copy through the family-4 Blt entry.
#include "bench/batches.h"
#include "bench/standin/standin.h"
#include "core/cmdstream.h"
#include "core/paths2d.h"
#include "ddraw/family4/blt.h"

QOVA_STANDIN_ROWS(Writer) {
  s.Block("The command writer and the family-4 2D writers on it");
  DriverBlock* block = s.block;
  s.Row("16-pair batch", [block] { bench::SixteenPairs(block); });
  s.Row("LoadDirectDrawState", [block] { LoadDirectDrawState(block); });

  standin::Surface* a = s.Offscreen(256, 256);
  standin::Surface* b = s.Offscreen(256, 256);
  const Blt4Surface dst = Blt4Surface::Of(block, &a->lcl);
  s.Row("FillRectFamily4", [block, dst] {
    RECTL r = {16, 16, 48, 48};
    FillRectFamily4(block, dst.lcl, dst.format, &r, dst.pixelOffset, 0x1234);
  });

  static DDHAL_BLTDATA fill = s.Fill(a, {16, 16, 48, 48}, 0x1234);
  s.Row("Blt fill 32x32", [] { BltFamily4(&fill); });
  static DDHAL_BLTDATA copy = s.Copy(b, {8, 8, 40, 40}, a, {16, 16, 48, 48});
  s.Row("Blt copy 32x32", [] { BltFamily4(&copy); });
}
