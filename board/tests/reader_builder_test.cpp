// The layer builder's quicker path for discs against its general path for
// any shape: the same layers, counts and errors, to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "board/builder.h"

namespace svga1024::board {
namespace {

struct Built {
  Layer layer;
  bool ok = false;
  ReadError error;
};

// Adds the discs through Add(Disc) or Add(Shape), in the layer's own block
// and in a block placed with a reach, then finishes.
Built Build(const std::vector<Disc>& discs, bool general, const ReadOptions& options) {
  Built b;
  LayerBuilder builder(b.layer, options);
  auto add = [&](const Disc& d) {
    return general ? builder.Add(Shape{d}, Source::Flash, false) : builder.Add(d, Source::Flash, false);
  };
  uint32_t line = 1;
  const size_t half = discs.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    builder.SetLine(line++);
    if (!add(discs[i])) break;
  }
  const Extent reach{0, 0, 20000, 0};
  builder.OpenBlock(&reach);
  for (size_t i = half; i < discs.size() && !builder.failed(); ++i) {
    builder.SetLine(line++);
    if (!add(discs[i])) break;
  }
  Placement p;
  p.block = builder.CloseBlock();
  p.nx = 3;
  p.stepX = {10000, 0};
  builder.Place(p);
  b.ok = builder.Finish();
  if (!b.ok) b.error = builder.error();
  return b;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(BuilderTest, DiscsTakeTheGeneralPathsResults) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    uint32_t state = seed;
    auto next = [&](uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    auto coordinate = [&]() -> double {
      switch (next(40)) {
        case 0: return nan;
        case 1: return inf;
        case 2: return 40000;  // outside the world
        default: return (static_cast<double>(next(2000001)) - 1000000) / 97.0;
      }
    };
    std::vector<Disc> discs;
    for (int i = 0; i < 200; ++i) {
      const uint32_t size = next(30);
      const double d = size == 0 ? -1 : size == 1 ? nan : static_cast<double>(next(100000)) / 113.0;
      discs.push_back({{coordinate(), coordinate()}, d});
    }
    ReadOptions options;
    options.crop = seed % 2 == 0;
    options.maxObjects = seed % 5 == 0 ? 150 : options.maxObjects;
    const Built quick = Build(discs, false, options), general = Build(discs, true, options);
    ASSERT_EQ(quick.ok, general.ok);
    if (!quick.ok) {
      EXPECT_EQ(quick.error.kind, general.error.kind);
      EXPECT_EQ(quick.error.line, general.error.line);
      EXPECT_EQ(quick.error.message, general.error.message);
    }
    const Layer &a = quick.layer, &b = general.layer;
    EXPECT_EQ(a.skipped, b.skipped);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    ASSERT_EQ(a.placements.size(), b.placements.size());
    for (size_t k = 0; k < a.blocks.size(); ++k) {
      const Extent &ea = a.blocks[k].extent, &eb = b.blocks[k].extent;
      EXPECT_TRUE(SameBits(ea.xMin, eb.xMin) && SameBits(ea.yMin, eb.yMin) && SameBits(ea.xMax, eb.xMax) &&
                  SameBits(ea.yMax, eb.yMax));
      ASSERT_EQ(a.blocks[k].objects.size(), b.blocks[k].objects.size());
      for (size_t i = 0; i < a.blocks[k].objects.size(); ++i) {
        const Object &oa = a.blocks[k].objects[i], &ob = b.blocks[k].objects[i];
        const Disc &da = std::get<Disc>(oa.shape), &db = std::get<Disc>(ob.shape);
        EXPECT_TRUE(SameBits(da.c.x, db.c.x) && SameBits(da.c.y, db.c.y) && SameBits(da.diameter, db.diameter));
        EXPECT_EQ(oa.line, ob.line);
        EXPECT_EQ(oa.source, ob.source);
      }
    }
    EXPECT_TRUE(SameBits(a.extent.xMin, b.extent.xMin) && SameBits(a.extent.xMax, b.extent.xMax));
  }
}

}  // namespace
}  // namespace svga1024::board
