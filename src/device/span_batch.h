// The span painter: the rows of a filled area (a disc, a trace body, a
// ring), each a run of pixels on one screen row, painted in the order they
// are given under one programming of the colour registers.
//
// A batch stands for a sequence of row spans each painted as PaintRowSpan
// paints one after ApplyColorRegisters: the same bytes are read and written
// in the same order, so that the planes, the latches (the last byte read)
// and the window (the last row's) end as they would. The registers hold the
// same values after one programming as after many. Spans are kept until the
// batch is full or flushed; whoever paints anything else flushes first.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/driver.h"
#include "device/paint.h"
#include "platform/adapter.h"

namespace svga {

class SpanBatch {
 public:
  explicit SpanBatch(Driver& d) : d_(d) {}
  SpanBatch(const SpanBatch&) = delete;
  SpanBatch& operator=(const SpanBatch&) = delete;
  ~SpanBatch() { Flush(); }

  // Row y, pixels x0 to x1, on the screen (x0 <= x1).
  void Add(int16_t y, int16_t x0, int16_t x1) {
    SVGA_SEAM_ASSERT(0 <= x0 && x0 <= x1 && x1 <= maxX && 0 <= y && y <= maxY);
    if (count_ == kCapacity) Flush();
    program_ = true;
    spans_[count_++] = {y, x0, x1};
  }
  // A device row span for end points anywhere, as DrawDeviceSegment draws a
  // horizontal one: the registers are programmed, then the part on the
  // screen is kept.
  void AddDevice(int32_t y, int32_t x0, int32_t x1) {
    program_ = true;
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max<int32_t>(x0, 0);
    x1 = std::min<int32_t>(x1, maxX);
    if (static_cast<uint32_t>(y) > static_cast<uint32_t>(maxY) || x0 > x1) return;
    Add(static_cast<int16_t>(y), static_cast<int16_t>(x0), static_cast<int16_t>(x1));
  }
  // A device point anywhere, as PlotDevicePoint draws it: nothing when it
  // is off the screen.
  void AddPoint(int32_t x, int32_t y) {
    if (static_cast<uint32_t>(x) > static_cast<uint32_t>(maxX) ||
        static_cast<uint32_t>(y) > static_cast<uint32_t>(maxY))
      return;
    Add(static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(x));
  }
  // Room for up to n spans (n <= kCapacity) written straight into the
  // batch, for a painter that makes many spans in a tight loop: write them
  // from the pointer returned, each on the screen as Add requires, then hand
  // the end of those written to Commit before anything else is added.
  // The registers are programmed when at least one span was written.
  platform::PixelRun* Reserve(uint32_t n) {
    SVGA_SEAM_ASSERT(n <= kCapacity);
    if (n > kCapacity - count_) Flush();
    return spans_.data() + count_;
  }
  void Commit(const platform::PixelRun* end) {
    const auto count = static_cast<uint32_t>(end - spans_.data());
    SVGA_SEAM_ASSERT(count_ <= count && count <= kCapacity);
#if SVGA_SEAM_CHECKS
    for (uint32_t i = count_; i < count; ++i) {
      const platform::PixelRun& r = spans_[i];
      SVGA_SEAM_ASSERT(0 <= r.x0 && r.x0 <= r.x1 && r.x1 <= maxX && 0 <= r.y && r.y <= maxY);
    }
#endif
    program_ = program_ || count > count_;
    count_ = count;
  }
  // Spans given as pairs of little-endian 16-bit columns (left, right),
  // four bytes each, for the rows from row0 down: span i on row row0 + i,
  // from max(left, lo) + shift to min(right, hi) + shift, none when that is
  // empty; each span on the screen (row0 + i in 0..maxY, lo + shift >= 0,
  // hi + shift <= maxX). Painted as Reserve and Commit of those spans would
  // paint them, but straight from the pairs: the rows of a row-span table.
  void AddRowPairs(const uint8_t* pairs, uint32_t count, int32_t row0, int32_t lo, int32_t hi, int32_t shift);
  // The registers are programmed at the next Flush, spans or none, as
  // AddDevice asks for them.
  void RequestProgramming() { program_ = true; }
  // Programs the registers if a span asked for them and paints the spans.
  void Flush();

  static constexpr uint32_t kCapacity = 256;

 private:
  Driver& d_;
  std::array<platform::PixelRun, kCapacity> spans_;
  uint32_t count_ = 0;
  bool program_ = false;
};

}  // namespace svga
