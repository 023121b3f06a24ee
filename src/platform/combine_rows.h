// The combine loops of rows of values and of columns of glyph bytes.
// Private to combine.cpp, the one translation unit that holds the clones'
// entry points, into which every body here is inlined.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/adapter.h"
#include "platform/combine_runs.h"
#include "platform/combine_vectors.h"

namespace svga::platform {
namespace {

// Eight bytes from p as a word: byte 0 the lowest.
SVGA_ALWAYS_INLINE uint64_t LoadBytes(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Rows of values, eight bytes at a time expanded to plane words in a
// vector and combined with the row's words, with no trip through memory.
template <typename Wide>
struct Rows {
  uint32_t* planes;
  uint32_t a;
  uint32_t rows;
  int32_t step;
  uint32_t n;  // 1 to 128
  const uint8_t* values;
  uint32_t valueStep;
  uint32_t mapMask;

  // The eight words from q with the data of `bytes` (byte k for word k);
  // only the first m words when m < 8, the others written back as they
  // were.
  template <typename Combine>
  SVGA_ALWAYS_INLINE void Chunk(uint32_t* q, uint64_t bytes, uint32_t m, Combine combine) const {
    EightWords<Wide> data = EightWords<Wide>::Expand(bytes);
    data.And(mapMask);
    const EightWords<Wide> old = EightWords<Wide>::Load(q);
    EightWords<Wide> result = old;
    result.Apply(combine, data);
    if constexpr (!kZeroDataKeepsOld<Combine>) {
      if (m < 8) {
        EightWords<Wide> kept = old;
        kept.Pick(result, EightWords<Wide>::FirstLanes(m));
        result = kept;
      }
    }
    result.Store(q);
  }

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    // No byte is read twice, so the last one read is the last row's last
    // byte as it stood.
    const uint32_t last = a + static_cast<uint32_t>(step) * (rows - 1);
    const uint32_t latches = planes[last + n - 1];
#if defined(__EMSCRIPTEN__)
    // The page's module: word by word, which its compiler makes of the
    // vectors anyway, in a quarter of the code.
    for (uint32_t r = 0, at = a; r < rows; ++r, at += static_cast<uint32_t>(step)) {
      const uint8_t* v = values + r * valueStep;
      uint32_t* q = planes + at;
      for (uint32_t i = 0; i < n; ++i) q[i] = combine(q[i], ExpandByte(v[i]) & mapMask);
    }
    return latches;
#endif
    // A row's last few words go in a vector too when the eight words from
    // them stay inside the planes.
    const bool tailInVectors = std::max(a, last) + n + 7 <= Adapter::kAddressCount;
    for (uint32_t r = 0, at = a; r < rows; ++r, at += static_cast<uint32_t>(step)) {
      const uint8_t* v = values + r * valueStep;
      uint32_t* q = planes + at;
      uint32_t i = 0;
      for (; i + 8 <= n; i += 8) Chunk(q + i, LoadBytes(v + i), 8, combine);
      if (i == n) continue;
      const uint32_t m = n - i;
      if (!tailInVectors) {
        for (; i < n; ++i) q[i] = combine(q[i], ExpandByte(v[i]) & mapMask);
        continue;
      }
      // The last m values: the top m of the eight ending with them, or one
      // by one in a row of fewer than eight.
      uint64_t bytes = 0;
      if (n >= 8) {
        bytes = LoadBytes(v + n - 8) >> (8 * (8 - m));
      } else {
        for (uint32_t k = 0; k < m; ++k) bytes |= uint64_t{v[k]} << (8 * k);
      }
      Chunk(q + i, bytes, m, combine);
    }
    return latches;
  }
};

#if !defined(__EMSCRIPTEN__)
// Eight columns of eight bytes turned into eight rows: byte k of column j
// becomes byte j of row k, in three rounds of interleaves (bytes, pairs,
// fours) that every vector unit has. Rows 2i and 2i + 1 are the two halves
// of pairs[i].
using Quads2 = uint64_t __attribute__((vector_size(16)));
SVGA_ALWAYS_INLINE void TransposeBytes(const uint64_t* columns, std::array<Quads2, 4>& pairs) {
  using Bytes = uint8_t __attribute__((vector_size(16)));
  using Halves = uint16_t __attribute__((vector_size(16)));
  using Fours = uint32_t __attribute__((vector_size(16)));
  const auto low = [](uint64_t v) { return BitCast<Bytes>(Quads2{v, 0}); };
  // Columns j and j + 1 byte by byte: row 0 of each, then row 1 ...
  const auto interleave = [&](int j) {
    return BitCast<Halves>(__builtin_shufflevector(low(columns[j]), low(columns[j + 1]), 0, 16, 1, 17, 2, 18, 3, 19, 4,
                                                   20, 5, 21, 6, 22, 7, 23));
  };
  const Halves t0 = interleave(0), t1 = interleave(2), t2 = interleave(4), t3 = interleave(6);
  // Rows 0 to 3 and 4 to 7 of columns 0 to 3, then of columns 4 to 7.
  const Fours u0 = BitCast<Fours>(__builtin_shufflevector(t0, t1, 0, 8, 1, 9, 2, 10, 3, 11));
  const Fours u1 = BitCast<Fours>(__builtin_shufflevector(t0, t1, 4, 12, 5, 13, 6, 14, 7, 15));
  const Fours u2 = BitCast<Fours>(__builtin_shufflevector(t2, t3, 0, 8, 1, 9, 2, 10, 3, 11));
  const Fours u3 = BitCast<Fours>(__builtin_shufflevector(t2, t3, 4, 12, 5, 13, 6, 14, 7, 15));
  pairs[0] = BitCast<Quads2>(__builtin_shufflevector(u0, u2, 0, 4, 1, 5));
  pairs[1] = BitCast<Quads2>(__builtin_shufflevector(u0, u2, 2, 6, 3, 7));
  pairs[2] = BitCast<Quads2>(__builtin_shufflevector(u1, u3, 0, 4, 1, 5));
  pairs[3] = BitCast<Quads2>(__builtin_shufflevector(u1, u3, 2, 6, 3, 7));
}

// Eight rows given as columns: byte c of row k is byte k of columns[c].
// The columns are turned into rows eight at a time in registers, each
// group's eight row pieces combined with their rows' words at once.
template <typename Wide>
struct Columns {
  uint32_t* planes;
  uint32_t a;
  int32_t step;
  uint32_t n;  // 1 to 128
  const uint64_t* columns;
  uint32_t mapMask;

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    const Rows<Wide> rows{planes, a, 8, step, n, nullptr, 0, mapMask};
    // No byte is read twice, so the last one read is the last row's last
    // byte as it stood.
    const uint32_t last = a + static_cast<uint32_t>(step) * 7;
    const uint32_t latches = planes[last + n - 1];
    const bool tailInVectors = std::max(a, last) + n + 7 <= Adapter::kAddressCount;
    for (uint32_t g = 0; g < n; g += 8) {
      const uint32_t m = std::min<uint32_t>(8, n - g);
      if (m <= 2) {
        // A column or two past the last group of eight (the bits an
        // unaligned string carries past its last cell): word by word.
        for (uint32_t k = 0; k < 8; ++k) {
          uint32_t* q = planes + (a + static_cast<uint32_t>(step) * k + g);
          for (uint32_t i = 0; i < m; ++i)
            q[i] = combine(q[i], ExpandByte(static_cast<uint8_t>(columns[g + i] >> (8 * k))) & mapMask);
        }
        continue;
      }
      // The bytes past the last column are not the rows'.
      const uint64_t used = m == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * m)) - 1;
      std::array<Quads2, 4> pairs;
      TransposeBytes(columns + g, pairs);
#pragma GCC unroll 8
      for (uint32_t k = 0; k < 8; ++k) {
        uint32_t* q = planes + (a + static_cast<uint32_t>(step) * k + g);
        const uint64_t bytes = pairs[k / 2][k % 2] & used;
        if (m == 8 || tailInVectors) {
          rows.Chunk(q, bytes, m, combine);
        } else {
          for (uint32_t i = 0; i < m; ++i)
            q[i] = combine(q[i], ExpandByte(static_cast<uint8_t>(bytes >> (8 * i))) & mapMask);
        }
      }
    }
    return latches;
  }
};

#endif

}  // namespace
}  // namespace svga::platform
