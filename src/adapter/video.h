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

}  // namespace svga
