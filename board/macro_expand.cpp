// An aperture macro evaluated for one aperture: its assignments and its
// primitives' modifiers computed from the aperture's parameters, and each
// primitive made into the flash's parts.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "board/geometry.h"
#include "board/macro.h"
#include "board/macro_program.h"

namespace svga1024::board {

namespace macro {

double Program::Evaluate(const Expression& e, const std::vector<double>& vars) const {
  if (e.count == 0) return e.value;
  std::array<double, kMaxStack> stack;
  int top = 0;
  for (uint32_t i = e.first, end = e.first + e.count; i < end; ++i) {
    const Op& op = code[i];
    switch (op.kind) {
      case OpKind::Number: stack[top++] = op.value; break;
      case OpKind::Variable: stack[top++] = op.variable < vars.size() ? vars[op.variable] : 0.0; break;
      case OpKind::Negate: stack[top - 1] = -stack[top - 1]; break;
      case OpKind::Add:
        --top;
        stack[top - 1] += stack[top];
        break;
      case OpKind::Subtract:
        --top;
        stack[top - 1] -= stack[top];
        break;
      case OpKind::Multiply:
        --top;
        stack[top - 1] *= stack[top];
        break;
      case OpKind::Divide:
        --top;
        stack[top - 1] /= stack[top];
        break;
    }
  }
  return stack[0];
}

}  // namespace macro

namespace {

using namespace macro;

// The kinds counted in `skipped`.
constexpr const char* kUnknownKind = "macro primitives of an unknown kind";
constexpr const char* kShortKind = "macro primitives with too few modifiers";
constexpr const char* kNonFiniteKind = "macro primitives with non-finite numbers";
constexpr const char* kDamagedKind = "macro primitives with a negative size or a degenerate outline";
constexpr const char* kOutlineCountKind = "macro outlines with fewer than 3 or more than 5000 vertices";
constexpr const char* kPolygonCountKind = "macro polygons with fewer than 3 or more than 1000 sides";
constexpr const char* kMoireRingsKind = "macro moire rings beyond the 100th";
constexpr const char* kZeroLineKind = "macro vector lines of zero length";

// A whole number held in a modifier, in [lo, hi]. A count that is not a
// whole number (beyond the rounding of an expression) has no meaning.
std::optional<int> CountOf(double v, int lo, int hi) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = std::round(v);
  if (std::fabs(v - r) > 1e-6 || r < lo || r > hi) return std::nullopt;
  return static_cast<int>(r);
}

// A turn about the macro's origin, its sine and cosine taken once; whole
// quarter turns are exact.
struct Turn {
  double c = 1, s = 0;
  explicit Turn(double degrees) {
    const Affine m = RotationOf(degrees);
    c = m.xx;
    s = m.yx;
  }
  Point operator()(Point p) const { return {p.x * c - p.y * s, p.x * s + p.y * c}; }
};

// Builds one flash's parts from the evaluated modifiers of its primitives,
// sizes scaled to mils. Each primitive reads only the modifiers it was
// given; a damaged one is counted and left out, the rest of the flash kept.
class Expander {
 public:
  Expander(double milsPerUnit, std::vector<LayerBuilder::Piece>& out, std::vector<std::pair<std::string, int>>& skipped)
      : k_(milsPerUnit), out_(out), skipped_(skipped) {}

  void Primitive(int code, std::span<const double> m) {
    for (double v : m)
      if (!std::isfinite(v)) return Skip(kNonFiniteKind);
    switch (code) {
      case kCircle: return Circle(m);
      case kOutline: return Outline(m);
      case kPolygon: return Polygon(m);
      case kMoire: return Moire(m);
      case kThermal: return Thermal(m);
      case kVectorLine: return VectorLine(m);
      case kCenterLine:
      case kLowerLeftLine: return BoxLine(code == kCenterLine, m);
      default: return Skip(kUnknownKind);
    }
  }

 private:
  void Skip(const char* kind) { CountKind(skipped_, kind); }

  // Whether the primitive has its `need` modifiers; a missing rotation
  // (the last one) reads as 0.
  bool Has(std::span<const double> m, size_t need) {
    if (m.size() + 1 >= need) return true;
    Skip(kShortKind);
    return false;
  }
  static double Rotation(std::span<const double> m, size_t index) { return index < m.size() ? m[index] : 0.0; }

  Point Mils(Point p) const { return {p.x * k_, p.y * k_}; }

  void Emit(Shape shape, double exposure) {
    if (!Sound(shape)) return Skip(kDamagedKind);
    out_.push_back({std::move(shape), exposure == 0});
  }
  // A polygon of the given points (mils), counter-clockwise.
  void EmitPolygon(std::vector<Point> pts, double exposure, bool evenOdd = false) {
    Orient(pts, true);
    Area area{{std::move(pts)}};
    area.evenOdd = evenOdd;
    Emit(std::move(area), exposure);
  }

  // 1: exposure, diameter, x, y [, rotation]
  void Circle(std::span<const double> m) {
    if (!Has(m, 5)) return;
    const Turn turn(Rotation(m, 4));
    Emit(Disc{turn(Mils({m[2], m[3]})), m[1] * k_}, m[0]);
  }

  // 4: exposure, n, x0, y0, ..., xn, yn, rotation: n + 1 points, the last
  // closing the outline; drawn even-odd, as a path that may cross itself.
  void Outline(std::span<const double> m) {
    if (m.size() < 2) return Skip(kShortKind);
    const std::optional<int> count = CountOf(m[1], 3, kMaxOutlineVertices);
    if (!count) return Skip(kOutlineCountKind);
    const size_t n = static_cast<size_t>(*count);
    const size_t rotation = 2 * n + 4;
    if (!Has(m, rotation + 1)) return;
    const Turn turn(Rotation(m, rotation));
    std::vector<Point> pts(n + 1);
    for (size_t i = 0; i <= n; ++i) pts[i] = turn(Mils({m[2 + 2 * i], m[3 + 2 * i]}));
    EmitPolygon(std::move(pts), m[0], true);
  }

  // 5: exposure, n, x, y, diameter, rotation: a regular polygon, its first
  // vertex on the x axis of its centre before the turn.
  void Polygon(std::span<const double> m) {
    if (!Has(m, 6)) return;
    const std::optional<int> count = CountOf(m[1], 3, kMaxPolygonVertices);
    if (!count) return Skip(kPolygonCountKind);
    const int n = *count;
    const Turn turn(Rotation(m, 5));
    std::vector<Point> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const Point v = Rotate({m[4] / 2, 0}, 360.0 * i / n);
      pts[static_cast<size_t>(i)] = turn(Mils({m[2] + v.x, m[3] + v.y}));
    }
    EmitPolygon(std::move(pts), m[0]);
  }

  // 6: x, y, outer diameter, ring thickness, gap, rings, cross thickness,
  // cross length, rotation: rings inwards while they have a size, then the
  // two bars of the cross hair.
  void Moire(std::span<const double> m) {
    if (!Has(m, 9)) return;
    const Turn turn(Rotation(m, 8));
    const Point centre = turn(Mils({m[0], m[1]}));
    double outer = m[2] * k_;
    const double thick = m[3] * k_, gap = m[4] * k_;
    const int rings = static_cast<int>(std::clamp(std::floor(m[5]), 0.0, double{kMaxMoireRings}));
    int i = 0;
    for (; i < rings && outer > 0; ++i) {
      Emit(Ring{centre, outer, std::max(0.0, outer - 2 * thick)}, 1);
      outer -= 2 * (thick + gap);
    }
    if (i == kMaxMoireRings && m[5] > kMaxMoireRings && outer > 0) Skip(kMoireRingsKind);
    const double ct = m[6], cl = m[7];
    for (int bar = 0; bar < 2; ++bar) {
      const double w = bar == 0 ? cl : ct, h = bar == 0 ? ct : cl;
      std::vector<Point> pts;
      for (Point q : {Point{-w / 2, -h / 2}, Point{w / 2, -h / 2}, Point{w / 2, h / 2}, Point{-w / 2, h / 2}})
        pts.push_back(turn(Mils({m[0] + q.x, m[1] + q.y})));
      EmitPolygon(std::move(pts), 1);
    }
  }

  // 7: x, y, outer diameter, inner diameter, gap, rotation: the ring with a
  // cross of the gap's width cut out, as four quarter pieces. Each quarter
  // is the outer arc outside the cross and the inner arc back (or the
  // cross's inner corner, when the inner circle lies within the cross).
  // The arcs are sampled in mils, finely enough that the chord error
  // stays below a tenth of a mil, as every other circle is.
  void Thermal(std::span<const double> m) {
    if (!Has(m, 6)) return;
    const double ro = m[2] / 2 * k_, ri = m[3] / 2 * k_, g = m[4] / 2 * k_;
    if (ro < 0 || ri < 0 || g < 0 || ri >= ro || ro <= g) return Skip(kDamagedKind);
    const Turn turn(Rotation(m, 5));
    const std::vector<Point> quarter = ThermalQuarter(ro, ri, g);
    const Point c{m[0] * k_, m[1] * k_};
    for (int k = 0; k < 4; ++k) {
      std::vector<Point> pts;
      pts.reserve(quarter.size());
      for (Point q : quarter) {
        const Point r = Rotate(q, 90.0 * k);
        pts.push_back(turn({c.x + r.x, c.y + r.y}));
      }
      EmitPolygon(std::move(pts), 1);
    }
  }

  // 20 (and 2): exposure, width, x0, y0, x1, y1, rotation: the band of the
  // width around the segment, with square ends.
  void VectorLine(std::span<const double> m) {
    if (!Has(m, 7)) return;
    const Point a{m[2], m[3]}, b{m[4], m[5]};
    const double w = m[1];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0) return Skip(kZeroLineKind);
    const Turn turn(Rotation(m, 6));
    const Point n{-(b.y - a.y) / len * w / 2, (b.x - a.x) / len * w / 2};
    EmitPolygon({turn(Mils({a.x + n.x, a.y + n.y})), turn(Mils({b.x + n.x, b.y + n.y})),
                 turn(Mils({b.x - n.x, b.y - n.y})), turn(Mils({a.x - n.x, a.y - n.y}))},
                m[0]);
  }

  // 21: exposure, width, height, centre x, y, rotation; 22: the same with
  // the lower left corner. Unturned, a box.
  void BoxLine(bool centred, std::span<const double> m) {
    if (!Has(m, 6)) return;
    const double w = m[1], h = m[2];
    const double x0 = centred ? m[3] - w / 2 : m[3];
    const double y0 = centred ? m[4] - h / 2 : m[4];
    const double rotation = Rotation(m, 5);
    if (rotation == 0) return Emit(Box{Mils({x0, y0}), Mils({x0 + w, y0 + h})}, m[0]);
    const Turn turn(rotation);
    EmitPolygon(
        {turn(Mils({x0, y0})), turn(Mils({x0 + w, y0})), turn(Mils({x0 + w, y0 + h})), turn(Mils({x0, y0 + h}))}, m[0]);
  }

  double k_;
  std::vector<LayerBuilder::Piece>& out_;
  std::vector<std::pair<std::string, int>>& skipped_;
};

}  // namespace

bool ApertureMacro::Expand(std::span<const double> params, double milsPerUnit, std::vector<LayerBuilder::Piece>& out,
                           std::vector<std::pair<std::string, int>>& skipped, std::string& error) const {
  const Body& b = *body_;
  error.clear();
  out.clear();
  // $1 is the first parameter; parameters no expression names are not kept.
  std::vector<double> vars(b.variables, 0.0);
  for (size_t i = 1; i < vars.size() && i <= params.size(); ++i) vars[i] = params[i - 1];
  std::vector<double> modifiers(b.maxModifiers);
  Expander expander(milsPerUnit, out, skipped);
  for (const Statement& s : b.statements) {
    if (s.kind == StatementKind::Assign) {
      vars[s.target] = b.Value(b.expressions[s.first], vars);
      continue;
    }
    for (uint32_t i = 0; i < s.count; ++i) modifiers[i] = b.Value(b.expressions[s.first + i], vars);
    expander.Primitive(s.code, std::span<const double>(modifiers.data(), s.count));
  }
  return true;
}

}  // namespace svga1024::board
