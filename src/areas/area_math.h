// Integer arithmetic of the area primitives: square roots, rounded
// quotients and rescaled directions, with 16- and 32-bit integers only.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace svga {

// R(a, b): a / b rounded to nearest, halves up.
constexpr uint32_t RoundedQuotient(uint32_t a, uint32_t b) {
  const uint32_t q = a / b;
  const uint32_t rest = a % b;
  return rest >= b - rest ? q + 1 : q;  // twice the remainder at least b
}

// The offset k of a 45-degree trace of odd width w: w / sqrt(2) rounded to
// nearest, then halved and truncated.
constexpr int16_t DiagonalOffset(uint16_t w) { return static_cast<int16_t>(((uint32_t{w} * 7071 + 5000) / 10000) / 2); }

// The length of a general diagonal trace with the magnitudes |dx| and |dy|:
// Newton's iteration from the longer side, at most 8 steps, at least 1.
// The sum of guess and quotient is taken in 32 bits: in 16 it overflows
// once both sides exceed about 21,800, and the next quotient no longer fits.
constexpr uint16_t TraceLength(uint16_t adx, uint16_t ady) {
  const uint32_t n = uint32_t{adx} * adx + uint32_t{ady} * ady;
  uint32_t g = adx > ady ? adx : ady;
  if (g == 0) return 1;
  uint32_t next = g;
  for (int step = 0; step < 8; ++step) {
    const uint32_t q = RoundedQuotient(n, g);
    next = (g + q) / 2;
    if (next == 0) next = 1;
    if (next == g) break;
    g = next;
  }
  return static_cast<uint16_t>(next);
}

// Integer square root of N, at least 1: for N below 7FFFh x 8000h the
// smallest g >= 1 with g(g + 1) > N, the root rounded to nearest. The guess
// and the sum stay 16-bit as they were designed; beyond that range the
// result is only bounded, not right.
constexpr uint16_t ISqrtIteration(uint32_t n) {
  uint16_t g = n >= 0x10000 ? 0x8000 : n >= 0x4000 ? 0x80 : n >= 0x400 ? 0x20 : n >= 0x40 ? 8 : 2;
  uint16_t next = g;
  for (int step = 0; step < 14; ++step) {
    const uint32_t q = n / g;
    next = static_cast<uint16_t>(static_cast<uint16_t>(q + g + 1) >> 1);
    if (next == 0 || next > 0x7FFF) next = 1;
    if (next == g) break;
    g = next;
  }
  return next;
}

// Below 7FFFh x 8000h the iteration ends on that g for every N (checked
// value by value over the whole range), and g comes straight from the
// floating-point root: its floor s is exact there (N and the root are far
// inside a double's precision), and g is s or s + 1. A circle row costs one
// root instead of a chain of divisions.
constexpr uint16_t ISqrt(uint32_t n) {
  if (!std::is_constant_evaluated() && n < 0x3FFF8000u) {
    const auto s = static_cast<uint32_t>(std::sqrt(static_cast<double>(n)));
    return static_cast<uint16_t>(n < s * s + s ? s : s + 1);
  }
  return ISqrtIteration(n);
}

// One component v of a direction of length len rescaled to the radius rad:
// |v| x rad / len rounded half up, with the sign of v.
constexpr int16_t ScaleToRadius(int16_t v, int16_t rad, uint16_t len) {
  const uint32_t magnitude = v < 0 ? uint32_t(-int32_t{v}) : uint32_t(v);
  const uint32_t scaled = ((2 * magnitude * static_cast<uint16_t>(rad)) / (len ? len : 1) + 1) / 2;
  return static_cast<int16_t>(v < 0 ? -static_cast<int32_t>(scaled) : static_cast<int32_t>(scaled));
}

}  // namespace svga
