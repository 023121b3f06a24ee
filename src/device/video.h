// Video memory access through the current video segment. The segment is
// normally one of the two windows, but a routine may point it elsewhere;
// everything goes through the memory bus, so any segment is safe.
#pragma once

#include <cstdint>

#include "core/driver.h"
#include "device/frame_buffer.h"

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

// True when the n bytes from `linear` (offset `off` of its segment) lie in
// the adapter's window without the offset wrapping, so that they can go to
// the adapter as one run from `address`.
inline bool WindowRun(uint32_t linear, uint16_t off, uint32_t n, uint32_t& address) {
  address = linear - platform::kVideoWindowBase;
  return address < platform::kVideoWindowSize && uint32_t{off} + n <= 0x10000 &&
         address + n <= platform::kVideoWindowSize;
}

// n consecutive VideoPaint calls with the same mask from off upward, the
// offset wrapping within the segment.
inline void VideoPaintRun(Driver& d, uint16_t off, uint32_t n, uint8_t mask) {
  uint32_t address;
  if (WindowRun(platform::Linear(d.videoSeg, off), off, n, address)) {
    d.pc.adapter.ReadWriteRun(address, n, mask);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) VideoPaint(d, static_cast<uint16_t>(off + i), mask);
}

// VideoPaint(offsets[i], masks[i]) for each i in order, all through the
// current video segment: the scattered pixels of a line.
inline void VideoPaintEach(Driver& d, const uint16_t* offsets, const uint8_t* masks, uint32_t n) {
  const uint32_t linear = platform::Linear(d.videoSeg, 0);
  if (linear >= platform::kVideoWindowBase &&
      linear + 0xFFFF < platform::kVideoWindowBase + platform::kVideoWindowSize) {
    d.pc.adapter.ReadWriteEach(linear - platform::kVideoWindowBase, offsets, masks, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) VideoPaint(d, offsets[i], masks[i]);
}

// n consecutive writes of the same value from off upward, without reads:
// only for modes whose result does not depend on the latches (the AND clear
// of a zero byte).
inline void VideoWriteRun(Driver& d, uint16_t off, uint32_t n, uint8_t value) {
  uint32_t address;
  if (WindowRun(platform::Linear(d.videoSeg, off), off, n, address)) {
    d.pc.adapter.WriteRun(address, n, value);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) VideoWrite(d, static_cast<uint16_t>(off + i), value);
}

// The offset one row (128 bytes) further down. The carry out of 16 bits is
// the step from row 511 to row 512, where the screen continues in the high
// window.
inline uint16_t NextRowOffset(Driver& d, uint16_t offset) {
  const uint32_t next = uint32_t{offset} + 128;
  if (next > 0xFFFF) ForceRowWindow(d, kFirstHighRow);
  return static_cast<uint16_t>(next);
}

// A latch copy between two places of video memory: for each i, a read of
// src + i (which loads the latches) and a write of `value` to dst + i, each
// offset wrapping within its own segment. In write mode 1 the write stores
// the latches, so one step copies a byte address in all four planes.
inline void VideoCopyRun(Driver& d, FarPtr src, FarPtr dst, uint32_t n, uint8_t value = 0) {
  uint32_t from, to;
  if (WindowRun(platform::Linear(src.seg, src.off), src.off, n, from) &&
      WindowRun(platform::Linear(dst.seg, dst.off), dst.off, n, to)) {
    d.pc.adapter.CopyRun(from, to, n, value);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    d.pc.bus.Read8(src.seg, static_cast<uint16_t>(src.off + i));
    d.pc.bus.Write8(dst.seg, static_cast<uint16_t>(dst.off + i), value);
  }
}

}  // namespace svga
