#include "fixture.h"

#include "frame/display.h"

namespace svga::test {
namespace {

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
  EXPECT_EQ(t.Pc().bios.Mode(), 0x37);
  EXPECT_EQ(t.Drv().state.scale, 1);
  // Video memory is cleared up to B000h:80E8h and not beyond.
  for (uint32_t a = 0; a < 0x180E8; ++a) ASSERT_EQ(t.Adapter().Word(a), 0u) << a;
  EXPECT_EQ(t.Adapter().Word(0x180E8), 0x5A5A5A5Au);
  t.ExpectChainIntact();
}

}  // namespace
}  // namespace svga::test
