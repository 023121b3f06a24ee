// Divisions rounding down and up, for the rasterisers' and the grid's
// visible ranges; d > 0.
#pragma once

#include <cstdint>

namespace svga {

inline int64_t FloorDiv(int64_t n, int64_t d) {
  const int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

inline int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

}  // namespace svga
