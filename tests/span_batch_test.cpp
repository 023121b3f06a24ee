// The span painter against the exact path it stands for: each world span
// drawn by DrawLine (clipped, mapped, the registers programmed and the row
// painted byte by byte), and each device span by DrawDeviceSegment. Both
// machines start from the same random screen, drawing state and adapter
// state; afterwards the planes, the latches, the window, the registers,
// conventional memory and the current position must agree, in every
// instruction-set clone.
#include <random>

#include "device/span_batch.h"
#include "device/frame_buffer.h"
#include "area_pair.h"
#include "every_clone.h"
#include "fixture.h"
#include "lines/device_line.h"
#include "lines/line.h"

namespace svga::test {
namespace {

using SpanBatchTest = EveryClone<>;

TEST_P(SpanBatchTest, WorldSpansEqualDrawLine) {
  const uint32_t seed = TestSeed(kPairSeed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 60; ++round) {
    Pair p(Clone());
    Randomise(p, rng);
    // Spans of a disc and wild ones; more than one batch holds.
    const int n = static_cast<int>(rng() % 600);
    std::vector<std::array<int16_t, 3>> spans(n);
    for (auto& s : spans) {
      const int16_t y = static_cast<int16_t>(static_cast<int>(rng() % 1200) - 200);
      const int16_t x0 = static_cast<int16_t>(static_cast<int>(rng() % 1400) - 200);
      const int16_t x1 = rng() % 10 == 0 ? x0 : static_cast<int16_t>(x0 + static_cast<int>(rng() % 300) - 40);
      s = rng() % 50 == 0 ? std::array<int16_t, 3>{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()),
                                                   static_cast<int16_t>(rng())}
                          : std::array<int16_t, 3>{x0, x1, y};
    }
    {
      SpanBatch batch(p.batch.Drv());
      for (const auto& s : spans) DrawLineSpan(p.batch.Drv(), batch, s[0], s[1], s[2]);
      batch.Flush();
    }
    for (const auto& s : spans) DrawLine(p.exact.Drv(), s[0], s[2], s[1], s[2]);
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ", " << n << " spans";
  }
}

TEST_P(SpanBatchTest, DeviceSpansEqualDrawDeviceSegment) {
  const uint32_t seed = TestSeed(kPairSeed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 60; ++round) {
    Pair p(Clone());
    Randomise(p, rng);
    const int n = static_cast<int>(rng() % 600);
    std::vector<std::array<int32_t, 3>> spans(n);
    for (auto& s : spans) {
      s = {static_cast<int32_t>(rng() % 1400) - 200, static_cast<int32_t>(rng() % 1400) - 200,
           static_cast<int32_t>(rng() % 1000) - 100};
    }
    {
      SpanBatch batch(p.batch.Drv());
      for (const auto& s : spans) batch.AddDevice(s[2], s[0], s[1]);
      batch.Flush();
    }
    for (const auto& s : spans) DrawDeviceSegment(p.exact.Drv(), s[0], s[2], s[1], s[2]);
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ", " << n << " spans";
  }
}

SVGA_EVERY_CLONE(SpanBatchTest);

}  // namespace
}  // namespace svga::test
