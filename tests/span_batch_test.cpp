// The span painter against the exact path it stands for: each world span
// drawn by DrawLine (clipped, mapped, the registers programmed and the row
// painted byte by byte), and each device span by DrawDeviceSegment. Both
// machines start from the same random screen, drawing state and adapter
// state; afterwards the planes, the latches, the window, the registers,
// conventional memory and the current position must agree, in every
// instruction-set clone.
#include <algorithm>
#include <random>

#include "area_pair.h"
#include "device/frame_buffer.h"
#include "device/span_batch.h"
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

// Spans given as (left, right) pairs, as a row-span table holds them,
// between spans added one by one: each pair's span cut to lo..hi and moved
// by the shift, drawn as its device span; pairs that give no span draw
// nothing, not even the registers.
TEST_P(SpanBatchTest, RowPairsEqualDrawDeviceSegment) {
  const uint32_t seed = TestSeed(kPairSeed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 120; ++round) {
    Pair p(Clone());
    Randomise(p, rng);
    auto deviceSpans = [&](int n) {
      std::vector<std::array<int32_t, 3>> v(static_cast<size_t>(n));
      for (auto& s : v)
        s = {static_cast<int32_t>(rng() % 1024), static_cast<int32_t>(rng() % 1024), static_cast<int32_t>(rng() % 768)};
      return v;
    };
    const auto before = deviceSpans(static_cast<int>(rng() % 3));
    const auto after = deviceSpans(static_cast<int>(rng() % 3));
    const auto count = static_cast<uint32_t>(rng() % 300);
    const auto row0 = static_cast<int32_t>(rng() % (769 - count));
    const int32_t shift = static_cast<int32_t>(rng() % 601) - 300;
    const int32_t lo = std::max(-shift, static_cast<int32_t>(rng() % 700) - 200);
    const int32_t hi = std::min(maxX - shift, static_cast<int32_t>(rng() % 1400) - 200);
    const bool noneDrawn = rng() % 6 == 0;
    std::vector<uint8_t> pairs(4 * count);
    for (uint32_t i = 0; i < count; ++i) {
      const auto left = static_cast<int16_t>(static_cast<int32_t>(rng() % 1600) - 500);
      auto right = static_cast<int16_t>(left + static_cast<int32_t>(rng() % 200) - 20);
      if (noneDrawn || rng() % 8 == 0) right = static_cast<int16_t>(left - 1 - static_cast<int32_t>(rng() % 5));
      for (int k = 0; k < 2; ++k) {
        const auto w = static_cast<uint16_t>(k == 0 ? left : right);
        pairs[4 * i + 2 * k] = static_cast<uint8_t>(w);
        pairs[4 * i + 2 * k + 1] = static_cast<uint8_t>(w >> 8);
      }
    }
    {
      SpanBatch batch(p.batch.Drv());
      for (const auto& s : before) batch.AddDevice(s[2], s[0], s[1]);
      batch.AddRowPairs(pairs.data(), count, row0, lo, hi, shift);
      for (const auto& s : after) batch.AddDevice(s[2], s[0], s[1]);
      batch.Flush();
    }
    for (const auto& s : before) DrawDeviceSegment(p.exact.Drv(), s[0], s[2], s[1], s[2]);
    for (uint32_t i = 0; i < count; ++i) {
      const auto left = static_cast<int16_t>(pairs[4 * i] | pairs[4 * i + 1] << 8);
      const auto right = static_cast<int16_t>(pairs[4 * i + 2] | pairs[4 * i + 3] << 8);
      const int32_t x0 = std::max<int32_t>(left, lo) + shift, x1 = std::min<int32_t>(right, hi) + shift;
      const int32_t y = row0 + static_cast<int32_t>(i);
      if (x0 <= x1) DrawDeviceSegment(p.exact.Drv(), x0, y, x1, y);
    }
    for (const auto& s : after) DrawDeviceSegment(p.exact.Drv(), s[0], s[2], s[1], s[2]);
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ": " << count << " pairs from row " << row0
                         << ", cut to " << lo << ".." << hi << ", moved by " << shift;
  }
}

SVGA_EVERY_CLONE(SpanBatchTest);

}  // namespace
}  // namespace svga::test
