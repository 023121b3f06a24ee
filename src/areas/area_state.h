// Working values of the area primitives, not kept between calls.
#pragma once

#include <cstdint>

namespace svga {

struct AreaWork {};

}  // namespace svga
