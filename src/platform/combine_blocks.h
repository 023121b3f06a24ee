// The combine loops of runs of one value, spans and blocks of rows.
// Private to combine.cpp, the one translation unit that holds the clones'
// entry points, into which every body here is inlined.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/adapter.h"
#include "platform/aligned.h"
#include "platform/combine_vectors.h"

namespace svga::platform {
namespace {

// A run of one value.
struct Run {
  uint32_t* p;
  uint32_t n;
  uint32_t data;

  template <typename Combine>
  SVGA_ALWAYS_INLINE void operator()(Combine combine) const {
    if (IgnoresOld(combine, data)) {
      // A plain store; the caller loads the latches from the last old word.
      std::fill(p, p + n, combine(0u, data));
      return;
    }
    // Unrolled, so that the loads run ahead of the stores: a read-modify-
    // write of the planes then costs little more than the stores alone.
#pragma GCC unroll 4
    for (uint32_t i = 0; i < n; ++i) p[i] = combine(p[i], data);
  }
};

// The spans in order. A span that runs past the end of the window wraps,
// as single accesses do.
struct Spans {
  uint32_t* planes;
  const ByteSpan* spans;
  uint32_t count;
  uint8_t middle;
  uint32_t mapMask;
  uint32_t latchesBefore;  // the latches before the first access

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    uint32_t latches = latchesBefore;
    const uint32_t mid = ExpandByte(middle) & mapMask;
    const bool plainMiddle = IgnoresOld(combine, mid);
    const uint32_t midResult = combine(0u, mid);
    for (uint32_t s = 0; s < count; ++s) {
      const ByteSpan& span = spans[s];
      const uint32_t n = span.bytes;
      if (n == 0) continue;
      if (span.address >= Adapter::kAddressCount || n > Adapter::kAddressCount - span.address) {
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t& word = planes[(span.address + i) & kAddressMask];
          latches = word;
          const uint8_t value = i == 0 ? span.first : i + 1 == n ? span.last : middle;
          word = combine(latches, ExpandByte(value) & mapMask);
        }
        continue;
      }
      uint32_t* p = planes + span.address;
      if (n == 1) {
        latches = p[0];
        p[0] = combine(latches, ExpandByte(span.first) & mapMask);
        continue;
      }
      latches = p[n - 1];
      p[0] = combine(p[0], ExpandByte(span.first) & mapMask);
      // The middle words: a plain store when they take the same result
      // whatever they held, one by one when there are at most three (most
      // rows of an area: no vector loop to set up), otherwise one loop,
      // which the compiler turns into vector code.
      if (plainMiddle && n > 10) {
        std::fill(p + 1, p + n - 1, midResult);
      } else if (n > 5) {
        for (uint32_t i = 1; i + 1 < n; ++i) p[i] = combine(p[i], mid);
      } else if (n > 2) {
        p[1] = combine(p[1], mid);
        if (n > 3) p[2] = combine(p[2], mid);
        if (n > 4) p[3] = combine(p[3], mid);
      }
      p[n - 1] = combine(latches, ExpandByte(span.last) & mapMask);
    }
    return latches;
  }
};

// One row of a block, n >= kLanes<V> words, in whole vectors of V. The last
// kLanes<V> words are combined first, from the old words, and stored after
// the other chunks, so that the words they share with the chunk before
// receive the same result twice: each word's result depends only on its own
// old value, as with single accesses in order.
template <typename V, typename Combine>
SVGA_ALWAYS_INLINE void CombineRowInChunks(uint32_t* q, const uint32_t* data, uint32_t n, Combine combine) {
  constexpr uint32_t k = kLanes<V>;
  const uint32_t t = n - k;
  V tail, tailData;
  LoadWords(tail, q + t);
  LoadWords(tailData, data + t);
  combine.Apply(tail, tailData);
  for (uint32_t i = 0; i < t; i += k) {
    V words, chunkData;
    LoadWords(words, q + i);
    LoadWords(chunkData, data + i);
    combine.Apply(words, chunkData);
    StoreWords(q + i, words);
  }
  StoreWords(q + t, tail);
}

// One row of n words (4 to 128): in the clone's widest vectors, or in
// vectors of four when the row is narrower.
template <typename Wide, typename Combine>
SVGA_ALWAYS_INLINE void CombineRow(uint32_t* q, const uint32_t* data, uint32_t n, Combine combine) {
  if (n >= kLanes<Wide>) {
    CombineRowInChunks<Wide>(q, data, n, combine);
    return;
  }
  CombineRowInChunks<Words4>(q, data, n, combine);
}

// The rows of a block, 128 words apart, of 4 to 128 words, each word i of
// a row combined with data[i]; returns the last word read.
template <typename Wide>
struct Block {
  uint32_t* p;
  uint32_t rows;
  uint32_t n;
  const uint32_t* data;
  uint32_t mid;

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    // The last byte read is the last row's last byte, before its write.
    const uint32_t latches = p[(rows - 1) * Adapter::kBytesPerRow + n - 1];
    if (IgnoresOld(combine, data[0]) && IgnoresOld(combine, mid) && IgnoresOld(combine, data[n - 1])) {
      // Every word of a row takes the same result whatever it held: the rows
      // are plain stores of one row of results.
      alignas(kVectorAlignment) std::array<uint32_t, Adapter::kBytesPerRow> result;
      for (uint32_t i = 0; i < n; ++i) result[i] = combine(0u, data[i]);
      uint32_t* q = p;
      for (uint32_t r = 1; r < rows; ++r, q += Adapter::kBytesPerRow) std::memcpy(q, result.data(), n * sizeof *q);
      std::memcpy(q, result.data(), n * sizeof *q);
      return latches;
    }
    // The last row apart, so that the row pointer never steps past it.
    uint32_t* q = p;
    for (uint32_t r = 1; r < rows; ++r, q += Adapter::kBytesPerRow) CombineRow<Wide>(q, data, n, combine);
    CombineRow<Wide>(q, data, n, combine);
    return latches;
  }
};

// The rows of a block of one to three bytes, the common case of narrow
// rectangles and single columns: `data0` to `data2` are the data of each
// column (a one-byte row takes `first`, a two-byte row `first` and `last`).
struct NarrowBlock {
  uint32_t* p;
  uint32_t rows;
  uint32_t n;
  uint32_t data0, data1, data2;

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    const uint32_t latches = p[(rows - 1) * Adapter::kBytesPerRow + n - 1];
    for (uint32_t r = 0; r < rows; ++r) {
      uint32_t* q = p + r * Adapter::kBytesPerRow;
      q[0] = combine(q[0], data0);
      if (n > 1) q[1] = combine(q[1], data1);
      if (n > 2) q[2] = combine(q[2], data2);
    }
    return latches;
  }
};

}  // namespace
}  // namespace svga::platform
