// Text settings and buffers of the text and bitmap entries.
#pragma once

#include <array>
#include <cstdint>

namespace svga {

struct TextState {
  // The last string a NUL-terminated text entry copied: a count byte, then
  // up to 255 characters. Bytes beyond the count keep what earlier copies
  // left there.
  std::array<uint8_t, 256> TextBuffer{};
  // Set by the escape string: the next stroke string takes its first
  // character from the alternate symbol set.
  uint8_t altSymbolPending = 0;

  // Working values of one stroke string, not kept between calls: the start
  // point, the size factor m and the pen step before each character.
  int16_t strokeStartX = 0;
  int16_t strokeStartY = 0;
  uint16_t strokeFactor = 0;
  int16_t strokeStepX = 0;
  int16_t strokeStepY = 0;
};

}  // namespace svga
