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
  d_.pc.adapter.ReadWriteSpans(spans_.data(), count_, 0xFF);
  count_ = 0;
  PixelAddress(d_, 0, lastRow_);  // the window of the last row painted, as the row routines leave it
}

}  // namespace svga
