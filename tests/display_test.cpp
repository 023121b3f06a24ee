// Opening and closing the display, and the two DOS memory blocks.
#include "fixture.h"

#include "driver/display.h"

namespace svga::test {
namespace {

// Makes the largest free block exactly n paragraphs with a filler below it.
void LeaveLargestFree(TestPc& t, uint16_t n) {
  const uint16_t largest = t.Pc().dos.LargestFree();
  ASSERT_GT(largest, n);
  ASSERT_FALSE(t.Pc().dos.Allocate(static_cast<uint16_t>(largest - n - 1)).carry);
  ASSERT_EQ(t.Pc().dos.LargestFree(), n);
}

uint16_t BlockSize(TestPc& t, uint16_t segment) {
  for (const platform::MemoryBlock& b : t.Pc().dos.Verify().blocks)
    if (b.Segment() == segment && !b.Free()) return b.size;
  return 0;
}

TEST(Display, OpenWithoutTableClearsScreenAndReportsScratch) {
  TestPc t;
  for (uint32_t a = 0; a < platform::Adapter::kAddressCount; ++a) t.Adapter().SetWord(a, 0x5A5A5A5A);
  const FarPtr seg = t.Buffer(2);
  const FarPtr status = t.Buffer(1);
  const platform::Registers r = t.Call("OpenDisplay", {seg, 1, status});
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(t.Byte(status), 0);
  EXPECT_EQ(t.Word(seg), 0x8FC0);
  EXPECT_EQ(t.Drv().state.scaleTableSeg, 0);
  EXPECT_EQ(t.Drv().state.displayOpen, 0xFF);
  EXPECT_EQ(t.Pc().bios.Mode(), 0x37);
  EXPECT_EQ(t.Drv().state.scale, 1);
  // Video memory is cleared up to B000h:80E8h and not beyond.
  for (uint32_t a = 0; a < 0x180E8; ++a) ASSERT_EQ(t.Adapter().Word(a), 0u) << a;
  EXPECT_EQ(t.Adapter().Word(0x180E8), 0x5A5A5A5Au);
  EXPECT_EQ(t.Adapter().Word(0x1FFFF), 0x5A5A5A5Au);
  // Back in the resting state: write mode 0, OR.
  EXPECT_EQ(t.Adapter().GfxRegister(platform::kGfxMode), 0);
  EXPECT_EQ(t.Adapter().GfxRegister(platform::kGfxFunctionSelect), 0x10);
  t.ExpectChainIntact();
}

// The placement asks for FF00h, then a placeholder of L - n - 2, then the
// block, then releases the placeholder; the block ends at the top.
TEST(Display, PlaceBlockHighMakesExactlyFourRequests) {
  TestPc t;
  const uint16_t largest = t.Pc().dos.LargestFree();
  std::vector<platform::DosCall> log;
  t.Pc().dos.TraceCalls(&log);
  const Placement p = PlaceBlockHigh(t.Drv(), 0x400);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].function, 0x48);
  EXPECT_EQ(log[0].bx, 0xFF00);
  EXPECT_TRUE(log[0].result.carry);
  EXPECT_EQ(log[0].result.bx, largest);
  EXPECT_EQ(log[1].bx, largest - 0x400 - 2);
  EXPECT_EQ(log[2].bx, 0x400);
  EXPECT_EQ(log[3].function, 0x49);
  EXPECT_EQ(log[3].es, log[1].result.ax);
  EXPECT_EQ(p.segment, platform::kArenaEnd - 1 - 0x400);
  // The memory below stays free in one piece.
  EXPECT_EQ(t.Pc().dos.LargestFree(), largest - 0x400 - 2);
  t.ExpectChainIntact();
}

TEST(Display, PlaceBlockHighFailureLeavesNothingAllocated) {
  TestPc t;
  LeaveLargestFree(t, 0x401);  // needs n + 2
  const auto before = t.Pc().dos.Verify().blocks.size();
  const Placement p = PlaceBlockHigh(t.Drv(), 0x400);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, 8);
  EXPECT_EQ(t.Pc().dos.LargestFree(), 0x401);
  EXPECT_EQ(t.Pc().dos.Verify().blocks.size(), before);
}

TEST(Display, ScaleTableSizes) {
  struct Case {
    uint16_t maxScale, paragraphs;
  };
  for (const Case c :
       {Case{4, 513}, Case{0, 4097}, Case{64, 4097}, Case{1000, 4097}, Case{63, 8065}, Case{2, 257}, Case{1, 0}}) {
    TestPc t;
    EXPECT_EQ(t.Open(c.maxScale), 0) << c.maxScale;
    const uint16_t seg = t.Drv().state.scaleTableSeg;
    if (c.paragraphs == 0) {
      EXPECT_EQ(seg, 0);
      continue;
    }
    EXPECT_EQ(BlockSize(t, seg), c.paragraphs) << c.maxScale;
    EXPECT_EQ(t.Drv().state.scaleTableScale, 0xFFFF);
  }
}

TEST(Display, ScaleTableHoldsItsOwnIndexes) {
  TestPc t;
  t.Open(4);
  const uint16_t seg = t.Drv().state.scaleTableSeg;
  for (uint16_t i = 0; i < 4104; ++i) ASSERT_EQ(t.Pc().bus.Read16(seg, static_cast<uint16_t>(2 * i)), i);
}

TEST(Display, ExistingTableStaysWhateverMaxScaleNowAsks) {
  TestPc t;
  t.Open(4);
  const uint16_t seg = t.Drv().state.scaleTableSeg;
  t.Call("SetScale", {3});
  const FarPtr out = t.Buffer(2), status = t.Buffer(1);
  t.Call("AllocateTables", {out, 16, status});
  EXPECT_EQ(t.Drv().state.scaleTableSeg, seg);
  EXPECT_EQ(BlockSize(t, seg), 513);
  EXPECT_EQ(t.Drv().state.scaleTableScale, 3);
  EXPECT_EQ(t.Byte(status), 0);
}

TEST(Display, FreshTableAfterFreeReadsIdentityAtTheOldScale) {
  TestPc t;
  t.OpenFullScreen(4);
  t.Call("SetScale", {4});
  t.Call("FreeTables");
  EXPECT_EQ(t.Drv().state.scaleTableScale, 0xFFFF);
  EXPECT_EQ(t.Drv().state.scale, 4);
  const FarPtr out = t.Buffer(2), status = t.Buffer(1);
  t.Call("AllocateTables", {out, 4, status});
  EXPECT_EQ(t.Drv().state.scaleTableScale, 0xFFFF);
  EXPECT_EQ(MapX(t.Drv(), 37), 37);
}

TEST(Display, TooLittleMemoryForTheTableThenForTheScratch) {
  TestPc t;
  LeaveLargestFree(t, 1000);
  std::vector<platform::DosCall> log;
  t.Pc().dos.TraceCalls(&log);
  const FarPtr out = t.Buffer(2), status = t.Buffer(1);
  t.Call("AllocateTables", {out, 8, status});
  EXPECT_EQ(t.Byte(status), 8);
  EXPECT_EQ(t.Word(out), 0xEEEE);
  EXPECT_EQ(log.size(), 2u);  // the probe and the refused placeholder; no scratch attempt
  EXPECT_EQ(t.Drv().state.scaleTableSeg, 0);
  t.Call("AllocateTables", {out, 1, status});
  EXPECT_EQ(t.Byte(status), 8);
  EXPECT_EQ(t.Word(out), 0xEEEE);
  EXPECT_EQ(t.Drv().display.ScratchBuffer.seg, 0);
  EXPECT_EQ(t.Pc().dos.LargestFree(), 1000);
  t.ExpectChainIntact();
}

TEST(Display, ScratchFailureInOpenLeavesModeSetAndScreenUncleared) {
  TestPc t;
  LeaveLargestFree(t, 1000);
  t.Adapter().SetWord(0, 0x01020304);
  EXPECT_EQ(t.Open(1), 8);
  EXPECT_EQ(t.Pc().bios.Mode(), 0x37);
  EXPECT_EQ(t.Drv().state.displayOpen, 0xFF);
  EXPECT_EQ(t.Adapter().Word(0), 0x01020304u);
  t.Call("CloseDisplay");
  EXPECT_EQ(t.Pc().bios.Mode(), 0x03);
}

TEST(Display, SecondOpenChangesNoModeAndClearsNothing) {
  TestPc t;
  t.Open(1);
  t.Adapter().SetPixel(5, 5, 9);
  const unsigned modeSets = t.Pc().bios.ModeSets();
  t.Call("SetScale", {1});
  t.Call("SetXorMode");
  EXPECT_EQ(t.Open(1), 0);
  EXPECT_EQ(t.Pc().bios.ModeSets(), modeSets);
  EXPECT_EQ(t.PixelAt(5, 5), 9);
  EXPECT_EQ(t.Drv().colors.rasterOp, 0x10);
}

TEST(Display, SecondOpenReportsZeroEvenWhenItsTableStepFailed) {
  TestPc t;
  t.Open(1);
  LeaveLargestFree(t, 100);
  EXPECT_EQ(t.Open(8), 0);
  EXPECT_EQ(t.Drv().state.scaleTableSeg, 0);
}

// An open display whose ScratchBuffer could not be placed is no success: a
// repeated OpenDisplay keeps the error the allocation step wrote.
TEST(Display, SecondOpenKeepsTheErrorWhileTheScratchBufferIsMissing) {
  struct Case {
    const char* what;
    bool freeBetween;   // FreeTables after a successful first open
    uint16_t maxScale;  // of the second open
  };
  const Case cases[] = {
      {"first open failed", false, 1},
      {"blocks freed while open", true, 1},
      {"blocks freed while open, table step fails too", true, 8},
  };
  for (const Case& c : cases) {
    TestPc t;
    if (c.freeBetween) {
      EXPECT_EQ(t.Open(1), 0) << c.what;
      t.Call("FreeTables");
    }
    LeaveLargestFree(t, 1000);
    if (!c.freeBetween) {
      EXPECT_EQ(t.Open(1), 8) << c.what;
    }
    const FarPtr seg = t.Buffer(2);
    const FarPtr status = t.Buffer(1);
    t.Call("OpenDisplay", {seg, c.maxScale, status});
    EXPECT_EQ(t.Byte(status), 8) << c.what;
    EXPECT_EQ(t.Word(seg), 0xEEEE) << c.what;
    const platform::Registers p = t.Call("GetScratchBuffer");
    EXPECT_EQ(p.ax, 0) << c.what;
    EXPECT_EQ(p.dx, 0) << c.what;
    EXPECT_EQ(t.Drv().state.scale, 1) << c.what;
    t.ExpectChainIntact();
  }
}

TEST(Display, CloseRestoresModePageAndCursorAndReleasesBlocks) {
  TestPc t;
  t.Pc().bios.SetMode(0x12);
  t.Pc().bios.SelectPage(1);
  t.Pc().bios.SetCursor(1, 9, 9);
  const uint16_t largest = t.Pc().dos.LargestFree();
  t.Open(4);
  t.Call("CloseDisplay");
  EXPECT_EQ(t.Pc().bios.Mode(), 0x12);
  EXPECT_EQ(t.Pc().bios.Page(), 1);
  EXPECT_EQ(t.Pc().bios.Cursor(1), (platform::CursorPosition{0, 0}));
  EXPECT_EQ(t.Pc().dos.LargestFree(), largest);
  EXPECT_EQ(t.Drv().state.displayOpen, 0);
  const platform::Registers p = t.Call("GetScratchBuffer");
  EXPECT_EQ(p.ax, 0);
  EXPECT_EQ(p.dx, 0);
  const unsigned modeSets = t.Pc().bios.ModeSets();
  t.Call("CloseDisplay");
  EXPECT_EQ(t.Pc().bios.ModeSets(), modeSets);
  t.ExpectChainIntact();
}

TEST(Display, OpenKeepsDrawingStateButScale) {
  TestPc t;
  t.Call("SetClipWindow", {1, 2, 3, 4});
  t.Call("MoveTo", {5, 6});
  t.Call("SetColor", {9});
  t.Open(4);
  t.Call("SetScale", {2});
  t.Open(4);
  const DrawState& s = t.Drv().state;
  EXPECT_EQ(s.scale, 1);
  EXPECT_EQ(s.scaleTableScale, 2);
  EXPECT_EQ(s.clipXMax, 3);
  EXPECT_EQ(s.curY, 6);
  EXPECT_EQ(s.color, 9);
}

}  // namespace
}  // namespace svga::test
