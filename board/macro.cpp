#include "board/macro.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "board/decimal.h"
#include "board/geometry.h"

namespace svga1024::board {

namespace {

// Variables $0 to $(kMaxVariables - 1); a larger index is a syntax error.
// Enough for an outline of the most vertices with every number a parameter.
constexpr uint32_t kMaxVariables = 2 * kMaxOutlineVertices + 16;

// An expression compiled to a stack program. Nesting is limited, so the
// stack it needs is too: each level of parentheses or unary sign holds at
// most two pending operands (one of a sum, one of a product).
constexpr int kMaxStack = 2 * (kMaxExpressionDepth + 1) + 2;

enum class OpKind : uint8_t { Number, Variable, Add, Subtract, Multiply, Divide, Negate };

struct Op {
  OpKind kind = OpKind::Number;
  uint32_t variable = 0;
  double value = 0;
};

// A constant (count 0), or the ops [first, first + count) of the code; a
// lone variable is read without running its code.
struct Expression {
  uint32_t first = 0;
  uint32_t count = 0;
  double value = 0;
  int64_t variable = -1;
};

// The primitive codes; the legacy line 2 reads as 20.
enum PrimitiveCode : int {
  kComment = 0,
  kCircle = 1,
  kLegacyLine = 2,
  kOutline = 4,
  kPolygon = 5,
  kMoire = 6,
  kThermal = 7,
  kVectorLine = 20,
  kCenterLine = 21,
  kLowerLeftLine = 22,
};

enum class StatementKind : uint8_t { Assign, Primitive };

struct Statement {
  StatementKind kind = StatementKind::Primitive;
  int code = 0;          // primitive code
  uint32_t target = 0;   // assigned variable
  uint32_t first = 0;    // its expressions in Program::expressions
  uint32_t count = 0;
};

// The kinds counted in `skipped`.
constexpr const char* kUnknownKind = "macro primitives of an unknown kind";
constexpr const char* kShortKind = "macro primitives with too few modifiers";
constexpr const char* kNonFiniteKind = "macro primitives with non-finite numbers";
constexpr const char* kDamagedKind = "macro primitives with a negative size or a degenerate outline";
constexpr const char* kOutlineCountKind = "macro outlines with fewer than 3 or more than 5000 vertices";
constexpr const char* kPolygonCountKind = "macro polygons with fewer than 3 or more than 1000 sides";
constexpr const char* kMoireRingsKind = "macro moire rings beyond the 100th";
constexpr const char* kZeroLineKind = "macro vector lines of zero length";

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// A short, printable quote of the text for an error message.
std::string Quote(std::string_view text) {
  constexpr size_t kMax = 40;
  std::string out = "'";
  for (size_t i = 0; i < text.size() && i < kMax; ++i) {
    const char c = text[i];
    out += (c >= 32 && c < 127) ? c : '?';
  }
  if (text.size() > kMax) out += "...";
  return out + "'";
}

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

// A parsed macro: its statements, their expressions and the code of those
// that are not constant.
struct Program {
  std::vector<Op> code;
  std::vector<Expression> expressions;
  std::vector<Statement> statements;
  uint32_t variables = 0;  // one more than the highest index named
  size_t primitives = 0;   // objects Expand gives at most
  size_t maxModifiers = 0;

  double Evaluate(const Expression& e, const std::vector<double>& vars) const;
  // The same, the common forms first.
  double Value(const Expression& e, const std::vector<double>& vars) const {
    if (e.count == 0) return e.value;
    if (e.variable >= 0) return vars[static_cast<size_t>(e.variable)];
    return Evaluate(e, vars);
  }
};

// Parses one statement's expressions into the body's code. Recursion goes
// one level per parenthesis or unary sign, and stops at the depth limit.
class Parser {
 public:
  Parser(std::string_view text, Program& body, std::string& error)
      : text_(text), body_(body), error_(error) {}

  bool AtEnd() {
    SkipSpace();
    return pos_ >= text_.size();
  }
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  char Peek() {
    SkipSpace();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  // An integer of decimal digits (a primitive code or a variable index),
  // at most `max`.
  bool Integer(uint32_t max, uint32_t& out, const char* what) {
    SkipSpace();
    const size_t start = pos_;
    uint64_t v = 0;
    while (pos_ < text_.size() && Digit(text_[pos_])) {
      v = v * 10 + static_cast<uint64_t>(text_[pos_] - '0');
      if (v > max) return Fail(std::string(what) + " " + Quote(text_.substr(start)) + " is too large");
      ++pos_;
    }
    if (pos_ == start) return Fail(std::string("a macro statement needs ") + what + " at " + Quote(Rest()));
    out = static_cast<uint32_t>(v);
    return true;
  }

  // A whole expression into the body's list; constant ones are folded.
  bool ParseExpression() {
    const auto first = static_cast<uint32_t>(body_.code.size());
    depth_ = 0;
    stack_ = 0;
    if (!Sum()) return false;
    Expression e;
    e.first = first;
    e.count = static_cast<uint32_t>(body_.code.size() - first);
    bool constant = true;
    for (uint32_t i = first; i < first + e.count; ++i)
      if (body_.code[i].kind == OpKind::Variable) constant = false;
    if (constant) {
      e.value = body_.Evaluate(e, {});
      e.count = 0;
      body_.code.resize(first);
    } else if (e.count == 1) {
      e.variable = body_.code[first].variable;
    }
    body_.expressions.push_back(e);
    return true;
  }

  std::string_view Rest() const { return text_.substr(std::min(pos_, text_.size())); }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && Space(text_[pos_])) ++pos_;
  }

  void Emit(OpKind kind, uint32_t variable = 0, double value = 0) {
    body_.code.push_back({kind, variable, value});
  }
  // Keeps the stack the code needs within the evaluator's.
  bool Push() {
    if (++stack_ > kMaxStack) return Fail("a macro expression is too deeply nested");
    return true;
  }
  void Pop() { --stack_; }

  // sum := product { ('+' | '-') product }
  bool Sum() {
    if (!Product()) return false;
    for (;;) {
      const char c = Peek();
      if (c != '+' && c != '-') return true;
      ++pos_;
      if (!Product()) return false;
      Emit(c == '+' ? OpKind::Add : OpKind::Subtract);
      Pop();
    }
  }

  // product := unary { ('x' | 'X' | '/') unary }
  bool Product() {
    if (!Unary()) return false;
    for (;;) {
      const char c = Peek();
      if (c != 'x' && c != 'X' && c != '/') return true;
      ++pos_;
      if (!Unary()) return false;
      Emit(c == '/' ? OpKind::Divide : OpKind::Multiply);
      Pop();
    }
  }

  // unary := ('+' | '-') unary | primary
  bool Unary() {
    const char c = Peek();
    if (c != '+' && c != '-') return Primary();
    ++pos_;
    if (!Deeper()) return false;
    const bool ok = Unary();
    --depth_;
    if (ok && c == '-') Emit(OpKind::Negate);
    return ok;
  }

  // primary := number | '$' index | '(' sum ')'
  bool Primary() {
    const char c = Peek();
    if (c == '(') {
      ++pos_;
      if (!Deeper() || !Sum()) return false;
      --depth_;
      if (!Take(')')) return Fail("a macro expression misses ')' at " + Quote(Rest()));
      return true;
    }
    if (c == '$') {
      ++pos_;
      uint32_t index = 0;
      if (!Integer(kMaxVariables - 1, index, "a variable index")) return false;
      body_.variables = std::max(body_.variables, index + 1);
      Emit(OpKind::Variable, index);
      return Push();
    }
    if (Digit(c) || c == '.') return Number();
    if (c == '\0') return Fail("a macro expression ends where a number is expected");
    return Fail("a macro expression has " + Quote(Rest()) + " where a number is expected");
  }

  bool Number() {
    const size_t start = pos_;
    size_t digits = 0;
    while (pos_ < text_.size() && Digit(text_[pos_])) ++pos_, ++digits;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      while (pos_ < text_.size() && Digit(text_[pos_])) ++pos_, ++digits;
    }
    if (digits == 0) return Fail("a macro expression has a bad number " + Quote(text_.substr(start)));
    double v = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto [ptr, ec] = DecimalFromChars(first, last, v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != last)
      return Fail("a macro expression has a bad number " + Quote(text_.substr(start, pos_ - start)));
    Emit(OpKind::Number, 0, v);
    return Push();
  }

  bool Deeper() {
    if (++depth_ > kMaxExpressionDepth)
      return Fail("a macro expression is nested deeper than " + std::to_string(kMaxExpressionDepth) + " levels");
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  Program& body_;
  std::string& error_;
  int depth_ = 0;
  int stack_ = 0;
};

// How many objects a primitive gives at most.
size_t MostObjects(int code) {
  switch (code) {
    case kMoire:
      return kMaxMoireRings + 2;
    case kThermal:
      return 4;
    default:
      return 1;
  }
}

double Program::Evaluate(const Expression& e, const std::vector<double>& vars) const {
  if (e.count == 0) return e.value;
  std::array<double, kMaxStack> stack;
  int top = 0;
  for (uint32_t i = e.first, end = e.first + e.count; i < end; ++i) {
    const Op& op = code[i];
    switch (op.kind) {
      case OpKind::Number:
        stack[top++] = op.value;
        break;
      case OpKind::Variable:
        stack[top++] = op.variable < vars.size() ? vars[op.variable] : 0.0;
        break;
      case OpKind::Negate:
        stack[top - 1] = -stack[top - 1];
        break;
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

}  // namespace

struct ApertureMacro::Body : Program {};

ApertureMacro::ApertureMacro() : body_(std::make_unique<Body>()) {}
ApertureMacro::~ApertureMacro() = default;
ApertureMacro::ApertureMacro(ApertureMacro&&) noexcept = default;
ApertureMacro& ApertureMacro::operator=(ApertureMacro&&) noexcept = default;

std::optional<ApertureMacro> ApertureMacro::Parse(std::string_view body, std::string& error, size_t& statement) {
  ApertureMacro macro;
  Body& b = *macro.body_;
  statement = 0;
  size_t kept = 0;
  for (size_t start = 0; start <= body.size(); ++statement) {
    size_t end = body.find('*', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view text = body.substr(start, end - start);
    start = end + 1;
    Parser p(text, b, error);
    if (p.AtEnd()) continue;  // an empty statement (whitespace between stars)
    if (p.Take('$')) {
      // $n = expression
      Statement s;
      s.kind = StatementKind::Assign;
      if (!p.Integer(kMaxVariables - 1, s.target, "a variable index")) return std::nullopt;
      if (!p.Take('=')) {
        error = "a macro assignment misses '=' at " + Quote(p.Rest());
        return std::nullopt;
      }
      b.variables = std::max(b.variables, s.target + 1);
      s.first = static_cast<uint32_t>(b.expressions.size());
      if (!p.ParseExpression()) return std::nullopt;
      s.count = 1;
      if (!p.AtEnd()) {
        error = "a macro assignment has " + Quote(p.Rest()) + " after its expression";
        return std::nullopt;
      }
      if (++kept > static_cast<size_t>(kMaxMacroStatements)) break;
      b.statements.push_back(s);
      continue;
    }
    if (!Digit(p.Peek())) {
      error = "a macro statement starts with " + Quote(p.Rest()) + ", neither a primitive code nor a variable";
      return std::nullopt;
    }
    uint32_t code = 0;
    // Codes beyond 999999 are refused; others no primitive has are kept
    // as unknown ones and counted when expanded.
    if (!p.Integer(999999, code, "a primitive code")) return std::nullopt;
    if (code == kComment) continue;
    Statement s;
    s.kind = StatementKind::Primitive;
    s.code = code == kLegacyLine ? kVectorLine : static_cast<int>(code);
    s.first = static_cast<uint32_t>(b.expressions.size());
    if (!p.AtEnd()) {
      if (!p.Take(',')) {
        error = "a macro primitive has " + Quote(p.Rest()) + " after its code";
        return std::nullopt;
      }
      do {
        if (!p.ParseExpression()) return std::nullopt;
      } while (p.Take(','));
      if (!p.AtEnd()) {
        error = "a macro primitive has " + Quote(p.Rest()) + " after a modifier";
        return std::nullopt;
      }
    }
    s.count = static_cast<uint32_t>(b.expressions.size() - s.first);
    if (++kept > static_cast<size_t>(kMaxMacroStatements)) break;
    b.maxModifiers = std::max<size_t>(b.maxModifiers, s.count);
    b.primitives += MostObjects(s.code);
    b.statements.push_back(s);
  }
  if (kept > static_cast<size_t>(kMaxMacroStatements)) {
    error = "a macro has more than " + std::to_string(kMaxMacroStatements) + " statements";
    return std::nullopt;
  }
  error.clear();
  return macro;
}

size_t ApertureMacro::PrimitiveCount() const { return body_->primitives; }

namespace {

// Builds one flash's parts from the evaluated modifiers of its primitives,
// sizes scaled to mils. Each primitive reads only the modifiers it was
// given; a damaged one is counted and left out, the rest of the flash kept.
class Expander {
 public:
  Expander(double milsPerUnit, std::vector<LayerBuilder::Part>& out, std::vector<std::pair<std::string, int>>& skipped)
      : k_(milsPerUnit), out_(out), skipped_(skipped) {}

  void Primitive(int code, std::span<const double> m) {
    for (double v : m)
      if (!std::isfinite(v)) return Skip(kNonFiniteKind);
    switch (code) {
      case kCircle:
        return Circle(m);
      case kOutline:
        return Outline(m);
      case kPolygon:
        return Polygon(m);
      case kMoire:
        return Moire(m);
      case kThermal:
        return Thermal(m);
      case kVectorLine:
        return VectorLine(m);
      case kCenterLine:
      case kLowerLeftLine:
        return BoxLine(code == kCenterLine, m);
      default:
        return Skip(kUnknownKind);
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
    const double a0 = std::asin(std::min(1.0, g / ro)) * 180 / kPi;
    std::vector<Point> quarter;
    AppendArcPoints(quarter, {0, 0}, ro, a0, 90 - 2 * a0);
    if (ri > g * std::sqrt(2.0)) {
      const double b0 = std::asin(g / ri) * 180 / kPi;
      AppendArcPoints(quarter, {0, 0}, ri, 90 - b0, -(90 - 2 * b0));
    } else {
      quarter.push_back({g, g});
    }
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
    EmitPolygon({turn(Mils({x0, y0})), turn(Mils({x0 + w, y0})), turn(Mils({x0 + w, y0 + h})),
                 turn(Mils({x0, y0 + h}))},
                m[0]);
  }

  double k_;
  std::vector<LayerBuilder::Part>& out_;
  std::vector<std::pair<std::string, int>>& skipped_;
};

}  // namespace

bool ApertureMacro::Expand(std::span<const double> params, double milsPerUnit, std::vector<LayerBuilder::Part>& out,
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
