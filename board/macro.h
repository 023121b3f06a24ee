// Aperture macros (%AM): the body parsed once into its statements, then
// evaluated for each aperture defined from it with that aperture's
// parameters. Expressions have + - x / with the usual precedence, unary
// minus and parentheses; $n reads a parameter (0 when not given), and
// $n=expr assigns one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/builder.h"

namespace svga1024::board {

// Limits that hold any macro to bounded work.
inline constexpr int kMaxOutlineVertices = 5000;
inline constexpr int kMaxPolygonVertices = 1000;  // sides of a regular polygon (primitive 5)
inline constexpr int kMaxExpressionDepth = 64;    // nesting of parentheses and unary minus
inline constexpr int kMaxMacroStatements = 10000;
inline constexpr int kMaxMoireRings = 100;

class ApertureMacro {
 public:
  ApertureMacro();
  ~ApertureMacro();
  ApertureMacro(ApertureMacro&&) noexcept;
  ApertureMacro& operator=(ApertureMacro&&) noexcept;

  // Parses a macro's body: the statements after "%AMname*" up to the
  // closing '%', each ending in '*' (comments, primitive 0, are dropped).
  // On a syntax error returns nothing and says why in `error`, with the
  // statement's index in `statement` (0-based: the number of '*' before
  // it in `body`, empty statements counted) so the caller can name the
  // line.
  static std::optional<ApertureMacro> Parse(std::string_view body, std::string& error, size_t& statement);

  // The primitives for an aperture with these parameters (they replace
  // what `out` held), sizes in mils
  // (`milsPerUnit` per file unit), around the flash's origin (0, 0):
  // exposure off gives Piece::hole. Primitives the reader cannot draw are
  // counted in `skipped` by kind; a primitive's own damage (a vertex count
  // over the limit, non-finite numbers) is skipped and counted too.
  // Returns false, with `error`, only when evaluation itself fails beyond
  // repair (none today: kept for limits that must stop the file).
  bool Expand(std::span<const double> params, double milsPerUnit, std::vector<LayerBuilder::Piece>& out,
              std::vector<std::pair<std::string, int>>& skipped, std::string& error) const;

  // How many primitives Expand gives at most, without evaluating (for the
  // object count before anything is expanded).
  size_t PrimitiveCount() const;

 private:
  struct Body;
  std::unique_ptr<Body> body_;
};

}  // namespace svga1024::board
