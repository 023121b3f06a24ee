// Working values of the monochrome bitmap entry, not kept between calls.
#pragma once

#include <cstdint>

namespace svga {

struct BitmapWork {};

}  // namespace svga
