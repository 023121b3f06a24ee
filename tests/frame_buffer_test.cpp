// Frame-buffer addressing, the register programmings and colour selection.
#include "fixture.h"

#include "core/color.h"
#include "device/frame_buffer.h"
#include "device/video.h"

namespace svga::test {
namespace {

using platform::PortWrite;

TEST(PixelAddress, WindowsAndOffsets) {
  TestPc t;
  Driver& d = t.Drv();
  struct Case {
    int16_t x, y;
    uint16_t seg, off;
    uint8_t window;
  };
  for (const Case c : {Case{0, 511, 0xA000, 0xFF80, 0}, Case{8, 512, 0xB000, 0x0001, 1},
                       Case{1023, 767, 0xB000, 0x7FFF, 1}, Case{0, 0, 0xA000, 0, 0}}) {
    const uint16_t off = PixelAddress(d, c.x, c.y);
    EXPECT_EQ(off, c.off) << c.x << "," << c.y;
    EXPECT_EQ(d.videoSeg, c.seg);
    EXPECT_EQ(d.colors.videoWindow, c.window);
  }
  EXPECT_EQ(RowOffsetTable[511], 0xFF80);
  EXPECT_EQ(RowOffsetTable[512], 0);
  EXPECT_EQ(RowOffsetTable[767], 0x7F80);
}

TEST(Windows, SelectionLoadsTheSegmentOnlyWhenItDiffers) {
  TestPc t;
  Driver& d = t.Drv();
  d.colors.videoWindow = kVideoWindowHigh;
  d.videoSeg = 0x1234;  // pointed elsewhere without telling
  SelectHighWindow(d);
  EXPECT_EQ(d.videoSeg, 0x1234);
  d.colors.videoWindow = kVideoWindowNone;
  SelectHighWindow(d);
  EXPECT_EQ(d.videoSeg, 0xB000);
  SelectLowWindow(d);
  EXPECT_EQ(d.videoSeg, 0xA000);
  EXPECT_EQ(d.colors.videoWindow, kVideoWindowLow);
}

TEST(Registers, EachRoutineWritesExactlyItsPortSequence) {
  TestPc t;
  Driver& d = t.Drv();
  t.Call("SetColor", {7});
  t.Call("SetXorMode");
  struct Case {
    const char* name;
    void (*routine)(Driver&);
    std::vector<PortWrite> writes;
  };
  const Case cases[] = {
      {"ApplyColorRegisters", ApplyColorRegisters, {{0x3C4, 2}, {0x3C5, 0x08}, {0x3CE, 3}, {0x3CF, 0x18}}},
      {"SetXorFunction", SetXorFunction, {{0x3CE, 3}, {0x3CF, 0x18}}},
      {"ResetWriteState", ResetWriteState, {{0x3CE, 5}, {0x3CF, 0x00}, {0x3CE, 3}, {0x3CF, 0x10}}},
      {"SetLatchCopyMode", SetLatchCopyMode, {{0x3CE, 5}, {0x3CF, 0x01}, {0x3C4, 2}, {0x3C5, 0x0F}}},
      {"EnableAllPlanes", EnableAllPlanes, {{0x3C4, 2}, {0x3C5, 0x0F}}},
      {"SetAndAllPlanes",
       SetAndAllPlanes,
       {{0x3CE, 5}, {0x3CF, 0x00}, {0x3CE, 3}, {0x3CF, 0x08}, {0x3C4, 2}, {0x3C5, 0x0F}}},
  };
  for (const Case& c : cases) {
    std::vector<PortWrite> trace;
    t.Adapter().TracePorts(&trace);
    c.routine(d);
    t.Adapter().TracePorts(nullptr);
    EXPECT_EQ(trace, c.writes) << c.name;
  }
}

// Paints pixel (x, 0) with the current colour and raster operation, the way
// the rasterisers do.
void Paint(Driver& d, int16_t x) {
  ApplyColorRegisters(d);
  const uint16_t off = PixelAddress(d, x, 0);
  VideoPaint(d, off, PixelMasks[x & 7]);
}

TEST(Color, SetColorMapsThroughThePlaneMaskTable) {
  TestPc t;
  t.Open();
  Driver& d = t.Drv();
  t.Call("SetColor", {7});
  EXPECT_EQ(t.Call("GetColor").ax & 0xFF, 7);
  EXPECT_EQ(d.colors.mapMask, 0x08);
  Paint(d, 0);
  EXPECT_EQ(t.PixelAt(0, 0), 8);
  t.Call("SetColor", {8});
  EXPECT_EQ(d.colors.mapMask, 0x07);
  for (int bad : {16, 255}) {
    t.Call("SetColor", {bad});
    EXPECT_EQ(d.state.color, 8);
    EXPECT_EQ(d.colors.mapMask, 0x07);
  }
  t.Call("SetColor", {0x0105});
  EXPECT_EQ(d.state.color, 5);
}

TEST(Color, OrAndXorPixelArithmetic) {
  TestPc t;
  t.Open();
  Driver& d = t.Drv();
  d.colors.mapMask = 0x05;
  t.Adapter().SetPixel(1, 0, 2);
  t.Adapter().SetPixel(2, 0, 5);
  t.Adapter().SetPixel(3, 0, 2);
  Paint(d, 1);
  EXPECT_EQ(t.PixelAt(1, 0), 7);
  EXPECT_EQ(t.PixelAt(0, 0), 0);  // unpainted neighbours keep their value
  t.Call("SetXorMode");
  Paint(d, 2);
  EXPECT_EQ(t.PixelAt(2, 0), 0);
  Paint(d, 3);
  Paint(d, 3);
  EXPECT_EQ(t.PixelAt(3, 0), 2);
  d.colors.mapMask = 0;
  Paint(d, 3);
  EXPECT_EQ(t.PixelAt(3, 0), 2);
}

TEST(Color, HighlightModeAndItsEnd) {
  TestPc t;
  Driver& d = t.Drv();
  t.Call("SetColor", {3});
  t.Call("SetHighlightMode");
  EXPECT_EQ(t.Call("GetColor").ax & 0xFF, 3);
  EXPECT_EQ(d.colors.rasterOp, 0x18);
  EXPECT_EQ(d.colors.mapMask, 0x0F);
  t.Call("SetColor", {3});
  EXPECT_EQ(d.state.color, 15);
  t.Call("SetColor", {0});
  EXPECT_EQ(d.colors.mapMask, 0);
  t.Call("SetHighlightMode");
  t.Call("SetNormalMode");
  EXPECT_EQ(d.colors.rasterOp, 0x10);
  EXPECT_EQ(d.colors.colorMap, DefaultColorMap);
  EXPECT_EQ(d.colors.mapMask, 0x0F);
  t.Call("SetColor", {2});
  EXPECT_EQ(d.colors.mapMask, 0x02);
}

}  // namespace
}  // namespace svga::test
