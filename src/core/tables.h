// The screen's constants, the colour state and the constant tables shared
// by every drawing routine.
#pragma once

#include <array>
#include <cstdint>

namespace svga {

// Colour and window state, kept beside the drawing state.
struct ColorState {
  uint8_t mapMask = 0xFF;   // the adapter uses the low four bits
  uint8_t rasterOp = 0x10;  // the adapter's function select: platform::kFunctionOr or kFunctionXor
  uint8_t videoWindow = 0;  // 0 low (A000h), 1 high (B000h), 2 none
  std::array<uint8_t, 16> colorMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

inline constexpr uint8_t kVideoWindowLow = 0;
inline constexpr uint8_t kVideoWindowHigh = 1;
inline constexpr uint8_t kVideoWindowNone = 2;

inline constexpr std::array<uint8_t, 16> DefaultColorMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Colour index to map mask: the identity, except that 7 and 8 trade places.
inline constexpr std::array<uint8_t, 16> PlaneMaskTable = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08,
                                                           0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
// Entry i: the pixels from position i to the right end of a byte.
inline constexpr std::array<uint8_t, 8> LeftEdgeMasks = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
// Entry i: the pixels from the left end of a byte to position i.
inline constexpr std::array<uint8_t, 8> RightEdgeMasks = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
// Entry i: the single pixel at position i, 0 the leftmost.
inline constexpr std::array<uint8_t, 8> PixelMasks = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
inline constexpr int16_t maxX = 1023;
inline constexpr int16_t maxY = 767;
inline constexpr int16_t kFirstHighRow = 512;  // the first row in the high window (B000h)
inline constexpr uint16_t scaleTableBase = 1024;
inline constexpr uint16_t colorCount = 16;

// Entry r: (r x 128) mod 65536, the row's offset in its window.
inline constexpr std::array<uint16_t, 768> RowOffsetTable = [] {
  std::array<uint16_t, 768> t{};
  for (uint32_t r = 0; r < t.size(); ++r) t[r] = static_cast<uint16_t>(r * 128);
  return t;
}();

}  // namespace svga
