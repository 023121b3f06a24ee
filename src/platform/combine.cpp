#include "platform/combine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/aligned.h"

namespace svga::platform {

// The loops below move bytes between words and vectors through memory
// (byte k of a word is the byte k places after its first), and the pairs
// of ReadWriteRowPairs are little-endian words: they are written for
// little-endian hosts, which all the builds are (x86-64 and WebAssembly).
static_assert(std::endian::native == std::endian::little, "the combine loops assume a little-endian host");

namespace {

// The bodies below are always inlined into the entry points of each clone
// at the end of this file, so that their loops are compiled for the vector
// unit of the clone that holds them.
#if defined(__GNUC__)
#define SVGA_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define SVGA_ALWAYS_INLINE inline
#endif

// The same bits seen as another type of the same size. The compiler's own
// cast: the toolchain of the page has a library without std::bit_cast.
template <class To, class From>
SVGA_ALWAYS_INLINE constexpr To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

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

// Eight plane words as the clone's vectors: one vector of eight, or two of
// four. Expand gives word k the byte k of `bytes` (byte 0 the lowest) in
// each of its four planes.
template <typename V>
struct EightWords;

template <>
struct EightWords<Words8> {
  Words8 v;

  SVGA_ALWAYS_INLINE static EightWords Expand(uint64_t bytes) {
    using Bytes = uint8_t __attribute__((vector_size(32)));
    using Quads = uint64_t __attribute__((vector_size(32)));
    // Copied rather than cast: a cast would return the wide vector from a
    // function built without the clone's vector unit.
    const Quads q = {bytes, bytes, bytes, bytes};
    Bytes b;
    std::memcpy(&b, &q, sizeof b);
    // Within each half of the vector: bytes 0 to 3 of the low copy, 4 to 7
    // of the high one, each four times.
    const Bytes e = __builtin_shufflevector(b, b, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 20, 20, 20, 20, 21,
                                            21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23);
    EightWords w;
    std::memcpy(&w.v, &e, sizeof w.v);
    return w;
  }
  SVGA_ALWAYS_INLINE static EightWords Load(const uint32_t* p) {
    EightWords w;
    LoadWords(w.v, p);
    return w;
  }
  SVGA_ALWAYS_INLINE void Store(uint32_t* p) const { StoreWords(p, v); }
  SVGA_ALWAYS_INLINE void And(uint32_t m) { v &= m; }
  template <typename Combine>
  SVGA_ALWAYS_INLINE void Apply(Combine combine, const EightWords& data) {
    combine.Apply(v, data.v);
  }
  // Words where `pick` is not 0 from `with`, the others as they are.
  SVGA_ALWAYS_INLINE void Pick(const EightWords& with, const EightWords& pick) {
    const Words8 take = reinterpret_cast<Words8>(pick.v != 0);
    v = (with.v & take) | (v & ~take);
  }
  // Words 0 to m - 1 all ones, the others 0.
  SVGA_ALWAYS_INLINE static EightWords FirstLanes(uint32_t m) {
    const Words8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    EightWords w;
    w.v = reinterpret_cast<Words8>(lane < m);
    return w;
  }
};

template <>
struct EightWords<Words4> {
  Words4 lo, hi;

  SVGA_ALWAYS_INLINE static EightWords Expand(uint64_t bytes) {
    using Bytes = uint8_t __attribute__((vector_size(16)));
    using Halves = uint16_t __attribute__((vector_size(16)));
    using Quads = uint64_t __attribute__((vector_size(16)));
    // Built in a register: a trip through memory, eight bytes stored and
    // sixteen loaded, would wait for the store.
    const Bytes b = BitCast<Bytes>(Quads{bytes, 0});
    // Each byte twice, then each pair of bytes twice: the interleaves that
    // every clone has.
    const Bytes twice = __builtin_shufflevector(b, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    Halves h;
    std::memcpy(&h, &twice, sizeof h);
    const Halves low = __builtin_shufflevector(h, h, 0, 8, 1, 9, 2, 10, 3, 11);
    const Halves high = __builtin_shufflevector(h, h, 4, 12, 5, 13, 6, 14, 7, 15);
    EightWords w;
    std::memcpy(&w.lo, &low, sizeof w.lo);
    std::memcpy(&w.hi, &high, sizeof w.hi);
    return w;
  }
  SVGA_ALWAYS_INLINE static EightWords Load(const uint32_t* p) {
    EightWords w;
    LoadWords(w.lo, p);
    LoadWords(w.hi, p + 4);
    return w;
  }
  SVGA_ALWAYS_INLINE void Store(uint32_t* p) const {
    StoreWords(p, lo);
    StoreWords(p + 4, hi);
  }
  SVGA_ALWAYS_INLINE void And(uint32_t m) {
    lo &= m;
    hi &= m;
  }
  template <typename Combine>
  SVGA_ALWAYS_INLINE void Apply(Combine combine, const EightWords& data) {
    combine.Apply(lo, data.lo);
    combine.Apply(hi, data.hi);
  }
  SVGA_ALWAYS_INLINE void Pick(const EightWords& with, const EightWords& pick) {
    const Words4 takeLo = reinterpret_cast<Words4>(pick.lo != 0);
    const Words4 takeHi = reinterpret_cast<Words4>(pick.hi != 0);
    lo = (with.lo & takeLo) | (lo & ~takeLo);
    hi = (with.hi & takeHi) | (hi & ~takeHi);
  }
  SVGA_ALWAYS_INLINE static EightWords FirstLanes(uint32_t m) {
    const Words4 low = {0, 1, 2, 3}, high = {4, 5, 6, 7};
    EightWords w;
    w.lo = reinterpret_cast<Words4>(low < m);
    w.hi = reinterpret_cast<Words4>(high < m);
    return w;
  }
};

// OR and XOR with 0 leave a word as it was; the other functions change the
// enabled planes whatever the data.
template <typename Combine>
inline constexpr bool kZeroDataKeepsOld =
    std::is_same_v<Combine, CombineOr> || std::is_same_v<Combine, CombineXor>;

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
    return BitCast<Halves>(__builtin_shufflevector(low(columns[j]), low(columns[j + 1]), 0, 16, 1, 17, 2, 18, 3,
                                                         19, 4, 20, 5, 21, 6, 22, 7, 23));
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
          for (uint32_t i = 0; i < m; ++i) q[i] = combine(q[i], ExpandByte(static_cast<uint8_t>(bytes >> (8 * i))) & mapMask);
        }
      }
    }
    return latches;
  }
};

#endif

SVGA_ALWAYS_INLINE void CombineRun(uint32_t* p, uint32_t n, uint32_t data, uint32_t mapMask, uint8_t function) {
  WithCombine(function, mapMask, Run{p, n, data});
}

SVGA_ALWAYS_INLINE uint32_t CombineSpans(uint32_t* planes, const ByteSpan* spans, uint32_t count, uint8_t middle,
                                         uint32_t mapMask, uint8_t function, uint32_t latches) {
  return WithCombine(function, mapMask, Spans{planes, spans, count, middle, mapMask, latches});
}

template <typename Wide>
SVGA_ALWAYS_INLINE uint32_t CombineBlock(uint32_t* p, uint32_t rows, uint32_t n, uint8_t first, uint8_t middle,
                                         uint8_t last, uint32_t mapMask, uint8_t function) {
  const uint32_t firstData = ExpandByte(first) & mapMask;
  const uint32_t mid = ExpandByte(middle) & mapMask;
  const uint32_t lastData = ExpandByte(last) & mapMask;
  if (n < kLanes<Words4>)
    return WithCombine(function, mapMask,
                       NarrowBlock{p, rows, n, firstData, n == 2 ? lastData : mid, lastData});
  // Each word's data, aligned as the planes are.
  alignas(kVectorAlignment) std::array<uint32_t, Adapter::kBytesPerRow> data;
  std::fill(data.begin(), data.begin() + n, mid);
  data[0] = firstData;
  data[n - 1] = lastData;
  return WithCombine(function, mapMask, Block<Wide>{p, rows, n, data.data(), mid});
}

template <typename Wide>
SVGA_ALWAYS_INLINE uint32_t CombinePixelRuns(uint32_t* planes, const PixelRun* runs, uint32_t count, uint32_t mapMask,
                                             uint8_t function, uint32_t latches) {
  return WithCombine(function, mapMask, PixelRuns<Wide>{planes, runs, count, mapMask, latches});
}

template <typename Wide>
SVGA_ALWAYS_INLINE uint32_t CombineRows(uint32_t* planes, uint32_t a, uint32_t rows, int32_t step, uint32_t n,
                                        const uint8_t* values, uint32_t valueStep, uint32_t mapMask, uint8_t function) {
  return WithCombine(function, mapMask, Rows<Wide>{planes, a, rows, step, n, values, valueStep, mapMask});
}

#if !defined(__EMSCRIPTEN__)
template <typename Wide>
SVGA_ALWAYS_INLINE uint32_t CombineColumns(uint32_t* planes, uint32_t a, int32_t step, uint32_t n,
                                           const uint64_t* columns, uint32_t mapMask, uint8_t function) {
  return WithCombine(function, mapMask, Columns<Wide>{planes, a, step, n, columns, mapMask});
}
#endif

// A copy in whole vectors of the clone's width, then word by word: the
// library's copy of this size, by string instructions, is slower on the
// off-screen rows, which start half-way into a cache line.
template <typename Wide>
SVGA_ALWAYS_INLINE void CopyWords(uint32_t* dst, const uint32_t* src, uint32_t n) {
  constexpr uint32_t k = kLanes<Wide>;
  // Both sides' cache lines asked for 512 bytes ahead: the copy then runs
  // at the speed of the lines coming in, not of each line's wait.
  constexpr uint32_t kAhead = 128;
  uint32_t i = 0;
  // Four vectors loaded before any is stored, so that the loads run ahead.
  for (; i + 4 * k <= n; i += 4 * k) {
    if (i + kAhead + 4 * k <= n) {
      for (uint32_t line = 0; line < 4 * k; line += 16) {
        __builtin_prefetch(src + i + kAhead + line);
        __builtin_prefetch(dst + i + kAhead + line, 1);
      }
    }
    Wide v0, v1, v2, v3;
    LoadWords(v0, src + i);
    LoadWords(v1, src + i + k);
    LoadWords(v2, src + i + 2 * k);
    LoadWords(v3, src + i + 3 * k);
    StoreWords(dst + i, v0);
    StoreWords(dst + i + k, v1);
    StoreWords(dst + i + 2 * k, v2);
    StoreWords(dst + i + 3 * k, v3);
  }
  for (; i + k <= n; i += k) {
    Wide v;
    LoadWords(v, src + i);
    StoreWords(dst + i, v);
  }
  for (; i < n; ++i) dst[i] = src[i];
}

// Whole vectors of the pattern, four at a time, then what is left in
// single words.
template <typename Wide>
SVGA_ALWAYS_INLINE void FillWords(uint8_t* p, uint32_t n, uint32_t pattern) {
  const Wide v = Wide{} + pattern;
  constexpr size_t kVector = sizeof v;
  size_t left = size_t{n} * sizeof pattern;
  for (; left >= 4 * kVector; left -= 4 * kVector, p += 4 * kVector) {
    std::memcpy(p, &v, kVector);
    std::memcpy(p + kVector, &v, kVector);
    std::memcpy(p + 2 * kVector, &v, kVector);
    std::memcpy(p + 3 * kVector, &v, kVector);
  }
  for (; left >= kVector; left -= kVector, p += kVector) std::memcpy(p, &v, kVector);
  for (; left != 0; left -= sizeof pattern, p += sizeof pattern) std::memcpy(p, &pattern, sizeof pattern);
}

template <typename Wide>
SVGA_ALWAYS_INLINE uint32_t CombineRowPairs(uint32_t* planes, const uint8_t* pairs, uint32_t count, int32_t row0,
                                            int32_t lo, int32_t hi, int32_t shift, uint32_t mapMask, uint8_t function,
                                            uint32_t latches) {
  return WithCombine(function, mapMask, RowPairRuns<Wide>{planes, pairs, count, row0, lo, hi, shift, mapMask, latches});
}

#if defined(__EMSCRIPTEN__)
// The page's module has only the default clone, and its size matters more
// than the speed of glyph columns and trace row pairs: so it turns the
// columns into rows in memory and the pairs into runs, and hands them to
// its row and run kernels, rather than carrying one more unrolled combine
// for each logical function. The bytes and their order are the same, so
// are the planes and the latches.
using RowsKernel = decltype(CombineKernels::rows);
using PixelRunsKernel = decltype(CombineKernels::pixelRuns);

uint32_t ColumnsAsRows(RowsKernel rows, uint32_t* planes, uint32_t a, int32_t step, uint32_t n,
                       const uint64_t* columns, uint32_t mapMask, uint8_t function) {
  std::array<uint8_t, 8 * Adapter::kBytesPerRow> values;
  for (uint32_t k = 0; k < 8; ++k)
    for (uint32_t c = 0; c < n; ++c) values[k * n + c] = static_cast<uint8_t>(columns[c] >> (8 * k));
  return rows(planes, a, 8, step, n, values.data(), n, mapMask, function);
}

uint32_t RowPairsAsRuns(PixelRunsKernel pixelRuns, uint32_t* planes, const uint8_t* pairs, uint32_t count,
                        int32_t row0, int32_t lo, int32_t hi, int32_t shift, uint32_t mapMask, uint8_t function,
                        uint32_t latches) {
  std::array<PixelRun, 256> runs;
  for (uint32_t i = 0; i < count;) {
    uint32_t m = 0;
    for (; i < count && m < runs.size(); ++i) {
      const uint8_t* pair = pairs + 4 * i;
      const int32_t x0 = std::max<int32_t>(static_cast<int16_t>(pair[0] | pair[1] << 8), lo) + shift;
      const int32_t x1 = std::min<int32_t>(static_cast<int16_t>(pair[2] | pair[3] << 8), hi) + shift;
      if (x0 > x1) continue;
      runs[m++] = {static_cast<int16_t>(row0 + static_cast<int32_t>(i)), static_cast<int16_t>(x0),
                   static_cast<int16_t>(x1)};
    }
    latches = pixelRuns(planes, runs.data(), m, mapMask, function, latches);
  }
  return latches;
}

#define SVGA_COLUMNS_BODY(Name, Wide) \
  return ColumnsAsRows(Rows##Name, planes, a, step, n, columns, mapMask, function);
#define SVGA_ROW_PAIRS_BODY(Name, Wide) \
  return RowPairsAsRuns(PixelRuns##Name, planes, pairs, count, row0, lo, hi, shift, mapMask, function, latches);
#else
#define SVGA_COLUMNS_BODY(Name, Wide) return CombineColumns<Wide>(planes, a, step, n, columns, mapMask, function);
#define SVGA_ROW_PAIRS_BODY(Name, Wide) \
  return CombineRowPairs<Wide>(planes, pairs, count, row0, lo, hi, shift, mapMask, function, latches);
#endif

// The entry points of one clone, each compiled for the clone's vector unit
// (`Target`, an attribute), the block rows in its widest vectors (`Wide`):
// RunName, SpansName, BlockName, PixelRunsName, RowsName, ColumnsName,
// CopyName, FillName, RowPairsName and their table kNameKernels.
#define SVGA_CLONE_ENTRIES(Name, Target, Wide)                                                                      \
  Target void Run##Name(uint32_t* p, uint32_t n, uint32_t data, uint32_t mapMask, uint8_t function) {              \
    CombineRun(p, n, data, mapMask, function);                                                                      \
  }                                                                                                                 \
  Target uint32_t Spans##Name(uint32_t* planes, const ByteSpan* spans, uint32_t count, uint8_t middle,              \
                              uint32_t mapMask, uint8_t function, uint32_t latches) {                               \
    return CombineSpans(planes, spans, count, middle, mapMask, function, latches);                                  \
  }                                                                                                                 \
  Target uint32_t Block##Name(uint32_t* p, uint32_t rows, uint32_t n, uint8_t first, uint8_t middle, uint8_t last, \
                              uint32_t mapMask, uint8_t function) {                                                 \
    return CombineBlock<Wide>(p, rows, n, first, middle, last, mapMask, function);                                  \
  }                                                                                                                 \
  Target uint32_t PixelRuns##Name(uint32_t* planes, const PixelRun* runs, uint32_t count, uint32_t mapMask,        \
                                  uint8_t function, uint32_t latches) {                                             \
    return CombinePixelRuns<Wide>(planes, runs, count, mapMask, function, latches);                                       \
  }                                                                                                                 \
  Target uint32_t Rows##Name(uint32_t* planes, uint32_t a, uint32_t rows, int32_t step, uint32_t n,                \
                             const uint8_t* values, uint32_t valueStep, uint32_t mapMask, uint8_t function) {       \
    return CombineRows<Wide>(planes, a, rows, step, n, values, valueStep, mapMask, function);                       \
  }                                                                                                                 \
  Target uint32_t Columns##Name(uint32_t* planes, uint32_t a, int32_t step, uint32_t n, const uint64_t* columns,    \
                                uint32_t mapMask, uint8_t function) {                                               \
    SVGA_COLUMNS_BODY(Name, Wide)                                                                                   \
  }                                                                                                                 \
  Target uint32_t RowPairs##Name(uint32_t* planes, const uint8_t* pairs, uint32_t count, int32_t row0, int32_t lo,   \
                                 int32_t hi, int32_t shift, uint32_t mapMask, uint8_t function, uint32_t latches) { \
    SVGA_ROW_PAIRS_BODY(Name, Wide)                                                                                 \
  }                                                                                                                 \
  Target void Copy##Name(uint32_t* dst, const uint32_t* src, uint32_t n) { CopyWords<Wide>(dst, src, n); }          \
  Target void Fill##Name(uint8_t* p, uint32_t n, uint32_t pattern) { FillWords<Wide>(p, n, pattern); }             \
  constexpr CombineKernels k##Name##Kernels = {Run##Name,  Spans##Name,   Block##Name, PixelRuns##Name, Rows##Name, \
                                               Columns##Name, Copy##Name, Fill##Name,  RowPairs##Name};

SVGA_CLONE_ENTRIES(Default, , Words4)
#if SVGA_ISA_CLONES
SVGA_CLONE_ENTRIES(Avx2, [[gnu::target("avx2")]], Words8)
// Rows of a block are at most 128 words and mostly far fewer, so the
// AVX-512 clone keeps them in vectors of eight; its runs and spans take
// what the compiler makes of the wider unit.
SVGA_CLONE_ENTRIES(Avx512, [[gnu::target("avx512f")]], Words8)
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

void FillPattern(uint8_t* p, uint32_t n, uint32_t pattern) {
  static const CombineKernels& kernels = KernelsFor(StartupIsa());
  kernels.fill(p, n, pattern);
}

}  // namespace svga::platform
