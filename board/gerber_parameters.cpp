// The Gerber reader's parameters (%FS, %MO, %AD, %AM and the image and
// load parameters) and the maps the image and aperture transforms make.
#include <algorithm>

#include "board/gerber_reader.h"
#include "board/role.h"

namespace svga1024::board::gerber {

namespace {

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

}  // namespace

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

}  // namespace svga1024::board::gerber
