#include "platform/combine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/aligned.h"

namespace svga::platform {

namespace {

// The bodies below are always inlined into the entry points of each clone
// at the end of this file, so that their loops are compiled for the vector
// unit of the clone that holds them.
#if defined(__GNUC__)
#define SVGA_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define SVGA_ALWAYS_INLINE inline
#endif

// Vectors of plane words: four (16 bytes, which every clone has) and eight
// (32 bytes, a whole AVX register). A chunk of a row is loaded, combined and
// stored as one vector, never in parts. Vectors are passed by reference
// only, so no call between the bodies depends on the clone's vector unit.
using Words4 = uint32_t __attribute__((vector_size(16)));
using Words8 = uint32_t __attribute__((vector_size(32)));

template <typename V>
inline constexpr uint32_t kLanes = sizeof(V) / sizeof(uint32_t);

template <typename V>
SVGA_ALWAYS_INLINE void LoadWords(V& v, const uint32_t* p) {
  std::memcpy(&v, p, sizeof v);
}
template <typename V>
SVGA_ALWAYS_INLINE void StoreWords(uint32_t* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// A bitwise combine whose result is the same for an old word of all zeros
// and of all ones does not depend on the old word at all (AND with 0 in
// every plane, OR of FFh in every plane, a plain write to all planes).
template <typename Combine>
bool IgnoresOld(Combine combine, uint32_t data) {
  return combine(0u, data) == combine(~0u, data);
}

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
  const SpansCall& c;

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    uint32_t latches = c.latches;
    const uint32_t mid = ExpandByte(c.middle) & c.mapMask;
    const bool plainMiddle = IgnoresOld(combine, mid);
    const uint32_t midResult = combine(0u, mid);
    for (uint32_t s = 0; s < c.count; ++s) {
      const ByteSpan& span = c.spans[s];
      const uint32_t n = span.bytes;
      if (n == 0) continue;
      if (span.address >= Adapter::kAddressCount || n > Adapter::kAddressCount - span.address) {
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t& word = c.planes[(span.address + i) & kAddressMask];
          latches = word;
          const uint8_t value = i == 0 ? span.first : i + 1 == n ? span.last : c.middle;
          word = combine(latches, ExpandByte(value) & c.mapMask);
        }
        continue;
      }
      uint32_t* p = c.planes + span.address;
      if (n == 1) {
        latches = p[0];
        p[0] = combine(latches, ExpandByte(span.first) & c.mapMask);
        continue;
      }
      latches = p[n - 1];
      p[0] = combine(p[0], ExpandByte(span.first) & c.mapMask);
      if (plainMiddle && n > 10) {
        std::fill(p + 1, p + n - 1, midResult);
      } else {
        for (uint32_t i = 1; i + 1 < n; ++i) p[i] = combine(p[i], mid);
      }
      p[n - 1] = combine(latches, ExpandByte(span.last) & c.mapMask);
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

// One row of n words (1 to 128): in the clone's widest vectors, in vectors
// of four when the row is narrower, word by word below four.
template <typename Wide, typename Combine>
SVGA_ALWAYS_INLINE void CombineRow(uint32_t* q, const uint32_t* data, uint32_t n, Combine combine) {
  if (n >= kLanes<Wide>) {
    CombineRowInChunks<Wide>(q, data, n, combine);
    return;
  }
  if constexpr (kLanes<Wide> > kLanes<Words4>) {
    if (n >= kLanes<Words4>) {
      CombineRowInChunks<Words4>(q, data, n, combine);
      return;
    }
  }
  for (uint32_t i = 0; i < n; ++i) q[i] = combine(q[i], data[i]);
}

// The rows of a block, 128 words apart, each word i of a row combined with
// data[i]; returns the last word read.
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
    uint32_t* const lastRow = p + (rows - 1) * Adapter::kBytesPerRow;
    const uint32_t latches = lastRow[n - 1];
    if (IgnoresOld(combine, data[0]) && IgnoresOld(combine, data[n - 1]) && (n <= 2 || IgnoresOld(combine, mid))) {
      // Every word of a row takes the same result whatever it held: the rows
      // are plain stores of one row of results.
      alignas(kVectorAlignment) std::array<uint32_t, Adapter::kBytesPerRow> result;
      for (uint32_t i = 0; i < n; ++i) result[i] = combine(0u, data[i]);
      for (uint32_t* q = p; q <= lastRow; q += Adapter::kBytesPerRow) std::memcpy(q, result.data(), n * sizeof *q);
      return latches;
    }
    for (uint32_t* q = p; q <= lastRow; q += Adapter::kBytesPerRow) CombineRow<Wide>(q, data, n, combine);
    return latches;
  }
};

// The runs of ReadWritePixelRuns under one combine, the edge-mask tables
// fixed for the whole batch, so that each run costs little more than its
// bytes.
struct PixelRuns {
  const PixelRunsCall& c;

  template <typename Combine>
  SVGA_ALWAYS_INLINE uint32_t operator()(Combine combine) const {
    uint32_t latches = c.latches;
    // Edge masks of a run's first and last byte, by pixel column in the
    // byte, each expanded to the enabled planes.
    std::array<uint32_t, 8> firstMask;
    std::array<uint32_t, 8> lastMask;
    for (uint32_t b = 0; b < 8; ++b) {
      firstMask[b] = ExpandByte(static_cast<uint8_t>(0xFFu >> b)) & c.mapMask;
      lastMask[b] = ExpandByte(static_cast<uint8_t>(0xFF00u >> (1 + b))) & c.mapMask;
    }
    const uint32_t full = c.mapMask;  // the middle bytes' data: FFh in the enabled planes
    for (uint32_t r = 0; r < c.count; ++r) {
      const PixelRun run = c.runs[r];
      if (run.x0 > run.x1) continue;
      const auto x0 = static_cast<uint32_t>(static_cast<uint16_t>(run.x0));
      const auto x1 = static_cast<uint32_t>(static_cast<uint16_t>(run.x1));
      const uint32_t a = static_cast<uint32_t>(static_cast<uint16_t>(run.y)) * Adapter::kBytesPerRow + (x0 >> 3);
      const uint32_t n = (x1 >> 3) - (x0 >> 3);  // bytes after the first
      const uint32_t first = firstMask[x0 & 7];
      const uint32_t last = lastMask[x1 & 7];
      if (a + n >= Adapter::kAddressCount) {
        for (uint32_t i = 0; i <= n; ++i) {
          uint32_t& word = c.planes[(a + i) & kAddressMask];
          latches = word;
          word = combine(latches, n == 0 ? first & last : i == 0 ? first : i == n ? last : full);
        }
        continue;
      }
      uint32_t* p = c.planes + a;
      if (n == 0) {
        latches = p[0];
        p[0] = combine(latches, first & last);
        continue;
      }
      // The bytes are distinct, so the last byte read, the latches, is the
      // last byte as it stood before the run.
      latches = p[n];
      p[0] = combine(p[0], first);
      // Most runs of an area are two to five bytes: their middle words one
      // by one, with no vector loop to set up for them; a longer run in one
      // loop, which the compiler turns into vector code.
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
    return latches;
  }
};

SVGA_ALWAYS_INLINE void CombineRun(const RunCall& c) {
  WithCombine(c.function, c.mapMask, Run{c.p, c.n, c.data});
}

SVGA_ALWAYS_INLINE uint32_t CombineSpans(const SpansCall& c) { return WithCombine(c.function, c.mapMask, Spans{c}); }

template <typename Wide>
SVGA_ALWAYS_INLINE uint32_t CombineBlock(const BlockCall& c) {
  // Each word's data, aligned as the planes are.
  alignas(kVectorAlignment) std::array<uint32_t, Adapter::kBytesPerRow> data;
  const uint32_t mid = ExpandByte(c.middle) & c.mapMask;
  std::fill(data.begin(), data.begin() + c.n, mid);
  data[c.n - 1] = ExpandByte(c.last) & c.mapMask;
  data[0] = ExpandByte(c.first) & c.mapMask;  // a one-byte row takes `first`
  return WithCombine(c.function, c.mapMask, Block<Wide>{c.p, c.rows, c.n, data.data(), mid});
}

SVGA_ALWAYS_INLINE uint32_t CombinePixelRuns(const PixelRunsCall& c) {
  return WithCombine(c.function, c.mapMask, PixelRuns{c});
}

// The entry points of each clone: the same bodies, each compiled for the
// clone's vector unit, the block rows in its widest vectors.
void RunDefault(const RunCall& c) { CombineRun(c); }
uint32_t SpansDefault(const SpansCall& c) { return CombineSpans(c); }
uint32_t BlockDefault(const BlockCall& c) { return CombineBlock<Words4>(c); }
uint32_t PixelRunsDefault(const PixelRunsCall& c) { return CombinePixelRuns(c); }
constexpr CombineKernels kDefaultKernels = {RunDefault, SpansDefault, BlockDefault, PixelRunsDefault};

#if SVGA_ISA_CLONES
[[gnu::target("avx2")]] void RunAvx2(const RunCall& c) { CombineRun(c); }
[[gnu::target("avx2")]] uint32_t SpansAvx2(const SpansCall& c) { return CombineSpans(c); }
[[gnu::target("avx2")]] uint32_t BlockAvx2(const BlockCall& c) { return CombineBlock<Words8>(c); }
[[gnu::target("avx2")]] uint32_t PixelRunsAvx2(const PixelRunsCall& c) { return CombinePixelRuns(c); }
constexpr CombineKernels kAvx2Kernels = {RunAvx2, SpansAvx2, BlockAvx2, PixelRunsAvx2};

// Rows of a block are at most 128 words and mostly far fewer, so the
// AVX-512 clone keeps them in vectors of eight; its runs and spans take
// what the compiler makes of the wider unit.
[[gnu::target("avx512f")]] void RunAvx512(const RunCall& c) { CombineRun(c); }
[[gnu::target("avx512f")]] uint32_t SpansAvx512(const SpansCall& c) { return CombineSpans(c); }
[[gnu::target("avx512f")]] uint32_t BlockAvx512(const BlockCall& c) { return CombineBlock<Words8>(c); }
[[gnu::target("avx512f")]] uint32_t PixelRunsAvx512(const PixelRunsCall& c) { return CombinePixelRuns(c); }
constexpr CombineKernels kAvx512Kernels = {RunAvx512, SpansAvx512, BlockAvx512, PixelRunsAvx512};
#endif

}  // namespace

const CombineKernels& KernelsFor(Isa isa) {
#if SVGA_ISA_CLONES
  switch (isa) {
    case Isa::kAvx2: return kAvx2Kernels;
    case Isa::kAvx512: return kAvx512Kernels;
    default: break;
  }
#else
  static_cast<void>(isa);
#endif
  return kDefaultKernels;
}

}  // namespace svga::platform
