#include "platform/adapter.h"

#include <algorithm>
#include <cstring>

namespace svga::platform {

namespace {

uint8_t RotateRight(uint8_t v, unsigned n) {
  n &= 7;
  if (n == 0) return v;
  return static_cast<uint8_t>((v >> n) | (v << (8 - n)));
}

}  // namespace

Adapter::Adapter() : planes_(kAddressCount, 0) { SetPlanarModeDefaults(); }

void Adapter::SetPlanarModeDefaults() {
  seq_ = {0x03, 0x01, 0x0F, 0x00, 0x06};
  gfx_ = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
  seqIndex_ = 0;
  gfxIndex_ = 0;
  Recompute();
}

uint8_t Adapter::In(uint16_t port) const {
  switch (port) {
    case kSeqIndexPort: return seqIndex_;
    case kSeqDataPort: return seqIndex_ < kSeqRegisterCount ? seq_[seqIndex_] : 0xFF;
    case kGfxIndexPort: return gfxIndex_;
    case kGfxDataPort: return gfxIndex_ < kGfxRegisterCount ? gfx_[gfxIndex_] : 0xFF;
    default: return 0xFF;
  }
}

uint8_t Adapter::ReadResult() const {
  if (gfx_[kGfxMode] & 0x08) {
    // Read mode 1: colour compare. A bit is 1 where the pixel matches the
    // compare colour in every plane not marked don't-care.
    uint8_t result = 0xFF;
    for (unsigned k = 0; k < 4; ++k) {
      if (!(gfx_[kGfxColorDontCare] & (1u << k))) continue;
      const auto plane = static_cast<uint8_t>(latches_ >> (8 * k));
      const uint8_t want = (gfx_[kGfxColorCompare] & (1u << k)) ? 0xFF : 0x00;
      result &= static_cast<uint8_t>(~(plane ^ want));
    }
    return result;
  }
  // Read mode 0: the plane named by the read map select.
  return static_cast<uint8_t>(latches_ >> (8 * (gfx_[kGfxReadMapSelect] & 3)));
}

// The write pipeline, one step per line in the order the hardware applies
// them. `old` is the addressed word as it stands; the latches were loaded by
// the last read.
uint32_t Adapter::SlowPipeline(uint8_t value, uint32_t old) const {
  const uint8_t function = gfx_[kGfxFunctionSelect];
  const unsigned writeMode = gfx_[kGfxMode] & 0x03;
  uint32_t data = 0;
  uint8_t bitMask = gfx_[kGfxBitMask];
  switch (writeMode) {
    case 0: {
      const uint8_t rotated = RotateRight(value, function & 0x07);            // rotate
      data = ExpandByte(rotated);
      const uint32_t enable = kPlaneWordMask[gfx_[kGfxEnableSetReset] & 0x0F];  // set/reset
      const uint32_t setReset = kPlaneWordMask[gfx_[kGfxSetReset] & 0x0F];
      data = (data & ~enable) | (setReset & enable);
      break;
    }
    case 1:
      // Latch copy: the latches go to memory unchanged.
      return (latches_ & mapMaskWord_) | (old & ~mapMaskWord_);
    case 2:
      data = kPlaneWordMask[value & 0x0F];  // each plane takes one bit of the value
      break;
    default: {
      const uint8_t rotated = RotateRight(value, function & 0x07);
      bitMask &= rotated;  // the rotated value masks the bit mask
      data = kPlaneWordMask[gfx_[kGfxSetReset] & 0x0F];
      break;
    }
  }
  data = ApplyFunction(data, latches_, function);                         // logical function
  const uint32_t bits = ExpandByte(bitMask);                              // bit mask
  data = (data & bits) | (latches_ & ~bits);
  return (data & mapMaskWord_) | (old & ~mapMaskWord_);                  // map mask
}

namespace {

// Cloned for wider vector units (AVX-512, AVX2) where the processor has
// them; these loops are the whole cost of a filled screen. The clones go on
// internal functions that are defined before their first use and declared
// nowhere else: clang refuses to make a function multiversioned after it
// has been used, which a member function declared in the header would be.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define SVGA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SVGA_VECTOR_CLONES
#endif
#if defined(__GNUC__)
#define SVGA_ALWAYS_INLINE __attribute__((always_inline))
#else
#define SVGA_ALWAYS_INLINE
#endif

// A bitwise combine whose result is the same for an old word of all zeros
// and of all ones does not depend on the old word at all (AND with 0 in
// every plane, OR of FFh in every plane, a plain write to all planes).
template <typename Combine>
bool IgnoresOld(Combine combine, uint32_t data) {
  return combine(0u, data) == combine(~0u, data);
}

SVGA_VECTOR_CLONES void CombineRun(uint32_t* p, uint32_t n, uint32_t data, uint32_t mapMask, uint8_t function) {
  WithCombine(function, mapMask, [&](auto combine) {
    if (IgnoresOld(combine, data)) {
      // A plain store; the caller loads the latches from the last old word.
      std::fill(p, p + n, combine(0u, data));
      return;
    }
    // Unrolled, so that the loads run ahead of the stores: a read-modify-
    // write of the planes then costs little more than the stores alone.
#pragma GCC unroll 4
    for (uint32_t i = 0; i < n; ++i) p[i] = combine(p[i], data);
  });
}

// ReadWriteSpans in the simple write mode; returns the last word read. A
// span that runs past the end of the window wraps, as single accesses do.
SVGA_VECTOR_CLONES uint32_t CombineSpans(uint32_t* planes, const ByteSpan* spans, uint32_t count, uint8_t middle,
                                         uint32_t mapMask, uint8_t function, uint32_t latches) {
  const uint32_t mid = ExpandByte(middle) & mapMask;
  return WithCombine(function, mapMask, [&](auto combine) {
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
      if (plainMiddle && n > 10) {
        std::fill(p + 1, p + n - 1, midResult);
      } else {
        for (uint32_t i = 1; i + 1 < n; ++i) p[i] = combine(p[i], mid);
      }
      p[n - 1] = combine(latches, ExpandByte(span.last) & mapMask);
    }
    return latches;
  });
}

// ReadWriteBlock in the simple write mode, for rows of at most 128 bytes
// that do not wrap round the window; returns the last word read. Each row
// goes in chunks of eight words, short rows being the common case: the
// last eight words of the row are combined first, from the old words, and
// stored after the other chunks, so that the words they share with the
// last whole chunk receive the same result twice. Each word's result thus
// depends only on its own old value, as with single accesses in order.
SVGA_VECTOR_CLONES uint32_t CombineBlock(uint32_t* p, uint32_t rows, uint32_t n, uint8_t first, uint8_t middle,
                                         uint8_t last, uint32_t mapMask, uint8_t function) {
  constexpr uint32_t kChunk = 8;
  uint32_t data[Adapter::kBytesPerRow];
  std::fill(data, data + n, ExpandByte(middle) & mapMask);
  data[n - 1] = ExpandByte(last) & mapMask;
  data[0] = ExpandByte(first) & mapMask;  // a one-byte row takes `first`
  uint32_t dataTail[kChunk] = {};
  if (n >= kChunk) std::memcpy(dataTail, data + n - kChunk, sizeof dataTail);
  return WithCombine(function, mapMask, [&](auto combine) {
    auto row = [&](uint32_t* q) {
      if (n < kChunk) {
        for (uint32_t i = 0; i < n; ++i) q[i] = combine(q[i], data[i]);
        return;
      }
      uint32_t tail[kChunk];
      const uint32_t t = n - kChunk;
      std::memcpy(tail, q + t, sizeof tail);
      for (uint32_t j = 0; j < kChunk; ++j) tail[j] = combine(tail[j], dataTail[j]);
      for (uint32_t i = 0; i + kChunk <= n; i += kChunk) {
        uint32_t chunk[kChunk];
        std::memcpy(chunk, q + i, sizeof chunk);
        for (uint32_t j = 0; j < kChunk; ++j) chunk[j] = combine(chunk[j], data[i + j]);
        std::memcpy(q + i, chunk, sizeof chunk);
      }
      std::memcpy(q + t, tail, sizeof tail);
    };
    uint32_t* q = p;
    for (uint32_t r = 0; r + 1 < rows; ++r, q += Adapter::kBytesPerRow) row(q);
    // The last byte read is the last row's last byte, before its write.
    const uint32_t latches = q[n - 1];
    row(q);
    return latches;
  });
}

// The runs of ReadWritePixelRuns under one combine. Inlined into each clone
// below, so that the combine and the edge-mask tables are fixed for the
// whole batch and each run costs little more than its bytes.
template <typename Combine>
SVGA_ALWAYS_INLINE inline uint32_t CombinePixelRunsWith(uint32_t* planes, const PixelRun* runs, uint32_t count,
                                                        uint32_t mapMask, uint32_t latches, Combine combine) {
  // Edge masks of a run's first and last byte, by pixel column in the byte,
  // each expanded to the enabled planes.
  std::array<uint32_t, 8> firstMask;
  std::array<uint32_t, 8> lastMask;
  for (uint32_t b = 0; b < 8; ++b) {
    firstMask[b] = ExpandByte(static_cast<uint8_t>(0xFFu >> b)) & mapMask;
    lastMask[b] = ExpandByte(static_cast<uint8_t>(0xFF00u >> (1 + b))) & mapMask;
  }
  const uint32_t full = mapMask;  // the middle bytes' data: FFh in the enabled planes
  for (uint32_t r = 0; r < count; ++r) {
    const PixelRun run = runs[r];
    if (run.x0 > run.x1) continue;
    const auto x0 = static_cast<uint32_t>(static_cast<uint16_t>(run.x0));
    const auto x1 = static_cast<uint32_t>(static_cast<uint16_t>(run.x1));
    const uint32_t a = static_cast<uint32_t>(static_cast<uint16_t>(run.y)) * Adapter::kBytesPerRow + (x0 >> 3);
    const uint32_t n = (x1 >> 3) - (x0 >> 3);  // bytes after the first
    const uint32_t first = firstMask[x0 & 7];
    const uint32_t last = lastMask[x1 & 7];
    if (a + n >= Adapter::kAddressCount) {
      for (uint32_t i = 0; i <= n; ++i) {
        uint32_t& word = planes[(a + i) & kAddressMask];
        latches = word;
        word = combine(latches, n == 0 ? first & last : i == 0 ? first : i == n ? last : full);
      }
      continue;
    }
    uint32_t* p = planes + a;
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

// ReadWritePixelRuns in the simple write mode; returns the last word read.
// The combine is chosen as WithCombine chooses it, here inside each clone so
// that the runs' loop is compiled for the clone's vector unit.
SVGA_VECTOR_CLONES uint32_t CombinePixelRuns(uint32_t* planes, const PixelRun* runs, uint32_t count, uint32_t mapMask,
                                             uint8_t function, uint32_t latches) {
  switch (function & 0x18) {
    case kFunctionAnd: return CombinePixelRunsWith(planes, runs, count, mapMask, latches, CombineAnd{~mapMask});
    case kFunctionOr: return CombinePixelRunsWith(planes, runs, count, mapMask, latches, CombineOr{});
    case kFunctionXor: return CombinePixelRunsWith(planes, runs, count, mapMask, latches, CombineXor{});
    default: return CombinePixelRunsWith(planes, runs, count, mapMask, latches, CombineNone{~mapMask});
  }
}

}  // namespace

void Adapter::ReadWritePixelRuns(const PixelRun* runs, uint32_t count) {
  if (simpleMode0_) {
    latches_ = CombinePixelRuns(planes_.data(), runs, count, mapMaskWord_, gfx_[kGfxFunctionSelect], latches_);
    return;
  }
  for (uint32_t r = 0; r < count; ++r) {
    const PixelRun& run = runs[r];
    if (run.x0 > run.x1) continue;
    const auto x0 = static_cast<uint32_t>(static_cast<uint16_t>(run.x0));
    const auto x1 = static_cast<uint32_t>(static_cast<uint16_t>(run.x1));
    const uint32_t a = static_cast<uint32_t>(static_cast<uint16_t>(run.y)) * kBytesPerRow + (x0 >> 3);
    const uint32_t n = (x1 >> 3) - (x0 >> 3) + 1;
    const auto first = static_cast<uint8_t>(0xFFu >> (x0 & 7));
    const auto last = static_cast<uint8_t>(0xFF00u >> (1 + (x1 & 7)));
    for (uint32_t i = 0; i < n; ++i)
      ReadWrite(a + i, n == 1 ? first & last : i == 0 ? first : i + 1 == n ? last : 0xFF);
  }
}

void Adapter::ReadWriteRunLong(uint32_t a, uint32_t n, uint8_t value) {
  if (n == 0) return;
  a &= kAddressCount - 1;
  if (simpleMode0_ && a + n <= kAddressCount) {
    // Each byte's latches come from the byte itself, so the function applies
    // to the old word directly. The last read loads the latches with the
    // last byte as it was before its write.
    uint32_t* p = planes_.data() + a;
    const uint32_t lastOld = p[n - 1];
    CombineRun(p, n, ExpandByte(value) & mapMaskWord_, mapMaskWord_, gfx_[kGfxFunctionSelect]);
    latches_ = lastOld;
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = (a + i) & (kAddressCount - 1);
    latches_ = planes_[at];
    planes_[at] = Pipeline(value, planes_[at]);
  }
}

namespace {

// The rows of a block in the simple write mode 0, each write combining with
// its own byte's latches (as in ReadWriteRun). Returns the last word read,
// the latches.
template <uint32_t kWidth, typename Combine>
uint32_t CombineRows(uint32_t* planes, uint32_t a, int32_t step, uint32_t width, const uint8_t* values,
                     uint32_t rows, uint32_t mask, uint32_t latches, Combine combine) {
  const uint32_t w = kWidth != 0 ? kWidth : width;
  const int64_t last = int64_t{a} + int64_t{step} * (int64_t{rows} - 1);
  if (std::min<int64_t>(a, last) >= 0 && std::max<int64_t>(a, last) + w <= Adapter::kAddressCount) {
    // No row wraps round the window.
    for (uint32_t r = 0; r < rows; ++r, a += static_cast<uint32_t>(step)) {
      uint32_t* row = planes + a;
      for (uint32_t c = 0; c < w; ++c) {
        latches = row[c];
        row[c] = combine(latches, ExpandByte(*values++) & mask);
      }
    }
    return latches;
  }
  for (uint32_t r = 0; r < rows; ++r, a += static_cast<uint32_t>(step)) {
    for (uint32_t c = 0; c < w; ++c) {
      uint32_t& word = planes[(a + c) & (Adapter::kAddressCount - 1)];
      latches = word;
      word = combine(latches, ExpandByte(*values++) & mask);
    }
  }
  return latches;
}

}  // namespace

void Adapter::ReadWriteRows(uint32_t a, int32_t step, uint32_t width, const uint8_t* values, uint32_t rows) {
  if (rows == 0 || width == 0) return;
  a &= kAddressCount - 1;
  if (simpleMode0_) {
    const uint32_t mask = mapMaskWord_;
    uint32_t* p = planes_.data();
    latches_ = WithCombine(gfx_[kGfxFunctionSelect], mask, [&](auto combine) {
      switch (width) {
        case 1: return CombineRows<1>(p, a, step, width, values, rows, mask, latches_, combine);
        case 2: return CombineRows<2>(p, a, step, width, values, rows, mask, latches_, combine);
        default: return CombineRows<0>(p, a, step, width, values, rows, mask, latches_, combine);
      }
    });
    return;
  }
  for (uint32_t r = 0; r < rows; ++r, a += static_cast<uint32_t>(step))
    for (uint32_t c = 0; c < width; ++c) ReadWrite(a + c, *values++);
}

void Adapter::ReadWriteEach(uint32_t base, const uint16_t* offsets, const uint8_t* values, uint32_t n) {
  if (n == 0) return;
  base &= kAddressCount - 1;
  if (simpleMode0_ && base + 0xFFFF < kAddressCount) {
    // Each read comes after the writes before it, so a repeated address
    // reads what was written there; the last read leaves the latches.
    uint32_t* p = planes_.data() + base;
    const uint32_t mm = mapMaskWord_;
    latches_ = WithCombine(gfx_[kGfxFunctionSelect], mm, [&](auto combine) {
      uint32_t old = 0;
      for (uint32_t i = 0; i < n; ++i) {
        old = p[offsets[i]];
        p[offsets[i]] = combine(old, ExpandByte(values[i]) & mm);
      }
      return old;
    });
    return;
  }
  for (uint32_t i = 0; i < n; ++i) ReadWrite(base + offsets[i], values[i]);
}

void Adapter::ReadWriteSpans(const ByteSpan* spans, uint32_t count, uint8_t middle) {
  if (simpleMode0_) {
    latches_ = CombineSpans(planes_.data(), spans, count, middle, mapMaskWord_, gfx_[kGfxFunctionSelect], latches_);
    return;
  }
  for (uint32_t s = 0; s < count; ++s) {
    const ByteSpan& span = spans[s];
    for (uint32_t i = 0; i < span.bytes; ++i) {
      const uint8_t value = i == 0 ? span.first : i + 1 == span.bytes ? span.last : middle;
      ReadWrite(span.address + i, value);
    }
  }
}

void Adapter::ReadWriteBlock(uint32_t a, uint32_t rows, uint32_t bytes, uint8_t first, uint8_t middle,
                             uint8_t last) {
  if (rows == 0 || bytes == 0) return;
  a &= kAddressCount - 1;
  const uint64_t end = uint64_t{a} + uint64_t{kBytesPerRow} * (rows - 1) + bytes;
  if (simpleMode0_ && bytes <= kBytesPerRow && end <= kAddressCount) {
    latches_ = CombineBlock(planes_.data() + a, rows, bytes, first, middle, last, mapMaskWord_,
                            gfx_[kGfxFunctionSelect]);
    return;
  }
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t row = a + r * kBytesPerRow;
    for (uint32_t i = 0; i < bytes; ++i) ReadWrite(row + i, i == 0 ? first : i + 1 == bytes ? last : middle);
  }
}

void Adapter::WriteRun(uint32_t a, uint32_t n, uint8_t value) {
  a &= kAddressCount - 1;
  if (simpleMode0_ && a + n <= kAddressCount) {
    // Without reads the latches stay as they are, so every byte receives
    // the same planes.
    const uint32_t result = Pipeline(value, 0) & mapMaskWord_;
    uint32_t* p = planes_.data() + a;
    if (mapMaskWord_ == 0xFFFFFFFF) {
      std::fill(p, p + n, result);
    } else {
      for (uint32_t i = 0; i < n; ++i) p[i] = (p[i] & ~mapMaskWord_) | result;
    }
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = (a + i) & (kAddressCount - 1);
    planes_[at] = Pipeline(value, planes_[at]);
  }
}

void Adapter::CopyRunSlow(uint32_t src, uint32_t dst, uint32_t n, uint8_t value) {
  src &= kAddressCount - 1;
  dst &= kAddressCount - 1;
  const bool noOverlap = src + n <= kAddressCount && dst + n <= kAddressCount &&
                         (dst + n <= src || src + n <= dst);
  if ((gfx_[kGfxMode] & 0x03) == 1 && noOverlap && n > 0 && mapMaskWord_ == 0xFFFFFFFF) {
    const uint32_t* s = planes_.data() + src;
    std::copy(s, s + n, planes_.data() + dst);
    latches_ = s[n - 1];
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    latches_ = planes_[(src + i) & (kAddressCount - 1)];
    const uint32_t at = (dst + i) & (kAddressCount - 1);
    planes_[at] = Pipeline(value, planes_[at]);
  }
}

uint8_t Adapter::Pixel(int x, int y) const {
  const uint32_t a = static_cast<uint32_t>(y) * kBytesPerRow + static_cast<uint32_t>(x >> 3);
  const uint32_t w = planes_[a & (kAddressCount - 1)] >> (7 - (x & 7));
  return static_cast<uint8_t>((w & 1) | ((w >> 7) & 2) | ((w >> 14) & 4) | ((w >> 21) & 8));
}

void Adapter::SetPixel(int x, int y, uint8_t value) {
  const uint32_t a = (static_cast<uint32_t>(y) * kBytesPerRow + static_cast<uint32_t>(x >> 3)) &
                     (kAddressCount - 1);
  const uint32_t bit = 0x80u >> (x & 7);
  uint32_t w = planes_[a] & ~ExpandByte(static_cast<uint8_t>(bit));
  for (unsigned k = 0; k < 4; ++k)
    if (value & (1u << k)) w |= bit << (8 * k);
  planes_[a] = w;
}

void Adapter::Clear() { std::fill(planes_.begin(), planes_.end(), 0u); }

}  // namespace svga::platform
