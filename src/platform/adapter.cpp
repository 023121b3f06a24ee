#include "platform/adapter.h"

#include <algorithm>
#include <cstdlib>

#include "platform/combine.h"

namespace svga::platform {

namespace {

uint8_t RotateRight(uint8_t v, unsigned n) {
  n &= 7;
  if (n == 0) return v;
  return static_cast<uint8_t>((v >> n) | (v << (8 - n)));
}

}  // namespace

Adapter::Adapter() : planes_(kAddressCount, 0), isa_(StartupIsa()), kernels_(&KernelsFor(isa_)) {
  SetPlanarModeDefaults();
}

bool Adapter::UseIsa(Isa isa) {
  if (!IsaSupported(isa)) return false;
  isa_ = isa;
  kernels_ = &KernelsFor(isa);
  return true;
}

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
      const uint8_t rotated = RotateRight(value, function & 0x07);  // rotate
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
  data = ApplyFunction(data, latches_, function);  // logical function
  const uint32_t bits = ExpandByte(bitMask);       // bit mask
  data = (data & bits) | (latches_ & ~bits);
  return (data & mapMaskWord_) | (old & ~mapMaskWord_);  // map mask
}

void Adapter::ReadWritePixelRuns(const PixelRun* runs, uint32_t count) {
  if (simpleMode0_) {
    latches_ = kernels_->pixelRuns(planes_.data(), runs, count, mapMaskWord_, gfx_[kGfxFunctionSelect], latches_);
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

void Adapter::ReadWriteRowPairs(const uint8_t* pairs, uint32_t count, int32_t row0, int32_t lo, int32_t hi,
                                int32_t shift) {
  if (simpleMode0_) {
    latches_ = kernels_->rowPairs(planes_.data(), pairs, count, row0, lo, hi, shift, mapMaskWord_,
                                  gfx_[kGfxFunctionSelect], latches_);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    PixelRun run;
    if (RowPairRun(pairs + 4 * i, row0 + static_cast<int32_t>(i), lo, hi, shift, run)) ReadWritePixelRuns(&run, 1);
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
    kernels_->run(p, n, ExpandByte(value) & mapMaskWord_, mapMaskWord_, gfx_[kGfxFunctionSelect]);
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
uint32_t CombineRows(uint32_t* planes, uint32_t a, int32_t step, uint32_t width, const uint8_t* values, uint32_t rows,
                     uint32_t mask, uint32_t latches, Combine combine) {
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

bool Adapter::RowsInVectors(uint32_t a, int32_t step, uint32_t width, uint32_t rows) const {
  // Rows of at least four bytes that stay in the window and share no byte.
  const int64_t last = int64_t{a} + int64_t{step} * (int64_t{rows} - 1);
  return simpleMode0_ && width >= 4 && width <= kBytesPerRow && (rows == 1 || std::abs(int64_t{step}) >= width) &&
         std::min<int64_t>(a, last) >= 0 && std::max<int64_t>(a, last) + width <= kAddressCount;
}

void Adapter::ReadWriteRows(uint32_t a, int32_t step, uint32_t width, const uint8_t* values, uint32_t rows) {
  if (rows == 0 || width == 0) return;
  a &= kAddressCount - 1;
  if (RowsInVectors(a, step, width, rows)) {
    latches_ = kernels_->rows(planes_.data(), a, rows, step, width, values, width, mapMaskWord_,
                              gfx_[kGfxFunctionSelect]);
    return;
  }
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

void Adapter::ReadWriteRows(uint32_t a, int32_t step, uint32_t width, const uint8_t* values, uint32_t valueStep,
                            uint32_t rows) {
  if (rows == 0 || width == 0) return;
  a &= kAddressCount - 1;
  if (RowsInVectors(a, step, width, rows)) {
    latches_ = kernels_->rows(planes_.data(), a, rows, step, width, values, valueStep, mapMaskWord_,
                              gfx_[kGfxFunctionSelect]);
    return;
  }
  for (uint32_t r = 0; r < rows; ++r, a += static_cast<uint32_t>(step))
    for (uint32_t c = 0; c < width; ++c) ReadWrite(a + c, values[r * valueStep + c]);
}

void Adapter::ReadWriteColumns(uint32_t a, int32_t step, uint32_t width, const uint64_t* columns) {
  if (width == 0) return;
  a &= kAddressCount - 1;
  if (RowsInVectors(a, step, width, 8)) {
    latches_ = kernels_->columns(planes_.data(), a, step, width, columns, mapMaskWord_, gfx_[kGfxFunctionSelect]);
    return;
  }
  for (uint32_t k = 0; k < 8; ++k, a += static_cast<uint32_t>(step))
    for (uint32_t c = 0; c < width; ++c) ReadWrite(a + c, static_cast<uint8_t>(columns[c] >> (8 * k)));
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
    latches_ = kernels_->spans(planes_.data(), spans, count, middle, mapMaskWord_, gfx_[kGfxFunctionSelect], latches_);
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

void Adapter::ReadWriteBlock(uint32_t a, uint32_t rows, uint32_t bytes, uint8_t first, uint8_t middle, uint8_t last) {
  if (rows == 0 || bytes == 0) return;
  a &= kAddressCount - 1;
  const uint64_t end = uint64_t{a} + uint64_t{kBytesPerRow} * (rows - 1) + bytes;
  if (simpleMode0_ && bytes <= kBytesPerRow && end <= kAddressCount) {
    latches_ = kernels_->block(planes_.data() + a, rows, bytes, first, middle, last, mapMaskWord_,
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
  const bool noOverlap = src + n <= kAddressCount && dst + n <= kAddressCount && (dst + n <= src || src + n <= dst);
  if ((gfx_[kGfxMode] & 0x03) == 1 && noOverlap && n > 0 && mapMaskWord_ == 0xFFFFFFFF) {
    const uint32_t* s = planes_.data() + src;
    kernels_->copy(planes_.data() + dst, s, n);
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
  const uint32_t a = (static_cast<uint32_t>(y) * kBytesPerRow + static_cast<uint32_t>(x >> 3)) & (kAddressCount - 1);
  const uint32_t bit = 0x80u >> (x & 7);
  uint32_t w = planes_[a] & ~ExpandByte(static_cast<uint8_t>(bit));
  for (unsigned k = 0; k < 4; ++k)
    if (value & (1u << k)) w |= bit << (8 * k);
  planes_[a] = w;
}

void Adapter::Clear() { std::fill(planes_.begin(), planes_.end(), 0u); }

}  // namespace svga::platform
