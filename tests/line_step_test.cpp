// The minor axis of a general line stepped by a fixed-point accumulator
// equals the error-term loop of the rasteriser, pixel for pixel, on many
// random segments, including segments entered far from their start (a line
// clipped to the screen).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "line_step.h"
#include "seed.h"

namespace svga::test {
namespace {

// The error-term loop as the rasteriser runs it: e starts at 2b - a and is
// tested before it is updated.
struct ErrorTerm {
  int64_t e, straight, diagonal;
  int64_t minor = 0;
  ErrorTerm(int64_t a, int64_t b) : e(2 * b - a), straight(2 * b), diagonal(2 * b - 2 * a) {}
  void Step() {
    if (e > 0) {
      ++minor;
      e += diagonal;
    } else {
      e += straight;
    }
  }
};

TEST(LineStep, FixedPointMinorStepsEqualTheErrorTerm) {
  const uint32_t seed = TestSeed(20261221);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  uint64_t segments = 0;
  for (int round = 0; round < 40000; ++round) {
    // Lengths from a few pixels to far beyond the screen, slopes of every
    // kind, with many near 0, 1/2 and 1 where rounding ties sit.
    const int64_t a = 1 + static_cast<int64_t>(rng() % (round % 4 == 0 ? 200000 : round % 4 == 1 ? 2048 : 64));
    int64_t b = static_cast<int64_t>(rng() % (a + 1));
    switch (round % 5) {
      case 0: b = a / 2 + static_cast<int64_t>(rng() % 3) - 1; break;
      case 1: b = a - static_cast<int64_t>(rng() % 3); break;
      case 2: b = static_cast<int64_t>(rng() % 3); break;
      default: break;
    }
    b = std::clamp<int64_t>(b, 0, a);
    const int64_t first = round % 3 == 0 ? static_cast<int64_t>(rng() % (a + 1)) : 0;
    const int64_t count = std::min<int64_t>(a - first + 1, lines::kMaxSteppedPixels);
    if (!lines::MinorStepper::Exact(a, b)) continue;
    ErrorTerm ref(a, b);
    for (int64_t k = 0; k < first; ++k) ref.Step();
    lines::MinorStepper fast(a, b, first);
    ++segments;
    for (int64_t k = 0; k < count; ++k) {
      ASSERT_EQ(fast.Minor(), ref.minor) << "a " << a << " b " << b << " entered at " << first << ", pixel "
                                         << first + k;
      ref.Step();
      fast.Step();
    }
  }
  EXPECT_GT(segments, 30000u);
}

}  // namespace
}  // namespace svga::test
