// The Gerber (RS-274X) reader: one pass over the bytes. A statement is a
// word statement up to its '*' (coordinates and codes) or a parameter block
// between two '%' (one or more statements ending in '*'); each is read at
// the line where it starts, and every object goes through the builder,
// which holds the limits.
//
// Positions are kept in inches as the file's numbers give them (a
// coordinate divided by its format's scale, and by 25.4 in millimetres)
// and turn into mils as each object is made, so that the shapes land on
// the same numbers as the peer's.
#include "board/gerber.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/decimal.h"
#include "board/geometry.h"
#include "board/macro.h"
#include "board/role.h"

namespace svga1024::board {

namespace {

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
constexpr std::array<int64_t, 15> kIntPowersOfTen = {1,         10,         100,         1000,         10000,
                                                     100000,    1000000,    10000000,    100000000,    1000000000,
                                                     10000000000, 100000000000, 1000000000000, 10000000000000,
                                                     100000000000000};

constexpr const char* kImageJustifyKind = "images with a justification (%IJ), drawn unjustified";
constexpr const char* kKnockoutKind = "knockouts (%KO), drawn without their cleared area";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lines a stretch of text ends: each LF, and each CR not followed by one.
uint32_t CountLines(std::string_view text) {
  uint32_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++n;
    else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) ++n;
  }
  return n;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The text without the line breaks a writer may have put inside a statement.
std::string WithoutBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// A decimal number ("0.010", ".5", "-2", "1e-3"), finite, nothing after it.
std::optional<double> ParseDecimal(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = DecimalFromChars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A whole number of at most `maxDigits` digits, nothing after it.
std::optional<int64_t> ParseWhole(std::string_view s, int maxDigits = 18) {
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  int digits = 0;
  for (char c : s) {
    if (!IsDigit(c) || ++digits > maxDigits) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Splits "aXbXc" at 'X'.
std::vector<std::string_view> SplitModifiers(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t x = s.find('X', start);
    out.push_back(s.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start));
    if (x == std::string_view::npos) break;
    start = x + 1;
  }
  return out;
}

Point Mils(Point inches) { return {inches.x * kMilsPerInch, inches.y * kMilsPerInch}; }

double Degrees(double radians) { return radians * 180 / kPi; }

// The angle of (x, y) in degrees, in [0, 360).
double AngleOf(double x, double y) {
  const double a = Degrees(std::atan2(y, x));
  return a < 0 ? a + 360 : a + 0.0;  // + 0.0: no -0
}

void Translate(Shape& shape, Point d) {
  if (d.x == 0 && d.y == 0) return;
  auto move = [&](Point& p) { p = Add(p, d); };
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) {
          move(s.a);
          move(s.b);
        } else if constexpr (std::is_same_v<T, Box>) {
          move(s.lo);
          move(s.hi);
        } else if constexpr (std::is_same_v<T, Area>) {
          for (auto& c : s.contours)
            for (Point& p : c) move(p);
        } else {
          move(s.c);
        }
      },
      shape);
}

// The shape under a map: a move alone shifts it, anything else maps it.
Shape Mapped(Shape shape, const Affine& m) {
  if (m.Identity()) return shape;
  if (m.Linear()) {
    Translate(shape, {m.dx, m.dy});
    return shape;
  }
  return Transform(shape, m);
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

// The hole of a standard aperture, added to an area running the other way:
// a rectangle when both sizes are given, else a circle.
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
  std::vector<LayerBuilder::Part> parts;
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

class GerberReader {
 public:
  GerberReader(std::string_view bytes, LayerBuilder& builder, Layer& layer)
      : s_(bytes), b_(builder), layer_(layer) {}

  void Run();

 private:
  // Statements.
  void WordStatement();
  void ParameterBlock();
  void ParameterStatement(std::string_view st, uint32_t line);
  bool Words(size_t& i);
  void Comment(std::string_view text);

  // Words.
  bool Coordinate(std::string_view st, size_t& i, int axis, double& inches);
  bool BadCoordinate(std::string_view st, size_t start, int axis);
  void UpdateDivisors();
  bool GCode(int code);
  bool MCode(int code);
  bool SelectAperture(int64_t number);
  void Operate(int op, Point to, Point offset);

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
  void EmitTrace(const RoundTrace& trace);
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

  bool ended_ = false;       // M02 read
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

void GerberReader::Unknown(std::string what) {
  ++unknown_;
  b_.Warn(std::move(what));
}

// ---------------------------------------------------------------------------
// Statements

void GerberReader::Run() {
  layer_.complete = false;
  UpdateImageMap();
  UpdateApertureMap();
  const size_t n = s_.size();
  while (pos_ < n && !ended_ && !b_.failed()) {
    const char c = s_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
    } else if (c == '\r') {
      if (pos_ + 1 >= n || s_[pos_ + 1] != '\n') ++line_;
      ++pos_;
    } else if (c == ' ' || c == '\t' || c == '*' || c == '\0') {
      ++pos_;
    } else if (c == '%') {
      ParameterBlock();
    } else {
      WordStatement();
    }
  }
  if (b_.failed()) return;
  if (ended_) {
    // Anything but blanks after the end code is left unread.
    for (size_t i = pos_; i < n; ++i)
      if (!IsSpace(s_[i]) && s_[i] != '\0') {
        b_.Warn("statements after M02 are not read");
        break;
      }
  }
  EndOfFile();
  if (b_.failed()) return;
  layer_.complete = ended_ || lastWasStop_;
  if (unknown_ >= kNotGerberMinimum && unknown_ * 2 > statements_) {
    b_.SetLine(0);
    b_.Fail(ReadErrorKind::NotBoard, "not a Gerber file: " + std::to_string(unknown_) + " of " +
                                         std::to_string(statements_) + " statements are not Gerber");
    return;
  }
  char note[200];
  std::snprintf(note, sizeof note, "Gerber: %s%s, format %d.%d x %d.%d, %s zeros omitted, %s coordinates%s",
                metric_ ? "millimetres" : "inches", unitsGiven_ ? "" : " (no %MO: assumed)", format_.integer[0],
                format_.decimal[0], format_.integer[1], format_.decimal[1],
                format_.omitTrailing ? "trailing" : "leading",
                format_.incremental ? "incremental" : "absolute", format_.given ? "" : " (no %FS: assumed)");
  b_.Note(note);
  if (justified_) b_.Approximate(kImageJustifyKind);
}

void GerberReader::WordStatement() {
  const size_t start = pos_;
  b_.SetLine(line_);
  ++statements_;
  size_t i = start;
  const bool read = Words(i);
  if (b_.failed()) return;
  if (read) {
    pos_ = i < s_.size() && s_[i] == '*' ? i + 1 : i;
    return;
  }
  // What is left of it (after a word not read): up to its '*', or to a '%'
  // when the '*' was forgotten.
  const size_t n = s_.size();
  while (i < n && s_[i] != '*' && s_[i] != '%') {
    if (s_[i] == '\n' || (s_[i] == '\r' && (i + 1 >= n || s_[i + 1] != '\n'))) ++line_;
    if (++i - start > kMaxWordStatement) {
      b_.Fail(ReadErrorKind::Limit, "a statement longer than " + std::to_string(kMaxWordStatement) +
                                        " characters (its '*' is missing?)");
      return;
    }
  }
  pos_ = i < n && s_[i] == '*' ? i + 1 : i;
}

void GerberReader::ParameterBlock() {
  const uint32_t line = line_;
  const size_t start = pos_ + 1;
  const size_t limit = std::min(s_.size(), start + kMaxParameterBlock + 1);
  const void* pct = std::memchr(s_.data() + start, '%', limit - start);
  const size_t end = pct ? static_cast<size_t>(static_cast<const char*>(pct) - s_.data()) : limit;
  if (end - start > kMaxParameterBlock) {
    b_.SetLine(line);
    b_.Fail(ReadErrorKind::Limit, "a parameter block longer than " + std::to_string(kMaxParameterBlock) +
                                      " characters (its '%' is missing?)");
    return;
  }
  const std::string_view content = s_.substr(start, end - start);
  pos_ = end < s_.size() ? end + 1 : end;
  if (end >= s_.size()) {
    b_.SetLine(line);
    b_.Warn("a parameter block without its closing '%'");
  }
  // An aperture macro is one statement whose body holds the primitives;
  // anything else is a list of statements, each ending in '*'.
  size_t i = 0;
  uint32_t at = line;
  while (i < content.size() && IsSpace(content[i])) ++i;
  at += CountLines(content.substr(0, i));
  if (content.compare(i, 2, "AM") == 0) {
    ++statements_;
    b_.SetLine(at);
    DefineMacro(content.substr(i), at);
  } else {
    while (i < content.size() && !b_.failed()) {
      size_t star = content.find('*', i);
      if (star == std::string_view::npos) star = content.size();
      const std::string_view raw = content.substr(i, star - i);
      size_t lead = 0;
      while (lead < raw.size() && IsSpace(raw[lead])) ++lead;
      const uint32_t stLine = at + CountLines(raw.substr(0, lead));
      if (lead < raw.size()) {
        ++statements_;
        ParameterStatement(raw.substr(lead), stLine);
      }
      at = stLine + CountLines(raw.substr(lead));
      i = star + 1;
    }
  }
  line_ = line + CountLines(content);
}

struct ParameterCommand {
  char code[3];
  bool (GerberReader::*read)(std::string_view);
};

void GerberReader::ParameterStatement(std::string_view st, uint32_t line) {
  b_.SetLine(line);
  lastWasStop_ = false;
  if (st.size() < 2) {
    Unknown("an unknown parameter '" + std::string(st) + "'");
    return;
  }
  // Attributes and names keep their spaces; the rest loses any line breaks.
  const std::string_view code = st.substr(0, 2);
  const std::string_view rest = st.substr(2);
  static constexpr std::array<ParameterCommand, 30> kCommands = {{
      {"FS", &GerberReader::Format},         {"MO", &GerberReader::Units},
      {"AD", &GerberReader::DefineAperture}, {"AB", &GerberReader::ApertureBlock},
      {"SR", &GerberReader::StepAndRepeat},  {"LP", &GerberReader::LoadPolarity},
      {"LM", &GerberReader::LoadMirroring},  {"LR", &GerberReader::LoadRotation},
      {"LS", &GerberReader::LoadScaling},    {"TF", &GerberReader::FileAttribute},
      {"TA", &GerberReader::Ignored},        {"TO", &GerberReader::Ignored},
      {"TD", &GerberReader::Ignored},        {"IP", &GerberReader::ImagePolarity},
      {"IR", &GerberReader::ImageRotation},  {"MI", &GerberReader::MirrorImage},
      {"OF", &GerberReader::Offset},         {"IO", &GerberReader::ImageOffset},
      {"SF", &GerberReader::ScaleFactor},    {"AS", &GerberReader::AxisSelect},
      {"RO", &GerberReader::LayerRotation},  {"IJ", &GerberReader::ImageJustify},
      {"KO", &GerberReader::Knockout},       {"IN", &GerberReader::Name},
      {"LN", &GerberReader::Name},           {"PF", &GerberReader::Ignored},
      {"IC", &GerberReader::Ignored},        {"SM", &GerberReader::Ignored},
      {"EN", &GerberReader::Ignored},        {"AM", &GerberReader::Ignored},
  }};
  for (const ParameterCommand& c : kCommands)
    if (code == c.code) {
      const bool keepsText = code[0] == 'T' || code == "IN" || code == "LN";
      if (keepsText || rest.find_first_of("\r\n") == std::string_view::npos) {
        (this->*c.read)(keepsText ? rest : Trim(rest));
      } else {
        const std::string clean = WithoutBreaks(rest);
        (this->*c.read)(Trim(clean));
      }
      return;
    }
  Unknown("an unknown parameter %" + std::string(code));
}

// The words of one statement, from i to its '*' (or a '%', or the end):
// codes that set modes act as they come; the coordinates and the operation
// (D01, D02, D03, or the last one again) act at the end. Stops early, at
// the word, on a word it does not read (false); true when the statement
// was read to its end (a comment to the end of its line).
bool GerberReader::Words(size_t& i) {
  const std::string_view st = s_;
  const size_t n = st.size();
  const size_t start = i;
  Point to = current_;
  Point offset{0, 0};
  bool moved = false;
  int op = 0;
  bool stop = false;
  while (i < n) {
    const char c = st[i];
    if (c == '*' || c == '%') break;
    if (i - start > kMaxWordStatement) return false;  // the caller names the limit
    ++i;
    switch (c) {
      case 'X':
      case 'Y':
      case 'I':
      case 'J': {
        double v = 0;
        if (!Coordinate(st, i, c == 'X' || c == 'I' ? 0 : 1, v)) return false;
        if (c == 'X') to.x = format_.incremental ? current_.x + v : v;
        if (c == 'Y') to.y = format_.incremental ? current_.y + v : v;
        if (c == 'I') offset.x = v;
        if (c == 'J') offset.y = v;
        moved = true;
        break;
      }
      case 'G':
      case 'D':
      case 'M': {
        int64_t code = 0;
        int digits = 0;
        while (i < n && IsDigit(st[i])) {
          if (++digits > 10) {
            size_t end = i;
            while (end < n && end - (i - digits + 1) < 12 && IsDigit(st[end])) ++end;
            Fail("the code " + std::string(1, c) + std::string(st.substr(i - digits + 1, end - (i - digits + 1))) +
                 "... is too long");
            return false;
          }
          code = code * 10 + (st[i++] - '0');
        }
        if (digits == 0) {
          Unknown("a '" + std::string(1, c) + "' without its number");
          return false;
        }
        if (c == 'G') {
          if (code == 4) {
            // A comment, to its '*' or the end of its line.
            size_t end = i;
            while (end < n && st[end] != '*' && st[end] != '\n' && st[end] != '\r') ++end;
            Comment(st.substr(i, end - i));
            i = end;
            return true;
          }
          if (!GCode(static_cast<int>(std::min<int64_t>(code, INT32_MAX)))) return false;
        } else if (c == 'D') {
          if (code >= 1 && code <= 3) {
            op = static_cast<int>(code);
          } else if (code >= 10) {
            if (!SelectAperture(code)) return false;
          } else {
            Unknown("an unknown code D" + std::to_string(code));
          }
        } else {
          if (code == 0) stop = true;
          if (!MCode(static_cast<int>(std::min<int64_t>(code, INT32_MAX)))) return false;
        }
        break;
      }
      case 'N':
        // A sequence number: nothing to do.
        while (i < n && IsDigit(st[i])) ++i;
        break;
      case '\n':
        ++line_;
        break;
      case '\r':
        if (i >= n || st[i] != '\n') ++line_;
        break;
      case ' ':
      case '\t':
        break;
      default:
        --i;
        Unknown("an unknown statement '" + std::string(st.substr(i, std::min<size_t>(n - i, 40))) + "'");
        return false;
    }
  }
  lastWasStop_ = stop;
  if (moved || op != 0) Operate(op != 0 ? op : lastOp_, to, offset);
  return true;
}

// G04 comments; the attributes some writers put in them ("G04 #@! TF...")
// count as attributes.
void GerberReader::Comment(std::string_view text) {
  text = Trim(text);
  if (text.size() > 4 && text.substr(0, 4) == "#@! ") {
    const std::string_view attr = Trim(text.substr(4));
    if (attr.size() > 2 && attr[0] == 'T' && attr.substr(0, 2) == "TF") FileAttribute(attr.substr(2));
  }
}

// ---------------------------------------------------------------------------
// Words

bool GerberReader::Coordinate(std::string_view st, size_t& i, int axis, double& inches) {
  const char* const begin = st.data() + i;
  const char* const last = st.data() + st.size();
  const char* p = begin;
  bool negative = false;
  if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const int allowed = format_.integer[axis] + format_.decimal[axis];
  // With leading zeros omitted, extra leading zeros change nothing and are
  // let through; every other digit counts against the format.
  const char* const signEnd = p;
  if (!format_.omitTrailing)
    while (p < last && *p == '0') ++p;
  const char* const first = p;
  const char* const stop = last - p > allowed ? p + allowed : last;
  int64_t v = 0;
  for (unsigned d; p < stop && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) v = v * 10 + d;
  const auto digits = static_cast<int>(p - first);
  i = static_cast<size_t>(p - st.data());
  if ((p < last && (IsDigit(*p) || *p == '.' || *p == ',')) || p == signEnd) [[unlikely]]
    return BadCoordinate(st, static_cast<size_t>(begin - st.data()), axis);
  if (!format_.given && !warnedNoFormat_) [[unlikely]] {
    warnedNoFormat_ = true;
    b_.Warn("coordinates before any %FS: read as 2.4, leading zeros omitted");
  }
  if (format_.omitTrailing) v *= kIntPowersOfTen[static_cast<size_t>(allowed - digits)];
  if (negative) v = -v;
  inches = static_cast<double>(v) / divisor_[axis];
  return true;
}

// Why the coordinate starting at `start` (after its letter) cannot be read.
bool GerberReader::BadCoordinate(std::string_view st, size_t start, int axis) {
  const size_t n = st.size();
  size_t i = start;
  if (i < n && (st[i] == '+' || st[i] == '-')) ++i;
  const size_t digitsStart = i;
  while (i < n && IsDigit(st[i])) ++i;
  const std::string shown(st.substr(start, std::min<size_t>(i - start, 24)));
  const std::string word = std::string(1, st[start - 1]) + shown + (i - start > 24 ? "..." : "");
  if (i == digitsStart) return Fail("the coordinate " + std::string(1, st[start - 1]) + " has no digits");
  if (i < n && (st[i] == '.' || st[i] == ','))
    return Fail("a decimal point in the coordinate " +
                std::string(st.substr(start - 1, std::min<size_t>(i - start + 8, n - start + 1))));
  const int allowed = format_.integer[axis] + format_.decimal[axis];
  return Fail("the coordinate " + word + " has " + std::to_string(i - digitsStart) + " digits; its format " +
              std::to_string(format_.integer[axis]) + "." + std::to_string(format_.decimal[axis]) + " allows " +
              std::to_string(allowed));
}

// The number a coordinate's digits are divided by: its format's scale, in
// millimetres also 25.4 (as the peer divides them).
void GerberReader::UpdateDivisors() {
  for (int axis = 0; axis < 2; ++axis) {
    const double scale = kPowersOfTen[static_cast<size_t>(format_.decimal[axis])];
    divisor_[axis] = metric_ ? scale * kMmPerInch : scale;
  }
}

bool GerberReader::GCode(int code) {
  switch (code) {
    case 0:
    case 1:
      interpolation_ = Interpolation::Linear;
      return true;
    case 2:
      interpolation_ = Interpolation::Clockwise;
      return true;
    case 3:
      interpolation_ = Interpolation::CounterClockwise;
      return true;
    case 10:
    case 11:
    case 12:
      // Linear with a scaled step: long gone; drawn as G01.
      interpolation_ = Interpolation::Linear;
      b_.Warn("G" + std::to_string(code) + " read as G01");
      return true;
    case 36:
      StartRegion();
      return true;
    case 37:
      EndRegion();
      return true;
    case 54:
    case 55:
      // Select the aperture that follows; prepare a flash.
      return true;
    case 70:
      metric_ = false;
      unitsGiven_ = true;
      UpdateDivisors();
      return true;
    case 71:
      metric_ = true;
      unitsGiven_ = true;
      UpdateDivisors();
      return true;
    case 74:
      multiQuadrant_ = false;
      return true;
    case 75:
      multiQuadrant_ = true;
      return true;
    case 90:
      format_.incremental = false;
      return true;
    case 91:
      format_.incremental = true;
      return true;
    default:
      Unknown("an unknown code G" + std::to_string(code));
      return false;
  }
}

bool GerberReader::MCode(int code) {
  switch (code) {
    case 0:  // program stop: the end of the image, but read on as the peer does
    case 1:  // optional stop
      return true;
    case 2:
      ended_ = true;
      return true;
    default:
      Unknown("an unknown code M" + std::to_string(code));
      return false;
  }
}

bool GerberReader::SelectAperture(int64_t number) {
  if (number > kMaxApertureNumber) return Fail("the aperture number D" + std::to_string(number) + " is too large");
  selected_ = number;
  const auto it = apertures_.find(static_cast<int32_t>(number));
  aperture_ = it == apertures_.end() ? nullptr : &it->second;
  return true;
}

void GerberReader::Operate(int op, Point to, Point offset) {
  lastOp_ = op;
  const Point from = current_;
  if (region_.open) {
    if (op == 1) {
      RegionVertex(to, offset);
    } else if (op == 2) {
      CloseContour();
    } else {
      b_.Warn("a flash (D03) inside a region is not drawn");
    }
    current_ = to;
    return;
  }
  current_ = to;
  if (op == 1) {
    if (interpolation_ == Interpolation::Linear) {
      Draw(from, to);
    } else {
      DrawArc(from, to, offset, interpolation_ == Interpolation::CounterClockwise);
    }
  } else if (op == 3) {
    Flash(to);
  }
}

// ---------------------------------------------------------------------------
// Parameters

// %FS: zero omission (L, T, or D for none), A or I, then Xnm and Ynm; the
// old N, G, D and M digit counts are read and ignored.
bool GerberReader::Format(std::string_view p) {
  CoordinateFormat f;
  f.given = true;
  size_t i = 0;
  auto bad = [&] { return Fail("a bad format statement %FS" + std::string(p)); };
  if (i < p.size() && (p[i] == 'L' || p[i] == 'T' || p[i] == 'D')) f.omitTrailing = p[i++] == 'T';
  if (i < p.size() && (p[i] == 'A' || p[i] == 'I')) f.incremental = p[i++] == 'I';
  bool x = false, y = false;
  while (i < p.size()) {
    const char c = p[i++];
    if (c == 'X' || c == 'Y') {
      if (i + 2 > p.size() || !IsDigit(p[i]) || !IsDigit(p[i + 1])) return bad();
      const int axis = c == 'X' ? 0 : 1;
      f.integer[axis] = p[i] - '0';
      f.decimal[axis] = p[i + 1] - '0';
      i += 2;
      if (f.integer[axis] > kMaxFormatDigits || f.decimal[axis] > kMaxFormatDigits ||
          f.integer[axis] + f.decimal[axis] == 0)
        return Fail("the format %FS" + std::string(p) + " asks for " + std::to_string(f.integer[axis]) + "." +
                    std::to_string(f.decimal[axis]) + " digits; at most " + std::to_string(kMaxFormatDigits) +
                    " before and after the point are read");
      (axis == 0 ? x : y) = true;
    } else if (c == 'N' || c == 'G' || c == 'D' || c == 'M') {
      while (i < p.size() && IsDigit(p[i])) ++i;
    } else if (!IsSpace(c)) {
      return bad();
    }
  }
  if (!x && !y) return bad();
  if (!x) f.integer[0] = f.integer[1], f.decimal[0] = f.decimal[1];
  if (!y) f.integer[1] = f.integer[0], f.decimal[1] = f.decimal[0];
  format_ = f;
  UpdateDivisors();
  return true;
}

bool GerberReader::Units(std::string_view p) {
  if (p == "IN") {
    metric_ = false;
  } else if (p == "MM") {
    metric_ = true;
  } else {
    return Fail("unknown units %MO" + std::string(p));
  }
  unitsGiven_ = true;
  UpdateDivisors();
  return true;
}

// %ADDnn followed by C, R, O, P or a macro's name, then its modifiers
// after a comma, separated by X.
bool GerberReader::DefineAperture(std::string_view p) {
  if (p.empty() || p[0] != 'D') return Fail("a bad aperture definition %AD" + std::string(p));
  size_t i = 1;
  int64_t number = 0;
  int digits = 0;
  while (i < p.size() && IsDigit(p[i])) {
    if (++digits > 10) return Fail("the aperture number in %AD" + std::string(p.substr(0, 16)) + "... is too large");
    number = number * 10 + (p[i++] - '0');
  }
  if (digits == 0) return Fail("an aperture definition without its number: %AD" + std::string(p));
  if (number > kMaxApertureNumber) return Fail("the aperture number D" + std::to_string(number) + " is too large");
  if (number < 10)
    return Fail("the aperture number D" + std::to_string(number) + " is reserved (apertures are D10 and up)");
  const size_t comma = p.find(',', i);
  const std::string_view name = Trim(p.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
  const std::string_view mods = comma == std::string_view::npos ? std::string_view{} : p.substr(comma + 1);
  const std::vector<std::string_view> fields = SplitModifiers(mods);
  if (fields.size() > kMaxApertureModifiers)
    return Fail("aperture D" + std::to_string(number) + " has more than " + std::to_string(kMaxApertureModifiers) +
                " modifiers");
  std::vector<double> values;
  values.reserve(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    const std::string_view f = fields[k];
    // A last 'X' with nothing after it is a slip of the writer.
    if (k + 1 == fields.size() && k > 0 && Trim(f).empty()) break;
    const std::optional<double> v = ParseDecimal(f);
    if (!v) return KeepBroken(number, "has a bad number '" + std::string(f) + "'");
    values.push_back(*v);
  }
  const double toMils = metric_ ? kMilsPerInch / kMmPerInch : kMilsPerInch;
  // A size in the file's unit, in mils, as the peer turns it: to inches,
  // then to mils.
  auto size = [&](size_t k) {
    return k < values.size() ? (metric_ ? values[k] / kMmPerInch : values[k]) * kMilsPerInch : 0.0;
  };
  Aperture ap;
  auto need = [&](size_t lo, size_t hi, const char* what) {
    if (values.size() >= lo && values.size() <= hi) return true;
    if (values.size() < lo) {
      // The sizes not given are 0, as the peer takes them.
      b_.Warn("aperture D" + std::to_string(number) + " (" + std::string(name) + ") needs " + what +
              "; the sizes not given are 0");
      return true;
    }
    b_.Warn("aperture D" + std::to_string(number) + " has " + std::to_string(values.size() - hi) +
            " modifiers too many; they are ignored");
    return true;
  };
  if (name == "C") {
    if (!need(1, 3, "a diameter")) return false;
    ap.kind = ApertureKind::Circle;
    for (size_t k = 0; k < 3; ++k) ap.p[k] = size(k);
  } else if (name == "R" || name == "O") {
    if (!need(2, 4, "a width and a height")) return false;
    ap.kind = name == "R" ? ApertureKind::Rectangle : ApertureKind::Obround;
    for (size_t k = 0; k < 4; ++k) ap.p[k] = size(k);
  } else if (name == "P") {
    if (!need(2, 5, "a diameter and a number of vertices")) return false;
    ap.kind = ApertureKind::Polygon;
    ap.p[0] = size(0);
    ap.p[1] = values.size() > 1 ? values[1] : 0;
    ap.p[2] = values.size() > 2 ? values[2] : 0;
    ap.p[3] = size(3);
    ap.p[4] = size(4);
  } else {
    const auto it = macros_.find(std::string(name));
    if (it == macros_.end())
      return KeepBroken(number, "uses the macro '" + std::string(name) + "', which is never defined");
    ap.kind = ApertureKind::Macro;
    ap.macro = it->second;
    ap.modifiers = std::move(values);
    ap.milsPerUnit = toMils;
  }
  if (!b_.Charge(static_cast<int64_t>(sizeof(Aperture) + 64 + ap.modifiers.size() * sizeof(double)))) return false;
  apertures_[static_cast<int32_t>(number)] = std::move(ap);
  if (selected_ == number) SelectAperture(number);
  return true;
}

// An aperture that cannot be made is an error where it is used; a file may
// define one it never uses, so here it is only a warning.
bool GerberReader::KeepBroken(int64_t number, std::string fault) {
  b_.Warn("aperture D" + std::to_string(number) + " " + fault);
  Aperture ap;
  ap.kind = ApertureKind::Broken;
  ap.fault = std::move(fault);
  ap.line = b_.line();
  apertures_[static_cast<int32_t>(number)] = std::move(ap);
  if (selected_ == number) SelectAperture(number);
  return true;
}

bool GerberReader::DefineMacro(std::string_view content, uint32_t line) {
  // "AMname*" then the body up to the closing '%'.
  const size_t star = content.find('*');
  const std::string name(Trim(content.substr(2, star == std::string_view::npos ? std::string_view::npos : star - 2)));
  if (name.empty()) return Fail("an aperture macro without a name");
  const std::string_view body = star == std::string_view::npos ? std::string_view{} : content.substr(star + 1);
  std::string error;
  size_t statement = 0;
  std::optional<ApertureMacro> macro = ApertureMacro::Parse(body, error, statement);
  if (!macro) {
    // The line of the statement that failed.
    uint32_t at = line + CountLines(content.substr(0, star == std::string_view::npos ? content.size() : star + 1));
    size_t i = 0;
    for (size_t k = 0; k < statement && i < body.size(); ++k) {
      const size_t next = body.find('*', i);
      if (next == std::string_view::npos) break;
      at += CountLines(body.substr(i, next + 1 - i));
      i = next + 1;
    }
    while (i < body.size() && IsSpace(body[i])) at += body[i] == '\n' ? 1 : 0, ++i;
    b_.SetLine(at);
    return Fail("aperture macro '" + name + "': " + error);
  }
  if (!b_.Charge(static_cast<int64_t>(2 * body.size() + 256))) return false;
  macroStore_.push_back(std::make_unique<ApertureMacro>(std::move(*macro)));
  macros_[name] = macroStore_.back().get();
  return true;
}

// %ABDnn opens a block; %AB closes the innermost one, which becomes
// aperture Dnn.
bool GerberReader::ApertureBlock(std::string_view p) {
  if (p.empty()) {
    if (blocks_.empty()) {
      b_.Warn("%AB closes no open block");
      return true;
    }
    if (region_.open) EndRegion();
    if (repeatOpen_ && repeatDepth_ == blocks_.size()) CloseStepAndRepeat();
    const OpenApertureBlock open = blocks_.back();
    blocks_.pop_back();
    Aperture ap;
    ap.kind = ApertureKind::Block;
    ap.block = b_.CloseBlock();
    apertures_[open.number] = std::move(ap);
    if (selected_ == open.number) SelectAperture(open.number);
    return true;
  }
  if (p[0] != 'D') return Fail("a bad aperture block %AB" + std::string(p));
  const std::optional<int64_t> number = ParseWhole(p.substr(1), 10);
  if (!number || *number < 10 || *number > kMaxApertureNumber)
    return Fail("a bad aperture block number %AB" + std::string(p));
  if (static_cast<int>(blocks_.size()) >= kMaxBlockDepth)
    return b_.Fail(ReadErrorKind::Limit,
                   "aperture blocks nested deeper than " + std::to_string(kMaxBlockDepth) + " (%AB)");
  if (region_.open) EndRegion();
  blocks_.push_back({static_cast<int32_t>(*number), b_.line()});
  b_.OpenBlock();
  return true;
}

// %SRXnYmIaJb opens a step and repeat of n x m copies, a and b apart; %SR
// (or one of 1 x 1) closes the open one.
bool GerberReader::StepAndRepeat(std::string_view p) {
  if (region_.open) EndRegion();
  CloseStepAndRepeat();
  if (b_.failed()) return false;
  uint64_t nx = 1, ny = 1;
  double dx = 0, dy = 0;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i++];
    size_t end = i;
    while (end < p.size() && !(p[end] >= 'A' && p[end] <= 'Z')) ++end;
    const std::string_view value = p.substr(i, end - i);
    i = end;
    if (c == 'X' || c == 'Y') {
      const std::optional<int64_t> n = ParseWhole(value, 12);
      if (!n) return Fail("a bad repeat count in %SR" + std::string(p));
      if (*n < 1 || static_cast<uint64_t>(*n) > kMaxRepeatCount)
        return b_.Fail(ReadErrorKind::Limit, "a step and repeat count of " + std::to_string(*n) + " (%SR" +
                                                 std::string(p) + "); counts run from 1 to " +
                                                 std::to_string(kMaxRepeatCount));
      (c == 'X' ? nx : ny) = static_cast<uint64_t>(*n);
    } else if (c == 'I' || c == 'J') {
      const std::optional<double> v = ParseDecimal(value);
      if (!v) return Fail("a bad step in %SR" + std::string(p));
      (c == 'I' ? dx : dy) = metric_ ? *v / kMmPerInch : *v;
    } else {
      return Fail("a bad step and repeat %SR" + std::string(p));
    }
  }
  if (nx == 1 && ny == 1) return true;
  // The copies step in the file's coordinates: mapped, the steps turn with
  // the image.
  const Affine& m = ObjectMap();
  Placement sr;
  sr.nx = static_cast<uint32_t>(nx);
  sr.ny = static_cast<uint32_t>(ny);
  const Point sx = Mils({dx, 0}), sy = Mils({0, dy});
  sr.stepX = {m.xx * sx.x + m.xy * sx.y, m.yx * sx.x + m.yy * sx.y};
  sr.stepY = {m.xx * sy.x + m.xy * sy.y, m.yx * sy.x + m.yy * sy.y};
  repeat_ = sr;
  repeatOpen_ = true;
  repeatDepth_ = blocks_.size();
  // Inside an aperture block the copies land where the block's flashes
  // put them: nothing to check yet.
  const Extent reach = OffsetReach(sr);
  b_.OpenBlock(blocks_.empty() ? &reach : nullptr);
  return true;
}

void GerberReader::CloseStepAndRepeat() {
  if (!repeatOpen_) return;
  if (blocks_.size() != repeatDepth_) {
    b_.Warn("a step and repeat cannot close inside an aperture block opened after it");
    return;
  }
  repeatOpen_ = false;
  if (region_.open) EndRegion();
  repeat_.block = b_.CloseBlock();
  b_.Place(repeat_);
}

bool GerberReader::LoadPolarity(std::string_view p) {
  if (p == "D") {
    clear_ = false;
  } else if (p == "C") {
    clear_ = true;
  } else {
    return Fail("a bad polarity %LP" + std::string(p));
  }
  return true;
}

bool GerberReader::LoadMirroring(std::string_view p) {
  if (p == "N") {
    mirrorX_ = mirrorY_ = false;
  } else if (p == "X") {
    mirrorX_ = true, mirrorY_ = false;
  } else if (p == "Y") {
    mirrorX_ = false, mirrorY_ = true;
  } else if (p == "XY") {
    mirrorX_ = mirrorY_ = true;
  } else {
    return Fail("a bad mirroring %LM" + std::string(p));
  }
  UpdateApertureMap();
  return true;
}

bool GerberReader::LoadRotation(std::string_view p) {
  const std::optional<double> v = ParseDecimal(p);
  if (!v) return Fail("a bad rotation %LR" + std::string(p));
  apertureRotationDeg_ = *v;
  UpdateApertureMap();
  return true;
}

bool GerberReader::LoadScaling(std::string_view p) {
  const std::optional<double> v = ParseDecimal(p);
  if (!v || !(*v > 0)) return Fail("a bad scale %LS" + std::string(p));
  apertureScale_ = *v;
  UpdateApertureMap();
  return true;
}

// %TF.Name,value,...: kept; the file function sets the layer's role.
bool GerberReader::FileAttribute(std::string_view p) {
  const size_t comma = p.find(',');
  std::string name(Trim(p.substr(0, comma)));
  std::string value = comma == std::string_view::npos ? std::string() : std::string(Trim(p.substr(comma + 1)));
  if (name.empty()) {
    b_.Warn("a file attribute without a name");
    return true;
  }
  if (!b_.Charge(static_cast<int64_t>(name.size() + value.size() + 64))) return false;
  if (name == ".FileFunction") {
    LayerRole role = RoleFromFileFunction(value);
    if (role.role != Role::Unknown) layer_.role = std::move(role);
  }
  layer_.attributes.emplace_back(std::move(name), std::move(value));
  return true;
}

bool GerberReader::ImagePolarity(std::string_view p) {
  if (p == "POS") {
    layer_.negative = false;
  } else if (p == "NEG") {
    layer_.negative = true;
  } else {
    return Fail("a bad image polarity %IP" + std::string(p));
  }
  return true;
}

bool GerberReader::ImageRotation(std::string_view p) {
  const std::optional<double> v = ParseDecimal(p);
  if (!v) {
    b_.Warn("an image rotation %IR" + std::string(p) + " that is not a number is ignored");
    return true;
  }
  if (objectsDrawn_ && *v != imageRotationDeg_) b_.Warn("%IR after the first object turns only what follows");
  imageRotationDeg_ = *v;
  UpdateImageMap();
  return true;
}

// Reads "AaBb" (either may be missing: 0).
bool GerberReader::ReadAB(std::string_view p, double& a, double& b) {
  a = b = 0;
  const size_t bi = p.find('B');
  std::string_view pa = p.substr(0, bi), pb = bi == std::string_view::npos ? std::string_view{} : p.substr(bi + 1);
  if (!pa.empty()) {
    if (pa[0] != 'A') return false;
    const std::optional<double> v = ParseDecimal(pa.substr(1));
    if (!v) return false;
    a = *v;
  }
  if (bi != std::string_view::npos) {
    const std::optional<double> v = ParseDecimal(pb);
    if (!v) return false;
    b = *v;
  }
  return true;
}

bool GerberReader::MirrorImage(std::string_view p) {
  double a = 0, b = 0;
  if (!ReadAB(p, a, b) || (a != 0 && a != 1) || (b != 0 && b != 1)) return Fail("a bad mirror %MI" + std::string(p));
  mirrorA_ = a == 1;
  mirrorB_ = b == 1;
  UpdateImageMap();
  return true;
}

bool GerberReader::Offset(std::string_view p) {
  double a = 0, b = 0;
  if (!ReadAB(p, a, b)) return Fail("a bad offset %OF" + std::string(p));
  offsetA_ = metric_ ? a / kMmPerInch : a;
  offsetB_ = metric_ ? b / kMmPerInch : b;
  UpdateImageMap();
  return true;
}

bool GerberReader::ImageOffset(std::string_view p) {
  double a = 0, b = 0;
  if (!ReadAB(p, a, b)) return Fail("a bad image offset %IO" + std::string(p));
  if (objectsDrawn_) b_.Warn("%IO after the first object moves only what follows");
  imageOffsetA_ = metric_ ? a / kMmPerInch : a;
  imageOffsetB_ = metric_ ? b / kMmPerInch : b;
  UpdateImageMap();
  return true;
}

bool GerberReader::ScaleFactor(std::string_view p) {
  double a = 1, b = 1;
  if (!ReadAB(p, a, b)) return Fail("a bad scale factor %SF" + std::string(p));
  // A factor not given is 1.
  if (p.find('A') == std::string_view::npos) a = 1;
  if (p.find('B') == std::string_view::npos) b = 1;
  scaleA_ = a;
  scaleB_ = b;
  UpdateImageMap();
  return true;
}

bool GerberReader::AxisSelect(std::string_view p) {
  if (p == "AXBY") {
    swapAxes_ = false;
  } else if (p == "AYBX") {
    swapAxes_ = true;
  } else {
    return Fail("a bad axis select %AS" + std::string(p));
  }
  UpdateImageMap();
  return true;
}

bool GerberReader::LayerRotation(std::string_view p) {
  const std::optional<double> v = ParseDecimal(p);
  if (!v) return Fail("a bad rotation %RO" + std::string(p));
  layerRotationDeg_ = *v;
  UpdateImageMap();
  return true;
}

bool GerberReader::ImageJustify(std::string_view) {
  justified_ = true;
  return true;
}

bool GerberReader::Knockout(std::string_view p) {
  // A knockout clears a box around what follows; drawn as if it were not
  // there, and counted.
  if (!p.empty() && !knockout_) b_.Approximate(kKnockoutKind);
  knockout_ = !p.empty();
  return true;
}

bool GerberReader::Name(std::string_view p) {
  const std::string_view name = Trim(p);
  if (!name.empty() && layer_.notes.size() < 16) b_.Note("Gerber name: " + std::string(name.substr(0, 120)));
  return true;
}

bool GerberReader::Ignored(std::string_view) { return true; }

// ---------------------------------------------------------------------------
// Maps

// Where the file's coordinates land, as the peer applies the older image
// parameters: axis select, mirror, offset and scale factor, then the
// layer's rotation, the image's rotation and the image's offset. The axis
// select AYBX takes the file's X values as board y and its Y values as
// board x.
void GerberReader::UpdateImageMap() {
  Affine m;
  if (swapAxes_) m = {0, 1, 1, 0, 0, 0};
  m = Affine{mirrorA_ ? -1.0 : 1.0, 0, 0, mirrorB_ ? -1.0 : 1.0, 0, 0}.After(m);
  m = Affine{1, 0, 0, 1, offsetA_ * kMilsPerInch, offsetB_ * kMilsPerInch}.After(m);
  m = Affine{scaleA_, 0, 0, scaleB_, 0, 0}.After(m);
  m = RotationOf(layerRotationDeg_).After(m);
  m = RotationOf(imageRotationDeg_).After(m);
  imageMap_ = Affine{1, 0, 0, 1, imageOffsetA_ * kMilsPerInch, imageOffsetB_ * kMilsPerInch}.After(m);
  plainImage_ = imageMap_.Identity();
}

// The aperture's own transforms about its origin: mirrored, then scaled,
// then turned.
void GerberReader::UpdateApertureMap() {
  Affine m{mirrorX_ ? -1.0 : 1.0, 0, 0, mirrorY_ ? -1.0 : 1.0, 0, 0};
  m = Affine{apertureScale_, 0, 0, apertureScale_, 0, 0}.After(m);
  apertureMap_ = RotationOf(apertureRotationDeg_).After(m);
  plainAperture_ = apertureMap_.Identity();
}

// ---------------------------------------------------------------------------
// Objects

Aperture* GerberReader::CurrentAperture() {
  if (aperture_ != nullptr && aperture_->kind != ApertureKind::Broken) [[likely]]
    return aperture_;
  if (aperture_ != nullptr) {
    const uint32_t use = b_.line();
    b_.SetLine(aperture_->line);
    Fail("aperture D" + std::to_string(selected_) + " (used at line " + std::to_string(use) + ") " + aperture_->fault);
    return nullptr;
  }
  if (aperture_ != nullptr) return aperture_;
  if (selected_ >= 0)
    Fail("aperture D" + std::to_string(selected_) + " is used but never defined");
  return nullptr;
}

// Room for the layer's own objects, made once, at the first of them:
// draws and flashes take some 16 bytes or more of a file each.
void GerberReader::ReserveOnce() {
  if (reserved_ || !blocks_.empty() || repeatOpen_) return;
  reserved_ = true;
  b_.Reserve(std::min<size_t>(s_.size() / 16, size_t{1} << 18));
}

// A draw with a round aperture, the commonest object, through the
// builder's own path for it where no map applies.
void GerberReader::EmitTrace(const RoundTrace& trace) {
  if (!PlainObjects()) return Emit(trace, Source::Draw);
  ReserveOnce();
  objectsDrawn_ = true;
  b_.Add(trace, Source::Draw, clear_);
}

void GerberReader::Emit(Shape&& shape, Source source) {
  ReserveOnce();
  objectsDrawn_ = true;
  if (PlainObjects()) {
    b_.Add(std::move(shape), source, clear_);
  } else {
    b_.Add(Mapped(std::move(shape), ObjectMap()), source, clear_);
  }
}

// The outline of a standard aperture around its origin, under the aperture
// transforms (for draws with a turned, mirrored or scaled aperture).
std::vector<Point> GerberReader::ApertureOutline(const Aperture& ap) const {
  std::vector<Point> outline;
  switch (ap.kind) {
    case ApertureKind::Rectangle:
      outline = RectContour({-ap.p[0] / 2, -ap.p[1] / 2}, {ap.p[0] / 2, ap.p[1] / 2});
      break;
    case ApertureKind::Obround:
      outline = ObroundContour({0, 0}, ap.p[0], ap.p[1]);
      break;
    case ApertureKind::Polygon:
      outline = RegularPolygonContour({0, 0}, ap.p[0], static_cast<int>(ap.p[1]), ap.p[2]);
      break;
    default:
      break;
  }
  for (Point& q : outline) q = Apply(apertureMap_, q);
  return outline;
}

void GerberReader::Draw(Point fromInches, Point toInches) {
  Aperture* found = CurrentAperture();
  if (found == nullptr) {
    if (!b_.failed()) b_.Skip("draws without an aperture");
    return;
  }
  Aperture& ap = *found;
  const Point a = Mils(fromInches), b = Mils(toInches);
  const bool plain = plainAperture_;
  switch (ap.kind) {
    case ApertureKind::Circle:
      EmitTrace(RoundTrace{a, b, ap.p[0] * (plain ? 1 : std::fabs(apertureScale_))});
      return;
    case ApertureKind::Rectangle: {
      if (!plain) break;
      const double w = ap.p[0], h = ap.p[1];
      if (a.x == b.x || a.y == b.y) {
        Emit(Box{{std::min(a.x, b.x) - w / 2, std::min(a.y, b.y) - h / 2},
                 {std::max(a.x, b.x) + w / 2, std::max(a.y, b.y) + h / 2}},
             Source::Draw);
      } else {
        Emit(Area{{SweptRectContour(a, b, w, h)}}, Source::Draw);
      }
      return;
    }
    case ApertureKind::Obround:
      if (!plain) break;
      Emit(SweptObround(a, b, ap.p[0], ap.p[1]), Source::Draw);
      return;
    case ApertureKind::Polygon: {
      if (!plain) break;
      if (!(ap.p[1] >= 3 && ap.p[1] <= 1000)) {
        b_.Skip("polygon apertures with fewer than 3 or more than 1000 sides");
        return;
      }
      const std::vector<Point> outline = RegularPolygonContour({0, 0}, ap.p[0], static_cast<int>(ap.p[1]), ap.p[2]);
      Emit(Area{{SweptContour(outline, a, b)}}, Source::Draw);
      return;
    }
    case ApertureKind::Macro:
      // A macro aperture has no defined sweep; a round band of its smaller
      // size is the nearest form.
      if (!ExpandMacro(ap)) return;
      b_.Approximate("draws with a macro aperture, drawn round");
      Emit(RoundTrace{a, b, ap.drawWidth * (plain ? 1 : std::fabs(apertureScale_))}, Source::Draw);
      return;
    case ApertureKind::Block:
      b_.Skip("draws with an aperture block");
      return;
    case ApertureKind::Broken:
      return;
  }
  // A turned, mirrored or scaled aperture: the hull of its outline at both
  // ends.
  if (ap.kind == ApertureKind::Polygon && !(ap.p[1] >= 3 && ap.p[1] <= 1000)) {
    b_.Skip("polygon apertures with fewer than 3 or more than 1000 sides");
    return;
  }
  const std::vector<Point> outline = ApertureOutline(ap);
  if (a.x == b.x && a.y == b.y) {
    std::vector<Point> at = outline;
    for (Point& q : at) q = Add(q, a);
    Orient(at, true);
    Emit(Area{{std::move(at)}}, Source::Draw);
    return;
  }
  Emit(Area{{SweptContour(outline, a, b)}}, Source::Draw);
}

GerberReader::ArcGeometry GerberReader::ArcOf(Point from, Point to, Point offset, bool ccw) const {
  // The sweep from `from` to `to` about c in the arc's direction: (0, 360]
  // either way, a full turn when they meet (multi-quadrant), none when they
  // meet in single-quadrant mode.
  // The start is seen from the centre at -offset, exactly as written.
  auto sweepAbout = [&](Point rel, bool full) {
    ArcGeometry g;
    g.c = {from.x + rel.x, from.y + rel.y};
    const Point c = g.c;
    g.radius = std::hypot(rel.x, rel.y);
    g.startDeg = AngleOf(-rel.x, -rel.y);
    const double endDeg = AngleOf(to.x - c.x, to.y - c.y);
    double sweep = ccw ? endDeg - g.startDeg : g.startDeg - endDeg;
    if (from.x == to.x && from.y == to.y) {
      sweep = full ? 360 : 0;
    } else if (sweep <= 0) {
      sweep += 360;
    }
    g.sweepDeg = ccw ? sweep : -sweep;
    return g;
  };
  if (multiQuadrant_) return sweepAbout(offset, true);
  // A single-quadrant arc clockwise from 0 degrees starts at 360, as the
  // peer gives it: start and end then lie in order within one turn.
  // Single quadrant: the offsets carry no signs. Of the four centres, the
  // one whose arc turns at most 90 degrees and meets the end point best.
  const double i = std::fabs(offset.x), j = std::fabs(offset.y);
  ArcGeometry best;
  double bestMiss = INFINITY;
  bool bestFits = false;
  for (const Point sign : {Point{1, 1}, Point{-1, 1}, Point{1, -1}, Point{-1, -1}}) {
    const ArcGeometry g = sweepAbout({sign.x * i, sign.y * j}, false);
    const bool fits = std::fabs(g.sweepDeg) <= 90 + 1e-9;
    const double miss = std::fabs(std::hypot(to.x - g.c.x, to.y - g.c.y) - g.radius);
    if ((fits && !bestFits) || (fits == bestFits && miss < bestMiss)) {
      best = g;
      bestMiss = miss;
      bestFits = fits;
    }
  }
  if (!ccw && best.startDeg == 0 && best.sweepDeg < 0) best.startDeg = 360;
  // Where the end lies off the start's circle, the radius is that of the
  // end nearer the horizontal through the centre, as the peer takes it.
  const double rs = best.radius, re = std::hypot(to.x - best.c.x, to.y - best.c.y);
  if (re > 0 && rs > 0 && std::fabs(to.y - best.c.y) / re < std::fabs(from.y - best.c.y) / rs) best.radius = re;
  return best;
}

void GerberReader::DrawArc(Point fromInches, Point toInches, Point offset, bool ccw) {
  const ArcGeometry g = ArcOf(fromInches, toInches, offset, ccw);
  if (g.radius == 0) {
    // No radius: the straight draw the peer makes of it.
    Draw(fromInches, toInches);
    return;
  }
  Aperture* found = CurrentAperture();
  if (found == nullptr) {
    if (!b_.failed()) b_.Skip("draws without an aperture");
    return;
  }
  Aperture& ap = *found;
  if (ap.kind == ApertureKind::Block) {
    b_.Skip("draws with an aperture block");
    return;
  }
  double width = ap.p[0];
  if (ap.kind == ApertureKind::Macro) {
    if (!ExpandMacro(ap)) return;
    width = ap.drawWidth;
  }
  if (ap.kind != ApertureKind::Circle) b_.Approximate("arcs with a non-round aperture, drawn round");
  if (!plainAperture_) width *= std::fabs(apertureScale_);
  Emit(Arc{Mils(g.c), g.radius * kMilsPerInch, g.startDeg, g.sweepDeg, width}, Source::Arc);
}

// A standard aperture flashed at c (mils).
Shape GerberReader::StandardFlash(const Aperture& ap, Point c) const {
  const std::array<double, 5>& p = ap.p;
  switch (ap.kind) {
    case ApertureKind::Circle: {
      const double d = p[0], hx = p[1], hy = p[2];
      if (hy > 0) {
        Area area{{CircleContour(c, d / 2)}};
        AddHole(area, c, hx, hy);
        return area;
      }
      if (hx > 0) return Ring{c, d, hx};
      return Disc{c, d};
    }
    case ApertureKind::Rectangle:
    case ApertureKind::Obround: {
      const double w = p[0], h = p[1], hx = p[2], hy = p[3];
      const bool rect = ap.kind == ApertureKind::Rectangle;
      if (hx > 0 || hy > 0) {
        Area area{{rect ? RectContour({c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2})
                        : ObroundContour(c, w, h)}};
        Orient(area.contours[0], true);
        AddHole(area, c, hx, hy);
        return area;
      }
      if (rect) return Box{{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}};
      return Obround{c, w, h};
    }
    default: {
      Area area;
      std::vector<Point> outline = RegularPolygonContour(c, p[0], static_cast<int>(p[1]), p[2]);
      Orient(outline, true);
      area.contours.push_back(std::move(outline));
      AddHole(area, c, p[3], p[4]);
      return area;
    }
  }
}

void GerberReader::Flash(Point atInches) {
  Aperture* found = CurrentAperture();
  if (found == nullptr) {
    if (!b_.failed()) b_.Skip("flashes without an aperture");
    return;
  }
  Aperture& ap = *found;
  const Point c = Mils(atInches);
  switch (ap.kind) {
    case ApertureKind::Macro:
      FlashMacro(ap, c);
      return;
    case ApertureKind::Block: {
      // The block's origin at the flash, under the aperture transforms and
      // then the image's.
      Placement pl;
      pl.block = ap.block;
      pl.map = ObjectMap().After(Affine{1, 0, 0, 1, c.x, c.y}.After(apertureMap_));
      objectsDrawn_ = true;
      b_.Place(pl, clear_);
      return;
    }
    case ApertureKind::Polygon:
      if (!(ap.p[1] >= 3 && ap.p[1] <= 1000)) {
        b_.Skip("polygon apertures with fewer than 3 or more than 1000 sides");
        return;
      }
      break;
    default:
      break;
  }
  if (ap.kind == ApertureKind::Circle && ap.p[1] <= 0 && ap.p[2] <= 0 && plainAperture_ && PlainObjects()) {
    // The commonest flash, a round pad, by the builder's quicker way.
    ReserveOnce();
    objectsDrawn_ = true;
    b_.Add(Disc{c, ap.p[0]}, Source::Flash, clear_);
  } else if (plainAperture_) {
    Emit(StandardFlash(ap, c), Source::Flash);
  } else {
    Emit(Transform(StandardFlash(ap, {0, 0}), Affine{1, 0, 0, 1, c.x, c.y}.After(apertureMap_)), Source::Flash);
  }
}

// The macro's primitives for this aperture, once.
bool GerberReader::ExpandMacro(Aperture& ap) {
  if (ap.expanded) return true;
  ap.expanded = true;
  std::string error;
  if (!ap.macro->Expand(ap.modifiers, ap.milsPerUnit, ap.parts, ap.partsSkipped, error)) return Fail(error);
  uint64_t bytes = 0;
  Extent e;
  for (const LayerBuilder::Part& part : ap.parts) {
    bytes += sizeof(Object) + ShapeBytes(part.shape);
    if (!part.hole) e.Add(ShapeExtent(part.shape));
  }
  if (!b_.Charge(static_cast<int64_t>(bytes))) return false;
  ap.drawWidth = e.Empty() ? 0 : std::min(e.xMax - e.xMin, e.yMax - e.yMin);
  return true;
}

// Macros of more primitives than this are placed, not copied, at each flash:
// a placement takes about the room of one object.
constexpr size_t kPlacedMacroParts = 8;

bool GerberReader::FlashMacro(Aperture& ap, Point c) {
  if (!ExpandMacro(ap)) return false;
  for (const auto& [kind, n] : ap.partsSkipped) b_.Skip(kind, n);
  if (ap.parts.empty()) {
    if (ap.partsSkipped.empty()) b_.Skip("macro apertures without primitives");
    return true;
  }
  Affine m = Affine{1, 0, 0, 1, c.x, c.y}.After(apertureMap_);
  m = ObjectMap().After(m);
  objectsDrawn_ = true;
  if (ap.parts.size() > kPlacedMacroParts) {
    // The primitives are kept once and each flash is a placement of them,
    // so that memory grows by a placement a flash, and the flashes'
    // primitives are counted against --max-objects as they are placed.
    if (ap.macroBlock < 0) {
      b_.OpenBlock();
      b_.AddGroup(ap.parts, Source::Macro, false);
      ap.macroBlock = b_.CloseBlock();
      if (b_.failed()) return false;
    }
    Placement pl;
    pl.block = static_cast<uint32_t>(ap.macroBlock);
    pl.map = m;
    return b_.Place(pl, clear_);
  }
  std::vector<LayerBuilder::Part> parts;
  parts.reserve(ap.parts.size());
  for (const LayerBuilder::Part& part : ap.parts) parts.push_back({Mapped(part.shape, m), part.hole});
  ReserveOnce();
  objectsDrawn_ = true;
  return b_.AddGroup(std::move(parts), Source::Macro, clear_);
}

// ---------------------------------------------------------------------------
// Regions

void GerberReader::StartRegion() {
  if (region_.open) return;
  region_ = Region{};
  region_.open = true;
  region_.clear = clear_;
}

// Makes room for `more` points of the contour, charged to the memory limit
// before the arrays grow (while the points move to larger arrays the old
// ones are held too), so that a region of any number of vertices stays
// bounded.
bool GerberReader::RegionRoom(size_t more) {
  std::vector<Point>& c = region_.contour;
  if (c.capacity() - c.size() >= more) [[likely]]
    return !b_.failed();
  auto bytes = [](size_t points) { return static_cast<int64_t>(points * sizeof(Point) + points / 8 + 8); };
  const size_t old = c.capacity();
  const size_t grown = std::max(c.size() + more, 2 * old);
  if (!b_.Charge(bytes(grown))) return false;
  c.reserve(grown);
  region_.onArc.reserve(grown);
  b_.Charge(-bytes(old));
  region_.charged += bytes(grown) - bytes(old);
  return !b_.failed();
}

void GerberReader::RegionVertex(Point toInches, Point offset) {
  const Affine& m = ObjectMap();
  const bool plain = PlainObjects();
  auto place = [&](Point mils) { return plain ? mils : Apply(m, mils); };
  if (!RegionRoom(2)) return;
  if (region_.contour.empty()) {
    region_.line = b_.line();
    region_.contour.push_back(place(Mils(current_)));
    region_.onArc.push_back(false);
  }
  const bool arc = interpolation_ != Interpolation::Linear && (offset.x != 0 || offset.y != 0);
  if (!arc) {
    region_.contour.push_back(place(Mils(toInches)));
    region_.onArc.push_back(false);
  } else {
    // The arc from its own start to its own end: straight edges join it to
    // the vertices before and after, which move to pixel corners while the
    // arc does not.
    const ArcGeometry g = ArcOf(current_, toInches, offset, interpolation_ == Interpolation::CounterClockwise);
    // An arc gives at most the points of its full circle, and its ends.
    if (!RegionRoom(static_cast<size_t>(CircleSegments(g.radius * kMilsPerInch)) + 2)) return;
    const size_t first = region_.contour.size();
    AppendArcPoints(region_.contour, Mils(g.c), g.radius * kMilsPerInch, g.startDeg, g.sweepDeg);
    for (size_t k = first; k < region_.contour.size(); ++k) region_.contour[k] = place(region_.contour[k]);
    region_.onArc.insert(region_.onArc.end(), region_.contour.size() - first, true);
  }
}

// The contour drawn so far becomes a region object; fewer than three
// points make none.
void GerberReader::CloseContour() {
  // The points become the object's, which the builder charges for.
  b_.Charge(-region_.charged);
  region_.charged = 0;
  if (region_.contour.size() >= 3) {
    Area area;
    area.evenOdd = true;
    area.onCorners = true;
    area.contours.push_back(std::move(region_.contour));
    area.onArc.push_back(std::move(region_.onArc));
    const uint32_t line = b_.line();
    b_.SetLine(region_.line);
    ReserveOnce();
    objectsDrawn_ = true;
    b_.Add(std::move(area), Source::Region, region_.clear);
    b_.SetLine(line);
  }
  region_.contour.clear();
  region_.onArc.clear();
}

void GerberReader::EndRegion() {
  if (!region_.open) return;
  CloseContour();
  region_ = Region{};
}

// The end of the file (M02, or the last byte): what is open is closed and
// drawn, blocks never closed are not.
void GerberReader::EndOfFile() {
  EndRegion();
  if (b_.failed()) return;
  if (!blocks_.empty()) {
    b_.SetLine(blocks_.back().line);
    b_.Warn("an aperture block (%AB) never closed is not drawn");
    while (!blocks_.empty()) {
      if (repeatOpen_ && repeatDepth_ == blocks_.size()) CloseStepAndRepeat();
      b_.CloseBlock();
      blocks_.pop_back();
    }
  }
  CloseStepAndRepeat();
}

}  // namespace

bool LooksLikeGerber(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, std::min(bytes.size(), kSniffBytes));
  // It starts with a statement (after a byte order mark and blanks), not
  // with prose that quotes one.
  size_t first = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (first < head.size() && IsSpace(head[first])) ++first;
  if (first >= head.size() || std::string_view("%*GDMXYNIJ").find(head[first]) == std::string_view::npos)
    return false;
  // Text, with a statement ended by '*'.
  if (head.find('*') == std::string_view::npos) return false;
  size_t control = 0;
  for (char c : head) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n' && c != '\r' && c != '\t') ++control;
  }
  if (control * 50 > head.size()) return false;
  // One of the statements every Gerber file has at its start.
  static constexpr std::array<std::string_view, 14> kMarks = {
      "%FS", "%MO", "%AD", "%AM", "%TF", "%IN", "%LN", "%IP", "G04", "G54D", "D01*", "D02*", "D03*", "M02*"};
  for (std::string_view mark : kMarks)
    if (head.find(mark) != std::string_view::npos) return true;
  return false;
}

void ReadGerber(std::string_view bytes, LayerBuilder& builder, Layer& layer) {
  GerberReader reader(bytes, builder, layer);
  reader.Run();
}

}  // namespace svga1024::board
