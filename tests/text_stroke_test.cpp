#include <functional>
#include <random>
#include <string>

#include "fixture.h"
#include "seed.h"
#include "text/stroke_font.h"
#include "text_fixture.h"

namespace svga::test {
namespace {

struct View {
  int xMin = 0, yMin = 0, xMax = 1023, yMax = 767;
  int originX = 0, originY = 0;
  int scale = 1;
};

void OpenView(TestPc& t, const View& v) {
  EXPECT_EQ(t.Open(8), 0);
  t.Call("SetClipWindow", {v.xMin, v.yMin, v.xMax, v.yMax});
  t.Call("SetOrigin", {v.originX, v.originY});
  t.Call("SetScale", {v.scale});
}

int16_t Wrap(int v) { return static_cast<int16_t>(v); }

// What a stroke string should draw, made with the host's own MoveTo and
// DrawLineRel calls: the glyph steps times |size|, the pitch for negative
// sizes, the bar before a barred glyph, the alternate list for the first
// character when asked.
void Replay(TestPc& t, std::string_view s, int x, int y, int size, bool alt = false) {
  if (s.empty() || size == 0) return;
  const int m = size < 0 ? -size : size;
  const int stepX = size < 0 ? -8 * m : 0, stepY = size < 0 ? 10 * m : 0;
  int px = Wrap(x - stepX), py = Wrap(y - stepY);
  for (size_t i = 0; i < s.size(); ++i) {
    px = Wrap(px + stepX);
    py = Wrap(py + stepY);
    const auto code = static_cast<uint8_t>(s[i]);
    if (code & 0x80) {
      t.Call("MoveTo", {px, Wrap(py - 8 * m)});
      t.Call("DrawLineRel", {Wrap(8 * m), 0});
    }
    const unsigned g = code & 0x7F;
    uint16_t at = i == 0 && alt && g < 0x20 ? AltSymbolTable[g] : StrokeGlyphTable[g];
    for (; StrokeData[at] != kStrokeEnd; ++at) {
      const StrokeStepFields f = DecodeStrokeStep(StrokeData[at]);
      if (f.pen) {
        t.Call("MoveTo", {px, py});
        t.Call("DrawLineRel", {Wrap(f.dx * m), Wrap(f.dy * m)});
      }
      px = Wrap(px + f.dx * m);
      py = Wrap(py + f.dy * m);
    }
  }
}

std::string Words(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    char buf[8];
    std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F && c != '"' ? "%c" : "\\x%02x",
                  static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += buf;
  }
  return out + "\"";
}

struct StrokeCase {
  const char* what;
  View view;
  std::string_view text;
  int x, y, size;
};

// DrawTextDir and DrawStrokeText through the stroke font against the same
// strokes made line by line.
TEST(StrokeText, DrawsTheGlyphStepsScaled) {
  const StrokeCase cases[] = {
      {"size 2", {}, "AL_7q", 100, 100, 2},
      {"size 3 with bars", {}, "\xc1x\xff", 200, 300, 3},
      {"size 1 at scale 2", {0, 0, 2047, 1535, 0, 0, 2}, "Hello", 100, 100, 1},
      {"size 5 at scale 3", {0, 0, 3071, 2303, 0, 0, 3}, "W0", 300, 900, 5},
      {"stacked, size -1", {}, "ab", 500, 100, -1},
      {"stacked, size -3", {}, "T\xe9Z", 40, 60, -3},
      {"symbols in a row", {}, std::string_view("\x00\x04\x0c\x14k", 5), 20, 400, 2},
      {"clipped in part", {100, 100, 300, 200, 100, 100, 1}, "MMMMMMMM", 80, 150, 4},
      {"clip window shifted by the origin", {-500, -500, 500, 200, 10, 20, 1}, "g\x7f", -450, -400, 6},
      {"unused codes advance", {}, "\x16\x1fZ", 0, 600, 2},
      {"a large size, clipped", {}, "N#", 100, 700, 400},
  };
  for (const StrokeCase& c : cases) {
    for (const char* entry : {"DrawTextDir", "DrawStrokeText"}) {
      TestPc t, want;
      OpenView(t, c.view);
      OpenView(want, c.view);
      const FarPtr text = Counted(t, c.text);
      const std::string call = std::string(entry) + " " + Words(c.text) + " " + std::to_string(c.x) + " " +
                               std::to_string(c.y) + " " + std::to_string(c.size);
      if (entry[4] == 'T') {
        t.Call(entry, {text, c.x, c.y, c.size});
      } else {
        t.Call("MoveTo", {c.x - 7, c.y + 9});
        t.Call(entry, {text, 7, -9, c.size});
      }
      Replay(want, c.text, c.x, c.y, c.size);
      EXPECT_EQ(t.Planes(), want.Planes()) << c.what << ": " << call;
      EXPECT_EQ(t.Drv().state.curX, c.x) << call;
      EXPECT_EQ(t.Drv().state.curY, c.y) << call;
    }
  }
}

PixelSet Line(int x0, int y0, int x1, int y1) {
  PixelSet s;
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) s.insert({x, y});
  return s;
}

PixelSet Union(std::initializer_list<PixelSet> sets) {
  PixelSet u;
  for (const PixelSet& s : sets) u.insert(s.begin(), s.end());
  return u;
}

PixelSet CapitalL(int x, int y, int m) { return Union({Line(x, y - 7 * m, x, y), Line(x, y, x + 4 * m, y)}); }

TEST(StrokeText, GeometryInPixels) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("DrawTextDir", {Counted(t, "LL"), 100, 50, 2});
  EXPECT_EQ(t.Lit(), Union({CapitalL(100, 50, 2), CapitalL(116, 50, 2)})) << "size 2: 14 high, next at +16";

  TestPc v;
  v.OpenFullScreen();
  v.Call("DrawTextDir", {Counted(v, "LLL"), 100, 50, -2});
  EXPECT_EQ(v.Lit(), Union({CapitalL(100, 50, 2), CapitalL(100, 70, 2), CapitalL(100, 90, 2)}))
      << "size -2: 20 apart, left edges at x 100";
  EXPECT_EQ(v.Drv().state.curX, 100);
  EXPECT_EQ(v.Drv().state.curY, 50);

  TestPc b;
  b.OpenFullScreen();
  b.Call("DrawTextDir", {Counted(b, "\xa0\xa0"), 300, 400, 3});  // bars over spaces
  EXPECT_EQ(b.Lit(), Union({Line(300, 376, 324, 376), Line(324, 376, 348, 376)})) << "24 long, 24 above";
}

// Which font draws: the bitmap font only for size 1 at scale 1, and never
// for a lone character from 00h to 20h.
TEST(StrokeText, FontChoice) {
  struct Case {
    std::string_view text;
    int size, scale;
    bool bitmap;
  };
  const Case cases[] = {
      {"AB", 1, 1, true},   {"\x0a", 1, 1, false},    {" ", 1, 1, false},
      {"\xa0", 1, 1, true}, {"A", 1, 1, true},        {"AB", 1, 2, false},
      {"AB", 2, 1, false},  {"AB", -1, 1, false},     {std::string_view("\x00", 1), 1, 1, false},
      {"\x21", 1, 1, true}, {"\x0a\x0a", 1, 1, true},
  };
  for (const Case& c : cases) {
    for (const char* entry : {"DrawTextDir", "DrawStrokeText"}) {
      const View view{0, 0, 1023 * c.scale, 767 * c.scale, 0, 0, c.scale};
      TestPc t, want;
      OpenView(t, view);
      OpenView(want, view);
      if (entry[4] == 'T') {
        t.Call(entry, {Counted(t, c.text), 200, 300, c.size});
      } else {
        t.Call("MoveTo", {190, 280});
        t.Call(entry, {Counted(t, c.text), 10, 20, c.size});
      }
      if (c.bitmap) {
        want.Call("DrawText", {Counted(want, c.text), 200, 300});
      } else {
        Replay(want, c.text, 200, 300, c.size);
      }
      EXPECT_EQ(t.Planes(), want.Planes()) << entry << ' ' << Words(c.text) << " size " << c.size << " at scale "
                                           << c.scale << (c.bitmap ? ": bitmap font" : ": stroke font");
      EXPECT_EQ(t.Drv().state.curX, 200);
      EXPECT_EQ(t.Drv().state.curY, 300);
    }
  }
}

FarPtr Escape(TestPc& t) { return t.Bytes({0x00, 0xFF}); }

TEST(StrokeText, EscapeSelectsTheAlternateSetForOneCharacter) {
  struct Case {
    const char* what;
    std::string_view text;
    int size;
    bool alt;  // drawn from the alternate set
    bool bitmap;
  };
  const Case cases[] = {
      {"less-or-equal at size 2", "\x16", 2, true, false},
      {"lone control code at size 1", "\x0a", 1, true, false},
      {"two letters at size 1: bitmap font", "AB", 1, false, true},
      {"a letter first: main set", "A\x0a", 3, false, false},
      {"a symbol first, then the main set", "\x0a\x0a\x09", 2, true, false},
      {"a barred symbol", "\x8b", 2, true, false},
      {"vertical", "\x13\x13", -2, true, false},
  };
  for (const Case& c : cases) {
    TestPc t, want;
    t.OpenFullScreen();
    want.OpenFullScreen();
    t.Call("MoveTo", {5, 6});
    t.Call("DrawTextDir", {Escape(t), 111, 222, 7});
    EXPECT_EQ(t.Drv().text.altSymbolPending, 1);
    EXPECT_EQ(t.Drv().state.curX, 5) << "the escape leaves the position";
    EXPECT_EQ(t.Drv().state.curY, 6);
    EXPECT_TRUE(t.Lit().empty());
    t.Call("DrawTextDir", {Counted(t, c.text), 400, 300, c.size});
    if (c.bitmap) {
      want.Call("DrawText", {Counted(want, c.text), 400, 300});
    } else {
      Replay(want, c.text, 400, 300, c.size, c.alt);
    }
    EXPECT_EQ(t.Planes(), want.Planes()) << c.what << ": DrawTextDir bytes:00,FF 111 222 7, DrawTextDir "
                                         << Words(c.text) << " 400 300 " << c.size;
    EXPECT_EQ(t.Drv().text.altSymbolPending, 0) << c.what;
  }
}

TEST(StrokeText, LifeOfTheEscapeFlag) {
  // The bitmap entries neither use nor clear it.
  {
    TestPc t, want;
    t.OpenFullScreen();
    want.OpenFullScreen();
    t.Call("DrawTextDir", {Escape(t), 0, 0, 1});
    t.Call("DrawText", {Counted(t, "ab"), 10, 100});
    t.Call("DrawTextRel", {Counted(t, "cd"), 0, 10});
    t.Call("DrawTextZ", {5, Terminated(t, "ef"), 10, 130});
    t.Call("DrawTextZRel", {5, Terminated(t, "gh"), 0, 10});
    EXPECT_EQ(t.Drv().text.altSymbolPending, 1);
    t.Call("DrawTextDir", {Counted(t, "\x0a"), 300, 300, 1});
    want.Call("DrawText", {Counted(want, "ab"), 10, 100});
    want.Call("DrawText", {Counted(want, "cd"), 10, 110});
    want.Call("DrawText", {Counted(want, "ef"), 10, 130});
    want.Call("DrawText", {Counted(want, "gh"), 10, 140});
    Replay(want, "\x0a", 300, 300, 1, true);
    EXPECT_EQ(t.Planes(), want.Planes());
  }
  // Every other call of DrawTextDir, DrawStrokeText and their forms clears
  // it, whether it draws or not.
  struct Clearing {
    const char* what;
    std::function<void(TestPc&)> call;
  };
  const Clearing clearing[] = {
      {"DrawTextDir size 0",
       [](TestPc& t) {
         t.Call("DrawTextDir", {Counted(t, "A"), 7, 8, 0});
       }},
      {"DrawTextDir count 0",
       [](TestPc& t) {
         t.Call("DrawTextDir", {Counted(t, ""), 7, 8, 3});
       }},
      {"DrawTextDir outside the clip window",
       [](TestPc& t) {
         t.Call("DrawTextDir", {Counted(t, "A"), 7, 8000, 3});
       }},
      {"DrawStrokeText bitmap",
       [](TestPc& t) {
         t.Call("DrawStrokeText", {Counted(t, "AB"), 7, 8, 1});
       }},
      {"DrawStrokeText with the escape's bytes",
       [](TestPc& t) {
         t.Call("DrawStrokeText", {Escape(t), 7, 8, 1});
       }},
      {"DrawTextDirZ empty",
       [](TestPc& t) {
         t.Call("DrawTextDirZ", {10, Terminated(t, ""), 7, 8, 2});
       }},
      {"DrawTextDirZRel",
       [](TestPc& t) {
         t.Call("DrawTextDirZRel", {10, Terminated(t, "Q"), 7, 8, 2});
       }},
  };
  for (const Clearing& c : clearing) {
    TestPc t;
    t.OpenFullScreen();
    t.Call("DrawTextDir", {Escape(t), 0, 0, 1});
    c.call(t);
    EXPECT_EQ(t.Drv().text.altSymbolPending, 0) << c.what;
  }
}

// A copy that leaves FFh behind the count is still no escape: the
// NUL-terminated forms pass on only what they copied.
TEST(StrokeText, CopiedEmptyStringIsNoEscape) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("DrawTextDirZ", {10, Terminated(t, "\xff\xff"), 100, 100, 2});
  const auto before = t.Planes();
  t.Call("DrawTextDirZ", {10, Terminated(t, ""), 200, 210, 2});
  EXPECT_EQ(t.Drv().text.TextBuffer[0], 0);
  EXPECT_EQ(t.Drv().text.TextBuffer[1], 0xFF);
  EXPECT_EQ(t.Drv().text.altSymbolPending, 0);
  EXPECT_EQ(t.Drv().state.curX, 200);
  EXPECT_EQ(t.Drv().state.curY, 210);
  EXPECT_EQ(t.Planes(), before);
}

TEST(StrokeText, NulTerminatedForms) {
  struct Case {
    const char* what;
    View view;
    int maxLength;
    std::string_view text;
    std::string_view drawn;
    int size;
  };
  const Case cases[] = {
      {"scale 4, size 1: stroke font in world units", {0, 0, 4095, 3071, 0, 0, 4}, 20, "Wide", "Wide", 1},
      {"scale 1, size 1: bitmap font", {}, 20, "Wide", "Wide", 1},
      {"copy limit", {}, 2, "abcdef", "abc", 3},
      {"negative maxLength", {}, -5, "abcdef", "", 3},
      {"vertical", {}, 30, "xyz", "xyz", -2},
  };
  for (const Case& c : cases) {
    for (bool relative : {false, true}) {
      TestPc t, want;
      OpenView(t, c.view);
      OpenView(want, c.view);
      if (relative) {
        t.Call("MoveTo", {300, 200});
        t.Call("DrawTextDirZRel", {c.maxLength, Terminated(t, c.text), 100, 200, c.size});
      } else {
        t.Call("DrawTextDirZ", {c.maxLength, Terminated(t, c.text), 400, 400, c.size});
      }
      if (c.size == 1 && c.view.scale == 1) {
        want.Call("DrawText", {Counted(want, c.drawn), 400, 400});
      } else {
        Replay(want, c.drawn, 400, 400, c.size);
      }
      EXPECT_EQ(t.Planes(), want.Planes()) << c.what << (relative ? " (relative)" : "");
      EXPECT_EQ(t.Drv().state.curX, 400);
      EXPECT_EQ(t.Drv().state.curY, 400);
    }
  }
}

// Sizes and positions anywhere, random strings: nothing outside the screen
// is written and the position comes back to the start.
TEST(StrokeText, AnySizeAndPositionIsSafe) {
  const uint32_t seed = TestSeed(std::random_device{}());
  std::mt19937 rng(seed);
  SCOPED_TRACE(SeedNote(seed));
  const int sizes[] = {32767, -32768, -32767, 4096, -4096, 1261, 3277, -3277, 255, -1, 1, 0};
  for (int round = 0; round < 24; ++round) {
    TestPc t;
    t.Open(8);
    const int xMin = static_cast<int16_t>(rng()), yMin = static_cast<int16_t>(rng());
    t.Call("SetClipWindow", {xMin, yMin, Wrap(xMin + 1023), Wrap(yMin + 767)});
    t.Call("SetScale", {round % 3 == 0 ? 8 : 1});
    std::string s;
    for (int n = static_cast<int>(rng() % 20); n > 0; --n) s.push_back(static_cast<char>(rng()));
    const int size = round < 12 ? sizes[round] : static_cast<int16_t>(rng());
    const int x = static_cast<int16_t>(rng()), y = static_cast<int16_t>(rng());
    const FarPtr text = Counted(t, s);
    const Untouched outside(t);
    ASSERT_EQ(AuditedCall(t, "DrawTextDir", {text, x, y, size}), "");
    ASSERT_TRUE(outside.Check()) << "DrawTextDir " << Words(s) << ' ' << x << ' ' << y << ' ' << size;
    EXPECT_EQ(t.Drv().state.curX, x);
    EXPECT_EQ(t.Drv().state.curY, y);
  }
}

}  // namespace
}  // namespace svga::test
