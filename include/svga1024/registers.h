// The registers an entry returns its result in: a 16-bit result in ax, an
// 8-bit one in the low byte of ax, a far pointer in dx:ax (segment in dx).
// The emulated PC's call gate and the library's calls share this one type.
#pragma once

#include <cstdint>

namespace svga1024 {

struct Registers {
  uint16_t ax = 0;
  uint16_t dx = 0;
  friend bool operator==(const Registers&, const Registers&) = default;
};

}  // namespace svga1024
