// The simulated chip's checks, its watchdog, and the trace file qova-trace
// decodes.
#include <sstream>
#include <string>
#include <vector>

#include "sim/tracefile.h"
#include "tests/stream_fixture.h"

namespace {

// Feeds the simulated chip good and bad command streams and checks the errors it records, then
// checks the watchdog and the text form of the trace. ChipTest starts a family 4 board on the FIFO
// path and ChipDmaTest starts one on the DMA path. A typical test provokes one fault, drains the
// DMA where there is any, and takes the recorded errors before provoking the next, because errors
// pile up until taken. The trace tests write a live trace and decode it again, or decode fixed
// text.
class ChipTest : public StreamTest {
 protected:
  // A failed start returns from here before Ready2D runs, and gtest then skips the test body, so
  // no test works on a board that did not start.
  void SetUp() override {
    StreamTest::SetUp();
    ASSERT_NE(Start(FAMILY_4, 9, false), nullptr);
    Ready2D();
  }
  // The errors the chip recorded, taken so the fixture does not fail the
  // test for the ones it provoked on purpose.
  std::string Errors() {
    std::string all;
    for (const std::string& e : chip().TakeErrors()) all += e + "\n";
    return all;
  }
  // One FIFO batch of raw words.
  void Raw(const std::vector<DWORD>& words) {
    CommandWriter cmd(block);
    cmd.Reserve<0x100>();  // 256 bytes: up to 64 words
    // Counts every word, header words included, so the charge cannot fall below the number of
    // register writes: {reg::Reg0x157, 5} charges 2 for one write.
    cmd.Charge(static_cast<LONG>(words.size()));
    for (DWORD w : words) cmd.Data(w);
    cmd.Commit();
  }
};

TEST_F(ChipTest, MalformedWordsAreRecorded) {
  // The mode is the top two bits of a header's low half: 0x4014 >> 14 is 1 and 0xc014 >> 14 is 3.
  // The other two words have mode 0 but set bit 11 (0x0814) or bit 13 (0x2000).
  struct Case {
    DWORD word;
    const char* says;
  } cases[] = {{0x4014, "mode 1"},
               {0xc014, "mode 3"},
               {0x0814, "bits 11-13"},
               {0x2000 | reg::Reg0x157, "bits 11-13"}};
  for (const Case& c : cases) {
    Raw({c.word});
    // Taken once into a string because Errors() empties the list; a second call would find
    // nothing. It also keeps one case from passing on the message of the case before.
    const std::string e = Errors();
    EXPECT_NE(e.find("malformed"), std::string::npos) << std::hex << c.word;
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
  // A good stream after them decodes as usual.
  Raw({reg::Reg0x157, 5});
  EXPECT_EQ(Errors(), "");
  // Had the last malformed word still been waiting for its value, the header of this pair would
  // have been eaten as data and the last value would not be 5.
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157).back(), 5u);
}

TEST_F(ChipTest, PacketsAreExpandedInProgramOrderWithDirectWrites) {
  CommandWriter cmd(block);
  cmd.Reserve<0x40>();  // 64 bytes: 16 words, 9 written
  // Charges the five core-register values, 3 from the burst and 2 from the hold; the headers and
  // the direct write are not counted.
  cmd.Charge(5);
  cmd.Burst(reg::ClipControl, 0x7);  // 0x030, 0x031, 0x032
  cmd.Data(10);
  cmd.Data(11);
  cmd.Data(12);
  cmd.Direct(RW_DmaControl, 1);
  // A hold sends all its values to one register, so 20 and 21 both reach PixelWriteMask, where the
  // burst above moves on one register per value.
  cmd.Hold(reg::PixelWriteMask, 2);
  cmd.Data(20);
  cmd.Data(21);
  cmd.Commit();
  std::vector<std::string> order;
  // Core writes carry a register number that must become a window offset before the name lookup;
  // window writes carry the offset already. The list is compared whole, so a write left in the
  // trace by the setup would fail the test.
  for (const sim::TraceRecord& r : chip().trace)
    if (r.kind == sim::TraceRecord::CoreWrite || r.kind == sim::TraceRecord::WindowWrite)
      order.push_back(sim::WindowRegisterName(
                          r.kind == sim::TraceRecord::CoreWrite ? CoreRegOffset(r.reg) : r.reg) +
                      "=" + std::to_string(r.value));
  EXPECT_EQ(order,
            (std::vector<std::string>{"ClipControl=10", "ClipRectMin=11", "ClipRectMax=12",
                                      "DmaControl=1", "PixelWriteMask=20", "PixelWriteMask=21"}));
}

TEST_F(ChipTest, RegistersOutsideTheTableOrTheFamilyAreRecorded) {
  // A well-formed header and value, so the complaint can only be about the register itself.
  Raw({0x7fe, 1});  // not in the register table
  EXPECT_NE(Errors().find("not in the register table"), std::string::npos);
  Raw({reg::Reg0x5f4Fam10, 1});  // a family-10 register on family 4
  EXPECT_NE(Errors().find("not used by family 4"), std::string::npos);
}

TEST_F(ChipTest, AWriterPastItsFreeCountIsAnOverrun) {
  chip().fifoSpace = 2;
  CommandWriter cmd(block);
  cmd.Reserve<0x28>();  // 40 bytes: 5 pairs
  cmd.Charge(2);
  // Three writes follow a charge of 2 with 2 entries free, so the third is the one too many.
  for (DWORD i = 0; i < 3; ++i) cmd.Write(reg::Reg0x157, i);
  cmd.Commit();
  EXPECT_NE(Errors().find("overrun"), std::string::npos);
  // Direct core writes count as well: the sync waits for its three.
  chip().fifoSpace = 2;
  chip().fifoSpaceScript = {2};
  WaitFifoSpace(block, 2);
  for (DWORD i = 0; i < 3; ++i) WriteCoreRegister(block, reg::Reg0x157, i);
  EXPECT_NE(Errors().find("overrun"), std::string::npos);
}

TEST_F(ChipTest, ABatchPastItsReservationOrInsideAnotherIsRecorded) {
  {
    CommandWriter cmd(block);
    cmd.Reserve<0x28>();  // 40 bytes: 5 pairs, but 6 written
    cmd.Charge(6);
    for (DWORD i = 0; i < 6; ++i) cmd.Write(reg::Reg0x157, i);
    cmd.Commit();
  }
  // Each Write is a header and a value, 8 bytes: 6 * 8 = 48, against 0x28 = 40 reserved.
  EXPECT_NE(Errors().find("48 bytes into a reservation of 40"), std::string::npos);
  {
    CommandWriter outer(block);
    outer.Reserve<0x28>();
    CommandWriter inner(block);
    inner.Reserve<0x28>();  // would overwrite the open batch
    inner.Commit();
    outer.Commit();
  }
  EXPECT_NE(Errors().find("opened while another batch is open"), std::string::npos);
}

TEST_F(ChipTest, FifoWordsPastTheWindowAreRecorded) {
  const DWORD* start = FifoWindowStart(block);
  // Publishes straight to the bus, without a CommandWriter. The window holds 8192 / 4 = 2048
  // words, so this range of 2050 ends 8 bytes past it.
  QovaBusPublish(block->lpRegisterWindow, start, start + RW_FifoWindowBytes / 4 + 2);
  EXPECT_NE(Errors().find("passes the end of the 8 KB FIFO window"), std::string::npos);
  // Two words that fit the window but begin 32 bytes into it, not at its start, which draws a
  // different complaint.
  QovaBusPublish(block->lpRegisterWindow, start + 8, start + 10);
  EXPECT_NE(Errors().find("neither start a batch"), std::string::npos);
}

// Derives from StreamTest and not from ChipTest, whose SetUp would start the board with DMA off;
// hence its own Errors().
class ChipDmaTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    ASSERT_NE(Start(FAMILY_4, 9, true, "2"), nullptr);
    Ready2D();
  }
  std::string Errors() {
    std::string all;
    for (const std::string& e : chip().TakeErrors()) all += e + "\n";
    return all;
  }
};

TEST_F(ChipDmaTest, AFetchLeavingItsSubBufferIsRefused) {
  FillPairs(1, 8);
  const DWORD dwords = block->dwSubBufferDwords;
  // Starts 2 dwords into the sub-buffer and asks for 2 more than its whole length, so the fetch
  // would end 4 dwords past its end.
  SubmitSubBuffer(block, 5, dwords + 2, Sub(0).dwPhysical + 8, Sub(0).fpStart, 0);
  DrainDma(block);
  EXPECT_NE(Errors().find("leaves sub-buffer 0"), std::string::npos);
  EXPECT_TRUE(chip().CoreWrites(sim::Source::Dma).empty()) << "nothing fetched";
  SubmitSubBuffer(block, 5, 4, 0x1000, 0, 0);
  DrainDma(block);
  EXPECT_NE(Errors().find("outside the DMA buffers"), std::string::npos);
  // A fetch inside its sub-buffer goes through.
  SubmitSubBuffer(block, 5, 16, Sub(1).dwPhysical, Sub(1).fpStart, 0);
  DrainDma(block);
  EXPECT_EQ(Errors(), "");
  // 16 dwords are 8 pairs of header and value. Exactly 8 values also shows that the two refused
  // fetches added none.
  EXPECT_EQ(chip().ValuesOf(reg::Reg0x157).size(), 8u);
}

TEST_F(ChipDmaTest, ASubBufferRewrittenDuringItsFetchIsRecorded) {
  FillPairs(0, 4);
  // The hold must come before the submit: it keeps the fetch pending so that the write below lands
  // while it is under way.
  chip().HoldDma(20);
  SubmitSubBuffer(block, 5, 8, Sub(0).dwPhysical, Sub(0).fpStart, 0);
  // Index 1 is the value of the first pair, inside the 8 dwords just submitted.
  reinterpret_cast<DWORD*>(Sub(0).fpStart)[1] = 99;
  DrainDma(block);
  EXPECT_NE(Errors().find("written again while the chip fetched it"), std::string::npos);
}

TEST_F(ChipDmaTest, WordsPastTheEndOfTheDmaBufferAreRecorded) {
  reinterpret_cast<DWORD*>(block->dmaBuffer.fpLinear + block->dmaBuffer.dwSize)[0] = 0;
  chip().CheckSentinels();
  EXPECT_NE(Errors().find("past the end of DMA buffer 0"), std::string::npos);
  // The damaged word is still there, so this second check shows that it is not reported again.
  chip().CheckSentinels();
  EXPECT_EQ(Errors(), "") << "reported once";
}

TEST_F(ChipTest, TheWatchdogEndsAHangWithTheTraceTail) {
  chip().watchdogLimit = 500;
  // With no entry ever free, the wait for 3 cannot end by itself; the exception is the only way
  // out.
  chip().fifoSpace = 0;
  EXPECT_THROW(WaitFifoSpace(block, 3), sim::WatchdogExpired);
  const std::string e = Errors();
  EXPECT_NE(e.find("watchdog"), std::string::npos);
  EXPECT_NE(e.find("InFifoSpace"), std::string::npos) << "the tail shows the wait";
  // A hang inside a driver entry: the busy guard is unwound as well.
  chip().fifoSpace = 0;
  EXPECT_THROW(QOVA_SwitchContext(nullptr, HWCTX_NONE), sim::WatchdogExpired);
  EXPECT_EQ(board()->dwFlags & BF_DRIVER_BUSY, 0u);
  EXPECT_NE(Errors().find("watchdog"), std::string::npos);
}

// --- The trace file ---

TEST_F(StreamTest, TheTraceFileDecodesWithTheRegisterNames) {
  ASSERT_NE(Start(FAMILY_4, 9, true), nullptr);
  RebuildModeState(block);
  FlushCommandStream(block);
  DrainDma(block);
  {
    CommandWriter cmd(block);
    cmd.Reserve<0x28>();  // 40 bytes: 3 words
    // Mask 0x6 leaves out bit 0, so the values go to 0x031 and 0x032, and 0x030 is not written.
    cmd.Burst(reg::ClipControl, 0x6);
    cmd.Data(0x31);
    cmd.Data(0x32);
    cmd.Commit();
  }
  FlushCommandStream(block);
  DrainDma(block);
  std::stringstream file;
  sim::WriteTraceFile(file, world());
  std::stringstream out;
  std::string error;
  ASSERT_TRUE(sim::DecodeTrace(file, out, {}, &error)) << error;
  const std::string text = out.str();
  EXPECT_NE(text.find("------ RebuildModeState"), std::string::npos) << text;
  EXPECT_NE(text.find("DMA    014 RasterOptions            = 00000000"), std::string::npos);
  EXPECT_NE(text.find("direct @0060 DmaControl"), std::string::npos);
  EXPECT_NE(text.find("DMA    burst 030 mask 0006: 2 words\n"), std::string::npos);
  EXPECT_NE(text.find("DMA      031 ClipRectMin              = 00000031"), std::string::npos);
  EXPECT_EQ(text.find(" read "), std::string::npos) << "reads only on request";
  // Every register write the chip saw is one decoded line.
  size_t lines = 0;
  // Read lines print "->" and burst headers a colon, so " = " marks writes alone. The ++at steps
  // past each match; without it find would return the same place forever.
  for (size_t at = 0; (at = text.find(" = ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, chip().CoreWrites().size() + Where([](const auto& r) {
                                                  return r.kind == sim::TraceRecord::WindowWrite;
                                                }).size());
}

TEST(TraceFile, DecodesAGoldenTrace) {
  // A packet may span two F lines: header 000200fe holds for 2 + 1 = 3 words, two on the first
  // line and the third at 2014, which is 2000 plus five words. Burst mask 1c00 has bits 10 to 12
  // set, giving registers 230 + a, b and c.
  std::istringstream in(
      "# qova trace 1\n"
      "board 0 family 4 device 9\n"
      "M 0 Blt\n"
      "R 1 0018 00000040\n"
      "F 2 2000 00000014 00000000 000200fe 00000001 00000002\n"
      "F 3 2014 00000003 1c008230 0000000a 0000000b 0000000c 00004014\n"
      "W 4 0028 20000000\n"
      "W 5 8c40 00000000\n"
      "D 6 20000000 1 00ff8040 1 2 3 4 5 6 7 8\n"
      "E 7 something went wrong\n");
  std::ostringstream out;
  std::string error;
  // The true asks for reads; without it the InFifoSpace line would be missing.
  ASSERT_TRUE(sim::DecodeTrace(in, out, {true}, &error)) << error;
  EXPECT_EQ(out.str(),
            "== board 0 family 4 device 9\n"
            "       0 ------ Blt\n"
            "       1 read   @0018 InFifoSpace             -> 00000040\n"
            "       2 FIFO   014 RasterOptions            = 00000000\n"
            "       2 FIFO   hold 0fe x3\n"
            "       2 FIFO     0fe HostPixelData            = 00000001\n"
            "       2 FIFO     0fe HostPixelData            = 00000002\n"
            "       3 FIFO     0fe HostPixelData            = 00000003\n"
            "       3 FIFO   burst 230 mask 1c00: 3 words\n"
            "       3 FIFO     23a VertexX                  = 0000000a\n"
            "       3 FIFO     23b VertexY                  = 0000000b\n"
            "       3 FIFO     23c VertexZ                  = 0000000c\n"
            "       3 FIFO   MALFORMED 00004014\n"
            "       4 direct @0028 DmaAddress              = 20000000\n"
            "       5 direct 188 SyncMarker               = 00000000\n"
            "       6 DMA    fetch 9 dwords at 20000000 (interrupt side)\n"
            "       6 DMA    burst 040 mask 00ff: 8 words\n"
            "       6 DMA      040 StippleRow0              = 00000001\n"
            "       6 DMA      041 StippleRow1              = 00000002\n"
            "       6 DMA      042 StippleRow2              = 00000003\n"
            "       6 DMA      043 StippleRow3              = 00000004\n"
            "       6 DMA      044 StippleRow4              = 00000005\n"
            "       6 DMA      045 StippleRow5              = 00000006\n"
            "       6 DMA      046 StippleRow6              = 00000007\n"
            "       6 DMA      047 StippleRow7              = 00000008\n"
            "       7 ERROR  something went wrong\n");
}

TEST(TraceFile, RefusesWhatIsNoTrace) {
  std::string error;
  std::ostringstream out;
  std::istringstream notATrace("hello\n");
  EXPECT_FALSE(sim::DecodeTrace(notATrace, out, {}, &error));
  EXPECT_NE(error.find("not a qova trace"), std::string::npos);
  std::istringstream badLine("# qova trace 1\nF 2 2000 xyz\n");
  EXPECT_FALSE(sim::DecodeTrace(badLine, out, {}, &error));
  EXPECT_NE(error.find("line 2"), std::string::npos);
}

TEST(TraceFile, LooksUpRegistersAndTags) {
  EXPECT_EQ(sim::LookupRegister("RasterOptions", 5),
            "014 RasterOptions = 00000005 (5), families 1 4 10, window offset 80a0");
  EXPECT_EQ(sim::LookupRegister("0x15a", 2).substr(0, 20), "15a PixelSizeCode = ");
  // A core register's window offset is 0x8000 plus 8 times its number: 0x188 * 8 = 0xc40, hence
  // 0x8c40.
  EXPECT_EQ(sim::LookupRegister("@0x8c40", 0).substr(0, 14), "188 SyncMarker");
  EXPECT_EQ(sim::LookupRegister("DmaCount", 0x60), "@0030 DmaCount = 00000060 (96)");
  EXPECT_EQ(sim::LookupRegister("NoSuchRegister", 1), "");
  EXPECT_EQ(sim::LookupRegister("0x7fe", 1), "");  // no register there
  // The upper half holds the count less one: 0x3f + 1 = 64 words.
  EXPECT_EQ(sim::DescribeTag(0x3f00fe), "003f00fe: hold, 64 words for 0fe HostPixelData");
  EXPECT_EQ(sim::DescribeTag(0xc014), "0000c014: malformed (mode 3)");
}

}  // namespace
