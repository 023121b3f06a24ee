// Helpers of the text tests: host strings, the pixels a bitmap-font string
// should cover, and a check that a call wrote nothing outside the screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "hostile.h"
#include "text/font8x8.h"

namespace svga::test {

// A counted string (count byte, then the bytes) in host memory.
inline FarPtr Counted(TestPc& t, std::string_view s) {
  std::vector<uint8_t> b{static_cast<uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return t.Bytes(b);
}

// A NUL-terminated string in host memory.
inline FarPtr Terminated(TestPc& t, std::string_view s) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return t.Bytes(b);
}

// The pixels of one bitmap-font cell, pixel by pixel from the font: the
// cell's left column x and bottom row y, the bar two rows above the glyph,
// everything off the screen dropped.
inline void AddCell(PixelSet& s, uint8_t code, int x, int y) {
  const unsigned g = code & 0x7F;
  if (g < 0x20) return;
  auto put = [&](int px, int py) {
    if (px >= 0 && px < 1024 && py >= 0 && py < 768) s.insert({px, py});
  };
  for (int k = 0; k < 8; ++k)
    for (int col = 0; col < 8; ++col)
      if (Font8x8[(g - 0x20) * 8 + k] & (0x80 >> col)) put(x + col, y - k);
  if (code & 0x80)
    for (int col = 0; col < 8; ++col) put(x + col, y - 9);
}

inline PixelSet Cells(std::string_view s, int x, int y) {
  PixelSet p;
  for (size_t i = 0; i < s.size(); ++i) AddCell(p, static_cast<uint8_t>(s[i]), x + 8 * static_cast<int>(i), y);
  return p;
}

// Snapshot of everything a drawing call must leave alone: conventional
// memory below the host's stack and the off-screen video memory.
class Untouched {
 public:
  explicit Untouched(TestPc& t) : guard_(t) {}
  // True when nothing outside the screen changed; names the first change.
  ::testing::AssertionResult Check() const {
    const std::string changed = guard_.Changes();
    if (changed.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << changed;
  }

 private:
  MemoryGuard guard_;
};

}  // namespace svga::test
