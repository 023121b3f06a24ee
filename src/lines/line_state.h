// Working values of the line rasterisers and line entries, not kept between
// calls.
#pragma once

#include <cstdint>

namespace svga {

struct LineWork {};

}  // namespace svga
