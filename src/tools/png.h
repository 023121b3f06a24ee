// The screen as a PNG: 1024 x 768, four bits per pixel, indexed through the
// standard 16-colour palette of the planar mode.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

namespace svga::tools {

struct Rgb {
  uint8_t r, g, b;
};

// Pixel value to the colour the mode's default palette shows for it.
inline constexpr std::array<Rgb, 16> kPalette = {{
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

inline constexpr int kPngWidth = 1024;
inline constexpr int kPngHeight = 768;

// `pixels` holds kPngWidth x kPngHeight values 0-15, row 0 first; false with
// a message when the pixels do not fit or the stream fails.
bool WritePng(std::span<const uint8_t> pixels, std::ostream& out, std::string& error);

}  // namespace svga::tools
