#include "device/frame_buffer.h"

#include "core/driver.h"

namespace svga {

using platform::kGfxFunctionSelect;
using platform::kGfxIndexPort;
using platform::kGfxMode;
using platform::kSeqIndexPort;
using platform::kSeqMapMask;

uint16_t PixelAddress(Driver& d, int16_t x, int16_t y) {
  if (y >= 512) {
    d.videoSeg = platform::kHighWindowSegment;
    d.colors.videoWindow = kVideoWindowHigh;
  } else {
    d.videoSeg = platform::kLowWindowSegment;
    d.colors.videoWindow = kVideoWindowLow;
  }
  const uint16_t row = static_cast<uint16_t>(y) < RowOffsetTable.size() ? static_cast<uint16_t>(y) : 0;
  return static_cast<uint16_t>(RowOffsetTable[row] + (static_cast<uint16_t>(x) >> 3));
}

void SelectLowWindow(Driver& d) {
  if (d.colors.videoWindow != kVideoWindowLow) {
    d.colors.videoWindow = kVideoWindowLow;
    d.videoSeg = platform::kLowWindowSegment;
  }
}

void SelectHighWindow(Driver& d) {
  if (d.colors.videoWindow != kVideoWindowHigh) {
    d.colors.videoWindow = kVideoWindowHigh;
    d.videoSeg = platform::kHighWindowSegment;
  }
}

void ForceRowWindow(Driver& d, int32_t row) {
  d.colors.videoWindow = kVideoWindowNone;
  if (row >= kFirstHighRow) {
    SelectHighWindow(d);
  } else {
    SelectLowWindow(d);
  }
}

// A register write is the index to the index port, then the value to the
// data port. The real adapter wants a short pause after each port write;
// the model needs none.
void WriteSequencer(Driver& d, uint8_t index, uint8_t value) { d.pc.adapter.OutIndexed(kSeqIndexPort, index, value); }

void WriteGraphics(Driver& d, uint8_t index, uint8_t value) { d.pc.adapter.OutIndexed(kGfxIndexPort, index, value); }

void ApplyColorRegisters(Driver& d) {
  WriteSequencer(d, kSeqMapMask, d.colors.mapMask);
  WriteGraphics(d, kGfxFunctionSelect, d.colors.rasterOp);
}

void SetXorFunction(Driver& d) { WriteGraphics(d, kGfxFunctionSelect, platform::kFunctionXor); }

void ResetWriteState(Driver& d) {
  WriteGraphics(d, kGfxMode, 0x00);
  WriteGraphics(d, kGfxFunctionSelect, platform::kFunctionOr);
}

void SetLatchCopyMode(Driver& d) {
  WriteGraphics(d, kGfxMode, 0x01);
  WriteSequencer(d, kSeqMapMask, 0x0F);
}

void EnableAllPlanes(Driver& d) { WriteSequencer(d, kSeqMapMask, 0x0F); }

void SetAndAllPlanes(Driver& d) {
  WriteGraphics(d, kGfxMode, 0x00);
  WriteGraphics(d, kGfxFunctionSelect, platform::kFunctionAnd);
  WriteSequencer(d, kSeqMapMask, 0x0F);
}

}  // namespace svga
