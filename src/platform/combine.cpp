#include "platform/combine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/aligned.h"
#include "platform/combine_blocks.h"
#include "platform/combine_rows.h"
#include "platform/combine_runs.h"
#include "platform/combine_vectors.h"

namespace svga::platform {

// The loops below move bytes between words and vectors through memory
// (byte k of a word is the byte k places after its first), and the pairs
// of ReadWriteRowPairs are little-endian words: they are written for
// little-endian hosts, which all the builds are (x86-64 and WebAssembly).
static_assert(std::endian::native == std::endian::little, "the combine loops assume a little-endian host");

namespace {

// The loops' bodies (the private headers above) are always inlined into
// the entry points of each clone at the end of this file.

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
    return WithCombine(function, mapMask, NarrowBlock{p, rows, n, firstData, n == 2 ? lastData : mid, lastData});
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

uint32_t ColumnsAsRows(RowsKernel rows, uint32_t* planes, uint32_t a, int32_t step, uint32_t n, const uint64_t* columns,
                       uint32_t mapMask, uint8_t function) {
  std::array<uint8_t, 8 * Adapter::kBytesPerRow> values;
  for (uint32_t k = 0; k < 8; ++k)
    for (uint32_t c = 0; c < n; ++c) values[k * n + c] = static_cast<uint8_t>(columns[c] >> (8 * k));
  return rows(planes, a, 8, step, n, values.data(), n, mapMask, function);
}

uint32_t RowPairsAsRuns(PixelRunsKernel pixelRuns, uint32_t* planes, const uint8_t* pairs, uint32_t count, int32_t row0,
                        int32_t lo, int32_t hi, int32_t shift, uint32_t mapMask, uint8_t function, uint32_t latches) {
  std::array<PixelRun, 256> runs;
  for (uint32_t i = 0; i < count;) {
    uint32_t m = 0;
    for (; i < count && m < runs.size(); ++i)
      if (RowPairRun(pairs + 4 * i, row0 + static_cast<int32_t>(i), lo, hi, shift, runs[m])) ++m;
    latches = pixelRuns(planes, runs.data(), m, mapMask, function, latches);
  }
  return latches;
}

#define SVGA_COLUMNS_BODY(Name, Wide) return ColumnsAsRows(Rows##Name, planes, a, step, n, columns, mapMask, function);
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
#define SVGA_CLONE_ENTRIES(Name, Target, Wide)                                                                       \
  Target void Run##Name(uint32_t* p, uint32_t n, uint32_t data, uint32_t mapMask, uint8_t function) {                \
    CombineRun(p, n, data, mapMask, function);                                                                       \
  }                                                                                                                  \
  Target uint32_t Spans##Name(uint32_t* planes, const ByteSpan* spans, uint32_t count, uint8_t middle,               \
                              uint32_t mapMask, uint8_t function, uint32_t latches) {                                \
    return CombineSpans(planes, spans, count, middle, mapMask, function, latches);                                   \
  }                                                                                                                  \
  Target uint32_t Block##Name(uint32_t* p, uint32_t rows, uint32_t n, uint8_t first, uint8_t middle, uint8_t last,   \
                              uint32_t mapMask, uint8_t function) {                                                  \
    return CombineBlock<Wide>(p, rows, n, first, middle, last, mapMask, function);                                   \
  }                                                                                                                  \
  Target uint32_t PixelRuns##Name(uint32_t* planes, const PixelRun* runs, uint32_t count, uint32_t mapMask,          \
                                  uint8_t function, uint32_t latches) {                                              \
    return CombinePixelRuns<Wide>(planes, runs, count, mapMask, function, latches);                                  \
  }                                                                                                                  \
  Target uint32_t Rows##Name(uint32_t* planes, uint32_t a, uint32_t rows, int32_t step, uint32_t n,                  \
                             const uint8_t* values, uint32_t valueStep, uint32_t mapMask, uint8_t function) {        \
    return CombineRows<Wide>(planes, a, rows, step, n, values, valueStep, mapMask, function);                        \
  }                                                                                                                  \
  Target uint32_t Columns##Name(uint32_t* planes, uint32_t a, int32_t step, uint32_t n, const uint64_t* columns,     \
                                uint32_t mapMask, uint8_t function) {                                                \
    SVGA_COLUMNS_BODY(Name, Wide)                                                                                    \
  }                                                                                                                  \
  Target uint32_t RowPairs##Name(uint32_t* planes, const uint8_t* pairs, uint32_t count, int32_t row0, int32_t lo,   \
                                 int32_t hi, int32_t shift, uint32_t mapMask, uint8_t function, uint32_t latches) {  \
    SVGA_ROW_PAIRS_BODY(Name, Wide)                                                                                  \
  }                                                                                                                  \
  Target void Copy##Name(uint32_t* dst, const uint32_t* src, uint32_t n) { CopyWords<Wide>(dst, src, n); }           \
  Target void Fill##Name(uint8_t* p, uint32_t n, uint32_t pattern) { FillWords<Wide>(p, n, pattern); }               \
  constexpr CombineKernels k##Name##Kernels = {Run##Name,     Spans##Name, Block##Name, PixelRuns##Name, Rows##Name, \
                                               Columns##Name, Copy##Name,  Fill##Name,  RowPairs##Name};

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
