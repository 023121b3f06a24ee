#include "device/span_batch.h"

#include "device/frame_buffer.h"
#include "device/paint.h"

namespace svga {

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
