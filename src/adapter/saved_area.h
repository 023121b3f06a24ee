// The saved screen area and its record.
#pragma once

#include <cstdint>

namespace svga {

struct SavedAreaState {};

}  // namespace svga
