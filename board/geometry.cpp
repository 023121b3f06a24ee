#include "board/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace svga1024::board {

Point Rotate(Point p, double degrees) {
  if (degrees == 0) return p;
  const double a = degrees * kPi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

Point Add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }

int CircleSegments(double radius) {
  if (!(radius > 0) || !std::isfinite(radius)) return 8;
  // Chord error r (1 - cos(pi / n)) below 0.1 mil.
  const double step = 2 * std::acos(std::max(-1.0, 1.0 - 0.1 / radius));
  const int n = static_cast<int>(std::ceil(2 * kPi / std::max(step, 1e-3)));
  return std::clamp(n, 8, 4096);
}

void AppendArcPoints(std::vector<Point>& out, Point c, double radius, double startDeg, double sweepDeg) {
  if (!std::isfinite(sweepDeg)) sweepDeg = 0;
  sweepDeg = std::clamp(sweepDeg, -360.0, 360.0);
  const int full = CircleSegments(radius);
  const int n = std::max(1, static_cast<int>(std::ceil(full * std::fabs(sweepDeg) / 360.0)));
  for (int i = 0; i <= n; ++i) {
    const double a = (startDeg + sweepDeg * i / n) * kPi / 180.0;
    out.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
  }
}

std::vector<Point> ThermalQuarter(double ro, double ri, double g) {
  const double a0 = std::asin(std::min(1.0, g / ro)) * 180 / kPi;
  std::vector<Point> quarter;
  AppendArcPoints(quarter, {0, 0}, ro, a0, 90 - 2 * a0);
  if (ri > g * std::sqrt(2.0)) {
    const double b0 = std::asin(g / ri) * 180 / kPi;
    AppendArcPoints(quarter, {0, 0}, ri, 90 - b0, -(90 - 2 * b0));
  } else {
    quarter.push_back({g, g});
  }
  return quarter;
}

namespace {

// The cosines and sines of the n angles 2 pi i / n of a circle's contour,
// computed once for each n while it is in use: boards flash the same few
// pad sizes over and over, and the planner draws each of them as a
// contour. A few recent n are kept (one per slot, by n), so a table is at
// most 4096 points and all of them together at most 1 MB.
struct UnitCircle {
  int n = 0;
  std::vector<double> cos, sin;
};

const UnitCircle& UnitCircleOf(int n) {
  constexpr size_t kSlots = 16;
  thread_local std::array<UnitCircle, kSlots> cache;
  UnitCircle& u = cache[static_cast<size_t>(n) % kSlots];
  if (u.n != n) {
    u.cos.resize(static_cast<size_t>(n));
    u.sin.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double a = 2 * kPi * i / n;
      u.cos[static_cast<size_t>(i)] = std::cos(a);
      u.sin[static_cast<size_t>(i)] = std::sin(a);
    }
    u.n = n;
  }
  return u;
}

}  // namespace

std::vector<Point> CircleContour(Point c, double radius) {
  const int n = CircleSegments(radius);
  const UnitCircle& u = UnitCircleOf(n);
  std::vector<Point> out(static_cast<size_t>(n));
  for (size_t i = 0; i < out.size(); ++i) out[i] = {c.x + radius * u.cos[i], c.y + radius * u.sin[i]};
  return out;
}

std::vector<Point> StadiumContour(Point a, Point b, double width) {
  const double r = width / 2;
  if (a.x == b.x && a.y == b.y) return CircleContour(a, r);
  const double dir = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / kPi;
  std::vector<Point> out;
  AppendArcPoints(out, b, r, dir - 90, 180);
  AppendArcPoints(out, a, r, dir + 90, 180);
  return out;
}

std::vector<Point> ConvexHull(std::vector<Point> pts) {
  if (pts.size() < 3) return pts;
  // A point that is not a number has no order to sort by; such an outline
  // is handed back as it is (the reader leaves it out as damaged).
  for (Point p : pts)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return pts;
  // Monotone chain, counter-clockwise.
  std::sort(pts.begin(), pts.end(), [](Point p, Point q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
  auto cross = [](Point o, Point p, Point q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); };
  std::vector<Point> hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  hull.resize(k - 1);
  return hull;
}

std::vector<Point> SweptRectContour(Point a, Point b, double w, double h) {
  const double hw = w / 2, hh = h / 2;
  std::vector<Point> pts;
  for (Point p : {a, b})
    for (double sx : {-hw, hw})
      for (double sy : {-hh, hh}) pts.push_back({p.x + sx, p.y + sy});
  return ConvexHull(std::move(pts));
}

std::vector<Point> SweptContour(const std::vector<Point>& shape, Point a, Point b) {
  std::vector<Point> pts;
  pts.reserve(2 * shape.size());
  for (Point p : {a, b})
    for (Point q : shape) pts.push_back(Add(p, q));
  return ConvexHull(std::move(pts));
}

// An obround swept from a to b. Along its long axis that is a longer
// round-ended band; at a standstill the obround itself; in any other
// direction the hull of the two end obrounds.
Shape SweptObround(Point a, Point b, double w, double h) {
  if (a.x == b.x && a.y == b.y) return Obround{a, w, h};
  if (w == h) return RoundTrace{a, b, w};
  const bool wide = w > h;
  if (wide ? a.y == b.y : a.x == b.x) {
    const double s = std::fabs(w - h) / 2;
    Point lo = a, hi = b;
    if (wide ? lo.x > hi.x : lo.y > hi.y) std::swap(lo, hi);
    if (wide) {
      lo.x -= s;
      hi.x += s;
    } else {
      lo.y -= s;
      hi.y += s;
    }
    return RoundTrace{lo, hi, std::min(w, h)};
  }
  return Area{{SweptContour(ObroundContour({0, 0}, w, h), a, b)}};
}

void AddHole(Area& area, Point c, double holeX, double holeY) {
  std::vector<Point> hole;
  if (holeY > 0) {
    hole = RectContour({c.x - holeX / 2, c.y - holeY / 2}, {c.x + holeX / 2, c.y + holeY / 2});
  } else if (holeX > 0) {
    hole = CircleContour(c, holeX / 2);
  } else {
    return;
  }
  Orient(hole, false);
  area.contours.push_back(std::move(hole));
}

std::vector<Point> RegularPolygonContour(Point c, double diameter, int sides, double rotationDeg) {
  std::vector<Point> out;
  if (sides < 3) return out;
  out.reserve(static_cast<size_t>(sides));
  for (int i = 0; i < sides; ++i) out.push_back(Add(c, Rotate({diameter / 2, 0}, rotationDeg + 360.0 * i / sides)));
  return out;
}

std::vector<Point> RectContour(Point lo, Point hi) {
  const double x0 = std::min(lo.x, hi.x), x1 = std::max(lo.x, hi.x);
  const double y0 = std::min(lo.y, hi.y), y1 = std::max(lo.y, hi.y);
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<Point> ObroundContour(Point c, double w, double h) {
  if (w == h) return CircleContour(c, w / 2);
  if (w > h) {
    const double s = (w - h) / 2;
    return StadiumContour({c.x - s, c.y}, {c.x + s, c.y}, h);
  }
  const double s = (h - w) / 2;
  return StadiumContour({c.x, c.y - s}, {c.x, c.y + s}, w);
}

double SignedArea2(const std::vector<Point>& contour) {
  double a = 0;
  for (size_t i = 0, n = contour.size(); i < n; ++i) {
    const Point& p = contour[i];
    const Point& q = contour[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

void Orient(std::vector<Point>& contour, bool ccw) {
  if ((SignedArea2(contour) > 0) != ccw) std::reverse(contour.begin(), contour.end());
}

namespace {

std::vector<Point> RingSectorContour(Point c, double radius, double width, double startDeg, double sweepDeg) {
  std::vector<Point> out;
  const double ro = radius + width / 2, ri = std::max(0.0, radius - width / 2);
  AppendArcPoints(out, c, ro, startDeg, sweepDeg);
  if (ri > 0) {
    AppendArcPoints(out, c, ri, startDeg + sweepDeg, -sweepDeg);
  } else {
    out.push_back(c);
  }
  return out;
}

}  // namespace

Area ToArea(const Shape& shape) {
  Area area;
  auto ccw = [&](std::vector<Point> c) {
    Orient(c, true);
    area.contours.push_back(std::move(c));
  };
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) {
          ccw(StadiumContour(s.a, s.b, s.width));
        } else if constexpr (std::is_same_v<T, Disc>) {
          ccw(CircleContour(s.c, s.diameter / 2));
        } else if constexpr (std::is_same_v<T, Box>) {
          ccw(RectContour(s.lo, s.hi));
        } else if constexpr (std::is_same_v<T, Obround>) {
          ccw(ObroundContour(s.c, s.width, s.height));
        } else if constexpr (std::is_same_v<T, Arc>) {
          // The sector in pieces of at most 90 degrees keeps every piece
          // simple, whatever the sweep; the caps are discs.
          const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(s.sweepDeg) / 90.0)));
          for (int i = 0; i < pieces; ++i)
            ccw(RingSectorContour(s.c, s.radius, s.width, s.startDeg + s.sweepDeg * i / pieces, s.sweepDeg / pieces));
          const double a0 = s.startDeg * kPi / 180.0, a1 = (s.startDeg + s.sweepDeg) * kPi / 180.0;
          ccw(CircleContour({s.c.x + s.radius * std::cos(a0), s.c.y + s.radius * std::sin(a0)}, s.width / 2));
          ccw(CircleContour({s.c.x + s.radius * std::cos(a1), s.c.y + s.radius * std::sin(a1)}, s.width / 2));
        } else if constexpr (std::is_same_v<T, Ring>) {
          ccw(CircleContour(s.c, s.outerDiameter / 2));
          std::vector<Point> hole = CircleContour(s.c, s.innerDiameter / 2);
          Orient(hole, false);
          area.contours.push_back(std::move(hole));
        } else {
          area = s;
        }
      },
      shape);
  return area;
}

Affine Affine::After(const Affine& f) const {
  Affine r;
  r.xx = xx * f.xx + xy * f.yx;
  r.xy = xx * f.xy + xy * f.yy;
  r.yx = yx * f.xx + yy * f.yx;
  r.yy = yx * f.xy + yy * f.yy;
  r.dx = xx * f.dx + xy * f.dy + dx;
  r.dy = yx * f.dx + yy * f.dy + dy;
  return r;
}

Point Apply(const Affine& m, Point p) { return {m.xx * p.x + m.xy * p.y + m.dx, m.yx * p.x + m.yy * p.y + m.dy}; }

Affine RotationOf(double degrees) {
  Affine m;
  if (!std::isfinite(degrees)) return m;
  const double quarters = degrees / 90;
  // Angles that come in radians miss whole quarter turns by a rounding.
  if (std::fabs(quarters - std::round(quarters)) < 1e-9) {
    // Whole quarter turns: cos and sin exactly 0 or +-1.
    static constexpr int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
    const int q = static_cast<int>(std::fmod(std::fmod(std::round(quarters), 4) + 4, 4)) & 3;
    m.xx = kCos[q], m.xy = -kSin[q], m.yx = kSin[q], m.yy = kCos[q];
    return m;
  }
  const double a = degrees * kPi / 180;
  m.xx = std::cos(a), m.xy = -std::sin(a), m.yx = std::sin(a), m.yy = std::cos(a);
  return m;
}

namespace {

struct MapKind {
  bool similar = false;  // circles stay circles, of radius k r
  bool axes = false;     // axis-parallel boxes stay axis-parallel
  bool swaps = false;    // the axes trade places
  double k = 1;
  double det = 1;
};

MapKind Classify(const Affine& m) {
  MapKind r;
  r.det = m.xx * m.yy - m.xy * m.yx;
  const double size = std::fabs(m.xx) + std::fabs(m.xy) + std::fabs(m.yx) + std::fabs(m.yy);
  const double eps = 1e-12 * size;
  // A turn times k, or a mirror times k: both columns of length k, at right angles.
  const bool turn = std::fabs(m.xx - m.yy) <= eps && std::fabs(m.xy + m.yx) <= eps;
  const bool mirror = std::fabs(m.xx + m.yy) <= eps && std::fabs(m.xy - m.yx) <= eps;
  r.similar = (turn || mirror) && r.det != 0;
  r.k = std::sqrt(std::fabs(r.det));
  r.swaps = m.xx == 0 && m.yy == 0;
  r.axes = (m.xy == 0 && m.yx == 0) || r.swaps;
  return r;
}

Area MapArea(Area area, const Affine& m, double det) {
  for (auto& c : area.contours) {
    for (Point& p : c) p = Apply(m, p);
    // A mirror turns every contour round; turning them back keeps outer
    // contours and holes running the ways the non-zero rule expects (the
    // even-odd rule does not mind).
    if (det < 0 && !area.evenOdd) std::reverse(c.begin(), c.end());
  }
  return area;
}

}  // namespace

Shape Transform(const Shape& shape, const Affine& m) {
  const MapKind kind = Classify(m);
  auto at = [&](Point p) { return Apply(m, p); };
  auto outline = [&]() -> Shape { return MapArea(ToArea(shape), m, kind.det); };
  return std::visit(
      [&](const auto& s) -> Shape {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) {
          if (!kind.similar) return outline();
          return RoundTrace{at(s.a), at(s.b), s.width * kind.k};
        } else if constexpr (std::is_same_v<T, Disc>) {
          if (!kind.similar) return outline();
          return Disc{at(s.c), s.diameter * kind.k};
        } else if constexpr (std::is_same_v<T, Box>) {
          if (!kind.axes) return outline();
          return Box{at(s.lo), at(s.hi)};
        } else if constexpr (std::is_same_v<T, Obround>) {
          if (!kind.similar || !kind.axes) return outline();
          const double w = (kind.swaps ? s.height : s.width) * kind.k, h = (kind.swaps ? s.width : s.height) * kind.k;
          return Obround{at(s.c), w, h};
        } else if constexpr (std::is_same_v<T, Arc>) {
          if (!kind.similar) return outline();
          const double a = s.startDeg * kPi / 180;
          const Point d{m.xx * std::cos(a) + m.xy * std::sin(a), m.yx * std::cos(a) + m.yy * std::sin(a)};
          return Arc{at(s.c), s.radius * kind.k, std::atan2(d.y, d.x) * 180 / kPi,
                     kind.det < 0 ? -s.sweepDeg : s.sweepDeg, s.width * kind.k};
        } else if constexpr (std::is_same_v<T, Ring>) {
          if (!kind.similar) return outline();
          return Ring{at(s.c), s.outerDiameter * kind.k, s.innerDiameter * kind.k};
        } else {
          return MapArea(s, m, kind.det);
        }
      },
      shape);
}

void CountKind(std::vector<std::pair<std::string, int>>& list, const std::string& kind, int n) {
  for (auto& [k, count] : list)
    if (k == kind) {
      count += n;
      return;
    }
  list.emplace_back(kind, n);
}

Extent ShapeExtent(const Shape& shape) {
  Extent e;
  auto box = [&](Point c, double rx, double ry) {
    e.Add(c.x - rx, c.y - ry);
    e.Add(c.x + rx, c.y + ry);
  };
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) {
          box(s.a, s.width / 2, s.width / 2);
          box(s.b, s.width / 2, s.width / 2);
        } else if constexpr (std::is_same_v<T, Disc>) {
          box(s.c, s.diameter / 2, s.diameter / 2);
        } else if constexpr (std::is_same_v<T, Box>) {
          e.Add(s.lo.x, s.lo.y);
          e.Add(s.hi.x, s.hi.y);
        } else if constexpr (std::is_same_v<T, Obround>) {
          box(s.c, s.width / 2, s.height / 2);
        } else if constexpr (std::is_same_v<T, Arc>) {
          for (const auto& c : ToArea(s).contours)
            for (Point p : c) e.Add(p.x, p.y);
        } else if constexpr (std::is_same_v<T, Ring>) {
          box(s.c, s.outerDiameter / 2, s.outerDiameter / 2);
        } else {
          for (const auto& c : s.contours)
            for (Point p : c) e.Add(p.x, p.y);
        }
      },
      shape);
  return e;
}

}  // namespace svga1024::board
