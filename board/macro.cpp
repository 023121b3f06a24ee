// Aperture macro bodies parsed into their statements and compiled
// expressions.
#include "board/macro.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "board/decimal.h"
#include "board/geometry.h"
#include "board/macro_program.h"

namespace svga1024::board {

namespace {

using namespace macro;

// Variables $0 to $(kMaxVariables - 1); a larger index is a syntax error.
// Enough for an outline of the most vertices with every number a parameter.
constexpr uint32_t kMaxVariables = 2 * kMaxOutlineVertices + 16;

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

// Parses one statement's expressions into the body's code. Recursion goes
// one level per parenthesis or unary sign, and stops at the depth limit.
class Parser {
 public:
  Parser(std::string_view text, Program& body, std::string& error) : text_(text), body_(body), error_(error) {}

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

  void Emit(OpKind kind, uint32_t variable = 0, double value = 0) { body_.code.push_back({kind, variable, value}); }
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
    case kMoire: return kMaxMoireRings + 2;
    case kThermal: return 4;
    default: return 1;
  }
}

}  // namespace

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

}  // namespace svga1024::board
