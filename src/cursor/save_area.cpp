#include "cursor/save_area.h"

#include <algorithm>
#include <array>

#include "core/driver.h"
#include "device/frame_buffer.h"
#include "device/paint.h"
#include "device/video.h"

namespace svga {

namespace {

constexpr uint16_t kRowBytes = 128;
constexpr uint16_t kScreenRows = maxY + 1;

// Keeps a saved area on the screen and inside AreaStore: a row ends at the
// screen's right edge, the area at row 767, and the packed rows within the
// store. An area within the limits the host keeps passes unchanged; anything
// larger is cut, and RestoreRect puts back exactly what was kept.
void BoundSavedArea(SavedArea& a, uint16_t x1) {
  if (a.areaRow >= kScreenRows || x1 > maxX) {
    a.areaRows = 0;
    return;
  }
  a.areaBytes = std::min<uint16_t>(a.areaBytes, static_cast<uint16_t>(kRowBytes - (x1 >> 3)));
  const auto storeRows = static_cast<uint16_t>(kAreaStoreBytes / a.areaBytes);
  a.areaRows = std::min({a.areaRows, static_cast<uint16_t>(kScreenRows - a.areaRow), storeRows});
}

}  // namespace

void SaveRect(Driver& d, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  SavedAreaState& sa = d.savedArea;
  SavedArea& a = sa.area;
  sa.areaSaved = 0xFF;
  SetLatchCopyMode(d);
  x1 &= 0xFFF8;
  a.areaRow = y1;
  a.areaOffset = PixelAddress(d, static_cast<int16_t>(x1), static_cast<int16_t>(y1));
  a.areaBytes = static_cast<uint16_t>((static_cast<uint16_t>(x2 - x1) >> 3) + 1);
  a.areaRows = static_cast<uint16_t>(y2 - y1 + 1);
  BoundSavedArea(a, x1);

  CopyRowsWithStore(d, a.areaOffset, a.areaRows, a.areaBytes, kAreaStoreOffset, StoreCopy::kToStore);

  ResetWriteState(d);
  d.colors.videoWindow = kVideoWindowNone;
}

void RestoreRect(Driver& d) {
  SavedAreaState& sa = d.savedArea;
  const SavedArea& a = sa.area;
  if (sa.areaSaved == 0) {
    d.colors.videoWindow = kVideoWindowNone;
    return;
  }
  sa.areaSaved = 0;
  SetLatchCopyMode(d);
  ForceRowWindow(d, a.areaRow);
  CopyRowsWithStore(d, a.areaOffset, a.areaRows, a.areaBytes, kAreaStoreOffset, StoreCopy::kFromStore);

  ResetWriteState(d);
  d.colors.videoWindow = kVideoWindowNone;
}

void CaptureMonochrome(Driver& d, uint16_t firstRow, uint16_t rowCount, FarPtr info) {
  platform::Bus& bus = d.pc.bus;
  ResetWriteState(d);
  EnableAllPlanes(d);

  const FarPtr image = d.display.ScratchBuffer;
  bus.Write16(info, image.off);
  bus.Write16(info.seg, static_cast<uint16_t>(info.off + 2), image.seg);
  bus.Write16(info.seg, static_cast<uint16_t>(info.off + 4), kCaptureBytesPerRow);
  // Without a ScratchBuffer the record reads 0:0 and there is nowhere to
  // put the image.
  if (image.seg == 0) return;

  // A band that runs past row 767 is cut there; a first row beyond the
  // screen captures nothing, and no band is longer than the buffer.
  uint16_t rows = firstRow < kScreenRows ? std::min<uint16_t>(rowCount, kScreenRows - firstRow) : 0;
  rows = std::min(rows, kCaptureMaxRows);

  // Read mode 0 returns the plane named by the read map select; the four
  // reads of one byte address give its four planes, whose OR has a 1 for
  // every pixel that is not 0. The OR does not depend on the order of the
  // reads, so each plane is read in a pass of its own, from plane 3 down to
  // plane 0, and the read map select is written once per plane rather than
  // four times per byte; the image is the same, each byte of it stored
  // once, and the read map select ends at plane 0.
  const uint32_t bytes = uint32_t{rows} * kCaptureBytesPerRow;
  std::array<uint8_t, kScratchBytes> ored{};
  for (int plane = 3; bytes != 0 && plane >= 0; --plane) {
    WriteGraphics(d, platform::kGfxReadMapSelect, static_cast<uint8_t>(plane));
    uint16_t source = PixelAddress(d, 0, static_cast<int16_t>(firstRow));
    for (uint32_t i = 0; i < bytes; ++i) {
      ored[i] = static_cast<uint8_t>(ored[i] | VideoRead(d, source));
      // The end of the low window: the rows run on in the high window.
      if (++source == 0) ForceRowWindow(d, kFirstHighRow);
    }
  }

  // The buffer is cleared over the row count as passed (up to what it
  // holds), so the rows of a band cut at row 767 read 0.
  const uint32_t clearBytes = std::min<uint32_t>(uint32_t{rowCount} * kCaptureBytesPerRow, kScratchBytes);
  for (uint32_t i = 0; i < std::max(bytes, clearBytes); ++i)
    bus.Write8(image.seg, static_cast<uint16_t>(image.off + i), i < bytes ? ored[i] : 0);
}

}  // namespace svga
