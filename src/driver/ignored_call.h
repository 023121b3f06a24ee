#pragma once

#include <cstdint>

namespace svga {

class Driver;

// Entry 18: takes three words and does nothing.
void IgnoredCall(Driver& d, uint16_t, uint16_t, uint16_t);

}  // namespace svga
