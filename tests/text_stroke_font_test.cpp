#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fixture.h"
#include "text/stroke_font.h"
#include "text_fixture.h"

namespace svga::test {
namespace {

struct Box {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  void Add(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "x " << b.left << ".." << b.right << ", y " << b.top << ".." << b.bottom;
}

using Segment = std::tuple<int, int, int, int>;  // x0, y0, x1, y1 with (x0, y0) the smaller

struct Walk {
  bool terminated = false;
  int endX = 0, endY = 0;
  Box ink;  // the ends of the drawn lines
  std::set<Segment> segments;
  int zeroDraws = 0;
};

// Follows one list from (0, 0), never beyond the end of StrokeData.
Walk WalkList(uint16_t at) {
  Walk w;
  int x = 0, y = 0;
  for (size_t i = at; i < StrokeData.size(); ++i) {
    if (StrokeData[i] == kStrokeEnd) {
      w.terminated = true;
      break;
    }
    const StrokeStepFields s = DecodeStrokeStep(StrokeData[i]);
    const int nx = x + s.dx, ny = y + s.dy;
    if (s.pen) {
      w.ink.Add(x, y);
      w.ink.Add(nx, ny);
      w.segments.insert(std::min(Segment{x, y, nx, ny}, Segment{nx, ny, x, y}));
      if (s.dx == 0 && s.dy == 0) ++w.zeroDraws;
    }
    x = nx;
    y = ny;
  }
  w.endX = x;
  w.endY = y;
  return w;
}

TEST(StrokeFont, StepWordFormat) {
  EXPECT_EQ(EncodeStrokeStep(0, -7, false), 0x7900);
  EXPECT_EQ(EncodeStrokeStep(0, 7, true), 0x8700);
  EXPECT_EQ(EncodeStrokeStep(4, 0, true), 0x8004);
  EXPECT_EQ(EncodeStrokeStep(4, 0, false), 0x0004);
  EXPECT_EQ(EncodeStrokeStep(0, 0, true), 0x8000);
  EXPECT_EQ(EncodeStrokeStep(-128, -64, true), 0xC080);
  EXPECT_EQ(EncodeStrokeStep(127, 63, false), 0x3F7F);
  for (const uint16_t w : {uint16_t{0x7900}, uint16_t{0xC080}, uint16_t{0x3F7F}, uint16_t{0x81FF}}) {
    const StrokeStepFields f = DecodeStrokeStep(w);
    EXPECT_EQ(EncodeStrokeStep(f.dx, f.dy, f.pen), w);
  }
}

TEST(StrokeFont, FixedLists) {
  auto list = [](uint16_t at) {
    std::vector<uint16_t> v;
    while (at < StrokeData.size() && StrokeData[at] != kStrokeEnd) v.push_back(StrokeData[at++]);
    return v;
  };
  EXPECT_EQ(list(StrokeGlyphTable[0x20]), std::vector<uint16_t>{0x0008});
  EXPECT_EQ(list(StrokeGlyphTable['L']), (std::vector<uint16_t>{0x7900, 0x8700, 0x8004, 0x0004}));
  // The blank codes share the space's list.
  for (unsigned c = 0x16; c < 0x20; ++c) EXPECT_EQ(StrokeGlyphTable[c], StrokeGlyphTable[0x20]) << c;
  for (unsigned c = 0x1B; c < 0x20; ++c) EXPECT_EQ(AltSymbolTable[c], StrokeGlyphTable[0x20]) << c;
  // The spiral fills its 6 x 7 box and turns inwards.
  const Walk spiral = WalkList(StrokeGlyphTable[0x7F]);
  EXPECT_EQ(spiral.ink, (Box{0, -7, 6, 0}));
  EXPECT_GE(spiral.segments.size(), 6u);
}

// Every list of both tables ends with 0000h inside StrokeData; the printable
// glyphs end 8 units right of their start on the baseline and keep to their
// body: 4 wide (the underscore 8), capitals and digits from the baseline to
// 7 above it, lower case at an x-height of 4 with descenders 2 below.
TEST(StrokeFont, EveryGlyphFollowsTheDesignRules) {
  for (unsigned c = 0; c < 128 + 32; ++c) {
    const bool alt = c >= 128;
    const unsigned code = alt ? c - 128 : c;
    const uint16_t at = alt ? AltSymbolTable[code] : StrokeGlyphTable[code];
    SCOPED_TRACE(testing::Message() << (alt ? "alternate " : "") << "code " << std::hex << code);
    ASSERT_LT(at, StrokeData.size());
    const Walk w = WalkList(at);
    ASSERT_TRUE(w.terminated);
    EXPECT_EQ(w.zeroDraws, 0);
    if (alt || code < 0x20) continue;

    EXPECT_EQ(w.endX, 8);
    EXPECT_EQ(w.endY, 0);
    if (code == 0x20) {
      EXPECT_TRUE(w.segments.empty());
      continue;
    }
    ASSERT_FALSE(w.segments.empty());
    const char ch = static_cast<char>(code);
    const int width = ch == '_' ? 8 : code == 0x7F ? 6 : 4;
    EXPECT_GE(w.ink.left, 0);
    EXPECT_LE(w.ink.right, width);
    EXPECT_GE(w.ink.top, -7);
    EXPECT_LE(w.ink.bottom, 2);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      EXPECT_EQ(w.ink.top, -7) << ch;
      EXPECT_EQ(w.ink.bottom, 0) << ch;
    }
    if (ch >= 'a' && ch <= 'z') {
      const std::string_view ascending = "bdfhkl", dotted = "ijt", descending = "gjpqy";
      const int top = ascending.find(ch) != std::string_view::npos ? -7
                      : dotted.find(ch) != std::string_view::npos  ? -6
                                                                   : -4;
      EXPECT_EQ(w.ink.top, top) << ch;
      EXPECT_EQ(w.ink.bottom, descending.find(ch) != std::string_view::npos ? 2 : 0) << ch;
    }
    if (ch == '_') {
      EXPECT_EQ(w.ink, (Box{0, 0, 8, 0}));
    }
  }
}

struct SymbolSize {
  unsigned code;
  int width, top, bottom;  // the ink box from x 0
};

TEST(StrokeFont, SymbolSizes) {
  const SymbolSize main[] = {
      {0x00, 8, -3, 0},  {0x01, 8, -3, 0},  {0x02, 8, -6, 0},  {0x03, 8, -6, 0},  {0x04, 18, -6, 0}, {0x05, 8, -6, 0},
      {0x06, 8, -6, 0},  {0x07, 6, -6, 0},  {0x08, 4, -6, 0},  {0x09, 6, -6, 0},  {0x0A, 6, -6, 0},  {0x0B, 6, -6, 0},
      {0x0C, 6, -6, 0},  {0x0D, 6, -6, 0},  {0x0E, 6, -6, 0},  {0x0F, 6, -6, 0},  {0x10, 6, -6, 0},  {0x11, 6, -6, 0},
      {0x12, 10, -6, 0}, {0x13, 18, -6, 0}, {0x14, 10, -2, 2}, {0x15, 10, -2, 2},
  };
  const SymbolSize alt[] = {
      {0x00, 12, -6, 0}, {0x01, 12, -6, 0}, {0x02, 12, -8, 0}, {0x03, 12, -8, 0}, {0x04, 26, -8, 0}, {0x05, 12, -8, 0},
      {0x06, 12, -8, 0}, {0x07, 8, -8, 0},  {0x08, 6, -8, 0},  {0x09, 8, -8, 0},  {0x0A, 8, -8, 0},  {0x0B, 8, -8, 0},
      {0x0C, 8, -8, 0},  {0x0D, 8, -8, 0},  {0x0E, 8, -8, 0},  {0x0F, 8, -8, 0},  {0x10, 8, -8, 0},  {0x11, 8, -8, 0},
      {0x12, 16, -8, 0}, {0x13, 24, -8, 0}, {0x14, 12, -3, 3}, {0x15, 12, -3, 3}, {0x16, 4, -6, 0},  {0x17, 4, -6, 0},
      {0x18, 6, -6, 0},  {0x19, 7, -6, 0},  {0x1A, 7, -6, 0},
  };
  for (const SymbolSize& s : main)
    EXPECT_EQ(WalkList(StrokeGlyphTable[s.code]).ink, (Box{0, s.top, s.width, s.bottom})) << "code " << s.code;
  for (const SymbolSize& s : alt)
    EXPECT_EQ(WalkList(AltSymbolTable[s.code]).ink, (Box{0, s.top, s.width, s.bottom})) << "alternate " << s.code;
}

// Symbols whose lines are fixed exactly.
TEST(StrokeFont, SymbolLines) {
  using S = std::set<Segment>;
  EXPECT_EQ(WalkList(StrokeGlyphTable[0x00]).segments, (S{{0, -3, 0, 0}, {0, 0, 8, 0}, {0, -3, 8, 0}}));
  EXPECT_EQ(WalkList(StrokeGlyphTable[0x11]).segments, (S{{0, -6, 6, -6}, {6, -6, 6, 0}}));
  EXPECT_EQ(WalkList(StrokeGlyphTable[0x12]).segments,
            (S{{0, 0, 8, 0}, {2, -6, 10, -6}, {2, -6, 2, 0}, {8, -6, 8, 0}}));
  EXPECT_EQ(WalkList(StrokeGlyphTable[0x13]).segments,
            (S{{0, 0, 6, 0}, {6, -6, 6, 0}, {6, -6, 12, -6}, {12, -6, 12, 0}, {12, 0, 18, 0}}));
  EXPECT_EQ(WalkList(StrokeGlyphTable[0x14]).segments, (S{{0, 0, 10, 0}, {6, -2, 10, 0}, {6, 2, 10, 0}}));
  EXPECT_EQ(WalkList(AltSymbolTable[0x16]).segments, (S{{0, 0, 4, 0}, {0, -4, 4, -2}, {0, -4, 4, -6}}));
}

}  // namespace
}  // namespace svga::test
