#include "host/screen.h"

#include <ostream>
#include <string>

namespace svga::host {

std::vector<uint8_t> ScreenPixels(const platform::Adapter& adapter) {
  std::vector<uint8_t> pixels(size_t{platform::Adapter::kWidth} * platform::Adapter::kHeight);
  size_t i = 0;
  for (int y = 0; y < platform::Adapter::kHeight; ++y)
    for (int x = 0; x < platform::Adapter::kWidth; ++x) pixels[i++] = adapter.Pixel(x, y);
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
