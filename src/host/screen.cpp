#include "host/screen.h"

#include <array>
#include <ostream>
#include <string>

namespace svga::host {

namespace {

// A plane byte spread over eight pixels: bit 7 - i of the byte (the leftmost
// pixel is the top bit) goes to bit 0 of byte i.
constexpr std::array<uint64_t, 256> kSpread = [] {
  std::array<uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i) t[b] |= uint64_t{(b >> (7 - i)) & 1} << (8 * i);
  return t;
}();

}  // namespace

// Eight pixels from each plane word at once (plane k in bits 8k to 8k + 7):
// the same values as Pixel(x, y) for every pixel, at a fraction of the cost,
// which the web page pays after every run.
std::vector<uint8_t> ScreenPixels(const platform::Adapter& adapter) {
  constexpr uint32_t kBytes = platform::Adapter::kBytesPerRow * platform::Adapter::kHeight;
  std::vector<uint8_t> pixels(size_t{platform::Adapter::kWidth} * platform::Adapter::kHeight);
  uint8_t* p = pixels.data();
  for (uint32_t a = 0; a < kBytes; ++a, p += 8) {
    const uint32_t w = adapter.Word(a);
    const uint64_t eight = kSpread[w & 0xFF] | kSpread[(w >> 8) & 0xFF] << 1 | kSpread[(w >> 16) & 0xFF] << 2 |
                           kSpread[w >> 24] << 3;
    for (unsigned i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(eight >> (8 * i));
  }
  return pixels;
}

void WriteDump(const platform::Adapter& adapter, std::ostream& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string row(platform::Adapter::kWidth + 1, '\n');
  for (int y = 0; y < platform::Adapter::kHeight; ++y) {
    for (int x = 0; x < platform::Adapter::kWidth; ++x) row[x] = kDigits[adapter.Pixel(x, y) & 15];
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

}  // namespace svga::host
