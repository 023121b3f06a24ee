// Text settings and buffers of the text and bitmap entries.
#pragma once

#include <cstdint>

namespace svga {

struct TextState {};

}  // namespace svga
