// The driver file the build wrote, carried inside the web module.
#pragma once

#include <cstdint>
#include <span>

namespace svga::web {

std::span<const uint8_t> DriverImage();

}  // namespace svga::web
