// The scattered-pixel run that the general lines paint through equals the
// single read-then-write accesses it stands for, in every adapter mode and
// through any segment.
#include "adapter_differential.h"
#include "device/video.h"
#include "device_compare.h"
#include "fixture.h"

namespace svga::test {
namespace {

using platform::Adapter;

using ScatteredRun = AdapterDifferential;

TEST_F(ScatteredRun, EqualsTheSingleAccesses) {
  for (int round = 0; round < 300; ++round) {
    Adapter run, single;
    for (uint32_t a = 0; a < Adapter::kAddressCount; a += 97) {
      const auto w = static_cast<uint32_t>(rng());
      for (Adapter* x : {&run, &single}) x->SetWord(a, w);
    }
    const uint8_t function = static_cast<uint8_t>(rng() & 0x18);
    const uint8_t mode = round % 5 == 0 ? static_cast<uint8_t>(rng() & 3) : 0;
    const uint8_t mapMask = static_cast<uint8_t>(rng() & 15);
    const uint8_t bitMask = round % 7 == 0 ? static_cast<uint8_t>(rng()) : 0xFF;
    Program({&run, &single}, function, mode, mapMask, bitMask);
    // Offsets that repeat (an x-major line stays in one byte for up to
    // eight pixels) and jump (a y-major line steps a row each pixel).
    const uint32_t base = round % 3 == 0 ? 0 : round % 3 == 1 ? 0x10000 : static_cast<uint32_t>(rng() % 0x20000);
    const auto n = static_cast<uint32_t>(rng() % 300);
    std::vector<uint16_t> offsets(n);
    std::vector<uint8_t> values(n);
    uint16_t off = static_cast<uint16_t>(rng());
    for (uint32_t i = 0; i < n; ++i) {
      if (rng() % 3 != 0) off = static_cast<uint16_t>(off + (rng() % 2 ? 1 : 128) * (rng() % 2 ? 1 : -1));
      offsets[i] = off;
      values[i] = static_cast<uint8_t>(rng());
    }
    run.ReadWriteEach(base, offsets.data(), values.data(), n);
    for (uint32_t i = 0; i < n; ++i) single.ReadWrite(base + offsets[i], values[i]);
    ASSERT_TRUE(SameAdapter(run, single)) << "round " << round;
  }
}

// Through a segment whose 64 KiB do not all lie in the adapter's window the
// paints go through the bus one by one, as VideoPaint's do.
TEST_F(ScatteredRun, VideoPaintEachThroughAnySegment) {
  for (const uint16_t seg :
       {uint16_t{0xA000}, uint16_t{0xB000}, uint16_t{0xA800}, uint16_t{0xB800}, uint16_t{0x9F80}}) {
    TestPc run, single;
    const std::vector<uint16_t> offsets = {0, 1, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFF, 0x0800, 0x10};
    const std::vector<uint8_t> masks = {0x80, 0x01, 0x40, 0xFF, 0x0F, 0x11, 0x22, 0x33, 0x44};
    run.Drv().videoSeg = seg;
    single.Drv().videoSeg = seg;
    VideoPaintEach(run.Drv(), offsets.data(), masks.data(), static_cast<uint32_t>(offsets.size()));
    for (size_t i = 0; i < offsets.size(); ++i) VideoPaint(single.Drv(), offsets[i], masks[i]);
    EXPECT_TRUE(SameDevice(run, single)) << "segment " << std::hex << seg;
  }
}

}  // namespace
}  // namespace svga::test
