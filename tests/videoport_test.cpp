// The video port through the callback table GetDriverInfo hands out: what
// it can create and connect to, the state machine with the register words
// the port unit and the decoder (kernel request 6) receive, the stall
// detector, the bounded waits on the simulated clock, and the queries.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/kernel.h"
#include "core/mmio.h"
#include "ddraw/videoport.h"
#include "platform/ddk/blt.h"
#include "tests/display_fixture.h"

namespace {

// The literals further down repeat these two sizes, such as 240 | 4 in ControlCase and the 640 x
// 240 crop, so change them together. 240 has its low three bits clear and therefore reaches the
// decoder unrounded, and 640 divides evenly by 2, 4 and 8 for the prescale cases.
constexpr DWORD kField = 240;
constexpr DWORD kWidth = 640;

// Tests drive the driver through cb and then look in three places: the driver's own state in vp(),
// the register writes in the chip's trace, and the requests the simulated kernel recorded. port
// and info keep their contents between calls, so a flag or crop set for one Update still applies
// to the next unless the test replaces it.
class VideoPortTest : public DisplayTest {
 protected:
  // Has to run first in a test, because the helpers below use the block, the DirectDraw object and
  // the callback table it sets up. It hides the base class's Start and calls it by its qualified
  // name, fixing the chip family to 4. The description it fills in is the valid one that the
  // CanCreate cases then spoil one field at a time.
  DriverBlock* Start(DWORD device = 9) {
    DriverBlock* b = DisplayTest::Start(Family(FAMILY_4, device));
    HRESULT answer = kUntouched;
    cb = DriverInfo<DDHAL_DDVIDEOPORTCALLBACKS>(b, GUID_VideoPortCallbacks, &answer);
    EXPECT_EQ(answer, DD_OK);
    port.lpDD = &dd->gbl;
    DDVIDEOPORTDESC& d = port.ddvpDesc;
    d.dwSize = sizeof d;
    d.dwFieldWidth = kWidth;
    d.dwFieldHeight = kField;
    d.VideoPortType.dwSize = sizeof d.VideoPortType;
    d.VideoPortType.dwPortWidth = 16;
    d.VideoPortType.guidTypeID = DDVPTYPE_E_HREFH_VREFH;
    info.dwSize = sizeof info;
    return b;
  }
  sim::VideoPortUnit& unit() { return chip().videoPort; }
  VideoPortState& vp() { return block->videoPort; }

  // Presets the result so that a callback which returns without writing ddRVal is not mistaken for
  // one that answered DD_OK. R can be whichever request record has lpDD and ddRVal members.
  template <typename R>
  DWORD Call(DDHAL_CALLBACK fn, R& r) {
    r.lpDD = &dd->gbl;
    r.ddRVal = kUntouched;
    return fn(&r);
  }
  // The type argument overwrites the GUID in port, so a test cannot choose a connection by editing
  // the description first; it has to pass it here. Other description fields edited beforehand do
  // reach the driver. Both the return value and ddRVal come back, since a successful create
  // differs from a failed one in both.
  sim::CallResult Create(const GUID& type = DDVPTYPE_E_HREFH_VREFH) {
    port.ddvpDesc.VideoPortType.guidTypeID = type;
    DDHAL_CREATEVPORTDATA r{};
    r.lpDDVideoPortDesc = &port.ddvpDesc;
    r.lpVideoPort = &port;
    const DWORD h = Call(cb.CreateVideoPort, r);
    return {h, r.ddRVal};
  }
  // Video-port buffers: YUY2 surfaces the driver places in video memory.
  std::vector<sim::Surface*> Buffers(DWORD n, DWORD height = kField) {
    std::vector<sim::Surface*> out;
    const DDPIXELFORMAT yuy2 = sim::FourCCFormat(FOURCC_YUY2);
    for (DWORD i = 0; i < n; ++i) {
      // Custom returns the group by reference and the loop keeps a pointer into it, so the
      // surfaces stay in the hands of dd and the returned vector owns nothing.
      sim::SurfaceGroup& g = dd->Custom(
          DDSCAPS_VIDEOPORT | DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN, kWidth, height, &yuy2);
      EXPECT_EQ(dd->Create(g).ddRVal, DD_OK);
      out.push_back(&g[0]);
    }
    return out;
  }
  // Rebuilds list from the given surfaces and passes a null array when there are none, which is
  // how the stop requests are sent. Flags and crop come from info, so a test sets those before
  // calling. With numAutoflip 0 and one surface, the driver has to find the other buffers through
  // the attachment list.
  sim::CallResult Update(DWORD flags, std::vector<sim::Surface*> buffers, DWORD numAutoflip) {
    list.clear();
    for (sim::Surface* s : buffers) list.push_back(&s->intf);
    DDHAL_UPDATEVPORTDATA r{};
    r.lpVideoPort = &port;
    r.lplpDDSurface = list.empty() ? nullptr : list.data();
    r.lpVideoInfo = &info;
    r.dwFlags = flags;
    r.dwNumAutoflip = numAutoflip;
    const DWORD h = Call(cb.UpdateVideoPort, r);
    return {h, r.ddRVal};
  }
  // An open port running on `n` autoflip buffers, the last one the front.
  std::vector<sim::Surface*> Running(DWORD n) {
    // The port has to be open before the start. This replaces info.dwVPFlags but leaves the crop
    // and prescale fields as they were.
    EXPECT_EQ(Create().ddRVal, DD_OK);
    std::vector<sim::Surface*> b = Buffers(n);
    info.dwVPFlags = DDVP_AUTOFLIP;
    EXPECT_EQ(Update(DDRAWI_VPORTSTART, b, n).ddRVal, DD_OK);
    return b;
  }
  // Direct writes of the video-port unit's registers since the trace was
  // cleared, as (offset, value).
  std::vector<std::pair<DWORD, DWORD>> PortWrites() {
    std::vector<std::pair<DWORD, DWORD>> out;
    // The range test keeps the result to the port's own registers, from RW_VpControl to
    // RW_VpClear9 inclusive, so interrupt-enable and 2D writes do not disturb the exact
    // comparisons.
    for (const sim::TraceRecord& r : chip().trace)
      if (r.kind == sim::TraceRecord::WindowWrite && r.reg >= RW_VpControl && r.reg <= RW_VpClear9)
        out.push_back({r.reg, r.value});
    return out;
  }
  // Later writes win: a start writes RW_VpControl as 0 and then as 1, and this gives 1. A register
  // that was not written gives kUntouched, which the flip timeout test uses to prove that no write
  // took place.
  DWORD LastWrite(DWORD offset) {
    DWORD v = kUntouched;
    for (auto [o, value] : PortWrites())
      if (o == offset) v = value;
    return v;
  }
  // Open and close requests are filtered out. The list runs from the last kernelCalls.clear(), so
  // tests that compare it after earlier starts clear the calls first.
  std::vector<std::pair<DWORD, DWORD>> DecoderWrites() {
    std::vector<std::pair<DWORD, DWORD>> out;
    for (const VideoPortRequest& r : world().VideoPortRequests())
      if (r.dwOp == VPR_WRITE_REG) out.push_back({r.dwRegister, r.dwValue});
    return out;
  }
  // Computes what a base register should hold: the byte offset from the start of the frame buffer
  // in units of 8 bytes. A surface 0x1000 bytes in gives 0x200. `extra` moves the address within
  // the surface before the shift.
  DWORD Base(const sim::Surface* s, FLATPTR extra = 0) {
    return static_cast<DWORD>(s->gbl.fpVidMem + extra - block->fpFrameBuffer) >> 3;
  }
  // Moves the free-running counter past one sampling period.
  void NextSamplePeriod() { display().counterBase += VP_SAMPLE_TICKS; }

  DDHAL_DDVIDEOPORTCALLBACKS cb{};
  DDRAWI_DDVIDEOPORT_LCL port{};
  DDVIDEOPORTINFO info{};
  std::vector<DDRAWI_DDRAWSURFACE_INT*> list;
};

// --- What can be created ---

struct CanCreateCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*edit)(DDVIDEOPORTDESC&);
  HRESULT expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes.
void PrintTo(const CanCreateCase& k, std::ostream* os) { *os << k.name; }

class VideoPortCanCreate : public VideoPortTest,
                           public ::testing::WithParamInterface<CanCreateCase> {};

TEST_P(VideoPortCanCreate, AcceptsOnlyWhatThePortCanTake) {
  Start();
  // Edits a copy, so the valid description in port stays as it was.
  DDVIDEOPORTDESC d = port.ddvpDesc;
  GetParam().edit(d);
  DDHAL_CANCREATEVPORTDATA r{};
  r.lpDDVideoPortDesc = &d;
  // A refusal still counts as handled: the verdict is in ddRVal, not in the return value.
  EXPECT_EQ(Call(cb.CanCreateVideoPort, r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, GetParam().expected);
}

// Apart from the first, each case changes one field of the valid description. The limits are
// inclusive, so a height of 2048 passes and a width of 2049 does not. The connection GUID is
// checked against refused types and not against a list of accepted ones, which is why an unrelated
// GUID such as GUID_KernelCaps passes.
INSTANTIATE_TEST_SUITE_P(
    VideoPort, VideoPortCanCreate,
    ::testing::Values(
        CanCreateCase{"Plain", [](DDVIDEOPORTDESC&) {}, DD_OK},
        CanCreateCase{"EightBitPort", [](DDVIDEOPORTDESC& d) { d.VideoPortType.dwPortWidth = 8; },
                      DD_OK},
        CanCreateCase{"UnlistedConnectionGuid",
                      [](DDVIDEOPORTDESC& d) { d.VideoPortType.guidTypeID = GUID_KernelCaps; },
                      DD_OK},
        CanCreateCase{"SecondPort", [](DDVIDEOPORTDESC& d) { d.dwVideoPortID = 1; }, E_INVALIDARG},
        CanCreateCase{"FieldWidthPast2048", [](DDVIDEOPORTDESC& d) { d.dwFieldWidth = 2049; },
                      E_INVALIDARG},
        CanCreateCase{"Height2048", [](DDVIDEOPORTDESC& d) { d.dwFieldHeight = 2048; }, DD_OK},
        CanCreateCase{"VbiWidthPast2048", [](DDVIDEOPORTDESC& d) { d.dwVBIWidth = 4096; },
                      E_INVALIDARG},
        CanCreateCase{"Ccir656",
                      [](DDVIDEOPORTDESC& d) { d.VideoPortType.guidTypeID = DDVPTYPE_CCIR656; },
                      E_INVALIDARG},
        CanCreateCase{"Philips",
                      [](DDVIDEOPORTDESC& d) { d.VideoPortType.guidTypeID = DDVPTYPE_PHILIPS; },
                      E_INVALIDARG},
        CanCreateCase{"TwelveBitPort", [](DDVIDEOPORTDESC& d) { d.VideoPortType.dwPortWidth = 12; },
                      E_INVALIDARG},
        CanCreateCase{"DoubleClock",
                      [](DDVIDEOPORTDESC& d) { d.VideoPortType.dwFlags = DDVPCONNECT_DOUBLECLOCK; },
                      E_INVALIDARG},
        CanCreateCase{"ShareOdd",
                      [](DDVIDEOPORTDESC& d) { d.VideoPortType.dwFlags = DDVPCONNECT_SHAREODD; },
                      E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the usual two-step query: a call without an array reports the count, then a call with an
// array fills as many records as dwNumEntries allows and writes back how many it filled.
TEST_F(VideoPortTest, ConnectInfoFillsOnlyTheRoomGiven) {
  Start();
  DDHAL_GETVPORTCONNECTDATA r{};
  EXPECT_EQ(Call(cb.GetVideoPortConnectInfo, r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(r.dwNumEntries, 8u);

  // One record more than the driver has. The 0xA5 fill makes a write past the allowed room
  // visible, at c[3] for the call with room for three and at c[8] for the call with room for nine.
  DDVIDEOPORTCONNECT c[9];
  memset(c, 0xA5, sizeof c);
  r.lpConnect = c;
  r.dwNumEntries = 3;
  Call(cb.GetVideoPortConnectInfo, r);
  EXPECT_EQ(r.dwNumEntries, 3u);
  EXPECT_EQ(c[3].dwSize, 0xA5A5A5A5u) << "a record past the caller's room was written";

  r.dwNumEntries = 9;
  Call(cb.GetVideoPortConnectInfo, r);
  EXPECT_EQ(r.dwNumEntries, 8u);
  const GUID* order[4] = {&DDVPTYPE_E_HREFH_VREFH, &DDVPTYPE_E_HREFH_VREFL, &DDVPTYPE_E_HREFL_VREFH,
                          &DDVPTYPE_E_HREFL_VREFL};
  // Each connection type appears twice, first 8 bits wide and then 16. Record 5, for instance, is
  // order[2], DDVPTYPE_E_HREFL_VREFH, at 16 bits.
  for (DWORD i = 0; i < 8; ++i) {
    EXPECT_EQ(c[i].dwSize, 32u);
    EXPECT_EQ(c[i].dwPortWidth, i % 2 ? 16u : 8u);
    EXPECT_TRUE(c[i].guidTypeID == *order[i / 2]) << i;
    EXPECT_EQ(c[i].dwFlags, 0x1Eu);
  }
  EXPECT_EQ(c[8].dwSize, 0xA5A5A5A5u);

  // Port numbers start at 0 and there is one port, so 1 is already out of range.
  r.dwPortId = 1;
  Call(cb.GetVideoPortConnectInfo, r);
  EXPECT_EQ(r.ddRVal, E_INVALIDARG);
}

// --- Create and destroy ---

TEST_F(VideoPortTest, CreateOpensTheServiceAndResetsThePort) {
  Start();
  // The polarity is two bits: bit 0 is set for HREFH and bit 1 for VREFH. HREFL_VREFH is therefore
  // 2, and a GUID that is none of the four gives 0. The decoder word 0xC0 later carries the same
  // value in its low bits.
  struct {
    const GUID* type;
    DWORD polarity;
  } cases[] = {{&DDVPTYPE_E_HREFH_VREFH, 3},
               {&DDVPTYPE_E_HREFH_VREFL, 1},
               {&DDVPTYPE_E_HREFL_VREFH, 2},
               {&DDVPTYPE_E_HREFL_VREFL, 0},
               {&GUID_KernelCaps, 0}};
  // The port is created again without a destroy in between, so the records are cleared each round
  // to let the checks see one create alone.
  for (const auto& c : cases) {
    world().kernelCalls.clear();
    chip().ClearTrace();
    const sim::CallResult res = Create(*c.type);
    // A successful create answers DDHAL_DRIVER_NOTHANDLED with DD_OK; the refusal in the next test
    // answers DDHAL_DRIVER_HANDLED with the error. The two must not be swapped, because NOTHANDLED
    // leaves the rest of the operation to the runtime.
    EXPECT_EQ(res.handled, DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(res.ddRVal, DD_OK);
    EXPECT_EQ(vp().dwPolarity, c.polarity);
    const std::vector<VideoPortRequest> reqs = world().VideoPortRequests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].dwSize, 36u);
    EXPECT_EQ(reqs[0].dwOp, VPR_OPEN);
    EXPECT_EQ(reqs[0].dwDevice, block->dwKernelDeviceId);
    EXPECT_NE(vp().hKernelPort, 0u);
    EXPECT_EQ(vp().bPortOpen, 1u);
    EXPECT_EQ(vp().bRunning, 0u);
    // Creating halts the port and programs nothing else; buffers, lines and columns wait for the
    // start.
    EXPECT_EQ(PortWrites(), (std::vector<std::pair<DWORD, DWORD>>{{RW_VpControl, 0}}));
  }
}

// A refused open must leave neither a handle nor the open flag behind, or later calls would treat
// the port as usable.
TEST_F(VideoPortTest, CreateFailsWhenTheServiceRefuses) {
  Start();
  world().failRequest[KD_IOCTL_VIDEO_PORT] = true;
  const sim::CallResult res = Create();
  EXPECT_EQ(res.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(res.ddRVal, DDERR_GENERIC);
  EXPECT_EQ(vp().hKernelPort, 0u);
  EXPECT_EQ(vp().bPortOpen, 0u);
}

TEST_F(VideoPortTest, DestroyClosesTheServiceAndForgetsThePort) {
  Start();
  Running(2);
  // Saved now because the destroy clears the state that holds it.
  const DWORD handle = vp().hKernelPort;
  world().kernelCalls.clear();
  chip().ClearTrace();
  DDHAL_DESTROYVPORTDATA r{};
  r.lpVideoPort = &port;
  EXPECT_EQ(Call(cb.DestroyVideoPort, r), DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  const std::vector<VideoPortRequest> reqs = world().VideoPortRequests();
  // A single request shows that destroying a running port sends the close and no decoder writes.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].dwOp, VPR_CLOSE);
  EXPECT_EQ(reqs[0].dwHandle, handle);
  EXPECT_EQ(LastWrite(RW_VpControl), 0u);
  // The whole record is compared, so a field added to VideoPortState is covered without touching
  // the test. The autoflip fields live in the board record and are checked separately below.
  const VideoPortState zero{};
  EXPECT_EQ(memcmp(&vp(), &zero, sizeof zero), 0);
  EXPECT_EQ(board()->dwAutoflipMode, 0u);
  EXPECT_EQ(board()->dwAutoflipCountdown, 0u);
}

// --- Start, update, stop ---

TEST_F(VideoPortTest, AutoflipStartWritesThePortAndTheDecoder) {
  Start();
  ASSERT_EQ(Create().ddRVal, DD_OK);
  std::vector<sim::Surface*> b = Buffers(2);
  // The front-buffer mark selects the current buffer: with it on the second surface, both the
  // register and dwCurrentBuffer have to become 1 instead of 0.
  b[1]->lcl.ddsCaps.dwCaps |= DDSCAPS_FRONTBUFFER;
  // A leftover value, so that the zero expected at the end proves that the start cleared the word.
  board()->adwVideoPortWords[1] = 7;
  info.dwVPFlags = DDVP_AUTOFLIP;
  world().kernelCalls.clear();
  chip().ClearTrace();
  const sim::CallResult res = Update(DDRAWI_VPORTSTART, b, 2);
  EXPECT_EQ(res.handled, DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(res.ddRVal, DD_OK);

  const DWORD pitch = static_cast<DWORD>(b[0]->gbl.lPitch);
  // Order and repetition count here, not just final values. The port is halted by a 0 before it is
  // enabled, the pitch is in units of 8 bytes, and the last column is in bytes: 640 pixels of 2
  // bytes give 1280. With two buffers the third base is written as 0, so no old address remains in
  // it.
  const std::vector<std::pair<DWORD, DWORD>> expected = {
      {RW_VpControl, 0},        {RW_VpControl, 0x1},  // enabled, two buffers
      {RW_VpCurrentBuffer, 1},  {RW_VpPitch, pitch >> 3},
      {RW_VpFirstLine, 0},      {RW_VpLastLine, kField},
      {RW_VpClear0, 0},         {RW_VpClear1, 0},
      {RW_VpClear2, 0},         {RW_VpClear3, 0},
      {RW_VpClear4, 0},         {RW_VpClear5, 0},
      {RW_VpClear6, 0},         {RW_VpClear7, 0},
      {RW_VpClear8, 0},         {RW_VpClear9, 0},
      {RW_VpFirstColumn, 0},    {RW_VpLastColumn, kWidth * 2},
      {RW_VpBase0, Base(b[0])}, {RW_VpBase1, Base(b[1])},
      {RW_VpBase2, 0},          {RW_VpReg5908, 0}};
  EXPECT_EQ(PortWrites(), expected);
  // 0xB0 takes the field height with 4 added for a 16-bit port: 240 | 4 is 0xF4. 0xC0 is 0x184
  // with the polarity in the low bits, here 3 for HREFH_VREFH, which makes 0x187.
  EXPECT_EQ(DecoderWrites(),
            (std::vector<std::pair<DWORD, DWORD>>{{0xB0, kField | 4}, {0xC0, 0x184 | 3}}));
  EXPECT_EQ(world().VideoPortRequests()[0].dwHandle, vp().hKernelPort);
  EXPECT_TRUE(ReadRegister(block, RW_IntEnable) & INT_VIDEO_PORT);

  EXPECT_EQ(vp().bRunning, 1u);
  EXPECT_EQ(vp().bResample, 1u);
  EXPECT_EQ(vp().dwBufferCount, 2u);
  EXPECT_EQ(vp().dwCurrentBuffer, 1u);
  EXPECT_EQ(vp().lpBufferSurface[0], &b[0]->lcl);
  EXPECT_EQ(vp().fpBufferAddress[1], b[1]->gbl.fpVidMem);
  EXPECT_EQ(vp().dwFieldWidth, kWidth);
  EXPECT_EQ(vp().dwFieldHeight, kField);
  EXPECT_EQ(board()->dwAutoflipMode, 1u);
  EXPECT_EQ(board()->dwAutoflipCountdown, 1u);
  EXPECT_EQ(board()->adwVideoPortWords[1], 0u);
  EXPECT_TRUE(unit().Running());
}

// The defaults: two buffers from a 16-bit port without prescale, and the
// decoder words such a start sends.
struct ControlCase {
  // The table uses designated initialisers, which have to follow the order of these members, so
  // moving a member breaks the rows that name it out of order.
  const char* name;
  DWORD buffers = 2;
  DWORD vpFlags = 0;
  DWORD prescaleWidth = 0, prescaleHeight = 0;
  DWORD portWidth = 16;
  DWORD connectFlags = 0;
  // Has no default: a row that leaves it out would expect 0, a halted port.
  DWORD control;  // VpControl after the start
  DWORD decoderB0 = 240 | 4;
  // 0x184 with polarity 2 in the low bits, matching the HREFL_VREFH connection that the test
  // creates.
  DWORD decoderC0 = 0x186;
};

void PrintTo(const ControlCase& k, std::ostream* os) { *os << k.name; }

class VideoPortControl : public VideoPortTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(VideoPortControl, ControlWordAndDecoderFollowTheRequest) {
  const ControlCase& c = GetParam();
  Start();
  // Set before Create because the helper replaces nothing but the connection GUID, so width and
  // flags reach the driver as the case gives them.
  port.ddvpDesc.VideoPortType.dwPortWidth = c.portWidth;
  port.ddvpDesc.VideoPortType.dwFlags = c.connectFlags;
  ASSERT_EQ(Create(DDVPTYPE_E_HREFL_VREFH).ddRVal, DD_OK);
  std::vector<sim::Surface*> b = Buffers(c.buffers);
  info.dwVPFlags = DDVP_AUTOFLIP | c.vpFlags;
  info.dwPrescaleWidth = c.prescaleWidth;
  info.dwPrescaleHeight = c.prescaleHeight;
  world().kernelCalls.clear();
  chip().ClearTrace();
  ASSERT_EQ(Update(DDRAWI_VPORTSTART, b, c.buffers).ddRVal, DD_OK);
  EXPECT_EQ(LastWrite(RW_VpControl), c.control);
  EXPECT_EQ(DecoderWrites(),
            (std::vector<std::pair<DWORD, DWORD>>{{0xB0, c.decoderB0}, {0xC0, c.decoderC0}}));
}

// In the control word bit 0 enables the port and bit 2 adds the third buffer. Bits 3 and 4 hold
// the horizontal shrink as a power of two: 640 / 160 is 4, so the field is 2. Bit 5 halves the
// height. When both skip flags are given, skipping even fields wins: 0x200 appears without 0x400.
const ControlCase kControlCases[] = {
    {.name = "TwoBuffers", .control = 0x1},
    {.name = "ThreeBuffers", .buffers = 3, .control = 0x5},
    {.name = "EightBitPortInverted",
     .portWidth = 8,
     .connectFlags = DDVPCONNECT_INVERTPOLARITY,
     .control = 0x1,
     .decoderB0 = 240 | 3,
     .decoderC0 = 0x196},
    {.name = "Prescale320",
     .vpFlags = DDVP_PRESCALE,
     .prescaleWidth = 320,
     .prescaleHeight = 240,
     .control = 0x1 | 1 << 3},
    {.name = "Prescale160",
     .vpFlags = DDVP_PRESCALE,
     .prescaleWidth = 160,
     .prescaleHeight = 240,
     .control = 0x1 | 2 << 3},
    {.name = "Prescale80AndHalfHeight",
     .vpFlags = DDVP_PRESCALE,
     .prescaleWidth = 80,
     .prescaleHeight = 120,
     .control = 0x1 | 3 << 3 | 1 << 5,
     .decoderB0 = 120 | 4},
    // 640 / 213 is 3: no horizontal shrink; 240 / 100 is 2. The decoder
    // gets the height with its low three bits clear.
    {.name = "Prescale213DoesNotShrinkTheWidth",
     .vpFlags = DDVP_PRESCALE,
     .prescaleWidth = 213,
     .prescaleHeight = 100,
     .control = 0x1 | 1 << 5,
     .decoderB0 = 96 | 4},
    {.name = "MirrorsInterleaveSkipEven",
     .vpFlags = DDVP_MIRRORLEFTRIGHT | DDVP_MIRRORUPDOWN | DDVP_INTERLEAVE | DDVP_SKIPEVENFIELDS |
                DDVP_SKIPODDFIELDS,
     .control = 0x1 | 0x80 | 0x100 | 0x800 | 0x200},
    {.name = "SkipOdd", .vpFlags = DDVP_SKIPODDFIELDS, .control = 0x1 | 0x400},
};

// GoogleTest builds the test names from these strings, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(VideoPort, VideoPortControl, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoPortTest, CropAndConnectionChooseLinesAndColumns) {
  Start();
  ASSERT_EQ(Create().ddRVal, DD_OK);
  std::vector<sim::Surface*> b = Buffers(2);
  info.dwVPFlags = DDVP_AUTOFLIP | DDVP_CROP;
  // Edges are in pixels and lines; the column registers count bytes, so a left edge of 16 becomes
  // 32.
  info.rCrop = {16, 10, 336, 210};  // 320 x 200
  chip().ClearTrace();
  ASSERT_EQ(Update(DDRAWI_VPORTSTART, b, 2).ddRVal, DD_OK);
  EXPECT_EQ(LastWrite(RW_VpFirstLine), 10u);
  EXPECT_EQ(LastWrite(RW_VpLastLine), 210u);
  EXPECT_EQ(LastWrite(RW_VpFirstColumn), 32u);
  EXPECT_EQ(LastWrite(RW_VpLastColumn), (160u + 16u) * 2);

  // The description is changed in place and not created again, so the update has to read it
  // afresh. With DDVPCONNECT_VACT the columns open to the full range from 0 to 2047 and the crop's
  // left and right edges no longer matter.
  port.ddvpDesc.VideoPortType.dwFlags = DDVPCONNECT_VACT;
  chip().ClearTrace();
  ASSERT_EQ(Update(DDRAWI_VPORTUPDATE, b, 2).ddRVal, DD_OK);
  EXPECT_EQ(LastWrite(RW_VpFirstColumn), 0u);
  EXPECT_EQ(LastWrite(RW_VpLastColumn), 2047u);
}

// A crop that is no part of the field would give the port lines and
// columns past the picture (or, for reversed edges, sizes near 2^32): the
// start is refused before the port is touched, and a running port keeps
// what it had.
TEST_F(VideoPortTest, CropOutsideTheFieldIsRefusedBeforeThePortIsTouched) {
  Start();
  ASSERT_EQ(Create().ddRVal, DD_OK);
  std::vector<sim::Surface*> b = Buffers(2);
  // Each row breaks one rule. The first is there for the arithmetic: INT32_MAX minus INT32_MIN + 1
  // is 2^32 - 2, which wraps to -2 in 32 bits, so checking the width alone is not enough.
  const RECT bad[] = {{INT32_MIN + 1, 0, INT32_MAX, 240},  // wider than the range
                      {100, 10, 100, 200},                 // empty
                      {100, 200, 300, 10},                 // reversed
                      {-4, 0, 320, 200},                   // left of the field
                      {0, 0, 644, 200},                    // past its width
                      {0, 16, 640, 241}};                  // past its height
  for (const RECT& c : bad) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                 std::to_string(c.right) + "," + std::to_string(c.bottom));
    info.dwVPFlags = DDVP_AUTOFLIP | DDVP_CROP;
    info.rCrop = c;
    chip().ClearTrace();
    EXPECT_EQ(Update(DDRAWI_VPORTSTART, b, 2).ddRVal, DDERR_INVALIDPARAMS);
    // Not even the initial 0 to RW_VpControl may appear, so the crop has to be checked before the
    // halt that otherwise begins a start.
    EXPECT_TRUE(PortWrites().empty());
    EXPECT_TRUE(DecoderWrites().empty());
    EXPECT_EQ(vp().bRunning, 0u);
  }
  // The whole field is a crop that fits.
  info.rCrop = {0, 0, 640, 240};
  // Right and bottom edges are exclusive: 640 and 240 equal the field size and pass, while 644 and
  // 241 above were refused.
  ASSERT_EQ(Update(DDRAWI_VPORTSTART, b, 2).ddRVal, DD_OK);
  EXPECT_EQ(LastWrite(RW_VpLastLine), 240u);
  // An empty crop on a running port. The update fails, but the port stays running with its earlier
  // settings.
  info.rCrop = {0, 0, 0, 0};
  chip().ClearTrace();
  EXPECT_EQ(Update(DDRAWI_VPORTUPDATE, b, 2).ddRVal, DDERR_INVALIDPARAMS);
  EXPECT_TRUE(PortWrites().empty());
  EXPECT_EQ(vp().bRunning, 1u);
}

// The port writes an up-down mirrored picture from the buffer's last line
// up: the base is the start of that line, (height - 1) x pitch into the
// buffer, not one line past its end.
TEST_F(VideoPortTest, MirrorUpDownStartsAtTheLastLineOfEachBuffer) {
  Start();
  ASSERT_EQ(Create().ddRVal, DD_OK);
  std::vector<sim::Surface*> b = Buffers(3);
  info.dwVPFlags = DDVP_AUTOFLIP | DDVP_MIRRORUPDOWN;
  chip().ClearTrace();
  ASSERT_EQ(Update(DDRAWI_VPORTSTART, b, 3).ddRVal, DD_OK);
  // With a pitch of 1280 bytes this is 239 x 1280 = 305920. One pitch more would make the port
  // start in the memory behind the buffer.
  const FLATPTR last = (kField - 1) * static_cast<FLATPTR>(b[0]->gbl.lPitch);
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(vp().fpBufferAddress[i], b[i]->gbl.fpVidMem + last) << i;
    // The three base registers are 8 bytes apart, hence the step. The driver's stored address and
    // the register must both include the offset.
    EXPECT_EQ(LastWrite(RW_VpBase0 + 8 * i), Base(b[i], last)) << i;
  }
}

TEST_F(VideoPortTest, MoreThanThreeAutoflipBuffersUseTheThreeSlots) {
  Start();
  // HREFH_VREFL gives polarity 1, a known nonzero value in the field behind the arrays. A fourth
  // or fifth buffer written past the three slots would change it.
  ASSERT_EQ(Create(DDVPTYPE_E_HREFH_VREFL).ddRVal, DD_OK);
  std::vector<sim::Surface*> b = Buffers(5);
  info.dwVPFlags = DDVP_AUTOFLIP;
  ASSERT_EQ(Update(DDRAWI_VPORTSTART, b, 5).ddRVal, DD_OK);
  EXPECT_EQ(vp().dwBufferCount, 3u);
  EXPECT_EQ(vp().lpBufferSurface[2], &b[2]->lcl);
  EXPECT_EQ(vp().dwPolarity, 1u) << "the field after the buffer arrays was overwritten";
  EXPECT_EQ(LastWrite(RW_VpControl), 0x5u);
}

TEST_F(VideoPortTest, AttachmentChainsEndAtTheFirstSurfaceOrTheThirdBuffer) {
  Start();
  ASSERT_EQ(Create().ddRVal, DD_OK);
  std::vector<sim::Surface*> b = Buffers(4);
  // The surfaces point at these records, so they have to live as long as the updates below.
  // Calling link again for the same `from` replaces the earlier link.
  ATTACHLIST links[4] = {};
  auto link = [&](int from, int to) {
    links[from].lpAttached = &b[to]->lcl;
    b[from]->lcl.lpAttachList = &links[from];
  };
  info.dwVPFlags = 0;

  // A ring of two: both, the front buffer current.
  link(0, 1);
  link(1, 0);
  b[1]->lcl.ddsCaps.dwCaps |= DDSCAPS_FRONTBUFFER;
  // One surface and no autoflip count make the driver walk lpAttachList from b[0]. It stops when
  // the walk returns to b[0], which gives two buffers here.
  ASSERT_EQ(Update(DDRAWI_VPORTSTART, {b[0]}, 0).ddRVal, DD_OK);
  EXPECT_EQ(vp().dwBufferCount, 2u);
  EXPECT_EQ(vp().dwCurrentBuffer, 1u);

  // A chain that loops behind its first surface (0 -> 1 -> 2 -> 3 -> 1 ...)
  // ends at the third buffer instead of running for ever.
  b[1]->lcl.ddsCaps.dwCaps &= ~DDSCAPS_FRONTBUFFER;
  link(1, 2);
  link(2, 3);
  link(3, 1);
  // This walk goes 1, 2, 3, 1 and does not come back to b[0], so the limit of three buffers is
  // what ends it. The start is given to a port that is already running and has to replace the old
  // buffer list.
  ASSERT_EQ(Update(DDRAWI_VPORTSTART, {b[0]}, 0).ddRVal, DD_OK);
  EXPECT_EQ(vp().dwBufferCount, 3u);
  EXPECT_EQ(vp().lpBufferSurface[2], &b[2]->lcl);
  // No buffer carries the front mark now, so the current one falls back to index 0.
  EXPECT_EQ(vp().dwCurrentBuffer, 0u);
  EXPECT_EQ(board()->dwAutoflipMode, 0u);
}

TEST_F(VideoPortTest, StopHaltsThePortAndItsInterrupt) {
  Start();
  std::vector<sim::Surface*> b = Running(2);
  ASSERT_EQ(board()->dwAutoflipMode, 1u);
  chip().ClearTrace();
  const sim::CallResult res = Update(DDRAWI_VPORTSTOP, {}, 0);
  EXPECT_EQ(res.ddRVal, DD_OK);
  // A stop is one register write, but it also has to switch off the interrupt and clear the
  // autoflip fields, or the interrupt side would go on flipping buffers that the port has let go.
  EXPECT_EQ(PortWrites(), (std::vector<std::pair<DWORD, DWORD>>{{RW_VpControl, 0}}));
  EXPECT_FALSE(ReadRegister(block, RW_IntEnable) & INT_VIDEO_PORT);
  EXPECT_EQ(vp().bRunning, 0u);
  EXPECT_EQ(vp().lpBufferSurface[0], nullptr);
  EXPECT_EQ(board()->dwAutoflipMode, 0u);
  EXPECT_EQ(board()->dwAutoflipCountdown, 0u);
  EXPECT_FALSE(unit().Running());

  // A request without surfaces cannot start the port.
  EXPECT_EQ(Update(DDRAWI_VPORTSTART, {}, 0).ddRVal, DDERR_INVALIDPARAMS);
  // The refused start must not leave the port marked as running with no buffers to fill.
  EXPECT_EQ(vp().bRunning, 0u);
}

// --- The stall detector ---

TEST_F(VideoPortTest, FiftyFirstStalledComparisonStopsThePort) {
  Start();
  Running(2);
  unit().stalled = true;
  // Every comparison is followed by a fresh sample at the next check.
  for (DWORD stall = 1; stall <= 51; ++stall) {
    // One round has three calls: the first takes a sample, the second comes too early and changes
    // nothing, and the third, a period later, compares. Fifty comparisons without progress are
    // tolerated and the fifty-first stops the port.
    ASSERT_EQ(CheckVideoPortActivity(block, 0), 1u) << "sample before comparison " << stall;
    EXPECT_EQ(CheckVideoPortActivity(block, 0), 1u) << "too soon to compare";
    NextSamplePeriod();
    const DWORD running = CheckVideoPortActivity(block, 0);
    EXPECT_EQ(vp().dwStallCount, stall);
    EXPECT_EQ(running, stall <= 50 ? 1u : 0u) << stall;
  }
  EXPECT_EQ(vp().bRunning, 0u);
  // A stopped port stays stopped and reports 0, with the other value of the second argument too.
  EXPECT_EQ(CheckVideoPortActivity(block, 1), 0u);
}

TEST_F(VideoPortTest, ProgressResetsTheStallCount) {
  Start();
  Running(2);
  unit().stalled = true;
  // Ten rounds of sample and comparison, well under the limit, so the port is still running when
  // the signal returns.
  for (int i = 0; i < 10; ++i) {
    CheckVideoPortActivity(block, 0);
    NextSamplePeriod();
    CheckVideoPortActivity(block, 0);
  }
  ASSERT_EQ(vp().dwStallCount, 10u);
  unit().stalled = false;
  // Takes the sample that the moving lines are compared with; without it the next check would take
  // a sample instead of comparing. One comparison that shows progress sets the count to 0, not to
  // 9.
  CheckVideoPortActivity(block, 0);
  Run(50);  // lines move
  NextSamplePeriod();
  EXPECT_EQ(CheckVideoPortActivity(block, 0), 1u);
  EXPECT_EQ(vp().dwStallCount, 0u);
}

// --- Flips and the bounded waits ---

TEST_F(VideoPortTest, FlipWaitsForTheHardwareThenHandsOverTheNextBuffer) {
  Start();
  Running(3);
  // Driver and hardware are both on buffer 0, which is the case where a flip has to wait.
  ASSERT_EQ(vp().dwCurrentBuffer, 0u);
  ASSERT_EQ(unit().hwBuffer, 0u);
  chip().ClearTrace();
  DDHAL_FLIPVPORTDATA r{};
  r.lpVideoPort = &port;
  EXPECT_EQ(Call(cb.FlipVideoPort, r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_NE(unit().hwBuffer, 0u) << "the flip did not wait for the hardware to leave buffer 0";
  EXPECT_EQ(vp().dwCurrentBuffer, 1u);
  // The chip is synchronised before the port gets the new buffer.
  size_t sync = 0, current = 0;
  // Keeps the position of the last matching record of each kind. Both start at 0, so a missing
  // sync marker fails the first comparison below and a missing buffer write fails the second.
  for (size_t i = 0; i < chip().trace.size(); ++i) {
    const sim::TraceRecord& t = chip().trace[i];
    if (t.kind == sim::TraceRecord::CoreWrite && t.reg == reg::SyncMarker) sync = i;
    if (t.kind == sim::TraceRecord::WindowWrite && t.reg == RW_VpCurrentBuffer) current = i;
  }
  EXPECT_GT(sync, 0u);
  EXPECT_GT(current, sync);
  EXPECT_EQ(LastWrite(RW_VpCurrentBuffer), 1u);

  // Sets the last index of three with the hardware elsewhere, so this flip need not wait: 2 + 1
  // reaches the buffer count and becomes 0.
  vp().dwCurrentBuffer = 2;
  unit().hwBuffer = 0;
  Call(cb.FlipVideoPort, r);
  EXPECT_EQ(vp().dwCurrentBuffer, 0u) << "the index wraps at the buffer count";
}

TEST_F(VideoPortTest, FlipOnAPortStuckOnItsBufferGivesUpAfter100Ms) {
  Start();
  Running(2);
  // A field this long never finishes within the test, so the buffer stays the same while the line
  // counter moves. The stall detector sees progress, and the time limit alone has to end the wait.
  unit().fieldTicks = 1000000;  // lines keep moving, the buffer never changes
  unit().fieldLines = 1000000;
  chip().ClearTrace();
  const uint64_t before = world().timeMs;
  DDHAL_FLIPVPORTDATA r{};
  Call(cb.FlipVideoPort, r);
  EXPECT_EQ(r.ddRVal, DDERR_WASSTILLDRAWING);
  EXPECT_GE(world().timeMs - before, VIDEO_BUFFER_WAIT_MS);
  EXPECT_LT(world().timeMs - before, 2 * VIDEO_BUFFER_WAIT_MS);
  EXPECT_EQ(vp().dwCurrentBuffer, 0u);
  // A flip that gives up must not program the next buffer, or the register and dwCurrentBuffer
  // would disagree.
  EXPECT_EQ(LastWrite(RW_VpCurrentBuffer), kUntouched);
}

TEST_F(VideoPortTest, FlipAndFieldOnADeadSignalGiveUp) {
  Start();
  Running(2);
  unit().stalled = true;
  // No signal: each wait ends after 100 ms of the clock, and the activity
  // check stops the port after enough of them.
  DDHAL_GETVPORTFIELDDATA f{};
  DDHAL_FLIPVPORTDATA r{};
  uint64_t before = world().timeMs;
  Call(cb.GetVideoPortField, f);
  EXPECT_EQ(f.ddRVal, DDERR_WASSTILLDRAWING);
  EXPECT_GE(world().timeMs - before, VIDEO_BUFFER_WAIT_MS);
  EXPECT_LT(world().timeMs - before, 2 * VIDEO_BUFFER_WAIT_MS);
  before = world().timeMs;
  Call(cb.FlipVideoPort, r);
  EXPECT_EQ(r.ddRVal, DDERR_WASSTILLDRAWING);
  EXPECT_LT(world().timeMs - before, 2 * VIDEO_BUFFER_WAIT_MS);
  EXPECT_EQ(vp().dwCurrentBuffer, 0u);

  int calls = 0;
  // The loop ends right after the call that stops the port, so the DDERR_VIDEONOTACTIVE below is
  // that call's own answer. The limit of five keeps a detector that does not fire from hanging the
  // test.
  for (; calls < 5 && vp().bRunning; ++calls) Call(cb.GetVideoPortField, f);
  EXPECT_EQ(vp().bRunning, 0u) << "the stall detector never stopped the port";
  EXPECT_EQ(f.ddRVal, DDERR_VIDEONOTACTIVE);
  Call(cb.FlipVideoPort, r);
  // With the port stopped there is nothing to wait for, so a flip succeeds at once.
  EXPECT_EQ(r.ddRVal, DD_OK);
}

// With one buffer the hardware is always on the buffer being flipped, so waiting for it to leave
// would run into the time limit on every call.
TEST_F(VideoPortTest, SingleBufferFlipsInPlaceWithoutWaiting) {
  Start();
  Running(1);
  const uint64_t before = world().timeMs;
  DDHAL_FLIPVPORTDATA r{};
  Call(cb.FlipVideoPort, r);
  EXPECT_EQ(r.ddRVal, DD_OK);
  EXPECT_EQ(vp().dwCurrentBuffer, 0u);
  EXPECT_LT(world().timeMs - before, 5u);
}

// --- Queries ---

TEST_F(VideoPortTest, FieldLineSignalAndFlipStatusFollowThePort) {
  Start();
  DDHAL_GETVPORTFIELDDATA f{};
  DDHAL_GETVPORTLINEDATA l{};
  DDHAL_GETVPORTSIGNALDATA s{};
  DDHAL_GETVPORTFLIPSTATUSDATA fs{};
  // Asked before the port is created or started: field and line report an inactive port, while the
  // flip status is DD_OK because no flip can be pending.
  Call(cb.GetVideoPortField, f);
  Call(cb.GetVideoPortLine, l);
  Call(cb.GetVideoSignalStatus, s);
  Call(cb.GetVideoPortFlipStatus, fs);
  EXPECT_EQ(f.ddRVal, DDERR_VIDEONOTACTIVE);
  EXPECT_EQ(l.ddRVal, DDERR_VIDEONOTACTIVE);
  EXPECT_EQ(s.dwStatus, DDVPSQ_NOSIGNAL);
  EXPECT_EQ(fs.ddRVal, DD_OK);

  Running(2);
  // One bit per buffer: 0x2 has bit 1 set, so the field of buffer 1 is 1 and that of buffer 0 is
  // 0.
  board()->dwVpFieldBits = 0x2;
  vp().dwCurrentBuffer = 1;  // the hardware fills buffer 0: buffer 1's field is known
  Call(cb.GetVideoPortField, f);
  EXPECT_EQ(f.ddRVal, DD_OK);
  EXPECT_EQ(f.bField, 1);

  Run(100);
  Call(cb.GetVideoPortLine, l);
  EXPECT_EQ(l.ddRVal, DD_OK);
  EXPECT_EQ(l.dwLine, unit().line);
  EXPECT_GT(l.dwLine, 0u);

  // A flip counts as pending while the hardware is still on the driver's current buffer, so the
  // two are made equal here. The toggle with 1 further down separates them again, which works
  // because there are two buffers.
  vp().dwCurrentBuffer = unit().hwBuffer;
  Call(cb.GetVideoSignalStatus, s);
  EXPECT_EQ(s.dwStatus, DDVPSQ_SIGNALOK);
  EXPECT_EQ(s.ddRVal, DD_OK);
  Call(cb.GetVideoPortFlipStatus, fs);
  EXPECT_EQ(fs.ddRVal, DDERR_WASSTILLDRAWING);
  vp().dwCurrentBuffer = unit().hwBuffer ^ 1;
  Call(cb.GetVideoPortFlipStatus, fs);
  EXPECT_EQ(fs.ddRVal, DD_OK);

  DDHAL_WAITFORVPORTSYNCDATA w{};
  Call(cb.WaitForVideoPortSync, w);
  EXPECT_EQ(w.ddRVal, DD_OK);
}

TEST_F(VideoPortTest, FormatsAndBandwidth) {
  Start();
  DDPIXELFORMAT f[2];
  memset(f, 0xA5, sizeof f);
  DDHAL_GETVPORTINPUTFORMATDATA in{};
  // No array is given in this first call, so the driver may report the count but has nowhere to
  // write.
  Call(cb.GetVideoPortInputFormats, in);
  EXPECT_EQ(in.dwNumFormats, 1u);
  in.lpddpfFormat = f;
  Call(cb.GetVideoPortInputFormats, in);
  EXPECT_EQ(f[0].dwSize, 32u);
  EXPECT_EQ(f[0].dwFlags, DDPF_FOURCC);
  EXPECT_EQ(f[0].dwFourCC, FOURCC_YUY2);
  EXPECT_EQ(f[0].dwRGBBitCount, 16u);
  // The AND of the three masks is all ones only if each mask is.
  EXPECT_EQ(f[0].dwRBitMask & f[0].dwGBitMask & f[0].dwBBitMask, 0xFFFFFFFFu);
  EXPECT_EQ(f[0].dwRGBAlphaBitMask, 0u);
  EXPECT_EQ(f[1].dwSize, 0xA5A5A5A5u);

  DDPIXELFORMAT out{};
  DDPIXELFORMAT rgb = sim::Rgb565();
  DDHAL_GETVPORTOUTPUTFORMATDATA o{};
  o.lpddpfInputFormat = &rgb;
  o.lpddpfOutputFormats = &out;
  // A marker value: for an RGB input the driver offers no output format and must leave both the
  // count and the record alone.
  o.dwNumFormats = 77;
  Call(cb.GetVideoPortOutputFormats, o);
  EXPECT_EQ(o.dwNumFormats, 77u);
  EXPECT_EQ(out.dwSize, 0u);
  o.lpddpfInputFormat = &f[0];
  Call(cb.GetVideoPortOutputFormats, o);
  EXPECT_EQ(o.dwNumFormats, 1u);
  EXPECT_EQ(out.dwFourCC, FOURCC_YUY2);

  DDVIDEOPORTBANDWIDTH bw{};
  DDHAL_GETVPORTBANDWIDTHDATA b{};
  b.lpBandwidth = &bw;
  // The type query fills in the capabilities and leaves the percentages at 0; the second call,
  // with another flag, fills in the percentages.
  b.dwFlags = DDVPB_TYPE;
  Call(cb.GetVideoPortBandwidth, b);
  EXPECT_EQ(bw.dwSize, 32u);
  EXPECT_EQ(bw.dwCaps, DDVPBCAPS_DESTINATION);
  EXPECT_EQ(bw.dwOverlay, 0u);
  b.dwFlags = 1;
  Call(cb.GetVideoPortBandwidth, b);
  EXPECT_EQ(bw.dwOverlay, 20u);
  EXPECT_EQ(bw.dwColorkey, 20u);
  EXPECT_EQ(bw.dwYInterpolate, 20u);
  EXPECT_EQ(bw.dwYInterpAndColorkey, 20u);
}

TEST_F(VideoPortTest, KernelCallbacksGiveTheSurfaceOffset) {
  Start();
  DDHAL_DDKERNELCALLBACKS kcb{};
  DDHAL_GETDRIVERINFODATA q{};
  q.guidInfo = GUID_KernelCallbacks;
  q.dwExpectedSize = sizeof kcb;
  q.lpvData = &kcb;
  GetDriverInfo(&q);
  // One bit for each of the two callbacks tested here.
  ASSERT_EQ(kcb.dwFlags, 3u);
  std::vector<sim::Surface*> b = Buffers(1);
  DDHAL_SYNCSURFACEDATA s{};
  s.lpDDSurface = &b[0]->lcl;
  Call(kcb.SyncSurfaceData, s);
  EXPECT_EQ(s.ddRVal, DD_OK);
  // A byte offset, unlike the port's base registers, which hold the same kind of offset divided by
  // 8.
  EXPECT_EQ(s.dwSurfaceOffset, static_cast<DWORD>(b[0]->gbl.fpVidMem - block->fpFrameBuffer));
  EXPECT_EQ(s.dwOverlayOffset, s.dwSurfaceOffset);
  DDHAL_SYNCVIDEOPORTDATA v{};
  Call(kcb.SyncVideoPortData, v);
  EXPECT_EQ(v.ddRVal, DD_OK);
}

TEST_F(VideoPortTest, EveryEntryIsOffered) {
  Start();
  // 0x7FBF has bits 0 to 14 set except bit 6, the same entry the loop skips.
  EXPECT_EQ(cb.dwFlags, 0x7FBFu);
  // Walks the callbacks as an array, which relies on them being 15 consecutive pointers in the
  // table with entry i matching flag bit i.
  const DDHAL_CALLBACK* entries = &cb.CanCreateVideoPort;
  for (int i = 0; i < 15; ++i)
    if (i != 6) {
      EXPECT_NE(entries[i], nullptr) << i;
    }
}

// --- The family-4 Blt guard ---

TEST_F(VideoPortTest, BltIntoTheBufferThePortFillsIsStillDrawing) {
  Start();
  std::vector<sim::Surface*> b = Running(2);
  DDHAL_BLTDATA r{};
  r.lpDD = &dd->gbl;
  // Buffer 0 is both the driver's current buffer and the one the hardware fills after a start, so
  // the fill has to be turned away.
  r.lpDDDestSurface = &b[0]->lcl;
  r.rDest = {0, 0, 8, 8};
  r.dwFlags = DDBLT_COLORFILL;
  r.ddRVal = kUntouched;
  // The busy answer counts as handled, so the caller sees DDERR_WASSTILLDRAWING and can try again.
  EXPECT_EQ(block->ddSurfaceCallbacks.Blt(&r), DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DDERR_WASSTILLDRAWING);
  // Once the hardware has moved to the next buffer, it goes ahead.
  Run(unit().fieldTicks);
  // Nothing has flipped, so the driver's index is still 0 and it is the hardware that has moved
  // on.
  ASSERT_NE(unit().hwBuffer, vp().dwCurrentBuffer);
  block->ddSurfaceCallbacks.Blt(&r);
  EXPECT_EQ(r.ddRVal, DD_OK);
}

}  // namespace
