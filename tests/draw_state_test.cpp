// The drawing state, the ScaleTable and the world-to-device mapping.
#include "fixture.h"

#include "driver/display.h"

namespace svga::test {
namespace {

uint16_t Entry(TestPc& t, uint16_t i) {
  return t.Pc().bus.Read16(t.Drv().state.scaleTableSeg, static_cast<uint16_t>(2 * i));
}

TEST(ScaleTable, FillForThreeLeavesTheRestAndIsNotRepeated) {
  TestPc t;
  t.Open(4);
  t.Call("SetScale", {3});
  for (uint16_t i = 0; i < 3072; ++i) ASSERT_EQ(Entry(t, i), i / 3) << i;
  for (uint16_t i = 3072; i < 4104; ++i) ASSERT_EQ(Entry(t, i), i) << i;
  EXPECT_EQ(t.Drv().state.scaleTableScale, 3);
  // A repeated scale, and a return to it through scale 1, write nothing.
  t.Pc().bus.Write16(t.Drv().state.scaleTableSeg, 0, 0x7777);
  t.Call("SetScale", {3});
  t.Call("SetScale", {1});
  EXPECT_EQ(t.Drv().state.scaleTableScale, 3);
  t.Call("SetScale", {3});
  EXPECT_EQ(Entry(t, 0), 0x7777);
  EXPECT_EQ(t.Call("GetScale").ax, 3);
}

TEST(ScaleTable, LargeScalesFillUpTo32767) {
  struct Case {
    uint16_t scale;
    uint16_t lastFilled;
  };
  for (const Case c : {Case{40, 32759}, Case{100, 32699}}) {
    TestPc t;
    t.Open(0);
    t.Call("SetScale", {c.scale});
    EXPECT_EQ(Entry(t, c.lastFilled), c.lastFilled / c.scale) << c.scale;
    EXPECT_EQ(Entry(t, c.lastFilled + 1), c.lastFilled + 1) << c.scale;
  }
}

// Scale 0, a scale without a table and a table too small for the scale: the
// table is never written outside its block.
TEST(ScaleTable, OutOfContractScalesStayInsideTheBlock) {
  TestPc t;
  t.Open(1);
  t.Call("SetScale", {0});
  EXPECT_EQ(t.Drv().state.scale, 1);
  t.Call("SetScale", {5});  // no table: the mapping divides
  EXPECT_EQ(t.Drv().state.scale, 5);
  t.Call("SetClipWindow", {0, 0, 5000, 5000});
  EXPECT_EQ(MapX(t.Drv(), 512), 102);
  t.Call("CloseDisplay");

  TestPc small;
  small.Open(2);  // 257 paragraphs, 2,056 entries
  const uint16_t seg = small.Drv().state.scaleTableSeg;
  const std::vector<uint8_t> above = small.Pc().bus.ReadBlock(platform::Linear(seg + 257, 0), 64);
  small.Call("SetScale", {31});
  EXPECT_EQ(small.Pc().bus.ReadBlock(platform::Linear(seg + 257, 0), 64), above);
  EXPECT_EQ(small.Pc().bus.Read16(seg, 2 * 2055), 2055 / 31);
  small.ExpectChainIntact();
}

TEST(Mapping, SubtractsClipMinimumScalesAndAddsOrigin) {
  TestPc t;
  t.Open(4);
  t.Call("SetScale", {3});
  t.Call("SetClipWindow", {100, -50, 3171, 2000});
  t.Call("SetOrigin", {0, 20});
  Driver& d = t.Drv();
  EXPECT_EQ(MapX(d, 100), 0);
  EXPECT_EQ(MapX(d, 101), 0);
  EXPECT_EQ(MapX(d, 102), 0);
  EXPECT_EQ(MapX(d, 103), 1);
  EXPECT_EQ(MapX(d, 3171), 1023);
  t.Call("SetScale", {1});
  EXPECT_EQ(MapY(d, -50), 20);
  EXPECT_EQ(MapY(d, 0), 70);
}

TEST(DrawState, InitialValuesAndMoves) {
  TestPc t;
  const DrawState& s = t.Drv().state;
  EXPECT_EQ(s.cursorSize, 10);
  EXPECT_EQ(s.color, 15);
  EXPECT_EQ(s.scale, 1);
  EXPECT_EQ(s.scaleTableScale, 0xFFFF);
  EXPECT_EQ(s.displayOpen, 0);
  t.Call("MoveTo", {32767, 5});
  t.Call("MoveRel", {1, -10});
  EXPECT_EQ(s.curX, -32768);
  EXPECT_EQ(s.curY, -5);
  t.Call("SetClipWindow", {9, 8, 7, 6});  // stored as given, not reordered
  EXPECT_EQ(s.clipXMin, 9);
  EXPECT_EQ(s.clipYMax, 6);
}

TEST(DrawState, SaveAndRestore) {
  TestPc t;
  t.Call("SetColor", {4});
  t.Call("SetOrigin", {1, 2});
  t.Call("MoveTo", {3, 4});
  t.Call("SetClipWindow", {10, 20, 30, 40});
  t.Call("SaveState");
  const DrawSettings saved = t.Drv().state;
  t.Call("SetColor", {5});
  t.Call("SetOrigin", {7, 9});
  t.Call("MoveTo", {0, 0});
  t.Call("SetClipWindow", {0, 0, 1023, 767});
  t.Call("RestoreState");
  const DrawState& s = t.Drv().state;
  EXPECT_EQ(static_cast<const DrawSettings&>(s), saved);
  EXPECT_EQ(t.Drv().colors.mapMask, 0x04);
  // Under highlight mode a saved colour comes back as 15.
  t.Call("SetHighlightMode");
  t.Call("RestoreState");
  DrawSettings highlighted = saved;
  highlighted.color = 15;
  EXPECT_EQ(static_cast<const DrawSettings&>(s), highlighted);
  EXPECT_EQ(t.Drv().colors.mapMask, 0x0F);
}

TEST(DrawState, RestoreWithoutSaveGivesDefaults) {
  TestPc t;
  t.Call("SetColor", {2});
  t.Call("SetClipWindow", {1, 1, 50, 50});
  t.Call("SetOrigin", {3, 3});
  t.Call("MoveTo", {3, 3});
  t.Call("RestoreState");
  EXPECT_EQ(static_cast<const DrawSettings&>(t.Drv().state), DrawSettings());
}

TEST(DrawState, GetScreenSizeWritesLimits) {
  TestPc t;
  const FarPtr x = t.Buffer(2), y = t.Buffer(2);
  t.Call("GetScreenSize", {x, y});
  EXPECT_EQ(t.Word(x), 1023);
  EXPECT_EQ(t.Word(y), 767);
}

}  // namespace
}  // namespace svga::test
