// The bytes of one row of pixels x0 to x1, shared by the horizontal span and
// the rectangle row fill: a partial first byte, whole bytes, a partial last
// byte, or a single byte when both ends share one.
#pragma once

#include <cstdint>

#include "device/frame_buffer.h"
#include "device/video.h"

namespace svga {

struct SpanBytes {
  bool single = false;   // one byte, mask `first`
  bool leading = false;  // a partial first byte, mask `first`, before the whole bytes
  uint8_t first = 0;
  uint16_t whole = 0;  // bytes of FFh
  uint8_t last = 0;    // the last byte's mask
};

// x0 <= x1, both on the screen.
inline SpanBytes SpanMasks(int16_t x0, int16_t x1) {
  SpanBytes s;
  int n = x1 - x0;
  const int b = x0 & 7;
  if (b != 0) {
    const int p = n + b;  // x1 counted from the start of x0's byte
    if (p <= 7) {
      s.single = true;
      s.first = static_cast<uint8_t>(LeftEdgeMasks[b] & RightEdgeMasks[p]);
      return s;
    }
    s.leading = true;
    s.first = LeftEdgeMasks[b];
    n = x1 - ((x0 & 0xFFF8) + 8);  // x1 counted from the start of the next byte
  }
  s.whole = static_cast<uint16_t>(n >> 3);
  s.last = RightEdgeMasks[n & 7];
  return s;
}

// Paints the span from byte offset `off` of the current window, every mask
// XORed with `flip` (FFh writes the complements, for the AND clear).
inline void PaintSpan(Driver& d, uint16_t off, const SpanBytes& s, uint8_t flip) {
  if (s.single) {
    VideoPaint(d, off, static_cast<uint8_t>(s.first ^ flip));
    return;
  }
  if (s.leading) {
    VideoPaint(d, off, static_cast<uint8_t>(s.first ^ flip));
    ++off;
  }
  // A last byte whose mask is FFh is one more whole byte.
  if (s.last == 0xFF) {
    VideoPaintRun(d, off, s.whole + 1u, static_cast<uint8_t>(0xFF ^ flip));
    return;
  }
  VideoPaintRun(d, off, s.whole, static_cast<uint8_t>(0xFF ^ flip));
  VideoPaint(d, static_cast<uint16_t>(off + s.whole), static_cast<uint8_t>(s.last ^ flip));
}

}  // namespace svga
