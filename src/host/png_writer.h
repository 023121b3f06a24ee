// Indexed PNG output through libpng: a small library of its own, so that
// everything else builds without libpng.
#pragma once

#include <svga1024/result.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

namespace svga::png {

// Writes `width` x `height` pixel values (row 0 first, each an index into
// `palette`) as a 4-bit indexed PNG; an error when the pixels do not fit
// or the stream fails. `width` must be even.
svga1024::Status WriteIndexedPng(int width, int height, std::span<const uint8_t> pixels,
                                 const std::array<std::array<uint8_t, 3>, 16>& palette, std::ostream& out);

}  // namespace svga::png
