// The graphics cursor: a crosshair drawn by inverting two thin rectangles,
// or an 8 x 15 arrow drawn over a save-under copy in off-screen memory.
#pragma once

#include <array>
#include <cstdint>

#include "core/cursor_state.h"

namespace svga {

class Driver;

// CursorSaveArea: off-screen video memory at B000h:80C8h, 15 rows of at most
// two byte addresses, packed; it ends below AreaStore at B000h:80E8h.
inline constexpr uint16_t kCursorSaveAreaOffset = 0x80C8;

// The arrow, top row first, bit 7 the leftmost pixel; its hot spot is the
// top-left pixel. A mask 0 bit makes the pixel 0, an image 1 bit makes it 15,
// and mask 1 with image 0 leaves it as it was (W 15, B 0, . unchanged).
inline constexpr std::array<uint8_t, kArrowRows> ArrowMask = {
    0x3F,  // W B . . . . . .
    0x1F,  // W W B . . . . .
    0x0F,  // W W W B . . . .
    0x07,  // W W W W B . . .
    0x03,  // W W W W W B . .
    0x01,  // W W W W W W B .
    0x00,  // W W W W W W W B
    0x00,  // W W W W B B B B
    0x03,  // W W B W W B . .
    0x03,  // W B B W W B . .
    0x61,  // B . . B W W B .
    0xE1,  // . . . B W W B .
    0xF0,  // . . . . B W W B
    0xF0,  // . . . . B W W B
    0xF0,  // . . . . B B B B
};
inline constexpr std::array<uint8_t, kArrowRows> ArrowImage = {
    0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xF0, 0xD8, 0x98, 0x0C, 0x0C, 0x06, 0x06, 0x00,
};

// Entries.
void SetCursor(Driver& d, uint16_t show, int16_t x, int16_t y);
void SetCursorStyle(Driver& d, uint16_t kind, int16_t size);

// Internal routines.
void DrawCrosshair(Driver& d, int16_t x, int16_t y, int16_t size);
void DrawArrowCursor(Driver& d, uint16_t rows, int16_t devX, int16_t devY);
void EraseArrowCursor(Driver& d);

}  // namespace svga
