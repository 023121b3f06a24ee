// Layers drawn as blocks at placements: the planner streams each copy unit
// by unit, and its plan must be the very plan of the same layer with every
// copy written out as objects of its own (the slow, exact path).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/placed.h"
#include "board/planner.h"
#include "board/tests/board_fixture.h"

namespace svga1024::board {
namespace {

// Every point of the shape plus d, written out here as the slow path.
Shape MoveBy(Shape shape, Point d) {
  auto at = [d](Point& p) { p = {p.x + d.x, p.y + d.y}; };
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) {
          at(s.a), at(s.b);
        } else if constexpr (std::is_same_v<T, Box>) {
          at(s.lo), at(s.hi);
        } else if constexpr (std::is_same_v<T, Area>) {
          for (auto& c : s.contours)
            for (Point& p : c) at(p);
        } else {
          at(s.c);
        }
      },
      shape);
  return shape;
}

// The layer with every placement written out: one block drawn once, copy
// after copy, each group of a block a group again; in a cropped placement
// the units outside the world left out and counted.
Layer Expanded(const Layer& layer, int& cropped) {
  Layer out = Layer::Of({}, layer.name);
  out.negative = layer.negative;
  Block& all = out.blocks[0];
  for (const Placement& p : layer.placements) {
    const Block& b = layer.blocks[p.block];
    for (uint32_t i = 0; i < p.nx; ++i)
      for (uint32_t j = 0; j < p.ny; ++j) {
        const Point o = p.Offset(i, j);
        size_t g = 0;
        for (size_t k = 0; k < b.objects.size();) {
          const size_t n = g < b.groups.size() && b.groups[g].first == k ? b.groups[g++].count : 1;
          std::vector<Object> unit(b.objects.begin() + static_cast<long>(k),
                                   b.objects.begin() + static_cast<long>(k + n));
          Extent e;
          for (Object& u : unit) {
            u.shape = p.map.Linear() ? MoveBy(u.shape, {p.map.dx + o.x, p.map.dy + o.y})
                                     : MoveBy(Transform(u.shape, p.map), o);
            e.Add(ShapeExtent(u.shape));
          }
          k += n;
          const double lim = 32767 + 5e-4;
          if (p.crop && !(e.xMin >= -lim && e.xMax <= lim && e.yMin >= -lim && e.yMax <= lim)) {
            ++cropped;
            continue;
          }
          if (n > 1) all.groups.push_back({static_cast<uint32_t>(all.objects.size()), static_cast<uint32_t>(n)});
          all.objects.insert(all.objects.end(), unit.begin(), unit.end());
        }
      }
  }
  out.UpdateExtent();
  return out;
}

// A seeded random layer of every kind of shape, clears and macro groups
// with holes, in blocks placed by moves, turns, mirrors and scales, some
// stepped and repeated, some cropped.
Layer RandomLayer(uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * (state >> 8) / double(1 << 24);
  };
  auto pick = [&](int n) { return static_cast<int>(next(0, n - 1e-9)); };
  auto point = [&] { return Point{next(-600, 600), next(-450, 450)}; };
  auto shape = [&]() -> Shape {
    switch (pick(7)) {
      case 0: return RoundTrace{point(), point(), next(1, 60)};
      case 1: return Disc{point(), next(3, 120)};
      case 2: {
        const Point p = point();
        return Box{p, {p.x + next(5, 150), p.y + next(5, 150)}};
      }
      case 3: return Obround{point(), next(10, 90), next(10, 90)};
      case 4: return Arc{point(), next(20, 200), next(-180, 180), next(-300, 300), next(3, 40)};
      case 5: return Ring{point(), next(60, 200), next(10, 50)};
      default: {
        const Point p = point();
        Area a{{{p, {p.x + next(20, 200), p.y + next(-50, 50)}, {p.x + next(-50, 50), p.y + next(20, 200)}}}};
        a.onCorners = pick(2) == 0;
        return a;
      }
    }
  };
  constexpr Source kSources[] = {Source::Draw, Source::Flash, Source::Macro, Source::Drill, Source::Region};
  Layer layer;
  layer.name = "random " + std::to_string(seed);
  const int blocks = 1 + pick(4);
  for (int b = 0; b < blocks; ++b) {
    Block block;
    const int objects = 1 + pick(12);
    for (int k = 0; k < objects; ++k) {
      const bool clear = pick(5) == 0;
      if (pick(4) == 0) {
        // A macro flash: its primitives drawn as one, some cutting holes.
        const int parts = 2 + pick(3);
        block.groups.push_back({static_cast<uint32_t>(block.objects.size()), static_cast<uint32_t>(parts)});
        for (int q = 0; q < parts; ++q) block.objects.push_back({shape(), clear, Source::Macro, q > 0 && pick(2) == 0});
        continue;
      }
      block.objects.push_back({shape(), clear, kSources[pick(5)]});
    }
    layer.blocks.push_back(std::move(block));
  }
  const Affine maps[] = {{},
                         {1, 0, 0, 1, 250, -130},
                         RotationOf(90),
                         RotationOf(30),
                         {-1, 0, 0, 1, 40, 0},
                         {1.5, 0, 0, 1.5, -10, 5},
                         {0, 1, 1, 0, 0, 0}};
  const int placements = 1 + pick(5);
  for (int n = 0; n < placements; ++n) {
    Placement p;
    p.block = static_cast<uint32_t>(pick(blocks));
    p.map = maps[pick(static_cast<int>(std::size(maps)))];
    if (pick(2) == 0) {
      p.nx = 1 + static_cast<uint32_t>(pick(4));
      p.ny = 1 + static_cast<uint32_t>(pick(4));
      p.stepX = {next(100, 700), next(-30, 30)};
      p.stepY = {next(-30, 30), next(100, 600)};
    }
    if (pick(4) == 0) {
      // Copies that step far beyond the world, dropped by the planner.
      p.crop = true;
      p.nx = 2 + static_cast<uint32_t>(pick(3));
      p.stepX = {next(15000, 40000), 0};
    }
    layer.placements.push_back(p);
  }
  layer.negative = pick(8) == 0;
  layer.UpdateExtent();
  return layer;
}

std::string Describe(const Call& c) {
  std::string s(InfoOf(c.op).name);
  for (int k = 0; k < InfoOf(c.op).words; ++k) s.append(" ").append(std::to_string(c.w[static_cast<size_t>(k)]));
  if (!c.text.empty()) s.append(" \"").append(c.text).append("\"");
  return s;
}

// Empty when the two plans and reports are the same; otherwise the first
// difference.
std::string Difference(const PlanResult& a, const PlanResult& b) {
  for (size_t i = 0; i < std::min(a.plan.size(), b.plan.size()); ++i)
    if (a.plan[i].op != b.plan[i].op || a.plan[i].w != b.plan[i].w || a.plan[i].text != b.plan[i].text)
      return "call " + std::to_string(i) + ": " + Describe(a.plan[i]) + " against " + Describe(b.plan[i]);
  if (a.plan.size() != b.plan.size())
    return std::to_string(a.plan.size()) + " calls against " + std::to_string(b.plan.size());
  for (size_t k = 0; k < a.layers.size(); ++k) {
    const LayerReport &x = a.layers[k], &y = b.layers[k];
    if (x.objects != y.objects || x.calls != y.calls || x.outside != y.outside || x.clears != y.clears ||
        x.approximated != y.approximated)
      return "the report of layer " + std::to_string(k);
  }
  return "";
}

void PlacedAsExpanded(uint32_t seed) {
  std::vector<Layer> placed, expanded;
  std::vector<int> cropped;
  Extent extent;
  // Six layers, so that the fifth and sixth share planes with the first
  // two and their clears redraw what those layers had.
  for (uint32_t k = 0; k < 6; ++k) {
    placed.push_back(RandomLayer(seed * 8 + k));
    cropped.push_back(0);
    expanded.push_back(Expanded(placed.back(), cropped.back()));
    extent.Add(expanded.back().extent);
  }
  const View fit = FitView(extent);
  for (const View& v : {fit, View{-512, -384, 1}, View{-300, -200, 3}}) {
    PlanOptions o;
    o.view = v;
    for (size_t n : {size_t{1}, size_t{6}}) {
      const std::vector<Layer> a(placed.begin(), placed.begin() + static_cast<long>(n));
      const std::vector<Layer> b(expanded.begin(), expanded.begin() + static_cast<long>(n));
      const PlanResult pa = PlanBoard(a, o), pb = PlanBoard(b, o);
      EXPECT_EQ(Difference(pa, pb), "") << "seed " << seed << ", " << n << " layers at " << v.x0 << "," << v.y0
                                        << " and " << v.scale << " mil/px (SVGA_SEED=" << seed << ")";
      for (size_t k = 0; k < n; ++k) EXPECT_EQ(pa.layers[k].cropped, cropped[k]) << "seed " << seed << " layer " << k;
    }
  }
}

// SVGA_SEED=N reruns one seed alone; SVGA_SEEDS=N runs seeds 1 to N.
TEST(PlacedTest, PlacementsDrawAsTheirCopiesWrittenOut) {
  if (const char* one = std::getenv("SVGA_SEED")) {
    PlacedAsExpanded(static_cast<uint32_t>(std::strtoul(one, nullptr, 10)));
    return;
  }
  const char* many = std::getenv("SVGA_SEEDS");
  const uint32_t last = many ? static_cast<uint32_t>(std::strtoul(many, nullptr, 10)) : 10;
  for (uint32_t seed = 1; seed <= last; ++seed) PlacedAsExpanded(seed);
}

// Groups as a host may write them by hand, overlapping, empty or reaching
// past the objects: every object still lies in exactly one unit, in order.
TEST(PlacedTest, EveryObjectIsInOneUnitWhateverTheGroups) {
  struct Case {
    const char* what;
    std::vector<Group> groups;
    std::vector<std::pair<size_t, size_t>> units;
  };
  const Case cases[] = {
      {"none", {}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"one in the middle", {{1, 3}}, {{0, 1}, {1, 3}, {4, 1}}},
      {"two touching", {{0, 2}, {2, 3}}, {{0, 2}, {2, 3}}},
      {"overlapping the one before", {{0, 3}, {2, 2}}, {{0, 3}, {3, 1}, {4, 1}}},
      {"inside the one before", {{0, 4}, {1, 2}}, {{0, 4}, {4, 1}}},
      {"past the end", {{3, 100}}, {{0, 1}, {1, 1}, {2, 1}, {3, 2}}},
      {"beyond the objects", {{9, 2}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"empty", {{2, 0}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"first past the end of all", {{0xFFFFFFFFu, 0xFFFFFFFFu}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
  };
  for (const Case& c : cases) {
    Block b;
    b.objects.assign(5, Object{Disc{{0, 0}, 10}});
    b.groups = c.groups;
    std::vector<std::pair<size_t, size_t>> units;
    ForEachUnit(b, [&](size_t first, size_t count) {
      units.emplace_back(first, count);
      return true;
    });
    EXPECT_EQ(units, c.units) << c.what;
    EXPECT_EQ(UnitCount(b), c.units.size()) << c.what;
  }
}

// An exposure-off primitive cuts only the primitives of its flash before
// it: first in the flash, it cuts nothing and shows nothing.
TEST(PlacedTest, AHoleFirstInItsFlashDrawsNothing) {
  const View v{-512, -384, 1};
  Layer l = Layer::Of(
      {{Disc{{-200, 0}, 100}, false, Source::Macro, true}, {Disc{{200, 0}, 100}, false, Source::Macro}});
  l.blocks[0].groups.push_back({0, 2});
  const test::Mask got = test::PlaneOf(test::Render({l}, v), 1);
  auto lit = [&](int x, int y) { return got[size_t(767 - (y + 384)) * kScreenColumns + size_t(x + 512)] != 0; };
  EXPECT_FALSE(lit(-200, 0)) << "the hole";
  EXPECT_TRUE(lit(200, 0)) << "the disc after it";
}

// A cropped placement draws the copies inside the world and counts the
// others; its layer's extent holds only what can be drawn.
TEST(PlacedTest, CroppedCopiesOutsideTheWorldAreCounted) {
  Layer l = Layer::Of({{Disc{{0, 0}, 100}, false, Source::Flash}});
  Placement& p = l.placements[0];
  p.nx = 5;
  p.stepX = {10000, 0};
  p.crop = true;
  l.UpdateExtent();
  EXPECT_LE(l.extent.xMax, 32767);
  PlanOptions o;
  o.view = FitView(l.extent);
  const PlanResult r = PlanBoard({l}, o);
  EXPECT_EQ(r.layers[0].cropped, 1) << "the copy at x = 40000";
  EXPECT_EQ(r.layers[0].objects[static_cast<size_t>(Source::Flash)], 4);
}

// A million copies of a pad, streamed: those in the view are drawn, the
// others counted outside it, and nothing is written out.
TEST(PlacedTest, AMillionCopiesAreStreamed) {
  Layer l = Layer::Of({{Disc{{0, 0}, 20}, false, Source::Flash}});
  Placement& p = l.placements[0];
  p.nx = p.ny = 1000;
  p.stepX = {30, 0};
  p.stepY = {0, 30};
  l.UpdateExtent();
  EXPECT_EQ(l.ObjectCount(), 1'000'000u);
  EXPECT_EQ(l.extent.xMax, 30 * 999 + 10);
  PlanOptions o;
  o.view = {-15, -15, 1};  // 1024 x 768 mil: 35 x 26 pads
  const PlanResult r = PlanBoard({l}, o);
  EXPECT_EQ(r.layers[0].objects[static_cast<size_t>(Source::Flash)], 1'000'000);
  EXPECT_EQ(r.layers[0].outside, 1'000'000 - 35 * 26);
}

// Placements that draw nothing: no copies, a block index past the blocks,
// an empty block.
TEST(PlacedTest, EmptyPlacementsDrawNothing) {
  Layer l = Layer::Of({{Disc{{0, 0}, 100}}});
  l.blocks.push_back({});
  Placement none;
  none.nx = 0;
  Placement missing;
  missing.block = 7;
  Placement empty;
  empty.block = 1;
  l.placements = {none, missing, empty};
  l.UpdateExtent();
  EXPECT_TRUE(l.extent.Empty());
  EXPECT_EQ(l.ObjectCount(), 0u);
  PlanOptions o;
  o.view = {-512, -384, 1};
  const PlanResult r = PlanBoard({l}, o);
  EXPECT_EQ(r.layers[0].calls, 1) << "the colour alone";
}

}  // namespace
}  // namespace svga1024::board
