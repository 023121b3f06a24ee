// What the file holds shows at every scale: hand-made layers of pads and
// flashes smaller than a pixel, or under a pixel in one direction, drawn and
// checked against the file's own geometry (every object has a lit pixel
// within one pixel of it, and every lit pixel lies within one pixel of an
// object), and obround pads placed as round pads are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "board/geometry.h"
#include "board/tests/board_fixture.h"

namespace svga1024::board::test {
namespace {

std::string Fixture(const std::string& name) { return std::string(SVGA_SOURCE_DIR) + "/board/tests/fidelity/" + name; }

// The pixels an object's extent reaches, one pixel around it, and the pixel
// its middle lies in.
struct PixelBox {
  int c0, c1, r0, r1;
  int midC, midR;
};
PixelBox BoxOf(const Extent& e, const View& v) {
  auto col = [&](double x) { return static_cast<int>(std::floor((x - v.x0) / v.scale)); };
  auto row = [&](double y) { return kScreenRows - 1 - static_cast<int>(std::floor((y - v.y0) / v.scale)); };
  return {col(e.xMin) - 1,           col(e.xMax) + 1, row(e.yMax) - 1, row(e.yMin) + 1, col((e.xMin + e.xMax) / 2),
          row((e.yMin + e.yMax) / 2)};
}

bool Lit(const Mask& m, int c, int r) {
  return c >= 0 && c < kScreenColumns && r >= 0 && r < kScreenRows && m[size_t(r) * kScreenColumns + c] != 0;
}

// Objects with no lit pixel within one pixel of their middle, and lit
// pixels outside every object's reach, named.
std::string GeometryFaults(const std::string& path, const View& v) {
  const Layer layer = ReadOrFail(path);
  const Mask ours = Ours(path, v);
  Mask reach = EmptyMask();
  std::string faults;
  LayerWalk(layer).Walk([&](PlacedUnit& unit) {
    const Extent e = unit.extent();
    // A zero-size flash leaves no image.
    if (e.xMax == e.xMin && e.yMax == e.yMin) return true;
    const PixelBox b = BoxOf(e, v);
    bool shown = false;
    for (int r = b.midR - 1; r <= b.midR + 1; ++r)
      for (int c = b.midC - 1; c <= b.midC + 1; ++c) shown |= Lit(ours, c, r);
    if (!shown) faults += "line " + std::to_string(unit.object(0).line) + " vanishes; ";
    for (int r = std::max(b.r0, 0); r <= std::min(b.r1, kScreenRows - 1); ++r)
      for (int c = std::max(b.c0, 0); c <= std::min(b.c1, kScreenColumns - 1); ++c)
        reach[size_t(r) * kScreenColumns + c] = 1;
    return true;
  });
  int stray = 0;
  for (size_t i = 0; i < ours.size(); ++i) stray += ours[i] && !reach[i];
  if (stray > 0) faults += std::to_string(stray) + " lit pixels away from every object; ";
  return faults;
}

TEST(FidelityTest, ObjectsSmallerThanAPixelShowAtEveryScale) {
  struct Case {
    const char* file;
    int32_t scale;
  };
  for (const Case& c : {Case{"small_flashes.gbr", 10}, Case{"small_flashes.gbr", 40}, Case{"thin_pads.gbr", 12},
                        Case{"thin_pads.gbr", 20}, Case{"obround_pads.gbr", 40}}) {
    const View v{900, 900, c.scale};
    EXPECT_EQ(GeometryFaults(Fixture(c.file), v), "") << c.file << " at " << c.scale << " mil/px";
  }
}

TEST(FidelityTest, DotsAreNotReportedAsApproximatedAndZeroSizeFlashesLeaveNothing) {
  PlanOptions o;
  o.view = {900, 900, 10};
  const PlanResult r = PlanBoard({ReadOrFail(Fixture("small_flashes.gbr"))}, o);
  ASSERT_EQ(r.layers.size(), 1u);
  EXPECT_TRUE(r.layers[0].approximated.empty());
  // Four round dots, a rectangle and an obround under two pixels are their
  // pixels; the zero-size one is none.
  size_t points = 0;
  for (const Call& c : r.plan) points += c.op == Op::DrawPointList ? c.points.size() : 0;
  EXPECT_EQ(points, 6u);
}

// Bars one pixel tall at a one-pixel pitch, their edges on pixel edges
// (given in inches, so within rounding of them): one row each, a solid block.
TEST(FidelityTest, OnePixelBarsAtAOnePixelPitchFillTheirRows) {
  const Mask ours = Ours(std::string(SVGA_SOURCE_DIR) + "/board/tests/peer_faults/stacked_thin_bars.gbr",
                         {900, 900, 1});
  int rows = 0;
  for (int r = 0; r < kScreenRows; ++r)
    rows += std::any_of(ours.begin() + r * kScreenColumns, ours.begin() + (r + 1) * kScreenColumns,
                        [](uint8_t p) { return p != 0; });
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(Count(ours), 40 * 28) << "29 mil bars cover 28 pixel centres once snapped to a pixel corner";
}

// An obround pad lands on the pixel corner nearest its centre and covers
// the pixels whose centres lie a tenth of a pixel inside its edges, as the
// round pads: its lit pixels span exactly that box.
TEST(FidelityTest, ObroundPadsAreEvenAboutTheNearestPixelCorner) {
  const View v{900, 900, 10};
  const std::string path = Fixture("obround_pads.gbr");
  const Layer layer = ReadOrFail(path);
  const Mask ours = Ours(path, v);
  int checked = 0;
  for (const Object& o : PlacedObjects(layer)) {
    const auto* ob = std::get_if<Obround>(&o.shape);
    if (ob == nullptr) continue;
    ++checked;
    const double s = v.scale;
    const double cx = v.x0 + std::ceil((ob->c.x - v.x0) / s - 0.5) * s;
    const double cy = v.y0 + std::round((ob->c.y - v.y0) / s) * s;
    auto half = [&](double size) { return std::ceil(size / s / 2 - 0.6); };  // pixels each side
    const Extent want{cx - half(ob->width) * s, cy - half(ob->height) * s, cx + half(ob->width) * s - 1,
                      cy + half(ob->height) * s - 1};
    const PixelBox b = BoxOf(want, v);  // one pixel around
    int c0 = kScreenColumns, c1 = -1, r0 = kScreenRows, r1 = -1;
    for (int r = b.r0 - 3; r <= b.r1 + 3; ++r)
      for (int c = b.c0 - 3; c <= b.c1 + 3; ++c)
        if (Lit(ours, c, r)) {
          c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
        }
    EXPECT_EQ((std::array<int, 4>{c0, c1, r0, r1}), (std::array<int, 4>{b.c0 + 1, b.c1 - 1, b.r0 + 1, b.r1 - 1}))
        << "obround at " << ob->c.x << "," << ob->c.y;
  }
  EXPECT_EQ(checked, 3);
}

// The point lists that gather single pixels light exactly the pixels that
// one-pixel FillRect calls at the same world corners light, at small and
// large scales, a pixel at the screen's edges included.
TEST(FidelityTest, PointListsEqualOnePixelRectangles) {
  for (const int32_t scale : {1, 10, 40}) {
    // The screen centred on the origin, so that at 40 mil/px too every dot
    // lies in the driver's world.
    const double x0 = -512.0 * scale, y0 = -384.0 * scale;
    std::vector<Object> dots;
    for (int i = 0; i < 300; ++i)
      dots.push_back({Disc{{x0 + (i * 37 % 1024 + 0.5) * scale, y0 + (i * 53 % 768 + 0.5) * scale}, 0.5 * scale}, false,
                      Source::Flash});
    dots.push_back({Disc{{x0 + 1023.8 * scale, y0 + 0.2 * scale}, 0.1 * scale}, false, Source::Flash});
    dots.push_back({Disc{{x0 + 0.2 * scale, y0 + 767.8 * scale}, 0.1 * scale}, false, Source::Flash});
    PlanOptions o;
    o.view = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), scale};
    const Plan lists = PlanBoard({Layer::Of(dots)}, o).plan;
    Plan rects;
    int points = 0;
    for (const Call& c : lists) {
      if (c.op != Op::DrawPointList) {
        rects.push_back(c);
        continue;
      }
      for (size_t k = 0; k < c.points.size(); ++k, ++points) {
        const int16_t x = k == 0 ? c.points[0].first : static_cast<int16_t>(c.points[0].first + c.points[k].first);
        const int16_t y = k == 0 ? c.points[0].second : static_cast<int16_t>(c.points[0].second + c.points[k].second);
        Call r;
        r.op = Op::FillRect;
        r.w = {x, y, x, y};
        rects.push_back(r);
      }
    }
    EXPECT_EQ(points, 302) << scale;
    std::vector<std::vector<uint8_t>> screens;
    for (const Plan* p : {&lists, static_cast<const Plan*>(&rects)}) {
      Result<Session> s = Session::Open();
      ASSERT_TRUE(s.ok()) << s.error();
      ASSERT_TRUE(PlayPlan(*s, *p).ok());
      screens.push_back(s->Screen());
    }
    EXPECT_EQ(Count(PlaneOf(screens[0], 1)), 302) << scale;
    EXPECT_TRUE(screens[0] == screens[1]) << scale << " mil/px";
  }
}

}  // namespace
}  // namespace svga1024::board::test
