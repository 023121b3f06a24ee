// The combine loops of pixel runs: the runs of ReadWritePixelRuns and the
// row pairs of ReadWriteRowPairs, through one run painter.
// Private to combine.cpp, the one translation unit that holds the clones'
// entry points, into which every body here is inlined.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/adapter.h"
#include "platform/combine_vectors.h"

namespace svga::platform {
namespace {

// OR and XOR with 0 leave a word as it was; the other functions change the
// enabled planes whatever the data.
template <typename Combine>
inline constexpr bool kZeroDataKeepsOld = std::is_same_v<Combine, CombineOr> || std::is_same_v<Combine, CombineXor>;

// The pixel masks of a run's first eight bytes, byte k in byte k (bit 7
// the leftmost pixel): from its first pixel's column in the first byte,
// and up to its last pixel's column counted from the first byte's first
// (0 to 63).
inline constexpr std::array<uint64_t, 8> kRunFrom = [] {
  std::array<uint64_t, 8> t{};
  for (uint32_t b = 0; b < 8; ++b) t[b] = ~uint64_t{0} << 8 | (0xFFu >> b);
  return t;
}();
inline constexpr std::array<uint64_t, 64> kRunTo = [] {
  std::array<uint64_t, 64> t{};
  for (uint32_t p = 0; p < 64; ++p)
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t bits = k < p / 8 ? 0xFFu : k == p / 8 ? (0xFF00u >> (p % 8 + 1)) & 0xFFu : 0u;
      t[p] |= uint64_t{bits} << (8 * k);
    }
  return t;
}();

// One run of pixels under one combine, for the run forms below: pixels x0
// to x1 of the row from byte address a (x0 <= x1, as 16-bit columns),
// `latches` the last word read.
template <typename Wide>
struct RunPainter {
  uint32_t* planes;
  uint32_t mapMask;
  // Edge masks of a run's first and last byte, by pixel column in the
  // byte, each expanded to the enabled planes.
  std::array<uint32_t, 8> firstMask;
  std::array<uint32_t, 8> lastMask;

  RunPainter(uint32_t* p, uint32_t m) : planes(p), mapMask(m) {
    for (uint32_t b = 0; b < 8; ++b) {
      firstMask[b] = ExpandByte(static_cast<uint8_t>(0xFFu >> b)) & mapMask;
      lastMask[b] = ExpandByte(static_cast<uint8_t>(0xFF00u >> (1 + b))) & mapMask;
    }
  }

  // Eight words from p, word k taking the pixels of byte k of `bytes`.
  template <typename Combine>
  SVGA_ALWAYS_INLINE void Chunk(uint32_t* p, uint64_t bytes, Combine combine) const {
    const EightWords<Wide> touched = EightWords<Wide>::Expand(bytes);
    EightWords<Wide> data = touched;
    data.And(mapMask);
    const EightWords<Wide> old = EightWords<Wide>::Load(p);
    EightWords<Wide> result = old;
    result.Apply(combine, data);
    if constexpr (!kZeroDataKeepsOld<Combine>) {
      EightWords<Wide> kept = old;
      kept.Pick(result, touched);
      result = kept;
    }
    result.Store(p);
  }

  template <typename Combine>
  SVGA_ALWAYS_INLINE void Paint(uint32_t row, uint32_t x0, uint32_t x1, uint32_t& latches, Combine combine) const {
    const uint32_t a = row * Adapter::kBytesPerRow + (x0 >> 3);
    const uint32_t n = (x1 >> 3) - (x0 >> 3);  // bytes after the first
    if constexpr (std::is_same_v<Wide, Words8>) {
      if (a + n + 8 <= Adapter::kAddressCount) {
        // In a clone with vectors of eight, a run goes eight words at a
        // time from its first, most runs of an area in one vector, with no
        // branch on the run's length. The data of word k is the run's
        // pixels in byte k, 0 past its end; the words past the end are
        // written back as they were. The bytes are distinct, so the last
        // byte read, the latches, is the run's last byte as it stood.
        uint32_t* p = planes + a;
        latches = p[n];
        uint32_t to = x1 - (x0 & ~7u);  // the last pixel's column from the chunk's first
        if (n < 8) {
          Chunk(p, kRunFrom[x0 & 7] & kRunTo[to], combine);
          return;
        }
        Chunk(p, kRunFrom[x0 & 7], combine);
        for (to -= 64, p += 8; to >= 64; to -= 64, p += 8) Chunk(p, ~uint64_t{0}, combine);
        Chunk(p, kRunTo[to], combine);
        return;
      }
    }
    const uint32_t full = mapMask;  // the middle bytes' data: FFh in the enabled planes
    const uint32_t first = firstMask[x0 & 7];
    const uint32_t last = lastMask[x1 & 7];
    if (a + n >= Adapter::kAddressCount) {
      for (uint32_t i = 0; i <= n; ++i) {
        uint32_t& word = planes[(a + i) & kAddressMask];
        latches = word;
        word = combine(latches, n == 0 ? first & last : i == 0 ? first : i == n ? last : full);
      }
      return;
    }
    uint32_t* p = planes + a;
    if (n == 0) {
      latches = p[0];
      p[0] = combine(latches, first & last);
      return;
    }
    // The bytes are distinct, so the last byte read, the latches, is the
    // last byte as it stood before the run.
    latches = p[n];
    p[0] = combine(p[0], first);
    // Runs of two to five bytes: their middle words one by one, with no
    // vector loop to set up for them; a longer run in one loop, which the
    // compiler turns into vector code.
    uint32_t i = 1;
    if (n > 4) {
      for (; i < n; ++i) p[i] = combine(p[i], full);
    } else if (i < n) {
      p[i] = combine(p[i], full);
      if (i + 1 < n) {
        p[i + 1] = combine(p[i + 1], full);
        if (i + 2 < n) p[i + 2] = combine(p[i + 2], full);
      }
    }
    p[n] = combine(latches, last);
  }
};

// The runs of ReadWritePixelRuns under one combine.
template <typename Wide>
struct PixelRuns {
  uint32_t* planes;
  const PixelRun* runs;
  uint32_t count;
  uint32_t mapMask;
  uint32_t latchesBefore;  // the latches before the first access

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    uint32_t latches = latchesBefore;
    const RunPainter<Wide> painter(planes, mapMask);
    for (uint32_t r = 0; r < count; ++r) {
      const PixelRun run = runs[r];
      if (run.x0 > run.x1) continue;
      painter.Paint(static_cast<uint16_t>(run.y), static_cast<uint16_t>(run.x0), static_cast<uint16_t>(run.x1), latches,
                    combine);
    }
    return latches;
  }
};

// The runs of Adapter::ReadWriteRowPairs: row row0 + i from pairs i, cut
// and moved as it asks, straight from the pairs.
template <typename Wide>
struct RowPairRuns {
  uint32_t* planes;
  const uint8_t* pairs;
  uint32_t count;
  int32_t row0;
  int32_t lo, hi, shift;
  uint32_t mapMask;
  uint32_t latchesBefore;

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    uint32_t latches = latchesBefore;
    const RunPainter<Wide> painter(planes, mapMask);
    const uint8_t* pair = pairs;
    for (uint32_t i = 0; i < count; ++i, pair += 4) {
      int16_t left, right;
      std::memcpy(&left, pair, 2);
      std::memcpy(&right, pair + 2, 2);
      const int32_t x0 = std::max<int32_t>(left, lo) + shift;
      const int32_t x1 = std::min<int32_t>(right, hi) + shift;
      if (x0 > x1) continue;
      painter.Paint(static_cast<uint16_t>(row0 + static_cast<int32_t>(i)), static_cast<uint16_t>(x0),
                    static_cast<uint16_t>(x1), latches, combine);
    }
    return latches;
  }
};

}  // namespace
}  // namespace svga::platform
