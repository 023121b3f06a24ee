// The cursor's own records (the drawing state holds its position and kind).
#pragma once

#include <array>
#include <cstdint>

namespace svga {

inline constexpr unsigned kArrowRows = 15;

// The arrow cursor last drawn: where it lies and the mask and image rows
// shifted to its bit position, bytesPerRow bytes a row.
struct CursorSaveRecord {
  uint16_t row = 0;         // device row of the top row
  uint8_t rows = 0;         // rows drawn, 1 to 15
  uint16_t offset = 0;      // RowOffsetTable[row] + device x / 8
  uint8_t bytesPerRow = 0;  // 1 when device x is a multiple of 8, else 2
  std::array<uint8_t, 2 * kArrowRows> maskRows{};
  std::array<uint8_t, 2 * kArrowRows> imageRows{};
};

struct CursorState {
  CursorSaveRecord save;
};

}  // namespace svga
