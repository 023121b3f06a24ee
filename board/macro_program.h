// An aperture macro's parsed body: its statements, and their expressions
// compiled to one stack program. Private to the macro reader: macro.cpp
// parses a body into it, macro_expand.cpp evaluates it for each aperture.
#pragma once

#include <cstdint>
#include <vector>

#include "board/macro.h"

namespace svga1024::board {

namespace macro {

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
  int code = 0;         // primitive code
  uint32_t target = 0;  // assigned variable
  uint32_t first = 0;   // its expressions in Program::expressions
  uint32_t count = 0;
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

}  // namespace macro

struct ApertureMacro::Body : macro::Program {};

}  // namespace svga1024::board
