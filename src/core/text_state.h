// What the text entries keep between calls.
#pragma once

#include <array>
#include <cstdint>

namespace svga {

struct TextState {
  // The last string a NUL-terminated text entry copied: a count byte, then
  // up to 255 characters. Bytes beyond the count keep what earlier copies
  // left there.
  std::array<uint8_t, 256> TextBuffer{};
  // Set by the escape string: the next stroke string takes its first
  // character from the alternate symbol set.
  uint8_t altSymbolPending = 0;
};

}  // namespace svga
