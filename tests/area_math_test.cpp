#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "areas/area_math.h"
#include "seed.h"

namespace svga {
namespace {

TEST(AreaMath, ISqrtRoundsToNearestAndNeverReturnsZero) {
  struct Case {
    uint32_t n;
    uint16_t root;
  };
  const Case cases[] = {{0, 1},
                        {1, 1},
                        {2, 2},
                        {3, 2},
                        {6, 3},
                        {24, 5},
                        {25, 5},
                        {30, 6},
                        {100, 10},
                        {110, 11},
                        {0x3FFF, 128},
                        {0x4000, 128},
                        {65535, 256},
                        {65536, 256},
                        {1073676289, 32767},
                        {1073709055, 32767}};
  for (const Case& c : cases) EXPECT_EQ(ISqrt(c.n), c.root) << "ISqrt(" << c.n << ")";
}

TEST(AreaMath, ISqrtIsTheSmallestRootWithGTimesGPlusOneAboveN) {
  // Across the whole range it is specified for, sampled densely at the
  // squares and their neighbours.
  for (uint32_t g = 1; g < 32767; g += 7) {
    for (int64_t delta = -1; delta <= 1; ++delta) {
      const int64_t n = int64_t{g} * (g + 1) + delta;
      const uint16_t root = ISqrt(static_cast<uint32_t>(n));
      ASSERT_GT(int64_t{root} * (root + 1), n) << "ISqrt(" << n << ")";
      ASSERT_TRUE(root == 1 || int64_t{root - 1} * root <= n) << "ISqrt(" << n << ")";
    }
  }
}

// The root taken in floating point against the iteration it stands for:
// every N up to 2^22, the squares and products g(g + 1) and their
// neighbours up to the end of the range, random N to the end of the 32-bit
// range (beyond 7FFFh x 8000h both are the iteration).
TEST(AreaMath, ISqrtEqualsItsIteration) {
  for (uint32_t n = 0; n < (1u << 22); ++n) ASSERT_EQ(ISqrt(n), ISqrtIteration(n)) << "ISqrt(" << n << ")";
  for (uint64_t g = 1; g <= 32768; ++g) {
    for (const uint64_t base : {g * g, g * (g + 1)}) {
      for (int64_t delta = -2; delta <= 2; ++delta) {
        const auto n = static_cast<uint32_t>(static_cast<int64_t>(base) + delta);
        ASSERT_EQ(ISqrt(n), ISqrtIteration(n)) << "ISqrt(" << n << ")";
      }
    }
  }
  const uint32_t seed = test::TestSeed(11);
  SCOPED_TRACE(test::SeedNote(seed));
  std::mt19937 rng(seed);
  for (int i = 0; i < 1000000; ++i) {
    const auto n = static_cast<uint32_t>(rng());
    ASSERT_EQ(ISqrt(n), ISqrtIteration(n)) << "ISqrt(" << n << ")";
  }
  static_assert(ISqrt(1073709055) == 32767 && ISqrt(30) == 6);
}

TEST(AreaMath, ISqrtBeyondItsRangeStaysBounded) {
  for (uint32_t n : {0x7FFF8000u, 0x80000000u, 0xFFFFFFFFu}) {
    const uint16_t root = ISqrt(n);
    EXPECT_GE(root, 1) << n;
    EXPECT_LE(root, 0x7FFF) << n;
  }
}

TEST(AreaMath, TraceLengthOfGeneralDiagonals) {
  struct Case {
    uint16_t adx, ady, length;
  };
  const Case cases[] = {{1, 2, 2},
                        {2, 3, 3},
                        {1, 3, 3},
                        {3, 4, 5},
                        {10, 5, 11},
                        {3, 7, 7},
                        {21, 57, 60},
                        // Long traces, where a 16-bit sum of guess and quotient overflows.
                        {30000, 29000, 41725},
                        {32767, 32766, 46339}};
  for (const Case& c : cases)
    EXPECT_EQ(TraceLength(c.adx, c.ady), c.length) << "TraceLength(" << c.adx << ", " << c.ady << ")";
}

TEST(AreaMath, DiagonalOffsetByWidth) {
  struct Case {
    uint16_t width;  // before it is forced odd
    int16_t k;
  };
  const Case cases[] = {{1, 0}, {2, 1},  {3, 1},  {4, 2},  {5, 2},  {7, 2},
                        {9, 3}, {11, 4}, {13, 4}, {15, 5}, {21, 7}, {65535, 23170}};
  for (const Case& c : cases) EXPECT_EQ(DiagonalOffset(c.width | 1), c.k) << "width " << c.width;
}

TEST(AreaMath, RoundedQuotientAndScaleToRadius) {
  EXPECT_EQ(RoundedQuotient(25, 11), 2u);
  EXPECT_EQ(RoundedQuotient(50, 11), 5u);
  EXPECT_EQ(RoundedQuotient(11, 2), 6u);  // halves go up
  struct Case {
    int16_t v, rad;
    uint16_t len;
    int16_t result;
  };
  const Case cases[] = {{0, 5, 10, 0},    {-10, 5, 10, -5},     {10, 7, 10, 7},
                        {-10, 7, 10, -7}, {3, 5, 10, 2},        {-3, 5, 10, -2},
                        {0, 5, 1, 0},     {1, 32767, 1, 32767}, {-32768, 32767, 32768, -32767}};
  for (const Case& c : cases)
    EXPECT_EQ(ScaleToRadius(c.v, c.rad, c.len), c.result)
        << "ScaleToRadius(" << c.v << ", " << c.rad << ", " << c.len << ")";
}

}  // namespace
}  // namespace svga
