// Screen-area save and restore through the latches, and the monochrome
// capture into the ScratchBuffer.
#include "fixture.h"

#include <random>

#include "cursor/save_area.h"
#include "seed.h"

namespace svga::test {
namespace {

constexpr uint32_t kScreenEnd = 0x18000;            // byte addresses of rows 0-767
constexpr uint32_t kStoreBegin = 0x10000 + 0x80E8;  // B000h:80E8h

void RandomScreen(TestPc& t, std::mt19937& rng) {
  for (uint32_t a = 0; a < kScreenEnd; ++a) t.Adapter().SetWord(a, static_cast<uint32_t>(rng()));
}

// Every word outside AreaStore, as a copy to compare with.
std::vector<uint32_t> OutsideStore(TestPc& t) {
  std::vector<uint32_t> v = t.Planes();
  v.resize(kStoreBegin);
  return v;
}

TEST(SaveRect, OneByteAreaIsRoundedDownToItsByte) {
  TestPc t;
  t.OpenFullScreen();
  t.Adapter().SetWord(100 * 128 + 1, 0x12345678);
  t.Call("SaveRect", {13, 100, 13, 100});
  const SavedAreaState& s = t.Drv().savedArea;
  EXPECT_EQ(s.areaSaved, 0xFF);
  EXPECT_EQ(s.area.areaRow, 100);
  EXPECT_EQ(s.area.areaRows, 1);
  EXPECT_EQ(s.area.areaBytes, 1);
  EXPECT_EQ(s.area.areaOffset, 100 * 128 + 1);
  EXPECT_EQ(t.Adapter().Word(kStoreBegin), 0x12345678u);
  EXPECT_EQ(t.Drv().colors.videoWindow, kVideoWindowNone);
  EXPECT_EQ(t.Adapter().GfxRegister(platform::kGfxMode), 0);
  EXPECT_EQ(t.Adapter().GfxRegister(platform::kGfxFunctionSelect), platform::kFunctionOr);
}

TEST(SaveRect, AreaAcrossRow512IsStoredPackedFromBothWindows) {
  TestPc t;
  t.OpenFullScreen();
  const uint32_t seed = TestSeed(7);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  RandomScreen(t, rng);
  t.Call("SaveRect", {0, 500, 1023, 520});
  const SavedArea& a = t.Drv().savedArea.area;
  EXPECT_EQ(a.areaRows, 21);
  EXPECT_EQ(a.areaBytes, 128);
  EXPECT_EQ(a.areaOffset, 500 * 128);
  for (uint32_t i = 0; i < 21 * 128; ++i)
    ASSERT_EQ(t.Adapter().Word(kStoreBegin + i), t.Adapter().Word(500 * 128 + i)) << i;
}

TEST(SaveRect, DrawOverAndRestoreBringsBackEveryPlaneOnRandomAreas) {
  for (const uint32_t seed : TestSeeds(1, 40)) {
    std::mt19937 rng(seed);
    TestPc t;
    t.OpenFullScreen();
    RandomScreen(t, rng);
    const auto x1 = static_cast<uint16_t>(rng() % 1024), y1 = static_cast<uint16_t>(rng() % 768);
    const auto x2 = static_cast<uint16_t>(x1 + rng() % (1024 - x1));
    const uint16_t bytes = static_cast<uint16_t>((x2 - (x1 & ~7)) / 8 + 1);
    const uint32_t maxRows = std::min<uint32_t>(768 - y1, kAreaStoreBytes / bytes);
    const auto y2 = static_cast<uint16_t>(y1 + rng() % maxRows);
    const std::string call = Describe("SaveRect", {x1, y1, x2, y2});
    const std::vector<uint32_t> before = OutsideStore(t);
    t.Call("SaveRect", {x1, y1, x2, y2});
    ASSERT_EQ(OutsideStore(t), before) << "seed " << seed << ": " << call << " changed the screen";
    // Over the whole bytes of the area, its partial edge bytes included.
    for (int y = y1; y <= y2; ++y)
      for (int x = x1 & ~7; x <= (x2 | 7); ++x) t.Adapter().SetPixel(x, y, static_cast<uint8_t>(rng()));
    t.Call("RestoreRect");
    ASSERT_EQ(OutsideStore(t), before) << "seed " << seed << ": " << call << ", draw over, RestoreRect";
    // The area is consumed: a second restore changes nothing.
    t.Adapter().SetPixel(x1, y1, static_cast<uint8_t>(t.PixelAt(x1, y1) ^ 0xF));
    const std::vector<uint32_t> drawn = t.Planes();
    t.Call("RestoreRect");
    ASSERT_EQ(t.Planes(), drawn) << "seed " << seed << ": second RestoreRect after " << call;
  }
}

TEST(RestoreRect, WithNothingSavedDrawsNothing) {
  TestPc t;
  t.OpenFullScreen();
  const uint32_t seed = TestSeed(3);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  RandomScreen(t, rng);
  const std::vector<uint32_t> before = t.Planes();
  t.Drv().colors.videoWindow = kVideoWindowLow;
  t.Call("RestoreRect");
  EXPECT_EQ(t.Planes(), before);
  EXPECT_EQ(t.Drv().colors.videoWindow, kVideoWindowNone);
}

// Areas beyond the limits the host keeps are cut to the screen and to AreaStore:
// saving writes nothing but the store, and restoring on an unchanged screen
// writes back exactly what is there.
TEST(SaveRect, OutOfContractAreasStayOnTheScreenAndInTheStore) {
  struct Case {
    int x1, y1, x2, y2;
    uint16_t rows, bytes;  // what is kept
  };
  const Case cases[] = {
      {0, 0, 1023, 767, 254, 128},   // more than the store holds
      {0, 700, 1023, 900, 68, 128},  // below the last row
      {512, 10, 4000, 10, 1, 64},    // past the right edge
      {16, 767, 15, 767, 1, 126},    // x2 left of x1
      {0, 5, 7, 4, 0, 1},            // y2 just above y1: no rows
      {0, 300, 7, 100, 468, 1},      // y2 above y1: to the last row
      {0, 768, 7, 770, 0, 1},        // below the screen
      {0, -1, 7, 3, 0, 1},           // above the screen
      {1024, 0, 1100, 3, 0, 10},     // right of the screen
      {-8, 0, 1023, 3, 0, 129},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    const uint32_t seed = TestSeed(11);
    SCOPED_TRACE(SeedNote(seed));
    std::mt19937 rng(seed);
    RandomScreen(t, rng);
    const std::string call = Describe("SaveRect", {c.x1, c.y1, c.x2, c.y2});
    const std::vector<uint32_t> before = OutsideStore(t);
    t.Call("SaveRect", {c.x1, c.y1, c.x2, c.y2});
    const SavedArea& a = t.Drv().savedArea.area;
    EXPECT_EQ(a.areaRows, c.rows) << call;
    if (c.rows != 0) {
      EXPECT_EQ(a.areaBytes, c.bytes) << call;
    }
    EXPECT_LE(uint32_t{a.areaRows} * a.areaBytes, kAreaStoreBytes) << call;
    EXPECT_EQ(OutsideStore(t), before) << call;
    t.Call("RestoreRect");
    EXPECT_EQ(OutsideStore(t), before) << call << ", RestoreRect";
  }
}

TEST(CaptureMonochrome, FirstRowIsTheOrOfThePlanes) {
  TestPc t;
  t.OpenFullScreen();
  t.Adapter().SetPixel(1, 0, 3);
  t.Adapter().SetPixel(3, 0, 8);
  const FarPtr info = t.Buffer(6);
  const FarPtr scratch = FarPtr::At(t.Drv().display.ScratchBuffer.seg, 0);
  t.Call("CaptureMonochrome", {0, 1, info});
  EXPECT_EQ(t.Word(info, 0), 0);
  EXPECT_EQ(t.Word(info, 2), scratch.seg);
  EXPECT_EQ(t.Word(info, 4), 128);
  EXPECT_EQ(t.Byte(scratch, 0), 0x50);
  for (uint16_t i = 1; i < 128; ++i) ASSERT_EQ(t.Byte(scratch, i), 0) << i;
  EXPECT_EQ(t.Adapter().GfxRegister(platform::kGfxReadMapSelect), 0);
}

TEST(CaptureMonochrome, EqualsTheOrOfThePlanesOnRandomScreens) {
  for (const uint32_t seed : TestSeeds(1, 12)) {
    std::mt19937 rng(seed);
    TestPc t;
    t.OpenFullScreen();
    // Sparse pixels, so that zero and non-zero bits are both common.
    for (int n = 0; n < 20000; ++n)
      t.Adapter().SetPixel(static_cast<int>(rng() % 1024), static_cast<int>(rng() % 768),
                           static_cast<uint8_t>(1u << (rng() % 4)));
    const auto first = static_cast<uint16_t>(seed == 1 ? 500 : rng() % 768);
    const auto count = static_cast<uint16_t>(seed == 1 ? 20 : 1 + rng() % 128);
    const FarPtr info = t.Buffer(6);
    const FarPtr scratch = t.Drv().display.ScratchBuffer;
    t.Call("CaptureMonochrome", {first, count, info});
    const int rows = std::min(int{count}, 768 - first);
    for (int r = 0; r < count; ++r)
      for (int b = 0; b < 128; ++b) {
        uint8_t want = 0;
        for (int bit = 0; r < rows && bit < 8; ++bit)
          if (t.PixelAt(8 * b + bit, first + r) != 0) want = static_cast<uint8_t>(want | (0x80 >> bit));
        ASSERT_EQ(t.Byte(scratch, static_cast<uint16_t>(128 * r + b)), want)
            << "seed " << seed << ": " << Describe("CaptureMonochrome", {first, count}) << " row " << r << " byte "
            << b;
      }
  }
}

TEST(CaptureMonochrome, BandPastTheLastRowIsCutAndTheRestCleared) {
  TestPc t;
  t.OpenFullScreen();
  for (int y = 0; y < 768; ++y) t.Adapter().SetPixel(0, y, 1);
  const FarPtr scratch = t.Drv().display.ScratchBuffer;
  for (uint16_t i = 0; i < kScratchBytes; ++i) t.Pc().bus.Write8(scratch.seg, i, 0x77);
  t.Call("CaptureMonochrome", {700, 100, t.Buffer(6)});
  for (uint16_t r = 0; r < 68; ++r) ASSERT_EQ(t.Byte(scratch, static_cast<uint16_t>(128 * r)), 0x80) << r;
  for (uint16_t i = 68 * 128; i < 100 * 128; ++i) ASSERT_EQ(t.Byte(scratch, i), 0) << i;
  EXPECT_EQ(t.Byte(scratch, 100 * 128), 0x77);
}

// Counts beyond the 128 rows the buffer holds, first rows beyond the screen
// and no buffer at all: nothing is written outside the ScratchBuffer and the
// record, and no row outside the screen is read into the image.
TEST(CaptureMonochrome, OutOfContractBandsStayInsideTheBuffer) {
  struct Case {
    int first, count;
    int rows;  // rows captured
    int cleared;
  };
  const Case cases[] = {
      {0, 200, 128, 128}, {0, 65535, 128, 128}, {700, 1000, 68, 128}, {0, 0, 0, 0},
      {767, 1, 1, 1},     {800, 5, 0, 5},       {-1, 5, 0, 5},        {10, 512, 128, 128},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    for (int y = 0; y < 768; ++y) t.Adapter().SetPixel(8, y, 2);
    const FarPtr scratch = t.Drv().display.ScratchBuffer;
    for (uint16_t i = 0; i < kScratchBytes; ++i) t.Pc().bus.Write8(scratch.seg, i, 0x77);
    const std::string call = Describe("CaptureMonochrome", {c.first, c.count});
    const FarPtr info = t.Buffer(6);
    std::vector<uint8_t> before = t.Pc().bus.ReadBlock(0, platform::kConventionalSize);
    t.Call("CaptureMonochrome", {c.first, c.count, info});
    std::vector<uint8_t> now = t.Pc().bus.ReadBlock(0, platform::kConventionalSize);
    for (int r = 0; r < 128; ++r) {
      const uint8_t want = r < c.rows ? 0x80 : r < c.cleared ? 0 : 0x77;
      ASSERT_EQ(t.Byte(scratch, static_cast<uint16_t>(128 * r + 1)), want) << call << " row " << r;
    }
    // Apart from the buffer, the record and the stack, conventional memory is
    // as it was.
    for (auto* m : {&before, &now}) {
      m->resize(uint32_t{platform::kStackSegment} * 16);
      std::fill_n(m->begin() + uint32_t{scratch.seg} * 16, kScratchBytes, 0);
      std::fill_n(m->begin() + platform::Linear(info.seg, info.off), 6, 0);
    }
    EXPECT_TRUE(now == before) << call;
  }
}

TEST(CaptureMonochrome, WithoutScratchBufferOnlyTheRecordIsWritten) {
  TestPc t;
  const FarPtr info = t.Buffer(6);
  const std::vector<uint8_t> low = t.Pc().bus.ReadBlock(0, 0x10000);
  t.Call("CaptureMonochrome", {0, 10, info});
  EXPECT_EQ(t.Word(info, 0), 0);
  EXPECT_EQ(t.Word(info, 2), 0);
  EXPECT_EQ(t.Word(info, 4), 128);
  EXPECT_EQ(t.Pc().bus.ReadBlock(0, 0x10000), low);
}

}  // namespace
}  // namespace svga::test
