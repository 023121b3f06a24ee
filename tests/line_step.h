// The minor axis of a general line by a fixed-point accumulator: the number
// of minor steps before pixel k of a line with major length a and minor
// length b (0 <= b <= a, a > 0) is floor((2bk + a - 1) / 2a), the quotient
// rounded to nearest with ties down, as the error-term loop gives it. The
// accumulator holds that quotient in 32.32 fixed point, rounded up at the
// start and in the increment, so that it exceeds the exact value by less
// than (steps + 1) / 2^32; the exact value's fraction is a multiple of
// 1 / 2a below 1, so while that excess stays under 1 / 2a the integer part
// is exact.
#pragma once

#include <cstdint>

namespace svga::lines {

// A line on the screen has at most this many pixels.
inline constexpr int64_t kMaxSteppedPixels = 1024;

class MinorStepper {
 public:
  // True when the accumulator is exact for kMaxSteppedPixels pixels.
  static bool Exact(int64_t a, int64_t b) {
    return a > 0 && b >= 0 && b <= a && 2 * a * (kMaxSteppedPixels + 1) <= (int64_t{1} << 32);
  }
  // Starts at pixel `first` (0 <= first <= a).
  MinorStepper(int64_t a, int64_t b, int64_t first) {
    const int64_t n = 2 * b * first + a - 1;
    const int64_t m = n / (2 * a);
    const auto r = static_cast<uint64_t>(n - m * 2 * a);  // 0 <= r < 2a
    base_ = m;
    acc_ = (r << 32) / static_cast<uint64_t>(2 * a);
    inc_ = ((static_cast<uint64_t>(b) << 32) + static_cast<uint64_t>(a) - 1) / static_cast<uint64_t>(a);
  }
  // The minor steps taken before the current pixel.
  int64_t Minor() const { return base_ + static_cast<int64_t>(acc_ >> 32); }
  void Step() { acc_ += inc_; }

 private:
  int64_t base_ = 0;
  uint64_t acc_ = 0;
  uint64_t inc_ = 0;
};

}  // namespace svga::lines
