#include "device/span_batch.h"

#include <algorithm>

#include "device/frame_buffer.h"
#include "device/paint.h"

namespace svga {

void SpanBatch::AddRowPairs(const uint8_t* pairs, uint32_t count, int32_t row0, int32_t lo, int32_t hi, int32_t shift) {
  SVGA_SEAM_ASSERT(lo + shift >= 0 && hi + shift <= maxX && row0 >= 0 && row0 + int64_t{count} - 1 <= maxY);
  const auto empty = [&](uint32_t i) {
    platform::PixelRun run;
    return !platform::RowPairRun(pairs + 4 * i, 0, lo, hi, 0, run);
  };
  // Nothing at all when no pair gives a span, as no span committed; the
  // last span's row for the window.
  uint32_t first = 0;
  while (first < count && empty(first)) ++first;
  if (first == count) return;
  uint32_t end = count;
  while (empty(end - 1)) --end;
  // The spans before these first, then the registers (programming them
  // once more later leaves them as once), then these in order.
  RequestProgramming();
  Flush();
  d_.pc.adapter.ReadWriteRowPairs(pairs + 4 * first, end - first, row0 + static_cast<int32_t>(first), lo, hi, shift);
  PixelAddress(d_, 0, static_cast<int16_t>(row0 + static_cast<int32_t>(end) - 1));
}

void SpanBatch::Flush() {
  if (program_) {
    ApplyColorRegisters(d_);
    program_ = false;
  }
  if (count_ == 0) return;
  // The two windows lie end to end in the adapter, so a row's bytes start
  // at y * 128 in either.
  d_.pc.adapter.ReadWritePixelRuns(spans_.data(), count_);
  PixelAddress(d_, 0, spans_[count_ - 1].y);  // the window of the last row painted, as the row routines leave it
  count_ = 0;
}

}  // namespace svga
