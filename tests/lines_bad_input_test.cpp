// The line, rectangle, grid, point-list and bold-line entries over states
// and words outside the drawing contract: clip windows inverted or huge,
// origins off the screen, coordinates whose differences overflow, scales
// without a table, scale 0. Nothing may be written outside the screen rows
// of video memory, nor anywhere in conventional memory but the stack; in
// particular no device position off the screen reaches RowOffsetTable.
#include <random>

#include "hostile.h"
#include "lines_support.h"
#include "seed.h"

namespace svga::test {
namespace {

struct State {
  const char* what;
  uint16_t maxScale;  // for OpenDisplay; 1 = no ScaleTable
  std::array<int, 4> clip;
  std::array<int, 2> origin;
  int scale;  // through SetScale, or stored directly when 0
};

const State kStates[] = {
    {"inverted window", 1, {500, 400, 100, 50}, {0, 0}, 1},
    {"inverted in x only", 1, {500, 0, 100, 700}, {0, 0}, 1},
    {"origin far left and up", 1, {0, 0, 1023, 767}, {-30000, -20000}, 1},
    {"origin far right and down", 1, {0, 0, 1023, 767}, {30000, 20000}, 1},
    {"origin just off the edge", 1, {0, 0, 100, 100}, {1000, 700}, 1},
    {"whole range window", 1, {-32768, -32768, 32767, 32767}, {0, 0}, 1},
    {"whole range window, negative origin", 1, {-32768, -32768, 32767, 32767}, {-500, -500}, 1},
    {"scale 5 without a table", 1, {-1000, -1000, 30000, 30000}, {3, 3}, 5},
    {"scale 3 with a table for 2", 2, {0, 0, 32767, 32767}, {0, 0}, 3},
    {"scale 40000 with a full table", 0, {-32768, -32768, 32767, 32767}, {1000, 700}, 40000},
    {"scale 0", 4, {-100, -100, 5000, 5000}, {0, 0}, 0},
    {"scale 0 without a table", 1, {-100, -100, 5000, 5000}, {-7, 9}, 0},
};

void Enter(TestPc& t, const State& s) {
  EXPECT_EQ(t.Open(s.maxScale), 0);
  t.Call("SetClipWindow", {s.clip[0], s.clip[1], s.clip[2], s.clip[3]});
  t.Call("SetOrigin", {s.origin[0], s.origin[1]});
  if (s.scale == 0) {
    t.Drv().state.scale = 0;  // no entry sets it; the mapping must still not divide by it
  } else {
    t.Call("SetScale", {s.scale});
  }
}

TEST(LinesBadInput, HostileStatesAndWords) {
  const char* entries[] = {"DrawLine",        "DrawLineAlt", "DrawBoldLine",   "ClearRect",
                           "FillRect",        "InvertRect",  "DrawLineRel",    "DrawLineAltRel",
                           "DrawBoldLineRel", "DrawGrid",    "DrawGridOffset", "DrawPointList"};
  const uint32_t seed = TestSeed(4711);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  const auto word = [&]() {
    return rng() % 3 == 0 ? static_cast<int>(static_cast<int16_t>(rng()))
                          : kHostileWords[rng() % std::size(kHostileWords)];
  };
  for (const State& s : kStates) {
    TestPc t;
    Enter(t, s);
    // A point list of hostile offsets in host memory.
    std::vector<uint8_t> records;
    for (int i = 0; i < 64; ++i) {
      const int w = word();
      records.push_back(static_cast<uint8_t>(w));
      records.push_back(static_cast<uint8_t>(w >> 8));
    }
    const FarPtr list = t.Bytes(records);
    for (int i = 0; i < 120; ++i) {
      const char* entry = entries[i % std::size(entries)];
      const int a = word(), b = word(), c = word(), e = word();
      const std::string_view name = entry;
      std::string call;
      const MemoryGuard before(t);
      t.Call("MoveTo", {word(), word()});
      if (name == "DrawPointList") {
        call = Describe(entry, {a % 40, list});
        ASSERT_EQ(AuditedCall(t, entry, {a % 40, list}), "") << s.what;
      } else if (name == "DrawGrid") {
        const int spacing = i % 2 ? a : (a & 0x3F);  // small spacings too, which plot many dots
        call = Describe(entry, {spacing});
        ASSERT_EQ(AuditedCall(t, entry, {spacing}), "") << s.what;
      } else if (name == "DrawGridOffset") {
        call = Describe(entry, {a & 0xFF, b, c});
        ASSERT_EQ(AuditedCall(t, entry, {a & 0xFF, b, c}), "") << s.what;
      } else if (name.ends_with("Rel")) {
        call = Describe(entry, {a, b});
        ASSERT_EQ(AuditedCall(t, entry, {a, b}), "") << s.what;
      } else {
        call = Describe(entry, {a, b, c, e});
        ASSERT_EQ(AuditedCall(t, entry, {a, b, c, e}), "") << s.what;
      }
      const std::string changed = before.Changes();
      ASSERT_EQ(changed, "") << s.what << ", seed " << seed << ": " << call;
    }
    t.ExpectChainIntact();
  }
}

// With an origin that puts part of the mapped window off the screen, what
// is drawn is the part of the mapped line or rectangle on the screen.
TEST(LinesBadInput, OriginOffTheScreenDrawsTheOnScreenPart) {
  const uint32_t seed = TestSeed(8080);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetClipWindow", {0, 0, 3000, 3000});
  t.Call("SetOrigin", {-1000, -1000});
  t.Call("SetXorMode");
  for (int i = 0; i < 80; ++i) {
    const int x0 = static_cast<int>(rng() % 3001), y0 = static_cast<int>(rng() % 3001);
    const int x1 = static_cast<int>(rng() % 3001), y1 = static_cast<int>(rng() % 3001);
    const bool alt = i % 2 == 1;
    const char* entry = alt ? "DrawLineAlt" : "DrawLine";
    t.Call(entry, {x0, y0, x1, y1});
    const PixelSet want = OnScreenOnly(alt ? RefDashed(x0 - 1000, y0 - 1000, x1 - 1000, y1 - 1000)
                                           : RefLine(x0 - 1000, y0 - 1000, x1 - 1000, y1 - 1000));
    const PixelSet got = LitPixels(t.Adapter());
    ASSERT_EQ(got, want) << "seed " << seed << ": " << Describe(entry, {x0, y0, x1, y1}) << ": "
                         << Difference(got, want);
    t.Call(entry, {x0, y0, x1, y1});
  }
  t.Call("FillRect", {500, 900, 2500, 1200});
  EXPECT_EQ(RectMismatch(t.Adapter(), 0, 0, 1023, 200), "");
}

// Inverted clip windows draw nothing at all.
TEST(LinesBadInput, InvertedClipWindowDrawsNothing) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetClipWindow", {600, 500, 100, 50});
  t.Call("DrawLine", {300, 0, 300, 700});
  t.Call("DrawLine", {0, 300, 1000, 300});
  t.Call("DrawLine", {0, 0, 1000, 700});
  t.Call("DrawLineAlt", {300, 0, 300, 700});
  t.Call("FillRect", {0, 0, 1000, 700});
  t.Call("DrawGrid", {10});
  t.Call("DrawBoldLine", {0, 300, 1000, 300});
  EXPECT_TRUE(LitPixels(t.Adapter()).empty());
}

}  // namespace
}  // namespace svga::test
