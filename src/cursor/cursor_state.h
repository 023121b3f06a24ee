// The cursor's own records (the drawing state holds its position and kind).
#pragma once

#include <cstdint>

namespace svga {

struct CursorState {};

}  // namespace svga
