// Plans played through a Session: every kind of object lands within one
// pixel of its exact shape, each layer stays on its plane, and clear
// objects remove their own layer's pixels only.
#include <gtest/gtest.h>

#include <svga1024/session.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/planner.h"
#include "board/reader.h"
#include "board/render.h"
#include "board/tests/board_fixture.h"

namespace svga1024::board {
namespace {

using test::Count;
using test::Mask;
using test::PlaneOf;
using test::Render;
using test::Unmatched;

Mask Exact(const Shape& shape, const View& v) {
  Mask m(size_t{kScreenColumns} * kScreenRows, 0);
  for (const SpanRect& r : ScanArea(ToArea(shape), v))
    for (int y = r.r0; y <= r.r1; ++y)
      for (int x = r.c0; x <= r.c1; ++x) m[size_t(y) * kScreenColumns + x] = 1;
  return m;
}

Layer LayerOf(std::vector<Object> objects) { return Layer::Of(std::move(objects)); }

// Adds objects to the end of the layer's own block: one alone, or several
// drawn as one (the primitives of a macro flash).
void Add(Layer& l, std::vector<Object> objects) {
  Block& b = l.blocks[0];
  if (objects.size() > 1)
    b.groups.push_back({static_cast<uint32_t>(b.objects.size()), static_cast<uint32_t>(objects.size())});
  for (Object& o : objects) b.objects.push_back(std::move(o));
  l.UpdateExtent();
}

TEST(BoardSessionTest, EveryKindLandsWithinOnePixelOfItsShape) {
  struct Case {
    const char* what;
    Shape shape;
    // Pixels that may miss: the entry's rings have an odd width, so one of
    // their two edges may lie a unit inside the pad's.
    int slack = 0;
  };
  const Case cases[] = {
      {"horizontal trace", RoundTrace{{100, 300}, {700, 300}, 41}},
      {"diagonal trace", RoundTrace{{100, 100}, {700, 420}, 33}},
      {"45-degree trace", RoundTrace{{100, 100}, {500, 500}, 25}},
      {"thin trace", RoundTrace{{100, 600}, {800, 650}, 6}},
      {"disc", Disc{{400, 400}, 121}},
      {"small disc", Disc{{400, 400}, 7}},
      {"box", Box{{200, 200}, {333, 271}}},
      {"tall obround", Obround{{500, 300}, 60, 150}},
      {"wide obround", Obround{{500, 300}, 151, 61}},
      {"quarter arc", Arc{{500, 380}, 200, 10, 80, 31}},
      {"arc over the top", Arc{{500, 380}, 150, 30, 200, 21}},
      {"ring", Ring{{500, 380}, 160, 90}, 40},
      {"region", Area{{{{100, 100}, {900, 150}, {600, 700}, {300, 500}}}}},
  };
  for (int scale : {1, 2, 3}) {
    for (const Case& c : cases) {
      // The same board area at every scale: the view's centre stays put.
      const View v{500 - 512 * scale, 380 - 384 * scale, scale};
      const Mask got = PlaneOf(Render({LayerOf({{c.shape}})}, v), 1);
      const Mask want = Exact(c.shape, v);
      ASSERT_GT(Count(got), 0) << c.what << " at scale " << scale;
      std::string where;
      EXPECT_LE(Unmatched(got, want, &where), c.slack) << c.what << " at scale " << scale << ": " << Count(got)
                                                       << " pixels drawn, " << Count(want) << " in the shape;" << where;
    }
  }
}

// A flashed round pad or ring pad covers the pixels around the pixel corner
// nearest its centre, so it is an even number of pixels across in both
// directions, its hole too, and symmetric about that corner, whatever its
// centre's offset in the pixel.
TEST(BoardSessionTest, RoundFlashesAreEvenOnThePixelCorner) {
  struct Case {
    Shape shape;
    int scale;
    int across;  // pixels lit or in the hole in the middle row and column
    int hole;
  };
  const Case cases[] = {
      {Disc{{500, 380}, 12}, 1, 12, 0},
      {Disc{{500.4, 380.4}, 12}, 1, 12, 0},
      {Disc{{500, 380}, 13}, 1, 12, 0},
      {Disc{{500, 380}, 100}, 10, 10, 0},
      {Disc{{504, 384}, 100}, 10, 10, 0},
      {Disc{{500, 380}, 61}, 8, 8, 0},
      // Half-way between two corners in x: the left one.
      {Disc{{504, 380}, 64}, 8, 8, 0},
      {Ring{{504, 380}, 43, 28}, 8, 6, 2},
      {Ring{{500, 380}, 43, 28}, 1, 42, 28},
      {Ring{{500, 380}, 44, 28}, 1, 44, 28},
      {Ring{{500.3, 380.3}, 60, 20}, 2, 30, 10},
  };
  for (const Case& c : cases) {
    const View v{500 - 512 * c.scale, 380 - 384 * c.scale, c.scale};
    Object o{c.shape};
    o.source = Source::Flash;
    const Mask m = PlaneOf(Render({LayerOf({o})}, v), 1);
    const std::string what = "case " + std::to_string(&c - cases) + " at " + std::to_string(c.scale) + " mil/px";
    int x0 = kScreenColumns, x1 = -1, y0 = kScreenRows, y1 = -1;
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenColumns; ++x)
        if (m[size_t(y) * kScreenColumns + x]) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    // The corner nearest (500, 380) on this view is the screen's centre.
    EXPECT_EQ(x1 - x0 + 1, c.across) << what;
    EXPECT_EQ(y1 - y0 + 1, c.across) << what;
    EXPECT_EQ(x0 + x1 + 1, kScreenColumns) << what;
    EXPECT_EQ(y0 + y1 + 1, kScreenRows) << what;
    int hole = 0;
    for (int x = x0; x <= x1; ++x) hole += !m[size_t(kScreenRows / 2) * kScreenColumns + x];
    EXPECT_EQ(hole, c.hole) << what;
    // Symmetric about the corner: pixel (x, y) mirrors (1023 - x, 767 - y).
    // At larger scales the entry's ring edges may step a pixel apart.
    if (c.scale > 1 && std::holds_alternative<Ring>(c.shape)) continue;
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenColumns; ++x)
        ASSERT_EQ(m[size_t(y) * kScreenColumns + x],
                  m[size_t(kScreenRows - 1 - y) * kScreenColumns + kScreenColumns - 1 - x])
            << what << " at (" << x << "," << y << ")";
  }
}

// Flash sizes and centres far out of any board's range, or not numbers at
// all, go through the pad forms without an out-of-range conversion.
TEST(BoardSessionTest, AbsurdRoundFlashesStaySound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Shape shapes[] = {Disc{{500, 380}, 1e300},        Disc{{500, 380}, nan},      Disc{{1e300, 380}, 40},
                          Ring{{500, 380}, 1e300, 1e299}, Ring{{500, 380}, nan, nan}, Ring{{nan, 380}, 80, 20}};
  for (const Shape& shape : shapes) {
    Object o{shape};
    o.source = Source::Flash;
    PlanOptions opt;
    opt.view = View{0, 0, 1};
    Result<Session> s = Session::Open();
    ASSERT_TRUE(s.ok());
    (void)PlayPlan(*s, PlanBoard({LayerOf({o})}, opt).plan);
  }
}

TEST(BoardSessionTest, EachLayerStaysOnItsPlane) {
  const View v{-200, -200, 2};
  // Overlapping layers, the second with a clear object over the first's pad.
  const std::vector<Layer> layers = {
      LayerOf({{Disc{{300, 300}, 300}}, {RoundTrace{{0, 0}, {900, 600}, 40}}}),
      LayerOf({{Box{{100, 100}, {700, 500}}}, {Disc{{300, 300}, 150}, true}}),
      LayerOf({{Ring{{300, 300}, 200, 100}}}),
      LayerOf({{Area{{{{0, 0}, {800, 0}, {400, 700}}}}}}),
  };
  const std::vector<uint8_t> all = Render(layers, v);
  for (size_t i = 0; i < layers.size(); ++i) {
    const std::vector<uint8_t> alone = Render({layers[i]}, v);
    // Alone, a layer is drawn in the first colour (plane 0).
    EXPECT_EQ(PlaneOf(all, kLayerPlanes[i]), PlaneOf(alone, 1)) << "layer " << i;
  }
  // The clear disc removed the second layer's pixels inside it and no other
  // layer's: the first layer's pad is whole under it.
  const Mask hole = Exact(Disc{{300, 300}, 150}, v);
  const Mask second = PlaneOf(all, 2), first = PlaneOf(all, 1);
  const Mask pad = Exact(Disc{{300, 300}, 300}, v);
  int cleared = 0, padKept = 0, padPixels = 0;
  for (size_t i = 0; i < hole.size(); ++i) {
    if (!hole[i]) continue;
    cleared += !second[i];
    padPixels += pad[i];
    padKept += pad[i] && first[i];
  }
  EXPECT_EQ(cleared, Count(hole)) << "every pixel of the clear object is gone from its layer";
  EXPECT_EQ(padKept, padPixels);
}

// A fifth layer shares the first one's plane. Its clear objects take the
// first layer's pixels under them too, and the first layer's objects there
// that reach the cleared area are drawn again: the plane ends as the union
// of the two layers drawn alone.
TEST(BoardSessionTest, ClearsOnASharedPlaneKeepTheOtherLayer) {
  Layer first = LayerOf({{Box{{0, 0}, {600, 400}}},
                         {RoundTrace{{-100, 450}, {700, 450}, 30}},
                         {Disc{{650, 200}, 120}, false, Source::Flash}});
  // A macro flash with a hole in the first layer, under the fifth's clear.
  Add(first, {{Disc{{100, 300}, 140}, false, Source::Macro}, {Disc{{100, 300}, 60}, false, Source::Macro, true}});
  // A clear of the first layer's own, away from the fifth's clears.
  Add(first, {{Disc{{900, 600}, 120}}});
  Add(first, {{Disc{{900, 600}, 50}, true}});
  Layer fifth = LayerOf({{Disc{{300, 200}, 300}, false, Source::Flash},
                         {Disc{{300, 200}, 150}, true, Source::Flash},
                         {Box{{80, 280}, {200, 470}}, true},
                         {Arc{{650, 200}, 90, 0, 180, 20}}});
  // A clear macro flash with a hole: cleared by its own spans.
  Add(fifth, {{Disc{{600, 50}, 100}, true, Source::Macro}, {Disc{{600, 50}, 40}, true, Source::Macro, true}});
  const std::vector<Layer> middle = {LayerOf({{Disc{{300, 200}, 500}}}), LayerOf({{Box{{-50, -50}, {50, 50}}}}),
                                     LayerOf({{RoundTrace{{0, 0}, {600, 400}, 50}}, {Disc{{300, 200}, 100}, true}})};
  for (int scale : {1, 2}) {
    const View v{300 - 512 * scale, 200 - 384 * scale, scale};
    std::vector<Layer> all = {first};
    all.insert(all.end(), middle.begin(), middle.end());
    all.push_back(fifth);
    const std::vector<uint8_t> screen = Render(all, v);
    Mask want = PlaneOf(Render({first}, v), 1);
    const Mask alone = PlaneOf(Render({fifth}, v), 1);
    for (size_t i = 0; i < want.size(); ++i) want[i] |= alone[i];
    const Mask got = PlaneOf(screen, 1);
    int differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0) << "at " << scale << " mil/px";
    for (size_t i = 1; i < 4; ++i)
      EXPECT_EQ(PlaneOf(screen, kLayerPlanes[i]), PlaneOf(Render({middle[i - 1]}, v), 1)) << "layer " << i;
    PlanOptions o;
    o.view = v;
    EXPECT_TRUE(PlanBoard(all, o).layers[4].approximated.empty()) << "at " << scale << " mil/px";
  }
  // With a clear of the first layer's own over its objects there, a redraw
  // would bring back what it cleared: the fifth layer's clears that reach
  // them are counted as approximated instead.
  Add(first, {{Disc{{500, 100}, 40}, true}});
  PlanOptions o;
  o.view = View{-212, -184, 1};
  const PlanResult r = PlanBoard({first, middle[0], middle[1], middle[2], fifth}, o);
  ASSERT_EQ(r.layers[4].approximated.size(), 1u);
  EXPECT_EQ(r.layers[4].approximated[0].second, 3);
}

// The same on a random board: traces, pads, arcs, boxes and rings of the
// first layer under random clears of the fifth, and pads with clears of
// the first layer's own where the fifth's do not reach.
void SharedPlaneOnRandomBoard(uint32_t seed) {
  uint32_t state = seed * 2654435761u;
  auto next = [&](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * (state >> 8) / double(1 << 24);
  };
  auto point = [&] { return Point{next(-300, 1300), next(-300, 700)}; };
  std::vector<Object> firstObjects, fifthObjects;
  for (int i = 0; i < 40; ++i) {
    switch (i % 5) {
      case 0: firstObjects.push_back({RoundTrace{point(), point(), next(5, 60)}}); break;
      case 1: firstObjects.push_back({Disc{point(), next(10, 150)}, false, Source::Flash}); break;
      case 2:
        firstObjects.push_back({Arc{point(), next(30, 300), next(-180, 180), next(-300, 300), next(5, 40)}});
        break;
      case 3: {
        const Point p = point();
        firstObjects.push_back({Box{p, {p.x + next(5, 200), p.y + next(5, 200)}}});
        break;
      }
      default: firstObjects.push_back({Ring{point(), next(60, 200), next(10, 50)}, false, Source::Flash}); break;
    }
  }
  // Pads of the first layer with clears of its own, in a band above the
  // fifth layer's clears.
  for (int i = 0; i < 4; ++i) {
    const Point p{next(-200, 1200), next(1200, 1300)};
    firstObjects.push_back({Disc{p, next(40, 80)}, false, Source::Flash});
    firstObjects.push_back({Disc{p, next(10, 30)}, true});
  }
  for (int i = 0; i < 12; ++i) {
    fifthObjects.push_back({Disc{point(), next(20, 100)}});
    const Point p = point();
    fifthObjects.push_back({Box{p, {p.x + next(20, 300), p.y + next(20, 300)}}, true});
    fifthObjects.push_back({Disc{point(), next(50, 250)}, true});
  }
  const Layer first = LayerOf(std::move(firstObjects)), fifth = LayerOf(std::move(fifthObjects));
  const Layer other = LayerOf({{Disc{{500, 400}, 100}}});
  for (int scale : {1, 2, 3}) {
    const View v{500 - 512 * scale, 350 - 384 * scale, scale};
    Mask want = PlaneOf(Render({first}, v), 1);
    const Mask alone = PlaneOf(Render({fifth}, v), 1);
    for (size_t i = 0; i < want.size(); ++i) want[i] |= alone[i];
    const std::vector<Layer> five = {first, other, other, other, fifth};
    PlanOptions o;
    o.view = v;
    // Where the first layer's own clears reach the fifth's, the plane is
    // not exact, and the summary says so.
    if (!PlanBoard(five, o).layers[4].approximated.empty()) continue;
    const Mask got = PlaneOf(Render(five, v), 1);
    int missing = 0, extra = 0;
    for (size_t i = 0; i < got.size(); ++i) missing += want[i] && !got[i], extra += got[i] && !want[i];
    EXPECT_EQ(missing + extra, 0) << "seed " << seed << " at " << scale << " mil/px: " << missing << " pixels missing, "
                                  << extra << " extra";
  }
}

// SVGA_SEED=N reruns one seed alone; SVGA_SEEDS=N runs seeds 1 to N.
TEST(BoardSessionTest, ClearsOnASharedPlaneKeepTheOtherLayerOnRandomBoards) {
  if (const char* one = std::getenv("SVGA_SEED")) {
    SharedPlaneOnRandomBoard(static_cast<uint32_t>(std::strtoul(one, nullptr, 10)));
    return;
  }
  const char* many = std::getenv("SVGA_SEEDS");
  const uint32_t last = many ? static_cast<uint32_t>(std::strtoul(many, nullptr, 10)) : 12;
  for (uint32_t seed = 1; seed <= last; ++seed) SharedPlaneOnRandomBoard(seed);
}

TEST(BoardSessionTest, MacroHolesShowWhatLiesUnder) {
  // A box, then a macro flash over it: a disc with an exposure-off disc cut
  // out of it. The hole takes the flash's own pixels only.
  const View v{-512, -384, 1};
  Layer l = LayerOf({{Box{{-100, -20}, {0, 20}}}});
  Add(l, {{Disc{{0, 0}, 200}, false, Source::Macro}, {Disc{{0, 0}, 100}, false, Source::Macro, true}});
  const Mask got = PlaneOf(Render({l}, v), 1);
  auto lit = [&](int x, int y) { return got[size_t(767 - (y + 384)) * kScreenColumns + size_t(x + 512)] != 0; };
  EXPECT_TRUE(lit(-30, 0)) << "the box shows through the hole";
  EXPECT_FALSE(lit(30, 0)) << "the hole is empty where nothing lies under it";
  EXPECT_TRUE(lit(80, 0)) << "the ring of the flash";
}

const char* const kExampleNames[] = {"bottom.gbr", "top.gbr", "silk.gbr", "drill.drl"};

std::vector<Layer> ExampleBoard(Extent& e) {
  std::vector<Layer> layers;
  for (const char* n : kExampleNames) {
    layers.push_back(test::ReadOrFail(std::string(SVGA_SOURCE_DIR) + "/examples/board/" + n));
    e.Add(layers.back().extent);
  }
  return layers;
}

TEST(BoardSessionTest, ExampleBoardLayersStayOnTheirPlanes) {
  Extent e;
  const std::vector<Layer> layers = ExampleBoard(e);
  const View v = FitView(e);
  const std::vector<uint8_t> all = Render(layers, v);
  for (size_t i = 0; i < layers.size(); ++i)
    EXPECT_EQ(PlaneOf(all, kLayerPlanes[i]), PlaneOf(Render({layers[i]}, v), 1)) << kExampleNames[i];
}

// A trace under one and a half pixels wide is one pixel wide between the
// centres of the pixels nearest to its ends, half-way going right and down:
// the pixels within half a pixel of the line between those centres.
TEST(BoardSessionTest, ThinTracesRunBetweenTheNearestPixelCentres) {
  const View v{0, 0, 8};
  const struct {
    const char* what;
    RoundTrace t;
  } cases[] = {
      {"horizontal, ends half-way", {{20, 20}, {150, 20}, 4}},  {"shallow", {{20, 20}, {150, 63}, 4}},
      {"off the grid", {{33.3, 27.1}, {170.2, 90.6}, 4}},       {"steep", {{41, 30}, {60, 170}, 2}},
      {"one and a quarter pixels", {{30, 150}, {170, 40}, 10}}, {"zero length", {{44, 44}, {44, 44}, 4}},
  };
  auto nearest = [&](Point p) {
    return std::pair<int, int>{static_cast<int>(std::round((p.x - v.x0) / v.scale)),
                               static_cast<int>(std::round(kScreenRows - (p.y - v.y0) / v.scale))};
  };
  for (const auto& c : cases) {
    const auto [c0, r0] = nearest(c.t.a);
    const auto [c1, r1] = nearest(c.t.b);
    Mask want(size_t{kScreenColumns} * kScreenRows, 0);
    const double dx = c1 - c0, dy = r1 - r0, len2 = dx * dx + dy * dy;
    for (int r = kScreenRows - 40; r < kScreenRows; ++r)
      for (int col = 0; col < 40; ++col) {
        const double t = len2 > 0 ? std::clamp(((col - c0) * dx + (r - r0) * dy) / len2, 0.0, 1.0) : 0;
        const double ex = col - (c0 + t * dx), ey = r - (r0 + t * dy);
        want[size_t(r) * kScreenColumns + col] = ex * ex + ey * ey < 0.25;
      }
    const Mask got = PlaneOf(Render({LayerOf({{c.t}})}, v), 1);
    EXPECT_TRUE(got[size_t(r0) * kScreenColumns + c0] && got[size_t(r1) * kScreenColumns + c1])
        << c.what << ": the end pixels (" << c0 << "," << r0 << ") and (" << c1 << "," << r1 << ")";
    std::string where;
    EXPECT_EQ(Unmatched(got, want, &where), 0)
        << c.what << ": " << Count(got) << " pixels drawn, " << Count(want) << " in the line;" << where;
  }
}

// A region read from a file: the vertices of its straight edges are marked
// to move to pixel corners, the points of its arcs to stay.
TEST(BoardSessionTest, RegionsMarkTheirArcPoints) {
  const std::string path = ::testing::TempDir() + "svga_region_arc.gbr";
  {
    std::ofstream f(path);
    f << "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nG75*\nG36*\n"
         "X0Y0D02*\nX1000Y0D01*\nG03X0Y1000I-1000J0D01*\nG01X0Y0D01*\nG37*\nM02*\n";
  }
  const ReadResult r = test::ReadPath(path);
  std::remove(path.c_str());
  ASSERT_TRUE(r.ok) << FormatError(path, r.error);
  const std::vector<Object> objects = test::PlacedObjects(r.layer);
  ASSERT_EQ(objects.size(), 1u);
  const auto* area = std::get_if<Area>(&objects[0].shape);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->onCorners);
  ASSERT_EQ(area->contours.size(), 1u);
  ASSERT_EQ(area->onArc.size(), 1u);
  const std::vector<Point>& c = area->contours[0];
  const std::vector<bool>& arc = area->onArc[0];
  ASSERT_EQ(arc.size(), c.size());
  ASSERT_GT(c.size(), 5u);
  // (0,0) and (100,0) straight; then the quarter circle of radius 100 from
  // (100,0) to (0,100), all its points on the arc; the closing edge returns.
  EXPECT_FALSE(arc[0]);
  EXPECT_FALSE(arc[1]);
  for (size_t i = 2; i < c.size(); ++i) {
    if (!arc[i]) {
      EXPECT_NEAR(c[i].x, 0, 1e-6) << "point " << i;
      EXPECT_NEAR(c[i].y, 0, 1e-6) << "point " << i;
      continue;
    }
    EXPECT_NEAR(std::hypot(c[i].x, c[i].y), 100, 1e-6) << "point " << i;
  }
  EXPECT_TRUE(arc[c.size() - 2]) << "the arc's own end, not a straight vertex, before the closing edge";
}

// The example board's screen, pinned: a change to the driver or the host
// that moves any of its pixels shows here. After an intended change, take
// the new value from the failure message.
TEST(BoardSessionTest, ExampleBoardScreenIsPinned) {
  Extent e;
  const std::vector<Layer> layers = ExampleBoard(e);
  const std::vector<uint8_t> screen = Render(layers, FitView(e));
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixel values
  for (uint8_t p : screen) hash = (hash ^ p) * 1099511628211ull;
  EXPECT_EQ(hash, 0x4c3caa246778f331ull) << "screen hash 0x" << std::hex << hash;
}

}  // namespace
}  // namespace svga1024::board
