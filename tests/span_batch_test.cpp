// The span painter against the exact path it stands for: each world span
// drawn by DrawLine (clipped, mapped, the registers programmed and the row
// painted byte by byte), and each device span by DrawDeviceSegment. Both
// machines start from the same random screen, drawing state and adapter
// state; afterwards the planes, the latches, the window, the registers and
// the current position must agree.
#include <random>

#include "device/span_batch.h"
#include "device/frame_buffer.h"
#include "fixture.h"
#include "lines/device_line.h"
#include "lines/line.h"

namespace svga::test {
namespace {

struct Pair {
  TestPc batch, exact;
  void Both(const std::function<void(TestPc&)>& f) {
    f(batch);
    f(exact);
  }
};

// A random screen, a random scale, origin and clip window (some inverted
// or off the screen), XOR or OR in a random colour, and now and then a
// write mode or bit mask that the adapter's fast forms do not take.
void Randomise(Pair& p, std::mt19937& rng) {
  const uint16_t scale = static_cast<uint16_t>(rng() % 3 == 0 ? 1 + rng() % 8 : 1);
  const auto w = [&](int lo, int hi) { return static_cast<int16_t>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
  const int16_t cx0 = w(-200, 900), cy0 = w(-200, 700);
  const int16_t cx1 = rng() % 8 == 0 ? w(-300, 300) : static_cast<int16_t>(cx0 + w(0, 2000));
  const int16_t cy1 = static_cast<int16_t>(cy0 + w(-20, 2000));
  const int16_t ox = w(-100, 100), oy = w(-100, 100);
  const uint16_t color = static_cast<uint16_t>(rng() % 16);
  const bool xorMode = rng() % 2 == 0;
  const uint8_t mode = rng() % 6 == 0 ? static_cast<uint8_t>(rng() % 4) : 0;
  const uint8_t bitMask = rng() % 6 == 0 ? static_cast<uint8_t>(rng()) : 0xFF;
  std::vector<uint32_t> screen(128 * 768);
  for (uint32_t& v : screen) v = static_cast<uint32_t>(rng());
  p.Both([&](TestPc& t) {
    t.OpenFullScreen(8);
    for (uint32_t a = 0; a < screen.size(); ++a) t.Adapter().SetWord(a, screen[a]);
    t.Call("SetScale", {scale});
    t.Call("SetClipWindow", {cx0, cy0, cx1, cy1});
    t.Call("SetOrigin", {ox, oy});
    t.Call("SetColor", {color});
    if (xorMode) t.Call("SetXorMode");
    WriteGraphics(t.Drv(), platform::kGfxMode, mode);
    WriteGraphics(t.Drv(), platform::kGfxBitMask, bitMask);
    t.Adapter().Read(12345);  // latches to start from
  });
}

::testing::AssertionResult Same(Pair& p) {
  Driver& a = p.batch.Drv();
  Driver& b = p.exact.Drv();
  if (p.batch.Planes() != p.exact.Planes()) return ::testing::AssertionFailure() << "the planes differ";
  if (p.batch.Adapter().Latches() != p.exact.Adapter().Latches()) return ::testing::AssertionFailure() << "the latches differ";
  if (a.colors.videoWindow != b.colors.videoWindow || a.videoSeg != b.videoSeg)
    return ::testing::AssertionFailure() << "VideoWindow " << int{a.colors.videoWindow} << " against "
                                         << int{b.colors.videoWindow};
  for (uint8_t i = 0; i < platform::kGfxRegisterCount; ++i)
    if (p.batch.Adapter().GfxRegister(i) != p.exact.Adapter().GfxRegister(i))
      return ::testing::AssertionFailure() << "graphics register " << int{i} << " differs";
  for (uint8_t i = 0; i < platform::kSeqRegisterCount; ++i)
    if (p.batch.Adapter().SeqRegister(i) != p.exact.Adapter().SeqRegister(i))
      return ::testing::AssertionFailure() << "sequencer register " << int{i} << " differs";
  if (p.batch.Adapter().In(platform::kGfxIndexPort) != p.exact.Adapter().In(platform::kGfxIndexPort) ||
      p.batch.Adapter().In(platform::kSeqIndexPort) != p.exact.Adapter().In(platform::kSeqIndexPort))
    return ::testing::AssertionFailure() << "an index register differs";
  if (a.state.curX != b.state.curX || a.state.curY != b.state.curY)
    return ::testing::AssertionFailure() << "the current position differs";
  return ::testing::AssertionSuccess();
}

uint32_t Seed() {
  const char* given = std::getenv("SVGA_SEED");
  return given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : 1221;
}

TEST(SpanBatch, WorldSpansEqualDrawLine) {
  const uint32_t seed = Seed();
  std::mt19937 rng(seed);
  for (int round = 0; round < 60; ++round) {
    Pair p;
    Randomise(p, rng);
    // Spans of a disc and wild ones; more than one batch holds.
    const int n = static_cast<int>(rng() % 600);
    std::vector<std::array<int16_t, 3>> spans(n);
    for (auto& s : spans) {
      const int16_t y = static_cast<int16_t>(static_cast<int>(rng() % 1200) - 200);
      const int16_t x0 = static_cast<int16_t>(static_cast<int>(rng() % 1400) - 200);
      const int16_t x1 = rng() % 10 == 0 ? x0 : static_cast<int16_t>(x0 + static_cast<int>(rng() % 300) - 40);
      s = rng() % 50 == 0 ? std::array<int16_t, 3>{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()),
                                                   static_cast<int16_t>(rng())}
                          : std::array<int16_t, 3>{x0, x1, y};
    }
    {
      SpanBatch batch(p.batch.Drv());
      for (const auto& s : spans) DrawLineSpan(p.batch.Drv(), batch, s[0], s[1], s[2]);
      batch.Flush();
    }
    for (const auto& s : spans) DrawLine(p.exact.Drv(), s[0], s[2], s[1], s[2]);
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ", " << n << " spans";
  }
}

TEST(SpanBatch, DeviceSpansEqualDrawDeviceSegment) {
  const uint32_t seed = Seed();
  std::mt19937 rng(seed);
  for (int round = 0; round < 60; ++round) {
    Pair p;
    Randomise(p, rng);
    const int n = static_cast<int>(rng() % 600);
    std::vector<std::array<int32_t, 3>> spans(n);
    for (auto& s : spans) {
      s = {static_cast<int32_t>(rng() % 1400) - 200, static_cast<int32_t>(rng() % 1400) - 200,
           static_cast<int32_t>(rng() % 1000) - 100};
    }
    {
      SpanBatch batch(p.batch.Drv());
      for (const auto& s : spans) batch.AddDevice(s[2], s[0], s[1]);
      batch.Flush();
    }
    for (const auto& s : spans) DrawDeviceSegment(p.exact.Drv(), s[0], s[2], s[1], s[2]);
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ", " << n << " spans";
  }
}

}  // namespace
}  // namespace svga::test
