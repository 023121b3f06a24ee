#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "board/planner_internal.h"

namespace svga1024::board::planning {

// The radius that gives a filled circle of this diameter: the driver's
// disc is 2 R + 1 pixels across, R = r / scale rounded, so r is half a
// pixel less than the pad's radius.
uint16_t Planner::DiscRadius(double diameter) const {
  return static_cast<uint16_t>(std::max<int64_t>(1, std::llround((diameter - v_.scale) / 2)));
}

// The pixel corner a flash's centre snaps to, as the column and row right
// of and below it: the nearest one, half-way rounded down in x and up in
// board y, as the peer's pads land.
std::pair<int, int> Planner::FlashCorner(Point c) const {
  // Far off the screen a corner only needs to stay far off: the clamp
  // keeps the conversions in range for any centre.
  constexpr double kFar = 1 << 20;
  const int col = ClampedInt(std::ceil((c.x - v_.x0) / v_.scale - 0.5), -kFar, kFar);
  const int row = kScreenRows - ClampedInt(std::round((c.y - v_.y0) / v_.scale), -kFar, kFar);
  return {col, row};
}

// A small round pad, with a hole when hole > 0: the pixels whose centres
// lie in the circle (taken a tenth of a pixel smaller) and not in the hole
// (a quarter smaller), around the pixel corner nearest the centre; under
// four pixels across, the 2 x 2 block at that corner. The peer's small
// pads come out so.
void Planner::HostDot(Point c, double diameter, double hole) {
  const double pixels = diameter / v_.scale;
  const std::pair<int, int> corner = FlashCorner(c);
  const int cc = corner.first, rc = corner.second;
  // Past the screen's size a dot only needs to cover the screen.
  constexpr double kScreenReach = 2048;
  const double outer = std::min(pixels < 4 ? 0.75 : pixels / 2 - 0.1, kScreenReach);
  const double inner = std::min(hole > 0 ? hole / v_.scale / 2 - 0.25 : 0, kScreenReach);
  if (std::isnan(outer) || std::isnan(inner)) return;
  const int reach = static_cast<int>(std::ceil(outer)) + 1;
  // Each screen row's runs, equal runs of neighbouring rows joined.
  RowRects rects;
  std::vector<ColumnRun> runs;
  auto add = [&](int c0, int c1) {
    c0 = std::max(c0, 0);
    c1 = std::min(c1, kScreenColumns - 1);
    if (c0 <= c1) runs.emplace_back(c0, c1);
  };
  for (int r = std::max(rc - reach, 0); r < std::min(rc + reach, kScreenRows); ++r) {
    const double dy = r + 0.5 - rc;
    if (dy * dy >= outer * outer) continue;
    const double half = std::sqrt(outer * outer - dy * dy);
    const int c0 = static_cast<int>(std::ceil(cc - half - 0.5)), c1 = static_cast<int>(std::floor(cc + half - 0.5));
    runs.clear();
    if (dy * dy < inner * inner) {
      // The hole leaves a run on each side of it, the left one first.
      const double in = std::sqrt(inner * inner - dy * dy);
      add(c0, static_cast<int>(std::ceil(cc - in - 0.5)) - 1);
      add(static_cast<int>(std::floor(cc + in - 0.5)) + 1, c1);
    } else {
      add(c0, c1);
    }
    rects.Add(r, runs);
  }
  FillSpans(rects.Take());
}

// Discs under six pixels across are a few whole pixels, which the
// driver's circles (a plus sign at radius 1, a 5 x 5 block at radius 2)
// do not give: the host fills them itself (HostDot). Dots under two
// pixels cover no pixel centre and are left out.
void Planner::DrawDisc(Point c, double diameter, Source source) {
  const double pixels = diameter / v_.scale;
  if (pixels < 6) {
    if (!(pixels >= 2)) {
      // Too small to cover a pixel centre: the pixel its centre lies in.
      // A zero-size aperture leaves no image (it may only carry
      // attributes).
      if (pixels > 0) {
        const std::pair<int, int> p = PixelAt(c);
        Dot(p.first, p.second);
      }
      return;
    }
    HostDot(c, diameter, 0);
    return;
  }
  if (source == Source::Flash || source == Source::Drill) {
    EvenDisc(c, pixels);
    return;
  }
  // Draws and arc caps are not snapped to pixel corners: the driver's own
  // disc around the pixel their centre falls in.
  const uint16_t r = DiscRadius(diameter);
  Emit(Op::DrawOval, {Wx(c.x), Wy(c.y), static_cast<int16_t>(r), static_cast<int16_t>(r), 1});
}

// The peer's pad is centred on the pixel corner nearest its centre, so it
// is always an even number of pixels across, while the driver's disc is
// 2 R + 1 around one pixel. Four discs of 2 k - 1 around the four pixels
// at that corner give a disc of 2 k: each row and column through the
// middle appears twice, the quarters stay the driver's own.
void Planner::EvenDisc(Point c, double pixels) {
  const std::pair<int, int> corner = FlashCorner(c);
  const int cc = corner.first, rc = corner.second;
  // The pixels whose centres lie a tenth of a pixel inside the pad's edge.
  const int k = ClampedInt(std::ceil(pixels / 2 - 0.1 - 0.5), 1, 32768);
  const auto r = Saturate(int64_t{k - 1} * v_.scale);
  for (int dr = -1; dr <= 0; ++dr)
    for (int dc = -1; dc <= 0; ++dc) Emit(Op::DrawOval, {ColumnX(cc + dc), RowY(rc + dr), r, r, 1});
}

// An obround pad as the round pads: centred on the pixel corner nearest
// its centre, an even number of pixels across and along, its ends the
// pixels whose centres lie a tenth of a pixel inside. Four ovals of
// 2 k - 1 by 2 K - 1 around the four pixels at that corner give 2 k by
// 2 K. Under six pixels across the driver's small discs are not round
// enough (see DrawDisc): false, drawn as before.
bool Planner::EvenObround(const Obround& o) {
  const double s = v_.scale;
  const double small = std::min(o.width, o.height) / s, big = std::max(o.width, o.height) / s;
  if (!(small >= 6) || !(big < 1 << 16)) return false;
  const int k = ClampedInt(std::ceil(small / 2 - 0.1 - 0.5), 1, 32768);
  const int K = ClampedInt(std::ceil(big / 2 - 0.1 - 0.5), k, 32768);
  const auto r = Saturate(int64_t{k - 1} * v_.scale), R = Saturate(int64_t{K - 1} * v_.scale);
  const bool wide = o.width > o.height;
  const std::pair<int, int> corner = FlashCorner(o.c);
  for (int dr = -1; dr <= 0; ++dr)
    for (int dc = -1; dc <= 0; ++dc)
      Emit(Op::DrawOval, {ColumnX(corner.first + dc), RowY(corner.second + dr), wide ? R : r, wide ? r : R, 1});
  return true;
}

// An obround under two pixels across is its one-pixel path between its
// end centres, as the thin traces; under two pixels along too, the pixel
// its centre lies in.
bool Planner::ThinObround(const Obround& o) {
  const double small = std::min(o.width, o.height), big = std::max(o.width, o.height);
  if (!(small < 2.0 * v_.scale)) return false;
  if (!(small > 0)) return true;  // no image
  if (big < 2.0 * v_.scale) {
    const std::pair<int, int> p = PixelAt(o.c);
    Dot(p.first, p.second);
    return true;
  }
  const double half = (big - small) / 2;
  const Point d = o.width > o.height ? Point{half, 0} : Point{0, half};
  ThinTrace({{o.c.x - d.x, o.c.y - d.y}, {o.c.x + d.x, o.c.y + d.y}, small});
  return true;
}

// A flashed ring pad as the peer has it: centred on the pixel corner
// nearest its centre, even across outside and in its hole. Four rings
// around the four pixels at that corner widen each span by one pixel:
// outer 2 R + 1 becomes 2 R + 2, the hole 2 r - 1 becomes 2 r - 2. Where
// the pixel radii call for an even R - r, which the entry's ring cannot
// give, two rings of radii r..R-1 and r+1..R make it.
bool Planner::EvenRing(const Ring& g) {
  const double s = v_.scale;
  const int k = ClampedInt(std::ceil(g.outerDiameter / s / 2 - 0.1 - 0.5), 0, 32768);
  const int h = ClampedInt(std::ceil(g.innerDiameter / s / 2 - 0.25 - 0.5), 0, 32768);
  const int64_t outer = k - 1, inner = h + 1;
  if (inner < 2 || outer < inner + 2) return false;
  const std::pair<int, int> corner = FlashCorner(g.c);
  const int cc = corner.first, rc = corner.second;
  std::vector<std::pair<int64_t, int64_t>> radii;
  if (((outer - inner) & 1) == 0) radii = {{inner, outer}};
  else radii = {{inner, outer - 1}, {inner + 1, outer}};
  const auto scale = static_cast<int64_t>(v_.scale);
  for (int dr = -1; dr <= 0; ++dr)
    for (int dc = -1; dc <= 0; ++dc) {
      const Point c{static_cast<double>(ColumnX(cc + dc)), -static_cast<double>(RowY(rc + dr))};
      for (const auto& [r, o] : radii) {
        ThickArc(c, r * scale, (o - r) * scale + 1, -90, 270);
        FillCentreColumn(c, r * scale, o * scale, false);
      }
    }
  return true;
}

void Planner::DrawDarkShape(const Disc& d, Source source) { DrawDisc(d.c, d.diameter, source); }

void Planner::DrawDarkShape(const Box& b, Source source) {
  Point lo = b.lo, hi = b.hi;
  if (source == Source::Flash) {
    // A rectangular pad is centred on the pixel corner nearest its centre
    // and covers the pixels a quarter pixel inside its edges, as the
    // peer's pads do: a pad 1.25 pixels wide shows no column, 1.5 two.
    const double s = v_.scale;
    const double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2;
    const double dx = v_.x0 + std::ceil((cx - v_.x0) / s - 0.5) * s - cx;
    const double dy = v_.y0 + std::floor((cy - v_.y0) / s + 0.5) * s - cy;
    const double in = 0.25 * s;
    lo = {std::min(lo.x, hi.x) + dx + in, std::min(lo.y, hi.y) + dy + in};
    hi = {std::max(b.lo.x, b.hi.x) + dx - in, std::max(b.lo.y, b.hi.y) + dy - in};
  }
  const SpanRect r = ScanBox(lo, hi, v_);
  if (r.c0 > r.c1 || r.r0 > r.r1) {
    ThinBox(b.lo, b.hi, r);
    return;
  }
  FillSpans({r});
}

void Planner::DrawDarkShape(const Obround& o, Source source) {
  if (source == Source::Flash && EvenObround(o)) return;
  if (ThinObround(o)) return;
  // The entry draws a trace of 2 r + 1 between the two circle centres,
  // R - r apart from the middle; its width is one pixel less than the
  // obround's, as for the traces.
  const double small = std::min(o.width, o.height), big = std::max(o.width, o.height);
  const auto r = static_cast<int16_t>(std::max<int64_t>(1, std::llround((small - v_.scale - 1) / 2)));
  const auto R = static_cast<int16_t>(r + std::llround((big - small) / 2));
  if (r == R) {
    DrawDisc(o.c, small, source);
    return;
  }
  const bool wide = o.width > o.height;
  Emit(Op::DrawOval, {Wx(o.c.x), Wy(o.c.y), wide ? R : r, wide ? r : R, 1});
}

void Planner::DrawDarkShape(const Ring& g, Source source) {
  // The driver's ring covers the radii r to R, 2 R / scale + 1 pixels
  // across, like its discs: the outer radius takes half a pixel off, the
  // inner one adds it.
  const double s = v_.scale;
  // Radii beyond any board are held to a bound that keeps the whole
  // numbers below in range; a ring with no number for a size draws nothing.
  if (std::isnan(g.outerDiameter) || std::isnan(g.innerDiameter)) return;
  constexpr double kFar = 1 << 20;
  const double wantOuter = std::clamp((g.outerDiameter - s) / 2, -kFar, kFar);
  const double wantInner = std::clamp((g.innerDiameter + s) / 2, -kFar, kFar);
  // Rings under eight pixels across, or too thin for the entry's ring,
  // are the host's few pixels, as the small discs.
  if (g.outerDiameter < 8 * s || wantInner < 1 || wantOuter < wantInner + s) {
    if (g.innerDiameter < 2 * s) DrawDisc(g.c, g.outerDiameter, source);
    else HostDot(g.c, g.outerDiameter, g.innerDiameter);
    return;
  }
  if (source == Source::Flash && EvenRing(g)) return;
  // The entry's ring has an odd width (R - r even): of the radius pairs
  // with that parity, the one nearest to both wanted radii.
  int64_t r = 0, outer = 0;
  double best = 1e300;
  for (int64_t ri = static_cast<int64_t>(std::floor(wantInner)); ri <= static_cast<int64_t>(std::ceil(wantInner)); ++ri)
    for (int64_t ro = static_cast<int64_t>(std::floor(wantOuter)) - 1;
         ro <= static_cast<int64_t>(std::ceil(wantOuter)) + 1; ++ro) {
      if (ri < 1 || ro < ri || ((ro - ri) & 1) != 0) continue;
      // Of two equal choices, the larger: its outline reaches the pad's edge.
      const double e = std::fabs(static_cast<double>(ri) - wantInner) + std::fabs(static_cast<double>(ro) - wantOuter) -
                       1e-6 * static_cast<double>(ro);
      if (e < best) {
        best = e;
        r = ri;
        outer = ro;
      }
    }
  if (outer < 1) return;
  const int64_t w = outer - r + 1;
  ThickArc(g.c, r, w, -90, 270);
  FillCentreColumn(g.c, r, outer, false);
}

}  // namespace svga1024::board::planning
