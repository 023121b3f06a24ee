// Video memory access through the current video segment. The segment is
// normally one of the two windows, but a routine may point it elsewhere;
// everything goes through the memory bus, so any segment is safe.
#pragma once

#include <cstdint>

#include "frame/driver.h"

namespace svga {

inline uint8_t VideoRead(Driver& d, uint16_t off) { return d.pc.bus.Read8(d.videoSeg, off); }

inline void VideoWrite(Driver& d, uint16_t off, uint8_t value) { d.pc.bus.Write8(d.videoSeg, off, value); }

// The pixel write: the read loads the adapter's four latches with the
// byte's planes, and the written mask then combines with them through the
// function select in the planes the map mask enables; bits that are 0 in the
// mask keep their latch value. Every byte the driver paints goes through this
// read-before-write.
inline void VideoPaint(Driver& d, uint16_t off, uint8_t mask) {
  const uint32_t linear = platform::Linear(d.videoSeg, off);
  if (linear - platform::kVideoWindowBase < platform::kVideoWindowSize) {
    d.pc.adapter.ReadWrite(linear - platform::kVideoWindowBase, mask);
  } else {
    d.pc.bus.Read8(linear);
    d.pc.bus.Write8(linear, mask);
  }
}

// n consecutive VideoPaint calls with the same mask from off upward, the
// offset wrapping within the segment.
inline void VideoPaintRun(Driver& d, uint16_t off, uint32_t n, uint8_t mask) {
  const uint32_t linear = platform::Linear(d.videoSeg, off);
  if (linear - platform::kVideoWindowBase < platform::kVideoWindowSize &&
      uint32_t{off} + n <= 0x10000 && linear + n <= platform::kVideoWindowBase + platform::kVideoWindowSize) {
    d.pc.adapter.ReadWriteRun(linear - platform::kVideoWindowBase, n, mask);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) VideoPaint(d, static_cast<uint16_t>(off + i), mask);
}

// VideoPaint for a loop that paints many scattered bytes through one
// segment: when the segment's 64 KiB lie inside the adapter's window (as the
// two windows do), each paint is one adapter access at a fixed base. Reload
// after every window selection.
class VideoSegmentPainter {
 public:
  explicit VideoSegmentPainter(Driver& d) : d_(d), adapter_(d.pc.adapter) { Reload(); }
  void Reload() {
    const uint32_t linear = platform::Linear(d_.videoSeg, 0);
    direct_ = linear >= platform::kVideoWindowBase &&
              linear + 0xFFFF < platform::kVideoWindowBase + platform::kVideoWindowSize;
    base_ = linear - platform::kVideoWindowBase;
  }
  void Paint(uint16_t off, uint8_t mask) {
    if (direct_) {
      adapter_.ReadWrite(base_ + off, mask);
    } else {
      VideoPaint(d_, off, mask);
    }
  }

 private:
  Driver& d_;
  platform::Adapter& adapter_;
  uint32_t base_ = 0;
  bool direct_ = false;
};

// n consecutive writes of the same value from off upward, without reads:
// only for modes whose result does not depend on the latches (the AND clear
// of a zero byte).
inline void VideoWriteRun(Driver& d, uint16_t off, uint32_t n, uint8_t value) {
  const uint32_t linear = platform::Linear(d.videoSeg, off);
  if (linear - platform::kVideoWindowBase < platform::kVideoWindowSize &&
      uint32_t{off} + n <= 0x10000 && linear + n <= platform::kVideoWindowBase + platform::kVideoWindowSize) {
    d.pc.adapter.WriteRun(linear - platform::kVideoWindowBase, n, value);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) VideoWrite(d, static_cast<uint16_t>(off + i), value);
}

// The offset one row (128 bytes) further down. The carry out of 16 bits is
// the step from row 511 to row 512, where the screen continues in the high
// window.
inline uint16_t NextRowOffset(Driver& d, uint16_t offset) {
  const uint32_t next = uint32_t{offset} + 128;
  if (next > 0xFFFF) {
    d.colors.videoWindow = kVideoWindowNone;
    SelectHighWindow(d);
  }
  return static_cast<uint16_t>(next);
}

// A latch copy between two places of video memory: for each i, a read of
// src + i (which loads the latches) and a write of `value` to dst + i, each
// offset wrapping within its own segment. In write mode 1 the write stores
// the latches, so one step copies a byte address in all four planes.
inline void VideoCopyRun(Driver& d, FarPtr src, FarPtr dst, uint32_t n, uint8_t value = 0) {
  const uint32_t from = platform::Linear(src.seg, src.off);
  const uint32_t to = platform::Linear(dst.seg, dst.off);
  if (from - platform::kVideoWindowBase < platform::kVideoWindowSize &&
      to - platform::kVideoWindowBase < platform::kVideoWindowSize && uint32_t{src.off} + n <= 0x10000 &&
      uint32_t{dst.off} + n <= 0x10000 && from + n <= platform::kVideoWindowBase + platform::kVideoWindowSize &&
      to + n <= platform::kVideoWindowBase + platform::kVideoWindowSize) {
    d.pc.adapter.CopyRun(from - platform::kVideoWindowBase, to - platform::kVideoWindowBase, n, value);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    d.pc.bus.Read8(src.seg, static_cast<uint16_t>(src.off + i));
    d.pc.bus.Write8(dst.seg, static_cast<uint16_t>(dst.off + i), value);
  }
}

}  // namespace svga
