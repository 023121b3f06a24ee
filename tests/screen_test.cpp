// The screen read-out that the dump, the PNG, Session::Screen() and the web
// page share: the word-at-a-time form against the pixel-at-a-time reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "host/screen.h"
#include "platform/adapter.h"
#include "seed.h"

namespace svga {
namespace {

using platform::Adapter;

void ExpectMatchesPixels(const Adapter& adapter, const char* what) {
  const std::vector<uint8_t> pixels = host::ScreenPixels(adapter);
  ASSERT_EQ(pixels.size(), size_t{Adapter::kWidth} * Adapter::kHeight);
  for (int y = 0; y < Adapter::kHeight; ++y)
    for (int x = 0; x < Adapter::kWidth; ++x)
      ASSERT_EQ(pixels[size_t(y) * Adapter::kWidth + x], adapter.Pixel(x, y))
          << what << ": pixel (" << x << ", " << y << ")";
}

TEST(ScreenPixels, EqualsPixelForEveryPixel) {
  Adapter adapter;
  // One plane bit at a time walks every bit position of the word.
  for (uint32_t bit = 0; bit < 32; ++bit) {
    for (uint32_t a = 0; a < Adapter::kBytesPerRow * Adapter::kHeight; ++a) adapter.SetWord(a, 1u << ((a + bit) % 32));
    ExpectMatchesPixels(adapter, "single bits");
  }
  const uint32_t seed = test::TestSeed(20261221);
  std::mt19937 random(seed);
  for (uint32_t a = 0; a < Adapter::kAddressCount; ++a) adapter.SetWord(a, static_cast<uint32_t>(random()));
  ExpectMatchesPixels(adapter, ("random planes, " + test::SeedNote(seed)).c_str());
}

}  // namespace
}  // namespace svga
