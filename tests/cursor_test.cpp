// The cursor: the arrow over its save-under copy, and the crosshair.
#include "fixture.h"

#include <random>

#include "cursor/cursor.h"
#include "seed.h"

namespace svga::test {
namespace {

constexpr uint32_t kSaveAreaBegin = 0x10000 + 0x80C8;  // B000h:80C8h
constexpr uint32_t kSaveAreaEnd = kSaveAreaBegin + 30;

// The arrow as it looks: W colour 15, B colour 0, '.' unchanged.
const char* const kArrowPicture[15] = {
    "WB......", "WWB.....", "WWWB....", "WWWWB...", "WWWWWB..", "WWWWWWB.", "WWWWWWWB", "WWWWBBBB",
    "WWBWWB..", "WBBWWB..", "B..BWWB.", "...BWWB.", "....BWWB", "....BWWB", "....BBBB",
};

void RandomScreen(TestPc& t, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint32_t a = 0; a < 0x18000; ++a) t.Adapter().SetWord(a, static_cast<uint32_t>(rng()));
}

// Every word of video memory except the cursor's save area.
std::vector<uint32_t> OutsideSaveArea(TestPc& t) {
  std::vector<uint32_t> v = t.Planes();
  std::fill(v.begin() + kSaveAreaBegin, v.begin() + kSaveAreaEnd, 0);
  return v;
}

TEST(ArrowCursor, TableRowsMakeThePicture) {
  for (uint8_t r = 0; r < 15; ++r)
    for (int c = 0; c < 8; ++c) {
      const bool maskBit = ArrowMask[r] & (0x80 >> c), imageBit = ArrowImage[r] & (0x80 >> c);
      const char want = imageBit ? 'W' : !maskBit ? 'B' : '.';
      EXPECT_EQ(kArrowPicture[r][c], want) << "row " << int{r} << " column " << c;
    }
}

// At every bit alignment, and across the step from row 511 to 512: the eight
// columns show the picture over a background of colour 6, the pixels beside
// them keep their value, and hiding it restores the screen.
TEST(ArrowCursor, DrawsThePictureAndHidingRestoresIt) {
  for (const int y : {100, 505}) {
    for (int x = 96; x < 104; ++x) {
      TestPc t;
      t.OpenFullScreen();
      for (int yy = y - 2; yy < y + 18; ++yy)
        for (int xx = x - 10; xx < x + 18; ++xx) t.Adapter().SetPixel(xx, yy, 6);
      const std::vector<uint32_t> before = OutsideSaveArea(t);
      const std::string call = Describe("SetCursor", {1, x, y});
      t.Call("SetCursor", {1, x, y});
      for (int yy = y - 2; yy < y + 18; ++yy)
        for (int xx = x - 10; xx < x + 18; ++xx) {
          const int r = yy - y, c = xx - x;
          const char p = r >= 0 && r < 15 && c >= 0 && c < 8 ? kArrowPicture[r][c] : '.';
          const int want = p == 'W' ? 15 : p == 'B' ? 0 : 6;
          ASSERT_EQ(t.PixelAt(xx, yy), want) << call << ": pixel " << xx << "," << yy;
        }
      EXPECT_EQ(t.Drv().state.cursorShown, 1) << call;
      EXPECT_EQ(t.Drv().cursor.save.bytesPerRow, x % 8 == 0 ? 1 : 2) << call;
      EXPECT_EQ(t.Adapter().GfxRegister(platform::kGfxMode), 0) << call;
      EXPECT_EQ(t.Adapter().GfxRegister(platform::kGfxFunctionSelect), platform::kFunctionOr) << call;
      EXPECT_EQ(t.Adapter().SeqRegister(platform::kSeqMapMask), 0x0F) << call;
      t.Call("SetCursor", {0, x, y});
      EXPECT_EQ(OutsideSaveArea(t), before) << call << ", then hidden";
      EXPECT_EQ(t.Drv().state.cursorShown, 0) << call;
      EXPECT_EQ(t.Drv().colors.videoWindow, kVideoWindowNone) << call;
    }
  }
}

TEST(ArrowCursor, DrawAndEraseRestoreEveryPlaneOnRandomScreens) {
  for (const uint32_t seed : TestSeeds(1, 64)) {
    std::mt19937 rng(seed);
    TestPc t;
    t.OpenFullScreen();
    RandomScreen(t, seed);
    // Every alignment in turn; half of the positions straddle row 512.
    const int x = static_cast<int>(8 * (rng() % 127) + seed % 8);
    const int y = seed % 2 ? 497 + static_cast<int>(rng() % 16) : static_cast<int>(rng() % 767);
    const std::vector<uint32_t> before = OutsideSaveArea(t);
    const std::string call = Describe("SetCursor", {1, x, y});
    t.Call("SetCursor", {1, x, y});
    t.Call("SetCursor", {0, 0, 0});
    ASSERT_EQ(OutsideSaveArea(t), before) << "seed " << seed << ": " << call << ", then hidden";
  }
}

TEST(ArrowCursor, ScreenEdgesDecideRowsAndWhetherItIsDrawn) {
  struct Case {
    int x, y;
    int rows;  // 0: not drawn
    int bytesPerRow;
  };
  const Case cases[] = {
      {1016, 100, 15, 1}, {1017, 100, 0, 0}, {1015, 100, 15, 2}, {0, 752, 15, 1},
      {0, 760, 7, 1},     {3, 766, 1, 2},    {0, 767, 0, 0},     {0, 0, 15, 1},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    const std::string call = Describe("SetCursor", {1, c.x, c.y});
    t.Call("SetCursor", {1, c.x, c.y});
    EXPECT_EQ(t.Drv().state.cursorShown, c.rows != 0 ? 1 : 0) << call;
    int lowest = -1;
    for (const Pixel& p : t.Lit()) lowest = std::max(lowest, p.second);
    EXPECT_EQ(lowest, c.rows == 0 ? -1 : std::min(c.y + c.rows - 1, c.y + 13)) << call;
    if (c.rows != 0) {
      EXPECT_EQ(t.Drv().cursor.save.rows, c.rows) << call;
      EXPECT_EQ(t.Drv().cursor.save.bytesPerRow, c.bytesPerRow) << call;
      EXPECT_EQ(t.Drv().cursor.save.offset, RowOffsetTable[c.y] + c.x / 8) << call;
    }
  }
}

// Only the clip window's left and top edges are tested; the position maps
// through the scale and the origin; a position that maps off the screen to
// the left or above is not drawn.
TEST(ArrowCursor, ClipWindowMappingAndOrigin) {
  struct Case {
    int clipX0, clipY0, clipX1, clipY1, originX, originY, scale, x, y;
    int devX, devY;  // -1: not drawn
  };
  const Case cases[] = {
      {100, 100, 200, 200, 10, 20, 1, 99, 150, -1, -1},
      {100, 100, 200, 200, 10, 20, 1, 150, 99, -1, -1},
      {100, 100, 200, 200, 10, 20, 1, 100, 100, 10, 20},
      {100, 100, 200, 200, 10, 20, 1, 500, 600, 410, 520},  // beyond clipXMax and clipYMax
      {0, 0, 2047, 1535, 0, 0, 2, 201, 100, 100, 50},
      {0, 0, 1023, 767, -4, 0, 1, 0, 100, -1, -1},   // would start left of the screen
      {0, 0, 1023, 767, -4, 0, 1, 0, 700, -1, -1},   // ... and wrap into off-screen memory
      {0, 0, 1023, 767, 0, -20, 1, 50, 10, -1, -1},  // would start above it
      {0, 0, 1023, 767, 0, 0, 1, 32767, 100, -1, -1},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.Open(4);
    t.Call("SetClipWindow", {c.clipX0, c.clipY0, c.clipX1, c.clipY1});
    t.Call("SetOrigin", {c.originX, c.originY});
    t.Call("SetScale", {c.scale});
    const std::vector<uint32_t> before = t.Planes();
    const std::string call = Describe("SetCursor", {1, c.x, c.y});
    t.Call("SetCursor", {1, c.x, c.y});
    if (c.devX < 0) {
      EXPECT_EQ(t.Drv().state.cursorShown, 0) << call;
      EXPECT_EQ(t.Planes(), before) << call;
      continue;
    }
    EXPECT_EQ(t.Drv().state.cursorShown, 1) << call;
    EXPECT_EQ(t.PixelAt(c.devX, c.devY), 15) << call;
    EXPECT_EQ(t.PixelAt(c.devX + 1, c.devY), 0) << call;
    EXPECT_EQ(t.Drv().cursor.save.row, c.devY) << call;
    // The arrow kind does not record its position.
    EXPECT_EQ(t.Drv().state.cursorX, 0) << call;
    EXPECT_EQ(t.Drv().state.cursorY, 0) << call;
  }
}

// Showing again erases first: twice at one place leaves one cursor, and a
// move leaves only the new one.
TEST(ArrowCursor, ShowingAgainErasesTheOldCursorFirst) {
  TestPc t, only;
  for (TestPc* p : {&t, &only}) {
    p->OpenFullScreen();
    RandomScreen(*p, 5);
  }
  const std::vector<uint32_t> before = t.Planes();
  t.Call("SetCursor", {1, 300, 200});
  const std::vector<uint32_t> once = OutsideSaveArea(t);
  t.Call("SetCursor", {1, 300, 200});
  EXPECT_EQ(OutsideSaveArea(t), once);
  t.Call("SetCursor", {1, 613, 507});
  only.Call("SetCursor", {1, 613, 507});
  EXPECT_EQ(t.Planes(), only.Planes());
  t.Call("SetCursor", {0, 613, 507});
  std::vector<uint32_t> want = before;
  std::fill(want.begin() + kSaveAreaBegin, want.begin() + kSaveAreaEnd, 0);
  EXPECT_EQ(OutsideSaveArea(t), want);
}

// The low byte of `show` counts; a failed position leaves the cursor
// hidden, so the next call has nothing to erase.
TEST(ArrowCursor, ShowFlagLowByteAndFailedPositions) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetCursor", {0x0100, 50, 50});
  EXPECT_EQ(t.Drv().state.cursorShown, 0);
  EXPECT_TRUE(t.Lit().empty());
  t.Call("SetCursor", {0x0001, 50, 50});
  EXPECT_EQ(t.Drv().state.cursorShown, 1);
  t.Call("SetCursor", {1, 1020, 50});
  EXPECT_EQ(t.Drv().state.cursorShown, 0);
  EXPECT_TRUE(t.Lit().empty());
}

PixelSet Crosshair(int x, int y, int size) {
  PixelSet s;
  for (int k = -size; k <= size; ++k) {
    if (k == 0) continue;  // the centre is inverted twice
    s.insert({x + k, y});
    s.insert({x, y + k});
  }
  return s;
}

TEST(Crosshair, TwoInvertedArmsWithTheCentreKept) {
  TestPc t;
  t.OpenFullScreen();
  t.Adapter().SetPixel(100, 100, 9);
  t.Adapter().SetPixel(95, 100, 5);
  t.Call("SetCursorStyle", {1, 10});
  t.Call("SetCursor", {1, 100, 100});
  PixelSet want = Crosshair(100, 100, 10);
  want.insert({100, 100});
  EXPECT_EQ(t.Lit(), want);
  EXPECT_EQ(t.PixelAt(100, 100), 9);
  EXPECT_EQ(t.PixelAt(95, 100), 10);
  EXPECT_EQ(t.PixelAt(110, 100), 15);
  EXPECT_EQ(t.PixelAt(100, 90), 15);
  EXPECT_EQ(t.Drv().state.cursorShown, 1);
  EXPECT_EQ(t.Drv().state.cursorX, 100);
  EXPECT_EQ(t.Drv().state.cursorY, 100);
  // Hiding inverts the arms again and keeps the position.
  t.Call("SetCursor", {0, 300, 300});
  EXPECT_EQ(t.Lit(), (PixelSet{{100, 100}, {95, 100}}));
  EXPECT_EQ(t.PixelAt(95, 100), 5);
  EXPECT_EQ(t.Drv().state.cursorShown, 0);
  EXPECT_EQ(t.Drv().state.cursorX, 100);
  EXPECT_EQ(t.Drv().state.cursorY, 100);
}

TEST(Crosshair, MovingLeavesOnlyTheNewOne) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetCursorStyle", {1, 4});
  t.Call("SetCursor", {1, 50, 60});
  t.Call("SetCursor", {1, 700, 600});
  EXPECT_EQ(t.Lit(), Crosshair(700, 600, 4));
  t.Call("SetCursor", {1, 700, 600});
  EXPECT_EQ(t.Lit(), Crosshair(700, 600, 4));
}

// Size 0 or negative, or a crosshair wholly outside the clip window, draws
// nothing but counts as shown; hiding it draws nothing either.
TEST(Crosshair, EmptyOrHiddenCrosshairsStillCountAsShown) {
  struct Case {
    int size, x, y;
  };
  for (const Case c : {Case{0, 100, 100}, Case{-5, 100, 100}, Case{10, 2000, 100}, Case{10, 100, -50}}) {
    TestPc t;
    t.OpenFullScreen();
    const std::string call = Describe("SetCursorStyle", {1, c.size}) + ", " + Describe("SetCursor", {1, c.x, c.y});
    t.Call("SetCursorStyle", {1, c.size});
    t.Call("SetCursor", {1, c.x, c.y});
    EXPECT_TRUE(t.Lit().empty()) << call;
    EXPECT_EQ(t.Drv().state.cursorShown, 1) << call;
    t.Call("SetCursor", {0, 0, 0});
    EXPECT_TRUE(t.Lit().empty()) << call;
  }
}

// The style change hides the cursor with the old kind and size; the next
// SetCursor shows the new one. Only the low byte of the kind is kept.
TEST(CursorStyle, ChangeHidesTheCursorWithTheOldKind) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetCursor", {1, 200, 200});
  EXPECT_FALSE(t.Lit().empty());
  t.Call("SetCursorStyle", {1, 20});
  EXPECT_TRUE(t.Lit().empty());
  EXPECT_EQ(t.Drv().state.cursorShown, 0);
  t.Call("SetCursor", {1, 300, 300});
  EXPECT_EQ(t.Lit(), Crosshair(300, 300, 20));
  t.Call("SetCursorStyle", {0x0100, 3});
  EXPECT_TRUE(t.Lit().empty());
  EXPECT_EQ(t.Drv().state.cursorKind, 0);
  EXPECT_EQ(t.Drv().state.cursorSize, 3);
  t.Call("SetCursor", {1, 300, 300});
  EXPECT_EQ(t.PixelAt(300, 300), 15);
  EXPECT_EQ(t.PixelAt(301, 300), 0);
  EXPECT_EQ(t.PixelAt(300, 301), 15);
}

}  // namespace
}  // namespace svga::test
