// The record stride of execute-buffer instructions against every renderer
// a family and device can choose, through RenderPrimitive: states set with
// the RenderState entry, textures made with TextureCreate, settings in the
// registry. Each instruction holds three records bSize bytes apart (bSize
// 0, 4, 8, 12 and 16) in an execute buffer exactly as long as the runtime
// describes it, and words in the padding that name no vertex or vertices
// that exist. A renderer either draws the triangles of the records where it
// reads them (bSize apart; 8 bytes apart for the family-10 renderer and the
// depth-subdivision wrapper), word for word what it draws from the same
// records laid out 8 bytes apart, or the batch is refused with E_INVALIDARG
// and nothing reaches the chip. Whatever it reads outside the buffer the
// sanitizer build reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d/execute.h"
#include "d3d/renderstate.h"
#include "sim/surfaces.h"
#include "tests/validate_fixture.h"

namespace {

using StatePairs = std::vector<std::pair<DWORD, DWORD>>;
constexpr DWORD kVertices = 6;
constexpr WORD kCount = 3;
constexpr WORD kAllEdges = 0x700;  // D3DTRIFLAG_START with every edge enabled

struct Row {
  std::string name;
  DWORD family, device;
  bool dma;
  std::vector<std::pair<const char*, const char*>> settings = {};
  BYTE opcode = D3DOP_TRIANGLE;
  DWORD textureLevels = 0;  // 0: no texture bound
  bool z = false;
  StatePairs states;
  ExecuteRendererId renderer;         // the triangle slot's renderer (ER_KEEP: not checked)
  ExecuteRendererId inner = ER_KEEP;  // behind the depth-subdivision wrapper
  bool draws = true;                  // false: the slot draws nothing (family-1 points)
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Culling off and a fill mode.
StatePairs Fill(DWORD fill, StatePairs more = {}) {
  StatePairs s = {{rs::CullMode, D3DCULL_NONE}, {rs::FillMode, fill}};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}
const std::pair<DWORD, DWORD> kFlat{rs::ShadeMode, 1};
const std::pair<DWORD, DWORD> kZ{rs::ZEnable, 1};
const std::pair<DWORD, DWORD> kFog{rs::FogEnable, 1};
const std::pair<DWORD, DWORD> kSpecular{rs::SpecularEnable, 1};
const std::pair<DWORD, DWORD> kPerspective{rs::TexturePerspective, 1};
const std::pair<DWORD, DWORD> kMipPoint{rs::TextureMin, 3};   // point mip filter
const std::pair<DWORD, DWORD> kMipLinear{rs::TextureMin, 5};  // interpolated mip levels
const std::pair<DWORD, DWORD> kAntialias{rs::Antialias, 1};

// The state the fast packets assume: solid fill, counter-clockwise culling,
// perspective, Z and Gouraud shading.
StatePairs Fast(StatePairs more = {}) {
  StatePairs s = {{rs::CullMode, D3DCULL_CCW}, {rs::FillMode, D3DFILL_SOLID}, kPerspective, kZ};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  // Families 1 and 4 device 4 with the setup unit.
  struct SetupBoard {
    const char* name;
    DWORD family, device;
  };
  for (const SetupBoard b : {SetupBoard{"f1d2", FAMILY_1, 2}, SetupBoard{"f4d4", FAMILY_4, 4}}) {
    auto row = [&](const char* what, DWORD levels, StatePairs s, ExecuteRendererId id) {
      rows.push_back(Row{.name = std::string(b.name) + what,
                         .family = b.family,
                         .device = b.device,
                         .dma = true,
                         .textureLevels = levels,
                         .states = std::move(s),
                         .renderer = id});
    };
    row("PointFillSetupUnit", 0, Fill(D3DFILL_POINT), ER_PointFillSetupUnit);
    row("WireSetupUnit", 0, Fill(D3DFILL_WIREFRAME), ER_WireSetupUnit);
    row("WireSetupUnitTex", 1, Fill(D3DFILL_WIREFRAME), ER_WireSetupUnitTex);
    row("WireSetupUnitTexSpecAsFog", 1, Fill(D3DFILL_WIREFRAME, {kSpecular}),
        ER_WireSetupUnitTexSpecAsFog);
    row("TriSetupUnit", 0, Fill(D3DFILL_SOLID), ER_TriSetupUnit);
    row("TriSetupUnitFlatFill", 0, Fill(D3DFILL_SOLID, {kFlat}), ER_TriSetupUnitFlatFill);
    row("TriSetupUnitTex", 1, Fill(D3DFILL_SOLID), ER_TriSetupUnitTex);
    row("TriSetupUnitTexSpecAsFog", 1, Fill(D3DFILL_SOLID, {kSpecular}),
        ER_TriSetupUnitTexSpecAsFog);
    if (b.family == FAMILY_4) {
      row("TriSetupUnitTexMip", 3, Fill(D3DFILL_SOLID, {kMipPoint}), ER_TriSetupUnitTexMip);
      row("TriSetupUnitTexMipSpecAsFog", 3, Fill(D3DFILL_SOLID, {kMipPoint, kSpecular}),
          ER_TriSetupUnitTexMipSpecAsFog);
    }
  }

  // Device 4 without the setup unit: every software-setup renderer.
  {
    auto row = [&](std::string what, DWORD levels, StatePairs s, ExecuteRendererId id) {
      rows.push_back(Row{.name = "f4d4soft" + what,
                         .family = FAMILY_4,
                         .device = 4,
                         .dma = false,
                         .settings = {{"Direct3DHAL.DisableQuorb", "1"}},
                         .textureLevels = levels,
                         .z = true,
                         .states = std::move(s),
                         .renderer = id});
    };
    row("PointFillSoft", 0, Fill(D3DFILL_POINT), ER_PointFillSoft);
    row("WireSoft", 1, Fill(D3DFILL_WIREFRAME), ER_WireSoft);
    row("TriSoftFlatFill", 0, Fill(D3DFILL_SOLID, {kFlat}), ER_TriSoftFlatFill);
    row("TriSoftFlatFillFog", 0, Fill(D3DFILL_SOLID, {kFlat, kFog}), ER_TriSoftFlatFillFog);
    row("TriSoftFlatZ", 0, Fill(D3DFILL_SOLID, {kFlat, kZ}), ER_TriSoftFlatZ);
    row("TriSoftFlatZFog", 0, Fill(D3DFILL_SOLID, {kFlat, kZ, kFog}), ER_TriSoftFlatZFog);
    row("TriSoftGouraud", 0, Fill(D3DFILL_SOLID), ER_TriSoftGouraud);
    row("TriSoftGouraudFog", 0, Fill(D3DFILL_SOLID, {kFog}), ER_TriSoftGouraudFog);
    row("TriSoftGouraudZ", 0, Fill(D3DFILL_SOLID, {kZ}), ER_TriSoftGouraudZ);
    row("TriSoftGouraudZFog", 0, Fill(D3DFILL_SOLID, {kZ, kFog}), ER_TriSoftGouraudZFog);
    // Textured: Flat, FlatFog, FlatZ, FlatZFog, Gouraud, ... GouraudZFog,
    // affine and in perspective.
    for (const bool persp : {false, true})
      for (DWORD i = 0; i < 8; ++i) {
        StatePairs s = Fill(D3DFILL_SOLID);
        if (!(i & 4)) s.push_back(kFlat);
        if (i & 2) s.push_back(kZ);
        if (i & 1) s.push_back(kFog);
        if (persp) s.push_back(kPerspective);
        const auto id = static_cast<ExecuteRendererId>(
            (persp ? ER_TriSoftTexPerspFlat : ER_TriSoftTexFlat) + i);
        row(std::string(persp ? "TexPersp" : "Tex") + std::to_string(i), 1, s, id);
      }
  }

  // Device 9: the packed renderers on the FIFO path, the fast packets on
  // DMA, each with its antialias twin, and the depth-subdivision wrapper.
  for (const bool aa : {false, true}) {
    const char* tag = aa ? "AA" : "";
    std::vector<std::pair<const char*, const char*>> settings;
    if (aa) settings.push_back({"Direct3DHAL.Quality", "2"});
    auto row = [&](std::string what, bool dma, DWORD levels, StatePairs s, ExecuteRendererId id,
                   ExecuteRendererId inner = ER_KEEP) {
      if (aa) s.push_back(kAntialias);
      rows.push_back(Row{.name = "f4d9" + what + tag,
                         .family = FAMILY_4,
                         .device = 9,
                         .dma = dma,
                         .settings = settings,
                         .textureLevels = levels,
                         .z = true,
                         .states = std::move(s),
                         .renderer = WithAA(id, aa && inner == ER_KEEP),
                         .inner = inner == ER_KEEP ? ER_KEEP : WithAA(inner, aa)});
    };
    row("PointFillPacked", false, 0, Fill(D3DFILL_POINT), ER_PointFillPacked);
    row("WirePacked", false, 0, Fill(D3DFILL_WIREFRAME), ER_WirePacked);
    row("WirePackedTex", false, 1, Fill(D3DFILL_WIREFRAME), ER_WirePackedTex);
    row("TriPacked", false, 0, Fill(D3DFILL_SOLID), ER_TriPacked);
    row("TriPackedFlatFill", false, 0, Fill(D3DFILL_SOLID, {kFlat}), ER_TriPackedFlatFill);
    row("TriPackedTex", false, 1, Fill(D3DFILL_SOLID), ER_TriPackedTex);
    row("TriPackedTexMip", false, 3, Fill(D3DFILL_SOLID, {kMipPoint}), ER_TriPackedTexMip);
    row("TriFastTex", true, 1, Fast(), ER_TriFastTex);
    row("TriFastTexSpec", true, 1, Fast({kSpecular}), ER_TriFastTexSpec);
    row("TriFastTexFog", true, 1, Fast({kFog}), ER_TriFastTexFog);
    row("TriFastTexMip", true, 3, Fast({kMipPoint}), ER_TriFastTexMip);
    row("TriFastTexMipFog", true, 3, Fast({kMipPoint, kFog}), ER_TriFastTexMipFog);
    row("TriFast", true, 0, Fast(), ER_TriFast);
    row("TriFastSpec", true, 0, Fast({kSpecular}), ER_TriFastSpec);
    // Interpolated mip levels: the wrapper in front of the renderer chosen.
    row("SubdivideTriPackedTexMip", false, 3, Fill(D3DFILL_SOLID, {kMipLinear}),
        ER_TriSubdivideDepth, ER_TriPackedTexMip);
    row("SubdivideTriFastTexMip", true, 3, Fast({kMipLinear}), ER_TriSubdivideDepth,
        ER_TriFastTexMip);
    row("SubdivideWirePackedTex", false, 3, Fill(D3DFILL_WIREFRAME, {kMipLinear}),
        ER_TriSubdivideDepth, ER_WirePackedTex);
    row("SubdividePointFillPacked", false, 3, Fill(D3DFILL_POINT, {kMipLinear}),
        ER_TriSubdivideDepth, ER_PointFillPacked);
  }
  // "Direct3DHAL.Quality" 0: no interpolated mip levels, no wrapper.
  rows.push_back(Row{.name = "f4d9Quality0TriPackedTex",
                     .family = FAMILY_4,
                     .device = 9,
                     .dma = false,
                     .settings = {{"Direct3DHAL.Quality", "0"}},
                     .textureLevels = 3,
                     .z = true,
                     .states = Fill(D3DFILL_SOLID, {kMipLinear}),
                     .renderer = ER_TriPackedTex});

  // Family 10: one renderer whatever the state.
  rows.push_back(Row{.name = "f10TriFamily10",
                     .family = FAMILY_10,
                     .device = 10,
                     .dma = true,
                     .states = Fill(D3DFILL_SOLID),
                     .renderer = ER_TriFamily10});
  rows.push_back(Row{.name = "f10TriFamily10TexFogWire",
                     .family = FAMILY_10,
                     .device = 10,
                     .dma = false,
                     .textureLevels = 1,
                     .z = true,
                     .states = Fill(D3DFILL_WIREFRAME, {kFog, kZ, kFlat}),
                     .renderer = ER_TriFamily10});

  // Lines and points on every family and device.
  struct LineBoard {
    const char* name;
    DWORD family, device;
    const char* disableQuorb;
  };
  for (const LineBoard b :
       {LineBoard{"f1d2", FAMILY_1, 2, "0"}, LineBoard{"f4d4", FAMILY_4, 4, "0"},
        LineBoard{"f4d4soft", FAMILY_4, 4, "1"}, LineBoard{"f4d9", FAMILY_4, 9, "0"},
        LineBoard{"f10", FAMILY_10, 10, "0"}})
    for (const BYTE op : {D3DOP_LINE, D3DOP_POINT})
      rows.push_back(Row{.name = std::string(b.name) + (op == D3DOP_LINE ? "Lines" : "Points"),
                         .family = b.family,
                         .device = b.device,
                         .dma = op == D3DOP_LINE,
                         .settings = {{"Direct3DHAL.DisableQuorb", b.disableQuorb}},
                         .opcode = op,
                         .textureLevels = 1,
                         .states = Fill(D3DFILL_SOLID, {kFog}),
                         .renderer = ER_KEEP,
                         .draws = op == D3DOP_LINE || b.family != FAMILY_1});
  return rows;
}

// The bytes of one record kind.
DWORD RecordBytes(BYTE opcode) { return opcode == D3DOP_TRIANGLE ? 8 : 4; }

// Three records read `stride` bytes apart from `lead` on, or false when one
// of them leaves the buffer or names a vertex that does not exist.
bool Read(BYTE opcode, const std::vector<BYTE>& buffer, DWORD lead, DWORD stride,
          std::vector<std::vector<WORD>>* out) {
  const DWORD bytes = RecordBytes(opcode);
  out->clear();
  for (DWORD i = 0; i < kCount; ++i) {
    if (lead + i * stride + bytes > buffer.size()) return false;
    std::vector<WORD> w(bytes / 2);
    std::memcpy(w.data(), buffer.data() + lead + i * stride, bytes);
    if (opcode == D3DOP_TRIANGLE && (w[0] >= kVertices || w[1] >= kVertices || w[2] >= kVertices))
      return false;
    if (opcode == D3DOP_LINE && (w[0] >= kVertices || w[1] >= kVertices)) return false;
    if (opcode == D3DOP_POINT && DWORD{w[0]} + w[1] > kVertices) return false;  // count, first
    out->push_back(std::move(w));
  }
  return true;
}

class ExecuteStride : public ValidateTest, public ::testing::WithParamInterface<Row> {
 protected:
  // States through the RenderState entry, from an execute buffer.
  void States(D3DContext* ctx, const StatePairs& pairs) {
    RuntimeBuffer exe(static_cast<DWORD>(8 * pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
      exe.Put(static_cast<DWORD>(8 * i), pairs[i].first);
      exe.Put(static_cast<DWORD>(8 * i + 4), pairs[i].second);
    }
    D3DHAL_RENDERSTATEDATA r{ctx->dwContextHandle, 0, static_cast<DWORD>(pairs.size()), &exe.lcl,
                             kUntouched};
    EXPECT_EQ(Hal().RenderState(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
  }
  // A square 32x32 texture (with its mip levels) through TextureCreate.
  DWORD NewTexture(D3DContext* ctx, DWORD levels) {
    sim::Surface& s = *Made(dd->Texture(32, 32, sim::Rgb565(), levels));
    D3DHAL_TEXTURECREATEDATA r{ctx->dwContextHandle, &s.intf, 0, kUntouched};
    EXPECT_EQ(Hal().TextureCreate(&r), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddrval, DD_OK);
    return r.dwHandle;
  }
  HRESULT Render(D3DContext* ctx, BYTE opcode, BYTE size, const std::vector<BYTE>& records,
                 RuntimeBuffer& tl, DWORD offset = 0) {
    RuntimeBuffer exe(static_cast<DWORD>(records.size()));
    exe.memory = records;
    exe.gbl.fpVidMem = reinterpret_cast<FLATPTR>(exe.memory.data());
    D3DHAL_RENDERPRIMITIVEDATA r{};
    r.dwhContext = ctx->dwContextHandle;
    r.dwOffset = offset;
    r.lpExeBuf = &exe.lcl;
    r.lpTLBuf = &tl.lcl;
    r.diInstruction = {opcode, size, kCount};
    r.ddrval = kUntouched;
    EXPECT_EQ(Hal().RenderPrimitive(&r), DDHAL_DRIVER_HANDLED);
    return r.ddrval;
  }
  // Whatever the chip drew: setup-unit primitives or edge walks.
  size_t Drawn() { return chip().primitives.size() + chip().edgeWalk.walks.size(); }
};

TEST_P(ExecuteStride, RecordsAreReadWhereTheyWereChecked) {
  const Row& row = GetParam();
  ASSERT_NE(Start(Family(row.family, row.device), row.dma, row.settings), nullptr);
  D3DContext* ctx = NewContext(row.z ? &ZBuffer() : nullptr);
  ASSERT_NE(ctx, nullptr);
  StatePairs states = row.states;
  if (row.textureLevels) states.push_back({rs::TextureHandle, NewTexture(ctx, row.textureLevels)});
  States(ctx, states);

  // Six vertices inside the target, two of them deeper (rhw 0.25 against
  // 1): triangles that mix them are split by the wrapper (into triangles
  // without edge flags: the wireframe and point members draw none of them).
  RuntimeBuffer tl(kVertices * sizeof(D3DTLVERTEX));
  const float xy[kVertices][2] = {{4, 4}, {40, 6}, {10, 40}, {50, 30}, {30, 55}, {58, 58}};
  for (DWORD i = 0; i < kVertices; ++i)
    tl.Put(i * sizeof(D3DTLVERTEX),
           D3DTLVERTEX{xy[i][0], xy[i][1], 0.25f * i, i % 3 ? 1.0f : 0.25f, 0x80102030u + 0x40 * i,
                       0x00404040, 0.1f * i, 0.2f * i});
  const bool triangles = row.opcode == D3DOP_TRIANGLE;
  const std::vector<std::vector<WORD>> intended =
      triangles                  ? std::vector<std::vector<WORD>>{{0, 1, 2, kAllEdges},
                                                                  {3, 4, 5, kAllEdges},
                                                                  {1, 2, 4, kAllEdges}}
      : row.opcode == D3DOP_LINE ? std::vector<std::vector<WORD>>{{0, 1}, {2, 3}, {4, 5}}
                                 : std::vector<std::vector<WORD>>{{2, 0}, {1, 3}, {3, 2}};
  const DWORD bytes = RecordBytes(row.opcode);
  // The records laid out 8 bytes apart.
  auto plain = [&](const std::vector<std::vector<WORD>>& recs) {
    std::vector<BYTE> b(kCount * 8);
    for (DWORD i = 0; i < kCount; ++i) std::memcpy(b.data() + 8 * i, recs[i].data(), bytes);
    return b;
  };

  bool drewSomething = false;
  // Strides the runtime hands over (0, 4, 8, 12, 16) and odd ones (1, 7),
  // the records right at the buffer's start or one byte into it: the odd
  // ones lie between words.
  for (const BYTE size : {0, 1, 4, 7, 8, 12, 16})
    for (const DWORD lead : {0u, 1u})
      for (const bool padInside : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "bSize " << int(size) << ", offset " << lead
                     << (padInside ? ", padding names vertices" : ", padding names vertex 0xffff"));
        // Exactly as long as the instruction's records, the last one whole;
        // every word that no record covers names vertex 0xffff or a vertex
        // that exists.
        std::vector<BYTE> hostile(lead + (kCount - 1) * size + bytes);
        for (size_t i = 0; i + 1 < hostile.size(); i += 2) {
          const WORD w = padInside ? static_cast<WORD>(i / 2 % 3) : 0xffff;
          std::memcpy(&hostile[i], &w, 2);
        }
        for (DWORD i = 0; i < kCount; ++i)
          std::memcpy(hostile.data() + lead + i * size, intended[i].data(), bytes);

        const bool fixed = row.renderer == ER_TriFamily10 || row.renderer == ER_TriSubdivideDepth;
        const DWORD stride = fixed ? 8 : size;
        std::vector<std::vector<WORD>> read, described;
        const bool readable = Read(row.opcode, hostile, lead, stride, &read);
        const bool inside = Read(row.opcode, hostile, lead, size, &described);

        // A first batch of plain records chooses the renderers and loads
        // the state; the renderer's own state then starts each batch alike.
        const std::vector<BYTE> warm = plain(readable ? read : intended);
        EXPECT_EQ(Render(ctx, row.opcode, 8, warm, tl), DD_OK);
        if (row.renderer != ER_KEEP) {
          ASSERT_EQ(ctx->pfnTriangle, Renderers().execute[row.renderer]);
          if (row.inner != ER_KEEP) {
            ASSERT_EQ(ctx->pfnTriangleInner, Renderers().execute[row.inner]);
          }
        }
        Settle();

        const HRESULT hr = Render(ctx, row.opcode, size, hostile, tl, lead);
        const Writes words = Sent();
        const size_t drawn = Drawn();
        if (!readable) {
          // The renderer would read a record outside the buffer or a vertex
          // that does not exist.
          EXPECT_EQ(hr, E_INVALIDARG);
        }
        if (hr != DD_OK) {
          EXPECT_EQ(hr, E_INVALIDARG);
          EXPECT_EQ(words, Writes{});
          EXPECT_EQ(drawn, 0u);
          continue;
        }
        EXPECT_TRUE(inside) << "DD_OK for records outside the instruction";
        // The same triangles as from the plain records.
        Settle();
        EXPECT_EQ(Render(ctx, row.opcode, 8, plain(read), tl), DD_OK);
        EXPECT_EQ(words, Sent());
        EXPECT_EQ(drawn, Drawn());
        drewSomething |= drawn > 0;
        Settle();
      }
  EXPECT_EQ(drewSomething, row.draws);
  EXPECT_TRUE(chip().TakeErrors().empty());
}

// The smallest case: family 10, an execute buffer of one record and an
// instruction of two records 0 bytes apart. The renderer reads its records
// 8 bytes apart: the second would lie past the buffer.
TEST_F(ValidateTest, Family10RefusesARecordPastTheBufferAtItsStride) {
  D3DContext* ctx = Fresh(FAMILY_10, 10);
  ASSERT_NE(ctx, nullptr);
  RuntimeBuffer exe(sizeof(D3DTRIANGLE));
  exe.Put(0, D3DTRIANGLE{0, 1, 2, 0});
  RuntimeBuffer tl(3 * sizeof(D3DTLVERTEX));
  D3DHAL_RENDERPRIMITIVEDATA r{};
  r.dwhContext = ctx->dwContextHandle;
  r.lpExeBuf = &exe.lcl;
  r.lpTLBuf = &tl.lcl;
  r.diInstruction = {D3DOP_TRIANGLE, 0, 2};
  EXPECT_EQ(Hal().RenderPrimitive(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, E_INVALIDARG);
  Sent();
  EXPECT_TRUE(chip().primitives.empty());
  // One record is one record at any stride.
  r.diInstruction.wCount = 1;
  EXPECT_EQ(Hal().RenderPrimitive(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddrval, DD_OK);
  Sent();
  EXPECT_EQ(chip().primitives.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, ExecuteStride, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
