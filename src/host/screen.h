// The screen as the host's outputs show it: pixel values, the text dump of
// `run --dump` and the mode's palette. Reads the planes only.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "platform/adapter.h"

namespace svga::host {

struct PaletteColor {
  uint8_t r, g, b;
};

// Pixel value to the colour the mode's default palette shows for it.
inline constexpr std::array<PaletteColor, 16> kPalette = {{
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xAA},  // 1 blue
    {0x00, 0xAA, 0x00},  // 2 green
    {0x00, 0xAA, 0xAA},  // 3 cyan
    {0xAA, 0x00, 0x00},  // 4 red
    {0xAA, 0x00, 0xAA},  // 5 magenta
    {0xAA, 0x55, 0x00},  // 6 brown
    {0xAA, 0xAA, 0xAA},  // 7 light grey
    {0x55, 0x55, 0x55},  // 8 dark grey
    {0x55, 0x55, 0xFF},  // 9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
}};

// The screen as pixel values 0-15, row 0 first, 1024 per row.
std::vector<uint8_t> ScreenPixels(const platform::Adapter& adapter);
// 768 lines of 1024 lowercase hex digits.
void WriteDump(const platform::Adapter& adapter, std::ostream& out);

}  // namespace svga::host
