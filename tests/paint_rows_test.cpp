// Rectangle rows and whole-row latch copies handed to the adapter at once
// equal the row-by-row paths they stand for, on random screens and adapter
// states, in every instruction-set clone.
#include <random>

#include "adapter_differential.h"
#include "device/frame_buffer.h"
#include "device/paint.h"
#include "device/span.h"
#include "device/video.h"
#include "device_compare.h"
#include "every_clone.h"
#include "fixture.h"

namespace svga::test {
namespace {

class PaintRowsTest : public EveryClone<AdapterDifferential> {
 protected:
  void Start(TestPc& fast, TestPc& exact, uint8_t mode) {
    std::vector<uint32_t> planes(platform::Adapter::kAddressCount);
    for (uint32_t& v : planes) v = static_cast<uint32_t>(rng());
    const auto function = static_cast<uint8_t>(rng() % 4 * 8);
    const auto mapMask = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 16 : 15);
    const uint8_t bitMask = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : 0xFF;
    for (TestPc* t : {&fast, &exact}) {
      for (uint32_t a = 0; a < planes.size(); ++a) t->Adapter().SetWord(a, planes[a]);
      Program({&t->Adapter()}, function, mode, mapMask, bitMask);
      t->Adapter().Read(777);
    }
    UseClone(fast.Adapter());
  }
};

TEST_P(PaintRowsTest, PartWidthRowsEqualRowByRow) {
  for (int round = 0; round < 300; ++round) {
    TestPc fast, exact;
    Start(fast, exact, rng() % 6 == 0 ? static_cast<uint8_t>(rng() % 4) : 0);
    auto x0 = static_cast<int16_t>(rng() % 1024), x1 = static_cast<int16_t>(rng() % 1024);
    auto y0 = static_cast<int16_t>(rng() % 768), y1 = static_cast<int16_t>(rng() % 768);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (round % 10 == 0) y1 = 511;  // the step after the last row enters the high window
    if (y0 > y1) y0 = static_cast<int16_t>(rng() % 512);
    if (x0 == 0 && x1 == maxX) x1 = static_cast<int16_t>(x1 - 1 - rng() % 8);  // whole rows take the run form
    const uint8_t flip = rng() % 2 ? 0xFF : 0x00;
    PaintRows(fast.Drv(), x0, y0, x1, y1, flip);
    uint16_t off = PixelAddress(exact.Drv(), x0, y0);
    for (int y = y0; y <= y1; ++y) {
      PaintSpan(exact.Drv(), off, SpanMasks(x0, x1), flip);
      off = NextRowOffset(exact.Drv(), off);
    }
    ASSERT_TRUE(SameDevice(fast, exact)) << "round " << round << ": PaintRows(" << x0 << ", " << y0 << ", " << x1
                                         << ", " << y1 << ", " << int{flip} << ")";
  }
}

TEST_P(PaintRowsTest, WholeRowLatchCopiesEqualRowByRow) {
  for (int round = 0; round < 300; ++round) {
    TestPc fast, exact;
    Start(fast, exact, rng() % 6 == 0 ? 0 : 1);
    const auto first = static_cast<int16_t>(rng() % 768);
    const auto rows = static_cast<uint16_t>(1 + rng() % (768 - first));
    const uint16_t bytes = rng() % 4 == 0 ? static_cast<uint16_t>(1 + rng() % 128) : 128;
    const auto storeOffset = static_cast<uint16_t>(0x8000 + rng() % 0x8000);
    const auto direction = rng() % 2 ? StoreCopy::kToStore : StoreCopy::kFromStore;
    const uint16_t screen = PixelAddress(fast.Drv(), 0, first);
    PixelAddress(exact.Drv(), 0, first);
    CopyRowsWithStore(fast.Drv(), screen, rows, bytes, storeOffset, direction);
    FarPtr store = FarPtr::At(platform::kHighWindowSegment, storeOffset);
    uint16_t offset = screen;
    Driver& d = exact.Drv();
    for (uint16_t row = 0; row < rows; ++row) {
      const FarPtr at = FarPtr::At(d.videoSeg, offset);
      if (direction == StoreCopy::kToStore) {
        VideoCopyRun(d, at, store, bytes);
      } else {
        VideoCopyRun(d, store, at, bytes);
      }
      store.off = static_cast<uint16_t>(store.off + bytes);
      if (row + 1 < rows) offset = NextRowOffset(d, offset);
    }
    ASSERT_TRUE(SameDevice(fast, exact)) << "round " << round << ": " << rows << " rows of " << bytes << " from row "
                                         << first << ", store at " << storeOffset;
  }
}

SVGA_EVERY_CLONE(PaintRowsTest);

}  // namespace
}  // namespace svga::test
