// Monochrome bitmaps: placement, clipping, the transforms and their bounds.
#include "fixture.h"
#include "hostile.h"

#include <random>

#include "bitmaps/bitmap.h"
#include "seed.h"

namespace svga::test {
namespace {

using Picture = std::vector<std::string>;  // rows of '#' (ink) and '.'

int WidthOf(const Picture& p) { return p.empty() ? 0 : static_cast<int>(p[0].size()); }

// The host's form: rows top to bottom, bit 7 the leftmost pixel.
std::vector<uint8_t> Pack(const Picture& p) {
  const int bytes = (WidthOf(p) + 7) / 8;
  std::vector<uint8_t> out(p.size() * bytes, 0);
  for (size_t r = 0; r < p.size(); ++r)
    for (size_t c = 0; c < p[r].size(); ++c)
      if (p[r][c] == '#') out[r * bytes + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  return out;
}

PixelSet InkAt(const Picture& p, int x, int y) {
  PixelSet s;
  for (size_t r = 0; r < p.size(); ++r)
    for (size_t c = 0; c < p[r].size(); ++c)
      if (p[r][c] == '#') s.insert({x + static_cast<int>(c), y + static_cast<int>(r)});
  return s;
}

std::string Show(const PixelSet& s) {
  std::ostringstream o;
  for (const Pixel& p : s) o << " (" << p.first << "," << p.second << ")";
  return o.str();
}

// DrawBitmap of an untransformed picture from the current position (0, 0).
void Draw(TestPc& t, const Picture& p, int dx, int dy) {
  const int bytes = (WidthOf(p) + 7) / 8;
  const int height = static_cast<int>(p.size());
  t.Call("MoveTo", {0, 0});
  t.Call("DrawBitmap", {t.Bytes(Pack(p)), height, bytes, dx, dy, WidthOf(p) - 1, height - 1, 0});
}

const Picture kTwoBytes = {
    "#..#...##......#",
    ".##.#.#..#.#.##.",
    "###.....#######.",
};

TEST(DrawBitmap, EveryBitAlignmentDrawsTheInkInTheCurrentColour) {
  for (int x = 40; x < 48; ++x) {
    TestPc t;
    t.OpenFullScreen();
    t.Call("SetColor", {5});
    Draw(t, kTwoBytes, x, 30);
    EXPECT_EQ(t.Lit(), InkAt(kTwoBytes, x, 30)) << "x " << x;
    EXPECT_EQ(t.PixelAt(x, 30), 5);
    EXPECT_EQ(t.Pc().cpu.sp, platform::kStackTop);
  }
}

TEST(DrawBitmap, ZeroBitsAreTransparentUnderOrAndXor) {
  TestPc t;
  t.OpenFullScreen();
  for (int x = 40; x < 60; ++x) t.Adapter().SetPixel(x, 30, 2);
  t.Call("SetColor", {5});
  Draw(t, {"#.#....."}, 43, 30);
  EXPECT_EQ(t.PixelAt(43, 30), 7);
  EXPECT_EQ(t.PixelAt(44, 30), 2);
  EXPECT_EQ(t.PixelAt(45, 30), 7);
  t.Call("SetXorMode");
  Draw(t, {"#.#....."}, 43, 30);
  EXPECT_EQ(t.PixelAt(43, 30), 2);
  EXPECT_EQ(t.PixelAt(44, 30), 2);
}

TEST(DrawBitmap, ClippingAtTheWindowEdges) {
  const Picture tall = {"########", "#......#", "#.####.#", "#.#..#.#", "#.#..#.#",
                        "#.####.#", "#......#", "########", "##....##", "#.#..#.#"};
  struct Case {
    const char* what;
    int clipX0, clipY0, clipX1, clipY1, scale, dx, dy;
    Picture picture;
    // The expected ink: the picture's pixels (c, r) in the kept columns and
    // rows, at device (x + c, y + r).
    int x, y, firstColumn, lastColumn, firstRow, lastRow;
  };
  const Case cases[] = {
      // A byte partly left of the window is dropped whole, visible pixels
      // included; the second byte lands at column 5.
      {"left cut", 0, 0, 1023, 767, 1, -3, 20, kTwoBytes, -3, 20, 8, 15, 0, 2},
      // A byte partly right of the window is dropped whole as well.
      {"right cut", 0, 0, 100, 767, 1, 90, 20, kTwoBytes, 90, 20, 0, 7, 0, 2},
      // Rows are cut exactly, at the bottom and the top.
      {"bottom cut", 0, 0, 1023, 104, 1, 10, 100, tall, 10, 100, 0, 7, 0, 4},
      {"top cut", 0, 50, 1023, 767, 1, 10, 47, tall, 10, -3, 0, 7, 3, 9},
      // The right edge on the window's left edge: it passes the reject test
      // but every byte is cut.
      {"right edge on clipXMin", 16, 0, 1023, 767, 1, 0, 20, kTwoBytes, 0, 0, 0, -1, 0, 0},
      {"wholly left", 16, 0, 1023, 767, 1, -1, 20, kTwoBytes, 0, 0, 0, -1, 0, 0},
      {"wholly below", 0, 0, 1023, 100, 1, 10, 101, kTwoBytes, 0, 0, 0, -1, 0, 0},
      // At scale 4 the two bytes count as 64 world units, and are drawn 16
      // pixels wide at device column 40 / 4.
      {"scale 4", 0, 0, 4095, 3071, 4, 40, 80, kTwoBytes, 10, 20, 0, 15, 0, 2},
      // 64 world units from x = 40 reach 103, past clipXMax 90: the excess of
      // 13 units rounds up to 4 pixels and so cuts the second byte.
      {"scale 4 right cut", 0, 0, 90, 3071, 4, 40, 80, kTwoBytes, 10, 20, 0, 7, 0, 2},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.Open(8);
    t.Call("SetClipWindow", {c.clipX0, c.clipY0, c.clipX1, c.clipY1});
    t.Call("SetOrigin", {0, 0});
    t.Call("SetScale", {c.scale});
    Draw(t, c.picture, c.dx, c.dy);
    PixelSet want;
    for (const Pixel& p : InkAt(c.picture, 0, 0))
      if (p.first >= c.firstColumn && p.first <= c.lastColumn && p.second >= c.firstRow && p.second <= c.lastRow)
        want.insert({c.x + p.first, c.y + p.second});
    EXPECT_EQ(t.Lit(), want) << c.what << ": lit" << Show(t.Lit());
    EXPECT_EQ(t.Drv().state.curX, c.dx) << c.what;
    EXPECT_EQ(t.Drv().state.curY, c.dy) << c.what;
  }
}

TEST(DrawBitmap, PositionMovesEvenWhenNothingIsDrawn) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("MoveTo", {2000, 10});
  t.Call("DrawBitmap", {t.Bytes(Pack(kTwoBytes)), 3, 2, 5, -7, 15, 2, 0});
  EXPECT_EQ(t.Drv().state.curX, 2005);
  EXPECT_EQ(t.Drv().state.curY, 3);
  EXPECT_TRUE(t.Lit().empty());
}

TEST(DrawBitmap, RowsRunOnFromTheLowWindowIntoTheHighOne) {
  TestPc t;
  t.OpenFullScreen();
  Picture p(10, "#.......#......#");
  p[3] = "################";
  Draw(t, p, 500, 508);
  EXPECT_EQ(t.Lit(), InkAt(p, 500, 508));
}

// The hand-worked images of one asymmetric picture under every transform
// code, drawn at (100, 50).
TEST(TransformBitmap, EveryCodeOnAnAsymmetricPicture) {
  const Picture source = {"###.", "#...", "##.."};
  const Picture asStored = source;
  const Picture turnLeft = {"...", "#..", "#.#", "###"};
  const Picture halfTurn = {"..##", "...#", ".###"};
  const Picture turnRight = {"###", "#.#", "..#", "..."};
  const Picture mirrored = {".###", "...#", "..##"};
  const Picture mirroredLeft = {"###", "#.#", "#..", "..."};
  const Picture upsideDown = {"##..", "#...", "###."};
  const Picture mirroredRight = {"...", "..#", "#.#", "###"};
  struct Case {
    uint16_t code;
    const Picture* want;
  };
  const Case cases[] = {
      {0, &asStored},     {1, &turnLeft},     {2, &halfTurn},        {3, &turnRight},     {4, &mirrored},
      {5, &mirroredLeft}, {6, &upsideDown},   {7, &mirroredRight},   {8, &halfTurn},      {9, &halfTurn},
      {0x0B, &halfTurn},  {0x0C, &mirrored},  {0x0D, &mirroredLeft}, {0x0E, &upsideDown}, {0xFF, &mirroredRight},
      {0x100, &asStored}, {0x101, &turnLeft}, {0xFF03, &turnRight},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    const bool quarter = WidthOf(*c.want) != WidthOf(source);
    const int widthBytes = quarter ? 2 / 8 + 1 : 3 / 8 + 1;
    const int height = quarter ? 4 : 3;
    t.Call("MoveTo", {100, 50});
    t.Call("DrawBitmap", {t.Bytes(Pack(source)), height, widthBytes, 0, 0, 3, 2, c.code});
    EXPECT_EQ(t.Lit(), InkAt(*c.want, 100, 50)) << Describe("DrawBitmap", {height, widthBytes, 0, 0, 3, 2, c.code});
  }
}

// The transforms by another route: mirroring left to right and turning a
// grid, against the driver's flips and bit placement, on random pictures of
// several sizes, at every bit alignment.
Picture TurnLeft(const Picture& p) {
  const int w = WidthOf(p), h = static_cast<int>(p.size());
  Picture out(w, std::string(h, '.'));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) out[w - 1 - c][r] = p[r][c];
  return out;
}
Picture MirrorLeftRight(Picture p) {
  for (std::string& row : p) std::reverse(row.begin(), row.end());
  return p;
}
Picture Reference(const Picture& p, uint16_t transform) {
  unsigned code = transform & 0xFF;
  if (code > 7) code = (code & 4) ? 4 + (code & 3) : 2;
  Picture out = (code & 4) ? MirrorLeftRight(p) : p;
  for (unsigned turns = code & 3; turns > 0; --turns) out = TurnLeft(out);
  return out;
}

TEST(TransformBitmap, MatchesMirrorAndTurnsOnRandomPictures) {
  for (const uint32_t seed : TestSeeds(1, 30)) {
    std::mt19937 rng(seed);
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 30);
    Picture source(h, std::string(w, '.'));
    for (std::string& row : source)
      for (char& ch : row) ch = rng() % 3 == 0 ? '#' : '.';
    const auto code = static_cast<uint16_t>(rng() % 16 | (rng() % 2 ? (rng() % 256) << 8 : 0));
    const Picture want = Reference(source, code);
    const int x = 200 + static_cast<int>(rng() % 8), y = 400 + static_cast<int>(rng() % 200);
    TestPc t;
    t.OpenFullScreen();
    // The ScratchBuffer holds leftovers of earlier calls.
    for (uint16_t i = 0; i < kScratchBytes; ++i) t.Pc().bus.Write8(t.Drv().display.ScratchBuffer.seg, i, 0xA5);
    const int widthBytes = (WidthOf(want) + 7) / 8, height = static_cast<int>(want.size());
    t.Call("MoveTo", {x, y});
    const std::string call = Describe("DrawBitmap", {height, widthBytes, 0, 0, w - 1, h - 1, code});
    t.Call("DrawBitmap", {t.Bytes(Pack(source)), height, widthBytes, 0, 0, w - 1, h - 1, code});
    ASSERT_EQ(t.Lit(), InkAt(want, x, y)) << "seed " << seed << ": " << call << " at " << x << "," << y;
  }
}

// The largest picture the limits allow, (lastColumn + 9) x (lastRow + 9) =
// 65535, clears 8,194 bytes by the rounding formula, two more than the lower
// half; the clear stops at the half so that the mirrored copy above it keeps
// its first row.
TEST(TransformBitmap, LargestMirroredPictureKeepsItsFirstRow) {
  for (const uint16_t code : {uint16_t{5}, uint16_t{7}}) {
    TestPc t;
    t.OpenFullScreen();
    const uint16_t lastColumn = 246, lastRow = 248;
    const std::vector<uint8_t> ink(size_t{lastRow + 1} * (lastColumn / 8 + 1), 0xFF);
    const int widthBytes = lastRow / 8 + 1, height = lastColumn + 1;
    t.Call("MoveTo", {0, 0});
    t.Call("DrawBitmap", {t.Bytes(ink), height, widthBytes, 0, 0, lastColumn, lastRow, code});
    PixelSet want;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x <= lastRow; ++x) want.insert({x, y});
    EXPECT_EQ(t.Lit(), want) << Describe("DrawBitmap", {height, widthBytes, 0, 0, lastColumn, lastRow, code});
  }
}

// Any words and any pointer: no write outside the screen and the
// ScratchBuffer's halves, and calls that finish.
struct HostileCall {
  int clipX0, clipY0, clipX1, clipY1, originX, originY, scale, curX, curY;
  FarPtr bitmap;  // 0:0 here means a 64-byte host buffer of ink
  int height, widthBytes, dx, dy, lastColumn, lastRow, transform;
};

void ExpectConfined(const HostileCall& c, const std::string& what) {
  TestPc t;
  t.Open(c.scale == 1 ? 1 : 4);
  t.Call("SetClipWindow", {c.clipX0, c.clipY0, c.clipX1, c.clipY1});
  t.Call("SetOrigin", {c.originX, c.originY});
  t.Call("SetScale", {c.scale});
  t.Call("MoveTo", {c.curX, c.curY});
  for (uint32_t a = 0x18000; a < platform::Adapter::kAddressCount; ++a) t.Adapter().SetWord(a, a * 2654435761u);
  std::vector<uint32_t> offScreen = t.Planes();
  offScreen.erase(offScreen.begin(), offScreen.begin() + 0x18000);
  const FarPtr bitmap = c.bitmap == FarPtr{} ? t.Buffer(64, 0xFF) : c.bitmap;
  const std::vector<uint8_t> before = t.Pc().bus.ReadBlock(0, uint32_t{platform::kStackSegment} * 16);
  const std::string call = what + ": " +
                           Describe("DrawBitmap",
                                    {c.height, c.widthBytes, c.dx, c.dy, c.lastColumn, c.lastRow, c.transform});
  ASSERT_EQ(
      AuditedCall(t, "DrawBitmap", {bitmap, c.height, c.widthBytes, c.dx, c.dy, c.lastColumn, c.lastRow, c.transform}),
      "")
      << what;
  const std::vector<uint32_t> planes = t.Planes();
  ASSERT_TRUE(std::equal(offScreen.begin(), offScreen.end(), planes.begin() + 0x18000)) << call;
  std::vector<uint8_t> now = t.Pc().bus.ReadBlock(0, uint32_t{platform::kStackSegment} * 16);
  const uint32_t scratch = uint32_t{t.Drv().display.ScratchBuffer.seg} * 16;
  std::vector<uint8_t> was = before;
  for (auto* m : {&now, &was}) std::fill_n(m->begin() + scratch, kScratchBytes, 0);
  ASSERT_TRUE(now == was) << call << " wrote outside the ScratchBuffer";
}

TEST(DrawBitmap, HostileArgumentsStayOnTheScreenAndInTheScratchBuffer) {
  const FarPtr pastTheEnd = FarPtr::At(0xFFFF, 0xFFF8), rom = FarPtr::At(0xF000, 0xFFF0),
               video = FarPtr::At(0xB000, 0x8000), ink;
  const HostileCall table[] = {
      // Far beyond the width, height and transform limits, over the whole screen.
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, pastTheEnd, 32767, 32767, 0, 0, 65535, 65535, 0},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, pastTheEnd, 32767, 32767, 0, 0, 65535, 65535, 1},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, rom, 32767, 32767, 5, 3, 65535, 65535, 2},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, video, 32767, 32767, 3, 0, 65535, 65535, 3},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, pastTheEnd, 32767, 32767, 0, 0, 65535, 65535, 5},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, pastTheEnd, 32767, 32767, 0, 0, 65535, 65535, 6},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, ink, 32767, 32767, 1, 1, 65535, 65535, 0xFFFF},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, ink, 768, 128, -5, 700, 1023, 767, 4},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, ink, 2000, 2000, 1, 1, 8000, 8000, 7},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, ink, -1, -1, 3, 3, 0, 0, 1},
      {0, 0, 1023, 767, 0, 0, 1, 0, 0, ink, 40, -300, 3, 3, 0, 0, 0},
      // A clip window or origin that maps off the screen.
      {-32768, -32768, 32767, 32767, -500, -500, 1, 0, 0, ink, 32767, 200, 1, 1, 100, 100, 0},
      {0, 0, 32767, 32767, 1000, 760, 1, 0, 0, ink, 300, 100, 1, 1, 100, 100, 3},
      {0, 0, 32767, 32767, 1020, 765, 4, 0, 0, ink, 300, 100, 1, 1, 100, 100, 0},
      {-100, -100, 32767, 32767, 0, 0, 3, 0, 0, ink, 32767, 32767, -32000, -32000, 0, 0, 0},
  };
  for (size_t i = 0; i < std::size(table); ++i) ExpectConfined(table[i], "case " + std::to_string(i));

  const int16_t words[] = {0, 1, -1, 7, 8, 127, 128, 1015, 1016, 4096, 8191, 32767, -32768, -1000};
  const FarPtr pointers[] = {pastTheEnd, rom, video, FarPtr::At(0xA000, 0), ink, ink};
  for (const uint32_t seed : TestSeeds(1, 200)) {
    std::mt19937 rng(seed);
    auto w = [&] {
      return rng() % 3 == 0 ? static_cast<int>(static_cast<int16_t>(rng())) : words[rng() % std::size(words)];
    };
    const HostileCall c{w(),
                        w(),
                        w(),
                        w(),
                        w(),
                        w(),
                        seed % 3 == 0 ? 1 + static_cast<int>(rng() % 4) : 1,
                        w(),
                        w(),
                        pointers[rng() % std::size(pointers)],
                        w(),
                        w(),
                        w(),
                        w(),
                        w(),
                        w(),
                        static_cast<int>(rng() % 0x10000)};
    ExpectConfined(c, "seed " + std::to_string(seed));
  }
}

}  // namespace
}  // namespace svga::test
