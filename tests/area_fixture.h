// Helpers for the area primitive tests: a full-screen display, pixel sets
// relative to a point, and a record of the calls made so that a failure
// names them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "areas/thick_arc.h"
#include "areas/trace.h"
#include "fixture.h"

namespace svga::test {

// Pixel sets given relative to a point, e.g. an oval's centre.
inline PixelSet Shifted(const PixelSet& s, int dx, int dy) {
  PixelSet out;
  for (const auto& [x, y] : s) out.insert({x + dx, y + dy});
  return out;
}

inline PixelSet RectPixels(int x0, int y0, int x1, int y1) {
  PixelSet s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

inline PixelSet Union(PixelSet a, const PixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Per row: the leftmost and rightmost lit pixel.
using RowExtents = std::map<int, std::pair<int, int>>;
inline RowExtents ExtentsOf(const PixelSet& s) {
  RowExtents rows;
  for (const auto& [x, y] : s) {
    auto [it, fresh] = rows.try_emplace(y, x, x);
    if (!fresh) {
      it->second.first = std::min(it->second.first, x);
      it->second.second = std::max(it->second.second, x);
    }
  }
  return rows;
}

// True when every row of the set is one unbroken run.
inline bool RowsAreSolid(const PixelSet& s) {
  for (const auto& [y, ext] : ExtentsOf(s))
    for (int x = ext.first; x <= ext.second; ++x)
      if (!s.count({x, y})) return false;
  return true;
}

class AreaScreen {
 public:
  AreaScreen() { t.OpenFullScreen(); }

  // Calls an entry and remembers it for the failure messages.
  void Draw(std::string_view name, std::initializer_list<Arg> args) {
    if (!calls_.empty()) calls_ += "; ";
    calls_ += Describe(name, args);
    t.Call(name, args);
  }
  const std::string& Calls() const { return calls_; }
  void Forget() { calls_.clear(); }

  // Lit pixels of a device rectangle, faster than the whole screen.
  PixelSet LitIn(int x0, int y0, int x1, int y1) {
    PixelSet s;
    for (int y = std::max(y0, 0); y <= std::min(y1, 767); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, 1023); ++x)
        if (t.PixelAt(x, y) != 0) s.insert({x, y});
    return s;
  }
  // Lit pixels around (cx, cy), relative to it.
  PixelSet LitAround(int cx, int cy, int reach) {
    return Shifted(LitIn(cx - reach, cy - reach, cx + reach, cy + reach), -cx, -cy);
  }
  // Clears video memory directly, without a driver call.
  void Clear() {
    for (uint32_t a = 0; a < platform::Adapter::kAddressCount; ++a) t.Adapter().SetWord(a, 0);
    calls_.clear();
  }

  std::pair<int, int> Position() { return {t.Drv().state.curX, t.Drv().state.curY}; }

  TestPc t;

 private:
  std::string calls_;
};

// The ring that DrawThickArc builds from these words before its scan, in the
// screen's current drawing state.
inline ThickArc Ring(AreaScreen& s, const std::array<int, 8>& w) {
  auto v = [&](int i) { return static_cast<int16_t>(w[i]); };
  const std::optional<ThickArc> a = MakeThickArc(s.t.Drv(), v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7));
  EXPECT_TRUE(a.has_value()) << "no ring for these words";
  return a.value_or(ThickArc{});
}

}  // namespace svga::test
