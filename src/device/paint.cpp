#include "device/paint.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "device/span.h"
#include "device/video.h"

namespace svga {

[[noreturn]] void SeamFailure(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: a paint routine was given bytes off the screen: %s\n", file, line, condition);
  std::abort();
}

void PaintColumn(Driver& d, int16_t x, int16_t y0, int16_t y1, uint8_t mask) {
  SVGA_SEAM_ASSERT(0 <= x && x <= maxX && 0 <= y0 && y0 <= y1 && y1 <= maxY);
  uint16_t off = PixelAddress(d, x, y0);
  auto rows = [&](int n) {
    for (int i = 0; i < n; ++i) {
      VideoPaint(d, off, mask);
      off = static_cast<uint16_t>(off + 128);
    }
  };
  if (y1 <= 511 || y0 >= 512) {
    rows(y1 - y0 + 1);
  } else {
    rows(512 - y0);
    SelectHighWindow(d);  // the offset has wrapped to row 512's
    rows(y1 - 511);
  }
}

void PaintRows(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t flip) {
  SVGA_SEAM_ASSERT(0 <= x0 && x0 <= x1 && x1 <= maxX && 0 <= y0 && y0 <= y1 && y1 <= maxY);
  uint16_t rowStart = PixelAddress(d, x0, y0);
  if (x0 == 0 && x1 == maxX) {
    // Whole rows lie end to end in a window, so their bytes are one run per
    // window: the same accesses in the same order.
    const auto value = static_cast<uint8_t>(0xFF ^ flip);
    const int lowRows = std::max(0, std::min<int>(y1, 511) - y0 + 1);
    VideoPaintRun(d, rowStart, uint32_t{platform::Adapter::kBytesPerRow} * lowRows, value);
    if (y1 >= 512) {
      if (lowRows > 0) {
        ForceRowWindow(d, kFirstHighRow);  // the offset wrapped to row 512's
        rowStart = 0;
      }
      const int highRows = y1 - std::max<int>(y0, 512) + 1;
      VideoPaintRun(d, rowStart, uint32_t{platform::Adapter::kBytesPerRow} * highRows, value);
    }
    return;
  }
  // Rows narrower than the screen: every row the same span of bytes, 128
  // bytes further on in the adapter (the two windows lie end to end), one
  // block. The window ends as stepping row by row leaves it, with the step
  // after the last row: into row 512 that selects the high window.
  const uint8_t first = LeftEdgeMasks[x0 & 7];
  const uint8_t last = RightEdgeMasks[x1 & 7];
  const uint32_t bytes = (static_cast<uint32_t>(x1) >> 3) - (static_cast<uint32_t>(x0) >> 3) + 1;
  const uint32_t address = static_cast<uint32_t>(y0) * platform::Adapter::kBytesPerRow +
                           (static_cast<uint32_t>(x0) >> 3);
  d.pc.adapter.ReadWriteBlock(address, static_cast<uint32_t>(y1 - y0 + 1), bytes,
                              static_cast<uint8_t>((bytes == 1 ? first & last : first) ^ flip),
                              static_cast<uint8_t>(0xFF ^ flip), static_cast<uint8_t>(last ^ flip));
  ForceRowWindow(d, y1 + 1);
}

void CopyRowsWithStore(Driver& d, uint16_t screenOffset, uint16_t rows, uint16_t bytesPerRow, uint16_t storeOffset,
                       StoreCopy direction) {
  // Whole rows lie end to end on the screen (the low window running on into
  // the high one) and in the store, so they are one copy of their bytes in
  // order, when neither side wraps within its segment.
  const uint32_t n = uint32_t{rows} * bytesPerRow;
  const bool low = d.videoSeg == platform::kLowWindowSegment;
  if (bytesPerRow == platform::Adapter::kBytesPerRow && rows > 0 &&
      (low || d.videoSeg == platform::kHighWindowSegment)) {
    const uint32_t screen = (low ? 0u : 0x10000u) + screenOffset;
    const uint32_t store = 0x10000u + storeOffset;
    if (screen + n <= platform::kVideoWindowSize && uint32_t{storeOffset} + n <= 0x10000) {
      if (direction == StoreCopy::kToStore) {
        d.pc.adapter.CopyRun(screen, store, n, 0);
      } else {
        d.pc.adapter.CopyRun(store, screen, n, 0);
      }
      // Row by row, the step into row 512 selects the high window.
      if (low && screen + n - bytesPerRow >= 0x10000) ForceRowWindow(d, kFirstHighRow);
      return;
    }
  }
  FarPtr store = FarPtr::At(platform::kHighWindowSegment, storeOffset);
  uint16_t offset = screenOffset;
  for (uint16_t row = 0; row < rows; ++row) {
    const FarPtr screen = FarPtr::At(d.videoSeg, offset);
    if (direction == StoreCopy::kToStore) {
      VideoCopyRun(d, screen, store, bytesPerRow);
    } else {
      VideoCopyRun(d, store, screen, bytesPerRow);
    }
    store.off = static_cast<uint16_t>(store.off + bytesPerRow);
    if (row + 1 < rows) offset = NextRowOffset(d, offset);
  }
}

void PaintGlyphRows(Driver& d, uint32_t address, int32_t step, uint32_t width, const uint8_t* masks, uint32_t rows) {
  SVGA_SEAM_ASSERT(rows == 0 || (address < platform::kVideoWindowSize && address + int64_t{step} * (rows - 1) >= 0 &&
                                 address + int64_t{step} * (rows - 1) + width <= platform::kVideoWindowSize));
  d.pc.adapter.ReadWriteRows(address, step, width, masks, rows);
}

}  // namespace svga
