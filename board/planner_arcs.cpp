#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "board/planner_internal.h"

namespace svga1024::board::planning {

namespace {

// The trace entry's end styles.
constexpr int16_t kFlatEnds = 1;
constexpr int16_t kRoundEnds = 2;
// Ray length for the thick arcs' direction points: long enough that the
// rounding of a direction moves a corner by far less than a unit.
constexpr double kRayLength = 16000;

}  // namespace

// The pixel whose centre is nearest to a point, half-way rounding away
// from the screen's top left corner: (column, row).
std::pair<int, int> Planner::NearestPixel(Point p) const {
  constexpr double kFar = 1 << 20;
  const double u = (p.x - v_.x0) / v_.scale;
  const double w = (v_.y0 + double{kScreenRows} * v_.scale - p.y) / v_.scale;
  return {ClampedInt(std::round(u), -kFar, kFar), ClampedInt(std::round(w), -kFar, kFar)};
}

// A trace under one and a half pixels wide is one pixel wide from the
// centre of the pixel nearest to one end to that of the other end, as
// board viewers draw hairlines: a width rounded to whole pixels, and an
// odd width's ends on pixel centres. A zero-length one is that pixel.
void Planner::ThinTrace(const RoundTrace& t) {
  const std::pair<int, int> a = NearestPixel(t.a), b = NearestPixel(t.b);
  const int64_t half = v_.scale / 2;
  auto x = [&](int c) { return Saturate(int64_t{v_.x0} + int64_t{c} * v_.scale + half); };
  auto y = [&](int r) { return Saturate(clipYMin_ + int64_t{r} * v_.scale + half); };
  Emit(Op::DrawTrace, {x(a.first), y(a.second), x(b.first), y(b.second), 1, kFlatEnds});
}

void Planner::DrawDarkShape(const RoundTrace& t, Source source) {
  if (t.width < 1.5 * v_.scale) {
    ThinTrace(t);
    return;
  }
  if (t.a.x == t.b.x && t.a.y == t.b.y) {
    DrawDisc(t.a, t.width, source);
    return;
  }
  // A band of w world units covers every pixel it touches, half a pixel
  // more on each side than the pixels whose centres lie in it: the width
  // passed is one pixel less, as for the discs.
  const auto w = static_cast<int16_t>(std::clamp<int64_t>(std::llround(t.width - v_.scale), 1, 32767));
  // The entry's round ends are its discs, a plus sign at one pixel's
  // radius; under four pixels across the ends are the host's dots.
  if (t.width >= 4.0 * v_.scale) {
    Emit(Op::DrawTrace, {Wx(t.a.x), Wy(t.a.y), Wx(t.b.x), Wy(t.b.y), w, kRoundEnds});
    return;
  }
  Emit(Op::DrawTrace, {Wx(t.a.x), Wy(t.a.y), Wx(t.b.x), Wy(t.b.y), w, kFlatEnds});
  // The caps lie where the ends are, not on pixel corners as pads do.
  if (t.width >= 2.0 * v_.scale) {
    Area caps;
    caps.contours.push_back(CircleContour(t.a, t.width / 2));
    caps.contours.push_back(CircleContour(t.b, t.width / 2));
    FillArea(caps);
  }
}

// The centre column of a ring at the top or bottom: the half rings leave
// it unpainted, one extra span closes it.
void Planner::FillCentreColumn(Point c, int64_t r, int64_t outer, bool top) {
  const int16_t x = Wx(c.x);
  const int64_t cy = -std::llround(c.y);
  if (top) Emit(Op::FillRect, {x, Saturate(cy - outer), x, Saturate(cy - r)});
  else Emit(Op::FillRect, {x, Saturate(cy + r), x, Saturate(cy + outer)});
}

// One half-ring piece between two board angles lying on one side of the
// vertical through the centre.
void Planner::ThickArcPiece(Point c, int64_t r, int64_t w, double fromDeg, double toDeg) {
  const double mid = (fromDeg + toDeg) / 2 * kPi / 180;
  const bool right = std::cos(mid) > 0;
  const int64_t cx = std::llround(c.x), cy = -std::llround(c.y);
  auto ray = [&](double deg, int64_t& x, int64_t& y) {
    const double a = deg * kPi / 180;
    int64_t dx = std::llround(kRayLength * std::cos(a));
    const int64_t dy = -std::llround(kRayLength * std::sin(a));
    // A ray along the vertical takes the piece's side.
    if (dx == 0 || (dx > 0) != right) dx = right ? 1 : -1;
    x = cx + dx;
    y = cy + dy;
  };
  int64_t xs, ys, xe, ye;
  ray(fromDeg, xs, ys);
  ray(toDeg, xe, ye);
  Emit(Op::DrawThickArc, {Wrap(cx), Wrap(cy), Wrap(xs), Wrap(ys), Wrap(xe), Wrap(ye), Saturate(r), Saturate(w)});
}

// A ring sector from lo to hi degrees (board orientation), split where
// it crosses the vertical through the centre.
void Planner::ThickArc(Point c, int64_t r, int64_t w, double lo, double hi) {
  const int64_t outer = r + (w | 1) - 1;
  double from = lo;
  while (from < hi - 1e-9) {
    // The next vertical: 90 + 180 k degrees above `from`.
    const double k = std::floor((from - 90) / 180) + 1;
    const double boundary = 90 + 180 * k;
    const double to = std::min(hi, boundary);
    ThickArcPiece(c, r, w, from, to);
    if (to < hi - 1e-9) {
      const bool top = std::fmod(std::fmod(boundary, 360) + 360, 360) < 180;
      FillCentreColumn(c, r, outer, top);
    }
    from = to;
  }
}

void Planner::DrawDarkShape(const Arc& a, Source source) {
  const int64_t w = std::max<int64_t>(1, std::llround(a.width)) | 1;
  const int64_t r = std::llround(a.radius - double(w - 1) / 2);
  if (r <= 0 || a.sweepDeg == 0) {
    // The ring would reach the centre: the driver's arc has no such form.
    FillArea(ToArea(a));
    return;
  }
  const double lo = std::min(a.startDeg, a.startDeg + a.sweepDeg);
  const double hi = std::max(a.startDeg, a.startDeg + a.sweepDeg);
  ThickArc(a.c, r, w, lo, std::min(hi, lo + 360));
  for (double deg : {a.startDeg, a.startDeg + a.sweepDeg}) {
    const double rad = deg * kPi / 180;
    DrawDisc({a.c.x + a.radius * std::cos(rad), a.c.y + a.radius * std::sin(rad)}, a.width, source);
  }
}

}  // namespace svga1024::board::planning
