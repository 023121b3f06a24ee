#include <random>
#include <string>

#include "driver/image.h"
#include "fixture.h"
#include "platform/adapter.h"
#include "seed.h"
#include "text/font8x8.h"
#include "text_fixture.h"

namespace svga::test {
namespace {

std::string Call3(std::string_view name, std::string_view s, int a, int b) {
  return std::string(name) + " \"" + std::string(s) + "\" " + std::to_string(a) + " " + std::to_string(b);
}

std::array<uint8_t, 8> Glyph(unsigned code) {
  std::array<uint8_t, 8> g{};
  for (unsigned k = 0; k < 8; ++k) g[k] = Font8x8[(code - 0x20) * 8 + k];
  return g;
}

TEST(Font8x8, FixedGlyphs) {
  using G = std::array<uint8_t, 8>;
  EXPECT_EQ(Glyph('!'), (G{0x00, 0x10, 0x00, 0x10, 0x10, 0x10, 0x10, 0x10}));
  EXPECT_EQ(Glyph('A'), (G{0x00, 0x82, 0x82, 0xFE, 0x82, 0x82, 0x44, 0x38}));
  EXPECT_EQ(Glyph('_'), (G{0xFF, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Glyph(0x7F), (G{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Glyph(' '), (G{}));
}

// The layout every glyph keeps: the rightmost column is the gap between
// cells, the descender row belongs to the descending characters, capitals
// and digits fill rows 1 to 7, and only the space is blank.
TEST(Font8x8, GlyphsKeepTheLayout) {
  const std::string_view descending = ",;_gjpqy";
  for (unsigned c = 0x20; c < 0x80; ++c) {
    const auto g = Glyph(c);
    SCOPED_TRACE(testing::Message() << "code " << std::hex << c);
    uint8_t all = 0;
    for (uint8_t row : g) all |= row;
    if (c != '_' && c != 0x7F) {
      EXPECT_EQ(all & 0x01, 0) << "ink in the gap column";
    }
    EXPECT_EQ(g[0] != 0, descending.find(static_cast<char>(c)) != std::string_view::npos) << "descender row";
    EXPECT_EQ(all != 0, c != ' ');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      EXPECT_NE(g[1], 0) << "stands on row 1";
      EXPECT_NE(g[7], 0) << "reaches row 7";
    }
    if (c >= 'a' && c <= 'z' && std::string_view("bdfhklijt").find(static_cast<char>(c)) == std::string_view::npos) {
      EXPECT_EQ(g[6] | g[7], 0) << "lower case stays below row 6";
    }
  }
}

TEST(BitmapText, DrawsCellsAtEveryAlignment) {
  for (int x : {8, 9, 13, 15, 16, 1000}) {
    TestPc t;
    t.OpenFullScreen();
    const std::string s = "Ag|~\x7f";
    t.Call("DrawText", {Counted(t, s), x, 300});
    const int drawn = x == 1000 ? 2 : 5;  // the clip window ends at 1023
    EXPECT_EQ(t.Lit(), Cells(s.substr(0, drawn), x, 300)) << Call3("DrawText", s, x, 300);
    EXPECT_EQ(t.Drv().state.curX, x);
    EXPECT_EQ(t.Drv().state.curY, 300);
  }
}

TEST(BitmapText, RasterOpAndColour) {
  TestPc t;
  t.OpenFullScreen();
  for (int x = 100; x < 120; ++x) t.Adapter().SetPixel(x, 95, 2);
  t.Call("SetColor", {7});  // plane mask 08h
  t.Call("DrawText", {Counted(t, "H"), 100, 100});
  EXPECT_EQ(t.PixelAt(100, 95), 0x0A);  // ink ORed onto the background
  EXPECT_EQ(t.PixelAt(101, 95), 0x02);  // background shows through
  EXPECT_EQ(t.PixelAt(100, 99), 0x08);
  t.Call("SetXorMode");
  const auto before = t.Planes();
  t.Call("DrawText", {Counted(t, "xyz"), 101, 200});
  t.Call("DrawText", {Counted(t, "xyz"), 101, 200});
  EXPECT_EQ(t.Planes(), before);
}

struct ClipCase {
  const char* what;
  int xMin, yMin, xMax, yMax;
  int x, y;
  std::string_view text;
  int first, end;  // the characters drawn
};

TEST(BitmapText, ClipTests) {
  const ClipCase cases[] = {
      {"whole string inside", 0, 0, 1023, 767, 40, 40, "ABCD", 0, 4},
      {"starts 20 left of the window", 100, 0, 1023, 767, 80, 40, "ABCDEF", 3, 6},
      {"last column on clipXMax is dropped", 0, 0, 100, 767, 93, 40, "A", 0, 0},
      {"cell ending before clipXMax is drawn", 0, 0, 100, 767, 92, 40, "A", 0, 1},
      {"stops at the first character past clipXMax", 0, 0, 100, 767, 70, 40, "ABCDE", 0, 3},
      {"top row one above the window", 0, 30, 1023, 767, 40, 36, "AB", 0, 0},
      {"top row on clipYMin", 0, 30, 1023, 767, 40, 37, "AB", 0, 2},
      {"bottom row on clipYMax", 0, 0, 1023, 60, 40, 60, "AB", 0, 2},
      {"bottom row below clipYMax", 0, 0, 1023, 60, 40, 61, "AB", 0, 0},
      {"starts right of the window", 0, 0, 100, 767, 101, 40, "AB", 0, 0},
      {"ends exactly at clipXMin", 100, 0, 1023, 767, 84, 40, "AB", 0, 0},
      {"whole string left of the window", 100, 0, 1023, 767, 60, 40, "AB", 0, 0},
  };
  for (const ClipCase& c : cases) {
    TestPc t;
    t.Open();
    t.Call("SetClipWindow", {c.xMin, c.yMin, c.xMax, c.yMax});
    t.Call("SetOrigin", {c.xMin, c.yMin});  // device = world
    t.Call("DrawText", {Counted(t, c.text), c.x, c.y});
    PixelSet want;
    for (int i = c.first; i < c.end; ++i) AddCell(want, static_cast<uint8_t>(c.text[i]), c.x + 8 * i, c.y);
    EXPECT_EQ(t.Lit(), want) << c.what << ": SetClipWindow " << c.xMin << ' ' << c.yMin << ' ' << c.xMax << ' '
                             << c.yMax << ", " << Call3("DrawText", c.text, c.x, c.y);
  }
}

TEST(BitmapText, MapsThroughOriginAndClipMinimum) {
  TestPc t;
  t.Open();
  t.Call("SetClipWindow", {-50, 1000, 500, 1500});
  t.Call("SetOrigin", {20, 30});
  t.Call("DrawText", {Counted(t, "Hi"), -40, 1010});
  EXPECT_EQ(t.Lit(), Cells("Hi", 30, 40));
}

TEST(BitmapText, EmptyCellsAndOverbars) {
  TestPc t;
  t.OpenFullScreen();
  const std::string s =
      "A\x01\x1f\x80\x9f\xa0\xc1"
      "B";
  t.Call("DrawText", {Counted(t, s), 100, 100});
  PixelSet want = Cells("A", 100, 100);
  for (int col = 0; col < 8; ++col) want.insert({140 + col, 91});  // A0h: the bar alone
  AddCell(want, 0xC1, 148, 100);
  AddCell(want, 'B', 156, 100);
  EXPECT_EQ(t.Lit(), want);
}

TEST(BitmapText, OverbarIsNotClipped) {
  TestPc t;
  t.Open();
  t.Call("SetClipWindow", {0, 50, 1023, 767});
  t.Call("SetOrigin", {0, 50});
  t.Call("DrawText", {Counted(t, "\xc1\xc2"), 10, 57});  // top row on clipYMin
  EXPECT_EQ(t.Lit(), Cells("\xc1\xc2", 10, 57));
  EXPECT_TRUE(t.Lit().contains({10, 48}));
}

TEST(BitmapText, GlyphCrossesFromHighToLowWindow) {
  for (int x : {200, 203}) {
    for (int y : {511, 512, 515, 519, 520, 521}) {
      TestPc t;
      t.OpenFullScreen();
      t.Call("DrawText", {Counted(t, "\xff\xc8"), x, y});
      EXPECT_EQ(t.Lit(), Cells("\xff\xc8", x, y)) << Call3("DrawText", "\\xff\\xc8", x, y);
    }
  }
}

TEST(BitmapText, ScaleOtherThanOneMovesAndDrawsNothing) {
  TestPc t;
  t.OpenFullScreen(4);
  t.Call("SetScale", {2});
  t.Call("DrawText", {Counted(t, "AB"), 10, 20});
  EXPECT_EQ(t.Drv().state.curX, 10);
  t.Call("DrawTextRel", {Counted(t, "AB"), 5, 6});
  EXPECT_EQ(t.Drv().state.curX, 15);
  EXPECT_EQ(t.Drv().state.curY, 26);
  t.Call("DrawTextZ", {10, Terminated(t, "AB"), 100, 200});
  EXPECT_EQ(t.Drv().state.curX, 100);
  EXPECT_EQ(t.Drv().text.TextBuffer[0], 0) << "nothing copied";
  t.Call("DrawTextZRel", {10, Terminated(t, "AB"), -1, -2});
  EXPECT_EQ(t.Drv().state.curX, 99);
  EXPECT_EQ(t.Drv().state.curY, 198);
  EXPECT_TRUE(t.Lit().empty());
}

TEST(BitmapText, RelativeFormsAndEmptyString) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("MoveTo", {100, 100});
  t.Call("DrawTextRel", {Counted(t, "Ab"), 10, 20});
  EXPECT_EQ(t.Lit(), Cells("Ab", 110, 120));
  t.Call("DrawText", {Counted(t, ""), 7, 9});
  EXPECT_EQ(t.Drv().state.curX, 7);
  EXPECT_EQ(t.Drv().state.curY, 9);
  t.Call("DrawTextZRel", {5, Terminated(t, "cd"), 103, 211});
  EXPECT_EQ(t.Lit(), [] {
    PixelSet s = Cells("Ab", 110, 120);
    const PixelSet more = Cells("cd", 110, 220);
    s.insert(more.begin(), more.end());
    return s;
  }());
  EXPECT_EQ(t.Drv().state.curX, 110);
  EXPECT_EQ(t.Drv().state.curY, 220);
}

struct CopyCase {
  int maxLength;
  size_t length;  // of the host string
  size_t copied;
};

TEST(BitmapText, NulTerminatedCopyLimits) {
  const CopyCase cases[] = {
      {3, 6, 4},       {300, 400, 255}, {10, 2, 2}, {0, 5, 1},      {254, 300, 255},
      {253, 300, 254}, {-1, 5, 0},      {-2, 5, 0}, {-32768, 5, 0}, {32767, 300, 255},
  };
  for (const CopyCase& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    std::string s;
    for (size_t i = 0; i < c.length; ++i) s.push_back(static_cast<char>('A' + i % 26));
    t.Call("DrawTextZ", {c.maxLength, Terminated(t, s), 0, 700});
    const std::string call = "DrawTextZ " + std::to_string(c.maxLength) + " <" + std::to_string(c.length) +
                             " characters> 0 700";
    const auto& buffer = t.Drv().text.TextBuffer;
    EXPECT_EQ(buffer[0], c.copied) << call;
    EXPECT_EQ(t.Lit(), Cells(s.substr(0, std::min<size_t>(c.copied, 127)), 0, 700)) << call;
  }
}

TEST(BitmapText, CopyKeepsOlderBytesBeyondTheCount) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("DrawTextZ", {20, Terminated(t, "abcdef"), 0, 100});
  t.Call("DrawTextZ", {20, Terminated(t, "XY"), 0, 200});
  const auto& b = t.Drv().text.TextBuffer;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 7), std::string("\x02XYcdef"));
}

TEST(BitmapText, ShowIdentification) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetColor", {12});
  t.Call("MoveTo", {3, 4});
  t.Call("ShowIdentification");
  PixelSet want = Cells(AdapterName, 0, 28);
  const PixelSet version = Cells(VersionLine, 440, 28);  // CR and LF draw nothing
  want.insert(version.begin(), version.end());
  EXPECT_EQ(t.Lit(), want);
  EXPECT_EQ(t.PixelAt(1, 27), 12);  // the bottom of the G
  EXPECT_EQ(t.Drv().state.curX, 3);
  EXPECT_EQ(t.Drv().state.curY, 4);
}

// Cells mapped off the screen through an origin that puts the clip window
// partly beside it: the parts on the screen are drawn, nothing outside the
// screen is written.
TEST(BitmapText, CellsOffTheScreenWriteNothingOutsideIt) {
  struct Case {
    int originX, originY;
    int y;
  };
  const Case cases[] = {
      {1017, 0, 100}, {1020, 0, 100},   {1023, 760, 7},      {1019, 763, 7},    {500, 760, 15},
      {-3, 0, 100},   {-12, 0, 100},    {500, -7, 7},        {500, -4, 7},      {500, 0, 8},
      {500, 0, 7},    {-32768, 0, 100}, {-32768, -32768, 7}, {32767, 32767, 7},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.Open();
    t.Call("SetClipWindow", {0, 0, 32767, 32767});
    t.Call("SetOrigin", {c.originX, c.originY});
    const std::string s = "\xc1W\xff";
    const FarPtr text = Counted(t, s);
    const Untouched outside(t);
    EXPECT_EQ(AuditedCall(t, "DrawText", {text, 0, c.y}), "");
    EXPECT_EQ(t.Lit(), Cells(s, c.originX, static_cast<int16_t>(c.y + c.originY)))
        << "SetOrigin " << c.originX << ' ' << c.originY << ", " << Call3("DrawText", "\\xc1W\\xff", 0, c.y);
    EXPECT_TRUE(outside.Check());
  }
}

// Random strings, positions, clip windows and origins: the screen shows
// exactly the cells that pass the clip tests, and nothing else changes.
TEST(BitmapText, RandomCallsMatchTheCellModel) {
  const uint32_t seed = TestSeed(std::random_device{}());
  std::mt19937 rng(seed);
  SCOPED_TRACE(SeedNote(seed));
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    TestPc t;
    t.Open();
    const int xMin = any(-2000, 900), yMin = any(-2000, 700);
    const int xMax = xMin + any(-10, 1100), yMax = yMin + any(-10, 800);
    const int originX = any(-100, 1100), originY = any(-100, 800);
    t.Call("SetClipWindow", {xMin, yMin, xMax, yMax});
    t.Call("SetOrigin", {originX, originY});
    std::string s;
    for (int n = any(0, 40); n > 0; --n) s.push_back(static_cast<char>(any(0, 255)));
    const int x = xMin + any(-300, 1100), y = yMin + any(-20, 820);
    const FarPtr text = Counted(t, s);
    const Untouched outside(t);
    ASSERT_EQ(AuditedCall(t, "DrawText", {text, x, y}), "");
    PixelSet want;
    const bool whole = !s.empty() && x + 8 * static_cast<int>(s.size()) >= xMin && x <= xMax && y <= yMax &&
                       y - 7 >= yMin;
    for (size_t i = 0; whole && i < s.size(); ++i) {
      const int wx = x + 8 * static_cast<int>(i);
      if (wx < xMin) continue;
      if (wx + 8 > xMax) break;
      AddCell(want, static_cast<uint8_t>(s[i]), wx - xMin + originX, y - yMin + originY);
    }
    ASSERT_EQ(t.Lit(), want) << "SetClipWindow " << xMin << ' ' << yMin << ' ' << xMax << ' ' << yMax << ", SetOrigin "
                             << originX << ' ' << originY << ", DrawText <" << s.size() << " bytes> " << x << ' ' << y;
    ASSERT_TRUE(outside.Check());
  }
}

TEST(BitmapText, StringsAcrossTheEndOfTheWorldRange) {
  TestPc t;
  t.Open();
  t.Call("SetClipWindow", {32000, 0, 32765, 767});
  t.Call("SetOrigin", {0, 0});
  // The last cell that fits starts at 32757; one at 32760 would reach 32767.
  t.Call("DrawText", {Counted(t, std::string(120, 'M')), 32005, 100});
  PixelSet want;
  for (int wx = 32005; wx + 8 <= 32765; wx += 8) AddCell(want, 'M', wx - 32000, 100);
  EXPECT_EQ(t.Lit(), want);
}

}  // namespace
}  // namespace svga::test
