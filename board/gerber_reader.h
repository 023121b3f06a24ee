// The Gerber reader's parts: its limits, its small text routines, the
// apertures, formats, regions and blocks it keeps, and the reader itself,
// whose statements, parameters, objects, and regions and blocks are read in
// gerber.cpp, gerber_parameters.cpp, gerber_objects.cpp and
// gerber_regions.cpp. Private to the reader.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/builder.h"
#include "board/decimal.h"
#include "board/geometry.h"
#include "board/macro.h"
#include "board/model.h"

namespace svga1024::board::gerber {

constexpr double kMilsPerInch = 1000.0;
constexpr double kMmPerInch = 25.4;

// Limits that hold any file to bounded work.
constexpr size_t kSniffBytes = 8192;
constexpr size_t kMaxWordStatement = size_t{1} << 20;
constexpr size_t kMaxParameterBlock = size_t{16} << 20;
constexpr int kMaxFormatDigits = 7;  // integer or decimal digits of a coordinate
constexpr int kMaxBlockDepth = 32;   // aperture blocks inside aperture blocks
constexpr int64_t kMaxApertureNumber = INT32_MAX;
constexpr uint64_t kMaxRepeatCount = UINT32_MAX;
constexpr size_t kMaxApertureModifiers = 65536;
// A file whose statements are mostly not Gerber is not a Gerber file.
constexpr uint64_t kNotGerberMinimum = 100;

constexpr std::array<double, 15> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
constexpr std::array<int64_t, 15> kIntPowersOfTen = {
    1,         10,         100,         1000,         10000,         100000,         1000000,        10000000,
    100000000, 1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000};

constexpr const char* kImageJustifyKind = "images with a justification (%IJ), drawn unjustified";
constexpr const char* kKnockoutKind = "knockouts (%KO), drawn without their cleared area";

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lines a stretch of text ends: each LF, and each CR not followed by one.
inline uint32_t CountLines(std::string_view text) {
  uint32_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++n;
    else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) ++n;
  }
  return n;
}

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number ("0.010", ".5", "-2", "1e-3"), finite, nothing after it.
inline std::optional<double> ParseDecimal(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = DecimalFromChars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

inline Point Mils(Point inches) { return {inches.x * kMilsPerInch, inches.y * kMilsPerInch}; }

// An aperture whose definition cannot be read is kept as Broken: the file
// fails where it first uses it, with the definition's line and fault.
enum class ApertureKind : uint8_t { Circle, Rectangle, Obround, Polygon, Macro, Block, Broken };

struct Aperture {
  ApertureKind kind = ApertureKind::Circle;
  // Standard apertures, sizes in mils: circle d, hole x, hole y; rectangle
  // and obround w, h, hole x, hole y; polygon d, sides, degrees, hole x,
  // hole y.
  std::array<double, 5> p{};
  // Macro apertures: the macro, its parameters as written, and the unit
  // they were written in; the primitives around the flash's origin, made
  // at the first flash, and what that left out.
  const ApertureMacro* macro = nullptr;
  std::vector<double> modifiers;
  double milsPerUnit = kMilsPerInch;
  bool expanded = false;
  std::vector<LayerBuilder::Piece> parts;
  std::vector<std::pair<std::string, int>> partsSkipped;
  double drawWidth = 0;  // a round band of the flash's smaller size, for draws
  // A macro of many primitives as a block of its own, placed at each flash
  // (made at its first flash; -1 until then).
  int64_t macroBlock = -1;
  // Block apertures: the block, in layer.blocks.
  uint32_t block = 0;
  // Broken apertures: what is wrong, and the line of the definition.
  std::string fault;
  uint32_t line = 0;
};

enum class Interpolation : uint8_t { Linear, Clockwise, CounterClockwise };

struct CoordinateFormat {
  std::array<int, 2> integer = {2, 2};  // X, Y
  std::array<int, 2> decimal = {4, 4};
  bool omitTrailing = false;  // trailing zeros omitted: digits count from the left
  bool incremental = false;
  bool given = false;
};

// A region being collected (G36 to G37): the contour being drawn, in mils
// and already mapped, the points of its arcs marked. Each contour is a
// region object of its own, as the peer draws them (where contours of one
// statement overlap, both fill).
struct Region {
  bool open = false;
  bool clear = false;
  uint32_t line = 0;  // where the contour's first edge is
  std::vector<Point> contour;
  std::vector<bool> onArc;
  int64_t charged = 0;  // bytes charged to the builder for the points held
};

// An aperture block being defined (%ABDnn ... %AB).
struct OpenApertureBlock {
  int32_t number = 0;
  uint32_t line = 0;
};

// The routines marked inline are defined in the one file that calls them,
// which inlines them into their callers on the per-statement path.
class GerberReader {
 public:
  GerberReader(std::string_view bytes, LayerBuilder& builder, Layer& layer) : s_(bytes), b_(builder), layer_(layer) {}

  inline void Run();

 private:
  // Statements.
  inline void WordStatement();
  void ParameterBlock();
  void ParameterStatement(std::string_view st, uint32_t line);
  inline bool Words(size_t& i);
  void Comment(std::string_view text);

  // Words.
  inline bool Coordinate(std::string_view st, size_t& i, int axis, double& inches);
  bool BadCoordinate(std::string_view st, size_t start, int axis);
  void UpdateDivisors();
  bool GCode(int code);
  bool MCode(int code);
  bool SelectAperture(int64_t number);
  inline void Operate(int op, Point to, Point offset);

  // Parameters.
  bool Format(std::string_view p);
  bool Units(std::string_view p);
  bool DefineAperture(std::string_view p);
  bool DefineMacro(std::string_view content, uint32_t line);
  bool KeepBroken(int64_t number, std::string fault);
  bool ApertureBlock(std::string_view p);
  bool StepAndRepeat(std::string_view p);
  bool LoadPolarity(std::string_view p);
  bool LoadMirroring(std::string_view p);
  bool LoadRotation(std::string_view p);
  bool LoadScaling(std::string_view p);
  bool FileAttribute(std::string_view p);
  bool ImagePolarity(std::string_view p);
  bool ImageRotation(std::string_view p);
  bool MirrorImage(std::string_view p);
  bool Offset(std::string_view p);
  bool ImageOffset(std::string_view p);
  bool ScaleFactor(std::string_view p);
  bool AxisSelect(std::string_view p);
  bool LayerRotation(std::string_view p);
  bool ImageJustify(std::string_view p);
  bool Knockout(std::string_view p);
  bool Name(std::string_view p);
  bool Ignored(std::string_view p);
  bool ReadAB(std::string_view p, double& a, double& b);

  // Objects.
  Aperture* CurrentAperture();
  void Draw(Point from, Point to);
  void DrawArc(Point from, Point to, Point offset, bool ccw);
  void Flash(Point at);
  bool FlashMacro(Aperture& ap, Point at);
  bool ExpandMacro(Aperture& ap);
  Shape StandardFlash(const Aperture& ap, Point c) const;
  std::vector<Point> ApertureOutline(const Aperture& ap) const;
  void Emit(Shape&& shape, Source source);
  inline void EmitTrace(const RoundTrace& trace);
  void ReserveOnce();

  // Arcs: the centre, radius and angles of an arc from `from` to `to`.
  struct ArcGeometry {
    Point c;  // inches
    double radius = 0, startDeg = 0, sweepDeg = 0;
  };
  ArcGeometry ArcOf(Point from, Point to, Point offset, bool ccw) const;

  // Regions.
  void StartRegion();
  void RegionVertex(Point to, Point offset);
  void CloseContour();
  void EndRegion();
  bool RegionRoom(size_t more);

  // Step and repeat, and blocks.
  void CloseStepAndRepeat();
  void EndOfFile();

  // Maps.
  void UpdateImageMap();
  void UpdateApertureMap();
  // The map from the file's mils to the mils of the block being filled:
  // the image transforms at the top level and in a step and repeat; none
  // inside an aperture block, whose placements apply them.
  const Affine& ObjectMap() const { return blocks_.empty() ? imageMap_ : identity_; }
  bool PlainObjects() const { return !blocks_.empty() || plainImage_; }

  bool Fail(std::string message) { return b_.Fail(ReadErrorKind::Syntax, std::move(message)); }
  void Unknown(std::string what);

  std::string_view s_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  LayerBuilder& b_;
  Layer& layer_;

  bool ended_ = false;        // M02 read
  bool lastWasStop_ = false;  // the last statement read was M00
  uint64_t statements_ = 0;
  uint64_t unknown_ = 0;

  CoordinateFormat format_;
  bool metric_ = false;
  std::array<double, 2> divisor_ = {1e4, 1e4};
  bool unitsGiven_ = false;
  bool warnedNoFormat_ = false;

  // The graphics state.
  Point current_;  // inches
  Interpolation interpolation_ = Interpolation::Linear;
  bool multiQuadrant_ = false;
  int lastOp_ = 2;
  bool clear_ = false;
  int64_t selected_ = -1;
  Aperture* aperture_ = nullptr;  // the selected aperture, once defined
  bool objectsDrawn_ = false;
  bool reserved_ = false;

  std::unordered_map<int32_t, Aperture> apertures_;
  // Macros by name; a name defined again takes the new body, and apertures
  // made from the old one keep theirs.
  std::vector<std::unique_ptr<ApertureMacro>> macroStore_;
  std::unordered_map<std::string, const ApertureMacro*> macros_;

  // Image transforms, as the older parameters set them.
  bool swapAxes_ = false, mirrorA_ = false, mirrorB_ = false;
  double offsetA_ = 0, offsetB_ = 0;  // inches
  double scaleA_ = 1, scaleB_ = 1;
  double layerRotationDeg_ = 0, imageRotationDeg_ = 0;
  double imageOffsetA_ = 0, imageOffsetB_ = 0;  // inches
  Affine imageMap_;
  bool plainImage_ = true;  // imageMap_ is the identity
  const Affine identity_;
  // Aperture transforms (%LM, %LR, %LS), about the aperture's origin.
  bool mirrorX_ = false, mirrorY_ = false;
  double apertureRotationDeg_ = 0, apertureScale_ = 1;
  Affine apertureMap_;
  bool plainAperture_ = true;  // apertureMap_ is the identity

  Region region_;
  std::vector<OpenApertureBlock> blocks_;
  bool repeatOpen_ = false;
  size_t repeatDepth_ = 0;  // the aperture blocks open around the step and repeat
  Placement repeat_;
  bool justified_ = false, knockout_ = false;
};

}  // namespace svga1024::board::gerber
